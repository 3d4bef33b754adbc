#pragma once
// The workstation check reads the program's own command line, so IT can paste what the practice
// program passes: OUTDIR= and PNR= as the program reads them; every other argument is ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvessa {

struct CheckArguments {
    std::optional<std::wstring> outDir;   // the last OUTDIR=, as the program would take it
    std::optional<std::int32_t> patientNr;  // the last PNR= that converts
    std::optional<std::wstring> invalidPnr;  // the value of a PNR= that does not convert
};

// From the check's whole command line (its own name first).
CheckArguments ReadCheckArguments(std::wstring_view commandLine);

}  // namespace marvessa
