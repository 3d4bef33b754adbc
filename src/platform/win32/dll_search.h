#pragma once
// Where Windows looks for a DLL that someone asks for by bare name. The host starts the program
// with a current directory of its own choosing, often a share that users can write; a DLL that
// the vendor's in-process components or a system component ask for by name, and that is not in
// the program's or the system's folders, would be loaded from there (DLL planting).
namespace marvessa::win32 {

// Takes the current directory out of the DLL search and out of SearchPath, for the whole
// process. The program's own folder, the system folders and PATH stay where they were: the
// vendor's components may rely on PATH and on their own folders. Called first thing in each
// entry, before anything loads a library at run time (the static imports are all system DLLs
// and are found in the system folder, ahead of the current directory).
void RemoveCurrentDirectoryFromDllSearch();

}  // namespace marvessa::win32
