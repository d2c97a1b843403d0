// Inputs that once ended the gateway, all against one gateway: each fails alone with a 4xx
// answer (or a dropped frame), and the gateway answers normally afterwards.
#include "backend_fixture.h"
#include "raw_realtime_socket.h"

#include <QTcpSocket>
#include <QTemporaryDir>

using namespace quorvel::test;

namespace {

// deepArray(3) gives [[[]]]. The text is balanced, valid JSON, so depth alone can be the reason to
// refuse it.
std::string deepArray(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Each level adds five characters in front and one behind: deepObject(2) gives {"a":{"a":1}}, and
// 100,000 levels take 600,001 bytes.
std::string deepObject(int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i)
        out += "{\"a\":";
    return out + "1" + std::string(depth, '}');
}

// "or(or(…name.eq.x…))" and "players(players(…name…))": about 60 kB, under the request line limit.
QString deepLogic(int depth) {
    QString s;
    for (int i = 0; i < depth; ++i)
        s += QStringLiteral("or(");
    // One closing bracket more than depth, because the leading "(" that opens the list needs its
    // own: deepLogic(2) gives (or(or(name.eq.x))).
    return QStringLiteral("(") + s + QStringLiteral("name.eq.x") + QString(depth + 1, QLatin1Char(')'));
}

// deepEmbed(2) gives name,p(p(name)). With three characters a level, 15,000 levels make about
// 45,000 characters.
QString deepEmbed(int depth) {
    QString s = QStringLiteral("name,");
    for (int i = 0; i < depth; ++i)
        s += QStringLiteral("p(");
    return s + QStringLiteral("name") + QString(depth, QLatin1Char(')'));
}

struct Case {
    const char *what;
    QByteArray method;
    QString path;
    QByteArray body;
    int status;
};

} // namespace

TEST_F(BackendTest, NoClientInputEndsTheGateway) {
    seedTeams();
    // Declared before the gateway, so it is destroyed after it: the directory outlives the process
    // or object that stores files in it.
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    QString url;
    // The clients below take their address from url, so they can only be built after this call.
    auto gateway = startOwnGateway([&](auto &config) { config.storageDir = storage.path(); }, url);
    BackendHttp anonHere(url, b.anonKey());
    BackendHttp serviceHere(url, b.serviceKey());
    serviceHere.setBearer(b.serviceKey());

    const QByteArray deep = QByteArray::fromStdString(deepObject(100000));
    const QByteArray deepList = QByteArray::fromStdString(deepArray(100000));
    // The deep value also sits inside a well-formed outer object (the procedure argument), so the
    // bound has to hold below the top level and not just for the body as a whole.
    const std::vector<Case> cases = {
        {"sign-up body", "POST", "/auth/v1/signup", deep, 400},
        {"procedure argument", "POST", "/rest/v1/rpc/add_numbers", "{\"a\":" + deepList + ",\"b\":1}", 400},
        {"insert body", "POST", "/rest/v1/teams", deepList, 400},
        {"function body", "POST", "/functions/v1/echo", deep, 400},
        {"storage list body", "POST", "/storage/v1/object/list/t_private", deep, 400},
        {"sortBy column of another type", "POST", "/storage/v1/object/list/t_private",
         R"({"prefix":"","sortBy":{"column":5,"order":"asc"}})", 400},
        {"sortBy not an object", "POST", "/storage/v1/object/list/t_private", R"({"sortBy":"name"})", 400},
        {"deep logic tree", "GET", "/rest/v1/teams?or=" + deepLogic(15000), {}, 400},
        {"deep embeds", "GET", "/rest/v1/teams?select=" + deepEmbed(15000), {}, 400},
    };
    // The cases share one gateway and use EXPECT, so a request that ended it would also show up as
    // transport errors in the cases that follow.
    for (const auto &c : cases) {
        auto r = serviceHere.send(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.left(300).toStdString()
                                      << r.transportError.toStdString();
        // "json.exception" is how the JSON library starts its own exception texts; finding it
        // would mean a raw parser error reached the client.
        EXPECT_FALSE(r.body.contains("json.exception")) << c.what << ": " << r.body.toStdString();
    }
    // The clear message names the bound.
    auto r = anonHere.send("POST", "/auth/v1/signup", deep);
    EXPECT_TRUE(r.body.contains("nested too deeply")) << r.body.toStdString();
    // 100 levels are past the bound of 64 that the message has to name; the 60 levels further down
    // stay within it.
    r = anonHere.send("GET", "/rest/v1/teams?or=" + deepLogic(100));
    EXPECT_EQ(r.json()["code"], "PGRST100");
    EXPECT_TRUE(r.json()["message"].get<std::string>().find("64") != std::string::npos) << r.body.toStdString();
    // Up to the bound the grammar still parses.
    r = anonHere.send("GET", "/rest/v1/teams?select=name&or=" + deepLogic(60));
    EXPECT_EQ(r.status, 200) << r.body.toStdString();

    // A token whose header holds an algorithm of another type is refused, not a server error.
    BackendHttp oddToken(url, b.anonKey());
    // A token is three parts joined by dots, with the header in base64url without padding, so this
    // one has the right shape and only the type of "alg" is wrong.
    oddToken.setBearer(
        QByteArray(R"({"alg":1})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
        ".e30.c2ln");
    EXPECT_EQ(oddToken.send("GET", "/rest/v1/teams").status, 401);

    // Realtime: a binding that is not an object, and a join nested 100,000 deep.
    RawRealtimeSocket socket(url, b.anonKey(), QStringLiteral("1.0.0"));
    ASSERT_TRUE(socket.connected());
    socket.send({{"topic", "realtime:odd"},
                 {"event", "phx_join"},
                 {"payload", {{"config", {{"postgres_changes", BackendJson::array({1, "x", nullptr})}}}}},
                 {"ref", "1"}});
    // The predicate falls back to null for frames without a ref, which matches nothing. Only the
    // arrival of a reply counts here, not whether the join was accepted.
    auto joined = socket.await([](const BackendJson &f) { return f.value("ref", BackendJson()) == "1"; });
    ASSERT_TRUE(joined);
    // Written as text by hand around the deep payload; the last brace closes the outer frame.
    socket.sendText(QStringLiteral(R"({"topic":"realtime:deep","event":"phx_join","ref":"2","payload":)") +
                    QString::fromLatin1(deep) + QLatin1Char('}'));
    // No answer to ref 2 is required. The reply to this later heartbeat shows that the same
    // connection survived the deep frame and is still being read.
    socket.send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", BackendJson::object()}, {"ref", "3"}});
    EXPECT_TRUE(socket.await([](const BackendJson &f) { return f.value("ref", BackendJson()) == "3"; }));

    // A body over the limit is refused while it arrives, from what its header declares.
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, QUrl(url).port());
    ASSERT_TRUE(tcp.waitForConnected(5000));
    // The header declares 104,857,600 bytes but only 65,536 follow, so an answer cannot have
    // waited for the whole body.
    tcp.write("POST /rest/v1/teams HTTP/1.1\r\nHost: localhost\r\napikey: " + b.anonKey() +
              "\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n" + QByteArray(65536, ' '));
    QByteArray answer;
    // The answer may come in pieces, so each pass appends what has arrived and looks for the blank
    // line that ends the head.
    spinUntil([&] {
        answer += tcp.readAll();
        return answer.contains("\r\n\r\n");
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(200).toStdString();

    // Still serving.
    r = anonHere.send("GET", "/rest/v1/teams?select=name&name=eq.Rovers");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"([{"name":"Rovers"}])");
    // The realtime connection opened before the oversized request must have outlived it too.
    EXPECT_TRUE(socket.connected());
}
