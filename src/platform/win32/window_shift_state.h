#pragma once
// The held keys and mouse buttons of a mouse-button message, as the form's shift-state set.
#include <windows.h>

#include "platform/main_view.h"

namespace marvessa::win32 {

// `keys` is the message's wParam (MK_ flags); `altDown` whether Alt is held (GetKeyState(VK_MENU)).
// The double-click forms of the messages add ssDouble.
ShiftState ShiftStateOfMouseMessage(UINT message, WPARAM keys, bool altDown);

bool IsMouseButtonDown(UINT message);  // any WM_?BUTTONDOWN or WM_?BUTTONDBLCLK

}  // namespace marvessa::win32
