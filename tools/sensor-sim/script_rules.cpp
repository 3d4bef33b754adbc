/*
 * Turns the script text into lists of rules and answers questions about them. ParseScript cuts the
 * text into lines and hands what follows the directive to the parser for that directive, which
 * appends to its list only once the whole line has proved valid. The ScriptRules queries then
 * search those lists without changing them: the caller counts the calls and passes the position or
 * number in. Words are views into the script text while parsing, and whatever the rules keep is
 * copied.
 */
#include "script_rules.h"

#include <array>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string_view>

namespace marvessa::sensorsim {
namespace {

// The answer when the script has no valid status line.
constexpr std::int32_t kDefaultStatus = 7;

// Names are compared exactly, including case. The array size must match the number of names: a
// larger one would leave empty entries, and IsKnownMethod would then accept an empty name.
constexpr std::array<std::wstring_view, 14> kMethods = {
    L"put_ParentWindow", L"put_AutoAcquire", L"put_TwelveBitAcquisition", L"put_USBAutoDetect",
    L"AcquireImage", L"GetImageStatus", L"ShowPropertiesDialog", L"InitNew",
    L"CreateUnassignedImage", L"Slot76", L"Slot83",
    L"create_AcquireCtrl", L"create_DataFactory", L"create_ViewSetItem",
};

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && std::iswspace(s.front())) s.remove_prefix(1);
    while (!s.empty() && std::iswspace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first word of s; s keeps the rest with leading blanks removed.
std::wstring_view NextWord(std::wstring_view& s) {
    s = Trim(s);
    std::size_t end = 0;
    while (end < s.size() && !std::iswspace(s[end])) ++end;
    // Empty when s has no word left, which ends the loop in ParseStatusLine and makes ParseInteger
    // reject a missing number.
    const std::wstring_view word = s.substr(0, end);
    s.remove_prefix(end);
    while (!s.empty() && std::iswspace(s.front())) s.remove_prefix(1);
    return word;
}

// A whole word as a decimal integer within [min, max].
std::optional<std::int64_t> ParseInteger(std::wstring_view word, std::int64_t min, std::int64_t max) {
    // Twenty characters are enough for the longest 64-bit value, -9223372036854775808 with its
    // sign.
    if (word.empty() || word.size() > 20) return std::nullopt;
    // wcstoll needs a terminated string, which a view into the middle of a line is not.
    const std::wstring text(word);
    wchar_t* end = nullptr;
    // A successful wcstoll does not reset errno, so an old error would otherwise look like an
    // overflow.
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    // The conversion must use up the whole word: "7x" stops after the 7 and is rejected.
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

bool ParseStatusLine(std::wstring_view rest, std::vector<StatusRun>& runs) {
    // Collected apart from runs, so that a bad word late in the line leaves the earlier answers
    // untouched. Several status lines add up in script order.
    std::vector<StatusRun> parsed;
    for (std::wstring_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
        StatusRun run;
        std::wstring_view valuePart = word;
        run.count = 1;
        // "7*20" gives value 7 and count 20, and a plain "7" has count 1. "7*", "*3" and "7*0"
        // make the line invalid.
        if (const std::size_t star = word.find(L'*'); star != std::wstring_view::npos) {
            valuePart = word.substr(0, star);
            const auto count = ParseInteger(word.substr(star + 1), 1, std::numeric_limits<std::int64_t>::max());
            if (!count) return false;
            run.count = static_cast<std::uint64_t>(*count);
        }
        const auto value = ParseInteger(valuePart, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
        if (!value) return false;
        run.value = static_cast<std::int32_t>(*value);
        parsed.push_back(run);
    }
    if (parsed.empty()) return false;
    runs.insert(runs.end(), parsed.begin(), parsed.end());
    return true;
}

bool ParseFailLine(std::wstring_view rest, std::vector<FailRule>& failures) {
    std::wstring_view target = NextWord(rest);
    FailRule rule;
    // "AcquireImage#2 no sensor" gives method AcquireImage, call number 2 and description "no
    // sensor". The number starts at 1 because 0 in the rule stands for every call, so "#0" is
    // refused.
    if (const std::size_t hash = target.find(L'#'); hash != std::wstring_view::npos) {
        const auto number = ParseInteger(target.substr(hash + 1), 1, std::numeric_limits<std::int64_t>::max());
        if (!number) return false;
        rule.callNumber = static_cast<std::uint64_t>(*number);
        target = target.substr(0, hash);
    }
    rule.method = std::wstring(target);
    if (!IsKnownMethod(rule.method)) return false;
    // The description may be empty; the rule still makes the call fail.
    rule.description = std::wstring(Trim(rest));
    failures.push_back(std::move(rule));
    return true;
}

bool ParseDelayLine(std::wstring_view rest, std::vector<DelayRule>& delays) {
    DelayRule rule;
    rule.method = std::wstring(NextWord(rest));
    const auto ms = ParseInteger(NextWord(rest), 0, std::numeric_limits<std::uint32_t>::max());
    // Text after the number makes the line invalid, as does a missing number.
    if (!IsKnownMethod(rule.method) || !ms || !Trim(rest).empty()) return false;
    rule.milliseconds = static_cast<std::uint32_t>(*ms);
    delays.push_back(std::move(rule));
    return true;
}

bool ParsePumpLine(std::wstring_view rest, std::vector<PumpRule>& pumps) {
    PumpRule rule;
    rule.method = std::wstring(NextWord(rest));
    // Starts at 1 because PumpFor uses 0 for no message loop.
    const auto ms = ParseInteger(NextWord(rest), 1, std::numeric_limits<std::uint32_t>::max());
    if ((rule.method != L"AcquireImage" && rule.method != L"ShowPropertiesDialog") || !ms || !Trim(rest).empty()) {
        return false;
    }
    rule.milliseconds = static_cast<std::uint32_t>(*ms);
    pumps.push_back(std::move(rule));
    return true;
}

}  // namespace

bool IsKnownMethod(const std::wstring& name) {
    for (std::wstring_view method : kMethods) {
        if (method == name) return true;
    }
    return false;
}

std::int32_t ScriptRules::StatusAt(std::uint64_t position) const {
    if (statuses.empty()) return kDefaultStatus;
    // Walks the runs, making position relative to each one. With "7*2 5", position 2 skips the
    // first run, becomes 0 and gets 5; position 9 passes both runs and gets the last value, 5. The
    // subtraction cannot wrap, since position is at least run.count there.
    for (const StatusRun& run : statuses) {
        if (position < run.count) return run.value;
        position -= run.count;
    }
    return statuses.back().value;
}

std::optional<std::wstring> ScriptRules::FailureFor(const std::wstring& method, std::uint64_t callNumber) const {
    // The first matching rule wins, unlike delays and pumps, where the last does. With "#2" before
    // a general rule for the same method, call 2 gets its own text; in the reverse order the
    // general rule would hide it.
    for (const FailRule& rule : failures) {
        if (rule.method == method && (rule.callNumber == 0 || rule.callNumber == callNumber)) {
            return rule.description;
        }
    }
    return std::nullopt;
}

std::uint32_t ScriptRules::DelayFor(const std::wstring& method) const {
    std::uint32_t delay = 0;
    for (const DelayRule& rule : delays) {
        if (rule.method == method) delay = rule.milliseconds;  // the last line for a method counts
    }
    return delay;
}

std::uint32_t ScriptRules::PumpFor(const std::wstring& method) const {
    std::uint32_t pump = 0;
    for (const PumpRule& rule : pumps) {
        if (rule.method == method) pump = rule.milliseconds;  // the last line for a method counts
    }
    return pump;
}

ScriptRules ParseScript(const std::wstring& text) {
    ScriptRules rules;
    std::size_t start = 0;
    // The test includes text.size() so that an empty script or a final empty line ends normally;
    // the next start is then size + 1.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        // Trimming also removes the carriage return of a Windows line ending.
        const std::wstring_view line = Trim(std::wstring_view(text).substr(start, end - start));
        // Must come before the continue below, or a blank line would be read forever.
        start = end + 1;
        if (line.empty() || line.front() == L'#') continue;

        // NextWord shortens its argument, so a copy is used and line stays whole for ignoredLines.
        std::wstring_view rest = line;
        const std::wstring_view directive = NextWord(rest);
        bool valid = false;
        if (directive == L"status") {
            valid = ParseStatusLine(rest, rules.statuses);
        } else if (directive == L"fail") {
            valid = ParseFailLine(rest, rules.failures);
        } else if (directive == L"delay") {
            valid = ParseDelayLine(rest, rules.delays);
        } else if (directive == L"pause-after-export") {
            const auto ms = ParseInteger(NextWord(rest), 0, std::numeric_limits<std::uint32_t>::max());
            valid = ms && Trim(rest).empty();
            if (valid) rules.pauseAfterExport = static_cast<std::uint32_t>(*ms);
        } else if (directive == L"pump") {
            valid = ParsePumpLine(rest, rules.pumps);
        }
        if (!valid) rules.ignoredLines.emplace_back(line);
    }
    return rules;
}

}  // namespace marvessa::sensorsim
