#pragma once
// Move-only owners of the GDI and common-control handles the window keeps.
#include <windows.h>

#include <commctrl.h>

#include "platform/win32/unique_handle.h"

namespace marvessa::win32 {

using UniqueFont = UniqueHandle<HFONT, DeleteObject>;
using UniqueBrush = UniqueHandle<HBRUSH, DeleteObject>;
using UniqueBitmap = UniqueHandle<HBITMAP, DeleteObject>;
using UniqueImageList = UniqueHandle<HIMAGELIST, ImageList_Destroy>;
using UniqueMemoryDc = UniqueHandle<HDC, DeleteDC>;

}  // namespace marvessa::win32
