// The simulation's one door into the program's filing, as the window's thread uses it:
//   begin        FilingQueue::Begin, then PutAsideLeftovers
//   export path  FilingQueue::ExportPath (the unfiled folder, then the temporary directory)
//   file image   FilingQueue::FileImage, then PutAsideLeftovers, as the window's ImageExported
//   export failed  FilingQueue::ExportFailed
//   retry        FilingQueue::FileWaitingImages (the queue's own retry)
//   told         FilingQueue::Told
//   finish       FilingQueue::Finish, once for the images in hand and once for the records
//   the check    SurveyUnfiledImages, the workstation check's list of the unfiled folder
#include "filing/simulation/product_adapter.h"

#include "app/temp_directory.h"
#include "common/general_error.h"
#include "filing/unfiled_layout.h"
#include "filing/filing_queue.h"
#include "filing/unfiled_images.h"
#include "store/held_files.h"
#include "workstation_check/unfiled_survey.h"

namespace marvessa::sim {

namespace {

constexpr std::uint32_t kCloseWaitMilliseconds = 10000;

SimEvent FromFilingEvent(const FilingEvent& event) {
    SimEvent seen;
    seen.path = event.path;
    seen.source = event.source;
    seen.text = event.text;
    seen.count = event.count;
    switch (event.kind) {
        case FilingEvent::Kind::DestinationChecked: seen.kind = SimEvent::Kind::Checked; break;
        case FilingEvent::Kind::Filed: seen.kind = SimEvent::Kind::Filed; break;
        case FilingEvent::Kind::KeptBack: seen.kind = SimEvent::Kind::KeptBack; break;
        case FilingEvent::Kind::Log: seen.kind = SimEvent::Kind::Log; break;
        case FilingEvent::Kind::Waiting: seen.kind = SimEvent::Kind::Waiting; break;
    }
    return seen;
}

}  // namespace

struct ProgramFiling::State {
    State(IFileSystem& files, IInstanceLock& lock) : files(files), queue(files, lock, FilingQueue::Threading::Inline) {}
    IFileSystem& files;
    FilingQueue queue;
    std::wstring outDir;
    std::int32_t patient = 0;
};

ProgramFiling::ProgramFiling(IFileSystem& files, IInstanceLock& lock) : state_(std::make_unique<State>(files, lock)) {}

ProgramFiling::~ProgramFiling() = default;

void ProgramFiling::Begin(const std::wstring& outDir, std::int32_t patient) {
    state_->outDir = outDir;
    state_->patient = patient;
    state_->queue.Begin({outDir, patient, true});
    state_->queue.PutAsideLeftovers();
}

std::wstring ProgramFiling::ExportPath(int attempt) {
    try {
        return state_->queue.ExportPath(attempt);
    } catch (const GeneralError&) {  // the system names no temporary directory
        return {};
    }
}

void ProgramFiling::FileImage(const std::wstring& workingPath) {
    state_->queue.FileImage(workingPath);
    state_->queue.PutAsideLeftovers();
}

void ProgramFiling::ExportFailed(const std::wstring& workingPath) { state_->queue.ExportFailed(workingPath); }

void ProgramFiling::Retry() { state_->queue.FileWaitingImages(); }

std::vector<SimEvent> ProgramFiling::TakeEvents() {
    std::vector<SimEvent> events;
    for (const FilingEvent& event : state_->queue.TakeEvents()) events.push_back(FromFilingEvent(event));
    return events;
}

void ProgramFiling::Told(const std::wstring& source) {
    state_->queue.Told(source);
}

void ProgramFiling::Finish() { state_->queue.Finish(kCloseWaitMilliseconds); }

ListedByTheCheck WhatTheCheckLists(IFileSystem& files, IWorkstationProbe& probe, const std::wstring& unfiledFolder,
                                   const std::wstring& tempDirectory) {
    const UnfiledSurvey survey = SurveyUnfiledImages(files, probe, unfiledFolder, tempDirectory);
    ListedByTheCheck listed;
    for (const ListedImage& image : survey.withoutDestination) listed.withoutDestination.push_back(image.path);
    for (const ListedImage& image : survey.notWhole) listed.notWhole.push_back(image.path);
    return listed;
}

}  // namespace marvessa::sim
