#pragma once
// Between Unix paths (as Unix programs and the build's environment give them) and Windows paths.
#include <string>

namespace marvessa::test {

// A Unix path as a Windows path (Wine: Z:\...); a path that is not absolute in Unix form is
// returned as it is. Throws std::runtime_error when Wine cannot map it.
std::wstring WindowsPathFromUnix(const std::string& unixPath);

// A Windows path as the Unix path Wine keeps it at (for chattr, import and the like). Throws
// std::runtime_error outside Wine or when the path has no Unix counterpart.
std::string UnixPathFromWindows(const std::wstring& windowsPath);

}  // namespace marvessa::test
