// The settings hub over in-memory rights and consents: which categories and tiles a scope, the
// rights, a private account and the consent gate's restricted mode show; the rights and consent
// caches the hub falls back to offline; and the screen as a person and a screen reader meet it.
// With $QUORVEL_RENDER_DIR set, the screens are saved there as PNG files.

#include "settings_fakes.h"

#include "screens/core/app_navigator.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using T = SettingsTileId;

// Sums up a visibility in one line such as "general=7 stadium=2": the categories in their fixed
// order, each with its number of visible tiles. A category without tiles is left out, so an empty
// string means that nothing shows.
QString shown(const SettingsVisibility &visibility, const QString &search = {}) {
    QStringList parts;
    for (const QString &category : settingsCategoryIds()) {
        const QList<SettingsTileId> tiles = visibleSettingsTiles(category, visibility, search);
        if (!tiles.isEmpty()) {
            parts << category + QLatin1Char('=') + QString::number(tiles.size());
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The flags are set by position, so a flag added to the struct has to be added here as well; left
// out, it would take its default.
SettingsPermissionFlags allFlags() {
    return {true, true, true, true, true, true, true};
}

TEST(SettingsHubVisibility, ScopeRightsRestrictedModeAndPrivateAccountDecideWhatShows) {
    SettingsPermissionFlags unitsOnly;
    unitsOnly.canEditUnits = true;
    SettingsPermissionFlags legalOnly;
    legalOnly.canViewLegalCategory = true;
    SettingsPermissionFlags betaOnly;
    betaOnly.canManageBeta = true;
    SettingsPermissionFlags clubDataOnly;
    clubDataOnly.canEditTeamSettings = true;
    using S = SettingsSectionScope;
    struct Row {
        const char *name;
        SettingsVisibility visibility;
        const char *expected;
    };
    // The three booleans after the flags are, in order, restricted mode, private account and gate
    // entry. The last row sets only the gate entry: the beta right, which gives "admin=1"
    // elsewhere, then shows no tile. A private account loses two of the seven general tiles.
    const Row rows[] = {
        {"no rights: the general tiles only", {S::all, {}, false, false, false}, "general=7"},
        {"radio partners only", {S::all, unitsOnly, false, false, false}, "general=7 stadium=2"},
        {"everything in scope all",
         {S::all, allFlags(), false, false, false},
         "general=7 team=4 stadium=2 admin=1 legal=6"},
        {"club scope never shows general or legal",
         {S::club, allFlags(), false, false, false},
         "team=4 stadium=2 admin=1"},
        {"general scope never shows club, radio or admin",
         {S::general, allFlags(), false, false, false},
         "general=7 legal=6"},
        {"restricted: only the legal category", {S::all, allFlags(), true, false, true}, "legal=6"},
        {"restricted in club scope still shows legal", {S::club, allFlags(), true, false, true}, "legal=6"},
        {"restricted without the legal right shows nothing", {S::all, unitsOnly, true, false, true}, ""},
        {"private account: no shortcuts, no tutorials", {S::all, legalOnly, false, true, false}, "general=5 legal=6"},
        {"beta with its own right", {S::all, betaOnly, false, false, false}, "general=7 admin=1"},
        {"beta with the club data right", {S::all, clubDataOnly, false, false, false}, "general=7 team=1 admin=1"},
        {"no beta on a gate entry", {S::all, betaOnly, false, false, true}, "general=7"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(shown(row.visibility), QString::fromLatin1(row.expected)) << row.name;
    }
}

TEST(SettingsHubVisibility, SearchKeepsTheMatchingTilesOnly) {
    // The search runs over the titles in the kit's current language, so German has to be set
    // before the words are looked for.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    const SettingsVisibility all{SettingsSectionScope::all, allFlags(), false, false, false};
    EXPECT_EQ(shown(all, QStringLiteral("offline")), QStringLiteral("general=1"));
    // The soft hyphens of the German titles do not break a match.
    EXPECT_EQ(shown(all, QStringLiteral("datenschutzerklärung")), QStringLiteral("legal=1"));
    EXPECT_EQ(shown(all, QStringLiteral("zzz")), QString());
    // The provider is shared by the whole test program; an empty one takes the German setting back
    // so that later tests do not inherit it.
    widgets::KitEnvironment::setLanguageProvider({});
}

// The hub's questions, never asked by the state tests.
class UnaskedSettingsPrompts final : public SettingsPrompts {
public:
    // Each prompt finishes at once with nothing chosen, so even a question asked by mistake would
    // not leave a test waiting.
    QCoro::Task<void> openLegalDocument(LegalDocumentArguments) override { co_return; }
    QCoro::Task<std::optional<QString>> chooseLanguage(QString) override { co_return std::nullopt; }
    QCoro::Task<SetupTutorialResult> openSetupTutorialStep(SettingsTileId) override {
        co_return SetupTutorialResult::none;
    }
};

class SettingsHubStateTest : public ::testing::Test {
protected:
    // Stores the same member and organization that club() passes as arguments. The tests therefore
    // have the ids in two places and must clear both to be without one.
    void SetUp() override {
        env.prefs.setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        env.prefs.setString(QStringLiteral("organization_uuid"), QStringLiteral("o1"));
        env.prefs.setString(QStringLiteral("organization_id"), QStringLiteral("4711"));
    }
    // Starts a state and returns it once rights and consents have both finished loading, failed or
    // not. Whatever env should answer has to be set before this call. A load that never ends fails
    // the expectation but still returns the state.
    std::unique_ptr<SettingsState> started(SettingsScreenArguments arguments) {
        auto state = std::make_unique<SettingsState>(env, prompts, std::move(arguments));
        state->start();
        EXPECT_TRUE(pollUntil([&] { return !state->permissionsLoading() && !state->legalConsentsLoading(); }));
        return state;
    }
    static SettingsScreenArguments club(bool gate = false) {
        SettingsScreenArguments arguments;
        arguments.organizationId = QStringLiteral("o1");
        arguments.memberId = QStringLiteral("m1");
        arguments.complianceGateEntry = gate;
        return arguments;
    }
    FakeSettingsEnvironment env;
    UnaskedSettingsPrompts prompts;
};

// The role key is granted on purpose: were the rights asked for, it would be there to be found.
// The empty list of queries shows that the account type alone decides, and the flags hold the
// legal category and nothing else.
TEST_F(SettingsHubStateTest, APrivateAccountGetsOnlyTheLegalDocumentsWithoutAsking) {
    env.prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
    env.granted = {QStringLiteral("settings_manage_roles")};
    auto state = started(club());
    EXPECT_TRUE(state->isPrivateAccount());
    SettingsPermissionFlags legalOnly;
    legalOnly.canViewLegalCategory = true;
    EXPECT_EQ(state->flags(), legalOnly);
    EXPECT_TRUE(env.permissionQueries.isEmpty());
    // A private account's consents are the member's own, cached per member.
    EXPECT_EQ(env.consentReads, QStringList{QStringLiteral("member:m1:de")});
    EXPECT_EQ(state->legalConsentCacheKey().toStdString(), "settings_legal_consents_member_m1");
}

// Runs the hub over the real rulebook with different keys. The action names are what the hub asks;
// which key an action needs is settled by the rulebook.
TEST_F(SettingsHubStateTest, EachTileAsksItsActionAndTheHubKeepsNoRightsOfItsOwn) {
    struct Case {
        QSet<QString> granted;
        bool owner, units, beta, teamSettings, roles, legal;
    };
    // After the keys, the columns are owner, units, beta, team settings, roles and legal. The
    // first row holds the radio and beta keys and so expects exactly units and beta.
    const Case cases[] = {
        {{QStringLiteral("settings_manage_radio"), QStringLiteral("settings_manage_beta")},
         true,
         true,
         true,
         false,
         false,
         false},
        // The club's data also opens the beta codes, as redeeming them asks.
        {{QStringLiteral("settings_manage_organization_data")}, true, false, true, true, false, false},
        // Roles without the member management they rest on are of no use.
        {{QStringLiteral("settings_manage_roles")}, true, false, false, false, false, false},
        {{QStringLiteral("settings_manage_roles"), QStringLiteral("settings_manage_members")},
         true,
         false,
         false,
         false,
         true,
         false},
        // The legal documents are the owner's: the key alone is not enough.
        {{QStringLiteral("settings_legal_documents")}, true, false, false, false, false, true},
        {{QStringLiteral("settings_legal_documents")}, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringList(c.granted.cbegin(), c.granted.cend()).join(',').toStdString());
        env.granted = c.granted;
        env.owner = c.owner;
        // The environment is shared by all cases, so the queries are emptied; otherwise the checks
        // below could be met by an earlier case.
        env.permissionQueries.clear();
        auto state = started(club());
        EXPECT_EQ(state->flags().canEditUnits, c.units);
        EXPECT_EQ(state->flags().canManageBeta, c.beta);
        EXPECT_EQ(state->flags().canEditTeamSettings, c.teamSettings);
        EXPECT_EQ(state->flags().canManageRoles, c.roles);
        EXPECT_EQ(state->flags().canViewLegalCategory, c.legal);
        // The units tile is asked by its action, createUnit, and not by the key behind it. In the
        // first case the rulebook turns settings_manage_radio into a yes for that action.
        EXPECT_TRUE(env.permissionQueries.contains(QStringLiteral("m1:createUnit")));
        EXPECT_FALSE(env.permissionQueries.contains(QStringLiteral("m1:settings_manage_radio")));
    }
    // The preferences have been through each case by now, so one stored rights entry from any of
    // them would be found here.
    for (const QString &key : env.prefs.keys()) {
        EXPECT_FALSE(key.startsWith(QLatin1String("settings_permissions"))) << key.toStdString();
    }
    // When the permission service cannot answer, the hub shows no right it kept itself.
    env.permissionsFail = true;
    // The failed load has to end as well: flags all at their defaults and loading over, so that
    // the screen does not wait for ever.
    auto offline = started(club());
    EXPECT_EQ(offline->flags(), SettingsPermissionFlags{});
    EXPECT_FALSE(offline->permissionsLoading());
}

// The member id is emptied both in the preferences and in the arguments. With one left in place
// the hub would still have a member to ask for.
TEST_F(SettingsHubStateTest, WithoutAnyMemberIdNoRightIsAsked) {
    env.prefs.setString(QStringLiteral("member_id"), QString());
    SettingsScreenArguments arguments = club();
    arguments.memberId = QString();
    auto state = started(arguments);
    EXPECT_TRUE(env.permissionQueries.isEmpty());
    EXPECT_EQ(state->flags(), SettingsPermissionFlags{});
}

TEST_F(SettingsHubStateTest, ConsentsReadOfflineFromTheCacheAndAMissingKeyIsNotAccepted) {
    {
        // This first state lives only in the inner block. What the offline states below can use is
        // therefore the cache it wrote to the preferences, not anything it held in memory.
        auto online = started(club());
        EXPECT_TRUE(online->hasAllRequiredLegalConsents());
    }
    const QString key = QStringLiteral("settings_legal_consents_o1");
    // Stops the test if nothing was cached, since the first row below is meant to replay exactly
    // this value.
    ASSERT_TRUE(env.prefs.getString(key));
    env.consentsFail = true;
    struct Row {
        const char *name;
        std::optional<QString> cache;
        bool loaded;
        QStringList missing;
    };
    // The rows are built before the loop overwrites the stored value, so the first one holds the
    // true cache. In the second, terms_accepted_at is left out and is the one column missing. In
    // the third, "soon" does not parse, one value is null and the rest are absent, so every column
    // is missing.
    const Row rows[] = {
        {"the cache of the last load", env.prefs.getString(key), true, {}},
        {"a key left out",
         QStringLiteral("{\"privacy_policy_accepted_at\":\"2026-01-01T09:00:00Z\",\"dpa_accepted_at\":\"2026-01-01T09:"
                        "00:00Z\",\"license_agreement_accepted_at\":\"2026-01-01T09:00:00Z\",\"tom_accepted_at\":"
                        "\"2026-01-01T09:00:00Z\"}"),
         true,
         {QStringLiteral("terms_accepted_at")}},
        {"a time that does not parse",
         QStringLiteral("{\"privacy_policy_accepted_at\":\"soon\",\"dpa_accepted_at\":null}"), true,
         LegalConsentOperations::consentColumns()},
        {"no cache", std::nullopt, false, {}},
        {"not an object", QStringLiteral("\"x\""), false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.cache) {
            env.prefs.setString(key, *row.cache);
        } else {
            // The row before left its text in the preferences, so having no cache means removing
            // the key.
            env.prefs.remove(key);
        }
        auto state = started(club(true));
        EXPECT_EQ(state->legalConsentsLoaded(), row.loaded);
        QStringList missing;
        for (const QString &column : LegalConsentOperations::consentColumns()) {
            // Missing is not the same as unknown: without a usable cache no column is reported
            // missing, though the state says that nothing was loaded.
            if (state->isConsentMissing(column)) {
                missing << column;
            }
        }
        QStringList expected = row.missing;
        EXPECT_EQ(missing, expected);
        // A gate entry stays restricted until every consent is known to be there.
        EXPECT_EQ(state->isRestrictedModeActive(), !row.loaded || !row.missing.isEmpty());
    }
}

TEST_F(SettingsHubStateTest, BackgroundRefreshWaitsForAnUnrestrictedConnection) {
    auto state = started(club());
    // Offline, the call has to return without reaching initializeForMember. The same state is then
    // asked again online, so the connection is the only difference between the two calls.
    env.online = false;
    runTask(state->refreshPermissionsInBackground());
    EXPECT_TRUE(env.initialized.isEmpty());
    env.online = true;
    runTask(state->refreshPermissionsInBackground());
    EXPECT_EQ(env.initialized, QStringList{QStringLiteral("m1")});
    // In milliseconds: the timer is set to 45 seconds between refreshes.
    EXPECT_EQ(state->refreshTimer()->interval(), 45000);
}

// Adds a real screen inside a navigator to the state fixture. The navigator is declared last and
// so destroyed first, while the navigation and the environment its screen was built on still
// exist.
class SettingsHubScreenTest : public SettingsHubStateTest {
protected:
    void SetUp() override {
        SettingsHubStateTest::SetUp();
        stillNavigator(navigator);
    }
    // show() sets the kit's language provider for the whole program, so it has to be reset after
    // each test.
    void TearDown() override { resetKitProviders(); }
    // The language is set twice, in the environment for the hub and in the kit for the widgets'
    // texts, and both before the screen is built. The screen is returned only once its loads are
    // over and its posted work has run.
    SettingsScreen *show(SettingsScreenArguments arguments, const QString &language = QStringLiteral("de")) {
        env.language = language;
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        auto *screen = new SettingsScreen(env, navigation, std::move(arguments));
        navigator.resetTo(screen);
        navigator.show();
        EXPECT_TRUE(pollUntil(
            [&] { return !screen->state().permissionsLoading() && !screen->state().legalConsentsLoading(); }));
        settle();
        return screen;
    }
    void settle() { settleSettingsScreen(); }
    // A category counts only if its card exists and is really visible. isVisible also needs each
    // parent to be shown, so this gives nothing before the navigator is on screen.
    QStringList visibleCategories(SettingsScreen *screen) {
        QStringList ids;
        for (const QString &category : settingsCategoryIds()) {
            auto *card = screen->findChild<QWidget *>(QStringLiteral("settings_category_") + category);
            if (card && card->isVisible()) {
                ids << category;
            }
        }
        return ids;
    }
    void render(const QString &name) { renderSettingsScreen(navigator, name); }
    FakeSettingsNavigation navigation;
    AppNavigator navigator;
};

// The periodic refresh asks for the rights only while the hub is the page in front.
TEST_F(SettingsHubScreenTest, TheRightsRefreshRestsWhileAnotherPageCoversTheHub) {
    SettingsScreen *screen = show(club());
    // Drops anything recorded while the hub was opening, so the list tells only of the ticks
    // below.
    env.initialized.clear();
    navigator.push(new QWidget);
    settle();
    // The tick is called directly instead of waiting for the timer. Settling afterwards gives a
    // wrongly started refresh the time to show itself in the list.
    screen->state().refreshTick();
    settle();
    EXPECT_TRUE(env.initialized.isEmpty());
    navigator.pop();
    settle();
    screen->state().refreshTick();
    // The list must hold m1 exactly once: the tick that came while the hub was covered is dropped,
    // not made up for later.
    EXPECT_TRUE(pollUntil([&] { return env.initialized == QStringList{QStringLiteral("m1")}; }));
}

// Held back by a consent only the club's owner gives: the hub says who gives it and what to do,
// rather than showing nothing.
TEST_F(SettingsHubScreenTest, AGateEntryWithoutTheLegalDocumentsRightSaysWhoAccepts) {
    // The environment's owner switch stays on, so what is missing is the key for the legal
    // documents. The role key is there to show that other rights do not open a category in
    // restricted mode.
    env.granted = {QStringLiteral("settings_manage_roles")};
    env.orgTimes.set(QStringLiteral("terms_accepted_at"), std::nullopt);
    SettingsScreen *screen = show(club(true));
    EXPECT_TRUE(visibleCategories(screen).isEmpty());
    auto *notice = screen->findChild<QLabel *>(QStringLiteral("settings_consent_by_others"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisibleTo(screen));
    // Compared with the kit's own text for the key, so rewording the notice does not break the
    // test.
    EXPECT_EQ(notice->text(), widgets::kitText("settingsHubConsentByOthers"));
    render(QStringLiteral("settings_gate_consent_by_others_de"));
}

TEST_F(SettingsHubScreenTest, TheGateEntryShowsOnlyTheLegalDocumentsUntilTheLastConsentIsGiven) {
    // The legal right opens the documents. The two role keys would open the team category too, and
    // its absence at first is what shows the restriction.
    env.granted = {QStringLiteral("settings_legal_documents"), QStringLiteral("settings_manage_roles"),
                   QStringLiteral("settings_manage_members")};
    env.orgTimes.set(QStringLiteral("terms_accepted_at"), std::nullopt);
    SettingsScreen *screen = show(club(true));
    EXPECT_EQ(visibleCategories(screen), QStringList{QStringLiteral("legal")});
    EXPECT_FALSE(screen->menuButton()->isVisible());
    // Tiles are found by their title, so these names hold only while the screen runs in German.
    auto *terms = screen->findChild<QPushButton *>(QStringLiteral("settings_tile_Allgemeine Geschäftsbedingungen"));
    ASSERT_TRUE(terms);
    EXPECT_TRUE(terms->property("consentMissing").toBool());
    auto *privacy = screen->findChild<QPushButton *>(QStringLiteral("settings_tile_Datenschutzerklärung"));
    ASSERT_TRUE(privacy);
    EXPECT_FALSE(privacy->property("consentMissing").toBool());
    // The forced category does not close.
    screen->findChild<QPushButton *>(QStringLiteral("settings_category_header_legal"))->click();
    settle();
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("expanded_legal")));
    render(QStringLiteral("settings_gate_de"));

    // The document screen accepts the terms; back on the hub, restricted mode is over.
    navigation.onDocument = [this](const LegalDocumentArguments &) { env.orgTimes = allAccepted(); };
    // The click runs the callback above, which fills in the missing consent. The hub then has to
    // read the consents again by itself; polling waits for the moment more than the legal category
    // shows.
    terms->click();
    ASSERT_TRUE(pollUntil([&] { return visibleCategories(screen).size() > 1; }));
    settle();
    EXPECT_EQ(navigation.documents, QStringList{QStringLiteral("terms_accepted_at")});
    ASSERT_TRUE(navigation.lastDocument);
    EXPECT_EQ(navigation.lastDocument->fallbackAssetPath, QStringLiteral("assets/docs/5_AGB's.pdf"));
    EXPECT_EQ(navigation.lastDocument->title, QStringLiteral("Allgemeine Geschäftsbedingungen"));
    // No stadium or admin category appears even without the restriction, since the keys granted
    // above cover neither the units nor the beta codes.
    EXPECT_EQ(visibleCategories(screen),
              (QStringList{QStringLiteral("general"), QStringLiteral("team"), QStringLiteral("legal")}));
    EXPECT_TRUE(screen->menuButton()->isVisible());
}

TEST_F(SettingsHubScreenTest, OneCategoryIsOpenAtATimeAndTheLanguageTileNamesTheLanguage) {
    env.granted = {QStringLiteral("settings_manage_roles"), QStringLiteral("settings_manage_members"),
                   QStringLiteral("settings_legal_documents")};
    SettingsScreen *screen = show(club());
    // General is the category a normal entry starts with; the others begin collapsed.
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("expanded_general")));
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("collapsed_team")));
    auto *language = screen->findChild<QPushButton *>(QStringLiteral("settings_tile_Sprache"));
    ASSERT_TRUE(language);
    EXPECT_TRUE(language->accessibleDescription().endsWith(QStringLiteral(" (Deutsch)")));
    screen->findChild<QPushButton *>(QStringLiteral("settings_category_header_team"))->click();
    settle();
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("expanded_team")));
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("collapsed_general")));
    screen->findChild<QPushButton *>(QStringLiteral("settings_tile_Rollenverwaltung"))->click();
    // Checked without settling first: the click has to reach the navigation directly. The list
    // also shows that it did so only once.
    EXPECT_EQ(navigation.opened, QList<SettingsTileId>{T::roles});
    // A second click on the open header closes it and opens no other, so the expanded category is
    // then empty.
    screen->findChild<QPushButton *>(QStringLiteral("settings_category_header_team"))->click();
    settle();
    EXPECT_EQ(screen->state().expandedCategory(), std::nullopt);

    screen->searchField()->setText(QStringLiteral("offline"));
    settle();
    EXPECT_EQ(visibleCategories(screen), QStringList{QStringLiteral("general")});
    EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("settings_tile_Offline-Modus")));
    // A search without any hit has to show a notice of its own instead of an empty page.
    screen->searchField()->setText(QStringLiteral("zzzz"));
    settle();
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("settings_no_match")));
    // A word of the help pages behind the tile shows as its third line.
    screen->searchField()->setText(QStringLiteral("karte"));
    settle();
    auto *snippet = screen->findChild<QLabel *>(QStringLiteral("settings_tile_snippet"));
    ASSERT_TRUE(snippet);
    // Its first word, dots included, is highlighted as a whole.
    EXPECT_TRUE(snippet->text().contains(QStringLiteral("...Karte</span> zuerst bei Check-Ins...")))
        << snippet->text().toStdString();
    render(QStringLiteral("settings_search_karte_de"));
}

TEST_F(SettingsHubScreenTest, TheSetUpTutorialLightsItsStepsTileWhileTheTileIsShown) {
    env.granted = {QStringLiteral("settings_manage_organization_data"), QStringLiteral("settings_manage_competitions"),
                   QStringLiteral("settings_manage_radio")};
    SettingsScreenArguments arguments = club();
    arguments.setupTutorial = true;
    SettingsScreen *screen = show(arguments);
    // Waits for the highlight's rectangle and not only for the overlay, since the overlay can be
    // there before it knows where the tile lies.
    ASSERT_TRUE(pollUntil([&] { return screen->setupSpotlight() && screen->setupSpotlight()->highlightRect(); }));
    // The tag tells which step is lit: the tutorial starts at the club data tile, which the first
    // granted key makes visible.
    EXPECT_EQ(screen->setupSpotlight()->logTag(), QStringLiteral("Settings/MyClubDataTile"));
    render(QStringLiteral("settings_setup_tutorial_de"));
    // A search that hides the step's tile takes the coach mark away; clearing it brings it back.
    screen->searchField()->setText(QStringLiteral("zzzz"));
    settle();
    EXPECT_FALSE(screen->setupSpotlight());
    screen->searchField()->clear();
    settle();
    EXPECT_TRUE(screen->setupSpotlight());
}

TEST_F(SettingsHubScreenTest, AScreenReaderFindsEveryControlNamedInBothLanguages) {
    // All the keys the tiles ask for are granted, so the walk meets as many controls as the hub
    // can show.
    env.granted = {QStringLiteral("settings_manage_organization_data"),
                   QStringLiteral("settings_manage_radio"),
                   QStringLiteral("settings_manage_competitions"),
                   QStringLiteral("settings_manage_members"),
                   QStringLiteral("settings_manage_roles"),
                   QStringLiteral("settings_legal_documents"),
                   QStringLiteral("settings_manage_beta")};
    // Each round builds a new screen, since the texts are made in the language set when show() is
    // called.
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        SettingsScreen *screen = show(club(), language);
        EXPECT_EQ(screen->headerTitle(),
                  language == QLatin1String("de") ? QStringLiteral("Einstellungen") : QStringLiteral("Settings"));
        for (const QString &category : {QStringLiteral("general"), QStringLiteral("legal")}) {
            // The header toggles, so a click on a category that is already open would close it and
            // leave the walk without its tiles.
            if (!screen->state().isCategoryOpen(category)) {
                screen->findChild<QPushButton *>(QStringLiteral("settings_category_header_") + category)->click();
                settle();
            }
            // The walk starts at the navigator, so what surrounds the screen is checked along with
            // the screen itself. The faults are joined one to a line, so a failure names them all
            // at once.
            const QStringList faults =
                AccessibilityWalk{language, {QStringLiteral("Deutsch"), QStringLiteral("English")}}.faults(&navigator);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            render(QStringLiteral("settings_%1_%2").arg(category, language));
        }
        // Every consent is given: no legal tile is marked.
        for (auto *tile : screen->findChildren<QPushButton *>()) {
            EXPECT_FALSE(tile->property("consentMissing").toBool()) << tile->objectName().toStdString();
        }
    }
}

} // namespace
