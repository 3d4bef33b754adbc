#pragma once
#include <string>

namespace marvessa::host_sim {

// Writes the text, in UTF-8, to the standard error handle when there is one.
void WriteStdError(const std::wstring& text);

}  // namespace marvessa::host_sim
