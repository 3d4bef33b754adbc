#pragma once
// A panel in the manner of the VCL's TPanel: a raised outer bevel, optionally a lowered inner
// bevel, and its own background colour, which it also gives its children. It paints itself and
// never takes its parent's or a visual style's background. Notifications of its children
// (commands, notify messages) go on to the top-level window.
#include <windows.h>

#include "app/window_layout.h"
#include "platform/main_view.h"

namespace marvessa::win32 {

constexpr const wchar_t* kPanelClassName = L"MarvessaPanel";

enum class PanelBevels { RaisedOuter, RaisedOuterLoweredInner };

// Registers the class once per module; safe to call again.
void RegisterPanelClass(HINSTANCE instance);

// A visible panel in the given place of its parent.
HWND CreatePanel(HINSTANCE instance, HWND parent, int id, PanelBevels bevels, const ControlRect& place);

void SetPanelColour(HWND panel, Colour colour);  // clBtnFace means the system's button face
COLORREF PanelColour(HWND panel);                // the colour it paints, as a COLORREF

}  // namespace marvessa::win32
