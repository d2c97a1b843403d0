/*
 * Runs the chat operations against a fake server whose queued replies are handed out in request
 * order, while push delivery and the table stream are replaced by in-memory doubles. SetUp builds
 * the gateway, the fixed clock, the session and the operations, then sets base so that sentLines()
 * covers just the test's own requests. A test queues its replies, runs a task to its end and
 * compares the requests, the push calls and the audit entries. Work that can still be pending
 * after a task gets its turn through drainEvents() or spinUntil().
 */
#include "audited_gateway_fixture.h"
#include "rows.h"

#include "services/supabase/game_chat_operations.h"
#include "support/raised_by.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Keeps the arguments of a push in parameter order, without the session scope, so a test can
// compare a whole call with one QStringList.
class RecordingPush final : public ChatNotificationPush {
public:
    QCoro::Task<void> notifyChatMessage(QString eventId, QString gameId, QString gameName, QString messagePreview,
                                        QString organizationId, QString senderMemberId, QString senderName,
                                        SessionScopePtr) override {
        calls.push_back({eventId, gameId, gameName, messagePreview, organizationId, senderMemberId, senderName});
        co_return;
    }
    std::vector<QStringList> calls;
};

// A stream read that the test feeds by hand.
class FakeStreams final : public TableStreamSource {
public:
    // Refers back to the fake that made it, so the fake has to outlive the subscription.
    // Cancelling sets a flag and leaves the callbacks in place, which lets a test feed rows after
    // the cancel.
    struct Sub final : Subscription {
        explicit Sub(FakeStreams &owner) : owner(owner) {}
        void cancel() override { owner.cancelled = true; }
        FakeStreams &owner;
    };
    // Holds one request and one pair of callbacks; a second call would overwrite those of the
    // first.
    std::unique_ptr<Subscription> stream(Request r, std::function<void(const Json &)> rows,
                                         std::function<void(std::exception_ptr)> error) override {
        request = r;
        onRows = std::move(rows);
        onError = std::move(error);
        return std::make_unique<Sub>(*this);
    }
    Request request;
    std::function<void(const Json &)> onRows;
    std::function<void(std::exception_ptr)> onError;
    bool cancelled = false;
};

class GameChatTest : public AuditedGatewayFixture {
protected:
    // The order matters: the operations are built from *gateway, so the gateway has to be replaced
    // by the audited one before they are made.
    void SetUp() override {
        GatewayFixture::SetUp();
        rebuildAudited();
        // A fixed time makes the created_at and updated_at of an insert comparable as exact
        // strings.
        clock.setNow(Timestamp::parse(u"2026-05-01T15:00:00Z"));
        signIn("user-a", "tok-a");
        ops = std::make_unique<GameChatOperations>(*gateway, GameChatOperations::Dependencies{&clock, &push, &streams});
        // Taken last, so that anything sent during sign-in stays out of sentLines().
        base = static_cast<int>(server.requests().size());
    }

    // The operations hold pointers to the clock, push and streams. Members are destroyed in
    // reverse order, so ops stays declared after the two doubles and goes before them.
    RecordingPush push;
    FakeStreams streams;
    std::unique_ptr<GameChatOperations> ops;
};

} // namespace

// Storing and pushing are two separate steps here. The second reply is the game row, from which
// the push takes org-1 and builds the name "Rot vs Blau".
TEST_F(GameChatTest, SendInsertsTheRowAndItsPushNamesTheGame) {
    server.enqueue(CannedResponse::json(201, chatRow("c1", "mem-1")));
    server.enqueue(
        CannedResponse::json(200, Json{{"organization_id", "org-1"}, {"home_team", "Rot"}, {"guest_team", "Blau"}}));
    const auto stored = runTask(ops->storeChatMessage("g1", "c1", "mem-1", "Ann", "Hallo"));
    const GameChatMessage &sent = stored.message;
    EXPECT_TRUE(stored.storedNow);
    EXPECT_EQ(sent.id, "c1");
    EXPECT_EQ(server.requests()[base].json(), (Json{{"id", "c1"},
                                                    {"game_id", "g1"},
                                                    {"member_id", "mem-1"},
                                                    {"member_name", "Ann"},
                                                    {"message", "Hallo"},
                                                    {"created_at", "2026-05-01T15:00:00.000Z"},
                                                    {"updated_at", "2026-05-01T15:00:00.000Z"}}));
    // Lets pending work run first; otherwise an empty push list would not show that storing sends
    // none.
    drainEvents();
    EXPECT_TRUE(push.calls.empty()) << "the write's sender sends its push";
    runTask(ops->notifyChatMessageCreated(sent, nullptr));
    ASSERT_EQ(push.calls.size(), 1u);
    EXPECT_EQ(push.calls[0], (QStringList{"c1", "g1", "Rot vs Blau", "Hallo", "org-1", "mem-1", "Ann"}));
    // One entry after both steps: storing and notifying together record the message once.
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "chat_message_created");
    EXPECT_EQ(audit.entries[0].memberId, "mem-1");
    EXPECT_EQ(audit.entries[0].context, (Json{{"game_id", "g1"}}));
}

// A 409 with code 23505, the Postgres unique violation, leads to a read of the stored row. Here
// its game and sender match the call, so the send counts as a repeat: the stored message comes
// back with storedNow false, and neither a push nor an audit entry follows.
TEST_F(GameChatTest, DuplicateIdOfTheSameSenderReturnsTheStoredMessageOnly) {
    server.enqueue(CannedResponse::json(409, {{"code", "23505"}, {"message", "duplicate key value"}}));
    server.enqueue(CannedResponse::json(200, chatRow("c1", "mem-1")));
    const auto sent = runTask(ops->storeChatMessage("g1", "c1", "mem-1", "Ann", "Hallo"));
    EXPECT_EQ(sent.message.memberId, "mem-1");
    EXPECT_FALSE(sent.storedNow);
    drainEvents();
    EXPECT_TRUE(push.calls.empty());
    EXPECT_TRUE(audit.entries.empty());
    EXPECT_EQ(sentLines().size(), 2u);

    // The same id stored by another member (or in another game) keeps the duplicate-key error.
    for (const Json &stored : {chatRow("c1", "mem-2"), chatRow("c1", "mem-1", "2026-05-01T15:00:00Z", "g2")}) {
        // The first round differs in the member, the second in the game; either difference is
        // enough to pass the error on. These rounds go through sendChatMessage, not
        // storeChatMessage.
        server.enqueue(CannedResponse::json(409, {{"code", "23505"}, {"message", "duplicate key value"}}));
        server.enqueue(CannedResponse::json(200, stored));
        const auto e = raisedBy<supabase::BackendException>(ops->sendChatMessage("g1", "c1", "mem-1", "Ann", "Hallo"));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), "23505");
    }
}

// The first read collects the visible ids. It is empty here, so there is nothing to check after
// the deletes and three replies are enough, yet both deletes and the audit entry still happen.
TEST_F(GameChatTest, DeleteRemovesTheReadMarksFirstAndIsAuditedEvenWhenNothingExisted) {
    server.enqueue(CannedResponse::json(200, Json::array()));
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::empty(204));
    runTask(ops->deleteChatMessage("c9"));
    EXPECT_EQ(sentLines(),
              (std::vector<std::string>{"GET /rest/v1/game_chat_messages?select=id&id=eq.c9&sync_deleted_at=is.null",
                                        "DELETE /rest/v1/game_chat_read_status?message_id=eq.c9",
                                        "DELETE /rest/v1/game_chat_messages?id=eq.c9"}));
    drainEvents();
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "chat_message_deleted");

    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "c1"}}})));
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::empty(204));
    // Answers the check after the deletes. A 204 does not prove that a row is gone, so c1 showing
    // up again turns the delete into an error.
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "c1"}}})));
    const auto e = raisedBy<supabase::BackendException>(ops->deleteChatMessage("c1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Delete chat message was not applied completely");
}

// With no ids from the first read there are no read marks to remove and no rows to check, which
// leaves two requests.
TEST_F(GameChatTest, ClearingAnEmptyChatSendsOnlyTheDelete) {
    server.enqueue(CannedResponse::json(200, Json::array()));
    server.enqueue(CannedResponse::empty(204));
    runTask(ops->clearChatMessages("g1"));
    EXPECT_EQ(sentLines(), (std::vector<std::string>{
                               "GET /rest/v1/game_chat_messages?select=id&game_id=eq.g1&sync_deleted_at=is.null",
                               "DELETE /rest/v1/game_chat_messages?game_id=eq.g1"}));
}

TEST_F(GameChatTest, UnreadCountsAndReadStatus) {
    // Three visible messages less the one marked, c2, gives 2 unread.
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "c1"}}, {{"id", "c2"}}, {{"id", "c3"}}})));
    server.enqueue(CannedResponse::json(200, Json::array({{{"message_id", "c2"}}})));
    EXPECT_EQ(runTask(ops->getUnreadMessageCount("g1", "mem-1")), 2);
    EXPECT_EQ(sentLines()[1],
              "GET /rest/v1/game_chat_read_status?select=message_id&member_id=eq.mem-1&message_id=in.(c1,c2,c3)");

    // Without messages the lookup of the marks is skipped, so one request goes out.
    base = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::json(200, Json::array()));
    EXPECT_EQ(runTask(ops->getUnreadMessageCount("g1", "mem-1")), 0);
    EXPECT_EQ(sentLines().size(), 1u);

    base = static_cast<int>(server.requests().size());
    EXPECT_TRUE(runTask(ops->getReadStatusForMessages("mem-1", {})).isEmpty());
    EXPECT_EQ(sentLines().size(), 0u);
    // A failed lookup gives an empty result instead of an exception, so the caller cannot tell it
    // from "nothing read".
    server.enqueue(CannedResponse::json(500, {{"code", "XX000"}, {"message", "boom"}}));
    EXPECT_TRUE(runTask(ops->getReadStatusForMessages("mem-1", {"c1"})).isEmpty());
}

TEST_F(GameChatTest, MarkAllReadSkipsMarkedAndFailingMessages) {
    // Replies are chosen by method and target, so the test does not depend on the order of the
    // lookups. c1 already has a mark, the lookup for c2 fails, and c3 has none; the expected
    // result is a single insert, for c3, with the failure of c2 not stopping the run.
    server.setHandler([](const RecordedRequest &r) {
        const QString target = QUrl::fromPercentEncoding(r.target);
        if (r.method == "GET" && target.startsWith("/rest/v1/game_chat_messages")) {
            return CannedResponse::json(200, Json::array({{{"id", "c1"}}, {{"id", "c2"}}, {{"id", "c3"}}}));
        }
        if (r.method == "GET" && target.contains("message_id=eq.c1")) {
            return CannedResponse::json(200, Json::array({{{"id", "mark-1"}}}));
        }
        if (r.method == "GET" && target.contains("message_id=eq.c2")) {
            return CannedResponse::json(500, {{"code", "XX000"}, {"message", "boom"}});
        }
        if (r.method == "GET") {
            return CannedResponse::json(200, Json::array());
        }
        return CannedResponse::json(201, Json::array());
    });
    runTask(ops->markAllMessagesAsRead("g1", "mem-1"));
    std::vector<Json> inserts;
    for (int i = base; i < server.requests().size(); ++i) {
        if (server.requests()[i].method == "POST") {
            inserts.push_back(server.requests()[i].json());
        }
    }
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0]["message_id"], "c3");
    EXPECT_EQ(inserts[0]["member_id"], "mem-1");
}

TEST_F(GameChatTest, TheMessageStreamDropsTombstonesAndTheCountFollowsIt) {
    // The stream callbacks capture these locals by reference, so they are declared before the
    // subscription and outlive it.
    std::vector<int> counts;
    std::exception_ptr failure;
    auto sub = ops->streamUnreadMessageCount(
        "g1", "mem-1", [&](int n) { counts.push_back(n); }, [&](std::exception_ptr e) { failure = e; });
    EXPECT_EQ(streams.request.table, "game_chat_messages");
    EXPECT_EQ(streams.request.filterColumn, "game_id");
    EXPECT_EQ(streams.request.filterValue, "g1");
    EXPECT_EQ(streams.request.orderColumn, "created_at");

    streams.onRows(Json::array()); // empty: 0 without a request
    ASSERT_TRUE(spinUntil([&] { return counts.size() == 1; }));
    EXPECT_EQ(counts[0], 0);

    base = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::json(200, Json::array({{{"message_id", "c1"}}})));
    // c3 carries sync_deleted_at and is dropped before the marks are looked up, so the request
    // names c1 and c2. With c1 marked, the count is 1.
    Json gone = chatRow("c3", "mem-2");
    gone["sync_deleted_at"] = "2026-05-01T15:10:00Z";
    streams.onRows(Json::array({chatRow("c1", "mem-1"), chatRow("c2", "mem-2"), gone}));
    ASSERT_TRUE(spinUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(sentLines(),
              (std::vector<std::string>{
                  "GET /rest/v1/game_chat_read_status?select=message_id&member_id=eq.mem-1&message_id=in.(c1,c2)"}));

    // Treating the failure as "no marks" would count c1 and give 1; the expected 0 shows that the
    // failure replaces the whole count.
    server.enqueue(CannedResponse::json(500, {{"code", "XX000"}, {"message", "boom"}}));
    streams.onRows(Json::array({chatRow("c1", "mem-1")}));
    ASSERT_TRUE(spinUntil([&] { return counts.size() == 3; }));
    EXPECT_EQ(counts[2], 0); // a failed read of the marks counts 0 and the stream goes on

    // An error ends the stream: the source is cancelled and the error handed on. Rows fed
    // afterwards must not add a fourth count.
    streams.onError(std::make_exception_ptr(AppException("channel error")));
    EXPECT_TRUE(streams.cancelled);
    ASSERT_TRUE(failure);
    streams.onRows(Json::array());
    drainEvents();
    EXPECT_EQ(counts.size(), 3u);
}
