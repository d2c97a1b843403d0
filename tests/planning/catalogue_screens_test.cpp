// The competitions and seasons screens as a member meets them: the limit of five competitions
// with its counter and refusals, the cup rules of a new competition, deletions refused while the
// local copy still has games of a competition or season, the current season by date or override,
// the rights that gate the season changes. With $QUORVEL_RENDER_DIR set, both screens are saved
// at 1280x720 and 1920x1080 in both languages.

#include "screens/planning/competitions_screen.h"
#include "screens/planning/seasons_screen.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"

#include "planning_screen_fixture.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "support/sample_records.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class CatalogueScreensTest : public PlanningScreenTest {
protected:
    // Appends to env.competitionList directly, past CompetitionsState and its limit. Numbering
    // restarts at c0 with each call, so a second call repeats ids: after addCompetitions(4),
    // addCompetitions(1) adds another c0 named Liga 0.
    void addCompetitions(int n) {
        for (int i = 0; i < n; ++i) {
            Competition c;
            c.id = QStringLiteral("c%1").arg(i);
            c.organizationId = QStringLiteral("org-1");
            c.name = QStringLiteral("Liga %1").arg(i);
            env.competitionList.push_back(c);
        }
    }
};

// Takes one open screen from 4 to 5 to 6 entries. The steps build on each other: the fifth entry
// comes from create(), the next create() is refused, and the sixth is put into the list past the
// state.
TEST_F(CatalogueScreensTest, CompetitionsStopAtFiveAndCountEveryOne) {
    addCompetitions(4);
    auto *screen = open<CompetitionsScreen>({1280, 720}, env, QStringLiteral("org-1"));
    // Finds the label anew on each call, so a check after a change does not rest on a pointer
    // taken before it. Without a label the text is empty, which fails the comparison instead of
    // crashing.
    const auto counterText = [screen] {
        auto *counter = screen->findChild<QLabel *>(QStringLiteral("competitionsCounter"));
        return counter ? counter->text() : QString();
    };
    EXPECT_EQ(counterText(), QStringLiteral("4 of 5 competitions"));
    EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("competitionsAdd")));
    // Cup switched off again: a league whose chosen tie-break stays and whose away-goals rule goes.
    CompetitionsState *state = screen->state();
    // The sheet result carries cup off but away goals on, a mix that create() has to sort out
    // itself: the checks below expect a league with awayGoalsRule false and the tie-break
    // untouched.
    runTask(state->create(
        CompetitionSheetResult{QStringLiteral("Kreisliga"), false, QStringLiteral("direct_penalties"), true}));
    ASSERT_EQ(env.competitionList.size(), 5u);
    // This reference points into the vector, so its checks have to stay ahead of the
    // addCompetitions(1) further down, where push_back may move the elements.
    const Competition &created = env.competitionList.back();
    EXPECT_EQ(created.competitionType, QStringLiteral("league"));
    EXPECT_EQ(created.tieBreakMode, QStringLiteral("direct_penalties"));
    EXPECT_FALSE(created.awayGoalsRule);
    // The state already holds the new competition here; the pause lets the event loop run before
    // the counter and the add button are read.
    drainEvents(40ms);
    EXPECT_EQ(counterText(), QStringLiteral("5 of 5 competitions"));
    EXPECT_FALSE(screen->findChild<QPushButton *>(QStringLiteral("competitionsAdd")));
    EXPECT_TRUE(shown().contains(QStringLiteral("Maximum reached")));
    // Called on the state because the add button is gone at five, which shows that the limit is
    // kept there as well as in the screen. The list stays at 5 and the refusal appears as a
    // message.
    runTask(state->create(CompetitionSheetResult{QStringLiteral("Pokal"), true, {}, true}));
    EXPECT_EQ(env.competitionList.size(), 5u);
    EXPECT_TRUE(shown().contains(QStringLiteral("Maximum 5 competitions allowed")));
    // More than five from the backend are counted as they are.
    addCompetitions(1);
    // The extra row went into the list behind the state's back, so it has to be loaded before the
    // counter can show 6.
    runTask(state->load());
    drainEvents(40ms);
    EXPECT_EQ(counterText(), QStringLiteral("6 of 5 competitions"));
}

TEST_F(CatalogueScreensTest, TheCompetitionsMenuButtonOpensTheDrawerOverTheScreen) {
    auto *screen = open<CompetitionsScreen>({1280, 720}, env, QStringLiteral("org-1"));
    // The menu button depends on the drawer: it is absent until offerDrawer() hands the screen a
    // callback.
    EXPECT_FALSE(screen->findChild<QToolButton *>(QStringLiteral("competitionsMenu")));
    QList<QWidget *> hosts;
    screen->offerDrawer([&hosts](QWidget *host) { hosts << host; });
    auto *menu = screen->findChild<QToolButton *>(QStringLiteral("competitionsMenu"));
    ASSERT_TRUE(menu);
    menu->click();
    // Comparing the whole list proves two things at once: one click calls the callback exactly
    // once, and the host passed to it is the screen itself.
    EXPECT_EQ(hosts, QList<QWidget *>{screen});
}

TEST_F(CatalogueScreensTest, ACompetitionWithGamesIsNotDeleted) {
    addCompetitions(2);
    Game linked;
    linked.competitionId = QStringLiteral("c1");
    env.games = {linked};
    auto *screen = open<CompetitionsScreen>({1280, 720}, env, QStringLiteral("org-1"));
    struct Case {
        const char *id;
        const char *shown;
    };
    // The refused case runs first, so both records are still present when c0 is looked up and the
    // find_if results can be dereferenced unchecked. Afterwards c1, the one with the game, has to
    // be what is left.
    for (const Case &c : {Case{"c1", "Competition cannot be deleted because games are still linked"},
                          Case{"c0", "Competition deleted successfully"}}) {
        // A copy, not a reference, because a successful removal takes the record out of the list
        // being searched here.
        const Competition target = *std::find_if(env.competitionList.begin(), env.competitionList.end(),
                                                 [&c](const Competition &x) { return x.id == QLatin1String(c.id); });
        // Started without waiting for its end, since the removal needs the confirmation that the
        // next line gives.
        fireAndForget(screen->state()->remove(target), QStringLiteral("test"));
        answer(true);
        EXPECT_TRUE(shown().contains(QString::fromLatin1(c.shown))) << c.id;
    }
    ASSERT_EQ(env.competitionList.size(), 1u);
    EXPECT_EQ(env.competitionList.front().id, QStringLiteral("c1"));
    // The search keeps spaces as typed.
    screen->findChild<QLineEdit *>(QStringLiteral("competitionsSearch"))->setText(QStringLiteral("  "));
    drainEvents(40ms);
    // The names hold a single space, as in "Liga 1", so two spaces match nothing. Trimmed, the
    // text would be an empty search instead.
    EXPECT_TRUE(screen->state()->filtered(QStringLiteral("  ")).empty());
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("competitionCard")));
    EXPECT_TRUE(shown().contains(QStringLiteral("Create competitions for your games")));
}

// Shortens clubSeason() for these tests by fixing the organization to org-1, the one the screens
// are opened with.
GameSeason season(const char *id, const char *text, bool current = false) {
    return clubSeason(QString::fromLatin1(id), QStringLiteral("org-1"), QString::fromLatin1(text), current);
}

// Mixes the short and long spellings of a season, 2026/27 and 2025/2026, so choosing by date has
// to cope with both.
TEST_F(CatalogueScreensTest, TheCurrentSeasonFollowsTheDateUntilOneIsSet) {
    env.seasonList = {season("a", "2026/27"), season("b", "2025/2026"), season("c", "2024/25")};
    env.storedMember = QStringLiteral("m-1");
    env.granted = {QStringLiteral("game_manage_data")};
    struct Case {
        QDate today;
        const char *current;
    };
    // The two dates lie on either side of the changeover: 15 June 2026 still belongs to 2025/2026,
    // while 1 July 2026 already belongs to 2026/27. Today is passed in, so the result does not
    // depend on the day the test runs.
    for (const Case &c : {Case{QDate(2026, 6, 15), "b"}, Case{QDate(2026, 7, 1), "a"}}) {
        auto *screen =
            open<SeasonsScreen>({1280, 720}, env, navigation, QStringLiteral("org-1"), std::nullopt, c.today);
        ASSERT_TRUE(screen->state()->current());
        EXPECT_EQ(screen->state()->current()->id, QString::fromLatin1(c.current));
    }
    auto *screen =
        open<SeasonsScreen>({1280, 720}, env, navigation, QStringLiteral("org-1"), std::nullopt, QDate(2026, 7, 1));
    SeasonsState *state = screen->state();
    // Index 2 is 2024/25, which the date 1 July 2026 would not choose, so seeing c as current can
    // come from the override alone.
    runTask(state->setCurrent(env.seasonList[2]));
    EXPECT_EQ(state->current()->id, QStringLiteral("c"));
    // Setting a current season must leave exactly one record flagged, not add a flag beside
    // another.
    EXPECT_EQ(std::count_if(env.seasonList.begin(), env.seasonList.end(),
                            [](const GameSeason &s) { return s.isCurrentOverride; }),
              1);
    // Renaming to its own text or to blanks changes nothing.
    runTask(state->rename(env.seasonList[0], QStringLiteral(" 2026/27 ")));
    runTask(state->rename(env.seasonList[0], QStringLiteral("   ")));
    EXPECT_EQ(env.seasonList[0].season, QStringLiteral("2026/27"));
    // The blanks around the text are cut before saving: " 2027/28 " is stored as "2027/28".
    runTask(state->create(QStringLiteral(" 2027/28 ")));
    EXPECT_EQ(env.seasonList.back().season, QStringLiteral("2027/28"));
    const auto cards = screen->findChildren<widgets::ListItemCard *>();
    const auto second = std::find_if(cards.begin(), cards.end(), [](widgets::ListItemCard *card) {
        return card->accessibleName().contains(QStringLiteral("2025/2026"));
    });
    // Has to stop the test on failure, because the iterator is dereferenced next.
    ASSERT_NE(second, cards.end());
    EXPECT_TRUE(widgets::pressPressable(*second));
    // value(0) gives an empty string when nothing was opened, so a press without effect fails here
    // rather than reading past the list.
    EXPECT_EQ(navigation.opened.value(0), QStringLiteral("season:b"));
}

// A first visit has no local copy: the backend's list shows once it comes, and a local copy
// answered after it does not take its place.
TEST_F(CatalogueScreensTest, TheBackendsSeasonsReplaceAnEmptyLocalCopy) {
    // Fills the backend's list alone and leaves env.seasonList, the local copy, empty.
    env.freshSeasons = {season("a", "2026/27"), season("b", "2025/26")};
    auto *screen =
        open<SeasonsScreen>({1280, 720}, env, navigation, QStringLiteral("org-1"), std::nullopt, QDate(2026, 9, 1));
    ASSERT_EQ(screen->state()->seasons().size(), 2u);
    ASSERT_TRUE(screen->state()->current());
    EXPECT_EQ(screen->state()->current()->id, QStringLiteral("a"));
}

TEST_F(CatalogueScreensTest, SeasonChangesNeedTheRightAndASeasonWithGamesStays) {
    env.seasonList = {season("a", "2026/27"), season("b", "2025/26")};
    auto *readOnly =
        open<SeasonsScreen>({1280, 720}, env, navigation, QStringLiteral("org-1"), std::nullopt, QDate(2026, 9, 1));
    // The add button exists without the right but is hidden, whereas the actions button of a
    // season is not created at all. isVisibleTo() asks about visibility relative to the window, so
    // the window itself need not be on screen.
    EXPECT_FALSE(readOnly->findChild<QToolButton *>(QStringLiteral("seasonsAdd"))->isVisibleTo(window.get()));
    EXPECT_FALSE(readOnly->findChild<QToolButton *>(QStringLiteral("seasonActions")));
    // Goes past the hidden button to show that the state checks the right too: nothing is added
    // and a dialog appears.
    runTask(readOnly->state()->create(QStringLiteral("2030/31")));
    EXPECT_EQ(env.seasonList.size(), 2u);
    EXPECT_TRUE(window->findChild<widgets::DialogOverlay *>());

    // Right and member are set before a second screen is opened, and that new screen is the one
    // expected to offer the changes.
    env.granted = {QStringLiteral("game_manage_data")};
    Game inSeason;
    inSeason.seasonId = QStringLiteral("a");
    env.games = {inSeason};
    auto *screen = open<SeasonsScreen>({1280, 720}, env, navigation, QStringLiteral("org-1"),
                                       std::optional<QString>(QStringLiteral("m-1")), QDate(2026, 9, 1));
    EXPECT_TRUE(screen->findChild<QToolButton *>(QStringLiteral("seasonsAdd"))->isVisibleTo(window.get()));
    // Index 1 still means season b in the second round because the removal of a, which has the
    // game, was refused and shifted nothing.
    for (int i : {0, 1}) {
        fireAndForget(screen->state()->remove(env.seasonList[i]), QStringLiteral("test"));
        answer(true);
        EXPECT_TRUE(shown().contains(i == 0 ? QStringLiteral("Season cannot be deleted because it still has games.")
                                            : QStringLiteral("Season deleted")))
            << i;
    }
    ASSERT_EQ(env.seasonList.size(), 1u);
    EXPECT_EQ(env.seasonList.front().id, QStringLiteral("a"));
}

TEST_F(CatalogueScreensTest, AccessibilityWalkAndRenders) {
    addCompetitions(3);
    env.seasonList = {season("a", "2026/27"), season("b", "2025/26")};
    env.granted = {QStringLiteral("game_manage_data"), QStringLiteral("can_read_protocol")};
    // Gathers the findings of all eight walks, two languages by two sizes by two screens, so that
    // one run reports them together instead of ending at the first.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the screens are opened, so they are built in the language under test.
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // With its drawer, as the app opens it.
            open<CompetitionsScreen>(size, env, QStringLiteral("org-1"))->offerDrawer([](QWidget *) {});
            const QStringList data{QStringLiteral("Liga 0"), QStringLiteral("Liga 1"), QStringLiteral("Liga 2")};
            walkAndRender(language, QStringLiteral("competitions"), data, faults);
            open<SeasonsScreen>(size, env, navigation, QStringLiteral("org-1"),
                                std::optional<QString>(QStringLiteral("m-1")), QDate(2026, 9, 1));
            const QStringList seasons{QStringLiteral("2026/27"), QStringLiteral("2025/26")};
            walkAndRender(language, QStringLiteral("seasons"), seasons, faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
