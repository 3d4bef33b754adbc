#pragma once
// Finding and answering another process's windows from a test.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace marvessa::test {

using namespace std::chrono_literals;

// The top-level windows (owned ones included, hidden ones included) of the process, in Z order.
std::vector<HWND> TopLevelWindows(DWORD processId);

// The first top-level window of the process with exactly this caption; polls until timeout and
// gives nullptr when none appeared.
HWND FindTopLevelWindow(DWORD processId, const std::wstring& caption, std::chrono::milliseconds timeout = 10s);

// The first top-level window of any process with exactly this caption (for a program that
// another one started, such as host-sim's program); polls until timeout, nullptr if none.
HWND FindTopLevelWindowByCaption(const std::wstring& caption, std::chrono::milliseconds timeout = 10s);

DWORD WindowProcessId(HWND window);

// A visible message box (dialog class "#32770") of the process; polls until timeout and gives
// nullptr when none appeared.
HWND FindMessageBox(DWORD processId, std::chrono::milliseconds timeout = 10s);

// A window's text (its caption; for a control, what it shows).
std::wstring WindowText(HWND window);

// Polls until the window's text is that text; false when it was not by the time-out.
bool WaitForWindowText(HWND window, const std::wstring& text, std::chrono::milliseconds timeout);

// The message of a message box: the text of its child with id 0xFFFF.
std::wstring MessageBoxText(HWND messageBox);

// Answers the message box with OK: posts WM_COMMAND IDOK (posted, so the test never waits on it).
void AnswerMessageBox(HWND messageBox);

// Waits until the window no longer exists; false when it is still there after timeout.
bool WaitForWindowGone(HWND window, std::chrono::milliseconds timeout = 10s);

}  // namespace marvessa::test
