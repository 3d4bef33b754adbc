/*
 * Translates the MK_ flags of a mouse message into the form's shift-state set and tells button
 * presses from other messages. Both functions depend on their arguments alone.
 */
#include "platform/win32/window_shift_state.h"

namespace marvessa::win32 {

bool IsMouseButtonDown(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

ShiftState ShiftStateOfMouseMessage(UINT message, WPARAM keys, bool altDown) {
    ShiftState shift = 0;
    if (keys & MK_SHIFT) shift |= ssShift;
    // The MK_ flags have no bit for Alt, hence the separate argument.
    if (altDown) shift |= ssAlt;
    if (keys & MK_CONTROL) shift |= ssCtrl;
    if (keys & MK_LBUTTON) shift |= ssLeft;
    if (keys & MK_RBUTTON) shift |= ssRight;
    if (keys & MK_MBUTTON) shift |= ssMiddle;
    if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK) shift |= ssDouble;
    return shift;
}

}  // namespace marvessa::win32
