#pragma once
// The main window's layout: its sizes at 96 dots per inch and one function that places every
// control for a given DPI and client size. Positions are relative to each control's parent.
#include <algorithm>

namespace marvessa {

struct ControlRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    friend bool operator==(const ControlRect&, const ControlRect&) = default;
};

namespace design {  // at 96 dots per inch
constexpr int kDpi = 96;
constexpr int kClientWidth = 470;
constexpr int kClientHeight = 102;
constexpr int kPanel2Height = 37;  // bottom strip
constexpr int kPanel3Height = 64;  // top strip
constexpr int kBevel = 1;          // one bevel line, not scaled (as a panel's bevel width)
constexpr ControlRect kLabel1{8, 4, 0, 13};
constexpr ControlRect kLabel2{8, 21, 0, 13};
constexpr ControlRect kCheckBox1{376, 6, 105, 17};
constexpr int kButton7Width = 75;
constexpr ControlRect kButton4{186, 20, 75, 25};
constexpr ControlRect kPanel1{272, 7, 185, 51};
constexpr ControlRect kSpeedButton1{15, 13, 153, 25};
constexpr ControlRect kButton2{8, 7, 153, 51};
constexpr int kFontHeight = -11;  // Tahoma
constexpr int kCloseGlyphSize = 16;
constexpr int kAcquireGlyphWidth = 76;
constexpr int kAcquireGlyphHeight = 40;
}  // namespace design

// A length at 96 DPI scaled to `dpi`, rounded to the nearest pixel (halves away from zero).
constexpr int ScaleToDpi(int value, int dpi) {
    const long long product = static_cast<long long>(value) * dpi;
    const long long half = design::kDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / design::kDpi : -((-product + half) / design::kDpi));
}

struct MainWindowLayout {
    // Children of the window.
    ControlRect listBox1;  // fills the space between Panel3 and Panel2
    ControlRect panel2;    // bottom strip
    ControlRect panel3;    // top strip
    // Children of Panel2.
    ControlRect label1;  // widths run up to Button7
    ControlRect label2;
    ControlRect checkBox1;
    ControlRect button7;  // aligned right inside the bevel
    // Children of Panel3.
    ControlRect button4;
    ControlRect panel1;
    ControlRect button2;
    // Child of Panel1.
    ControlRect speedButton1;
};

// Places every control for a client area of the given size (device pixels) at `dpi`. The strips
// keep their height and follow the client's width; the list takes what lies between them
// (never less than nothing); Button7 stays at Panel2's right edge.
MainWindowLayout LayoutMainWindow(int dpi, int clientWidth, int clientHeight);

}  // namespace marvessa
