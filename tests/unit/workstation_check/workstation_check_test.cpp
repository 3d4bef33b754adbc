// The workstation check's logic against fakes: the arguments it reads, each check's outcome and
// detail, the report and the exit code, and the PE header it reads the program's build from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "filing/run_liveness.h"
#include "fakes/fakes.h"
#include "store/held_files.h"
#include "support_log/log_format.h"
#include "workstation_check/check_arguments.h"
#include "workstation_check/check_report.h"
#include "workstation_check/pe_header.h"
#include "workstation_check/unfiled_survey.h"
#include "workstation_check/workstation_checks.h"

namespace marvessa {
namespace {

// RegisterVendor files this class id without a ProgID, so the checks must look it up directly. The
// healthy test expects it word for word in the "acquisition control" detail. With another value
// here, the lookup in FakeProbe::classes would miss and the line would read "is not registered".
const std::wstring kControl = L"{6C9D8966-37F2-11D5-81CB-00B0D0403E92}";
// The two data objects are found through their ProgIDs, so their class ids may be any values as
// long as progIds and classes agree. The sample report test registers others under the same
// ProgIDs.
const std::wstring kFactory = L"{00000000-0000-0000-0000-00000000FAC1}";  // as some vendor build registers it
const std::wstring kViewSetItem = L"{00000000-0000-0000-0000-00000000F5E1}";
const std::wstring kLogs = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Logs\\";
// The probe gives the checks a log folder but no Unfiled folder. The sample report test moves only
// the log folder and expects Unfiled beside it, so this path and kLogs must keep the same parent.
const std::wstring kUnfiled = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";
// The closing backslash matters twice: the program's file name is appended directly, and
// FakeProbe::ReadOnly compares this text as a prefix.
const std::wstring kProgramFolder = L"C:\\Program Files\\Marvessa\\";
// The trial name of a run of the fakes: process 4242 at 2026-12-15 09:05:07.
const std::wstring kProbe = L"~MarvessaSironaSensorCheck-4242-20261215090507.tmp";

// When a copy of the program started: two days before the fake's files were written.
constexpr std::uint64_t kCopyStart = fakes::FakeFileSystem::kWriteTimeNow - 2 * 86400 * 10000000ull;

// The first bytes of a program for the given machine, with the given DLL characteristics.
std::string ProgramBytes(std::uint16_t machine, std::uint16_t dllCharacteristics = 0) {
    // Zero-filled, so each header field that is not put below reads as 0.
    std::string bytes(512, '\0');
    // Writes the low byte first, as a PE file stores its numbers. 0x00004550 in four bytes becomes
    // 50 45 00 00, the letters "PE" and two zeros.
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The DOS header keeps the offset of the PE signature at 0x3C; here it points to 0x80, where
    // the next line writes the signature.
    put(0x3C, 0x80, 4);
    put(0x80, 0x00004550, 4);
    // The machine is the first field of the file header, right after the four signature bytes:
    // 0x80 + 4 = 0x84.
    put(0x84, machine, 2);
    // The file header takes 20 bytes, so the optional header begins at 0x98 with its magic number:
    // 0x20B for 64-bit and 0x10B for 32-bit. A machine other than kMachineAmd64 gets the 32-bit
    // magic.
    put(0x84 + 20, machine == kMachineAmd64 ? 0x20B : 0x10B, 2);
    // The DLL characteristics lie 70 bytes into the optional header in the 32-bit and the 64-bit
    // form alike, so one offset, 0xDE, serves both machines.
    put(0x84 + 20 + 70, dllCharacteristics, 2);
    return bytes;
}

// A workstation a test can bend before the checks run. Registrations, version strings, volumes and
// processes are plain maps and fields here, while folders and files that the checks make go into
// the FakeFileSystem they are also given. A file written through the probe is therefore the same
// one that they later flush, rename or delete through the file system.
class FakeProbe final : public IWorkstationProbe {
public:
    explicit FakeProbe(fakes::FakeFileSystem& files) : files_(files) {}

    Bitness bitness = Bitness::X64;
    // Keyed by the full path as the check spells it. A path without an entry reads as an empty
    // string, which is how a test makes the program missing.
    std::map<std::wstring, std::string> fileStarts{{kProgramFolder + L"MarvessaSironaSensor.exe", ProgramBytes(kMachineAmd64)}};
    std::map<std::pair<Bitness, std::wstring>, std::wstring> classes;  // (view, class id) -> server
    std::map<std::pair<Bitness, std::wstring>, std::wstring> progIds;  // (view, ProgID) -> class id
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> versionStrings;  // (file, name) -> value
    std::set<std::wstring> readOnlyFolders{kProgramFolder};            // nothing can be made in them
    std::set<std::wstring> folders;  // made by CreateFolder or by a test, as named then; listed by FolderNames
    // An entry holding no value is a volume whose space cannot be read; a root without an entry is
    // an ordinary one with plenty of room. The two must not be confused when a case is added.
    std::map<std::wstring, std::optional<VolumeSpace>> volumes;        // root -> space; others have 50 GB free
    std::vector<std::wstring> spaceAsked;                              // the roots asked, in order
    ProfileFate profile = ProfileFate::Kept;
    bool administrator = false;
    std::vector<std::uint32_t> processes;
    std::wstring logFolder = kLogs;
    std::wstring ownFolder = kProgramFolder;

    // A folder that an earlier check left (or another check is using), with a file in it.
    void AddFolderWithFile(const std::wstring& folder, std::int64_t ageSeconds) {
        // The folder is given without a closing backslash, since the file's name is added with
        // one. It has to be entered in both places: files_ answers whether it exists and what it
        // holds, and FolderNames lists from folders alone.
        files_.AddDirectory(folder);
        folders.insert(folder);
        files_.AddFile(folder + L"\\check.tmp");
        // The age goes on the file; the folder itself gets none.
        files_.SetAge(folder + L"\\check.tmp", ageSeconds);
    }

    // Puts one server file behind all three classes in a single view and leaves the other view as
    // it was. It adds to what is there, so a test that wants the vendor in the 32-bit view alone
    // clears classes and progIds first.
    void RegisterVendor(Bitness view, const std::wstring& server = L"C:\\CDR\\CDRAcq.dll") {
        files_.AddFile(server);
        versionStrings[{server, L"FileDescription"}] = L"CDR acquisition";
        versionStrings[{server, L"CompanyName"}] = L"Sirona";
        classes[{view, kControl}] = server;
        classes[{view, kFactory}] = server;
        classes[{view, kViewSetItem}] = server;
        progIds[{view, L"CDRData.CDRDataFactory"}] = kFactory;
        progIds[{view, L"CDRData.CDRViewSetItem"}] = kViewSetItem;
    }

    Bitness OwnBitness() override { return bitness; }
    std::wstring OwnFolder() override { return ownFolder; }
    // The requested length is ignored: the caller gets the stored bytes whole, 512 of them when
    // they come from ProgramBytes.
    std::string FileStart(const std::wstring& path, std::size_t) override {
        const auto found = fileStarts.find(path);
        return found == fileStarts.end() ? std::string() : found->second;
    }
    std::optional<std::wstring> ClassServer(Bitness view, std::wstring_view classId) override {
        return Find(classes, view, classId);
    }
    std::optional<std::wstring> ProgIdClass(Bitness view, std::wstring_view progId) override {
        return Find(progIds, view, progId);
    }
    // A file without a version resource and a resource without this string give the same answer,
    // no value. Clearing versionStrings therefore makes every server a file without version
    // details.
    std::optional<std::wstring> VersionString(const std::wstring& path, std::wstring_view name) override {
        const auto found = versionStrings.find({path, std::wstring(name)});
        if (found == versionStrings.end()) return std::nullopt;
        return found->second;
    }
    // Returns 0 for success, otherwise a system error code that the checks turn into text, such as
    // "System text 5." The read-only test comes first, so a folder that exists in a read-only
    // place answers 5 and not 183.
    std::uint32_t CreateFolder(const std::wstring& path) override {
        if (ReadOnly(path)) return 5;
        if (files_.HasDirectory(path)) return 183;
        if (!files_.CreateDirectoryPath(path)) return 3;
        // Stored without its closing backslash, because FolderNames takes a name as what follows
        // the last backslash and drops a folder with a further one.
        folders.insert(Trimmed(path));
        return 0;
    }
    // Refuses with 145 while the folder still holds a file, so a check that forgets to delete its
    // trial file leaves a folder behind that ExpectNoTrialLeft finds.
    std::uint32_t RemoveFolder(const std::wstring& path) override {
        if (!files_.FilesIn(path).empty()) return 145;
        files_.RemoveDirectory(path);
        // Compared without regard to case or closing backslash, as the path may be spelled
        // differently from when the folder was made. Were the entry to stay, FolderNames would go
        // on listing a folder that is gone.
        std::erase_if(folders, [&](const std::wstring& folder) { return Fold(folder) == Fold(Trimmed(path)); });
        return 0;
    }
    // Makes a new file and replaces none: an existing one answers 80. The parent folder must exist
    // already, otherwise the answer is 3; this method makes no folders on the way.
    std::uint32_t WriteNewFile(const std::wstring& path, std::string_view bytes) override {
        if (ReadOnly(path)) return 5;
        if (files_.HasFile(path)) return 80;
        if (!files_.HasDirectory(path.substr(0, path.rfind(L'\\')))) return 3;
        // The fake file system keeps contents as wide text, so each byte becomes one wide
        // character.
        files_.AddFile(path, std::wstring(bytes.begin(), bytes.end()));
        return 0;
    }
    // Answers a search such as C:\Xray\~M* with bare names. The part before the star is the prefix
    // and what follows the star is ignored. For that pattern parent is 8, just after "C:\Xray\",
    // so the folder C:\Xray\~Mar.tmp is returned as ~Mar.tmp.
    std::vector<std::wstring> FolderNames(const std::wstring& pattern) override {
        const std::wstring prefix = Fold(pattern.substr(0, pattern.find(L'*')));
        const std::size_t parent = prefix.rfind(L'\\') + 1;
        std::vector<std::wstring> names;
        // The prefix is compared in lower case, but the name is cut from the folder as it was
        // entered; the offset fits both because Fold keeps the length. A folder with another
        // backslash after parent lies deeper and is left out.
        for (const std::wstring& folder : folders)
            if (Fold(folder).rfind(prefix, 0) == 0 && folder.find(L'\\', parent) == std::wstring::npos)
                names.push_back(folder.substr(parent));
        return names;
    }
    std::optional<VolumeSpace> Space(const std::wstring& root) override {
        // Noted before the lookup, so a volume that gives no sizes counts as asked too. The
        // healthy test uses this list to prove that places on one volume cost one question.
        spaceAsked.push_back(root);
        const auto found = volumes.find(root);
        if (found != volumes.end()) return found->second;
        // The default is 50 GB free of 500 GB, well above the limit of 1 GB, so a test that says
        // nothing about space gets an OK line.
        return VolumeSpace{std::uint64_t{50} << 30, std::uint64_t{500} << 30};
    }
    ProfileFate UserProfile() override { return profile; }
    bool RunsAsAdministrator() override { return administrator; }
    std::wstring LogFolder() override { return logFolder; }
    std::vector<std::uint32_t> ProgramProcesses() override { return processes; }

private:
    // The key is compared exactly, case included, and the view is part of it: a class registered
    // for X86 is not found when asked for X64.
    static std::optional<std::wstring> Find(const std::map<std::pair<Bitness, std::wstring>, std::wstring>& table,
                                            Bitness view, std::wstring_view key) {
        const auto found = table.find({view, std::wstring(key)});
        if (found == table.end()) return std::nullopt;
        return found->second;
    }
    static std::wstring Fold(std::wstring text) {
        for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
        return text;
    }
    static std::wstring Trimmed(std::wstring path) {
        while (!path.empty() && path.back() == L'\\') path.pop_back();
        return path;
    }
    bool ReadOnly(const std::wstring& path) const {
        for (const std::wstring& folder : readOnlyFolders)
            if (path.rfind(folder, 0) == 0) return true;
        return false;
    }
    // Not owned: the file system must outlive the probe.
    fakes::FakeFileSystem& files_;
};

// A workstation of fakes with the vendor's software registered for x64.
struct Workstation : fakes::FakePlatform {
    Workstation() {
        probe.RegisterVendor(Bitness::X64);
        // The program folder has to exist, so that what a trial there meets depends on
        // readOnlyFolders alone, including in the tests that take the folder out of that set.
        files.AddDirectory(kProgramFolder);
    }

    // Goes the way of the real command line: the program's name is put in front, since the first
    // word is not an argument, and ReadCheckArguments parses the rest. Changes a test makes to the
    // fakes must come before this call.
    std::vector<CheckLine> Run(const std::wstring& arguments) {
        return RunWorkstationChecks(ReadCheckArguments(L"MarvessaSironaSensorCheck.exe " + arguments),
                                    {probe, files, vendor, L"1.0.0"});
    }
    // Returns the first line of that name. The report can hold several of one name, such as one
    // "unfiled images" line for each destination, and for those a test has to walk the lines
    // itself. The result refers into lines, so it may be used only while that vector lives.
    static const CheckLine& Line(const std::vector<CheckLine>& lines, const std::wstring& name) {
        for (const CheckLine& line : lines)
            if (line.name == name) return line;
        // Throwing stops the test with the missing name in its message, where an invented empty
        // line would fail later with less to go on.
        throw std::logic_error("no line named " + std::string(name.begin(), name.end()));
    }

    // The folder of outDir's images in unfiled, made with its record as the program makes it.
    std::wstring AddDestination(const std::wstring& outDir, const std::wstring& unfiled = kUnfiled) {
        // Made by the program's own function, so the folder's name and its destination record are
        // what the survey will meet in use. The path comes back with a closing backslash, or empty
        // when the folder could not be made.
        const std::wstring folder = ReadyDestinationFolder(files, unfiled, outDir);
        if (folder.empty()) throw std::logic_error("no destination folder made");
        // The probe lists folders from its own set, so a destination known to files alone would
        // not show up in FolderNames. The closing backslash is cut off to match the other entries.
        probe.folders.insert(folder.substr(0, folder.size() - 1));
        return folder;
    }
    // An image written that many seconds ago.
    void AddImage(const std::wstring& path, std::int64_t ageSeconds = 0) {
        files.AddFile(path, L"DICM");
        files.SetAge(path, ageSeconds);
    }

    // The mark of a copy's run that started then, held while the copy runs.
    void MarkRun(std::uint32_t processId, std::uint64_t start, bool held) {
        // Set before the marks folder is asked for from this same file system, so that the mark
        // lies under the Unfiled folder the checks look in.
        files.unfiledFolder = kUnfiled;
        // A mark tells two things: its name gives the process id and its content the start time.
        // Together they tell a run apart from a later one that was given the same number.
        const std::vector<std::uint8_t> content = RunMarkContent(start);
        const std::wstring path = RunMarksFolder(files) + RunMarkName(processId);
        files.AddDirectory(RunMarksFolder(files));
        // A held mark belongs to a copy still at work. A mark that is merely a file was left by a
        // copy that ended, even if its number is in use again.
        if (held) files.HoldAs(processId, path, std::wstring(content.begin(), content.end()));
        else files.AddFile(path, std::wstring(content.begin(), content.end()));
    }

    // Bound to the files of the base FakePlatform, which is constructed before this member and
    // destroyed after it.
    FakeProbe probe{files};
};

// Nothing of the check's trials is left anywhere it made them.
void ExpectNoTrialLeft(Workstation& w) {
    // These fixed places are searched for files. An OUTDIR on another volume or a share is covered
    // by the second loop alone, through the trial folder's name.
    for (const std::wstring& folder :
         {std::wstring(L"C:\\Xray\\"), std::wstring(L"C:\\Temp\\"), kLogs, kUnfiled, kProgramFolder})
        for (const std::wstring& file : w.files.FilesIn(folder))
            EXPECT_EQ(file.find(L"~MarvessaSironaSensorCheck"), std::wstring::npos) << testing::PrintToString(folder + file);
    for (const std::wstring& folder : w.probe.folders)  // those a test made stay
        EXPECT_EQ(folder.find(L"~MarvessaSironaSensorCheck"), std::wstring::npos) << testing::PrintToString(folder);
}

TEST(WorkstationCheck, AHealthyWorkstationIsAllOk) {
    Workstation w;
    // The tuple holds references, so these names are the workstation's own fakes and show what the
    // run below does to them.
    auto [log, files, script] = std::tie(w.log, w.files, w.script);
    const auto lines = w.Run(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    // Info counts as healthy because it carries no verdict, for example the line on copies that
    // are running.
    for (const CheckLine& line : lines)
        EXPECT_TRUE(line.outcome == CheckOutcome::Ok || line.outcome == CheckOutcome::Info)
            << testing::PrintToString(line.name + L": " + line.detail);
    EXPECT_EQ(CheckExitCode(lines), 0);
    EXPECT_EQ(Workstation::Line(lines, L"OUTDIR ends in \\").detail, L"patient 12's images go to C:\\Xray\\12\\");
    EXPECT_EQ(Workstation::Line(lines, L"acquisition control").detail, kControl + L" C:\\CDR\\CDRAcq.dll");
    // the vendor's objects made and released as at start-up; the probe folder removed again
    EXPECT_EQ(script.liveObjects, 0);
    EXPECT_TRUE(log.Has(L"vendor.CreateAcquireCtrl"));
    EXPECT_TRUE(log.Has(L"vendor.CreateViewSetItem"));
    EXPECT_FALSE(files.HasDirectory(L"C:\\Xray\\" + kProbe));
    EXPECT_TRUE(files.FilesIn(L"C:\\Xray").empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Temp").empty());
    ExpectNoTrialLeft(w);
    // one volume, asked once, for all three places
    EXPECT_EQ(w.probe.spaceAsked, std::vector<std::wstring>{L"C:\\"});
    EXPECT_EQ(Workstation::Line(lines, L"free space C:\\").detail, L"50.0 GB free (OUTDIR, Unfiled, %TEMP%)");
}

// Each case takes a healthy workstation, spoils one thing and looks at one line. The exit code
// covers the whole report: 2 as soon as a line fails, 1 for a warning without a failure, otherwise
// 0. A case that expects 1 or 0 therefore also proves that no other line turned out worse.
TEST(WorkstationCheck, EachProblemGivesItsOutcomeAndWhatToDo) {
    struct Case {
        const char* name;
        std::function<void(Workstation&)> arrange;
        std::wstring arguments;
        std::wstring line;
        CheckOutcome outcome;
        std::wstring detailPart;
        int exitCode;
    };
    // Moves the vendor's registration from the 64-bit view to the 32-bit one. Both maps must be
    // emptied first, as the constructor has already registered the vendor for X64 and
    // RegisterVendor only adds.
    const auto only32 = [](Workstation& t) {
        t.probe.classes.clear();
        t.probe.progIds.clear();
        t.probe.RegisterVendor(Bitness::X86);
    };
    const Case cases[] = {
        {"not registered", [](Workstation& t) { t.probe.classes.clear(); }, L"OUTDIR=C:\\Xray\\",
         L"acquisition control", CheckOutcome::Fail, kControl + L" is not registered: install the sensor vendor's software", 2},
        {"registered for 32-bit only", only32, L"OUTDIR=C:\\Xray\\", L"acquisition control", CheckOutcome::Fail,
         L"registered only for 32-bit programs: install the x86 build (marvessa-sirona-sensor-1.0.0-x86.msi) instead of "
         L"this x64 one", 2},
        {"ProgID for 32-bit only", only32, L"OUTDIR=C:\\Xray\\", L"CDRData.CDRDataFactory", CheckOutcome::Fail,
         L"install the x86 build", 2},
        {"server file gone", [](Workstation& t) { t.files.RemoveFile(L"C:\\CDR\\CDRAcq.dll"); },
         L"OUTDIR=C:\\Xray\\", L"acquisition control", CheckOutcome::Fail, L"C:\\CDR\\CDRAcq.dll is missing", 2},
        {"control cannot be created",
         [](Workstation& t) { t.script.failures[L"CreateAcquireCtrl"] = L"Class not registered"; },
         L"OUTDIR=C:\\Xray\\", L"sensor objects", CheckOutcome::Fail, L"Class not registered", 2},
        {"program of the other build",
         [](Workstation& t) {
             // Replaces the default entry, so the key must be exactly kProgramFolder with the
             // program's name. The probe itself stays X64, and the difference between the two is
             // what the line reports.
             t.probe.fileStarts[L"C:\\Program Files\\Marvessa\\MarvessaSironaSensor.exe"] = ProgramBytes(kMachineI386);
         },
         L"OUTDIR=C:\\Xray\\", L"program", CheckOutcome::Fail, L"is the x86 build, this check the x64 one", 2},
        {"no program beside", [](Workstation& t) { t.probe.fileStarts.clear(); }, L"OUTDIR=C:\\Xray\\",
         L"program", CheckOutcome::Fail, L"is missing", 2},
        {"no OUTDIR", [](Workstation&) {}, L"PNR=12", L"OUTDIR", CheckOutcome::Fail, L"not given", 2},
        {"OUTDIR missing", [](Workstation&) {}, L"OUTDIR=D:\\Gone\\", L"OUTDIR", CheckOutcome::Fail,
         L"\"D:\\Gone\\\" does not exist", 2},
        {"no trailing backslash", [](Workstation&) {}, L"PNR=12 OUTDIR=C:\\Xray", L"OUTDIR ends in \\",
         CheckOutcome::Warn, L"patient 12's images would go to C:\\Xray12\\, beside C:\\Xray, not inside it", 1},
        {"OUTDIR read-only", [](Workstation& t) { t.probe.readOnlyFolders.insert(L"C:\\Xray\\"); },
         L"OUTDIR=C:\\Xray\\", L"OUTDIR writable", CheckOutcome::Fail,
         L"a folder cannot be made at C:\\Xray\\" + kProbe + L"\\: System text 5.", 2},
        {"rename refused", [](Workstation& t) { t.files.moveError = 5; }, L"OUTDIR=C:\\Xray\\",
         L"OUTDIR writable", CheckOutcome::Fail, L"renaming a file without replacing failed", 2},
        {"little space", [](Workstation& t) { t.probe.volumes[L"C:\\"] = VolumeSpace{std::uint64_t{300} << 20, 1ull << 40}; },
         L"OUTDIR=C:\\Xray\\", L"free space C:\\", CheckOutcome::Warn,
         L"only 300 MB free on C:\\ (OUTDIR, Unfiled, %TEMP%; an image takes about 3 MB): make room", 1},
        {"invalid PNR", [](Workstation&) {}, L"PNR=abc OUTDIR=C:\\Xray\\", L"PNR", CheckOutcome::Fail,
         L"\"Invalid parameter!\"", 2},
        {"identity number as PNR", [](Workstation&) {}, L"PNR=19121212-1212 OUTDIR=C:\\Xray\\", L"PNR",
         CheckOutcome::Fail, L"the value of PNR= (13 characters, not shown) is no patient number", 2},
        // only a fallback of the export now: the images go to Unfiled
        {"temporary directory read-only", [](Workstation& t) { t.probe.readOnlyFolders.insert(L"C:\\Temp\\"); },
         L"OUTDIR=C:\\Xray\\", L"temporary directory", CheckOutcome::Warn,
         L"cannot be written in C:\\Temp\\: System text 5. the program exports an image there only when its Unfiled "
         L"folder cannot be written", 1},
        {"Unfiled read-only", [](Workstation& t) { t.probe.readOnlyFolders.insert(kUnfiled); },
         L"OUTDIR=C:\\Xray\\", L"Unfiled folder", CheckOutcome::Fail,
         L"a folder cannot be made at " + kUnfiled + kProbe + L"\\: System text 5.: an image that cannot be filed has "
         L"nowhere to wait", 2},
        {"Unfiled rename refused", [](Workstation& t) {
             // Chooses the error anew for each move by its target: 5 for one into Unfiled, 0 for
             // others. A fixed moveError would also fail the renaming trial in OUTDIR, as the case
             // "rename refused" does. The hook refers to t, which lives until the end of the
             // loop's pass.
             t.files.beforeMove = [&t](const std::wstring& to) {
                 t.files.moveError = to.rfind(kUnfiled, 0) == 0 ? 5 : 0;
             };
         },
         L"OUTDIR=C:\\Xray\\", L"Unfiled folder", CheckOutcome::Fail,
         L"renaming a file without replacing failed in " + kUnfiled + kProbe + L"\\: System text 5.", 2},
        {"log folder read-only", [](Workstation& t) { t.probe.readOnlyFolders.insert(kLogs); },
         L"OUTDIR=C:\\Xray\\", L"support log folder", CheckOutcome::Warn, L"keeps no log", 1},
        {"images kept back for a destination",
         [](Workstation& t) {
             const std::wstring folder = t.AddDestination(L"C:\\Xray\\");
             t.AddImage(folder + L"RTG_IO_unfiled_12_20261208-101500.dcm", 7 * 86400);
             t.AddImage(folder + L"RTG_IO_unfiled_12_20261214-101500.dcm");
         },
         L"OUTDIR=C:\\Xray\\", L"unfiled images", CheckOutcome::Warn,
         L"2 images kept back for C:\\Xray\\, not filed; the oldest, " + kUnfiled + DestinationFolderName(L"C:\\Xray") +
             L"\\RTG_IO_unfiled_12_20261208-101500.dcm, is 7 days old: the program files each by itself", 1},
        {"working images of an ended copy in %TEMP%",
         [](Workstation& t) {
             // Ages are written in the unit that suits them: 3 * 3600 seconds reads "3 hours old",
             // and the image below, just written, "0 minutes old".
             t.AddImage(L"C:\\Temp\\RTG_IO_12_5150.dcm", 3 * 3600);
             t.AddImage(L"C:\\Temp\\RTG_IO_12_5150_2.dcm");
             t.files.AddFile(L"C:\\Temp\\other.dcm");  // not the program's
         },
         L"OUTDIR=C:\\Xray\\", L"no destination", CheckOutcome::Warn,
         L"2 images kept without a destination, which the program never files: C:\\Temp\\RTG_IO_12_5150.dcm (patient 12, "
         L"3 hours old); C:\\Temp\\RTG_IO_12_5150_2.dcm (patient 12, 0 minutes old): look for each", 1},
        {"working images of a copy that runs now",
         [](Workstation& t) {
             // A copy at work is entered twice: the probe lists the processes that are copies of
             // the program, and the file system answers whether a process runs. Its three images,
             // in three places, are on their way and must not be reported as kept back.
             t.probe.processes = {5150};
             t.files.runningProcesses.insert(5150);
             t.files.AddDirectory(kUnfiled);
             t.AddImage(t.AddDestination(L"C:\\Xray\\") + L"RTG_IO_12_5150.dcm");
             t.AddImage(kUnfiled + L"RTG_IO_12_5150_2.dcm");  // exported there by an earlier build
             t.AddImage(L"C:\\Temp\\RTG_IO_12_5150_3.dcm");
         },
         L"OUTDIR=C:\\Xray\\", L"unfiled images", CheckOutcome::Ok, L"none kept back", 0},
        {"working images of a running copy and of one that ended",
         [](Workstation& t) {
             t.probe.processes = {5150};
             t.files.runningProcesses.insert(5150);
             // Two of these three images count. The first belongs to 5150, which runs; the second
             // to 6000, which does not. In the third, 5150 stands in the patient's place of a
             // kept-back name, so it says nothing about a process.
             t.files.AddFile(L"C:\\Temp\\RTG_IO_12_5150.dcm");
             t.files.AddFile(L"C:\\Temp\\RTG_IO_12_6000.dcm");
             t.files.AddFile(L"C:\\Temp\\RTG_IO_unfiled_5150_20261208-101500.dcm");  // kept back, whatever its number
         },
         L"OUTDIR=C:\\Xray\\", L"no destination", CheckOutcome::Warn, L"2 images kept without a destination", 1},
        {"other copies running", [](Workstation& t) { t.probe.processes = {12, 34}; }, L"OUTDIR=C:\\Xray\\",
         L"program running", CheckOutcome::Info, L"2 copies run for this user (process id 12, 34)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        c.arrange(w);
        const auto lines = w.Run(c.arguments);
        // The exit code below covers the other lines; the text and outcome are compared for this
        // one only.
        const CheckLine& line = Workstation::Line(lines, c.line);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_NE(line.detail.find(c.detailPart), std::wstring::npos) << testing::PrintToString(line.detail);
        EXPECT_EQ(CheckExitCode(lines), c.exitCode);
        ExpectNoTrialLeft(w);
    }
}

// The project's sensor simulator registered in the vendor's place, known by the string of its own
// in its version resource, for the control, the data objects or both: each line it serves is a
// FAIL that says so and how to unregister it, and the report never says imaging can work.
TEST(WorkstationCheck, TheSensorSimulatorRegisteredInTheVendorsPlaceFailsWhereverItServes) {
    const std::wstring simulator = L"C:\\Tools\\sensor-sim.dll";
    // One sentence shared by the cases, with the file's path in quotes so that the command can be
    // used as printed even when the path has spaces.
    const std::wstring said = L"the sensor simulator for tests is registered in place of the vendor's software: no real "
                              L"X-ray can be taken; unregister it as an administrator with regsvr32 /u \"" + simulator + L"\"";
    // Only the given classes are pointed at the simulator; the others keep the vendor's server
    // from the constructor. That is how a half-replaced installation is made. What marks the file
    // is a version string by the name MarvessaSensorSimulator.
    const auto simulate = [&](Workstation& t, const std::vector<std::wstring>& classIds) {
        t.files.AddFile(simulator);
        t.probe.versionStrings[{simulator, L"MarvessaSensorSimulator"}] = L"a stand-in";
        for (const std::wstring& classId : classIds) t.probe.classes[{Bitness::X64, classId}] = simulator;
    };
    struct Case {
        const char* name;
        std::vector<std::wstring> servedBySimulator;
        std::vector<std::wstring> failing;  // the lines that say so; the others are OK
    };
    const std::vector<std::wstring> all{L"acquisition control", L"CDRData.CDRDataFactory", L"CDRData.CDRViewSetItem"};
    const Case cases[] = {
        {"everything", {kControl, kFactory, kViewSetItem}, all},
        {"the control alone", {kControl}, {L"acquisition control"}},
        {"the data objects alone (left after the vendor's software was installed again)", {kFactory, kViewSetItem},
         {L"CDRData.CDRDataFactory", L"CDRData.CDRViewSetItem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        simulate(w, c.servedBySimulator);
        const auto lines = w.Run(L"PNR=12 OUTDIR=C:\\Xray\\");
        // All three lines are examined in each case, not just the failing ones, so a simulator
        // behind one class must not spill its failure over to a line the vendor still serves.
        for (const std::wstring& name : all) {
            const CheckLine& line = Workstation::Line(lines, name);
            const bool failing = std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end();
            EXPECT_EQ(line.outcome, failing ? CheckOutcome::Fail : CheckOutcome::Ok) << testing::PrintToString(name);
            // Compared in both directions: the sentence must be there when the line fails and
            // absent when it does not.
            EXPECT_EQ(line.detail.find(said) != std::wstring::npos, failing) << testing::PrintToString(line.detail);
            if (failing) {
                EXPECT_NE(line.detail.find(L" " + simulator + L": the sensor simulator"), std::wstring::npos);
                // The advice carries a second command beside the plain one, for a registration
                // made for the user only.
                EXPECT_NE(line.detail.find(L"regsvr32 /u /n /i:user \"" + simulator + L"\""), std::wstring::npos);
                EXPECT_NE(line.detail.find(L"then install or repair the sensor vendor's software"), std::wstring::npos);
            }
        }
        EXPECT_EQ(CheckExitCode(lines), 2);
        // The closing sentence is checked in the finished report, since a failing line above a
        // summary that promises imaging would mislead whoever reads only the end.
        const std::wstring report = FormatReport(L"title", lines);
        EXPECT_EQ(report.find(L"imaging can work"), std::wstring::npos) << testing::PrintToString(report);
    }
}

// A vendor's file without any version resource is still the vendor's.
TEST(WorkstationCheck, AServerWithoutAVersionResourceIsTheVendors) {
    Workstation w;
    w.probe.versionStrings.clear();
    // The lines are a temporary here. The reference from Line stays valid because outcome is read
    // before the full expression ends; keeping the reference for later would not work.
    EXPECT_EQ(Workstation::Line(w.Run(L"OUTDIR=C:\\Xray\\"), L"acquisition control").outcome, CheckOutcome::Ok);
}

// The report's lines of the images in the Unfiled folder and %TEMP%: the images waiting for each
// destination, those without a destination and those not whole, each line's detail up to where
// its advice begins.
TEST(WorkstationCheck, ListsTheImagesThatWaitByDestinationAndThoseAPersonMustLookAt) {
    struct Expected {
        CheckOutcome outcome;
        std::wstring name;
        // Compared as a prefix of the detail, so the wording of the advice can change without
        // touching these cases.
        std::wstring facts;  // the detail up to its advice
    };
    struct Case {
        const char* name;
        std::function<void(Workstation&)> arrange;
        // The lines of the three surveyed names in the order the report gives them. A destination
        // with waiting images has a line of its own, so there may be more than three.
        std::vector<Expected> lines;
        int exitCode;
    };
    // DestinationFolderName gives the bare folder name, so the closing backslash is added here.
    // Expected texts append file names directly to it.
    const std::wstring xray = kUnfiled + DestinationFolderName(L"D:\\Xray\\") + L"\\";
    const std::wstring nas = kUnfiled + DestinationFolderName(L"\\\\nas\\xray\\") + L"\\";
    const Expected noneWaits{CheckOutcome::Ok, L"unfiled images", L"none kept back"};
    const Expected noneWithout{CheckOutcome::Ok, L"no destination", L"no image kept without a destination"};
    const Expected noneNotWhole{CheckOutcome::Ok, L"not whole images", L"none set aside"};
    // Image number i is i hours old, so number 25 is the oldest and the order of age is the
    // reverse of the order of making.
    const auto manyAtTheRoot = [](Workstation& t) {
        t.files.AddDirectory(kUnfiled);
        for (int i = 1; i <= 25; ++i)
            t.AddImage(kUnfiled + L"RTG_IO_unfiled_" + std::to_wstring(i) + L"_20261201-080000.dcm", i * 3600);
    };
    // The expected list runs from 25 down to 6, which is 20 images; 5 to 1 remain and become "and
    // 5 more". The number serves as patient and age at once: "(patient 25, 25 hours old)". Days
    // begin later than one full day, as 86400 seconds reads "24 hours old" elsewhere in these
    // cases and 2 * 86400 "2 days".
    std::wstring twentyOldest;
    for (int i = 25; i > 5; --i)
        twentyOldest += (i == 25 ? L"" : L"; ") + kUnfiled + L"RTG_IO_unfiled_" + std::to_wstring(i) +
                        L"_20261201-080000.dcm (patient " + std::to_wstring(i) + L", " + std::to_wstring(i) + L" hours old)";
    const Case cases[] = {
        {"nothing waits", [](Workstation& t) { t.AddDestination(L"D:\\Xray\\"); }, {noneWaits, noneWithout, noneNotWhole}, 0},
        {"images without a destination, of a known and of an unknown patient",
         [](Workstation& t) {
             t.files.AddDirectory(kUnfiled);
             // The five images are made in another order than they are expected in: the list goes
             // by age, from 14 days to 5 minutes, with both folders mixed. At the root of Unfiled
             // a file counts by its extension alone, in upper or lower case, so even "Copy of
             // image.DCM" is listed.
             t.AddImage(kUnfiled + L"RTG_IO_unfiled_12_20261208-101500.dcm", 7 * 86400);
             t.AddImage(kUnfiled + L"RTG_IO_unfiled_unknown_20261201-080000.dcm", 14 * 86400);
             t.AddImage(kUnfiled + L"Copy of image.DCM", 300);
             t.AddImage(L"C:\\Temp\\RTG_IO_tmp.dcm", 2 * 3600);  // an earlier version's
             t.AddImage(L"C:\\Temp\\RTG_IO_-3_5150_2.dcm", 3 * 3600);  // a copy that ended
         },
         {noneWaits,
          {CheckOutcome::Warn, L"no destination",
           L"5 images kept without a destination, which the program never files: " + kUnfiled +
               L"RTG_IO_unfiled_unknown_20261201-080000.dcm (patient unknown, 14 days old); " + kUnfiled +
               L"RTG_IO_unfiled_12_20261208-101500.dcm (patient 12, 7 days old); C:\\Temp\\RTG_IO_-3_5150_2.dcm (patient -3, "
               L"3 hours old); C:\\Temp\\RTG_IO_tmp.dcm (patient unknown, 2 hours old); " + kUnfiled +
               L"Copy of image.DCM (patient unknown, 5 minutes old): look for each in its patient's folder first"},
          noneNotWhole},
         1},
        {"images not whole, in a destination's folder and without a destination",
         [&](Workstation& t) {
             // One broken image lies in a destination's folder and one outside, yet both go on a
             // single line, the oldest first. Neither counts as waiting, so the other two lines
             // stay OK.
             t.AddImage(t.AddDestination(L"D:\\Xray\\") + L"RTG_IO_notwhole_12_20261214-093000.dcm", 86400);
             t.AddImage(kUnfiled + L"RTG_IO_notwhole_7_20261210-093000_2.dcm", 5 * 86400);
         },
         {noneWaits, noneWithout,
          {CheckOutcome::Warn, L"not whole images",
           L"2 images set aside as not whole, which the program never files or announces: " + kUnfiled +
               L"RTG_IO_notwhole_7_20261210-093000_2.dcm (patient 7, 5 days old); " + xray +
               L"RTG_IO_notwhole_12_20261214-093000.dcm (patient 12, 24 hours old): each is a broken copy"}},
         1},
        {"images waiting in two destinations' folders",
         [](Workstation& t) {
             const std::wstring xrayFolder = t.AddDestination(L"D:\\Xray\\");
             t.AddImage(xrayFolder + L"RTG_IO_unfiled_12_20261208-101500.dcm", 7 * 86400);
             t.AddImage(xrayFolder + L"RTG_IO_12_5150.dcm", 3600);  // its copy ended
             t.AddImage(xrayFolder + L"RTG_IO_notwhole_12_20261214-093000.dcm", 30 * 86400);  // listed apart
             t.AddImage(t.AddDestination(L"\\\\nas\\xray\\") + L"RTG_IO_unfiled_3_20261213-120000_2.dcm", 2 * 86400);
         },
         {{CheckOutcome::Warn, L"unfiled images",
           L"1 image kept back for \\\\nas\\xray\\, not filed; the oldest, " + nas +
               L"RTG_IO_unfiled_3_20261213-120000_2.dcm, is 2 days old"},
          {CheckOutcome::Warn, L"unfiled images",
           L"2 images kept back for D:\\Xray\\, not filed; the oldest, " + xray +
               L"RTG_IO_unfiled_12_20261208-101500.dcm, is 7 days old"},
          noneWithout,
          {CheckOutcome::Warn, L"not whole images", L"1 image set aside as not whole"}},
         1},
        {"images exported into the temporary directory's stand-in when the unfiled folder could not be written",
         [](Workstation& t) {
             // The program has a second place for destination folders below %TEMP%. The survey
             // must treat it like Unfiled: waiting images by destination, broken ones apart, each
             // with its full path.
             const std::wstring folder = t.AddDestination(L"D:\\Xray\\", L"C:\\Temp\\Marvessa Unfiled\\");
             t.AddImage(folder + L"RTG_IO_12_5150.dcm", 2 * 3600);  // its copy ended
             t.AddImage(folder + L"RTG_IO_notwhole_12_20261214-093000.dcm", 86400);
         },
         {{CheckOutcome::Warn, L"unfiled images",
           L"1 image kept back for D:\\Xray\\, not filed; the oldest, C:\\Temp\\Marvessa Unfiled\\" +
               DestinationFolderName(L"D:\\Xray\\") + L"\\RTG_IO_12_5150.dcm, is 2 hours old"},
          noneWithout,
          {CheckOutcome::Warn, L"not whole images",
           L"1 image set aside as not whole, which the program never files or announces: C:\\Temp\\Marvessa Unfiled\\" +
               DestinationFolderName(L"D:\\Xray\\") + L"\\RTG_IO_notwhole_12_20261214-093000.dcm (patient 12, 24 hours old)"}},
         1},
        {"a destination's folder whose record is gone",
         [](Workstation& t) {
             const std::wstring folder = t.AddDestination(L"D:\\Xray\\");
             // Without this record the destination cannot be told, since the folder's name does
             // not spell it out. The image must still be counted, with the folder's path in the
             // destination's place.
             t.files.RemoveFile(folder + L"destination.txt");
             t.AddImage(folder + L"RTG_IO_unfiled_12_20261208-101500.dcm", 3 * 86400);
         },
         {{CheckOutcome::Warn, L"unfiled images",
           L"1 image kept back for a destination that " + xray +
               L" does not record (its destination.txt is missing or cannot be read), not filed; the oldest, " + xray +
               L"RTG_IO_unfiled_12_20261208-101500.dcm, is 3 days old: the program may never file them"},
          noneWithout, noneNotWhole},
         1},
        {"a claim left by a copy that ended (it waits), one of a copy at work, and the record of an announced image",
         [](Workstation& t) {
             const std::wstring folder = t.AddDestination(L"D:\\Xray\\");
             t.files.runningProcesses.insert(0x1234);
             // Equal to the start time in this process's claim below, so the claim belongs to the
             // run that is still at work. The claim of 0x5150 has no running process behind it and
             // its image waits.
             t.files.processStarts[0x1234] = 0x1d9b2c3e4f;
             t.probe.processes = {0x1234};
             t.AddImage(folder + ClaimedName(L"RTG_IO_unfiled_12_20261208-101500.dcm", 0x5150, 0x1d9b2c3e4f), 86400);
             // The claimed image's own name ends in 4660, which is 0x1234 in decimal: the same
             // copy made it and claimed it.
             t.AddImage(folder + ClaimedName(L"RTG_IO_12_4660.dcm", 0x1234, 0x1d9b2c3e4f), 60);
             t.AddImage(folder + L"RTG_IO_unfiled_12_20261209-101500.dcm" + std::wstring(kAnnouncedSuffix), 3600);
             t.AddImage(kUnfiled + L"RTG_IO_unfiled_12_20261201-101500.dcm" + std::wstring(kAnnouncedSuffix), 9 * 86400);
         },
         // The ended copy's claim waits as any image; the working copy's is on its way.
         {{CheckOutcome::Warn, L"unfiled images",
           L"1 image kept back for D:\\Xray\\, not filed; the oldest, " + xray +
               ClaimedName(L"RTG_IO_unfiled_12_20261208-101500.dcm", 0x5150, 0x1d9b2c3e4f) + L", is 24 hours old"},
          noneWithout, noneNotWhole},
         1},
        {"working images of a copy at work and of one whose number a later process has",
         [](Workstation& t) {
             const std::wstring folder = t.AddDestination(L"D:\\Xray\\");
             t.probe.processes = {5150, 6000};
             t.files.runningProcesses.insert({5150, 6000});
             // 6000 started after its image was written: the copy that wrote it ended
             t.files.processStarts[6000] = fakes::FakeFileSystem::kWriteTimeNow - 60 * 10000000ull;
             t.AddImage(folder + L"RTG_IO_12_5150.dcm", 3600);
             // This image was written 3600 seconds ago, while process 6000 started 60 seconds ago,
             // so another run of that number must have written it. For 5150 no start time is set
             // that would speak against it, and its image is left out of the count.
             t.AddImage(folder + L"RTG_IO_12_6000.dcm", 3600);
         },
         {{CheckOutcome::Warn, L"unfiled images",
           L"1 image kept back for D:\\Xray\\, not filed; the oldest, " + xray + L"RTG_IO_12_6000.dcm, is 1 hour old"},
          noneWithout, noneNotWhole},
         1},
        {"a killed copy's claim and working image, its number now another user's process's",
         [](Workstation& t) {
             const std::wstring folder = t.AddDestination(L"D:\\Xray\\");
             // The mark is there but nobody holds it, which outweighs the fact that some process
             // now runs under the number and that its start cannot be read. Without the mark's
             // answer, the images below would look like work in progress.
             t.MarkRun(0x5150, kCopyStart, false);  // let go by the kill
             t.files.runningProcesses.insert({0x5150, 0x6000});
             t.files.processStarts[0x5150] = IFileSystem::kStartNotKnown;
             t.files.processStarts[0x6000] = IFileSystem::kStartNotKnown;
             t.AddImage(folder + ClaimedName(L"RTG_IO_unfiled_12_20261208-101500.dcm", 0x5150, kCopyStart), 86400);
             // Working images carry the process id in decimal, claims are made here with it in
             // hexadecimal: 20816 is 0x5150. All three images count, so the line says 3.
             t.AddImage(folder + L"RTG_IO_12_20816.dcm", 3600);  // 0x5150
             // an earlier build's claim, without a mark: the process is no copy of this user's
             t.AddImage(folder + ClaimedName(L"RTG_IO_unfiled_12_20261209-101500.dcm", 0x6000, kCopyStart), 7200);
         },
         {{CheckOutcome::Warn, L"unfiled images",
           L"3 images kept back for D:\\Xray\\, not filed; the oldest, " + xray +
               ClaimedName(L"RTG_IO_unfiled_12_20261208-101500.dcm", 0x5150, kCopyStart) + L", is 24 hours old"},
          noneWithout, noneNotWhole},
         1},
        {"the claim and working image of a copy at work by its mark, and a claim of an earlier run of its number",
         [](Workstation& t) {
             const std::wstring folder = t.AddDestination(L"D:\\Xray\\");
             // The opposite of the case before: the mark is held, so the copy is at work although
             // its start time cannot be read.
             t.MarkRun(0x5150, kCopyStart, true);
             t.probe.processes = {0x5150};
             t.files.runningProcesses.insert(0x5150);
             t.files.processStarts[0x5150] = IFileSystem::kStartNotKnown;  // cannot be looked at: the mark tells
             t.AddImage(folder + ClaimedName(L"RTG_IO_unfiled_12_20261208-101500.dcm", 0x5150, kCopyStart), 86400);
             t.AddImage(folder + L"RTG_IO_12_20816.dcm", 60);
             // Same process id, but a start time one tick earlier than the mark's: this claim is
             // from an earlier run and its image waits. It is the single one counted, and 7200
             // seconds make it "2 hours old", although the claim of the running copy is older.
             t.AddImage(folder + ClaimedName(L"RTG_IO_unfiled_12_20261209-101500.dcm", 0x5150, kCopyStart - 1), 7200);
         },
         {{CheckOutcome::Warn, L"unfiled images",
           L"1 image kept back for D:\\Xray\\, not filed; the oldest, " + xray +
               ClaimedName(L"RTG_IO_unfiled_12_20261209-101500.dcm", 0x5150, kCopyStart - 1) + L", is 2 hours old"},
          noneWithout, noneNotWhole},
         1},
        {"a long list: the 20 oldest, then how many more",
         manyAtTheRoot,
         {noneWaits,
          {CheckOutcome::Warn, L"no destination",
           L"25 images kept without a destination, which the program never files: " + twentyOldest + L"; and 5 more: "},
          noneNotWhole},
         1},
    };
    // Picks the survey's lines out of the whole report. The other lines come into these cases only
    // through the exit code.
    const std::set<std::wstring> names{L"unfiled images", L"no destination", L"not whole images"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        c.arrange(w);
        const auto lines = w.Run(L"PNR=12 OUTDIR=C:\\Xray\\");
        std::vector<CheckLine> found;
        for (const CheckLine& line : lines)
            if (names.count(line.name)) found.push_back(line);
        // Has to stop the test when the counts differ, as the loop below uses one index for both
        // lists.
        ASSERT_EQ(found.size(), c.lines.size()) << testing::PrintToString(FormatReport(L"", lines));
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].outcome, c.lines[i].outcome) << testing::PrintToString(found[i].detail);
            EXPECT_EQ(found[i].name, c.lines[i].name);
            // A detail shorter than the expected facts gives a shorter piece and fails the
            // comparison; starting at 0, substr cannot throw.
            EXPECT_EQ(found[i].detail.substr(0, c.lines[i].facts.size()), c.lines[i].facts);
        }
        EXPECT_EQ(CheckExitCode(lines), c.exitCode) << testing::PrintToString(FormatReport(L"", lines));
        ExpectNoTrialLeft(w);
    }
}

// The patient is taken from two forms of name: a kept-back or broken image has the patient before
// a time stamp, a working image before the process id. Case does not matter, a negative number is
// accepted, and an extra counter at the end is allowed. A name that does not fit to its end, as
// with no stamp, a letter in the number or something after .dcm, gives "unknown" rather than a
// guess.
TEST(WorkstationCheck, ReadsThePatientFromAnImagesName) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"RTG_IO_unfiled_12_20261208-101500.dcm", L"12"},
        {L"RTG_IO_unfiled_12_20261208-101500_3.dcm", L"12"},
        {L"RTG_IO_unfiled_unknown_20261208-101500.dcm", L"unknown"},
        {L"RTG_IO_notwhole_2147483647_20261208-101500.dcm", L"2147483647"},
        {L"rtg_io_NOTWHOLE_7_20261208-101500.DCM", L"7"},
        {L"RTG_IO_12_5150.dcm", L"12"},
        {L"RTG_IO_-3_5150_2.dcm", L"-3"},
        {L"RTG_IO_tmp.dcm", L"unknown"},
        {L"RTG_IO_unfiled_1x_20261208-101500.dcm", L"unknown"},
        {L"RTG_IO_unfiled_12.dcm", L"unknown"},
        {L"Rtg12_3.dcm", L"unknown"},
        {L"RTG_IO_unfiled_12_20261208-101500.dcm.announced", L"unknown"},
    };
    for (const auto& [name, patient] : cases) EXPECT_EQ(PatientOfImageName(name), patient) << testing::PrintToString(name);
}

// Leftovers an hour or more old are cleared away without a warning, while one 20 seconds old is
// taken for another check at work. ExpectNoTrialLeft cannot be used here, because that last folder
// is meant to stay.
TEST(WorkstationCheck, TrialsLeftByEarlierChecksAreRemovedAndNeverAReasonToFail) {
    Workstation w;
    // an earlier version's fixed name, stopped halfway in OUTDIR and in Unfiled, and its file in %TEMP%
    w.probe.AddFolderWithFile(L"C:\\Xray\\~MarvessaSironaSensorCheck.tmp", 3600);
    w.probe.AddFolderWithFile(kUnfiled + L"~MarvessaSironaSensorCheck-77-20261214101010.tmp", 86400);
    w.files.AddFile(L"C:\\Temp\\~MarvessaSironaSensorCheck.tmp");
    w.files.SetAge(L"C:\\Temp\\~MarvessaSironaSensorCheck.tmp", 7200);
    w.files.AddFile(kLogs + L"~MarvessaSironaSensorCheck-88-20261201080000.tmp");
    w.files.SetAge(kLogs + L"~MarvessaSironaSensorCheck-88-20261201080000.tmp", 14 * 86400);
    // a check on another workstation, at work on the same share this minute: left alone
    const std::wstring others = L"C:\\Xray\\~MarvessaSironaSensorCheck-99-20261215090450.tmp";
    // The time in the folder's name is 17 seconds before the fake's present and the file's age is
    // 20 seconds, so name and file agree that this trial is recent.
    w.probe.AddFolderWithFile(others, 20);

    const auto lines = w.Run(L"PNR=12 OUTDIR=C:\\Xray\\");

    // Not even a warning is allowed: clearing up after an earlier check is no fault of the
    // workstation.
    for (const CheckLine& line : lines)
        EXPECT_TRUE(line.outcome == CheckOutcome::Ok || line.outcome == CheckOutcome::Info)
            << testing::PrintToString(line.name + L": " + line.detail);
    EXPECT_EQ(CheckExitCode(lines), 0);
    EXPECT_FALSE(w.files.HasDirectory(L"C:\\Xray\\~MarvessaSironaSensorCheck.tmp"));
    EXPECT_FALSE(w.files.HasFile(L"C:\\Xray\\~MarvessaSironaSensorCheck.tmp\\check.tmp"));
    EXPECT_FALSE(w.files.HasDirectory(kUnfiled + L"~MarvessaSironaSensorCheck-77-20261214101010.tmp"));
    EXPECT_FALSE(w.files.HasFile(L"C:\\Temp\\~MarvessaSironaSensorCheck.tmp"));
    EXPECT_FALSE(w.files.HasFile(kLogs + L"~MarvessaSironaSensorCheck-88-20261201080000.tmp"));
    // Folder and file are both looked at, since deleting the file under a running check would
    // spoil its trial as surely as removing the folder.
    EXPECT_TRUE(w.files.HasDirectory(others));
    EXPECT_TRUE(w.files.HasFile(others + L"\\check.tmp"));
}

TEST(WorkstationCheck, AFileHeldByAScannerIsWaitedOutAsTheProgramWaitsIt) {
    struct Case {
        const char* name;
        std::uint64_t holdMilliseconds;  // every new file in OUTDIR, from its making
        CheckOutcome outcome;
        std::wstring detailPart;
    };
    const Case cases[] = {
        {"held a moment", 300, CheckOutcome::Ok, L"a folder made, a file written, flushed, renamed"},
        {"held longer than a second", 1500, CheckOutcome::Ok, L"a folder made, a file written, flushed, renamed"},
        {"held for good", fakes::FakeFileSystem::kForGood, CheckOutcome::Fail,
         L"flushing a file failed in C:\\Xray\\" + kProbe + L"\\: System text 32."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        // The hold covers files made in OUTDIR during the run, which includes the trial file. The
        // expected failure comes at flushing, the first step after writing that needs the file
        // again.
        w.files.HoldEveryNewFileIn(L"C:\\Xray", c.holdMilliseconds);
        const auto lines = w.Run(L"PNR=12 OUTDIR=C:\\Xray\\");
        const CheckLine& line = Workstation::Line(lines, L"OUTDIR writable");
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_NE(line.detail.find(c.detailPart), std::wstring::npos) << testing::PrintToString(line.detail);
        if (c.outcome == CheckOutcome::Ok) {
            // The clock is the fake's, so no real time passes. For a hold of 300 ms it must end at
            // 300 or later and below 300 plus four waiting steps, which leaves room for the step
            // in progress and a few more but not for a fixed long pause. The case held for good
            // has no such end and is left out.
            EXPECT_GE(w.files.clock, c.holdMilliseconds);  // it waited, and no longer than needed
            EXPECT_LT(w.files.clock, c.holdMilliseconds + 4 * kHeldFileWaitMilliseconds);
            EXPECT_FALSE(w.files.HasDirectory(L"C:\\Xray\\" + kProbe));
        }
    }
}

TEST(WorkstationCheck, TheWorkstationsSetUpGivesItsVerdict) {
    struct Case {
        const char* name;
        std::function<void(Workstation&)> arrange;
        std::wstring outDir;
        std::wstring line;
        CheckOutcome outcome;
        std::wstring detailPart;
        int exitCode;
    };
    // The limit is tested on both sides: one byte less than 1 GB is 1023 whole megabytes after
    // rounding down and warns, while exactly 1 GB is OK. The megabyte sizes in the cases are
    // shifts by 20, so 200u << 20 is 200 MB.
    const std::uint64_t gb = std::uint64_t{1} << 30;
    const std::wstring lost = L"kept-back images would be lost with it";
    const Case cases[] = {
        {"system volume full, OUTDIR on another",
         [gb](Workstation& t) { t.probe.volumes[L"C:\\"] = VolumeSpace{200u << 20, 100 * gb}; },
         L"D:\\Xray\\", L"free space C:\\", CheckOutcome::Warn,
         L"only 200 MB free on C:\\ (Unfiled, %TEMP%; an image takes about 3 MB): make room", 1},
        {"OUTDIR's volume fine beside a full system volume",
         [gb](Workstation& t) { t.probe.volumes[L"C:\\"] = VolumeSpace{200u << 20, 100 * gb}; },
         L"D:\\Xray\\", L"free space D:\\", CheckOutcome::Ok, L"50.0 GB free (OUTDIR)", 1},
        {"just under 1 GB", [gb](Workstation& t) { t.probe.volumes[L"C:\\"] = VolumeSpace{gb - 1, 100 * gb}; },
         L"C:\\Xray\\", L"free space C:\\", CheckOutcome::Warn, L"only 1023 MB free on C:\\", 1},
        {"1 GB", [gb](Workstation& t) { t.probe.volumes[L"C:\\"] = VolumeSpace{gb, 100 * gb}; }, L"C:\\Xray\\",
         L"free space C:\\", CheckOutcome::Ok, L"1.0 GB free (OUTDIR, Unfiled, %TEMP%)", 0},
        {"share without sizes", [](Workstation& t) { t.probe.volumes[L"\\\\nas\\xray\\"] = VolumeSpace{0, 0}; },
         L"\\\\nas\\xray\\", L"free space \\\\nas\\xray", CheckOutcome::Info,
         L"not reported by \\\\nas\\xray (OUTDIR; some file servers give no sizes)", 0},
        {"share unreadable", [](Workstation& t) { t.probe.volumes[L"\\\\nas\\xray\\"] = std::nullopt; },
         L"\\\\nas\\xray\\", L"free space \\\\nas\\xray", CheckOutcome::Info, L"not reported by \\\\nas\\xray", 0},
        {"share nearly full",
         [gb](Workstation& t) { t.probe.volumes[L"\\\\nas\\xray\\"] = VolumeSpace{500u << 20, 2000 * gb}; },
         L"\\\\nas\\xray\\", L"free space \\\\nas\\xray", CheckOutcome::Warn,
         L"only 500 MB free on \\\\nas\\xray (OUTDIR;", 1},
        {"share filed into", [](Workstation&) {}, L"\\\\nas\\xray\\", L"OUTDIR writable", CheckOutcome::Ok,
         L"deleted in \\\\nas\\xray\\" + kProbe + L"\\", 0},
        {"share's patient folder", [](Workstation&) {}, L"\\\\nas\\xray\\", L"OUTDIR ends in \\", CheckOutcome::Ok,
         L"patient 12's images go to \\\\nas\\xray\\12\\", 0},
        {"program folder writable by this user",
         [](Workstation& t) { t.probe.readOnlyFolders.erase(kProgramFolder); }, L"C:\\Xray\\", L"program folder",
         CheckOutcome::Warn,
         kProgramFolder + L" can be written by this user, who is no administrator: a DLL put there would be loaded", 1},
        {"program folder protected", [](Workstation&) {}, L"C:\\Xray\\", L"program folder", CheckOutcome::Ok,
         kProgramFolder + L" cannot be changed by this user", 0},
        {"run as administrator",
         [](Workstation& t) {
             // An administrator can write to the program folder anyway, so a trial there proves
             // nothing about the ordinary user. The expected outcome is Info, neither praise nor
             // warning.
             t.probe.administrator = true;
             t.probe.readOnlyFolders.erase(kProgramFolder);  // whatever it could write says nothing
         },
         L"C:\\Xray\\", L"program folder", CheckOutcome::Info, L"run it as the user who takes the X-rays", 0},
        {"temporary profile", [](Workstation& t) { t.probe.profile = ProfileFate::Temporary; }, L"C:\\Xray\\",
         L"user profile", CheckOutcome::Fail, L"temporary: Windows could not load this user's own profile", 2},
        {"temporary profile loses images", [](Workstation& t) { t.probe.profile = ProfileFate::Temporary; },
         L"C:\\Xray\\", L"user profile", CheckOutcome::Fail, lost, 2},
        {"mandatory profile", [](Workstation& t) { t.probe.profile = ProfileFate::Mandatory; }, L"C:\\Xray\\",
         L"user profile", CheckOutcome::Fail, L"mandatory: Windows discards its changes at log-off: " + lost, 2},
        {"roaming profile deleted at log-off", [](Workstation& t) { t.probe.profile = ProfileFate::DeletedAtLogOff; },
         L"C:\\Xray\\", L"user profile", CheckOutcome::Fail, lost, 2},
        {"profile of unknown kind", [](Workstation& t) { t.probe.profile = ProfileFate::Unknown; }, L"C:\\Xray\\",
         L"user profile", CheckOutcome::Warn, L"its kind cannot be read", 1},
        {"profile kept", [](Workstation&) {}, L"C:\\Xray\\", L"user profile", CheckOutcome::Ok, L"kept after log-off", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        // Made before arrange for each case, so that a case naming one of these as OUTDIR differs
        // from a healthy run only in what it arranges.
        w.files.AddDirectory(L"D:\\Xray");
        w.files.AddDirectory(L"\\\\nas\\xray");
        c.arrange(w);
        const auto lines = w.Run(L"PNR=12 OUTDIR=" + c.outDir);
        const CheckLine& line = Workstation::Line(lines, c.line);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_NE(line.detail.find(c.detailPart), std::wstring::npos) << testing::PrintToString(line.detail);
        // The code speaks for the whole report and can be worse than the line looked at: with a
        // full C: and OUTDIR on D:, the line for D: is OK and the code still 1.
        EXPECT_EQ(CheckExitCode(lines), c.exitCode) << testing::PrintToString(FormatReport(L"", lines));
        ExpectNoTrialLeft(w);
    }
}

// The sample report in docs/deployment.md is what the check prints on the workstation it
// describes (the x86 build, D:\Xray given without its trailing backslash, one image waiting for
// it and one kept without a destination), line by line: the docs show the check's own texts.
std::vector<std::string> SampleReportInDocs() {
    // Opened as binary so that line ends arrive unchanged on any platform; the carriage return is
    // taken off by hand below. A file that cannot be opened yields no lines, which the caller
    // turns into a failure of its own.
    std::ifstream docs(std::string(MARVESSA_SOURCE_DIR) + "/docs/deployment.md", std::ios::binary);
    std::vector<std::string> lines;
    bool inSample = false;
    for (std::string line; std::getline(docs, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skips the document up to the report's title, recognised by its four spaces of
        // indentation and its fixed beginning, without the version that follows.
        if (!inSample && line.rfind("    Marvessa Sirona Sensorkoppling workstation check, version", 0) != 0) continue;
        // The sample ends at the first line with text that is not indented by four spaces. Blank
        // lines do not end it, since the report has some of its own; those after its end are
        // dropped once the loop is done.
        if (inSample && !line.empty() && line.rfind("    ", 0) != 0) break;
        inSample = true;
        lines.push_back(line.empty() ? line : line.substr(4));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(WorkstationCheck, TheSampleReportInTheDocsIsTheChecksOwnOutput) {
    Workstation w;
    const std::wstring program = L"C:\\Program Files (x86)\\Marvessa\\Marvessa Sirona Sensorkoppling\\";
    const std::wstring profile = L"C:\\Users\\reception\\AppData\\Local\\";
    const std::wstring unfiled = profile + L"Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";
    w.probe.bitness = Bitness::X86;
    // the vendor's class ids, as the sensor simulator has them
    const std::wstring control = L"C:\\Program Files (x86)\\Sirona\\CDR\\CDRXray.ocx";
    const std::wstring data = L"C:\\Program Files (x86)\\Sirona\\CDR\\CDRData.dll";
    const std::wstring factory = L"{14D4729E-462D-47E9-A7AE-3D2CE74174AE}", item = L"{95D037AD-44F4-4C9C-8811-D87954508948}";
    // Assigned, not added, so the 64-bit registration made by the constructor disappears. The ids
    // of the data objects differ from kFactory and kViewSetItem, which works because the ProgIDs
    // below lead to them.
    w.probe.classes = {{{Bitness::X86, kControl}, control}, {{Bitness::X86, factory}, data}, {{Bitness::X86, item}, data}};
    w.probe.progIds = {{{Bitness::X86, L"CDRData.CDRDataFactory"}, factory}, {{Bitness::X86, L"CDRData.CDRViewSetItem"}, item}};
    w.files.AddFile(control);
    w.files.AddFile(data);
    w.probe.fileStarts = {{program + L"MarvessaSironaSensor.exe", ProgramBytes(kMachineI386)}};
    // The folder the check runs from, the read-only entry and the program file's key above must
    // name the same path, or the program and program folder lines would not match the sample.
    w.probe.ownFolder = program;
    w.probe.readOnlyFolders = {program};
    w.files.AddDirectory(program);
    w.probe.logFolder = profile + L"Marvessa\\Marvessa Sirona Sensorkoppling\\Logs\\";
    w.files.tempPath = profile + L"Temp\\";
    w.files.AddDirectory(profile + L"Temp");
    w.files.AddDirectory(L"D:\\Xray");
    w.files.now = {2026, 12, 15, 8, 12, 40};
    w.probe.volumes[L"C:\\"] = VolumeSpace{std::uint64_t{48} << 30, std::uint64_t{237} << 30};
    // 182.4 GB is no whole number of bytes: 1824 GB divided by 10 is cut down to just below it.
    // The added byte lifts the value just above, so that the report shows 182.4 even if it cuts
    // off further decimals.
    w.probe.volumes[L"D:\\"] = VolumeSpace{(std::uint64_t{1824} << 30) / 10 + 1, std::uint64_t{4} << 40};  // 182.4 GB
    // one image waits for D:\Xray, one an earlier build kept carries no destination
    w.AddImage(w.AddDestination(L"D:\\Xray", unfiled) + L"RTG_IO_unfiled_12_20261208-101500.dcm", 7 * 86400);
    w.AddImage(unfiled + L"RTG_IO_unfiled_7_20261130-163000.dcm", 15 * 86400);

    // The path has spaces and so stands in quotes. OUTDIR deliberately lacks its closing
    // backslash, which gives the sample its warning.
    const std::wstring commandLine = L"\"" + program + L"MarvessaSironaSensorCheck.exe\" PNR=12 HWND=132456 OUTDIR=D:\\Xray";
    const std::vector<CheckLine> lines =
        RunWorkstationChecks(ReadCheckArguments(commandLine), {w.probe, w.files, w.vendor, L"1.0.0"});
    const std::wstring report =
        FormatReport(CheckReportHeading(L"1.0.0", Bitness::X86, w.files.now, commandLine), lines);
    std::vector<std::string> printed;
    // Cuts the report into lines without their ends. It relies on the last line ending in \r\n
    // too, as FormatReport writes it, because the next start is reckoned from the end that was
    // found.
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = report.find(L"\r\n", start);
        printed.push_back(Utf8FromWide(report.substr(start, end - start)));
        start = end + 2;
    }

    const std::vector<std::string> sample = SampleReportInDocs();
    ASSERT_FALSE(sample.empty()) << "no sample report in docs/deployment.md";
    // Runs to the longer of the two, with "(none)" for the side that has run out, so a line
    // missing or added at the end is reported as well.
    for (std::size_t i = 0; i < std::max(sample.size(), printed.size()); ++i)
        EXPECT_EQ(i < sample.size() ? sample[i] : "(none)", i < printed.size() ? printed[i] : "(none)")
            << "line " << i + 1 << " of the sample report";
    // After a difference the whole output is printed with the document's indentation, ready to be
    // set into docs/deployment.md when the change in wording was intended. Blank lines get no
    // spaces, as SampleReportInDocs expects them.
    if (HasFailure()) {
        std::string indented;
        for (const std::string& line : printed) indented += (line.empty() ? "" : "    ") + line + "\n";
        ADD_FAILURE() << "the check prints, indented as docs/deployment.md shows it:\n" << indented;
    }
}

// The rules the table holds: keys count only in capitals, a later OUTDIR replaces an earlier one,
// leading zeros of PNR do not matter, and reading stops at a PNR that is no number, so that an
// OUTDIR after it is not seen. An argument that was not read leaves its optional empty, written {}
// here.
TEST(CheckArguments, ReadsOutdirAndPnrAsTheProgramDoes) {
    struct Case {
        std::wstring commandLine;
        std::optional<std::wstring> outDir;
        std::optional<std::int32_t> patientNr;
        std::optional<std::wstring> invalidPnr;
    };
    const Case cases[] = {
        {L"check.exe PNR=12 HWND=1 \"OUTDIR=D:\\Röntgen bilder\\\"", L"D:\\Röntgen bilder\\", 12, {}},
        {L"check.exe OUTDIR=C:\\A\\ OUTDIR=C:\\B\\ PNR=00123", L"C:\\B\\", 123, {}},
        {L"check.exe NAME=Svensson outdir=C:\\x\\", {}, {}, {}},
        {L"check.exe OUTDIR=C:\\A\\ PNR=x OUTDIR=C:\\B\\", L"C:\\A\\", {}, L"x"},  // the program stops reading there
        {L"check.exe", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const CheckArguments arguments = ReadCheckArguments(c.commandLine);
        EXPECT_EQ(arguments.outDir, c.outDir) << testing::PrintToString(c.commandLine);
        EXPECT_EQ(arguments.patientNr, c.patientNr) << testing::PrintToString(c.commandLine);
        EXPECT_EQ(arguments.invalidPnr, c.invalidPnr) << testing::PrintToString(c.commandLine);
    }
}

TEST(CheckReport, ListsEachCheckThenASummaryAndGivesTheExitCode) {
    const std::vector<CheckLine> lines = {{CheckOutcome::Ok, L"program", L"C:\\P\\MarvessaSironaSensor.exe (x64)"},
                                          {CheckOutcome::Warn, L"OUTDIR ends in \\", L"no"},
                                          {CheckOutcome::Info, L"program running", L"none"}};
    // The names are padded to the longest one, "OUTDIR ends in \" with 16 characters, and two
    // spaces follow before the detail. The summary counts one OK and one warning for three lines,
    // because an INFO line is not counted.
    EXPECT_EQ(FormatReport(L"Title", lines), L"Title\r\n\r\n"
                                             L"OK    program           C:\\P\\MarvessaSironaSensor.exe (x64)\r\n"
                                             L"WARN  OUTDIR ends in \\  no\r\n"
                                             L"INFO  program running   none\r\n"
                                             L"\r\n1 OK, 1 warning, 0 failures: imaging can work; look at every WARN.\r\n");
    struct Case {
        std::vector<CheckOutcome> outcomes;
        int exitCode;
    };
    // The worst outcome decides, wherever it stands in the list, and a report without lines gives
    // 0.
    const Case cases[] = {{{}, 0},
                          {{CheckOutcome::Ok, CheckOutcome::Info}, 0},
                          {{CheckOutcome::Ok, CheckOutcome::Warn}, 1},
                          {{CheckOutcome::Warn, CheckOutcome::Fail, CheckOutcome::Ok}, 2},
                          {{CheckOutcome::Fail}, 2}};
    for (const Case& c : cases) {
        std::vector<CheckLine> caseLines;
        for (const CheckOutcome outcome : c.outcomes) caseLines.push_back({outcome, L"x", L"y"});
        EXPECT_EQ(CheckExitCode(caseLines), c.exitCode);
    }
}

TEST(PeHeader, ReadsMachineAndLoaderFlags) {
    // Two flags at once, to show that the whole field is read and not a single bit of it.
    const auto x64 = ReadPeHeader(ProgramBytes(kMachineAmd64, kTerminalServerAware | kNxCompatible));
    ASSERT_TRUE(x64.has_value());
    EXPECT_EQ(x64->machine, kMachineAmd64);
    EXPECT_TRUE(x64->is64Bit);
    EXPECT_EQ(x64->dllCharacteristics, kTerminalServerAware | kNxCompatible);
    const auto x86 = ReadPeHeader(ProgramBytes(kMachineI386));
    ASSERT_TRUE(x86.has_value());
    EXPECT_FALSE(x86->is64Bit);
    EXPECT_FALSE(ReadPeHeader("MZ").has_value());
    // Cut at 0x90, inside the file header that runs from 0x84 to 0x98. The signature and the
    // machine are still there but the optional header is not, so a reader that checked only the
    // signature would go past the end of the bytes.
    EXPECT_FALSE(ReadPeHeader(ProgramBytes(kMachineAmd64).substr(0, 0x90)).has_value());
    EXPECT_FALSE(ReadPeHeader("not a program at all").has_value());
}

}  // namespace
}  // namespace marvessa
