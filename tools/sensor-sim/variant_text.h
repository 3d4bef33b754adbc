#pragma once
// How the trace shows a VARIANT a client passed: its type name (or number) and, for integer
// and boolean types, the value as the integer received, e.g. "VT_BOOL -1", "VT_I4 65602".
#include <windows.h>
#include <ole2.h>

#include <string>

namespace marvessa::sensorsim {

std::wstring VariantTypeName(VARTYPE type);
std::wstring VariantText(const VARIANT& value);

}  // namespace marvessa::sensorsim
