/*
 * Turns a destination text into a folder name, a record file and back, and builds and reads the
 * endings that mark an image's state. A hash of the text picks the folder, and the record inside
 * settles whose folder it is, so the looking up and the making walk the same numbered names and
 * compare records. A search by patient folder goes by the records of all folders found instead.
 * Folders are expected to end in "\", since names are appended directly. The state endings share
 * one shape and one parser, which lets a name in a later state be taken back to its waiting name.
 * No state is held in memory between calls.
 */
#include "filing/unfiled_layout.h"

#include "common/name_case.h"
#include "store/held_files.h"
#include "store/image_names.h"

#include <cstdio>
#include <iterator>
#include <vector>

namespace marvessa {

namespace {

// Shared by finding and making, so a folder made under the last number tried can still be found.
constexpr int kFolderNameTries = 16;
// 65536 bytes: the two of the byte order mark and 32767 UTF-16 units.
constexpr std::uint64_t kLongestRecord = 64 * 1024;

std::wstring_view WithoutTrailingSeparators(std::wstring_view text) {
    while (!text.empty() && text.back() == L'\\') text.remove_suffix(1);
    return text;
}

// Lower case only, matching what Hex writes; a name with "A" to "F" is not recognised.
bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// Ten digits are as many as the largest 32-bit number has; the value itself is not checked against
// that range.
bool IsDecimal(std::wstring_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// No terminator or line end is written, because the reader takes everything after the mark as the
// destination.
std::vector<std::uint8_t> RecordBytes(const std::wstring& outDir) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};  // UTF-16, little endian
    for (wchar_t c : outDir) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

// digits is the least width, filled with zeros: 255 gives "00000000000000ff" for 16 and "ff" for
// 1. The longest 64-bit value takes 16 digits, so the buffer has room.
std::wstring Hex(std::uint64_t value, int digits) {
    wchar_t text[24];
    std::swprintf(text, std::size(text), L"%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool SameDestination(std::wstring_view first, std::wstring_view second) { return SameNameIgnoringCase(first, second); }

bool SamePatientFolder(std::wstring_view first, std::wstring_view second) { return SameNameIgnoringCase(first, second); }

std::wstring DestinationFolderName(std::wstring_view outDir, int attempt) {
    // FNV-1a over the text's folded UTF-16 units, without its trailing separators (so the name
    // stays what earlier builds gave; texts that differ by them are told apart by the record).
    // ASCII letters hash as lower case, as they always have.
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : WithoutTrailingSeparators(outDir)) {
        // Texts that SameDestination holds equal must hash alike, or a destination given in other
        // letter case would get a second folder. "x" and "X" both become "X" here and "x" on the
        // next line.
        wchar_t folded = UpperCaseForNames(c);
        if (folded >= L'A' && folded <= L'Z') folded = static_cast<wchar_t>(folded + 32);
        const auto unit = static_cast<std::uint16_t>(folded);
        // The low byte goes first: "a" feeds 0x61, then 0x00. Changing this order would change the
        // names and lose the folders already on disk.
        for (const std::uint8_t byte : {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return L"D" + Hex(hash, 16) + (attempt > 1 ? L"-" + std::to_wstring(attempt) : L"");
}

bool IsDestinationFolderName(std::wstring_view name) {
    if (name.size() < 17 || name[0] != L'D') return false;
    for (std::size_t i = 1; i < 17; ++i)
        if (!IsHexDigit(name[i])) return false;
    if (name.size() == 17) return true;
    // A name ending right after the dash leaves an empty number, which IsDecimal refuses.
    return name[17] == L'-' && IsDecimal(name.substr(18));
}

std::optional<std::wstring> ReadDestinationRecord(IFileSystem& files, const std::wstring& folder, bool* held) {
    if (held != nullptr) *held = false;
    std::vector<std::uint8_t> bytes;
    const std::uint32_t error = RetriedWhileHeld(
        files, [&] { return files.ReadWholeFile(folder + std::wstring(kDestinationRecordName), kLongestRecord, bytes); });
    if (error != 0) {
        // Tells a record that exists but is in use from one that is missing or fails otherwise;
        // both return empty.
        if (held != nullptr) *held = IsHeldByAnother(error);
        return std::nullopt;
    }
    // An odd length means a cut UTF-16 unit, so the record counts as none rather than as a
    // shortened destination.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE || bytes.size() % 2 != 0) return std::nullopt;
    std::wstring text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (text.empty()) return std::nullopt;
    return text;
}

std::wstring FindDestinationFolder(IFileSystem& files, const std::wstring& unfiledFolder, const std::wstring& outDir) {
    if (unfiledFolder.empty() || outDir.empty()) return {};
    for (int attempt = 1; attempt <= kFolderNameTries; ++attempt) {
        const std::wstring folder = unfiledFolder + DestinationFolderName(outDir, attempt) + L"\\";
        // Numbers are given out in order from 1, so the first missing folder ends the search.
        if (!files.DirectoryExists(folder)) return {};
        const std::optional<std::wstring> recorded = ReadDestinationRecord(files, folder);
        // An unreadable record does not end the search here, unlike in ReadyDestinationFolder,
        // which gives up on one.
        if (recorded && SameDestination(*recorded, outDir)) return folder;
    }
    return {};
}

std::wstring ReadyDestinationFolder(IFileSystem& files, const std::wstring& unfiledFolder, const std::wstring& outDir) {
    if (unfiledFolder.empty() || outDir.empty()) return {};
    for (int attempt = 1; attempt <= kFolderNameTries; ++attempt) {
        const std::wstring folder = unfiledFolder + DestinationFolderName(outDir, attempt) + L"\\";
        if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) return {};
        std::optional<std::wstring> recorded = ReadDestinationRecord(files, folder);
        if (!recorded) {
            // Written under a name of this process's own and then moved into place without
            // replacing, so a record is whole whenever it is there, and the first one stays.
            const std::wstring draft =
                folder + std::wstring(kDestinationRecordName) + L"." + std::to_wstring(files.ProcessId()) + L".tmp";
            // A draft may remain from an ended process that had the same number.
            files.RemoveFile(draft);
            if (files.WriteNewFile(draft, RecordBytes(outDir)) == 0 &&
                files.MoveFileNoReplace(draft, folder + std::wstring(kDestinationRecordName)) != 0)
                files.RemoveFile(draft);
            // Read again even when the move failed: another process may have placed its record
            // first, and that text then decides whether this folder fits or the next number is
            // tried.
            recorded = ReadDestinationRecord(files, folder);
        }
        if (!recorded) return {};  // no record can be had there: nothing is kept without one
        if (SameDestination(*recorded, outDir)) return folder;
    }
    return {};
}

// Process 4660 with start 473 turns "a.dcm" into "a.dcm.claim-1234-1d9".
std::wstring ClaimedName(const std::wstring& name, std::uint32_t processId, std::uint64_t processStart) {
    return name + std::wstring(kClaimMark) + Hex(processId, 1) + L"-" + Hex(processStart, 1);
}

namespace {

std::optional<Claim> ReadMarkedName(std::wstring_view name, std::wstring_view kind) {
    // The last mark counts, so one ending is taken off, and a mark with no name before it is
    // refused.
    const std::size_t mark = name.rfind(kind);
    if (mark == std::wstring_view::npos || mark == 0) return std::nullopt;
    const std::wstring_view rest = name.substr(mark + kind.size());
    const std::size_t dash = rest.find(L'-');
    if (dash == std::wstring_view::npos) return std::nullopt;
    const auto readHex = [](std::wstring_view digits, int most) -> std::optional<std::uint64_t> {
        // At most 8 digits for the process and 16 for the start, so neither value can overflow its
        // type.
        if (digits.empty() || digits.size() > static_cast<std::size_t>(most)) return std::nullopt;
        std::uint64_t value = 0;
        for (wchar_t c : digits) {
            if (!IsHexDigit(c)) return std::nullopt;
            // "1d9" runs 1, then 16 + 13 = 29, then 464 + 9 = 473.
            value = value * 16 + static_cast<std::uint64_t>(c <= L'9' ? c - L'0' : c - L'a' + 10);
        }
        return value;
    };
    const std::optional<std::uint64_t> process = readHex(rest.substr(0, dash), 8);
    const std::optional<std::uint64_t> start = readHex(rest.substr(dash + 1), 16);
    if (!process || !start) return std::nullopt;
    return Claim{std::wstring(name.substr(0, mark)), static_cast<std::uint32_t>(*process), *start};
}

}  // namespace

std::optional<Claim> ReadClaimedName(std::wstring_view name) { return ReadMarkedName(name, kClaimMark); }

std::wstring FiledMarkName(const std::wstring& name, std::uint32_t processId, std::uint64_t processStart) {
    return name + std::wstring(kFiledMark) + Hex(processId, 1) + L"-" + Hex(processStart, 1);
}

std::optional<Claim> ReadFiledMarkName(std::wstring_view name) { return ReadMarkedName(name, kFiledMark); }

std::vector<WaitingFolder> WaitingFoldersFor(IFileSystem& files, const std::wstring& unfiledFolder,
                                             const std::wstring& patientFolder, std::int32_t patientNr,
                                             bool* someCannotBeRead) {
    std::vector<WaitingFolder> found;
    if (unfiledFolder.empty()) return found;
    std::vector<std::wstring> names;
    files.ListEntries(unfiledFolder + L"D*", [&](const std::wstring& name) {
        if (IsDestinationFolderName(name)) names.push_back(name);
    });
    for (const std::wstring& name : names) {
        const std::wstring folder = unfiledFolder + name + L"\\";
        bool held = false;
        const std::optional<std::wstring> outDir = ReadDestinationRecord(files, folder, &held);
        // Set but never cleared here, so the caller must start it at false; when it is set, the
        // list may lack a folder.
        if (held && someCannotBeRead != nullptr) *someCannotBeRead = true;
        if (outDir && SamePatientFolder(PatientFolderText(*outDir, patientNr), patientFolder))
            found.push_back({folder, *outDir});
    }
    return found;
}

// Only the part after the last "\" is parsed, so a mark in a folder's name stays untouched.
std::wstring UnclaimedPath(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring_view name = std::wstring_view(path).substr(nameStart);
    std::optional<Claim> claim = ReadClaimedName(name);
    if (!claim) claim = ReadFiledMarkName(name);
    return claim ? path.substr(0, nameStart) + claim->waitingName : path;
}

// The plain, claimed and filed names of one image all lead to the same record:
// "a.dcm.filed-1234-1d9" gives "a.dcm.announced".
std::wstring AnnouncedName(const std::wstring& path) { return UnclaimedPath(path) + std::wstring(kAnnouncedSuffix); }

}  // namespace marvessa
