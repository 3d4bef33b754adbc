// A file held open by a process on the real file system: readable, but neither to be written
// nor deleted while the hold lasts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/file_system.h"
#include "platform/win32/unique_handle.h"
#include "support/files.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace marvessa::test {
namespace {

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

}  // namespace
}  // namespace marvessa::test
