#pragma once
// A virus scanner's part on a clinic workstation: every new file that appears in a folder is
// opened for reading, without letting anyone else write or delete it, for a while.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace marvessa::test {

class ScannerStandIn {
public:
    // folder ends in a backslash. Starts watching at once.
    ScannerStandIn(std::wstring folder, std::chrono::milliseconds holdFor);
    ~ScannerStandIn();
    ScannerStandIn(const ScannerStandIn&) = delete;
    ScannerStandIn& operator=(const ScannerStandIn&) = delete;

    // How many files it has held so far.
    int FilesHeld() const { return filesHeld_; }

private:
    void Watch();

    std::wstring folder_;
    std::chrono::milliseconds holdFor_;
    std::atomic<bool> stop_{false};
    std::atomic<int> filesHeld_{0};
    std::thread thread_;
};

}  // namespace marvessa::test
