// DllMain: remembers the module and, when the DLL is unloaded, traces how many objects are
// still alive ("unload live=0" when every reference was released).
#include <windows.h>

#include <string>

#include "server.h"
#include "sim_object.h"
#include "trace.h"

namespace marvessa::sensorsim {
namespace {

HMODULE module = nullptr;

}  // namespace

HMODULE ThisModule() {
    return module;
}

}  // namespace marvessa::sensorsim

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    using namespace marvessa::sensorsim;
    if (reason == DLL_PROCESS_ATTACH) {
        module = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        TraceWithoutLock(L"unload live=" + std::to_wstring(SimObject::LiveCount()));
    }
    return TRUE;
}
