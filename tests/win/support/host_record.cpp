/*
 * Turns the text of a host record into entries and prints entries for test messages.
 * ReadHostRecord fetches the file's bytes, ParseHostRecord cuts them at line breaks, and each line
 * gets a LineParser of its own, which walks it once from left to right. The parser knows just this
 * one object format rather than JSON in general, and it throws at the first departure from it.
 * ParseHostRecord catches that error and puts the line's number in front.
 */
#include "support/host_record.h"

#include <charconv>
#include <stdexcept>

#include "support/files.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

// Holds a view of the line, not a copy, so the line's bytes must outlive the parser. Every reading
// method starts at at_ and leaves it just past what it took. Parse is meant for one call, as
// nothing sets at_ back.
class LineParser {
public:
    explicit LineParser(std::string_view line) : line_(line) {}

    HostRecordEntry Parse() {
        HostRecordEntry entry;
        bool haveTime = false, haveName = false, haveWParam = false, haveLParam = false, haveText = false;
        Expect('{');
        // The body runs before any comma is looked for, so an object needs at least one key: "{}"
        // fails when String finds no opening quote. A comma before the closing brace fails in the
        // same way.
        do {
            const std::wstring key = String();
            Expect(':');
            auto once = [&](bool& seen) {
                if (seen) Fail("key given twice");
                seen = true;
            };
            if (key == L"t_ms") {
                once(haveTime);
                entry.tMs = Number();
            } else if (key == L"name") {
                once(haveName);
                const std::wstring name = String();
                entry.name.assign(name.begin(), name.end());
            } else if (key == L"wParam") {
                once(haveWParam);
                entry.wParam = Integer<std::uint64_t>();
            } else if (key == L"lParam") {
                once(haveLParam);
                entry.lParam = Integer<std::int64_t>();
            } else if (key == L"text") {
                once(haveText);
                // Peek has also skipped the blanks, which Literal does not do itself, so at_
                // stands on the n.
                if (Peek() == 'n') {
                    Literal("null");
                } else {
                    entry.text = String();
                }
            } else {
                Fail("unknown key");
            }
        } while (Accept(','));
        Expect('}');
        // A carriage return counts as a blank, so a line cut from CRLF text still passes the end
        // check.
        SkipBlanks();
        if (at_ != line_.size()) Fail("text after the object");
        if (!haveTime || !haveName) Fail("t_ms or name missing");
        // The two comparisons are both false only when all three flags are equal. With wParam
        // alone, true differs from false and the line is refused.
        if (haveWParam != haveLParam || haveLParam != haveText) Fail("wParam, lParam and text go together");
        return entry;
    }

private:
    // The column is the byte where reading stopped, counted from 1, so it can lie past the cause:
    // a repeated key is reported after its colon.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("host record: " + what + " at column " + std::to_string(at_ + 1) + " of: " +
                                 std::string(line_));
    }
    void SkipBlanks() {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == '\r')) ++at_;
    }
    // At the end of the line this gives '\0', so Accept and Expect fail there without a length
    // check of their own.
    char Peek() {
        SkipBlanks();
        return at_ < line_.size() ? line_[at_] : '\0';
    }
    bool Accept(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }
    void Expect(char c) {
        if (!Accept(c)) Fail(std::string("expected '") + c + "'");
    }
    void Literal(std::string_view word) {
        if (line_.substr(at_, word.size()) != word) Fail("expected " + std::string(word));
        at_ += word.size();
    }
    // Gathers characters without judging the number; the callers convert it and insist that all of
    // it was used. "1.2.3" is gathered whole and then refused because std::stod stops after "1.2".
    // An exponent is not gathered, so in "1e5" the e is left over and fails as an unexpected
    // character after the value.
    std::string_view NumberText(bool fractionAllowed) {
        SkipBlanks();
        const std::size_t begin = at_;
        if (at_ < line_.size() && line_[at_] == '-') ++at_;
        while (at_ < line_.size() && ((line_[at_] >= '0' && line_[at_] <= '9') || (fractionAllowed && line_[at_] == '.'))) {
            ++at_;
        }
        if (at_ == begin) Fail("expected a number");
        return line_.substr(begin, at_ - begin);
    }
    double Number() {
        const std::string text(NumberText(true));
        std::size_t used = 0;
        double value = 0;
        try {
            value = std::stod(text, &used);
        } catch (const std::exception&) {
            Fail("bad number");
        }
        if (used != text.size()) Fail("bad number");
        return value;
    }
    // The type sets the range: std::from_chars takes a minus sign only for signed types, so -1 is
    // good for lParam and refused for wParam. A value too large for the type is an error, not a
    // wrap.
    template <typename Int>
    Int Integer() {
        const std::string_view text = NumberText(false);
        Int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) Fail("bad integer");
        return value;
    }
    // Takes exactly four digits, each shifting the value by 16: "00e4" gives 0, 0, 14 and 14 * 16
    // + 4 = 228. The '\0' used past the end is no digit, so a cut escape fails too.
    unsigned Hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            const char c = at_ < line_.size() ? line_[at_] : '\0';
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) Fail("bad \\u escape");
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }
    // One UTF-8 sequence, checked, as a code point.
    char32_t Utf8CodePoint() {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line_[i]); };
        const unsigned lead = byte(at_);
        // The lead byte's top bits give the length. A continuation byte (0x80 to 0xBF) or 0xF8 and
        // above gives 0, which is refused.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at_ + length > line_.size()) Fail("bad UTF-8");
        // The mask keeps the lead's payload bits. For E2 82 AC, length 3 gives mask 0x0F and c =
        // 2; the next bytes make it 0x82 and then 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((byte(at_ + i) & 0xC0) != 0x80) Fail("bad UTF-8");
            c = (c << 6) | (byte(at_ + i) & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses code points written longer than needed, such as C0 AF for 0x2F, and surrogates,
        // which are not valid in UTF-8.
        if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) Fail("bad UTF-8");
        at_ += static_cast<std::size_t>(length);
        return c;
    }
    // A JSON string as UTF-16; a \uXXXX escape is taken as one UTF-16 unit, as host-sim writes it.
    std::wstring String() {
        Expect('"');
        std::wstring text;
        for (;;) {
            if (at_ >= line_.size()) Fail("unterminated string");
            const char c = line_[at_];
            if (c == '"') {
                ++at_;
                return text;
            }
            if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
            if (c != '\\') {
                const char32_t point = Utf8CodePoint();
                // wchar_t is one UTF-16 unit on Windows, so these need a surrogate pair. 0x1F600
                // less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
                if (point >= 0x10000) {
                    text += static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
                    text += static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
                } else {
                    text += static_cast<wchar_t>(point);
                }
                continue;
            }
            ++at_;
            // Moves past the escape letter, so Hex4 starts at the first digit; a backslash at the
            // end of the line gives '\0' and ends in the default case.
            const char escaped = at_ < line_.size() ? line_[at_++] : '\0';
            switch (escaped) {
                case '"': text += L'"'; break;
                case '\\': text += L'\\'; break;
                case '/': text += L'/'; break;
                case 'b': text += L'\b'; break;
                case 'f': text += L'\f'; break;
                case 'n': text += L'\n'; break;
                case 'r': text += L'\r'; break;
                case 't': text += L'\t'; break;
                case 'u': text += static_cast<wchar_t>(Hex4()); break;
                default: Fail("bad escape");
            }
        }
    }

    std::string_view line_;
    std::size_t at_ = 0;
};

}  // namespace

HostRecordEntry ParseHostRecordLine(std::string_view line) {
    return LineParser(line).Parse();
}

std::vector<HostRecordEntry> ParseHostRecord(std::string_view utf8Text) {
    std::vector<HostRecordEntry> record;
    std::size_t lineNumber = 0;
    while (!utf8Text.empty()) {
        const std::size_t end = utf8Text.find('\n');
        const std::string_view line = utf8Text.substr(0, end);
        // With no line break left, the rest is the last line. A final "\n" leaves nothing and so
        // adds no line, while an empty line in between is parsed and throws.
        utf8Text.remove_prefix(end == std::string_view::npos ? utf8Text.size() : end + 1);
        ++lineNumber;
        try {
            record.push_back(ParseHostRecordLine(line));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + error.what());
        }
    }
    return record;
}

std::vector<HostRecordEntry> ReadHostRecord(const std::wstring& path) {
    const std::optional<std::string> contents = ReadFileBytesIfPresent(path);
    // The local contents keeps the bytes alive while the parser looks at them through views; the
    // entries own their strings.
    return contents ? ParseHostRecord(*contents) : std::vector<HostRecordEntry>{};
}

std::vector<std::string> Names(const std::vector<HostRecordEntry>& record) {
    std::vector<std::string> names;
    for (const HostRecordEntry& entry : record) names.push_back(entry.name);
    return names;
}

// GoogleTest finds this through the argument's namespace, so it must stay in the namespace of
// HostRecordEntry.
void PrintTo(const HostRecordEntry& entry, std::ostream* out) {
    *out << "{t_ms " << entry.tMs << ", " << entry.name << ", wParam " << entry.wParam << ", lParam " << entry.lParam
         << ", text ";
    if (entry.text) {
        *out << '"' << ToUtf8(*entry.text) << '"';
    } else {
        *out << "null";
    }
    *out << '}';
}

}  // namespace marvessa::test
