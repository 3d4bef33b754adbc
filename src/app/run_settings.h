#pragma once
// The program-wide state of one run, filled at start-up and only read afterwards.
#include <cstdint>
#include <string>

#include "platform/host_messages.h"

namespace marvessa {

struct RunSettings {
    std::int32_t PatientNr = 0;
    HostWindow HostWnd = 0;
    std::wstring OutDir;      // as OUTDIR= gives it, or the temporary directory
    std::wstring PatientDir;  // OutDir + PatientNr + "\"
    std::uint16_t MsgXrayTransferred = 0;
    std::uint16_t MsgXrayNewImage = 0;
    std::uint16_t MsgXrayStatusChanged = 0;
};

}  // namespace marvessa
