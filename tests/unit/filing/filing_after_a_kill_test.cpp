// A run that ends at any call of its filing (a kill, a power cut) loses no image and files none
// twice: the next run of the patient finds what was left in the unfiled folder and files it.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "filing/filing_work.h"
#include "fakes/dicom_writer.h"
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

// A run's filing queue and its window's thread: the queue's events wait until the window takes
// them after each job, as the posted message makes them wait; the window then tells the host of
// each filed image (noted in told) and records that telling, through the same files, so the kill
// can come between any two calls, also between a filing and its telling.
class ProgramRun {
public:
    ProgramRun(fakes::ProxyFileSystem& files, fakes::FakeInstanceLock& lock, std::vector<std::wstring>& told)
        : files_(files), told_(told), work_(files, lock, [this](FilingEvent event) {
              pending_.push_back(std::move(event));
              return true;
          }) {
        work_.SetDestination({kOutDir, 12, true});
    }
    template <typename Job>
    void Run(Job job) {
        job(work_);
        for (FilingEvent& event : std::exchange(pending_, {})) {
            if (event.kind != FilingEvent::Kind::Filed) continue;
            told_.push_back(event.path);
            if (!event.source.empty()) RecordAnnouncedImage(files_, event.source, false);
        }
    }

private:
    fakes::ProxyFileSystem& files_;
    std::vector<std::wstring>& told_;
    std::vector<FilingEvent> pending_;
    FilingWork work_;
};

TEST(FilingAfterAKill, WhereverTheRunEndsEveryImageIsFiledOnceAndToldByTheNextRun) {
    const auto yes = [] { return true; };
    const std::wstring first = fakes::WholeImage("first");
    const std::wstring second = fakes::WholeImage("second");
    bool killedSomewhere = true;
    std::size_t killAt = 1;
    for (; killedSomewhere; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        Machine run;
        const std::wstring waiting = run.files.WaitingFolderOf(kOutDir);
        const std::wstring firstPath = waiting + L"RTG_IO_12_4242.dcm";
        const std::wstring secondPath = waiting + L"RTG_IO_12_4242_2.dcm";
        run.files.AddFile(firstPath, first);
        run.files.AddFile(secondPath, second);
        std::vector<std::wstring> told;

        run.proxy.KillAtCall(killAt);
        killedSomewhere = false;
        try {
            ProgramRun killed(run.proxy, run.lock, told);
            killed.Run([&](FilingWork& work) { work.FileImage(firstPath, yes); });
            killed.Run([&](FilingWork& work) { work.FileImage(secondPath, yes); });
        } catch (const fakes::Killed&) {
            killedSomewhere = true;
        }

        // The next run: the killed process has ended, and its number now belongs to a process
        // that started after its images were written.
        run.proxy.KillAtCall(0);
        run.files.processStarts[4242] = fakes::FakeFileSystem::kWriteTimeNow + 10 * 10000000ull;
        ProgramRun next(run.proxy, run.lock, told);
        next.Run([&](FilingWork& work) { work.FileWaitingImages(yes); });

        EXPECT_EQ(FiledContents(run.files), (std::vector<std::wstring>{first, second}));
        for (const std::wstring& name : run.files.FilesIn(kPatientFolder)) {
            if (!name.starts_with(L"Rtg")) continue;
            EXPECT_NE(std::find(told.begin(), told.end(), kPatientFolder + name), told.end()) << "never told of " << name;
        }
        EXPECT_EQ(run.files.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"});
    }
    EXPECT_GT(killAt, 10u) << "a filing of two images makes more calls than that";
}

// An export the window had to place in the temporary directory itself (neither the unfiled folder
// nor its stand-in there could be written at the exposure): wherever its run ends, the next run
// files and tells it, or, when the run ended before the image was moved out of the temporary
// directory (where nothing says its destination), keeps it for a person; nothing of it is left in
// the temporary directory, whose clean-up deletes it.
TEST(FilingAfterAKill, AnExportInTheTemporaryDirectoryItselfLeavesNothingThereWhereverTheRunEnds) {
    struct Case {
        const char* what;
        bool unfiledFolderRefused;  // then only the stand-in in the temporary directory takes it
    };
    const Case cases[] = {{"the unfiled folder takes it", false}, {"only the stand-in takes it", true}};
    const auto yes = [] { return true; };
    const auto lower = [](std::wstring text) {
        for (wchar_t& c : text) c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
        return text;
    };
    const std::wstring image = fakes::WholeImage("astray");
    for (const Case& c : cases) {
        bool killedSomewhere = true;
        std::size_t killAt = 1;
        for (; killedSomewhere; ++killAt) {
            SCOPED_TRACE(std::string(c.what) + ", killed at call " + std::to_string(killAt));
            Machine run;
            const std::wstring standIn = run.files.tempPath + L"Marvessa Unfiled\\";
            const std::wstring waiting = run.files.unfiledFolder + DestinationFolderName(kOutDir);
            if (c.unfiledFolderRefused) run.files.uncreatableDirectories.insert(lower(waiting));
            const std::wstring exported = run.files.tempPath + L"RTG_IO_12_4242.dcm";
            run.files.AddFile(exported, image);
            std::vector<std::wstring> told;

            run.proxy.KillAtCall(killAt);
            killedSomewhere = false;
            try {
                ProgramRun killed(run.proxy, run.lock, told);
                killed.Run([&](FilingWork& work) { work.FileImage(exported, yes); });
            } catch (const fakes::Killed&) {
                killedSomewhere = true;
            }
            const bool neverMovedIn = run.files.HasFile(exported) && FiledContents(run.files).empty();

            run.proxy.KillAtCall(0);
            run.files.processStarts[4242] = fakes::FakeFileSystem::kWriteTimeNow + 10 * 10000000ull;
            ProgramRun next(run.proxy, run.lock, told);
            next.Run([&](FilingWork& work) { work.FileWaitingImages(yes); });
            next.Run([&](FilingWork& work) { work.PutAsideLeftovers(); });

            std::vector<std::wstring> keptForAPerson;
            for (const std::wstring& name : run.files.FilesIn(run.files.unfiledFolder))
                if (run.files.Content(run.files.unfiledFolder + name) == image) keptForAPerson.push_back(name);
            if (neverMovedIn) {
                EXPECT_TRUE(FiledContents(run.files).empty());
                EXPECT_EQ(keptForAPerson.size(), 1u) << "kept for a person, its destination unknown";
            } else {
                EXPECT_EQ(FiledContents(run.files), std::vector<std::wstring>{image});
                EXPECT_TRUE(keptForAPerson.empty()) << "kept for a person although filed";
                for (const std::wstring& name : run.files.FilesIn(kPatientFolder)) {
                    if (name.starts_with(L"Rtg")) {
                        EXPECT_NE(std::find(told.begin(), told.end(), kPatientFolder + name), told.end()) << "never told of " << name;
                    }
                }
            }
            EXPECT_EQ(run.files.FilesIn(run.files.tempPath), std::vector<std::wstring>{}) << "left in the temporary directory";
            for (const std::wstring& folder : run.files.FoldersIn(standIn))
                for (const std::wstring& name : run.files.FilesIn(standIn + folder))
                    EXPECT_FALSE(name.starts_with(L"RTG_IO_")) << "left in the stand-in in the temporary directory: " << name;
        }
        EXPECT_GT(killAt, 10u) << "moving an image in and filing it makes more calls than that";
    }
}

}  // namespace
}  // namespace marvessa
