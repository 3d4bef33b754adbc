// The image's way as one table: every state against every event.
#include "filing/image_way.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

namespace marvessa {
namespace {

using S = ImageState;
using E = ImageEvent;
using C = FileCall;

constexpr S kStates[] = {S::Exported, S::Astray, S::Waiting,  S::Claimed,  S::Whole,
                         S::Filed,    S::Told,   S::Done,     S::SetAside, S::Elsewhere};
constexpr E kEvents[] = {E::PassReached,  E::PassStopped, E::CallDone,   E::CallRefused, E::NameGone,
                         E::FoundWhole,   E::FoundNotWhole, E::Unreadable, E::CopyFound, E::NoCopyFound,
                         E::FiledNow,     E::FilingFailed, E::HostTold,  E::HostNotTold};

struct Expected {
    S next;
    C call;
    bool stops = false;
};

// Every move the table makes, with and without a search due; every pair not listed leaves the
// image where it is and makes no call.
std::map<std::tuple<S, E, bool>, Expected> Moves() {
    std::map<std::tuple<S, E, bool>, Expected> moves;
    for (const bool search : {false, true}) {
        const auto add = [&](S s, E e, Expected x) { moves[{s, e, search}] = x; };
        add(S::Exported, E::PassReached, {S::Exported, C::File});  // this run's own: never searched for
        add(S::Exported, E::FiledNow, {S::Filed, C::MarkFiled});
        add(S::Exported, E::FilingFailed, {S::Exported, C::KeepBack, true});
        add(S::Exported, E::PassStopped, {S::Exported, C::KeepBack});
        add(S::Exported, E::CallDone, {S::Waiting, C::None});
        add(S::Exported, E::NameGone, {S::Elsewhere, C::None});
        add(S::Astray, E::PassReached, {S::Astray, C::MoveIn});
        add(S::Astray, E::PassStopped, {S::Astray, C::KeepBack});
        add(S::Astray, E::CallDone, {S::Waiting, C::Claim});  // kept back now: claimed as any waiting image
        add(S::Astray, E::CallRefused, {S::Astray, C::None, true});
        add(S::Astray, E::NameGone, {S::Elsewhere, C::None});
        add(S::Waiting, E::PassReached, {S::Waiting, C::Claim});
        add(S::Waiting, E::CallDone, {S::Claimed, C::CheckWhole});
        add(S::Waiting, E::CallRefused, {S::Waiting, C::None, true});
        add(S::Waiting, E::NameGone, {S::Elsewhere, C::None, true});  // another copy files it first
        add(S::Claimed, E::PassReached, {S::Claimed, C::CheckWhole});  // this run's, not given back
        add(S::Claimed, E::FoundWhole, {S::Whole, search ? C::SearchFiledCopy : C::File});
        add(S::Claimed, E::FoundNotWhole, {S::SetAside, C::SetAside});
        add(S::Claimed, E::Unreadable, {S::Claimed, C::GiveBack, true});
        add(S::Claimed, E::CallDone, {S::Waiting, C::None});
        add(S::Claimed, E::NameGone, {S::Elsewhere, C::None});
        add(S::Whole, E::CopyFound, {S::Filed, C::MarkFiled});
        add(S::Whole, E::NoCopyFound, {S::Whole, C::File});
        add(S::Whole, E::Unreadable, {S::Claimed, C::GiveBack, true});  // the search could not tell
        add(S::Whole, E::FiledNow, {S::Filed, C::MarkFiled});
        add(S::Whole, E::FilingFailed, {S::Claimed, C::GiveBack, true});
        add(S::Whole, E::NameGone, {S::Elsewhere, C::None});
        add(S::Filed, E::CallDone, {S::Filed, C::TellHost});
        add(S::Filed, E::CallRefused, {S::Filed, C::TellHost});
        add(S::Filed, E::HostTold, {S::Told, C::Record});
        add(S::Filed, E::NameGone, {S::Elsewhere, C::None});
        add(S::Told, E::CallDone, {S::Done, C::None});
        add(S::Told, E::NameGone, {S::Done, C::None});
        add(S::SetAside, E::CallRefused, {S::Claimed, C::GiveBack});
    }
    return moves;
}

TEST(ImageWayTest, EveryStateAgainstEveryEvent) {
    const auto moves = Moves();
    for (const bool search : {false, true}) {
        for (const S state : kStates) {
            for (const E event : kEvents) {
                const ImageStep step = NextImageStep(state, event, search);
                const auto found = moves.find({state, event, search});
                const Expected expected = found != moves.end() ? found->second : Expected{state, C::None, false};
                SCOPED_TRACE(std::wstring(ImageStateName(state)) + L" + " + std::wstring(ImageEventName(event)) +
                             (search ? L" (search due)" : L""));
                EXPECT_EQ(step.next, expected.next);
                EXPECT_EQ(step.call, expected.call);
                EXPECT_EQ(step.stopsPass, expected.stops);
            }
        }
    }
}

// What the table must never allow, whatever its rows say.
TEST(ImageWayTest, NoImageIsFiledUnclaimedToldUnfiledOrForgottenUntold) {
    for (const bool search : {false, true}) {
        for (const S state : kStates) {
            for (const E event : kEvents) {
                const ImageStep step = NextImageStep(state, event, search);
                SCOPED_TRACE(std::wstring(ImageStateName(state)) + L" + " + std::wstring(ImageEventName(event)));
                // Filed only by this run's own export or once claimed and read whole.
                if (step.call == C::File) { EXPECT_TRUE(state == S::Exported || state == S::Claimed || state == S::Whole); }
                if (step.call == C::File && state == S::Claimed) { EXPECT_FALSE(search) << "searched for first"; }
                // The host hears only of what lies filed.
                if (step.call == C::TellHost) { EXPECT_EQ(step.next, S::Filed); }
                // The waiting copy goes only once the telling is recorded.
                if (step.next == S::Done && state != S::Done) { EXPECT_EQ(state, S::Told); }
                if (step.call == C::Record) { EXPECT_EQ(event, E::HostTold); }
                // An image not told stays to be told by the next run.
                if (state == S::Filed && event == E::HostNotTold) { EXPECT_EQ(step.next, S::Filed); }
                // Where nothing records its destination an image is only moved away from.
                if (state == S::Astray) {
                    EXPECT_TRUE(step.call == C::None || step.call == C::MoveIn || step.call == C::KeepBack ||
                                (step.call == C::Claim && step.next == S::Waiting));
                }
                if (step.call == C::MoveIn) {
                    EXPECT_EQ(state, S::Astray);
                }
                // What has ended stays ended.
                if (state == S::Done || state == S::Elsewhere) { EXPECT_EQ(step.next, state); }
            }
        }
    }
}

// Walks of whole ways: from a pass to the point where the image waits for the host, and on to its
// end, as the worker feeds the outcomes in.
TEST(ImageWayTest, WaysFromAPassToTheirEnd) {
    struct Way {
        const char* what;
        S start;
        bool search;
        std::vector<E> outcomes;  // after the pass reaches it
        std::vector<C> calls;
        S end;
    };
    const Way ways[] = {
        {"this run's export, filed and told", S::Exported, false, {E::FiledNow, E::CallDone, E::HostTold, E::CallDone},
         {C::File, C::MarkFiled, C::TellHost, C::Record, C::None}, S::Done},
        {"a waiting image whose try was not known to end, found filed already", S::Waiting, true,
         {E::CallDone, E::FoundWhole, E::CopyFound, E::CallDone},
         {C::Claim, C::CheckWhole, C::SearchFiledCopy, C::MarkFiled, C::TellHost}, S::Filed},
        {"a waiting image cut short", S::Waiting, true, {E::CallDone, E::FoundNotWhole, E::CallDone},
         {C::Claim, C::CheckWhole, C::SetAside, C::None}, S::SetAside},
        {"a waiting image the server refuses", S::Waiting, false, {E::CallDone, E::FoundWhole, E::FilingFailed, E::CallDone},
         {C::Claim, C::CheckWhole, C::File, C::GiveBack, C::None}, S::Waiting},
        {"this run's export behind an earlier image", S::Exported, false, {}, {C::File}, S::Exported},
        {"this run's export in the temporary directory itself, moved in and filed", S::Astray, false,
         {E::CallDone, E::CallDone, E::FoundWhole, E::FiledNow, E::CallDone},
         {C::MoveIn, C::Claim, C::CheckWhole, C::File, C::MarkFiled, C::TellHost}, S::Filed},
        {"this run's export in the temporary directory itself, which cannot be moved in now", S::Astray, false,
         {E::CallRefused}, {C::MoveIn, C::None}, S::Astray},
        {"this run's claim that could not be given back, taken up by its next pass", S::Claimed, true,
         {E::FoundWhole, E::NoCopyFound, E::FiledNow, E::CallDone},
         {C::CheckWhole, C::SearchFiledCopy, C::File, C::MarkFiled, C::TellHost}, S::Filed},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        ImageStep step = NextImageStep(way.start, E::PassReached, way.search);
        std::vector<C> calls{step.call};
        for (const E outcome : way.outcomes) {
            step = NextImageStep(step.next, outcome, way.search);
            calls.push_back(step.call);
        }
        EXPECT_EQ(calls, way.calls);
        EXPECT_EQ(step.next, way.end);
    }
    // The pass stopped at an earlier image: this run's export is kept back, and waits.
    const ImageStep behind = NextImageStep(S::Exported, E::PassStopped, false);
    EXPECT_EQ(behind.call, C::KeepBack);
    EXPECT_EQ(NextImageStep(behind.next, E::CallDone, false).next, S::Waiting);
}

}  // namespace
}  // namespace marvessa
