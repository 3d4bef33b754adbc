#include "support/window_answer_probe.h"

#include <algorithm>

namespace marvessa::test {
namespace {

// Each send waits at most this long; a window that takes longer is sent the next probe at once
// and the wait goes on from the first unanswered one, so Stop never waits longer than this.
constexpr UINT kSendTimeoutMs = 1000;

}  // namespace

WindowAnswerProbe::WindowAnswerProbe(HWND window, std::chrono::milliseconds interval)
    : window_(window), interval_(interval), thread_([this] { Run(); }) {}

WindowAnswerProbe::~WindowAnswerProbe() { Stop(); }

void WindowAnswerProbe::Run() {
    using Clock = std::chrono::steady_clock;
    while (!stop_) {
        const Clock::time_point sent = Clock::now();
        DWORD_PTR result = 0;
        SetLastError(ERROR_SUCCESS);
        const LRESULT ok = SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result);
        const DWORD error = GetLastError();
        const Clock::time_point back = Clock::now();
        const bool timedOut = ok == 0 && back - sent >= std::chrono::milliseconds(kSendTimeoutMs / 2);
        {
            const std::lock_guard lock(mutex_);
            ++figures_.probes;
            if (ok != 0) {
                ++figures_.answered;
                Record(waitOpen_ ? openWaitFrom_ : sent, back);
                waitOpen_ = false;
            } else if (!IsWindow(window_) || error == ERROR_INVALID_WINDOW_HANDLE) {
                figures_.windowGone = true;
                if (waitOpen_) Record(openWaitFrom_, back);
                waitOpen_ = false;
                return;
            } else if (timedOut && !waitOpen_) {  // the wait goes on with the next probe
                openWaitFrom_ = sent;
                waitOpen_ = true;
            }
        }
        if (timedOut) continue;  // a window that is not answering is asked again at once
        const Clock::time_point next = sent + interval_;
        while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(std::min<Clock::duration>(next - Clock::now(), 10ms));
    }
}

void WindowAnswerProbe::Record(std::chrono::steady_clock::time_point waitFrom, std::chrono::steady_clock::time_point until) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - waitFrom);
    if (wait > figures_.longest) {
        figures_.longest = wait;
        figures_.longestFrom = std::chrono::duration_cast<std::chrono::milliseconds>(waitFrom - start_);
    }
}

WindowAnswerFigures WindowAnswerProbe::Figures() const {
    const std::lock_guard lock(mutex_);
    WindowAnswerFigures figures = figures_;
    if (waitOpen_) {  // a wait still open counts up to now
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - openWaitFrom_);
        if (wait > figures.longest) {
            figures.longest = wait;
            figures.longestFrom = std::chrono::duration_cast<std::chrono::milliseconds>(openWaitFrom_ - start_);
        }
    }
    return figures;
}

WindowAnswerFigures WindowAnswerProbe::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
        const WindowAnswerFigures last = Figures();
        const std::lock_guard lock(mutex_);
        figures_ = last;
        waitOpen_ = false;
    }
    return Figures();
}

}  // namespace marvessa::test
