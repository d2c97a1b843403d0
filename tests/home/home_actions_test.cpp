// The dashboard's game actions, its legal consent gate and its shortcut slots, over an
// in-memory data source, a fake clock and dialogs that answer as the test says.
#include "home_fakes.h"

#include "gameday/club_game.h"

#include "screens/home/dashboard_shortcuts_screen.h"
#include "services/accounts/account_session.h"
#include "services/home/dashboard_shortcuts.h"
#include "services/home/home_screen_state.h"
#include "services/home/legal_consent_gate.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <QComboBox>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

Game actionGame(const QString &id, const QString &status) {
    Game g = clubGame(id, kHomeOrg, QStringLiteral("FC Demo"), QStringLiteral("SV Gast"), status);
    g.gameDate = Timestamp::parse(u"2026-01-10");
    g.gameTime = QStringLiteral("11:00");
    return g;
}

LegalConsentTimes consentsMissing(const QStringList &missing) {
    LegalConsentTimes times = LegalConsentTimes::allNone();
    for (const QString &column : requiredLegalConsentColumns()) {
        if (!missing.contains(column)) {
            times.set(column, Timestamp::parse(u"2025-05-01T10:00:00Z"));
        }
    }
    return times;
}

// Dialogs and pages that record what was shown; pages stay open until the test closes them.
class FakeUi final : public HomeScreenUi {
public:
    QString languageCode() const override { return QStringLiteral("de"); }
    QCoro::Task<ConsentChoice> showConsentGate(QStringList missing) override {
        gates << missing.join(',');
        gateAnswer = std::make_shared<Completion<ConsentChoice>>();
        auto answer = gateAnswer;
        co_return co_await Completion<ConsentChoice>::wait(answer);
    }
    QObject *openRestrictedSettings() override { return page("settings"); }
    QCoro::Task<void> signOutFromConsentGate() override {
        log << QStringLiteral("signOut");
        co_return;
    }
    QObject *openGameDay(Game game) override { return page("gameday:" + game.id); }
    QObject *openGameManagement(Game game) override { return page("management:" + game.id); }
    QObject *openGameFinish(Game game, std::function<void(bool)> finished) override {
        QObject *open = page("finish:" + game.id);
        // The finish page tells its outcome as it closes.
        QObject::connect(open, &QObject::destroyed, [this, finished] { finished(finishResult); });
        return open;
    }
    QCoro::Task<void> showRefusal(Refusal refusal) override {
        log << QStringLiteral("refused:%1").arg(int(refusal));
        co_return;
    }
    void showFinishFailed() override { log << QStringLiteral("finishFailed"); }
    void showFinished() override { log << QStringLiteral("finished"); }
    void showOrganizationNotFound() override { log << QStringLiteral("organizationNotFound"); }
    void openSeasonGames(std::optional<GameSeason> season) override {
        log << QStringLiteral("seasonGames:") + (season ? season->id : QString());
    }
    QCoro::Task<std::optional<SetupAnswer>> askSetupTutorial() override {
        log << QStringLiteral("setupAsked");
        co_return setupAnswer;
    }

    // Closes the open page of that name.
    void close(const QString &name) { delete pages.take(name); }

    QStringList log;
    QStringList gates;
    std::shared_ptr<Completion<ConsentChoice>> gateAnswer;
    bool finishResult = false;
    std::optional<SetupAnswer> setupAnswer;
    QHash<QString, QObject *> pages;
    ~FakeUi() override {
        qDeleteAll(pages);
        qDeleteAll(_replaced);
    }

private:
    QObject *page(const QString &name) {
        log << name;
        // A page opened again under the same name leaves the first one open.
        if (QObject *earlier = pages.take(name)) {
            _replaced.push_back(earlier);
        }
        auto *open = new QObject;
        pages.insert(name, open);
        return open;
    }

    std::vector<QObject *> _replaced;
};

class HomeActionsTest : public HomeStateFixture {
protected:
    void SetUp() override {
        HomeStateFixture::SetUp();
        MemberRoleGameScope all;
        all.memberId = QStringLiteral("m1");
        all.roleId = QStringLiteral("r");
        all.scopeMode = QStringLiteral("all");
        data.remoteScope = all;
        data.organizationConsents = consentsMissing({});
    }
    void TearDown() override {
        // The screen goes first; what it still waits for then ends without applying anything.
        if (state) {
            state->dispose();
        }
        qDeleteAll(std::exchange(ui.pages, {}));
        if (ui.gateAnswer) {
            ui.gateAnswer->setValue(HomeScreenUi::ConsentChoice::openSettings);
        }
        drainEvents();
        state.reset();
    }
    HomeScreenState &start() {
        return startState({}, [this](HomeScreenState &home) { home.setUi(&ui); });
    }

    FakeUi ui;
};

} // namespace

TEST_F(HomeActionsTest, FinishGamedayNeedsTheRightAndAReloadThatFailsSaysSo) {
    data.freshKeys = {QStringLiteral("can_access_gameday")};
    HomeScreenState &home = start();
    const Game fulltime = actionGame("g1", "fulltime");
    // Without the right even after a reload: the game control refusal, no finish page.
    runTask(home.concludeGame(fulltime));
    EXPECT_EQ(data.permissionReloads, 1);
    EXPECT_EQ(ui.log.filter("finish:"), QStringList{});
    EXPECT_TRUE(ui.log.contains(QStringLiteral("refused:%1").arg(int(HomeScreenUi::Refusal::gameControl))));
    // A failing reload says "Failed to conclude game day" and opens nothing.
    data.permissionsFail = true;
    runTask(home.concludeGame(fulltime));
    EXPECT_TRUE(ui.log.contains(QStringLiteral("finishFailed")));
    // With the right: the finish page; left without saving, neither a refresh nor a message.
    data.permissionsFail = false;
    data.freshKeys = {QStringLiteral("admin")};
    const int fetches = data.fetches;
    fireAndForget(home.concludeGame(fulltime), "test");
    drainEvents();
    ASSERT_TRUE(ui.pages.contains(QStringLiteral("finish:g1")));
    ui.close(QStringLiteral("finish:g1"));
    drainEvents();
    EXPECT_FALSE(ui.log.contains(QStringLiteral("finished")));
    EXPECT_EQ(data.fetches, fetches);
    // Saved there: the games are fetched again and the success is said.
    ui.finishResult = true;
    fireAndForget(home.concludeGame(fulltime), "test");
    drainEvents();
    ui.close(QStringLiteral("finish:g1"));
    drainEvents();
    EXPECT_TRUE(ui.log.contains(QStringLiteral("finished")));
    EXPECT_EQ(data.fetches, fetches + 1);
}

TEST_F(HomeActionsTest, RestoringTheLockedGameRunsOnceWhileItsGameDayIsOpen) {
    prefs->setString(QStringLiteral("locked_game_id"), QStringLiteral("g7"));
    data.gamesById.insert(QStringLiteral("g7"), actionGame("g7", "first_half"));
    HomeScreenState &home = start();
    EXPECT_EQ(ui.log.filter("gameday:"), QStringList{"gameday:g7"});
    EXPECT_TRUE(home.isRestoringLockedGame());
    // Back in the foreground while that game day is open: nothing opens a second time.
    data.lifecycle = AppLifecycleState::resumed;
    emit data.lifecycleChanged(AppLifecycleState::resumed);
    runTask(home.restoreLockedGame());
    EXPECT_EQ(ui.log.filter("gameday:"), QStringList{"gameday:g7"});
    EXPECT_EQ(data.gameReads, 1);
    // Closed, the next return opens it again (the lock still holds).
    ui.close(QStringLiteral("gameday:g7"));
    drainEvents();
    EXPECT_FALSE(home.isRestoringLockedGame());
    fireAndForget(home.restoreLockedGame(), "test");
    drainEvents();
    EXPECT_EQ(ui.log.filter("gameday:"), (QStringList{"gameday:g7", "gameday:g7"}));
}

TEST_F(HomeActionsTest, GuestPermissionsDecideWithoutTheRightAndASlowAnswerIsARefusal) {
    HomeScreenState &home = start();
    const Game game = actionGame("g1", "scheduled");
    // A member without the right who is a guest of the game (one granted key) may open it.
    data.guests.insert(QStringLiteral("g1"),
                       {{QStringLiteral("chat"), true}, {QStringLiteral("settings_manage"), false}});
    fireAndForget(home.openGameday(game), "test");
    drainEvents();
    EXPECT_EQ(ui.log.filter("gameday:"), QStringList{"gameday:g1"});
    // Management needs "settings_manage" itself.
    runTask(home.openGameManagement(game));
    EXPECT_TRUE(ui.log.contains(QStringLiteral("refused:%1").arg(int(HomeScreenUi::Refusal::management))));
    // An answer that does not come within 3 s is a refusal.
    data.guestGate = std::make_shared<Completion<void>>();
    fireAndForget(home.openGameday(game), "test");
    drainEvents();
    clock.advance(2900ms);
    drainEvents();
    EXPECT_FALSE(ui.log.contains(QStringLiteral("refused:%1").arg(int(HomeScreenUi::Refusal::gameday))));
    clock.advance(200ms);
    drainEvents();
    EXPECT_TRUE(ui.log.contains(QStringLiteral("refused:%1").arg(int(HomeScreenUi::Refusal::gameday))));
    EXPECT_EQ(ui.log.filter("gameday:"), QStringList{"gameday:g1"});
    data.guestGate->setValue();
    drainEvents();
}

TEST(HomeConsentRows, MissingConsentsInTheGatesOrderWithTheCatalogueTexts) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    EXPECT_TRUE(missingLegalConsentColumns(consentsMissing({})).isEmpty());
    EXPECT_EQ(homeConsentRequiredActions(missingLegalConsentColumns(consentsMissing({"terms_accepted_at"}))),
              QStringList{QString::fromUtf8("Allgemeine Geschäfts\u00adbedingungen")});
    const QStringList all = homeConsentRequiredActions(missingLegalConsentColumns(LegalConsentTimes::allNone()));
    EXPECT_EQ(all, (QStringList{QString::fromUtf8("Datenschutzerklärung zustimmen"),
                                QString::fromUtf8("Auftragsverarbeitungsvertrag zustimmen"),
                                QString::fromUtf8("Lizenzvertrag zustimmen"),
                                QString::fromUtf8("Allgemeine Geschäfts\u00adbedingungen"),
                                QString::fromUtf8("Technische und organisatorische Maßnahmen")}));
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    EXPECT_EQ(homeConsentRequiredActions({"license_agreement_accepted_at", "tom_accepted_at"}),
              (QStringList{"Accept license contract", "Technical and Organizational Measures"}));
    widgets::KitEnvironment::setLanguageProvider({});

    // The device copy: what was written reads back; damage reads as no copy at all.
    const LegalConsentTimes some = consentsMissing({"dpa_accepted_at"});
    EXPECT_EQ(decodeLegalConsentCache(encodeLegalConsentCache(some)), some);
    EXPECT_FALSE(decodeLegalConsentCache(QStringLiteral("[1]")));
    EXPECT_FALSE(decodeLegalConsentCache(QStringLiteral("{\"dpa_accepted_at\": 5}")));
    EXPECT_FALSE(decodeLegalConsentCache(QString()));
    const auto unreadable = decodeLegalConsentCache(QStringLiteral("{\"tom_accepted_at\": \"yesterday\"}"));
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->value(QStringLiteral("tom_accepted_at")));
    EXPECT_EQ(legalConsentCacheKey("o1", "m7"), QStringLiteral("home_legal_consents_cache_o1_m7"));
    EXPECT_EQ(legalConsentCacheKey("o1", ""), QStringLiteral("home_legal_consents_cache_o1"));
}

TEST_F(HomeActionsTest, TheGateBlocksUntilTheConsentsAreGivenAndOfflineTheCopyDecides) {
    data.organizationConsents = consentsMissing({"terms_accepted_at"});
    HomeScreenState &home = start();
    clock.advance(2000ms);
    drainEvents();
    ASSERT_EQ(ui.gates, QStringList{"terms_accepted_at"});
    EXPECT_EQ(data.consentLanguages, QStringList{"de"});
    EXPECT_TRUE(home.isComplianceDialogOpen());
    // Settings closed without accepting: the dialog is back at once.
    ui.gateAnswer->setValue(HomeScreenUi::ConsentChoice::openSettings);
    drainEvents();
    EXPECT_FALSE(home.isComplianceDialogOpen());
    ui.close(QStringLiteral("settings"));
    drainEvents();
    EXPECT_EQ(ui.gates.size(), 2);
    // Accepted there: the next return passes, and an unforced check asks nothing more.
    data.organizationConsents = consentsMissing({});
    ui.gateAnswer->setValue(HomeScreenUi::ConsentChoice::openSettings);
    drainEvents();
    ui.close(QStringLiteral("settings"));
    drainEvents();
    EXPECT_EQ(ui.gates.size(), 2);
    const int reads = data.consentReads;
    runTask(home.checkComplianceGate(false));
    EXPECT_EQ(data.consentReads, reads);

    // A new start offline: no backend read, the full copy decides, however old it is.
    TearDown();
    data.online = false;
    data.organizationConsents.reset();
    start();
    clock.advance(2000ms);
    drainEvents();
    EXPECT_EQ(data.consentReads, reads);
    EXPECT_EQ(ui.gates.size(), 2);
    EXPECT_TRUE(state->complianceGateChecked());
}

TEST_F(HomeActionsTest, TheGateChecksNothingForAnotherOrganizationAndSignsOutOnRequest) {
    data.organizationConsents = consentsMissing({"dpa_accepted_at"});
    prefs->setString(QStringLiteral("organization_uuid"), QStringLiteral("other-org"));
    HomeScreenState &home = start();
    runTask(home.checkComplianceGate(true));
    EXPECT_TRUE(ui.gates.isEmpty());
    EXPECT_EQ(data.consentReads, 0);
    TearDown();

    prefs->setString(QStringLiteral("organization_uuid"), kHomeOrg);
    start();
    clock.advance(2000ms);
    drainEvents();
    ASSERT_EQ(ui.gates.size(), 1);
    ui.gateAnswer->setValue(HomeScreenUi::ConsentChoice::signOut);
    drainEvents();
    EXPECT_TRUE(ui.log.contains(QStringLiteral("signOut")));
}

TEST(HomeShortcutSlots, StoredTextsScopesAndKeys) {
    // The dashboard shows nothing for offline mode, none and anything unknown; the settings keep
    // offline mode as a choice.
    struct Case {
        std::optional<QString> stored;
        DashboardShortcut dashboard;
        DashboardShortcut settings;
    };
    const Case cases[] = {
        {QStringLiteral("offline_mode"), DashboardShortcut::none, DashboardShortcut::offlineMode},
        {QStringLiteral("stadium_settings"), DashboardShortcut::stadiumSettings, DashboardShortcut::stadiumSettings},
        {QStringLiteral("notifications"), DashboardShortcut::notifications, DashboardShortcut::notifications},
        {QStringLiteral("Settings"), DashboardShortcut::none, DashboardShortcut::none},
        {std::nullopt, DashboardShortcut::none, DashboardShortcut::none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dashboardShortcutOnDashboard(c.stored), c.dashboard) << c.stored.value_or("null").toStdString();
        EXPECT_EQ(dashboardShortcutFromStored(c.stored), c.settings) << c.stored.value_or("null").toStdString();
    }
    for (DashboardShortcut choice : dashboardShortcutChoices()) {
        EXPECT_EQ(dashboardShortcutFromStored(dashboardShortcutStoredText(choice)), choice);
    }

    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath(QStringLiteral("prefs.json")));
    const AccountSession account(prefs);
    // Without a member id anywhere both screens use "unknown" and meet on the same keys.
    EXPECT_EQ(dashboardShortcutKey(1, homeShortcutScope(account.member(), "o1", "")),
              QStringLiteral("dashboard_shortcut_slot_1_o1_unknown"));
    EXPECT_EQ(dashboardShortcutKey(2, settingsShortcutScope(account.member(), " o1 ", std::nullopt)),
              QStringLiteral("dashboard_shortcut_slot_2_o1_unknown"));
    // The stored UUID wins on the dashboard; the settings take the stored member only for the
    // active organisation.
    prefs.setString(QStringLiteral("organization_uuid"), QStringLiteral("uuid-1"));
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("m7"));
    EXPECT_EQ(dashboardShortcutKey(1, homeShortcutScope(account.member(), "4711", "")),
              QStringLiteral("dashboard_shortcut_slot_1_uuid-1_m7"));
    EXPECT_EQ(dashboardShortcutKey(1, settingsShortcutScope(account.member(), "uuid-1", std::nullopt)),
              QStringLiteral("dashboard_shortcut_slot_1_uuid-1_m7"));
    EXPECT_EQ(dashboardShortcutKey(1, settingsShortcutScope(account.member(), "uuid-2", std::nullopt)),
              QStringLiteral("dashboard_shortcut_slot_1_uuid-2_unknown"));
}

TEST(HomeShortcutSettings, ChoicesNeverRepeatAndADuplicateIsNotSaved) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath(QStringLiteral("prefs.json")));
    const AccountSession account(prefs);
    prefs.setString(QStringLiteral("organization_uuid"), QStringLiteral("o1"));
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("m7"));
    prefs.setString(QStringLiteral("dashboard_shortcut_slot_1_o1_m7"), QStringLiteral("offline_mode"));
    prefs.setString(QStringLiteral("dashboard_shortcut_slot_2_o1_m7"), QStringLiteral("stadium_settings"));
    {
        home::DashboardShortcutsScreen screen(prefs, account, QStringLiteral("o1"), std::nullopt);
        EXPECT_EQ(screen.dropdown(1)->currentText(), QStringLiteral("Offline mode"));
        EXPECT_EQ(screen.dropdown(2)->currentText(), QStringLiteral("Stadium"));
        // The same choice in the other slot clears that slot; both empty can be saved.
        screen.choose(2, DashboardShortcut::organizationSettings);
        screen.choose(1, DashboardShortcut::organizationSettings);
        EXPECT_EQ(screen.slot2(), DashboardShortcut::none);
        EXPECT_EQ(screen.dropdown(2)->currentText(), QStringLiteral("No shortcut"));
        screen.choose(1, DashboardShortcut::none);
        EXPECT_TRUE(screen.save());
        EXPECT_EQ(prefs.getString(QStringLiteral("dashboard_shortcut_slot_1_o1_m7")), QString("none"));
        EXPECT_EQ(prefs.getString(QStringLiteral("dashboard_shortcut_slot_2_o1_m7")), QString("none"));
    }
    // Both slots stored the same (the screen never saves that): saving unchanged is refused.
    prefs.setString(QStringLiteral("dashboard_shortcut_slot_1_o1_m7"), QStringLiteral("settings"));
    prefs.setString(QStringLiteral("dashboard_shortcut_slot_2_o1_m7"), QStringLiteral("settings"));
    home::DashboardShortcutsScreen screen(prefs, account, QStringLiteral("o1"), std::nullopt);
    screen.resize(800, 600);
    screen.show();
    EXPECT_FALSE(screen.save());
    EXPECT_EQ(prefs.getString(QStringLiteral("dashboard_shortcut_slot_1_o1_m7")), QString("settings"));
    auto *notice = widgets::CustomSnackBar::current(&screen);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("Please choose two different shortcuts."));
    widgets::KitEnvironment::setLanguageProvider({});
}
