#include "store/patient_folder.h"

#include <algorithm>
#include <cwctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "filing/destination_folder.h"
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

std::int32_t HighestEntryNumber(IFileSystem& files, const std::wstring& folder) {
    std::int32_t highest = 0;
    files.ListEntries(folder + L"Rtg*.*",
                      [&highest](const std::wstring& name) { highest = std::max(highest, EntryNumber(name)); });
    return highest;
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
        const std::optional<std::int64_t> age = files.FileAgeSeconds(folder + name);
        if (!age || *age <= kStaleCopySeconds) return;
        if (copy) {
            staleCopies.push_back(name);
        } else {
            stray.push_back(folder + name);
        }
    });
    for (const std::wstring& name : staleCopies) {
        const std::wstring path = folder + name;
        const std::wstring meantFor =
            folder + name.substr(kPartialCopyPrefix.size(), name.size() - kPartialCopyPrefix.size() - kPartialCopySuffix.size());
        if (SameContentWaitingOutHolds(files, path, meantFor)) {
            RetriedWhileHeld(files, [&] { return files.RemoveFile(path); });
        } else {
            stray.push_back(path);
        }
    }
    return stray;
}

std::wstring PartialCopyPath(const std::wstring& folder, const std::wstring& finalName) {
    return folder + std::wstring(kPartialCopyPrefix) + finalName + std::wstring(kPartialCopySuffix);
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

// The extension of the final name: the source's, but ".dcm" for an image exported into the
// patient folder under a name that ends in kWorkingImagePartSuffix.
std::wstring FinalExtension(const std::wstring& sourcePath) {
    return sourcePath.ends_with(kWorkingImagePartSuffix) ? L".dcm" : FileExtension(sourcePath);
}

// Copy, flush, size check, rename that never replaces, flush under the final name. When it
// fails, no copy of ours is left (unless it cannot be deleted; the source is still there then).
CopyOutcome CopyUnderFinalName(IFileSystem& files, const std::wstring& sourcePath, const std::wstring& folder,
                               const std::wstring& finalName) {
    const std::wstring partial = PartialCopyPath(folder, finalName);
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
                                   const std::function<bool(const std::wstring& filedAs)>& beforeSourceGoes) {
    FilingResult result;
    const std::wstring folder = PatientFolderText(settings.OutDir, settings.PatientNr);

    if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) {
        result.warning = L"Could not create the directory " + folder + L"!";
        return result;
    }
    result.strayCopies = ClearStalePartialCopies(files, folder);
    const bool renameSource = deleteSource && InFolder(sourcePath, folder);

    std::int64_t lastTried = 0;
    std::uint32_t error = 0;
    for (int attempt = 0; attempt < kFilingNameTries; ++attempt) {
        // One above the highest found, and above the number that was just taken under our hands
        // (a copy of someone else's still on its way is not counted by the listing).
        const std::int64_t next = std::max<std::int64_t>(HighestEntryNumber(files, folder), lastTried) + 1;
        if (next > std::numeric_limits<std::int32_t>::max()) {
            // Rather than wrap round or reuse a number, the image is not filed.
            result.warning = L"Could not file the image in the directory " + folder + L"!\r\r" +
                             L"The highest image number possible (2147483647) is already used there.";
            return result;
        }
        lastTried = next;
        const std::wstring finalName =
            L"Rtg" + std::to_wstring(settings.PatientNr) + L"_" + std::to_wstring(next) + FinalExtension(UnclaimedPath(sourcePath));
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
