#pragma once
// OLE for the calling thread as a single-threaded apartment (OleInitialize) for as long as the
// object lives; the vendor's acquisition control needs it.
#include <ole2.h>

namespace marvessa::win32 {

class OleApartment {
public:
    OleApartment() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleApartment() {
        if (ok_) OleUninitialize();
    }
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;

private:
    bool ok_;
};

}  // namespace marvessa::win32
