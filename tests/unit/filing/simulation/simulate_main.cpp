// The filing's simulation from the command line (./dev simulate):
//   simulate [--seeds N] [--first S] [--jobs J] [--all]
//                                                 N explored seeds from S on (default 1000 from 1),
//                                                 side by side; --all lists every failed seed
//   simulate --seed S [--trace]                   one seed, with its whole report
//   simulate --scenario NAME [--trace]            one hand-built scenario, with its report
//   simulate --scenarios                          the hand-built scenarios, a line each
// Exit code 1 when any schedule failed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filing/simulation/explorer.h"
#include "filing/simulation/scenarios.h"
#include "filing/simulation/sim_text.h"
#include "filing/simulation/simulation.h"

using namespace marvessa::sim;

namespace {

// Returns 2, so a caller can tell a wrong command line from a failed schedule, which gives 1.
int Usage() {
    std::cerr << "usage: simulate [--seeds N] [--first S] [--jobs J] [--all] | --seed S [--trace] | --scenario NAME [--trace] | --scenarios\n";
    return 2;
}

// Takes the schedule by value, so that tracing can be switched on without touching the scenario's
// own copy. The scenario is null for an explored seed, which has no list of faults it must meet.
int ShowOne(Schedule schedule, bool trace, const Scenario* scenario) {
    schedule.tracing = trace;
    const Outcome outcome = Simulate(schedule);
    std::cout << Utf8(outcome.report);
    if (scenario) {
        // A scenario whose faults never took effect has tested nothing, so it counts as failed
        // even when the outcome itself is good: it prints the missing faults, no "passed", and
        // returns 1.
        const std::string missing = scenario->FaultsNotMet(outcome);
        if (!missing.empty()) std::cout << "the scenario's faults were not all met (" << missing << ")\n";
        if (!outcome.Failed() && missing.empty()) std::cout << "passed\n";
        return outcome.Failed() || !missing.empty() ? 1 : 0;
    }
    if (!outcome.Failed()) std::cout << "passed\n";
    return outcome.Failed() ? 1 : 0;
}

int RunScenarios() {
    int failed = 0;
    for (const Scenario& scenario : Scenarios()) {
        const Outcome outcome = Simulate(scenario.schedule);
        const std::string missing = scenario.FaultsNotMet(outcome);
        // The same rule as in ShowOne. Both reasons can be printed for one scenario, but it adds
        // only one to the failed count.
        const bool bad = outcome.Failed() || !missing.empty();
        failed += bad ? 1 : 0;
        std::cout << (bad ? "FAILED  " : "passed  ") << scenario.schedule.name;
        if (outcome.Failed()) {
            std::string kinds;
            for (const std::string& kind : outcome.Kinds()) kinds += (kinds.empty() ? "" : ", ") + kind;
            std::cout << " [" << kinds << "]\n        " << Utf8(outcome.Worst().text);
        }
        if (!missing.empty()) std::cout << " (faults not met: " << missing << ")";
        std::cout << "\n";
    }
    std::cout << Scenarios().size() << " scenarios, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

// What is kept of an outcome until printing, so that whole reports needn't stay in memory for each
// seed. The kinds and the text stay empty for a seed that passed.
struct SeedResult {
    bool failed = false;
    std::vector<std::string> kinds;
    std::string first;
};

// Runs the seeds on several threads but prints only after all have ended, in seed order, so the
// list of failures doesn't depend on the number of jobs or their timing. Explore and Simulate are
// called from many threads at once and so must not share unguarded state.
int RunSeeds(std::uint64_t first, std::uint64_t count, unsigned jobs, bool all) {
    std::vector<SeedResult> results(count);
    std::atomic<std::uint64_t> next{0};
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            // fetch_add gives each index out once, so a slow seed holds up only its own worker.
            // With 3 seeds and 2 jobs, indexes 0 to 2 are worked on, then each worker draws 3 or 4
            // and stops.
            for (std::uint64_t i; (i = next.fetch_add(1)) < count;) {
                const Outcome outcome = Simulate(Explore(first + i));
                // No lock is needed: the vector has its full size before the threads start, and
                // each slot is written by the one worker that drew its index.
                SeedResult& result = results[i];
                result.failed = outcome.Failed();
                if (!result.failed) continue;
                result.kinds = outcome.Kinds();
                result.first = outcome.Worst().kind + ": " + Utf8(outcome.Worst().text);
            }
        });
    }
    // Joining also makes the workers' writes visible to the loop below.
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    std::uint64_t failed = 0;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> byKind;  // kind -> (seeds, first seed)
    for (std::uint64_t i = 0; i < count; ++i) {
        const SeedResult& result = results[i];
        if (!result.failed) continue;
        // Here failed still counts only the earlier failures, so 20 are listed. Later ones are
        // still counted and enter the table by kind: 25 failures give 20 entries and "... and 5
        // more".
        if (failed < 20 || all) {
            std::string kinds;
            for (const std::string& kind : result.kinds) kinds += (kinds.empty() ? "" : ", ") + kind;
            std::cout << "seed " << first + i << " FAILED [" << kinds << "]: " << result.first
                      << "\n    replay: ./dev simulate --seed " << first + i << "\n";
        }
        ++failed;
        for (const std::string& kind : result.kinds) {
            // try_emplace leaves an existing entry alone, and seeds come in ascending order, so
            // the second number stays the lowest seed. If seeds 7 and 12 fail with one kind, its
            // entry is (2, 7). A seed with two kinds counts under both.
            auto& entry = byKind.try_emplace(kind, 0, first + i).first->second;
            ++entry.first;
        }
    }
    if (failed > 20 && !all) std::cout << "... and " << failed - 20 << " more failed seeds\n";
    if (!byKind.empty()) {
        std::cout << "failures by kind (seeds, first seed):\n";
        for (const auto& [kind, entry] : byKind)
            std::cout << "  " << kind << ": " << entry.first << " (seed " << entry.second << ")\n";
    }
    char timing[128];
    // The rate is elapsed time over all jobs together, not time per thread: 500 seeds in 2 s give
    // 4.00 s per 1000. The test on count avoids a division by zero.
    std::snprintf(timing, sizeof timing, "%.1f s, %.2f s per 1000 seeds on %u jobs", seconds,
                  count ? seconds * 1000.0 / static_cast<double>(count) : 0.0, jobs);
    std::cout << count << " seeds (" << first << " to " << first + count - 1 << ") in " << timing << ": " << failed
              << " failed\n";
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::uint64_t seeds = 1000, first = 1;
    // hardware_concurrency may return 0 when the number is unknown.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool trace = false;
    std::string seed, scenario;
    bool scenarios = false;
    bool all = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Moves i on to the option's value, so the loop doesn't read that value as an option. At
        // the end of the line it gives an empty string, which strtoull turns into 0.
        const auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (args[i] == "--seeds") {
            seeds = std::strtoull(value().c_str(), nullptr, 10);
        } else if (args[i] == "--first") {
            first = std::strtoull(value().c_str(), nullptr, 10);
        } else if (args[i] == "--jobs") {
            // At least one job, since with none no seed would run and the untouched results would
            // all read as passed.
            jobs = std::max(1u, static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10)));
        } else if (args[i] == "--seed") {
            seed = value();
        } else if (args[i] == "--scenario") {
            scenario = value();
        } else if (args[i] == "--scenarios") {
            scenarios = true;
        } else if (args[i] == "--all") {
            all = true;
        } else if (args[i] == "--trace") {
            trace = true;
        } else if (!args[i].empty() && std::all_of(args[i].begin(), args[i].end(), ::isdigit)) {
            // A bare number is a seed count: "simulate 500" equals "simulate --seeds 500".
            seeds = std::strtoull(args[i].c_str(), nullptr, 10);
        } else {
            return Usage();
        }
    }
    // One mode runs, in this order: a seed, a scenario, all scenarios, otherwise the range of
    // seeds. The seed is kept as text until here so that seed 0 differs from no seed given.
    if (!seed.empty()) return ShowOne(Explore(std::strtoull(seed.c_str(), nullptr, 10)), trace, nullptr);
    if (!scenario.empty()) {
        const std::optional<Scenario> found = FindScenario(scenario);
        if (!found) {
            std::cerr << "no scenario " << scenario << "; they are:\n";
            for (const Scenario& known : Scenarios()) std::cerr << "  " << known.schedule.name << "\n";
            return 2;
        }
        // The pointer is into found, which lives until ShowOne has returned.
        return ShowOne(found->schedule, trace, &*found);
    }
    if (scenarios) return RunScenarios();
    return RunSeeds(first, seeds, jobs, all);
}
