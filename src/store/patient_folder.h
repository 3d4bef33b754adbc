#pragma once
// Files one image into the patient's folder under the next free number.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"

namespace marvessa {

// How a filing went. When it failed, warning holds the text for the operator and the source is
// where it was.
struct FilingResult {
    bool filed = false;
    std::wstring destinationPath;   // the filed image, or the last name tried; empty when none was composed
    std::wstring warning;           // empty when filed
    std::uint32_t error = 0;        // the system's error code of a failed copy, 0 otherwise
    bool serverAway = false;        // not filed because the destination's server could not be reached
    bool sourceLeftBehind = false;  // filed, but the source was asked to go and was not deleted
    bool nameOnDisc = false;        // filed, and its name is surely on the disc (flushed under it)
    // Copies of ours that an earlier filing left behind (a crash, a power cut) and that may be the
    // only copy of their image: they are not deleted, the caller keeps them back.
    std::vector<std::wstring> strayCopies;
};

// Makes the patient folder (OutDir + PatientNr + "\") with every missing level, finds the
// highest number among its "Rtg*.*" entries and files sourcePath there as
// "Rtg<PatientNr>_<highest + 1><extension>", never overwriting a file; the extension is the one
// given, else sourcePath's (for a source that ends in kWorkingImagePartSuffix, ".dcm").
//
// The image is copied first under a name of ours that the numbering never counts
// ("~filing_<final name>.<yyyymmddhhmmss>-<process>.tmp": the moment it was begun, since the
// copy keeps its source's time of writing, and the process, hexadecimal, so that two copies of the
// program never share one), written through to the disc, checked against the source's
// size and only then renamed to its final name, so nobody ever sees a half-written image under a
// number. The file is then flushed once more under its final name, which puts the new name on
// the disc too; only then is the source deleted (when deleteSource is set), so a power cut never
// leaves the image only under a name of ours. A rename that reports an error counts as done only
// when our copy is gone and the final name holds the source's bytes. When the number is taken
// meanwhile (by another workstation, say) the folder is listed again and the next number is
// tried, a bounded number of times. Every step waits out a file held for a moment by someone
// else (RetriedWhileHeld). Copies of ours begun more than a day ago (for those of earlier
// builds: written more than a day ago), left behind by a crash, are deleted
// when their image lies filed under the name they were meant for, and otherwise handed back in
// strayCopies, as are images exported into the folder under a working name (kWorkingImageMark,
// with kWorkingImagePartSuffix or, from earlier builds, without it) older than a day.
//
// A source that lies in the patient folder itself (exported there under a working name when no
// other place could take it) is flushed and renamed to its final name instead of copied, when
// deleteSource is set. Its bytes are read before the rename, so that a rename that reports an
// error counts as done only when the final name holds them (another workstation's image under
// that number is left alone and never announced); when they cannot be read, a rename that
// reports an error is not done.
//
// beforeSourceGoes, when given, runs once the image lies filed and before the source is deleted
// (not for a source renamed to its final name, unless a rename that reported an error left it
// there beside its bytes); false keeps the source where it is.
FilingResult FileIntoPatientFolder(const RunSettings& settings, IFileSystem& files, const std::wstring& sourcePath,
                                   bool deleteSource,
                                   const std::function<bool(const std::wstring& filedAs)>& beforeSourceGoes = {},
                                   const std::optional<std::wstring>& extension = std::nullopt);

// How a caller that knows more files an image: the patient folder seen there just now (it is not
// looked at again), whether to look for copies a crash left (a caller that files many images
// looks now and then), and the extension and beforeSourceGoes as above.
struct PatientFolderFiling {
    bool folderThere = false;
    bool lookForStrays = true;
    std::function<bool(const std::wstring& filedAs)> beforeSourceGoes;
    std::optional<std::wstring> extension;
};
FilingResult FileIntoPatientFolder(const RunSettings& settings, IFileSystem& files, const std::wstring& sourcePath,
                                   bool deleteSource, const PatientFolderFiling& how);

// FileIntoPatientFolder with its warning shown to the operator. destinationPath is set to the
// name tried, unless the folder could not be made; true only when the image was filed.
bool CopyToPatientFolder(const RunSettings& settings, IFileSystem& files, IDialogs& dialogs,
                         const std::wstring& sourcePath, bool deleteSource, std::wstring& destinationPath);

// How many numbers one filing tries when each turns out to be taken just before it.
constexpr int kFilingNameTries = 10;

// Our own copies in a patient folder start with this; "Rtg*.*" never matches them.
constexpr std::wstring_view kPartialCopyPrefix = L"~filing_";
constexpr std::wstring_view kPartialCopySuffix = L".tmp";

// An image exported straight into the patient folder lies under its working name with
// kWorkingImageMark before it and kWorkingImagePartSuffix after it
// ("~RTG_IO_<patient>_<process>[_<n>].dcm.part"): neither "Rtg*.*" nor our copies' names match
// it, and no reader of "*.dcm" (a host, an archive's importer) takes it for an image. Earlier
// builds left it as "~RTG_IO_<patient>_<process>.dcm".
constexpr std::wstring_view kWorkingImageMark = L"~";
constexpr std::wstring_view kWorkingImagePartSuffix = L".part";

}  // namespace marvessa
