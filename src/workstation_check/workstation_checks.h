#pragma once
// The checks of "will imaging work on this workstation?", in the order the report lists them:
// the program beside the check and its bitness, whether ordinary users can write its folder,
// the vendor's classes registered for that bitness (and served by the vendor's files, not by
// the project's sensor simulator), the vendor's objects created as the
// program creates them, the image directory (there, ending in "\", writable the way filing
// writes), the Unfiled folder (writable the same way), the temporary folder, the free space of
// every volume an image passes through, whether the user's profile outlives the log-off, the
// support log's folder, the images that wait unfiled for each destination, those kept without a
// destination and those set aside as not whole (each a person's to look at), and other running
// copies of the program.
// Every trial is named for its run and waits out a file held by someone else as filing does;
// a wrong OK is the one outcome it must never give.
#include <string>
#include <vector>

#include "common/local_date_time.h"
#include "platform/file_system.h"
#include "platform/vendor_components.h"
#include "platform/workstation_probe.h"
#include "workstation_check/check_arguments.h"
#include "workstation_check/check_report.h"

namespace marvessa {

struct CheckServices {
    IWorkstationProbe& probe;
    IFileSystem& files;
    IVendorComponents& vendor;
    std::wstring version;  // of this build, to name the package of the other build
};

// Every check, each as one or more lines. A check that fails in an unforeseen way gives a FAIL
// line with the error's text; the others still run.
std::vector<CheckLine> RunWorkstationChecks(const CheckArguments& arguments, CheckServices services);

// "Marvessa Sirona Sensorkoppling workstation check, version 1.0.0 (x64), 2026-12-15 09:05:07"
std::wstring CheckReportTitle(const std::wstring& version, Bitness bitness, const LocalDateTime& now);

// The title and, on the next line, the command line as the support log keeps it:
// "command line: \"C:\\...\\MarvessaSironaSensorCheck.exe\" PNR=12 OUTDIR=D:\\Xray\\".
std::wstring CheckReportHeading(const std::wstring& version, Bitness bitness, const LocalDateTime& now,
                                std::wstring_view commandLine);

// The daily file in the support log's folder to which each report is appended:
// "MarvessaSironaSensorCheck-2026-12-15.log".
std::wstring CheckReportFileName(const LocalDateTime& now);

// Where the program keeps images it could not file: "Unfiled\" beside the log folder's "Logs\".
std::wstring UnfiledFolderOf(const std::wstring& logFolder);

// "x64" or "x86"
std::wstring BitnessText(Bitness bitness);

}  // namespace marvessa
