// The game core-data refresh: a list is replaced unless unsent operations of its kind for the
// game are queued.
#include "viewer_outbox_fixture.h"

#include "services/coordinator/offline_core_sync_service.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/sample_records.h"
#include "support/typed_payloads.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// One fixed instant for the rows the fake server returns, so they are the same on each run.
const Timestamp kTime = Timestamp::parse(u"2026-01-01T12:00:00Z");

// Plays the server's side of the refresh. Each list answers with exactly one row that takes over
// the game id it was asked for, so a row found in the local store afterwards shows that its list
// was replaced.
class FakeSource final : public GameCoreDataSource {
public:
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) override {
        co_return std::vector<GameLog>{
            sampleLog(QStringLiteral("server-log"), gameId, QStringLiteral("vom Server"), kTime)};
    }
    QCoro::Task<std::vector<GameTodo>> getGameTodos(QString gameId) override {
        GameTodo todo;
        todo.id = QStringLiteral("server-todo");
        todo.gameId = gameId;
        todo.text = QStringLiteral("t");
        todo.createdAt = kTime;
        co_return std::vector<GameTodo>{todo};
    }
    QCoro::Task<std::vector<GameChatMessage>> getChatMessages(QString gameId) override {
        if (failChat) {
            throw AppException(QStringLiteral("offline"));
        }
        GameChatMessage message;
        message.id = QStringLiteral("server-chat");
        message.gameId = gameId;
        message.memberId = QStringLiteral("m");
        message.memberName = QStringLiteral("M");
        message.message = QStringLiteral("hi");
        message.createdAt = kTime;
        message.updatedAt = kTime;
        co_return std::vector<GameChatMessage>{message};
    }
    bool failChat = false;
};

class CoreSyncTest : public ViewerOutboxFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp only leaves that function. Without this check the next
        // line would dereference a database and queue that were never opened.
        ASSERT_NO_FATAL_FAILURE(ViewerOutboxFixture::SetUp());
        service = std::make_unique<OfflineCoreSyncService>(source, *localDb, *queue);
    }

    // Which lists now hold the server's rows: "logs", "todos", "chat".
    QStringList replaced() {
        QStringList lists;
        const auto logs = runTask(localDb->logs().getGameLogs(QStringLiteral("G")));
        if (!logs.empty() && logs.front().id == QLatin1String("server-log")) {
            lists << QStringLiteral("logs");
        }
        if (!runTask(localDb->tasks().getGameTodos(QStringLiteral("G"))).empty()) {
            lists << QStringLiteral("todos");
        }
        if (!runTask(localDb->chat().getChatMessages(QStringLiteral("G"))).empty()) {
            lists << QStringLiteral("chat");
        }
        return lists;
    }

    FakeSource source;
    // Declared last and so destroyed first: the source here and the base fixture's database and
    // queue outlive the service.
    std::unique_ptr<OfflineCoreSyncService> service;
};

// Each case queues at most one operation, syncs game G and names the lists that must then hold
// server rows. A queued log or goal operation holds back the logs alone, a full reset holds back
// all three, and a dead operation or one for another game holds back nothing.
TEST_F(CoreSyncTest, QueuedOperationsOfAKindKeepThatListOfTheGame) {
    struct Case {
        // Null queues nothing, which gives the plain refresh to compare with.
        const char *type;
        const char *gameId;
        bool dead;
        QStringList replaced;
    };
    const Case cases[] = {
        {nullptr, "G", false, {"logs", "todos", "chat"}},
        {"createGameLog", "G", false, {"todos", "chat"}},
        {"applyGoalMutation", "G", false, {"todos", "chat"}},
        {"fullGameReset", "G", false, {}},
        {"createGameLog", "G", true, {"logs", "todos", "chat"}},
        {"upsertGameTodo", "other", false, {"logs", "todos", "chat"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type ? c.type : "none");
        const DbContext db = runTask(localDb->database());
        // The cases share one database, so the queue and the rows of the case before must go
        // first. Otherwise the reset case, which expects no list at all, would still find the rows
        // downloaded by the first case.
        for (const char *table :
             {"offline_outbox", "offline_game_logs", "offline_game_todos", "offline_game_chat_messages"}) {
            runTask(db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table)));
        }
        if (c.type) {
            // Every key the kinds need; each payload keeps only its own.
            const Json keys = {{"gameId", c.gameId},
                               {"organizationId", "o"},
                               {"mutationId", "m"},
                               {"todoId", "t"},
                               {"text", "Ordner"},
                               {"expectedHomeScore", 0},
                               {"expectedGuestScore", 0},
                               {"teamSide", "home"},
                               {"delta", 1},
                               {"occurredAt", "2026-03-01T15:00:00.000Z"},
                               {"message", "Tor"},
                               {"id", "l1"},
                               {"game_id", c.gameId},
                               {"event_type", "game_event"},
                               {"created_at", "2026-03-01T15:00:00.000Z"},
                               {"occurred_at", "2026-03-01T15:00:00.000Z"}};
            runTask(queue->add(typedPayload(QLatin1String(c.type), keys)));
            if (c.dead) {
                // The outbox was emptied above, so the front entry is the operation just added.
                const auto id = runTask(queue->getPending()).front()["id"].get<std::string>();
                // The final true marks the failure as permanent. The operation stays recorded but
                // no longer counts as unsent, so the case expects all three lists to be replaced.
                runTask(queue->markFailure(QString::fromStdString(id), QStringLiteral("refused"), true));
            }
        }
        runTask(service->syncGameCoreData(QStringLiteral("G")));
        EXPECT_EQ(replaced(), c.replaced);
    }
}

TEST_F(CoreSyncTest, AFailedDownloadReplacesNothing) {
    source.failChat = true;
    EXPECT_THROW(runTask(service->syncGameCoreData(QStringLiteral("G"))), AppException);
    EXPECT_TRUE(replaced().isEmpty());
}

} // namespace
} // namespace quorvel::test
