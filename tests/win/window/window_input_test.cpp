// Real input through the X server (xdotool), and what the window really paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "main_window_fixture.h"
#include "platform/win32/window_shift_state.h"
#include "platform/win32/window_panel.h"

namespace marvessa::win32::testing_support {
namespace {

// The input tests show the window, send a press or key with xdotool and then let the queued
// messages run, because the thread handles none while it waits for xdotool to end. What arrived is
// read from the recorded events. A table of cases checks the shift state worked out from a mouse
// message and needs no window. The painting tests change the window, pump so that it can repaint,
// and compare captured pixels with the expected colours. The screenshot test also saves pictures,
// yet passes when none could be written.
std::wstring Xdotool(const std::wstring& arguments) { return L"/usr/bin/xdotool " + arguments; }

// Gives one xdotool subcommand without a trailing space, so it can be chained with others in a
// single run: the point 120,45 becomes "mousemove 120 45".
std::wstring MoveTo(POINT p) { return L"mousemove " + std::to_wstring(p.x) + L" " + std::to_wstring(p.y); }

// --- The mouse-down on Acquire with real X input ---------------------------------------------

TEST_F(MainWindowTest, CtrlAltRightPressOnAcquireGivesExactlyAltCtrlRight) {
    ShowAndSettle();
    // One xdotool run holds both keys, moves, clicks and lets go, so the modifiers are down at the
    // press and released again before the next test.
    ASSERT_TRUE(RunUnixProgram(Xdotool(L"keydown ctrl+alt " + MoveTo(ScreenCentre(kButton2Id)) +
                                       L" click 3 keyup ctrl+alt")));
    ASSERT_TRUE(PumpUntil(Main(), [&] { return !events.mouseDowns.empty(); }));
    // Pumps on after the first press, so that a second press or a late click would still be
    // recorded and fail the checks below.
    PumpFor(Main(), 200);
    EXPECT_EQ(events.mouseDowns, (std::vector<ShiftState>{ssAlt | ssCtrl | ssRight}));
    EXPECT_EQ(events.mouseDowns[0], 22);
    EXPECT_EQ(events.Count("Button2Click"), 0) << "a right press does not click the button";
}

TEST_F(MainWindowTest, PlainLeftClickOnAcquireGivesLeftThenClick) {
    ShowAndSettle();
    ASSERT_TRUE(RunUnixProgram(Xdotool(MoveTo(ScreenCentre(kButton2Id)) + L" click 1")));
    // The click is the last event expected, so once it is counted the mouse-down must already be
    // in the record.
    ASSERT_TRUE(PumpUntil(Main(), [&] { return events.Count("Button2Click") == 1; }));
    EXPECT_EQ(events.mouseDowns, (std::vector<ShiftState>{ssLeft}));
    EXPECT_LT(std::find(events.calls.begin(), events.calls.end(), "Button2MouseDown"),
              std::find(events.calls.begin(), events.calls.end(), "Button2Click"));
}

// Posts the close instead of closing directly, so the window shuts down through the message loop
// that is running.
void CALLBACK CloseOnTimer(HWND hwnd, UINT, UINT_PTR, DWORD) { PostMessageW(hwnd, WM_CLOSE, 0, 0); }

TEST_F(MainWindowTest, AltSClicksTheCloseButton) {
    // The recording form does nothing on a click by itself; without this action the loop below
    // would run until the timer closes the window.
    events.onButton7Click = [&] { window->Close(); };
    ShowAndSettle();
    // xdotool's key goes to the window that has the focus, so the test stops here if another one
    // is in front.
    ASSERT_EQ(GetForegroundWindow(), Main());
    // Give up after a while rather than hang when the key never arrives.
    SetTimer(Main(), 77, 5000, CloseOnTimer);
    ASSERT_TRUE(RunUnixProgram(Xdotool(L"key alt+s")));
    window->RunMessageLoop();
    // Tells the two endings apart: a close by the timer also runs FormClose, but leaves this count
    // at 0.
    EXPECT_EQ(events.Count("Button7Click"), 1);
    EXPECT_EQ(events.Count("FormClose"), 1);
}

// --- ShiftState of a mouse message -----------------------------------------------------------

struct ShiftCase {
    const char* name;
    UINT message;
    WPARAM keys;
    // Passed separately because the key flags of a mouse message cover Ctrl, Shift and the buttons
    // but have no bit for Alt.
    bool alt;
    ShiftState expected;
    // Makes GoogleTest print the case's name in a failure instead of the raw bytes of the struct.
    friend void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }
};

class ShiftStateOfMouse : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftStateOfMouse, MapsKeysButtonsAndDoubleClicks) {
    const ShiftCase& c = GetParam();
    EXPECT_TRUE(IsMouseButtonDown(c.message));
    EXPECT_EQ(ShiftStateOfMouseMessage(c.message, c.keys, c.alt), c.expected);
}

// The second press of a double click arrives as its own message, hence the DBLCLK rows that add
// ssDouble. MiddleWithLeftHeld shows that a button already held is reported along with the one
// pressed. The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ShiftStateOfMouse,
    testing::Values(ShiftCase{"Gesture", WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, true, 22},
                    ShiftCase{"GestureWithShift", WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL | MK_SHIFT, true,
                              ssShift | ssAlt | ssCtrl | ssRight},
                    ShiftCase{"CtrlOnly", WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, false, ssCtrl | ssRight},
                    ShiftCase{"LeftWithCtrlAlt", WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, true, ssAlt | ssCtrl | ssLeft},
                    ShiftCase{"RightDoubleClick", WM_RBUTTONDBLCLK, MK_RBUTTON | MK_CONTROL, true, 22 | ssDouble},
                    ShiftCase{"MiddleWithLeftHeld", WM_MBUTTONDOWN, MK_MBUTTON | MK_LBUTTON, false, ssMiddle | ssLeft},
                    ShiftCase{"LeftDoubleClick", WM_LBUTTONDBLCLK, MK_LBUTTON, false, ssLeft | ssDouble}),
    [](const auto& info) { return std::string(info.param.name); });

// WM_XBUTTONDOWN is a press too, but of a side button, and is expected to be rejected like the
// releases and moves.
TEST(ShiftStateOfMouseMessages, OtherMessagesAreNoButtonDowns) {
    for (UINT message : {WM_LBUTTONUP, WM_RBUTTONUP, WM_MOUSEMOVE, WM_XBUTTONDOWN, WM_CONTEXTMENU}) {
        EXPECT_FALSE(IsMouseButtonDown(message)) << message;
    }
}

// --- Panel1's status colour, as painted ------------------------------------------------------

struct ColourCase {
    const char* name;
    Colour colour;
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already brings GoogleTest's Test base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class StatusColour : public MainWindowTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(StatusColour, PaintsPanel1AroundTheToggleWithinItsBevels) {
    ShowAndSettle();
    window->SetStatusColour(GetParam().colour);
    PumpFor(Main(), 200);
    const HWND panel = Control(kPanel1Id);
    const Capture capture = CaptureWindow(panel);
    // The bevel checks use fixed columns up to 184, the last one of a panel 185 wide. A failed
    // capture has width 0 and stops here.
    ASSERT_EQ(capture.width, 185);
    // clBtnFace stands for a system colour and is looked up; the other colours are compared as
    // they are.
    const COLORREF expected = GetParam().colour == clBtnFace ? GetSysColor(COLOR_BTNFACE) : GetParam().colour;
    EXPECT_EQ(PanelColour(panel), expected);
    // Left of the toggle, above it, right of it and below it.
    for (POINT p : {POINT{6, 25}, POINT{90, 5}, POINT{178, 25}, POINT{90, 45}, POINT{2, 2}}) {
        EXPECT_EQ(capture.At(p.x, p.y), expected) << p.x << "," << p.y;
    }
    // The bevels: raised outside (light top-left, shadow bottom-right), lowered inside.
    EXPECT_EQ(capture.At(0, 20), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Row 20 cuts through the left and right edges: columns 0 and 184 belong to the outer bevel, 1
    // and 183 to the inner one, where light and shadow swap sides.
    EXPECT_EQ(capture.At(184, 20), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(capture.At(1, 20), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(capture.At(183, 20), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The rest of the top strip keeps the button face.
    const Capture strip = CaptureWindow(Control(kPanel3Id));
    EXPECT_EQ(strip.At(175, 5), GetSysColor(COLOR_BTNFACE));
}

INSTANTIATE_TEST_SUITE_P(Table, StatusColour,
                         testing::Values(ColourCase{"Lime", clLime}, ColourCase{"Maroon", clMaroon},
                                         ColourCase{"Yellow", clYellow}, ColourCase{"Navy", clNavy},
                                         ColourCase{"Green", clGreen}, ColourCase{"BtnFace", clBtnFace}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Screenshots for the eye (written into the build tree) -----------------------------------

int ClientHeightOf(HWND window) {
    // Zeroed first, so a failed call gives height 0, which never matches the height the caller
    // waits for.
    RECT client{};
    GetClientRect(window, &client);
    return client.bottom - client.top;
}

TEST_F(MainWindowTest, ScreenshotsOfTheWindowAndOfTheDiagnosticsView) {
    window->SetLabel1Caption(L"Outdir: C:\\Xray\\");
    window->SetLabel2Caption(L"Patientnr: 123");
    ShowAndSettle();
    window->SetStatusColour(clLime);
    PumpFor(Main(), 300);
    const Capture plain = CaptureClient(Main());
    ASSERT_EQ(plain.width, 470);
    const std::string path = SaveScreenshot(plain, "main-window");
    // An empty path is no failure: it is also what comes back when no build directory is set.
    if (!path.empty()) std::printf("screenshot: %s\n", path.c_str());

    window->ShowListBox();
    // The expected client height of 401 is these 300 pixels plus 101 for the two panels together,
    // so a change to either panel's height changes the numbers below.
    window->SetClientHeight(window->Panel2Height() + window->Panel3Height() + 300);
    for (const wchar_t* line : {L"AcquireCtrl status 1", L"Error in ShowSettings: no acquisition control",
                                L"Image copied to C:\\Xray\\123\\Rtg123_1.dcm"}) {
        window->AppendLogLine(line);
    }
    // The new size reaches the window through X asynchronously; a loaded machine needs longer.
    for (int i = 0; i < 20 && ClientHeightOf(Main()) != 401; ++i) PumpFor(Main(), 150);
    // The loop above ends as soon as the height fits, or after 20 rounds of 150 ms, which is three
    // seconds. This extra time lets the resized window paint before it is captured.
    PumpFor(Main(), 300);
    const Capture diagnostics = CaptureClient(Main());
    EXPECT_EQ(diagnostics.height, 401);
    const std::string second = SaveScreenshot(diagnostics, "main-window-diagnostics");
    if (!second.empty()) std::printf("screenshot: %s\n", second.c_str());
    // The list's selected last line is drawn in the highlight colour somewhere in the list.
    const Capture list = CaptureWindow(Control(kListBox1Id));
    bool highlighted = false;
    // One matching pixel is enough. A failed capture has no pixels, so the flag stays false and
    // the test fails.
    for (COLORREF c : list.pixels) highlighted = highlighted || c == GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_TRUE(highlighted);
}

}  // namespace
}  // namespace marvessa::win32::testing_support
