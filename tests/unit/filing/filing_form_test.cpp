// What the window's thread does with the filing queue's news: every filed image announced in the
// order taken, XRAY_TRANSFERRED last, a close bounded whatever the queue's worker is held by, a
// server that is away told once an outage and never with a box.
#include <gtest/gtest.h>

#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

// A queue whose worker the test plays: the events it "files" are handed in by the test.
class ScriptedQueue final : public IFilingQueue {
public:
    // What the next TakeEvents hands over, all at once. A test fills it and then calls
    // FilingEventsWaiting itself, since SetWake is ignored here and nothing wakes the form.
    std::vector<FilingEvent> pending;
    // Moved to pending inside Finish, not before, so the form sees these only if it takes events
    // again after that wait.
    std::vector<FilingEvent> filedDuringClose;  // become events once the close waits
    // The answer Finish gives; false plays a worker still held when the bound is up. No time
    // really passes either way.
    bool finishesInTime = true;
    std::vector<std::uint32_t> finishBounds;
    std::vector<std::uint32_t> eventWaits;
    std::vector<std::wstring> images;
    // Sources in the order of the Told calls. An image without a source leaves no entry, so this
    // can be shorter than the list of images sent to the host.
    std::vector<std::wstring> announced;  // the sources recorded as told
    std::vector<std::wstring> notTold;    // the sources the host was not told of in this run
    int waitingTries = 0;

    void SetWake(std::function<void()>) override {}
    void Begin(const FilingDestination&) override {}
    // The number is taken from the images already handed over: with none the name ends in _2, with
    // one in _3. Asking twice without a FileImage between gives the same path. An attempt other
    // than 0 gets an empty path, as this queue has no second place to offer.
    std::wstring ExportPath(int attempt) override {
        return attempt == 0 ? L"C:\\Unfiled\\RTG_IO_12_4242_" + std::to_wstring(images.size() + 2) + L".dcm" : L"";
    }
    void FileImage(const std::wstring& workingPath) override { images.push_back(workingPath); }
    void ExportFailed(const std::wstring&) override {}
    void PutAsideLeftovers() override {}
    void FileWaitingImages() override { ++waitingTries; }
    // The exchange leaves pending empty before the form looks at the first event, so each event is
    // delivered once, and a test can refill pending while the form is still working through the
    // batch.
    std::vector<FilingEvent> TakeEvents() override { return std::exchange(pending, {}); }
    void Told(const std::wstring& source) override {
        if (!source.empty()) announced.push_back(source);
    }
    void NotTold(const std::wstring& source) override { notTold.push_back(source); }
    // Returns at once instead of sleeping; only the bound asked for is recorded. True means events
    // are there to be taken.
    bool WaitForEvents(std::uint32_t milliseconds) override {
        eventWaits.push_back(milliseconds);
        return !pending.empty();
    }
    // The events are added whatever finishesInTime says. The clear after the moves keeps a second
    // Finish of the same close from adding them again as emptied events.
    bool Finish(std::uint32_t milliseconds) override {
        finishBounds.push_back(milliseconds);
        for (FilingEvent& event : filedDuringClose) pending.push_back(std::move(event));
        filedDuringClose.clear();
        return finishesInTime;
    }
    std::size_t JobsInHand() override { return 0; }
};

// Leaving out the source plays an image whose working file was renamed: the host is still told of
// it, but there is nothing to record as told.
FilingEvent Filed(const std::wstring& path, const std::wstring& source = {}) {
    FilingEvent event;
    event.kind = FilingEvent::Kind::Filed;
    event.path = path;
    event.source = source;
    event.copiedLine = true;
    return event;
}

// serverAway decides how the warning is shown: false brings a box with the text, true a line in
// the window's list, once an outage.
FilingEvent KeptBack(const std::wstring& path, const std::wstring& warning, bool serverAway) {
    FilingEvent event;
    event.kind = FilingEvent::Kind::KeptBack;
    event.path = path;
    event.text = warning;
    event.serverAway = serverAway;
    return event;
}

// The fakes are a base class, so they exist before the form member that is built on them and
// outlive it.
class FilingFormTest : public testing::Test, protected fakes::FakePlatform {
protected:
    void Start() {
        form.FormCreate(L"rtg.exe PNR=12 HWND=4660 OUTDIR=\\\\nas\\xray\\");
        form.FormShow();
        form.EnableDebugView();
    }
    // What was sent, refused attempts included, as name, space, text. A message without a text
    // keeps the space, hence "XRAY_TRANSFERRED " in the expectations. Status messages are left
    // out, since the tests are about images and the last word. A registered message's number less
    // 0xC100 is its index: 0xC102 is registered[2]; at() throws for a number outside the list.
    std::vector<std::wstring> SentToHost() const {
        std::vector<std::wstring> sent;
        for (const auto& message : host.sent)
            if (message.message != host.IdOf(L"XRAY_STATUS_CHANGED"))
                sent.push_back(host.registered.at(message.message - 0xC100u) + L" " + message.atomText.value_or(L""));
        return sent;
    }

    // Must stay declared before form, which is given its address: members are built in this order
    // and destroyed in reverse.
    ScriptedQueue queue;
    RunSettings settings;
    TfrmVxRTGSironaSensorMain form{settings, {view, dialogs, files, host, vendor, instanceLock, NoRunLog(), &queue}};
};

TEST_F(FilingFormTest, EveryFiledImageIsAnnouncedInTheOrderTakenAndXrayTransferredComesLast) {
    Start();
    form.Button2Click();
    ASSERT_EQ(queue.images.size(), 1u) << "the exported image is handed to the queue";
    EXPECT_TRUE(host.sent.empty()) << "nothing is announced before the queue has filed it";

    queue.pending = {Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm"), Filed(L"\\\\nas\\xray\\12\\Rtg12_2.dcm")};
    form.FilingEventsWaiting();
    // Comes out of Finish only, so this image is announced before XRAY_TRANSFERRED only if the
    // close takes events between its wait and its last message.
    queue.filedDuringClose = {Filed(L"\\\\nas\\xray\\12\\Rtg12_3.dcm")};
    form.CloseRequested();

    EXPECT_EQ(SentToHost(), (std::vector<std::wstring>{L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_1.dcm",
                                                       L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_2.dcm",
                                                       L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_3.dcm",
                                                       L"XRAY_TRANSFERRED "}));
    // Once for the images in hand, once more for the records of what the close announced.
    EXPECT_EQ(queue.finishBounds, (std::vector<std::uint32_t>{kCloseFilingWaitMs, kCloseFilingWaitMs}));
    EXPECT_EQ(view.listLines.back(), L"Image copied to \\\\nas\\xray\\12\\Rtg12_3.dcm");
    EXPECT_FALSE(form.FilingLeftBehind());
}

TEST_F(FilingFormTest, AnImagesSourceIsRecordedAsToldOnlyOnceTheHostHasBeenTold) {
    Start();
    const FilingEvent first = Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\D1\\RTG_IO_12_4242.dcm");
    host.busy = true;  // the host's handler takes its time
    queue.pending = {first, Filed(L"\\\\nas\\xray\\12\\Rtg12_2.dcm")};  // the second renamed: no source
    form.FilingEventsWaiting();
    ASSERT_TRUE(host.HasMessage());
    EXPECT_TRUE(queue.announced.empty()) << "recorded before the host had handled it";
    while (host.Answer()) form.HostAnswered();
    // Two images were answered for but one entry is expected, as the second had no source.
    EXPECT_EQ(queue.announced, std::vector<std::wstring>{first.source});
    EXPECT_TRUE(queue.notTold.empty());
    host.busy = false;

    // Once XRAY_TRANSFERRED has gone, an image is no longer told of, and its source waits.
    queue.finishesInTime = false;
    form.CloseRequested();
    FilingEvent late = Filed(L"\\\\nas\\xray\\12\\Rtg12_3.dcm");
    late.source = L"C:\\Unfiled\\D1\\RTG_IO_12_4242_2.dcm";
    queue.pending = {late};
    form.FilingEventsWaiting();
    EXPECT_EQ(queue.announced.size(), 1u);
}

TEST_F(FilingFormTest, TheCloseIsBoundedWhileTheHostIsHungAndWhatItDidNotTakeIsLeftForTheNextRun) {
    Start();
    host.busy = true;  // hung: it never answers
    const FilingEvent first = Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\D1\\RTG_IO_12_4242.dcm");
    const FilingEvent second = Filed(L"\\\\nas\\xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\D1\\RTG_IO_12_4242_2.dcm");
    queue.pending = {first, second};
    form.FilingEventsWaiting();
    EXPECT_FALSE(form.IsBusy()) << "the window does not wait for the host";
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_EQ(view.destroyCount, 1);
    EXPECT_LE(host.clock, kCloseHostWaitMs) << "the host's time at the close is bounded";
    // The fake clock stands at exactly the whole bound: the close does give the host its time
    // before it gives up.
    EXPECT_EQ(host.clock, kCloseHostWaitMs);
    EXPECT_TRUE(queue.announced.empty());
    // The first was sent but not answered, so it counts as not told, just like the second, which
    // was not sent at all.
    EXPECT_EQ(queue.notTold, (std::vector<std::wstring>{first.source, second.source}));
    // One message is outstanding at a time: while the first is unanswered, neither the second
    // image nor XRAY_TRANSFERRED goes out.
    EXPECT_EQ(SentToHost(), std::vector<std::wstring>{L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_1.dcm"});
    form.FinishTellingHost();  // once: the program's end waits no longer
    EXPECT_EQ(host.waits.size(), 1u);
}

TEST_F(FilingFormTest, AHostThatCannotBeReachedIsShownOnceAndItsImagesGoAgainInOrderAtTheRetry) {
    Start();
    // One refusal for the first send and one for the first retry; the list is then used up and the
    // second retry gets through.
    host.answers = {{HostAnswer::RefusedByUipi, 5}, {HostAnswer::RefusedByUipi, 5}};
    const FilingEvent first = Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm", L"C:\\Unfiled\\D1\\RTG_IO_12_4242.dcm");
    const FilingEvent second = Filed(L"\\\\nas\\xray\\12\\Rtg12_2.dcm", L"C:\\Unfiled\\D1\\RTG_IO_12_4242_2.dcm");
    queue.pending = {first, second};
    form.FilingEventsWaiting();
    const auto unreachable = [this] {
        return std::count_if(view.listLines.begin(), view.listLines.end(), [](const std::wstring& line) {
            return line.find(L"cannot be reached") != std::wstring::npos &&
                   line.find(L"higher rights") != std::wstring::npos;
        });
    };
    EXPECT_EQ(unreachable(), 1);
    EXPECT_TRUE(dialogs.warnings.empty()) << "never a box";
    EXPECT_EQ(view.hostRetryTimerStarts, std::vector<unsigned>{kHostRetryMs});
    EXPECT_TRUE(queue.announced.empty());
    form.HostRetryDue();  // refused again: shown no second time
    EXPECT_EQ(unreachable(), 1);
    EXPECT_EQ(view.hostRetryTimerStarts.size(), 2u);
    form.HostRetryDue();  // the host takes messages again
    EXPECT_EQ(queue.announced, (std::vector<std::wstring>{first.source, second.source}));
    // Attempts, not successes: the first image goes out three times (refused, refused, taken), and
    // the second follows only once the first is through, which keeps the order.
    EXPECT_EQ(SentToHost(), (std::vector<std::wstring>{L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_1.dcm",
                                                       L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_1.dcm",
                                                       L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_1.dcm",
                                                       L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_2.dcm"}));
    EXPECT_EQ(view.listLines.back(), L"The practice program takes messages again");
}

TEST_F(FilingFormTest, ACloseWhoseQueueIsStillHeldEndsWithXrayTransferredAndSaysItLeftImagesBehind) {
    Start();
    queue.finishesInTime = false;
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_EQ(SentToHost(), std::vector<std::wstring>{L"XRAY_TRANSFERRED "});
    EXPECT_TRUE(form.FilingLeftBehind());
    EXPECT_EQ(view.destroyCount, 1);
    queue.pending = {Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm")};
    form.FilingEventsWaiting();  // the worker let go after the close: the host has had the last word
    EXPECT_EQ(SentToHost(), std::vector<std::wstring>{L"XRAY_TRANSFERRED "});
}

TEST_F(FilingFormTest, NewsThatComesWhileABoxIsOpenWaitsUntilTheBoxIsClosed) {
    Start();
    queue.pending = {KeptBack(L"C:\\Unfiled\\RTG_IO_unfiled_12_20261215-090507.dcm", L"Access denied", false)};
    // Runs inside the box's own loop, so the call below enters FilingEventsWaiting a second time
    // while the outer call is still in it.
    dialogs.whileNextBoxIsOpen = [&] {
        queue.pending = {Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm")};
        form.FilingEventsWaiting();
        EXPECT_TRUE(host.sent.empty()) << "announced from inside the box's loop";
    };
    form.FilingEventsWaiting();
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{L"Access denied"});
    // Nothing calls the form again after the box, so the outer call itself must have gone back for
    // the event that came meanwhile.
    EXPECT_EQ(SentToHost(), std::vector<std::wstring>{L"XRAY_NEW_IMAGE \\\\nas\\xray\\12\\Rtg12_1.dcm"});
}

TEST_F(FilingFormTest, AServerThatIsAwayIsToldOnceAnOutageWithoutABoxAndTheWindowShowsWhatWaits) {
    Start();
    FilingEvent waiting;
    waiting.kind = FilingEvent::Kind::Waiting;
    waiting.count = 2;
    waiting.path = L"\\\\nas\\xray\\12\\";
    // The braces copy waiting, so changing its count further down makes a new event and leaves
    // this one alone. Both images fall into the same outage: (a) is listed, (b) is not.
    queue.pending = {KeptBack(L"C:\\Unfiled\\a.dcm", L"cannot be reached (a)", true),
                     KeptBack(L"C:\\Unfiled\\b.dcm", L"cannot be reached (b)", true), waiting};
    form.FilingEventsWaiting();
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(std::count(view.listLines.begin(), view.listLines.end(), L"cannot be reached (a)"), 1);
    EXPECT_EQ(std::count(view.listLines.begin(), view.listLines.end(), L"cannot be reached (b)"), 0);
    EXPECT_EQ(view.label1, L"Outdir: \\\\nas\\xray\\   (2 images wait for \\\\nas\\xray\\12\\)");

    waiting.count = 0;
    // Order matters: the filed image and the count of zero come before (c), so (c) belongs to a
    // new outage. The zero also takes the note off the label.
    queue.pending = {Filed(L"\\\\nas\\xray\\12\\Rtg12_1.dcm"), waiting,
                     KeptBack(L"C:\\Unfiled\\c.dcm", L"cannot be reached (c)", true)};
    form.FilingEventsWaiting();
    EXPECT_EQ(view.label1, L"Outdir: \\\\nas\\xray\\");
    EXPECT_EQ(std::count(view.listLines.begin(), view.listLines.end(), L"cannot be reached (c)"), 1)
        << "a new outage is told again";
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(FilingFormTest, TheDestinationsAnswerIsAwaitedBrieflyAtStartUpAndItsWarningComesWhenItDoes) {
    Start();
    // One bounded wait at start-up. This queue has no answer yet, so the form goes on without a
    // warning, and the answer is dealt with below like any other news.
    EXPECT_EQ(queue.eventWaits, std::vector<std::uint32_t>{kDestinationAnswerWaitMs});
    EXPECT_TRUE(dialogs.warnings.empty());
    FilingEvent checked;
    checked.kind = FilingEvent::Kind::DestinationChecked;
    checked.presence = Presence::NotThere;
    queue.pending = {checked};
    form.FilingEventsWaiting();
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks how the warning begins and
    // leaves the rest open.
    EXPECT_EQ(dialogs.warnings[0].rfind(L"The destination directory is invalid!", 0), 0u);
}

TEST_F(FilingFormTest, ADestinationThatCannotBeToldAtStartUpGivesTheWindowsLineAndNoBox) {
    Start();
    FilingEvent checked;
    checked.kind = FilingEvent::Kind::DestinationChecked;
    checked.presence = Presence::CannotTell;  // a network error: the server may be rebooting
    // Both arrive in one batch: the check has already told of the outage, so the image kept back
    // after it adds no line of its own.
    queue.pending = {checked, KeptBack(L"C:\\Unfiled\\a.dcm", L"cannot be reached (a)", true)};
    form.FilingEventsWaiting();
    EXPECT_TRUE(dialogs.warnings.empty());
    ASSERT_FALSE(view.listLines.empty());
    EXPECT_EQ(view.listLines.back(), L"The destination directory \\\\nas\\xray\\ cannot be reached now: the images "
                                     L"wait and are filed there once it can");
    EXPECT_EQ(std::count(view.listLines.begin(), view.listLines.end(), L"cannot be reached (a)"), 0)
        << "the outage is told once";
}

}  // namespace
}  // namespace marvessa
