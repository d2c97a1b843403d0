// The in-app popups over a backend held in memory: what a poll shows, marks and skips; the card's
// countdown and actions; a routed click; the inbox's reload coalescing.

#include "fake_inbox_environment.h"

#include "platform/preferences_store.h"
#include "screens/notifications/notifications_inbox_screen.h"
#include "services/accounts/account_session.h"
#include "services/gameday/screen_presence_service.h"
#include "services/notifications/in_app_popup_service.h"
#include "services/notifications/notification_click_router.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/in_app_notification_card.h"
#include "widgets/kit_environment.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

class PopupRows final : public InAppPopupBackend {
public:
    bool online() const override { return isOnline; }
    bool connected() const override { return isOnline; }
    QCoro::Task<Json> newestUnseen(QString memberId, QString since) override {
        asked << memberId + QLatin1Char('@') + since;
        for (const Json &row : rows) {
            if (!shownIds.contains(QString::fromStdString(row["id"].get<std::string>()))) {
                co_return Json(row);
            }
        }
        co_return Json(nullptr);
    }
    QCoro::Task<bool> markShown(QString, QString notificationId, QString) override {
        const bool fresh = !shownIds.contains(notificationId);
        shownIds << notificationId;
        co_return fresh;
    }

    bool isOnline = true;
    std::vector<Json> rows;
    QStringList shownIds;
    QStringList asked;
};

Json popupRow(const char *id, const char *title, Json data = Json::object()) {
    return Json{{"id", id},
                {"title", title},
                {"body", "HSV - BVB"},
                {"notification_type", "goal_scored"},
                {"target_route", "gameday"},
                {"target_params", Json{{"gameId", "G"}}},
                {"data", data},
                {"created_at", "2026-01-01T12:00:01Z"}};
}

class InAppPopupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        preferences = std::make_unique<PreferencesStore>(folder.filePath(QStringLiteral("prefs.json")));
        preferences->setString(QStringLiteral("member_id"), QStringLiteral("me"));
        InAppPopupService::Dependencies deps;
        deps.backend = &rows;
        account = std::make_unique<AccountSession>(*preferences);
        deps.account = account.get();
        deps.clock = &clock;
        deps.presence = [this] { return &presence; };
        deps.languageCode = [] { return QStringLiteral("de"); };
        deps.show = [this](const Json &payload) {
            shown.push_back(payload);
            return true;
        };
        service = std::make_unique<InAppPopupService>(std::move(deps));
    }

    void pollNow() { runTask(service->poll()); }

    QTemporaryDir folder;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<AccountSession> account;
    FakeClock clock;
    PopupRows rows;
    ScreenPresenceService presence;
    std::vector<Json> shown;
    std::unique_ptr<InAppPopupService> service;
};

TEST_F(InAppPopupFixture, PollShowsAnotherMembersNotificationOnceAndOnlySinceTheResume) {
    rows.rows.push_back(popupRow("n-1", "Tor!", Json{{"sender_member_id", "other"}}));
    pollNow();
    EXPECT_TRUE(shown.empty()) << "nothing before the app was in the foreground";

    service->setLifecycleState(AppLifecycleState::resumed, true);
    runTask(service->poll());
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0]["gameId"], "G");
    EXPECT_EQ(rows.shownIds, QStringList{QStringLiteral("n-1")});
    EXPECT_EQ(rows.asked.last(), QStringLiteral("me@2026-01-01T12:00:00.000Z"));
    pollNow();
    EXPECT_EQ(shown.size(), 1U) << "a marked row is not shown again";

    service->setLifecycleState(AppLifecycleState::paused);
    EXPECT_FALSE(service->polling());
    rows.rows.push_back(popupRow("n-2", "Noch ein Tor"));
    pollNow();
    EXPECT_EQ(shown.size(), 1U) << "nothing while in the background";
}

TEST_F(InAppPopupFixture, OwnAndRepeatedAndWatchedNotificationsAreMarkedButNotShown) {
    service->setLifecycleState(AppLifecycleState::resumed, true);
    rows.rows.push_back(popupRow("own", "Tor!", Json{{"sender_member_id", "me"}}));
    pollNow();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(rows.shownIds.contains(QStringLiteral("own")));

    // Two rows of equal content taken 5 s apart: the second is a repeat; 7 s apart both show.
    rows.rows.push_back(popupRow("a", "Tor!"));
    pollNow();
    clock.advance(std::chrono::seconds(5));
    rows.rows.push_back(popupRow("b", "Tor!"));
    pollNow();
    EXPECT_EQ(shown.size(), 1U);
    EXPECT_TRUE(rows.shownIds.contains(QStringLiteral("b")));
    clock.advance(std::chrono::seconds(7));
    rows.rows.push_back(popupRow("c", "Tor!"));
    pollNow();
    EXPECT_EQ(shown.size(), 2U);

    // With the inbox open the row is marked but nothing pops up.
    const int token = presence.enterNotificationsInbox();
    rows.rows.push_back(popupRow("d", "Anderes"));
    pollNow();
    EXPECT_EQ(shown.size(), 2U);
    EXPECT_TRUE(rows.shownIds.contains(QStringLiteral("d")));
    presence.leave(token);

    // A row without an id is ignored, unmarked.
    rows.rows.push_back(popupRow(" ", "Leer"));
    pollNow();
    EXPECT_FALSE(rows.shownIds.contains(QStringLiteral(" ")));
    EXPECT_EQ(shown.size(), 2U);
}

TEST_F(InAppPopupFixture, ASignOutForgetsTheMemberAndWhatPoppedUpForThem) {
    service->setLifecycleState(AppLifecycleState::resumed, true);
    rows.rows.push_back(popupRow("a", "Tor!"));
    pollNow();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(service->cachedMemberId(), QStringLiteral("me"));

    // The next account's equal notification within the repeat window still pops up.
    service->forgetMember();
    EXPECT_EQ(service->cachedMemberId(), std::nullopt);
    preferences->setString(QStringLiteral("member_id"), QStringLiteral("next"));
    clock.advance(std::chrono::seconds(2));
    rows.rows.push_back(popupRow("b", "Tor!"));
    pollNow();
    EXPECT_EQ(shown.size(), 2U);
    EXPECT_EQ(rows.asked.last().section(QLatin1Char('@'), 0, 0), QStringLiteral("next"));
}

TEST(InAppNotificationCard, CountsDownClosesOnceAndTakesItsActionOnce) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    FakeClock clock;
    QWidget window;
    window.resize(1280, 720);
    int gone = 0;
    QPointer<widgets::InAppNotificationCard> card = new widgets::InAppNotificationCard(
        {QStringLiteral("Tor!"), QStringLiteral("Zeile\n").repeated(10), QStringLiteral("   "),
         QStringLiteral("goal_scored"), QStringLiteral("game_invitation")},
        clock, [] {}, [&gone] { ++gone; }, &window);
    EXPECT_EQ(card->actionButton()->text(), QStringLiteral("Anzeigen"));
    EXPECT_EQ(card->subtitleLabel(), nullptr) << "a subtitle of blanks shows no line";
    EXPECT_EQ(card->bodyLabel()->text().count(QLatin1Char('\n')), 2) << "three lines at most";
    EXPECT_TRUE(card->bodyLabel()->text().endsWith(QChar(0x2026)));
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(card->leaving());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(card->leaving());
    card->dismiss();
    clock.advance(std::chrono::milliseconds(350));
    EXPECT_EQ(gone, 1);
    drainEvents();
    EXPECT_TRUE(card.isNull());

    int taken = 0;
    QPointer<widgets::InAppNotificationCard> second = widgets::showInAppNotification(
        {QStringLiteral("Neu"), {}, {}, QStringLiteral("general"), {}}, [] {}, &window, clock);
    EXPECT_EQ(second->actionButton(), nullptr) << "no route, only the close button";
    EXPECT_EQ(second->bodyLabel(), nullptr);
    QPointer<widgets::InAppNotificationCard> third = widgets::showInAppNotification(
        {QStringLiteral("Spieltag"),
         QStringLiteral("Anpfiff"),
         {},
         QStringLiteral("gameday_started"),
         QStringLiteral("gameday")},
        [&taken] { ++taken; }, &window, clock);
    EXPECT_EQ(window.children().indexOf(static_cast<QObject *>(third.data())), window.children().size() - 1)
        << "the later card lies on top";
    EXPECT_EQ(third->actionButton()->text(), QStringLiteral("Zum Spieltag"));
    third->actionButton()->click();
    third->takeAction();
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(third->isVisible());
    second->closeButton()->click();
    EXPECT_TRUE(second->leaving());
    widgets::KitEnvironment::setLanguageProvider({});
    widgets::KitEnvironment::setAnimationsEnabledProvider({});
}

class RecordingClicks final : public NotificationClickEnvironment {
public:
    bool mounted() const override { return true; }
    std::optional<QString> cachedMemberId() const override { return QStringLiteral("me"); }
    void rememberHandled(const QString &id) override { handled << id; }
    QCoro::Task<bool> markShown(QString, QString id) override {
        shownMarks << id;
        co_return true;
    }
    QCoro::Task<void> markRead(QString id) override {
        readMarks << id;
        co_return;
    }
    QCoro::Task<void> markReadByPayload(Json) override { co_return; }
    QCoro::Task<std::optional<Game>> loadGame(QString gameId) override {
        Game game;
        game.id = gameId;
        co_return game;
    }
    std::optional<QString> lockedGameId() const override { return locked; }
    void openGameDay(const Game &game, int page) override {
        opened << QStringLiteral("gameday %1 %2").arg(game.id).arg(page);
    }
    void openChat(const Game &game) override { opened << QStringLiteral("chat ") + game.id; }
    void openSettings(QString organization, std::optional<QString>) override {
        opened << QStringLiteral("settings ") + organization;
    }
    void openInvitations(QString, std::optional<QString>, std::optional<QString> invitation) override {
        opened << QStringLiteral("invitations ") + invitation.value_or(QString());
    }
    void openHome(QString, std::optional<QString>) override { opened << QStringLiteral("home"); }
    void openLink(const QUrl &url) override { opened << url.toString(); }

    std::optional<QString> locked;
    QStringList handled, shownMarks, readMarks, opened;
};

TEST(NotificationClickRouter, RoutesMarksAndKeepsToTheLockedGame) {
    QTemporaryDir folder;
    PreferencesStore preferences(folder.filePath(QStringLiteral("prefs.json")));
    FakeClock clock;
    RecordingClicks env;
    const AccountSession account(preferences);
    NotificationClickRouter router(env, preferences, account, clock);
    const auto route = [&](const char *payload, bool markAsRead = false) {
        auto task = router.handleClick(json::parse(QByteArray(payload)), markAsRead);
        clock.advance(NotificationClickRouter::kSettle);
        runTask(std::move(task));
    };

    route(R"({"notification_id":"n-1","type":"todo_assigned","target_params":"{\"gameId\":\"G\"}"})", true);
    EXPECT_EQ(env.opened, QStringList{QStringLiteral("gameday G 1")});
    EXPECT_EQ(env.handled, QStringList{QStringLiteral("n-1")});
    EXPECT_EQ(env.shownMarks, QStringList{QStringLiteral("n-1")});
    EXPECT_EQ(env.readMarks, QStringList{QStringLiteral("n-1")});

    // Without a stored organisation the settings stay closed; with one they open.
    route(R"({"notification_type":"member_added"})");
    EXPECT_EQ(env.opened.size(), 1);
    preferences.setString(QStringLiteral("organization_uuid"), QStringLiteral("org-1"));
    clock.advance(std::chrono::seconds(3));
    route(R"({"notification_type":"member_added"})");
    EXPECT_EQ(env.opened.last(), QStringLiteral("settings org-1"));
    route(R"({"notification_type":"game_invitation","invitation_id":"I-7"})");
    EXPECT_EQ(env.opened.last(), QStringLiteral("invitations I-7"));

    // The same click within 2 s opens one screen, 3 s later a second.
    route(R"({"target_route":"gameday","notification_type":"chat_message","gameId":"G"})");
    clock.advance(std::chrono::milliseconds(650));
    route(R"({"target_route":"gameday","notification_type":"chat_message","gameId":"G"})");
    EXPECT_EQ(env.opened.count(QStringLiteral("chat G")), 1);
    clock.advance(std::chrono::seconds(3));
    route(R"({"target_route":"gameday","notification_type":"chat_message","gameId":"G"})");
    EXPECT_EQ(env.opened.count(QStringLiteral("chat G")), 2);

    // Another game locked on the device keeps its screens closed.
    env.locked = QStringLiteral("L");
    const int before = static_cast<int>(env.opened.size());
    route(R"({"target_route":"gameday","gameId":"G","type":"live_activity"})");
    EXPECT_EQ(env.opened.size(), before);
    route(R"({"target_route":"gameday","gameId":"L","type":"live_activity"})");
    EXPECT_EQ(env.opened.last(), QStringLiteral("gameday L 2"));
}

// Holds each load open until the test answers it.
class InboxBackend final : public FakeInboxEnvironment {
public:
    InboxBackend() : FakeInboxEnvironment(true) {}
    QCoro::Task<std::vector<MemberNotification>> fetchAll(QString, bool) override {
        ++fetches;
        auto pending = std::make_shared<Completion<std::vector<MemberNotification>>>();
        waiting.push_back(pending);
        co_return co_await Completion<std::vector<MemberNotification>>::wait(pending);
    }

    int fetches = 0;
    std::vector<std::shared_ptr<Completion<std::vector<MemberNotification>>>> waiting;
};

MemberNotification inboxNotification(const char *id, bool read) {
    MemberNotification n;
    n.id = QString::fromLatin1(id);
    n.isRead = read;
    return n;
}

TEST(NotificationsInboxState, BurstOfChangesGivesOneReloadAndLoadsNeverOverlap) {
    InboxBackend env;
    {
        NotificationsInboxState state(env, QStringLiteral("me"));
        state.start();
        EXPECT_EQ(env.screens.screen(), std::optional<QString>(ScreenPresenceService::kNotificationsInbox));
        ASSERT_EQ(env.fetches, 1);
        EXPECT_TRUE(state.loading());
        // A request while the first load runs is dropped.
        fireAndForget(state.load(), QStringLiteral("test"));
        EXPECT_EQ(env.fetches, 1);
        env.waiting[0]->setValue(
            std::vector<MemberNotification>{inboxNotification("a", false), inboxNotification("b", true)});
        drainEvents();
        EXPECT_FALSE(state.loading());
        EXPECT_EQ(state.unread().size(), 1U);
        EXPECT_EQ(state.read().size(), 1U);

        for (int i = 0; i < 5; ++i) {
            state.queueReloadFromRealtime();
            env.fake.advance(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(env.fetches, 1) << "still inside the burst";
        env.fake.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(env.fetches, 2) << "one reload 200 ms after the last change";
        env.waiting[1]->setValue(std::vector<MemberNotification>{});
        drainEvents();
        env.fake.advance(NotificationsInboxState::kPollInterval);
        EXPECT_EQ(env.fetches, 3) << "the 30 s poll";
        env.waiting[2]->setValue(std::vector<MemberNotification>{});
        drainEvents();
    }
    EXPECT_FALSE(env.screens.screen().has_value()) << "the presence entry leaves with the screen";
}

TEST(NotificationsInboxState, BannerWhenEveryCategoryIsOff) {
    NotificationPreference p;
    EXPECT_FALSE(NotificationsInboxState::allCategoriesOffFor(std::nullopt));
    EXPECT_FALSE(NotificationsInboxState::allCategoriesOffFor(p));
    p.gamedayStart = p.gamedayProtocolEntry = p.gamedayChatMessage = p.gamedayGoal = p.gamedayCheckin =
        p.gamedayTodoAssignment = p.settingsMemberAdded = p.settingsMemberRemoved = false;
    EXPECT_FALSE(NotificationsInboxState::allCategoriesOffFor(p)) << "the game-access switch is still on";
    p.gamedayAccessAssignment = false;
    EXPECT_TRUE(NotificationsInboxState::allCategoriesOffFor(p));
    NotificationPreference disabled;
    disabled.allNotificationsDisabled = true;
    EXPECT_TRUE(NotificationsInboxState::allCategoriesOffFor(disabled));
}

TEST(InAppNotificationCard, PayloadGivesTheCardItsTextsTypeAndRoute) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    using Data = widgets::InAppNotificationData;
    const Data full = Data::fromPayload(json::parse(QByteArray(
        R"({"_title":" Tor! ","_body":"1:0","_subtitle":"HSV","type":"chat","notification_type":"goal_scored",
            "target_route":" gameday "})")));
    EXPECT_EQ(full.title, QStringLiteral("Tor!"));
    EXPECT_EQ(full.body, QStringLiteral("1:0"));
    EXPECT_EQ(full.subtitle, std::optional<QString>(QStringLiteral("HSV")));
    EXPECT_EQ(full.type, QStringLiteral("goal_scored")) << "the notification type before the data's type";
    EXPECT_EQ(full.targetRoute, std::optional<QString>(QStringLiteral("gameday")));

    const Data bare = Data::fromPayload(json::parse(QByteArray(R"({"_title":"  ","target_route":"  "})")));
    EXPECT_EQ(bare.title, widgets::kitText("inAppCardNewNotification"));
    EXPECT_EQ(bare.subtitle, std::nullopt);
    EXPECT_EQ(bare.type, QStringLiteral("general"));
    EXPECT_EQ(bare.targetRoute, std::nullopt) << "a route of blanks adds no action";
    EXPECT_EQ(Data::fromPayload(json::parse(QByteArray(R"({"type":"chat"})"))).type, QStringLiteral("chat"));
}

// The application reports its state again when the user switches between its windows: the
// popups keep their resume time and poll on; only a real change pauses or resumes them.
TEST_F(InAppPopupFixture, ARepeatedApplicationStateChangesNothing) {
    service->setLifecycleState(AppLifecycleState::resumed, true);
    pollNow();
    const QString firstAsk = rows.asked.last();
    clock.advance(std::chrono::minutes(1));
    service->lifecycleChanged(AppLifecycleState::resumed);
    pollNow();
    EXPECT_EQ(rows.asked.last(), firstAsk) << "still only since the first resume";
    service->lifecycleChanged(AppLifecycleState::paused);
    EXPECT_FALSE(service->polling());
    service->lifecycleChanged(AppLifecycleState::resumed);
    pollNow();
    EXPECT_NE(rows.asked.last(), firstAsk) << "a resume after a pause starts a new window";
}

} // namespace
} // namespace quorvel::test
