/*
 * Goes through the words of a pasted command line, keeping the last OUTDIR= and the last PNR= that
 * converts, and stops at the first PNR= that does not.
 */
#include "workstation_check/check_arguments.h"

#include "app/command_line.h"
#include "common/general_error.h"

namespace marvessa {

CheckArguments ReadCheckArguments(std::wstring_view commandLine) {
    CheckArguments result;
    for (const std::wstring& argument : SplitCommandLine(commandLine)) {
        const RecognisedArgument recognised = RecogniseArgument(argument);
        if (recognised.key == ArgumentKey::OutDir) result.outDir = recognised.value;
        if (recognised.key != ArgumentKey::Pnr) continue;
        try {
            result.patientNr = StrictDecimalInt32(DigitsOnly(recognised.value));
        } catch (const GeneralError&) {
            // An OUTDIR= behind this word stays unread; values found before it remain.
            result.invalidPnr = recognised.value;  // the program stops reading here
            break;
        }
    }
    return result;
}

}  // namespace marvessa
