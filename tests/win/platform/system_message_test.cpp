/*
 * Checks that SystemMessage gives the system's text for a known error code and an empty string for
 * a code without one.
 */
#include "platform/win32/win32_error.h"

#include <gtest/gtest.h>

namespace marvessa::win32 {
namespace {

TEST(SystemMessage, GivesTheSystemsTextForAKnownCode) {
    const std::wstring text = SystemMessage(ERROR_FILE_EXISTS);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find(L"exist"), std::wstring::npos);
}

TEST(SystemMessage, IsEmptyForACodeWithoutText) {
    EXPECT_TRUE(SystemMessage(0x2FFFFFFF).empty());
}

}  // namespace
}  // namespace marvessa::win32
