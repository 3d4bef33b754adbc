// The host messages through user32: a message is handed to the host's window without waiting for
// its handler, the answer comes back to this thread when the handler has returned (with the wake
// posted), the close's wait is bounded, and a window that is gone answers at once.
#include "platform/win32/host_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace marvessa::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both ids lie in the WM_APP range, which Windows leaves to applications, so no system message can
// be mistaken for them.
constexpr UINT kWake = WM_APP + 7;
constexpr UINT kBusyThenGo = WM_APP + 8;  // posted: the host's thread is busy, then destroys its window

// A host window on a thread of its own, whose handler of the registered message takes its time
// without pumping.
class HostThread {
public:
    // Returns once Run has published the window, so a test can address the host straight away. The
    // thread starts in the body rather than the initialiser list because mutex_, ready_ and
    // window_ are declared after thread_ and must exist before Run touches them.
    explicit HostThread(UINT message) : message_(message) {
        thread_ = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return window_ != nullptr; });
    }
    ~HostThread() {
        // Goes to the thread and not to the window, because kBusyThenGo may have destroyed the
        // window already. GetMessageW then returns 0, Run ends, and the join keeps the members
        // alive until it has.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    // Needs no lock: window_ is written once, before the constructor returns. The handle stays the
    // same after the window is destroyed.
    HWND Window() const { return window_; }
    HostWindow Handle() const { return static_cast<HostWindow>(reinterpret_cast<INT_PTR>(window_)); }
    // Set by the test before it starts a message and read on the host's thread, hence atomic.
    std::atomic<int> handlerMs{0};
    std::vector<std::wstring> Received() {
        const std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null for the messages that arrive while CreateWindowW is still running; those fall
        // through to the default handling.
        auto* self = reinterpret_cast<HostThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == self->message_) {
            wchar_t text[256] = L"";
            if (lParam != 0) {
                // lParam carries a global atom naming the text. The receiver copies the name first
                // and then deletes the atom; with lParam 0 the text stays empty.
                GlobalGetAtomNameW(static_cast<ATOM>(lParam), text, 256);
                GlobalDeleteAtom(static_cast<ATOM>(lParam));
            }
            // Sleeps before taking the lock, so Received() is not held up meanwhile and shows the
            // message only after the delay.
            Sleep(static_cast<DWORD>(self->handlerMs.load()));
            const std::lock_guard<std::mutex> guard(self->mutex_);
            // Number, space, text: wParam 1 without an atom is recorded as "1 ", trailing space
            // included.
            self->received_.push_back(std::to_wstring(wParam) + L" " + text);
            return 0;  // as hosts do: the answer says nothing
        }
        if (self != nullptr && message == kBusyThenGo) {
            Sleep(static_cast<DWORD>(wParam));
            // Only the thread that created a window can destroy it, which is why the test asks for
            // this by a posted message.
            DestroyWindow(window);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    void Run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"HostMessagesTestHost";
        // The result is ignored: the class stays registered for the life of the process, so from
        // the second test on this call fails and CreateWindowW uses the class already there.
        RegisterClassW(&windowClass);
        const HWND window = CreateWindowW(windowClass.lpszClassName, L"host", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                          nullptr, windowClass.hInstance, nullptr);
        // Must come before window_ is published, or a test's first message could reach Proc
        // without its object and go unrecorded.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            // Stored under the same lock as window_, so whoever has seen the window also has a
            // valid thread id for the destructor.
            threadId_ = GetCurrentThreadId();
            window_ = window;
        }
        ready_.notify_all();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        // After kBusyThenGo the window is already gone; otherwise it goes here, on its own thread.
        if (IsWindow(window)) DestroyWindow(window);
    }

    const UINT message_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::vector<std::wstring> received_;
};

// This thread's window, which the wake is posted to.
class WakeWindow {
public:
    WakeWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"HostMessagesTestWake";
        RegisterClassW(&windowClass);
        // A message-only window: it is not shown and exists just to receive posted messages.
        window_ = CreateWindowW(windowClass.lpszClassName, L"wake", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
        // The counter is static and would otherwise carry wakes over from the previous test.
        wakes = 0;
    }
    ~WakeWindow() { DestroyWindow(window_); }
    HWND Handle() const { return window_; }
    // Runs this thread's message loop until a wake has come, at most that long.
    bool PumpUntilWoken(std::chrono::milliseconds within) {
        const auto end = Clock::now() + within;
        // Waits in slices of at most 20 ms, so the deadline is checked even when nothing arrives.
        // A wake counted before the call ends the loop at once.
        while (wakes == 0 && Clock::now() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        return wakes > 0;
    }
    // A plain int is enough, since Proc runs on the thread that made the window, the same one that
    // reads the count.
    static inline int wakes = 0;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kWake) ++wakes;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

class HostMessagesTest : public testing::Test {
protected:
    HostMessagesTest() { messages.SetWake(wake.Handle(), kWake); }
    // Takes the wake target away while its window still exists; the members then go in reverse
    // order: host, wake, messages.
    ~HostMessagesTest() override { messages.SetWake(nullptr, 0); }

    Win32HostMessages messages;
    // Declared before host, whose initialiser reads it.
    const UINT id = messages.RegisterMessage(L"MARVESSA_HOST_MESSAGES_TEST");
    WakeWindow wake;
    HostThread host{id};
};

TEST_F(HostMessagesTest, TheMessageGoesAtOnceAndItsAnswerComesWhenTheHandlerHasReturned) {
    host.handlerMs = 1500;
    const std::uint16_t atom = messages.AddAtom(L"C:\\Xray\\12\\Rtg12_1.dcm");
    const auto before = Clock::now();
    messages.Start({host.Handle(), static_cast<std::uint16_t>(id), 12, atom});
    EXPECT_LT(Clock::now() - before, 250ms) << "the window's thread waited for the host";
    EXPECT_FALSE(messages.TakeAnswer().has_value());
    ASSERT_TRUE(wake.PumpUntilWoken(10s));
    // 100 ms under the handler's 1500, to allow for coarse timers.
    EXPECT_GE(Clock::now() - before, 1400ms) << "answered before the handler returned";
    const std::optional<HostSendResult> answer = messages.TakeAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->answer, HostAnswer::Handled);
    EXPECT_FALSE(messages.TakeAnswer().has_value()) << "taken once";
    EXPECT_EQ(host.Received(), std::vector<std::wstring>{L"12 C:\\Xray\\12\\Rtg12_1.dcm"});
}

TEST_F(HostMessagesTest, TheClosesWaitIsBoundedAndTakesTheAnswerWhenItComes) {
    host.handlerMs = 2000;
    messages.Start({host.Handle(), static_cast<std::uint16_t>(id), 1, 0});
    auto before = Clock::now();
    // The handler needs 2000 ms, so a 300 ms wait has to end empty-handed; the upper bound of 1500
    // shows it did not sit the handler out.
    EXPECT_FALSE(messages.WaitForAnswer(300).has_value());
    const auto waited = Clock::now() - before;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 1500ms);
    const std::optional<HostSendResult> answer = messages.WaitForAnswer(10000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->answer, HostAnswer::Handled);
    // The wait that ran out neither lost the message nor sent it again.
    EXPECT_EQ(host.Received().size(), 1u);
}

TEST_F(HostMessagesTest, MessagesOneAfterAnotherArriveInOrder) {
    for (std::uintptr_t n = 1; n <= 3; ++n) {
        messages.Start({host.Handle(), static_cast<std::uint16_t>(id), n, 0});
        const std::optional<HostSendResult> answer = messages.WaitForAnswer(5000);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->answer, HostAnswer::Handled);
    }
    EXPECT_EQ(host.Received(), (std::vector<std::wstring>{L"1 ", L"2 ", L"3 "}));
}

TEST_F(HostMessagesTest, AWindowThatIsGoneAnswersAtOnce) {
    const HWND gone = CreateWindowW(L"STATIC", L"gone", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    messages.Start({static_cast<HostWindow>(reinterpret_cast<INT_PTR>(gone)), static_cast<std::uint16_t>(id), 1, 0});
    // Taken without pumping or waiting, so the answer must have been stored by Start itself.
    const std::optional<HostSendResult> answer = messages.TakeAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->answer, HostAnswer::WindowGone);
    EXPECT_FALSE(ReachedHost(answer->answer));
}

TEST_F(HostMessagesTest, AWindowThatGoesWithTheMessageInItsQueueIsNotTakenForAnswered) {
    PostMessageW(host.Window(), kBusyThenGo, 800, 0);  // busy for 0.8 s, then the window goes
    // Gives the host's thread time to enter its sleep, so the message started next is still
    // undelivered when the window goes, some 700 ms later.
    Sleep(100);
    messages.Start({host.Handle(), static_cast<std::uint16_t>(id), 1, 0});
    const std::optional<HostSendResult> answer = messages.WaitForAnswer(10000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->answer, HostAnswer::WindowWent);
    EXPECT_TRUE(host.Received().empty());
}

TEST_F(HostMessagesTest, RaisingTheHostsWindowNeverWaitsForItsThread) {
    PostMessageW(host.Window(), kBusyThenGo, 2000, 0);  // the host's thread hangs for 2 s
    Sleep(100);
    const auto before = Clock::now();
    messages.Raise(host.Handle());
    // About 1900 ms of the hang remain when Raise is called, so waiting for that thread would far
    // exceed the bound.
    EXPECT_LT(Clock::now() - before, 500ms);
}

}  // namespace
}  // namespace marvessa::win32
