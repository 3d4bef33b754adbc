#pragma once
// The simulator's script (the file SENSOR_SIM_SCRIPT names), parsed: the status answers, the
// scripted failures and the delays. One directive per line; blank lines and # comments skipped.
//   status 7 7 5 7      answers of successive GetImageStatus calls; 7*20 repeats a value
//   fail <Method> <text>       every call of Method fails with that description
//   fail <Method>#<n> <text>   only its n-th call (from 1) fails
//   delay <Method> <ms>        the call sleeps that long before answering
//   pause-after-export <ms>    Slot83 sleeps that long after the file is written, before answering
//   pump <Method> <ms>         the call runs a message loop of its own that long, as a modal
//                              dialog does (AcquireImage and ShowPropertiesDialog)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marvessa::sensorsim {

struct StatusRun {
    std::int32_t value = 0;
    std::uint64_t count = 0;
};

struct FailRule {
    std::wstring method;
    std::uint64_t callNumber = 0;  // 0: every call
    std::wstring description;
};

struct DelayRule {
    std::wstring method;
    std::uint32_t milliseconds = 0;
};

struct PumpRule {
    std::wstring method;
    std::uint32_t milliseconds = 0;
};

struct ScriptRules {
    std::vector<StatusRun> statuses;
    std::vector<FailRule> failures;
    std::vector<DelayRule> delays;
    std::uint32_t pauseAfterExport = 0;
    std::vector<PumpRule> pumps;
    std::vector<std::wstring> ignoredLines;  // lines that are no valid directive

    // The answer of the call at position (from 0): the list in order, then its last value forever.
    std::int32_t StatusAt(std::uint64_t position) const;
    // The description of the failure scripted for that call of method (callNumber from 1), if any.
    std::optional<std::wstring> FailureFor(const std::wstring& method, std::uint64_t callNumber) const;
    std::uint32_t DelayFor(const std::wstring& method) const;
    std::uint32_t PumpFor(const std::wstring& method) const;  // 0: no message loop
};

ScriptRules ParseScript(const std::wstring& text);

// The method names the script and the trace use.
bool IsKnownMethod(const std::wstring& name);

}  // namespace marvessa::sensorsim
