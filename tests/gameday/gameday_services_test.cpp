// The game day's small services: the permission snapshot guard and the polling generation, the
// screen presence stack, the header title, and the guest rights with their stored copy.

#include "services/gameday/gameday_title.h"
#include "services/gameday/permission_snapshot_guard.h"
#include "services/gameday/screen_presence_service.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Fixes when a new permission snapshot is taken over. A snapshot with access applies and arms the
// guard. One without access is held back only if the caller had access and the guard is armed, and
// holding it back disarms the guard. So access, none, none gives apply, ignore, apply: a single
// gap is bridged, a second in a row is believed.
TEST(PermissionSnapshotGuard, SequenceTable) {
    struct Step {
        // One call: the caller's present access and the new snapshot's go in; whether to apply it
        // and the guard's state afterwards come out.
        bool hadAccess, hasAccess, applies, armedAfter;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"fresh guard applies no access and stays unarmed", {{false, false, true, false}}},
        {"access, then none twice: the second is the truth",
         {{false, true, true, true}, {true, false, false, false}, {true, false, true, false}}},
        {"access, none, access again, none: each lone gap is ignored",
         {{false, true, true, true},
          {true, false, false, false},
          {true, true, true, true},
          {true, false, false, false}}},
        {"access, then none after the caller cleared its flag",
         {{false, true, true, true}, {false, false, true, false}}},
        {"access kept", {{false, true, true, true}, {true, true, true, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The guard remembers between steps, so each sequence starts with its own.
        GameUnifiedPermissionSnapshotGuard guard;
        for (const Step &s : c.steps) {
            // shouldApply() changes the armed state, so it has to run before armed() is read.
            EXPECT_EQ(guard.shouldApply(s.hadAccess, s.hasAccess), s.applies);
            EXPECT_EQ(guard.armed(), s.armedAfter);
        }
    }
}

// A round of polling keeps the number begin() gave it and asks owns() later. A newer begin() or
// invalidate() takes the ownership away, so a late answer can be told from a current one.
TEST(GamePollingGeneration, OnlyTheLatestBeginIsOwned) {
    GamePollingGeneration generation;
    const int first = generation.begin();
    const int second = generation.begin();
    EXPECT_FALSE(generation.owns(first));
    EXPECT_TRUE(generation.owns(second));
    generation.invalidate();
    EXPECT_FALSE(generation.owns(second));
    // invalidate() does not end the use of the object; the next begin() is owned again.
    EXPECT_TRUE(generation.owns(generation.begin()));
}

TEST(ScreenPresence, Stack) {
    ScreenPresenceService presence;
    EXPECT_EQ(presence.screen(), std::nullopt);
    // Entering gives a token, counted from 1, which later names this entry for updating and
    // leaving.
    const int gameday = presence.enterGameday(QStringLiteral("g1"), 2);
    const int chat = presence.enterGamedayChat(QStringLiteral("g1"));
    EXPECT_EQ(gameday, 1);
    EXPECT_EQ(chat, 2);
    EXPECT_EQ(presence.screen(), QStringLiteral("gameday_chat"));
    // The top entry alone answers: the chat has no page, even though the game day below it is on
    // page 2.
    EXPECT_EQ(presence.gamedayTabIndex(), std::nullopt);
    // Only a "gameday" entry changes its page; an unknown token changes nothing.
    presence.updateGamedayTab(0, chat);
    presence.updateGamedayTab(0, 99);
    presence.updateGamedayTab(0, std::nullopt);
    presence.leave(chat);
    // With the chat gone the game day is on top again, and its page is still 2, so none of the
    // three updates above reached it.
    EXPECT_EQ(presence.screen(), QStringLiteral("gameday"));
    EXPECT_EQ(presence.gameId(), QStringLiteral("g1"));
    EXPECT_EQ(presence.gamedayTabIndex(), 2);
    presence.updateGamedayTab(1, gameday);
    EXPECT_EQ(presence.gamedayTabIndex(), 1);
    // Leaving twice or with none is harmless.
    presence.leave(chat);
    presence.leave(std::nullopt);
    // Still 1: the repeated leave took nothing away from the game day's entry.
    EXPECT_EQ(presence.depth(), 1);
    const int inbox = presence.enterNotificationsInbox();
    EXPECT_EQ(presence.screen(), QStringLiteral("notifications_inbox"));
    // The inbox belongs to no game and does not pass on the "g1" of the entry below.
    EXPECT_EQ(presence.gameId(), std::nullopt);
    presence.leave(inbox);
    presence.leave(gameday);
    EXPECT_EQ(presence.screen(), std::nullopt);
}

TEST(GamedayHeader, ShortFormsAndTitles) {
    struct ShortCase {
        QString name;
        std::optional<QString> abbreviation;
        QString shown;
    };
    // Several words give their initials, a single word its first three letters, and a shorter one
    // stays as it is. Extra spaces do not count, so "  rot   weiss  essen " becomes "RWE". A given
    // abbreviation is trimmed and wins, unless it is blank.
    for (const ShortCase &c : std::vector<ShortCase>{{"Rot Weiss", std::nullopt, "RW"},
                                                     {"Eintracht", std::nullopt, "EIN"},
                                                     {"FC", std::nullopt, "FC"},
                                                     {"Eintracht", QStringLiteral("   "), "EIN"},
                                                     {"Eintracht", QStringLiteral(" SGE "), "SGE"},
                                                     {"  rot   weiss  essen ", std::nullopt, "RWE"}}) {
        EXPECT_EQ(gamedayTeamShortForm(c.name, c.abbreviation), c.shown) << c.name.toStdString();
    }

    // The game as it was when the screen opened. It has no status and no scores, so every case
    // adds just what it is about.
    Game opened;
    opened.homeTeam = QStringLiteral("Rot Weiss");
    opened.guestTeam = QStringLiteral("Eintracht");
    struct TitleCase {
        const char *name;
        std::function<void(Game &)> edit;
        QString title;
    };
    // The status decides whether scores appear: before the game, or with a status it does not
    // know, the title has names only. Once the game runs, missing scores read as 0.
    const std::vector<TitleCase> cases{
        {"preparation", [](Game &g) { g.status = QStringLiteral("preparation"); }, "RW | EIN"},
        {"unknown status", [](Game &g) { g.status = QStringLiteral("warm_up"); }, "RW | EIN"},
        {"halftime without scores", [](Game &g) { g.status = QStringLiteral("halftime"); }, "RW 0 | 0 EIN"},
        {"second half",
         [](Game &g) {
             g.status = QStringLiteral("second_half");
             g.homeScore = 2;
             g.guestScore = 1;
         },
         "RW 2 | 1 EIN"},
        {"shootout",
         [](Game &g) {
             g.status = QStringLiteral("penalty_shootout");
             g.homeScore = 1;
             g.guestScore = 1;
             g.homePenaltyScore = 4;
             g.guestPenaltyScore = 3;
         },
         "RW 1 | 1 EIN (4:3 i. E.)"},
        {"after a shootout",
         [](Game &g) {
             g.status = QStringLiteral("fulltime");
             // The end time of the shootout keeps its result in the title after the status has
             // moved on. The guest's missing shootout score reads as 0, which gives 5:0.
             g.penaltyShootoutEndAt = Timestamp::parse(u"2026-01-01T15:00:00Z");
             g.homePenaltyScore = 5;
         },
         "RW 0 | 0 EIN (5:0 i. E.)"},
        {"names missing from the current game come from the opened one",
         [](Game &g) {
             // Only the current game loses the name; the opened one still has "Rot Weiss", so the
             // title keeps "RW".
             g.homeTeam.clear();
             g.guestAbbreviation = QStringLiteral("");
         },
         "RW | EIN"},
    };
    for (const TitleCase &c : cases) {
        // Each case edits a copy, so opened stays unchanged as the source for missing names.
        Game current = opened;
        c.edit(current);
        EXPECT_EQ(gamedayHeaderTitle(current, opened), c.title) << c.name;
    }
}

// Width and text scale each suffice alone: 359 stacks at normal size although 360 does not, and a
// scale of 1.3 stacks even at 1280 while 1.25 does not.
TEST(GamedayHeader, StacksWhenNarrowOrLarge) {
    EXPECT_FALSE(gamedayHeaderStacked(360, 1.0));
    EXPECT_TRUE(gamedayHeaderStacked(359, 1.0));
    EXPECT_TRUE(gamedayHeaderStacked(1280, 1.3));
    EXPECT_FALSE(gamedayHeaderStacked(1280, 1.25));
    // Page numbers are held within 0 to 2, the three pages of the screen: 7 becomes 2 and -1
    // becomes 0.
    EXPECT_EQ(clampGamedayPage(7), 2);
    EXPECT_EQ(clampGamedayPage(-1), 0);
}

} // namespace
} // namespace quorvel::test
