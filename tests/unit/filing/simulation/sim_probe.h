/*
 * Answers the probe interface from a simulated disc that it reads but doesn't own. The folder and
 * process lists are taken from the disc at each call, so they follow what the runs have done to it
 * so far; the remaining answers are constants. It keeps no state of its own, so its calls may come
 * in any order.
 */
#pragma once
// The workstation check's view of the simulated machine: what it needs to list the unfiled
// folder (its folders, the program's running copies); nothing else of the machine is asked.
#include <algorithm>
#include <string>
#include <vector>

#include "filing/simulation/sim_disc.h"
#include "filing/simulation/sim_files.h"
#include "platform/workstation_probe.h"

namespace marvessa::sim {

class SimProbe final : public IWorkstationProbe {
public:
    explicit SimProbe(const SimDisc& disc) : disc_(disc) {}

    Bitness OwnBitness() override { return Bitness::X64; }
    std::wstring OwnFolder() override { return L"C:\\Program Files\\Marvessa\\"; }
    std::string FileStart(const std::wstring&, std::size_t) override { return {}; }
    std::optional<std::wstring> ClassServer(Bitness, std::wstring_view) override { return std::nullopt; }
    std::optional<std::wstring> ProgIdClass(Bitness, std::wstring_view) override { return std::nullopt; }
    std::optional<std::wstring> VersionString(const std::wstring&, std::wstring_view) override { return std::nullopt; }
    // The three calls that would change the machine return 5 and leave the disc as it was.
    std::uint32_t CreateFolder(const std::wstring&) override { return 5; }
    std::uint32_t RemoveFolder(const std::wstring&) override { return 5; }
    std::uint32_t WriteNewFile(const std::wstring&, std::string_view) override { return 5; }
    // Splits the pattern at its last backslash, which it must contain: "C:\A\run*" lists "C:\A"
    // with the mask "run*". Wildcards therefore count only in the last part.
    std::vector<std::wstring> FolderNames(const std::wstring& pattern) override {
        const std::size_t slash = pattern.rfind(L'\\');
        const std::wstring folder = pattern.substr(0, slash);
        const std::wstring mask = FoldName(pattern.substr(slash + 1));
        std::vector<std::wstring> names;
        // Files are dropped by the directory check. Folding serves the comparison alone; the names
        // go back as the disc gives them.
        for (const std::wstring& name : disc_.NamesIn(folder))
            if (disc_.HasDirectory(folder + L"\\" + name) && MatchesWildcard(mask, FoldName(name))) names.push_back(name);
        return names;
    }
    std::optional<VolumeSpace> Space(const std::wstring&) override { return std::nullopt; }
    ProfileFate UserProfile() override { return ProfileFate::Kept; }
    bool RunsAsAdministrator() override { return false; }
    std::wstring LogFolder() override { return {}; }
    std::vector<std::uint32_t> ProgramProcesses() override {
        std::vector<std::uint32_t> running;
        for (const auto& [pid, start] : disc_.running) running.push_back(pid);
        return running;
    }

private:
    // Must outlive the probe.
    const SimDisc& disc_;
};

}  // namespace marvessa::sim
