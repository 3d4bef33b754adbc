// The support log of a run: what the form, the boxes and the entry write into the daily file,
// the deletion of old files, and that a log that cannot be written changes nothing of the job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/manual_acquisition.h"
#include "app/main_form.h"
#include "fakes/fake_support_log_output.h"
#include "fakes/fakes.h"
#include "support_log/log_format.h"
#include "support_log/logged_dialogs.h"
#include "support_log/support_log.h"

namespace marvessa {
namespace {

using fakes::FakeSupportLogOutput;

const std::wstring kToday = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Logs\\MarvessaSironaSensor-2026-12-15.log";
// Ends with the space before the entry, because Entries() cuts off exactly this many characters
// from each line.
const std::string kStamp = "2026-12-15 09:05:07.042 pid=4242 ";

// The form wired as the program's entry wires it: boxes through the log, the log as run log.
class SupportLogTest : public testing::Test, protected fakes::FakePlatform {
protected:
    // Where this run's images wait for C:\Xray\.
    std::wstring WaitingFolder() const { return files.unfiledFolder + DestinationFolderName(L"C:\\Xray\\") + L"\\"; }
    void Run(const std::wstring& arguments) {
        const std::wstring commandLine = L"\"C:\\Program Files\\Rtg\\rtg.exe\" " + arguments;
        supportLog.Started(commandLine, L"1.2.3");
        form.FormCreate(commandLine);
        supportLog.SettingsRead(settings, form.AutoAcquireRequested());
        form.FormShow();
    }
    void Close() { form.FormClose(); }  // the closing sequence writes the close
    std::vector<std::string> Lines() const { return output.Lines(kToday); }
    // The lines without their date, time and process id (which every line must carry).
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (const std::string& line : Lines()) {
            EXPECT_EQ(line.rfind(kStamp, 0), 0u) << line;
            entries.push_back(line.substr(kStamp.size()));
        }
        return entries;
    }
    bool HasEntry(const std::string& entry) const {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // Members are built in the order they stand here, and each is handed earlier ones: the log
    // gets output, the boxes get the log, the form gets them all. The fakes, such as dialogs and
    // files, belong to the base class and so exist before these.
    FakeSupportLogOutput output;
    SupportLog supportLog{output};
    LoggedDialogs loggedDialogs{dialogs, supportLog};
    RunSettings settings;
    TfrmVxRTGSironaSensorMain form{settings, {view, loggedDialogs, files, host, vendor, instanceLock, supportLog}};
};

TEST_F(SupportLogTest, RecordsAWholeRunInTodaysFile) {
    Run(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    form.Button2Click();
    Close();

    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             "start: version 1.2.3, command line: \"C:\\Program Files\\Rtg\\rtg.exe\" PNR=12 HWND=4660 "
                             "OUTDIR=C:\\Xray\\",
                             "message: AcquireCtrl created",
                             "settings: PatientNr=12 HostWnd=4660 OutDir=C:\\Xray\\ PatientDir=C:\\Xray\\12\\ "
                             "AutoAcquire=FALSE",
                             "message: CDRData.CDRDataFactory created",
                             "message: CDRData.CreateUnassignedImage done",
                             "message: CDRData.CDRViewSetItem done",
                             "message: After AcquireImage",
                             "message: Image exported to " + Utf8FromWide(WaitingFolder()) + "RTG_IO_12_4242.dcm",
                             "filed: C:\\Xray\\12\\Rtg12_1.dcm (7 bytes)",
                             "message: Image copied to C:\\Xray\\12\\Rtg12_1.dcm",
                             "close: the main window closed",
                         }));
    EXPECT_TRUE(output.removed.empty());
}

TEST_F(SupportLogTest, RecordsEveryBoxAndEveryErrorWithItsText) {
    script.failures[L"AcquireImage"] = L"No exposure detected";
    Run(L"PNR=12");  // no OUTDIR: the destination warning
    form.Button2Click();
    dialogs.ShowError(L"not through the log");  // a box shown past the log is not in it
    loggedDialogs.ShowError(L"Access violation.");
    Close();

    // The carriage returns of the box are expected as a backslash and an r, which keeps a box of
    // several lines on one log line.
    EXPECT_TRUE(HasEntry("warning box: The destination directory is invalid!\\r\\rIn the System register, choose a "
                         "valid destination xray directory!"));
    // The error line and the box that shows it are one event: one line.
    EXPECT_TRUE(HasEntry("error: Error in AcquireImage: No exposure detected"));
    EXPECT_FALSE(HasEntry("warning box: Error in AcquireImage: No exposure detected"));
    EXPECT_TRUE(HasEntry("error box: Access violation."));
    EXPECT_FALSE(HasEntry("error box: not through the log"));
    // The boxes themselves were shown as before.
    EXPECT_EQ(dialogs.warnings.size(), 2u);
    // One error went past the log and one through it, so the wrapper still shows its box, once.
    // The two warnings are the destination box from start-up and the failed acquisition.
    EXPECT_EQ(dialogs.errors.size(), 2u);
}

TEST_F(SupportLogTest, RecordsEveryImageKeptBackWithItsSizeAsTheFilingFoundIt) {
    const std::wstring leftover = UnfiledImageName(files.unfiledFolder, L"unknown", files.now, 1);
    const std::wstring unfiled = UnfiledImageName(WaitingFolder(), L"12", files.now, 1);
    // What the log's own file calls would answer: never asked, since an image may lie on a server
    // that holds the window's thread. The sizes come from the filing (the images' lengths).
    output.sizes[leftover] = 2000;
    output.sizes[unfiled] = 1000;
    Run(L"PNR=12 OUTDIR=C:\\Xray\\");
    files.AddFile(L"C:\\Temp\\RTG_IO_tmp.dcm", L"an image an earlier run could not file");
    files.SetAge(L"C:\\Temp\\RTG_IO_tmp.dcm", 3600);
    files.copyError = 112;
    form.Button2Click();  // the new image cannot be filed, then the earlier image is put aside

    const auto entries = Entries();
    const auto at = [&entries](const std::string& entry) {
        return static_cast<std::size_t>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
    };
    const std::size_t keptBack = at("kept back: " + Utf8FromWide(unfiled) + " (7 bytes)");  // "image 1"
    ASSERT_LT(keptBack + 1, entries.size());
    EXPECT_EQ(entries[keptBack + 1].rfind("warning box: An error occurred while copying the file " +
                                              Utf8FromWide(WaitingFolder()) + "RTG_IO_12_4242.dcm to "
                                              "C:\\Xray\\12\\Rtg12_1.dcm!",
                                          0),
              0u);
    const std::size_t movedAside = at("message: Unfiled image from an earlier run kept as " + Utf8FromWide(leftover));
    ASSERT_LT(movedAside + 1, entries.size());
    EXPECT_LT(keptBack, movedAside);
    EXPECT_EQ(entries[movedAside + 1], "kept back: " + Utf8FromWide(leftover) + " (38 bytes)");
    EXPECT_EQ(dialogs.warnings.size(), 1u);

    files.copyError = 0;
    form.Button2Click();  // filed: its size as the filing read it ("image 2"), never asked again
    EXPECT_TRUE(HasEntry("filed: C:\\Xray\\12\\Rtg12_1.dcm (7 bytes)"));
}

TEST_F(SupportLogTest, RecordsAHostThatCannotBeReachedWithItsReasonOnce) {
    host.answers = {{HostAnswer::WindowGone, 1400}, {HostAnswer::WindowGone, 1400}};
    Run(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    form.Button2Click();
    form.HostRetryDue();
    const std::string line = "message: The practice program cannot be reached: its window 4660 is gone; its messages "
                             "wait, and an image it has not taken is announced once it takes them again, or by the "
                             "next run";
    const auto entries = Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), line), 1) << testing::PrintToString(entries);
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(SupportLogTest, RecordsWhatAHungHostWasNotToldOfAndTheCloseThatGaveItUp) {
    Run(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    host.busy = true;  // and it never answers
    form.Button2Click();
    Close();
    EXPECT_TRUE(HasEntry("filed: C:\\Xray\\12\\Rtg12_1.dcm (7 bytes)"));
    EXPECT_TRUE(HasEntry("not told: C:\\Xray\\12\\Rtg12_1.dcm (the next run for its patient folder announces it)"));
    EXPECT_TRUE(HasEntry("closing: The practice program did not answer within 10 s of the close: 2 messages not "
                         "taken, XRAY_TRANSFERRED among them"));
    EXPECT_EQ(Entries().back(), "close: the main window closed");
}

TEST_F(SupportLogTest, RecordsStatusChangesOnlyNotEveryPoll) {
    // Four runs of equal codes, 7, 9, 10 and 7 again, give four lines. The second line differs
    // from the first in its text alone, so that is enough to count as a change, and the return to
    // 7 is logged although the same line was written before.
    script.statuses = {7, 7, 7, 9, 9, 10, 10, 7};
    Run(L"PNR=12 OUTDIR=C:\\Xray\\ AUTOACQUIRE=TRUE");
    // Two ticks more than there are codes; they add no status line.
    for (int tick = 0; tick < 10; ++tick) form.Timer1Timer();
    std::vector<std::string> statuses;
    for (const std::string& entry : Entries())
        if (entry.rfind("status: ", 0) == 0) statuses.push_back(entry);
    EXPECT_EQ(statuses, (std::vector<std::string>{"status: 0x008000 Sensor is waiting for exposure", "status: 0x008000 ",
                                                  "status: 0x00FF00 Downloading image",
                                                  "status: 0x008000 Sensor is waiting for exposure"}));
    EXPECT_TRUE(HasEntry("settings: PatientNr=12 HostWnd=0 OutDir=C:\\Xray\\ PatientDir=C:\\Xray\\12\\ AutoAcquire=TRUE"));
    // A status change is one line, not a status line and a message line of the same text.
    EXPECT_FALSE(HasEntry("message: Sensor is waiting for exposure"));
    EXPECT_FALSE(HasEntry("message: Downloading image"));
}

TEST_F(SupportLogTest, RecordsAPatientFolderThatStartUpCouldNotMakeWithTheErrorItsCreationMet) {
    files.uncreatableDirectories.insert(L"c:\\xray\\12");
    files.createError = 1326;  // met by the thread that made it, whatever the window's thread last met
    output.errorTexts[1326] = L"The user name or password is incorrect.\r\n";
    Run(L"PNR=12 OUTDIR=C:\\Xray\\");
    EXPECT_TRUE(HasEntry("patient folder not created: C:\\Xray\\12\\: The user name or password is incorrect."));
    EXPECT_TRUE(dialogs.warnings.empty());  // nothing for the operator
}

TEST_F(SupportLogTest, StartsANewFileWhenTheDateChanges) {
    Run(L"PNR=12 OUTDIR=C:\\Xray\\");
    // Midnight passes between start-up and close with the same log object in use. The new file
    // gets the close alone, without a second start line, and the earlier lines stay in the old
    // one.
    output.now = {2026, 12, 16, 0, 0, 1, 0};
    Close();
    const auto nextDay = output.Lines(output.folder + L"MarvessaSironaSensor-2026-12-16.log");
    EXPECT_EQ(nextDay, (std::vector<std::string>{"2026-12-16 00:00:01.000 pid=4242 close: the main window closed"}));
    EXPECT_EQ(Entries().front().rfind("start: ", 0), 0u);
}

TEST(SupportLogKeeping, DeletesOnlyItsOwnFilesPastThirtyDaysAtStart) {
    FakeSupportLogOutput output;
    const std::wstring folder = output.folder;
    struct Case {
        std::wstring name;
        bool deleted;
    };
    // Today is 2026-12-15: 15 November is 30 days back and stays, 14 November is 31 days back and
    // goes. A date still to come, a name without a date and a name with another beginning are left
    // alone.
    const Case cases[] = {
        {L"MarvessaSironaSensor-2026-12-15.log", false}, {L"MarvessaSironaSensor-2026-11-15.log", false},
        {L"MarvessaSironaSensor-2026-11-14.log", true},  {L"MarvessaSironaSensor-2025-01-01.log", true},
        {L"MarvessaSironaSensor-2027-01-01.log", false}, {L"MarvessaSironaSensor-old.log", false},
        {L"Notes-2020-01-01.log", false},
    };
    for (const Case& c : cases) output.files[folder + c.name] = "x\r\n";
    // Old enough to go by its name, so it shows that subfolders are not searched.
    output.files[folder + L"sub\\MarvessaSironaSensor-2020-01-01.log"] = "x\r\n";  // another folder's

    SupportLog log(output);
    log.Started(L"rtg.exe", L"1.0.0");
    for (const Case& c : cases) EXPECT_EQ(output.files.count(folder + c.name) == 0, c.deleted) << testing::PrintToString(c.name);
    EXPECT_EQ(output.removed.size(), 2u);
    EXPECT_EQ(output.files.count(folder + L"sub\\MarvessaSironaSensor-2020-01-01.log"), 1u);
}

// A log that cannot be written, or whose every call fails, leaves the job exactly as it is.
struct FailureCase {
    const char* name;
    bool noFolder, writesFail, throws;
};
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

// SupportLogTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailingSupportLogTest : public SupportLogTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingSupportLogTest, LeavesTheJobAsItIs) {
    output.folder = GetParam().noFolder ? L"" : output.folder;
    output.writesFail = GetParam().writesFail;
    output.sizes[L"C:\\Xray\\12\\Rtg12_1.dcm"] = 10;

    Run(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    output.throws = GetParam().throws;  // from here on every call fails
    form.Button2Click();
    files.copyError = 112;
    form.Button2Click();  // kept back: the copy warning still comes, once
    Close();

    if (!GetParam().throws) {
        EXPECT_TRUE(output.files.empty());
    }
    EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_1.dcm"));
    EXPECT_TRUE(files.HasFile(UnfiledImageName(WaitingFolder(), L"12", files.now, 1)));
    EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_NEW_IMAGE")).size(), 1u);
    EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_TRANSFERRED")).size(), 1u);
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0].rfind(L"An error occurred while copying the file", 0), 0u);
    EXPECT_TRUE(dialogs.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, FailingSupportLogTest,
                         testing::Values(FailureCase{"NoFolder", true, false, false},
                                         FailureCase{"WritesFail", false, true, false},
                                         FailureCase{"EveryCallThrows", false, false, true}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marvessa
