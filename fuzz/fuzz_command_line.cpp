// Fuzz target: the whole command-line reader of start-up. The bytes become the process's
// command line (program name first); the reader's pieces and the run settings that FormCreate
// leaves behind are checked against a reading written here from the rules alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/main_form.h"
#include "common/run_settings.h"
#include "common/general_error.h"
#include "common/int_reading.h"
#include "fakes/fakes.h"
#include "fuzz_support.h"

namespace marvessa::fuzz {
namespace {

// --- references -------------------------------------------------------------------------

std::vector<std::wstring> ReferenceSplit(std::wstring_view line) {
    std::vector<std::wstring> words;
    // An optional tells "no word yet" from "an empty word": a lone "" on the line opens a word
    // that stays empty, and it still counts as an argument.
    std::optional<std::wstring> current;  // the word being read, if any
    bool inQuotes = false;
    for (const wchar_t c : line) {
        // Tabs, line ends and NUL separate words just as a space does, since every code up to 0x20
        // counts as blank outside quotes.
        const bool blank = static_cast<std::uint32_t>(c) <= 0x20;
        if (blank && !inQuotes) {
            if (current) words.push_back(*current);
            current.reset();
            continue;
        }
        if (!current) current.emplace();
        // A quote is dropped and flips the mode without ending the word, so a"b c"d reads as the
        // single word ab cd.
        if (c == L'"') {
            inQuotes = !inQuotes;
        } else {
            current->push_back(c);
        }
    }
    // The last word has no blank after it. An unclosed quote also ends up here, with everything up
    // to the end of the line in one word.
    if (current) words.push_back(*current);
    // The first word is the program name, not an argument. The guard matters for an empty or
    // all-blank line, where there is nothing to erase.
    if (!words.empty()) words.erase(words.begin());
    return words;
}

// Keeps the ASCII digits in order and drops the rest, signs and other scripts' digits included:
// "-12a3" becomes "123".
std::wstring ReferenceDigits(std::wstring_view text) {
    std::wstring kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<std::uint32_t>(text[i]);
        if (code >= 0x30 && code <= 0x39) kept.push_back(text[i]);
    }
    return kept;
}

// The value of a text made only of '0'..'9', or nothing when the text is empty, has another
// character, or exceeds 2147483647. Compared as digit strings once leading zeros are gone.
std::optional<std::int32_t> ReferenceStrict(std::wstring_view text) {
    if (text.empty()) return std::nullopt;
    for (const wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) < 0x30 || static_cast<std::uint32_t>(c) > 0x39) return std::nullopt;
    }
    // The loop stops one short of the end, so "000" shrinks to "0" and not to an empty text.
    std::size_t first = 0;
    while (first + 1 < text.size() && text[first] == L'0') ++first;
    const std::wstring_view significant = text.substr(first);
    const std::wstring_view largest = L"2147483647";
    if (significant.size() > largest.size()) return std::nullopt;
    // Digit strings of equal length sort as their numbers do, so 2147483648 is refused here before
    // any arithmetic. What passes has at most ten digits and fits the 64-bit sum below.
    if (significant.size() == largest.size() && significant > largest) return std::nullopt;
    std::int64_t value = 0;
    for (const wchar_t c : significant) value = value * 10 + (static_cast<std::int64_t>(c) - 0x30);
    return static_cast<std::int32_t>(value);
}

bool Contains(std::wstring_view text, std::wstring_view key) {
    if (key.size() > text.size()) return false;
    for (std::size_t start = 0; start + key.size() <= text.size(); ++start) {
        if (text.compare(start, key.size(), key) == 0) return true;
    }
    return false;
}

// The position counts from 1 and is fixed per key, wherever the key was found. "PNR=7" from 5
// gives "7", but "xPNR=7" gives "=7"; a text that ends before the position gives an empty value.
std::wstring From(std::wstring_view argument, std::size_t position) {
    if (argument.size() < position) return {};
    return std::wstring(argument.substr(position - 1));
}

// Which key an argument carries and its value: keys tried in this order, the first one found
// anywhere in the argument decides, the value runs from a fixed position to the end.
RecognisedArgument ReferenceRecognise(std::wstring_view argument) {
    if (Contains(argument, L"PNR=")) return {ArgumentKey::Pnr, From(argument, 5)};
    if (Contains(argument, L"HWND=")) return {ArgumentKey::Hwnd, From(argument, 6)};
    if (Contains(argument, L"OUTDIR=")) return {ArgumentKey::OutDir, From(argument, 8)};
    // DPI and ZOOM are recognised without their value. The empty text is part of the expectation,
    // because the fuzz target compares values as well as keys.
    if (Contains(argument, L"DPI=")) return {ArgumentKey::Dpi, {}};
    if (Contains(argument, L"ZOOM=")) return {ArgumentKey::Zoom, {}};
    if (Contains(argument, L"AUTOACQUIRE=TRUE")) return {ArgumentKey::AutoAcquire, {}};
    return {};
}

// What start-up should leave behind. The defaults are the expectation for a command line without
// arguments.
struct ExpectedStart {
    std::int32_t patientNr = 0;
    std::int32_t hostWnd = 0;
    std::wstring outDir;
    bool autoAcquire = false;
    bool invalidParameter = false;
};

ExpectedStart ReferenceStart(const std::vector<std::wstring>& arguments) {
    ExpectedStart expected;
    for (const std::wstring& argument : arguments) {
        const RecognisedArgument recognised = ReferenceRecognise(argument);
        switch (recognised.key) {
            case ArgumentKey::Pnr: {
                // With the other characters filtered out first, PNR=12-34 is patient 1234. The
                // strict reading then fails just for a value without digits or one above
                // 2147483647.
                const std::optional<std::int32_t> number = ReferenceStrict(ReferenceDigits(recognised.value));
                if (!number) {
                    expected.invalidParameter = true;
                    return expected;
                }
                expected.patientNr = *number;
                break;
            }
            // An unreadable window number is no error: it becomes 0, even over a good one given
            // earlier. Hexadecimal is accepted, so HWND=$1F is 31.
            case ArgumentKey::Hwnd: expected.hostWnd = ReferenceLenientInt32(recognised.value); break;
            case ArgumentKey::OutDir: expected.outDir = recognised.value; break;
            case ArgumentKey::AutoAcquire: expected.autoAcquire = true; break;
            case ArgumentKey::Dpi:
            case ArgumentKey::Zoom:
            case ArgumentKey::None: break;
        }
    }
    return expected;
}

// --- the checks ------------------------------------------------------------------------------

void CheckNumberReaders(std::wstring_view text, const std::wstring& input) {
    FUZZ_CHECK(DigitsOnly(text) == ReferenceDigits(text), input);
    FUZZ_CHECK(LenientInt32(text) == ReferenceLenientInt32(text), input);

    // Checked both ways: a returned number must equal the reference, and a GeneralError is allowed
    // only where the reference refuses the text. A failed check aborts rather than throws, so the
    // catch cannot hide it.
    const std::optional<std::int32_t> strict = ReferenceStrict(text);
    try {
        const std::int32_t value = StrictDecimalInt32(text);
        FUZZ_CHECK(strict.has_value() && value == *strict, input);
    } catch (const GeneralError&) {
        FUZZ_CHECK(!strict.has_value(), input);
    }
}

// Runs the real form's start-up on fakes and compares settings, warnings, labels and log with
// ReferenceStart. The arguments must be the split of this same command line.
void CheckStart(const std::wstring& commandLine, const std::vector<std::wstring>& arguments) {
    using namespace marvessa::fakes;
    FakePlatform platform;
    // These names bind by position, so they have to follow the order of FakePlatform's members.
    auto& [log, files, instanceLock, dialogs, host, view, script, vendor] = platform;

    const ExpectedStart expected = ReferenceStart(arguments);
    // Asked before the form runs, so that a folder made during start-up cannot change the
    // expectation.
    const bool outDirExists = !expected.outDir.empty() && files.HasDirectory(expected.outDir);

    RunSettings settings;
    {
        // The inner block ends the form's life before the live objects are counted below.
        TfrmVxRTGSironaSensorMain form{settings, {view, dialogs, files, host, vendor, instanceLock}};
        form.FormCreate(commandLine);

        // These hold after a refused patient number too: PNR=7 PNR= must still leave 7 in the
        // settings.
        FUZZ_CHECK(settings.PatientNr == expected.patientNr, commandLine);
        FUZZ_CHECK(settings.HostWnd == expected.hostWnd, commandLine);
        FUZZ_CHECK(form.AutoAcquireRequested() == expected.autoAcquire, commandLine);
        FUZZ_CHECK(!form.DebugViewOn(), commandLine);

        const std::wstring invalidParameter = L"Invalid parameter!\r\rRestart the application with a valid parameter!";
        const std::wstring invalidDestination =
            L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!";
        if (expected.invalidParameter) {
            // Comparing the whole list demands exactly one warning: a missing output directory is
            // not reported as well once a parameter is invalid.
            FUZZ_CHECK(dialogs.warnings == std::vector<std::wstring>{invalidParameter}, commandLine);
            FUZZ_CHECK(settings.OutDir == expected.outDir, commandLine);
            // Start-up has to stop before the patient folder, the message numbers, the labels'
            // values and the acquisition control are set.
            FUZZ_CHECK(settings.PatientDir.empty(), commandLine);
            FUZZ_CHECK(settings.MsgXrayTransferred == 0 && settings.MsgXrayNewImage == 0 && settings.MsgXrayStatusChanged == 0,
                       commandLine);
            FUZZ_CHECK(view.label1 == L"Aktuell utdatakatalog:" && view.label2 == L"Current patientnr:", commandLine);
            FUZZ_CHECK(!form.HasAcquisitionControl(), commandLine);
            FUZZ_CHECK(!log.Has(L"vendor.CreateAcquireCtrl"), commandLine);
        } else {
            // OUTDIR stays as given, also when it is not there: the images then wait until it is,
            // and nothing is made or filed anywhere else.
            const std::wstring& outDir = expected.outDir;
            const std::wstring number = std::to_wstring(static_cast<long long>(expected.patientNr));
            // An OUTDIR that is absent or empty counts as not there, so it brings the destination
            // warning too.
            const std::vector<std::wstring> warnings =
                outDirExists ? std::vector<std::wstring>{} : std::vector<std::wstring>{invalidDestination};
            FUZZ_CHECK(dialogs.warnings == warnings, commandLine);
            FUZZ_CHECK(settings.OutDir == outDir, commandLine);
            // The number is joined without a separator: C:\x and patient 12 give C:\x12\, and
            // without PNR the number is 0.
            FUZZ_CHECK(settings.PatientDir == outDir + number + L"\\", commandLine);
            // Equality covers both cases: the folder is created when the output directory exists,
            // and no such call is logged when it does not.
            FUZZ_CHECK(log.Has(L"files.CreateDirectoryPath " + outDir + number + L"\\") == outDirExists, commandLine);
            FUZZ_CHECK(settings.MsgXrayTransferred != 0 && settings.MsgXrayNewImage != 0 && settings.MsgXrayStatusChanged != 0,
                       commandLine);
            FUZZ_CHECK(view.label1 == L"Outdir: " + outDir, commandLine);
            FUZZ_CHECK(view.label2 == L"Patientnr: " + number, commandLine);
            FUZZ_CHECK(form.HasAcquisitionControl(), commandLine);
        }
    }
    FUZZ_CHECK(script.liveObjects == 0, commandLine);  // the control is freed with the form
}

}  // namespace
}  // namespace marvessa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marvessa;
    using namespace marvessa::fuzz;
    const std::wstring commandLine = DecodeInput(data, size);

    // Once the check below has passed, these words are also the program's own split, so the later
    // checks can work from them.
    const std::vector<std::wstring> arguments = ReferenceSplit(commandLine);
    FUZZ_CHECK(SplitCommandLine(commandLine) == arguments, commandLine);

    // The unsplit line gives the number readers blanks and quotes that splitting would remove.
    CheckNumberReaders(commandLine, commandLine);
    for (const std::wstring& argument : arguments) {
        CheckNumberReaders(argument, commandLine);
        const RecognisedArgument recognised = RecogniseArgument(argument);
        const RecognisedArgument reference = ReferenceRecognise(argument);
        FUZZ_CHECK(recognised.key == reference.key && recognised.value == reference.value, commandLine);
        CheckNumberReaders(recognised.value, commandLine);
        // Digits alone get past the strict reader's character test and so reach its size limit;
        // start-up reads PNR through the same two steps.
        CheckNumberReaders(DigitsOnly(recognised.value), commandLine);
    }

    // Runs last, so a fault in one piece is reported under that piece's own property first.
    CheckStart(commandLine, arguments);
    return 0;
}
