/*
 * Starts host-sim on a program with its output captured, and finds that program's window by its
 * caption. The folder has to exist before the process starts, since the command line names the
 * record file inside it. The class declares its members in that order, so on destruction the
 * process is ended before the folder is removed.
 */
#include "support/host_sim_run.h"

#include "support/build_paths.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

std::vector<std::wstring> HostSimArguments(const std::wstring& recordPath, const std::vector<std::wstring>& hostOptions,
                                           const std::wstring& program,
                                           const std::vector<std::wstring>& programArguments) {
    std::vector<std::wstring> arguments{L"--record", recordPath};
    arguments.insert(arguments.end(), hostOptions.begin(), hostOptions.end());
    // Separates host-sim's own options from the program and its arguments, so the order of these
    // insertions matters.
    arguments.push_back(L"--");
    arguments.push_back(program);
    arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
    return arguments;
}

}  // namespace

HostSimRun::HostSimRun(const std::vector<std::wstring>& hostOptions, const std::wstring& program,
                       const std::vector<std::wstring>& programArguments)
    : folder_(L"marvessa-host-sim"),
      process_(ChildProcess::Start(HostSimPath(),
                                   HostSimArguments(folder_.File(L"record.jsonl"), hostOptions, program, programArguments),
                                   true)) {}

HWND HostSimRun::ProgramWindow(std::chrono::milliseconds timeout) const {
    return FindTopLevelWindowByCaption(programWindowCaption, timeout);
}

}  // namespace marvessa::test
