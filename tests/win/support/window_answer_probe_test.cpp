// The window answer probe: it must see how long a window left its WM_NULL unanswered, a wait
// longer than one send's time-out included, and notice a window that is destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/window_answer_probe.h"

namespace marvessa::test {
namespace {

constexpr UINT kFreeze = WM_APP + 1;  // wParam: milliseconds the window's thread stays away
constexpr UINT kGoAway = WM_APP + 2;  // the window destroys itself

LRESULT CALLBACK ProbedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFreeze) {
        Sleep(static_cast<DWORD>(wParam));
        return 0;
    }
    if (message == kGoAway) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window on a thread of its own, with a message loop, as another program's main window.
class ProbedWindow {
public:
    ProbedWindow() : thread_([this] { Run(); }) {
        while (window_ == nullptr && !failed_) Sleep(5);
    }
    ~ProbedWindow() {
        if (IsWindow(window_)) PostMessageW(window_, kGoAway, 0, 0);
        thread_.join();
    }
    HWND Handle() const { return window_; }

private:
    void Run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ProbedWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"WindowAnswerProbeTestWindow";
        RegisterClassW(&windowClass);  // a second registration fails harmlessly
        const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"probed", WS_OVERLAPPED, 0, 0, 100, 100,
                                            nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr) {
            failed_ = true;
            return;
        }
        window_ = window;
        MSG message;
        while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }

    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

struct FreezeCase {
    const char* name;
    DWORD freezeMs;  // 0: the window never stays away
};

void PrintTo(const FreezeCase& freeze, std::ostream* out) { *out << freeze.name; }

class WindowAnswerProbeTest : public testing::TestWithParam<FreezeCase> {};

TEST_P(WindowAnswerProbeTest, KeepsTheLongestWaitForAnAnswer) {
    ProbedWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    WindowAnswerProbe probe(window.Handle());
    Sleep(300);
    if (GetParam().freezeMs > 0) {
        PostMessageW(window.Handle(), kFreeze, GetParam().freezeMs, 0);
        Sleep(GetParam().freezeMs);
    }
    Sleep(500);
    const WindowAnswerFigures figures = probe.Stop();

    EXPECT_GE(figures.probes, 8) << "about one probe every 50 ms";
    EXPECT_GE(figures.answered, 6);
    EXPECT_FALSE(figures.windowGone);
    if (GetParam().freezeMs == 0) {
        EXPECT_EQ(figures.answered, figures.probes);
    } else {
        // Every probe sent while the window stayed away waited for its end: the longest wait is
        // nearly all of it (a probe goes out within 50 ms of the freeze's start).
        EXPECT_GE(figures.longest.count(), static_cast<long long>(GetParam().freezeMs) - 100);
        EXPECT_LT(figures.longest.count(), static_cast<long long>(GetParam().freezeMs) + 2000) << "waits added up";
        EXPECT_GE(figures.longestFrom.count(), 200) << "the wait began before the freeze";
    }
    // A figure read after Stop stays as it was.
    EXPECT_EQ(probe.Stop().longest, figures.longest);
}

INSTANTIATE_TEST_SUITE_P(Freezes, WindowAnswerProbeTest,
                         testing::Values(FreezeCase{"answers_at_once", 0}, FreezeCase{"shorter_than_one_send", 600},
                                         FreezeCase{"longer_than_several_sends", 3500}),
                         [](const testing::TestParamInfo<FreezeCase>& info) { return std::string(info.param.name); });

TEST(WindowAnswerProbe, StopsProbingAWindowThatWasDestroyed) {
    ProbedWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    WindowAnswerProbe probe(window.Handle());
    Sleep(200);
    PostMessageW(window.Handle(), kGoAway, 0, 0);
    Sleep(300);
    const int probesAfterGone = probe.Figures().probes;
    Sleep(300);
    const WindowAnswerFigures figures = probe.Stop();
    EXPECT_TRUE(figures.windowGone);
    EXPECT_EQ(figures.probes, probesAfterGone) << "probed on after the window was gone";
    EXPECT_GE(figures.answered, 1);
}

}  // namespace
}  // namespace marvessa::test
