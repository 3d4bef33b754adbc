#pragma once
// How long a window (of another process too) takes to answer: from a thread of its own, the
// probe sends the window WM_NULL with SendMessageTimeoutW about every 50 ms and keeps the longest
// wait for an answer and the number of answers, until it is stopped.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace marvessa::test {

using namespace std::chrono_literals;

struct WindowAnswerFigures {
    // The longest time the window left a WM_NULL unanswered: from the send of the first probe it
    // did not answer at once to its next answer (a wait still open when the probe stops counts up
    // to then).
    std::chrono::milliseconds longest{0};
    std::chrono::milliseconds longestFrom{0};  // when that wait began, from the probe's start
    int probes = 0;                            // probes sent
    int answered = 0;                          // probes the window answered
    bool windowGone = false;                   // the window was destroyed while probed
};

class WindowAnswerProbe {
public:
    // Starts probing at once.
    explicit WindowAnswerProbe(HWND window, std::chrono::milliseconds interval = 50ms);
    ~WindowAnswerProbe();  // stops
    WindowAnswerProbe(const WindowAnswerProbe&) = delete;
    WindowAnswerProbe& operator=(const WindowAnswerProbe&) = delete;

    // The figures so far, while the probe goes on.
    WindowAnswerFigures Figures() const;
    // Stops the probe (within about a second) and gives the figures; later calls give the same.
    WindowAnswerFigures Stop();

private:
    void Run();
    void Record(std::chrono::steady_clock::time_point waitFrom, std::chrono::steady_clock::time_point until);

    const HWND window_;
    const std::chrono::milliseconds interval_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    WindowAnswerFigures figures_;
    // The send of the first probe of a wait still open, if one is.
    std::chrono::steady_clock::time_point openWaitFrom_{};
    bool waitOpen_ = false;
    std::thread thread_;  // last: starts once everything above is set up
};

}  // namespace marvessa::test
