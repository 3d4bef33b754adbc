#pragma once
// Waiting out a file that someone else has open for a moment: a virus scanner, an indexer or a
// backup agent opens every new file, often without letting others write or delete it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace marvessa {

// How long one file step waits, in all, while the file is held by someone else, and how long it
// pauses between its tries.
constexpr std::uint32_t kHeldFileWaitMilliseconds = 2000;
constexpr std::uint32_t kHeldFileRetryPauseMilliseconds = 25;

// Runs step (0 on success, else the system's error code) again while it fails because a file is
// held by another (IsHeldByAnother), for kHeldFileWaitMilliseconds at most. Any other outcome
// ends it at once. Its last outcome.
std::uint32_t RetriedWhileHeld(IFileSystem& files, const std::function<std::uint32_t()>& step);

// True when both files hold the same bytes, the comparison waiting out a file held by another as
// RetriedWhileHeld does; false when they differ or cannot be read.
bool SameContentWaitingOutHolds(IFileSystem& files, const std::wstring& first, const std::wstring& second);

}  // namespace marvessa
