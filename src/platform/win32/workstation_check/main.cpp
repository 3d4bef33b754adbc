// The workstation check: MarvessaSironaSensorCheck.exe [the program's arguments]. Prints one
// line per check and a summary, appends the same report to the support log's folder and ends
// with 0 (all OK), 1 (warnings only) or 2 (any failure).
#include <windows.h>

#include <string>

#include "platform/win32/dll_search.h"
#include "platform/win32/file_system.h"
#include "platform/win32/ole_apartment.h"
#include "platform/win32/support_log_output.h"
#include "platform/win32/vendor_com.h"
#include "platform/win32/workstation_check/workstation_probe.h"
#include "product.h"
#include "support_log/log_format.h"
#include "workstation_check/check_report.h"
#include "workstation_check/check_report_file.h"
#include "workstation_check/workstation_checks.h"

namespace {

// To the console as text, or as UTF-8 to a file or pipe.
void Print(const std::wstring& text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        const std::string bytes = marvessa::Utf8FromWide(text);
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

}  // namespace

int wmain() {
    using namespace marvessa;
    // Before anything loads a library: OLE and the vendor's components.
    win32::RemoveCurrentDirectoryFromDllSearch();
    win32::OleApartment ole;
    win32::Win32WorkstationProbe probe;
    win32::Win32FileSystem files;
    win32::Win32SupportLogOutput logOutput;
    int exitCode = 2;
    std::wstring report;
    {
        win32::ComVendorComponents vendor;  // every object it made is gone before OLE ends
        const std::wstring commandLine = GetCommandLineW();
        const std::vector<CheckLine> lines =
            RunWorkstationChecks(ReadCheckArguments(commandLine), {probe, files, vendor, L"" PRODUCT_VERSION});
        report = FormatReport(CheckReportHeading(L"" PRODUCT_VERSION, probe.OwnBitness(), logOutput.Now(), commandLine),
                              lines);
        exitCode = CheckExitCode(lines);
    }
    Print(report);
    const std::wstring path = SaveCheckReport(logOutput, report);
    if (!path.empty()) Print(L"\r\nThis report was also added to " + path + L"\r\n");
    return exitCode;
}
