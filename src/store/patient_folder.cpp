#include "store/patient_folder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "store/image_names.h"

namespace marvessa {

namespace {

constexpr std::uint32_t kErrorWriteFault = 29;      // ERROR_WRITE_FAULT: the copy is not whole
constexpr std::int64_t kStaleCopySeconds = 24 * 60 * 60;

std::int32_t HighestEntryNumber(IFileSystem& files, const std::wstring& folder) {
    std::int32_t highest = 0;
    files.ListEntries(folder + L"Rtg*.*",
                      [&highest](const std::wstring& name) { highest = std::max(highest, EntryNumber(name)); });
    return highest;
}

// A copy of ours that a crash left behind stays a day, in case anyone wants it, and then goes.
void RemoveStalePartialCopies(IFileSystem& files, const std::wstring& folder) {
    std::vector<std::wstring> stale;
    files.ListEntries(folder + std::wstring(kPartialCopyPrefix) + L"*", [&](const std::wstring& name) {
        if (!name.starts_with(kPartialCopyPrefix) || !name.ends_with(kPartialCopySuffix)) return;
        const std::optional<std::int64_t> age = files.FileAgeSeconds(folder + name);
        if (age && *age > kStaleCopySeconds) stale.push_back(folder + name);
    });
    for (const std::wstring& path : stale) files.RemoveFile(path);
}

std::wstring PartialCopyPath(const std::wstring& folder, const std::wstring& finalName) {
    return folder + std::wstring(kPartialCopyPrefix) + finalName + std::wstring(kPartialCopySuffix);
}

// Copy, flush, size check, rename that never replaces. 0 when the image lies whole under its
// final name; otherwise the error, and no copy of ours is left.
std::uint32_t CopyUnderFinalName(IFileSystem& files, const std::wstring& sourcePath, const std::wstring& folder,
                                 const std::wstring& finalName) {
    const std::wstring partial = PartialCopyPath(folder, finalName);
    if (const std::uint32_t error = files.CopyFileNoOverwrite(sourcePath, partial)) return error;

    std::uint32_t error = files.FlushFile(partial);
    if (error == 0) {
        const std::optional<std::uint64_t> size = files.FileSize(partial);
        if (!size || size != files.FileSize(sourcePath)) error = kErrorWriteFault;
    }
    if (error == 0) error = files.MoveFileNoReplace(partial, folder + finalName);
    if (error != 0) files.RemoveFile(partial);
    return error;
}

std::wstring CopyWarning(const std::wstring& sourcePath, const std::wstring& destinationPath,
                         const std::wstring& systemText) {
    return L"An error occurred while copying the file " + sourcePath + L" to " + destinationPath + L"!" + L"\r\r" +
           L"Check the remaining disc space on " + destinationPath.substr(0, 2) +
           L", also check if You have the neccessary rights to the destination folder!" + L"\r\r" + systemText;
}

}  // namespace

FilingResult FileIntoPatientFolder(const RunSettings& settings, IFileSystem& files, const std::wstring& sourcePath,
                                   bool deleteSource) {
    FilingResult result;
    const std::wstring folder = PatientFolderText(settings.OutDir, settings.PatientNr);

    if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) {
        result.warning = L"Could not create the directory " + folder + L"!";
        return result;
    }
    RemoveStalePartialCopies(files, folder);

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
            L"Rtg" + std::to_wstring(settings.PatientNr) + L"_" + std::to_wstring(next) + FileExtension(sourcePath);
        result.destinationPath = folder + finalName;

        error = CopyUnderFinalName(files, sourcePath, folder, finalName);
        if (error == 0) {
            result.filed = true;
            if (deleteSource && !files.RemoveFile(sourcePath)) result.sourceLeftBehind = true;
            return result;
        }
        if (!IsNameTaken(error)) break;
    }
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
