/*
 * Opens the record for appending and writes each line, break included, in a single call, with no
 * buffer of its own that would need flushing.
 */
#include "record_file.h"

#include "setup_error.h"

namespace marvessa::host_sim {

RecordFile::RecordFile(const std::wstring& path) {
    file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        throw SetupError{L"cannot create the record file \"" + path + L"\" (error " + std::to_wstring(GetLastError()) + L")"};
    }
}

RecordFile::~RecordFile() {
    // A constructor that throws leaves no object to destroy, so the handle here is one that
    // CreateFileW opened.
    CloseHandle(file_);
}

void RecordFile::AppendLine(const std::string& utf8Line) {
    const std::string line = utf8Line + "\n";
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace marvessa::host_sim
