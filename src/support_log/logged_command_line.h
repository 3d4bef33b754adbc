#pragma once
// What the support log keeps of the host's command line: the program's name and the arguments
// the program reads, each as it reads it (key and value); every other argument is only counted,
// since practice programs pass names and identity numbers to every bridge they start. A PNR=
// value that the program rejects (a personal identity number such as 19121212-1212, a name) is
// written only by its shape: that it was rejected, and its length.
#include <string>
#include <string_view>

namespace marvessa {

// "\"C:\\Program Files\\X\\rtg.exe\" PNR=12 OUTDIR=C:\\Xray\\ (2 other arguments, not logged)".
// A word with a blank in it is quoted whole.
std::wstring LoggedCommandLine(std::wstring_view commandLine);

// "PNR=(rejected, 13 characters)": a rejected PNR= value by its shape alone.
std::wstring RejectedPnrText(std::wstring_view value);

}  // namespace marvessa
