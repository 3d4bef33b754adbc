// The unfiled folder's layout: the folders that stand for one destination each, their records, and
// the names a claim and an announcement give a waiting image.
#include "filing/unfiled_layout.h"

#include <gtest/gtest.h>

#include "fakes/fakes.h"

namespace marvessa {
namespace {

const std::wstring kUnfiled = L"C:\\Users\\dr\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";

TEST(DestinationFolderTest, OneDestinationIsOneTextWhateverItsLetterCaseButNotWhateverItsTrailingSeparator) {
    for (const wchar_t* same : {L"\\\\NAS\\Xray\\", L"\\\\nas\\XRAY\\"}) {
        EXPECT_TRUE(SameDestination(same, L"\\\\nas\\xray\\")) << testing::PrintToString(same);
        EXPECT_EQ(DestinationFolderName(same), DestinationFolderName(L"\\\\nas\\xray\\"));
    }
    // Letter case beyond ASCII is folded as Windows folds it in names.
    EXPECT_TRUE(SameDestination(L"D:\\R\u00F6ntgen\\", L"D:\\R\u00D6NTGEN\\"));
    EXPECT_EQ(DestinationFolderName(L"D:\\R\u00F6ntgen\\"), DestinationFolderName(L"D:\\R\u00D6NTGEN\\"));
    // "\\nas\xray" files patient 12 into \\nas\xray12\: another destination, which the record
    // tells apart (the folder's name stays what earlier builds gave).
    for (const wchar_t* other : {L"\\\\nas\\xray", L"\\\\nas\\xray\\\\"})
        EXPECT_FALSE(SameDestination(other, L"\\\\nas\\xray\\")) << testing::PrintToString(other);
    for (const wchar_t* other : {L"\\\\nas\\xray2\\", L"\\\\nas\\training\\", L"D:\\Xray\\", L"\\\\nas\\xray\\12\\"}) {
        EXPECT_FALSE(SameDestination(other, L"\\\\nas\\xray\\")) << testing::PrintToString(other);
        EXPECT_NE(DestinationFolderName(other), DestinationFolderName(L"\\\\nas\\xray\\"));
    }
    const std::wstring name = DestinationFolderName(L"D:\\Röntgen bilder\\");
    EXPECT_EQ(name.size(), 17u);
    EXPECT_TRUE(IsDestinationFolderName(name));
    EXPECT_TRUE(IsDestinationFolderName(DestinationFolderName(L"D:\\Xray\\", 3)));
    for (const wchar_t* notOne : {L"Dxyz", L"D0123456789abcdeg", L"E0123456789abcdef", L"D0123456789abcdef-", L"Logs"})
        EXPECT_FALSE(IsDestinationFolderName(notOne)) << testing::PrintToString(notOne);
}

TEST(DestinationFolderTest, IsMadeWithItsRecordAndFoundAgainByTheSameDestinationOnly) {
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    EXPECT_TRUE(FindDestinationFolder(files, kUnfiled, L"\\\\nas\\xray\\").empty());  // nothing is made by looking

    const std::wstring folder = ReadyDestinationFolder(files, kUnfiled, L"\\\\nas\\xray\\");
    EXPECT_EQ(folder, kUnfiled + DestinationFolderName(L"\\\\nas\\xray\\") + L"\\");
    EXPECT_EQ(ReadDestinationRecord(files, folder), L"\\\\nas\\xray\\");
    EXPECT_EQ(files.FilesIn(folder), std::vector<std::wstring>{L"destination.txt"});  // no draft left
    EXPECT_EQ(FindDestinationFolder(files, kUnfiled, L"\\\\NAS\\xray\\"), folder);
    EXPECT_TRUE(FindDestinationFolder(files, kUnfiled, L"\\\\nas\\xray").empty()) << "another destination";
    EXPECT_EQ(ReadyDestinationFolder(files, kUnfiled, L"\\\\nas\\XRAY\\"), folder);
    EXPECT_EQ(ReadDestinationRecord(files, folder), L"\\\\nas\\xray\\") << "the first record stays";
    EXPECT_TRUE(FindDestinationFolder(files, kUnfiled, L"\\\\nas\\training\\").empty());
    EXPECT_TRUE(ReadyDestinationFolder(files, kUnfiled, L"").empty());
}

TEST(DestinationFolderTest, AFolderWhoseRecordNamesAnotherDestinationIsPassedOver) {
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    // Another destination's record under this one's name (two texts of one hash, say).
    const std::wstring taken = kUnfiled + DestinationFolderName(L"D:\\Xray\\") + L"\\";
    files.AddDirectory(taken);
    files.AddFile(taken + L"destination.txt", std::wstring{wchar_t{0xFF}, wchar_t{0xFE}, L'E', 0, L':', 0});
    const std::wstring folder = ReadyDestinationFolder(files, kUnfiled, L"D:\\Xray\\");
    EXPECT_EQ(folder, kUnfiled + DestinationFolderName(L"D:\\Xray\\", 2) + L"\\");
    EXPECT_EQ(FindDestinationFolder(files, kUnfiled, L"D:\\Xray\\"), folder);
    EXPECT_EQ(ReadDestinationRecord(files, taken), L"E:");

    // A record that cannot be written: no folder, so nothing is ever kept without one.
    files.writeError = 112;
    EXPECT_TRUE(ReadyDestinationFolder(files, kUnfiled, L"F:\\Xray\\").empty());
}

TEST(DestinationFolderTest, ClaimsAndAnnouncementsAreNamesOfTheirOwn) {
    const std::wstring name = L"RTG_IO_unfiled_12_20261215-090507.dcm";
    const std::wstring claimed = ClaimedName(name, 0x1234, 0x1d9abcdef012345ull);
    EXPECT_EQ(claimed, name + L".claim-1234-1d9abcdef012345");
    const std::optional<Claim> claim = ReadClaimedName(claimed);
    ASSERT_TRUE(claim.has_value());
    EXPECT_EQ(claim->waitingName, name);
    EXPECT_EQ(claim->processId, 0x1234u);
    EXPECT_EQ(claim->processStart, 0x1d9abcdef012345ull);
    for (const std::wstring& notOne : {name, name + L".claim-", name + L".claim-12", name + L".claim-12-xyz",
                                      name + L".claim-123456789-1", std::wstring(L".claim-1-1")})
        EXPECT_FALSE(ReadClaimedName(notOne).has_value()) << testing::PrintToString(notOne);

    EXPECT_EQ(AnnouncedName(kUnfiled + L"D1\\" + claimed), kUnfiled + L"D1\\" + name + L".announced");
    EXPECT_EQ(AnnouncedName(kUnfiled + L"D1\\" + name), kUnfiled + L"D1\\" + name + L".announced");
    EXPECT_EQ(UnclaimedPath(kUnfiled + L"D1\\" + claimed), kUnfiled + L"D1\\" + name);
}

// The images that wait for one patient folder are found by the folder they will be filed into,
// whatever OUTDIR text kept them: "D:\Xray\" with 12 and "D:\Xray1\" with 2 are two, "D:\Xray"
// with 12 and "D:\Xray1" with 2 are one (D:\Xray12\).
TEST(DestinationFolderTest, WaitingFoldersAreFoundByThePatientFolderTheirImagesGoInto) {
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    const std::wstring withSeparator = ReadyDestinationFolder(files, kUnfiled, L"D:\\Xray\\");
    const std::wstring without = ReadyDestinationFolder(files, kUnfiled, L"D:\\Xray");
    const std::wstring otherCase = ReadyDestinationFolder(files, kUnfiled, L"d:\\XRAY1");
    ASSERT_NE(withSeparator, without) << "two destinations never share a folder";
    const auto folders = [&](const std::wstring& patientFolder, std::int32_t patient) {
        std::vector<std::wstring> found;
        for (const WaitingFolder& f : WaitingFoldersFor(files, kUnfiled, patientFolder, patient)) found.push_back(f.folder);
        return found;
    };
    EXPECT_EQ(folders(L"D:\\Xray\\12\\", 12), std::vector<std::wstring>{withSeparator});
    EXPECT_EQ(folders(L"d:\\xray12\\", 12), std::vector<std::wstring>{without});
    EXPECT_EQ(folders(L"D:\\Xray12\\", 2), std::vector<std::wstring>{otherCase});
    EXPECT_TRUE(folders(L"D:\\Xray\\13\\", 12).empty());
}

}  // namespace
}  // namespace marvessa
