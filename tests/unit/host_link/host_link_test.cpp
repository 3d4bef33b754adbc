// The host link: the three messages, their atoms, and what becomes of each message the host takes
// or does not take: the record of an image told, the next try in order, the close's bounded wait.
#include "host_link/host_link.h"

#include <gtest/gtest.h>

#include "fakes/fakes.h"

namespace marvessa {
namespace {

using fakes::CallLog;
using fakes::FakeHostMessages;

// Runs the link against a fake host that records what it is sent and takes each message at once
// unless a test scripts other answers or makes it busy. What the link reports through its
// callbacks lands in plain vectors, so a test can compare order as well as content.
class HostLinkTest : public testing::Test {
protected:
    // The body runs after the link member has been built, so the link must read the window,
    // patient number and message ids from settings when it sends, not when it is constructed. The
    // log is cleared because registration writes to it, and some tests expect it to be empty.
    HostLinkTest() {
        settings.HostWnd = 4660;
        settings.PatientNr = 12;
        RegisterHostMessages(settings, host);
        log.calls.clear();
    }
    std::uint16_t Id(const wchar_t* name) const { return host.IdOf(name); }
    // The texts of the messages the host was given, in order; T for XRAY_TRANSFERRED.
    std::vector<std::wstring> Given() const {
        std::vector<std::wstring> given;
        // XRAY_TRANSFERRED carries no text of its own, so it gets a letter to stand out. Another
        // message sent without an atom shows up as an empty string.
        for (const auto& m : host.sent) given.push_back(m.message == Id(L"XRAY_TRANSFERRED") ? L"T" : m.atomText.value_or(L""));
        return given;
    }
    // Each answer has to be followed by Answered(), which lets the link read it and start the next
    // message; that message is what the next turn of the loop answers. The loop ends when the host
    // holds nothing more.
    void HostAnswersAll() {
        while (host.Answer()) link.Answered();
    }

    // The order of the members matters: the log is built before the host that writes to it, and
    // the link comes last because it takes the settings and the host and its callbacks write to
    // the vectors above it.
    CallLog log;
    FakeHostMessages host{log};
    RunSettings settings;
    std::vector<std::wstring> told, notTold, lines;
    // Only the delays asked for are recorded; no timer runs here, so a test that wants the retry
    // calls RetryDue() itself.
    std::vector<std::uint32_t> retries;
    HostLink link{settings, host,
                  {[this](const std::wstring& source) { told.push_back(source); },
                   [this](const std::wstring& source, const std::wstring&) { notTold.push_back(source); },
                   [this](const std::wstring& line) { lines.push_back(line); },
                   [this](std::uint32_t milliseconds) { retries.push_back(milliseconds); }}};
};

// Uses its own log and host because the fixture registers in its constructor and then clears its
// log.
TEST(HostMessageRegistration, RegistersTheThreeNamesInOrder) {
    CallLog log;
    FakeHostMessages host{log};
    RunSettings settings;
    RegisterHostMessages(settings, host);
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"host.Register XRAY_TRANSFERRED", L"host.Register XRAY_NEW_IMAGE",
                                                    L"host.Register XRAY_STATUS_CHANGED"}));
    EXPECT_EQ(settings.MsgXrayTransferred, host.IdOf(L"XRAY_TRANSFERRED"));
    EXPECT_EQ(settings.MsgXrayNewImage, host.IdOf(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(settings.MsgXrayStatusChanged, host.IdOf(L"XRAY_STATUS_CHANGED"));
}

TEST_F(HostLinkTest, SendsTheTextAsAnAtomAndTheImageIsToldOnceHandled) {
    // The first path is the text the host receives; the second is the source by which the link
    // later reports the image as told or not told. The idle host handles the message inside this
    // call, so the result can be checked straight after it.
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\a.dcm");
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].window, 4660);
    EXPECT_EQ(host.sent[0].message, Id(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(host.sent[0].wParam, 12u);
    EXPECT_EQ(host.sent[0].atomText, L"C:\\Xray\\12\\Rtg12_1.dcm");
    EXPECT_EQ(told, std::vector<std::wstring>{L"C:\\Unfiled\\a.dcm"});
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(link.State(), HostLinkState::Idle);
}

TEST_F(HostLinkTest, AFailedRegistrationOrNoHostWindowSendsNothingAndTheImageCountsAsTold) {
    // The two ways of having no host are tried apart: first a valid window with a message id of 0,
    // then the id restored and the window set to 0.
    settings.MsgXrayNewImage = 0;
    link.NewImage(L"C:\\x.dcm", L"C:\\Unfiled\\x.dcm");
    settings.MsgXrayNewImage = Id(L"XRAY_NEW_IMAGE");
    settings.HostWnd = 0;
    link.NewImage(L"C:\\y.dcm", L"C:\\Unfiled\\y.dcm");
    link.StatusChanged(clGreen, L"Sensor is waiting for exposure");
    link.Transferred();
    EXPECT_TRUE(log.calls.empty());  // no atom made, nothing sent
    EXPECT_EQ(told, (std::vector<std::wstring>{L"C:\\Unfiled\\x.dcm", L"C:\\Unfiled\\y.dcm"}));
    // Nothing was queued for the absent host, so the close has nothing to give up.
    EXPECT_TRUE(link.Finish(kCloseHostWaitMs).allTaken);
}

TEST_F(HostLinkTest, EmptyOrAbsentTextGivesLParamZeroAndStillSendsTheHostWindowRaisedBeforeTransferred) {
    link.StatusChanged(0x008000, L"");
    link.Transferred();
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].lParam, 0);
    EXPECT_EQ(host.sent[0].wParam, 0x008000u);
    EXPECT_EQ(host.sent[1].lParam, 0);
    EXPECT_EQ(host.sent[1].wParam, 12u);
    EXPECT_TRUE(host.atoms.empty());
    // Two messages were sent but the window was raised once: the status change does not bring the
    // host to the front, only the transfer does.
    EXPECT_EQ(host.raised, std::vector<HostWindow>{4660});
    EXPECT_LT(log.IndexOf(L"host.BringToTop"), log.IndexOf(L"host.Send " + std::to_wstring(Id(L"XRAY_TRANSFERRED"))));
}

TEST_F(HostLinkTest, TextOfExactly255UnitsTravelsWholeAndALongerOneWithoutAtomRatherThanCut) {
    // 3 units for the drive, 248 letters and 4 for the extension make 255, the longest string a
    // Windows atom can hold; one letter more makes 256.
    const std::wstring fits = L"C:\\" + std::wstring(248, L'a') + L".dcm";
    ASSERT_EQ(fits.size(), 255u);
    const std::wstring tooLong = L"C:\\" + std::wstring(249, L'a') + L".dcm";
    link.NewImage(fits, L"C:\\Unfiled\\1.dcm");
    link.NewImage(tooLong, L"C:\\Unfiled\\2.dcm");
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].atomText, fits);
    // The host still gets the message and the patient number, just without a path. A cut path
    // would name a wrong file, so the whole path goes into a line instead.
    EXPECT_EQ(host.sent[1].lParam, 0);
    EXPECT_EQ(host.atoms.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(tooLong), std::wstring::npos);
    EXPECT_EQ(told.size(), 2u);  // sent, and handled, all the same
}

TEST_F(HostLinkTest, LimitCountsUtf16UnitsNotCharacters) {
    // A character outside the basic plane takes two units: 127 of them and one more take 255
    // units, 128 of them 256. (These native tests run where wchar_t holds a whole character.)
    static_assert(sizeof(wchar_t) == 4);
    const std::wstring fits = std::wstring(127, static_cast<wchar_t>(0x1F9B7));
    const std::wstring tooLong = fits + static_cast<wchar_t>(0x1F9B7);
    // Both strings have a size() of 128 here, so a check on size() could not tell them apart. In
    // UTF-16 this one takes 127 * 2 + 1 = 255 units and the next 128 * 2 = 256.
    link.StatusChanged(1, fits + L"x");
    link.StatusChanged(1, tooLong);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].atomText, fits + L"x");
    EXPECT_EQ(host.sent[1].lParam, 0);
}

// What the host's window did with an image's message: the image is told only when its handler
// returned from it; otherwise it stays first in line, and the retry sends it again before the
// image given after it.
struct AnswerCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    HostAnswer answer;
    const wchar_t* reason;  // in the line that tells of the outage; empty: none
};

// The reasons are fragments looked for in the reported line. Two depend on values set elsewhere:
// 4660 is the fixture's window, and 1450 is the error code the test scripts for Failed.
const AnswerCase kAnswers[] = {
    {"Handled", HostAnswer::Handled, L""},
    {"TimedOutWhileHandled", HostAnswer::TimedOut, L"did not answer a message in time"},
    {"WindowWentWithTheMessage", HostAnswer::WindowWent, L"went while it had a message"},
    {"RefusedAsHung", HostAnswer::RefusedAsHung, L"hung"},
    {"RefusedByUipi", HostAnswer::RefusedByUipi, L"higher rights (User Interface Privilege Isolation"},
    {"WindowGone", HostAnswer::WindowGone, L"4660 is gone"},
    {"Failed", HostAnswer::Failed, L"system error 1450"},
};

class HostLinkAnswer : public HostLinkTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(HostLinkAnswer, AnImageIsToldOnlyOnceHandledAndOtherwiseSentAgainInOrder) {
    const AnswerCase& c = GetParam();
    // Scripts the answer to the first send only; once the list is used up the fake handles
    // messages again, which is why the later retry succeeds.
    host.answers = {{c.answer, c.answer == HostAnswer::Failed ? 1450u : 0u}};
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    link.NewImage(L"C:\\Xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\2.dcm");
    link.StatusChanged(clGreen, L"Sensor is waiting for exposure");
    // The Handled row has to leave here: its reason is empty, and a search for an empty string
    // succeeds in whatever line it is given, so the check below would prove nothing.
    if (c.answer == HostAnswer::Handled) {
        EXPECT_EQ(told, (std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm", L"C:\\Unfiled\\2.dcm"}));
        EXPECT_TRUE(retries.empty());
        EXPECT_TRUE(lines.empty());
        return;
    }
    // Not told, not given up: it waits for the retry, and the others wait behind it.
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(notTold.empty());
    EXPECT_EQ(link.State(), HostLinkState::WaitingToRetry);
    EXPECT_EQ(retries, std::vector<std::uint32_t>{kHostRetryMs});
    // A single send: the second image and the status were queued behind the first image rather
    // than tried against a host that had just failed.
    EXPECT_EQ(Given(), std::vector<std::wstring>{L"C:\\Xray\\12\\Rtg12_1.dcm"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.reason), std::wstring::npos) << testing::PrintToString(lines[0]);
    // The atom of a message that never reached the host is taken back; one the host had is its own.
    EXPECT_EQ(host.deletedAtoms.size(), ReachedHost(c.answer) ? 0u : 1u);

    link.RetryDue();  // the host answers again
    // Given() lists attempts, not successes, so the first image appears twice: the failed try and
    // the retry. The rest follow in the order they were handed in.
    EXPECT_EQ(Given(), (std::vector<std::wstring>{L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Xray\\12\\Rtg12_1.dcm",
                                                  L"C:\\Xray\\12\\Rtg12_2.dcm", L"Sensor is waiting for exposure"}));
    EXPECT_EQ(told, (std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm", L"C:\\Unfiled\\2.dcm"}));
    EXPECT_EQ(lines.back(), L"The practice program takes messages again");
    EXPECT_EQ(link.State(), HostLinkState::Idle);
    EXPECT_FALSE(host.startedWhileWithHost);
}

INSTANTIATE_TEST_SUITE_P(Table, HostLinkAnswer, testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostLinkTest, AStatusTheHostDidNotTakeIsDroppedAndTheOutageIsToldOnce) {
    // Two refusals for three statuses: the second adds no line because the outage is already
    // known, and the third is taken, which ends it.
    host.answers = {{HostAnswer::RefusedByUipi, 5}, {HostAnswer::RefusedByUipi, 5}};
    link.StatusChanged(clGreen, L"Sensor is waiting for exposure");
    link.StatusChanged(clLime, L"Downloading image");
    link.StatusChanged(clYellow, L"New Image available");
    EXPECT_EQ(Given(), (std::vector<std::wstring>{L"Sensor is waiting for exposure", L"Downloading image",
                                                  L"New Image available"}));
    EXPECT_TRUE(retries.empty()) << "a status is only the news of its moment";
    EXPECT_EQ(lines.size(), 2u);  // the outage once, and its end
    EXPECT_EQ(link.State(), HostLinkState::Idle);
}

TEST_F(HostLinkTest, WhileTheHostHasAMessageTheOthersWaitInOrderAndNoneStartsBeforeItsAnswer) {
    host.busy = true;
    link.StatusChanged(clYellow, L"New Image available");
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    link.StatusChanged(clGreen, L"Sensor is waiting for exposure");
    EXPECT_EQ(link.State(), HostLinkState::WithHost);
    // The message now with the host counts too: one with it and two queued behind it.
    EXPECT_EQ(link.Waiting(), 3u);
    EXPECT_EQ(host.sent.size(), 1u);
    link.Answered();  // a wake without an answer changes nothing
    EXPECT_EQ(host.sent.size(), 1u);
    HostAnswersAll();
    EXPECT_EQ(Given(), (std::vector<std::wstring>{L"New Image available", L"C:\\Xray\\12\\Rtg12_1.dcm",
                                                  L"Sensor is waiting for exposure"}));
    EXPECT_EQ(told, std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm"});
    EXPECT_FALSE(host.startedWhileWithHost);
}

TEST_F(HostLinkTest, StatusesWaitingBehindAHostThatTakesLongAreBoundedTheNewestKept) {
    host.busy = true;
    // Goes straight to the busy host, so it is outside the bound on waiting statuses; the 40 that
    // follow are the ones that compete for room.
    link.StatusChanged(clGreen, L"status 0");
    for (int i = 1; i < 41; ++i) link.StatusChanged(clGreen, L"status " + std::to_wstring(i));
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    EXPECT_EQ(link.Waiting(), 1 + kMaxStatusMessagesWaiting + 1);
    HostAnswersAll();
    const std::vector<std::wstring> given = Given();
    ASSERT_EQ(given.size(), 1 + kMaxStatusMessagesWaiting + 1);
    EXPECT_EQ(given[0], L"status 0");
    // Of statuses 1 to 40 the newest are kept, so the oldest survivor is 41 minus the bound; a
    // bound of 8, for instance, would keep 33 to 40. Index 0 is the status already with the host,
    // which puts the last one at the index equal to the bound.
    EXPECT_EQ(given[1], L"status " + std::to_wstring(41 - kMaxStatusMessagesWaiting));
    EXPECT_EQ(given[kMaxStatusMessagesWaiting], L"status 40");
    EXPECT_EQ(given.back(), L"C:\\Xray\\12\\Rtg12_1.dcm");  // an image is never dropped
}

TEST_F(HostLinkTest, TransferredComesOnceAndLastAndAnImageAfterItWaitsForTheNextRun) {
    host.busy = true;
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    link.Transferred();
    link.Transferred();
    link.NewImage(L"C:\\Xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\2.dcm");
    link.StatusChanged(clGreen, L"late");
    // Checked before the host answers: an image that comes after the transfer is reported as not
    // told at once, not queued. The late status is dropped without a report, and the second
    // Transferred() adds nothing.
    EXPECT_EQ(notTold, std::vector<std::wstring>{L"C:\\Unfiled\\2.dcm"});
    HostAnswersAll();
    EXPECT_EQ(Given(), (std::vector<std::wstring>{L"C:\\Xray\\12\\Rtg12_1.dcm", L"T"}));
    EXPECT_EQ(told, std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm"});
    EXPECT_TRUE(link.Finish(kCloseHostWaitMs).allTaken);
    EXPECT_TRUE(host.waits.empty()) << "nothing left to wait for";
}

TEST_F(HostLinkTest, ATransferredTheHostRefusedBeforeTheCloseWaitedIsToldAsNotTaken) {
    host.answers = {{HostAnswer::RefusedByUipi, 5}};
    link.Transferred();  // the close's sequence, while work beneath it still runs
    // Only one refusal is scripted, so a second try would have been taken. The expected result
    // therefore also shows that the refused transfer is not sent again, and that its reason is
    // kept until the close asks for it.
    const HostLinkEnd end = link.Finish(kCloseHostWaitMs);
    EXPECT_FALSE(end.allTaken);
    EXPECT_EQ(end.givenUp, 1u);
    EXPECT_NE(end.why.find(L"higher rights"), std::wstring::npos);
}

// The close: the host's time is bounded in all, whatever it does; what it did not take by then
// is given up, each image among it for the next run.
TEST_F(HostLinkTest, TheCloseWaitsBoundedForAHungHostAndGivesUpWhatIsLeft) {
    host.busy = true;  // and it never answers
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    link.NewImage(L"C:\\Xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\2.dcm");
    link.Transferred();
    const HostLinkEnd end = link.Finish(kCloseHostWaitMs);
    EXPECT_FALSE(end.allTaken);
    // The image the host still holds, the image behind it and the transfer. The first was sent but
    // never answered, so it counts as given up and is reported as not told like the second.
    EXPECT_EQ(end.givenUp, 3u);
    EXPECT_NE(end.why.find(L"did not answer within 10 s"), std::wstring::npos);
    EXPECT_LE(host.clock, kCloseHostWaitMs);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(notTold, (std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm", L"C:\\Unfiled\\2.dcm"}));
    EXPECT_EQ(Given(), std::vector<std::wstring>{L"C:\\Xray\\12\\Rtg12_1.dcm"});
    EXPECT_EQ(link.State(), HostLinkState::Ended);
    // The first call emptied the queue, so a second one reports nothing outstanding and returns
    // without another wait.
    EXPECT_TRUE(link.Finish(kCloseHostWaitMs).allTaken);  // once: nothing is waited for again
    EXPECT_EQ(host.waits.size(), 1u);
}

TEST_F(HostLinkTest, TheCloseTellsWhatASlowHostTakesWithinTheBoundInOrder) {
    host.busy = true;
    host.answersWithinMs = 7000;  // each XRAY_NEW_IMAGE handler takes 7 s
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    link.NewImage(L"C:\\Xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\2.dcm");
    link.Transferred();
    const HostLinkEnd end = link.Finish(kCloseHostWaitMs);
    EXPECT_EQ(told, std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm"});
    EXPECT_EQ(notTold, std::vector<std::wstring>{L"C:\\Unfiled\\2.dcm"});
    EXPECT_EQ(end.givenUp, 2u);
    // The bound covers the whole close, not each message. Of the 10 s the first image uses 7,
    // which leaves 3 for the second; its handler needs 7, so that image and the transfer behind it
    // are given up.
    EXPECT_EQ(host.waits, (std::vector<std::uint32_t>{kCloseHostWaitMs, kCloseHostWaitMs - 7000}));
    EXPECT_LE(host.clock, kCloseHostWaitMs);
}

TEST_F(HostLinkTest, AtTheCloseAnImageWaitingForItsRetryIsTriedOnceMoreAtOnce) {
    host.answers = {{HostAnswer::RefusedAsHung, 0}};
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    ASSERT_EQ(link.State(), HostLinkState::WaitingToRetry);
    link.Transferred();
    EXPECT_EQ(host.sent.size(), 1u) << "XRAY_TRANSFERRED waits behind the image";
    // The close does not sit out the retry delay: it sends the image again at once, the host now
    // takes it, and the transfer follows within the same call.
    const HostLinkEnd end = link.Finish(kCloseHostWaitMs);
    EXPECT_TRUE(end.allTaken);
    EXPECT_EQ(told, std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm"});
    EXPECT_EQ(Given(), (std::vector<std::wstring>{L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Xray\\12\\Rtg12_1.dcm", L"T"}));
    link.RetryDue();  // a retry timer that still comes changes nothing
    EXPECT_EQ(host.sent.size(), 3u);
}

TEST_F(HostLinkTest, AtTheCloseAHostThatRefusesIsNotWaitedFor) {
    link.NewImage(L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\1.dcm");
    // Set only after the first image has been taken. One refusal is for the second image's first
    // send, the other for the extra try at the close.
    host.answers = {{HostAnswer::WindowGone, 1400}, {HostAnswer::WindowGone, 1400}};
    link.NewImage(L"C:\\Xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\2.dcm");
    link.Transferred();
    const HostLinkEnd end = link.Finish(kCloseHostWaitMs);
    EXPECT_FALSE(end.allTaken);
    EXPECT_NE(end.why.find(L"4660 is gone"), std::wstring::npos);
    EXPECT_EQ(told, std::vector<std::wstring>{L"C:\\Unfiled\\1.dcm"});
    EXPECT_EQ(notTold, std::vector<std::wstring>{L"C:\\Unfiled\\2.dcm"});
    // One send for the first image and two for the second. After the refusal at the close the
    // transfer is not even tried, and no time is spent, because a refusal comes back at once and
    // leaves no answer to wait for.
    EXPECT_EQ(host.sent.size(), 3u);  // the second once more at the close, then nothing
    EXPECT_TRUE(host.waits.empty());
    EXPECT_EQ(host.clock, 0u);
}

}  // namespace
}  // namespace marvessa
