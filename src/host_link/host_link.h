#pragma once
// The three registered window messages that tell the host window about images, the sensor's
// status and the program's end. Text travels in a global atom that the host reads and deletes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/run_settings.h"
#include "platform/host_messages.h"

namespace marvessa {

// An atom holds at most this many UTF-16 units.
constexpr std::size_t kMaxAtomTextLength = 255;

// Registers "XRAY_TRANSFERRED", "XRAY_NEW_IMAGE" and "XRAY_STATUS_CHANGED", in that order, into
// the settings' message ids (0 where registration failed).
void RegisterHostMessages(RunSettings& settings, IHostMessages& messages);

// Tells the host window something. Nothing happens when HostWnd or messageId is 0. A text
// travels as a global atom in lParam (0 when no atom was made, an empty text included). A text
// longer than an atom can hold is sent as lParam 0 rather than cut, since a cut path would name
// another file; logLine is told so.
void NotifyHost(const RunSettings& settings, IHostMessages& messages, std::uint16_t messageId, std::uintptr_t wParam,
                const std::optional<std::wstring>& text, const std::function<void(const std::wstring&)>& logLine);

}  // namespace marvessa
