/*
 * Repeats a file step while its error is one that may pass. RetriedWhileHeld owns the loop and
 * asks IsWorthWaitingFor, after each failure, whether that error's limit still leaves time.
 */
#include "store/held_files.h"

namespace marvessa {

namespace {

bool IsWorthWaitingFor(std::uint32_t error, std::uint64_t waited) {
    if (IsHeldByAnother(error)) return waited < kHeldFileWaitMilliseconds;
    if (IsTransientServerError(error)) return waited < kTransientServerErrorWaitMilliseconds;
    return false;
}

}  // namespace

std::uint32_t RetriedWhileHeld(IFileSystem& files, const std::function<std::uint32_t()>& step) {
    std::uint32_t error = step();
    if (!IsHeldByAnother(error) && !IsTransientServerError(error)) return error;
    // Both limits share this start, so an error that turns from server failure to held file after
    // 2500 ms ends the loop at once.
    const std::uint64_t start = files.Milliseconds();
    while (IsWorthWaitingFor(error, files.Milliseconds() - start)) {
        files.Pause(IsHeldByAnother(error) ? kHeldFileRetryPauseMilliseconds : kTransientServerErrorRetryPauseMilliseconds);
        error = step();
    }
    return error;
}

bool SameContentWaitingOutHolds(IFileSystem& files, const std::wstring& first, const std::wstring& second) {
    bool same = false;
    return RetriedWhileHeld(files, [&] { return files.CompareContent(first, second, same); }) == 0 && same;
}

}  // namespace marvessa
