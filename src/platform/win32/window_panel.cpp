/*
 * Implements a child window that paints its own background and bevels and lends its brush to the
 * controls on it. Each panel's state lives in its window extra bytes, not in a C++ object, so
 * PanelProc, Paint and the colour functions work from the handle alone. RegisterPanelClass has to
 * run before CreatePanel, which fills the slots once the window exists; until then they read as
 * zero. Colour changes go through ReplaceBrush, which keeps the brush in step with the stored
 * colour.
 */
#include "platform/win32/window_panel.h"

namespace marvessa::win32 {
namespace {

// Window extra bytes: the colour as given, the bevel kind, the background brush.
constexpr int kColourSlot = 0;
// The offsets are in bytes: 0, 8 and 16 of 24 in a 64-bit build, 0, 4 and 8 of 12 in a 32-bit one.
constexpr int kBevelSlot = static_cast<int>(sizeof(LONG_PTR));
constexpr int kBrushSlot = 2 * static_cast<int>(sizeof(LONG_PTR));
constexpr int kExtraBytes = 3 * static_cast<int>(sizeof(LONG_PTR));

// clBtnFace is looked up at each call, so the result follows the system's colours.
COLORREF Resolve(Colour colour) {
    return colour == clBtnFace ? GetSysColor(COLOR_BTNFACE) : static_cast<COLORREF>(colour & 0x00FFFFFF);
}

HBRUSH Brush(HWND panel) { return reinterpret_cast<HBRUSH>(GetWindowLongPtrW(panel, kBrushSlot)); }

// The new brush is in the slot before the old one is deleted, so the slot does not hold a deleted
// handle in between.
void ReplaceBrush(HWND panel) {
    const HBRUSH brush = CreateSolidBrush(PanelColour(panel));
    const HBRUSH old = reinterpret_cast<HBRUSH>(SetWindowLongPtrW(panel, kBrushSlot, reinterpret_cast<LONG_PTR>(brush)));
    if (old != nullptr) DeleteObject(old);
}

void Paint(HWND panel, HDC dc) {
    RECT r;
    GetClientRect(panel, &r);
    FillRect(dc, &r, Brush(panel));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);  // highlight top-left, shadow bottom-right
    if (static_cast<PanelBevels>(GetWindowLongPtrW(panel, kBevelSlot)) == PanelBevels::RaisedOuterLoweredInner) {
        // Steps inside the one-pixel raised edge: a 100 by 40 panel gets its sunken edge at 98 by
        // 38.
        InflateRect(&r, -1, -1);
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
}

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT paints everything
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(panel, &ps);
        Paint(panel, dc);
        EndPaint(panel, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:  // a child (a themed button) asking for the background behind it
        Paint(panel, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        // The text background has to match the returned brush, which stays owned by the panel.
        SetBkColor(dc, PanelColour(panel));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(Brush(panel));
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
        // Controls notify their direct parent, the panel; GA_ROOT also skips any panels in
        // between.
        return SendMessageW(GetAncestor(panel, GA_ROOT), message, wParam, lParam);
    case WM_SYSCOLORCHANGE:
        // A solid brush keeps the colour it was made with, so one for clBtnFace must be made anew.
        ReplaceBrush(panel);
        break;
    case WM_NCDESTROY:
        if (const HBRUSH brush = Brush(panel)) DeleteObject(brush);
        SetWindowLongPtrW(panel, kBrushSlot, 0);
        break;
    }
    return DefWindowProcW(panel, message, wParam, lParam);
}

}  // namespace

void RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kPanelClassName, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;  // the bevels follow the edges
    wc.lpfnWndProc = PanelProc;
    wc.cbWndExtra = kExtraBytes;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kPanelClassName;
    RegisterClassExW(&wc);
}

HWND CreatePanel(HINSTANCE instance, HWND parent, int id, PanelBevels bevels, const ControlRect& place) {
    const HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClassName, L"",
                                       WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, place.left, place.top,
                                       place.width, place.height, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (panel == nullptr) return nullptr;
    SetWindowLongPtrW(panel, kBevelSlot, static_cast<LONG_PTR>(bevels));
    // Also makes the panel's first brush, which Paint and the child controls need.
    SetPanelColour(panel, clBtnFace);
    return panel;
}

void SetPanelColour(HWND panel, Colour colour) {
    SetWindowLongPtrW(panel, kColourSlot, static_cast<LONG_PTR>(colour));
    ReplaceBrush(panel);
    // A panel not on the screen yet is drawn in its colour when it first shows.
    if (IsWindowVisible(panel)) RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

COLORREF PanelColour(HWND panel) {
    return Resolve(static_cast<Colour>(GetWindowLongPtrW(panel, kColourSlot)));
}

}  // namespace marvessa::win32
