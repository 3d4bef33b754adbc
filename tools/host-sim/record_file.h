#pragma once
// The record file: created anew at start; each line is appended with one write, so a reader
// sees whole lines as soon as they are written.
#include <windows.h>

#include <string>

namespace marvessa::host_sim {

class RecordFile {
public:
    explicit RecordFile(const std::wstring& path);  // throws SetupError
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    void AppendLine(const std::string& utf8Line);

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace marvessa::host_sim
