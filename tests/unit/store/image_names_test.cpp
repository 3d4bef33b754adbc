/*
 * Checks, with tables of inputs and expected results, how an image number, an extension and a disc
 * name are read out of path texts and how a patient's folder text is put together. EntryNumber and
 * FileExtension run as parameterised tests, one gtest case per row, where PrintTo supplies the
 * readable form of a row. PatientFolderText and DiscName are checked inside one test body each.
 * The rows share no state, so they can be added or reordered freely.
 */
#include "store/image_names.h"

#include <gtest/gtest.h>

#include <string>

namespace marvessa {
namespace {

struct EntryCase {
    const wchar_t* name;
    // In these rows 0 means that the name gave no usable number.
    std::int32_t number;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// EntryCase. The conversion to std::wstring makes gtest print the characters instead of a pointer.
void PrintTo(const EntryCase& entry, std::ostream* out) { *out << ::testing::PrintToString(std::wstring(entry.name)); }

class EntryNumberTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryNumberTest, ReadsTheTextBetweenFirstUnderscoreAndFirstDot) {
    EXPECT_EQ(EntryNumber(GetParam().name), GetParam().number) << GetParam().name;
}

// The text between the two marks must be a number as a whole: Rtg12_4_5.dcm yields "4_5" and
// therefore 0, while Rtg12_3.5.dcm yields "3". The prefixes $, x and 0x mark hexadecimal, so $1F
// is 1 * 16 + 15 = 31. Decimal text above 2147483647 gives 0, but $FFFFFFFF fills all 32 bits and
// reads as -1.
INSTANTIATE_TEST_SUITE_P(Names, EntryNumberTest,
                         ::testing::Values(EntryCase{L"Rtg12_1.dcm", 1}, EntryCase{L"Rtg12_10.dcm", 10},
                                           EntryCase{L"Rtg7_20.dcm", 20}, EntryCase{L"Rtg12_8.jpg", 8},
                                           EntryCase{L"RTG12_4.DCM", 4},
                                           EntryCase{L"Rtg12_.dcm", 0},          // empty number text
                                           EntryCase{L"Rtg12_3", 0},             // no dot
                                           EntryCase{L"Rtg_x.dcm", 0},           // not a number
                                           EntryCase{L"Rtg12.dcm", 0},           // no "_": text before the dot
                                           EntryCase{L"Rtg1.2_5.dcm", 0},        // first dot before first "_"
                                           EntryCase{L"Rtg12_3.5.dcm", 3},       // the first dot ends it
                                           EntryCase{L"Rtg12_4_5.dcm", 0},       // the first "_" starts it
                                           EntryCase{L"Rtg12_007.dcm", 7},
                                           EntryCase{L"Rtg12_ 9.dcm", 9},        // leading space allowed
                                           EntryCase{L"Rtg12_9 .dcm", 0},        // trailing space not
                                           EntryCase{L"Rtg12_-3.dcm", -3},
                                           EntryCase{L"Rtg12_+3.dcm", 3},
                                           EntryCase{L"Rtg12_$1F.dcm", 31}, EntryCase{L"Rtg12_x1F.dcm", 31},
                                           EntryCase{L"Rtg12_0x1f.dcm", 31},
                                           EntryCase{L"Rtg12_2147483647.dcm", 2147483647},
                                           EntryCase{L"Rtg12_2147483648.dcm", 0},
                                           EntryCase{L"Rtg12_99999999999.dcm", 0},  // out of range
                                           EntryCase{L"Rtg12_$FFFFFFFF.dcm", -1},
                                           EntryCase{L"5.dcm", 5},                 // no "_": from the start
                                           EntryCase{L"_.dcm", 0}, EntryCase{L".", 0}, EntryCase{L"", 0}));

struct ExtensionCase {
    const wchar_t* path;
    const wchar_t* extension;
};

void PrintTo(const ExtensionCase& path, std::ostream* out) { *out << ::testing::PrintToString(std::wstring(path.path)); }

class FileExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FileExtensionTest, TakesTheTextFromTheLastDotOfTheFileName) {
    EXPECT_EQ(FileExtension(GetParam().path), GetParam().extension) << GetParam().path;
}

// Whichever of dot, backslash and colon comes last in the path decides. If it is a dot, the
// extension starts there and includes it, so "image." gives a lone dot; if it is one of the
// others, the result is empty.
INSTANTIATE_TEST_SUITE_P(Paths, FileExtensionTest,
                         ::testing::Values(ExtensionCase{L"C:\\Temp\\RTG_IO_tmp.dcm", L".dcm"},
                                           ExtensionCase{L"C:\\Temp\\image.tar.GZ", L".GZ"},  // last dot, case kept
                                           ExtensionCase{L"C:\\Temp\\image", L""},
                                           ExtensionCase{L"C:\\a.b\\file", L""},   // dot in a folder name
                                           ExtensionCase{L"C:\\Temp\\image.", L"."},
                                           ExtensionCase{L"C:\\Temp\\.dcm", L".dcm"},
                                           ExtensionCase{L"x.y:stream", L""},      // ":" after the dot
                                           ExtensionCase{L"C.:", L""}, ExtensionCase{L"", L""}));

TEST(PatientFolderText, JoinsTheNumberDirectlyToOutDirAndEndsInABackslash) {
    EXPECT_EQ(PatientFolderText(L"C:\\Xray\\", 12), L"C:\\Xray\\12\\");
    EXPECT_EQ(PatientFolderText(L"C:\\Xray", 12), L"C:\\Xray12\\");  // a sibling, not a subfolder
    EXPECT_EQ(PatientFolderText(L"C:\\Xray\\", 0), L"C:\\Xray\\0\\");
    EXPECT_EQ(PatientFolderText(L"\\\\server\\share\\", 2147483647), L"\\\\server\\share\\2147483647\\");
    // With an empty OutDir the result is a relative path, since no separator or default folder is
    // put in front.
    EXPECT_EQ(PatientFolderText(L"", 7), L"7\\");
}

TEST(DiscName, IsTheShareForAUncPathAndTheDriveForALocalOne) {
    const struct {
        const wchar_t* path;
        const wchar_t* disc;
    } cases[] = {
        {L"C:\\Xray\\12\\Rtg12_1.dcm", L"C:"},
        {L"d:\\x", L"d:"},
        {L"\\\\server\\xray\\12\\Rtg12_1.dcm", L"\\\\server\\xray"},
        {L"\\\\nas.clinic.local\\R\u00f6ntgen bilder\\12\\", L"\\\\nas.clinic.local\\R\u00f6ntgen bilder"},
        {L"\\\\server\\xray", L"\\\\server\\xray"},
        {L"\\\\server", L"\\\\server"},
        {L"//server/xray/12/Rtg12_1.dcm", L"\\\\server\\xray"},
        {L"\\\\?\\UNC\\server\\xray\\12\\Rtg12_1.dcm", L"\\\\server\\xray"},
        {L"\\\\?\\unc\\server\\xray\\12", L"\\\\server\\xray"},
        {L"\\\\?\\C:\\Xray\\12\\Rtg12_1.dcm", L"C:"},
        {L"12\\Rtg12_1.dcm", L"12"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(DiscName(c.path), c.disc) << c.path;
}

}  // namespace
}  // namespace marvessa
