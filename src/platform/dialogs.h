#pragma once
// Modal message boxes.
#include <string>

namespace marvessa {

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // Title "Information", warning icon, one OK button (MB_ICONWARNING | MB_OK); owned by the
    // active window or, when there is none, by the application's own window. Returns when closed.
    virtual void ShowWarning(const std::wstring& text) = 0;

    // The application's top-level error box: title = application title, MB_ICONERROR | MB_OK.
    // The caller has already formed the text (see TopLevelErrorText).
    virtual void ShowError(const std::wstring& text) = 0;
};

}  // namespace marvessa
