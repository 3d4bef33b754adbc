#pragma once
// The sensor vendor's COM interfaces as we call them: declared by vtable slot (index from 0;
// IUnknown takes 0-2, IDispatch 3-6). Slots we never call are kept as Reserved<slot>() so that
// the ones we call land on their index; tests/win/vendor proves every index.
#include <windows.h>
#include <oaidl.h>

namespace marvessa::win32 {

// The slots each interface keeps free, as X-macro lists of two-digit slot numbers.
#define MARVESSA_ACQUIRE_CTRL_RESERVED_BEFORE_22(X)                       \
    X(07) X(08) X(09) X(10) X(11) X(12) X(13) X(14) X(15) X(16) \
    X(17) X(18) X(19) X(20) X(21)
#define MARVESSA_ACQUIRE_CTRL_RESERVED_24(X) X(24)
#define MARVESSA_DATA_FACTORY_RESERVED_BEFORE_10(X) X(07) X(08) X(09)
#define MARVESSA_IMAGE_OBJECT_RESERVED_BEFORE_76(X)                       \
    X(07) X(08) X(09) X(10) X(11) X(12) X(13) X(14) X(15) X(16) \
    X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) \
    X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) \
    X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) \
    X(47) X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) \
    X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66) \
    X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75)
#define MARVESSA_IMAGE_OBJECT_RESERVED_BEFORE_83(X) X(77) X(78) X(79) X(80) X(81) X(82)

#define MARVESSA_DECLARE_RESERVED_SLOT(slot) virtual HRESULT STDMETHODCALLTYPE Reserved##slot() = 0;

// The acquisition control's default interface (it derives from ICDRAcquire, which derives
// from IDispatch; the layout below is the whole vtable up to the last slot we call).
struct IAcquireCtrl : IDispatch {
    MARVESSA_ACQUIRE_CTRL_RESERVED_BEFORE_22(MARVESSA_DECLARE_RESERVED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE AcquireImage(IDispatch* image, IDispatch* viewSetItem) = 0;  // 22
    virtual HRESULT STDMETHODCALLTYPE GetImageStatus(LONG* status) = 0;                           // 23
    MARVESSA_ACQUIRE_CTRL_RESERVED_24(MARVESSA_DECLARE_RESERVED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE ShowPropertiesDialog() = 0;                                  // 25
};

// "CDRData.CDRDataFactory": makes empty image objects.
struct ICdrImageDataFactory : IDispatch {
    MARVESSA_DATA_FACTORY_RESERVED_BEFORE_10(MARVESSA_DECLARE_RESERVED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE CreateUnassignedImage(IDispatch** image) = 0;  // 10
};

// "CDRData.CDRViewSetItem": only handed to AcquireImage.
struct ICdrViewSetItem : IDispatch {};

// The image object the factory hands out (used through that pointer, never queried).
struct ICdrImageObject : IDispatch {
    MARVESSA_IMAGE_OBJECT_RESERVED_BEFORE_76(MARVESSA_DECLARE_RESERVED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE Slot76() = 0;  // 76
    MARVESSA_IMAGE_OBJECT_RESERVED_BEFORE_83(MARVESSA_DECLARE_RESERVED_SLOT)
    virtual HRESULT STDMETHODCALLTYPE Slot83(BSTR path, LONG* scalar) = 0;  // 83: writes the image as DICOM
};

#undef MARVESSA_DECLARE_RESERVED_SLOT

// Class ids, interface ids, ProgIDs and property DISPIDs.
inline constexpr CLSID CLSID_AcquireCtrl = {0x6C9D8966, 0x37F2, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID IID_IAcquireCtrl = {0x6C9D8965, 0x37F2, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID IID_ICdrImageDataFactory = {0x169591B6, 0x5A92, 0x11D5, {0x81, 0xEA, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID IID_ICdrViewSetItem = {0x46E4ACBA, 0x6946, 0x4E7F, {0xBC, 0x40, 0x63, 0xCD, 0xE0, 0x45, 0xF2, 0xA5}};

inline constexpr wchar_t kDataFactoryProgId[] = L"CDRData.CDRDataFactory";
inline constexpr wchar_t kViewSetItemProgId[] = L"CDRData.CDRViewSetItem";

inline constexpr DISPID kDispIdParentWindow = 1008;
inline constexpr DISPID kDispIdAutoAcquire = 1009;
inline constexpr DISPID kDispIdTwelveBitAcquisition = 2109;
inline constexpr DISPID kDispIdUSBAutoDetect = 2132;

}  // namespace marvessa::win32
