/*
 * Sets up and checks a test against the simulator DLL. SetUp registers the DLL, starts OLE and
 * points two environment variables at a script and a trace file in a new folder. Tests steer the
 * simulator by rewriting the script and read the trace to see what it did. TearDown compares
 * created with destroyed objects, so a test must have let go of its objects by then.
 * SettingsDialogCloser answers the simulator's dialog from a thread of its own.
 */
#include "simulator_fixture.h"

#include <ole2.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "support/files.h"

namespace marvessa::win32::testing {

std::wstring SimulatorPath() {
    wchar_t path[MAX_PATH];
    const std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    // Keeps everything up to and including the last backslash: C:\t\bin\tests.exe gives
    // C:\t\bin\sensor-sim.dll.
    return program.substr(0, program.find_last_of(L'\\') + 1) + L"sensor-sim.dll";
}

HRESULT RegisterSimulator() {
    const HMODULE simulator = LoadLibraryW(SimulatorPath().c_str());
    if (simulator == nullptr) return E_FAIL;
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto registerServer = Entry(reinterpret_cast<void*>(GetProcAddress(simulator, "DllRegisterServer")));
    const HRESULT result = registerServer != nullptr ? registerServer() : E_FAIL;
    // Unloaded only after the entry has run, since its code lies in the DLL; the result is already
    // copied.
    FreeLibrary(simulator);
    return result;
}

// --- SimulatorTest -------------------------------------------------------------------------

void SimulatorTest::SetUp() {
    ASSERT_TRUE(marvessa::test::FileExists(SimulatorPath())) << "the sensor simulator is not built";
    ASSERT_EQ(RegisterSimulator(), S_OK);
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // Set only once OLE has started, because TearDown runs even after a failed assertion in SetUp
    // and must not undo what was not done.
    oleInitialised_ = true;
    folder_ = std::make_unique<marvessa::test::TempFolder>(L"marvessa-vendor");
    WriteScript("");
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", File(L"script.txt").c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", File(L"trace.txt").c_str());
}

void SimulatorTest::TearDown() {
    // Without the folder SetUp stopped early, and there is no trace file to read.
    if (folder_) {
        EXPECT_TRUE(EveryCreatedObjectDestroyed(RawTrace()));
    }
    if (oleInitialised_) {
        OleUninitialize();
    }
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", nullptr);
    // Comes last, since the script and trace paths used above are built from the folder.
    folder_.reset();
}

void SimulatorTest::WriteScript(const std::string& utf8Lines) {
    marvessa::test::WriteFileBytes(File(L"script.txt"), utf8Lines);
}

std::vector<std::string> SimulatorTest::RawTrace() const {
    std::vector<std::string> lines;
    // No trace file yet counts as an empty trace, not as a failure.
    std::istringstream text(marvessa::test::ReadFileBytesIfPresent(File(L"trace.txt")).value_or(""));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> SimulatorTest::Trace() const {
    // Only numbers after these four names are dropped, so a # elsewhere, as in a file path, stays.
    // Numbers depend on what was created earlier, which most comparisons should not care about.
    static const std::regex objectNumber("(AcquireCtrl|DataFactory|ViewSetItem|ImageObject)#[0-9]+");
    std::vector<std::string> lines = RawTrace();
    for (std::string& line : lines) {
        line = std::regex_replace(line, objectNumber, "$1");
    }
    return lines;
}

// --- checks --------------------------------------------------------------------------------

::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto next = lines.begin();
    for (const std::string& wanted : expected) {
        next = std::find(next, lines.end(), wanted);
        if (next == lines.end()) {
            std::ostringstream message;
            message << "missing or out of order: \"" << wanted << "\"; the trace:";
            for (const std::string& line : lines) {
                message << "\n  " << line;
            }
            return ::testing::AssertionFailure() << message.str();
        }
        // Steps past the match, so a line expected twice must also occur twice in the trace.
        ++next;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EveryCreatedObjectDestroyed(const std::vector<std::string>& lines) {
    std::map<std::string, int> alive;
    for (const std::string& line : lines) {
        if (line.rfind("create ", 0) == 0) {
            // The prefix "create " has 7 characters and "destroy " has 8, so both leave the same
            // key, such as AcquireCtrl#3.
            ++alive[line.substr(7)];
        } else if (line.rfind("destroy ", 0) == 0) {
            --alive[line.substr(8)];
        }
    }
    std::ostringstream unbalanced;
    for (const auto& [object, count] : alive) {
        // The count is negative when an object was destroyed more often than created, so that
        // fails too.
        if (count != 0) {
            unbalanced << " " << object << " (" << count << ")";
        }
    }
    if (unbalanced.str().empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "created and destroyed do not balance:" << unbalanced.str();
}

// --- SettingsDialogCloser ------------------------------------------------------------------

SettingsDialogCloser::SettingsDialogCloser()
    : thread_([this] {
          // The thread uses stop_ and answered_ from its first moment. They are declared before
          // thread_ in the class and so are initialised before it starts; that order must stay.
          while (!stop_) {
              if (HWND dialog = FindWindowW(nullptr, L"Sensor simulator settings")) {
                  // A dialog still open at the next round, 50 ms later, gets another post, so the
                  // count can exceed the number of dialogs.
                  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                  ++answered_;
              }
              Sleep(50);
          }
      }) {}

SettingsDialogCloser::~SettingsDialogCloser() {
    stop_ = true;
    // Joined before the members go away, because the thread still reads them; this waits for the
    // round in progress.
    thread_.join();
}

}  // namespace marvessa::win32::testing
