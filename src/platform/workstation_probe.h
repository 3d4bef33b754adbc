#pragma once
// What the workstation check asks of the machine beyond the file operations of IFileSystem:
// its own build and folder, the COM registration in each registry view, folders and files made
// and removed, free space, the user's profile and rights, the support log's folder and the
// program's other running copies. Windows: registry views, Win32 file calls, the user profile
// service, the process list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marvessa {

enum class Bitness { X86, X64 };

// A volume's space as Windows reports it. Some file servers report 0 for both.
struct VolumeSpace {
    std::uint64_t freeBytes = 0;  // free for this user
    std::uint64_t totalBytes = 0;
};

// What becomes of the user's profile, with %LOCALAPPDATA% and %TEMP% in it, at log-off.
enum class ProfileFate {
    Kept,             // a local or roaming profile that stays on the machine
    Temporary,        // Windows could not load the user's own: deleted at log-off
    Mandatory,        // its changes are discarded at log-off
    DeletedAtLogOff,  // a roaming profile whose local copy a policy deletes at log-off
    Unknown,
};

class IWorkstationProbe {
public:
    virtual ~IWorkstationProbe() = default;

    virtual Bitness OwnBitness() = 0;
    // The folder the check runs from, ending in "\".
    virtual std::wstring OwnFolder() = 0;

    // Up to count bytes from the file's start; empty when it cannot be read.
    virtual std::string FileStart(const std::wstring& path, std::size_t count) = 0;

    // In the registry view of the given bitness: the server file of a class id ("{...}"), from
    // InprocServer32 or else LocalServer32, environment variables expanded and a local server's
    // arguments dropped; none when the class is not registered there.
    virtual std::optional<std::wstring> ClassServer(Bitness view, std::wstring_view classId) = 0;
    // The class id ("{...}") that a ProgID names in that view; none when it is not registered.
    virtual std::optional<std::wstring> ProgIdClass(Bitness view, std::wstring_view progId) = 0;
    // A string of the file's version resource (StringFileInfo, any of its languages), such as
    // "FileDescription"; none when the file has no version resource or no string of that name.
    virtual std::optional<std::wstring> VersionString(const std::wstring& path, std::wstring_view name) = 0;

    // Each gives 0 on success, else the system's error code.
    virtual std::uint32_t CreateFolder(const std::wstring& path) = 0;
    virtual std::uint32_t RemoveFolder(const std::wstring& path) = 0;
    virtual std::uint32_t WriteNewFile(const std::wstring& path, std::string_view bytes) = 0;  // never replaces

    // Names of the folders that match the wildcard pattern ("D:\Xray\~Check*").
    virtual std::vector<std::wstring> FolderNames(const std::wstring& pattern) = 0;

    // The space of the volume whose root is given ("C:\", "\\server\share\"); none when it
    // cannot be read.
    virtual std::optional<VolumeSpace> Space(const std::wstring& volumeRoot) = 0;

    virtual ProfileFate UserProfile() = 0;

    // Whether the check runs with an administrator's rights (elevated); what it can write then
    // says nothing of what an ordinary user can.
    virtual bool RunsAsAdministrator() = 0;

    // The support log's folder, ending in "\" (see ISupportLogOutput::Folder); empty when none.
    virtual std::wstring LogFolder() = 0;

    // Process ids of this user's running copies of the program (MarvessaSironaSensor.exe).
    virtual std::vector<std::uint32_t> ProgramProcesses() = 0;
};

}  // namespace marvessa
