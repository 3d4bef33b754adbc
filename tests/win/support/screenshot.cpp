/*
 * Turns a rectangle, or a window's bounds, into a crop for ImageMagick's import and has it write a
 * PNG file, throwing when a step fails.
 */
#include "support/screenshot.h"

#include <stdexcept>

#include "support/unix_program.h"
#include "support/utf8.h"
#include "support/wine_paths.h"

namespace marvessa::test {

void SaveScreenRectangle(const RECT& rectangle, const std::wstring& pngPath) {
    // Width x height + left + top: a rectangle from (100, 50) to (500, 350) gives
    // "400x300+100+50".
    const std::string crop = std::to_string(rectangle.right - rectangle.left) + "x" +
                             std::to_string(rectangle.bottom - rectangle.top) + "+" + std::to_string(rectangle.left) +
                             "+" + std::to_string(rectangle.top);
    // The file must exist for Wine to name its Unix path; import then replaces it.
    const HANDLE file = CreateFileW(pngPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + ToUtf8(pngPath));
    CloseHandle(file);
    // "+repage" drops the offset that the crop would leave in the image; "png:" fixes the format
    // whatever the file is called.
    const UnixProgramResult result = RunUnixProgram(
        "/usr/bin/import", {"-window", "root", "-crop", crop, "+repage", "png:" + UnixPathFromWindows(pngPath)});
    // After a time-out exitCode is empty, which also differs from 0 and so throws.
    if (result.exitCode != 0) throw std::runtime_error("import failed: " + result.stdErr);
}

void SaveWindowScreenshot(HWND window, const std::wstring& pngPath) {
    RECT rectangle{};
    if (!GetWindowRect(window, &rectangle)) throw std::runtime_error("no rectangle for the window");
    SaveScreenRectangle(rectangle, pngPath);
}

}  // namespace marvessa::test
