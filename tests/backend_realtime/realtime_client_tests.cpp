// The client's side of the channel protocol against a scripted websocket server: join limits,
// heartbeats, back-off and binding checks, with time moved by hand.
#include "realtime_fixture.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace quorvel::test;
using supabase::ChannelStatus;

namespace {

// Accepts sockets and records every frame; answers only what a test tells it to.
class ScriptedServer {
public:
    // Port 0 lets the system pick a free port, which url() then reads back.
    ScriptedServer() : _server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode) {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket *s = _server.nextPendingConnection()) {
                // Counts connections ever accepted and does not fall when one drops, so a test can
                // recognise a reconnect by the number going up.
                ++accepted;
                urls.push_back(s->requestUrl());
                _sockets.emplace_back(s);
                QObject::connect(s, &QWebSocket::textMessageReceived, [this](const QString &text) {
                    frames.push_back(RtJson::parse(text.toStdString()));
                    if (autoReply)
                        autoReply(frames.back());
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/realtime/v1").arg(_server.serverPort()); }
    // Goes to the newest connection. Sockets of earlier connections stay in the list, and at least
    // one must have been accepted before this is called.
    void send(const RtJson &frame) {
        _sockets.back()->sendTextMessage(QString::fromStdString(frame.dump()));
    }
    // abort() ends the connections without a closing handshake, as a lost link would.
    void dropAll() {
        for (auto &s : _sockets)
            s->abort();
    }
    // Returns copies in order of arrival, so index 0 is the first such frame across all
    // connections.
    std::vector<RtJson> framesOf(const std::string &event) const {
        std::vector<RtJson> out;
        for (const auto &f : frames)
            if (f["event"] == event)
                out.push_back(f);
        return out;
    }
    // A join answered with the bindings echoed as the hosted service does.
    void replyToJoin(const RtJson &join, bool echo = true) {
        // Ids count up from 100 in the order of the join's bindings, so a channel with one binding
        // gets id 100. Without echo the number of bindings still matches and only the table
        // differs, which makes the client compare contents and not just the count.
        RtJson bindings = RtJson::array();
        int id = 100;
        for (auto b : join["payload"]["config"]["postgres_changes"]) {
            b["id"] = id++;
            if (!echo)
                b["table"] = "something_else";
            bindings.push_back(b);
        }
        send({{"topic", join["topic"]},
              {"event", "phx_reply"},
              {"ref", join["ref"]},
              {"join_ref", join["ref"]},
              {"payload", {{"status", "ok"}, {"response", {{"postgres_changes", bindings}}}}}});
    }

    // Answers every join and nothing else: heartbeats go unanswered.
    void answerJoinsOnly() {
        autoReply = [this](const RtJson &f) {
            if (f["event"] == "phx_join")
                replyToJoin(f);
        };
    }

    std::vector<RtJson> frames;
    std::vector<QUrl> urls;
    int accepted = 0;
    std::function<void(const RtJson &)> autoReply;

private:
    QWebSocketServer _server;
    // Qt makes accepted sockets children of the server. Declared after _server, this list is
    // destroyed first, so each socket is deleted once, before its parent would do it.
    std::vector<std::unique_ptr<QWebSocket>> _sockets;
};

class RealtimeClientTest : public ::testing::Test {
protected:
    RealtimeClientTest() {
        supabase::RealtimeOptions o;
        o.url = QUrl(server.url());
        o.apiKey = QStringLiteral("anon-key");
        o.clock = &clock;
        client = std::make_unique<supabase::RealtimeClient>(o);
    }
    // Puts everything the channel reports into the fixture's vectors. Status and error are added
    // together, so equal indexes belong to the same report.
    supabase::RealtimeChannel *subscribe(const QString &name = QStringLiteral("c")) {
        auto *ch = client->channel(name);
        // The binding is registered before subscribe() because the join frame carries the
        // bindings.
        ch->onPostgresChanges(on("games", "organization_id=eq.7"), [this](const supabase::RealtimeChange &c) {
            changes.push_back(c);
        });
        ch->subscribe([this](ChannelStatus s, const QString &e) {
            statuses.push_back(s);
            errors.push_back(e);
        });
        return ch;
    }

    ScriptedServer server;
    RealtimeTestClock clock;
    // The options hold a pointer to the clock. Declared after clock and server, the client is
    // destroyed before both.
    std::unique_ptr<supabase::RealtimeClient> client;
    std::vector<ChannelStatus> statuses;
    std::vector<QString> errors;
    std::vector<supabase::RealtimeChange> changes;
};

TEST_F(RealtimeClientTest, JoinCarriesBindingsTokenAndTheProtocolVersion) {
    // Set before the channel subscribes, so the token travels in the join itself rather than in a
    // later frame.
    client->setAuth(QStringLiteral("user-jwt"));
    subscribe(QStringLiteral("game:42"));
    ASSERT_TRUE(waitUntil([&] { return !server.framesOf("phx_join").empty(); }));
    const auto join = server.framesOf("phx_join")[0];
    EXPECT_EQ(join["topic"], "realtime:game:42");
    EXPECT_EQ(join["ref"], join["join_ref"]);
    EXPECT_EQ(join["payload"]["access_token"], "user-jwt");
    EXPECT_EQ(join["payload"]["config"]["postgres_changes"],
              (RtJson::array({{{"event", "*"}, {"schema", "public"}, {"table", "games"},
                                    {"filter", "organization_id=eq.7"}}})));
    EXPECT_EQ(server.urls[0].path(), "/realtime/v1/websocket");
    EXPECT_EQ(server.urls[0].query(), "apikey=anon-key&vsn=1.0.0");

    server.replyToJoin(join);
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses, (std::vector<ChannelStatus>{ChannelStatus::Subscribed}));

    // Events name the bindings they match by the server's ids.
    RtJson data = {{"schema", "public"}, {"table", "games"}, {"type", "UPDATE"},
                        {"record", {{"id", 1}}}, {"old_record", {{"id", 1}}}, {"commit_timestamp", "t"}};
    // Id 999 belongs to no binding, so this change must be dropped. It goes out before the
    // matching one with id 100: once that has arrived, the first has been dealt with, and the
    // single change counted below is the second.
    server.send({{"topic", "realtime:game:42"}, {"event", "postgres_changes"}, {"ref", nullptr},
                 {"payload", {{"ids", {999}}, {"data", data}}}});
    server.send({{"topic", "realtime:game:42"}, {"event", "postgres_changes"}, {"ref", nullptr},
                 {"payload", {{"ids", {100}}, {"data", data}}}});
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    settle(std::chrono::milliseconds(50));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, supabase::RealtimeEvent::Update);
    EXPECT_EQ(changes[0].record["id"], 1);

    // A new token goes to the joined channel at once.
    client->setAuth(QStringLiteral("newer-jwt"));
    ASSERT_TRUE(waitUntil([&] { return !server.framesOf("access_token").empty(); }));
    EXPECT_EQ(server.framesOf("access_token")[0]["payload"]["access_token"], "newer-jwt");
}

// Neither of the first two joins is answered. Each times out after 10000 ms, and the waits that
// follow are 1000 ms and then 2000 ms; each is checked one millisecond short and then exactly on
// time.
TEST_F(RealtimeClientTest, UnansweredJoinTimesOutAndRetriesWithBackOff) {
    subscribe();
    ASSERT_TRUE(waitUntil([&] { return server.framesOf("phx_join").size() == 1; }));
    clock.fake.advance(std::chrono::milliseconds(10000));
    EXPECT_EQ(statuses, (std::vector<ChannelStatus>{ChannelStatus::TimedOut}));
    clock.fake.advance(std::chrono::milliseconds(999));
    // The clock is moved by hand but the socket is real, so a join sent too early would need some
    // real time to reach the server and be seen.
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(server.framesOf("phx_join").size(), 1u);
    clock.fake.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return server.framesOf("phx_join").size() == 2; }));
    // The second retry waits longer.
    clock.fake.advance(std::chrono::milliseconds(10000 + 1999));
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(server.framesOf("phx_join").size(), 2u);
    clock.fake.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return server.framesOf("phx_join").size() == 3; }));
    // Index 2 is the latest join. The reply repeats its ref, which ties the answer to the attempt
    // now waiting.
    server.replyToJoin(server.framesOf("phx_join")[2]);
    // Two timeouts and the success make three reports.
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 3; }));
    EXPECT_EQ(statuses.back(), ChannelStatus::Subscribed);
}

TEST_F(RealtimeClientTest, BindingsTheServerDoesNotEchoAreAChannelError) {
    subscribe();
    ASSERT_TRUE(waitUntil([&] { return !server.framesOf("phx_join").empty(); }));
    server.replyToJoin(server.framesOf("phx_join")[0], false);
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses[0], ChannelStatus::ChannelError);
    EXPECT_TRUE(errors[0].contains(QLatin1String("mismatch")));
    // The server has accepted the join, so after the mismatch the client has to leave the topic or
    // the server would go on sending to it.
    ASSERT_TRUE(waitUntil([&] { return !server.framesOf("phx_leave").empty(); }));
}

TEST_F(RealtimeClientTest, MissedHeartbeatReplyDropsTheLinkAndReconnectsWithBackOff) {
    // Joins are answered automatically so that the channel also comes back after each reconnect
    // without the test stepping in.
    server.answerJoinsOnly();
    subscribe();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));

    clock.fake.advance(std::chrono::milliseconds(25000));
    ASSERT_TRUE(waitUntil([&] { return server.framesOf("heartbeat").size() == 1; }));
    const auto beat = server.framesOf("heartbeat")[0];
    EXPECT_EQ(beat["topic"], "phoenix");
    server.send({{"topic", "phoenix"}, {"event", "phx_reply"}, {"ref", beat["ref"]},
                 {"payload", {{"status", "ok"}, {"response", RtJson::object()}}}});
    // The reply needs real time to arrive. If the clock moved on first, the next beat would find
    // this one unanswered and drop the link too early.
    settle(std::chrono::milliseconds(50));
    clock.fake.advance(std::chrono::milliseconds(25000));
    ASSERT_TRUE(waitUntil([&] { return server.framesOf("heartbeat").size() == 2; }));
    EXPECT_TRUE(client->isConnected());

    // No answer to the second beat: at the third the link counts as dead.
    clock.fake.advance(std::chrono::milliseconds(25000));
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    EXPECT_EQ(statuses.back(), ChannelStatus::ChannelError);
    clock.fake.advance(std::chrono::milliseconds(1000));
    // The three reports are the first subscription, the error when the link dropped, and the new
    // subscription on the second connection.
    ASSERT_TRUE(waitUntil([&] { return server.accepted == 2 && statuses.size() == 3; }));
    EXPECT_EQ(statuses.back(), ChannelStatus::Subscribed);

    // A connection that worked starts the back-off over.
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    clock.fake.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(waitUntil([&] { return server.accepted == 3 && client->isConnected(); }));
}

TEST_F(RealtimeClientTest, ServerCloseEndsTheChannelWithoutRejoin) {
    server.answerJoinsOnly();
    subscribe();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    const auto join = server.framesOf("phx_join")[0];
    // The system error brings no status of its own: the second report, after the first
    // subscription, is the Closed that follows phx_close.
    server.send({{"topic", "realtime:c"}, {"event", "system"}, {"ref", nullptr}, {"join_ref", join["ref"]},
                 {"payload", {{"extension", "system"}, {"status", "error"}, {"message", "Token has expired"}}}});
    server.send({{"topic", "realtime:c"}, {"event", "phx_close"}, {"ref", join["ref"]}, {"join_ref", join["ref"]},
                 {"payload", RtJson::object()}});
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses.back(), ChannelStatus::Closed);
    // 20000 ms is well past the first retry wait of 1000 ms, so a rejoin, had one been scheduled,
    // would have shown up as a second phx_join.
    clock.fake.advance(std::chrono::milliseconds(20000));
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(server.framesOf("phx_join").size(), 1u);
}

} // namespace
