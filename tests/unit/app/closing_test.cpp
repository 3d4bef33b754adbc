// Every way the program can end while nothing is busy runs the closing sequence once, with
// XRAY_TRANSFERRED last; a question about the session's end is only answered.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "fakes/fake_support_log_output.h"
#include "fakes/form_fixture.h"
#include "support_log/support_log.h"

namespace marvessa {
namespace {

// Drives one form against fakes and checks how it ends, by reading back the ordered call log, the
// messages sent to the host and the support log's entries. A test brings the form up, lets an
// ending arrive, then compares the records. To have an ending arrive in the middle of work, a test
// sets a callback that a fake runs inside the acquisition or an open box. The callback calls the
// form again before the outer call has returned, so the close can be checked only after that.
class ClosingTest : public fakes::FakePlatform, public testing::Test {
protected:
    // Patient 12 into C:\Xray\ with a host window, the diagnostics view on and AutoAcquire on.
    void StartPolling() {
        supportLog.Started(L"rtg.exe", L"1.0");
        fakes::StartPollingForPatient12(*this, form);
    }
    std::uint16_t Transferred() const { return host.IdOf(L"XRAY_TRANSFERRED"); }
    std::wstring SendOfTransferred() const { return L"host.Send " + std::to_wstring(Transferred()); }

    // The support log's entries of one kind, without their time and kind.
    std::vector<std::string> Logged(const std::string& kind) const {
        // The spaces and colon keep the kind apart from the rest of the line: for "close", a line
        // ending in " close: the main window closed" yields "the main window closed". Lines
        // without the marker are skipped.
        const std::string marker = " " + kind + ": ";
        std::vector<std::string> entries;
        for (const std::string& line : logOutput.Lines(logOutput.folder + L"MarvessaSironaSensor-2026-12-15.log")) {
            if (const std::size_t at = line.find(marker); at != std::string::npos)
                entries.push_back(line.substr(at + marker.size()));
        }
        return entries;
    }
    std::vector<std::string> Closes() const { return Logged("close"); }

    // Members are built in this order and destroyed in reverse. The form is handed all the others,
    // so it has to stay last; the fakes it takes from the base class exist before any member.
    RunSettings settings;
    fakes::FakeSupportLogOutput logOutput;
    SupportLog supportLog{logOutput};
    TfrmVxRTGSironaSensorMain form{settings, {view, dialogs, files, host, vendor, instanceLock, supportLog}};
};

enum class Ending { CloseRequest, SessionEnd, Quit };

// The name becomes the end of the test's name, so it must be a plain identifier. The other text is
// compared whole with the single close entry.
struct EndingCase {
    const char* name;
    Ending ending;
    std::string loggedAs;
};

class EndingWhileIdle : public ClosingTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(EndingWhileIdle, RunsTheClosingSequenceOnceThenTheWindowGoes) {
    StartPolling();
    switch (GetParam().ending) {
        case Ending::CloseRequest: EXPECT_TRUE(form.CloseRequested()); break;
        case Ending::SessionEnd:
            EXPECT_TRUE(form.SessionEndQueried());  // idle: the session may end
            EXPECT_EQ(view.destroyCount, 0);       // but nothing closes on the question
            // Start-up has left no calls behind at this point, which the exact list compared below
            // relies on too.
            EXPECT_TRUE(log.calls.empty()) << testing::PrintToString(log.calls);
            form.SessionEnds();
            break;
        // The 3 is the exit code that has to turn up again in the logged reason.
        case Ending::Quit: form.QuitReceived(3); break;
    }
    // The whole list is compared, so an extra call fails as much as a wrong order: the timer stops
    // first, the acquisition control goes before the host is told, and the window goes last.
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"view.TimerOff", L"vendor.Free AcquireCtrl", L"host.BringToTop",
                                                    SendOfTransferred(), L"view.Destroy"}));
    EXPECT_EQ(Closes(), std::vector<std::string>{GetParam().loggedAs});
    EXPECT_EQ(form.Closing(), ClosingStage::Closed);

    // Whatever comes afterwards finds the program closed.
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_TRUE(form.SessionEndQueried());
    form.SessionEnds();
    form.QuitReceived(0);
    form.Timer1Timer();
    form.Button2Click();
    form.Button4Click();
    form.FormClose();
    EXPECT_EQ(view.destroyCount, 1);
    EXPECT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(Closes().size(), 1u);
    // The counts are added up, so the sum is zero only if none of the three vendor calls was made.
    EXPECT_EQ(log.Count(L"vendor.GetImageStatus") + log.Count(L"vendor.CreateDataFactory") +
                  log.Count(L"vendor.ShowPropertiesDialog"),
              0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndingWhileIdle,
    testing::Values(EndingCase{"CloseRequest", Ending::CloseRequest, "the main window closed"},
                    EndingCase{"SessionEnd", Ending::SessionEnd, "Windows ended the session"},
                    EndingCase{"Quit", Ending::Quit, "a quit message ended the message loop (exit code 3)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClosingTest, ACancelledSessionEndLeavesTheProgramAsItWas) {
    StartPolling();
    EXPECT_TRUE(form.SessionEndQueried());
    form.SessionEndCancelled();
    EXPECT_EQ(view.destroyCount, 0);
    EXPECT_TRUE(host.sent.empty());
    // Only the start of each entry is compared, so a block is found whatever text follows the
    // call's name.
    EXPECT_TRUE(std::none_of(log.calls.begin(), log.calls.end(), [](const std::wstring& call) {
        return call.rfind(L"view.BlockSessionEnd", 0) == 0;
    }));
    EXPECT_TRUE(view.timerEnabled);

    form.Button2Click();  // works as before
    EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_NEW_IMAGE")).size(), 1u);
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_EQ(host.SentWith(Transferred()).size(), 1u);
    EXPECT_EQ(host.sent.back().message, Transferred());
    EXPECT_EQ(view.destroyCount, 1);
}

TEST_F(ClosingTest, TheOperatorsCloseOutlivesACancelledSessionEnd) {
    StartPolling();
    // This runs while the acquisition is under way, so the close is put off and answered with
    // false. The cancellation takes back the session's end only; the waiting close is carried out
    // when the click's work ends.
    script.whileRunning[L"AcquireImage"] = [&] {
        EXPECT_FALSE(form.CloseRequested());
        EXPECT_FALSE(form.SessionEndQueried());
        form.SessionEndCancelled();
        EXPECT_EQ(form.Closing(), ClosingStage::CloseWaiting);
    };
    form.Button2Click();
    EXPECT_EQ(view.destroyCount, 1);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].message, host.IdOf(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(host.sent[1].message, Transferred());
    EXPECT_EQ(Closes(), std::vector<std::string>{"the main window closed"});
}

TEST_F(ClosingTest, ASessionEndWhileACloseWaitsLetsTheImageBeAnnouncedThenClosesOnce) {
    StartPolling();
    script.whileRunning[L"AcquireImage"] = [&] {
        EXPECT_FALSE(form.CloseRequested());
        // The session's end takes over from the waiting close, which is why the log later gives it
        // as the reason. The repeated close and session end below change nothing, so the host is
        // told once.
        form.SessionEnds();  // returns at once, the host not yet told
        EXPECT_TRUE(host.sent.empty());
        EXPECT_EQ(form.Closing(), ClosingStage::SessionEnding);
        EXPECT_FALSE(form.CloseRequested());
        form.SessionEnds();
    };
    form.Button2Click();
    EXPECT_EQ(view.destroyCount, 1);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].message, host.IdOf(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(host.sent[0].atomText, L"C:\\Xray\\12\\Rtg12_1.dcm");
    EXPECT_EQ(host.sent[1].message, Transferred());
    EXPECT_EQ(log.Count(L"vendor.Free AcquireCtrl"), 1u);
    EXPECT_EQ(Closes(), std::vector<std::string>{"Windows ended the session"});
    EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_1.dcm"));
}

TEST_F(ClosingTest, AfterTheSessionEndedNoBoxOpensAndItsTextGoesToTheLog) {
    StartPolling();
    // The failed copy means no image is announced, so the one message the host gets is the closing
    // one.
    files.copyError = 5;  // the image will be kept back, which a box would say
    script.whileRunning[L"AcquireImage"] = [&] { form.SessionEnds(); };
    form.Button2Click();
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(view.destroyCount, 1);
    EXPECT_EQ(host.sent.size(), 1u);
    const auto errors = Logged("error");
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind("Not shown, the session has ended: ", 0), 0u) << errors[0];
    EXPECT_EQ(Logged("kept back").size(), 1u);
}

TEST_F(ClosingTest, ATickWhoseStatusMessageOutlivesTheSessionStillFetchesTheSensorsImage) {
    StartPolling();
    // The first tick reads 5, an image on its way, and keeps the program open after its own work;
    // the second reads 7, which ends the wait and lets it close.
    script.statuses = {5, 7};
    host.busy = true;  // the host still has "New Image available" when the session ends
    script.whileRunning[L"AcquireImage"] = [&] { form.SessionEnds(); };
    form.Timer1Timer();
    EXPECT_EQ(log.Count(L"vendor.CreateDataFactory"), 1u);
    EXPECT_TRUE(host.HasMessage());
    EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_NEW_IMAGE")).size(), 0u) << "the image waits behind the status";
    host.busy = false;
    while (host.Answer()) form.HostAnswered();
    EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_NEW_IMAGE")).size(), 1u);
    EXPECT_EQ(view.destroyCount, 0);  // the sensor said 5: its next status is awaited
    form.Timer1Timer();
    EXPECT_FALSE(view.timerEnabled);
    EXPECT_EQ(view.destroyCount, 1);
    EXPECT_EQ(host.sent.back().message, Transferred());
    EXPECT_EQ(host.SentWith(Transferred()).size(), 1u);
    EXPECT_EQ(script.liveObjects, 0);
    EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_1.dcm"));
}

TEST_F(ClosingTest, ASessionEndDuringAStartUpWarningClosesOnceStartUpHasEnded) {
    // The session ends while start-up is still inside the warning box, so the window cannot go
    // until FormCreate has finished.
    dialogs.whileNextBoxIsOpen = [&] {
        EXPECT_FALSE(form.SessionEndQueried());
        form.SessionEnds();
    };
    form.FormCreate(L"rtg.exe PNR=12 HWND=4660");  // no OUTDIR=: the destination warning
    EXPECT_EQ(view.destroyCount, 1);
    EXPECT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(log.Count(L"vendor.Free AcquireCtrl"), 1u);
    // Start-up goes on using the vendor's control after the box closes, so the control may be
    // freed only after that last call.
    EXPECT_LT(log.IndexOf(L"vendor.USBAutoDetect -1"), log.IndexOf(L"vendor.Free AcquireCtrl"));
    form.FormShow();  // the window is gone: nothing more starts
    EXPECT_FALSE(view.timerEnabled);
}

}  // namespace
}  // namespace marvessa
