// The filing queue's worker: the window's thread hands images over and never waits for the
// server; the outcomes come back as events in the order the images were taken; a close is
// bounded whatever a call on the server does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "filing/unfiled_layout.h"
#include "common/general_error.h"
#include "filing/filing_queue.h"
#include "fakes/proxy_file_system.h"

namespace marvessa {
namespace {

using namespace std::chrono_literals;
using fakes::ProxyFileSystem;

// The server's folder and the folder for patient 12 below it. The second need not exist
// beforehand: the fixture adds just the first to the fake.
const std::wstring kOutDir = L"\\\\nas\\xray\\";
const std::wstring kPatientFolder = L"\\\\nas\\xray\\12\\";

class FilingQueueTest : public testing::Test {
protected:
    explicit FilingQueueTest(FilingRetryDelays retryDelays = {}) : retryDelays(retryDelays) {
        files.AddDirectory(L"\\\\nas\\xray");
        files.AddDirectory(L"C:\\Temp");
        files.AddDirectory(files.unfiledFolder);
        waiting = files.WaitingFolderOf(kOutDir);
    }
    ~FilingQueueTest() override {
        proxy.OpenGate();  // a worker left at the gate ends before the fakes go
        WaitUntilIdle();
    }

    // An image exported by this process under its working name.
    std::wstring Exported(int n, const std::wstring& content) {
        const std::wstring path = waiting + L"RTG_IO_12_4242" + (n > 1 ? L"_" + std::to_wstring(n) : L"") + L".dcm";
        proxy.Inspect([&](fakes::FakeFileSystem& fake) {
            fake.AddFile(path, content);
            return 0;
        });
        return path;
    }

    // Takes events until one that done() accepts has come (or the time is up).
    using Done = std::function<bool(const std::vector<FilingEvent>&)>;
    // Collects events in the order they come and asks done() about the whole list before each
    // wait. When the time is up it returns what it has without failing, so the caller must check
    // the result. Events of the same batch that follow the accepted one are returned too.
    std::vector<FilingEvent> EventsUntil(const Done& done, std::chrono::milliseconds within = 10s) {
        std::vector<FilingEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done(events) && std::chrono::steady_clock::now() < deadline) {
            // Short waits let the loop look at the deadline again even when no event comes.
            queue.WaitForEvents(50);
            for (FilingEvent& event : queue.TakeEvents()) events.push_back(std::move(event));
        }
        return events;
    }
    // Accepts once some event reports exactly count waiting images. After Begin the tests use
    // Waiting(0) as the sign that the worker has dealt with the destination.
    static Done Waiting(std::size_t count) {
        return [count](const std::vector<FilingEvent>& events) {
            return std::any_of(events.begin(), events.end(), [count](const FilingEvent& e) {
                return e.kind == FilingEvent::Kind::Waiting && e.count == count;
            });
        };
    }
    // Accepts at n or more events of the kind, so a batch that brings several at once cannot step
    // over the number.
    static Done Nth(FilingEvent::Kind kind, std::size_t n) {
        return [=](const std::vector<FilingEvent>& events) {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                          [kind](const FilingEvent& e) { return e.kind == kind; })) >= n;
        };
    }
    static std::vector<std::wstring> PathsOf(const std::vector<FilingEvent>& events, FilingEvent::Kind kind) {
        std::vector<std::wstring> paths;
        for (const FilingEvent& event : events)
            if (event.kind == kind) paths.push_back(event.path);
        return paths;
    }

    // Until the worker has ended the jobs in hand (its next retry is set then).
    void WaitUntilIdle() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (queue.JobsInHand() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    }
    void SetServerAway(bool away) {
        proxy.Inspect([away](fakes::FakeFileSystem& fake) {
            if (away) {
                fake.StopAnswering(kOutDir);
            } else {
                fake.AnswerAgain(kOutDir);
            }
            return 0;
        });
    }

    const FilingRetryDelays retryDelays;
    std::wstring waiting;  // the destination's folder of the unfiled folder
    fakes::CallLog workerLog;  // the worker's alone while it runs
    fakes::FakeFileSystem files{workerLog};
    ProxyFileSystem proxy{files};
    fakes::FakeInstanceLock lock{workerLog};
    std::atomic<int> threadsStarted{0};
    FilingQueue queue{proxy, lock, FilingQueue::Threading::Worker,
                      [this](std::function<void()> work) {
                          ++threadsStarted;
                          StartPortableThread(std::move(work));
                      },
                      retryDelays};
};

TEST_F(FilingQueueTest, ImagesHandedOverWhileTheServerHoldsACallAreFiledInTheOrderTakenOnceItLetsGo) {
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));

    proxy.CloseGate("CopyFileNoOverwrite");
    queue.FileImage(Exported(1, L"first"));
    ASSERT_TRUE(proxy.WaitForCallAtGate(10s));
    // The worker is held by the server: handing over more never waits for it.
    queue.FileImage(Exported(2, L"second"));
    queue.FileImage(Exported(3, L"third"));
    EXPECT_TRUE(queue.TakeEvents().empty());
    EXPECT_EQ(queue.JobsInHand(), 3u);

    proxy.OpenGate();
    const std::vector<FilingEvent> events = EventsUntil(Nth(FilingEvent::Kind::Filed, 3));
    EXPECT_EQ(PathsOf(events, FilingEvent::Kind::Filed),
              (std::vector<std::wstring>{kPatientFolder + L"Rtg12_1.dcm", kPatientFolder + L"Rtg12_2.dcm",
                                         kPatientFolder + L"Rtg12_3.dcm"}));
    EXPECT_TRUE(queue.Finish(10000));
    // Each working image stays until the window's thread has told the host and says so.
    EXPECT_EQ(proxy.Inspect([&](fakes::FakeFileSystem& fake) { return fake.FilesIn(waiting).size(); }), 4u);
    for (const FilingEvent& event : events)
        if (event.kind == FilingEvent::Kind::Filed) queue.Told(event.source);
    EXPECT_TRUE(queue.Finish(10000)) << "the worker records each telling";
    proxy.Inspect([&](fakes::FakeFileSystem& fake) {
        EXPECT_EQ(fake.Content(kPatientFolder + L"Rtg12_1.dcm"), L"first");
        EXPECT_EQ(fake.Content(kPatientFolder + L"Rtg12_3.dcm"), L"third");
        EXPECT_EQ(fake.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"});
        return 0;
    });
}

// The close waits for the images handed over before it: the one behind the call the server
// holds is filed too, in its order, though no waiting image is begun once the close has begun.
TEST_F(FilingQueueTest, ImagesHandedOverBeforeTheCloseAreFiledWhileTheCloseWaits) {
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));
    proxy.CloseGate("CopyFileNoOverwrite");
    queue.FileImage(Exported(1, L"first"));
    ASSERT_TRUE(proxy.WaitForCallAtGate(10s));
    queue.FileImage(Exported(2, L"second"));
    std::thread server([this] {
        std::this_thread::sleep_for(100ms);
        proxy.OpenGate();
    });
    EXPECT_TRUE(queue.Finish(10000));
    server.join();
    EXPECT_EQ(PathsOf(queue.TakeEvents(), FilingEvent::Kind::Filed),
              (std::vector<std::wstring>{kPatientFolder + L"Rtg12_1.dcm", kPatientFolder + L"Rtg12_2.dcm"}));
}

TEST_F(FilingQueueTest, ACloseWhileTheServerHoldsACallEndsWithinItsBoundAndLeavesTheImageWaiting) {
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));
    // Holds the worker at the flush. The working file is still there at the end of the test, so it
    // must not be removed before the flush has returned.
    proxy.CloseGate("FlushFile");
    const std::wstring working = Exported(1, L"first");
    queue.FileImage(working);
    ASSERT_TRUE(proxy.WaitForCallAtGate(10s));

    const auto before = std::chrono::steady_clock::now();
    // The gate stays closed, so Finish cannot succeed: it has to give up after its 200 ms. The 5
    // second limit below leaves room for a slow machine.
    EXPECT_FALSE(queue.Finish(200));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    queue.FileImage(Exported(2, L"second"));  // nothing more is taken once closing
    EXPECT_TRUE(proxy.Inspect([&](fakes::FakeFileSystem& fake) { return fake.HasFile(working); }))
        << "the image in hand is still under its working name, for the next run";
}

TEST_F(FilingQueueTest, AServerAwayKeepsImagesWaitingUnderTheirPatientAndTheyAreFiledByThemselvesOnceItIsBack) {
    proxy.Inspect([](fakes::FakeFileSystem& fake) {
        fake.StopAnswering(kOutDir);
        return 0;
    });
    queue.Begin({kOutDir, 12, true});
    std::vector<FilingEvent> events = EventsUntil(Waiting(0));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, FilingEvent::Kind::DestinationChecked);
    EXPECT_EQ(events.front().presence, Presence::CannotTell);

    queue.FileImage(Exported(1, L"first"));
    events = EventsUntil(Waiting(1));
    const std::vector<std::wstring> kept = PathsOf(events, FilingEvent::Kind::KeptBack);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with(waiting + L"RTG_IO_unfiled_12_")) << testing::PrintToString(kept[0]);
    const auto kKeptBack = std::find_if(events.begin(), events.end(), [](const FilingEvent& e) { return e.kind == FilingEvent::Kind::KeptBack; });
    EXPECT_TRUE(kKeptBack->serverAway);
    EXPECT_EQ(events.back().path, kPatientFolder) << "the folder the images wait for";

    proxy.Inspect([](fakes::FakeFileSystem& fake) {
        fake.AnswerAgain(kOutDir);
        return 0;
    });
    queue.FileWaitingImages();
    events = EventsUntil(Waiting(0));
    EXPECT_EQ(PathsOf(events, FilingEvent::Kind::Filed), std::vector<std::wstring>{kPatientFolder + L"Rtg12_1.dcm"});
    EXPECT_TRUE(queue.Finish(10000));
}

// The window's thread has each export's path without a single file call while the worker is
// held by the server: nothing it does at an exposure can wait behind the worker's calls (under
// Wine one thread's directory listing waits for another's, a listing of a slow share among them).
TEST_F(FilingQueueTest, ExportPathsComeWithoutAFileCallWhileTheWorkerIsHeldByTheServer) {
    // An earlier process of this number left the record of its first name's announcement.
    proxy.Inspect([&](fakes::FakeFileSystem& fake) {
        fake.AddFile(AnnouncedName(waiting + L"RTG_IO_12_4242.dcm"), L"record");
        return 0;
    });
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));
    proxy.CloseGate("CopyFileNoOverwrite");
    const std::wstring first = queue.ExportPath(0);
    EXPECT_EQ(first, Exported(2, L"first"));
    queue.FileImage(first);
    ASSERT_TRUE(proxy.WaitForCallAtGate(10s));

    const std::size_t calls = proxy.Calls();
    EXPECT_EQ(queue.ExportPath(0), waiting + L"RTG_IO_12_4242_3.dcm");
    EXPECT_EQ(queue.ExportPath(0), waiting + L"RTG_IO_12_4242_4.dcm");
    EXPECT_EQ(proxy.Calls(), calls) << "a file call on the window's thread";
    // Only when the unfiled folder refused an export: its stand-in in the temporary directory,
    // laid out the same, readied then on the local disc.
    EXPECT_EQ(queue.ExportPath(1), L"C:\\Temp\\Marvessa Unfiled\\" + DestinationFolderName(kOutDir) + L"\\RTG_IO_12_4242_5.dcm");
    proxy.OpenGate();
    EXPECT_TRUE(queue.Finish(10000));
}

TEST_F(FilingQueueTest, RetriesOfTheWaitingImagesDoNotPileUpBehindAHeldCall) {
    SetServerAway(true);
    queue.Begin({kOutDir, 12, true});
    queue.FileImage(Exported(1, L"first"));
    EventsUntil(Waiting(1));
    WaitUntilIdle();
    proxy.CloseGate("DirectoryPresence");
    queue.FileWaitingImages();
    ASSERT_TRUE(proxy.WaitForCallAtGate(10s));
    for (int tick = 0; tick < 20; ++tick) queue.FileWaitingImages();
    EXPECT_EQ(queue.JobsInHand(), 2u) << "the one in hand and one to come";
}

TEST_F(FilingQueueTest, OneWakeIsPostedWhileEventsWaitToBeTaken) {
    fakes::FakeInstanceLock inlineLock{workerLog};
    FilingQueue inlineQueue{proxy, inlineLock, FilingQueue::Threading::Inline};
    int wakes = 0;
    inlineQueue.SetWake([&wakes] { ++wakes; });
    inlineQueue.Begin({kOutDir, 12, true});  // the check, then how many images wait
    inlineQueue.FileImage(Exported(1, L"first"));
    EXPECT_EQ(wakes, 1);
    const std::vector<FilingEvent> taken = inlineQueue.TakeEvents();
    EXPECT_GE(taken.size(), 3u);
    inlineQueue.FileImage(Exported(2, L"second"));
    EXPECT_EQ(wakes, 2) << "once taken, the next event wakes again";
    EXPECT_FALSE(inlineQueue.TakeEvents().empty());
}

TEST_F(FilingQueueTest, TheWorkerIsStartedWithTheFirstJobAndOnlyOnce) {
    EXPECT_EQ(threadsStarted, 0) << "no worker before anything is handed over";
    queue.Begin({kOutDir, 12, true});
    queue.FileImage(Exported(1, L"first"));
    EXPECT_EQ(PathsOf(EventsUntil(Nth(FilingEvent::Kind::Filed, 1)), FilingEvent::Kind::Filed),
              std::vector<std::wstring>{kPatientFolder + L"Rtg12_1.dcm"});
    queue.FileImage(Exported(2, L"second"));
    EventsUntil(Nth(FilingEvent::Kind::Filed, 1));
    EXPECT_TRUE(queue.Finish(10000));
    EXPECT_EQ(threadsStarted, 1);
}

TEST(FilingQueueStartTest, ARunThatHandsNothingOverNeverStartsAWorkerAndClosesAtOnce) {
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    fakes::FakeInstanceLock lock{log};
    int started = 0;
    FilingQueue queue{files, lock, FilingQueue::Threading::Worker, [&](std::function<void()>) { ++started; }};
    EXPECT_TRUE(queue.Finish(10000));
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST(FilingQueueStartTest, AWorkerThatCannotBeStartedSaysSoAndHoldsNoJob) {
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    fakes::FakeInstanceLock lock{log};
    int tries = 0;
    FilingQueue queue{files, lock, FilingQueue::Threading::Worker, [&](std::function<void()>) {
                          ++tries;
                          throw GeneralError(L"No thread could be started: out of resources");
                      }};
    EXPECT_THROW(queue.Begin({kOutDir, 12, true}), GeneralError);
    EXPECT_EQ(queue.JobsInHand(), 0u);
    EXPECT_THROW(queue.FileImage(L"C:\\Unfiled\\RTG_IO_12_4242.dcm"), GeneralError) << "tried again with the next job";
    EXPECT_EQ(tries, 2);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue.Finish(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "nothing to wait for";
}

// The worker's own retry, with short delays.
class FilingQueueRetryTest : public FilingQueueTest {
protected:
    static constexpr std::chrono::milliseconds kInterval{20};
    FilingQueueRetryTest() : FilingQueueTest({kInterval, kInterval * 4}) {}

    // How many calls the worker makes on the file system in the time of many retries.
    std::size_t CallsOverManyIntervals() {
        const std::size_t before = proxy.Calls();
        std::this_thread::sleep_for(kInterval * 15);
        return proxy.Calls() - before;
    }
};

TEST_F(FilingQueueRetryTest, ImagesThatWaitAreTriedAgainByTheWorkerAloneUntilNoneWaits) {
    SetServerAway(true);
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));
    queue.FileImage(Exported(1, L"first"));
    EventsUntil(Waiting(1));
    EXPECT_GT(CallsOverManyIntervals(), 0u) << "the worker looks at the destination again while the image waits";

    SetServerAway(false);  // nothing is handed over: the worker files it by itself
    const std::vector<FilingEvent> events = EventsUntil(Waiting(0));
    EXPECT_EQ(PathsOf(events, FilingEvent::Kind::Filed), std::vector<std::wstring>{kPatientFolder + L"Rtg12_1.dcm"});
    EXPECT_EQ(events.back().kind, FilingEvent::Kind::Waiting);
    EXPECT_EQ(CallsOverManyIntervals(), 0u) << "nothing waits any more: no retry";
    EXPECT_TRUE(queue.Finish(10000));
}

TEST_F(FilingQueueRetryTest, TheLongerImagesWaitTheLessOftenTheWorkerAsks) {
    SetServerAway(true);
    queue.Begin({kOutDir, 12, true});
    queue.FileImage(Exported(1, L"first"));
    EventsUntil(Waiting(1));
    const auto tries = [&] {
        // Each try looks for the destination's folders once.
        const std::wstring unfiled = waiting.substr(0, waiting.rfind(L'\\', waiting.size() - 2) + 1);
        return proxy.Inspect([&](fakes::FakeFileSystem&) { return workerLog.Count(L"files.ListEntries " + unfiled + L"D*"); });
    };
    const std::size_t before = tries();
    std::this_thread::sleep_for(kInterval * 32);
    const std::size_t made = tries() - before;
    // Every 20 ms that would be 32 tries; 20, 40, then 80 ms apart it is at most 9.
    EXPECT_GE(made, 2u);
    EXPECT_LE(made, 10u);
}

TEST_F(FilingQueueRetryTest, NoRetryComesWhenNothingWaitsNorATryAskedFor) {
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));
    WaitUntilIdle();
    EXPECT_EQ(CallsOverManyIntervals(), 0u);
    EXPECT_FALSE(queue.RetryWaitingImages());
    queue.FileWaitingImages();  // the window's first show, say: the check has just looked
    EXPECT_EQ(queue.JobsInHand(), 0u);
    EXPECT_EQ(CallsOverManyIntervals(), 0u);
}

TEST_F(FilingQueueRetryTest, NoRetryComesOnceFinishWasCalledAndTheImageWaitsForTheNextRun) {
    SetServerAway(true);
    queue.Begin({kOutDir, 12, true});
    queue.FileImage(Exported(1, L"first"));
    EventsUntil(Waiting(1));
    EXPECT_TRUE(queue.Finish(10000));
    SetServerAway(false);
    EXPECT_EQ(CallsOverManyIntervals(), 0u);
    EXPECT_FALSE(queue.RetryWaitingImages());
    EXPECT_TRUE(queue.TakeEvents().empty());
    EXPECT_EQ(proxy.Inspect([&](fakes::FakeFileSystem& fake) { return fake.FilesIn(kPatientFolder).size(); }), 0u);
}

TEST_F(FilingQueueTest, ARetryAskedForBeforeItsTimeIsMadeAtOnceByTheWorker) {
    SetServerAway(true);
    queue.Begin({kOutDir, 12, true});
    queue.FileImage(Exported(1, L"first"));
    EventsUntil(Waiting(1));
    WaitUntilIdle();
    SetServerAway(false);
    ASSERT_TRUE(queue.RetryWaitingImages()) << "an image waits: a retry is due in 5 s";
    EXPECT_EQ(PathsOf(EventsUntil(Waiting(0)), FilingEvent::Kind::Filed),
              std::vector<std::wstring>{kPatientFolder + L"Rtg12_1.dcm"});
    EXPECT_FALSE(queue.RetryWaitingImages()) << "none waits any more";
    EXPECT_TRUE(queue.Finish(10000));
}

}  // namespace
}  // namespace marvessa
