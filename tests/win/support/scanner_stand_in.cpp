/*
 * Polls a folder from a background thread, opens the files it finds and keeps each handle until
 * its time is up. The open handles and the names already seen belong to Watch alone; the stop flag
 * and the count are shared with other threads and therefore atomic. The destructor sets the flag
 * and joins, so the handles are closed by the time it returns.
 */
#include "support/scanner_stand_in.h"

#include <set>
#include <utility>
#include <vector>

namespace marvessa::test {

// thread_ is declared last in the class, so all that Watch reads is set up before it starts.
ScannerStandIn::ScannerStandIn(std::wstring folder, std::chrono::milliseconds holdFor)
    : folder_(std::move(folder)), holdFor_(holdFor), thread_([this] { Watch(); }) {}

ScannerStandIn::~ScannerStandIn() {
    stop_ = true;
    thread_.join();
}

void ScannerStandIn::Watch() {
    struct Held {
        HANDLE file;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Held> held;
    // Names are never taken out, so a file deleted and made again under the same name is not held
    // twice.
    std::set<std::wstring> seen;
    while (!stop_) {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW((folder_ + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                // continue in a do loop still runs the condition, so the search moves on to the
                // next entry.
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                const std::wstring name = data.cFileName;
                if (seen.count(name)) continue;
                // Read only, and nobody else may write or delete it meanwhile.
                const HANDLE file = CreateFileW((folder_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE) continue;  // gone already, or held by its writer: next look
                seen.insert(name);
                held.push_back({file, std::chrono::steady_clock::now() + holdFor_});
                ++filesHeld_;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto it = held.begin(); it != held.end();) {
            if (it->until > now) {
                ++it;
                continue;
            }
            CloseHandle(it->file);
            it = held.erase(it);
        }
        Sleep(2);
    }
    // On stopping, files are let go at once, even before their time is up.
    for (const Held& h : held) CloseHandle(h.file);
}

}  // namespace marvessa::test
