#pragma once
// The main form wired to recording fakes, with an existing C:\Xray\ and temporary folder.
#include <gtest/gtest.h>

#include <string>

#include "app/main_form.h"
#include "common/run_settings.h"
#include "filing/filing_queue.h"
#include "fakes/fakes.h"

namespace marvessa::fakes {

// Runs start-up for patient 12 into C:\Xray\ with a host window, then the diagnostics view on and
// AutoAcquire switched on, and clears what that recorded, for tests of the polling form.
inline void StartPollingForPatient12(FakePlatform& platform, TfrmVxRTGSironaSensorMain& form) {
    form.FormCreate(L"rtg.exe PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    form.FormShow();
    form.EnableDebugView();
    platform.view.autoAcquireDown = true;
    form.SpeedButton1Click();
    ASSERT_TRUE(platform.view.timerEnabled);
    platform.log.calls.clear();
    platform.host.sent.clear();
}

class FormFixture : public testing::Test, protected FakePlatform {
protected:
    // Runs start-up with these arguments after the program's name.
    void Start(const std::wstring& arguments) { form.FormCreate(L"\"C:\\Program Files\\Rtg\\rtg.exe\" " + arguments); }

    // Starts for patient 12 into C:\Xray\ with a host window, the diagnostics view on.
    void StartWithHostAndDebugView() {
        Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
        form.FormShow();
        form.EnableDebugView();
        log.calls.clear();
    }

    std::uint16_t Id(const wchar_t* name) const { return host.IdOf(name); }

    // What the filing queue's worker does by itself once its retry interval has passed: it tries
    // the images that wait and wakes the window's thread. False when no retry was due (nothing
    // waits, or the close has reached the queue).
    bool RetryWaiting() {
        if (!queue.RetryWaitingImages()) return false;
        form.FilingEventsWaiting();
        return true;
    }

    RunSettings settings;
    // Without a worker: each job runs at once on the test's thread.
    FilingQueue queue{files, instanceLock, FilingQueue::Threading::Inline};
    TfrmVxRTGSironaSensorMain form{settings, {view, dialogs, files, host, vendor, instanceLock, NoRunLog(), &queue}};
};

}  // namespace marvessa::fakes
