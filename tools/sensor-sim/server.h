#pragma once
// The in-process server: class factories, the module's lock count and the DLL's exports.
#include <windows.h>

namespace marvessa::sensorsim {

HMODULE ThisModule();
bool ServerLocked();  // a client holds IClassFactory::LockServer

}  // namespace marvessa::sensorsim
