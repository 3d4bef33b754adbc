#include "store/held_files.h"

namespace marvessa {

std::uint32_t RetriedWhileHeld(IFileSystem& files, const std::function<std::uint32_t()>& step) {
    std::uint32_t error = step();
    if (!IsHeldByAnother(error)) return error;
    const std::uint64_t start = files.Milliseconds();
    while (IsHeldByAnother(error) && files.Milliseconds() - start < kHeldFileWaitMilliseconds) {
        files.Pause(kHeldFileRetryPauseMilliseconds);
        error = step();
    }
    return error;
}

bool SameContentWaitingOutHolds(IFileSystem& files, const std::wstring& first, const std::wstring& second) {
    bool same = false;
    return RetriedWhileHeld(files, [&] { return files.CompareContent(first, second, same); }) == 0 && same;
}

}  // namespace marvessa
