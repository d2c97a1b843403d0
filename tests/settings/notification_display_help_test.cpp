// The notification, display, background and app-help settings: which switches a member sees,
// what a save stores, the device values and their bounds, and the screens read and used by
// keyboard and screen reader.

#include "settings_fakes.h"

#include "platform/preferences_store.h"
#include "screens/core/app_navigator.h"
#include "screens/help/app_help_screen.h"
#include "screens/settings/display_settings_screen.h"
#include "screens/settings/notification_settings_screen.h"
#include "services/accounts/account_session.h"
#include "services/permissions/rulebook.h"
#include "services/settings/display_settings_service.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Stands in for the stored preferences, the rights and the device values behind the notification
// settings. Tests set stored, accountType, granted and saveFails before they act, and read saves,
// days and autoDelete afterwards. The preferences are a real store on a file in a temporary
// directory, so device values go through the same code as in the app.
class FakeNotificationEnvironment final : public NotificationSettingsEnvironment {
public:
    FakeNotificationEnvironment() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {}

    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString) override { co_return stored; }
    // The attempt is recorded before it can fail, so a refused save counts in saves as well. The
    // answer is a default row and stored is left alone: loading again after a save would still
    // give the old row.
    QCoro::Task<NotificationPreference> savePreferences(QString memberId, NotificationSettingsSelection selection,
                                                        bool allDisabled) override {
        saves.push_back({memberId, selection, allDisabled});
        if (saveFails) {
            throw settingsOffline();
        }
        co_return NotificationPreference{};
    }
    QCoro::Task<std::optional<QString>> getMemberAccountType(QString) override { co_return accountType; }
    // Rights are decided by the real rulebook and not by a list in the fake, so the expected
    // switches in the tests follow its rules. The subject counts as a member as soon as one key is
    // granted; with none granted it is not a member.
    QCoro::Task<bool> mayDo(QString, QString action) override {
        rights::Subject subject;
        subject.keys = PermissionSet(granted.cbegin(), granted.cend());
        subject.member = !granted.isEmpty();
        co_return rights::allows(action, subject);
    }
    bool getAutoDeleteEnabled() override { return autoDelete; }
    int getAutoDeleteDays() override { return days; }
    void setAutoDeleteSettings(int d, bool enabled) override {
        // Three and five days are kept and any other number becomes seven: 3 stays 3, while 4
        // turns into 7.
        days = d == 3 || d == 5 ? d : 7;
        autoDelete = enabled;
    }

    // One attempt to save, as the screen sent it. The selection and allDisabled are kept apart so
    // a test can see that switching everything off leaves the categories untouched.
    struct Save {
        QString memberId;
        NotificationSettingsSelection selection;
        bool allDisabled;
    };
    // The order of these three members matters. The directory must exist before the store is given
    // a file in it, and the account session is built on that store.
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    std::optional<NotificationPreference> stored;
    std::optional<QString> accountType;
    QStringList granted;
    bool saveFails = false;
    bool autoDelete = false;
    int days = 7;
    std::vector<Save> saves;
};

// Holds the device settings for the display, background and app-help screens. Both services are
// built on the same preferences store, so what a screen changes through a service can be checked
// directly in prefs.
class FakeDeviceEnvironment final : public DeviceSettingsEnvironment {
public:
    FakeDeviceEnvironment()
        : prefs(dir.filePath(QStringLiteral("prefs.json"))), displayService(prefs), backgroundService(prefs) {}
    PreferencesStore &preferences() override { return prefs; }
    DisplaySettingsService &display() override { return displayService; }
    widgets::AppBackgroundService *background() override { return &backgroundService; }
    // Records the request instead of opening a page, in the form "org/m-1". Without a member id
    // the part after the slash is empty.
    void replaceWithSettings(QWidget *, QString organizationId, std::optional<QString> memberId) override {
        replaced << organizationId + QLatin1Char('/') + memberId.value_or(QString());
    }

    // Declared in the order of their dependence: directory, store on a file in it, then the
    // services that use the store. Members are built from top to bottom and destroyed the other
    // way round, so moving one would break this.
    QTemporaryDir dir;
    PreferencesStore prefs;
    DisplaySettingsService displayService;
    widgets::AppBackgroundService backgroundService;
    QStringList replaced;
};

// Shared ground for tests that click through real screens. Unlike the legal document fixture it
// sets no language; a test that compares wording calls language() first, the others go by object
// names and values. The environment is created in each test and handed to the screen.
class SwitchScreensTest : public ::testing::Test {
protected:
    void SetUp() override { stillNavigator(navigator); }
    void TearDown() override { resetKitProviders(); }
    // The code is captured by value because the provider is called later, when the reference
    // passed in may no longer be valid.
    void language(const QString &code) {
        widgets::KitEnvironment::setLanguageProvider([code] { return code; });
    }
    // Returns the screen with its own type so that state() stays reachable. It does not wait for
    // loading to end: tests of the notification screen poll state().loading() themselves before
    // they look for switches.
    template <typename Screen> Screen *show(Screen *screen) {
        navigator.resetTo(screen);
        navigator.show();
        settle();
        return screen;
    }
    void settle() { settleSettingsScreen(); }
    void render(const QString &name) { renderSettingsScreen(navigator, name); }
    // Gives null when the switch does not exist. Some tests rely on this to show that a switch is
    // absent and not merely disabled.
    QCheckBox *switchNamed(QWidget *screen, const QString &name) { return screen->findChild<QCheckBox *>(name); }

    AppNavigator navigator;
};

// Checks the state object without a screen. The keys are compared as lists, so their order counts
// as well as their presence. A private account sees the full set of game-day switches without any
// right, yet the card for member settings still needs settings_manage_members: it is false in the
// second case and true in the last.
TEST(NotificationSettingsSwitches, RightsAndThePrivateAccountDecideWhichSwitchesShow) {
    struct Case {
        const char *what;
        QStringList granted;
        std::optional<QString> accountType;
        QStringList gameday;
        bool settingsCard;
    };
    // The two assignment switches show for everyone: anyone can be given a task or a game.
    const QStringList assignments{QStringLiteral("gameday_todo_assignment"),
                                  QStringLiteral("gameday_access_assignment")};
    // The full set: five switches that depend on rights or on the account type, followed by the
    // two assignment switches, in the order in which the state lists them.
    const QStringList everything =
        QStringList{QStringLiteral("gameday_start"), QStringLiteral("gameday_protocol_entry"),
                    QStringLiteral("gameday_chat_message"), QStringLiteral("gameday_goal"),
                    QStringLiteral("gameday_checkin")} +
        assignments;
    // The cases differ in what each right opens. The protocol reader gets everything but the chat,
    // four switches plus two. The manager from outside the game day gets the protocol entry alone,
    // plus two. The chat right brings the chat switch but not the protocol entry.
    const Case cases[] = {
        {"no rights", {}, std::nullopt, assignments, false},
        {"a private account", {}, QStringLiteral("private"), everything, false},
        {"protocol reader",
         {QStringLiteral("gameday_protocol_view")},
         std::nullopt,
         QStringList{QStringLiteral("gameday_start"), QStringLiteral("gameday_protocol_entry"),
                     QStringLiteral("gameday_goal"), QStringLiteral("gameday_checkin")} +
             assignments,
         false},
        {"protocol manager outside the game day",
         {QStringLiteral("game_manage_protocol")},
         std::nullopt,
         QStringList{QStringLiteral("gameday_protocol_entry")} + assignments,
         false},
        {"chat and members",
         {QStringLiteral("gameday_chat"), QStringLiteral("settings_manage_members")},
         std::nullopt,
         QStringList{QStringLiteral("gameday_start"), QStringLiteral("gameday_chat_message"),
                     QStringLiteral("gameday_goal"), QStringLiteral("gameday_checkin")} +
             assignments,
         true},
        {"a private account managing members",
         {QStringLiteral("settings_manage_members")},
         QStringLiteral("private"),
         everything,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new environment for each case, so that neither rights nor stored device values carry
        // over.
        FakeNotificationEnvironment env;
        env.granted = c.granted;
        env.accountType = c.accountType;
        NotificationSettingsState state(env, QStringLiteral("m-1"));
        runTask(state.loadPreferences());
        EXPECT_EQ(state.visibleGamedayKeys(), c.gameday);
        EXPECT_EQ(state.mayManageMembers(), c.settingsCard);
    }
}

// Three sources in order of rank: the stored row, else the value kept on this device, else nothing
// at all when no member is known. The first two parts share one environment, so the device value
// "off" is in place before the row that contradicts it is loaded.
TEST(NotificationSettingsSwitches, TheGlobalSwitchFollowsTheStoredRowElseTheDevice) {
    FakeNotificationEnvironment env;
    // No stored row: every category on, the global switch as this device last had it.
    env.prefs.setBool(NotificationSettingsState::globalEnabledKey(QStringLiteral("m-1")), false);
    NotificationSettingsState fromDevice(env, QStringLiteral("m-1"));
    runTask(fromDevice.loadPreferences());
    EXPECT_FALSE(fromDevice.globalEnabled());
    // A default selection has every category on, so equality with it shows that the device's "off"
    // touches the global switch and not the categories.
    EXPECT_EQ(fromDevice.selection(), NotificationSettingsSelection{});

    NotificationPreference stored;
    stored.gamedayGoal = false;
    // The row stores the opposite of what the switch shows: allNotificationsDisabled = false has
    // to come out as globalEnabled() = true, against the "off" on the device.
    stored.allNotificationsDisabled = false;
    env.stored = stored;
    NotificationSettingsState fromRow(env, QStringLiteral("m-1"));
    runTask(fromRow.loadPreferences());
    EXPECT_TRUE(fromRow.globalEnabled());
    EXPECT_FALSE(fromRow.selection().gamedayGoal);
    EXPECT_TRUE(fromRow.selection().gamedayChatMessage);

    // Without a member id anywhere nothing is read and the notice shows.
    FakeNotificationEnvironment none;
    NotificationSettingsState nobody(none, std::nullopt);
    // Loading must still finish without an id; otherwise the screen would stay in its loading
    // state instead of showing the notice.
    runTask(nobody.loadPreferences());
    EXPECT_EQ(nobody.memberId(), std::nullopt);
    EXPECT_FALSE(nobody.loading());
}

TEST_F(SwitchScreensTest, TurningEverythingOffSavesTheFlagAndKeepsTheCategoriesAsTheyWere) {
    language(QStringLiteral("de"));
    FakeNotificationEnvironment env;
    // These two rights make both kinds of switch appear that are looked up below: gameday_goal and
    // settings_member_added.
    env.granted = {QStringLiteral("gameday_protocol_view"), QStringLiteral("settings_manage_members")};
    NotificationPreference stored;
    // One category is off beforehand. If the global switch overwrote the categories, the saved
    // selection would differ from this mixture of one off and the rest on.
    stored.gamedayChatMessage = false;
    env.stored = stored;
    auto *screen = show(new NotificationSettingsScreen(env, QStringLiteral("org"), QStringLiteral("m-1")));
    ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
    settle();
    QCheckBox *global = switchNamed(screen, QStringLiteral("notificationSwitch_global"));
    ASSERT_TRUE(global);
    global->click();
    // The fake records the attempt before the call returns, so a filled list alone does not mean
    // that the save is over. The state must also have left saving().
    ASSERT_TRUE(pollUntil([&] { return !env.saves.empty() && !screen->state().saving(); }));
    settle();
    ASSERT_EQ(env.saves.size(), 1u);
    EXPECT_TRUE(env.saves[0].allDisabled);
    EXPECT_EQ(env.saves[0].memberId, QStringLiteral("m-1"));
    NotificationSettingsSelection expected;
    expected.gamedayChatMessage = false;
    EXPECT_EQ(env.saves[0].selection, expected);
    // The global value is written to the device as well, under a key that contains the member id.
    // It is what a later start falls back on when no row is stored.
    EXPECT_EQ(env.prefs.getBool(NotificationSettingsState::globalEnabledKey(QStringLiteral("m-1"))), false);
    // The categories stay visible with their values, but cannot be changed.
    QCheckBox *goal = switchNamed(screen, QStringLiteral("notificationSwitch_gameday_goal"));
    ASSERT_TRUE(goal);
    EXPECT_TRUE(goal->isChecked());
    EXPECT_FALSE(goal->isEnabled());
    EXPECT_TRUE(switchNamed(screen, QStringLiteral("notificationSwitch_settings_member_added")));

    // A refused save keeps what was chosen and says so.
    env.saveFails = true;
    global = switchNamed(screen, QStringLiteral("notificationSwitch_global"));
    global->click();
    // Two entries, although the second save fails, since the fake records it before it throws. The
    // second click turned everything on again, hence allDisabled is false there, and the screen
    // keeps that choice instead of jumping back to "off".
    ASSERT_TRUE(pollUntil([&] { return env.saves.size() == 2u && !screen->state().saving(); }));
    settle();
    EXPECT_FALSE(env.saves[1].allDisabled);
    EXPECT_TRUE(screen->state().globalEnabled());
    EXPECT_TRUE(switchNamed(screen, QStringLiteral("notificationSwitch_gameday_goal"))->isEnabled());
}

// The day buttons exist only while the switch is on, so their absence is checked by a null lookup.
// Seven is what the fake starts with. After choosing 3 and switching off, the number stays 3 and
// would be there when the switch is turned on again.
TEST_F(SwitchScreensTest, AutoDeleteShowsItsDaysOnlyWhileOn) {
    language(QStringLiteral("en"));
    FakeNotificationEnvironment env;
    auto *screen = show(new NotificationSettingsScreen(env, QStringLiteral("org"), QStringLiteral("m-1")));
    ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
    settle();
    EXPECT_FALSE(screen->findChild<QPushButton *>(QStringLiteral("notificationAutoDeleteDays7")));
    switchNamed(screen, QStringLiteral("notificationSwitch_autoDelete"))->click();
    settle();
    auto *seven = screen->findChild<QPushButton *>(QStringLiteral("notificationAutoDeleteDays7"));
    ASSERT_TRUE(seven);
    EXPECT_TRUE(seven->isChecked());
    EXPECT_EQ(seven->text(), QStringLiteral("7 days"));
    screen->findChild<QPushButton *>(QStringLiteral("notificationAutoDeleteDays3"))->click();
    settle();
    // The fake would turn a number other than 3 or 5 into 7, so reading 3 proves that the button
    // passed on exactly its own number.
    EXPECT_EQ(env.days, 3);
    EXPECT_TRUE(env.autoDelete);
    switchNamed(screen, QStringLiteral("notificationSwitch_autoDelete"))->click();
    settle();
    EXPECT_FALSE(env.autoDelete);
    EXPECT_EQ(env.days, 3);
    EXPECT_FALSE(screen->findChild<QPushButton *>(QStringLiteral("notificationAutoDeleteDays3")));
    // Automatic deletion goes through setAutoDeleteSettings alone; none of these clicks may save
    // the member's notification row.
    EXPECT_TRUE(env.saves.empty());
}

TEST(AppHelpSettings, ThePopupDurationIsBroughtIntoRangeWhenRead) {
    // The range is 1 to 10 seconds. Values outside move to the nearer end, 0 and -4 to 1 and 25 to
    // 10, while those inside stay as they are. A value never stored is not treated as 0: it gives
    // the default 3.
    const std::pair<std::optional<qint64>, int> cases[] = {{std::nullopt, 3}, {0, 1},  {-4, 1}, {1, 1}, {6, 6},
                                                           {10, 10},          {25, 10}};
    for (const auto &[stored, shown] : cases) {
        // The -99 appears only in a failure message, to mark the case without a stored value.
        EXPECT_EQ(AppHelpScreen::clampPopupSeconds(stored), shown) << stored.value_or(-99);
    }
}

TEST_F(SwitchScreensTest, AppHelpShowsTheDeviceValuesAndWritesThem) {
    language(QStringLiteral("de"));
    FakeDeviceEnvironment env;
    // Deliberately above the range: the screen has to show 10 while the store keeps 25 until the
    // user changes it.
    env.prefs.setInt(kGamedayEntryPopupSecondsKey, 25);
    auto *screen = show(new AppHelpScreen(env, QStringLiteral("org"), QStringLiteral("m-1")));
    EXPECT_EQ(screen->popupSeconds(), 10);
    EXPECT_FALSE(screen->mapFirst());
    EXPECT_TRUE(screen->autoRedirect());
    // Shown in range; the stored value changes only when the slider is moved.
    EXPECT_EQ(env.prefs.getInt(kGamedayEntryPopupSecondsKey), 25);
    QSlider *slider = screen->popupSlider();
    // Imitates a drag. While the slider is held down, a new value shows at once but is not stored,
    // so the preference is still 25 at 4 on screen. Letting go is what writes the 4, which saves a
    // write for each step passed on the way.
    slider->setSliderDown(true);
    slider->setValue(4);
    EXPECT_EQ(screen->popupSeconds(), 4);
    EXPECT_EQ(env.prefs.getInt(kGamedayEntryPopupSecondsKey), 25);
    slider->setSliderDown(false);
    emit slider->sliderReleased();
    EXPECT_EQ(env.prefs.getInt(kGamedayEntryPopupSecondsKey), 4);

    // A click stores the opposite of the value shown at the start: the map goes from off to on,
    // the redirect from on to off. Both are in the store right after the click, so there is no
    // polling here.
    switchNamed(screen, QStringLiteral("appHelpSwitch_mapFirst"))->click();
    EXPECT_EQ(env.prefs.getBool(kCheckinsMapFirstKey), true);
    switchNamed(screen, QStringLiteral("appHelpSwitch_autoRedirect"))->click();
    EXPECT_EQ(env.prefs.getBool(kAutoRedirectCurrentSeasonKey), false);

    // Opened with nothing below it, back shows the settings for the same club and member.
    screen->handleBackToSettings();
    EXPECT_EQ(env.replaced, QStringList{QStringLiteral("org/m-1")});
}

TEST_F(SwitchScreensTest, APrivateAccountHasNoSeasonRedirect) {
    FakeDeviceEnvironment env;
    // On this screen the account type comes from the device's preferences and not from a query by
    // member id, so it works with no member id at all.
    env.prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
    // The redirect is stored as on, but for a private account it must read as off all the same.
    // The switch is left out entirely, while the one for the map remains.
    env.prefs.setBool(kAutoRedirectCurrentSeasonKey, true);
    auto *screen = show(new AppHelpScreen(env, QStringLiteral("org"), std::nullopt));
    EXPECT_TRUE(screen->privateAccount());
    EXPECT_FALSE(screen->autoRedirect());
    EXPECT_FALSE(switchNamed(screen, QStringLiteral("appHelpSwitch_autoRedirect")));
    EXPECT_TRUE(switchNamed(screen, QStringLiteral("appHelpSwitch_mapFirst")));
}

TEST_F(SwitchScreensTest, DisplaySwitchesStartFromTheirDefaultsAndTakeEffect) {
    FakeDeviceEnvironment env;
    auto *screen = show(new DisplaySettingsScreen(env, QStringLiteral("org"), QStringLiteral("m-1")));
    using S = DisplaySettingsScreen::Switch;
    EXPECT_TRUE(screen->state().value(S::animations));
    EXPECT_FALSE(screen->state().value(S::unitDescription));
    EXPECT_TRUE(screen->state().value(S::todoInfo));
    switchNamed(screen, QStringLiteral("displaySwitch_animations"))->click();
    // A change is finished when the switch is no longer busy. Checking the service or the store
    // before that could still meet the old value.
    ASSERT_TRUE(pollUntil([&] { return !screen->state().busy(S::animations); }));
    // Two effects are checked: the running service follows at once, and the preference keeps the
    // choice for the next start.
    EXPECT_FALSE(env.displayService.animationsEnabled());
    EXPECT_EQ(env.prefs.getBool(DisplaySettingsService::animationsPreferenceKey), false);
    settle();
    switchNamed(screen, QStringLiteral("displaySwitch_unitDescription"))->click();
    ASSERT_TRUE(pollUntil([&] { return !screen->state().busy(S::unitDescription); }));
    EXPECT_EQ(env.prefs.getBool(kUseUnitDescriptionKey), true);
    settle();
    switchNamed(screen, QStringLiteral("displaySwitch_todoInfo"))->click();
    ASSERT_TRUE(pollUntil([&] { return !screen->state().busy(S::todoInfo); }));
    EXPECT_EQ(env.prefs.getBool(kShowTodoInfoKey), false);
}

// Choosing a tile changes the state of the screen alone; the service and the store follow when the
// save button is pressed. Until then the service still has green while the screen shows red.
TEST_F(SwitchScreensTest, ABackgroundIsStoredOnlyBySaving) {
    FakeDeviceEnvironment env;
    // Set before the screen is created, so the first selection has to come from the service. The
    // screen may take it over with a delay, hence the wait.
    env.backgroundService.setBackground(widgets::AppBackgroundVariant::green);
    auto *screen = show(new AppBackgroundSelectionScreen(env));
    ASSERT_TRUE(pollUntil([&] { return screen->state().selected() == widgets::AppBackgroundVariant::green; }));
    screen->findChild<QPushButton *>(QStringLiteral("appBackgroundTile_red"))->click();
    EXPECT_EQ(screen->state().selected(), widgets::AppBackgroundVariant::red);
    EXPECT_EQ(env.backgroundService.selected(), widgets::AppBackgroundVariant::green);
    screen->findChild<QPushButton *>(QStringLiteral("appBackgroundSave"))->click();
    ASSERT_TRUE(pollUntil([&] { return env.backgroundService.selected() == widgets::AppBackgroundVariant::red; }));
    // The store keeps the text id of the variant and not its enum value, so reordering the enum
    // does not change what a stored choice means.
    EXPECT_EQ(env.prefs.getString(widgets::AppBackgroundService::prefsKey),
              widgets::backgroundInfo(widgets::AppBackgroundVariant::red).id);
}

TEST_F(SwitchScreensTest, EveryScreenIsNamedForAScreenReaderInBothLanguages) {
    for (const QString &code : {QStringLiteral("de"), QStringLiteral("en")}) {
        SCOPED_TRACE(code.toStdString());
        language(code);
        FakeNotificationEnvironment notifications;
        // Together these rights make the full set of game-day switches and the member card appear,
        // so the walk meets as many controls as it can.
        notifications.granted = {QStringLiteral("gameday_chat"), QStringLiteral("gameday_protocol_view"),
                                 QStringLiteral("settings_manage_members")};
        // Switched on so that the day buttons exist and are checked too.
        notifications.autoDelete = true;
        FakeDeviceEnvironment device;
        // Each background adds its German and its English title. Both go to the walk in either
        // language, next to the code of the language being checked.
        const QStringList backgroundTitles = [] {
            QStringList titles;
            for (const auto &info : widgets::appBackgroundVariants()) {
                titles << info.titleGerman << info.titleEnglish;
            }
            return titles;
        }();
        // Shows the screen unless it is already the top page, lets it settle, checks the whole
        // window and saves a picture under a name such as "display_settings_de". The test on
        // topPage() is for the notification screen, which is shown earlier and would otherwise be
        // put into the navigator twice.
        auto walk = [&](QWidget *screen, const QString &name) {
            if (navigator.topPage() != screen) {
                show(screen);
            }
            settle();
            const QStringList faults = AccessibilityWalk{code, backgroundTitles}.faults(&navigator);
            EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ": " << faults.join(u'\n').toStdString();
            render(name + QLatin1Char('_') + code);
        };
        auto *settings = new NotificationSettingsScreen(notifications, QStringLiteral("org"), QStringLiteral("m-1"));
        // Shown ahead of the walk because its switches appear after loading; walking it at once
        // could check the loading state instead of the settings.
        show(settings);
        ASSERT_TRUE(pollUntil([&] { return !settings->state().loading(); }));
        walk(settings, QStringLiteral("notification_settings"));
        walk(new DisplaySettingsScreen(device, QStringLiteral("org"), QStringLiteral("m-1")),
             QStringLiteral("display_settings"));
        walk(new AppBackgroundSelectionScreen(device), QStringLiteral("app_background"));
        walk(new AppHelpScreen(device, QStringLiteral("org"), QStringLiteral("m-1")), QStringLiteral("app_help"));
    }
}

} // namespace
} // namespace quorvel::test
