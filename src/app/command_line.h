#pragma once
// Reading the run's settings from the command line the host passes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marvessa {

// The arguments after the program's own name. Runs of characters up to code 32 separate
// arguments; a double quote opens a stretch (to the next quote or the line's end) in which
// blanks belong to the argument; quote characters are dropped; a backslash is ordinary.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);

// Every word of the command line by the same rules, the program's own name first.
std::vector<std::wstring> SplitCommandLineWords(std::wstring_view commandLine);

// The characters "0" to "9" of text, in their order.
std::wstring DigitsOnly(std::wstring_view text);

// Strict decimal reading for the patient number: a non-empty text of decimal digits whose
// value is at most 2147483647 (leading zeros allowed). Raises GeneralError otherwise.
std::int32_t StrictDecimalInt32(std::wstring_view digits);

// The recognised keys, tried in this order: the first key found anywhere in an argument
// (case-sensitive) decides; its value is the argument from a fixed position to the end.
enum class ArgumentKey { None, Pnr, Hwnd, OutDir, Dpi, Zoom, AutoAcquire };

struct RecognisedArgument {
    ArgumentKey key = ArgumentKey::None;
    std::wstring value;  // empty for the keys without a value
};

RecognisedArgument RecogniseArgument(std::wstring_view argument);

// The key as the command line writes it ("PNR=", "AUTOACQUIRE=TRUE", ...); empty for None.
std::wstring_view ArgumentKeyText(ArgumentKey key);

// Whether the key carries a value (PNR=, HWND=, OUTDIR=).
bool ArgumentKeyHasValue(ArgumentKey key);

}  // namespace marvessa
