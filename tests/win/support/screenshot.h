#pragma once
// Screenshots for the record of an end-to-end test.
#include <windows.h>

#include <string>

namespace marvessa::test {

// Saves what the screen shows in the rectangle (screen coordinates) as a PNG file, with
// ImageMagick's "import -window root -crop". Windows and X screen coordinates are the same
// under Wine without a virtual desktop. Throws std::runtime_error when import fails.
void SaveScreenRectangle(const RECT& rectangle, const std::wstring& pngPath);

// The same for a window's rectangle, frame included.
void SaveWindowScreenshot(HWND window, const std::wstring& pngPath);

}  // namespace marvessa::test
