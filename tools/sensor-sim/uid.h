#pragma once
#include <string>

namespace marvessa::sensorsim {

// A new DICOM UID of the form 2.25.<decimal of a random 128-bit number>, which needs no
// registered organisation root.
std::string NewUid();

}  // namespace marvessa::sensorsim
