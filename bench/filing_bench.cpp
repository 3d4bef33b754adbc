// Filing one 3 MB image (folder test, listings, copy under a name of our own, flush, size check,
// rename, flush under the final name, deletion of the source) with
// CopyToPatientFolder over Win32FileSystem, side by side with a bare Win32 sequence making the
// same calls, into patient folders of 0, 1,000 and 10,000 entries. The two are run in turn, one
// sample of each at a time (which goes first alternating), so both see the same load of the
// machine; the medians are compared, and the interquartile ranges show the spread.
//
//   wine filing_bench.exe [repetition factor, default 1] [--share \\server\share\folder\]
//
// With --share the patient folders lie in that folder of a network share (the image still comes
// from the local temporary directory, as in the program), with 0 and 100 entries, up to 80 and
// 40 samples of each within 5 minutes a folder:
// every call crosses the network there, and the server (Samba, the FUSE client and the fault
// layer) shares the two cores with the bench, so the samples spread wider.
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
    int repetitions;  // samples taken of each
    std::vector<double> ours;
    std::vector<double> bare;
    std::vector<double> bareWithoutFlush;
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

        const int repetitions = factor * (onShare ? (entries == 0 ? 80 : 40) : entries == 0 ? 200 : entries == 1000 ? 100 : 30);
        const int warmUp = onShare ? 5 : 3;
        // On the share a loaded machine can make each filing take seconds: the samples of one
        // folder stop after this long (with at least kLeastSamples of each), so the whole stays
        // within bench/run.sh's limit; the table gives the number taken.
        const double budgetMs = onShare ? 300000.0 : 1e12;
        constexpr int kLeastSamples = 15;
        const std::int64_t started = Ticks();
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
            if (static_cast<int>(ours.size()) >= kLeastSamples && MillisecondsBetween(started, Ticks()) > budgetMs) break;
            if (i % 2 == 0) {
                runOurs(keep);
                runBare(keep);
            } else {
                runBare(keep);
                runOurs(keep);
            }
            runBare(keep, false);
        }
        // The ratio of each pair, taken one right after the other: how much the load moved the figures.
        std::vector<double> pairRatios;
        for (std::size_t i = 0; i < ours.size(); ++i) pairRatios.push_back(ours[i] / bare[i]);
        std::fwprintf(stderr, L"%d entries done; ratio of each pair: median %.3f, %ls\n", entries, Median(pairRatios),
                      InterquartileRange(pairRatios, 3).c_str());
        rows.push_back({entries, static_cast<int>(ours.size()), ours, bare, bareWithoutFlush});
    }

    std::printf("Filing a 3 MB image (folder test, listings, copy, flush, size check, rename, flush, deletion): medians and\n"
                "quartiles in ms\n");
    std::printf("%8s  %6s  %10s %10s %10s  %10s %10s %10s  %6s\n", "entries", "runs", "ours", "ours q1", "ours q3",
                "bare Win32", "bare q1", "bare q3", "ratio");
    for (const Row& row : rows)
        std::printf("%8d  %6d  %10.3f %10.3f %10.3f  %10.3f %10.3f %10.3f  %6.3f\n", row.entries, row.repetitions,
                    Median(row.ours), Percentile(row.ours, 0.25), Percentile(row.ours, 0.75), Median(row.bare),
                    Percentile(row.bare, 0.25), Percentile(row.bare, 0.75), Median(row.ours) / Median(row.bare));
    for (const Row& row : rows)
        std::printf("flush cost, %5d entries: %.3f ms (bare Win32 with flush %.3f ms, without %.3f ms)\n", row.entries,
                    Median(row.bare) - Median(row.bareWithoutFlush), Median(row.bare), Median(row.bareWithoutFlush));

    if (onShare) RemoveTree(shareFolder);
    RemoveTree(root);
    if (failed || dialogs.warnings > 0) {
        std::fprintf(stderr, "some filings failed; the figures are not valid\n");
        return 1;
    }
    return 0;
}
