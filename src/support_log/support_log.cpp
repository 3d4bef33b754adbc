/*
 * Turns each event of a run into one line of the day's log file. The event methods put the text
 * together and hand it to Write, which drops an echo of the line before, stamps the rest with time
 * and process id and passes it to AppendWithinLimit. Started has to come first: it sets folder_,
 * and while that is empty Write returns at once. Failures end inside the method they occur in, so
 * a caller sees none of them.
 */
#include "support_log/support_log.h"

#include "common/text.h"
#include "support_log/log_format.h"
#include "support_log/logged_command_line.h"

namespace marvessa {

namespace {

CalendarDate DateOf(const LocalDateTime& time) { return {time.year, time.month, time.day}; }

// Events that the program reports twice in a row: a status change is also a message line, and
// an error line is shown again as a warning box. The second report of the same text is the
// same event and gets no line of its own.
struct EchoRule {
    // The kind of the line just written, and the kind whose report is dropped when it follows with
    // the same text.
    std::wstring_view first;
    std::wstring_view echo;
};
// The order within a pair counts: status "Ready" and then message "Ready" give one line, message
// "Ready" and then status "Ready" give two.
constexpr EchoRule kEchoes[] = {
    {L"status", L"message"},
    {L"error", L"warning box"},
};

std::wstring WithSize(const std::wstring& path, std::optional<std::uint64_t> size) {
    return path + (size ? L" (" + std::to_wstring(*size) + L" bytes)" : L" (size unknown)");
}

// Both the event text and the pair of kinds have to match; the same message reported twice in a
// row is therefore no echo and is written twice.
bool IsEcho(std::wstring_view lastKind, std::wstring_view lastEvent, std::wstring_view kind, std::wstring_view event) {
    if (lastEvent != event) return false;
    for (const EchoRule& rule : kEchoes)
        if (rule.first == lastKind && rule.echo == kind) return true;
    return false;
}

// "0x" and the value in hexadecimal, at least digits digits.
std::wstring Hex(std::uint32_t value, int digits) {
    std::wstring text;
    // Goes from the highest four bits to the lowest and skips leading zeros until the last digits
    // places begin. Hex(0xFF, 6) skips shifts 28 and 24, prints from shift 20 on and gives
    // "0x0000FF"; a value that needs more places keeps them all.
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        if (digit != 0 || !text.empty() || shift < digits * 4) text += L"0123456789ABCDEF"[digit];
    }
    return L"0x" + text;
}

class NullRunLog final : public IRunLog {
public:
    void Started(const std::wstring&, const std::wstring&) override {}
    void SettingsRead(const RunSettings&, bool) override {}
    void PatientFolderNotCreated(const std::wstring&, std::uint32_t) override {}
    void Message(const std::wstring&, bool) override {}
    void WarningShown(const std::wstring&) override {}
    void ErrorShown(const std::wstring&) override {}
    void StatusChanged(Colour, const std::wstring&) override {}
    void ImageFiled(const std::wstring&, std::optional<std::uint64_t>) override {}
    void ImageKeptBack(const std::wstring&, std::optional<std::uint64_t>) override {}
    void ImageNotTold(const std::wstring&) override {}
    void ClosingDelayed(const std::wstring&) override {}
    void Closed(const std::wstring&) override {}
};

}  // namespace

IRunLog& NoRunLog() {
    // Made at the first call and kept until the program ends, so the reference may be held for the
    // whole run. It has no state, so all users can share it.
    static NullRunLog none;
    return none;
}

void SupportLog::Started(const std::wstring& commandLine, const std::wstring& version) {
    try {
        // Set before the old files are deleted: if the deletion throws, the log still has its
        // folder, and the start line below, in a try of its own, is still written.
        folder_ = output_.Folder();
        if (folder_.empty()) return;
        DeleteFilesPastKeeping(output_.Now());
    } catch (...) {
        // a log that cannot start leaves the program as it is
    }
    try {
        Write(L"start", L"version " + version + L", command line: " + LoggedCommandLine(commandLine));
    } catch (...) {
    }
}

void SupportLog::DeleteFilesPastKeeping(const LocalDateTime& now) {
    for (const std::wstring& name : output_.FileNames(folder_, std::wstring(kLogFilePattern))) {
        // A file that fits the pattern but whose name holds no readable date is left alone. The
        // path is folder_ + name, so folder_ has to end in a separator.
        const std::optional<CalendarDate> date = DateOfLogFileName(name);
        if (date && IsPastKeeping(*date, DateOf(now))) output_.Remove(folder_ + name);
    }
}

void SupportLog::SettingsRead(const RunSettings& settings, bool autoAcquire) {
    // Joining the strings can itself throw, before Write is entered; hence a try here and in the
    // other methods that build their text.
    try {
        Write(L"settings", L"PatientNr=" + std::to_wstring(settings.PatientNr) +
                               L" HostWnd=" + std::to_wstring(settings.HostWnd) + L" OutDir=" + settings.OutDir +
                               L" PatientDir=" + settings.PatientDir +
                               L" AutoAcquire=" + (autoAcquire ? L"TRUE" : L"FALSE"));
    } catch (...) {
    }
}

void SupportLog::PatientFolderNotCreated(const std::wstring& path, std::uint32_t error) {
    try {
        // The system's text is fetched only when there is a log to write it to; without a folder
        // Write drops the line anyway.
        const std::wstring reason = folder_.empty() ? std::wstring() : WithoutTrailingLineBreaks(output_.SystemErrorText(error));
        Write(L"patient folder not created", path + L": " + reason);
    } catch (...) {
    }
}

void SupportLog::Message(const std::wstring& text, bool isError) { Write(isError ? L"error" : L"message", text); }

void SupportLog::WarningShown(const std::wstring& text) { Write(L"warning box", text); }

void SupportLog::ErrorShown(const std::wstring& text) { Write(L"error box", text); }

void SupportLog::StatusChanged(Colour colour, const std::wstring& text) {
    try {
        // The line shows the colour, but the event is the bare text; with the colour in it, the
        // message line that follows would not be recognised as an echo.
        Write(L"status", Hex(colour, 6) + L" " + text, text);
    } catch (...) {
    }
}

void SupportLog::ImageFiled(const std::wstring& path, std::optional<std::uint64_t> size) {
    try {
        Write(L"filed", WithSize(path, size));
    } catch (...) {
    }
}

void SupportLog::ImageKeptBack(const std::wstring& path, std::optional<std::uint64_t> size) {
    try {
        Write(L"kept back", WithSize(path, size));
    } catch (...) {
    }
}

void SupportLog::ImageNotTold(const std::wstring& path) {
    try {
        Write(L"not told", path + L" (the next run for its patient folder announces it)");
    } catch (...) {
    }
}

void SupportLog::ClosingDelayed(const std::wstring& why) { Write(L"closing", why); }

void SupportLog::Closed(const std::wstring& how) { Write(L"close", how); }

void SupportLog::Write(std::wstring_view kind, std::wstring_view text, std::wstring_view event) noexcept {
    if (folder_.empty()) return;
    try {
        const bool echo = IsEcho(lastKind_, lastEvent_, kind, event);
        // An echo clears the memory, so it swallows one report only: status X, message X, message
        // X writes the status and the second message. The memory is set before the append, so a
        // line that could not be written still counts as the last event.
        lastKind_ = echo ? std::wstring() : std::wstring(kind);
        lastEvent_ = echo ? std::wstring() : std::wstring(event);
        if (echo) return;
        const LocalDateTime now = output_.Now();
        AppendWithinLimit(folder_ + DailyLogFileName(DateOf(now)), now,
                          FormatLogLine(now, output_.ProcessId(), kind, text));
    } catch (...) {
        // the job goes on without this line
    }
}

void SupportLog::AppendWithinLimit(const std::wstring& path, const LocalDateTime& now, const std::string& line) {
    // A size that cannot be had, as for a day's first line, counts as 0. A line that fills the
    // file exactly to the limit still goes in.
    const std::uint64_t size = output_.FileSize(path).value_or(0);
    if (size + line.size() <= kLogFileLimit) {
        output_.Append(path, line);
        return;
    }
    // Full: the first line that does not fit is replaced by the one that says so, once, whichever
    // process comes first (the file then ends with it).
    const std::string ending = Utf8FromWide(kLogFileFullText) + "\r\n";
    if (output_.LastBytes(path, ending.size()) == ending) return;
    // Appended without a look at the size, so the file may pass kLogFileLimit by up to the length
    // of this line.
    output_.Append(path, FormatLogLine(now, output_.ProcessId(), L"full", kLogFileFullText));
}

}  // namespace marvessa
