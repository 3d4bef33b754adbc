/*
 * Puts a schedule's steps into words, one line of text per step, and holds the paths the simulated
 * world starts from. Describe picks the sentence by the step's kind and fills it from the fields
 * that kind uses, while small helpers word the run, the call a fault waits for and the moment of a
 * kill. It reads the step and changes nothing. A new StepKind needs a case of its own in the
 * switch, or its line comes out empty.
 */
#include "filing/simulation/schedule.h"

#include "filing/simulation/sim_text.h"

namespace marvessa::sim {

// Ends in "\", so a name can be put straight after it; the server folders below are given without
// one.
const std::wstring kUnfiledFolder = L"C:\\Users\\dr\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";
const std::vector<std::wstring> kServerFolders = {L"\\\\nas\\xray\\practice", L"D:\\Xray", L"D:\\Röntgen"};

// Adds no separator of its own: "D:\Xray\" and 12 give "D:\Xray\12\", while "D:\Xray" and 12 give
// "D:\Xray12\", a folder beside D:\Xray.
std::wstring PatientFolderOf(const std::wstring& outDir, std::int32_t patient) {
    return outDir + std::to_wstring(patient) + L"\\";
}

namespace {

std::wstring Run(const Step& step) { return L"run " + std::to_wstring(step.run); }

// Ops Copy and Move with to "NAS" read "Copy/Move to NAS". With no ops the text begins "any call",
// as an empty list of ops accepts whichever call comes.
std::wstring MatchText(const CallMatch& match) {
    std::wstring text;
    for (const std::string& op : match.ops) text += (text.empty() ? L"" : L"/") + Wide(op);
    if (text.empty()) text = L"any call";
    if (!match.from.empty()) text += L" from " + match.from;
    if (!match.to.empty()) text += L" to " + match.to;
    return text;
}

const wchar_t* ModeText(KillMode mode) {
    switch (mode) {
        case KillMode::Before: return L"before the call";
        case KillMode::During: return L"in the middle of the call";
        case KillMode::After: return L"after the call took effect";
    }
    return L"";
}

}  // namespace

std::wstring Describe(const Step& step) {
    std::wstring line;
    switch (step.kind) {
        case StepKind::Start:
            line = Run(step) + L" starts: pid " + std::to_wstring(step.pid) + L", OUTDIR=" + step.outDir + L", PNR=" +
                   std::to_wstring(step.patient);
            break;
        case StepKind::Export:
            line = Run(step) + L": an image is taken" + (step.tell ? L"" : L" (the window takes its events later)");
            break;
        case StepKind::Retry:
            line = Run(step) + L": the waiting images are tried again" + (step.tell ? L"" : L" (events later)");
            break;
        case StepKind::Events: line = Run(step) + L": the window takes the events and tells the host"; break;
        case StepKind::Close: line = Run(step) + L" closes"; break;
        case StepKind::Wait: line = L"the clock goes on by " + Seconds(step.ms); break;
        case StepKind::Outage:
            // The beginning is counted in file calls but the length in clock time, so the outage
            // covers however many calls are made before the clock has gone that far.
            line = step.volume + L" away (error " + std::to_wstring(step.code) + L") from " + std::to_wstring(step.after) +
                   L" calls on, for " + Seconds(step.ms);
            break;
        case StepKind::Unknown:
            line = Run(step) + L": its rename or copy onto a server no. " + std::to_wstring(step.nth) + L" (" +
                   MatchText(step.match) + L") is done and reported failed (error " + std::to_wstring(step.code) +
                   L"), the server then away for " + Seconds(step.ms);
            break;
        case StepKind::Scanner:
            line = L"a scanner in " + step.folder + L" holds every new name" +
                   (step.text.empty() ? L"" : L" containing " + step.text) + L" for " + Seconds(step.holdMs) +
                   (step.exclusive ? L" (reading refused too)" : L"") + L", from " + std::to_wstring(step.after) +
                   L" calls on, for " + Seconds(step.ms);
            break;
        case StepKind::Hold:
            line = L"the files in " + step.folder + (step.text.empty() ? L"" : L" containing " + step.text) +
                   L" are held for " + Seconds(step.holdMs) + (step.exclusive ? L" (reading refused too)" : L"");
            break;
        case StepKind::DiscFull:
            line = step.volume + L" is full for " + Seconds(step.ms) + (step.exportsOnly ? L" (for exports)" : L"");
            break;
        case StepKind::Kill:
            // useMatch decides which of the two triggers is told; the field of the other one may
            // hold no more than its default.
            line = Run(step) + L" is killed " +
                   (step.useMatch ? L"at its first " + MatchText(step.match)
                                  : L"at its " + std::to_wstring(step.after) + L"th call from now") +
                   L", " + ModeText(step.mode);
            break;
        case StepKind::SwitchAfter:
            line = Run(step) + L": after its first " + MatchText(step.match) + L", run " + std::to_wstring(step.other) +
                   L" goes on to the end of its step";
            break;
        case StepKind::Place:
            line = L"there before: " + step.path + (step.cut ? L" (part of an image)" : L"");
            break;
        case StepKind::Plant:
            // The number is printed as it stands, so "image 0" in a log means bytes that belong to
            // no image.
            line = L"appears (not by the program): " + step.path + L" with image " + std::to_wstring(step.image) +
                   (step.cut ? L" cut short" : L"");
            break;
    }
    // Added after the switch, so that the mark can follow a step of whatever kind.
    if (step.overlap) line += L"  [overlapping]";
    return line;
}

}  // namespace marvessa::sim
