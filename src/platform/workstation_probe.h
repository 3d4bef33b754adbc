#pragma once
// What the workstation check asks of the machine beyond the file operations of IFileSystem:
// its own build and folder, the COM registration in each registry view, folders and files made
// and removed, free space, the support log's folder and the program's other running copies.
// Windows: registry views, Win32 file calls, the process list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marvessa {

enum class Bitness { X86, X64 };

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

    // Each gives 0 on success, else the system's error code.
    virtual std::uint32_t CreateFolder(const std::wstring& path) = 0;
    virtual std::uint32_t RemoveFolder(const std::wstring& path) = 0;
    virtual std::uint32_t WriteNewFile(const std::wstring& path, std::string_view bytes) = 0;  // never replaces

    // Bytes free for this user on the volume of path; none when it cannot be read.
    virtual std::optional<std::uint64_t> FreeBytes(const std::wstring& path) = 0;

    // The support log's folder, ending in "\" (see ISupportLogOutput::Folder); empty when none.
    virtual std::wstring LogFolder() = 0;

    // Process ids of this user's running copies of the program (MarvessaSironaSensor.exe).
    virtual std::vector<std::uint32_t> ProgramProcesses() = 0;
};

}  // namespace marvessa
