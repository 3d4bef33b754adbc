#pragma once
// Every call the simulation makes into the program's filing, in this one place: the filing queue
// as the window uses it (begin, export path, file image, export failed, retry, events, told,
// finish). When the queue's interface changes, this file and its .cpp change with it and the
// rest of the simulation stays as it is.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/workstation_probe.h"

namespace marvessa::sim {

// What the queue tells the window, as the simulation reads it.
struct SimEvent {
    enum class Kind { Checked, Filed, KeptBack, Log, Waiting };
    Kind kind = Kind::Log;
    std::wstring path;    // Filed: the image in the patient folder; KeptBack: where it is kept
    std::wstring source;  // Filed: what the window reports as told (empty: nothing to report)
    std::wstring text;    // Log: the line; KeptBack: the operator's warning
    std::size_t count = 0;  // Waiting: how many wait
};

// One run's filing queue, without a worker: each call does its job at once on the calling thread.
class ProgramFiling {
public:
    ProgramFiling(IFileSystem& files, IInstanceLock& lock);
    ~ProgramFiling();
    ProgramFiling(const ProgramFiling&) = delete;
    ProgramFiling& operator=(const ProgramFiling&) = delete;

    // The run's destination: OUTDIR as the host gave it, and the patient.
    void Begin(const std::wstring& outDir, std::int32_t patient);
    // Where the next image is exported: attempt 0 the destination's place in the unfiled folder,
    // 1 the temporary directory; empty when that place cannot be had.
    std::wstring ExportPath(int attempt);
    // The image lies exported at workingPath.
    void FileImage(const std::wstring& workingPath);
    // The export into workingPath failed (part of a file may lie there).
    void ExportFailed(const std::wstring& workingPath);
    // A try at the images that wait (the window's timer).
    void Retry();
    std::vector<SimEvent> TakeEvents();
    // The host has been told of a Filed event whose source this is.
    void Told(const std::wstring& source);
    // The close: no more work is taken; what is in hand ends.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the workstation check lists for a person: images kept without a destination (which the
// program never files) and images set aside as not whole.
struct ListedByTheCheck {
    std::vector<std::wstring> withoutDestination;
    std::vector<std::wstring> notWhole;
};
ListedByTheCheck WhatTheCheckLists(IFileSystem& files, IWorkstationProbe& probe, const std::wstring& unfiledFolder,
                                   const std::wstring& tempDirectory);

}  // namespace marvessa::sim
