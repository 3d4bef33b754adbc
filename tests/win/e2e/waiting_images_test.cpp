// Images that wait for their patient's folder are filed by the program itself once the folder
// can be written (store and forward), without a click: local folders stand in for the practice's
// server, a missing one for a server that is away, an immutable one for a share that refuses
// writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "dicom_file.h"
#include "filing/unfiled_layout.h"
#include "filing/run_liveness.h"
#include "platform/win32/file_system.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/unix_program.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kLabel1Id;

// The filing queue tries the images that wait again 30 s after its last try; a little more for the
// filing.
constexpr auto kRetryWait = 45s;

// Tests match this with ends_with, so it has to be the last paragraph of the box's text, leading
// carriage returns included.
const std::wstring kFiledByItself =
    L"\r\rIt will be filed into the patient folder by itself as soon as the folder can be reached and written.";

// Polls on the calling thread every 50 ms. The condition is tested before the clock, so it runs at
// least once even with a zero timeout, and a change during the last sleep still counts as success.
// The call can overrun the timeout by one sleep plus the time the condition itself takes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Keeps the order in which the host recorded the images. An entry without text becomes an empty
// path instead of being skipped, so it still counts and makes a comparison with the expected paths
// fail.
std::vector<std::wstring> Announced(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

// A small whole image, told apart by its instance UID.
std::string WholeImage(const std::string& instanceUid) {
    // Only the instance UID varies between calls. The tests call this again with the same UID to
    // get the bytes they expect, so the encoding has to give equal bytes for equal input.
    sensorsim::DicomImage image;
    image.rows = 4;
    image.columns = 4;
    // The 16 pixels are rows times columns, 4 x 4; change them together.
    image.pixels.assign(16, 0x0123);
    image.studyUid = "1.2.826.0.1.3680043.10.1";
    image.seriesUid = "1.2.826.0.1.3680043.10.2";
    image.instanceUid = instanceUid;
    image.date = "20261214";
    image.time = "100000.000000";
    const std::vector<std::uint8_t> bytes = sensorsim::EncodeDicomFile(image);
    // Built from the iterator range, so zero bytes in the image do not end the string.
    return std::string(bytes.begin(), bytes.end());
}

// The refusal is lifted by the end of the inner block alone. After the one click nothing else
// prompts the program, so a filed image can only come from its own retry.
TEST(WaitingImages, AnImageKeptBackWhileTheFolderCannotBeWrittenIsFiledAndAnnouncedByItselfOnceItCan) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    const std::wstring folder = run.OutDir() + L"12\\";
    // Made before the start and before the lock, so that the patient folder exists and only
    // writing into it is refused.
    CreateDirectoryW(folder.c_str(), nullptr);
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    {
        // Lives to the end of the block; what is checked inside it is seen while the folder still
        // refuses writes.
        ImmutablePath refusing(run.OutDir() + L"12");
        run.Click(kButton2Id);
        const auto warning = run.AnswerNextMessageBox();
        ASSERT_TRUE(warning.has_value());
        EXPECT_TRUE(warning->ends_with(kFiledByItself)) << testing::PrintToString(*warning);
        // The system's text ends its paragraph without a line break of its own.
        EXPECT_EQ(warning->find(L"\r\n\r\rThe image is kept as "), std::wstring::npos);
        EXPECT_NE(warning->find(L"\r\rThe image is kept as " + run.WaitingDir() + L"RTG_IO_unfiled_12_"), std::wstring::npos);
        EXPECT_TRUE(Announced(run).empty());  // the host hears nothing until it is filed
    }
    // The retry comes 30 s after the last try, so a shorter wait could end before it.
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, kRetryWait));
    EXPECT_EQ(Announced(run), std::vector<std::wstring>{folder + L"Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    // The host's record does not prove that the kept copy is already gone, so the folder is polled
    // for a while instead of read once.
    EXPECT_TRUE(WaitFor([&] { return run.WaitingNames().empty(); }, 5s)) << testing::PrintToString(run.WaitingNames());
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());  // no box for the filing by itself
    EXPECT_TRUE(WaitFor([&] { return SupportLogHas(run, folder + L"Rtg12_1.dcm"); }, 5s));
}

// Unlike a folder that refuses writes, a missing OUTDIR is reported once at start-up, and the kept
// image then shows in the label instead of in a box. The test makes only the OUTDIR itself later;
// the patient folder 12 below it is left to the program.
TEST(WaitingImages, AnOutDirMissingAtStartUpAndMadeLaterGetsTheImagesDuringTheSessionNothingGoesToTemp) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    const std::wstring outDir = run.OutDir() + L"Server\\";  // the server is away
    run.Start({L"PNR=12", L"OUTDIR=" + outDir});
    const auto invalid = run.AnswerNextMessageBox();
    ASSERT_TRUE(invalid.has_value());
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(invalid->rfind(L"The destination directory is invalid!", 0), 0u);
    ASSERT_NE(run.Window(), nullptr);

    run.Click(kButton2Id);
    // No box stands before the next exposure: the window shows that the image waits, and where for.
    EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id),
                                  L"Outdir: " + outDir + L"   (1 image waits for " + outDir + L"12\\)", 20s))
        << testing::PrintToString(WindowText(run.Control(kLabel1Id)));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
    EXPECT_TRUE(WaitFor([&] { return SupportLogHas(run, L"cannot be reached!"); }, 5s));
    // Has to stand before the CreateDirectoryW below; afterwards the folder exists anyway and the
    // check would say nothing about the program.
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"Server"));  // the program never makes it

    CreateDirectoryW(outDir.c_str(), nullptr);  // the server is back
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, kRetryWait)) << "the queue's own retry files it";
    EXPECT_EQ(Announced(run), std::vector<std::wstring>{outDir + L"12\\Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(outDir + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    // The label drops its waiting note once the image is filed, so the whole text is compared and
    // not just its beginning.
    EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id), L"Outdir: " + outDir, 5s));
    // Waiting images are kept per destination, so the folder has to be asked for with the same
    // OUTDIR text that the run was given.
    EXPECT_TRUE(WaitFor([&] { return run.WaitingNames(outDir).empty(); }, 5s)) << testing::PrintToString(run.WaitingNames(outDir));
    EXPECT_FALSE(DirectoryExists(run.TempDir() + L"12"));
    for (const std::wstring& name : NamesInFolder(run.TempDir()))
        EXPECT_EQ(name.find(L".dcm"), std::wstring::npos) << testing::PrintToString(name);
}

// The first run ends with its image still kept, and the second shares its local application data,
// which is where the image lies. The kept image has to get number 1 and the newly acquired one
// number 2.
TEST(WaitingImages, AnImageKeptInOneSessionIsFiledFirstAtTheNextStartForThatPatient) {
    ProgramRun first;
    first.UseOwnLocalAppData();
    const std::wstring folder = first.OutDir() + L"12\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    first.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(first.Window(), nullptr);
    {
        // Held until the first host has exited, so that no retry of the first run can file the
        // image before the second run starts.
        ImmutablePath refusing(first.OutDir() + L"12");
        first.Click(kButton2Id);
        ASSERT_TRUE(first.AnswerNextMessageBox().has_value());
        PostMessageW(first.Window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(first.WaitForHostExit().has_value());
    }
    EXPECT_EQ(first.WaitingNames().size(), 1u);

    ProgramRun next;
    next.ShareLocalAppDataOf(first);
    next.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(next.Window(), nullptr);
    // Waiting for this record before the click fixes the order of the two images. The 15 s are
    // shorter than the 30 s between retries, so a filing that came only with the first retry would
    // be too late.
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 1, 15s));  // at start-up, without a click
    next.Click(kButton2Id);
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 2));
    EXPECT_EQ(Announced(next), (std::vector<std::wstring>{folder + L"Rtg12_1.dcm", folder + L"Rtg12_2.dcm"}));
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(first.ExportCopy(1)));
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_2.dcm"), ReadFileBytes(next.ExportCopy(1)));
    EXPECT_TRUE(WaitFor([&] { return first.WaitingNames().empty(); }, 5s)) << testing::PrintToString(first.WaitingNames());
    EXPECT_FALSE(next.AnswerNextMessageBox(0ms).has_value());
}

// Six files that must not be touched lie beside two that must be filed, all in place before the
// program starts. The run has to tell them apart by patient, destination and process, and the two
// it files show that it did go through the folder.
TEST(WaitingImages, AnotherPatientsAnotherDestinationsAndAnEarlierBuildsImagesAndARunningProcesssAreLeftAlone) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    const std::wstring waiting = run.MakeWaitingDir();
    const std::wstring otherDestination = run.OutDir() + L"Training\\";
    const std::wstring otherWaiting = run.MakeWaitingDir(otherDestination);
    // Patient 123 is there because its number begins with 12: a comparison by prefix would take
    // that image for patient 12's.
    const std::map<std::wstring, std::string> leftAlone = {
        {waiting + L"RTG_IO_unfiled_13_20261214-100000.dcm", "patient 13's image"},
        {waiting + L"RTG_IO_unfiled_123_20261214-100000.dcm", "patient 123's image"},
        {waiting + L"RTG_IO_unfiled_unknown_20261214-100000.dcm", "an image of an unknown patient"},
        // This test's own process is running: its working image is never touched.
        {waiting + L"RTG_IO_12_" + std::to_wstring(GetCurrentProcessId()) + L".dcm", "an image still being filed"},
        // Patient 12's, but taken for another destination, or kept by an earlier build that
        // recorded none: never filed here.
        {otherWaiting + L"RTG_IO_unfiled_12_20261214-100000.dcm", "patient 12's image for the training database"},
        {run.UnfiledDir() + L"RTG_IO_unfiled_12_20261214-090000.dcm", "patient 12's image of an earlier build"},
    };
    for (const auto& [path, bytes] : leftAlone) WriteFileBytes(path, bytes);
    // Read whole before it is filed, as every image whose way was interrupted.
    WriteFileBytes(waiting + L"RTG_IO_unfiled_12_20261214-100000.dcm", WholeImage("1.2.826.0.1.3680043.10.4"));
    // A working image of a run that is gone. The number fits a DWORD process id and is taken to
    // belong to no running process; if one had it, the image would be left alone like the one
    // named after this test's process.
    WriteFileBytes(waiting + L"RTG_IO_12_4000000000.dcm", WholeImage("1.2.826.0.1.3680043.10.3"));

    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 2, 15s));
    std::this_thread::sleep_for(500ms);  // nothing more comes

    const std::wstring folder = run.OutDir() + L"12\\";
    EXPECT_EQ(Announced(run), (std::vector<std::wstring>{folder + L"Rtg12_1.dcm", folder + L"Rtg12_2.dcm"}));
    // Which of the two images gets number 1 is not part of the promise, so both sides are sorted
    // and compared as sets of contents.
    std::vector<std::string> filed{ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(folder + L"Rtg12_2.dcm")};
    std::sort(filed.begin(), filed.end());
    std::vector<std::string> expected{WholeImage("1.2.826.0.1.3680043.10.3"), WholeImage("1.2.826.0.1.3680043.10.4")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filed, expected);
    for (const auto& [path, bytes] : leftAlone) EXPECT_EQ(ReadFileBytes(path), bytes) << testing::PrintToString(path);
    // Four of the six files lie in this run's waiting folder: those of patients 13, 123 and
    // unknown, and the working image. The other two lie in the other destination's folder and
    // directly in the unfiled folder.
    EXPECT_EQ(run.WaitingNames().size(), 4u) << testing::PrintToString(run.WaitingNames());
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"13"));
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"123"));
    EXPECT_FALSE(DirectoryExists(otherDestination));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

// An image kept back for Practice\ of patient 12 waits while a run for patient 12 with another
// OUTDIR (otherOutDir of the first run's folder) files its own image into its own patient folder,
// and the next run for Practice\ files it there.
void ExpectKeptImageWaitsForItsOwnOutDir(const std::function<std::wstring(const std::wstring& outDir)>& otherOutDir) {
    // Goes through three runs: the first leaves an image kept for Practice\, the second files only
    // its own image elsewhere, and the third files the kept one. All share the local application
    // data of the first, so the second run could reach the kept image. A failed ASSERT leaves only
    // this function, not the calling test, so callers should do nothing after it.
    ProgramRun first;
    first.UseOwnLocalAppData();
    const std::wstring practice = first.OutDir() + L"Practice\\";
    const std::wstring other = otherOutDir(first.OutDir());
    // The patient number is appended to the OUTDIR text as it stands: "Training\" gives
    // Training\12\, while "Practice" gives Practice12\.
    const std::wstring otherFolder = other + L"12\\";
    CreateDirectoryW(practice.c_str(), nullptr);
    // For "Practice" without its separator this names the folder just made; the call then fails
    // without changing anything, and its result is not needed.
    CreateDirectoryW(other.c_str(), nullptr);
    CreateDirectoryW((practice + L"12").c_str(), nullptr);
    first.Start({L"PNR=12", L"OUTDIR=" + practice});
    ASSERT_NE(first.Window(), nullptr);
    {
        // Held until the first run has ended, so the image is still waiting when the other run
        // starts.
        ImmutablePath refusing(practice + L"12");  // the practice's server refuses it for now
        first.Click(kButton2Id);
        ASSERT_TRUE(first.AnswerNextMessageBox().has_value());
        PostMessageW(first.Window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(first.WaitForHostExit().has_value());
    }
    ASSERT_EQ(first.WaitingNames(practice).size(), 1u);

    ProgramRun run;
    run.ShareLocalAppDataOf(first);
    run.Start({L"PNR=12", L"OUTDIR=" + other});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton2Id);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1));
    // Gives a wrong filing of the kept image time to happen before the run is closed and the
    // folders are checked.
    std::this_thread::sleep_for(1s);
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitForHostExit().has_value());
    EXPECT_EQ(Announced(run), std::vector<std::wstring>{otherFolder + L"Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(otherFolder + L"Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_EQ(NamesInFolder(otherFolder), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_EQ(first.WaitingNames(practice).size(), 1u) << "still waits for the practice";
    EXPECT_FALSE(FileExists(practice + L"12\\Rtg12_1.dcm"));

    // The next run for the practice files it there.
    ProgramRun next;
    next.ShareLocalAppDataOf(first);
    next.Start({L"PNR=12", L"OUTDIR=" + practice});
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 1, 15s));
    EXPECT_EQ(Announced(next), std::vector<std::wstring>{practice + L"12\\Rtg12_1.dcm"});
    // Compared with the first run's export, because that is the image that waited; the second
    // run's export went to the other folder.
    EXPECT_EQ(ReadFileBytes(practice + L"12\\Rtg12_1.dcm"), ReadFileBytes(first.ExportCopy(1)));
    EXPECT_TRUE(WaitFor([&] { return first.WaitingNames(practice).empty(); }, 5s));
}

// The host's training database, under the same Windows user, for patient 12.
TEST(WaitingImages, AnImageKeptForOneOutDirIsNeverFiledByARunForAnotherOneOfTheSamePatient) {
    ExpectKeptImageWaitsForItsOwnOutDir([](const std::wstring& outDir) { return outDir + L"Training\\"; });
}

// "Practice" files patient 12 into Practice12\: another patient folder, though the two texts
// differ by the separator alone.
TEST(WaitingImages, AnImageKeptForAnOutDirWithItsSeparatorIsNeverFiledByARunForTheSameTextWithout) {
    ExpectKeptImageWaitsForItsOwnOutDir([](const std::wstring& outDir) { return outDir + L"Practice"; });
}

// The mark file is held open by the living run and contains the start time of its process. Windows
// reuses process ids, so the id alone would not tell a dead run from a later process with the same
// number. The test checks the mark before and after the kill, then lets a second run take over
// what was left.
TEST(WaitingImages, ARunHoldsItsMarkWhileItRunsAndWhatAKilledRunLeftIsFiledByTheNext) {
    ProgramRun first;
    first.UseOwnLocalAppData();
    const std::wstring waiting = first.MakeWaitingDir();
    first.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(first.Window(), nullptr);
    const DWORD processId = first.ProgramProcessId();
    const std::wstring mark = first.UnfiledDir() + L"runs\\" + std::to_wstring(processId) + L".run";
    win32::Win32FileSystem files;
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(files.ReadHeldFile(mark, 64, bytes), FileHold::Held);
    const std::optional<std::uint64_t> started = files.ProcessStartTime(processId);
    ASSERT_TRUE(started.has_value());
    // The start time in the mark has to equal the one the system reports for the process, since
    // the two are compared to decide whether a run goes on.
    EXPECT_EQ(ReadRunMarkContent(bytes), started);

    // What a kill in the middle of its filing leaves: a working image, and an image it claimed.
    const std::string working = WholeImage("1.2.826.0.1.3680043.10.7");
    const std::string claimed = WholeImage("1.2.826.0.1.3680043.10.8");
    // Both names carry the first run's real process id, and the claimed one its start time as
    // well, so both have to be made while the process can still be asked for them.
    WriteFileBytes(waiting + L"RTG_IO_12_" + std::to_wstring(processId) + L".dcm", working);
    WriteFileBytes(waiting + ClaimedName(L"RTG_IO_unfiled_12_20261214-100000.dcm", processId, *started), claimed);
    // SYNCHRONIZE is needed for the wait below; PROCESS_TERMINATE alone would not allow it.
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    // TerminateProcess only starts the ending. The mark's handle is closed by the system as the
    // process goes down, so the checks below have to come after this wait.
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
    EXPECT_EQ(files.ReadHeldFile(mark, 64, bytes), FileHold::NotHeld);
    EXPECT_FALSE(WorkingImageRunGoesOn(files, processId, waiting + L"RTG_IO_12_" + std::to_wstring(processId) + L".dcm"));
    EXPECT_FALSE(ClaimingRunGoesOn(files, processId, *started));

    ProgramRun next;
    next.ShareLocalAppDataOf(first);
    next.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(next.Window(), nullptr);
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 2, 15s));
    const std::wstring folder = first.OutDir() + L"12\\";
    std::vector<std::string> filed{ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(folder + L"Rtg12_2.dcm")};
    std::sort(filed.begin(), filed.end());
    std::vector<std::string> expected{working, claimed};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filed, expected);
    EXPECT_TRUE(WaitFor([&] { return first.WaitingNames().empty(); }, 5s)) << testing::PrintToString(first.WaitingNames());
    EXPECT_FALSE(next.AnswerNextMessageBox(0ms).has_value());
}

// The whole image beside the cut one is what the test can wait for: its record shows that the
// waiting files were gone through. The cut one has to survive byte for byte under another name, so
// that nothing is lost even though it is not filed.
TEST(WaitingImages, AWorkingImageCutShortByACrashIsSetAsideNeverFiledOrAnnounced) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    const std::wstring waiting = run.MakeWaitingDir();
    const std::string whole = WholeImage("1.2.826.0.1.3680043.10.4");
    const std::string cut = WholeImage("1.2.826.0.1.3680043.10.5").substr(0, 300);  // ends inside its header
    WriteFileBytes(waiting + L"RTG_IO_12_4000000000.dcm", cut);
    // Being whole, this one gets number 1; the cut image must not use up a number.
    WriteFileBytes(waiting + L"RTG_IO_12_4000000001.dcm", whole);

    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, 15s));
    std::this_thread::sleep_for(1s);  // nothing more comes
    const std::wstring folder = run.OutDir() + L"12\\";
    EXPECT_EQ(Announced(run), std::vector<std::wstring>{folder + L"Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_1.dcm"), whole);
    EXPECT_EQ(NamesInFolder(folder), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    const std::vector<std::wstring> left = run.WaitingNames();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(L"RTG_IO_notwhole_12_", 0), 0u) << testing::PrintToString(left[0]);
    EXPECT_EQ(ReadFileBytes(waiting + left[0]), cut);
    EXPECT_TRUE(WaitFor([&] { return SupportLogHas(run, L"is not a whole image"); }, 5s));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

// A handle on an object of another kind under the lock's name: a copy that starts while it is
// held cannot make the lock (as a copy in another session, whose lock it never sees, would).
class SquattedLockName {
public:
    // Events and mutexes share one namespace of kernel object names, so while this event exists a
    // mutex of the same name cannot be created or opened. If the mutex already exists,
    // CreateEventW fails in the same way and Held() is false.
    SquattedLockName() : event_(CreateEventW(nullptr, TRUE, FALSE, win32::kTempImageMutexName)) {}
    ~SquattedLockName() { Release(); }
    // May be called more than once: the handle is cleared after closing, so the destructor does
    // nothing after an early release. Closing the last handle removes the event and frees the name
    // for a copy that starts later.
    void Release() {
        if (event_ != nullptr) CloseHandle(event_);
        event_ = nullptr;
    }
    bool Held() const { return event_ != nullptr; }

private:
    HANDLE event_;
};

// Both copies look after the same patient, destination and waiting folder, but only the second can
// make the lock. Each image still has to be filed once and told to one host, so something other
// than the lock must keep the copies apart.
TEST(WaitingImages, TwoCopiesOneWithoutTheLockFileEachWaitingImageOnce) {
    ProgramRun first;
    first.UseOwnLocalAppData();
    const std::wstring waiting = first.MakeWaitingDir();
    std::vector<std::string> images;
    for (int i = 0; i < 6; ++i) {
        images.push_back(WholeImage("1.2.826.0.1.3680043.10.6." + std::to_string(i)));
        // The six names end in 100010 to 100015; starting at 10 keeps the added part two digits
        // long.
        WriteFileBytes(waiting + L"RTG_IO_unfiled_12_20261214-1000" + std::to_wstring(10 + i) + L".dcm", images.back());
    }

    SquattedLockName squatted;
    // Without this check the test could pass with both copies having the lock, which is not the
    // case it is for.
    ASSERT_TRUE(squatted.Held());
    first.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    const HWND firstWindow = first.Window();
    ASSERT_NE(firstWindow, nullptr);
    // Released only after the first copy's window is there and before the second starts, so that
    // the name is taken for the first and free for the second.
    squatted.Release();
    ProgramRun second;
    second.ShareLocalAppDataOf(first);
    second.ShareTempDirectoryOf(first);
    second.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(second.WindowBeside(firstWindow), nullptr);

    const std::wstring folder = first.OutDir() + L"12\\";
    EXPECT_TRUE(WaitFor([&] { return first.WaitingNames().empty(); }, 30s)) << testing::PrintToString(first.WaitingNames());
    // Leaves time for a late second filing of the same image to show up in the folder or in a
    // host's record.
    std::this_thread::sleep_for(1s);
    std::vector<std::string> filed;
    for (const std::wstring& name : NamesInFolder(folder)) filed.push_back(ReadFileBytes(folder + name));
    std::sort(filed.begin(), filed.end());
    std::sort(images.begin(), images.end());
    // Comparing the sorted contents catches both faults: an image filed twice makes the list
    // longer, and a lost one makes it shorter.
    EXPECT_EQ(filed, images) << "each image filed once";
    std::vector<std::wstring> announced = Announced(first);
    for (const std::wstring& path : Announced(second)) announced.push_back(path);
    std::sort(announced.begin(), announced.end());
    std::vector<std::wstring> paths;
    // These paths are not sorted here, so the comparison relies on NamesInFolder giving the names
    // in order. With six images the numbers have one digit, and order by text is also order by
    // number.
    for (const std::wstring& name : NamesInFolder(folder)) paths.push_back(folder + name);
    EXPECT_EQ(announced, paths) << "each told once, to one of the two hosts";
}

}  // namespace
}  // namespace marvessa::test
