#pragma once
// One run of host-sim for an end-to-end test: the record lies in a temporary folder of its own.
//
//   HostSimRun host({L"--close-after-images", L"1"}, ProgramPath(), {L"PNR=5", L"OUTDIR=" + out});
//   const HWND window = host.ProgramWindow();
//   ...
//   EXPECT_EQ(host.WaitForExit(30s), 0u);
//   EXPECT_THAT(Names(host.Record()), ElementsAre("XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"));
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/host_record.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace marvessa::test {

class HostSimRun {
public:
    // Starts bin\host-sim.exe --record <temp>\record.jsonl <hostOptions...> -- <program> <programArguments...>
    // (without "{HWND}" in an argument, host-sim puts HWND=<its window> first).
    HostSimRun(const std::vector<std::wstring>& hostOptions, const std::wstring& program,
               const std::vector<std::wstring>& programArguments);

    // host-sim's exit code (0 transferred and ended, 2 time-out, 3 ended without
    // XRAY_TRANSFERRED, 4 did not end after it, 64 usage), or none while it still runs.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout) const { return process_.WaitForExit(timeout); }

    // The record as far as it is written.
    std::vector<HostRecordEntry> Record() const { return ReadHostRecord(RecordPath()); }
    std::wstring RecordPath() const { return folder_.File(L"record.jsonl"); }

    // The program's main window (found by its caption); nullptr when it did not appear in time.
    HWND ProgramWindow(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // What host-sim wrote to its standard error (its usage text, the program's exit code).
    std::string StdErr() const { return process_.StdErr(); }
    const ChildProcess& Process() const { return process_; }

private:
    TempFolder folder_;
    ChildProcess process_;
};

}  // namespace marvessa::test
