/*
 * Runs Win32FileSystem against real files and folders in a temporary folder and pins the answers
 * its callers build on. Calls that act on a file return 0 or the system's error code; questions
 * with no answer, such as the size of a missing file, return an empty optional. Several tests make
 * a state the system refuses (a file held open, a folder that cannot be written) and check both
 * the code and that nothing was changed or left half done. The last part points TMP and TEMP at
 * folders of chosen lengths and compares TempPath with the system's own answer.
 */
#include "platform/win32/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_error.h"
#include "real_folder.h"

namespace marvessa::win32 {
namespace {

using testing::IsDirectory;
using testing::IsFile;
using testing::MakeOlder;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// GoogleTest builds a new fixture for each test, so every test has its own folder and
// Win32FileSystem object. folder.Path() ends in "\", which is why names are appended to it
// directly.
class Win32FileSystemTest : public ::testing::Test {
protected:
    TempFolder folder;
    Win32FileSystem files;
};

TEST_F(Win32FileSystemTest, DirectoryExistsOnlyForADirectory) {
    const std::wstring file = folder.Path() + L"file.txt";
    WriteFile(file, "x");

    EXPECT_TRUE(files.DirectoryExists(folder.Path()));
    EXPECT_TRUE(files.DirectoryExists(folder.Path().substr(0, folder.Path().size() - 1)));  // without "\"
    EXPECT_FALSE(files.DirectoryExists(file));
    EXPECT_FALSE(files.DirectoryExists(folder.Path() + L"missing\\"));
    EXPECT_FALSE(files.DirectoryExists(folder.Path() + L"missing\\deeper\\"));  // path not found
    EXPECT_FALSE(files.DirectoryExists(L""));
}

// Three levels are missing at first, so a single CreateDirectory call would fail with "path not
// found"; each level has to be made in turn. A folder that is already there counts as success.
TEST_F(Win32FileSystemTest, CreateDirectoryPathMakesEveryMissingLevel) {
    const std::wstring deep = folder.Path() + L"a\\b\\c\\";

    EXPECT_TRUE(files.CreateDirectoryPath(deep));
    EXPECT_TRUE(IsDirectory(deep));

    EXPECT_TRUE(files.CreateDirectoryPath(deep));  // already there
    EXPECT_TRUE(files.CreateDirectoryPath(folder.Path() + L"a\\d"));  // no trailing "\"
    EXPECT_TRUE(IsDirectory(folder.Path() + L"a\\d"));
    EXPECT_TRUE(files.CreateDirectoryPath(folder.Path() + L"e\\\\f/g\\"));  // doubled and forward separators
    EXPECT_TRUE(IsDirectory(folder.Path() + L"e\\f\\g"));
}

TEST_F(Win32FileSystemTest, CreateDirectoryPathTakesTheLongPathPrefix) {
    // The "\\?\" prefix is not a folder to be made, so the walk over the levels has to start
    // behind it. The check goes through the plain path to show that both spellings reach the same
    // folder.
    const std::wstring deep = L"\\\\?\\" + folder.Path() + L"p\\q\\";
    EXPECT_TRUE(files.CreateDirectoryPath(deep));
    EXPECT_TRUE(IsDirectory(folder.Path() + L"p\\q"));
}

TEST_F(Win32FileSystemTest, CreateDirectoryPathFailsBelowAFile) {
    WriteFile(folder.Path() + L"file", "x");
    EXPECT_FALSE(files.CreateDirectoryPath(folder.Path() + L"file\\sub\\"));
    // Here the last level itself is the file. A call that took "already exists" for success would
    // wrongly report a folder.
    EXPECT_FALSE(files.CreateDirectoryPath(folder.Path() + L"file\\"));
}

TEST_F(Win32FileSystemTest, CreateDirectoryPathFailsInAFolderThatCannotBeWritten) {
    const std::wstring locked = folder.Path() + L"locked\\";
    ASSERT_TRUE(CreateDirectoryW(locked.c_str(), nullptr));
    {
        // The inner block ends the guard before the check below it, so that check looks at the
        // folder in its ordinary state.
        const testing::Immutable guard(locked);
        EXPECT_FALSE(files.CreateDirectoryPath(locked + L"x\\y\\"));
    }
    EXPECT_FALSE(IsDirectory(locked + L"x"));
}

// Same work as CreateDirectoryPath, but the result is 0 or an error code that MeaningOfFolderError
// can sort. The test pins the meaning and not the number.
TEST_F(Win32FileSystemTest, CreateDirectoryLevelsGivesTheErrorOfTheCallThatFailed) {
    EXPECT_EQ(files.CreateDirectoryLevels(folder.Path() + L"n\\o\\"), 0u);
    EXPECT_TRUE(IsDirectory(folder.Path() + L"n\\o"));
    EXPECT_EQ(files.CreateDirectoryLevels(folder.Path() + L"n\\o\\"), 0u);  // there already
    WriteFile(folder.Path() + L"file", "x");
    const std::uint32_t belowAFile = files.CreateDirectoryLevels(folder.Path() + L"file\\sub\\");
    EXPECT_NE(belowAFile, 0u);
    EXPECT_EQ(MeaningOfFolderError(belowAFile).telling, FolderTelling::Box) << belowAFile;
    const std::wstring locked = folder.Path() + L"locked\\";
    ASSERT_TRUE(CreateDirectoryW(locked.c_str(), nullptr));
    // As a local, the guard is destroyed before the fixture's folder member, so the folder is
    // released again by the time the fixture goes.
    const testing::Immutable guard(locked);
    const std::uint32_t refused = files.CreateDirectoryLevels(locked + L"x\\");
    EXPECT_NE(refused, 0u);
    EXPECT_EQ(MeaningOfFolderError(refused).telling, FolderTelling::Box) << refused;
    // A refusal comes from a folder that could be reached, so it must not be read as a folder that
    // is gone.
    EXPECT_EQ(MeaningOfFolderError(refused).presence, Presence::There) << "the folder's own answer: " << refused;
}

// A file under the asked name is NotThere, as the question is about a folder. The last two cases
// differ for the system (name not found, path not found) but must give the same answer.
TEST_F(Win32FileSystemTest, DirectoryPresenceTellsAFolderAFileAndNothing) {
    WriteFile(folder.Path() + L"file", "x");
    EXPECT_EQ(files.DirectoryPresence(folder.Path()), Presence::There);
    EXPECT_EQ(files.DirectoryPresence(folder.Path() + L"file"), Presence::NotThere);
    EXPECT_EQ(files.DirectoryPresence(folder.Path() + L"missing\\"), Presence::NotThere);
    EXPECT_EQ(files.DirectoryPresence(folder.Path() + L"missing\\deeper\\"), Presence::NotThere);
}

TEST_F(Win32FileSystemTest, ListEntriesGivesHiddenSystemAndFolderEntriesButNotTheirInsides) {
    WriteFile(folder.Path() + L"Rtg_plain.dcm", "");
    WriteFile(folder.Path() + L"Rtg_hidden.dcm", "", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(folder.Path() + L"Rtg_system.dcm", "", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(folder.Path() + L"Rtg_readonly.dcm", "", FILE_ATTRIBUTE_READONLY);
    WriteFile(folder.Path() + L"Other.dcm", "");
    ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"Rtg_folder.old").c_str(), nullptr));
    WriteFile(folder.Path() + L"Rtg_folder.old\\Rtg_inside.dcm", "");
    // Makes sure the attributes took hold. Without them the listing below would pass without ever
    // meeting a hidden or system entry.
    ASSERT_NE(GetFileAttributesW((folder.Path() + L"Rtg_hidden.dcm").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_NE(GetFileAttributesW((folder.Path() + L"Rtg_system.dcm").c_str()) & FILE_ATTRIBUTE_SYSTEM, 0u);

    std::vector<std::wstring> names;
    files.ListEntries(folder.Path() + L"Rtg*.*", [&names](const std::wstring& name) { names.push_back(name); });

    // The system promises no order for a listing, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Rtg_folder.old", L"Rtg_hidden.dcm", L"Rtg_plain.dcm",
                                                L"Rtg_readonly.dcm", L"Rtg_system.dcm"}));
}

// Two ways to find nothing: the folder is missing, or it is there and no name matches. In both the
// callback is never called.
TEST_F(Win32FileSystemTest, ListEntriesOfAMissingFolderGivesNothing) {
    int calls = 0;
    files.ListEntries(folder.Path() + L"missing\\Rtg*.*", [&calls](const std::wstring&) { ++calls; });
    files.ListEntries(folder.Path() + L"Rtg*.*", [&calls](const std::wstring&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(Win32FileSystemTest, CopyNeverOverwritesAndReportsTheSystemsCode) {
    const std::wstring from = folder.Path() + L"from.bin";
    const std::wstring to = folder.Path() + L"to.bin";
    // The length 11 is given because the text holds a zero byte; without it the string would end
    // after "new" and the copy would not be tested past a zero.
    WriteFile(from, std::string("new\0content", 11));

    EXPECT_EQ(files.CopyFileNoOverwrite(from, to), 0u);
    EXPECT_EQ(ReadFile(to), std::string("new\0content", 11));

    WriteFile(to, "theirs");
    EXPECT_EQ(files.CopyFileNoOverwrite(from, to), static_cast<std::uint32_t>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFile(to), "theirs");

    EXPECT_NE(files.CopyFileNoOverwrite(folder.Path() + L"missing.bin", folder.Path() + L"other.bin"), 0u);
}

// A refused move must leave both files as they were: the target keeps its content and the source
// is still there to be tried again under another name.
TEST_F(Win32FileSystemTest, MoveNeverReplaces) {
    const std::wstring from = folder.Path() + L"from.bin";
    const std::wstring to = folder.Path() + L"to.bin";
    WriteFile(from, "mine");
    WriteFile(to, "theirs");

    EXPECT_NE(files.MoveFileNoReplace(from, to), 0u);
    EXPECT_EQ(ReadFile(to), "theirs");
    EXPECT_TRUE(files.PathExists(from));

    ASSERT_EQ(files.RemoveFile(to), 0u);
    EXPECT_FALSE(files.PathExists(to));
    EXPECT_EQ(files.MoveFileNoReplace(from, to), 0u);
    EXPECT_FALSE(files.PathExists(from));
    EXPECT_EQ(ReadFile(to), "mine");
}

TEST_F(Win32FileSystemTest, RemoveFileAndPathExists) {
    const std::wstring file = folder.Path() + L"file.txt";
    WriteFile(file, "x");
    EXPECT_TRUE(files.PathExists(file));
    EXPECT_TRUE(files.PathExists(folder.Path()));
    EXPECT_EQ(files.RemoveFile(file), 0u);
    EXPECT_FALSE(files.PathExists(file));
    // Removing a file that is already gone is reported and not passed off as 0, so a caller that
    // does not mind must allow for this code itself.
    EXPECT_EQ(files.RemoveFile(file), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32FileSystemTest, AFileHeldWithoutDeleteSharingGivesASharingViolationUntilLetGo) {
    const std::wstring file = folder.Path() + L"held.dcm";
    WriteFile(file, "image");
    // Others may only read while this handle is open. Flushing needs write access and removing
    // needs delete access, so both collide with it.
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsHeldByAnother(files.FlushFile(file)));
    EXPECT_TRUE(IsHeldByAnother(files.RemoveFile(file)));
    CloseHandle(held);
    EXPECT_EQ(files.FlushFile(file), 0u);
    EXPECT_EQ(files.RemoveFile(file), 0u);
}

TEST_F(Win32FileSystemTest, PathsBeyondTheOldLimitAreCopiedFlushedRenamedAndDeleted) {
    // Folders down to 238 characters, so the final name's path is 250 characters long and the
    // working copy's 262.
    std::wstring deep = folder.Path();
    while (deep.size() < 150) deep += std::wstring(40, L'd') + L"\\";
    // Each round of the loop adds 41 units, so from a shorter start it stops between 150 and 190,
    // and the rest is filled up to 238. With "\Rtg12_1.dcm" (12 units) that makes 250, with
    // "\~filing_Rtg12_1.dcm.tmp" (24 units) 262.
    deep += std::wstring(238 - deep.size(), L'e');
    const std::wstring source = folder.Path() + L"source.dcm";
    const std::wstring finalPath = deep + L"\\Rtg12_1.dcm";
    const std::wstring working = deep + L"\\~filing_Rtg12_1.dcm.tmp";
    ASSERT_TRUE(files.CreateDirectoryPath(deep));
    ASSERT_GE(working.size(), static_cast<std::size_t>(MAX_PATH));
    WriteFile(source, "image");

    EXPECT_EQ(files.CopyFileNoOverwrite(source, working), 0u);
    EXPECT_EQ(files.FlushFile(working), 0u);
    EXPECT_EQ(files.FileSize(working), std::optional<std::uint64_t>(5));
    // The rename goes from a path beyond MAX_PATH to one below it, so the two names may reach the
    // system in different forms.
    EXPECT_EQ(files.MoveFileNoReplace(working, finalPath), 0u);
    EXPECT_TRUE(files.PathExists(finalPath));
    EXPECT_TRUE(files.SameContent(source, finalPath));
    EXPECT_EQ(files.RemoveFile(finalPath), 0u);
}

// The tail alone is 260 units, so every path but the first is too long for the plain form. The
// extended form switches off the system's own tidying of paths: "/" must already be "\", a share
// needs "\\?\UNC\" in place of its leading "\\", and a relative path cannot take the prefix and
// stays as it is.
TEST(LongPathSafe, GivesTheExtendedFormOnlyToLongFullPaths) {
    const std::wstring tail(260, L'x');
    EXPECT_EQ(LongPathSafe(L"C:\\short\\name.dcm"), L"C:\\short\\name.dcm");
    EXPECT_EQ(LongPathSafe(L"C:\\" + tail), L"\\\\?\\C:\\" + tail);
    EXPECT_EQ(LongPathSafe(L"D:/a/" + tail), L"\\\\?\\D:\\a\\" + tail);
    EXPECT_EQ(LongPathSafe(L"\\\\server\\share\\" + tail), L"\\\\?\\UNC\\server\\share\\" + tail);
    EXPECT_EQ(LongPathSafe(L"\\\\?\\C:\\" + tail), L"\\\\?\\C:\\" + tail);
    EXPECT_EQ(LongPathSafe(L"relative\\" + tail), L"relative\\" + tail);
}

TEST_F(Win32FileSystemTest, FlushSizeAgeAndContentOfRealFiles) {
    const std::wstring a = folder.Path() + L"a.dcm";
    const std::wstring b = folder.Path() + L"b.dcm";
    const std::wstring c = folder.Path() + L"c.dcm";
    const std::wstring missing = folder.Path() + L"missing.dcm";
    const std::string content(200000, 'x');
    WriteFile(a, content);
    WriteFile(b, content);
    // Drops the first x and adds a y: still 200000 bytes, and only the last one differs, so
    // neither the size nor the beginning gives the difference away.
    WriteFile(c, content.substr(1) + "y");

    EXPECT_EQ(files.FlushFile(a), 0u);
    EXPECT_EQ(files.FlushFile(missing), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(files.FileSize(a), std::optional<std::uint64_t>(200000));
    EXPECT_EQ(files.FileSize(missing), std::nullopt);

    EXPECT_TRUE(files.SameContent(a, b));
    EXPECT_FALSE(files.SameContent(a, c));  // same size, one byte differs
    WriteFile(c, content + "z");
    EXPECT_FALSE(files.SameContent(a, c));  // one byte longer
    EXPECT_FALSE(files.SameContent(a, missing));

    const std::optional<std::int64_t> fresh = files.FileAgeSeconds(a);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_LT(*fresh, 60);
    // Two days are 172800 s; the age may come out up to a minute higher, for the time the test
    // itself takes.
    MakeOlder(b, 2 * 86400);
    const std::optional<std::int64_t> old = files.FileAgeSeconds(b);
    ASSERT_TRUE(old.has_value());
    EXPECT_GE(*old, 2 * 86400);
    EXPECT_LT(*old, 2 * 86400 + 60);
    EXPECT_EQ(files.FileAgeSeconds(missing), std::nullopt);

    SYSTEMTIME local;
    GetLocalTime(&local);
    // The clock may move on between the two readings, so only year and month are compared and the
    // rest is checked for range.
    const LocalDateTime now = files.Now();
    EXPECT_EQ(now.year, local.wYear);
    EXPECT_EQ(now.month, local.wMonth);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.second, 59);
}

TEST_F(Win32FileSystemTest, ComparisonTellsAFileHeldByAnotherFromADifferentOne) {
    const std::wstring a = folder.Path() + L"a.dcm";
    const std::wstring b = folder.Path() + L"b.dcm";
    WriteFile(a, "the image");
    WriteFile(b, "the image");
    // Starts as true so that the false after the failed comparison proves the call set it. A
    // caller that looks only at the flag then never takes an unread file for an equal one.
    bool same = true;
    {
        // Held as a scanner may hold it: opened without letting anyone else in.
        const HANDLE held = CreateFileW(b.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const std::uint32_t error = files.CompareContent(a, b, same);
        CloseHandle(held);
        EXPECT_TRUE(IsHeldByAnother(error)) << error;
        EXPECT_FALSE(same);
    }
    EXPECT_EQ(files.CompareContent(a, b, same), 0u);
    EXPECT_TRUE(same);
    // Same length, one letter in the other case: the bytes are compared, not the text.
    WriteFile(b, "the imagE");
    EXPECT_EQ(files.CompareContent(a, b, same), 0u);
    EXPECT_FALSE(same);
    EXPECT_EQ(files.CompareContent(a, folder.Path() + L"missing.dcm", same), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(same);
}

TEST_F(Win32FileSystemTest, AProcessHasAStartTimeOnlyWhileItRuns) {
    const std::optional<std::uint64_t> mine = files.ProcessStartTime(GetCurrentProcessId());
    ASSERT_TRUE(mine.has_value());
    // kStartNotKnown also arrives as a value, so has_value() alone would not show that a real time
    // was found.
    EXPECT_NE(*mine, IFileSystem::kStartNotKnown);
    // A file written now was written after this process started.
    const std::wstring file = folder.Path() + L"written.txt";
    WriteFile(file, "x");
    const std::optional<std::uint64_t> written = files.FileWriteTime(file);
    ASSERT_TRUE(written.has_value());
    // This holds only if both times use the same clock and unit, which is what lets a caller
    // compare a process with a file.
    EXPECT_LE(*mine, *written);
    EXPECT_FALSE(files.FileWriteTime(folder.Path() + L"missing.txt").has_value());

    EXPECT_FALSE(files.ProcessStartTime(4000000).has_value());  // no process has so high a number

    // An array and not a literal, because CreateProcessW may write into the command line it is
    // given.
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                               &process));
    // While process.hProcess is open the ended process keeps its number, and the system can still
    // find it. Being able to open a process is therefore no proof that it runs, and the handles
    // are closed only after the check.
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    // ended, though its handle is still open here
    EXPECT_FALSE(files.ProcessStartTime(process.dwProcessId).has_value());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST_F(Win32FileSystemTest, AFileIsWrittenNewAndReadWhole) {
    const std::wstring file = folder.Path() + L"record.txt";
    // The zero and 0xFF would not survive handling as text, so they show that bytes go out and
    // come back unchanged.
    const std::vector<std::uint8_t> bytes{'D', ':', '\\', 0, 0xFF, 'x'};
    ASSERT_EQ(files.WriteNewFile(file, bytes), 0u);
    EXPECT_EQ(files.WriteNewFile(file, {'y'}), static_cast<std::uint32_t>(ERROR_FILE_EXISTS));  // never replaced

    std::vector<std::uint8_t> read;
    ASSERT_EQ(files.ReadWholeFile(file, 1024, read), 0u);
    EXPECT_EQ(read, bytes);
    // A limit one below the 6 bytes refuses the file whole; the bytes left in the buffer by the
    // previous read must go, and no first part is handed over.
    EXPECT_EQ(files.ReadWholeFile(file, bytes.size() - 1, read), static_cast<std::uint32_t>(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(files.ReadWholeFile(folder.Path() + L"missing.txt", 1024, read), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

    {
        // Held as a scanner may hold it: what the filing waits out.
        const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // Filled again, because the refused read above left it empty and the check below would
        // otherwise prove nothing.
        read = bytes;
        const std::uint32_t error = files.ReadWholeFile(file, 1024, read);
        CloseHandle(held);
        EXPECT_TRUE(IsHeldByAnother(error)) << error;
        EXPECT_TRUE(read.empty());
    }

    const std::wstring empty = folder.Path() + L"empty.txt";
    ASSERT_EQ(files.WriteNewFile(empty, {}), 0u);
    // An empty file under a limit of 0 is read without error: a size equal to the limit is still
    // allowed.
    ASSERT_EQ(files.ReadWholeFile(empty, 0, read), 0u);
    EXPECT_TRUE(read.empty());
    EXPECT_NE(files.WriteNewFile(folder.Path() + L"missing\\record.txt", bytes), 0u);
}

TEST_F(Win32FileSystemTest, SystemErrorTextIsTheSystemsMessage) {
    EXPECT_EQ(files.SystemErrorText(ERROR_FILE_EXISTS), SystemMessage(ERROR_FILE_EXISTS));
    // Two empty texts would also be equal, so the message is checked for content as well.
    EXPECT_FALSE(files.SystemErrorText(ERROR_FILE_EXISTS).empty());
}

// Sets TMP and TEMP for the test's lifetime.
class TemporaryEnvironment {
public:
    // The old values are read in the initialisers, before the body overwrites them. Both variables
    // are set because GetTempPathW asks for TMP first and TEMP after it.
    explicit TemporaryEnvironment(const std::wstring& value) : tmp_(Get(L"TMP")), temp_(Get(L"TEMP")) {
        SetEnvironmentVariableW(L"TMP", value.c_str());
        SetEnvironmentVariableW(L"TEMP", value.c_str());
    }
    ~TemporaryEnvironment() {
        SetEnvironmentVariableW(L"TMP", tmp_.c_str());
        SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    }

private:
    static std::wstring Get(const wchar_t* name) {
        // 32767 units is the most a variable can hold, so one call is enough. The returned length
        // leaves out the terminating zero and is 0 for a variable that is not set, which gives an
        // empty string.
        std::wstring value(32767, L'\0');
        value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
        return value;
    }
    std::wstring tmp_;
    std::wstring temp_;
};

// What the system gives with all the room a path can need.
std::wstring SystemTempPathWithAmpleRoom() {
    std::wstring buffer(32767, L'\0');
    buffer.resize(GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return buffer;
}

// The parameter is the length of the temporary path in UTF-16 units, without its final "\".
class TempPathTest : public Win32FileSystemTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TempPathTest, ComesBackWholeWithABackslash) {
    // A folder whose path without the final "\" is exactly GetParam() units long.
    std::wstring path = folder.Path();
    while (path.size() + 60 < GetParam()) path += std::wstring(50, L'a') + L"\\";
    // The loop leaves at least 10 units to fill, so the last folder always has a name and the path
    // does not end in "\".
    path += std::wstring(GetParam() - path.size(), L'b');
    ASSERT_EQ(path.size(), GetParam());
    // The prefix is needed for the longer lengths, which CreateDirectoryW refuses in the plain
    // form.
    ASSERT_TRUE(files.CreateDirectoryPath(L"\\\\?\\" + path));
    const TemporaryEnvironment environment(path);

    const std::wstring systemPath = SystemTempPathWithAmpleRoom();
    // MAX_PATH - 1 is 259, so the lengths 100 and 258 must come back exactly as set. From 259 on
    // the system's own answer is the only measure.
    if (GetParam() < MAX_PATH - 1) {
        ASSERT_EQ(systemPath, path + L"\\");
    }
    // Wine gives no temporary path longer than 258 units at all; Windows gives it whole, and so
    // must TempPath, never a part of it.
    EXPECT_EQ(files.TempPath(), systemPath);
}

// 258 and 259 units fill the first 260-unit buffer exactly (with "\" and the terminating zero)
// or overflow it by one.
INSTANTIATE_TEST_SUITE_P(Lengths, TempPathTest, ::testing::Values(100, 258, 259, 300, 1000));

}  // namespace
}  // namespace marvessa::win32
