// File calls per image filed, counted on the fake file system of the unit tests: the program's own
// form and filing queue (without a worker, so every call is counted in order) take images with
// Acquire for patient 12 into \\nas\xray\ on the usual path (the patient folder there, nothing
// waiting), and every call the program makes is sorted by where it goes: the server (a path under
// OUTDIR) or the local disc (the unfiled folder, the temporary directory). Beside it the floor on
// the server: one listing (the next free number), one copy under a temporary name, one flush and
// one rename. The vendor's export writes the image itself, so it is none of the program's calls.
//
//   file_calls_bench [images, default 20] [--trace]   (--trace: every call of the last image)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "common/run_settings.h"
#include "fakes/fakes.h"
#include "filing/filing_queue.h"

namespace marvessa {
namespace {

const std::wstring kOutDir = L"\\\\nas\\xray\\";
constexpr int kFloorCalls = 4;  // listing, copy under a temporary name, flush, rename

// Every call goes on to the fake; each one that names a file or folder is counted by its kind
// and by where it goes.
class CountingFileSystem final : public IFileSystem {
public:
    explicit CountingFileSystem(IFileSystem& inner) : inner_(inner) {}

    struct Counts {
        std::map<std::string, int> server;
        std::map<std::string, int> local;
    };
    Counts counts;
    std::vector<std::string> trace;  // every counted call, in order: where, kind, path

    std::wstring TempPath() override { return inner_.TempPath(); }
    bool DirectoryExists(const std::wstring& path) override {
        Count("folder test", path);
        return inner_.DirectoryExists(path);
    }
    Presence DirectoryPresence(const std::wstring& path) override {
        Count("folder test", path);
        return inner_.DirectoryPresence(path);
    }
    bool CreateDirectoryPath(const std::wstring& path) override {
        Count("folder creation", path);
        return inner_.CreateDirectoryPath(path);
    }
    void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        Count("listing", pattern);
        inner_.ListEntries(pattern, onEntry);
    }
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override {
        Count("copy", from, to);
        return inner_.CopyFileNoOverwrite(from, to);
    }
    std::uint32_t RemoveFile(const std::wstring& path) override {
        Count("delete", path);
        return inner_.RemoveFile(path);
    }
    bool PathExists(const std::wstring& path) override {
        Count("existence test", path);
        return inner_.PathExists(path);
    }
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override {
        Count("rename", from, to);
        return inner_.MoveFileNoReplace(from, to);
    }
    std::uint32_t FlushFile(const std::wstring& path) override {
        Count("flush", path);
        return inner_.FlushFile(path);
    }
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override {
        Count("size", path);
        return inner_.FileSize(path);
    }
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override {
        Count("age", path);
        return inner_.FileAgeSeconds(path);
    }
    std::uint32_t CompareContent(const std::wstring& first, const std::wstring& second, bool& same) override {
        Count("comparison", first, second);
        return inner_.CompareContent(first, second, same);
    }
    LocalDateTime Now() override { return inner_.Now(); }
    std::wstring UnfiledFolder() override { return inner_.UnfiledFolder(); }
    std::uint32_t ProcessId() override { return inner_.ProcessId(); }
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) override {
        return inner_.ProcessStartTime(processId);
    }
    std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) override {
        Count("write time", path);
        return inner_.FileWriteTime(path);
    }
    std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes) override {
        Count("read", path);
        return inner_.ReadWholeFile(path, maxBytes, bytes);
    }
    std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) override {
        Count("write", path);
        return inner_.WriteNewFile(path, bytes);
    }
    std::uint64_t Milliseconds() override { return inner_.Milliseconds(); }
    void Pause(std::uint32_t milliseconds) override { inner_.Pause(milliseconds); }
    std::wstring SystemErrorText(std::uint32_t code) override { return inner_.SystemErrorText(code); }

private:
    static bool OnServer(const std::wstring& path) { return path.rfind(kOutDir, 0) == 0; }
    void Count(const char* kind, const std::wstring& path, const std::wstring& other = {}) {
        const bool server = OnServer(path) || OnServer(other);
        ++(server ? counts.server : counts.local)[kind];
        trace.push_back(std::string(server ? "server " : "local  ") + kind + " " + Narrow(path) +
                        (other.empty() ? "" : " -> " + Narrow(other)));
    }
    static std::string Narrow(const std::wstring& text) {
        std::string narrow;
        for (const wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
        return narrow;
    }

    IFileSystem& inner_;
};

int Total(const std::map<std::string, int>& counts) {
    int total = 0;
    for (const auto& [kind, n] : counts) total += n;
    return total;
}

// "2 listings, 1 copy, ..." per image.
std::string PerImage(const std::map<std::string, int>& counts, int images) {
    std::string text;
    for (const auto& [kind, n] : counts) {
        char part[96];
        std::snprintf(part, sizeof(part), "%s%s: %g", text.empty() ? "" : ", ", kind.c_str(),
                      static_cast<double>(n) / images);
        text += part;
    }
    return text.empty() ? "none" : text;
}

}  // namespace
}  // namespace marvessa

int main(int argc, char** argv) {
    using namespace marvessa;
    const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const bool traced = argc > 2 && std::string(argv[2]) == "--trace";

    fakes::FakePlatform platform;
    platform.files.AddDirectory(L"\\\\nas\\xray");
    CountingFileSystem files(platform.files);
    FilingQueue queue(files, platform.instanceLock, FilingQueue::Threading::Inline);
    RunSettings settings;
    TfrmVxRTGSironaSensorMain form(settings, {platform.view, platform.dialogs, files, platform.host, platform.vendor,
                                              platform.instanceLock, NoRunLog(), &queue});
    form.FormCreate(L"rtg.exe PNR=12 HWND=4660 OUTDIR=" + kOutDir);
    form.FormShow();
    form.Button2Click();  // the first image makes the destination's folder of the unfiled folder

    files.counts = {};
    for (int i = 0; i < images; ++i) {
        files.trace.clear();
        form.Button2Click();
    }
    const std::size_t filed = platform.files.FilesIn(kOutDir + L"12").size();
    if (filed != static_cast<std::size_t>(images + 1) || !platform.dialogs.warnings.empty()) {
        std::fprintf(stderr, "the usual path was not taken: %zu images in the patient folder, %zu boxes\n", filed,
                     platform.dialogs.warnings.size());
        return 1;
    }

    if (traced)
        for (const std::string& call : files.trace) std::fprintf(stderr, "  %s\n", call.c_str());
    const CountingFileSystem::Counts& counts = files.counts;
    const double server = static_cast<double>(Total(counts.server)) / images;
    const double local = static_cast<double>(Total(counts.local)) / images;
    std::fprintf(stderr, "%d images filed after the first; per image:\n  on the server: %s\n  on the local disc: %s\n",
                 images, PerImage(counts.server, images).c_str(), PerImage(counts.local, images).c_str());
    char note[64] = "";
    if (server > kFloorCalls) std::snprintf(note, sizeof(note), "%g above the floor", server - kFloorCalls);
    std::printf("ROW|File calls on the server per image filed (folder there, nothing waiting; counted on the fake file "
                "system over %d images)|%g (%s); and %g on the local disc|%d (1 listing, 1 copy under a temporary "
                "name, 1 flush, 1 rename)|the floor|%s\n",
                images, server, PerImage(counts.server, images).c_str(), local, kFloorCalls,
                note);
    return 0;
}
