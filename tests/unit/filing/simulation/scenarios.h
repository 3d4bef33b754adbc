#pragma once
// Schedules built by hand: the ten ways of losing, doubling, misfiling or misordering an image, or
// of leaving it where the temporary directory's clean-up deletes it, that were found in the
// filing, each as the world does it, and a builder for such schedules.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filing/simulation/schedule.h"
#include "filing/simulation/simulation.h"

namespace marvessa::sim {

// The destination most schedules use: patient 12 on the practice's share.
extern const std::wstring kPractice;

class ScheduleBuilder {
public:
    explicit ScheduleBuilder(std::string name);
    ScheduleBuilder& TempPath(std::wstring path);
    ScheduleBuilder& EarlierImagesShown();
    // The run's number (0, 1, ... in the order started).
    int Start(std::uint32_t pid, const std::wstring& outDir, std::int32_t patient, bool overlap = false);
    ScheduleBuilder& Export(int run, bool tell = true, bool overlap = false);
    ScheduleBuilder& Retry(int run, bool tell = true, bool overlap = false);
    ScheduleBuilder& Events(int run);
    ScheduleBuilder& Close(int run, bool overlap = false);
    ScheduleBuilder& Wait(std::uint64_t ms);
    ScheduleBuilder& Outage(const std::wstring& volume, std::uint64_t ms, std::uint32_t code = 64, std::uint64_t after = 0);
    ScheduleBuilder& DoneButReportedFailed(int run, CallMatch match, std::uint32_t code, std::uint64_t outageMs, int nth = 1);
    ScheduleBuilder& Scanner(const std::wstring& folder, const std::wstring& nameContains, std::uint64_t holdMs,
                             std::uint64_t forMs, bool exclusive = false);
    ScheduleBuilder& Hold(const std::wstring& folder, const std::wstring& nameContains, std::uint64_t holdMs,
                          bool exclusive = false);
    ScheduleBuilder& DiscFull(const std::wstring& volume, std::uint64_t ms, bool exportsOnly);
    ScheduleBuilder& KillAt(int run, CallMatch match, KillMode mode);
    ScheduleBuilder& KillAfter(int run, std::uint64_t calls, KillMode mode);
    ScheduleBuilder& SwitchAfter(int run, CallMatch match, int other);
    ScheduleBuilder& Place(const std::wstring& path, const std::string& marker);
    ScheduleBuilder& Plant(const std::wstring& path, int image, bool cut = false);
    Schedule Done() const { return schedule_; }

private:
    Step& Add(StepKind kind, int run = -1);
    Schedule schedule_;
    int runs_ = 0;
};

// A hand-built schedule and the faults it must meet: a scenario whose faults no longer take
// effect (the program changed its calls) says so instead of passing.
struct Scenario {
    Schedule schedule;
    std::string what;  // the fault it shows, in a line
    int kills = 0;
    int unknownOutcomes = 0;
    int heldRefusals = 0;
    int networkErrors = 0;
    int switches = 0;
    // Empty when each fault took effect; else which did not.
    std::string FaultsNotMet(const Outcome& outcome) const;
};

std::vector<Scenario> Scenarios();
std::optional<Scenario> FindScenario(const std::string& name);

}  // namespace marvessa::sim
