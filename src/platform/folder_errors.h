#pragma once
// What a Win32 error from a look-up, a creation or a listing of OUTDIR or the patient folder says
// about the folder, and how the operator hears of it: one table for every place that meets such
// an error (the file system's adapter, the start-up check of the destination, the filing).
//
// A network error says nothing of the folder: it is never taken for "not there", so it never
// gives a box and no folder is ever made on it. The operator sees the window's line that the
// destination cannot be reached; the images wait and are filed by themselves once it answers.
#include <cstdint>

namespace marvessa {

// Whether a folder is there, as far as can be told now. A server that does not answer, or
// answers with a network error, cannot tell: its folder is never taken for there or not there.
enum class Presence { There, NotThere, CannotTell };

// How the operator hears of what the error says.
enum class FolderTelling {
    Nothing,    // the folder is there as wanted
    Box,        // a box: the folder is not there, or the server refuses on purpose (access denied,
                // a full disc, a wrong password), which a person must put right
    Line,       // the window's line that the destination cannot be reached, once an outage; the
                // images wait and are filed by themselves once it answers
    QuietWait,  // someone holds the name for a moment (a scanner, an indexer, a backup agent):
                // waited out without a word
};

struct FolderErrorMeaning {
    Presence presence;
    FolderTelling telling;
    friend constexpr bool operator==(const FolderErrorMeaning&, const FolderErrorMeaning&) = default;
};

struct FolderErrorRow {
    std::uint32_t code;
    const char* name;  // the system's name for it
    FolderErrorMeaning meaning;
};

namespace folder_errors {
constexpr FolderErrorMeaning kThere{Presence::There, FolderTelling::Nothing};
constexpr FolderErrorMeaning kNotThere{Presence::NotThere, FolderTelling::Box};
constexpr FolderErrorMeaning kRefused{Presence::There, FolderTelling::Box};  // the folder's own answer
constexpr FolderErrorMeaning kNetwork{Presence::CannotTell, FolderTelling::Line};
constexpr FolderErrorMeaning kHeld{Presence::There, FolderTelling::QuietWait};
}  // namespace folder_errors

// Every error code the look-ups, creations and listings are known to give, by code.
inline constexpr FolderErrorRow kFolderErrors[] = {
    {2, "ERROR_FILE_NOT_FOUND", folder_errors::kNotThere},
    {3, "ERROR_PATH_NOT_FOUND", folder_errors::kNotThere},
    {5, "ERROR_ACCESS_DENIED", folder_errors::kRefused},
    {21, "ERROR_NOT_READY", folder_errors::kNetwork},  // a server that is off, a drive not ready
    {31, "ERROR_GEN_FAILURE", folder_errors::kNetwork},  // also an I/O error on a redirected drive
    {32, "ERROR_SHARING_VIOLATION", folder_errors::kHeld},
    {33, "ERROR_LOCK_VIOLATION", folder_errors::kHeld},
    {51, "ERROR_REM_NOT_LIST", folder_errors::kNetwork},  // the remote computer is not available
    {53, "ERROR_BAD_NETPATH", folder_errors::kNetwork},   // the server does not answer
    {54, "ERROR_NETWORK_BUSY", folder_errors::kNetwork},
    {55, "ERROR_DEV_NOT_EXIST", folder_errors::kNetwork},  // the network resource is no longer available
    {58, "ERROR_BAD_NET_RESP", folder_errors::kNetwork},
    {59, "ERROR_UNEXP_NET_ERR", folder_errors::kNetwork},
    {64, "ERROR_NETNAME_DELETED", folder_errors::kNetwork},
    {65, "ERROR_NETWORK_ACCESS_DENIED", folder_errors::kRefused},
    {67, "ERROR_BAD_NET_NAME", folder_errors::kNotThere},  // the server answers: no such share
    {80, "ERROR_FILE_EXISTS", folder_errors::kThere},
    {82, "ERROR_CANNOT_MAKE", folder_errors::kRefused},
    {112, "ERROR_DISK_FULL", folder_errors::kRefused},
    {121, "ERROR_SEM_TIMEOUT", folder_errors::kNetwork},
    {123, "ERROR_INVALID_NAME", folder_errors::kNotThere},
    {161, "ERROR_BAD_PATHNAME", folder_errors::kNotThere},
    {183, "ERROR_ALREADY_EXISTS", folder_errors::kThere},  // a creation that someone else made first
    {206, "ERROR_FILENAME_EXCED_RANGE", folder_errors::kNotThere},
    {233, "ERROR_PIPE_NOT_CONNECTED", folder_errors::kNetwork},
    {240, "ERROR_VC_DISCONNECTED", folder_errors::kNetwork},
    {267, "ERROR_DIRECTORY", folder_errors::kNotThere},  // a file where the folder should be
    {303, "ERROR_DELETE_PENDING", folder_errors::kHeld},
    {1130, "ERROR_NOT_ENOUGH_SERVER_MEMORY", folder_errors::kNetwork},
    {1201, "ERROR_CONNECTION_UNAVAIL", folder_errors::kNetwork},  // a remembered connection, not connected
    {1203, "ERROR_NO_NET_OR_BAD_PATH", folder_errors::kNetwork},
    {1219, "ERROR_SESSION_CREDENTIAL_CONFLICT", folder_errors::kRefused},
    {1222, "ERROR_NO_NETWORK", folder_errors::kNetwork},
    {1229, "ERROR_CONNECTION_INVALID", folder_errors::kNetwork},
    {1231, "ERROR_NETWORK_UNREACHABLE", folder_errors::kNetwork},
    {1232, "ERROR_HOST_UNREACHABLE", folder_errors::kNetwork},
    {1236, "ERROR_CONNECTION_ABORTED", folder_errors::kNetwork},
    {1237, "ERROR_RETRY", folder_errors::kNetwork},
    {1326, "ERROR_LOGON_FAILURE", folder_errors::kRefused},
    {1460, "ERROR_TIMEOUT", folder_errors::kNetwork},
    {2250, "ERROR_NOT_CONNECTED", folder_errors::kNetwork},  // this network connection does not exist
};

// The meaning of an error code; 0 is no error (there). A code the table does not know is taken
// as the folder's own answer, as access denied is: the folder counts as there, and what fails
// on it is shown in a box.
constexpr FolderErrorMeaning MeaningOfFolderError(std::uint32_t code) {
    if (code == 0) return folder_errors::kThere;
    for (const FolderErrorRow& row : kFolderErrors)
        if (row.code == code) return row.meaning;
    return folder_errors::kRefused;
}

// How a presence found without its error code is told (the start-up check of the destination).
constexpr FolderTelling TellingOfPresence(Presence presence) {
    switch (presence) {
        case Presence::There: return FolderTelling::Nothing;
        case Presence::NotThere: return FolderTelling::Box;
        case Presence::CannotTell: return FolderTelling::Line;
    }
    return FolderTelling::Box;
}

// The error codes that say the file server or the way to it failed for a moment (a server
// rebooting, a network link dropping for a few seconds, an SMB session reconnecting), rather than
// that the folder or file is wrong: the table's network errors.
constexpr bool IsTransientServerError(std::uint32_t systemError) {
    return MeaningOfFolderError(systemError).presence == Presence::CannotTell;
}

// The error codes that say someone else has the file open for a moment (a virus scanner, an
// indexer, a backup agent): ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION and ERROR_DELETE_PENDING
// (a name whose file is being deleted).
constexpr bool IsHeldByAnother(std::uint32_t systemError) {
    return MeaningOfFolderError(systemError).telling == FolderTelling::QuietWait;
}

}  // namespace marvessa
