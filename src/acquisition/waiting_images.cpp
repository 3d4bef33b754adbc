/*
 * Finds one patient's images in the unfiled folder and files them, oldest first. WaitingImagesOf
 * picks them by name through ReadWaitingName and sorts them; FileWaiting then takes the lock anew
 * for each and lets FileOne either delete an image that already lies filed or have it filed. What
 * was filed but not deleted, which paths were searched for and the last failure logged are
 * remembered in the WaitingImages object, so it must live on between passes for that to work.
 */
#include "acquisition/waiting_images.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <tuple>

#include "acquisition/unfiled_images.h"
#include "store/held_files.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kKeptBackPrefix = L"RTG_IO_unfiled_";
constexpr std::wstring_view kWorkingPrefix = L"RTG_IO_";
constexpr std::wstring_view kExtension = L".dcm";
// A copy keeps the time its source was written; the two ages are read a moment apart, and some
// file systems keep the time in steps of two seconds.
constexpr std::int64_t kSameTimeSeconds = 2;

// Compares character by character, so on a match the caller can cut off exactly the prefix's
// length.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
    return true;
}

// Accepts ASCII digits only, which keeps the subtraction of L'0' in ReadNumber within 0 to 9.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads the decimal digits at the start of text (at least one, no more than fit in 32 bits).
std::optional<std::uint32_t> ReadNumber(std::wstring_view& text) {
    std::size_t length = 0;
    std::uint64_t value = 0;
    while (length < text.size() && IsDigit(text[length])) {
        value = value * 10 + static_cast<std::uint64_t>(text[length] - L'0');
        // Checked after each digit, so the 64-bit value cannot overflow: "4294967296" is refused
        // at its tenth digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++length;
    }
    if (length == 0) return std::nullopt;
    // Only a successful read moves text on; after a refusal it still stands at the number.
    text.remove_prefix(length);
    return static_cast<std::uint32_t>(value);
}

// "[_<n>].dcm" to the end of text.
std::optional<std::uint32_t> ReadCounterAndExtension(std::wstring_view text) {
    // A name without a counter is the first of its kind, as NumberedName writes it.
    std::uint32_t n = 1;
    if (!text.empty() && text.front() == L'_') {
        text.remove_prefix(1);
        const std::optional<std::uint32_t> counter = ReadNumber(text);
        if (!counter || *counter < 2) return std::nullopt;
        n = *counter;
    }
    // The equal size makes the extension the whole rest of the name, so "RTG_IO_12_4711.dcm.bak"
    // is refused.
    if (text.size() != kExtension.size() || !StartsWithNoCase(text, kExtension)) return std::nullopt;
    return n;
}

// "<patient>_" at the start of text, the patient's number exactly.
bool ReadPatient(std::wstring_view& text, const std::wstring& patient) {
    // The underscore ends the number, so patient 12 does not match "123_4711.dcm". The size test
    // comes first because it makes the index of that underscore valid.
    if (patient.empty() || text.size() <= patient.size() || text.compare(0, patient.size(), patient) != 0 ||
        text[patient.size()] != L'_')
        return false;
    text.remove_prefix(patient.size() + 1);
    return true;
}

}  // namespace

// Exactly one of stamp and processId is set in a result, which tells a kept-back image from a
// working one. For patient 12, "RTG_IO_12_4711_2.dcm" gives process 4711 and n = 2.
std::optional<WaitingName> ReadWaitingName(const std::wstring& name, const std::wstring& patient) {
    // Images kept under "unknown" are therefore never matched to a patient here.
    if (patient.empty() || !std::all_of(patient.begin(), patient.end(), IsDigit)) return std::nullopt;
    std::wstring_view text = name;
    WaitingName read;
    // The longer prefix must be tested first, since every kept-back name also begins with the
    // working prefix.
    if (StartsWithNoCase(text, kKeptBackPrefix)) {
        text.remove_prefix(kKeptBackPrefix.size());
        if (!ReadPatient(text, patient)) return std::nullopt;
        constexpr std::size_t kStampLength = 15;  // yyyymmdd-hhmmss
        if (text.size() < kStampLength) return std::nullopt;
        for (std::size_t i = 0; i < kStampLength; ++i)
            if (i == 8 ? text[i] != L'-' : !IsDigit(text[i])) return std::nullopt;
        read.stamp = std::wstring(text.substr(0, kStampLength));
        text.remove_prefix(kStampLength);
    } else if (StartsWithNoCase(text, kWorkingPrefix)) {
        text.remove_prefix(kWorkingPrefix.size());
        if (!ReadPatient(text, patient)) return std::nullopt;
        read.processId = ReadNumber(text);
        if (!read.processId) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> n = ReadCounterAndExtension(text);
    if (!n) return std::nullopt;
    read.n = *n;
    return read;
}

std::vector<WaitingImage> WaitingImagesOf(IFileSystem& files, const std::wstring& unfiledFolder,
                                          const std::wstring& patient) {
    std::vector<WaitingImage> waiting;
    if (unfiledFolder.empty()) return waiting;
    std::vector<std::pair<std::wstring, WaitingName>> named;
    files.ListEntries(unfiledFolder + L"RTG_IO_*.dcm", [&](const std::wstring& name) {
        if (std::optional<WaitingName> read = ReadWaitingName(name, patient)) named.emplace_back(name, std::move(*read));
    });
    for (auto& [name, read] : named) {
        const std::wstring path = unfiledFolder + name;
        // Kept-back names carry no process number and skip this test; a working image is taken
        // over only when its owner no longer runs.
        if (read.processId && WorkingImageOwnerRuns(files, *read.processId, path)) continue;  // still at work on it
        const std::optional<std::int64_t> age = files.FileAgeSeconds(path);
        if (!age) continue;  // gone meanwhile
        waiting.push_back({path, *age, std::move(read.stamp), read.n});
    }
    // Age is compared the other way round, so 90 seconds comes before 30. At equal age the stamp
    // decides, then the counter as a number (2 before 10), and the path last, so the order does
    // not depend on the listing.
    std::sort(waiting.begin(), waiting.end(), [](const WaitingImage& a, const WaitingImage& b) {
        return std::tie(b.ageSeconds, a.stamp, a.n, a.path) < std::tie(a.ageSeconds, b.stamp, b.n, b.path);
    });
    return waiting;
}

std::size_t WaitingImages::FileWaiting(IFileSystem& files, IInstanceLock& lock, const std::wstring& unfiledFolder,
                                       const std::wstring& patient, const std::wstring& patientFolder,
                                       const WaitingImageFiling& filing) {
    const std::vector<WaitingImage> waiting = WaitingImagesOf(files, unfiledFolder, patient);
    std::size_t done = 0;
    for (const WaitingImage& image : waiting) {
        // Asked before each image, so a stop falls between two images and not within the filing of
        // one.
        if (!filing.mayGoOn()) break;
        std::wstring filedAs;
        // Stands unless FileOne runs, so a lock that another holder keeps ends the pass below.
        Outcome outcome = Outcome::LockBusy;
        const LockOutcome held = lock.Acquire(0);
        // Without any lock to be had the image is still handled, only with nothing to release
        // afterwards.
        if (IsHeld(held) || held == LockOutcome::Unavailable) {
            try {
                outcome = FileOne(files, image, patientFolder, filing, filedAs);
            } catch (...) {
                // Given back before the exception goes on, or the lock would stay held after this
                // pass.
                if (IsHeld(held)) lock.Release();
                throw;
            }
            if (IsHeld(held)) lock.Release();
        }
        // The first image that cannot be filed stops the pass, so no later one is filed ahead of
        // it. Gone and FiledAlready count as done.
        if (outcome == Outcome::Failed || outcome == Outcome::LockBusy) break;
        ++done;
        if (outcome == Outcome::Filed) {
            // After a success the same failure is news again and gets logged.
            lastFailure_.clear();
            filing.log(L"Waiting image " + image.path + L" filed as " + filedAs);
            filing.announce(filedAs);
        }
    }
    // With five images waiting and the third failing, two are done and 3 is returned.
    return waiting.size() - done;
}

WaitingImages::Outcome WaitingImages::FileOne(IFileSystem& files, const WaitingImage& image,
                                              const std::wstring& patientFolder, const WaitingImageFiling& filing,
                                              std::wstring& filedAs) {
    // Another copy of the program may have filed it since it was listed.
    if (!files.PathExists(image.path)) return Outcome::Gone;

    // Set when the image already lies filed, known either from this process's own filing or from a
    // search of the patient folder. It then only needs deleting; filing it again would make a
    // duplicate.
    std::optional<std::wstring> copy;
    bool toldAlready = false;
    if (const auto left = filedButLeft_.find(image.path); left != filedButLeft_.end()) {
        toldAlready = true;  // this process filed and announced it
        if (!files.SameContent(image.path, left->second)) {
            // Its filed copy changed or went: the image stays where it is for a person to look at.
            LogFailure(filing, L"Waiting image " + image.path + L" was filed as " + left->second +
                                   L" but no longer equals it; it is left where it is");
            return Outcome::Gone;
        }
        copy = left->second;
    } else if (!lookedFor_.contains(image.path)) {
        copy = IdenticalFiledCopy(files, image.path, patientFolder);
        // Once seen in the folder as it is, no copy comes there but by this process's filing.
        if (!copy && files.DirectoryExists(patientFolder)) lookedFor_.insert(image.path);
    }
    if (copy) {
        if (!toldAlready) {
            // When the report is refused, nothing is remembered or deleted, so the next pass finds
            // the copy and reports it again.
            if (filing.foundFiled && !filing.foundFiled(*copy)) return Outcome::Failed;
            filedButLeft_[image.path] = *copy;  // told now: never again
        }
        // Reached only after the contents were compared, so the waiting file goes only while an
        // equal one lies filed.
        if (RetriedWhileHeld(files, [&] { return files.RemoveFile(image.path); }) != 0) {
            filedButLeft_[image.path] = *copy;
            LogFailure(filing, L"Waiting image " + image.path + L" lies filed as " + *copy +
                                   L" already; the waiting copy cannot be deleted yet");
            return Outcome::Gone;  // filed: the later images need not wait for it
        }
        // Otherwise a later image under the same path would be compared with this old copy.
        filedButLeft_.erase(image.path);
        filing.log(L"Waiting image " + image.path + L" lies filed as " + *copy + L" already; the waiting copy is deleted");
        return Outcome::FiledAlready;
    }

    const FilingResult result = filing.file(image.path);
    if (!result.filed) {
        LogFailure(filing, L"Waiting image " + image.path + L" not filed yet: " + result.warning);
        return Outcome::Failed;
    }
    // Remembered so that the next pass only deletes the source and neither files nor announces it
    // a second time.
    if (result.sourceLeftBehind) filedButLeft_[image.path] = result.destinationPath;
    filedAs = result.destinationPath;
    return Outcome::Filed;
}

// A copy keeps its source's size, content and time of writing, so only entries written at the
// same time and of the same size are read whole.
std::optional<std::wstring> WaitingImages::IdenticalFiledCopy(IFileSystem& files, const std::wstring& path,
                                                              const std::wstring& patientFolder) {
    const std::optional<std::uint64_t> size = files.FileSize(path);
    const std::optional<std::int64_t> age = files.FileAgeSeconds(path);
    if (!size || !age) return std::nullopt;
    std::vector<std::wstring> entries;
    files.ListEntries(patientFolder + L"Rtg*.*", [&](const std::wstring& name) { entries.push_back(name); });
    for (const std::wstring& name : entries) {
        const std::wstring entry = patientFolder + name;
        const std::optional<std::int64_t> entryAge = files.FileAgeSeconds(entry);
        // An image 100 seconds old is compared with entries 98 to 102 seconds old.
        if (!entryAge || *entryAge > *age + kSameTimeSeconds || *entryAge < *age - kSameTimeSeconds) continue;
        // The size goes first because it spares reading both files; an entry whose size cannot be
        // had never equals the known one.
        if (files.FileSize(entry) == size && files.SameContent(path, entry)) return entry;
    }
    return std::nullopt;
}

// Keeps a failure that recurs on every pass from filling the log. Only a line equal to the last
// one is dropped, so another failure in between lets it appear again.
void WaitingImages::LogFailure(const WaitingImageFiling& filing, const std::wstring& line) {
    if (line == lastFailure_) return;
    lastFailure_ = line;
    filing.log(line);
}

}  // namespace marvessa
