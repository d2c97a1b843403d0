// The navigation drawer's state: which entries it offers per right, account kind and connection,
// the cached values it opens with, the permission checks that supersede each other, the refresh
// throttle and the jobs of the refresh.

#include "home_frame_fakes.h"

#include "services/accounts/account_session.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/sample_records.h"
#include "utils/fire_and_forget.h"

#include <QTemporaryDir>

#include <memory>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::home;
using namespace quorvel::test;

namespace {

// Flattens the sections into one list in menu order. The tables below therefore compare which
// entries appear and in what order, while the borders between sections are lost.
std::vector<DrawerEntry> entriesOf(const std::vector<DrawerSectionView> &sections) {
    std::vector<DrawerEntry> entries;
    for (const auto &section : sections) {
        for (const auto &entry : section.entries) {
            entries.push_back(entry.entry);
        }
    }
    return entries;
}

// Returns the first view with this entry, or nullptr when the menu doesn't offer it. The pointer
// leads into the vector passed in, so keep the menu in a named variable for as long as the result
// is used.
const DrawerEntryView *find(const std::vector<DrawerSectionView> &sections, DrawerEntry entry) {
    for (const auto &section : sections) {
        for (const auto &view : section.entries) {
            if (view.entry == entry) {
                return &view;
            }
        }
    }
    return nullptr;
}

// One row of the menu table: the gates to feed in and the exact entry list expected from them. The
// text is printed with a failed check, as that is the only sign of which row failed.
struct GateCase {
    const char *what;
    DrawerGates gates;
    std::vector<DrawerEntry> shown;
    // Defaults to true so that just the offline row has to spell it out.
    bool supportSwitchAndLogoutEnabled = true;
};

// Starts from default gates and lets the callback switch on what a row is about. Flags a row
// doesn't mention keep their defaults, so a new gate with a default of true would reach each row
// built here.
DrawerGates gatesWith(std::function<void(DrawerGates &)> change) {
    DrawerGates g;
    change(g);
    return g;
}

TEST(DrawerMenu, EntriesFollowTheRightsTheAccountAndTheConnection) {
    using E = DrawerEntry;
    const std::vector<E> always = {E::dashboard, E::myTasks};
    // Builds an expected list in menu order: the two fixed entries, then the middle, then the
    // footer. For example, with({privateGames, generalSettings}, {support, logout}) gives
    // dashboard, myTasks, privateGames, generalSettings, support, logout.
    const auto with = [&](std::vector<E> middle, std::vector<E> footer) {
        std::vector<E> all = always;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), footer.begin(), footer.end());
        return all;
    };
    // The order inside each list matters, because the lists are compared element by element. The
    // two showStadium rows differ only in permissionsResolved: while it is false the cached flag
    // brings the stadium in, and once it is true mayOpenStadium decides.
    const std::vector<GateCase> cases = {
        {"a club member without rights: no game heading at all", DrawerGates{},
         with({E::generalSettings, E::clubSettings}, {E::support, E::logout})},
        {"games, protocol and radio beta",
         gatesWith([](DrawerGates &g) { g.mayOpenGames = g.mayOpenProtocol = g.radioBeta = true; }),
         with({E::gameOverview, E::protocolArchive, E::radioProtocol, E::generalSettings, E::clubSettings},
              {E::support, E::logout})},
        {"a private account sees its own games only, whatever its rights",
         gatesWith([](DrawerGates &g) { g.privateAccount = g.mayOpenGames = g.mayOpenProtocol = g.radioBeta = true; }),
         with({E::privateGames, E::generalSettings}, {E::support, E::logout})},
        {"stadium from the last drawer's flag before a live check",
         gatesWith([](DrawerGates &g) { g.showStadium = true; }),
         with({E::stadium, E::generalSettings, E::clubSettings}, {E::support, E::logout})},
        {"a live check refusing the stadium outweighs the cached flag",
         gatesWith([](DrawerGates &g) { g.showStadium = g.permissionsResolved = true; }),
         with({E::generalSettings, E::clubSettings}, {E::support, E::logout})},
        {"stadium right, beta and several accounts",
         gatesWith([](DrawerGates &g) { g.mayOpenStadium = g.showBeta = g.multipleAccounts = true; }),
         with({E::stadium, E::generalSettings, E::clubSettings, E::betaFeatures},
              {E::support, E::switchAccount, E::logout})},
        {"offline: the same entries, but no support, switch or sign-out",
         gatesWith([](DrawerGates &g) { g.offline = g.multipleAccounts = g.mayOpenGames = true; }),
         with({E::gameOverview, E::generalSettings, E::clubSettings}, {E::support, E::switchAccount, E::logout}),
         false},
    };
    for (const GateCase &c : cases) {
        // No current destination and no open tasks, so selection and badge stay out of this test;
        // the next one covers them.
        const auto menu = drawerMenu(c.gates, AppMenuDestination::none, 0);
        EXPECT_EQ(entriesOf(menu), c.shown) << c.what;
        for (E entry : {E::support, E::switchAccount, E::logout}) {
            // The account switch is missing from the menu unless there are several accounts, so an
            // absent entry is skipped here. Its presence has already been settled by the list
            // comparison above.
            if (const DrawerEntryView *view = find(menu, entry)) {
                EXPECT_EQ(view->enabled, c.supportSwitchAndLogoutEnabled) << c.what;
            }
        }
        // The flattened list can't reveal a section that has a heading but no entries, so that is
        // checked on the sections themselves. It is what backs "no game heading at all" in the
        // first row.
        for (const auto &section : menu) {
            EXPECT_FALSE(section.entries.empty()) << c.what;
        }
        // Everything but those three stays usable offline.
        for (const auto &section : menu) {
            for (const auto &view : section.entries) {
                if (view.entry != E::support && view.entry != E::switchAccount && view.entry != E::logout) {
                    EXPECT_TRUE(view.enabled) << c.what;
                }
            }
        }
    }
}

TEST(DrawerMenu, MarksTheScreensEntryTheTasksBadgeAndTheTutorialTarget) {
    // Default gates stand for a club member here, the counterpart to the private account below.
    const auto club = drawerMenu(DrawerGates{}, AppMenuDestination::dashboard, 0);
    EXPECT_TRUE(find(club, DrawerEntry::dashboard)->selected);
    EXPECT_EQ(find(club, DrawerEntry::myTasks)->badge, 0);
    // The tutorial points at the club settings where they exist. A private account's menu has
    // none, so the target moves to the general settings, as the second half checks.
    EXPECT_TRUE(find(club, DrawerEntry::clubSettings)->tutorialTarget);
    EXPECT_FALSE(find(club, DrawerEntry::generalSettings)->tutorialTarget);
    EXPECT_TRUE(find(club, DrawerEntry::logout)->destructive);

    DrawerGates personal;
    personal.privateAccount = true;
    // The screen is the game overview, but a private account's menu offers privateGames instead of
    // that entry. The selection has to land on privateGames, or the drawer would mark nothing on
    // that screen.
    const auto own = drawerMenu(personal, AppMenuDestination::gameOverview, 7);
    EXPECT_TRUE(find(own, DrawerEntry::privateGames)->selected);
    EXPECT_FALSE(find(own, DrawerEntry::dashboard)->selected);
    EXPECT_EQ(find(own, DrawerEntry::myTasks)->badge, 7);
    EXPECT_TRUE(find(own, DrawerEntry::generalSettings)->tutorialTarget);
}

TEST(DrawerHelpers, HashUuidInitialsColoursAndWidth) {
    // The exact numbers are pinned because the logo job stores this hash in the preferences as
    // decimal text. If the function changed, values stored earlier would no longer match the same
    // path. The empty path has a value of its own, 1, not 0.
    EXPECT_EQ(drawerLogoPathHash(QString()), 1u);
    EXPECT_EQ(drawerLogoPathHash(QStringLiteral("a")), 170824770u);
    EXPECT_EQ(drawerLogoPathHash(QStringLiteral("org_icons/abc.png")), 1029807056u);
    // UTF-16 units, not bytes.
    EXPECT_EQ(drawerLogoPathHash(QStringLiteral("org_icons/Über.png")), 52051370u);

    // Surrounding blanks and capital letters are accepted. The two refused ids below are the same
    // id with one digit changed each: the first digit of the third group, then the first digit of
    // the fourth.
    EXPECT_TRUE(looksLikeUuid(QStringLiteral(" 3F2504E0-4F89-41D3-9A0C-0305E82C3301 ")));
    EXPECT_FALSE(looksLikeUuid(QStringLiteral("3f2504e0-4f89-61d3-9a0c-0305e82c3301"))); // version 6
    EXPECT_FALSE(looksLikeUuid(QStringLiteral("3f2504e0-4f89-41d3-7a0c-0305e82c3301"))); // variant 7
    EXPECT_FALSE(looksLikeUuid(QStringLiteral("demo")));

    // Runs of blanks count as one separator and the first two words supply the letters, so
    // "schmidt" adds nothing. A name of blanks alone gives an empty string.
    EXPECT_EQ(drawerInitials(QStringLiteral("  anna   maria  schmidt ")), QStringLiteral("AM"));
    EXPECT_EQ(drawerInitials(QStringLiteral("   ")), QString());

    EXPECT_EQ(drawerContrastColor("#123456", "#123456"), QColor(0x12, 0x34, 0x56));
    // Black and white give black in either argument order, so with two colours far apart the
    // result doesn't depend on which comes first.
    EXPECT_EQ(drawerContrastColor("#FFFFFF", "#000000"), QColor(Qt::black));
    EXPECT_EQ(drawerContrastColor("#000000", "#FFFFFF"), QColor(Qt::black));
    // 0x80 and 0x8A are 10 of 255 steps apart, about 0.04, so the pair counts as too close to tell
    // apart and the first colour is kept.
    EXPECT_EQ(drawerContrastColor("#808080", "#8A8A8A"), QColor(0x80, 0x80, 0x80)); // closer than 0.1
    // An unreadable second colour leaves the first one standing, while an unreadable first colour
    // gives the fixed blue #2196F3, even though the second one is readable.
    EXPECT_EQ(drawerContrastColor("#1976D2", "nonsense"), QColor(0x19, 0x76, 0xD2));
    EXPECT_EQ(drawerContrastColor("nonsense", "#000000"), QColor(0x21, 0x96, 0xF3));

    // Below 600 the drawer takes nine tenths of the width: 599 * 0.9 = 539.1. From 600 on it is
    // 360 wide, so it gets narrower at the step. The first check allows a tolerance because 0.9
    // has no exact binary form.
    EXPECT_NEAR(drawerWidthFor(599), 539.1, 1e-9);
    EXPECT_DOUBLE_EQ(drawerWidthFor(600), 360);

    // Host, storage prefix, bucket name and query are cut off, leaving the path inside the bucket.
    // A value that is already such a path passes through unchanged, so both forms of a stored logo
    // address lead to the same path and hash.
    EXPECT_EQ(drawerLogoStoragePath(QStringLiteral("http://h/storage/v1/object/sign/images/org_icons/a.png?token=x")),
              QStringLiteral("org_icons/a.png"));
    EXPECT_EQ(drawerLogoStoragePath(QStringLiteral("org_icons/a.png")), QStringLiteral("org_icons/a.png"));
}

TEST(DrawerRefreshThrottle, OneRefreshPerOrganisationAndMemberEvery120Seconds) {
    FakeClock clock;
    DrawerRefreshThrottle throttle(clock);
    // The first call for a key both grants the refresh and notes its time; the second, at the same
    // clock reading, is refused because of that note.
    EXPECT_TRUE(throttle.tryStart(QStringLiteral("org:m1"), false));
    EXPECT_FALSE(throttle.tryStart(QStringLiteral("org:m1"), false));
    // Another member of the same organisation, and the drawer without a member, have keys of their own.
    EXPECT_TRUE(throttle.tryStart(QStringLiteral("org:m2"), false));
    EXPECT_TRUE(throttle.tryStart(QStringLiteral("org:"), false));
    // One millisecond short of the window is still refused, and the refusal doesn't restart the
    // window. With the next millisecond exactly 120000 ms have passed, and that is enough.
    clock.advance(std::chrono::milliseconds(119999));
    EXPECT_FALSE(throttle.tryStart(QStringLiteral("org:m1"), false));
    clock.advance(std::chrono::milliseconds(1));
    // Offline nothing starts and nothing is noted.
    EXPECT_FALSE(throttle.tryStart(QStringLiteral("org:m1"), true));
    // Succeeds although the offline call came just before it at the same time. Had that call been
    // noted, this one would be refused for another 120 seconds.
    EXPECT_TRUE(throttle.tryStart(QStringLiteral("org:m1"), false));
    // Counts granted starts: m1, m2, the key without a member, and m1 again after the window. The
    // four refused calls leave the number alone.
    EXPECT_EQ(throttle.started(), 4);
}

// Gives each test fresh preferences in a temporary directory, fakes for clock, permissions and
// backend, and a real throttle and account session on top. Members are built in the order they are
// declared, so dir must stay before prefs, prefs before account, and clock before throttle.
class DrawerStateTest : public ::testing::Test {
protected:
    // Makes member m1 of "demo" the active account. Tests that open the "demo" drawer without
    // naming a member rely on this, since the state then falls back to m1 for its keys.
    DrawerStateTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))), throttle(clock) {
        prefs.setString(QStringLiteral("organization_id"), QStringLiteral("demo"));
        prefs.setString(QStringLiteral("organization_uuid"), kOrg);
        prefs.setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        prefs.setString(QStringLiteral("organization_name"), QStringLiteral("FC Demo 1911"));
    }
    // Builds a drawer without opening it; the test calls open() once the fakes are set up. The
    // state works on the fixture's own objects, so a test can change rights, connection or counts
    // later and see the drawer react. Leaving out the member means that the route names none.
    std::unique_ptr<DrawerState> drawer(QString organization, std::optional<QString> member = std::nullopt) {
        return std::make_unique<DrawerState>(DrawerInputs{organization, member, AppMenuDestination::dashboard},
                                             DrawerDependencies{prefs, account, permissions, backend, throttle});
    }
    // Runs the event loop for 20 ms so that the work open() starts in the background can finish.
    // Checks on cached values come before it, checks on live answers after it.
    void settle() { drainEvents(std::chrono::milliseconds(20)); }

    const QString kOrg = QStringLiteral("6f1c1c1e-8a5e-4b6b-9a57-8d0a6b1c2d3e");
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession account{prefs};
    FakeClock clock;
    FakePermissions permissions;
    FakeDrawerBackend backend;
    DrawerRefreshThrottle throttle;
};

TEST_F(DrawerStateTest, OpensFromTheCacheThenAppliesAndKeepsTheLiveGates) {
    prefs.setBool(QStringLiteral("drawer_show_stadium_m1"), true);
    prefs.setBool(QStringLiteral("has_multiple_accounts"), true);
    prefs.setString(QStringLiteral("member_name_m1"), QStringLiteral("Dana Lead"));
    prefs.setString(QStringLiteral("member_number_m1"), QStringLiteral("4711-1"));
    prefs.setInt(QStringLiteral("my_tasks_open_m1"), 3);
    backend.savedAccounts = 2;
    // Holds the permission check back, so the values from the cache can be looked at before a live
    // answer replaces them. It has to be set before open(), which starts the check.
    permissions.hold = Gate<void>{};
    permissions.granted = {QStringLiteral("can_read_protocol")};
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    EXPECT_TRUE(state->cacheLoaded());
    EXPECT_EQ(state->title(), QStringLiteral("FC Demo 1911"));
    EXPECT_EQ(state->memberName(), QStringLiteral("Dana Lead"));
    EXPECT_EQ(state->openTaskCount(), 3);
    // The two keys treat a missing route member differently. The scope falls back to the active
    // account's m1, which names the cached values, while the refresh key leaves the member part
    // empty.
    EXPECT_EQ(state->scopeKey(), QStringLiteral("m1"));
    EXPECT_EQ(state->refreshKey(), QStringLiteral("demo:"));
    EXPECT_TRUE(state->gates().showStadium);
    EXPECT_TRUE(state->gates().multipleAccounts);
    EXPECT_FALSE(state->gates().permissionsResolved);

    // Lets the held check answer. From here on the gates are the live ones.
    permissions.hold->state->setValue();
    settle();
    const DrawerGates live = state->gates();
    EXPECT_TRUE(live.permissionsResolved);
    EXPECT_TRUE(live.mayOpenGames); // can_read_protocol is a game right too
    EXPECT_TRUE(live.mayOpenProtocol);
    EXPECT_FALSE(live.mayOpenStadium);
    // The cached flag was true at the start. Without the right it must go both here and in the
    // preferences, otherwise the next drawer would open with a stadium entry again.
    EXPECT_FALSE(live.showStadium);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_can_open_games_m1")), true);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_can_open_protocol_m1")), true);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_show_stadium_m1")), false);
}

TEST_F(DrawerStateTest, ANewerPermissionCheckWinsAndTheSupersededAnswersAreNeitherShownNorStored) {
    permissions.hold = Gate<void>{};
    // The gate is copied because the fake's hold is replaced below. The copy shares its state with
    // the gate that the first check waits on, so it can still release that check later.
    const Gate<void> first = *permissions.hold;
    permissions.granted = {QStringLiteral("stadium_manage")};
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    // A change notice during the first check: the second one answers with other rights.
    permissions.hold = Gate<void>{};
    const Gate<void> second = *permissions.hold;
    // Started without waiting for the result: the check stops at the second gate, which this test
    // opens itself further down, so waiting here would never end.
    fireAndForget(state->refreshNavigationPermissions(), QStringLiteral("test"));
    permissions.granted = {QStringLiteral("can_add_game")};
    // The later check is released first, so the answers arrive in the reverse order of the
    // questions.
    second.state->setValue();
    settle();
    EXPECT_TRUE(state->gates().mayOpenGames);
    EXPECT_FALSE(state->gates().mayOpenStadium);
    // Now the superseded check finishes, after the newer one has been applied. The gates and the
    // stored stadium flag must stay as the second check left them.
    first.state->setValue();
    settle();
    EXPECT_TRUE(state->gates().mayOpenGames);
    EXPECT_FALSE(state->gates().mayOpenStadium);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_can_open_stadium_m1")), false);
}

TEST_F(DrawerStateTest, TheGameOverviewFollowsTheRedirectSettingAndTheStoredSeason) {
    // The season is stored under the organisation's short id, not under its uuid.
    const QString key = QStringLiteral("drawer_target_season_demo");
    const QString season = QStringLiteral(
        R"({"id":"s1","organization_id":"o","season":"2025/26","created_at":"2025-07-01T00:00:00Z","is_current_override":false})");
    struct Case {
        const char *name;
        // An empty optional leaves the preference unset, which is a different case from storing
        // false.
        std::optional<bool> redirect;
        std::optional<QString> stored;
        bool autoRedirect;
        QString seasonId;
    };
    const std::vector<Case> cases{
        {"no setting counts as on", std::nullopt, season, true, QStringLiteral("s1")},
        {"on without a stored season", true, std::nullopt, true, {}},
        {"off ignores the stored season", false, season, false, {}},
        {"an undecodable season is none", true, QStringLiteral("{not json"), true, {}},
        {"a season without an id is none", true, QStringLiteral(R"({"id":"","season":"2025/26"})"), true, {}},
    };
    for (const Case &c : cases) {
        // The rows share one preferences store. Without removing both keys first, a row that
        // expects an unset value would find the one left by the row before.
        prefs.remove(QStringLiteral("auto_redirect_current_season"));
        prefs.remove(key);
        if (c.redirect) {
            prefs.setBool(QStringLiteral("auto_redirect_current_season"), *c.redirect);
        }
        if (c.stored) {
            prefs.setString(key, *c.stored);
        }
        // The drawer is never opened here: the target comes from the preferences alone, with no
        // season loaded by this state. The temporary drawer is gone after this statement, and the
        // target is kept as a value.
        const GameOverviewTarget target = drawer(QStringLiteral("demo"))->gameOverviewTarget();
        EXPECT_EQ(target.autoRedirect, c.autoRedirect) << c.name;
        EXPECT_EQ(target.season ? target.season->id : QString(), c.seasonId) << c.name;
    }
}

TEST_F(DrawerStateTest, TheTargetSeasonIsTheCurrentOneStoredAndTheStoredOneOfflineOrOnAFailure) {
    const auto seasonOf = [](const char *id, const char *text, bool current = false) {
        GameSeason season;
        season.id = QString::fromLatin1(id);
        season.season = QString::fromLatin1(text);
        season.isCurrentOverride = current;
        return season;
    };
    const QString key = QStringLiteral("drawer_target_season_demo");
    // The season marked as current comes second and is older by its text, so neither list order
    // nor age could pick it by accident.
    backend.seasons = {seasonOf("new", "2030/31"), seasonOf("cur", "2024/25", true)};
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    runTask(state->loadTargetSeason());
    ASSERT_TRUE(state->targetSeason());
    EXPECT_EQ(state->targetSeason()->id, QStringLiteral("cur"));
    EXPECT_EQ(state->gameOverviewTarget().season->id, QStringLiteral("cur"));
    // The choice is also written to the preferences, which the failure and offline steps below
    // depend on.
    EXPECT_TRUE(prefs.getString(key)->contains(QStringLiteral("\"cur\"")));

    // No current season: the newest; a failed read: the stored one.
    backend.seasons = {seasonOf("new", "2030/31")};
    // Each step takes a new drawer, so a season held by the previous one can't answer in place of
    // the backend or the store.
    state = drawer(QStringLiteral("demo"));
    state->open();
    runTask(state->loadTargetSeason());
    EXPECT_EQ(state->targetSeason()->id, QStringLiteral("new"));
    // The stored season is now "new" from the step before, having replaced "cur". These steps
    // build on each other and can't be reordered.
    backend.seasonsFail = true;
    state = drawer(QStringLiteral("demo"));
    state->open();
    runTask(state->loadTargetSeason());
    EXPECT_EQ(state->targetSeason()->id, QStringLiteral("new"));

    // Offline the stored season without asking; switched off, none.
    backend.seasonsFail = false;
    backend.offline = true;
    // Remembers the number of reads so far; the number must be the same after loading offline,
    // which shows that the season came from the store.
    const int reads = backend.seasonReads;
    state = drawer(QStringLiteral("demo"));
    state->open();
    runTask(state->loadTargetSeason());
    EXPECT_EQ(state->targetSeason()->id, QStringLiteral("new"));
    EXPECT_EQ(backend.seasonReads, reads);
    // The same drawer already holds a season. Loading again with the setting off must drop it, not
    // merely skip the read.
    prefs.setBool(QStringLiteral("auto_redirect_current_season"), false);
    runTask(state->loadTargetSeason());
    EXPECT_FALSE(state->targetSeason());
    EXPECT_FALSE(state->gameOverviewTarget().season);
}

TEST_F(DrawerStateTest, TheStadiumIsAskedOnTheTapAndARefusalClearsItsEntryForTheScope) {
    permissions.granted = {QStringLiteral("stadium_manage")};
    EXPECT_TRUE(runTask(mayOpenStadium(permissions, QStringLiteral("m1"))));
    // Without a member, or with a blank id, the answer is no, although the fake would grant the
    // right. A check that fails also counts as a refusal, so the stadium stays closed when the
    // answer is unknown.
    EXPECT_FALSE(runTask(mayOpenStadium(permissions, std::nullopt)));
    EXPECT_FALSE(runTask(mayOpenStadium(permissions, QStringLiteral("  "))));
    permissions.fails = true;
    EXPECT_FALSE(runTask(mayOpenStadium(permissions, QStringLiteral("m1"))));
    permissions.fails = false;

    auto state = drawer(QStringLiteral("demo"));
    state->open();
    settle();
    // The drawer has to show the stadium first, or the refusal below would have nothing to clear.
    ASSERT_TRUE(state->gates().mayOpenStadium);
    state->stadiumRefused();
    EXPECT_FALSE(state->gates().mayOpenStadium);
    EXPECT_FALSE(state->gates().showStadium);
    // The gates stay resolved after the refusal. If they fell back to unresolved, a cached
    // showStadium flag could bring the entry back.
    EXPECT_TRUE(state->gates().permissionsResolved);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_can_open_stadium_m1")), false);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_show_stadium_m1")), false);
}

TEST_F(DrawerStateTest, ARightsChangeWhileOpenAsksTheGatesAgain) {
    permissions.granted = {QStringLiteral("stadium_manage"), QStringLiteral("can_read_protocol")};
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    settle();
    ASSERT_TRUE(state->gates().mayOpenStadium);
    // The drawer registers this callback with the backend when it opens. The test stops here if it
    // didn't, since there would be nothing to call below.
    ASSERT_TRUE(backend.onPermissions);
    permissions.granted = {QStringLiteral("can_read_protocol")};
    // The notice carries no rights itself; it makes the drawer ask again, and the new answer
    // replaces both the shown and the stored gates.
    backend.onPermissions();
    settle();
    EXPECT_FALSE(state->gates().mayOpenStadium);
    EXPECT_TRUE(state->gates().mayOpenProtocol);
    EXPECT_EQ(prefs.getBool(QStringLiteral("drawer_can_open_stadium_m1")), false);
}

TEST_F(DrawerStateTest, TheTaskBadgeTakesTheBackendsCountAndFollowsTheFeedUntilTheDrawerCloses) {
    // The stored count differs from the backend's 5, so the checks show that the live number
    // replaces it on screen and in the preferences.
    prefs.setInt(QStringLiteral("my_tasks_open_m1"), 2);
    backend.openTasks = 5;
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    settle();
    EXPECT_EQ(state->openTaskCount(), 5);
    EXPECT_EQ(prefs.getInt(QStringLiteral("my_tasks_open_m1")), 5);
    EXPECT_EQ(backend.taskFeeds, QStringList{QStringLiteral("m1")});
    ASSERT_TRUE(backend.onTasks);
    backend.openTasks = 1;
    // The feed only says that something changed. The drawer then reads the count again, which is
    // why the fake's number is set before the call.
    backend.onTasks();
    settle();
    EXPECT_EQ(state->openTaskCount(), 1);
    // A failed read keeps the count; the feed stays the one opened first.
    backend.openTasks.reset();
    backend.onTasks();
    settle();
    EXPECT_EQ(state->openTaskCount(), 1);
    EXPECT_EQ(backend.taskFeeds.size(), 1);
    EXPECT_EQ(*backend.runningFeeds, 1);
    // Destroying the state is what closes the drawer here. Its feed has to end with it, or a later
    // notice would reach a state that no longer exists.
    state.reset();
    EXPECT_EQ(*backend.runningFeeds, 0);
}

TEST_F(DrawerStateTest, OfflineTheTaskBadgeShowsTheStoredCountWithoutAsking) {
    prefs.setInt(QStringLiteral("my_tasks_open_m1"), 3);
    // Stored 3 and backend 7 differ on purpose, so the number shown tells where it came from.
    backend.offline = true;
    backend.openTasks = 7;
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    settle();
    EXPECT_EQ(state->openTaskCount(), 3);
    EXPECT_EQ(backend.taskCounts, 0);
    // The feed is opened even offline, though no count is read.
    EXPECT_EQ(backend.taskFeeds, QStringList{QStringLiteral("m1")});
}

TEST_F(DrawerStateTest, AFailedCheckFallsBackToTheCachedGates) {
    prefs.setBool(QStringLiteral("drawer_can_open_games_m1"), true);
    permissions.fails = true;
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    settle();
    EXPECT_TRUE(state->gates().mayOpenGames);
    // A failed check is not an answer, so the gates stay unresolved and the cached rights go on
    // deciding what is shown.
    EXPECT_FALSE(state->gates().permissionsResolved);
}

TEST_F(DrawerStateTest, AnotherOrganisationsDrawerShowsNothingOfTheActiveAccount) {
    // The account type and the stored organisation name belong to the active account in "demo".
    // The drawer for "other" must take neither, so it isn't private and its title is the app's
    // name.
    prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
    prefs.setBool(QStringLiteral("drawer_can_open_games_other"), true);
    auto state = drawer(QStringLiteral("other"));
    state->open();
    settle();
    EXPECT_EQ(state->title(), QStringLiteral("Quorvel"));
    EXPECT_FALSE(state->gates().privateAccount);
    EXPECT_EQ(state->routeMemberId(), std::nullopt);
    // With no member to go by, the organisation's id becomes the scope, which is why the cached
    // gate above ends in "other".
    EXPECT_EQ(state->scopeKey(), QStringLiteral("other"));
    // Without a member, the gates come from the organisation's cache and stay unresolved.
    EXPECT_TRUE(state->gates().mayOpenGames);
    EXPECT_FALSE(state->gates().permissionsResolved);
    EXPECT_EQ(permissions.checks, 0);
}

TEST_F(DrawerStateTest, AStoredValueOfTheWrongTypeStillEndsTheSpinner) {
    // Text is stored where the drawer reads a yes or no. Loading the cache has to finish
    // regardless, and within open() itself, since nothing is drained before the check.
    prefs.setString(QStringLiteral("has_multiple_accounts"), QStringLiteral("yes"));
    auto state = drawer(QStringLiteral("demo"));
    state->open();
    EXPECT_TRUE(state->cacheLoaded());
}

TEST_F(DrawerStateTest, TheRefreshRunsOncePerKeyAndStoresIdentityAndAccounts) {
    Member member = namedMember(QStringLiteral("m1"), QStringLiteral("Dana"), QStringLiteral("Lead"));
    member.memberNumber = QStringLiteral("4711-1");
    backend.members = {member};
    // Two saved accounts are what make has_multiple_accounts true after the refresh.
    backend.savedAccounts = 2;
    auto first = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    first->open();
    settle();
    EXPECT_EQ(prefs.getString(QStringLiteral("member_name_m1")), QStringLiteral("Dana Lead"));
    EXPECT_EQ(prefs.getString(QStringLiteral("member_number_m1")), QStringLiteral("4711-1"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("has_multiple_accounts")), true);
    EXPECT_EQ(prefs.getString(QStringLiteral("installed_app_version")), QStringLiteral("1.4.9"));
    EXPECT_EQ(first->memberName(), QStringLiteral("Dana Lead"));

    // A second drawer within 120 s runs no refresh; after them one does again.
    backend.calls.clear();
    auto second = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    second->open();
    settle();
    EXPECT_TRUE(backend.calls.isEmpty()) << backend.calls.join(", ").toStdString();
    // Exactly 120 seconds is enough for the throttle, so the third drawer refreshes under the same
    // key.
    clock.advance(std::chrono::seconds(120));
    auto third = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    third->open();
    settle();
    EXPECT_TRUE(backend.calls.contains(QStringLiteral("accounts")));
    // Name and number, once stored, are not read again.
    EXPECT_FALSE(backend.calls.contains(QStringLiteral("members:") + kOrg)) << backend.calls.join(", ").toStdString();
}

// The drawer's picture: the local row brings a new picture, an unchanged one is not fetched again,
// and only the backend's row (online) takes a removed picture away; offline a local row without a
// picture leaves the cached one.
TEST_F(DrawerStateTest, TheMembersPictureFollowsTheLocalRowAndOnlineTheBackendsOne) {
    // Stands in for the picture store. It notes each address it is asked to download and returns a
    // real PNG, so what the cache receives is a proper image. It is declared before the drawer,
    // which makes it outlive the drawer that uses it through the backend.
    struct Pictures final : MemberAvatarSource {
        QCoro::Task<std::optional<QString>> signedAvatarUrl(QString path) override {
            co_return QStringLiteral("https://pictures.test/") + path;
        }
        QCoro::Task<std::optional<QByteArray>> download(QString url) override {
            downloads << url;
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            co_return bytes;
        }
        QStringList downloads;
    } pictures;
    backend.pictures = &pictures;
    const QString id = QStringLiteral("m-avatar");
    Member member = namedMember(id, QStringLiteral("Dana"), QStringLiteral("Lead"));
    member.avatarPath = QStringLiteral("avatars/m-avatar.png");
    member.updatedAt = Timestamp::parse(u"2026-01-10T10:00:00Z");
    backend.members = {member};
    backend.backendMember = member;
    auto first = drawer(QStringLiteral("demo"), id);
    // Runs the picture job on its own, without open(), so no throttle and no other refresh job
    // takes part.
    runTask(first->refreshMemberAvatar(id));
    ASSERT_TRUE(first->avatarFile());
    EXPECT_TRUE(QFile::exists(*first->avatarFile()));
    EXPECT_EQ(pictures.downloads, QStringList{QStringLiteral("https://pictures.test/avatars/m-avatar.png")});
    // Path and update time are the same as before, so the cached file still counts as current.
    runTask(first->refreshMemberAvatar(id));
    EXPECT_EQ(pictures.downloads.size(), 1) << "an unchanged picture is not fetched again";

    // Offline, a local row without a picture keeps the cached one.
    Member without = member;
    without.avatarPath.reset();
    // The row is newer than the cached picture, so it isn't its age that keeps the picture
    // offline.
    without.updatedAt = Timestamp::parse(u"2026-01-11T10:00:00Z");
    backend.members = {without};
    backend.offline = true;
    backend.calls.clear();
    runTask(first->refreshMemberAvatar(id));
    EXPECT_FALSE(backend.calls.contains(QStringLiteral("currentMember")));
    // Reads the preferences through a new cache object, so the check covers what is stored and not
    // what the drawer remembers.
    EXPECT_TRUE(MemberAvatarCache(prefs).cachedPath(id));
    // Online, the backend's row without a picture clears it.
    backend.offline = false;
    // The backend's row still had the picture until now. With both rows lacking it and the
    // connection back, the stored path and the drawer's own file both go.
    backend.backendMember = without;
    runTask(first->refreshMemberAvatar(id));
    EXPECT_FALSE(MemberAvatarCache(prefs).cachedPath(id));
    EXPECT_FALSE(first->avatarFile());
}

TEST_F(DrawerStateTest, OpenedOfflineTheDrawerRefreshesNothing) {
    backend.offline = true;
    auto state = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    state->open();
    settle();
    EXPECT_TRUE(state->gates().offline);
    EXPECT_TRUE(backend.calls.isEmpty());
    // Nothing is noted in the throttle either, so a drawer opened right after the connection
    // returns can refresh without waiting 120 seconds.
    EXPECT_EQ(throttle.started(), 0);
}

TEST_F(DrawerStateTest, TheLogoKeysAreWrittenOnlyOnceTheFileIsThere) {
    Organization organization;
    organization.id = kOrg;
    organization.organizationId = QStringLiteral("demo");
    organization.name = QStringLiteral("FC Demo 1911");
    organization.logoUrl = QStringLiteral("http://h/storage/v1/object/public/images/org_icons/fcd.png");
    backend.organization = organization;
    // The download fails: nothing is recorded, so the next refresh tries again.
    auto failing = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    failing->open();
    settle();
    // Shows that the download was tried. Without this, the missing keys below could also mean that
    // the job never ran.
    EXPECT_TRUE(backend.calls.contains(QStringLiteral("logo:org_icons/fcd.png")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("org_logo_member_m1_hash")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("org_logo_member_m1_path")));

    const QString file = dir.filePath(QStringLiteral("org_logo_m1.png"));
    // Creates an empty file, which is closed again at the end of the statement. The job is given
    // its path as the downloaded logo; the content plays no part in the checks.
    QFile(file).open(QIODevice::WriteOnly);
    backend.logoFile = file;
    // Moves past the 120 second window. The failed run still counted as a refresh for this key, so
    // the throttle would refuse the next drawer without this step.
    clock.advance(std::chrono::seconds(121));
    auto succeeding = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    succeeding->open();
    settle();
    // Three keys belong together: the storage path, the local file and the hash of the storage
    // path as decimal text. A hash without its file would make a later refresh believe that the
    // logo is already there.
    EXPECT_EQ(prefs.getString(QStringLiteral("org_logo_member_m1")), QStringLiteral("org_icons/fcd.png"));
    EXPECT_EQ(prefs.getString(QStringLiteral("org_logo_member_m1_path")), file);
    EXPECT_EQ(prefs.getString(QStringLiteral("org_logo_member_m1_hash")),
              QString::number(drawerLogoPathHash(QStringLiteral("org_icons/fcd.png"))));

    // The same storage path behind a new signed address is not fetched again.
    backend.calls.clear();
    // The route changes from public to sign and a token is added, but the path inside the bucket
    // is still org_icons/fcd.png, so the hash equals the stored one.
    organization.logoUrl = QStringLiteral("http://h/storage/v1/object/sign/images/org_icons/fcd.png?token=new");
    backend.organization = organization;
    clock.advance(std::chrono::seconds(121));
    auto again = drawer(QStringLiteral("demo"), QStringLiteral("m1"));
    again->open();
    settle();
    EXPECT_FALSE(backend.calls.contains(QStringLiteral("logo:org_icons/fcd.png")));
}

} // namespace
