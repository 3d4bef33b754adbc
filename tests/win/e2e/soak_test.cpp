// A long AutoAcquire run: the real program polls the simulated sensor with its own 100 ms timer
// for MARVESSA_SOAK_TICKS polls (300 unless set; `./dev soak` sets 10,000), the sensor reports a
// new image at every tenth poll. Afterwards every image is filed once, numbered without a gap,
// equal to what the sensor exported, the host heard of each, and the program's resources did not
// grow between the first and the last tenth of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include "program_run.h"
#include "support/files.h"
#include "support/process_resources.h"
#include "platform/win32/unique_handle.h"

namespace marvessa::test {
namespace {

constexpr int kPollsPerImage = 10;
constexpr wchar_t kEndOfRunStatus[] = L"Settings changed";  // status 8, only after the last image

int SoakTicks() {
    wchar_t value[32] = L"";
    const DWORD length = GetEnvironmentVariableW(L"MARVESSA_SOAK_TICKS", value, 32);
    const int ticks = length > 0 && length < 32 ? _wtoi(value) : 300;
    return std::max(ticks, 2 * kPollsPerImage);
}

// Nine polls "waiting for exposure", then "new image", once per image; then "settings
// changed" for good, which tells the test that the sensor's part is over.
std::string SoakScript(int images) {
    std::string script = "# " + std::to_string(images) + " images, one at every tenth poll\n";
    for (int i = 0; i < images; ++i) script += "status 7*" + std::to_string(kPollsPerImage - 1) + " 5\n";
    return script + "status 8\n";
}

struct Sample {
    ResourceFigures figures;
    std::size_t imagesSoFar;
};

// The median, not the average: a sample that meets an image on its way (its export, its copy in
// the filing queue, a few MB for a moment) is not growth, while a leak lifts every sample.
double Median(const std::vector<Sample>& samples, std::size_t from, std::size_t to,
              double (*figure)(const ResourceFigures&)) {
    std::vector<double> values;
    for (std::size_t i = from; i < to; ++i) values.push_back(figure(samples[i].figures));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of a figure over the first and over the last tenth of the samples.
struct Tenths {
    double first;
    double last;
};
Tenths FirstAndLastTenth(const std::vector<Sample>& samples, double (*figure)(const ResourceFigures&)) {
    const std::size_t tenth = std::max<std::size_t>(1, samples.size() / 10);
    return {Median(samples, 0, tenth, figure), Median(samples, samples.size() - tenth, samples.size(), figure)};
}

void ExpectFlatWithinFivePercent(const char* name, const std::vector<Sample>& samples,
                                 double (*figure)(const ResourceFigures&)) {
    const Tenths tenths = FirstAndLastTenth(samples, figure);
    std::printf("  %-16s first tenth %12.1f   last tenth %12.1f\n", name, tenths.first, tenths.last);
    EXPECT_LE(tenths.last, tenths.first * 1.05) << name << " grew by more than 5 % over the run";
}

std::size_t CountNewImages(const std::vector<HostRecordEntry>& record) {
    return static_cast<std::size_t>(std::count_if(record.begin(), record.end(), [](const HostRecordEntry& entry) {
        return entry.name == "XRAY_NEW_IMAGE";
    }));
}

bool EndOfRunReported(const std::vector<HostRecordEntry>& record) {
    return std::any_of(record.begin(), record.end(), [](const HostRecordEntry& entry) {
        return entry.name == "XRAY_STATUS_CHANGED" && entry.text == kEndOfRunStatus;
    });
}

TEST(Soak, AutoAcquireOverManyTicksFilesEveryImageAndLeaksNothing) {
    const int ticks = SoakTicks();
    const std::size_t images = static_cast<std::size_t>(ticks / kPollsPerImage);
    std::printf("  soak: %d polls, %zu images\n", ticks, images);

    ProgramRun run(SoakScript(static_cast<int>(images)));
    // Each poll takes 100 ms and each image some more; the host waits three times that at most.
    const int hostTimeoutSeconds = 120 + ticks * 3 / 10;
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir(), L"AUTOACQUIRE=TRUE"},
              {L"--timeout", std::to_wstring(hostTimeoutSeconds)});
    ASSERT_NE(run.Window(), nullptr) << run.HostStdErr();
    const win32::UniqueKernelHandle program(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, run.ProgramProcessId()));
    ASSERT_NE(program.get(), nullptr);

    // One sample a second until the sensor's last status has reached the host.
    std::vector<Sample> samples;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hostTimeoutSeconds - 30);
    std::vector<HostRecordEntry> record;
    while (!EndOfRunReported(record = run.Record())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the run did not end in time; images so far: " << CountNewImages(record);
        ASSERT_EQ(WaitForSingleObject(program.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program ended";
        samples.push_back({ReadResources(program.get()), CountNewImages(record)});
        std::this_thread::sleep_for(1s);
    }
    ASSERT_GE(samples.size(), 10u) << "too short a run to compare its first and last tenth";

    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(60s), 0u);

    // Resources: flat between the first and the last tenth. Wine answers 0 to GetGuiResources
    // and to PrivateUsage; the windows of the process, its kernel handles and PagefileUsage
    // (which Wine fills) stand in there.
    std::printf("  %zu samples, one a second\n", samples.size());
    ExpectFlatWithinFivePercent("USER objects", samples, [](const ResourceFigures& f) { return double(f.userObjects); });
    ExpectFlatWithinFivePercent("GDI objects", samples, [](const ResourceFigures& f) { return double(f.gdiObjects); });
    ExpectFlatWithinFivePercent("windows", samples, [](const ResourceFigures& f) { return double(f.windows); });
    ExpectFlatWithinFivePercent("kernel handles", samples, [](const ResourceFigures& f) { return double(f.kernelHandles); });
    ExpectFlatWithinFivePercent("private bytes", samples, [](const ResourceFigures& f) { return double(f.privateBytes); });
    EXPECT_GT(samples.back().figures.windows, 0u);
    EXPECT_GT(samples.back().figures.privateBytes, 0u);

    // The patient folder holds exactly Rtg12_1.dcm .. Rtg12_<images>.dcm, each the sensor's
    // export of that number, and the host heard of each in order.
    const std::wstring folder = run.OutDir() + L"12\\";
    std::vector<std::wstring> expectedNames;
    for (std::size_t n = 1; n <= images; ++n) expectedNames.push_back(L"Rtg12_" + std::to_wstring(n) + L".dcm");
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(NamesInFolder(folder), expectedNames);
    EXPECT_FALSE(FileExists(run.ExportCopy(static_cast<int>(images) + 1))) << "the sensor exported more images";
    for (std::size_t n = 1; n <= images; ++n) {
        const std::wstring filed = folder + L"Rtg12_" + std::to_wstring(n) + L".dcm";
        ASSERT_TRUE(FileExists(filed)) << n;
        EXPECT_TRUE(ReadFileBytes(filed) == ReadFileBytes(run.ExportCopy(static_cast<int>(n)))) << "image " << n;
    }
    for (const std::wstring& name : NamesInFolder(run.TempDir()))
        EXPECT_EQ(name.rfind(L"RTG_IO_tmp", 0), std::wstring::npos) << "left in the temporary directory: " << name.c_str();

    record = run.Record();
    std::vector<std::wstring> announced;
    std::size_t statusChanges = 0;
    for (const HostRecordEntry& entry : record) {
        if (entry.name == "XRAY_NEW_IMAGE") announced.push_back(entry.text.value_or(L"(no text)"));
        if (entry.name == "XRAY_STATUS_CHANGED") ++statusChanges;
    }
    std::vector<std::wstring> expectedPaths;
    for (std::size_t n = 1; n <= images; ++n) expectedPaths.push_back(folder + L"Rtg12_" + std::to_wstring(n) + L".dcm");
    EXPECT_EQ(announced, expectedPaths);
    // "waiting" once at the start, then "new image" and "waiting" again for each image but the
    // last, whose "new image" is followed by "settings changed".
    EXPECT_EQ(statusChanges, 2 * images + 1);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().name, "XRAY_TRANSFERRED");

    // The sensor was polled at least as often as the run asked, and every object was released.
    const std::vector<std::wstring> trace = run.Trace();
    EXPECT_GE(LinesWith(trace, L" GetImageStatus ").size(), static_cast<std::size_t>(ticks));
    EXPECT_EQ(LinesWith(trace, L"create ").size(), LinesWith(trace, L"destroy ").size());
}

}  // namespace
}  // namespace marvessa::test
