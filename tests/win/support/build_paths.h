#pragma once
// Where the built programs are: ctest sets MARVESSA_BUILD_DIR (and MARVESSA_SOURCE_DIR) for
// every Windows test; programs, DLLs and test executables all lie in <build>\bin.
#include <string>
#include <string_view>

namespace marvessa::test {

// The build folder as a Windows path. Throws std::runtime_error when the variable is not set.
std::wstring BuildDir();
std::wstring SourceDir();

// <build>\bin\<fileName>
std::wstring BinPath(std::wstring_view fileName);

// The program under test and the host stand-in.
std::wstring ProgramPath();  // bin\MarvessaSironaSensor.exe
std::wstring HostSimPath();  // bin\host-sim.exe

// The caption of the program's main window.
inline constexpr wchar_t programWindowCaption[] = L"Marvessa Sirona Sensorkoppling version 1.0";

}  // namespace marvessa::test
