#pragma once
// The program's own folder in the user's local application data, where its support log and the
// images it could not file are kept.
#include <string>

namespace marvessa::win32 {

// "%LOCALAPPDATA%\<maker>\<product>\" from the environment's LOCALAPPDATA, which Windows sets for
// every user's session (the shell's folder lookup would load the shell's libraries into the
// program only for this); empty when it is not set.
std::wstring ProductDataFolder();

}  // namespace marvessa::win32
