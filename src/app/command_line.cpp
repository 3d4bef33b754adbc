/*
 * Cuts a command line into words and matches each against one fixed table of keys, which also says
 * where a value begins. Splitting knows nothing of keys, and recognition hands a value on as raw
 * text, so the digit helpers do any filtering or number checking separately. The functions share
 * only the constant table, so they can be called in any order.
 */
#include "app/command_line.h"

#include "common/general_error.h"

namespace marvessa {

namespace {

struct KeyRow {
    std::wstring_view key;
    ArgumentKey id;
    std::size_t valueFrom;  // character position counted from 1; 0 for no value
};
// The order matters: RecogniseArgument stops at the first row that matches.
constexpr KeyRow kKeys[] = {
    {L"PNR=", ArgumentKey::Pnr, 5},       {L"HWND=", ArgumentKey::Hwnd, 6},
    {L"OUTDIR=", ArgumentKey::OutDir, 8}, {L"DPI=", ArgumentKey::Dpi, 0},
    {L"ZOOM=", ArgumentKey::Zoom, 0},     {L"AUTOACQUIRE=TRUE", ArgumentKey::AutoAcquire, 0},
};

// Null for None, which has no row, so callers test the result.
const KeyRow* RowOf(ArgumentKey key) {
    for (const KeyRow& row : kKeys)
        if (row.id == key) return &row;
    return nullptr;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine) {
    std::vector<std::wstring> words = SplitCommandLineWords(commandLine);
    if (!words.empty()) words.erase(words.begin());  // the program's own name
    return words;
}

std::vector<std::wstring> SplitCommandLineWords(std::wstring_view commandLine) {
    std::vector<std::wstring> words;
    std::size_t i = 0;
    const auto isBlank = [](wchar_t c) { return static_cast<std::uint32_t>(c) <= 32; };
    while (true) {
        while (i < commandLine.size() && isBlank(commandLine[i])) ++i;
        if (i == commandLine.size()) break;
        std::wstring word;
        bool quoted = false;
        // Quotes may open mid-word: a"b c"d becomes ab cd, and "" alone gives an empty word.
        for (; i < commandLine.size() && (quoted || !isBlank(commandLine[i])); ++i) {
            if (commandLine[i] == L'"') {
                quoted = !quoted;
            } else {
                word += commandLine[i];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::wstring DigitsOnly(std::wstring_view text) {
    std::wstring digits;
    for (const wchar_t c : text) {
        if (c >= L'0' && c <= L'9') digits += c;
    }
    return digits;
}

std::int32_t StrictDecimalInt32(std::wstring_view digits) {
    const auto invalid = [&] { return GeneralError(L"'" + std::wstring(digits) + L"' is not a valid integer value"); };
    if (digits.empty()) throw invalid();
    std::uint64_t value = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') throw invalid();
        value = value * 10 + static_cast<unsigned>(c - L'0');
        // Checked after each digit, so value stays small enough that the next multiplication
        // cannot overflow, however long the text.
        if (value > 2147483647u) throw invalid();
    }
    return static_cast<std::int32_t>(value);
}

RecognisedArgument RecogniseArgument(std::wstring_view argument) {
    for (const KeyRow& row : kKeys) {
        if (argument.find(row.key) == std::wstring_view::npos) continue;
        RecognisedArgument result{row.id, {}};
        // The position counts from the argument's start, not from the match: PNR=123 gives 123,
        // but xPNR=123 gives =123. PNR= alone has four characters, so its value stays empty.
        if (row.valueFrom != 0 && argument.size() >= row.valueFrom) result.value = argument.substr(row.valueFrom - 1);
        return result;
    }
    return {};
}

std::wstring_view ArgumentKeyText(ArgumentKey key) {
    const KeyRow* row = RowOf(key);
    return row ? row->key : std::wstring_view();
}

bool ArgumentKeyHasValue(ArgumentKey key) {
    const KeyRow* row = RowOf(key);
    return row && row->valueFrom != 0;
}

}  // namespace marvessa
