// Temporary folders and reading text files.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/unix_program.h"
#include "support/wine_paths.h"

namespace marvessa::test {
namespace {

// Holds no state of its own; the tests share only Fill, and each makes its own TempFolder.
class TempFolderTest : public ::testing::Test {
protected:
    // Puts in what a plain folder removal would stumble over: folders nested two deep with a file
    // at the bottom, and a read-only file, which Windows refuses to delete while it has that
    // attribute. A failed ASSERT in here leaves Fill only, and the calling test goes on.
    static void Fill(const TempFolder& folder) {
        ASSERT_TRUE(CreateDirectoryW(folder.File(L"sub").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(folder.File(L"sub\\deeper").c_str(), nullptr));
        WriteFileBytes(folder.File(L"sub\\deeper\\a.dcm"), "data");
        WriteFileBytes(folder.File(L"read-only.txt"), "x");
        ASSERT_TRUE(SetFileAttributesW(folder.File(L"read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    }
};

TEST_F(TempFolderTest, IsFreshAndEmptyAndGoneAfterwardsWithAllItHeld) {
    std::wstring path;
    {
        const TempFolder folder;
        path = folder.Path();
        ASSERT_TRUE(DirectoryExists(path));
        EXPECT_FALSE(path.ends_with(L'\\'));
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        int entries = 0;
        // FindFirstFileW has already filled found with the first entry, so the entry is counted
        // before the next one is fetched. Each name other than the two dot entries adds 1.
        do {
            entries += std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..";
        } while (FindNextFileW(search, &found));
        FindClose(search);
        EXPECT_EQ(entries, 0);
        // Filled only after the count, so that the closing brace has nested and read-only content
        // to remove.
        Fill(folder);
    }
    EXPECT_FALSE(DirectoryExists(path));
}

TEST_F(TempFolderTest, EachIsItsOwn) {
    const TempFolder first, second;
    EXPECT_NE(first.Path(), second.Path());
}

TEST_F(TempFolderTest, MovedFolderStaysUntilItsNewOwnerGoes) {
    std::wstring path;
    {
        TempFolder moved;
        path = moved.Path();
        // The folder passes from moved to owner, on to emptied and back to owner. The path is
        // still there only if the destructor of emptied, run at the inner brace, leaves alone a
        // folder it has given away.
        TempFolder owner = std::move(moved);
        { TempFolder emptied = std::move(owner); owner = std::move(emptied); }
        EXPECT_TRUE(DirectoryExists(path));
    }
    EXPECT_FALSE(DirectoryExists(path));
}

TEST_F(TempFolderTest, IsRemovedEvenWhenATestLeftItImmutable) {
    std::wstring path;
    {
        const TempFolder folder;
        path = folder.Path();
        Fill(folder);
        // The Linux immutable attribute on sub blocks deleting or adding entries in it, so the
        // removal has to lift it first. Setting it needs privileges and a file system that
        // supports it; otherwise chattr exits with an error and the test stops here.
        const UnixProgramResult made = RunUnixProgram("/usr/bin/chattr", {"+i", UnixPathFromWindows(folder.File(L"sub"))});
        ASSERT_EQ(made.exitCode, 0) << made.stdErr;
    }
    EXPECT_FALSE(DirectoryExists(path));
}

TEST(ImmutablePath, RefusesNewEntriesWhileItLives) {
    const TempFolder folder;
    {
        const ImmutablePath locked(folder.Path());
        EXPECT_FALSE(CreateDirectoryW(folder.File(L"new").c_str(), nullptr));
    }
    // The same call as inside the block: its success now shows that the lock caused the earlier
    // refusal.
    EXPECT_TRUE(CreateDirectoryW(folder.File(L"new").c_str(), nullptr));
}

struct LinesCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
};

class ReadUtf8LinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReadUtf8LinesTest, SplitsAsWritten) {
    const TempFolder folder;
    WriteFileBytes(folder.File(L"text.txt"), GetParam().bytes);
    EXPECT_EQ(ReadUtf8Lines(folder.File(L"text.txt")), GetParam().lines);
}

// The literal of the byte-order mark is split before "first" because a hex escape takes every hex
// digit after it, and the f would otherwise join \xBF.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadUtf8LinesTest,
    ::testing::Values(LinesCase{"Empty", "", {}},
                      LinesCase{"FinalBreak", "a\nb\n", {L"a", L"b"}},
                      LinesCase{"NoFinalBreak", "a\nb", {L"a", L"b"}},
                      LinesCase{"CrLf", "a\r\nb\r\n", {L"a", L"b"}},
                      LinesCase{"EmptyLinesInside", "a\n\n\nb\n", {L"a", L"", L"", L"b"}},
                      LinesCase{"ByteOrderMark", "\xEF\xBB\xBF" "first\n", {L"first"}},
                      LinesCase{"LoneCarriageReturnsStay", "a\rb\n", {L"a\rb"}},
                      LinesCase{"Utf8", "\xC3\x85sa \xE2\x82\xAC\n", {L"\u00c5sa \u20ac"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marvessa::test
