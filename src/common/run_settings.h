#pragma once
// The program-wide state of one run, filled at start-up and only read afterwards. It lives at
// the bottom of the layers so that every subsystem can read it.
#include <cstdint>
#include <string>

namespace marvessa {

// The host's window handle as the command line gives it: 32 bits, 0 for none.
using HostWindow = std::int32_t;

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
