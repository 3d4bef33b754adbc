// A run's mark on the real file system: a file held open without write or delete sharing while
// its process lives, let go when the process is killed, and deleted by a later run once nothing
// names that run's process.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "filing/run_liveness.h"
#include "platform/win32/file_system.h"
#include "platform/win32/unique_handle.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace marvessa::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class RunMarkTest : public ::testing::Test {
protected:
    // Whether the file at path is held, and what it holds in content.
    FileHold Read(const std::wstring& path, std::string& content) {
        std::vector<std::uint8_t> bytes;
        const FileHold hold = files.ReadHeldFile(path, 64, bytes);
        content = Text(bytes);
        return hold;
    }

    TempFolder folder{L"marvessa-run-mark"};
    // The program's local application data, for this process and the processes it starts.
    ScopedVariable appData{L"LOCALAPPDATA", folder.Path()};
    win32::Win32FileSystem files;
};

TEST_F(RunMarkTest, AHeldFileCanBeReadButNeitherWrittenNorDeletedUntilItsHoldGoes) {
    const std::wstring path = folder.File(L"held.run");
    std::string content;
    EXPECT_EQ(Read(path, content), FileHold::Absent);
    EXPECT_EQ(Read(folder.File(L"missing\\held.run"), content), FileHold::Absent);
    {
        std::uint32_t error = 1;
        const std::unique_ptr<IHeldFile> held = files.HoldFile(path, Bytes("first\r\n"), error);
        ASSERT_NE(held, nullptr) << error;
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(Read(path, content), FileHold::Held);
        EXPECT_EQ(content, "first\r\n");
        EXPECT_EQ(Read(path, content), FileHold::Held);  // reading it takes nothing from the hold
        EXPECT_TRUE(IsHeldByAnother(files.RemoveFile(path)));
        EXPECT_TRUE(FileExists(path));
        constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const win32::UniqueKernelHandle writer(
            CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_FALSE(writer);
        // A second hold is refused while the first lasts.
        std::uint32_t second = 0;
        EXPECT_EQ(files.HoldFile(path, Bytes("second\r\n"), second), nullptr);
        EXPECT_TRUE(IsHeldByAnother(second)) << second;
        EXPECT_EQ(Read(path, content), FileHold::Held);
        EXPECT_EQ(content, "first\r\n");
    }
    EXPECT_EQ(Read(path, content), FileHold::NotHeld);
    EXPECT_EQ(content, "first\r\n");  // it stays, telling that its holder has ended
    {
        std::uint32_t error = 1;
        const std::unique_ptr<IHeldFile> again = files.HoldFile(path, Bytes("again\r\n"), error);  // replaced
        ASSERT_NE(again, nullptr) << error;
        EXPECT_EQ(Read(path, content), FileHold::Held);
        EXPECT_EQ(content, "again\r\n");
    }
    EXPECT_EQ(files.RemoveFile(path), 0u);
    EXPECT_EQ(Read(path, content), FileHold::Absent);

    std::uint32_t error = 0;
    EXPECT_EQ(files.HoldFile(folder.File(L"missing\\held.run"), Bytes("x"), error), nullptr);
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
}

TEST_F(RunMarkTest, ARunsMarkIsHeldWhileItsProcessLivesLetGoByAKillAndDeletedByALaterRun) {
    ChildProcess child = ChildProcess::Start(BinPath(L"run-mark-child.exe"), {}, true);
    const std::uint32_t processId = child.Id();
    const std::wstring mark = RunMarksFolder(files) + RunMarkName(processId);
    ASSERT_EQ(mark, folder.Path() + L"\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\runs\\" +
                        std::to_wstring(processId) + L".run");
    std::string content;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Read(mark, content) != FileHold::Held && child.IsRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(Read(mark, content), FileHold::Held) << child.StdErr();

    const std::optional<std::uint64_t> started = files.ProcessStartTime(processId);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(content, Text(RunMarkContent(*started)));
    // A working image it wrote now, and a claim it made.
    const std::wstring image = folder.File(L"RTG_IO_12_" + std::to_wstring(processId) + L".dcm");
    WriteFileBytes(image, "image");
    EXPECT_TRUE(WorkingImageRunGoesOn(files, processId, image));
    EXPECT_TRUE(ClaimingRunGoesOn(files, processId, *started));
    EXPECT_FALSE(ClaimingRunGoesOn(files, processId, *started + 1));

    child.Terminate();
    ASSERT_TRUE(child.WaitForExit(10s).has_value());
    EXPECT_EQ(Read(mark, content), FileHold::NotHeld);
    EXPECT_EQ(content, Text(RunMarkContent(*started)));
    EXPECT_FALSE(WorkingImageRunGoesOn(files, processId, image));
    EXPECT_FALSE(ClaimingRunGoesOn(files, processId, *started));

    // A later run keeps the mark while a name in the unfiled folder carries the killed run's
    // process, and deletes it once none does.
    const std::wstring unfiledImage = files.UnfiledFolder() + L"RTG_IO_12_" + std::to_wstring(processId) + L".dcm";
    ASSERT_TRUE(MoveFileW(image.c_str(), unfiledImage.c_str()));
    {
        const RunMark own = MarkThisRun(files, [](const std::wstring& line) { ADD_FAILURE() << testing::PrintToString(line); });
        ASSERT_TRUE(own.IsHeld());
        EXPECT_EQ(Read(RunMarksFolder(files) + RunMarkName(GetCurrentProcessId()), content), FileHold::Held);
        EXPECT_EQ(Read(mark, content), FileHold::NotHeld);
    }
    ASSERT_TRUE(DeleteFileW(unfiledImage.c_str()));
    {
        const RunMark own = MarkThisRun(files, [](const std::wstring&) {});
        ASSERT_TRUE(own.IsHeld());
        EXPECT_EQ(Read(mark, content), FileHold::Absent);
    }
}

}  // namespace
}  // namespace marvessa::test
