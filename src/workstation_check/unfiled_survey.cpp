#include "workstation_check/unfiled_survey.h"

#include "filing/waiting_images.h"

#include <algorithm>
#include <cwctype>

#include "filing/unfiled_layout.h"
#include "filing/unfiled_images.h"

namespace marvessa {

namespace {

// The start of a kept-back image's name (UnfiledImageName).
constexpr std::wstring_view kKeptBackPrefix = L"RTG_IO_unfiled_";
constexpr std::wstring_view kImageExtension = L".dcm";
// What earlier runs left in %TEMP%: working images, kept-back images and the shared temporary
// image of earlier versions, which the program puts aside into the unfiled folder as they are.
constexpr std::wstring_view kTempImagesPattern = L"RTG_IO_*.dcm";
constexpr std::wstring_view kUnknownPatient = L"unknown";

bool StartsWithNoCase(std::wstring_view text, std::wstring_view start) {
    return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin(), [](wchar_t a, wchar_t b) {
               return std::towlower(a) == std::towlower(b);
           });
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view end) {
    return text.size() >= end.size() && StartsWithNoCase(text.substr(text.size() - end.size()), end);
}

bool IsDigits(std::wstring_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// "<patient>_" at the start of text: a number, perhaps negative; anything else is no patient.
std::wstring PatientAtStart(std::wstring_view text) {
    const std::size_t end = text.find(L'_');
    if (end == std::wstring_view::npos) return std::wstring(kUnknownPatient);
    const std::wstring_view patient = text.substr(0, end);
    if (!IsDigits(patient.starts_with(L'-') ? patient.substr(1) : patient)) return std::wstring(kUnknownPatient);
    return std::wstring(patient);
}

bool OldestFirst(const ListedImage& a, const ListedImage& b) {
    return a.ageSeconds != b.ageSeconds ? a.ageSeconds > b.ageSeconds : a.path < b.path;
}

std::wstring Folded(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// By the destination's text, those whose record cannot be read last; then by folder.
bool ByDestination(const DestinationImages& a, const DestinationImages& b) {
    if (a.destination.has_value() != b.destination.has_value()) return a.destination.has_value();
    if (a.destination && Folded(*a.destination) != Folded(*b.destination)) return Folded(*a.destination) < Folded(*b.destination);
    return a.folder < b.folder;
}

class Survey {
public:
    Survey(IFileSystem& files, IWorkstationProbe& probe) : files_(files), probe_(probe), running_(probe.ProgramProcesses()) {}

    void DestinationFolders(const std::wstring& unfiledFolder) {
        for (const std::wstring& name : probe_.FolderNames(unfiledFolder + L"D*")) {
            if (!IsDestinationFolderName(name)) continue;
            DestinationImages waiting;
            waiting.folder = unfiledFolder + name + L"\\";
            waiting.destination = ReadDestinationRecord(files_, waiting.folder);
            waiting.oldestAgeSeconds = -1;
            for (const std::wstring& image : ImagesIn(waiting.folder, L"*")) {
                ListedImage listed = Listed(waiting.folder, image);
                if (StartsWithNoCase(image, kNotWholePrefix)) {
                    survey_.notWhole.push_back(std::move(listed));
                    continue;
                }
                ++waiting.count;
                if (listed.ageSeconds > waiting.oldestAgeSeconds) {
                    waiting.oldestAgeSeconds = listed.ageSeconds;
                    waiting.oldest = listed.path;
                }
            }
            if (waiting.count > 0) survey_.destinations.push_back(std::move(waiting));
        }
    }

    // Images that carry no destination: never filed by the program, left for a person.
    void WithoutDestination(const std::wstring& folder, std::wstring_view pattern) {
        for (const std::wstring& image : ImagesIn(folder, pattern)) {
            ListedImage listed = Listed(folder, image);
            (StartsWithNoCase(image, kNotWholePrefix) ? survey_.notWhole : survey_.withoutDestination)
                .push_back(std::move(listed));
        }
    }

    UnfiledSurvey Take() {
        std::sort(survey_.destinations.begin(), survey_.destinations.end(), ByDestination);
        std::sort(survey_.withoutDestination.begin(), survey_.withoutDestination.end(), OldestFirst);
        std::sort(survey_.notWhole.begin(), survey_.notWhole.end(), OldestFirst);
        return std::move(survey_);
    }

private:
    // The names of the images in folder that match pattern, in order: files ending in ".dcm" (an
    // announced one's record ends otherwise) and images claimed or filed by a copy that has
    // ended, which wait as any other (a filed one to be told); less the working images of a copy of the program that runs now, which
    // are on their way to their patient folder, and the images such a copy has claimed.
    std::vector<std::wstring> ImagesIn(const std::wstring& folder, std::wstring_view pattern) {
        std::vector<std::wstring> names;
        files_.ListEntries(folder + std::wstring(pattern), [&](const std::wstring& name) {
            const std::optional<Claim> claim = MarkOf(name);
            if (claim ? !ClaimedByARunningCopy(*claim) : EndsWithNoCase(name, kImageExtension))
                names.push_back(name);
        });
        std::erase_if(names, [&](const std::wstring& name) { return OnItsWay(folder + name, name); });
        std::sort(names.begin(), names.end());
        return names;
    }

    // A working image whose process is a running copy of the program whose run wrote the image
    // (as the run's mark, or else its start, tells: a process number given again to a later copy
    // does not count).
    bool OnItsWay(const std::wstring& path, std::wstring_view name) {
        const std::optional<WorkingNameParts> working = ReadWorkingImageName(name);
        return working && IsRunningCopy(working->processId) && WorkingImageOwnerRuns(files_, working->processId, path);
    }

    // A claim of a running copy of the program whose run made it, told the same way; a claim
    // whose number another user's process has now waits.
    bool ClaimedByARunningCopy(const Claim& claim) {
        return IsRunningCopy(claim.processId) && ClaimerRuns(files_, claim.processId, claim.processStart);
    }

    bool IsRunningCopy(std::uint32_t processId) const {
        return std::find(running_.begin(), running_.end(), processId) != running_.end();
    }

    // A claim, or the mark of an image filed and not yet recorded as told: either names the copy
    // of the program at work on the image.
    static std::optional<Claim> MarkOf(std::wstring_view name) {
        std::optional<Claim> mark = ReadClaimedName(name);
        return mark ? mark : ReadFiledMarkName(name);
    }

    ListedImage Listed(const std::wstring& folder, const std::wstring& name) {
        const std::optional<Claim> claim = MarkOf(name);
        return {folder + name, PatientOfImageName(claim ? claim->waitingName : name),
                files_.FileAgeSeconds(folder + name).value_or(0)};
    }

    IFileSystem& files_;
    IWorkstationProbe& probe_;
    const std::vector<std::uint32_t> running_;
    UnfiledSurvey survey_;
};

}  // namespace

std::wstring PatientOfImageName(std::wstring_view name) {
    if (!EndsWithNoCase(name, kImageExtension)) return std::wstring(kUnknownPatient);
    for (const std::wstring_view prefix : {kKeptBackPrefix, kNotWholePrefix})
        if (StartsWithNoCase(name, prefix)) return PatientAtStart(name.substr(prefix.size()));
    if (const std::optional<WorkingNameParts> working = ReadWorkingImageName(name)) return working->patient;
    return std::wstring(kUnknownPatient);
}

UnfiledSurvey SurveyUnfiledImages(IFileSystem& files, IWorkstationProbe& probe, const std::wstring& unfiledFolder,
                                  const std::wstring& tempDirectory) {
    Survey survey(files, probe);
    if (!unfiledFolder.empty()) {
        survey.DestinationFolders(unfiledFolder);
        survey.WithoutDestination(unfiledFolder, L"*");
    }
    if (!tempDirectory.empty()) {
        // Where a run exported when the unfiled folder could not be written, laid out the same way.
        survey.DestinationFolders(tempDirectory + std::wstring(kTempUnfiledFolderName) + L"\\");
        survey.WithoutDestination(tempDirectory, kTempImagesPattern);
    }
    return survey.Take();
}

}  // namespace marvessa
