// The workstation check run for real under Wine: its exit code and the line that says what to
// do. The vendor's classes are served by a stand-in for the vendor's files (the simulator's code
// without its version resource, registered for each test in place of the simulator that ./dev
// registers in the test prefix, which comes back after each test). The cases: a healthy
// workstation, the project's sensor simulator registered machine-wide or for the user alone,
// the classes not registered or registered only for 32-bit programs, an image directory
// without its trailing backslash or that cannot be written, an image kept back for its
// destination beside one without a destination and one not whole, an image left in %TEMP% by a
// copy that ended, an earlier check's leftover trial, and the SMB share as OUTDIR.
// Every test has a local application data and a temporary directory of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "platform/win32/file_system.h"
#include "platform/win32/unique_handle.h"
#include "share/share_environment.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "support/unix_program.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

const std::wstring kControlClass = L"{6C9D8966-37F2-11D5-81CB-00B0D0403E92}";
const wchar_t* const kProgIds[] = {L"CDRData.CDRDataFactory", L"CDRData.CDRViewSetItem"};

struct CheckRun {
    DWORD exitCode = 0;
    std::vector<std::wstring> lines;

    // The report's line of that check ("FAIL  acquisition control  ..."), or empty.
    std::wstring LineOf(const std::wstring& outcomeAndName) const {
        for (const std::wstring& line : lines)
            if (line.rfind(outcomeAndName, 0) == 0) return line;
        return {};
    }
    std::wstring Text() const {
        std::wstring text;
        for (const std::wstring& line : lines) text += line + L"\n";
        return text;
    }
};

using ServerEntry = HRESULT(STDAPICALLTYPE*)();
using InstallEntry = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

// Calls a self-registering DLL's entry, as regsvr32 does.
template <typename Entry, typename... Arguments>
HRESULT CallEntry(const std::wstring& dll, const char* entry, Arguments... arguments) {
    const HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    const auto call = Entry(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    const HRESULT result = call != nullptr ? call(arguments...) : E_NOINTERFACE;
    FreeLibrary(module);
    return result;
}
HRESULT RegisterServer(const std::wstring& dll) { return CallEntry<ServerEntry>(dll, "DllRegisterServer"); }

std::wstring SimulatorPath() { return BinPath(L"sensor-sim.dll"); }
std::wstring VendorStandInPath() { return BinPath(L"vendor-stand-in.dll"); }

class WorkstationCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RegisterServer(VendorStandInPath()), S_OK); }
    // The simulator as ./dev registered it, for the tests that come after.
    void TearDown() override { EXPECT_EQ(RegisterServer(SimulatorPath()), S_OK); }

    CheckRun Run(const std::vector<std::wstring>& arguments) {
        const ProcessResult result = RunProcess(BinPath(L"MarvessaSironaSensorCheck.exe"), arguments, std::chrono::seconds(60));
        EXPECT_TRUE(result.exitCode.has_value()) << "the check did not end";
        CheckRun run{result.exitCode.value_or(99), {}};
        const std::wstring text = FromUtf8(result.stdOut);
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            std::wstring line = text.substr(start, end - start);
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            run.lines.push_back(line);
            start = end + 1;
        }
        return run;
    }
    std::wstring OutDir() const { return images_.Path() + L"\\"; }
    std::wstring ProductFolder() const { return appData_.File(L"Marvessa\\Marvessa Sirona Sensorkoppling"); }
    // Nothing of the check's trial is left in the image directory or beside it.
    void ExpectNothingLeftBehind() const {
        EXPECT_TRUE(NamesInFolder(OutDir()).empty());
        EXPECT_FALSE(DirectoryExists(images_.Path() + L"~MarvessaSironaSensorCheck.tmp"));
    }

    TempFolder appData_{L"check-appdata"};
    TempFolder temp_{L"check-temp"};
    TempFolder images_{L"check-images"};
    ScopedVariable localAppData_{L"LOCALAPPDATA", appData_.Path()};
    ScopedVariable tmp_{L"TMP", temp_.Path()};
    ScopedVariable tempVariable_{L"TEMP", temp_.Path()};
};

TEST_F(WorkstationCheck, AHealthyWorkstationGivesExitCodeZeroAndTheSameReportInTheLogFolder) {
    const CheckRun run = Run({L"PNR=12", L"HWND=4660", L"OUTDIR=" + OutDir(), L"NAME=Svensson"});
    EXPECT_EQ(run.exitCode, 0u) << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"OK    acquisition control"), L"") << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"OK    sensor objects"), L"");
    EXPECT_NE(run.LineOf(L"OK    OUTDIR writable"), L"");
    EXPECT_EQ(run.Text().find(L"Svensson"), std::wstring::npos);  // arguments it does not read are not repeated
    ExpectNothingLeftBehind();

    const std::vector<std::wstring> logs = NamesInFolder(ProductFolder() + L"\\Logs\\");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind(L"MarvessaSironaSensorCheck-", 0), 0u);
    const std::wstring saved = FromUtf8(ReadFileBytes(ProductFolder() + L"\\Logs\\" + logs[0]));
    const std::wstring printed = run.Text();
    const std::wstring report = printed.substr(0, printed.find(L"\nThis report was also added to ") + 1);
    std::wstring savedWithoutCr;
    for (const wchar_t c : saved)
        if (c != L'\r') savedWithoutCr += c;
    EXPECT_EQ(savedWithoutCr, report);
}

// The registry view of the other bitness: the 32-bit one for an x64 test, the 64-bit one for an
// x86 test (which has it only on 64-bit Windows).
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
bool OtherViewExists() {
    BOOL wow64 = FALSE;
    return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// The project's sensor simulator registered in the vendor's place, as the simulator recipe of
// docs/deployment.md does: every line it serves fails, with the way to unregister it, and the
// exit code is 2.
TEST_F(WorkstationCheck, TheSensorSimulatorRegisteredFailsWithExitCodeTwoAndSaysHowToUnregisterIt) {
    ASSERT_EQ(RegisterServer(SimulatorPath()), S_OK);
    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});
    EXPECT_EQ(run.exitCode, 2u) << ToUtf8(run.Text());
    for (const std::wstring name : {L"acquisition control", L"CDRData.CDRDataFactory", L"CDRData.CDRViewSetItem"}) {
        const std::wstring line = run.LineOf(L"FAIL  " + name);
        EXPECT_NE(line.find(SimulatorPath() + L": the sensor simulator for tests is registered in place of the vendor's "
                                              L"software: no real X-ray can be taken; unregister it as an administrator "
                                              L"with regsvr32 /u \"" + SimulatorPath() + L"\""),
                  std::wstring::npos)
            << ToUtf8(run.Text());
    }
    EXPECT_NE(run.Text().find(L"imaging will not work on this workstation"), std::wstring::npos);
    EXPECT_EQ(run.Text().find(L"imaging can work"), std::wstring::npos);
}

// Registered for the user alone (regsvr32 /n /i:user), over the vendor's machine-wide
// registration: COM takes the user's first, and so does the check.
TEST_F(WorkstationCheck, TheSensorSimulatorRegisteredForTheUserAloneFailsToo) {
    ASSERT_EQ(CallEntry<InstallEntry>(SimulatorPath(), "DllInstall", TRUE, L"user"), S_OK);
    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});
    EXPECT_EQ(CallEntry<InstallEntry>(SimulatorPath(), "DllInstall", FALSE, L"user"), S_OK);
    EXPECT_EQ(run.exitCode, 2u) << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"FAIL  acquisition control").find(L"regsvr32 /u /n /i:user \"" + SimulatorPath() + L"\""),
              std::wstring::npos)
        << ToUtf8(run.Text());
}

// The vendor's classes unregistered for one test (they come back with the simulator at its end);
// keys written into the other bitness's view are removed then too.
class VendorRegistration : public WorkstationCheck {
protected:
    void SetUp() override {
        WorkstationCheck::SetUp();
        if (HasFatalFailure()) return;
        for (const wchar_t* progId : kProgIds) progIdClasses_.push_back(ClassOf(progId));
        ASSERT_EQ(CallEntry<ServerEntry>(VendorStandInPath(), "DllUnregisterServer"), S_OK);
    }

    void TearDown() override {
        for (const std::wstring& key : otherViewKeys_) {
            HKEY opened = nullptr;
            const std::size_t slash = key.rfind(L'\\');
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | kOtherView,
                              &opened) == ERROR_SUCCESS) {
                RegDeleteTreeW(opened, key.substr(slash + 1).c_str());
                RegDeleteKeyExW(opened, key.substr(slash + 1).c_str(), kOtherView, 0);
                RegCloseKey(opened);
            }
        }
        WorkstationCheck::TearDown();
    }

    // Registers the vendor's classes and ProgIDs in the other bitness's view only, as the
    // 32-bit vendor software does on 64-bit Windows.
    void RegisterForTheOtherBitnessOnly() {
        const std::wstring server = VendorStandInPath();
        SetInOtherView(L"Software\\Classes\\CLSID\\" + kControlClass, L"InprocServer32", server);
        for (std::size_t i = 0; i < std::size(kProgIds); ++i) {
            SetInOtherView(L"Software\\Classes\\CLSID\\" + progIdClasses_[i], L"InprocServer32", server);
            SetInOtherView(std::wstring(L"Software\\Classes\\") + kProgIds[i], L"CLSID", progIdClasses_[i]);
        }
    }

private:
    static std::wstring ClassOf(const wchar_t* progId) {
        wchar_t value[64] = {};
        DWORD size = sizeof(value);
        const std::wstring key = std::wstring(L"Software\\Classes\\") + progId + L"\\CLSID";
        EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                               value, &size),
                  ERROR_SUCCESS);
        return value;
    }
    // key\sub's default value in the other view; key is removed again at the end.
    void SetInOtherView(const std::wstring& key, const std::wstring& sub, const std::wstring& value) {
        otherViewKeys_.push_back(key);
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (key + L"\\" + sub).c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | kOtherView, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
    }

    std::vector<std::wstring> progIdClasses_;
    std::vector<std::wstring> otherViewKeys_;
};

TEST_F(VendorRegistration, NotRegisteredFailsAndSaysToInstallTheVendorsSoftware) {
    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});
    EXPECT_EQ(run.exitCode, 2u);
    const std::wstring line = run.LineOf(L"FAIL  acquisition control");
    EXPECT_NE(line.find(kControlClass + L" is not registered: install the sensor vendor's software"), std::wstring::npos)
        << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"FAIL  sensor objects"), L"");
}

TEST_F(VendorRegistration, RegisteredOnlyForTheOtherBitnessFailsAndNamesTheBuildToInstall) {
    if (!OtherViewExists()) GTEST_SKIP() << "32-bit Windows has one registry view";
    RegisterForTheOtherBitnessOnly();
    if (HasFatalFailure()) return;
    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});
    EXPECT_EQ(run.exitCode, 2u);
    const std::wstring line = run.LineOf(L"FAIL  acquisition control");
    const bool x64 = sizeof(void*) == 8;
    EXPECT_NE(line.find(std::wstring(L"registered only for ") + (x64 ? L"32-bit" : L"64-bit") + L" programs: install the " +
                        (x64 ? L"x86" : L"x64") + L" build (marvessa-sirona-sensor-"),
              std::wstring::npos)
        << ToUtf8(run.Text());
    EXPECT_NE(line.find(x64 ? L"-x86.msi) instead of this x64 one" : L"-x64.msi) instead of this x86 one"),
              std::wstring::npos);
    for (const wchar_t* progId : kProgIds) EXPECT_NE(run.LineOf(L"FAIL  " + std::wstring(progId)), L"") << ToUtf8(progId);
}

TEST_F(WorkstationCheck, OutdirWithoutTrailingBackslashWarnsWithTheSiblingFolder) {
    const std::wstring outDir = images_.Path();  // no "\" at the end
    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + outDir});
    EXPECT_EQ(run.exitCode, 1u) << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"WARN  OUTDIR ends in \\").find(L"patient 12's images would go to " + outDir + L"12\\, beside " + outDir),
              std::wstring::npos)
        << ToUtf8(run.Text());
    EXPECT_FALSE(DirectoryExists(outDir + L"~MarvessaSironaSensorCheck.tmp"));
}

TEST_F(WorkstationCheck, AnOutdirThatCannotBeWrittenFails) {
    {
        const ImmutablePath readOnly(images_.Path());
        const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.LineOf(L"FAIL  OUTDIR writable").find(L"a folder cannot be made at " + OutDir()), std::wstring::npos)
            << ToUtf8(run.Text());
    }
    ExpectNothingLeftBehind();
}

// The Unfiled folder, made as the program makes it.
std::wstring MakeUnfiledFolder(const std::wstring& productFolder) {
    const std::wstring unfiled = productFolder + L"\\Unfiled\\";
    EXPECT_TRUE(win32::Win32FileSystem().CreateDirectoryPath(unfiled));
    return unfiled;
}

TEST_F(WorkstationCheck, AnImageKeptBackWarnsForItsDestinationAndOneWithoutADestinationIsListed) {
    const std::wstring unfiled = MakeUnfiledFolder(ProductFolder());
    win32::Win32FileSystem files;
    const std::wstring destination = ReadyDestinationFolder(files, unfiled, OutDir());
    ASSERT_FALSE(destination.empty());
    const std::wstring kept = destination + L"RTG_IO_unfiled_12_20261208-101500.dcm";
    WriteFileBytes(kept, "DICM");
    // claimed by a copy that ended: it waits as any image; announced: no image to report
    WriteFileBytes(destination + ClaimedName(L"RTG_IO_unfiled_12_20261209-101500.dcm", 0x7ffffff0, 0x1d9b2c3e4f), "DICM");
    WriteFileBytes(destination + L"RTG_IO_unfiled_12_20261210-101500.dcm" + std::wstring(kAnnouncedSuffix), "DICM");
    const std::wstring notWhole = destination + L"RTG_IO_notwhole_12_20261214-093000.dcm";
    WriteFileBytes(notWhole, "DI");
    const std::wstring earlier = unfiled + L"RTG_IO_unfiled_unknown_20261201-080000.dcm";  // an earlier build's
    WriteFileBytes(earlier, "DICM");

    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});

    EXPECT_EQ(run.exitCode, 1u) << ToUtf8(run.Text());
    const std::wstring line = run.LineOf(L"WARN  unfiled images");
    EXPECT_NE(line.find(L"2 images kept back for " + OutDir() + L", not filed; the oldest, " + destination +
                        L"RTG_IO_unfiled_12_2026120"),
              std::wstring::npos)
        << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"WARN  no destination").find(L"1 image kept without a destination, which the program never "
                                                         L"files: " + earlier + L" (patient unknown, 0 minutes old)"),
              std::wstring::npos)
        << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"WARN  not whole images").find(notWhole + L" (patient 12, 0 minutes old)"), std::wstring::npos)
        << ToUtf8(run.Text());
}

// Sets the file's or folder's last-write time that many seconds back.
void MakeOlder(const std::wstring& path, int seconds) {
    const win32::UniqueKernelHandle handle(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(handle) << ToUtf8(path);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000;
    const FILETIME then{time.LowPart, time.HighPart};
    ASSERT_TRUE(SetFileTime(handle.get(), nullptr, nullptr, &then));
}

TEST_F(WorkstationCheck, AWorkingImageLeftInTempIsListedAndAnEarlierChecksTrialIsNoFailure) {
    // what a killed copy of the program leaves when it exported into %TEMP%
    WriteFileBytes(temp_.File(L"RTG_IO_12_5150.dcm"), "DICM");
    // an earlier check, stopped halfway an hour ago, under the name every check used to take
    const std::wstring stale = OutDir() + L"~MarvessaSironaSensorCheck.tmp";
    ASSERT_TRUE(CreateDirectoryW(stale.c_str(), nullptr));
    WriteFileBytes(stale + L"\\check.tmp", "check");
    MakeOlder(stale + L"\\check.tmp", 3600);
    MakeOlder(stale, 3600);

    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + OutDir()});

    EXPECT_EQ(run.exitCode, 1u) << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"OK    OUTDIR writable"), L"") << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"WARN  no destination").find(L"1 image kept without a destination, which the program never "
                                                         L"files: " + temp_.File(L"RTG_IO_12_5150.dcm") + L" (patient 12, "),
              std::wstring::npos)
        << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"OK    unfiled images"), L"") << ToUtf8(run.Text());
    ExpectNothingLeftBehind();
}

// The image directory on the SMB share that ./dev serves (tools/smb-share): the trial runs
// through the share, and the free space is named by the share, which reports no sizes.
TEST_F(WorkstationCheck, AShareAsOutdirIsTriedThroughTheShareAndItsSpaceNamedByIt) {
    const ShareFolder share;
    const CheckRun run = Run({L"PNR=12", L"OUTDIR=" + share.Unc()});
    EXPECT_EQ(run.exitCode, 0u) << ToUtf8(run.Text());
    EXPECT_NE(run.LineOf(L"OK    OUTDIR writable").find(L"deleted in " + share.Unc() + L"~MarvessaSironaSensorCheck-"),
              std::wstring::npos)
        << ToUtf8(run.Text());
    const std::wstring space = run.LineOf(L"INFO  free space " + ShareUnc() + L" ");
    EXPECT_NE(space.find(L"not reported by " + ShareUnc() + L" (OUTDIR;"), std::wstring::npos) << ToUtf8(run.Text());
    EXPECT_TRUE(NamesInFolder(share.OnServer()).empty());
}

}  // namespace
}  // namespace marvessa::test
