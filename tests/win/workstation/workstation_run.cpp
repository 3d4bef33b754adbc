// One workstation of a clinic: host-sim starts the program for one patient with AutoAcquire on,
// and an operator answers each warning box the program shows, noting its text, until the
// simulated sensor reports "Settings changed" (its script's end). Then the program is closed.
//
//   workstation-run --outdir <dir\> --pnr <n> --temp <dir> --script <file> --exports <dir>
//                   --record <file.jsonl> --boxes <file.txt> --appdata <dir> [--timeout <seconds>]
//                   [--scanner <milliseconds>]
//
// The program's temporary directory is --temp and its local application data --appdata; the
// sensor follows --script and keeps a copy of every export in --exports. With --scanner, a
// stand-in for a virus scanner opens every new file of the patient folder, without letting
// others write or delete it, for that long. The boxes file gets one line per box, "\r" written as " | ".
// Exit code: 0 when the run ended as planned, 1 otherwise (the reason on stderr).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/files.h"
#include "support/host_record.h"
#include "support/process.h"
#include "support/scanner_stand_in.h"
#include "support/utf8.h"
#include "support/window_search.h"

namespace {

using namespace std::chrono_literals;
using namespace marvessa::test;

constexpr wchar_t kEndOfScriptStatus[] = L"Settings changed";

int Fail(const std::string& reason) {
    std::fprintf(stderr, "workstation-run: %s\n", reason.c_str());
    return 1;
}

bool EndOfScriptReported(const std::vector<HostRecordEntry>& record) {
    for (const HostRecordEntry& entry : record)
        if (entry.name == "XRAY_STATUS_CHANGED" && entry.text == kEndOfScriptStatus) return true;
    return false;
}

std::size_t Announced(const std::vector<HostRecordEntry>& record) {
    std::size_t count = 0;
    for (const HostRecordEntry& entry : record) count += entry.name == "XRAY_NEW_IMAGE" ? 1 : 0;
    return count;
}

std::string OneLine(std::wstring text) {
    std::wstring line;
    for (const wchar_t c : text) {
        if (c == L'\r') line += L" | ";
        else if (c != L'\n') line += c;
    }
    return ToUtf8(line) + "\n";
}

// Answers a box of the program if one is open; its text is added to `boxes`.
void AnswerAnyBox(DWORD programId, std::string& boxes, std::chrono::milliseconds wait) {
    const HWND box = FindMessageBox(programId, wait);
    if (box == nullptr) return;
    const std::wstring text = MessageBoxText(box);
    AnswerMessageBox(box);
    WaitForWindowGone(box, 5s);
    boxes += OneLine(text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::map<std::wstring, std::wstring> options{{L"--timeout", L"300"}};
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    for (const wchar_t* required :
         {L"--outdir", L"--pnr", L"--temp", L"--script", L"--exports", L"--record", L"--boxes", L"--appdata"}) {
        if (options[required].empty()) return Fail("missing " + ToUtf8(required));
    }
    const auto timeout = std::chrono::seconds(_wtoi(options[L"--timeout"].c_str()));

    // host-sim and the program inherit these.
    SetEnvironmentVariableW(L"TMP", options[L"--temp"].c_str());
    SetEnvironmentVariableW(L"TEMP", options[L"--temp"].c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", options[L"--appdata"].c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", options[L"--script"].c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_EXPORT_COPIES", options[L"--exports"].c_str());

    std::string boxes;
    std::unique_ptr<ScannerStandIn> scanner;
    if (options.contains(L"--scanner")) {
        const std::wstring patientFolder = options[L"--outdir"] + options[L"--pnr"] + L"\\";
        CreateDirectoryW(patientFolder.c_str(), nullptr);
        scanner = std::make_unique<ScannerStandIn>(patientFolder, std::chrono::milliseconds(_wtoi(options[L"--scanner"].c_str())));
    }
    try {
        const ChildProcess host = ChildProcess::Start(
            HostSimPath(), {L"--record", options[L"--record"], L"--timeout", std::to_wstring(timeout.count() + 60), L"--",
                            ProgramPath(), L"PNR=" + options[L"--pnr"], L"OUTDIR=" + options[L"--outdir"], L"AUTOACQUIRE=TRUE"},
            true);
        const HWND window = FindTopLevelWindowByCaption(programWindowCaption, 30s);
        if (window == nullptr) return Fail("the program's window did not appear; host-sim: " + host.StdErr());
        const DWORD programId = WindowProcessId(window);

        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!EndOfScriptReported(ReadHostRecord(options[L"--record"]))) {
            if (std::chrono::steady_clock::now() > deadline) return Fail("the sensor's script did not end in time");
            AnswerAnyBox(programId, boxes, 100ms);
        }
        AnswerAnyBox(programId, boxes, 500ms);  // one the last tick may still have opened
        // The sensor keeps a copy of each exposure there (the folder is given without its closing backslash).
        const std::wstring exportsFolder = options[L"--exports"] + L"\\";
        // The program files in the background: as an operator who sees that images still wait,
        // close once every exposure has been announced (a close leaves what it has not filed
        // within its bound for the next run), or when none has come for a while.
        auto lastNews = std::chrono::steady_clock::now();
        for (std::size_t announced = Announced(ReadHostRecord(options[L"--record"]));
             announced < NamesInFolder(exportsFolder).size() &&
             std::chrono::steady_clock::now() < std::min(deadline, lastNews + 60s);) {
            AnswerAnyBox(programId, boxes, 100ms);
            const std::size_t now = Announced(ReadHostRecord(options[L"--record"]));
            if (now != announced) lastNews = std::chrono::steady_clock::now();
            announced = now;
        }

        PostMessageW(window, WM_CLOSE, 0, 0);
        std::optional<DWORD> hostExit;
        for (int i = 0; i < 300 && !(hostExit = host.WaitForExit(100ms)); ++i) AnswerAnyBox(programId, boxes, 0ms);
        WriteFileBytes(options[L"--boxes"], boxes);
        if (!hostExit) return Fail("host-sim did not end after the program was closed");
        if (*hostExit != 0) return Fail("host-sim ended with " + std::to_string(*hostExit) + ": " + host.StdErr());
        if (scanner) std::fprintf(stdout, "workstation-run: the scanner held %d files\n", scanner->FilesHeld());
    } catch (const std::exception& error) {
        try {
            WriteFileBytes(options[L"--boxes"], boxes);
        } catch (const std::exception& alsoFailed) {
            Fail(alsoFailed.what());
        }
        return Fail(error.what());
    }
    return 0;
}
