// Filing images into real folders: the numbering rules as the system's own listing and copy
// carry them out.
#include "store/patient_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/file_system.h"
#include "platform/win32/win32_error.h"
#include "real_folder.h"

namespace marvessa::win32 {
namespace {

using testing::IsDirectory;
using testing::IsFile;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Keeps each warning in order, so a test can compare the exact texts or check that there were
// none; an error box fails whichever test is running.
class RecordingDialogs final : public IDialogs {
public:
    std::vector<std::wstring> warnings;
    void ShowWarning(const std::wstring& text) override { warnings.push_back(text); }
    // ADD_FAILURE marks the test failed but lets it run on, so the later expectations still
    // report.
    void ShowError(const std::wstring& text) override { ADD_FAILURE() << "unexpected error box"; (void)text; }
};

// The length is passed because a string built from the pointer alone would end at the zero byte
// after DICM, and comparisons would then miss everything behind it.
const std::string kImage = std::string("DICM\0\x01\x02 image content", 20);

// Gives each test a fresh folder tree with one source image, and settings that point into it.
// Tests change settings, source or destination before calling Copy and look at the folder
// afterwards.
class PatientFolderTest : public ::testing::Test {
protected:
    // Only the output folder is created here. The patient folder is left for the code under test
    // to make, so a test that wants entries in it beforehand has to create it first.
    PatientFolderTest() {
        settings.PatientNr = 12;
        settings.OutDir = root.Path() + L"out\\";
        patientFolder = settings.OutDir + L"12\\";
        // The source lies beside the output folder and not in the patient folder, so it can't turn
        // up in the listing that decides the number.
        source = root.Path() + L"RTG_IO_tmp.dcm";
        CreateDirectoryW(settings.OutDir.c_str(), nullptr);
        WriteFile(source, kImage);
    }

    // Takes the file system as a parameter so that a test can put a RacingFileSystem in front of
    // the real one. The path of the filed image comes back in destination.
    bool Copy(IFileSystem& fileSystem) {
        return CopyToPatientFolder(settings, fileSystem, dialogs, source, true, destination);
    }
    bool Copy() { return Copy(files); }

    // Declared first, so it exists before the constructor body builds paths from it and is
    // destroyed after the other members.
    TempFolder root;
    Win32FileSystem files;
    RecordingDialogs dialogs;
    RunSettings settings;
    std::wstring patientFolder;
    std::wstring source;
    std::wstring destination;
};

// How the test creates an entry: a folder, or a file with the matching attribute. The cases show
// that none of these attributes hides an entry from the numbering.
enum class Kind { File, Hidden, System, ReadOnly, Folder };

struct Entry {
    const wchar_t* name;  // relative to the patient folder
    // The default lets a case write {L"Rtg12_1.dcm"} for an ordinary file.
    Kind kind = Kind::File;
};

struct FolderCase {
    // Also becomes part of the test's name, so it has to be unique in the suite and made only of
    // letters, digits and underscores.
    const char* what;
    std::vector<Entry> entries;
    // The name the image is expected to get, relative to the patient folder.
    const wchar_t* fileName;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const FolderCase& folder, std::ostream* out) { *out << folder.what; }

class NextNumberInARealFolder : public PatientFolderTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(NextNumberInARealFolder, FilesTheImageUnderOneAboveTheHighest) {
    ASSERT_TRUE(CreateDirectoryW(patientFolder.c_str(), nullptr));
    // Entries are made in the order listed, so a case must name a subfolder before anything inside
    // it, as inside_a_subfolder_not does.
    for (const Entry& entry : GetParam().entries) {
        const std::wstring path = patientFolder + entry.name;
        switch (entry.kind) {
            case Kind::Folder: ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)); break;
            case Kind::File: WriteFile(path, "other"); break;
            case Kind::Hidden: WriteFile(path, "other", FILE_ATTRIBUTE_HIDDEN); break;
            case Kind::System: WriteFile(path, "other", FILE_ATTRIBUTE_SYSTEM); break;
            case Kind::ReadOnly: WriteFile(path, "other", FILE_ATTRIBUTE_READONLY); break;
        }
    }

    ASSERT_TRUE(Copy());

    EXPECT_EQ(destination, patientFolder + GetParam().fileName);
    EXPECT_EQ(ReadFile(destination), kImage);
    EXPECT_FALSE(IsFile(source));
    EXPECT_TRUE(dialogs.warnings.empty());
}

// The number is read between the underscore and the dot and compared as a number: 1, 2 and 10 give
// 11. The patient number and the extension in an entry's name don't matter, so Rtg7_20.dcm beside
// Rtg12_8.jpg gives 21 for patient 12. A name without a dot counts 0 and a negative one doesn't
// pull the start below 1, so both give 1. A subfolder's own name counts but its contents don't: 2
// outside and 50 inside give 3.
INSTANTIATE_TEST_SUITE_P(
    Folders, NextNumberInARealFolder,
    ::testing::Values(
        FolderCase{"empty", {}, L"Rtg12_1.dcm"},
        FolderCase{"numeric_order", {{L"Rtg12_1.dcm"}, {L"Rtg12_2.dcm"}, {L"Rtg12_10.dcm"}}, L"Rtg12_11.dcm"},
        FolderCase{"gap_not_filled", {{L"Rtg12_1.dcm"}, {L"Rtg12_5.dcm"}}, L"Rtg12_6.dcm"},
        FolderCase{"capitals", {{L"RTG12_4.DCM"}}, L"Rtg12_5.dcm"},
        FolderCase{"small_letters", {{L"rtg12_4.dcm"}}, L"Rtg12_5.dcm"},
        FolderCase{"other_patient_and_extension", {{L"Rtg7_20.dcm"}, {L"Rtg12_8.jpg"}}, L"Rtg12_21.dcm"},
        FolderCase{"no_dot_counts_0", {{L"Rtg12_40"}}, L"Rtg12_1.dcm"},
        FolderCase{"hidden_file", {{L"Rtg12_30.dcm", Kind::Hidden}}, L"Rtg12_31.dcm"},
        FolderCase{"system_file", {{L"Rtg12_30.dcm", Kind::System}}, L"Rtg12_31.dcm"},
        FolderCase{"read_only_file", {{L"Rtg12_30.dcm", Kind::ReadOnly}}, L"Rtg12_31.dcm"},
        FolderCase{"subfolder", {{L"Rtg12_30.old", Kind::Folder}}, L"Rtg12_31.dcm"},
        FolderCase{"inside_a_subfolder_not",
                   {{L"Rtg12_2.old", Kind::Folder}, {L"Rtg12_2.old\\Rtg12_50.dcm"}},
                   L"Rtg12_3.dcm"},
        FolderCase{"other_names_not", {{L"Img12_50.dcm"}, {L"XRtg12_60.dcm"}}, L"Rtg12_1.dcm"},
        FolderCase{"negative", {{L"Rtg12_-3.dcm"}}, L"Rtg12_1.dcm"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.what); });

TEST_F(PatientFolderTest, FolderRemovedAfterStartUpIsMadeAgainWithEveryLevel) {
    // patientFolder still holds the path built in the constructor, so the expectation below spells
    // out the new one from root.
    settings.OutDir = root.Path() + L"gone\\xray\\";  // neither level is there any more

    ASSERT_TRUE(Copy());

    EXPECT_EQ(destination, root.Path() + L"gone\\xray\\12\\Rtg12_1.dcm");
    EXPECT_EQ(ReadFile(destination), kImage);
    EXPECT_FALSE(IsFile(source));
}

TEST_F(PatientFolderTest, FolderThatCannotBeMadeIsReportedAndTheSourceKept) {
    // A recognisable value, so that a failed call that wrote to destination all the same would be
    // noticed.
    destination = L"(untouched)";
    {
        // With the output folder immutable, the patient folder can't be created in it. The block
        // ends the lock before the results are checked.
        const testing::Immutable locked(settings.OutDir);
        EXPECT_FALSE(Copy());
    }

    EXPECT_EQ(dialogs.warnings, (std::vector<std::wstring>{L"Could not create the directory " + patientFolder + L"!"}));
    EXPECT_EQ(destination, L"(untouched)");
    EXPECT_FALSE(IsDirectory(patientFolder));
    EXPECT_EQ(ReadFile(source), kImage);
}

// The real file system, with a file of the given name written by "someone else" right after
// the first listing (none when the name is empty).
class RacingFileSystem final : public IFileSystem {
public:
    // Holds a reference to the real file system, which must outlive this object; calls are passed
    // on to it except where a test bends the answer.
    RacingFileSystem(IFileSystem& real, std::wstring appearing) : real_(real), appearing_(std::move(appearing)) {}
    // What the real renames returned, in order, even when reportedRenameError gives the caller
    // something else. A test can thus tell what happened on disk from what was reported.
    std::vector<std::uint32_t> renameErrors;
    std::uint32_t reportedRenameError = 0;  // every rename, done or not, reports this (as a share's may)
    std::wstring unseen;                    // PathExists answers no for it (a look-up that meets a network error)

    std::wstring TempPath() override { return real_.TempPath(); }
    bool DirectoryExists(const std::wstring& path) override { return real_.DirectoryExists(path); }
    bool CreateDirectoryPath(const std::wstring& path) override { return real_.CreateDirectoryPath(path); }
    void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        real_.ListEntries(pattern, onEntry);
        // The file is written after the real listing has been handed over, so the caller picks its
        // number without knowing of it. The pattern singles out the listing of numbered images,
        // and written_ makes this happen once, so a later listing would show the file.
        if (pattern.ends_with(L"Rtg*.*") && !written_ && !appearing_.empty()) {
            WriteFile(appearing_, "someone else's");
            written_ = true;
        }
    }
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override {
        return real_.CopyFileNoOverwrite(from, to);
    }
    std::uint32_t RemoveFile(const std::wstring& path) override { return real_.RemoveFile(path); }
    bool PathExists(const std::wstring& path) override { return path != unseen && real_.PathExists(path); }
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override {
        // The real rename is carried out first, whatever is reported, so a file may have moved
        // although the caller is told of an error.
        renameErrors.push_back(real_.MoveFileNoReplace(from, to));
        return reportedRenameError != 0 ? reportedRenameError : renameErrors.back();
    }
    std::wstring SystemErrorText(std::uint32_t code) override { return real_.SystemErrorText(code); }
    std::uint32_t FlushFile(const std::wstring& path) override { return real_.FlushFile(path); }
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override { return real_.FileSize(path); }
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override { return real_.FileAgeSeconds(path); }
    std::uint32_t CompareContent(const std::wstring& a, const std::wstring& b, bool& same) override {
        return real_.CompareContent(a, b, same);
    }
    LocalDateTime Now() override { return real_.Now(); }
    std::wstring UnfiledFolder() override { return real_.UnfiledFolder(); }
    std::uint32_t ProcessId() override { return real_.ProcessId(); }
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) override {
        return real_.ProcessStartTime(processId);
    }
    std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) override { return real_.FileWriteTime(path); }
    std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes,
                                std::vector<std::uint8_t>& bytes) override {
        return real_.ReadWholeFile(path, maxBytes, bytes);
    }
    std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) override {
        return real_.WriteNewFile(path, bytes);
    }
    std::uint64_t Milliseconds() override { return real_.Milliseconds(); }
    void Pause(std::uint32_t milliseconds) override { real_.Pause(milliseconds); }

private:
    IFileSystem& real_;
    std::wstring appearing_;
    bool written_ = false;
};

// The listing shows 2, so the image is meant for 3; that name appears before the rename, which
// fails, and the second attempt goes to 4. This needs a rename that refuses to replace an existing
// file.
TEST_F(PatientFolderTest, NumberTakenBetweenListingAndRenameIsLeftAloneAndTheNextOneTaken) {
    ASSERT_TRUE(CreateDirectoryW(patientFolder.c_str(), nullptr));
    WriteFile(patientFolder + L"Rtg12_2.dcm", "earlier");
    const std::wstring taken = patientFolder + L"Rtg12_3.dcm";
    RacingFileSystem racing(files, taken);

    EXPECT_TRUE(Copy(racing));

    ASSERT_EQ(racing.renameErrors.size(), 2u);
    // Either code means that the name is taken, so the test accepts both.
    EXPECT_TRUE(racing.renameErrors[0] == ERROR_ALREADY_EXISTS || racing.renameErrors[0] == ERROR_FILE_EXISTS)
        << racing.renameErrors[0];
    EXPECT_EQ(racing.renameErrors[1], 0u);
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(destination, patientFolder + L"Rtg12_4.dcm");
    EXPECT_EQ(ReadFile(taken), "someone else's");
    EXPECT_EQ(ReadFile(destination), kImage);
    EXPECT_FALSE(IsFile(source));
    // Neither the number that was lost nor the one that was used may leave a working copy behind.
    EXPECT_FALSE(IsFile(patientFolder + L"~filing_Rtg12_3.dcm.tmp"));
    EXPECT_FALSE(IsFile(patientFolder + L"~filing_Rtg12_4.dcm.tmp"));
}

// An image exported into the patient folder under its working name is filed by a rename that
// reports an error: filed only when its own bytes lie under the number, never when another
// workstation's image does.
struct ErroringRename {
    const char* what;
    const wchar_t* appearing;  // written under that name right after the listing; none when empty
    // Whether the image must count as filed although its rename reported an error.
    bool filed;
};

void PrintTo(const ErroringRename& c, std::ostream* out) { *out << c.what; }

class ErroringRenameInARealFolder : public PatientFolderTest, public ::testing::WithParamInterface<ErroringRename> {};

// The listing shows 2, so both cases try 3. In the first the rename really succeeds and only the
// report is an error; in the second the other image already lies under 3, so the rename really
// fails. The caller gets the same error code both times and has to tell the cases apart by what is
// on disk.
TEST_P(ErroringRenameInARealFolder, FilesTheWorkingImageOnlyWhenItsBytesLieUnderTheNumber) {
    ASSERT_TRUE(CreateDirectoryW(patientFolder.c_str(), nullptr));
    WriteFile(patientFolder + L"Rtg12_2.dcm", "earlier");
    const std::wstring working = patientFolder + L"~RTG_IO_12_4242.dcm.part";
    WriteFile(working, kImage);
    const std::wstring appearing = GetParam().appearing[0] ? patientFolder + GetParam().appearing : L"";
    RacingFileSystem racing(files, appearing);
    // Unlike an "already exists" error, this code doesn't say whether the name was taken or the
    // file moved.
    racing.reportedRenameError = ERROR_IO_DEVICE;
    // The working file is reported as gone even while it is still there, so its absence alone
    // can't be taken as proof that the rename worked.
    racing.unseen = working;

    const FilingResult result = FileIntoPatientFolder(settings, racing, working, true);

    EXPECT_EQ(result.filed, GetParam().filed);
    // The path that was tried is given back in both cases, so filed has to be checked before the
    // path is taken for the image's place.
    EXPECT_EQ(result.destinationPath, patientFolder + L"Rtg12_3.dcm");
    // One attempt only: after an error of this kind the code must not go on to the next number, or
    // an image already moved to 3 could be handled twice.
    ASSERT_EQ(racing.renameErrors.size(), 1u);
    if (GetParam().filed) {
        EXPECT_EQ(racing.renameErrors[0], 0u);
        EXPECT_EQ(ReadFile(patientFolder + L"Rtg12_3.dcm"), kImage);
        EXPECT_FALSE(IsFile(working));
    } else {
        // Both images survive: the other one keeps the number, and ours stays whole under its
        // working name.
        EXPECT_EQ(ReadFile(appearing), "someone else's");
        EXPECT_EQ(ReadFile(working), kImage);
        EXPECT_FALSE(IsFile(patientFolder + L"Rtg12_4.dcm"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErroringRenameInARealFolder,
    ::testing::Values(ErroringRename{"renamed_then_an_error_reported", L"", true},
                      ErroringRename{"not_renamed_another_image_took_the_number", L"Rtg12_3.dcm", false}),
    [](const ::testing::TestParamInfo<ErroringRename>& info) { return std::string(info.param.what); });

TEST_F(PatientFolderTest, SourceWithoutExtensionGivesANameWithoutOne) {
    source = root.Path() + L"image";
    WriteFile(source, kImage);
    ASSERT_TRUE(CreateDirectoryW(patientFolder.c_str(), nullptr));
    // An empty file counts by its name like any other, so the next number is 4.
    WriteFile(patientFolder + L"Rtg12_3.dcm", "");

    ASSERT_TRUE(Copy());

    EXPECT_EQ(destination, patientFolder + L"Rtg12_4");
    EXPECT_EQ(ReadFile(destination), kImage);

    // Such a file counts 0 afterwards: the next one is 4 again, beside it.
    source = root.Path() + L"RTG_IO_tmp.dcm";
    // The first filing used another source and the constructor's file is still there; writing it
    // again just makes its content certain.
    WriteFile(source, kImage);
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, patientFolder + L"Rtg12_4.dcm");
}

TEST_F(PatientFolderTest, SourceThatCannotBeDeletedStillCountsAsFiled) {
    {
        const testing::Immutable locked(source);
        EXPECT_TRUE(Copy());
        // Checked while the lock lasts, to prove that the deletion was really refused and the test
        // isn't passing for another reason.
        EXPECT_TRUE(IsFile(source));  // the deletion failed for real
    }
    EXPECT_EQ(destination, patientFolder + L"Rtg12_1.dcm");
    EXPECT_EQ(ReadFile(destination), kImage);
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(PatientFolderTest, EachCallListsTheFolderAfresh) {
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, patientFolder + L"Rtg12_1.dcm");
    // Taking 1 away and adding 7 separates the two possibilities: a number remembered from the
    // first call would give 2, a fresh listing gives 8.
    ASSERT_TRUE(DeleteFileW(destination.c_str()));
    WriteFile(patientFolder + L"Rtg12_7.dcm", "put there by another program");

    WriteFile(source, kImage);
    ASSERT_TRUE(Copy());
    EXPECT_EQ(destination, patientFolder + L"Rtg12_8.dcm");
}

// A host or a backup watching the patient folder: it lists the folder over and over while images
// are filed, and must never see an image under its number before it is whole.
TEST_F(PatientFolderTest, AWatcherNeverSeesAnImageUnderItsNumberBeforeItIsWhole) {
    ASSERT_TRUE(CreateDirectoryW(patientFolder.c_str(), nullptr));
    // At 8 MiB a copy takes long enough for the watcher to catch it under way.
    std::string image(8 * 1024 * 1024, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so zeros or
    // misplaced bytes would show in the final comparison.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);

    // Shared between the two threads, hence atomic. The watcher only counts; the expectations run
    // on the test's own thread after the join.
    std::atomic<bool> done{false};
    std::atomic<int> listings{0};
    std::atomic<int> seenPartial{0};
    std::atomic<int> seenShort{0};
    std::thread watcher([&] {
        while (!done) {
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW((patientFolder + L"*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE) continue;
            do {
                const std::wstring name = data.cFileName;
                // A working copy is counted here and then skipped by the next check, since only
                // names that start with Rtg must be whole.
                if (name.rfind(L"~filing_", 0) == 0) ++seenPartial;
                if (name.rfind(L"Rtg", 0) != 0) continue;
                // What a reader would get: the size of the file opened now.
                HANDLE file = CreateFileW((patientFolder + name).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
                // The open above shares reading, writing and deletion, so that the watcher doesn't
                // itself block the filing. A file that can't be opened is passed over, as it shows
                // nothing about its size.
                if (file == INVALID_HANDLE_VALUE) continue;
                LARGE_INTEGER size{};
                if (GetFileSizeEx(file, &size) && static_cast<std::size_t>(size.QuadPart) != image.size()) ++seenShort;
                CloseHandle(file);
            } while (FindNextFileW(find, &data));
            FindClose(find);
            ++listings;
        }
    });

    constexpr int kImages = 15;
    for (int i = 0; i < kImages; ++i) {
        WriteFile(source, image);
        ASSERT_TRUE(Copy()) << i;
    }
    // Must come before the join, because the watcher loops until it sees this.
    done = true;
    watcher.join();

    EXPECT_EQ(seenShort, 0);
    // Without this and the next check, a watcher that hardly ran would also find no short image
    // and the test would prove nothing.
    EXPECT_GT(listings, kImages);   // it did watch while the images were filed
    EXPECT_GT(seenPartial, 0);      // and caught copies on their way, under our own name
    // The folder started empty, so 15 images take the numbers 1 to 15.
    EXPECT_EQ(destination, patientFolder + L"Rtg12_" + std::to_wstring(kImages) + L".dcm");
    EXPECT_EQ(ReadFile(destination), image);
}

TEST_F(PatientFolderTest, CopyOfOursOlderThanADayGoesOnlyWhenItsImageIsFiledAndAFreshOneIsKept) {
    ASSERT_TRUE(CreateDirectoryW(patientFolder.c_str(), nullptr));
    const std::wstring filedOld = patientFolder + L"~filing_Rtg12_1.dcm.tmp";  // its image is Rtg12_1.dcm
    const std::wstring onlyCopy = patientFolder + L"~filing_Rtg12_3.dcm.tmp";  // a power cut lost its rename
    const std::wstring fresh = patientFolder + L"~filing_Rtg12_5.dcm.tmp";
    const std::wstring notOurs = patientFolder + L"~filing_notes.txt";
    WriteFile(patientFolder + L"Rtg12_1.dcm", "an earlier image");
    WriteFile(filedOld, "an earlier image");
    WriteFile(onlyCopy, "an image filed nowhere else");
    WriteFile(fresh, "half an image");
    WriteFile(notOurs, "notes");
    // Two minutes past a day, so both are clearly over the limit; fresh keeps the time it was just
    // written.
    for (const std::wstring& path : {filedOld, onlyCopy}) testing::MakeOlder(path, 86400 + 120);
    // Far older than a day, so if it stays, its name must be what spares it and not its age.
    testing::MakeOlder(notOurs, 30 * 86400);

    const FilingResult result = FileIntoPatientFolder(settings, files, source, true);

    ASSERT_TRUE(result.filed);
    EXPECT_FALSE(IsFile(filedOld));
    EXPECT_EQ(ReadFile(onlyCopy), "an image filed nowhere else");
    // An old copy without a filed image is kept and reported to the caller; the fresh one is kept
    // without being reported.
    EXPECT_EQ(result.strayCopies, std::vector<std::wstring>{onlyCopy});
    EXPECT_EQ(ReadFile(fresh), "half an image");
    EXPECT_EQ(ReadFile(notOurs), "notes");
    // Rtg12_1.dcm is the highest that counts, which gives 2; had the working copies counted, the 5
    // in the fresh one's name would have led to 6.
    EXPECT_EQ(result.destinationPath, patientFolder + L"Rtg12_2.dcm");  // copies of ours are never counted
}

}  // namespace
}  // namespace marvessa::win32
