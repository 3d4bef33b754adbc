#include "store/patient_folder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <cwctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "common/text.h"
#include "store/held_files.h"
#include "store/image_names.h"

namespace marvessa {

namespace {

constexpr std::uint32_t kErrorWriteFault = 29;      // ERROR_WRITE_FAULT: the copy is not whole
constexpr std::int64_t kStaleCopySeconds = 24 * 60 * 60;
// The most of an image read to know it again under its final name after a rename that reported
// an error; a bigger one is never taken for renamed.
constexpr std::uint64_t kMostBytesToKnowAgain = std::uint64_t{1} << 30;

// The highest number among the folder's entries. A listing that a server broke off with a
// network error saw only some of them: then error says so, and no number is taken from it.
std::int32_t HighestEntryNumber(IFileSystem& files, const std::wstring& folder, std::uint32_t& error) {
    std::int32_t highest = 0;
    const std::uint32_t listed = files.ListEntriesOrError(
        folder + L"Rtg*.*", [&highest](const std::wstring& name) { highest = std::max(highest, EntryNumber(name)); });
    error = IsTransientServerError(listed) ? listed : 0;
    return highest;
}

// Days since 1 March of year 0 (proleptic Gregorian), for the difference of two local times.
std::int64_t DayNumber(int year, int month, int day) {
    const int y = month <= 2 ? year - 1 : year;
    const int m = month <= 2 ? month + 9 : month - 3;
    return static_cast<std::int64_t>(y) * 365 + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
}

std::int64_t SecondsOf(const LocalDateTime& time) {
    return DayNumber(time.year, time.month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

// "yyyymmddhhmmss" of a time.
std::wstring Stamp(const LocalDateTime& time) {
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%04d%02d%02d%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

std::optional<LocalDateTime> ReadStamp(std::wstring_view stamp) {
    if (stamp.size() != 14 || !std::all_of(stamp.begin(), stamp.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (stamp[i] - L'0');
        return value;
    };
    LocalDateTime time{number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2), number(12, 2)};
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31) return std::nullopt;
    return time;
}

// Our copy carries the moment it was begun: "~filing_<final name>.<yyyymmddhhmmss>.tmp". Its
// time of writing would not say it, since a copy keeps its source's.
// Two copies of the program filing under one number in the same second never share the name:
// it carries the process's number too ("<yyyymmddhhmmss>-<process, hexadecimal>").
std::wstring PartialCopyPath(const std::wstring& folder, const std::wstring& finalName, const LocalDateTime& now,
                             std::uint32_t processId) {
    wchar_t process[16];
    std::swprintf(process, std::size(process), L"%x", static_cast<unsigned>(processId));
    return folder + std::wstring(kPartialCopyPrefix) + finalName + L"." + Stamp(now) + L"-" + process +
           std::wstring(kPartialCopySuffix);
}

// What a name of our copies says: the final name it was meant for, and when it was begun (not
// known for the copies of earlier builds, "~filing_<final name>.tmp").
struct PartialCopyName {
    std::wstring meantFor;
    std::optional<LocalDateTime> begun;
};
PartialCopyName ReadPartialCopyName(const std::wstring& name) {
    std::wstring_view inner = std::wstring_view(name).substr(kPartialCopyPrefix.size());
    inner.remove_suffix(kPartialCopySuffix.size());
    const std::size_t dot = inner.rfind(L'.');
    if (dot != std::wstring_view::npos) {
        std::wstring_view stamp = inner.substr(dot + 1);
        const std::size_t dash = stamp.find(L'-');
        const std::wstring_view process = dash == std::wstring_view::npos ? std::wstring_view() : stamp.substr(dash + 1);
        if (dash != std::wstring_view::npos) stamp = stamp.substr(0, dash);
        const bool processRead = dash == std::wstring_view::npos ||
                                 (!process.empty() && process.size() <= 8 &&
                                  std::all_of(process.begin(), process.end(), [](wchar_t c) { return std::iswxdigit(c); }));
        if (processRead)
            if (const std::optional<LocalDateTime> begun = ReadStamp(stamp)) return {std::wstring(inner.substr(0, dot)), begun};
    }
    return {std::wstring(inner), std::nullopt};
}

// A copy of ours that a crash left behind stays a day, in case its filing is still on its way.
// Then it goes only when its image lies filed under the name it was meant for; otherwise it may
// be the only copy of an image, and it is handed back to be kept. So is an image exported here
// under a working name a day ago or earlier, which nothing filed (another workstation's process
// may still be at work on a younger one), under this build's name or an earlier build's.
std::vector<std::wstring> ClearStalePartialCopies(IFileSystem& files, const std::wstring& folder) {
    const std::wstring workingPrefix = std::wstring(kWorkingImageMark) + L"RTG_IO_";
    const std::wstring workingSuffix = L".dcm" + std::wstring(kWorkingImagePartSuffix);
    std::vector<std::wstring> staleCopies;
    std::vector<std::wstring> stray;
    // One listing for both kinds: every name of ours there begins with "~".
    files.ListEntries(folder + L"~*", [&](const std::wstring& name) {
        const bool copy = name.starts_with(kPartialCopyPrefix) && name.ends_with(kPartialCopySuffix);
        const bool working =
            name.starts_with(workingPrefix) && (name.ends_with(workingSuffix) || name.ends_with(L".dcm"));
        if (!copy && !working) return;
        std::optional<std::int64_t> age;
        const std::optional<LocalDateTime> begun = copy ? ReadPartialCopyName(name).begun : std::nullopt;
        if (begun) {
            age = SecondsOf(files.Now()) - SecondsOf(*begun);
        } else {
            age = files.FileAgeSeconds(folder + name);
        }
        if (!age || *age <= kStaleCopySeconds) return;
        if (copy) {
            staleCopies.push_back(name);
        } else {
            stray.push_back(folder + name);
        }
    });
    for (const std::wstring& name : staleCopies) {
        const std::wstring path = folder + name;
        const std::wstring meantFor = folder + ReadPartialCopyName(name).meantFor;
        if (SameContentWaitingOutHolds(files, path, meantFor)) {
            RetriedWhileHeld(files, [&] { return files.RemoveFile(path); });
        } else {
            stray.push_back(path);
        }
    }
    return stray;
}


// A rename that reported an error may still have been done (seen on network shares): then our
// copy is gone and the final name holds the source's bytes.
bool RenamedAfterAll(IFileSystem& files, const std::wstring& sourcePath, const std::wstring& partial,
                     const std::wstring& finalPath) {
    return !files.PathExists(partial) && SameContentWaitingOutHolds(files, sourcePath, finalPath);
}

bool InFolder(const std::wstring& path, const std::wstring& folder) {
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 != folder.size()) return false;
    return std::equal(folder.begin(), folder.end(), path.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// How one image's copy under its final name went.
struct CopyOutcome {
    std::uint32_t error = 0;   // 0 when the image lies whole under its final name
    bool nameOnDisc = false;   // and that name has been flushed to the disc
    bool sourceGone = false;   // the source itself was renamed
};

// True when the file at path holds exactly these bytes, a file held by another waited out.
bool HoldsBytes(IFileSystem& files, const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> found;
    return RetriedWhileHeld(files, [&] { return files.ReadWholeFile(path, bytes.size(), found); }) == 0 &&
           found == bytes;
}

// The image lies in the patient folder already, under a working name of ours that nothing
// counts: filing is a rename on the same volume, after its bytes are flushed to the disc. A
// rename that reports an error (seen on network shares) may still have been done; it counts as
// done only when the final name holds the image's own bytes, read before the rename. A final
// name that holds anything else is someone else's image (another workstation's, filed there
// meanwhile): it is left alone and the image stays where it is. When the bytes could not be
// read beforehand, a rename that reports an error is not done. Should the source be there still
// beside its bytes under the final name, it goes as a copied source does.
CopyOutcome RenameToFinalName(IFileSystem& files, const std::wstring& sourcePath, const std::wstring& finalPath) {
    const auto retried = [&files](const std::function<std::uint32_t()>& step) { return RetriedWhileHeld(files, step); };
    if (const std::uint32_t error = retried([&] { return files.FlushFile(sourcePath); })) return {error};
    std::vector<std::uint8_t> image;
    const bool imageRead =
        retried([&] { return files.ReadWholeFile(sourcePath, kMostBytesToKnowAgain, image); }) == 0;
    const std::uint32_t error = retried([&] { return files.MoveFileNoReplace(sourcePath, finalPath); });
    if (error != 0 && !(imageRead && HoldsBytes(files, finalPath, image))) return {error};
    const bool sourceGone = error == 0 || !files.PathExists(sourcePath);
    return {0, retried([&] { return files.FlushFile(finalPath); }) == 0, sourceGone};
}

// The extension of the final name: the one asked for, else the source's, but ".dcm" for an
// image exported into the patient folder under a name that ends in kWorkingImagePartSuffix.
std::wstring FinalExtension(const std::wstring& sourcePath, const std::optional<std::wstring>& extension) {
    if (extension) return *extension;
    return sourcePath.ends_with(kWorkingImagePartSuffix) ? L".dcm" : FileExtension(sourcePath);
}

// Copy, flush, size check, rename that never replaces, flush under the final name. When it
// fails, no copy of ours is left (unless it cannot be deleted; the source is still there then).
CopyOutcome CopyUnderFinalName(IFileSystem& files, const std::wstring& sourcePath, const std::wstring& folder,
                               const std::wstring& finalName) {
    const std::wstring partial = PartialCopyPath(folder, finalName, files.Now(), files.ProcessId());
    const std::wstring finalPath = folder + finalName;
    const auto retried = [&files](const std::function<std::uint32_t()>& step) { return RetriedWhileHeld(files, step); };
    // A copy that breaks off (a full disc, a server gone for a moment) may leave part of itself
    // behind, which would meet the next try as a taken name and hold its number until the
    // day-old clean-up: it goes at once. A taken name is someone else's copy and stays.
    const std::uint32_t copyError = retried([&] {
        const std::uint32_t error = files.CopyFileNoOverwrite(sourcePath, partial);
        if (error != 0 && !IsNameTaken(error)) files.RemoveFile(partial);
        return error;
    });
    if (copyError != 0) return {copyError};

    std::uint32_t error = retried([&] { return files.FlushFile(partial); });
    if (error == 0) {
        const std::optional<std::uint64_t> size = files.FileSize(partial);
        if (!size || size != files.FileSize(sourcePath)) error = kErrorWriteFault;
    }
    if (error == 0) {
        error = retried([&] { return files.MoveFileNoReplace(partial, finalPath); });
        if (error != 0 && RenamedAfterAll(files, sourcePath, partial, finalPath)) error = 0;
    }
    if (error != 0) {
        // One try: the source is still there, and a copy that stays is never taken for filed.
        files.RemoveFile(partial);
        return {error};
    }
    // NTFS and the file servers write a rename to the disc lazily; flushing the file under its
    // new name commits the volume's log with the rename in it.
    return {0, retried([&] { return files.FlushFile(finalPath); }) == 0};
}

std::wstring CopyWarning(const std::wstring& sourcePath, const std::wstring& destinationPath,
                         const std::wstring& systemText) {
    return L"An error occurred while copying the file " + sourcePath + L" to " + destinationPath + L"!" + L"\r\r" +
           L"Check the remaining disc space on " + DiscName(destinationPath) +
           L", also check if You have the neccessary rights to the destination folder!" + L"\r\r" +
           WithoutTrailingLineBreaks(systemText);
}

}  // namespace

FilingResult FileIntoPatientFolder(const RunSettings& settings, IFileSystem& files, const std::wstring& sourcePath,
                                   bool deleteSource,
                                   const std::function<bool(const std::wstring& filedAs)>& beforeSourceGoes,
                                   const std::optional<std::wstring>& extension) {
    PatientFolderFiling how;
    how.beforeSourceGoes = beforeSourceGoes;
    how.extension = extension;
    return FileIntoPatientFolder(settings, files, sourcePath, deleteSource, how);
}

FilingResult FileIntoPatientFolder(const RunSettings& settings, IFileSystem& files, const std::wstring& sourcePath,
                                   bool deleteSource, const PatientFolderFiling& how) {
    const auto& beforeSourceGoes = how.beforeSourceGoes;
    const auto& extension = how.extension;
    FilingResult result;
    const std::wstring folder = PatientFolderText(settings.OutDir, settings.PatientNr);

    if (!how.folderThere && !files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) {
        result.warning = L"Could not create the directory " + folder + L"!";
        return result;
    }
    if (how.lookForStrays) result.strayCopies = ClearStalePartialCopies(files, folder);
    const bool renameSource = deleteSource && InFolder(sourcePath, folder);

    std::int64_t lastTried = 0;
    std::uint32_t error = 0;
    for (int attempt = 0; attempt < kFilingNameTries; ++attempt) {
        // One above the highest found, and above the number that was just taken under our hands
        // (a copy of someone else's still on its way is not counted by the listing).
        std::uint32_t listingError = 0;
        const std::int32_t highest = HighestEntryNumber(files, folder, listingError);
        if (listingError != 0) {
            result.error = listingError;
            result.warning = L"The patient folder " + folder + L" could not be listed!\r\r" +
                             WithoutTrailingLineBreaks(files.SystemErrorText(listingError));
            return result;
        }
        const std::int64_t next = std::max<std::int64_t>(highest, lastTried) + 1;
        if (next > std::numeric_limits<std::int32_t>::max()) {
            // Rather than wrap round or reuse a number, the image is not filed.
            result.warning = L"Could not file the image in the directory " + folder + L"!\r\r" +
                             L"The highest image number possible (2147483647) is already used there.";
            return result;
        }
        lastTried = next;
        const std::wstring finalName =
            L"Rtg" + std::to_wstring(settings.PatientNr) + L"_" + std::to_wstring(next) + FinalExtension(sourcePath, extension);
        result.destinationPath = folder + finalName;

        const CopyOutcome copy = renameSource ? RenameToFinalName(files, sourcePath, result.destinationPath)
                                              : CopyUnderFinalName(files, sourcePath, folder, finalName);
        error = copy.error;
        if (error == 0) {
            result.filed = true;
            result.nameOnDisc = copy.nameOnDisc;
            // The source goes only once the filed image and its name are surely on the disc.
            const bool mayGo = copy.sourceGone || !beforeSourceGoes || beforeSourceGoes(result.destinationPath);
            if (deleteSource && !copy.sourceGone &&
                (!copy.nameOnDisc || !mayGo || RetriedWhileHeld(files, [&] { return files.RemoveFile(sourcePath); }) != 0))
                result.sourceLeftBehind = true;
            return result;
        }
        if (!IsNameTaken(error)) break;
    }
    result.error = error;
    result.warning = CopyWarning(sourcePath, result.destinationPath, files.SystemErrorText(error));
    return result;
}

bool CopyToPatientFolder(const RunSettings& settings, IFileSystem& files, IDialogs& dialogs,
                         const std::wstring& sourcePath, bool deleteSource, std::wstring& destinationPath) {
    const FilingResult result = FileIntoPatientFolder(settings, files, sourcePath, deleteSource);
    if (!result.destinationPath.empty()) destinationPath = result.destinationPath;
    if (!result.filed) dialogs.ShowWarning(result.warning);
    return result.filed;
}

}  // namespace marvessa
