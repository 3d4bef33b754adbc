// Reading host-sim's record lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/host_record.h"

namespace marvessa::test {
namespace {

struct GoodLine {
    const char* line;
    // Compared with the defaulted operator==, so every field counts and tMs must match exactly,
    // without a tolerance.
    HostRecordEntry expected;
};

class HostRecordGoodLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(HostRecordGoodLine, GivesItsFields) {
    EXPECT_EQ(ParseHostRecordLine(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostRecordGoodLine,
    ::testing::Values(
        GoodLine{R"({"t_ms":12.345,"name":"XRAY_NEW_IMAGE","wParam":5,"lParam":49153,"text":"C:\\Xray\\5\\Rtg5_1.dcm"})",
                 {12.345, "XRAY_NEW_IMAGE", 5, 49153, L"C:\\Xray\\5\\Rtg5_1.dcm"}},
        GoodLine{R"({"t_ms":1.000,"name":"XRAY_STATUS_CHANGED","wParam":32768,"lParam":0,"text":null})",
                 {1.0, "XRAY_STATUS_CHANGED", 32768, 0, std::nullopt}},
        GoodLine{R"({"t_ms":60000.125,"name":"TIMEOUT"})", {60000.125, "TIMEOUT", 0, 0, std::nullopt}},
        GoodLine{R"( { "text" : "" , "lParam" : -1 , "wParam" : 18446744073709551615 , "name" : "X" , "t_ms" : 0 } )",
                 {0, "X", 18446744073709551615ull, -1, L""}},
        GoodLine{R"({"t_ms":2.5,"name":"N","wParam":1,"lParam":2,"text":"say \"hi\" \\ \/ \b\f\n\r\t \u0001\u001F"})",
                 {2.5, "N", 1, 2, L"say \"hi\" \\ / \b\f\n\r\t \x0001\x001F"}},
        GoodLine{"{\"t_ms\":3,\"name\":\"N\",\"wParam\":1,\"lParam\":2,\"text\":\"\xC3\x85sa \xE2\x82\xAC \xF0\x9F\x98\x80\"}",
                 {3, "N", 1, 2, L"\u00c5sa \u20ac \xD83D\xDE00"}},
        GoodLine{R"({"t_ms":4,"name":"N","wParam":1,"lParam":2,"text":"lone \uD800 and \uDFFF, \u00e4\u00C4"})",
                 {4, "N", 1, 2, std::wstring(L"lone ") + wchar_t(0xD800) + L" and " + wchar_t(0xDFFF) + L", \u00e4\u00c4"}},
        GoodLine{"{\"t_ms\":5,\"name\":\"N\"}\r", {5, "N", 0, 0, std::nullopt}}));

class HostRecordBadLine : public ::testing::TestWithParam<const char*> {};

// Only std::runtime_error counts, the type that ParseHostRecord catches to add the line number;
// any other exception fails the test.
TEST_P(HostRecordBadLine, IsRefused) {
    EXPECT_THROW(ParseHostRecordLine(GetParam()), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostRecordBadLine,
    ::testing::Values("", "{}", R"({"t_ms":1})", R"({"name":"X"})", R"("t_ms":1,"name":"X")",
                      R"({"t_ms":1,"name":"X")", R"({"t_ms":1,"name":"X"} x)", R"({"t_ms":1,"name":"X","other":2})",
                      R"({"t_ms":1,"name":"X","name":"Y"})", R"({"t_ms":1,"name":"X","wParam":1})",
                      R"({"t_ms":1,"name":"X","wParam":1,"lParam":2})", R"({"t_ms":1,"name":"X","text":null})",
                      R"({"t_ms":1,"name":"X","wParam":-1,"lParam":2,"text":null})",
                      R"({"t_ms":1,"name":"X","wParam":1.5,"lParam":2,"text":null})",
                      R"({"t_ms":1,"name":"X","wParam":18446744073709551616,"lParam":2,"text":null})",
                      R"({"t_ms":1,"name":"X","wParam":1,"lParam":2,"text":nul})",
                      R"({"t_ms":1,"name":"X","wParam":1,"lParam":2,"text":"bad \x"})",
                      R"({"t_ms":1,"name":"X","wParam":1,"lParam":2,"text":"bad \u12G4"})",
                      R"({"t_ms":1,"name":"X","wParam":1,"lParam":2,"text":"unterminated})",
                      "{\"t_ms\":1,\"name\":\"X\",\"wParam\":1,\"lParam\":2,\"text\":\"raw\ttab\"}",
                      "{\"t_ms\":1,\"name\":\"X\",\"wParam\":1,\"lParam\":2,\"text\":\"overlong \xC0\xAF\"}",
                      "{\"t_ms\":1,\"name\":\"X\",\"wParam\":1,\"lParam\":2,\"text\":\"stray \x80\"}",
                      "{\"t_ms\":1,\"name\":\"X\",\"wParam\":1,\"lParam\":2,\"text\":\"cut \xE2\x82\"}",
                      "{\"t_ms\":1,\"name\":\"X\",\"wParam\":1,\"lParam\":2,\"text\":\"surrogate \xED\xA0\x80\"}"));

TEST(HostRecord, ReadsEveryLineInOrder) {
    // The adjacent literals join into one text of three lines, whose final line break must not
    // give a fourth entry.
    const auto record = ParseHostRecord(
        "{\"t_ms\":1.5,\"name\":\"XRAY_STATUS_CHANGED\",\"wParam\":65535,\"lParam\":49200,\"text\":\"New Image available\"}\n"
        "{\"t_ms\":2.5,\"name\":\"XRAY_NEW_IMAGE\",\"wParam\":7,\"lParam\":49201,\"text\":\"C:\\\\x\\\\Rtg7_1.dcm\"}\n"
        "{\"t_ms\":3.5,\"name\":\"XRAY_TRANSFERRED\",\"wParam\":7,\"lParam\":0,\"text\":null}\n");
    EXPECT_THAT(Names(record), ::testing::ElementsAre("XRAY_STATUS_CHANGED", "XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"));
    // Stops the test here if the size is wrong, since the lines below index into the record.
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1].text, L"C:\\x\\Rtg7_1.dcm");
    EXPECT_EQ(record[2].wParam, 7u);
}

TEST(HostRecord, NamesTheLineThatFails) {
    try {
        // The first line is complete, so the error can come only from the second, which ends
        // without a name. The expected prefix also shows that lines are counted from 1.
        ParseHostRecord("{\"t_ms\":1,\"name\":\"A\"}\n{\"t_ms\":2}\n");
        FAIL() << "a line without its name was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("line 2: "));
    }
}

// The folder is missing as well as the file, and this too must count as an absent file, not as a
// failure to read.
TEST(HostRecord, OfAnAbsentFileIsEmpty) {
    EXPECT_TRUE(ReadHostRecord(L"C:\\no such folder\\record.jsonl").empty());
}

}  // namespace
}  // namespace marvessa::test
