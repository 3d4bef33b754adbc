#pragma once
#include <string>

#include "platform/file_system.h"

namespace marvessa {

// The user's temporary directory with a trailing "\", asked anew at every call. Raises
// GeneralError "Unable to generate temporary path" when the system gives none.
std::wstring GetTempDirectory(IFileSystem& files);

}  // namespace marvessa
