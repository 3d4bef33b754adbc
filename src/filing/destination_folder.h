#pragma once
// The layout of the program's folder of unfiled images. Each image that waits there carries the
// place it was taken for: the folder it lies in stands for one destination (OUTDIR as the host
// gave it), the image's name carries its patient. An image is filed only into its own
// destination's patient folder, by a run for that destination and patient.
//
//   Unfiled\                                   images kept by earlier builds, and what earlier
//                                              runs left in %TEMP%: no destination, left for a
//                                              person
//   Unfiled\D<16 hex digits>\destination.txt   the destination as given (UTF-16 with its BOM)
//   Unfiled\D<16 hex digits>\RTG_IO_<patient>_<process>[_<n>].dcm
//                                              working images, exported there
//   Unfiled\D<16 hex digits>\RTG_IO_unfiled_<patient>_<yyyymmdd-hhmmss>[_<n>].dcm
//                                              images kept back, waiting for the patient folder
//   Unfiled\D<16 hex digits>\RTG_IO_notwhole_<patient>_<yyyymmdd-hhmmss>[_<n>].dcm
//                                              images left by a run that ended abnormally that
//                                              are not whole DICOM files: never filed
//   <waiting name>.claim-<process>-<start>     claimed by the copy of the program that files it
//                                              now (its process id and start time, hexadecimal)
//   <waiting name>.announced                   filed and announced to the host; to be deleted
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace marvessa {

constexpr std::wstring_view kDestinationRecordName = L"destination.txt";
constexpr std::wstring_view kNotWholePrefix = L"RTG_IO_notwhole_";
constexpr std::wstring_view kClaimMark = L".claim-";
constexpr std::wstring_view kAnnouncedSuffix = L".announced";

// Two OUTDIR texts name the same destination: compared without letter case, with and without
// the trailing "\".
bool SameDestination(std::wstring_view first, std::wstring_view second);

// The name of the folder within the unfiled folder that stands for outDir: "D" and 16 hexadecimal
// digits of a hash of the text compared as SameDestination does. attempt 2 on gives "-<attempt>"
// after it, for the rare text whose hash another destination's folder already has.
std::wstring DestinationFolderName(std::wstring_view outDir, int attempt = 1);

// True for a name DestinationFolderName gives.
bool IsDestinationFolderName(std::wstring_view name);

// The destination a folder's record names (the folder ending in "\"); empty when it has none
// or it cannot be read.
std::optional<std::wstring> ReadDestinationRecord(IFileSystem& files, const std::wstring& folder);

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

// path with a claim's ending taken off its name (path itself when its name is not claimed).
std::wstring UnclaimedPath(const std::wstring& path);

// The record that an image was announced: its waiting name (a claim's taken off) with
// kAnnouncedSuffix.
std::wstring AnnouncedName(const std::wstring& path);

}  // namespace marvessa
