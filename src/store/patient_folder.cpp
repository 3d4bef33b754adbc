#include "store/patient_folder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "store/image_names.h"

namespace marvessa {

namespace {

std::int32_t HighestEntryNumber(IFileSystem& files, const std::wstring& folder) {
    std::int32_t highest = 0;
    files.ListEntries(folder + L"Rtg*.*",
                      [&highest](const std::wstring& name) { highest = std::max(highest, EntryNumber(name)); });
    return highest;
}

}  // namespace

bool CopyToPatientFolder(const RunSettings& settings, IFileSystem& files, IDialogs& dialogs,
                         const std::wstring& sourcePath, bool deleteSource, std::wstring& destinationPath) {
    const std::wstring folder = PatientFolderText(settings.OutDir, settings.PatientNr);

    if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) {
        dialogs.ShowWarning(L"Could not create the directory " + folder + L"!");
        return false;
    }

    const std::int32_t highest = HighestEntryNumber(files, folder);
    if (highest == std::numeric_limits<std::int32_t>::max()) {
        // The next number would leave the 32-bit range: rather than wrap round or reuse a
        // number, the image is not filed and stays where it is.
        dialogs.ShowWarning(L"Could not file the image in the directory " + folder + L"!\r\r" +
                            L"The highest image number possible (2147483647) is already used there.\r\r" +
                            L"The image stays in " + sourcePath);
        return false;
    }

    destinationPath = folder + L"Rtg" + std::to_wstring(settings.PatientNr) + L"_" + std::to_wstring(highest + 1) +
                      FileExtension(sourcePath);

    const std::uint32_t error = files.CopyFileNoOverwrite(sourcePath, destinationPath);
    if (error == 0) {
        if (deleteSource) files.RemoveFile(sourcePath);
        return true;
    }

    dialogs.ShowWarning(L"An error occurred while copying the file " + sourcePath + L" to " + destinationPath + L"!" +
                        L"\r\r" + L"Check the remaining disc space on " + destinationPath.substr(0, 2) +
                        L", also check if You have the neccessary rights to the destination folder!" + L"\r\r" +
                        files.SystemErrorText(error));
    return false;
}

}  // namespace marvessa
