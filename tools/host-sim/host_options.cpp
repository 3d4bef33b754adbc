/*
 * Turns host-sim's command line into a HostOptions, or throws a UsageError whose text names what
 * is wrong. One index walks the arguments: first host-sim's own options up to "--", then the
 * program to start, then that program's arguments, which are copied unread. Numbers go through two
 * strict readers, so a mistyped value stops the run instead of being taken as zero. Checks that
 * concern more than one option wait until the walk is over, so options may come in any order.
 */
#include "host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace marvessa::host_sim {
namespace {

unsigned ReadCount(const std::wstring& option, const std::wstring& text) {
    // wcstoul alone would skip leading blanks and accept a sign, turning "-1" into a huge count,
    // so only plain digits reach it.
    const bool digitsOnly = !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos;
    errno = 0;
    const unsigned long value = digitsOnly ? std::wcstoul(text.c_str(), nullptr, 10) : 0;
    // unsigned long has 32 bits on Windows: "4294967296" sets ERANGE. The upper limit, 2147483647,
    // also fits a signed int.
    if (!digitsOnly || errno == ERANGE || value > 0x7FFFFFFFul) {
        throw UsageError{option + L" needs a whole number, not \"" + text + L"\""};
    }
    return static_cast<unsigned>(value);
}

double ReadSeconds(const std::wstring& option, const std::wstring& text) {
    wchar_t* end = nullptr;
    errno = 0;
    // wcstod stops at the first character it cannot use: "5s" gives 5 with end at "s", which the
    // next check refuses. It also reads "inf" and "nan", hence isfinite. The longest time accepted
    // is seven days, 604800 seconds.
    const double value = std::wcstod(text.c_str(), &end);
    if (text.empty() || *end != L'\0' || errno == ERANGE || !std::isfinite(value) || value <= 0 ||
        value > 86400.0 * 7) {
        throw UsageError{option + L" needs a number of seconds above 0, not \"" + text + L"\""};
    }
    return value;
}

}  // namespace

HostOptions ParseHostOptions(const std::vector<std::wstring>& arguments) {
    HostOptions options;
    bool haveRecord = false;
    std::size_t i = 0;
    // Moves the shared index onto the value, so the loop's own ++i then lands on the next option.
    // A "--" is never taken as a value, since it ends host-sim's options.
    auto value = [&](const std::wstring& option) -> const std::wstring& {
        if (i + 1 >= arguments.size() || arguments[i + 1] == L"--") {
            throw UsageError{option + L" needs a value"};
        }
        return arguments[++i];
    };
    for (; i < arguments.size() && arguments[i] != L"--"; ++i) {
        // Refers to the element, not to the index, so it still names the option in errors after
        // value() has moved i.
        const std::wstring& option = arguments[i];
        if (option == L"--record") {
            options.recordPath = value(option);
            // An empty path counts as no record; when the option is repeated, the last one
            // decides.
            haveRecord = !options.recordPath.empty();
        } else if (option == L"--timeout") {
            options.timeoutSeconds = ReadSeconds(option, value(option));
        } else if (option == L"--close-after-images") {
            options.closeAfterImages = ReadCount(option, value(option));
            if (*options.closeAfterImages == 0) throw UsageError{option + L" needs at least 1"};
        } else if (option == L"--close-after-ms") {
            options.closeAfterMs = ReadCount(option, value(option));
        } else if (option == L"--reply-delay-ms") {
            options.replyDelayMs = ReadCount(option, value(option));
        } else if (option == L"--new-image-delay-ms") {
            options.newImageDelayMs = ReadCount(option, value(option));
        } else if (option == L"--destroy-window-before-close") {
            options.destroyWindowBeforeClose = true;
        } else {
            throw UsageError{L"unknown option \"" + option + L"\""};
        }
    }
    if (!haveRecord) throw UsageError{L"--record <file.jsonl> is missing"};
    if (i >= arguments.size()) throw UsageError{L"\"--\" and the program to start are missing"};
    // Steps from "--" to the program. With {--record, r.jsonl, --, p.exe, A=1}, i goes from 2 to 3
    // and the program's arguments start at 4.
    if (++i >= arguments.size() || arguments[i].empty()) throw UsageError{L"the program to start is missing"};
    if (options.destroyWindowBeforeClose && !options.closeAfterImages && !options.closeAfterMs) {
        throw UsageError{L"--destroy-window-before-close needs --close-after-images or --close-after-ms"};
    }
    options.program = arguments[i];
    options.programArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
    return options;
}

// The default and the exit codes are written out by hand, so a change to either must be repeated
// here.
std::wstring UsageText() {
    return L"usage: host-sim.exe --record <file.jsonl> [--timeout <seconds>] [--close-after-images <n>]\n"
           L"                    [--close-after-ms <ms>] [--destroy-window-before-close] [--reply-delay-ms <ms>]\n"
           L"                    [--new-image-delay-ms <ms>]\n"
           L"                    -- <program.exe> [program arguments...]\n"
           L"\n"
           L"Starts the program with this window's handle (every {HWND} in an argument is replaced by it;\n"
           L"without one, HWND=<handle> goes first) and records each XRAY_TRANSFERRED, XRAY_NEW_IMAGE and\n"
           L"XRAY_STATUS_CHANGED it receives as one JSON line in the record file.\n"
           L"\n"
           L"  --record <file>                 the record, created anew (one JSON object per line)\n"
           L"  --timeout <seconds>             give up after this long without XRAY_TRANSFERRED (default 60)\n"
           L"  --close-after-images <n>        post WM_CLOSE to the program's window after the n-th XRAY_NEW_IMAGE\n"
           L"  --close-after-ms <ms>           post WM_CLOSE to the program's window this long after it showed\n"
           L"  --destroy-window-before-close   destroy the host window first, so the program closes against\n"
           L"                                  a host window that is gone\n"
           L"  --reply-delay-ms <ms>           wait this long before returning from each message (a slow host)\n"
           L"  --new-image-delay-ms <ms>       take this long in each XRAY_NEW_IMAGE handler, without pumping\n"
           L"                                  messages (a host that imports the image there)\n"
           L"\n"
           L"Exit codes: 0 XRAY_TRANSFERRED arrived and the program ended; 1 could not start; 2 time-out;\n"
           L"3 the program ended without XRAY_TRANSFERRED; 4 the program did not end within 10 s of\n"
           L"XRAY_TRANSFERRED (it is terminated); 64 bad usage.\n";
}

}  // namespace marvessa::host_sim
