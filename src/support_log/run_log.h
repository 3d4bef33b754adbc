#pragma once
// What the program tells its support log about a run. The main form, the dialogs and the entry
// report through it; NoRunLog() is the one that writes nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "common/run_settings.h"
#include "platform/main_view.h"

namespace marvessa {

class IRunLog {
public:
    virtual ~IRunLog() = default;

    // Start-up: the whole command line and the program's version; the run settings once read.
    virtual void Started(const std::wstring& commandLine, const std::wstring& version) = 0;
    virtual void SettingsRead(const RunSettings& settings, bool autoAcquire) = 0;
    // The patient folder could not be made at start-up: error is the system's error code of the
    // creation, as the thread that made it met it.
    virtual void PatientFolderNotCreated(const std::wstring& path, std::uint32_t error) = 0;

    virtual void Message(const std::wstring& text, bool isError) = 0;  // every LogMessage line
    virtual void WarningShown(const std::wstring& text) = 0;           // a warning box
    virtual void ErrorShown(const std::wstring& text) = 0;             // the top-level error box
    virtual void StatusChanged(Colour colour, const std::wstring& text) = 0;
    // size: the filed image's, as its filing found it (so the log never asks the server itself).
    virtual void ImageFiled(const std::wstring& path, std::optional<std::uint64_t> size) = 0;
    // Taken, but not filed: it stays here. size: as the filing found it.
    virtual void ImageKeptBack(const std::wstring& path, std::optional<std::uint64_t> size) = 0;
    // Filed, and the host was not told in this run: the next run for its patient folder tells it.
    virtual void ImageNotTold(const std::wstring& path) = 0;
    virtual void ClosingDelayed(const std::wstring& why) = 0;  // the close waits, or stops waiting
    virtual void Closed(const std::wstring& how) = 0;  // how the program ended, once the host was told
};

IRunLog& NoRunLog();

}  // namespace marvessa
