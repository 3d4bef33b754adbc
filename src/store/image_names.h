#pragma once
// The names the image store gives and reads: the patient folder, the extension carried over
// from the source file, and the number of an entry found in the folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace marvessa {

// OutDir directly followed by the decimal patient number, then "\" when the text does not end
// in one. Nothing is put between OutDir and the number (C:\Xray and 12 give C:\Xray12\).
std::wstring PatientFolderText(std::wstring_view outDir, std::int32_t patientNr);

// The text from the last "." of path to its end, dot included, unless a "\" or ":" follows
// that dot; otherwise empty.
std::wstring FileExtension(std::wstring_view path);

// The disc a path lies on, as texts for the operator name it: the share "\\server\share" for a
// UNC path (also one written "\\?\UNC\server\share\..."), the drive "C:" for a local one (also
// "\\?\C:\..."), otherwise the path's first two characters.
std::wstring DiscName(std::wstring_view path);

// The number of a listed entry: the text between the first "_" and the first "." (from the
// start when there is no "_"; empty when there is no "." or the first "." comes before the
// first "_"), read leniently as a signed 32-bit integer, 0 when it is not one.
std::int32_t EntryNumber(std::wstring_view name);

}  // namespace marvessa
