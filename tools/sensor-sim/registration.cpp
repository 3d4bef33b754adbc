// Self-registration. DllRegisterServer (regsvr32) registers machine-wide under
// HKLM\Software\Classes, which is what Wine's COM reads; DllInstall(TRUE, L"user") registers
// under HKCU\Software\Classes for a user without administrator rights on Windows.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "ids.h"
#include "server.h"

namespace marvessa::sensorsim {
namespace {

struct ClassEntry {
    const CLSID& clsid;
    const wchar_t* description;
    const wchar_t* progId;  // null: none
};

const ClassEntry kClasses[] = {
    {kClsidAcquireCtrl, L"Sensor simulator acquisition control", nullptr},
    {kClsidDataFactory, L"Sensor simulator image data factory", L"CDRData.CDRDataFactory"},
    {kClsidViewSetItem, L"Sensor simulator view-set item", L"CDRData.CDRViewSetItem"},
};

// The braced form is 38 characters plus the terminator, 39 in all, so the buffer of 40 holds it
// and the result needs no check.
std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Asks for the DLL's path with a growing buffer, since the path may be longer than MAX_PATH. An
// empty string means the call failed, and Register then reads GetLastError.
std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A truncated path returns the full buffer size: 260 from a buffer of 260 means cut off,
        // so the buffer grows to 520 and the call is repeated. Only a smaller length is a complete
        // path.
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

// Creates the key, with missing parents, or opens it if it exists, then writes one string. A null
// name writes the key's default value.
LSTATUS SetValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                     &handle, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The size is in bytes and must include the terminator: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status;
}

// Deletes key with everything below it; a key that is not there is no error.
LSTATUS DeleteTree(HKEY root, const std::wstring& key) {
    LSTATUS status = RegDeleteTreeW(root, key.c_str());
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(root, key.c_str());  // where the tree call left the key
    // Not found counts as success both for a key that was absent from the start and for one the
    // tree call already removed.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// Stops at the first failing entry and leaves what was written before it. Running it again
// overwrites the same values.
HRESULT Register(HKEY root) {
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    for (const ClassEntry& entry : kClasses) {
        const std::wstring clsid = GuidText(entry.clsid);
        const std::wstring clsidKey = L"Software\\Classes\\CLSID\\" + clsid;
        LSTATUS status = SetValue(root, clsidKey, nullptr, entry.description);
        if (status == ERROR_SUCCESS) status = SetValue(root, clsidKey + L"\\InprocServer32", nullptr, path);
        // COM reads this value to choose the apartment for the objects; Apartment keeps them on
        // single-threaded apartment threads. Each write runs only while status is still success,
        // so the first error is the one returned.
        if (status == ERROR_SUCCESS)
            status = SetValue(root, clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        if (entry.progId != nullptr) {
            // The link goes both ways: the class key names the ProgID, and the ProgID key leads
            // back to the class.
            const std::wstring progIdKey = std::wstring(L"Software\\Classes\\") + entry.progId;
            if (status == ERROR_SUCCESS) status = SetValue(root, clsidKey + L"\\ProgID", nullptr, entry.progId);
            if (status == ERROR_SUCCESS) status = SetValue(root, progIdKey, nullptr, entry.description);
            if (status == ERROR_SUCCESS) status = SetValue(root, progIdKey + L"\\CLSID", nullptr, clsid);
        }
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

// Carries on after a failed entry so that the others are still removed; if several fail, the last
// error is returned.
HRESULT Unregister(HKEY root) {
    HRESULT result = S_OK;
    for (const ClassEntry& entry : kClasses) {
        LSTATUS status = DeleteTree(root, L"Software\\Classes\\CLSID\\" + GuidText(entry.clsid));
        if (status == ERROR_SUCCESS && entry.progId != nullptr) {
            status = DeleteTree(root, std::wstring(L"Software\\Classes\\") + entry.progId);
        }
        if (status != ERROR_SUCCESS) result = HRESULT_FROM_WIN32(status);
    }
    return result;
}

}  // namespace
}  // namespace marvessa::sensorsim

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return marvessa::sensorsim::Register(HKEY_LOCAL_MACHINE);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return marvessa::sensorsim::Unregister(HKEY_LOCAL_MACHINE);
}

// cmdLine L"user" works on HKEY_CURRENT_USER; anything else (or none) machine-wide.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR cmdLine) {
    // The null test must come first, because _wcsicmp needs a real string. Case is ignored, so
    // L"User" also selects the current user.
    const HKEY root = cmdLine != nullptr && _wcsicmp(cmdLine, L"user") == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    return install ? marvessa::sensorsim::Register(root) : marvessa::sensorsim::Unregister(root);
}
