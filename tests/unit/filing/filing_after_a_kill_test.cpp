// A run that ends at any call of its filing (a kill, a power cut) loses no image and files none
// twice: the next run of the patient finds what was left in the unfiled folder and files it.
#include <gtest/gtest.h>

#include <algorithm>

#include "filing/filing_work.h"
#include "fakes/proxy_file_system.h"

namespace marvessa {
namespace {

const std::wstring kOutDir = L"\\\\nas\\xray\\";
const std::wstring kPatientFolder = L"\\\\nas\\xray\\12\\";

struct Machine {
    Machine() {
        files.AddDirectory(L"\\\\nas\\xray");
        files.AddDirectory(L"C:\\Temp");
        files.AddDirectory(files.unfiledFolder);
    }
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    fakes::ProxyFileSystem proxy{files};
    fakes::FakeInstanceLock lock{log};
};

std::vector<std::wstring> FiledContents(fakes::FakeFileSystem& files) {
    std::vector<std::wstring> contents;
    for (const std::wstring& name : files.FilesIn(kPatientFolder))
        if (name.starts_with(L"Rtg")) contents.push_back(files.Content(kPatientFolder + name));
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(FilingAfterAKill, WhereverTheRunEndsEveryImageIsFiledOnceByTheNextRun) {
    const auto yes = [] { return true; };
    const FilingDestination destination{kOutDir, 12, true};
    bool killedSomewhere = true;
    std::size_t killAt = 1;
    for (; killedSomewhere; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        Machine run;
        const std::wstring first = run.files.unfiledFolder + L"RTG_IO_12_4242.dcm";
        const std::wstring second = run.files.unfiledFolder + L"RTG_IO_12_4242_2.dcm";
        run.files.AddFile(first, L"first");
        run.files.AddFile(second, L"second");

        run.proxy.KillAtCall(killAt);
        killedSomewhere = false;
        try {
            FilingWork work(run.proxy, run.lock, [](FilingEvent) { return true; });
            work.SetDestination(destination);
            work.FileImage(first, yes);
            work.FileImage(second, yes);
        } catch (const fakes::Killed&) {
            killedSomewhere = true;
        }

        // The next run: the killed process no longer runs.
        run.proxy.KillAtCall(0);
        run.files.runningProcesses.clear();
        FilingWork next(run.proxy, run.lock, [](FilingEvent) { return true; });
        next.SetDestination(destination);
        next.FileWaitingImages(yes);

        EXPECT_EQ(FiledContents(run.files), (std::vector<std::wstring>{L"first", L"second"}));
        EXPECT_TRUE(WaitingImagesOf(run.files, run.files.unfiledFolder, L"12").empty());
    }
    EXPECT_GT(killAt, 10u) << "a filing of two images makes more calls than that";
}

}  // namespace
}  // namespace marvessa
