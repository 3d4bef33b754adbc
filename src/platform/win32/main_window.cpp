/*
 * Builds the main window with its controls and turns Windows messages into calls on the bound
 * form. The constructor creates and sizes the frame first and fills it with controls afterwards.
 * WindowProc finds the object through the window's user data and passes messages to HandleMessage,
 * which runs the form's handlers through Guarded. layout_ records where the controls stand, so a
 * resize moves just those whose place changed. The window may be destroyed while a handler runs:
 * WM_NCDESTROY then nulls the handles, and the view methods that touch a window test its handle
 * first.
 */
#include "platform/win32/main_window.h"

#include <commctrl.h>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <stdexcept>

#include "../../../res/resource.h"
#include "common/general_error.h"
#include "common/text.h"
#include "platform/win32/com_support.h"
#include "platform/win32/window_class.h"
#include "platform/win32/window_panel.h"
#include "platform/win32/window_shift_state.h"

namespace marvessa::win32 {
namespace {

// Timer ids share one number space per window: starting a timer under an id in use replaces that
// timer, so these must stay distinct.
constexpr UINT_PTR kTimer1Id = 1;
constexpr UINT kTimer1IntervalMs = 100;
constexpr UINT_PTR kSensorWaitTimerId = 2;
constexpr UINT_PTR kHostRetryTimerId = 4;
constexpr UINT_PTR kButton2SubclassId = 1;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
constexpr int kPictureSpacing = 4;  // between a button's picture and its caption

// Called from Guarded, which is noexcept, so an exception escaping from the error box would end
// the program.
void ShowTopLevelError(IDialogs& dialogs, const std::wstring& message) noexcept {
    try {
        dialogs.ShowError(TopLevelErrorText(message));
    } catch (...) {
        // Nothing more can be reported once the error box itself fails.
    }
}

// Where a window of that size lies centred on the screen.
POINT CentredOnScreen(int width, int height) {
    // Measures the primary monitor. A window 800 wide on a 1920 screen gets x = (1920 - 800) / 2 =
    // 560; one larger than the screen gets a negative position and overhangs both sides equally.
    return {(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2};
}

// A control created in its place, so that nothing moves it again before the window shows.
HWND CreateControl(HINSTANCE instance, HWND parent, const wchar_t* className, const wchar_t* text, DWORD style,
                   DWORD exStyle, int id, const ControlRect& r) {
    // WS_VISIBLE is not added here, so a control stays hidden unless the caller's style asks for
    // it. For a child window the menu argument carries the control id, which WM_COMMAND later
    // brings back.
    const HWND control =
        CreateWindowExW(exStyle, className, text, WS_CHILD | WS_CLIPSIBLINGS | style, r.left, r.top, r.width, r.height,
                        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (control == nullptr) throw LastSystemError();
    return control;
}

void AddTooltip(HWND tooltip, HWND owner, HWND control, const wchar_t* text) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
    // tooltip watch the control's mouse messages itself, so the message loop need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// A button picture as an image list, the bottom-left pixel's colour masked out as transparent.
UniqueImageList LoadPicture(HINSTANCE instance, int id, int width, int height) {
    // The requested size stretches the resource to the DPI-scaled glyph. A missing picture gives
    // an empty list, which ApplyDpi takes as "keep the one in use".
    UniqueBitmap bitmap(
        static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, width, height, LR_CREATEDIBSECTION)));
    if (!bitmap) return {};
    COLORREF transparent = CLR_NONE;
    {
        UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
        // The bitmap must be deselected again before the image list reads it and before it is
        // deleted, hence the restore below and the scope that ends the DC early.
        const HGDIOBJ previous = SelectObject(dc.get(), bitmap.get());
        // Rows count from the top, so the bottom one is height - 1: row 15 of a picture 16 pixels
        // high.
        transparent = GetPixel(dc.get(), 0, height - 1);
        SelectObject(dc.get(), previous);
    }
    UniqueImageList list(ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 1, 0));
    // ImageList_AddMasked gives the index of the new image, 0 here, or -1 on failure. The list
    // keeps its own copy of the pixels, so the bitmap can be freed on return.
    if (!list || ImageList_AddMasked(list.get(), bitmap.get(), transparent) < 0) return {};
    return list;
}

// The button only refers to the image list and does not own it: the caller must keep the list
// alive until another one is set or the button is gone. The margin goes on the side of the picture
// that faces the caption.
void SetButtonPicture(HWND button, HIMAGELIST pictures, UINT alignment, bool redraw) {
    BUTTON_IMAGELIST settings{};
    settings.himl = pictures;
    settings.uAlign = alignment;
    if (alignment == BUTTON_IMAGELIST_ALIGN_LEFT) settings.margin.right = kPictureSpacing;
    if (alignment == BUTTON_IMAGELIST_ALIGN_RIGHT) settings.margin.left = kPictureSpacing;
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&settings));
    if (redraw) InvalidateRect(button, nullptr, TRUE);
}

// Moves a control only when its place changed: a resize moves few of them.
void Place(HWND control, const ControlRect& r, const ControlRect& before) {
    // Correct only while `before` is the control's real place, which is why layout_ must be
    // updated whenever controls are created or moved.
    if (r == before) return;
    SetWindowPos(control, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Carries the font and the redraw flag through the single LPARAM of EnumChildWindows. It can live
// on the caller's stack because the enumeration finishes before that call returns.
struct FontChange {
    HFONT font;
    BOOL redraw;
};

BOOL CALLBACK SetFontOfChild(HWND child, LPARAM change) {
    const auto* font = reinterpret_cast<const FontChange*>(change);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font->font), font->redraw);
    // TRUE keeps the enumeration going; FALSE would leave the remaining children with the old
    // font.
    return TRUE;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, HWND owner, IDialogs& dialogs)
    : instance_(instance), ownDialogs_(dialogs), dialogs_(&dialogs) {
    // The common control classes and the panel class must be registered before CreateControls uses
    // them.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    RegisterPanelClass(instance);
    // A class background may be a system colour number plus one in place of a real brush; the plus
    // one keeps colour 0 distinct from "no brush".
    if (!RegisterWindowClass(instance, kMainWindowClassName, WindowProc,
                             reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)))) {
        throw LastSystemError();
    }

    // hwnd_ is bound in WM_NCCREATE.
    if (!CreateWindowExW(kWindowExStyle, kMainWindowClassName, kMainWindowCaption, kWindowStyle, CW_USEDEFAULT,
                         CW_USEDEFAULT, 0, 0, owner, nullptr, instance, this)) {
        throw LastSystemError();
    }
    // GetDpiForWindow gives 0 on failure; the design DPI then leaves sizes unscaled instead of
    // shrinking them to nothing.
    const UINT dpi = GetDpiForWindow(hwnd_);
    dpi_ = dpi != 0 ? static_cast<int>(dpi) : design::kDpi;

    // Sized and centred in one move while it has no controls yet; they are then created in
    // their places, so the window is laid out once.
    RECT frame{0, 0, ScaleToDpi(design::kClientWidth, dpi_), ScaleToDpi(design::kClientHeight, dpi_)};
    // Grows the wanted client area by borders and caption. Left and top come out negative, so the
    // outer size is the difference of the edges, not right and bottom alone.
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(dpi_));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const POINT at = CentredOnScreen(width, height);
    // This sends WM_SIZE while button2_ is still null, so ApplyLayout returns without touching
    // controls that do not exist yet.
    SetWindowPos(hwnd_, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    ApplyDpi(dpi_);
}

MainWindow::~MainWindow() {
    // Runs before the members are destroyed, so the controls are gone by the time their font and
    // image lists are freed.
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void MainWindow::CreateControls() {
    RECT client;
    GetClientRect(hwnd_, &client);
    // Places are relative to each control's parent: those of the controls inside a panel count
    // from the panel's corner, not the window's.
    const MainWindowLayout at = LayoutMainWindow(dpi_, client.right, client.bottom);

    // Created in tab order: a child's place among its siblings is its place in the tab order.
    listBox1_ = CreateControl(instance_, hwnd_, L"ListBox", L"",
                              WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS, WS_EX_CLIENTEDGE,
                              kListBox1Id, at.listBox1);  // hidden until the diagnostics view is on

    panel2_ = CreatePanel(instance_, hwnd_, kPanel2Id, PanelBevels::RaisedOuter, at.panel2);
    checkBox1_ = CreateControl(instance_, panel2_, L"Button", L"Del file after copy", WS_TABSTOP | BS_AUTOCHECKBOX, 0,
                               kCheckBox1Id, at.checkBox1);  // hidden, and read by nothing
    button7_ = CreateControl(instance_, panel2_, L"Button", L"&St\u00E4ng", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                             0, kButton7Id, at.button7);
    // Labels show the output directory as it is, so an "&" in a path stays an "&".
    label1_ = CreateControl(instance_, panel2_, L"Static", L"Aktuell utdatakatalog:",
                            WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, kLabel1Id, at.label1);
    label2_ = CreateControl(instance_, panel2_, L"Static", L"Current patientnr:",
                            WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, kLabel2Id, at.label2);

    panel3_ = CreatePanel(instance_, hwnd_, kPanel3Id, PanelBevels::RaisedOuter, at.panel3);
    button4_ = CreateControl(instance_, panel3_, L"Button", L"Settings...", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                             kButton4Id, at.button4);
    panel1_ = CreatePanel(instance_, panel3_, kPanel1Id, PanelBevels::RaisedOuterLoweredInner, at.panel1);
    // A latching toggle: each click flips it between pressed and released.
    speedButton1_ = CreateControl(instance_, panel1_, L"Button", L"AutoAcquire",
                                  WS_VISIBLE | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, kSpeedButton1Id, at.speedButton1);
    // Must stay the last control created: ApplyLayout takes a non-null button2_ as the sign that
    // all the others exist.
    button2_ = CreateControl(instance_, panel3_, L"Button", L"Acquire", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                             kButton2Id, at.button2);
    if (!panel1_ || !panel2_ || !panel3_) throw std::runtime_error("A panel of the main window could not be created");
    SetWindowSubclass(button2_, Button2Proc, kButton2SubclassId, reinterpret_cast<DWORD_PTR>(this));
    // Records the places just used, so that the first ApplyLayout compares against where the
    // controls really are.
    layout_ = at;
}

void MainWindow::CreateTooltip() {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_,
                               nullptr);
    // Tooltips are optional: a failure here is not reported, and the next Show tries again.
    if (tooltip_ == nullptr) return;
    // The tooltip is a popup, not a child, so the child enumeration in ApplyDpi does not reach it
    // and its font is set separately here and there.
    SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    AddTooltip(tooltip_, hwnd_, button7_, L"St\u00E4nger Tovanel");
    AddTooltip(tooltip_, hwnd_, checkBox1_, L"After copying file, delete source file");
}

// Builds the font and pictures for the new DPI, hands them to the controls and only then releases
// the old ones. Whatever cannot be created keeps its previous version.
void MainWindow::ApplyDpi(int dpi) {
    dpi_ = dpi;
    UniqueFont font(CreateFontW(ScaleToDpi(design::kFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
    // Before the first show nothing is drawn yet, so nothing needs drawing again.
    const bool redraw = IsWindowVisible(hwnd_) != FALSE;
    if (font) {
        FontChange change{font.get(), redraw};
        // EnumChildWindows also descends into the panels, so the controls nested in them get the
        // font too.
        EnumChildWindows(hwnd_, SetFontOfChild, reinterpret_cast<LPARAM>(&change));
        if (tooltip_ != nullptr) SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), redraw);
        font_ = std::move(font);  // the old font is freed only after no control uses it
    }

    UniqueImageList close = LoadPicture(instance_, IDB_CLOSE, ScaleToDpi(design::kCloseGlyphSize, dpi),
                                        ScaleToDpi(design::kCloseGlyphSize, dpi));
    UniqueImageList acquire = LoadPicture(instance_, IDB_ACQUIRE, ScaleToDpi(design::kAcquireGlyphWidth, dpi),
                                          ScaleToDpi(design::kAcquireGlyphHeight, dpi));
    if (close) SetButtonPicture(button7_, close.get(), BUTTON_IMAGELIST_ALIGN_LEFT, redraw);
    if (acquire) SetButtonPicture(button2_, acquire.get(), BUTTON_IMAGELIST_ALIGN_RIGHT, redraw);
    // The move frees the previous list, so it has to follow SetButtonPicture, after which the
    // button no longer refers to the old one.
    if (close) closePicture_ = std::move(close);
    if (acquire) acquirePicture_ = std::move(acquire);
}

void MainWindow::ApplyLayout() {
    if (hwnd_ == nullptr || button2_ == nullptr) return;  // still being created
    RECT client;
    GetClientRect(hwnd_, &client);
    const MainWindowLayout layout = LayoutMainWindow(dpi_, client.right, client.bottom);
    // Moving a panel carries its children along, so a child is moved itself only when its place
    // within the panel changes.
    Place(panel3_, layout.panel3, layout_.panel3);
    Place(panel2_, layout.panel2, layout_.panel2);
    Place(listBox1_, layout.listBox1, layout_.listBox1);
    Place(label1_, layout.label1, layout_.label1);
    Place(label2_, layout.label2, layout_.label2);
    Place(checkBox1_, layout.checkBox1, layout_.checkBox1);
    Place(button7_, layout.button7, layout_.button7);
    Place(button4_, layout.button4, layout_.button4);
    Place(panel1_, layout.panel1, layout_.panel1);
    Place(speedButton1_, layout.speedButton1, layout_.speedButton1);
    Place(button2_, layout.button2, layout_.button2);
    layout_ = layout;
}

void MainWindow::CentreOnScreen() {
    RECT window;
    GetWindowRect(hwnd_, &window);
    const POINT at = CentredOnScreen(window.right - window.left, window.bottom - window.top);
    if (at.x == window.left && at.y == window.top) return;
    SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Holds a plain reference, so the window object must outlive the binding. The same goes for the
// form and its error boxes, whose addresses the window keeps until the destructor below.
FormBinding::FormBinding(MainWindow& window, IMainFormEvents& events, IDialogs& errorBoxes) : window_(window) {
    window_.events_ = &events;
    window_.dialogs_ = &errorBoxes;
}

FormBinding::~FormBinding() {
    // From here on events are dropped, and WM_CLOSE destroys the window directly because no form
    // is left to ask.
    window_.events_ = nullptr;
    window_.dialogs_ = &window_.ownDialogs_;
}

template <typename Handler>
void MainWindow::Guarded(Handler&& handler) noexcept {
    // Handlers run inside window procedures, and a C++ exception must not unwind through Windows'
    // own frames, so each error ends here as a message box. dialogs_ is read when the error
    // occurs, so the box belongs to whichever form is bound then.
    try {
        handler();
    } catch (const std::exception& error) {
        ShowTopLevelError(*dialogs_, ErrorMessage(error));
    } catch (...) {
        ShowTopLevelError(*dialogs_, L"Unknown error");
    }
}

void MainWindow::Show() {
    if (hwnd_ == nullptr) return;
    if (!shown_) {
        // Set before the handler runs, so a Show called from within FormShow does not run FormShow
        // a second time.
        shown_ = true;
        Guarded([this] {
            if (events_ != nullptr) events_->FormShow();
        });
        // FormShow may have destroyed the window.
        if (hwnd_ == nullptr) return;
        CentreOnScreen();  // with the height FormShow gave it
    }
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    // From now on SetClientHeight keeps the window's top-left corner instead of centring it again.
    onScreen_ = true;
    // Paints at once instead of waiting for the message loop.
    UpdateWindow(hwnd_);
    // Tooltips are only wanted once the pointer can rest on the window: made after its first paint.
    if (tooltip_ == nullptr && hwnd_ != nullptr) CreateTooltip();
}

int MainWindow::RunMessageLoop() {
    MSG message{};
    while (hwnd_ != nullptr) {
        // The null window takes messages for the whole thread, including thread messages. The BOOL
        // has three outcomes: -1 for an error, 0 for WM_QUIT and non-zero for anything else.
        const BOOL result = GetMessageW(&message, nullptr, 0, 0);
        if (result == -1) return -1;
        if (result == 0) {
            // A quit posted to the thread (by a vendor's dialog, or from elsewhere) before the
            // window closed: the program still ends the way it always does.
            const int exitCode = static_cast<int>(message.wParam);
            // The form hears of the quit while its window still exists; the handler may destroy
            // that window itself, hence the test that follows.
            Guarded([&] {
                if (events_ != nullptr) events_->QuitReceived(exitCode);
            });
            if (hwnd_ != nullptr) DestroyWindow(hwnd_);
            PostQuitMessage(exitCode);  // leave the quit for an outer loop
            return exitCode;
        }
        // Dialog keys: Tab between the controls, access keys such as Alt+S.
        if (hwnd_ != nullptr && IsDialogMessageW(hwnd_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first message to carry the `this` pointer given to CreateWindowExW. Binding it here
    // means hwnd_ is already set for the messages that arrive before that call returns.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // No object is bound before WM_NCCREATE or after WM_NCDESTROY; default handling covers both.
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Unbinds first, so a later message for this handle cannot reach an object that may be
        // gone.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Destroyed while a sent message was handled, the loop may be waiting for a posted one.
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
        self->hwnd_ = nullptr;
        self->listBox1_ = self->panel2_ = self->label1_ = self->label2_ = self->checkBox1_ = self->button7_ =
            self->panel3_ = self->button4_ = self->panel1_ = self->speedButton1_ = self->button2_ = self->tooltip_ =
                self->lastFocus_ = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A case that returns has dealt with the message; one that breaks passes it on to DefWindowProcW
// as well.
LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0) OnCommand(LOWORD(wParam), HIWORD(wParam));  // 0: a dialog key such as Esc
        return 0;
    case WM_TIMER:
        if (wParam == kSensorWaitTimerId) {
            // Windows timers repeat until killed. Killing this one before the handler, not after,
            // lets the handler start it again for another wait.
            KillTimer(hwnd_, kSensorWaitTimerId);  // once
            Guarded([this] {
                if (events_ != nullptr) events_->SensorWaitExpired();
            });
            return 0;
        }
        if (wParam == kHostRetryTimerId) {
            KillTimer(hwnd_, kHostRetryTimerId);  // once
            Guarded([this] {
                if (events_ != nullptr) events_->HostRetryDue();
            });
            return 0;
        }
        if (wParam != kTimer1Id) break;
        Guarded([this] {
            if (events_ != nullptr) events_->Timer1Timer();
        });
        return 0;
    case kFilingEventsMessage:
        Guarded([this] {
            if (events_ != nullptr) events_->FilingEventsWaiting();
        });
        return 0;
    case kHostAnsweredMessage:
        Guarded([this] {
            if (events_ != nullptr) events_->HostAnswered();
        });
        return 0;
    case WM_SIZE:
        ApplyLayout();
        return 0;
    case WM_DPICHANGED: {
        // dpi_ must be updated before the move below, because the WM_SIZE sent by that move lays
        // the controls out with it.
        ApplyDpi(HIWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // If the suggested size equals the current one, no WM_SIZE arrives, yet the new DPI still
        // changes the layout. When the move has already done the work, Place skips every control.
        ApplyLayout();
        return 0;
    }
    case WM_CLOSE:  // posted or sent by anyone; the form closes now or once it is no longer busy
        if (events_ == nullptr) {
            DestroyWindow(hwnd_);
        } else {
            Guarded([this] { events_->CloseRequested(); });
        }
        return 0;
    case WM_QUERYENDSESSION: {  // log-off, shutdown, the Restart Manager: only a question
        // Stays true with no form bound or when the handler throws, so an error does not hold up
        // the log-off.
        bool mayEnd = true;
        if (events_ != nullptr) Guarded([&] { mayEnd = events_->SessionEndQueried(); });
        return mayEnd ? TRUE : FALSE;
    }
    case WM_ENDSESSION:  // Windows may end the process as soon as this returns: never waits for work
        if (events_ != nullptr) {
            // wParam tells whether the session really ends; FALSE means the earlier question was
            // answered but the shutdown was called off.
            if (wParam != FALSE) {
                Guarded([this] { events_->SessionEnds(); });
            } else {
                Guarded([this] { events_->SessionEndCancelled(); });
            }
        }
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd_, kTimer1Id);
        KillTimer(hwnd_, kSensorWaitTimerId);
        KillTimer(hwnd_, kHostRetryTimerId);
        timerEnabled_ = false;
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Remembers the focused control, also one inside a panel, so that switching back to
            // the window returns to it.
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
        }
        break;  // activating sets the focus to the window, which passes it on below
    case WM_SETFOCUS: {
        HWND target = lastFocus_ != nullptr && IsWindowVisible(lastFocus_) ? lastFocus_ : nullptr;
        // Without a usable remembered control, the first visible and enabled one in tab order gets
        // the focus. The toggle is left out, as it is no tab stop either.
        for (HWND control : {listBox1_, checkBox1_, button7_, button4_, button2_}) {
            if (target != nullptr) break;
            if (IsWindowVisible(control) && IsWindowEnabled(control)) target = control;
        }
        if (target != nullptr) SetFocus(target);
        return 0;
    }
    case WM_SYSCOMMAND:
        // Minimising minimises the application's window, which hides this one with it and keeps
        // the one taskbar entry.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            // Windows uses the low four bits of the command itself, so the test masks them off:
            // 0xF022 & 0xFFF0 is 0xF020, SC_MINIMIZE. Without an owner the window minimises in the
            // default way.
            if (const HWND owner = GetWindow(hwnd_, GW_OWNER)) {
                ShowWindow(owner, SW_MINIMIZE);
                return 0;
            }
        }
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void MainWindow::OnCommand(int id, int code) {
    // Notifications other than a click, such as those of the list box, end here, as does
    // everything while no form is bound.
    if (code != BN_CLICKED || events_ == nullptr) return;
    IMainFormEvents& events = *events_;
    switch (id) {
    case kButton2Id:
        Guarded([&] { events.Button2Click(); });
        break;
    case kButton4Id:
        Guarded([&] { events.Button4Click(); });
        break;
    case kButton7Id:
        Guarded([&] { events.Button7Click(); });
        break;
    case kSpeedButton1Id:  // the toggle has already flipped
        Guarded([&] { events.SpeedButton1Click(); });
        break;
    }
}

// Sits in front of the button's own procedure to report the mouse-down, which BN_CLICKED cannot
// do: that comes on release. A press from the keyboard gives Button2Click without
// Button2MouseDown.
LRESULT CALLBACK MainWindow::Button2Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR data) {
    // A subclass has to be removed before its window is gone, and this is the last message the
    // window gets.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, Button2Proc, kButton2SubclassId);
    if (!IsMouseButtonDown(message)) return DefSubclassProc(hwnd, message, wParam, lParam);
    auto* self = reinterpret_cast<MainWindow*>(data);
    // The mouse message's wParam holds Shift and Ctrl but not Alt, so Alt is read separately; a
    // negative GetKeyState means the key is down.
    const ShiftState shift = ShiftStateOfMouseMessage(message, wParam, GetKeyState(VK_MENU) < 0);
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);  // the button's own press first
    self->Guarded([&] {
        if (self->events_ != nullptr) self->events_->Button2MouseDown(shift);
    });
    return result;
}

// --- IMainView -------------------------------------------------------------------------------

void MainWindow::SetLabel1Caption(const std::wstring& text) {
    if (label1_ != nullptr) SetWindowTextW(label1_, text.c_str());
}

void MainWindow::SetLabel2Caption(const std::wstring& text) {
    if (label2_ != nullptr) SetWindowTextW(label2_, text.c_str());
}

// Outer height in pixels, borders included; 0 if the window cannot be measured.
static int HeightOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r.bottom - r.top;
}

int MainWindow::Panel2Height() { return panel2_ != nullptr ? HeightOf(panel2_) : 0; }

int MainWindow::Panel3Height() { return panel3_ != nullptr ? HeightOf(panel3_) : 0; }

void MainWindow::SetClientHeight(int pixels) {
    if (hwnd_ == nullptr) return;
    RECT window, client;
    GetWindowRect(hwnd_, &window);
    GetClientRect(hwnd_, &client);
    const int width = window.right - window.left;
    // Outer height minus client height is the frame's share, which is kept. With a window of 500
    // and a client area of 460, asking for 600 gives 500 - 460 + 600 = 640.
    const int height = (window.bottom - window.top) - client.bottom + pixels;
    if (!onScreen_) {
        // Before its first show (FormShow): it stays centred, in the same move.
        const POINT at = CentredOnScreen(width, height);
        SetWindowPos(hwnd_, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::ShowListBox() {
    if (listBox1_ != nullptr) ShowWindow(listBox1_, SW_SHOW);
}

void MainWindow::AppendLogLine(const std::wstring& text) {
    if (listBox1_ == nullptr) return;
    // The list box has no LBS_SORT, so lines stay in the order they were added, and it collects
    // them while hidden too. Errors come back as negative numbers; otherwise selecting the new
    // line scrolls it into view.
    const LRESULT index = SendMessageW(listBox1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index >= 0) SendMessageW(listBox1_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void MainWindow::SetStatusColour(Colour colour) {
    if (panel1_ != nullptr) SetPanelColour(panel1_, colour);
}

bool MainWindow::IsAutoAcquireDown() {
    return speedButton1_ != nullptr && SendMessageW(speedButton1_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::SetAutoAcquireDown(bool down) {
    // BM_SETCHECK sends no BN_CLICKED, so setting the toggle from code does not run
    // SpeedButton1Click.
    if (speedButton1_ != nullptr) SendMessageW(speedButton1_, BM_SETCHECK, down ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::SetTimerEnabled(bool enabled) {
    // Enabling a running timer does nothing, so repeated calls do not keep pushing its next tick
    // back.
    if (hwnd_ == nullptr || enabled == timerEnabled_) return;
    if (enabled) {
        // SetTimer gives 0 on failure, so IsTimerEnabled reports what really happened and a later
        // call can try again.
        timerEnabled_ = SetTimer(hwnd_, kTimer1Id, kTimer1IntervalMs, nullptr) != 0;
    } else {
        KillTimer(hwnd_, kTimer1Id);
        timerEnabled_ = false;
    }
}

bool MainWindow::IsTimerEnabled() { return timerEnabled_; }

std::int32_t MainWindow::WindowHandle() {
    // Window handles have only 32 significant bits, even in a 64-bit process, so the narrowing
    // loses nothing.
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(hwnd_));
}

void MainWindow::Close() {
    // Sent, not posted: the form's CloseRequested has run by the time this returns, and the window
    // may be gone.
    if (hwnd_ != nullptr) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void MainWindow::Destroy() {
    // Skips CloseRequested, unlike Close. WM_DESTROY and WM_NCDESTROY are handled within the call,
    // so hwnd_ is null afterwards.
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void MainWindow::BlockSessionEnd(const std::wstring& reason) {
    if (hwnd_ == nullptr) return;
    // Only registers the text Windows shows to the user; the refusal itself is the answer to
    // WM_QUERYENDSESSION. The flag records success, so AllowSessionEnd withdraws only a reason
    // that exists.
    sessionEndBlocked_ = ShutdownBlockReasonCreate(hwnd_, reason.c_str()) != FALSE;
}

void MainWindow::AllowSessionEnd() {
    if (hwnd_ != nullptr && sessionEndBlocked_) ShutdownBlockReasonDestroy(hwnd_);
    sessionEndBlocked_ = false;
}

void MainWindow::StartSensorWaitTimer(unsigned milliseconds) {
    if (hwnd_ != nullptr) SetTimer(hwnd_, kSensorWaitTimerId, milliseconds, nullptr);  // anew when running
}

void MainWindow::StartHostRetryTimer(unsigned milliseconds) {
    if (hwnd_ != nullptr) SetTimer(hwnd_, kHostRetryTimerId, milliseconds, nullptr);  // anew when running
}

void MainWindow::StopSensorWaitTimer() {
    // Harmless when the timer has already fired or was not started: KillTimer then merely reports
    // failure.
    if (hwnd_ != nullptr) KillTimer(hwnd_, kSensorWaitTimerId);
}

}  // namespace marvessa::win32
