#include "platform/folder_errors.h"

#include <gtest/gtest.h>

#include <set>

namespace marvessa {
namespace {

struct Expected {
    std::uint32_t code;
    Presence presence;
    FolderTelling telling;
};

// The codes a look-up, a creation or a listing on OUTDIR and the patient folder are seen to give.
constexpr Expected kExpected[] = {
    {0, Presence::There, FolderTelling::Nothing},
    {2, Presence::NotThere, FolderTelling::Box},
    {3, Presence::NotThere, FolderTelling::Box},
    {5, Presence::There, FolderTelling::Box},        // the folder's own answer: its creation or filing is refused
    {21, Presence::CannotTell, FolderTelling::Line},  // a server that is off: never "destination invalid"
    {32, Presence::There, FolderTelling::QuietWait},
    {51, Presence::CannotTell, FolderTelling::Line},
    {53, Presence::CannotTell, FolderTelling::Line},
    {55, Presence::CannotTell, FolderTelling::Line},
    {58, Presence::CannotTell, FolderTelling::Line},
    {59, Presence::CannotTell, FolderTelling::Line},
    {64, Presence::CannotTell, FolderTelling::Line},  // the lookup after a cached OUTDIR: never a box
    {67, Presence::NotThere, FolderTelling::Box},     // the server answers that there is no such share
    {112, Presence::There, FolderTelling::Box},
    {121, Presence::CannotTell, FolderTelling::Line},
    {183, Presence::There, FolderTelling::Nothing},
    {1201, Presence::CannotTell, FolderTelling::Line},
    {1231, Presence::CannotTell, FolderTelling::Line},
    {1232, Presence::CannotTell, FolderTelling::Line},
    {1326, Presence::There, FolderTelling::Box},
    {2250, Presence::CannotTell, FolderTelling::Line},
    {99999, Presence::There, FolderTelling::Box},  // unknown: the folder's own answer
};

TEST(FolderErrors, EachCodeGivesItsPresenceAndItsTelling) {
    for (const Expected& e : kExpected) {
        const FolderErrorMeaning meaning = MeaningOfFolderError(e.code);
        EXPECT_EQ(meaning.presence, e.presence) << e.code;
        EXPECT_EQ(meaning.telling, e.telling) << e.code;
    }
}

TEST(FolderErrors, ANetworkErrorNeverGivesABoxAndEveryFolderThatIsNotThereDoes) {
    std::set<std::uint32_t> codes;
    for (const FolderErrorRow& row : kFolderErrors) {
        EXPECT_TRUE(codes.insert(row.code).second) << "listed twice: " << row.code;
        if (row.meaning.presence == Presence::CannotTell) {
            EXPECT_EQ(row.meaning.telling, FolderTelling::Line) << row.name;
        }
        if (row.meaning.presence == Presence::NotThere) {
            EXPECT_EQ(row.meaning.telling, FolderTelling::Box) << row.name;
        }
        if (row.meaning.telling == FolderTelling::Line) {
            EXPECT_EQ(row.meaning.presence, Presence::CannotTell) << row.name;
        }
        // The start-up check, which knows only the presence, tells it as the row does.
        if (row.meaning.presence != Presence::There) {
            EXPECT_EQ(TellingOfPresence(row.meaning.presence), row.meaning.telling) << row.name;
        }
    }
    EXPECT_EQ(TellingOfPresence(Presence::There), FolderTelling::Nothing);
}

TEST(FolderErrors, TheServersTransientErrorsAreTheTablesNetworkErrors) {
    for (const std::uint32_t code : {21u, 31u, 51u, 53u, 54u, 55u, 58u, 59u, 64u, 121u, 233u, 240u, 1130u, 1201u,
                                     1203u, 1222u, 1229u, 1231u, 1232u, 1236u, 1237u, 1460u, 2250u})
        EXPECT_TRUE(IsTransientServerError(code)) << code;
    for (const std::uint32_t code : {0u, 2u, 3u, 5u, 32u, 33u, 65u, 67u, 80u, 112u, 183u, 303u, 1117u, 1326u})
        EXPECT_FALSE(IsTransientServerError(code)) << code;
    for (const std::uint32_t code : {32u, 33u, 303u}) EXPECT_TRUE(IsHeldByAnother(code)) << code;
    for (const std::uint32_t code : {0u, 5u, 64u, 183u}) EXPECT_FALSE(IsHeldByAnother(code)) << code;
}

}  // namespace
}  // namespace marvessa
