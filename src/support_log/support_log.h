#pragma once
// The support log: one UTF-8 file a day in the user's log folder, to which every run of the
// program appends what it did (start, settings, messages, boxes, images, status changes, close),
// each line with date, time and process id. Files past keeping are deleted at start. Writing
// it never disturbs the job: every failure, of any kind, is swallowed.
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
    void Message(const std::wstring& text, bool isError) override;
    void WarningShown(const std::wstring& text) override;
    void ErrorShown(const std::wstring& text) override;
    void StatusChanged(Colour colour, const std::wstring& text) override;
    void ImageFiled(const std::wstring& path) override;
    void ImageKeptBack(const std::wstring& path) override;
    void Closed() override;

private:
    void Write(std::wstring_view kind, std::wstring_view text) noexcept;
    void DeleteFilesPastKeeping(const LocalDateTime& now);
    std::wstring WithSize(const std::wstring& path);

    ISupportLogOutput& output_;
    std::wstring folder_;  // empty: no log
};

}  // namespace marvessa
