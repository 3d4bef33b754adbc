#pragma once
// A test against the sensor simulator (bin/sensor-sim.dll, registered in the test prefix, and
// registered again before each test, so a test that was killed with the class unregistered
// cannot fail the ones after it): an STA, a fresh folder with the simulator's script and trace files named in its environment
// variables, and the trace read back. After each test every object the simulator traced as
// created must have been destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace marvessa::win32::testing {

std::wstring SimulatorPath();  // bin\sensor-sim.dll, beside this test program

// Registers the simulator machine-wide, as regsvr32 does, through the DLL's own
// DllRegisterServer; gives its result (E_FAIL when the DLL or the entry cannot be found).
HRESULT RegisterSimulator();

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteScript(const std::string& utf8Lines);
    std::wstring File(const wchar_t* name) const { return folder_->File(name); }

    // The trace lines as written ("create AcquireCtrl#3").
    std::vector<std::string> RawTrace() const;
    // The trace lines with the object numbers left out ("create AcquireCtrl").
    std::vector<std::string> Trace() const;

private:
    std::unique_ptr<marvessa::test::TempFolder> folder_;
    bool oleInitialised_ = false;
};

// Checks that `expected` appears in `lines` in this order (other lines may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

// Checks that every "create X#n" line has a "destroy X#n" line.
::testing::AssertionResult EveryCreatedObjectDestroyed(const std::vector<std::string>& lines);

// Answers the simulator's settings dialog (posts WM_COMMAND IDOK to it) whenever one shows up
// while this object lives; Answered() counts the posts.
class SettingsDialogCloser {
public:
    SettingsDialogCloser();
    ~SettingsDialogCloser();
    SettingsDialogCloser(const SettingsDialogCloser&) = delete;
    SettingsDialogCloser& operator=(const SettingsDialogCloser&) = delete;
    int Answered() const { return answered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace marvessa::win32::testing
