/*
 * Fills the settings with the ids of the host's messages, which must happen before the first
 * notification, because sending goes by those ids and passes any text as an atom.
 */
#include "host_link/host_link.h"

#include "common/text.h"

namespace marvessa {

void RegisterHostMessages(RunSettings& settings, IHostMessages& messages) {
    settings.MsgXrayTransferred = messages.RegisterMessage(L"XRAY_TRANSFERRED");
    settings.MsgXrayNewImage = messages.RegisterMessage(L"XRAY_NEW_IMAGE");
    settings.MsgXrayStatusChanged = messages.RegisterMessage(L"XRAY_STATUS_CHANGED");
}

void NotifyHost(const RunSettings& settings, IHostMessages& messages, std::uint16_t messageId, std::uintptr_t wParam,
                const std::optional<std::wstring>& text, const std::function<void(const std::wstring&)>& logLine) {
    if (settings.HostWnd == 0 || messageId == 0) return;

    std::intptr_t lParam = 0;
    if (text && !text->empty()) {
        // Counted in UTF-16 units, as the atom limit is: 255 units still travel, 256 leave lParam
        // at 0.
        if (Utf16Length(*text) <= kMaxAtomTextLength) {
            lParam = messages.AddAtom(*text);
        } else {
            logLine(L"Text too long for the host, sent without it: " + *text);
        }
    }
    // The atom is not deleted here, since the host does that after reading it.
    messages.Send(settings.HostWnd, messageId, wParam, lParam);
}

}  // namespace marvessa
