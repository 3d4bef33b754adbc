// The sensor's image at the program's end: a close, the session's question and the session's end,
// each at a moment of the program's work, against the sensor's statuses 7 (waiting for exposure),
// 10 (downloading image) and 5 (new image available). What the question answers and why, when
// the close runs, and what the host receives, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_support_log_output.h"
#include "fakes/fakes.h"
#include "fakes/form_fixture.h"
#include "app/main_form.h"
#include "support_log/support_log.h"

namespace marvessa {
namespace {

using Codes = std::vector<std::string>;

// The moment of the program's work at which the event comes. The acquisition is the tick's own
// when the sensor reports 5, the operator's (Acquire) otherwise; the box is the warning of an
// image that could not be filed; the settings dialog is the sensor's.
enum class Moment { Idle, StatusMessage, Acquisition, WarningBox, SettingsDialog };
enum class Ending { Close, Question, SessionEnds };

constexpr std::wstring_view kReceiving = L"Receiving an X-ray image from the sensor";
constexpr std::wstring_view kBox = L"A message of the X-ray program waits for an answer";
constexpr std::wstring_view kSettings = L"The X-ray sensor's settings dialog is open";

// Host messages as codes: a status change by its status, N for XRAY_NEW_IMAGE, T for
// XRAY_TRANSFERRED.
struct Row {
    const char* name;
    Moment moment;
    int status;
    bool closedAtOnce;     // what CloseRequested answered
    Codes afterClose;      // what the host had when the close request returned
    std::wstring_view reason;  // why the question was answered no; empty: yes
    Codes end;             // all the host received: after the close, or after the cancelled
                           // question and a later close by the operator
    Codes afterSessionEnd;  // when the session's end returned
    Codes endOfSession;     // all the host received when the session ended
};

// clang-format off
const Row kRows[] = {
    {"Idle7",  Moment::Idle, 7,  true,  {"7", "T"}, L"",      {"7", "T"},                 {"7", "T"},  {"7", "T"}},
    {"Idle10", Moment::Idle, 10, false, {"10"},     kReceiving, {"10", "5", "N", "7", "T"}, {"10"},      {"10", "5", "N", "7", "T"}},
    {"Idle5",  Moment::Idle, 5,  false, {"5", "N"}, kReceiving, {"5", "N", "7", "T"},       {"5", "N"},  {"5", "N", "7", "T"}},
    // A status with a host that takes its time: the window is free meanwhile.
    {"StatusMessage7",  Moment::StatusMessage, 7,  true,  {"7", "T"}, L"",    {"7", "T"},                 {"7", "T"}, {"7", "T"}},
    {"StatusMessage10", Moment::StatusMessage, 10, false, {"10"}, kReceiving, {"10", "5", "N", "7", "T"}, {"10"}, {"10", "5", "N", "7", "T"}},
    {"StatusMessage5",  Moment::StatusMessage, 5,  false, {"5"},  kReceiving, {"5", "N", "7", "T"},       {"5"},  {"5", "N", "7", "T"}},
    {"Acquisition7",  Moment::Acquisition, 7,  false, {"7"},  kReceiving, {"7", "N", "T"},                   {"7"},  {"7", "N", "T"}},
    {"Acquisition10", Moment::Acquisition, 10, false, {"10"}, kReceiving, {"10", "N", "5", "N", "7", "T"},   {"10"}, {"10", "N", "5", "N", "7", "T"}},
    {"Acquisition5",  Moment::Acquisition, 5,  false, {"5"},  kReceiving, {"5", "N", "7", "T"},              {"5"},  {"5", "N", "7", "T"}},
    // A box or the settings dialog waits for an operator who has gone with the session: the host
    // is told at once, and an image still in the sensor stays there.
    {"WarningBox7",  Moment::WarningBox, 7,  false, {"7"},  kBox, {"7", "T"},            {"7", "T"},  {"7", "T"}},
    {"WarningBox10", Moment::WarningBox, 10, false, {"10"}, kBox, {"10", "5", "7", "T"}, {"10", "T"}, {"10", "T"}},
    {"WarningBox5",  Moment::WarningBox, 5,  false, {"5"},  kBox, {"5", "7", "T"},       {"5", "T"},  {"5", "T"}},
    {"SettingsDialog7",  Moment::SettingsDialog, 7,  false, {"7"},      kSettings, {"7", "T"},                 {"7", "T"},      {"7", "T"}},
    {"SettingsDialog10", Moment::SettingsDialog, 10, false, {"10"},     kSettings, {"10", "5", "N", "7", "T"}, {"10", "T"},     {"10", "T"}},
    {"SettingsDialog5",  Moment::SettingsDialog, 5,  false, {"5", "N"}, kSettings, {"5", "N", "7", "T"},       {"5", "N", "T"}, {"5", "N", "T"}},
};
// clang-format on

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const char* Name(Ending ending) {
    switch (ending) {
        case Ending::Close: return "Close";
        case Ending::Question: return "Question";
        case Ending::SessionEnds: return "SessionEnds";
    }
    return "";
}

class SensorImageAtClose : public fakes::FakePlatform, public testing::Test {
protected:
    // Patient 12 into C:\Xray\ with a host window, the diagnostics view on and AutoAcquire on;
    // the sensor then reports the status, and goes on from 10 over 5 to 7, or from 5 to 7.
    void StartPolling(int status) {
        if (status == 10) script.statuses = {10, 10, 5, 7};
        if (status == 5) script.statuses = {5, 7};
        if (status == 7) script.statuses = {7};
        supportLog.Started(L"rtg.exe", L"1.0");
        fakes::StartPollingForPatient12(*this, form);
    }

    // Runs the moment's work with `during` inside its message loop (after it, when idle).
    void RunMoment(Moment moment, int status, const std::function<void()>& during) {
        switch (moment) {
            case Moment::Idle:
                form.Timer1Timer();
                during();
                break;
            case Moment::StatusMessage:
                host.busy = true;
                host.answersWithinMs = 100;  // at the close's wait, each handler returns after 100 ms
                form.Timer1Timer();
                EXPECT_TRUE(host.HasMessage());
                during();
                host.busy = false;
                while (host.Answer()) form.HostAnswered();
                break;
            case Moment::Acquisition:
            case Moment::WarningBox:
                if (moment == Moment::WarningBox) {
                    files.copyError = 5;  // the image is kept back, which a box says
                    dialogs.whileNextBoxIsOpen = during;
                } else {
                    script.whileRunning[L"AcquireImage"] = during;
                }
                form.Timer1Timer();  // on 5 the tick takes the image itself
                if (status != 5) form.Button2Click();
                break;
            case Moment::SettingsDialog:
                form.Timer1Timer();
                script.whileRunning[L"ShowPropertiesDialog"] = during;
                form.Button4Click();
                break;
        }
    }

    // The timer's polls, as long as it runs and the window is there.
    void Poll() {
        for (int i = 0; i < 8 && view.destroyCount == 0 && view.timerEnabled; ++i) form.Timer1Timer();
    }

    Codes HostCodes() const {
        Codes codes;
        for (const fakes::SentMessage& m : host.sent) {
            if (m.message == host.IdOf(L"XRAY_NEW_IMAGE")) codes.push_back("N");
            if (m.message == host.IdOf(L"XRAY_TRANSFERRED")) codes.push_back("T");
            if (m.message == host.IdOf(L"XRAY_STATUS_CHANGED")) {
                const std::wstring text = m.atomText.value_or(L"");
                codes.push_back(text == L"Sensor is waiting for exposure" ? "7"
                                : text == L"Downloading image"            ? "10"
                                : text == L"New Image available"          ? "5"
                                                                          : "?");
            }
        }
        return codes;
    }

    std::vector<std::string> Logged(const std::string& kind) const {
        const std::string marker = " " + kind + ": ";
        std::vector<std::string> entries;
        for (const std::string& line : logOutput.Lines(logOutput.folder + L"MarvessaSironaSensor-2026-12-15.log")) {
            if (const std::size_t at = line.find(marker); at != std::string::npos)
                entries.push_back(line.substr(at + marker.size()));
        }
        return entries;
    }

    void ExpectClosedOnceWithTransferredLast() {
        EXPECT_EQ(view.destroyCount, 1);
        EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_TRANSFERRED")).size(), 1u);
        ASSERT_FALSE(host.sent.empty());
        EXPECT_EQ(host.sent.back().message, host.IdOf(L"XRAY_TRANSFERRED"));
        EXPECT_EQ(script.liveObjects, 0);
        EXPECT_FALSE(view.sessionEndBlockedBy);
        EXPECT_FALSE(view.sensorWaitTimer);
        EXPECT_EQ(log.Reentries(), log.Count(L"REENTERED host.Send " + std::to_wstring(host.IdOf(L"XRAY_TRANSFERRED"))))
            << "nothing but the host's last message reached anyone from inside the work";
    }

    RunSettings settings;
    fakes::FakeSupportLogOutput logOutput;
    SupportLog supportLog{logOutput};
    TfrmVxRTGSironaSensorMain form{settings, {view, dialogs, files, host, vendor, instanceLock, supportLog}};
};

class EndingAtAMoment : public SensorImageAtClose, public testing::WithParamInterface<std::tuple<Row, Ending>> {};

TEST_P(EndingAtAMoment, AnswersClosesAndTellsTheHostInOrder) {
    const auto& [row, ending] = GetParam();
    StartPolling(row.status);
    bool delivered = false;
    RunMoment(row.moment, row.status, [&, &row = row, ending = ending] {
        delivered = true;
        switch (ending) {
            case Ending::Close:
                EXPECT_EQ(form.CloseRequested(), row.closedAtOnce);
                EXPECT_EQ(HostCodes(), row.afterClose);
                break;
            case Ending::Question:
            case Ending::SessionEnds:
                EXPECT_EQ(form.SessionEndQueried(), row.reason.empty());
                EXPECT_EQ(view.sessionEndBlockedBy.value_or(L""), row.reason);
                EXPECT_EQ(host.SentWith(host.IdOf(L"XRAY_TRANSFERRED")).size(), 0u) << "nothing closes on the question";
                if (ending == Ending::Question) {
                    form.SessionEndCancelled();
                    EXPECT_FALSE(view.sessionEndBlockedBy);
                } else {
                    form.SessionEnds();  // returns at once
                    EXPECT_EQ(HostCodes(), row.afterSessionEnd);
                }
                break;
        }
    });
    ASSERT_TRUE(delivered);
    Poll();
    if (ending == Ending::Question) {
        EXPECT_EQ(view.destroyCount, 0);  // the program goes on; later the operator closes it
        form.CloseRequested();
        Poll();
    }
    ExpectClosedOnceWithTransferredLast();
    EXPECT_EQ(HostCodes(), ending == Ending::SessionEnds ? row.endOfSession : row.end);
    // Every image the host heard of is in the patient folder.
    const std::size_t announced = host.SentWith(host.IdOf(L"XRAY_NEW_IMAGE")).size();
    for (std::size_t n = 1; n <= announced; ++n)
        EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_" + std::to_wstring(n) + L".dcm")) << n;
    const std::vector<std::string> closes = Logged("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], ending == Ending::SessionEnds ? "Windows ended the session" : "the main window closed");
}

INSTANTIATE_TEST_SUITE_P(Table, EndingAtAMoment,
                         testing::Combine(testing::ValuesIn(kRows),
                                          testing::Values(Ending::Close, Ending::Question, Ending::SessionEnds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + Name(std::get<1>(info.param));
                         });

TEST_F(SensorImageAtClose, ASensorStuckOnTenKeepsTheCloseWaitingOnlyForTheBoundedWait) {
    StartPolling(10);
    script.statuses = {10};  // for ever
    form.Timer1Timer();
    ASSERT_EQ(view.sensorWaitTimer, std::optional<unsigned>(30000u));
    const int starts = view.sensorWaitStarts;
    EXPECT_FALSE(form.CloseRequested());
    for (int i = 0; i < 20; ++i) form.Timer1Timer();
    EXPECT_EQ(view.destroyCount, 0);
    EXPECT_EQ(view.sensorWaitStarts, starts) << "the same status does not start the wait anew";
    EXPECT_FALSE(form.SessionEndQueried());

    form.SensorWaitExpired();
    ExpectClosedOnceWithTransferredLast();
    EXPECT_EQ(HostCodes(), (Codes{"10", "T"}));
    const std::vector<std::string> notes = Logged("closing");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "The sensor reports status 10 \"Downloading image\": the close waits until its image has been filed");
    EXPECT_EQ(notes[1], "The sensor has reported status 10 \"Downloading image\" for 30 s without a change: its image is "
                        "no longer waited for");
    EXPECT_EQ(Logged("close"), std::vector<std::string>{"the main window closed"});
}

TEST_F(SensorImageAtClose, EachChangeOfStatusStartsTheWaitAnewAndItStopsWithTheImage) {
    StartPolling(10);
    script.statuses = {10, 5, 7};
    form.Timer1Timer();
    EXPECT_EQ(view.sensorWaitStarts, 1);
    form.Timer1Timer();  // 5: the image is taken
    EXPECT_EQ(view.sensorWaitStarts, 2);
    EXPECT_TRUE(view.sensorWaitTimer);
    form.Timer1Timer();  // 7
    EXPECT_FALSE(view.sensorWaitTimer);
    form.SensorWaitExpired();  // a late expiry changes nothing
    EXPECT_EQ(view.destroyCount, 0);
    EXPECT_TRUE(form.SessionEndQueried());
}

TEST_F(SensorImageAtClose, AfterTheWaitRanOutTheSessionMayEndUntilTheSensorChanges) {
    StartPolling(10);
    script.statuses = {10, 10, 5, 7};
    form.Timer1Timer();
    form.SensorWaitExpired();
    EXPECT_TRUE(form.SessionEndQueried());
    form.Timer1Timer();  // still 10
    EXPECT_TRUE(form.SessionEndQueried());
    form.Timer1Timer();  // 5: a change, and the image is taken
    EXPECT_FALSE(form.SessionEndQueried());
    form.Timer1Timer();  // 7
    EXPECT_FALSE(view.sessionEndBlockedBy) << "the reason goes once the image has been filed";
    EXPECT_EQ(HostCodes(), (Codes{"10", "5", "N", "7"}));
}

TEST_F(SensorImageAtClose, TheReasonFollowsTheWorkUntilTheImageIsFiledThenGoes) {
    StartPolling(10);
    form.Timer1Timer();  // 10
    EXPECT_FALSE(form.SessionEndQueried());  // Windows waits: no answer of the user yet
    EXPECT_EQ(view.sessionEndBlockedBy, kReceiving);
    std::vector<std::wstring> reasons;
    script.whileRunning[L"AcquireImage"] = [&] { reasons.push_back(view.sessionEndBlockedBy.value_or(L"")); };
    form.Timer1Timer();  // 10
    host.busy = true;    // the host takes its time over the image's message
    form.Timer1Timer();  // 5: taken, filed, handed to the host
    EXPECT_EQ(reasons, (std::vector<std::wstring>{std::wstring(kReceiving)}));
    ASSERT_TRUE(host.HasMessage());
    EXPECT_EQ(view.sessionEndBlockedBy, kReceiving) << "the sensor said 5 at its last poll; the host is no work";
    host.busy = false;
    while (host.Answer()) form.HostAnswered();
    form.Timer1Timer();  // 7
    EXPECT_FALSE(view.sessionEndBlockedBy);
    EXPECT_EQ(log.Count(L"view.AllowSessionEnd"), 1u);
    EXPECT_EQ(view.destroyCount, 0);
    EXPECT_TRUE(host.SentWith(host.IdOf(L"XRAY_TRANSFERRED")).empty());
}

TEST_F(SensorImageAtClose, TheSessionsEndDuringTheImageSaysHowFarTheRunGot) {
    StartPolling(5);
    script.whileRunning[L"AcquireImage"] = [&] {
        EXPECT_FALSE(form.SessionEndQueried());
        form.SessionEnds();
        EXPECT_EQ(HostCodes(), Codes{"5"});
    };
    form.Timer1Timer();
    Poll();
    ExpectClosedOnceWithTransferredLast();
    EXPECT_EQ(HostCodes(), (Codes{"5", "N", "7", "T"}));
    EXPECT_EQ(Logged("closing"),
              std::vector<std::string>{"Windows ended the session while the program was busy (Receiving an X-ray image "
                                       "from the sensor): the work goes on to its end, then the host is told"});
    const std::vector<std::string> filed = Logged("filed");
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].rfind("C:\\Xray\\12\\Rtg12_1.dcm", 0), 0u) << filed[0];
    EXPECT_EQ(Logged("close"), std::vector<std::string>{"Windows ended the session"});
}

TEST_F(SensorImageAtClose, WhileTheImageIsAwaitedNothingNewStartsAndTheToggleDoesNotStopThePolls) {
    StartPolling(10);
    form.Timer1Timer();
    EXPECT_FALSE(form.CloseRequested());
    form.Button2Click();
    form.Button4Click();
    view.autoAcquireDown = false;
    form.SpeedButton1Click();
    EXPECT_EQ(log.Count(L"vendor.CreateDataFactory"), 0u);
    EXPECT_EQ(log.Count(L"vendor.ShowPropertiesDialog"), 0u);
    EXPECT_EQ(log.Count(L"vendor.AutoAcquire 0"), 0u);
    Poll();
    ExpectClosedOnceWithTransferredLast();
    EXPECT_EQ(HostCodes(), (Codes{"10", "5", "N", "7", "T"}));
}

}  // namespace
}  // namespace marvessa
