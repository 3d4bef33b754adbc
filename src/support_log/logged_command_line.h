#pragma once
// What the support log keeps of the host's command line: the program's name and the arguments
// the program reads, each as it reads it (key and value); every other argument is only counted,
// since practice programs pass names and identity numbers to every bridge they start.
#include <string>
#include <string_view>

namespace marvessa {

// "\"C:\\Program Files\\X\\rtg.exe\" PNR=12 OUTDIR=C:\\Xray\\ (2 other arguments, not logged)".
// A word with a blank in it is quoted whole.
std::wstring LoggedCommandLine(std::wstring_view commandLine);

}  // namespace marvessa
