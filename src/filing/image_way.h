#pragma once
// An image's way from its export to its announcement, in one place. Each state is one name on
// the disc (unfiled_layout.h lists them), so what happens after a kill follows from the disc
// alone: the worker reads an image's state from its name, hands each outcome of a file call to
// NextImageStep together with that state, and makes the call it returns; nothing else moves an
// image on.
//
//   Exported  under a working name of this run, handed over for filing: this run's own
//   Astray    this run's own, exported into the temporary directory itself when no folder that
//             records its destination could be had: nothing is done with it there, for no later
//             run could tell where a state of it left there goes; it is moved into its
//             destination's folder first (the unfiled folder's, else its stand-in's), and there
//             it waits, kept back, to be claimed and filed like any other
//   Waiting   under a kept-back name, or a working name whose run has ended (perhaps cut short
//             in its export): any run for its patient folder may claim it
//   Claimed   renamed to this run's claim: no other copy of the program touches it now; one
//             whose give-back was refused is taken up again by this run's next pass
//   Whole     claimed and read whole (or this run's own export): it may be filed
//   Filed     lies in the patient folder; its waiting copy, renamed to this run's filed mark,
//             stays until the host's telling is recorded, so a run that ends first leaves it
//             to be told again by the next run
//   Told      the host has handled its message: the record is due (the announced name)
//   Done      recorded: the waiting copy has gone (terminal)
//   SetAside  not a whole image: under a not-whole name, never filed, listed for a person
//             (terminal)
//   Elsewhere taken by another copy of the program, or gone from under us (terminal)
//
// A claim or a filed mark of a run that has ended is given back to its waiting name by the next
// pass; since the outcome of that run's last try is not known, the patient folder is then
// searched for the image's identical copy before it is filed again. Until it can be given back
// (a scanner holds it, say) the images taken after it wait behind it.
#include <string_view>

namespace marvessa {

enum class ImageState { Exported, Astray, Waiting, Claimed, Whole, Filed, Told, Done, SetAside, Elsewhere };

enum class ImageEvent {
    PassReached,   // a filing pass comes to the image, in the order taken
    PassStopped,   // the pass stopped at an earlier image: this one waits behind it
    CallDone,      // the call succeeded (claim, give-back, keep-back, record, set-aside)
    CallRefused,   // the call failed for now (held, the server away): try again later
    NameGone,      // the image is no longer under the name the call expected
    FoundWhole,    // the check read it whole
    FoundNotWhole, // the check read it and it is cut short or no image
    Unreadable,    // the check or the search could not read it now (held, the server failing)
    CopyFound,     // the patient folder holds its identical copy already
    NoCopyFound,   // it does not
    FiledNow,      // the numbered copy succeeded
    FilingFailed,  // the numbered copy failed (the reason is the filing's warning)
    HostTold,      // the window reports that the host handled its message
    HostNotTold,   // the window reports that the host could not be told in this run
};

enum class FileCall {
    None,
    Claim,            // rename to this run's claim
    CheckWhole,       // read it and check it is a whole DICOM file
    SearchFiledCopy,  // look in the patient folder for its identical copy
    File,             // the numbered copy into the patient folder
    MarkFiled,        // rename the waiting copy to this run's filed mark
    TellHost,         // hand a Filed event to the window's thread, which tells the host
    Record,           // rename to its announced name and delete it
    SetAside,         // rename to a not-whole name
    GiveBack,         // rename the claim back to its waiting name
    KeepBack,         // rename an image of this run's own to a kept-back name
    MoveIn,           // move an astray image of this run's own into its destination's folder, kept back
};

struct ImageStep {
    ImageState next;
    FileCall call;
    // The pass goes no further: the images after this one (taken later) wait behind it.
    bool stopsPass = false;
};

// search: the patient folder is to be searched for the image's identical copy before it is
// filed (a try of it may have been made before, whose outcome is not known).
ImageStep NextImageStep(ImageState state, ImageEvent event, bool search);

// For log lines and test names.
std::wstring_view ImageStateName(ImageState state);
std::wstring_view ImageEventName(ImageEvent event);

}  // namespace marvessa
