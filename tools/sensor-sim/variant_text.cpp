/*
 * Turns a VARIANT's type tag into readable text and appends the value for plain integer and
 * boolean types. VariantText takes its prefix from VariantTypeName, then switches on the same
 * unmasked tag to pick the union member to read.
 */
#include "variant_text.h"

#include <oleauto.h>

namespace marvessa::sensorsim {

std::wstring VariantTypeName(VARTYPE type) {
    static const struct {
        VARTYPE type;
        const wchar_t* name;
    } kNames[] = {
        {VT_EMPTY, L"VT_EMPTY"}, {VT_NULL, L"VT_NULL"},       {VT_I2, L"VT_I2"},     {VT_I4, L"VT_I4"},
        {VT_R4, L"VT_R4"},       {VT_R8, L"VT_R8"},           {VT_CY, L"VT_CY"},     {VT_DATE, L"VT_DATE"},
        {VT_BSTR, L"VT_BSTR"},   {VT_DISPATCH, L"VT_DISPATCH"}, {VT_ERROR, L"VT_ERROR"}, {VT_BOOL, L"VT_BOOL"},
        {VT_VARIANT, L"VT_VARIANT"}, {VT_UNKNOWN, L"VT_UNKNOWN"}, {VT_I1, L"VT_I1"}, {VT_UI1, L"VT_UI1"},
        {VT_UI2, L"VT_UI2"},     {VT_UI4, L"VT_UI4"},         {VT_I8, L"VT_I8"},     {VT_UI8, L"VT_UI8"},
        {VT_INT, L"VT_INT"},     {VT_UINT, L"VT_UINT"},
    };
    const VARTYPE base = type & VT_TYPEMASK;
    const VARTYPE modifiers = type & ~VT_TYPEMASK;
    // Only the by-reference and array flags have a spelling here; with another flag such as
    // VT_VECTOR, the whole tag is returned in decimal, flags included.
    if (modifiers & ~(VT_BYREF | VT_ARRAY)) return std::to_wstring(type);
    std::wstring name;
    for (const auto& entry : kNames) {
        if (entry.type == base) name = entry.name;
    }
    // No table name is empty, so an empty string means no entry matched: VT_DECIMAL gives "14".
    if (name.empty()) return std::to_wstring(type);
    // The suffix order is fixed, so 0x6008 becomes "VT_BSTR|VT_ARRAY|VT_BYREF".
    if (modifiers & VT_ARRAY) name += L"|VT_ARRAY";
    if (modifiers & VT_BYREF) name += L"|VT_BYREF";
    return name;
}

std::wstring VariantText(const VARIANT& value) {
    std::wstring text = VariantTypeName(V_VT(&value));
    // The flags stay in the tag, so VT_BYREF|VT_I4 reaches the default and its pointer is never
    // printed as a number or followed.
    switch (V_VT(&value)) {
        case VT_I1: return text + L" " + std::to_wstring(static_cast<int>(V_I1(&value)));
        case VT_UI1: return text + L" " + std::to_wstring(V_UI1(&value));
        case VT_I2: return text + L" " + std::to_wstring(V_I2(&value));
        case VT_UI2: return text + L" " + std::to_wstring(V_UI2(&value));
        case VT_I4: return text + L" " + std::to_wstring(V_I4(&value));
        case VT_UI4: return text + L" " + std::to_wstring(V_UI4(&value));
        case VT_INT: return text + L" " + std::to_wstring(V_INT(&value));
        case VT_UINT: return text + L" " + std::to_wstring(V_UINT(&value));
        case VT_I8: return text + L" " + std::to_wstring(V_I8(&value));
        case VT_UI8: return text + L" " + std::to_wstring(V_UI8(&value));
        // Printing the raw number keeps a client's 1 distinct from VARIANT_TRUE, which is -1.
        case VT_BOOL: return text + L" " + std::to_wstring(V_BOOL(&value));
        default: return text;
    }
}

}  // namespace marvessa::sensorsim
