/*
 * Polls the system's top-level windows until one fits or a deadline passes. The searches differ
 * only in the callable they hand to PollFor; each round lists the windows afresh, so one that
 * opens late is still found. WaitForWindowGone turns the same loop round and looks for a window's
 * absence. Text comes through WindowText, which the caption search, WaitForWindowText and
 * MessageBoxText share.
 */
#include "support/window_search.h"

#include <functional>

namespace marvessa::test {

DWORD WindowProcessId(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

namespace {

constexpr auto pollInterval = 20ms;

struct WindowList {
    DWORD processId;
    std::vector<HWND> windows;
};

// Switches the process filter off: with 0 the windows of every process are collected.
constexpr DWORD anyProcess = 0;

BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam) {
    auto* list = reinterpret_cast<WindowList*>(lParam);
    if (list->processId == anyProcess || WindowProcessId(window) == list->processId) list->windows.push_back(window);
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

std::vector<HWND> AllTopLevelWindows(DWORD processId) {
    WindowList list{processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

HWND PollFor(std::chrono::milliseconds timeout, const std::function<HWND()>& find) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The search comes before the look at the clock, so even a zero timeout gets one try.
        if (const HWND found = find()) return found;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        Sleep(static_cast<DWORD>(pollInterval.count()));
    }
}

std::wstring ClassName(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

HWND FindByCaption(DWORD processId, const std::wstring& caption, std::chrono::milliseconds timeout) {
    return PollFor(timeout, [&]() -> HWND {
        for (const HWND window : AllTopLevelWindows(processId)) {
            if (WindowText(window) == caption) return window;
        }
        return nullptr;
    });
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId) {
    return AllTopLevelWindows(processId);
}

HWND FindTopLevelWindow(DWORD processId, const std::wstring& caption, std::chrono::milliseconds timeout) {
    return FindByCaption(processId, caption, timeout);
}

HWND FindTopLevelWindowByCaption(const std::wstring& caption, std::chrono::milliseconds timeout) {
    return FindByCaption(anyProcess, caption, timeout);
}

HWND FindMessageBox(DWORD processId, std::chrono::milliseconds timeout) {
    return PollFor(timeout, [&]() -> HWND {
        for (const HWND window : TopLevelWindows(processId)) {
            // Other standard dialogs have the class #32770 too; the child with id 0xFFFF, which
            // MessageBoxText reads, tells a message box from them.
            if (IsWindowVisible(window) && ClassName(window) == L"#32770" && GetDlgItem(window, 0xFFFF)) return window;
        }
        return nullptr;
    });
}

std::wstring WindowText(HWND window) {
    // WM_GETTEXT crosses processes; the time-out keeps a hung window from stopping the test.
    wchar_t text[4096] = L"";
    DWORD_PTR length = 0;
    // Zero means failure or time-out. The empty result then looks like a window without text, so a
    // search for a non-empty caption passes over it.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &length)) {
        return {};
    }
    // WM_GETTEXT answers with the number of characters copied, the terminator not counted, so at
    // most 4095 here.
    return std::wstring(text, static_cast<std::size_t>(length));
}

bool WaitForWindowText(HWND window, const std::wstring& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (WindowText(window) != text) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(static_cast<DWORD>(pollInterval.count()));
    }
    return true;
}

std::wstring MessageBoxText(HWND messageBox) {
    const HWND text = GetDlgItem(messageBox, 0xFFFF);
    return text ? WindowText(text) : std::wstring();
}

void AnswerMessageBox(HWND messageBox) {
    PostMessageW(messageBox, WM_COMMAND, IDOK, 0);
}

bool WaitForWindowGone(HWND window, std::chrono::milliseconds timeout) {
    // PollFor stops at a non-null handle, so the handle itself stands for "gone" and null for
    // "still there".
    return PollFor(timeout, [&]() -> HWND { return IsWindow(window) ? nullptr : window; }) != nullptr;
}

}  // namespace marvessa::test
