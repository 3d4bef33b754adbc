/*
 * Checks the title, text, icon and owner of the message boxes that Win32Dialogs opens. A box
 * blocks the thread that opens it, so each test starts a timer first. The box's own message loop
 * then runs the timer callback, which copies what it sees into a shared record and answers the
 * box. Only after that does the Show call return, and the test compares the record with what it
 * expects.
 */
#include "platform/win32/dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "main_window_fixture.h"

namespace marvessa::win32::testing_support {
namespace {

// What a message box showed, read while it is open; the box is then answered with OK.
struct SeenBox {
    std::wstring title;
    std::wstring text;
    HWND owner = nullptr;
    bool ownerEnabled = true;  // while the box was open
    HICON icon = nullptr;
};
// Global because a timer procedure receives no context pointer. The callback runs on the test's
// own thread, inside the box's message loop, so no lock is needed.
SeenBox seen;

// Stops at the first visible window of the system's dialog class. A class name too long for the
// buffer is cut to 15 characters, which still cannot equal the 6 of #32770.
BOOL CALLBACK FindMessageBox(HWND w, LPARAM found) {
    wchar_t name[16]{};
    GetClassNameW(w, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(w)) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

void CALLBACK ReadAndAnswerBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, reinterpret_cast<LPARAM>(&box));
    // A tick that comes before the box is up leaves the timer running, so the next one tries
    // again.
    if (box == nullptr) return;
    KillTimer(nullptr, timer);
    wchar_t text[256]{};
    GetWindowTextW(box, text, 256);
    seen.title = text;
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    seen.text = text;
    seen.owner = GetWindow(box, GW_OWNER);
    // Has to be read now, since the owner is enabled again once the box has closed.
    seen.ownerEnabled = IsWindowEnabled(seen.owner) != FALSE;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            seen.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        }
    }
    // Posted rather than sent, so that this callback finishes before the box acts on the answer.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

class Win32DialogsTest : public MainWindowTest {
protected:
    // Clears what an earlier test left in the global record.
    Win32DialogsTest() { seen = {}; }
    // Must come before the Show call, which does not return until the box is answered. Without a
    // window the system picks the timer's id and passes it to the callback, which uses it to stop
    // the timer.
    void Answering() { SetTimer(nullptr, 0, 50, ReadAndAnswerBox); }
    Win32Dialogs boxes{application.Handle(), kApplicationTitle};
};

TEST_F(Win32DialogsTest, WarningIsOwnedByTheActiveWindowAndTitledInformation) {
    ShowAndSettle();
    ASSERT_EQ(GetActiveWindow(), Main());
    Answering();
    boxes.ShowWarning(L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!");
    EXPECT_EQ(seen.title, L"Information");
    EXPECT_EQ(seen.text, L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!");
    EXPECT_EQ(seen.owner, Main());
    // System icons are shared, so loading the same one again gives a handle that can be compared.
    EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_WARNING));
}

TEST_F(Win32DialogsTest, WithoutAnActiveWindowTheApplicationWindowOwnsTheBox) {
    SetActiveWindow(nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr);
    Answering();
    boxes.ShowWarning(L"Invalid parameter!\r\rRestart the application with a valid parameter!");
    EXPECT_EQ(seen.owner, application.Handle());
    EXPECT_EQ(seen.text, L"Invalid parameter!\r\rRestart the application with a valid parameter!");
}

TEST_F(Win32DialogsTest, OnceTheMainWindowIsKnownItOwnsEveryBoxEvenWithAnotherWindowActive) {
    ShowAndSettle();
    boxes.SetMainWindow(Main());
    // Despite its caption, this window belongs to the test's own thread; GetActiveWindow reports
    // only windows of the calling thread's queue.
    const HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                       100, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    ASSERT_EQ(GetActiveWindow(), other);
    for (const bool warning : {true, false}) {
        // The constructor clears the record once per test, but this test opens two boxes, and the
        // second must not pass on what the first left.
        seen = {};
        Answering();
        if (warning) {
            boxes.ShowWarning(L"An error occurred while copying the file");
        } else {
            boxes.ShowError(L"Access violation.");
        }
        EXPECT_EQ(seen.owner, Main());
        EXPECT_FALSE(seen.ownerEnabled);  // the main window cannot be used while the box is open
        EXPECT_TRUE(IsWindowEnabled(Main()));
    }
    DestroyWindow(other);
}

TEST_F(Win32DialogsTest, ErrorIsTitledWithTheApplicationTitle) {
    ShowAndSettle();
    Answering();
    boxes.ShowError(L"Unable to generate temporary path.");
    EXPECT_EQ(seen.title, kApplicationTitle);
    EXPECT_EQ(seen.text, L"Unable to generate temporary path.");
    EXPECT_EQ(seen.owner, Main());
    EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_ERROR));
}

}  // namespace
}  // namespace marvessa::win32::testing_support
