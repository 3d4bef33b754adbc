#pragma once
// Waiting out a file that someone else has open for a moment (a virus scanner, an indexer or a
// backup agent opens every new file, often without letting others write or delete it), and a
// file server or the way to it failing for a moment (a server rebooting, a link dropping).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace marvessa {

// How long one file step waits, in all, while the file is held by someone else, and how long it
// pauses between its tries.
constexpr std::uint32_t kHeldFileWaitMilliseconds = 2000;
constexpr std::uint32_t kHeldFileRetryPauseMilliseconds = 25;

// How long one file step waits, in all, while the server fails for a moment, and how long it
// pauses between its tries (a server's answer takes longer than a local file's).
constexpr std::uint32_t kTransientServerErrorWaitMilliseconds = 4000;
constexpr std::uint32_t kTransientServerErrorRetryPauseMilliseconds = 250;

// Runs step (0 on success, else the system's error code) again while it fails because a file is
// held by another (IsHeldByAnother), for kHeldFileWaitMilliseconds at most, or because the server
// failed for a moment (IsTransientServerError), for kTransientServerErrorWaitMilliseconds at most,
// both counted from the first try. Any other outcome ends it at once. Its last outcome.
std::uint32_t RetriedWhileHeld(IFileSystem& files, const std::function<std::uint32_t()>& step);

// True when both files hold the same bytes, the comparison waiting out a file held by another as
// RetriedWhileHeld does; false when they differ or cannot be read.
bool SameContentWaitingOutHolds(IFileSystem& files, const std::wstring& first, const std::wstring& second);

}  // namespace marvessa
