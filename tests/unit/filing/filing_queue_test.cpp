// The filing queue's worker: the window's thread hands images over and never waits for the
// server; the outcomes come back as events in the order the images were taken; a close is
// bounded whatever a call on the server does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "filing/unfiled_layout.h"
#include "filing/filing_queue.h"
#include "fakes/proxy_file_system.h"

namespace marvessa {
namespace {

using namespace std::chrono_literals;
using fakes::ProxyFileSystem;

const std::wstring kOutDir = L"\\\\nas\\xray\\";
const std::wstring kPatientFolder = L"\\\\nas\\xray\\12\\";

class FilingQueueTest : public testing::Test {
protected:
    FilingQueueTest() {
        files.AddDirectory(L"\\\\nas\\xray");
        files.AddDirectory(L"C:\\Temp");
        files.AddDirectory(files.unfiledFolder);
        waiting = files.WaitingFolderOf(kOutDir);
    }
    ~FilingQueueTest() override {
        proxy.OpenGate();  // a worker left at the gate ends before the fakes go
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (queue.JobsInHand() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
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
    std::vector<FilingEvent> EventsUntil(const Done& done, std::chrono::milliseconds within = 10s) {
        std::vector<FilingEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done(events) && std::chrono::steady_clock::now() < deadline) {
            queue.WaitForEvents(50);
            for (FilingEvent& event : queue.TakeEvents()) events.push_back(std::move(event));
        }
        return events;
    }
    static Done Waiting(std::size_t count) {
        return [count](const std::vector<FilingEvent>& events) {
            return std::any_of(events.begin(), events.end(), [count](const FilingEvent& e) {
                return e.kind == FilingEvent::Kind::Waiting && e.count == count;
            });
        };
    }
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

    std::wstring waiting;  // the destination's folder of the unfiled folder
    fakes::CallLog workerLog;  // the worker's alone while it runs
    fakes::FakeFileSystem files{workerLog};
    ProxyFileSystem proxy{files};
    fakes::FakeInstanceLock lock{workerLog};
    FilingQueue queue{proxy, lock, FilingQueue::Threading::Worker};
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
    proxy.CloseGate("FlushFile");
    const std::wstring working = Exported(1, L"first");
    queue.FileImage(working);
    ASSERT_TRUE(proxy.WaitForCallAtGate(10s));

    const auto before = std::chrono::steady_clock::now();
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
    queue.Begin({kOutDir, 12, true});
    EventsUntil(Waiting(0));
    proxy.CloseGate("ListEntries");  // the pass's first look into the unfiled folder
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

}  // namespace
}  // namespace marvessa
