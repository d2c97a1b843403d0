// The member's inbox service over a backend whose answers the test releases when it chooses:
// counts that outlive an identity change, the lifecycle gate of the periodic re-count, a local
// mark during a slow fetch, and the device's auto-delete settings.

#include "services/accounts/account_session.h"
#include "services/notifications/member_notification_service.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <supabase/errors.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

Json row(const char *id, const char *member, bool read, const char *created = "2026-01-01T10:00:00Z") {
    return Json{{"id", id},         {"organization_id", "org"}, {"member_id", member},   {"title", "Tor!"},
                {"body", "A vs B"}, {"is_read", read},          {"created_at", created}, {"sent_at", created}};
}

class ReleasedBackend final : public MemberNotificationBackend {
public:
    bool allowsInteractiveReads() const override { return online; }
    bool allowsBulkTransfers() const override { return online; }
    bool offlineModeOn() const override { return false; }
    bool shouldQueue() const override { return !online; }

    QCoro::Task<qint64> countUnread(QString memberId) override {
        counted << memberId;
        auto pending = std::make_shared<Completion<qint64>>();
        counts.push_back(pending);
        co_return co_await Completion<qint64>::wait(pending);
    }
    QCoro::Task<Json> fetchRows(QString, int) override {
        auto pending = std::make_shared<Completion<Json>>();
        fetches.push_back(pending);
        co_return co_await Completion<Json>::wait(pending);
    }
    QCoro::Task<Json> markRead(QString id, QString) override {
        marked << id;
        co_return Json::array({Json{{"member_id", "m-1"}}});
    }
    QCoro::Task<void> markAllRead(QString, QString) override { co_return; }
    QCoro::Task<Json> deleteRows(QString, Deletion which, QString cutoff) override {
        deletions << QStringLiteral("%1 %2").arg(int(which)).arg(cutoff);
        co_return Json::array({Json{{"id", "n-1"}}});
    }

    QCoro::Task<Json> markGameRead(QString memberId, QString gameId) override {
        called << memberId + QLatin1Char('/') + gameId;
        if (gameReadFailure) {
            std::rethrow_exception(gameReadFailure);
        }
        co_return gameReadAnswer;
    }
    QCoro::Task<void> queueGameRead(QString memberId, QString gameId) override {
        queued << memberId + QLatin1Char('/') + gameId;
        co_return;
    }
    bool isNetworkLike(std::exception_ptr error) const override { return SupabaseService::isNetworkLikeError(error); }

    bool online = true;
    std::exception_ptr gameReadFailure;
    Json gameReadAnswer = 0;
    QStringList called;
    QStringList queued;
    QStringList counted;
    QStringList marked;
    QStringList deletions;
    std::vector<std::shared_ptr<Completion<qint64>>> counts;
    std::vector<std::shared_ptr<Completion<Json>>> fetches;
};

class CountingRealtime final : public RealtimeChannelSource {
public:
    struct Opened final : Channel {
        explicit Opened(int *removed) : removed(removed) {}
        QCoro::Task<void> remove() override {
            ++*removed;
            co_return;
        }
        int *removed;
    };
    std::unique_ptr<Channel> open(QString name, QList<TableListener> listeners,
                                  std::function<void(const QString &)> onChange, std::function<void(Status)>) override {
        names << name + QLatin1Char(' ') + listeners.value(0).table + QLatin1Char(':') +
                     listeners.value(0).filterColumn + QLatin1Char('=') + listeners.value(0).filterValue;
        change = std::move(onChange);
        return std::make_unique<Opened>(&removed);
    }
    QStringList names;
    std::function<void(const QString &)> change;
    int removed = 0;
};

class MemberNotificationServiceTest : public ::testing::Test {
protected:
    MemberNotificationServiceTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        prefs.setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession account{prefs};
    FakeClock clock;
    ReleasedBackend backend;
    CountingRealtime realtime;
    MemberNotificationService service{backend, prefs, account, clock, &realtime};

    // The service has asked for `asked` counts; the latest answers value, read on the event loop.
    void answerLatestCount(std::size_t asked, int value) {
        ASSERT_EQ(backend.counts.size(), asked);
        backend.counts.back()->setValue(value);
        drainEvents();
    }
};

TEST_F(MemberNotificationServiceTest, ACountFinishingAfterAnIdentityResetLeavesTheCountAtZero) {
    QList<int> shown;
    QObject::connect(&service, &MemberNotificationService::unreadCountChanged, [&](int count) { shown << count; });
    service.startListeningForActiveMember(QStringLiteral(" m-1 "));
    ASSERT_EQ(backend.counts.size(), 1u);
    EXPECT_EQ(realtime.names,
              QStringList{QStringLiteral("member_notifications_m-1 member_notifications:member_id=m-1")});

    service.resetForIdentityChange();
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(1, 4));
    EXPECT_EQ(service.unreadCount(), 0);
    EXPECT_EQ(service.listenedMember(), std::nullopt);
    EXPECT_EQ(realtime.removed, 1);
    EXPECT_FALSE(shown.contains(4));

    // Listening again counts afresh, and that count is applied.
    service.startListening(QStringLiteral("m-1"));
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(2, 2));
    EXPECT_EQ(service.unreadCount(), 2);
}

TEST_F(MemberNotificationServiceTest, OnlyTheSignedInMemberIsListenedToAndOnlyOnce) {
    service.startListeningForActiveMember(QStringLiteral("m-2"));
    EXPECT_EQ(service.listenedMember(), std::nullopt);
    EXPECT_TRUE(backend.counted.isEmpty());

    service.startListening(QStringLiteral("m-1"));
    EXPECT_EQ(service.refreshInterval(), MemberNotificationService::kListeningInterval);
    service.startListening(QStringLiteral("m-1"));
    // One channel; the second start asked for a count, which joined the one still running.
    EXPECT_EQ(realtime.names.size(), 1);
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(1, 3));
    EXPECT_EQ(service.unreadCount(), 3);

    // A realtime change counts again.
    realtime.change(QStringLiteral("member_notifications"));
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(2, 5));
    EXPECT_EQ(service.unreadCount(), 5);
}

TEST_F(MemberNotificationServiceTest, ThePeriodicCountWaitsForTheForeground) {
    service.startListening(QStringLiteral("m-1"));
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(1, 1));

    service.setLifecycleState(AppLifecycleState::paused);
    clock.advance(MemberNotificationService::kListeningInterval * 3);
    EXPECT_EQ(backend.counts.size(), 1u);

    service.setLifecycleState(AppLifecycleState::resumed);
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(2, 2));
    clock.advance(MemberNotificationService::kListeningInterval);
    EXPECT_EQ(backend.counts.size(), 3u);

    // Offline nothing is asked; the count stays.
    ASSERT_NO_FATAL_FAILURE(answerLatestCount(3, 2));
    backend.online = false;
    clock.advance(MemberNotificationService::kListeningInterval);
    EXPECT_EQ(backend.counts.size(), 3u);
    EXPECT_EQ(service.unreadCount(), 2);
}

TEST_F(MemberNotificationServiceTest, AMarkDuringASlowFetchIsNotUndoneByTheFetchedList) {
    prefs.setString(MemberNotificationService::kCachePrefix + QStringLiteral("m-1"),
                    QString::fromStdString(Json::array({row("n-1", "m-1", false)}).dump()));
    auto fetching = service.fetchAll(QStringLiteral("m-1"), true);
    std::optional<std::vector<MemberNotification>> fetched;
    auto collect = [&](QCoro::Task<std::vector<MemberNotification>> task) -> QCoro::Task<void> {
        fetched = co_await task;
    };
    auto collecting = collect(std::move(fetching));
    ASSERT_EQ(backend.fetches.size(), 1u);
    runTask(service.markAsRead(QStringLiteral("n-1")));
    backend.fetches[0]->setValue(Json::array({row("n-1", "m-1", false), row("n-2", "m-1", false)}));
    ASSERT_TRUE(pollUntil([&] { return fetched.has_value(); }));
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_TRUE((*fetched)[0].isRead);
    EXPECT_TRUE(service.cachedNotifications(QStringLiteral("m-1"))[0].isRead);
}

TEST_F(MemberNotificationServiceTest, AFailedFetchOrABrokenCacheFallsBackToWhatTheCacheHolds) {
    const QString key = MemberNotificationService::kCachePrefix + QStringLiteral("m-1");
    for (const QString &text : {QStringLiteral("{\"id\":1}"), QStringLiteral("not json"), QString()}) {
        prefs.setString(key, text);
        EXPECT_TRUE(service.cachedNotifications(QStringLiteral("m-1")).empty()) << text.toStdString();
    }
    prefs.setString(key, QString::fromStdString(Json::array({row("n-1", "m-1", false), 7}).dump()));
    auto fetching = service.fetchAll(QStringLiteral("m-1"), true);
    backend.fetches[0]->setError(std::make_exception_ptr(std::runtime_error("timeout")));
    const auto list = runTask(std::move(fetching));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, QStringLiteral("n-1"));
}

TEST_F(MemberNotificationServiceTest, AutoDeleteKeepsThreeFiveOrSevenDays) {
    EXPECT_FALSE(service.getAutoDeleteEnabled());
    EXPECT_EQ(service.getAutoDeleteDays(), 7);
    const std::pair<int, int> cases[] = {{3, 3}, {5, 5}, {7, 7}, {4, 7}, {10, 7}, {0, 7}};
    for (const auto &[given, stored] : cases) {
        service.setAutoDeleteSettings(given, true);
        EXPECT_EQ(prefs.getInt(MemberNotificationService::kAutoDeleteDaysKey), stored) << given;
        EXPECT_EQ(service.getAutoDeleteDays(), stored) << given;
    }
    prefs.setInt(MemberNotificationService::kAutoDeleteDaysKey, 10);
    EXPECT_EQ(service.getAutoDeleteDays(), 7);

    // The cut-off lies the days before now; switched off nothing is deleted.
    service.setAutoDeleteSettings(3, true);
    EXPECT_EQ(runTask(service.cleanupOldNotificationsIfEnabled(QStringLiteral("m-1"))), 1);
    EXPECT_EQ(backend.deletions, QStringList{QStringLiteral("2 2025-12-29T12:00:00.000Z")});
    service.setAutoDeleteSettings(3, false);
    EXPECT_EQ(runTask(service.cleanupOldNotificationsIfEnabled(QStringLiteral("m-1"))), 0);
    EXPECT_EQ(backend.deletions.size(), 1);
}

TEST_F(MemberNotificationServiceTest, AGamesNotificationsAreMarkedInTheCacheThenOnTheServerAndQueuedOnlyAsFallback) {
    const QString key = MemberNotificationService::kCachePrefix + QStringLiteral("m-1");
    auto ofGame = [](const char *id, const char *game, bool read) {
        Json r = row(id, "m-1", read);
        r["game_id"] = game;
        return r;
    };
    const auto transport = std::make_exception_ptr(
        supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused, QStringLiteral("refused")));
    const auto refused = std::make_exception_ptr(
        supabase::BackendException(supabase::ErrorSource::Rest, 500, QStringLiteral("57014"),
                                   QStringLiteral("canceling statement due to statement timeout (network)")));
    struct Case {
        const char *what;
        bool online;
        int unreadOfGame;
        std::exception_ptr failure;
        bool allowQueue;
        int result; // -1: throws
        int calls, queues;
    };
    const Case cases[] = {
        {"online with nothing unread calls and queues nothing", true, 0, nullptr, true, 5, 1, 0},
        {"online takes the server's number", true, 2, nullptr, true, 5, 1, 0},
        {"offline with nothing unread queues nothing", false, 0, nullptr, true, 0, 0, 0},
        {"offline with unread queues once", false, 3, nullptr, true, 3, 0, 1},
        {"a call without an answer falls back to the outbox", true, 2, transport, true, 2, 1, 1},
        {"the outbox's own send lets it through", true, 2, transport, false, -1, 1, 0},
        {"a refusal whose words sound like the network is no outage", true, 2, refused, true, -1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Json cached = Json::array({ofGame("other", "H", false), ofGame("old", "G", true)});
        for (int i = 0; i < c.unreadOfGame; ++i) {
            cached.push_back(ofGame(("u" + std::to_string(i)).c_str(), "G", false));
        }
        prefs.setString(key, QString::fromStdString(cached.dump()));
        backend.online = c.online;
        backend.gameReadFailure = c.failure;
        backend.gameReadAnswer = 5;
        backend.called.clear();
        backend.queued.clear();
        auto marking = service.markGameNotificationsAsRead(QStringLiteral(" G "), QStringLiteral("m-1"), c.allowQueue);
        if (c.result < 0) {
            EXPECT_ANY_THROW(runTask(std::move(marking)));
        } else {
            EXPECT_EQ(runTask(std::move(marking)), c.result);
        }
        EXPECT_EQ(backend.called.size(), c.calls);
        EXPECT_EQ(backend.queued, c.queues ? QStringList{QStringLiteral("m-1/G")} : QStringList{});
        // The cache holds the game's notifications read, whatever the server said; other games'
        // stay unread.
        for (const MemberNotification &n : service.cachedNotifications(QStringLiteral("m-1"))) {
            EXPECT_EQ(n.isRead, n.gameId == QStringLiteral("G")) << n.id.toStdString();
        }
    }
    EXPECT_EQ(runTask(service.markGameNotificationsAsRead(QStringLiteral("G"), QStringLiteral(" "))), 0);
}

} // namespace
} // namespace quorvel::test
