// Letter case folded as Windows folds it in file names, beyond ASCII.
#include <gtest/gtest.h>

#include "common/name_case.h"

namespace marvessa {
namespace {

TEST(NameCase, FoldsLettersOfEveryScriptAndLeavesTheRest) {
    struct Case {
        wchar_t lower;
        wchar_t upper;
    };
    const Case cases[] = {
        {L'a', L'A'},         {L'z', L'Z'},         {L'\u00F6', L'\u00D6'} /* ö Ö */, {L'\u00E5', L'\u00C5'} /* å Å */,
        {L'\u00FF', L'\u0178'} /* ÿ Ÿ */, {L'\u0101', L'\u0100'} /* ā Ā */, {L'\u017E', L'\u017D'} /* ž Ž */,
        {L'\u03B1', L'\u0391'} /* α Α */, {L'\u0436', L'\u0416'} /* ж Ж */, {L'\u0561', L'\u0531'} /* Armenian */,
        {L'\uFF41', L'\uFF21'} /* fullwidth a A */,
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpperCaseForNames(c.lower), c.upper) << static_cast<int>(c.lower);
        EXPECT_EQ(UpperCaseForNames(c.upper), c.upper) << static_cast<int>(c.upper);
    }
    for (const wchar_t same : {L'0', L'\\', L':', L'_', L'\u00DF' /* ß has no single upper case */, L'\u4E2D', static_cast<wchar_t>(0xD800)})
        EXPECT_EQ(UpperCaseForNames(same), same) << static_cast<int>(same);
    // Between two letters of an alternating run: a capital maps to itself.
    EXPECT_EQ(UpperCaseForNames(L'\u0100'), L'\u0100');
}

TEST(NameCase, ComparesNamesAsWindowsDoes) {
    EXPECT_TRUE(SameNameIgnoringCase(L"D:\\R\u00F6ntgen\\", L"d:\\R\u00D6NTGEN\\"));
    EXPECT_TRUE(SameNameIgnoringCase(L"\\\\nas\\xray\\", L"\\\\NAS\\XRAY\\"));
    EXPECT_FALSE(SameNameIgnoringCase(L"D:\\Xray\\", L"D:\\Xray"));
    EXPECT_FALSE(SameNameIgnoringCase(L"D:\\Xray\\12\\", L"D:\\Xray12\\"));
    EXPECT_EQ(FoldedForNames(L"D:\\R\u00F6ntgen"), L"D:\\R\u00D6NTGEN");
}

}  // namespace
}  // namespace marvessa
