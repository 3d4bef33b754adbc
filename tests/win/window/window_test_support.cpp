/*
 * Keeps the window's messages moving while a test waits, starts Unix programs, finds controls and
 * copies pixels off the screen. Both public capture functions only work out a rectangle in screen
 * coordinates and hand it to the same copying routine. A saved screenshot takes such a capture,
 * writes it as a BMP and has convert turn that into a PNG. Failures come back as false, null or an
 * empty result, so callers check what they get.
 */
#include "window_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace marvessa::win32::testing_support {

int RecordingEvents::Count(const std::string& name) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Each round empties the queue, then asks `done`, and only then looks at the clock, so the
// condition is tested at least once even with a timeout of 0.
bool PumpUntil(HWND dialog, const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A handler may destroy the dialog during the loop, so the handle is checked for each
            // message. What IsDialogMessageW has handled, such as Tab or an Alt mnemonic, must not
            // be dispatched again.
            if (IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        // Sleeps until input comes but at most 10 ms, so a condition that changes without a
        // message is noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(HWND dialog, DWORD milliseconds) {
    // The condition never holds, so the full time passes while messages are handled.
    PumpUntil(dialog, [] { return false; }, milliseconds);
}

bool RunUnixProgram(const std::wstring& commandLine) {
    // CreateProcessW may write into its command line, so it gets a copy of its own.
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // No messages are handled during this wait, so input the program causes stays queued until the
    // caller pumps. The wait is capped at 10 seconds and the exit code is not read: true means
    // that the program was started.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

namespace {
struct FindState {
    int id;
    HWND found;
};
BOOL CALLBACK FindById(HWND child, LPARAM data) {
    auto* state = reinterpret_cast<FindState*>(data);
    if (GetDlgCtrlID(child) == state->id) {
        state->found = child;
        // Stops the enumeration, so the first match wins.
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// EnumChildWindows also visits children of children and returns only when done, so the state can
// live on the stack. It stays null when no id matches.
HWND FindDescendant(HWND root, int id) {
    FindState state{id, nullptr};
    EnumChildWindows(root, FindById, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

ControlRect RectInParent(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    // The rectangle is passed as two points, its top-left and bottom-right corners, and both move
    // from screen to parent coordinates.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

namespace {
Capture CaptureScreen(const RECT& r);
}  // namespace

Capture CaptureWindow(HWND window) {
    RECT r{};
    // This rectangle is already in screen coordinates and includes borders. As the pixels come
    // from the screen, anything lying over the window is captured with it.
    if (!GetWindowRect(window, &r)) return {};
    return CaptureScreen(r);
}

Capture CaptureClient(HWND window) {
    RECT r{};
    if (!GetClientRect(window, &r)) return {};
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return CaptureScreen(r);
}

namespace {
// The GDI objects of one capture, released in reverse order whatever happens.
struct ScreenCopy {
    // The order of the members matters: the memory DC is created from the screen DC declared
    // before it.
    HDC screen = GetDC(nullptr);
    HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    ScreenCopy() = default;
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;
    ~ScreenCopy() {
        // A bitmap cannot be deleted while it is selected into a DC, so the previous one goes back
        // first.
        if (previous) SelectObject(memory, previous);
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
        if (screen) ReleaseDC(nullptr, screen);
    }
};

// An empty capture when the rectangle is empty or any step fails.
Capture CaptureScreen(const RECT& r) {
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ScreenCopy copy;
    if (!copy.memory) return {};
    void* bits = nullptr;
    copy.bitmap = CreateDIBSection(copy.screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!copy.bitmap || !bits) return {};
    copy.previous = SelectObject(copy.memory, copy.bitmap);
    if (!copy.previous || !BitBlt(copy.memory, 0, 0, width, height, copy.screen, r.left, r.top, SRCCOPY)) return {};
    // GDI may still hold the copy in a batch; flushing completes it before the bits are read
    // directly.
    GdiFlush();
    Capture capture;
    capture.width = width;
    capture.height = height;
    const auto* source = static_cast<const DWORD*>(bits);
    capture.pixels.resize(static_cast<size_t>(width) * height);
    // Rows of 32-bit pixels need no padding, so one running index fits both the bitmap and the
    // capture.
    for (size_t i = 0; i < capture.pixels.size(); ++i) {
        const DWORD bgra = source[i];  // 0xAARRGGBB in memory order B, G, R, A
        // Red and blue change places and the top byte is dropped: 0x00FF8000 becomes the COLORREF
        // 0x000080FF.
        capture.pixels[i] = RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
    }
    return capture;
}
}  // namespace

std::string SaveScreenshot(const Capture& capture, const std::string& name) {
    const char* build = std::getenv("MARVESSA_BUILD_DIR");
    if (build == nullptr || capture.width == 0 || capture.height == 0) return {};
    const std::string folder = std::string(build) + "/screenshots";
    // Under Wine, Z: is the Unix root, so file calls here need the prefix while convert gets the
    // plain path. An existing folder is fine; if none could be made, the write fails and is caught
    // below.
    CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
    const std::string bmp = folder + "/" + name + ".bmp";
    const std::string png = folder + "/" + name + ".png";

    // BMP rows are padded to a multiple of 4 bytes: a width of 185 needs 555 bytes and takes 556.
    const int rowSize = (capture.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = capture.width;
    header.biHeight = capture.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<DWORD>(rowSize * capture.height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::ofstream out("Z:" + bmp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    std::vector<unsigned char> row(static_cast<size_t>(rowSize), 0);
    // A positive height in the header means bottom row first, so the rows are written from last to
    // first.
    for (int y = capture.height - 1; y >= 0; --y) {
        for (int x = 0; x < capture.width; ++x) {
            const COLORREF c = capture.At(x, y);
            row[x * 3 + 0] = GetBValue(c);
            row[x * 3 + 1] = GetGValue(c);
            row[x * 3 + 2] = GetRValue(c);
        }
        out.write(reinterpret_cast<const char*>(row.data()), rowSize);
    }
    out.close();
    // Covers a failed open, write or close alike, as the stream keeps its error state.
    if (!out) return {};
    const std::wstring command = L"/usr/bin/convert " + std::wstring(bmp.begin(), bmp.end()) + L" " +
                                 std::wstring(png.begin(), png.end());
    if (!RunUnixProgram(command)) return {};
    return png;
}

}  // namespace marvessa::win32::testing_support
