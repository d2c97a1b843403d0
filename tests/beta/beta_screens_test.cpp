// The beta settings, the launcher and the code console over an in-memory backend: what they
// refuse without a stable connection, what a request or a redeem shows, which features the
// launcher lists, the drawer's beta entry, and every screen as a screen reader meets it. With
// $QUORVEL_RENDER_DIR set, the screens are saved there as PNG files.

#include "beta_fakes.h"

#include "home_frame/home_frame_fakes.h"
#include "signin/signin_fixture.h"

#include "screens/beta/beta_code_admin_screen.h"
#include "screens/beta/beta_features_screen.h"
#include "screens/beta/beta_texts.h"
#include "screens/core/app_navigator.h"
#include "screens/settings/beta_settings_screen.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::beta;
using namespace quorvel::test;

namespace {

// Serves as both route and UUID, because SetUp maps it to itself.
const QString kClub = QStringLiteral("o1");

class BetaScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        stillNavigator(world.navigator);
        world.signedInAs(QStringLiteral("u1"), QStringLiteral("m1"), kClub);
        // Without this entry the environment resolves the club to nullopt, and the launcher, for
        // one, would show its empty hint in every test.
        env->uuids.insert(kClub, kClub);
    }
    // The language provider is installed through a static call, so without a reset it would reach
    // into the next test.
    void TearDown() override { resetKitProviders(); }

    // Hands back the pointer it was given with its concrete type, so a test can create and show a
    // screen in one expression. Settling does not promise that the screen has loaded; callers poll
    // its state for that.
    template <typename Screen> Screen *show(Screen *screen) {
        world.navigator.resetTo(screen);
        world.navigator.show();
        world.settle(10);
        return screen;
    }
    BetaSettingsScreen *openSettings() {
        auto *screen = show(new BetaSettingsScreen(env, kClub, QStringLiteral("m1")));
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
        world.settle(5);
        // Connected after loading, so `notices` holds nothing that was said while the screen was
        // being filled.
        connect(screen);
        return screen;
    }
    void connect(BetaSettingsScreen *screen) {
        notices.clear();
        // The screen is the context object, so the connection ends with it and a screen that has
        // been destroyed adds nothing to the list.
        QObject::connect(&screen->state(), &BetaSettingsState::notice, screen,
                         [this](BetaNoticeKind, const QString &text) { notices << text; });
    }
    // What the screen says after a press, from nothing said before it.
    QStringList noticesAfterPressing(QAbstractButton *button) {
        notices.clear();
        button->click();
        // Settling is enough for refusals decided on the screen. Tests that need an answer from
        // the backend poll for the notice instead.
        world.settle(5);
        return notices;
    }
    // `data` names the texts that come from records, such as club names and codes, and that stay
    // the same in both languages.
    QStringList faults(const QString &language, const QStringList &data = {}) {
        return AccessibilityWalk{language, data}.faults(&world.navigator);
    }
    void render(const QString &name) { world.render(name); }

    // The order of these members matters: the service takes references to the world and the
    // backend, and the environment takes the service. They are built from top to bottom and
    // destroyed in reverse, so no reference outlives its target.
    SignInWorld world;
    FakeBetaBackend backend;
    BetaService service{backend, world.prefs, world.session, world.clock};
    std::shared_ptr<FakeBetaEnvironment> env = std::make_shared<FakeBetaEnvironment>(service, world.clock);
    QStringList notices;
};

QString en(const char *key) {
    // Calling this also switches the whole kit to English, not just this lookup. A test in another
    // language must set its provider again afterwards.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    return betaText(key);
}

// The notice shown over the page's window, empty when none.
QString snackText(QWidget *page) {
    // No bar and a bar with empty text look the same to the caller.
    auto *bar = widgets::CustomSnackBar::current(page);
    return bar ? bar->text() : QString();
}

} // namespace

TEST_F(BetaScreensTest, WithoutAStableConnectionTheCachedFlagsShowAndEveryChangeIsRefused) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    env->online = false;
    // The stored copy is an object from feature key to boolean, unlike the backend's array of
    // rows.
    world.prefs.setString(BetaService::prefsKey(kClub), QStringLiteral(R"({"app_background":true})"));
    BetaSettingsScreen *screen = openSettings();
    QCheckBox *toggle = screen->switchFor(QStringLiteral("app_background"));
    ASSERT_TRUE(toggle);
    // The backend has no flags for this club, so a ticked switch can only come from the stored
    // copy.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(screen->requestButton()) << "the request card shows only without features";
    // The click itself unticks the box, so the refusal also has to tick it again; the two lines
    // after the write check look at that.
    EXPECT_EQ(noticesAfterPressing(toggle), QStringList{en("betaNoConnection")});
    EXPECT_TRUE(backend.featureUpdates.empty());
    // Looked up afresh instead of through `toggle`, so the check holds even if the refusal has
    // rebuilt the switches.
    ASSERT_TRUE(screen->switchFor(QStringLiteral("app_background")));
    EXPECT_TRUE(screen->switchFor(QStringLiteral("app_background"))->isChecked());

    // A five-digit code meets the connection check first, then the code check.
    screen->codeField()->setText(QStringLiteral("12345"));
    EXPECT_EQ(noticesAfterPressing(screen->redeemButton()), QStringList{en("betaNoConnection")});
    env->online = true;
    // The field still holds the same five digits; only the connection has changed, so the press
    // now gets as far as the length check.
    EXPECT_EQ(noticesAfterPressing(screen->redeemButton()), QStringList{en("betaCodeSixDigits")});
    EXPECT_TRUE(backend.redeemed.isEmpty());
}

TEST_F(BetaScreensTest, OfflineWithoutACopyTheRequestIsOfferedAndRefused) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    env->online = false;
    BetaSettingsScreen *screen = openSettings();
    // Neither a stored copy nor backend flags exist here, so the club counts as having no features
    // and the request card appears, unlike in the test above.
    ASSERT_TRUE(screen->requestButton());
    EXPECT_EQ(screen->requestButton()->text(), en("betaRequest"));
    EXPECT_EQ(noticesAfterPressing(screen->requestButton()), QStringList{en("betaNoConnection")});
    // The fake records an insert even when it fails, so an empty list means that the refusal came
    // before the backend was called.
    EXPECT_TRUE(backend.insertedRequests.empty());
}

TEST_F(BetaScreensTest, TheRequestCardFollowsTheRequest) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    struct Case {
        Json request;
        QString title;
        QString text;
        bool button;
    };
    // A row without a status counts as pending. A rejection reason of blanks falls back to the
    // standard text, while " Zu früh " is shown trimmed. An approved request shows the opening
    // texts again but offers no button, so the button appears only when there is no request at
    // all.
    const std::vector<Case> cases = {
        {nullptr, en("betaRequestTitle"), en("betaRequestText"), true},
        {Json{{"id", "r"}, {"organization_id", "o1"}}, en("betaRequestPendingTitle"), en("betaRequestPendingText"),
         false},
        {Json{{"id", "r"}, {"organization_id", "o1"}, {"status", "rejected"}, {"rejection_reason", "   "}},
         en("betaRequestRejectedTitle"), en("betaRequestRejectedText"), false},
        {Json{{"id", "r"}, {"organization_id", "o1"}, {"status", "rejected"}, {"rejection_reason", " Zu früh "}},
         en("betaRequestRejectedTitle"), QStringLiteral("Zu früh"), false},
        {Json{{"id", "r"}, {"organization_id", "o1"}, {"status", "approved"}}, en("betaRequestTitle"),
         en("betaRequestText"), false},
    };
    for (const Case &c : cases) {
        // Set before the screen is opened, because the request is read while it loads. Each case
        // gets a screen of its own.
        backend.request = c.request;
        BetaSettingsScreen *screen = openSettings();
        EXPECT_EQ(screen->findChild<QLabel *>("beta_request_title")->text(), c.title);
        EXPECT_EQ(screen->findChild<QLabel *>("beta_request_text")->text(), c.text);
        // The title is added to the message because the loop would otherwise not tell which case
        // failed.
        EXPECT_EQ(screen->requestButton() != nullptr, c.button) << c.title.toStdString();
    }

    // Sending a request shows the pending card without another request button.
    backend.request = nullptr;
    BetaSettingsScreen *screen = openSettings();
    screen->requestButton()->click();
    ASSERT_TRUE(pollUntil([&] { return notices.contains(en("betaRequestSent")); }));
    world.settle(5);
    EXPECT_EQ(backend.insertedRequests.size(), 1u);
    // The fake's `request` is still null after the insert, so the pending card cannot come from
    // reading the request again.
    EXPECT_EQ(screen->findChild<QLabel *>("beta_request_title")->text(), en("betaRequestPendingTitle"));
    EXPECT_FALSE(screen->requestButton());
}

TEST_F(BetaScreensTest, ARedeemClearsTheFieldAndReloadsAFailureKeepsIt) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    BetaSettingsScreen *screen = openSettings();
    EXPECT_TRUE(screen->findChild<QLabel *>("beta_features_none"));

    // A wrong code is an ordinary answer with success false, not an exception, and its message is
    // shown word for word.
    backend.redeemAnswer = Json{{"success", false}, {"message", "Invalid code."}};
    screen->codeField()->setText(QStringLiteral("654321"));
    screen->redeemButton()->click();
    ASSERT_TRUE(pollUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Invalid code.")});
    // The digits stay so that the user can correct them. The second press below sends the same
    // text again.
    EXPECT_EQ(screen->codeField()->text(), QStringLiteral("654321"));

    notices.clear();
    backend.redeemAnswer = Json{{"success", true}, {"message", "Code redeemed."}, {"feature_key", "app_background"}};
    // Must be in place before the press: the reload after a successful redeem reads these rows,
    // and the fake does not unlock anything by itself.
    backend.flags[kClub] = Json::array({Json{{"feature_key", "app_background"}, {"enabled", true}}});
    screen->redeemButton()->click();
    // Waits for the switch and not for the notice, because the switch exists only once the reload
    // has finished.
    ASSERT_TRUE(pollUntil([&] { return screen->switchFor(QStringLiteral("app_background")) != nullptr; }));
    EXPECT_EQ(notices, QStringList{en("betaRedeemed")});
    EXPECT_TRUE(screen->codeField()->text().isEmpty());
    // The switch being there does not prove that the push has gone out, so pending events are run
    // before the pushes are counted.
    drainEvents();
    ASSERT_EQ(backend.pushes.size(), 1u);
    // The push names the feature in words, "App background", and not by its key.
    EXPECT_EQ(backend.pushes[0]["body"], "App background was unlocked for your club.");
    EXPECT_EQ(backend.pushes[0]["title"], en("betaNotificationUnlockedTitle").toStdString());

    // A switch that the backend refuses goes back to the stored value.
    backend.refuseWrites = true;
    notices.clear();
    screen->switchFor(QStringLiteral("app_background"))->click();
    // Both conditions are needed: the notice alone could come before the reload that puts the
    // stored value back.
    ASSERT_TRUE(pollUntil([&] { return !notices.isEmpty() && !screen->state().loading(); }));
    world.settle(5);
    // Only the beginning is compared, which leaves room for details of the error after it.
    EXPECT_TRUE(notices.first().startsWith(en("betaSaveFailed")));
    EXPECT_TRUE(screen->switchFor(QStringLiteral("app_background"))->isChecked());
}

TEST_F(BetaScreensTest, TheLauncherListsTheSwitchedOnFeaturesButTheRadioLog) {
    struct Case {
        Json rows;
        bool listed;
    };
    // A row for "all" is enough to list app_background without a row of its own. The radio log
    // alone leaves the launcher empty, and so do rows that are all switched off.
    const std::vector<Case> cases = {
        {Json::array({Json{{"feature_key", "all"}, {"enabled", true}}}), true},
        {Json::array({Json{{"feature_key", "ai_radio_protocol"}, {"enabled", true}}}), false},
        {Json::array({Json{{"feature_key", "app_background"}, {"enabled", false}},
                      Json{{"feature_key", "all"}, {"enabled", false}}}),
         false},
    };
    for (const Case &c : cases) {
        backend.flags[kClub] = c.rows;
        auto *screen = show(new BetaFeaturesScreen(env, kClub, QStringLiteral("m1")));
        ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
        world.settle(5);
        EXPECT_EQ(screen->cardFor(QStringLiteral("app_background")) != nullptr, c.listed);
        // The card and the empty hint exclude each other, so every case checks both.
        EXPECT_EQ(screen->findChild<QWidget *>("beta_features_empty") != nullptr, !c.listed);
        // Holds for the "all" case too: being unlocked does not bring the radio log into the
        // launcher.
        EXPECT_FALSE(screen->cardFor(QStringLiteral("ai_radio_protocol")));
        if (c.listed) {
            widgets::pressPressable(screen->cardFor(QStringLiteral("app_background")));
            // The counter lives in the environment and runs on across the cases. It is 1 because
            // only the first case is listed; another listed case would need a higher number.
            EXPECT_EQ(env->backgroundOpened, 1);
        }
    }

    // A club that cannot be resolved shows the empty hint, whatever is cached.
    auto *unknown = show(new BetaFeaturesScreen(env, QStringLiteral("elsewhere"), std::nullopt));
    // "elsewhere" is not in the environment's map, so the club resolves to nullopt, although kClub
    // has rows in the backend.
    ASSERT_TRUE(pollUntil([&] { return !unknown->state().loading(); }));
    world.settle(5);
    EXPECT_TRUE(unknown->findChild<QWidget *>("beta_features_empty"));
}

TEST_F(BetaScreensTest, TheDrawerWarmsTheFlagsAndShowsTheBetaEntryWhileOneIsOn) {
    FakePermissions permissions;
    FakeDrawerBackend drawerBackend;
    // The drawer asks the same service as the beta screens, so the backend's flags and the stored
    // copy decide its entry.
    drawerBackend.beta = &service;
    // Shared by reference between the three drawers below and declared before them, so it outlives
    // each one.
    home::DrawerRefreshThrottle throttle{world.clock};
    const auto open = [&] {
        auto state = std::make_unique<home::DrawerState>(
            home::DrawerInputs{kClub, std::nullopt, home::AppMenuDestination::dashboard},
            home::DrawerDependencies{world.prefs, world.session, permissions, drawerBackend, throttle});
        state->open();
        // The gates are read straight after open() returns, so the flag lookup has to be finished
        // by then.
        world.settle(10);
        return state;
    };
    backend.flags[kClub] = Json::array({Json{{"feature_key", "app_background"}, {"enabled", true}}});
    auto first = open();
    EXPECT_TRUE(first->gates().showBeta);
    // The result is also stored, under a key that ends in the member id, m1.
    EXPECT_EQ(world.prefs.getBool(QStringLiteral("drawer_show_beta_m1")), true);

    // Unreachable: the stored copy decides.
    backend.unreachable = true;
    // The copy says false while the backend's row still says true, so a hidden entry can only come
    // from the copy.
    world.prefs.setString(BetaService::prefsKey(kClub), QStringLiteral(R"({"app_background":false})"));
    auto second = open();
    EXPECT_FALSE(second->gates().showBeta);
    EXPECT_EQ(world.prefs.getBool(QStringLiteral("drawer_show_beta_m1")), false);

    // The signed-in club's stored number is looked up in the stored copy only: the backend keys
    // the flags by UUID and refuses "4711" there.
    backend.unreachable = false;
    // The reads of the first two drawers are in the record as well, even the refused one, and
    // would spoil the exact comparison below.
    backend.flagReadOrganizations.clear();
    world.prefs.setString(QStringLiteral("organization_uuid"), kClub);
    world.prefs.setString(QStringLiteral("organization_id"), QStringLiteral("4711"));
    auto third = open();
    // Compares the whole list: one read, for the UUID. A second read or one for "4711" would fail
    // here.
    EXPECT_EQ(backend.flagReadOrganizations, QStringList{kClub});
}

TEST_F(BetaScreensTest, EveryScreenPassesTheWalkInBothLanguages) {
    // The second row carries null where a boolean is expected, so loading has to cope with it in
    // both languages.
    backend.flags[kClub] = Json::array({Json{{"feature_key", "all"}, {"enabled", true}},
                                        Json{{"feature_key", "app_background"}, {"enabled", nullptr}}});
    backend.request = Json{{"id", "r"}, {"organization_id", "o1"}};
    // The second code has no description, seats or end date, so the rows and the walk also cover a
    // record with gaps.
    backend.codes =
        Json::array({Json{{"id", "c1"},
                          {"code", "482913"},
                          {"feature_key", "all"},
                          {"description", "Testclub"},
                          {"max_seats", 3},
                          {"seats_used", 1},
                          {"is_active", true},
                          {"valid_until", "2026-12-31T23:00:00Z"}},
                     Json{{"id", "c2"}, {"code", "730114"}, {"feature_key", "app_background"}, {"is_active", false}}});
    // The first request has no status and therefore counts as open; the second is already decided.
    // The checks on the open button further down depend on this difference.
    backend.requests = Json::array({Json{{"id", "q1"},
                                         {"organization_id", "o2"},
                                         {"organizations", {{"name", "SV Nord"}}},
                                         {"created_at", "2026-02-20T09:30:00Z"}},
                                    Json{{"id", "q2"},
                                         {"organization_id", "o3"},
                                         {"status", "rejected"},
                                         {"rejection_reason", "Zu früh"},
                                         {"organizations", {{"name", "TuS Süd"}}}}});
    backend.redemptions = Json::array({Json{{"id", "f1"},
                                            {"organization_id", "o1"},
                                            {"feature_key", "all"},
                                            {"enabled", true},
                                            {"organizations", {{"name", "FC Demo"}}},
                                            {"beta_codes", {{"code", "482913"}}}}});
    backend.organizations =
        Json::array({Json{{"id", "o2"}, {"name", "SV Nord"}}, Json{{"id", "o1"}, {"name", "FC Demo"}}});
    const QStringList data = {"SV Nord", "TuS Süd", "FC Demo", "Zu früh", "482913", "730114", "Testclub"};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Captured by value because the provider stays installed until TearDown, when a reference
        // to the loop's string would dangle.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        openSettings();
        QStringList found = faults(language, data);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        // The language is part of every picture's name, so the second round does not overwrite the
        // first.
        render(QStringLiteral("beta_settings_") + language);

        auto *launcher = show(new BetaFeaturesScreen(env, kClub, QStringLiteral("m1")));
        ASSERT_TRUE(pollUntil([&] { return !launcher->state().loading(); }));
        world.settle(5);
        found = faults(language, data);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("beta_features_") + language);

        auto *console = show(new BetaCodeAdminScreen(env));
        ASSERT_TRUE(pollUntil([&] { return !console->state().loading(); }, std::chrono::seconds(5)));
        world.settle(5);
        // Codes, clubs and requests are tabs of their own.
        EXPECT_TRUE(console->findChild<QWidget *>("beta_admin_code_482913"));
        // Tab 0 holds the codes, 1 the clubs and 2 the requests. Each is walked while it is the
        // current one.
        for (int tab = 0; tab < 3; ++tab) {
            console->tabs()->setCurrentIndex(tab);
            world.settle(5);
            found = faults(language, data);
            EXPECT_TRUE(found.isEmpty()) << tab << found.join('\n').toStdString();
            render(QStringLiteral("beta_admin_%1_%2").arg(language).arg(tab));
        }
        // Only the open request is decided, on its own page.
        EXPECT_TRUE(console->findChild<QWidget *>("beta_admin_request_q1")
                        ->findChild<QToolButton *>("beta_admin_request_open"));
        EXPECT_FALSE(console->findChild<QWidget *>("beta_admin_request_q2")
                         ->findChild<QToolButton *>("beta_admin_request_open"));
        console->openRequest(console->state().requests().first());
        world.settle(10);
        ASSERT_EQ(world.topName(), QStringLiteral("betaRequestPage"));
        found = faults(language, data);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("beta_request_") + language);
        // Back to the console, so that the next page opens over the same screen and not over the
        // request.
        world.navigator.pop();
        console->openAssign();
        auto *assigning = qobject_cast<BetaAssignPage *>(world.navigator.topPage());
        ASSERT_TRUE(assigning);
        // The page loads its lists after it has opened, so the picker may not be counted before
        // that is done.
        ASSERT_TRUE(pollUntil([&] { return !assigning->loading(); }));
        EXPECT_EQ(assigning->clubPicker()->count(), 2);
        world.settle(5);
        found = faults(language, data);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("beta_assign_") + language);
        world.navigator.pop();
        world.settle(5);

        console->openEditor(console->state().codes().first());
        world.settle(10);
        // The editor is left on top at the end of a round; openSettings replaces the navigator's
        // pages when the next language starts.
        ASSERT_EQ(world.topName(), QStringLiteral("betaCodeEditorPage"));
        found = faults(language, data);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("beta_code_editor_") + language);
    }
}

TEST(BetaCodeRules, BadgesAndTheLastValidDay) {
    // Fixed times keep the badges independent of the day on which the test runs.
    const Timestamp now = Timestamp::fromQDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    const Timestamp past = Timestamp::fromQDateTime(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC));
    struct Case {
        bool active;
        qint64 used;
        qint64 seats;
        std::optional<Timestamp> until;
        BetaCodeStatus status;
    };
    // Expiry is asked before the seats; an inactive code is inactive whatever its dates.
    const Case cases[] = {{true, 1, 3, past, BetaCodeStatus::expired},
                          {true, 1, 3, std::nullopt, BetaCodeStatus::active},
                          {true, 3, 3, std::nullopt, BetaCodeStatus::full},
                          {false, 0, 3, past, BetaCodeStatus::inactive}};
    // The first code has two of three seats left and is expired all the same. The third has no end
    // date and is full at 3 of 3. The last has the same past date as the first, but being switched
    // off outweighs it.
    for (const Case &c : cases) {
        BetaCode code;
        code.isActive = c.active;
        code.seatsUsed = c.used;
        code.maxSeats = c.seats;
        code.validUntil = c.until;
        EXPECT_EQ(betaCodeStatus(code, now), c.status) << c.active << c.used << c.seats;
    }
    // The day ends by the local clock, so the result is converted back before it is compared. One
    // hour ahead of UTC, for example, the end of 5 March is stored as 22:59:59 UTC.
    const QDateTime last = betaValidUntilOfDay(QDate(2025, 3, 5)).toQDateTime().toLocalTime();
    EXPECT_EQ(last.date(), QDate(2025, 3, 5));
    EXPECT_EQ(last.time(), QTime(23, 59, 59));
}

TEST_F(BetaScreensTest, TheFeaturePickerKeepsAllAsItsOwnChoice) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    auto *picker = show(new BetaFeaturePicker(QStringLiteral("picker")));
    // A new picker starts with a feature chosen, not empty. The console test relies on this when
    // it saves a code without touching the picker.
    EXPECT_EQ(picker->featureValue(), QStringLiteral("app_background"));
    picker->setFeatureValue(QStringLiteral("app_icon"));
    // A key that the picker does not offer leaves app_background chosen, and the unknown key does
    // not come back out.
    EXPECT_EQ(picker->featureValue(), QStringLiteral("app_background"));
    picker->setFeatureValue(QStringLiteral("app_background,ai_radio_protocol"));
    EXPECT_TRUE(picker->featureBox(QStringLiteral("ai_radio_protocol"))->isChecked());
    // Ticking both features by name is not the same as choosing "all": the summary counts them
    // here, while the button below yields the value "all" and a text of its own.
    EXPECT_EQ(picker->summary()->text(), QStringLiteral("2 features selected"));
    // The button's object name is the picker's own name plus "_all"; the request page's picker is
    // reached the same way.
    picker->findChild<QPushButton *>(QStringLiteral("picker_all"))->click();
    EXPECT_EQ(picker->featureValue(), QStringLiteral("all"));
    EXPECT_EQ(picker->summary()->text(), QStringLiteral("All beta features"));
    // Unticking one of "all" leaves the others ticked and "all" off.
    picker->featureBox(QStringLiteral("app_background"))->click();
    EXPECT_FALSE(picker->allSelected());
    EXPECT_EQ(picker->featureValue(), QStringLiteral("ai_radio_protocol"));
    picker->findChild<QPushButton *>(QStringLiteral("picker_none"))->click();
    // A null QString equals an empty one, so this accepts either.
    EXPECT_EQ(picker->featureValue(), QString());
    EXPECT_EQ(picker->summary()->text(), QStringLiteral("No beta features"));
}

TEST_F(BetaScreensTest, TheConsoleSavesDeletesAfterConfirmingAndAnswersRequests) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    backend.codes = Json::array({Json{{"id", "c1"}, {"code", "482913"}, {"feature_key", "all"}}});
    backend.requests =
        Json::array({Json{{"id", "q1"}, {"organization_id", "o2"}}, Json{{"id", "q2"}, {"organization_id", "o3"}}});
    // Only o2 is a listed club, so index 0 of the club picker further down has to be o2.
    backend.organizations = Json::array({Json{{"id", "o2"}, {"name", "SV Nord"}}});
    backend.redeemAnswer = Json{{"success", true}};
    auto *console = show(new BetaCodeAdminScreen(env));
    ASSERT_TRUE(pollUntil([&] { return !console->state().loading(); }));
    world.settle(5);

    // The editor of a new code draws one and saves it with the chosen values.
    console->findChild<QToolButton *>("beta_admin_create")->click();
    world.settle(10);
    auto *editor = qobject_cast<BetaCodeEditorPage *>(world.navigator.topPage());
    ASSERT_TRUE(editor);
    // The code is already drawn when the editor opens, before anything is saved.
    EXPECT_EQ(editor->codeField()->text().size(), 6);
    editor->seatsField()->setValue(4);
    editor->saveButton()->click();
    // The editor closes after saving, so the console being on top again is the sign that the
    // insert may be checked.
    ASSERT_TRUE(pollUntil([&] { return world.topName() == QStringLiteral("betaCodeAdminScreen"); }));
    ASSERT_EQ(backend.insertedCodes.size(), 1u);
    EXPECT_EQ(backend.insertedCodes[0]["max_seats"], 4);
    EXPECT_EQ(backend.insertedCodes[0]["feature_key"], "app_background");

    // Deleting asks first: cancelling deletes nothing, confirming deletes the code.
    const auto pressDelete = [&](const char *answer) {
        // The row is looked up on each call, so the helper does not hold on to a widget that a
        // reload may have replaced.
        console->findChild<QWidget *>("beta_admin_code_482913")->findChild<QToolButton *>("beta_admin_delete")->click();
        QPushButton *button = nullptr;
        EXPECT_TRUE(pollUntil([&] {
            button = world.navigator.window()->findChild<QPushButton *>(QString::fromLatin1(answer));
            // findChild also returns hidden widgets, so visibility is part of the wait; a button
            // from an earlier question must not be pressed.
            return button && button->isVisible();
        }));
        // EXPECT does not stop the lambda, so a dialog that never appeared must not lead to a null
        // pointer here.
        if (button) {
            button->click();
        }
        world.settle(10);
    };
    // Cancelling comes first, while the list of deletions is still empty and the row is still
    // there for the second press.
    pressDelete("app_confirm_cancel");
    EXPECT_TRUE(backend.deletedCodes.isEmpty());
    pressDelete("app_confirm_accept");
    ASSERT_TRUE(pollUntil([&] { return !backend.deletedCodes.isEmpty(); }));
    EXPECT_EQ(backend.deletedCodes, QStringList{QStringLiteral("c1")});
    // A delete reloads the console. The rows are used again only when that is over.
    ASSERT_TRUE(pollUntil([&] { return !console->state().loading(); }));
    world.settle(5);

    // Approving on the request's page: no feature is refused before anything is written; then the
    // code is made for the club, the request marked, and the page closes.
    const auto openRequest = [&](const char *id) -> BetaRequestPage * {
        // The requests have their own tab, and the console is not necessarily on it when the
        // helper is called.
        console->tabs()->setCurrentIndex(2);
        world.settle(5);
        auto *row = console->findChild<QWidget *>(QString::fromLatin1("beta_admin_request_") + id);
        // A missing row becomes a null result, which the caller's ASSERT reports instead of the
        // test crashing.
        if (!row) {
            return nullptr;
        }
        row->findChild<QToolButton *>("beta_admin_request_open")->click();
        world.settle(10);
        return qobject_cast<BetaRequestPage *>(world.navigator.topPage());
    };
    BetaRequestPage *request = openRequest("q1");
    ASSERT_TRUE(request);
    request->featurePicker()->findChild<QPushButton *>("beta_request_feature_none")->click();
    request->unlockButton()->click();
    world.settle(5);
    // The page must stay open after the refusal, so that a feature can still be chosen on it.
    EXPECT_EQ(world.navigator.topPage(), request);
    EXPECT_TRUE(backend.updatedRequests.empty());
    EXPECT_EQ(snackText(request), en("betaAdminSelectFeature"));
    request->featurePicker()->findChild<QPushButton *>("beta_request_feature_all")->click();
    request->unlockButton()->click();
    ASSERT_TRUE(pollUntil([&] { return world.topName() == QStringLiteral("betaCodeAdminScreen"); }));
    ASSERT_EQ(backend.updatedRequests.size(), 1u);
    EXPECT_EQ(backend.updatedRequests[0]["values"]["status"], "approved");
    EXPECT_EQ(backend.redeemed.size(), 1);
    // The code was drawn at random, so only the club after the "@" can be checked.
    EXPECT_TRUE(backend.redeemed.first().endsWith(QStringLiteral("@o2")));
    EXPECT_EQ(snackText(console), en("betaAdminCodeAssigned"));

    // Rejecting asks for a reason first.
    request = openRequest("q2");
    ASSERT_TRUE(request);
    request->rejectButton()->click();
    world.settle(5);
    EXPECT_EQ(snackText(request), en("betaDecideReasonMissing"));
    // Still the one update from the approval: the refused rejection has written nothing.
    EXPECT_EQ(backend.updatedRequests.size(), 1u);
    request->reasonField()->setText(QStringLiteral("  Zu früh  "));
    request->rejectButton()->click();
    ASSERT_TRUE(pollUntil([&] { return world.topName() == QStringLiteral("betaCodeAdminScreen"); }));
    ASSERT_EQ(backend.updatedRequests.size(), 2u);
    EXPECT_EQ(backend.updatedRequests[1]["values"]["status"], "rejected");
    // The blanks around the reason are removed before it is written.
    EXPECT_EQ(backend.updatedRequests[1]["values"]["rejection_reason"], "Zu früh");

    // Assigning from the clubs' tab: a listed code and a chosen club, asked for when missing.
    console->tabs()->setCurrentIndex(1);
    world.settle(5);
    ASSERT_EQ(console->assignButton()->isEnabled(), !console->state().codes().isEmpty());
    // The code deleted above is still listed because the fake keeps its canned codes. Without it
    // the button would be disabled and the rest could not run.
    ASSERT_TRUE(console->assignButton()->isEnabled());
    console->assignButton()->click();
    world.settle(5);
    auto *assigning = qobject_cast<BetaAssignPage *>(world.navigator.topPage());
    ASSERT_TRUE(assigning);
    ASSERT_TRUE(pollUntil([&] { return !assigning->loading(); }));
    EXPECT_EQ(assigning->codePicker()->count(), console->state().codes().size());
    // No club is chosen in advance, which is why the first press is refused.
    EXPECT_EQ(assigning->clubPicker()->currentIndex(), -1);
    assigning->assignButton()->click();
    world.settle(5);
    EXPECT_EQ(snackText(assigning), en("betaAdminChooseCodeAndClub"));
    // The approval above has already redeemed a code, so the count is compared with this value and
    // not with zero.
    const qsizetype redeemedBefore = backend.redeemed.size();
    // Choosing the club is enough: the assignment then goes through without the code picker being
    // touched.
    assigning->clubPicker()->setCurrentIndex(0);
    assigning->assignButton()->click();
    ASSERT_TRUE(pollUntil([&] { return world.topName() == QStringLiteral("betaCodeAdminScreen"); }));
    ASSERT_EQ(backend.redeemed.size(), redeemedBefore + 1);
    EXPECT_TRUE(backend.redeemed.last().endsWith(QStringLiteral("@o2")));
    EXPECT_EQ(snackText(console), en("betaAdminRequestUnlocked"));
}
