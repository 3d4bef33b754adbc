#pragma once
// The layout of the program's folder of unfiled images, and every name an image has there. Each
// image that waits there carries where it goes: the folder it lies in records the destination
// (OUTDIR as the host gave it), the image's name carries its patient, and the two give its
// patient folder (OUTDIR followed by the number), which is its destination. An image is filed
// only into that patient folder, by a run for it and that patient.
//
//   Unfiled\                                   images kept by earlier versions, and what earlier
//                                              runs left in %TEMP%: no destination, left for a
//                                              person
//   Unfiled\runs\<process>.run                 a run's mark, held while it runs (run_liveness.h)
//   Unfiled\D<16 hex digits>[-<n>]\destination.txt
//                                              the destination as given (UTF-16 with its BOM)
//   ...\RTG_IO_<patient>_<process>[_<n>].dcm    exported: a run's working image
//   ...\RTG_IO_unfiled_<patient>_<yyyymmdd-hhmmss>[_<n>].dcm
//                                              kept back, waiting for the patient folder
//   ...\<waiting name>.claim-<process>-<start> claimed by the copy of the program that files it
//                                              now (its process id and start time, hexadecimal)
//   ...\<waiting name>.filed-<process>-<start> filed into the patient folder by that copy, its
//                                              telling to the host not yet recorded
//   ...\<waiting name>.announced               told and recorded; to be deleted
//   ...\RTG_IO_notwhole_<patient>_<yyyymmdd-hhmmss>[_<n>].dcm
//                                              not a whole DICOM file: never filed
//   ...\~moving_<name>                         on its way in from another volume; a leftover is
//                                              deleted
//
// Each name is one state of an image's way; the states and the moves between them are
// image_way.h's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_date_time.h"
#include "platform/file_system.h"

namespace marvessa {

// The temporary image that earlier versions of the program exported every image to, shared by
// all their copies in the session. One still there is an image of an unknown patient.
constexpr std::wstring_view kTempImageName = L"RTG_IO_tmp.dcm";

// The folder in the temporary directory that stands in for the unfiled folder when that cannot
// be written: "%TEMP%\Marvessa Unfiled\", laid out as the unfiled folder.
constexpr std::wstring_view kTempUnfiledFolderName = L"Marvessa Unfiled";

// An image moved into the unfiled folder from another volume is copied under this prefix before
// its name: no image has such a name, and one that a cut copy left is deleted.
constexpr std::wstring_view kMovingPrefix = L"~moving_";

// The name an image is kept under when it could not be filed: "RTG_IO_unfiled_<patient>_
// <yyyymmdd-hhmmss>.dcm" in folder, with "unknown" for the patient when it is not known; "_<n>"
// is added before the extension from n = 2 on.
std::wstring UnfiledImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n);

// The name an image left by a run that ended abnormally is set aside under when it is not a
// whole DICOM file: "RTG_IO_notwhole_<patient>_<yyyymmdd-hhmmss>.dcm" in folder, "_<n>" added
// before the extension from n = 2 on. Nothing ever files it.
std::wstring NotWholeImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n);

// The working name an image is exported under: "RTG_IO_<patient>_<process id>.dcm" in folder,
// "_<n>" added before the extension from n = 2 on.
std::wstring WorkingImageName(const std::wstring& folder, const std::wstring& patient, std::uint32_t processId, int n);

// The patient and the process of a working name "RTG_IO_<patient>_<process>[_<n>].dcm" (the
// patient a decimal number, perhaps negative); empty for any other name.
struct WorkingNameParts {
    std::wstring patient;
    std::uint32_t processId = 0;
};
std::optional<WorkingNameParts> ReadWorkingImageName(std::wstring_view name);

// Reads a name of the unfiled folder: a kept-back image of patient
// ("RTG_IO_unfiled_<patient>_<yyyymmdd-hhmmss>[_<n>].dcm") or a working image of patient
// ("RTG_IO_<patient>_<process>[_<n>].dcm", the process id in processId). Empty for any other
// name, another patient's, "unknown"'s and every name of another shape.
struct WaitingName {
    std::wstring stamp;
    std::optional<std::uint32_t> processId;  // set for a working name
    std::uint32_t n = 1;
};
std::optional<WaitingName> ReadWaitingName(const std::wstring& name, const std::wstring& patient);

constexpr std::wstring_view kDestinationRecordName = L"destination.txt";
constexpr std::wstring_view kNotWholePrefix = L"RTG_IO_notwhole_";
constexpr std::wstring_view kClaimMark = L".claim-";
constexpr std::wstring_view kFiledMark = L".filed-";
constexpr std::wstring_view kAnnouncedSuffix = L".announced";

// Two OUTDIR texts are one destination: the same text but for letter case, compared as Windows
// compares file names. A trailing "\" counts: "D:\Xray\" files patient 12 into D:\Xray\12\,
// "D:\Xray" into D:\Xray12\.
bool SameDestination(std::wstring_view first, std::wstring_view second);

// Two patient folders are one: compared as Windows compares file names.
bool SamePatientFolder(std::wstring_view first, std::wstring_view second);

// The name of the folder within the unfiled folder that stands for outDir: "D" and 16 hexadecimal
// digits of a hash of the text compared as SameDestination does. attempt 2 on gives "-<attempt>"
// after it, for the rare text whose hash another destination's folder already has.
std::wstring DestinationFolderName(std::wstring_view outDir, int attempt = 1);

// True for a name DestinationFolderName gives.
bool IsDestinationFolderName(std::wstring_view name);

// The destination a folder's record names (the folder ending in "\"); empty when it has none
// or it cannot be read.
// held, when given, is set when the record is held by someone else past the usual wait.
std::optional<std::wstring> ReadDestinationRecord(IFileSystem& files, const std::wstring& folder, bool* held = nullptr);

// The folder of outDir's images within unfiledFolder (both ending in "\"), made with its record
// when missing; empty when it cannot be had. Nothing there is ever taken for another
// destination's: a folder whose record names another destination (or none) is passed over.
std::wstring ReadyDestinationFolder(IFileSystem& files, const std::wstring& unfiledFolder, const std::wstring& outDir);

// The folder of outDir's images within unfiledFolder when it is there with its record; empty
// otherwise. Nothing is made.
std::wstring FindDestinationFolder(IFileSystem& files, const std::wstring& unfiledFolder, const std::wstring& outDir);

// The name a claim gives a waiting image: "<name>.claim-<process>-<start>".
std::wstring ClaimedName(const std::wstring& name, std::uint32_t processId, std::uint64_t processStart);

// The waiting name and the claimer of a claimed name; empty for any other name.
struct Claim {
    std::wstring waitingName;
    std::uint32_t processId = 0;
    std::uint64_t processStart = 0;
};
std::optional<Claim> ReadClaimedName(std::wstring_view name);

// The name a waiting image has once that copy of the program filed it, until the host's telling
// is recorded: "<name>.filed-<process>-<start>".
std::wstring FiledMarkName(const std::wstring& name, std::uint32_t processId, std::uint64_t processStart);

// The waiting name and the filer of a filed mark; empty for any other name.
std::optional<Claim> ReadFiledMarkName(std::wstring_view name);

// path with a claim's or a filed mark's ending taken off its name (path itself when it has none).
std::wstring UnclaimedPath(const std::wstring& path);

// A folder of the unfiled folder that holds images for one patient folder, with the destination
// its record names.
struct WaitingFolder {
    std::wstring folder;  // ends in "\"
    std::wstring outDir;
};

// Every destination's folder in unfiledFolder whose images of patientNr go into patientFolder
// (the record's destination followed by the number, compared as Windows compares names), earlier
// builds' folders included. Only reads.
// someCannotBeRead, when given, is set when a folder's record was held by someone else so that
// it could not be told whether it is one of them.
std::vector<WaitingFolder> WaitingFoldersFor(IFileSystem& files, const std::wstring& unfiledFolder,
                                             const std::wstring& patientFolder, std::int32_t patientNr,
                                             bool* someCannotBeRead = nullptr);

// The record that an image was announced: its waiting name (a claim's taken off) with
// kAnnouncedSuffix.
std::wstring AnnouncedName(const std::wstring& path);

}  // namespace marvessa
