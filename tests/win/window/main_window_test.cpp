#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/general_error.h"
#include "main_window_fixture.h"
#include "platform/win32/com_support.h"

namespace marvessa {
// Sits in the namespace of ControlRect because googletest finds it by argument-dependent lookup; a
// failed comparison then prints readable numbers.
void PrintTo(const ControlRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << "}";
}
}  // namespace marvessa

namespace marvessa::win32::testing_support {
namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return name;
}

// Text longer than 255 characters would be cut, so this suits captions only.
std::wstring TextOf(HWND window) {
    wchar_t text[256]{};
    GetWindowTextW(window, text, 256);
    return text;
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height.
ControlRect ClientRect(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return {0, 0, r.right, r.bottom};
}

// --- The controls as designed ------------------------------------------------------------------

struct ControlCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // characters googletest accepts there.
    const char* name;
    int id;
    int parentId;  // 0: the window itself
    const wchar_t* className;
    DWORD buttonType;  // BS_ type for buttons, else 0
    const wchar_t* caption;
    ControlRect rect;  // at 96 DPI, design client 470 x 102
    // The control's own WS_VISIBLE bit, whatever the state of its parents.
    bool visible;
    friend void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
};

// Places are relative to the parent. The three strips fill the design client height from top to
// bottom: Panel3 takes 0 to 64, ListBox1 the single row at 64, and Panel2 65 to 102.
const ControlCase kControls[] = {
    {"ListBox1", kListBox1Id, 0, L"ListBox", 0, L"", {0, 64, 470, 1}, false},
    {"Panel2", kPanel2Id, 0, L"MarvessaPanel", 0, L"", {0, 65, 470, 37}, true},
    {"Label1", kLabel1Id, kPanel2Id, L"Static", 0, L"Aktuell utdatakatalog:", {8, 4, 386, 13}, true},
    {"Label2", kLabel2Id, kPanel2Id, L"Static", 0, L"Current patientnr:", {8, 21, 386, 13}, true},
    {"CheckBox1", kCheckBox1Id, kPanel2Id, L"Button", BS_AUTOCHECKBOX, L"Del file after copy", {376, 6, 105, 17}, false},
    {"Button7", kButton7Id, kPanel2Id, L"Button", BS_PUSHBUTTON, L"&St\u00E4ng", {394, 1, 75, 35}, true},
    {"Panel3", kPanel3Id, 0, L"MarvessaPanel", 0, L"", {0, 0, 470, 64}, true},
    {"Button4", kButton4Id, kPanel3Id, L"Button", BS_PUSHBUTTON, L"Settings...", {186, 20, 75, 25}, true},
    {"Panel1", kPanel1Id, kPanel3Id, L"MarvessaPanel", 0, L"", {272, 7, 185, 51}, true},
    {"SpeedButton1", kSpeedButton1Id, kPanel1Id, L"Button", BS_AUTOCHECKBOX, L"AutoAcquire", {15, 13, 153, 25}, true},
    {"Button2", kButton2Id, kPanel3Id, L"Button", BS_PUSHBUTTON, L"Acquire", {8, 7, 153, 51}, true},
};

class MainWindowControls : public MainWindowTest, public testing::WithParamInterface<ControlCase> {};

TEST_P(MainWindowControls, HasItsClassCaptionParentPlaceAndVisibility) {
    const ControlCase& c = GetParam();
    const HWND control = Control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(control), c.className);
    if (c.buttonType != 0) {
        EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(c.buttonType));
    }
    EXPECT_EQ(TextOf(control), c.caption);
    EXPECT_EQ(GetParent(control), c.parentId == 0 ? Main() : Control(c.parentId));
    EXPECT_EQ(RectInParent(control), c.rect);
    // Reads the style bit because IsWindowVisible also requires visible parents, and the main
    // window has not been shown here.
    EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowControls, testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, EveryControlUsesTahomaOfHeightMinus11) {
    for (const ControlCase& c : kControls) {
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(Control(c.id), WM_GETFONT, 0, 0));
        if (ClassOf(Control(c.id)) == L"MarvessaPanel") continue;  // panels draw no text
        ASSERT_NE(font, nullptr) << c.name;
        LOGFONTW logFont{};
        GetObjectW(font, sizeof logFont, &logFont);
        EXPECT_STREQ(logFont.lfFaceName, L"Tahoma") << c.name;
        // A negative height asks for the character height without internal leading; this is the
        // value at 96 DPI.
        EXPECT_EQ(logFont.lfHeight, -11) << c.name;
    }
}

TEST_F(MainWindowTest, SpeedButton1IsALatchingToggleOutsideTheTabOrder) {
    const LONG style = GetWindowLongW(Control(kSpeedButton1Id), GWL_STYLE);
    // BS_PUSHLIKE makes a check box look like a push button that stays down while checked.
    EXPECT_NE(style & BS_PUSHLIKE, 0);
    EXPECT_EQ(style & WS_TABSTOP, 0);
    EXPECT_FALSE(window->IsAutoAcquireDown());
}

TEST_F(MainWindowTest, IsAnOwnedResizableWindowWithTheCaptionHiddenAndCentred) {
    EXPECT_EQ(TextOf(Main()), L"Marvessa Sirona Sensorkoppling version 1.0");
    EXPECT_EQ(ClassOf(Main()), L"TfrmVxRTGSironaSensorMain");
    // Creating the window does not show it; that is left to Show.
    EXPECT_FALSE(IsWindowVisible(Main()));
    EXPECT_EQ(ClientRect(Main()), (ControlRect{0, 0, 470, 102}));
    const LONG style = GetWindowLongW(Main(), GWL_STYLE);
    for (const LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
        // Compared with the whole constant because WS_CAPTION consists of two bits; a test for
        // non-zero would pass with only one of them set.
        EXPECT_EQ(style & bit, bit);
    }
    // No taskbar button of its own: owned by the application window, not an app window.
    EXPECT_EQ(GetWindow(Main(), GW_OWNER), application.Handle());
    EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    RECT r;
    GetWindowRect(Main(), &r);
    // One pixel of tolerance covers the rounding when a size or a sum is odd.
    EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    // Window handles have only 32 significant bits even in 64-bit programs, so the narrowing loses
    // nothing.
    EXPECT_EQ(window->WindowHandle(), static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Main())));
}

TEST_F(MainWindowTest, ApplicationWindowCarriesTheTaskbarEntryWithTheTitle) {
    const HWND app = application.Handle();
    EXPECT_EQ(TextOf(app), kApplicationTitle);
    EXPECT_TRUE(IsWindowVisible(app));
    EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
    EXPECT_EQ(GetWindowLongW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    RECT r;
    GetWindowRect(app, &r);
    // The window is visible but has no area: it can hold the taskbar entry without drawing
    // anything on the desktop.
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
}

TEST_F(MainWindowTest, ChildrenFollowTheTabOrder) {
    std::vector<int> order;
    for (HWND parent : {Main(), Control(kPanel2Id), Control(kPanel3Id), Control(kPanel1Id)}) {
        // Walks the siblings in Z order, which is also the order the dialog manager follows for
        // the Tab key.
        for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            order.push_back(GetDlgCtrlID(c));
        }
    }
    const std::vector<int> expected{kListBox1Id,  kPanel2Id,  kPanel3Id,          // the window
                                    kCheckBox1Id, kButton7Id, kLabel1Id, kLabel2Id,  // Panel2
                                    kButton4Id,   kPanel1Id,  kButton2Id,             // Panel3
                                    kSpeedButton1Id};                                 // Panel1
    EXPECT_EQ(order, expected);

    ShowAndSettle();
    // ListBox1 and CheckBox1 come earlier in the order but are hidden, so focus passes over them.
    EXPECT_EQ(GetFocus(), Control(kButton7Id));  // the first visible control in the tab order
    EXPECT_EQ(GetNextDlgTabItem(Main(), Control(kButton7Id), FALSE), Control(kButton4Id));
    EXPECT_EQ(GetNextDlgTabItem(Main(), Control(kButton4Id), FALSE), Control(kButton2Id));
    // Tab wraps from the last stop to the first. SpeedButton1 is never reached because it has no
    // WS_TABSTOP.
    EXPECT_EQ(GetNextDlgTabItem(Main(), Control(kButton2Id), FALSE), Control(kButton7Id));
    window->ShowListBox();
    // Once visible, the list is the first stop in the order, so the wrap from Button2 now ends
    // there instead of at Button7.
    EXPECT_EQ(GetNextDlgTabItem(Main(), Control(kButton2Id), FALSE), Control(kListBox1Id));
}

// Takes the first tooltip window of the thread; returning FALSE ends the enumeration.
BOOL CALLBACK FindTooltip(HWND w, LPARAM found) {
    if (ClassOf(w) != TOOLTIPS_CLASSW) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

TEST_F(MainWindowTest, Button7HasItsTooltipAndCheckBox1ItsHint) {
    ShowAndSettle();  // the tooltip is made once the window has been drawn
    HWND tooltip = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindTooltip, reinterpret_cast<LPARAM>(&tooltip));
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(GetWindow(tooltip, GW_OWNER), Main());
    auto textFor = [&](int id) {
        wchar_t text[128]{};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // A tool is identified by hwnd and uId together. The main window is the hwnd even though
        // both controls sit inside Panel2, and a mismatch would leave the text empty.
        tool.hwnd = Main();
        tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
        tool.lpszText = text;
        // The 128 is the size of the text buffer in characters and has to match the array above.
        SendMessageW(tooltip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
        return std::wstring(text);
    };
    EXPECT_EQ(textFor(kButton7Id), L"St\u00E4nger Tovanel");
    // The hint is registered even though CheckBox1 is hidden.
    EXPECT_EQ(textFor(kCheckBox1Id), L"After copying file, delete source file");
}

struct PictureCase {
    const char* name;
    int buttonId;
    int width;
    int height;
    // The edge of the button on which the picture sits, as a BUTTON_IMAGELIST_ALIGN_ value.
    UINT alignment;
    POINT opaque;  // a pixel of the drawing itself
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class ButtonPictures : public MainWindowTest, public testing::WithParamInterface<PictureCase> {};

// Checks the image list attached to each button, then draws its picture and samples three pixels
// to prove which parts are transparent.
TEST_P(ButtonPictures, SitBesideTheCaptionWithTheBottomLeftColourTransparent) {
    const PictureCase& c = GetParam();
    BUTTON_IMAGELIST settings{};
    ASSERT_TRUE(SendMessageW(Control(c.buttonId), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&settings)));
    ASSERT_NE(settings.himl, nullptr);
    EXPECT_EQ(settings.uAlign, c.alignment);
    int width = 0, height = 0;
    ImageList_GetIconSize(settings.himl, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);

    // Drawn onto a known background, the transparent colour lets the background through.
    constexpr COLORREF background = RGB(1, 2, 3);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context because a new memory context holds a monochrome bitmap, and a
    // bitmap compatible with that could not keep the colours.
    const HBITMAP target = CreateCompatibleBitmap(screen, c.width, c.height);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ previous = SelectObject(dc, target);
    const RECT all{0, 0, c.width, c.height};
    const HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ASSERT_TRUE(ImageList_Draw(settings.himl, 0, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(dc, 0, c.height - 1), background) << "bottom-left is transparent";
    EXPECT_EQ(GetPixel(dc, 0, 0), background) << "so is the top-left, of the same colour";
    EXPECT_NE(GetPixel(dc, c.opaque.x, c.opaque.y), background) << "the drawing is opaque";
    // A bitmap cannot be deleted while it is selected into a context, so the previous one goes
    // back first.
    SelectObject(dc, previous);
    DeleteObject(target);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonPictures,
                         testing::Values(PictureCase{"Close", kButton7Id, 16, 16, BUTTON_IMAGELIST_ALIGN_LEFT, {8, 8}},
                                         PictureCase{"Acquire", kButton2Id, 76, 40, BUTTON_IMAGELIST_ALIGN_RIGHT,
                                                     {20, 20}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Behaviour of the view -------------------------------------------------------------------

TEST_F(MainWindowTest, FirstShowRunsFormShowOnceAndLeavesTheListNoHeight) {
    window->Show();
    // The second call proves that FormShow belongs to the first showing only.
    window->Show();
    EXPECT_EQ(events.Count("FormShow"), 1);
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_EQ(window->Panel2Height(), 37);
    EXPECT_EQ(window->Panel3Height(), 64);
    // The fixture's FormShow sets the height to 37 + 64 = 101, one less than the design's 102. The
    // missing row is the one the list had.
    EXPECT_EQ(ClientRect(Main()), (ControlRect{0, 0, 470, 101}));
    EXPECT_FALSE(IsWindowVisible(Control(kListBox1Id)));
    // With no list in between, Panel2 moves up from 65 to 64, directly below Panel3.
    EXPECT_EQ(RectInParent(Control(kPanel2Id)), (ControlRect{0, 64, 470, 37}));
}

TEST_F(MainWindowTest, SetClientHeightChangesOnlyTheHeight) {
    ShowAndSettle();
    RECT before;
    GetWindowRect(Main(), &before);
    // The two strips keep their heights and the list receives the remaining 300: it spans 64 to
    // 364, and Panel2 follows from 364 to 401.
    window->SetClientHeight(37 + 64 + 300);
    RECT after;
    GetWindowRect(Main(), &after);
    EXPECT_EQ(ClientRect(Main()), (ControlRect{0, 0, 470, 401}));
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    window->ShowListBox();
    EXPECT_TRUE(IsWindowVisible(Control(kListBox1Id)));
    EXPECT_EQ(RectInParent(Control(kListBox1Id)), (ControlRect{0, 64, 470, 300}));
    EXPECT_EQ(RectInParent(Control(kPanel2Id)), (ControlRect{0, 364, 470, 37}));
    // Button7's place is relative to Panel2, so it stays the same while the panel moves down.
    EXPECT_EQ(RectInParent(Control(kButton7Id)), (ControlRect{394, 1, 75, 35}));
}

TEST_F(MainWindowTest, ResizingByHandKeepsTheStripsDocked) {
    ShowAndSettle();
    RECT r;
    GetWindowRect(Main(), &r);
    // The frame stays the same size, so the client area grows by the same amounts: 470 + 130 = 600
    // wide and 101 + 200 = 301 high.
    SetWindowPos(Main(), nullptr, 0, 0, r.right - r.left + 130, r.bottom - r.top + 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(RectInParent(Control(kPanel3Id)), (ControlRect{0, 0, 600, 64}));
    EXPECT_EQ(RectInParent(Control(kPanel2Id)), (ControlRect{0, 301 - 37, 600, 37}));
    EXPECT_EQ(RectInParent(Control(kListBox1Id)), (ControlRect{0, 64, 600, 200}));
    // Button7 keeps its distance from the right edge: 394 + 130 = 524.
    EXPECT_EQ(RectInParent(Control(kButton7Id)), (ControlRect{524, 1, 75, 35}));
}

TEST_F(MainWindowTest, AppendLogLineAddsALastLineAndSelectsIt) {
    const HWND list = Control(kListBox1Id);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
    for (const wchar_t* line : {L"first", L"second", L"Error in ShowSettings: no control"}) window->AppendLogLine(line);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    // The index counts from zero, so 2 is the third and newest line.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    wchar_t text[64]{};
    SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"Error in ShowSettings: no control");
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"first");  // not sorted
}

TEST_F(MainWindowTest, LabelsTakeTheirCaptions) {
    // The ampersand in the path must come back single and unchanged in the window's text.
    window->SetLabel1Caption(L"Outdir: C:\\R&D\\Xray\\");
    window->SetLabel2Caption(L"Patientnr: 123");
    EXPECT_EQ(TextOf(Control(kLabel1Id)), L"Outdir: C:\\R&D\\Xray\\");
    EXPECT_EQ(TextOf(Control(kLabel2Id)), L"Patientnr: 123");
}

TEST_F(MainWindowTest, SpeedButton1FlipsBeforeItsHandlerReadsIt) {
    ShowAndSettle();
    std::vector<bool> seen;
    // Records the state as seen from inside the handler. If the button flipped only afterwards,
    // the list would read false, true.
    events.onSpeedButton1Click = [&] { seen.push_back(window->IsAutoAcquireDown()); };
    PostMessageW(Control(kSpeedButton1Id), BM_CLICK, 0, 0);
    // Waiting for the first click before posting the second keeps the two recorded states apart.
    ASSERT_TRUE(PumpUntil(Main(), [&] { return seen.size() == 1; }));
    PostMessageW(Control(kSpeedButton1Id), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(Main(), [&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    window->SetAutoAcquireDown(true);  // set by the program: no click
    // Gives a wrongly raised click time to arrive before the count is checked.
    PumpFor(Main(), 100);
    EXPECT_TRUE(window->IsAutoAcquireDown());
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(MainWindowTest, TimerTicksOnlyWhileEnabled) {
    EXPECT_FALSE(window->IsTimerEnabled());
    window->SetTimerEnabled(true);
    EXPECT_TRUE(window->IsTimerEnabled());
    // Two ticks show that the timer repeats and does not fire just once.
    ASSERT_TRUE(PumpUntil(Main(), [&] { return events.Count("Timer1Timer") >= 2; }));
    window->SetTimerEnabled(false);
    EXPECT_FALSE(window->IsTimerEnabled());
    // Counted after the timer is switched off, so any tick during the following 400 ms makes the
    // comparison fail.
    const int ticks = events.Count("Timer1Timer");
    PumpFor(Main(), 400);
    EXPECT_EQ(events.Count("Timer1Timer"), ticks);
}

TEST_F(MainWindowTest, TheHostRetryTimerFiresOnceAndTheHostsAnswerReachesTheForm) {
    window->StartHostRetryTimer(150);
    ASSERT_TRUE(PumpUntil(Main(), [&] { return events.Count("HostRetryDue") == 1; }));
    PumpFor(Main(), 400);
    EXPECT_EQ(events.Count("HostRetryDue"), 1) << "once per start";
    PostMessageW(Main(), kHostAnsweredMessage, 0, 0);
    EXPECT_TRUE(PumpUntil(Main(), [&] { return events.Count("HostAnswered") == 1; }));
}

TEST_F(MainWindowTest, ButtonsReachTheirHandlers) {
    ShowAndSettle();
    PostMessageW(Control(kButton2Id), BM_CLICK, 0, 0);
    PostMessageW(Control(kButton4Id), BM_CLICK, 0, 0);
    // Button2's click was posted first to the same thread, so it has been handled by the time
    // Button4's is counted, and its count needs no wait of its own.
    ASSERT_TRUE(PumpUntil(Main(), [&] { return events.Count("Button4Click") == 1; }));
    EXPECT_EQ(events.Count("Button2Click"), 1);
    EXPECT_EQ(events.Count("Button7Click"), 0);
}

TEST_F(MainWindowTest, CloseButtonClosesThroughFormCloseAndEndsTheLoop) {
    // The click handler asks the window to close, which must lead through FormClose to the
    // window's destruction and so to the end of the loop.
    events.onButton7Click = [&] { window->Close(); };
    ShowAndSettle();
    PostMessageW(Control(kButton7Id), BM_CLICK, 0, 0);
    EXPECT_EQ(window->RunMessageLoop(), 0);
    EXPECT_EQ(window->Handle(), nullptr);
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(events.calls.size(), 2u);
    EXPECT_EQ(events.calls[events.calls.size() - 2], "Button7Click");
    EXPECT_EQ(events.calls.back(), "FormClose");
}

TEST_F(MainWindowTest, TitleBarCloseRunsFormCloseAndDestroysTheWindow) {
    ShowAndSettle();
    window->SetTimerEnabled(true);
    // Kept in a local because the window object gives up its handle on closing, and the check
    // below needs the old value.
    const HWND main = Main();
    PostMessageW(main, WM_CLOSE, 0, 0);
    window->RunMessageLoop();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(events.Count("FormClose"), 1);
    EXPECT_FALSE(window->IsTimerEnabled());
}

TEST_F(MainWindowTest, EscapeDoesNotCloseTheWindow) {
    ShowAndSettle();
    // The dialog manager turns the Escape key into this command; sending it directly makes the
    // test independent of keyboard focus.
    SendMessageW(Main(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(Main()));
    EXPECT_EQ(events.Count("FormClose"), 0);
}

// --- The ways Windows ends a program -----------------------------------------------------------

TEST_F(MainWindowTest, TheSessionQuestionIsOnlyAnswered) {
    ShowAndSettle();
    for (const bool mayEnd : {true, false}) {
        events.sessionMayEnd = mayEnd;
        // The value returned by SendMessageW is the window's answer to Windows, so it must follow
        // what the form says.
        EXPECT_EQ(SendMessageW(Main(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), mayEnd ? TRUE : FALSE);
    }
    // A wParam of FALSE means the session does not end after all, so nothing may be closed.
    SendMessageW(Main(), WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP);
    EXPECT_EQ(events.Count("SessionEndQueried"), 2);
    EXPECT_EQ(events.Count("SessionEndCancelled"), 1);
    EXPECT_EQ(events.Count("FormClose"), 0);
    EXPECT_TRUE(IsWindow(Main()));
}

TEST_F(MainWindowTest, TheSessionsEndSentFromElsewhereClosesAndEndsTheWaitingLoop) {
    ShowAndSettle();
    const HWND main = Main();
    // Both flags are shared between the test's thread and the sending thread, hence atomic.
    std::atomic<bool> loopEnded{false};
    std::atomic<bool> loopWokenByTheTest{false};
    // Sent from another thread, as Windows sends it: handled while the loop waits in GetMessageW.
    std::thread session([&] {
        // Gives the main thread time to enter its loop and start waiting.
        Sleep(300);
        // A send to another thread's window returns only once that thread has handled it, so the
        // closing is done before the polling starts.
        SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        // Polls for up to 60 x 50 ms = 3 s and stops early when the loop has ended.
        for (int i = 0; i < 60 && !loopEnded; ++i) Sleep(50);
        if (!loopEnded) {
            loopWokenByTheTest = true;
            PostThreadMessageW(GetWindowThreadProcessId(main, nullptr), WM_NULL, 0, 0);
        }
    });
    const int exitCode = window->RunMessageLoop();
    // Set before the join so that the polling thread can finish at once.
    loopEnded = true;
    // Needed before the thread object goes out of scope, since destroying a joinable std::thread
    // ends the program.
    session.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(loopWokenByTheTest) << "the loop went on waiting after the window was gone";
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(events.Count("SessionEnds"), 1);
    EXPECT_EQ(events.Count("FormClose"), 1);
}

TEST_F(MainWindowTest, AQuitBeforeTheWindowClosedRunsTheClosingAndGivesItsCode) {
    ShowAndSettle();
    const HWND main = Main();
    // Puts a quit in the queue while the window is still open, so the loop itself has to run the
    // closing before it returns the code 5.
    PostQuitMessage(5);
    EXPECT_EQ(window->RunMessageLoop(), 5);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(events.Count("QuitReceived"), 1);
    EXPECT_EQ(events.quitExitCode, 5);
    EXPECT_EQ(events.Count("FormClose"), 1);
    MSG quit;
    // PM_REMOVE also takes the quit out of the queue; left there, it would end the message loop of
    // a later test on this thread.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // left for an outer loop
}

TEST_F(MainWindowTest, AnUnboundWindowCallsNoForm) {
    // Without its binding the window has no one to ask, so it must answer and close by itself.
    binding.reset();
    ShowAndSettle();
    // With no form to object, the session may end.
    EXPECT_EQ(SendMessageW(Main(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    PostMessageW(Control(kButton2Id), BM_CLICK, 0, 0);
    PostMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window->RunMessageLoop(), 0);
    EXPECT_EQ(window->Handle(), nullptr);
    EXPECT_TRUE(events.calls.empty()) << testing::PrintToString(events.calls);
}

// --- Errors at the window's boundary ---------------------------------------------------------

struct ThrownCase {
    const char* name;
    std::function<void()> thrower;
    std::wstring shown;
    friend void PrintTo(const ThrownCase& c, std::ostream* os) { *os << c.name; }
};

class HandlerErrors : public MainWindowTest, public testing::WithParamInterface<ThrownCase> {};

TEST_P(HandlerErrors, GoToTheTopLevelErrorBoxAndTheProgramGoesOn) {
    ShowAndSettle();
    // The handler runs inside the window procedure, where an exception must be caught before it
    // can unwind into the system's code.
    events.onButton4Click = GetParam().thrower;
    PostMessageW(Control(kButton4Id), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(Main(), [&] { return dialogs.errors.size() == 1; }));
    EXPECT_EQ(dialogs.errors[0], GetParam().shown);
    // The window lives on and keeps answering.
    events.onButton4Click = nullptr;
    PostMessageW(Control(kButton4Id), BM_CLICK, 0, 0);
    // The count of 2 includes the click whose handler threw: the call is recorded even when the
    // handler fails.
    ASSERT_TRUE(PumpUntil(Main(), [&] { return events.Count("Button4Click") == 2; }));
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

// The box ends the message with a full stop, except where the text already ends in a parenthesis.
// The thrown 42 is no exception object and carries no text, so it gets the general wording.
INSTANTIATE_TEST_SUITE_P(
    Table, HandlerErrors,
    testing::Values(
        ThrownCase{"RuntimeErrorGetsAFullStop", [] { throw std::runtime_error("Access violation"); }, L"Access violation."},
        ThrownCase{"TextEndingInParenthesisKeepsIt", [] { throw std::runtime_error("failed (code 5)"); }, L"failed (code 5)"},
        ThrownCase{"GeneralErrorShowsItsMessage", [] { throw GeneralError(L"Unable to generate temporary path"); },
                   L"Unable to generate temporary path."},
        ThrownCase{"AnythingElse", [] { throw 42; }, L"Unknown error."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindowCreation, AFailureRaisesTheSystemsText) {
    RecordingDialogs dialogs;
    // Clears any earlier error, so the code behind the expected text can only come from the failed
    // creation.
    SetLastError(0);
    try {
        // Only the owner is invalid here, so it is what makes the creation fail; the constructor
        // must throw rather than leave a window object without a window.
        MainWindow window(GetModuleHandleW(nullptr), reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FF0)), dialogs);
        FAIL() << "a window with an owner that is no window was created";
    } catch (const GeneralError& error) {
        EXPECT_EQ(error.Message(), HResultText(static_cast<HRESULT>(ERROR_INVALID_WINDOW_HANDLE)));
    }
}

TEST_F(MainWindowTest, AFailingFormCloseIsReportedAndTheWindowStillCloses) {
    events.onFormClose = [] { throw std::runtime_error("close failed"); };
    ShowAndSettle();
    PostMessageW(Main(), WM_CLOSE, 0, 0);
    window->RunMessageLoop();
    EXPECT_EQ(window->Handle(), nullptr);
    // Comparing the whole list also proves that the failure is reported only once.
    EXPECT_EQ(dialogs.errors, (std::vector<std::wstring>{L"close failed."}));
}

TEST_F(MainWindowTest, AFailingTickIsReportedAndTheTimerRuns) {
    int ticks = 0;
    events.onTimer = [&] {
        // Only the first tick throws. A second one arriving proves that the timer survived the
        // error, and the single reported message that later ticks ran cleanly.
        if (++ticks == 1) throw std::logic_error("tick");
    };
    window->SetTimerEnabled(true);
    ASSERT_TRUE(PumpUntil(Main(), [&] { return ticks >= 2; }));
    EXPECT_EQ(dialogs.errors, (std::vector<std::wstring>{L"tick."}));
}

// --- DPI -----------------------------------------------------------------------------------------

TEST_F(MainWindowTest, DpiChangeTakesTheSuggestedRectangleAndScalesTheLayout) {
    ShowAndSettle();
    // Left, top, right and bottom in screen coordinates, giving an outer size of 740 x 210.
    RECT suggested{100, 80, 100 + 740, 80 + 210};
    // Both halves of wParam carry the new DPI, here 144 / 96 = 1.5 times the design size.
    SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT r;
    GetWindowRect(Main(), &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right - r.left, 740);
    EXPECT_EQ(r.bottom - r.top, 210);
    RECT client;
    GetClientRect(Main(), &client);
    // Computed from the real client area because the thickness of the frame depends on the system,
    // so the places that follow the window's size cannot be written as fixed numbers.
    const MainWindowLayout expected = LayoutMainWindow(144, client.right, client.bottom);
    // Halves round up: 37 x 1.5 = 55.5 becomes 56, while 64 x 1.5 is exactly 96.
    EXPECT_EQ(window->Panel2Height(), 56);
    EXPECT_EQ(window->Panel3Height(), 96);
    // Each value is scaled by itself from 8, 7, 153 x 51: 12, 10.5 to 11, 229.5 to 230 and 76.5 to
    // 77.
    EXPECT_EQ(RectInParent(Control(kButton2Id)), (ControlRect{12, 11, 230, 77}));
    EXPECT_EQ(RectInParent(Control(kPanel1Id)), expected.panel1);
    EXPECT_EQ(RectInParent(Control(kSpeedButton1Id)), expected.speedButton1);
    EXPECT_EQ(RectInParent(Control(kButton7Id)), expected.button7);
    EXPECT_EQ(RectInParent(Control(kPanel2Id)), expected.panel2);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control(kButton4Id), WM_GETFONT, 0, 0)), sizeof font, &font);
    // The font scales from its height at 96 DPI: 11 x 1.5 = 16.5, rounded to 17 and kept negative.
    EXPECT_EQ(font.lfHeight, -17);
    BUTTON_IMAGELIST settings{};
    SendMessageW(Control(kButton2Id), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&settings));
    int width = 0, height = 0;
    ImageList_GetIconSize(settings.himl, &width, &height);
    // The picture grows with the button: 76 x 1.5 = 114 and 40 x 1.5 = 60.
    EXPECT_EQ(width, 114);
    EXPECT_EQ(height, 60);
}

}  // namespace
}  // namespace marvessa::win32::testing_support
