/*
 * Answers the workstation check's questions with direct Windows calls and keeps no state between
 * them. Failures come back as values, not exceptions: an empty optional, string or list, a Windows
 * error code with 0 for success, or a cautious default. The registry questions share one lookup
 * that takes the bitness view as a parameter, so a process of either bitness can look at both
 * views. The process list compares user SIDs, so it names only the program's processes that run as
 * the caller's own user.
 */
#include "platform/win32/workstation_check/workstation_probe.h"

#include <windows.h>
#include <tlhelp32.h>
#include <userenv.h>

#include <cwchar>
#include <vector>

#include "platform/win32/support_log_output.h"
#include "platform/win32/unique_handle.h"

namespace marvessa::win32 {

namespace {

using UniqueRegistryKey = UniqueHandle<HKEY, RegCloseKey>;

// Without one of these flags a registry call uses the view of the calling process's own bitness,
// so the other view would go unseen.
REGSAM ViewFlag(Bitness view) { return view == Bitness::X64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// The default value of a key under Software\Classes in that view, the user's registration
// before the machine's (as COM merges them); environment variables expanded.
std::optional<std::wstring> ClassesValue(Bitness view, const std::wstring& subKey) {
    // The first root that has the key decides, even when its value is unusable. An empty string
    // thus means "registered without a usable value", while nullopt means that neither root could
    // be opened at this key.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, (L"Software\\Classes\\" + subKey).c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view),
                          &opened) != ERROR_SUCCESS)
            continue;
        const UniqueRegistryKey key(opened);
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::wstring();  // registered, but without a usable value
        // Registry strings may be stored without a terminating zero, so there is room for one more
        // character. A value of 10 bytes gets 6 characters, and the second query is offered 12
        // bytes.
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
            ERROR_SUCCESS)
            return std::wstring();
        // Cuts the value at its first zero, which drops the spare character and any stored
        // terminator.
        value.resize(wcsnlen(value.c_str(), value.size()));
        if (type == REG_EXPAND_SZ) {
            std::wstring expanded(32768, L'\0');
            const DWORD length = ExpandEnvironmentStringsW(value.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
            // The returned length counts the terminating zero, and one above the buffer's size
            // means the text did not fit. In that case, or on 0, the unexpanded value is kept.
            if (length > 0 && length <= expanded.size()) value.assign(expanded.c_str());
        }
        return value;
    }
    return std::nullopt;
}

// A local server's command line without its arguments: the quoted path, or the text up to the
// first blank.
std::wstring ProgramOf(const std::wstring& commandLine) {
    // For "C:\V\s.exe" -x in quotes as shown, the closing quote is at index 11, so 10 characters
    // from index 1 are taken: C:\V\s.exe. If the closing quote is missing, the count is huge and
    // substr gives the whole rest.
    if (!commandLine.empty() && commandLine[0] == L'"') return commandLine.substr(1, commandLine.find(L'"', 1) - 1);
    return commandLine.substr(0, commandLine.find(L' '));
}

// Returns the raw TOKEN_USER buffer, or an empty one on failure. The Sid pointer inside points
// into this same buffer, so the vector must outlive every use of the SID.
std::vector<BYTE> TokenUser(HANDLE process) {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return {};
    const UniqueKernelHandle token(opened);
    DWORD size = 0;
    // This call is expected to fail; it only delivers the size needed. The :: is required because
    // this function's name hides the enumerator.
    GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), ::TokenUser, user.data(), size, &size)) return {};
    return user;
}

// "040904b0": four hexadecimal digits, as a version resource names its string tables.
std::wstring Hex4(WORD value) {
    constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text(4, L'0');
    // Fills from the right, lowest four bits first: 0x0409 gives 9, 0, 4, 0 and so reads "0409".
    for (int i = 3; i >= 0; --i, value = static_cast<WORD>(value >> 4)) text[i] = digits[value & 0xF];
    return text;
}

}  // namespace

Bitness Win32WorkstationProbe::OwnBitness() { return sizeof(void*) == 8 ? Bitness::X64 : Bitness::X86; }

std::wstring Win32WorkstationProbe::OwnFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // Keeps the trailing backslash, so a file name can be added directly. If the name query fails,
    // the path is empty, rfind gives npos, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::string Win32WorkstationProbe::FileStart(const std::wstring& path, std::size_t count) {
    // Writing is not shared, so a file that another process holds open for writing cannot be
    // opened here and gives an empty result.
    const UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::string bytes(count, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(count), &read, nullptr)) return {};
    bytes.resize(read);
    return bytes;
}

std::optional<std::wstring> Win32WorkstationProbe::ClassServer(Bitness view, std::wstring_view classId) {
    const std::wstring key = L"CLSID\\" + std::wstring(classId);
    // An in-process server wins over a local one. Its value is returned as it stands, because it
    // is a DLL path; only the local server's value is a command line that may carry arguments. An
    // in-process key without a usable value also ends the search, with an empty string.
    if (auto server = ClassesValue(view, key + L"\\InprocServer32")) return server;
    if (auto server = ClassesValue(view, key + L"\\LocalServer32")) return ProgramOf(*server);
    return std::nullopt;
}

std::optional<std::wstring> Win32WorkstationProbe::ProgIdClass(Bitness view, std::wstring_view progId) {
    return ClassesValue(view, std::wstring(progId) + L"\\CLSID");
}

std::optional<std::wstring> Win32WorkstationProbe::VersionString(const std::wstring& path, std::wstring_view name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> info(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return std::nullopt;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translations, &length)) return std::nullopt;
    // The length is in bytes and each entry takes 4, so 8 bytes mean two translations. They are
    // tried in the resource's order, and the first whose string table has the name supplies the
    // text.
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        const Translation& translation = static_cast<const Translation*>(translations)[i];
        const std::wstring key = L"\\StringFileInfo\\" + Hex4(translation.language) + Hex4(translation.codePage) + L"\\" +
                                 std::wstring(name);
        void* value = nullptr;
        UINT characters = 0;
        // The value points into the info buffer, which goes when this method returns, so the text
        // is copied out.
        if (VerQueryValueW(info.data(), key.c_str(), &value, &characters) && value != nullptr)
            return std::wstring(static_cast<const wchar_t*>(value), wcsnlen(static_cast<const wchar_t*>(value), characters));
    }
    return std::nullopt;
}

std::uint32_t Win32WorkstationProbe::CreateFolder(const std::wstring& path) {
    // Only the last folder of the path is created. One that is already there is reported as
    // ERROR_ALREADY_EXISTS, not as success.
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : GetLastError();
}

std::uint32_t Win32WorkstationProbe::RemoveFolder(const std::wstring& path) {
    // Windows removes only an empty folder, so anything left inside makes this return an error
    // code.
    return RemoveDirectoryW(path.c_str()) ? 0 : GetLastError();
}

std::uint32_t Win32WorkstationProbe::WriteNewFile(const std::wstring& path, std::string_view bytes) {
    // CREATE_NEW makes the call fail when the name is taken, so an existing file is never
    // overwritten.
    const UniqueKernelHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return GetLastError();
    // A short write can succeed without setting an error, so it gets a code of its own; otherwise
    // 0 could pass for success.
    return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
}

std::vector<std::wstring> Win32WorkstationProbe::FolderNames(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find) return names;
    do {
        const std::wstring name = data.cFileName;
        // "." and ".." are listed as directories too and would otherwise count as subfolders.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find.get(), &data));
    return names;
}

std::optional<VolumeSpace> Win32WorkstationProbe::Space(const std::wstring& volumeRoot) {
    ULARGE_INTEGER freeToCaller{}, total{};
    if (!GetDiskFreeSpaceExW(volumeRoot.c_str(), &freeToCaller, &total, nullptr)) return std::nullopt;
    // The first number is what the caller may still use, which a disk quota can make smaller than
    // the volume's free space.
    return VolumeSpace{freeToCaller.QuadPart, total.QuadPart};
}

ProfileFate Win32WorkstationProbe::UserProfile() {
    DWORD type = 0;
    if (!GetProfileType(&type)) return ProfileFate::Unknown;
    // The type is a set of flags that can occur together, so the order of the tests decides:
    // temporary outranks mandatory, and mandatory outranks roaming.
    if (type & PT_TEMPORARY) return ProfileFate::Temporary;
    if (type & PT_MANDATORY) return ProfileFate::Mandatory;
    if (type & PT_ROAMING) {
        // "Delete cached copies of roaming profiles": the local copy goes at log-off.
        DWORD deleteCache = 0, size = sizeof(deleteCache);
        // A policy value that is missing, unreadable or not a DWORD counts as not set, and the
        // roaming profile is then reported as kept.
        if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Policies\\Microsoft\\Windows\\System", L"DeleteRoamingCache",
                         RRF_RT_REG_DWORD, nullptr, &deleteCache, &size) == ERROR_SUCCESS &&
            deleteCache != 0)
            return ProfileFate::DeletedAtLogOff;
    }
    return ProfileFate::Kept;
}

bool Win32WorkstationProbe::RunsAsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    // A filtered token (an administrator without elevation) has the group for denying only.
    BOOL member = FALSE;
    // The null token stands for the calling thread's own identity. If the check itself fails, the
    // answer is no.
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

std::wstring Win32WorkstationProbe::LogFolder() { return Win32SupportLogOutput().Folder(); }

std::vector<std::uint32_t> Win32WorkstationProbe::ProgramProcesses() {
    std::vector<std::uint32_t> ids;
    const std::vector<BYTE> ownUser = TokenUser(GetCurrentProcess());
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // Without the own user's SID there is nothing to compare with, so the list stays empty.
    if (!snapshot || ownUser.empty()) return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"MarvessaSironaSensor.exe") != 0) continue;
        const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;  // another user's
        const std::vector<BYTE> user = TokenUser(process.get());
        // A process whose token cannot be read is left out, since its user is unknown. Both
        // buffers are still alive here, as the SIDs lie inside them.
        if (!user.empty() && EqualSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid,
                                      reinterpret_cast<const TOKEN_USER*>(ownUser.data())->User.Sid))
            ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

}  // namespace marvessa::win32
