#pragma once
// The workstation check's questions to Windows: the registry in either view (KEY_WOW64_32KEY,
// KEY_WOW64_64KEY), files' version resources, plain file calls, free space, the user's profile and token, and the
// process list.
#include "platform/workstation_probe.h"

namespace marvessa::win32 {

class Win32WorkstationProbe final : public IWorkstationProbe {
public:
    Bitness OwnBitness() override;
    std::wstring OwnFolder() override;
    std::string FileStart(const std::wstring& path, std::size_t count) override;
    std::optional<std::wstring> ClassServer(Bitness view, std::wstring_view classId) override;
    std::optional<std::wstring> ProgIdClass(Bitness view, std::wstring_view progId) override;
    std::optional<std::wstring> VersionString(const std::wstring& path, std::wstring_view name) override;
    std::uint32_t CreateFolder(const std::wstring& path) override;
    std::uint32_t RemoveFolder(const std::wstring& path) override;
    std::uint32_t WriteNewFile(const std::wstring& path, std::string_view bytes) override;
    std::vector<std::wstring> FolderNames(const std::wstring& pattern) override;
    std::optional<VolumeSpace> Space(const std::wstring& volumeRoot) override;
    ProfileFate UserProfile() override;
    bool RunsAsAdministrator() override;
    std::wstring LogFolder() override;
    std::vector<std::uint32_t> ProgramProcesses() override;
};

}  // namespace marvessa::win32
