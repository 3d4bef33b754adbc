#pragma once
// The program's folder of unfiled images: the working names images are exported under, the
// names of images kept back there, and the putting aside of what earlier runs left behind.
#include <cstdint>
#include <functional>
#include <string>

#include "common/local_date_time.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"

namespace marvessa {

// The temporary image that earlier versions of the program exported every image to, shared by
// all their copies in the session. One still there is an image of an unknown patient.
constexpr std::wstring_view kTempImageName = L"RTG_IO_tmp.dcm";

// The name an image is kept under when it could not be filed: "RTG_IO_unfiled_<patient>_
// <yyyymmdd-hhmmss>.dcm" in folder, with "unknown" for the patient when it is not known; "_<n>"
// is added before the extension from n = 2 on.
std::wstring UnfiledImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n);

// The working name an image is exported under: "RTG_IO_<patient>_<process id>.dcm" in folder,
// "_<n>" added before the extension from n = 2 on.
std::wstring WorkingImageName(const std::wstring& folder, const std::wstring& patient, std::uint32_t processId, int n);

// The program's folder of unfiled images, made when missing; empty when it cannot be had.
std::wstring ReadyUnfiledFolder(IFileSystem& files);

// The first working name in folder that nothing has yet; empty when there is none.
std::wstring FreeWorkingPath(IFileSystem& files, const std::wstring& folder, const std::wstring& patient);

// Moves the image at path to the first free kept-back name in folder, never replacing a file
// and waiting out a held file (RetriedWhileHeld). The new path, or empty with the system's error
// code when it could not be moved.
std::wstring MoveAsUnfiled(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                           const std::wstring& patient, std::uint32_t& error);

// What putting earlier leftovers aside reports: a line for the diagnostics view, and each image
// that now lies kept back.
struct LeftoverReports {
    std::function<void(const std::wstring& line)> log;
    std::function<void(const std::wstring& path)> keptBack;
};

// Puts into the unfiled folder what earlier versions left in the temporary directory: their
// kept-back images ("RTG_IO_unfiled_*.dcm", under the same name), which Windows' clean-up of the
// temporary directory would delete, and their shared temporary image, as an image of an unknown
// patient. That one only while the lock its copies shared can be had at once, so a copy of an
// earlier version still at work keeps its file. Whatever cannot be moved now (held, the lock
// busy or missing) stays for a later run; nothing here waits or ends the run.
void PutAsideEarlierLeftovers(IFileSystem& files, IInstanceLock& lock, const std::wstring& tempDirectory,
                              const std::wstring& unfiledFolder, const LeftoverReports& reports);

}  // namespace marvessa
