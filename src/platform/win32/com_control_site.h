#pragma once
// A minimal client site for an ActiveX control that lives without any window: it answers the
// container's questions (no container, no moniker, nothing to save) and the ambient property
// UserMode (true: the control runs, it is not being designed); every other ambient property
// is left to the control's default.
#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

namespace marvessa::win32 {

// A new site with one reference, owned by the returned pointer.
Microsoft::WRL::ComPtr<IOleClientSite> MakeWindowlessControlSite();

}  // namespace marvessa::win32
