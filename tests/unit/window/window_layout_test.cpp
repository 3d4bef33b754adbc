/*
 * Checks the rectangles that LayoutMainWindow works out for the main window from a DPI and a
 * client size and, separately, the rounding of ScaleToDpi. The design size at 96 DPI is the base;
 * the other tests resize the client area, shrink it below the two strips or raise the DPI. One
 * strip keeps to the top, one to the bottom, and the list gets the client height less both, but
 * never less than 0.
 */
#include "app/window_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace marvessa {

// Stands outside the unnamed namespace, in the namespace of ControlRect, where gtest looks it up
// to print a rectangle that differs.
void PrintTo(const ControlRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << "}";
}

namespace {

using design::kClientHeight;
using design::kClientWidth;

TEST(WindowLayout, PlacesEveryControlAsDesignedAt96Dpi) {
    const MainWindowLayout l = LayoutMainWindow(96, kClientWidth, kClientHeight);
    EXPECT_EQ(l.panel3, (ControlRect{0, 0, 470, 64}));
    EXPECT_EQ(l.panel2, (ControlRect{0, 65, 470, 37}));
    EXPECT_EQ(l.listBox1, (ControlRect{0, 64, 470, 1}));
    EXPECT_EQ(l.checkBox1, (ControlRect{376, 6, 105, 17}));
    EXPECT_EQ(l.button7, (ControlRect{394, 1, 75, 35}));
    EXPECT_EQ(l.button4, (ControlRect{186, 20, 75, 25}));
    EXPECT_EQ(l.panel1, (ControlRect{272, 7, 185, 51}));
    EXPECT_EQ(l.speedButton1, (ControlRect{15, 13, 153, 25}));
    EXPECT_EQ(l.button2, (ControlRect{8, 7, 153, 51}));
    EXPECT_EQ(l.label1.left, 8);
    EXPECT_EQ(l.label1.top, 4);
    EXPECT_EQ(l.label2.left, 8);
    EXPECT_EQ(l.label2.top, 21);
    // The labels end where the Close button begins.
    EXPECT_EQ(l.label1.Right(), l.button7.left);
    EXPECT_EQ(l.label2.Right(), l.button7.left);
}

TEST(WindowLayout, ShownHeightLeavesTheListNoRoom) {
    const MainWindowLayout l = LayoutMainWindow(96, kClientWidth, 37 + 64);
    EXPECT_EQ(l.listBox1.height, 0);
    EXPECT_EQ(l.panel2.top, 64);
}

struct ClientSize {
    int width;
    int height;
};

class WindowLayoutResized : public testing::TestWithParam<ClientSize> {};

TEST_P(WindowLayoutResized, DockedControlsFollowTheClientArea) {
    const auto [width, height] = GetParam();
    const MainWindowLayout l = LayoutMainWindow(96, width, height);
    EXPECT_EQ(l.panel3, (ControlRect{0, 0, width, 64}));
    EXPECT_EQ(l.panel2, (ControlRect{0, height - 37, width, 37}));
    EXPECT_EQ(l.listBox1, (ControlRect{0, 64, width, height - 37 - 64}));
    // Docked to the right, one pixel inside the panel's edge: a width of 800 puts its left side at
    // 724.
    EXPECT_EQ(l.button7, (ControlRect{width - 1 - 75, 1, 75, 35}));
    // Controls placed by position stay where they are.
    EXPECT_EQ(l.panel1, (ControlRect{272, 7, 185, 51}));
    EXPECT_EQ(l.button2, (ControlRect{8, 7, 153, 51}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowLayoutResized,
                         testing::Values(ClientSize{470, 401}, ClientSize{800, 102}, ClientSize{600, 700},
                                         ClientSize{300, 150}));

TEST(WindowLayout, ClientSmallerThanTheStripsGivesTheListNoNegativeHeight) {
    // The bottom strip starts at 40 - 37 = 3, inside the top one. The list would come to 40 - 37 -
    // 64 = -61 and is held at 0; the Close button's left side would be 50 - 1 - 75 = -26, so the
    // labels' width needs the same floor.
    const MainWindowLayout l = LayoutMainWindow(96, 50, 40);
    EXPECT_EQ(l.listBox1.height, 0);
    EXPECT_EQ(l.panel2.top, 3);
    EXPECT_GE(l.label1.width, 0);
}

TEST(WindowLayout, At144DpiEverythingScalesByOneAndAHalf) {
    const int width = 705;  // 470 * 1.5
    const int height = 153;  // 102 * 1.5
    const MainWindowLayout l = LayoutMainWindow(144, width, height);
    EXPECT_EQ(l.panel3, (ControlRect{0, 0, 705, 96}));
    EXPECT_EQ(l.panel2, (ControlRect{0, 153 - 56, 705, 56}));  // 37 * 1.5 = 55.5, rounded up
    EXPECT_EQ(l.listBox1, (ControlRect{0, 96, 705, 1}));
    EXPECT_EQ(l.checkBox1, (ControlRect{564, 9, 158, 26}));
    // Its height comes from the scaled panel, 56 less 1 above and below, not from 35 * 1.5. The
    // bevel itself stays 1 pixel wide at this DPI.
    EXPECT_EQ(l.button7, (ControlRect{705 - 1 - 113, 1, 113, 54}));  // fills Panel2 inside its bevel
    EXPECT_EQ(l.button4, (ControlRect{279, 30, 113, 38}));
    EXPECT_EQ(l.panel1, (ControlRect{408, 11, 278, 77}));
    EXPECT_EQ(l.speedButton1, (ControlRect{23, 20, 230, 38}));
    EXPECT_EQ(l.button2, (ControlRect{12, 11, 230, 77}));
    EXPECT_EQ(l.label1.top, 6);
    EXPECT_EQ(l.label2.top, 32);
    EXPECT_EQ(l.label1.left, 12);
}

TEST(WindowLayout, ScaleToDpiRoundsHalvesAwayFromZero) {
    EXPECT_EQ(ScaleToDpi(37, 144), 56);
    EXPECT_EQ(ScaleToDpi(1, 144), 2);
    EXPECT_EQ(ScaleToDpi(470, 120), 588);  // 587.5
    // Tells rounding away from zero from adding a half and rounding down, which would give -16.
    EXPECT_EQ(ScaleToDpi(-11, 144), -17);  // -16.5
    EXPECT_EQ(ScaleToDpi(102, 96), 102);
    EXPECT_EQ(ScaleToDpi(300, 192), 600);
}

}  // namespace
}  // namespace marvessa
