// What the support log keeps: of the command line only the arguments the program reads, one
// line per event, a daily file that stops at its limit with one line saying so, and the
// patient folder that start-up could not make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_support_log_output.h"
#include "support_log/log_format.h"
#include "support_log/logged_command_line.h"
#include "support_log/support_log.h"

namespace marvessa {
namespace {

using fakes::FakeSupportLogOutput;

const std::wstring kToday = L"C:\\Users\\op\\AppData\\Local\\Marvessa\\Logs\\MarvessaSironaSensor-2026-12-15.log";
const std::string kStamp = "2026-12-15 09:05:07.042 pid=4242 ";

TEST(LoggedCommandLine, KeepsOnlyTheArgumentsTheProgramReads) {
    struct Case {
        std::wstring commandLine;
        std::wstring logged;
    };
    const Case cases[] = {
        {L"rtg.exe PNR=12 HWND=4660 OUTDIR=C:\\Xray\\", L"rtg.exe PNR=12 HWND=4660 OUTDIR=C:\\Xray\\"},
        {L"\"C:\\Program Files\\Rtg\\rtg.exe\" PNR=12", L"\"C:\\Program Files\\Rtg\\rtg.exe\" PNR=12"},
        // names and identity numbers of other bridges' syntax are counted, never written
        {L"rtg.exe PNR=12 NAME=Svensson PERSONNR=19121212-1212", L"rtg.exe PNR=12 (2 other arguments, not logged)"},
        {L"rtg.exe \"FIRSTNAME=Anna Maria\" PNR=7", L"rtg.exe PNR=7 (1 other argument, not logged)"},
        {L"rtg.exe pnr=5 outdir=C:\\Xray\\", L"rtg.exe (2 other arguments, not logged)"},
        // each as the program reads it: the value from its fixed position
        {L"rtg.exe /PNR=12", L"rtg.exe PNR==12"},
        {L"rtg.exe \"OUTDIR=D:\\Röntgen bilder\\\" AUTOACQUIRE=TRUE", L"rtg.exe \"OUTDIR=D:\\Röntgen bilder\\\" AUTOACQUIRE=TRUE"},
        // keys without a value are written as keys only
        {L"rtg.exe DPI=120 ZOOM=2 AUTOACQUIRE=TRUE", L"rtg.exe DPI= ZOOM= AUTOACQUIRE=TRUE"},
        {L"rtg.exe autoacquire=true", L"rtg.exe (1 other argument, not logged)"},
        {L"rtg.exe", L"rtg.exe"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(LoggedCommandLine(c.commandLine), c.logged) << testing::PrintToString(c.commandLine);
}

TEST(LoggedCommandLine, WritesARejectedPatientNumberOnlyByItsShape) {
    struct Case {
        std::wstring commandLine;
        std::wstring logged;
    };
    const Case cases[] = {
        // personal identity numbers: too many digits for a patient number, so "Invalid parameter!"
        {L"rtg.exe PNR=19121212-1212 OUTDIR=C:\\Xray\\", L"rtg.exe PNR=(rejected, 13 characters) OUTDIR=C:\\Xray\\"},
        {L"rtg.exe PNR=191212121212", L"rtg.exe PNR=(rejected, 12 characters)"},
        {L"rtg.exe \"PNR=20121212+1212\" HWND=1", L"rtg.exe PNR=(rejected, 13 characters) HWND=1"},
        {L"rtg.exe \"PNR=Anna Svensson\"", L"rtg.exe PNR=(rejected, 13 characters)"},
        {L"rtg.exe PNR=x", L"rtg.exe PNR=(rejected, 1 character)"},
        {L"rtg.exe PNR=", L"rtg.exe PNR=(rejected, 0 characters)"},
        {L"rtg.exe PNR=2147483648", L"rtg.exe PNR=(rejected, 10 characters)"},
        // accepted patient numbers stay as the program reads them, whatever their shape
        {L"rtg.exe PNR=121212-1212", L"rtg.exe PNR=121212-1212"},
        {L"rtg.exe PNR=2147483647", L"rtg.exe PNR=2147483647"},
        {L"rtg.exe PNR=0012", L"rtg.exe PNR=0012"},
    };
    for (const Case& c : cases) {
        const std::wstring logged = LoggedCommandLine(c.commandLine);
        EXPECT_EQ(logged, c.logged) << testing::PrintToString(c.commandLine);
        if (c.logged.find(L"rejected") != std::wstring::npos) {
            for (const wchar_t* part : {L"1912", L"2012", L"1212", L"Anna", L"Svensson", L"2147483648"})
                EXPECT_EQ(logged.find(part), std::wstring::npos) << testing::PrintToString(logged);
        }
    }
}

class SupportLogLinesTest : public testing::Test {
protected:
    SupportLogLinesTest() { log.Started(L"rtg.exe PNR=12 NAME=Svensson", L"1.2.3"); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (const std::string& line : output.Lines(kToday)) entries.push_back(line.substr(kStamp.size()));
        return entries;
    }

    FakeSupportLogOutput output;
    SupportLog log{output};
};

TEST_F(SupportLogLinesTest, StartLineHoldsNoArgumentItDoesNotRead) {
    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             "start: version 1.2.3, command line: rtg.exe PNR=12 (1 other argument, not logged)"}));
}

TEST(SupportLogStart, KeepsNoDigitOfARejectedIdentityNumber) {
    FakeSupportLogOutput output;
    SupportLog log(output);
    log.Started(L"rtg.exe PNR=19121212-1212 HWND=4660", L"1.2.3");
    ASSERT_EQ(output.Lines(kToday).size(), 1u);
    EXPECT_EQ(output.Lines(kToday)[0],
              kStamp + "start: version 1.2.3, command line: rtg.exe PNR=(rejected, 13 characters) HWND=4660");
}

TEST_F(SupportLogLinesTest, WritesOneLinePerEvent) {
    log.StatusChanged(0x008000, L"Sensor is waiting for exposure");
    log.Message(L"Sensor is waiting for exposure", false);  // the same status change, told as a message
    log.Message(L"AutoAcquire enabled", false);
    log.Message(L"AutoAcquire enabled", false);  // a second event with the same text
    log.Message(L"Error in AcquireImage: busy", true);
    log.WarningShown(L"Error in AcquireImage: busy");  // that error, shown in a box
    log.WarningShown(L"Error in AcquireImage: busy");  // a box of its own
    log.Message(L"Sensor is waiting for exposure", false);  // not after its status change: its own event
    log.StatusChanged(0x008000, L"");
    log.Message(L"", false);

    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             "start: version 1.2.3, command line: rtg.exe PNR=12 (1 other argument, not logged)",
                             "status: 0x008000 Sensor is waiting for exposure",
                             "message: AutoAcquire enabled",
                             "message: AutoAcquire enabled",
                             "error: Error in AcquireImage: busy",
                             "warning box: Error in AcquireImage: busy",
                             "message: Sensor is waiting for exposure",
                             "status: 0x008000 ",
                         }));
}

TEST_F(SupportLogLinesTest, ADailyFileStopsAtItsLimitWithOneLineSayingSo) {
    output.sizesFromFiles = true;
    const std::string line = kStamp + "message: twenty bytes\r\n";
    output.files[kToday] = std::string(kLogFileLimit - 2 * line.size() - 3, '.') + "\r\n";

    log.Message(L"twenty bytes", false);  // fits
    log.Message(L"twenty bytes", false);  // one byte too many: the file is full
    log.Message(L"twenty bytes", false);
    SupportLog otherProcess(output);  // another run of the same day
    output.processId = 77;
    otherProcess.Started(L"rtg.exe", L"1.2.3");
    otherProcess.Closed(L"the main window closed");

    const std::vector<std::string> lines = output.Lines(kToday);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], line.substr(0, line.size() - 2));
    EXPECT_EQ(lines.back(), kStamp + "full: " + Utf8FromWide(kLogFileFullText));
    EXPECT_LE(output.files[kToday].size(), kLogFileLimit + lines.back().size() + 2);

    output.now.day = 16;  // the next day starts a new file
    log.Closed(L"the main window closed");
    EXPECT_EQ(output.Lines(output.folder + L"MarvessaSironaSensor-2026-12-16.log").size(), 1u);
}

TEST_F(SupportLogLinesTest, AnImagesSizeComesWithItsEventAndIsNeverAskedOf) {
    output.sizes[L"\\\\nas\\xray\\12\\Rtg12_1.dcm"] = 1000;  // what a look at the server would say
    log.ImageFiled(L"\\\\nas\\xray\\12\\Rtg12_1.dcm", 2700000);
    EXPECT_EQ(Entries().back(), "filed: \\\\nas\\xray\\12\\Rtg12_1.dcm (2700000 bytes)");
    log.ImageFiled(L"\\\\nas\\xray\\12\\Rtg12_1.dcm", std::nullopt);
    EXPECT_EQ(Entries().back(), "filed: \\\\nas\\xray\\12\\Rtg12_1.dcm (size unknown)");
    log.ImageKeptBack(L"\\\\nas\\xray\\12\\~RTG_IO_12_4242.dcm.part", std::nullopt);
    EXPECT_EQ(Entries().back(), "kept back: \\\\nas\\xray\\12\\~RTG_IO_12_4242.dcm.part (size unknown)");
}

TEST_F(SupportLogLinesTest, APatientFolderNotMadeIsWrittenWithTheSystemsText) {
    log.PatientFolderNotCreated(L"C:\\Xray\\12\\", 5);  // "Access is denied.\r\n", as the system gives it
    EXPECT_EQ(Entries().back(), "patient folder not created: C:\\Xray\\12\\: Access is denied.");
}

}  // namespace
}  // namespace marvessa
