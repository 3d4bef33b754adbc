#include "store/patient_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace marvessa {
namespace {

using Log = std::vector<std::wstring>;

// Answers from a script and writes every call into a log shared with the dialogs, so the
// order of file operations and warnings can be checked.
class RecordingFileSystem final : public IFileSystem {
public:
    explicit RecordingFileSystem(Log& log) : log_(log) {}

    bool folderExists = true;
    bool creationSucceeds = true;
    std::vector<std::wstring> entries;
    std::uint32_t copyError = 0;
    bool removeSucceeds = true;
    // Texts by error code; a code without an entry yields an empty string, which is how a test
    // plays a system that has no text.
    std::map<std::uint32_t, std::wstring> errorTexts;

    std::wstring TempPath() override {
        Unexpected(L"TempPath");
        return {};
    }
    bool DirectoryExists(const std::wstring& path) override {
        log_.push_back(L"DirectoryExists " + path);
        return folderExists;
    }
    bool CreateDirectoryPath(const std::wstring& path) override {
        log_.push_back(L"CreateDirectoryPath " + path);
        return creationSucceeds;
    }
    void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        // Returns before logging, so these listings don't show in the expected sequences and the
        // scripted entries are not fed to them.
        if (pattern.find(L"\\~") != std::wstring::npos) return;  // no copies or working images of ours left behind
        log_.push_back(L"ListEntries " + pattern);
        for (const std::wstring& name : entries) onEntry(name);
    }
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override {
        log_.push_back(L"Copy " + from + L" -> " + to);
        return copyError;
    }
    // Serves both the working copy and the source, so only the logged path tells which of them was
    // removed.
    std::uint32_t RemoveFile(const std::wstring& path) override {
        log_.push_back(L"RemoveFile " + path);
        return removeSucceeds ? 0 : 5;
    }
    bool PathExists(const std::wstring&) override {
        Unexpected(L"PathExists");
        return false;
    }
    // Succeeds every time, so in these tests a filing can fail only at creating the folder,
    // choosing the number or copying.
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override {
        log_.push_back(L"Rename " + from + L" -> " + to);
        return 0;
    }
    std::wstring SystemErrorText(std::uint32_t code) override {
        log_.push_back(L"SystemErrorText " + std::to_wstring(code));
        return errorTexts[code];
    }
    std::uint32_t FlushFile(const std::wstring& path) override {
        log_.push_back(L"FlushFile " + path);
        return 0;
    }
    // The same size for every path, so source and copy agree in length. It is not logged, and the
    // expected sequences therefore say nothing about size queries.
    std::optional<std::uint64_t> FileSize(const std::wstring&) override { return 3000000; }
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring&) override {
        Unexpected(L"FileAgeSeconds");
        return std::nullopt;
    }
    std::uint32_t CompareContent(const std::wstring&, const std::wstring&, bool& same) override {
        Unexpected(L"CompareContent");
        same = false;
        return 0;
    }
    // When our copy is begun, which its name carries.
    LocalDateTime Now() override { return {2026, 12, 15, 9, 5, 7}; }

    std::wstring UnfiledFolder() override {
        Unexpected(L"UnfiledFolder");
        return {};
    }
    // Our copy's name carries the process's number (4242, 1092 in hexadecimal).
    std::uint32_t ProcessId() override {
        return 4242;
    }
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t) override {
        Unexpected(L"ProcessStartTime");
        return std::nullopt;
    }
    std::optional<std::uint64_t> FileWriteTime(const std::wstring&) override {
        Unexpected(L"FileWriteTime");
        return std::nullopt;
    }
    std::uint32_t ReadWholeFile(const std::wstring&, std::uint64_t, std::vector<std::uint8_t>&) override {
        Unexpected(L"ReadWholeFile");
        return 2;
    }
    std::uint32_t WriteNewFile(const std::wstring&, const std::vector<std::uint8_t>&) override {
        Unexpected(L"WriteNewFile");
        return 5;
    }
    std::uint64_t Milliseconds() override {
        Unexpected(L"Milliseconds");
        return 0;
    }
    void Pause(std::uint32_t) override { Unexpected(L"Pause"); }

private:
    // Leaves a line in the log instead of failing on the spot; a test that compares the whole log
    // then fails and shows the stray call in its place.
    void Unexpected(const std::wstring& call) { log_.push_back(L"unexpected " + call); }
    Log& log_;
};

class RecordingDialogs final : public IDialogs {
public:
    explicit RecordingDialogs(Log& log) : log_(log) {}
    std::vector<std::wstring> warnings;

    void ShowWarning(const std::wstring& text) override {
        // Only the position goes into the log; the wording is kept in warnings, so order and text
        // can be checked separately.
        log_.push_back(L"ShowWarning");
        warnings.push_back(text);
    }
    void ShowError(const std::wstring&) override { log_.push_back(L"unexpected ShowError"); }

private:
    Log& log_;
};

const std::wstring kSource = L"C:\\Temp\\RTG_IO_tmp.dcm";
// Start value of destination, which can't be mistaken for a path. Finding it afterwards proves
// that the call returned without setting the destination.
const std::wstring kUntouched = L"(untouched)";

class CopyToPatientFolderTest : public ::testing::Test {
protected:
    CopyToPatientFolderTest() {
        settings.PatientNr = 12;
        settings.OutDir = L"C:\\Xray\\";
        settings.PatientDir = L"never read";
    }

    // Passes the fixture's current settings and destination each time. The log is not cleared
    // between calls, so after several calls it holds all of them in a row.
    bool Copy(const std::wstring& source = kSource, bool deleteSource = true) {
        return CopyToPatientFolder(settings, files, dialogs, source, deleteSource, destination);
    }

    // Must stay declared before files and dialogs: members are built in this order, and both keep
    // a reference to the log.
    Log log;
    RecordingFileSystem files{log};
    RecordingDialogs dialogs{log};
    RunSettings settings;
    std::wstring destination = kUntouched;
};

TEST_F(CopyToPatientFolderTest, ListsCopiesUnderTheNextNumberAndThenDeletesTheSource) {
    files.entries = {L"Rtg12_1.dcm"};

    EXPECT_TRUE(Copy());

    EXPECT_EQ(destination, L"C:\\Xray\\12\\Rtg12_2.dcm");
    // The image is first copied under a working name in the target folder: the final name, then
    // 2026-12-15 09:05:07 from Now(), then the process number. Only after a flush does it get its
    // final name, and the source is deleted last, so it still exists if an earlier step fails.
    EXPECT_EQ(log, (Log{L"DirectoryExists C:\\Xray\\12\\", L"ListEntries C:\\Xray\\12\\Rtg*.*",
                        L"Copy C:\\Temp\\RTG_IO_tmp.dcm -> C:\\Xray\\12\\~filing_Rtg12_2.dcm.20261215090507-1092.tmp",
                        L"FlushFile C:\\Xray\\12\\~filing_Rtg12_2.dcm.20261215090507-1092.tmp",
                        L"Rename C:\\Xray\\12\\~filing_Rtg12_2.dcm.20261215090507-1092.tmp -> C:\\Xray\\12\\Rtg12_2.dcm",
                        L"FlushFile C:\\Xray\\12\\Rtg12_2.dcm", L"RemoveFile C:\\Temp\\RTG_IO_tmp.dcm"}));
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(CopyToPatientFolderTest, CreatesAMissingFolderBeforeListingIt) {
    files.folderExists = false;

    EXPECT_TRUE(Copy());

    EXPECT_EQ(destination, L"C:\\Xray\\12\\Rtg12_1.dcm");
    EXPECT_EQ(log, (Log{L"DirectoryExists C:\\Xray\\12\\", L"CreateDirectoryPath C:\\Xray\\12\\",
                        L"ListEntries C:\\Xray\\12\\Rtg*.*",
                        L"Copy C:\\Temp\\RTG_IO_tmp.dcm -> C:\\Xray\\12\\~filing_Rtg12_1.dcm.20261215090507-1092.tmp",
                        L"FlushFile C:\\Xray\\12\\~filing_Rtg12_1.dcm.20261215090507-1092.tmp",
                        L"Rename C:\\Xray\\12\\~filing_Rtg12_1.dcm.20261215090507-1092.tmp -> C:\\Xray\\12\\Rtg12_1.dcm",
                        L"FlushFile C:\\Xray\\12\\Rtg12_1.dcm", L"RemoveFile C:\\Temp\\RTG_IO_tmp.dcm"}));
}

TEST_F(CopyToPatientFolderTest, FolderThatCannotBeMadeIsReportedAndNothingElseHappens) {
    files.folderExists = false;
    files.creationSucceeds = false;

    EXPECT_FALSE(Copy());

    EXPECT_EQ(dialogs.warnings, (std::vector<std::wstring>{L"Could not create the directory C:\\Xray\\12\\!"}));
    EXPECT_EQ(log, (Log{L"DirectoryExists C:\\Xray\\12\\", L"CreateDirectoryPath C:\\Xray\\12\\", L"ShowWarning"}));
    // No number had been chosen yet, so the destination was not set.
    EXPECT_EQ(destination, kUntouched);
}

TEST_F(CopyToPatientFolderTest, FailedCopyIsReportedWithTheSystemsTextAndTheSourceKept) {
    files.entries = {L"Rtg12_3.dcm"};
    files.copyError = 5;
    files.errorTexts[5] = L"Access is denied.\r\n";

    EXPECT_FALSE(Copy());

    // Filled although the call returned false, so a caller must go by the result and not by a
    // non-empty destination.
    EXPECT_EQ(destination, L"C:\\Xray\\12\\Rtg12_4.dcm");  // the path that was tried
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    // The warning names the final path, not the working name that appears in the log.
    EXPECT_EQ(dialogs.warnings[0],
              L"An error occurred while copying the file C:\\Temp\\RTG_IO_tmp.dcm to C:\\Xray\\12\\Rtg12_4.dcm!"
              L"\r\rCheck the remaining disc space on C:, also check if You have the neccessary rights to the "
              L"destination folder!\r\rAccess is denied.");  // without the system's line break
    // The one removal is that of the working copy. The source is not touched, even though deletion
    // was asked for.
    EXPECT_EQ(log, (Log{L"DirectoryExists C:\\Xray\\12\\", L"ListEntries C:\\Xray\\12\\Rtg*.*",
                        L"Copy C:\\Temp\\RTG_IO_tmp.dcm -> C:\\Xray\\12\\~filing_Rtg12_4.dcm.20261215090507-1092.tmp",
                        L"RemoveFile C:\\Xray\\12\\~filing_Rtg12_4.dcm.20261215090507-1092.tmp",  // whatever the broken copy left
                        L"SystemErrorText 5", L"ShowWarning"}));
}

// For a network folder the warning names the share, \\server\xray, where it otherwise names the
// drive. Code 112 has no scripted text, so nothing follows the last two breaks.
TEST_F(CopyToPatientFolderTest, WarningEndsAfterTheSecondBreakWhenTheSystemHasNoText) {
    settings.OutDir = L"\\\\server\\xray\\";
    files.copyError = 112;

    EXPECT_FALSE(Copy());

    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0],
              L"An error occurred while copying the file C:\\Temp\\RTG_IO_tmp.dcm to "
              L"\\\\server\\xray\\12\\Rtg12_1.dcm!\r\rCheck the remaining disc space on \\\\server\\xray, also check if You "
              L"have the neccessary rights to the destination folder!\r\r");
}

TEST_F(CopyToPatientFolderTest, SourceIsKeptWhenNotAskedToDelete) {
    EXPECT_TRUE(Copy(kSource, false));
    // The flush of the renamed file being the last call shows that no removal followed.
    EXPECT_EQ(log.back(), L"FlushFile C:\\Xray\\12\\Rtg12_1.dcm");
    EXPECT_EQ(log[log.size() - 2], L"Rename C:\\Xray\\12\\~filing_Rtg12_1.dcm.20261215090507-1092.tmp -> C:\\Xray\\12\\Rtg12_1.dcm");
}

// The image is already filed at that point, so a source that can't be removed changes neither the
// result nor the warnings.
TEST_F(CopyToPatientFolderTest, FailedDeletionAfterAGoodCopyStillSucceeds) {
    files.removeSucceeds = false;
    EXPECT_TRUE(Copy());
    EXPECT_EQ(log.back(), L"RemoveFile C:\\Temp\\RTG_IO_tmp.dcm");
    EXPECT_TRUE(dialogs.warnings.empty());
}

// No backslash is added between OutDir and the number: D:\Xray and 0 give D:\Xray0\. Zero is
// treated like any other patient number.
TEST_F(CopyToPatientFolderTest, PatientZeroAndOutDirWithoutBackslash) {
    settings.PatientNr = 0;
    settings.OutDir = L"D:\\Xray";

    EXPECT_TRUE(Copy());

    EXPECT_EQ(destination, L"D:\\Xray0\\Rtg0_1.dcm");
    EXPECT_EQ(log[1], L"ListEntries D:\\Xray0\\Rtg*.*");
}

// The dot in dir.d belongs to the folder, so it must not be taken for the start of an extension.
TEST_F(CopyToPatientFolderTest, SourceWithoutExtensionGivesANameWithoutOne) {
    files.entries = {L"Rtg12_3.dcm"};
    EXPECT_TRUE(Copy(L"C:\\dir.d\\image"));
    EXPECT_EQ(destination, L"C:\\Xray\\12\\Rtg12_4");
}

// Nothing is remembered between calls: 5 in the listing gives 6, an emptied folder gives 1 again,
// and a new patient number changes both folder and file name.
TEST_F(CopyToPatientFolderTest, ListsAfreshAndReadsTheSettingsAtEveryCall) {
    files.entries = {L"Rtg12_5.dcm"};
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, L"C:\\Xray\\12\\Rtg12_6.dcm");

    files.entries = {};  // the folder was emptied meanwhile
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, L"C:\\Xray\\12\\Rtg12_1.dcm");

    settings.PatientNr = 13;
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, L"C:\\Xray\\13\\Rtg13_1.dcm");
}

// 2147483647 is the largest signed 32-bit value, so one more would overflow. The call stops after
// the listing, before any copy, and the source stays.
TEST_F(CopyToPatientFolderTest, HighestPossibleNumberInUseLeavesTheImageWhereItIs) {
    files.entries = {L"Rtg12_3.dcm", L"Rtg12_2147483647.dcm", L"Rtg12_-5.dcm"};

    EXPECT_FALSE(Copy());

    EXPECT_EQ(dialogs.warnings,
              (std::vector<std::wstring>{L"Could not file the image in the directory C:\\Xray\\12\\!\r\r"
                                         L"The highest image number possible (2147483647) is already used there."}));
    EXPECT_EQ(log, (Log{L"DirectoryExists C:\\Xray\\12\\", L"ListEntries C:\\Xray\\12\\Rtg*.*", L"ShowWarning"}));
    EXPECT_EQ(destination, kUntouched);
}

struct NumberingCase {
    const char* what;
    std::vector<std::wstring> entries;
    // File name only; the test puts the folder in front.
    const wchar_t* fileName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberingCase. Failures then show the description instead of raw bytes.
void PrintTo(const NumberingCase& listing, std::ostream* out) { *out << listing.what; }

class NextNumberTest : public CopyToPatientFolderTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(NextNumberTest, IsOneAboveTheHighestNumberFound) {
    files.entries = GetParam().entries;
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, std::wstring(L"C:\\Xray\\12\\") + GetParam().fileName);
}

// The highest number starts from 0, so the result is at least 1. A dollar sign marks hexadecimal:
// $1F is 31 and gives 32, while $FFFFFFFF is -1 as a signed value and loses to 4, giving 5.
// 99999999999 doesn't fit and counts 0, so 2 decides and 3 follows. Patient number and extension
// in a listed name play no part: Rtg7_20.dcm leads to Rtg12_21.dcm.
INSTANTIATE_TEST_SUITE_P(
    Listings, NextNumberTest,
    ::testing::Values(
        NumberingCase{"empty folder", {}, L"Rtg12_1.dcm"},
        NumberingCase{"numeric, not alphabetical", {L"Rtg12_1.dcm", L"Rtg12_2.dcm", L"Rtg12_10.dcm"}, L"Rtg12_11.dcm"},
        NumberingCase{"gap not filled", {L"Rtg12_1.dcm", L"Rtg12_5.dcm"}, L"Rtg12_6.dcm"},
        NumberingCase{"order of listing plays no part", {L"Rtg12_9.dcm", L"Rtg12_2.dcm"}, L"Rtg12_10.dcm"},
        NumberingCase{"another patient's file counts", {L"Rtg12_3.dcm", L"Rtg7_20.dcm"}, L"Rtg12_21.dcm"},
        NumberingCase{"another extension counts", {L"Rtg12_8.jpg"}, L"Rtg12_9.dcm"},
        NumberingCase{"negative never highest", {L"Rtg12_-3.dcm"}, L"Rtg12_1.dcm"},
        NumberingCase{"compared signed", {L"Rtg12_$FFFFFFFF.dcm", L"Rtg12_4.dcm"}, L"Rtg12_5.dcm"},
        NumberingCase{"hexadecimal", {L"Rtg12_$1F.dcm"}, L"Rtg12_32.dcm"},
        NumberingCase{"out of range counts 0", {L"Rtg12_99999999999.dcm", L"Rtg12_2.dcm"}, L"Rtg12_3.dcm"},
        NumberingCase{"non-numbers count 0", {L"Rtg12_.dcm", L"Rtg12_3", L"Rtg_x.dcm", L"Rtg12.dcm"}, L"Rtg12_1.dcm"},
        NumberingCase{"one below the limit", {L"Rtg12_2147483646.dcm"}, L"Rtg12_2147483647.dcm"}),
    [](const ::testing::TestParamInfo<NumberingCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "gap not filled" becomes
        // gap_not_filled; descriptions must still differ after that. The cast is needed because
        // isalnum is undefined for negative char values.
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace marvessa
