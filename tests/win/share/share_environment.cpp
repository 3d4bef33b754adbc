/*
 * Connects the share tests to an SMB share that was set up before they started and is described
 * only by environment variables. A test files through the UNC path while folders are made, checked
 * and removed on the server's side, out of reach of injected faults. Faults are ordered by writing
 * a control file and observed by reading what has been added to a log.
 */
#include "share/share_environment.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/utf8.h"
#include "support/wine_paths.h"

namespace marvessa::test {

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    // A buffer that is too small yields the needed size, which is not below 32768. Unset and empty
    // variables both give an empty string.
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// A variable ./dev sets with the share; throws when the share is missing.
std::wstring ShareVariable(const wchar_t* name) {
    const std::wstring error = Environment(L"MARVESSA_SHARE_ERROR");
    if (!error.empty()) throw std::runtime_error(ToUtf8(error));
    const std::wstring value = Environment(name);
    if (value.empty())
        throw std::runtime_error("no SMB share: " + ToUtf8(name) +
                                 " is not set (./dev test starts the share before the Windows tests)");
    return value;
}

std::wstring WindowsPathOf(const wchar_t* variable) {
    return WindowsPathFromUnix(ToUtf8(ShareVariable(variable)));
}

}  // namespace

std::wstring ShareUnc() { return ShareVariable(L"MARVESSA_SHARE_UNC"); }

ShareFolder::ShareFolder() {
    // Named after the test process and a counter, so tests never meet an earlier one's files.
    static int count = 0;
    name_ = L"t" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++count);
    const std::wstring server = WindowsPathOf(L"MARVESSA_SHARE_SERVER_FOLDER");
    // Windows reuses process ids, so an earlier run may have left a folder of this name.
    RemoveFolderTree(server + L"\\" + name_);
    if (!CreateDirectoryW((server + L"\\" + name_).c_str(), nullptr))
        throw std::runtime_error("cannot make a folder in the share's server folder");
}

ShareFolder::~ShareFolder() { RemoveFolderTree(OnServer()); }

std::wstring ShareFolder::Unc() const { return ShareUnc() + L"\\" + name_ + L"\\"; }

std::wstring ShareFolder::OnServer() const {
    return WindowsPathOf(L"MARVESSA_SHARE_SERVER_FOLDER") + L"\\" + name_ + L"\\";
}

ShareFaults::ShareFaults()
    : control_(WindowsPathOf(L"MARVESSA_SHARE_FAULTS")), log_(WindowsPathOf(L"MARVESSA_SHARE_FAULT_LOG")) {
    // Old faults are cleared before the log is measured, so that entries from earlier tests fall
    // before logStart_. A missing log counts as length 0.
    Clear();
    logStart_ = ReadFileBytesIfPresent(log_).value_or("").size();
}

ShareFaults::~ShareFaults() {
    // An exception leaving a destructor would end the test program.
    try {
        Clear();
    } catch (...) {
    }
}

void ShareFaults::Set(const std::string& lines) { WriteFileBytes(control_, lines.empty() ? lines : lines + "\n"); }

std::vector<std::string> ShareFaults::Injected() const {
    const std::string log = ReadFileBytesIfPresent(log_).value_or("");
    std::vector<std::string> lines;
    // The min covers a log that has become shorter. With logStart_ 10 and a newline at 19, the
    // first line is characters 10 to 18 and the search goes on at 20; a last line without a
    // newline is still returned.
    std::size_t start = std::min(logStart_, log.size());
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        lines.push_back(log.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace marvessa::test
