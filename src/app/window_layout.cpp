/*
 * Computes rectangles from the design sizes without touching a window. The order of steps matters:
 * the list needs both strips, and the label widths need Button7's left edge.
 */
#include "app/window_layout.h"

namespace marvessa {
namespace {

ControlRect Scaled(const ControlRect& r, int dpi) {
    return {ScaleToDpi(r.left, dpi), ScaleToDpi(r.top, dpi), ScaleToDpi(r.width, dpi), ScaleToDpi(r.height, dpi)};
}

}  // namespace

MainWindowLayout LayoutMainWindow(int dpi, int clientWidth, int clientHeight) {
    using namespace design;
    const int width = std::max(clientWidth, 0);
    const int height = std::max(clientHeight, 0);
    MainWindowLayout layout;

    // Top first, then bottom, then the list in what is left, as docked controls are placed.
    layout.panel3 = {0, 0, width, ScaleToDpi(kPanel3Height, dpi)};
    const int panel2Height = ScaleToDpi(kPanel2Height, dpi);
    layout.panel2 = {0, height - panel2Height, width, panel2Height};
    // At 96 DPI and a client height of 102, Panel2 starts at 65 and Panel3 ends at 64, so the list
    // is 1 high. In a lower client the strips overlap and the clamp gives 0.
    layout.listBox1 = {0, layout.panel3.Bottom(), width, std::max(layout.panel2.top - layout.panel3.Bottom(), 0)};

    const int button7Width = ScaleToDpi(kButton7Width, dpi);
    layout.button7 = {width - kBevel - button7Width, kBevel, button7Width, std::max(panel2Height - 2 * kBevel, 0)};
    layout.checkBox1 = Scaled(kCheckBox1, dpi);
    layout.label1 = Scaled(kLabel1, dpi);
    layout.label2 = Scaled(kLabel2, dpi);
    // The design widths are 0 and are replaced here: at 96 DPI and width 470, Button7 starts at
    // 394, leaving each label 386.
    layout.label1.width = std::max(layout.button7.left - layout.label1.left, 0);
    layout.label2.width = std::max(layout.button7.left - layout.label2.left, 0);

    layout.button4 = Scaled(kButton4, dpi);
    layout.panel1 = Scaled(kPanel1, dpi);
    layout.button2 = Scaled(kButton2, dpi);
    layout.speedButton1 = Scaled(kSpeedButton1, dpi);
    return layout;
}

}  // namespace marvessa
