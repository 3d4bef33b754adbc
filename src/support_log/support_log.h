#pragma once
// The support log: one UTF-8 file a day in the user's log folder, to which every run of the
// program appends what it did (start, settings, messages, boxes, images, status changes, close),
// each line with date, time and process id. One event is one line: the message line that repeats
// a status change and the box that shows an error line again are not written a second time. Of
// the command line only the arguments the program reads are kept. A daily file stops growing
// at kLogFileLimit bytes with one last line that says so. Files past keeping are deleted at
// start. Writing it never disturbs the job: every failure, of any kind, is swallowed. It never
// looks at an image itself (a server may hold the window's thread): the sizes come with the events.
#include <string>

#include "platform/support_log_output.h"
#include "support_log/run_log.h"

namespace marvessa {

class SupportLog final : public IRunLog {
public:
    explicit SupportLog(ISupportLogOutput& output) : output_(output) {}

    // Asks for the folder, deletes the daily files past keeping and writes the start line.
    void Started(const std::wstring& commandLine, const std::wstring& version) override;
    void SettingsRead(const RunSettings& settings, bool autoAcquire) override;
    void PatientFolderNotCreated(const std::wstring& path, std::uint32_t error) override;
    void Message(const std::wstring& text, bool isError) override;
    void WarningShown(const std::wstring& text) override;
    void ErrorShown(const std::wstring& text) override;
    void StatusChanged(Colour colour, const std::wstring& text) override;
    void ImageFiled(const std::wstring& path, std::optional<std::uint64_t> size) override;
    void ImageKeptBack(const std::wstring& path, std::optional<std::uint64_t> size) override;
    void ImageNotTold(const std::wstring& path) override;
    void ClosingDelayed(const std::wstring& why) override;
    void Closed(const std::wstring& how) override;

private:
    // Writes one line unless it repeats the event of the line before (see kEchoes); event is
    // the event's own text, without what the line adds to it.
    void Write(std::wstring_view kind, std::wstring_view text, std::wstring_view event) noexcept;
    void Write(std::wstring_view kind, std::wstring_view text) noexcept { Write(kind, text, text); }
    void AppendWithinLimit(const std::wstring& path, const LocalDateTime& now, const std::string& line);
    void DeleteFilesPastKeeping(const LocalDateTime& now);

    ISupportLogOutput& output_;
    std::wstring folder_;  // empty: no log
    std::wstring lastKind_, lastEvent_;
};

}  // namespace marvessa
