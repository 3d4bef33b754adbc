/*
 * Measures, converts and trims texts by character codes alone, without a locale.
 */
#include "common/text.h"

#include <cstdint>
#include <cwchar>

#include "common/general_error.h"

namespace marvessa {

std::size_t Utf16Length(std::wstring_view text) {
#if WCHAR_MAX > 0xFFFF
    std::size_t units = 0;
    // Codes above 0xFFFF need a surrogate pair, so U+1F600 counts as 2.
    for (const wchar_t c : text) units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
#else
    return text.size();
#endif
}

std::wstring ErrorMessage(const std::exception& error) {
    // A GeneralError's what() holds just its type name, hence the cast to reach the message.
    if (const auto* general = dynamic_cast<const GeneralError*>(&error)) return general->Message();
    std::wstring text;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed.
    for (const char* c = error.what(); *c != '\0'; ++c) text += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return text;
}

std::wstring TopLevelErrorText(std::wstring_view message) {
    std::wstring text(message);
    if (!text.empty() && text.back() > L'.') text += L'.';
    return text;
}

std::wstring WithoutTrailingLineBreaks(std::wstring text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

}  // namespace marvessa
