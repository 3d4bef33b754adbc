// The workstation check's logic against fakes: the arguments it reads, each check's outcome and
// detail, the report and the exit code, and the PE header it reads the program's build from.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "workstation_check/check_arguments.h"
#include "workstation_check/check_report.h"
#include "workstation_check/pe_header.h"
#include "workstation_check/workstation_checks.h"

namespace marvessa {
namespace {

const std::wstring kControl = L"{6C9D8966-37F2-11D5-81CB-00B0D0403E92}";
const std::wstring kFactory = L"{00000000-0000-0000-0000-00000000FAC1}";  // as some vendor build registers it
const std::wstring kViewSetItem = L"{00000000-0000-0000-0000-00000000F5E1}";
const std::wstring kLogs = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Logs\\";
const std::wstring kUnfiled = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";

// The first bytes of a program for the given machine, with the given DLL characteristics.
std::string ProgramBytes(std::uint16_t machine, std::uint16_t dllCharacteristics = 0) {
    std::string bytes(512, '\0');
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put(0x3C, 0x80, 4);
    put(0x80, 0x00004550, 4);
    put(0x84, machine, 2);
    put(0x84 + 20, machine == kMachineAmd64 ? 0x20B : 0x10B, 2);
    put(0x84 + 20 + 70, dllCharacteristics, 2);
    return bytes;
}

class FakeProbe final : public IWorkstationProbe {
public:
    explicit FakeProbe(fakes::FakeFileSystem& files) : files_(files) {}

    Bitness bitness = Bitness::X64;
    std::map<std::wstring, std::string> fileStarts{
        {L"C:\\Program Files\\Marvessa\\MarvessaSironaSensor.exe", ProgramBytes(kMachineAmd64)}};
    std::map<std::pair<Bitness, std::wstring>, std::wstring> classes;  // (view, class id) -> server
    std::map<std::pair<Bitness, std::wstring>, std::wstring> progIds;  // (view, ProgID) -> class id
    std::set<std::wstring> readOnlyFolders;                            // nothing can be made in them
    std::optional<std::uint64_t> freeBytes = std::uint64_t{50} << 30;
    std::vector<std::uint32_t> processes;

    void RegisterVendor(Bitness view, const std::wstring& server = L"C:\\CDR\\CDRAcq.dll") {
        files_.AddFile(server);
        classes[{view, kControl}] = server;
        classes[{view, kFactory}] = server;
        classes[{view, kViewSetItem}] = server;
        progIds[{view, L"CDRData.CDRDataFactory"}] = kFactory;
        progIds[{view, L"CDRData.CDRViewSetItem"}] = kViewSetItem;
    }

    Bitness OwnBitness() override { return bitness; }
    std::wstring OwnFolder() override { return L"C:\\Program Files\\Marvessa\\"; }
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
    std::uint32_t CreateFolder(const std::wstring& path) override {
        if (ReadOnly(path)) return 5;
        if (files_.HasDirectory(path)) return 183;
        return files_.CreateDirectoryPath(path) ? 0 : 3;
    }
    std::uint32_t RemoveFolder(const std::wstring& path) override {
        if (!files_.FilesIn(path).empty()) return 145;
        files_.RemoveDirectory(path);
        return 0;
    }
    std::uint32_t WriteNewFile(const std::wstring& path, std::string_view bytes) override {
        if (ReadOnly(path)) return 5;
        if (files_.HasFile(path)) return 80;
        if (!files_.HasDirectory(path.substr(0, path.rfind(L'\\')))) return 3;
        files_.AddFile(path, std::wstring(bytes.begin(), bytes.end()));
        return 0;
    }
    std::optional<std::uint64_t> FreeBytes(const std::wstring&) override { return freeBytes; }
    std::wstring LogFolder() override { return kLogs; }
    std::vector<std::uint32_t> ProgramProcesses() override { return processes; }

private:
    static std::optional<std::wstring> Find(const std::map<std::pair<Bitness, std::wstring>, std::wstring>& table,
                                            Bitness view, std::wstring_view key) {
        const auto found = table.find({view, std::wstring(key)});
        if (found == table.end()) return std::nullopt;
        return found->second;
    }
    bool ReadOnly(const std::wstring& path) const {
        for (const std::wstring& folder : readOnlyFolders)
            if (path.rfind(folder, 0) == 0) return true;
        return false;
    }
    fakes::FakeFileSystem& files_;
};

// A workstation of fakes with the vendor's software registered for x64.
struct Workstation : fakes::FakePlatform {
    Workstation() { probe.RegisterVendor(Bitness::X64); }

    std::vector<CheckLine> Run(const std::wstring& arguments) {
        return RunWorkstationChecks(ReadCheckArguments(L"MarvessaSironaSensorCheck.exe " + arguments),
                                    {probe, files, vendor, L"1.0.0"});
    }
    static const CheckLine& Line(const std::vector<CheckLine>& lines, const std::wstring& name) {
        for (const CheckLine& line : lines)
            if (line.name == name) return line;
        throw std::logic_error("no line named " + std::string(name.begin(), name.end()));
    }

    FakeProbe probe{files};
};

TEST(WorkstationCheck, AHealthyWorkstationIsAllOk) {
    Workstation w;
    auto [log, files, script] = std::tie(w.log, w.files, w.script);
    const auto lines = w.Run(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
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
    EXPECT_FALSE(files.HasDirectory(L"C:\\Xray\\~MarvessaSironaSensorCheck.tmp"));
    EXPECT_TRUE(files.FilesIn(L"C:\\Xray").empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Temp").empty());
}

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
         L"a folder cannot be made at C:\\Xray\\~MarvessaSironaSensorCheck.tmp\\: System text 5.", 2},
        {"rename refused", [](Workstation& t) { t.files.moveError = 5; }, L"OUTDIR=C:\\Xray\\",
         L"OUTDIR writable", CheckOutcome::Fail, L"renaming a file without replacing failed", 2},
        {"little space", [](Workstation& t) { t.probe.freeBytes = std::uint64_t{300} << 20; },
         L"OUTDIR=C:\\Xray\\", L"OUTDIR free space", CheckOutcome::Warn, L"only 300 MB free", 1},
        {"invalid PNR", [](Workstation&) {}, L"PNR=abc OUTDIR=C:\\Xray\\", L"PNR", CheckOutcome::Fail,
         L"\"Invalid parameter!\"", 2},
        {"temporary directory read-only", [](Workstation& t) { t.probe.readOnlyFolders.insert(L"C:\\Temp\\"); },
         L"OUTDIR=C:\\Xray\\", L"temporary directory", CheckOutcome::Fail, L"cannot be written in C:\\Temp\\", 2},
        {"log folder read-only", [](Workstation& t) { t.probe.readOnlyFolders.insert(kLogs); },
         L"OUTDIR=C:\\Xray\\", L"support log folder", CheckOutcome::Warn, L"keeps no log", 1},
        {"images kept back",
         [](Workstation& t) {
             t.files.AddDirectory(kUnfiled);
             t.files.AddFile(kUnfiled + L"RTG_IO_unfiled_12_20261208-101500.dcm");
             t.files.SetAge(kUnfiled + L"RTG_IO_unfiled_12_20261208-101500.dcm", 7 * 86400);
             t.files.AddFile(kUnfiled + L"RTG_IO_unfiled_12_20261214-101500.dcm");
             t.files.AddFile(L"C:\\Temp\\RTG_IO_tmp.dcm");
         },
         L"OUTDIR=C:\\Xray\\", L"unfiled images", CheckOutcome::Warn,
         L"3 images kept back, not filed (2 in " + kUnfiled + L", 1 in C:\\Temp\\); the oldest, " + kUnfiled +
             L"RTG_IO_unfiled_12_20261208-101500.dcm, is 7 days old", 1},
        {"other copies running", [](Workstation& t) { t.probe.processes = {12, 34}; }, L"OUTDIR=C:\\Xray\\",
         L"program running", CheckOutcome::Info, L"2 copies run for this user (process id 12, 34)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        c.arrange(w);
        const auto lines = w.Run(c.arguments);
        const CheckLine& line = Workstation::Line(lines, c.line);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_NE(line.detail.find(c.detailPart), std::wstring::npos) << testing::PrintToString(line.detail);
        EXPECT_EQ(CheckExitCode(lines), c.exitCode);
        for (const std::wstring& folder : {std::wstring(L"C:\\Xray\\"), std::wstring(L"C:\\Temp\\"), kLogs})
            for (const std::wstring& file : w.files.FilesIn(folder))
                EXPECT_EQ(file.find(L"~MarvessaSironaSensorCheck"), std::wstring::npos) << testing::PrintToString(folder + file);
        EXPECT_FALSE(w.files.HasDirectory(L"C:\\Xray\\~MarvessaSironaSensorCheck.tmp"));
    }
}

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
    EXPECT_EQ(FormatReport(L"Title", lines), L"Title\r\n\r\n"
                                             L"OK    program           C:\\P\\MarvessaSironaSensor.exe (x64)\r\n"
                                             L"WARN  OUTDIR ends in \\  no\r\n"
                                             L"INFO  program running   none\r\n"
                                             L"\r\n1 OK, 1 warning, 0 failures: imaging can work; look at every WARN.\r\n");
    struct Case {
        std::vector<CheckOutcome> outcomes;
        int exitCode;
    };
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
    const auto x64 = ReadPeHeader(ProgramBytes(kMachineAmd64, kTerminalServerAware | kNxCompatible));
    ASSERT_TRUE(x64.has_value());
    EXPECT_EQ(x64->machine, kMachineAmd64);
    EXPECT_TRUE(x64->is64Bit);
    EXPECT_EQ(x64->dllCharacteristics, kTerminalServerAware | kNxCompatible);
    const auto x86 = ReadPeHeader(ProgramBytes(kMachineI386));
    ASSERT_TRUE(x86.has_value());
    EXPECT_FALSE(x86->is64Bit);
    EXPECT_FALSE(ReadPeHeader("MZ").has_value());
    EXPECT_FALSE(ReadPeHeader(ProgramBytes(kMachineAmd64).substr(0, 0x90)).has_value());
    EXPECT_FALSE(ReadPeHeader("not a program at all").has_value());
}

}  // namespace
}  // namespace marvessa
