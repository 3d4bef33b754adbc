// host-sim against fake-program.exe, a stand-in that sends the messages its arguments name
// (see fake_program.cpp).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "support/build_paths.h"
#include "support/files.h"
#include "support/host_record.h"
#include "support/host_sim_run.h"
#include "support/process.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/utf8.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fake program's texts: %XX is a byte of UTF-8, %uXXXX one UTF-16 unit (for lone surrogates).
std::wstring Encoded(const std::wstring& text) {
    std::wstring encoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // The longest escape is six characters, as in %uD800, so eight units also hold the
        // terminator swprintf writes.
        wchar_t escape[8];
        // These characters go through as they are. The rest is escaped, above all the blank and
        // the double quote, at which the fake program splits its command line or which it drops,
        // and the percent sign, which PercentDecode would take for the start of an escape. A blank
        // becomes %20.
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
            c == L'_' || c == L'\\' || c == L':') {
            encoded += c;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A surrogate pair is one code point in UTF-8, so both halves are converted together:
            // D83D DE00 becomes %F0%9F%98%80. The range expression is evaluated once, so i++ hands
            // over the high half's index and moves past it; the loop's own ++i then passes the low
            // half.
            for (const unsigned char byte : ToUtf8(text.substr(i++, 2))) {
                swprintf(escape, 8, L"%%%02X", byte);
                encoded += escape;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair has no UTF-8 form, so the unit itself is sent: 0xD800 becomes %uD800,
            // which PercentDecode appends without going through UTF-8.
            swprintf(escape, 8, L"%%u%04X", static_cast<unsigned>(c));
            encoded += escape;
        } else {
            // One character may give several escapes: the euro sign, U+20AC, becomes %E2%82%AC.
            // PercentDecode gathers neighbouring bytes before it converts them, so they come out
            // as one character again.
            for (const unsigned char byte : ToUtf8(std::wstring(1, c))) {
                swprintf(escape, 8, L"%%%02X", byte);
                encoded += escape;
            }
        }
    }
    return encoded;
}

std::wstring FakeProgram() {
    return BinPath(L"fake-program.exe");
}

// A text no other test or run uses, so the global atom table holds it for this test alone.
std::wstring UniqueText(const std::wstring& what) {
    // The counter tells apart two calls within one tick of GetTickCount64, the process id tells
    // apart test processes running side by side, and the tick count a later process that was given
    // the same id.
    static int counter = 0;
    return what + L" " + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++counter) + L"." +
           std::to_wstring(GetTickCount64());
}

// What is left of a finished run, held by value so that it outlives the HostSimRun it came from.
// An empty exitCode equals no number, so a comparison with an expected code fails for it too.
struct Outcome {
    std::optional<DWORD> exitCode;
    std::vector<HostRecordEntry> record;
    std::string stdErr;
};

// Runs host-sim with the fake program to its end and gathers the results. Tests that need the live
// process, its windows or the path of its record use HostSimRun directly instead.
Outcome RunHostSim(const std::vector<std::wstring>& hostOptions, const std::vector<std::wstring>& fakeArguments,
                   std::chrono::milliseconds timeout = 30s) {
    const HostSimRun host(hostOptions, FakeProgram(), fakeArguments);
    Outcome outcome;
    // The wait comes before the record and standard error are read, since both can still grow
    // while host-sim runs.
    outcome.exitCode = host.WaitForExit(timeout);
    outcome.record = host.Record();
    outcome.stdErr = host.StdErr();
    return outcome;
}

TEST(HostSim, RecordsEachMessageInOrderWithItsText) {
    // The fake program splits each value at its first colon, so the path keeps the colon of its
    // drive. The empty text of STATUS=32768: makes it send lParam 0, which the record must show as
    // no text rather than as an empty one.
    const Outcome run = RunHostSim({}, {L"STATUS=65535:New%20Image%20available", L"IMAGE=42:C:\\Xray\\42\\Rtg42_1.dcm",
                                        L"STATUS=32768:", L"STATUS=128:Settings%20changed", L"TRANSFERRED=42"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    // This is an assertion that ends the test because the loop below uses the record's index on
    // two lists of five; a longer record would read past them.
    ASSERT_THAT(Names(run.record), ElementsAre("XRAY_STATUS_CHANGED", "XRAY_NEW_IMAGE", "XRAY_STATUS_CHANGED",
                                               "XRAY_STATUS_CHANGED", "XRAY_TRANSFERRED"));
    const std::vector<std::optional<std::wstring>> texts{L"New Image available", L"C:\\Xray\\42\\Rtg42_1.dcm",
                                                         std::nullopt, L"Settings changed", std::nullopt};
    const std::vector<std::uint64_t> wParams{65535, 42, 32768, 128, 42};
    for (std::size_t i = 0; i < run.record.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.record[i].text, texts[i]);
        EXPECT_EQ(run.record[i].wParam, wParams[i]);
        if (texts[i]) {
            EXPECT_GE(run.record[i].lParam, 0xC000);  // a string atom
            EXPECT_LE(run.record[i].lParam, 0xFFFF);
        } else {
            EXPECT_EQ(run.record[i].lParam, 0);
        }
        if (i > 0) {
            // Two messages may fall on the same recorded time, so equal times are accepted.
            EXPECT_GE(run.record[i].tMs, run.record[i - 1].tMs);
        }
    }
}

TEST(HostSim, WritesEachRecordLineInItsDocumentedForm) {
    // HostSimRun is used directly because the raw file is read here, through RecordPath, and not
    // the parsed entries.
    const HostSimRun host({}, FakeProgram(), {L"STATUS=65535:New%20Image%20available", L"TRANSFERRED=3"});
    ASSERT_EQ(host.WaitForExit(30s), 0u) << host.StdErr();
    const std::vector<std::wstring> lines = ReadUtf8Lines(host.RecordPath());
    ASSERT_EQ(lines.size(), 2u);
    // regex_match must cover the whole line, so an additional field or a different field order
    // fails. The time and the atom differ from run to run and are checked for form only: the time
    // must have exactly three decimals.
    EXPECT_TRUE(std::regex_match(ToUtf8(lines[0]), std::regex(R"(\{"t_ms":\d+\.\d{3},"name":"XRAY_STATUS_CHANGED",)"
                                                              R"("wParam":65535,"lParam":\d+,"text":"New Image available"\})")))
        << ToUtf8(lines[0]);
    EXPECT_TRUE(std::regex_match(ToUtf8(lines[1]), std::regex(R"(\{"t_ms":\d+\.\d{3},"name":"XRAY_TRANSFERRED",)"
                                                              R"("wParam":3,"lParam":0,"text":null\})")))
        << ToUtf8(lines[1]);
}

// One text to send through an atom and back. The name becomes part of the test's name, so it has
// to be unique in the list and made of letters, digits and underscores.
struct TextCase {
    const char* name;
    std::wstring text;
};

class HostSimText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostSimText, ArrivesWhole) {
    // The text passes through Encoded, the command line, PercentDecode, a global atom and the
    // record file; a loss in one of these steps shows as a difference at the end.
    const Outcome run = RunHostSim({}, {L"IMAGE=7:" + Encoded(GetParam().text), L"TRANSFERRED=7"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    ASSERT_THAT(Names(run.record), ElementsAre("XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"));
    EXPECT_EQ(run.record[0].text, GetParam().text);
}

// Quotes, backslashes and control characters need escapes in the record's JSON as well as on the
// command line. The two surrogate cases take different branches of Encoded: the pair goes as four
// UTF-8 bytes, the single half as a %uXXXX unit.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostSimText,
    ::testing::Values(
        TextCase{"Path255Characters", L"C:\\" + std::wstring(240, L'x') + L"\\Rtg5_1.dcm"},
        TextCase{"QuotesAndBackslashes", L"say \"hi\" \\ C:\\end\\"},
        TextCase{"ControlCharacters", L"tab\there\r\nline \x0001 \x001F end"},
        TextCase{"NonAscii", L"\u00c5sa \u00d6berg \u20ac \u4e2d"},
        TextCase{"SurrogatePair", L"face \xD83D\xDE00 end"},
        TextCase{"LoneSurrogate", std::wstring(L"half ") + wchar_t(0xD800) + L" end"},
        TextCase{"OneCharacter", L"x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostSim, DeletesEachAtomAfterReadingIt) {
    // Global atoms are counted per text, so a second user of the same text would keep the atom
    // alive after host-sim's delete and make the checks below fail. Hence the unique texts.
    const std::wstring status = UniqueText(L"status"), image = UniqueText(L"image"), leftOver = UniqueText(L"left");
    const Outcome run = RunHostSim({}, {L"STATUS=255:" + Encoded(status), L"IMAGE=1:" + Encoded(image),
                                        L"LEAVEATOM=" + Encoded(leftOver), L"TRANSFERRED=1"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    ASSERT_THAT(Names(run.record), ElementsAre("XRAY_STATUS_CHANGED", "XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"));
    EXPECT_EQ(run.record[0].text, status);
    EXPECT_EQ(run.record[1].text, image);
    EXPECT_EQ(GlobalFindAtomW(status.c_str()), 0);
    EXPECT_EQ(GlobalFindAtomW(image.c_str()), 0);
    // The atom the fake program made but never sent is still there: this process sees the
    // program's atoms, so the two checks above can tell.
    const ATOM left = GlobalFindAtomW(leftOver.c_str());
    EXPECT_NE(left, 0);
    // A global atom outlives the process that added it, so the test takes back the one reference
    // LEAVEATOM made.
    GlobalDeleteAtom(left);
}

TEST(HostSim, PutsItsHandleFirstWhenNoArgumentAsksForIt) {
    const TempFolder folder;
    const std::wstring argsFile = folder.File(L"args.txt");
    // The fake program has no action for PNR and passes over it; it is there to be seen in the
    // list that ARGS writes.
    const Outcome run = RunHostSim({}, {L"PNR=5", L"ARGS=" + Encoded(argsFile), L"TRANSFERRED=5"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    const std::vector<std::wstring> arguments = ReadUtf8Lines(argsFile);
    // The three arguments given and the handle put before them.
    ASSERT_EQ(arguments.size(), 4u);
    // The handle is written as a signed decimal number, so a minus sign is allowed. The first
    // digit may not be 0, which refuses a null handle.
    EXPECT_TRUE(std::regex_match(ToUtf8(arguments[0]), std::regex("HWND=-?[1-9][0-9]*"))) << ToUtf8(arguments[0]);
    EXPECT_THAT(std::vector(arguments.begin() + 1, arguments.end()),
                ElementsAre(L"PNR=5", L"ARGS=" + Encoded(argsFile), L"TRANSFERRED=5"));
}

TEST(HostSim, PutsItsHandleWhereArgumentsAskForIt) {
    const TempFolder folder;
    const std::wstring argsFile = folder.File(L"args.txt");
    // COPY means nothing to the fake program; it shows that two placeholders inside one argument
    // are both replaced, with the text around them kept.
    const Outcome run = RunHostSim({}, {L"PNR=5", L"HWND={HWND}", L"COPY=x{HWND}y{HWND}", L"ARGS=" + Encoded(argsFile),
                                        L"TRANSFERRED=5"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;  // the program reached the host through HWND=
    const std::vector<std::wstring> arguments = ReadUtf8Lines(argsFile);
    // As many as were given: where the arguments place the handle themselves, no further HWND= is
    // put in front.
    ASSERT_EQ(arguments.size(), 5u);
    EXPECT_EQ(arguments[0], L"PNR=5");
    // Drops the five characters of HWND= to leave the number, which the COPY argument must repeat
    // twice.
    const std::wstring handle = arguments[1].substr(5);
    EXPECT_TRUE(std::regex_match(ToUtf8(handle), std::regex("-?[1-9][0-9]*"))) << ToUtf8(arguments[1]);
    EXPECT_EQ(arguments[2], L"COPY=x" + handle + L"y" + handle);
}

TEST(HostSim, PassesArgumentsWithBlanksWhole) {
    const TempFolder folder;
    const std::wstring argsFile = folder.File(L"args.txt");
    // The difficult cases for quoting: a backslash just before a closing quote, two blanks in a
    // row, a tab, and an empty argument. The fake program knows no escape character, so a
    // backslash before a quote stays a plain backslash, and a pair of quotes with nothing between
    // them counts as an empty word.
    const std::vector<std::wstring> given{L"OUTDIR=C:\\my dir\\", L"two  blanks", L"tab\there", L"", L"PNR=12",
                                          L"ARGS=" + Encoded(argsFile), L"TRANSFERRED=12"};
    std::vector<std::wstring> expected{L"HWND="};
    expected.insert(expected.end(), given.begin(), given.end());
    const Outcome run = RunHostSim({}, given);
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    std::vector<std::wstring> arguments = ReadUtf8Lines(argsFile);
    ASSERT_FALSE(arguments.empty());
    // The handle differs from run to run, so the first argument is cut down to HWND= before the
    // lists are compared.
    arguments[0] = arguments[0].substr(0, 5);
    EXPECT_EQ(arguments, expected);
}

TEST(HostSim, ClosesTheProgramAfterTheGivenNumberOfImages) {
    const TempFolder folder;
    const std::wstring afterFirst = folder.File(L"after-first.txt");
    // The sleep gives a close sent too early 300 ms to arrive; it would wait in the queue, and
    // NOTECLOSE empties the queue before it writes. After the second image WAITCLOSE holds the
    // program until the close comes, so TRANSFERRED is reached only if it does.
    const Outcome run = RunHostSim({L"--close-after-images", L"2"},
                                   {L"IMAGE=3:C:\\a.dcm", L"SLEEP=300", L"NOTECLOSE=" + Encoded(afterFirst),
                                    L"IMAGE=3:C:\\b.dcm", L"WAITCLOSE", L"TRANSFERRED=3"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    EXPECT_THAT(Names(run.record), ElementsAre("XRAY_NEW_IMAGE", "XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"));
    EXPECT_EQ(ReadFileBytes(afterFirst), "open");  // not closed after the first image yet
}

TEST(HostSim, ClosesTheProgramAfterTheGivenTime) {
    const TempFolder folder;
    const std::wstring hostState = folder.File(L"host.txt");
    // No image is sent, so the time alone brings the close. NOTEHOST runs after it and shows that
    // the host window stays up while the program is closing.
    const Outcome run = RunHostSim({L"--close-after-ms", L"300"},
                                   {L"WAITCLOSE", L"NOTEHOST=" + Encoded(hostState), L"TRANSFERRED=9"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    EXPECT_THAT(Names(run.record), ElementsAre("XRAY_TRANSFERRED"));
    EXPECT_EQ(ReadFileBytes(hostState), "present");
}

TEST(HostSim, CountsTheCloseTimeFromWhenTheProgramsWindowShowed) {
    // The window shows long after the given time has passed since the start; a slow start
    // still gets the whole time with its window before WM_CLOSE.
    const TempFolder folder;
    const std::wstring early = folder.File(L"early.txt");
    // Counted from the start, the close would be due at 2000 ms, before the window shows at 3000,
    // and the note at about 3300 would read "closed". Counted from the window it is due at about
    // 5000, some 1700 ms after the note.
    const Outcome run = RunHostSim({L"--close-after-ms", L"2000"},
                                   {L"WINDOWLATE=3000", L"SLEEP=300", L"NOTECLOSE=" + Encoded(early), L"WAITCLOSE",
                                    L"TRANSFERRED=9"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    EXPECT_EQ(ReadFileBytes(early), "open");
}

TEST(HostSim, CanDestroyItsWindowBeforeAskingTheProgramToClose) {
    const TempFolder folder;
    const std::wstring hostState = folder.File(L"host.txt");
    // NOTEHOST follows WAITCLOSE, so "gone" proves that the host window had been destroyed by the
    // time the close was handled.
    const Outcome run = RunHostSim({L"--close-after-images", L"1", L"--destroy-window-before-close"},
                                   {L"IMAGE=4:C:\\a.dcm", L"WAITCLOSE", L"NOTEHOST=" + Encoded(hostState), L"TRANSFERRED=4"});
    EXPECT_EQ(run.exitCode, 3u) << run.stdErr;  // XRAY_TRANSFERRED went to a window that was gone
    EXPECT_THAT(Names(run.record), ElementsAre("XRAY_NEW_IMAGE"));
    EXPECT_EQ(ReadFileBytes(hostState), "gone");
}

TEST(HostSim, WaitsForASlowReplyBeforeTheProgramGoesOn) {
    // The checks below are lower bounds only, since a busy machine can lengthen the gaps but not
    // shorten them.
    const Outcome run = RunHostSim({L"--reply-delay-ms", L"300"}, {L"STATUS=1:a", L"STATUS=2:b", L"TRANSFERRED=1"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    ASSERT_EQ(run.record.size(), 3u);
    // The program's SendMessageW returns only after the reply, so the next message comes later.
    EXPECT_GE(run.record[1].tMs - run.record[0].tMs, 300.0);
    EXPECT_GE(run.record[2].tMs - run.record[1].tMs, 300.0);
}

TEST(HostSim, TakesItsTimeInEachNewImageHandlerOnly) {
    // Entries 1 and 3 are the images, so the long gaps are those from 1 to 2 and from 3 to 4. The
    // limit of 500 ms for the gap after the first status lies below the delay of 600, so a delay
    // applied to status messages too would fail it.
    const Outcome run = RunHostSim({L"--new-image-delay-ms", L"600"},
                                   {L"STATUS=1:a", L"IMAGE=1:C:\\a.dcm", L"STATUS=2:b", L"IMAGE=1:C:\\b.dcm", L"TRANSFERRED=1"});
    EXPECT_EQ(run.exitCode, 0u) << run.stdErr;
    ASSERT_EQ(run.record.size(), 5u);
    EXPECT_LT(run.record[1].tMs - run.record[0].tMs, 500.0);  // after a status: at once
    EXPECT_GE(run.record[2].tMs - run.record[1].tMs, 600.0);  // after an image: its handler's time
    EXPECT_GE(run.record[4].tMs - run.record[3].tMs, 600.0);
}

TEST(HostSim, OnTimeOutRecordsItAndClosesTheProgram) {
    const TempFolder folder;
    const std::wstring closed = folder.File(L"closed.txt");
    // Nothing but the close sent at the time-out releases WAITCLOSE. The program then notes the
    // close and sends a status, which is how a message comes to be recorded after TIMEOUT. The
    // option counts in seconds: the time-out is recorded at 1000 ms or later.
    const Outcome run = RunHostSim({L"--timeout", L"1"}, {L"WAITCLOSE", L"NOTECLOSE=" + Encoded(closed), L"STATUS=1:a"});
    EXPECT_EQ(run.exitCode, 2u) << run.stdErr;
    // Messages after the time-out are still recorded, but the outcome stays a time-out.
    EXPECT_THAT(Names(run.record), ElementsAre("TIMEOUT", "XRAY_STATUS_CHANGED"));
    EXPECT_GE(run.record.front().tMs, 1000.0);
    EXPECT_EQ(ReadFileBytes(closed), "closed");  // ended by WM_CLOSE, not terminated
}

TEST(HostSim, OnTimeOutTerminatesAProgramThatIgnoresClose) {
    const HostSimRun host({L"--timeout", L"1"}, FakeProgram(), {L"HANG"});
    const HWND window = host.ProgramWindow();
    ASSERT_NE(window, nullptr);
    // Opened while the program runs: the handle keeps referring to this process after its end,
    // when its id could be given to another. SYNCHRONIZE is the access right a wait needs.
    const HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, WindowProcessId(window));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(host.WaitForExit(30s), 2u);
    EXPECT_THAT(Names(host.Record()), ElementsAre("TIMEOUT"));
    // A wait of zero only looks: the program must already have ended when host-sim does.
    EXPECT_EQ(WaitForSingleObject(program, 0), WAIT_OBJECT_0);
    CloseHandle(program);
}

TEST(HostSim, ReportsAProgramThatEndsWithoutTransferred) {
    // EXIT returns from the fake program at once, so no XRAY_TRANSFERRED follows the image. Its
    // own code, 5, appears in the error text, while host-sim ends with 3.
    const Outcome run = RunHostSim({}, {L"IMAGE=1:C:\\a.dcm", L"EXIT=5"});
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_THAT(Names(run.record), ElementsAre("XRAY_NEW_IMAGE"));
    EXPECT_THAT(run.stdErr, HasSubstr("exit code 5"));
}

TEST(HostSim, GivesUpOnAProgramThatStaysAfterTransferred) {
    // HANG ignores WM_CLOSE and does not return, so host-sim has to end the wait itself. This has
    // its own exit code, 4, and leaves no TIMEOUT entry in the record.
    const Outcome run = RunHostSim({}, {L"TRANSFERRED=1", L"HANG"});
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_THAT(Names(run.record), ElementsAre("XRAY_TRANSFERRED"));
}

// The parameter is host-sim's whole command line, passed by RunProcess as it stands, so that
// required parts can be left out.
class HostSimUsage : public ::testing::TestWithParam<std::vector<std::wstring>> {};

TEST_P(HostSimUsage, IsRefusedWithTheUsageText) {
    const ProcessResult result = RunProcess(HostSimPath(), GetParam(), 30s);
    EXPECT_EQ(result.exitCode, 64u);
    EXPECT_THAT(result.stdErr, HasSubstr("usage: host-sim.exe --record <file.jsonl>"));
}

const std::wstring anyRecord = L"C:\\record.jsonl";
// The first six lack a part: everything, the record's file, the separator, the program, the record
// option, and the file again with the separator in its place. Then come an unknown option and
// numbers that are no digits, zero, negative or fractional. The last asks for the window to be
// destroyed before a close that no option requests.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostSimUsage,
    ::testing::Values(std::vector<std::wstring>{}, std::vector<std::wstring>{L"--record"},
                      std::vector<std::wstring>{L"--record", anyRecord},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--"},
                      std::vector<std::wstring>{L"--", L"fake-program.exe"},
                      std::vector<std::wstring>{L"--record", L"--", L"fake-program.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--bogus", L"--", L"fake-program.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--timeout", L"abc", L"--", L"x.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--timeout", L"0", L"--", L"x.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--close-after-images", L"0", L"--", L"x.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--close-after-ms", L"-5", L"--", L"x.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--reply-delay-ms", L"1.5", L"--", L"x.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--new-image-delay-ms", L"x", L"--", L"x.exe"},
                      std::vector<std::wstring>{L"--record", anyRecord, L"--destroy-window-before-close", L"--",
                                                L"x.exe"}));

// docs/host-protocol.md's host (built and run by tests/win/host_sample) registers and names the
// three messages with host-sim's own code.
TEST(HostProtocolDocument, RegistersAndNamesTheMessagesAsHostSimDoes) {
    const std::string document = ReadFileBytes(SourceDir() + L"\\docs\\host-protocol.md");
    const std::string source = ReadFileBytes(SourceDir() + L"\\tools\\host-sim\\host_window.cpp");
    // Cuts out the stretch from the first declaration to the end of XrayMessageName. Each search
    // starts where the one before it matched, so the closing brace at the start of a line is the
    // first one after that function's head.
    const std::size_t begin = document.find("UINT xrayTransferred = 0;");
    ASSERT_NE(begin, std::string::npos);
    const std::size_t naming = document.find("const char* XrayMessageName(UINT message) {", begin);
    ASSERT_NE(naming, std::string::npos);
    const std::size_t end = document.find("\n}\n", naming);
    ASSERT_NE(end, std::string::npos);
    // end is where the line break before the brace stands; the 3 takes in that break, the brace
    // and the break after it.
    const std::string example = document.substr(begin, end + 3 - begin);
    EXPECT_THAT(example, HasSubstr("RegisterWindowMessageW(L\"XRAY_NEW_IMAGE\")"));
    // The excerpt must occur in host_window.cpp character for character, so a change to this code,
    // even to its spacing or comments, has to be made in both places.
    EXPECT_THAT(source, HasSubstr(example));
}

// The window and message-box helpers, against the fake program's windows.
TEST(WindowHelpers, ReadAndAnswerTheProgramsMessageBox) {
    const std::wstring message = L"Invalid parameter!\r\rRestart the application with a valid parameter!";
    // The fake program stays in MSGBOX until the box is answered and sends TRANSFERRED afterwards,
    // so an exit code of 0 also shows that the answer reached it.
    const HostSimRun host({}, FakeProgram(), {L"MSGBOX=" + Encoded(message), L"TRANSFERRED=2"});
    const HWND window = host.ProgramWindow();
    ASSERT_NE(window, nullptr);
    // The box belongs to the fake program and not to host-sim, so it is looked up by the process
    // that owns the main window.
    const HWND box = FindMessageBox(WindowProcessId(window));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(box), L"Information");
    EXPECT_EQ(MessageBoxText(box), message);
    AnswerMessageBox(box);
    EXPECT_TRUE(WaitForWindowGone(box));
    EXPECT_EQ(host.WaitForExit(30s), 0u) << host.StdErr();
    EXPECT_THAT(Names(host.Record()), ElementsAre("XRAY_TRANSFERRED"));
}

TEST(WindowHelpers, FindNoWindowOfAProcessThatHasNone) {
    // The caption is the one the fake program uses; a search that did not keep to the process
    // could find such a window of another run. The short time keeps a search that must fail from
    // waiting long.
    EXPECT_EQ(FindTopLevelWindow(GetCurrentProcessId(), L"Marvessa Sirona Sensorkoppling version 1.0", 100ms), nullptr);
    EXPECT_EQ(FindMessageBox(GetCurrentProcessId(), 100ms), nullptr);
}

TEST(WindowHelpers, ScreenshotHasTheWindowsSize) {
    // WAITCLOSE keeps the window up, with its messages handled, while the picture is taken; the
    // WM_CLOSE posted below lets the program go on and end.
    const HostSimRun host({}, FakeProgram(), {L"WAITCLOSE", L"TRANSFERRED=2"});
    const HWND window = host.ProgramWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(FindTopLevelWindow(WindowProcessId(window), programWindowCaption), window);
    const TempFolder folder;
    SaveWindowScreenshot(window, folder.File(L"window.png"));
    RECT rectangle{};
    // The size is read before the close is posted, since the window goes with its process.
    GetWindowRect(window, &rectangle);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(host.WaitForExit(30s), 0u) << host.StdErr();

    const std::string png = ReadFileBytes(folder.File(L"window.png"));
    // The fixed start of a PNG file: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
    // then the width at 16 and the height at 20, 24 bytes in all.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    auto bigEndian = [&](std::size_t at) {
        // The casts keep a byte of 0x80 or more from being widened as a negative number, which
        // would set the higher bits. A width of 360 is stored as 00 00 01 68: 1 * 256 + 104 = 360.
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), rectangle.right - rectangle.left);
    EXPECT_EQ(bigEndian(20), rectangle.bottom - rectangle.top);
}

TEST(ChildProcessOfHostSim, TakesTheProgramAlongWhenItGoes) {
    HANDLE program = nullptr;
    {
        // host is destroyed at the end of this block, and that must end the program: HANG neither
        // returns nor heeds WM_CLOSE. The handle is declared outside so that it can still be
        // waited on afterwards.
        const HostSimRun host({}, FakeProgram(), {L"HANG"});
        const HWND window = host.ProgramWindow();
        ASSERT_NE(window, nullptr);
        program = OpenProcess(SYNCHRONIZE, FALSE, WindowProcessId(window));
        ASSERT_NE(program, nullptr);
    }
    // The program's end may come a moment after host is gone, so up to five seconds are allowed
    // here instead of a mere look.
    EXPECT_EQ(WaitForSingleObject(program, 5000), WAIT_OBJECT_0);
    CloseHandle(program);
}

}  // namespace
}  // namespace marvessa::test
