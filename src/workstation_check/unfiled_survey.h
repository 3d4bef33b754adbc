#pragma once
// What lies in the program's folder of unfiled images, and what earlier runs left in %TEMP%, as
// the workstation check reports it: the images that wait in each destination's folder for the
// program to file them, the images kept without a destination (which the program never files),
// and those set aside as not whole. A working image of a copy of the program that runs now, a
// claimed image and the record of an announced one are none of these: they are on their way, or
// filed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/workstation_probe.h"

namespace marvessa {

// An image for a person to look at: where it lies, the patient its name carries ("unknown" when
// it carries none), and the seconds since it was written.
struct ListedImage {
    std::wstring path;
    std::wstring patient;
    std::int64_t ageSeconds = 0;
    bool operator==(const ListedImage&) const = default;
};

// The images that wait in one destination's folder.
struct DestinationImages {
    std::wstring folder;                      // ending in "\"
    std::optional<std::wstring> destination;  // OUTDIR as the folder's record gives it; none when it cannot be read
    std::size_t count = 0;
    std::wstring oldest;  // its path
    std::int64_t oldestAgeSeconds = 0;
};

struct UnfiledSurvey {
    std::vector<DestinationImages> destinations;  // those with images waiting, by destination
    std::vector<ListedImage> withoutDestination;  // oldest first
    std::vector<ListedImage> notWhole;            // oldest first
};

// Looks through unfiledFolder (its destination folders and the images lying directly in it), the
// destination folders of "Marvessa Unfiled" in tempDirectory and the program's names lying
// directly in tempDirectory; both end in "\", and either may be empty (none known).
UnfiledSurvey SurveyUnfiledImages(IFileSystem& files, IWorkstationProbe& probe, const std::wstring& unfiledFolder,
                                  const std::wstring& tempDirectory);

// The patient an image's name carries: "RTG_IO_unfiled_<patient>_…", "RTG_IO_notwhole_<patient>_…"
// or a working name "RTG_IO_<patient>_<process>…"; "unknown" for any other name.
std::wstring PatientOfImageName(std::wstring_view name);

}  // namespace marvessa
