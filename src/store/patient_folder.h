#pragma once
// Files one image into the patient's folder under the next free number.
#include <string>

#include "common/run_settings.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"

namespace marvessa {

// Makes the patient folder (OutDir + PatientNr + "\") with every missing level, finds the
// highest number among its "Rtg*.*" entries and copies sourcePath there as
// "Rtg<PatientNr>_<highest + 1><extension of sourcePath>", never overwriting a file. The source
// is deleted after a good copy when deleteSource is set. destinationPath is set as soon as the
// name is known, before the copy. Failures are shown with ShowWarning and answered with false;
// the source then stays where it is.
bool CopyToPatientFolder(const RunSettings& settings, IFileSystem& files, IDialogs& dialogs,
                         const std::wstring& sourcePath, bool deleteSource, std::wstring& destinationPath);

}  // namespace marvessa
