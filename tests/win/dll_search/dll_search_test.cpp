// Both programs keep the current directory out of the DLL search, and keep PATH in it. The host
// starts the program in a folder of its choosing (often a share users can write): a DLL that
// an in-process component asks for by bare name must never come from there. The simulator
// stands in for such a component (SENSOR_SIM_LOAD_LIBRARY); the planted DLL lies both in the
// current directory and in a folder on PATH, so the one that gets loaded shows the search order:
// the current directory comes before PATH in Windows' default order and must have gone. What
// loads before either program can change the search, its imports, comes from the system folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kPlantedName[] = L"marvessa-planted.dll";

// The test's current directory for as long as the object lives; the processes it starts
// inherit it.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::wstring& folder) {
        previous_.resize(32768);
        previous_.resize(GetCurrentDirectoryW(static_cast<DWORD>(previous_.size()), previous_.data()));
        EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    }
    ~ScopedCurrentDirectory() { SetCurrentDirectoryW(previous_.c_str()); }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::wstring previous_;
};

std::wstring EnvironmentValue(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

std::wstring PlantedSource() { return BuildDir() + L"\\bin\\dll-search\\" + kPlantedName; }

bool TraceHas(const std::wstring& trace, const std::wstring& text) {
    if (!FileExists(trace)) return false;
    for (const std::wstring& line : ReadUtf8Lines(trace))
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

class DllSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FileExists(PlantedSource())) << ToUtf8(PlantedSource());
        ASSERT_FALSE(FileExists(BinPath(kPlantedName))) << "the planted DLL must not lie beside the programs";
        ASSERT_TRUE(CopyFileW(PlantedSource().c_str(), Planted(current_).c_str(), TRUE));
        ASSERT_TRUE(CopyFileW(PlantedSource().c_str(), Planted(onPath_).c_str(), TRUE));
        CreateDirectoryW(images_.File(L"Xray").c_str(), nullptr);
    }

    static std::wstring Planted(const TempFolder& folder) { return folder.File(kPlantedName); }
    static bool Loaded(const TempFolder& folder) { return FileExists(Planted(folder) + L".loaded"); }
    std::wstring Trace() const { return work_.File(L"trace.txt"); }
    std::wstring OutDir() const { return images_.File(L"Xray") + L"\\"; }

    // Starts program in the planted current directory, with the planted DLL's other folder on
    // PATH, and ends it once the simulator has asked for the DLL.
    void RunUntilTheDllWasAskedFor(const std::wstring& program, const std::vector<std::wstring>& arguments) {
        const ScopedVariable path(L"PATH", onPath_.Path() + L";" + EnvironmentValue(L"PATH"));
        const ScopedVariable load(L"SENSOR_SIM_LOAD_LIBRARY", kPlantedName);
        const ScopedVariable trace(L"SENSOR_SIM_TRACE", Trace());
        const ScopedVariable appData(L"LOCALAPPDATA", work_.Path());
        const ScopedVariable tmp(L"TMP", work_.Path());
        const ScopedVariable temp(L"TEMP", work_.Path());
        const ScopedCurrentDirectory inPlantedFolder(current_.Path());
        ChildProcess child = ChildProcess::Start(program, arguments);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!TraceHas(Trace(), L"load ") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        child.Terminate();
    }

    void ExpectLoadedFromPathNotFromTheCurrentDirectory() {
        EXPECT_TRUE(TraceHas(Trace(), L"load " + std::wstring(kPlantedName) + L" from ")) << "the simulator never asked";
        EXPECT_FALSE(Loaded(current_)) << "loaded from the current directory";
        EXPECT_TRUE(Loaded(onPath_)) << "not loaded from PATH";
        EXPECT_TRUE(TraceHas(Trace(), L"from " + Planted(onPath_)));
    }

    TempFolder current_{L"dll-search-current"};
    TempFolder onPath_{L"dll-search-path"};
    TempFolder work_{L"dll-search-work"};
    TempFolder images_{L"dll-search-images"};
};

TEST_F(DllSearch, TheProgramNeverLoadsADllFromTheCurrentDirectory) {
    RunUntilTheDllWasAskedFor(ProgramPath(), {L"PNR=12", L"OUTDIR=" + OutDir()});
    ExpectLoadedFromPathNotFromTheCurrentDirectory();
}

TEST_F(DllSearch, TheWorkstationCheckNeverLoadsADllFromTheCurrentDirectory) {
    RunUntilTheDllWasAskedFor(BinPath(L"MarvessaSironaSensorCheck.exe"), {L"PNR=12", L"OUTDIR=" + OutDir()});
    ExpectLoadedFromPathNotFromTheCurrentDirectory();
}

// The DLLs a program imports are loaded before its first line runs, before it can change the
// search: each must be one of the system's own (found in the system folder, which Windows
// searches before the current directory), and none may be delay-loaded (loaded later by name,
// wherever the search then points).
std::vector<std::string> ImportedDlls(const std::wstring& program, bool& delayLoads) {
    const HMODULE mapped = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    EXPECT_NE(mapped, nullptr) << ToUtf8(program);
    if (mapped == nullptr) return {};
    // The handle of a module mapped as a resource has its low bits set.
    const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~ULONG_PTR{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    delayLoads = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size != 0;
    std::vector<std::string> names;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         imports.Size != 0 && entry->Name != 0; ++entry)
        names.emplace_back(reinterpret_cast<const char*>(base + entry->Name));
    FreeLibrary(mapped);
    return names;
}

TEST(DllImports, BothProgramsImportOnlySystemDllsAndDelayLoadNone) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    for (const wchar_t* name : {L"MarvessaSironaSensor.exe", L"MarvessaSironaSensorCheck.exe"}) {
        SCOPED_TRACE(ToUtf8(name));
        bool delayLoads = true;
        const std::vector<std::string> dlls = ImportedDlls(BinPath(name), delayLoads);
        EXPECT_FALSE(delayLoads);
        EXPECT_GE(dlls.size(), 3u);  // kernel32, ole32, ... : the reading works
        for (const std::string& dll : dlls)
            EXPECT_TRUE(FileExists(std::wstring(system) + L"\\" + FromUtf8(dll))) << dll << " is no system DLL";
    }
}

// Without the programs' setting the same DLL is taken from the current directory: what the
// tests above rule out is what Windows does by default.
TEST_F(DllSearch, ADefaultProcessTakesTheDllFromTheCurrentDirectory) {
    const ScopedVariable path(L"PATH", onPath_.Path() + L";" + EnvironmentValue(L"PATH"));
    const ScopedCurrentDirectory inPlantedFolder(current_.Path());
    const HMODULE library = LoadLibraryW(kPlantedName);
    ASSERT_NE(library, nullptr);
    FreeLibrary(library);
    EXPECT_TRUE(Loaded(current_));
    EXPECT_FALSE(Loaded(onPath_));
}

}  // namespace
}  // namespace marvessa::test
