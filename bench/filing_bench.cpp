// Filing one 3 MB image (folder test, listings, copy under a name of our own, flush, size check,
// rename, flush under the final name, deletion of the source) with
// CopyToPatientFolder over Win32FileSystem, side by side with a bare Win32 sequence making the
// same calls, into patient folders of 0, 1,000 and 10,000 entries. The two are run in turn,
// and the medians are compared.
//
//   wine filing_bench.exe [repetition factor, default 1] [--share \\server\share\folder\]
//
// With --share the patient folders lie in that folder of a network share (the image still comes
// from the local temporary directory, as in the program), with 0 and 100 entries and fewer runs:
// every call crosses the network there.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "bench_support.h"
#include "platform/win32/file_system.h"
#include "store/patient_folder.h"

namespace {

using marvessa::RunSettings;
using namespace marvessa::bench;

constexpr std::int32_t kPatientNr = 12;
constexpr std::size_t kImageSize = 3 * 1024 * 1024;

class CountingDialogs final : public marvessa::IDialogs {
public:
    int warnings = 0;
    void ShowWarning(const std::wstring& text) override {
        ++warnings;
        std::fwprintf(stderr, L"warning: %ls\n", text.c_str());
    }
    void ShowError(const std::wstring& text) override { ShowWarning(text); }
};

struct Row {
    int entries;
    int repetitions;
    double ours;
    double bare;
    double bareWithoutFlush;
};

}  // namespace

int main(int argc, char** argv) {
    int factor = 1;
    std::wstring shareFolder;  // ends in "\\" when given
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--share" && i + 1 < argc) {
            const std::string folder = argv[++i];
            shareFolder.assign(folder.begin(), folder.end());
        } else {
            factor = std::max(1, std::atoi(argv[i]));
        }
    }
    const bool onShare = !shareFolder.empty();

    const std::wstring root = NewTempFolder(L"bench");
    if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "cannot create the bench folder\n");
        return 1;
    }
    const std::wstring outRoot = onShare ? shareFolder : root;

    std::string image(kImageSize, '\0');
    unsigned seed = 12345;
    for (char& c : image) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::wstring master = root + L"master.dcm";
    const std::wstring source = root + L"RTG_IO_tmp.dcm";
    WriteTextFile(master, image);

    marvessa::win32::Win32FileSystem files;
    CountingDialogs dialogs;
    std::vector<Row> rows;
    bool failed = false;

    const std::vector<int> entryCounts = onShare ? std::vector<int>{0, 100} : std::vector<int>{0, 1000, 10000};
    for (const int entries : entryCounts) {
        RunSettings settings;
        settings.PatientNr = kPatientNr;
        settings.OutDir = outRoot + L"out" + std::to_wstring(entries) + L"\\";
        const std::wstring folder = settings.OutDir + std::to_wstring(kPatientNr) + L"\\";
        files.CreateDirectoryPath(folder);
        for (int i = 1; i <= entries; ++i) WriteTextFile(folder + L"Rtg12_" + std::to_wstring(i) + L".dcm", {});

        const int repetitions = factor * (onShare ? (entries == 0 ? 30 : 15) : entries == 0 ? 200 : entries == 1000 ? 100 : 30);
        const int warmUp = 3;
        std::vector<double> ours;
        std::vector<double> bare;
        std::vector<double> bareWithoutFlush;

        const auto runOurs = [&](bool keep) {
            CopyFileW(master.c_str(), source.c_str(), FALSE);
            std::wstring destination;
            const std::int64_t start = Ticks();
            const bool ok = marvessa::CopyToPatientFolder(settings, files, dialogs, source, true, destination);
            const std::int64_t end = Ticks();
            if (!ok) failed = true;
            if (keep) ours.push_back(MillisecondsBetween(start, end));
            DeleteFileW(destination.c_str());
        };
        const auto runBare = [&](bool keep, bool flush = true) {
            CopyFileW(master.c_str(), source.c_str(), FALSE);
            const std::int64_t start = Ticks();
            const std::wstring destination = BareFiling(settings.OutDir, kPatientNr, source, flush);
            const std::int64_t end = Ticks();
            if (destination.empty()) failed = true;
            if (keep) (flush ? bare : bareWithoutFlush).push_back(MillisecondsBetween(start, end));
            DeleteFileW(destination.c_str());
        };

        for (int i = 0; i < warmUp + repetitions; ++i) {
            const bool keep = i >= warmUp;
            if (i % 2 == 0) {
                runOurs(keep);
                runBare(keep);
            } else {
                runBare(keep);
                runOurs(keep);
            }
            runBare(keep, false);
        }
        rows.push_back({entries, repetitions, Median(ours), Median(bare), Median(bareWithoutFlush)});
        std::fprintf(stderr, "%d entries done\n", entries);
    }

    std::printf("Filing a 3 MB image (folder test, listings, copy, flush, size check, rename, flush, deletion), medians in ms\n");
    std::printf("%8s  %6s  %20s  %12s  %6s\n", "entries", "runs", "CopyToPatientFolder", "bare Win32", "ratio");
    for (const Row& row : rows)
        std::printf("%8d  %6d  %20.3f  %12.3f  %6.3f\n", row.entries, row.repetitions, row.ours, row.bare,
                    row.ours / row.bare);
    for (const Row& row : rows)
        std::printf("flush cost, %5d entries: %.3f ms (bare Win32 with flush %.3f ms, without %.3f ms)\n", row.entries,
                    row.bare - row.bareWithoutFlush, row.bare, row.bareWithoutFlush);

    if (onShare) RemoveTree(shareFolder);
    RemoveTree(root);
    if (failed || dialogs.warnings > 0) {
        std::fprintf(stderr, "some filings failed; the figures are not valid\n");
        return 1;
    }
    return 0;
}
