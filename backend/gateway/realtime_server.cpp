/*
 * Sends committed table changes to websocket clients over the channels they joined. A frame goes
 * from onMessage to handleFrame and on to join, leave or updateToken, which keep each channel's
 * bindings, role and claims. A database notification goes from onNotification through handle to
 * deliver, which picks matching channels, asks the database which readers may see the row and
 * writes the frames. One connection only listens and the other runs the queries. What is known
 * about tables is cached until forgetSchema, which runs on each schema notice and each new
 * listening session.
 */
#include "realtime_server.h"

#include "input_limits.h"
#include "jwt.h"
#include "pg.h"
#include "rest_sql.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace quorvel::gateway {

namespace {

// The first channel announces row changes, the second one changes to the schema.
constexpr const char *kChannel = "quorvel_realtime";
constexpr const char *kSchemaChannel = "quorvel_schema";
constexpr int kRefusedLingerMillis = 5000;

// The roles a token may subscribe with. tableMeta's query names the same three for the hidden
// columns, and deliver skips a channel whose role has no entry there, so a new role has to be
// added in both places.
const char *kRoles[] = {"anon", "authenticated", "service_role"};

std::string claimText(const Json &claims, const char *key) {
    return claims.contains(key) && claims[key].is_string() ? claims[key].get<std::string>() : std::string();
}

Json parseJson(const std::optional<std::string> &text) {
    // A missing value and unreadable text both become JSON null, so callers test for an object and
    // need no exception handling.
    if (!text)
        return nullptr;
    Json j = Json::parse(*text, nullptr, false);
    return j.is_discarded() ? Json(nullptr) : j;
}

// phash2 is what the hosted service echoes; any stable number per binding serves the client.
long long bindingId(const RealtimeBinding &b) {
    // The separator keeps the fields apart, so that ab and c do not give the same key as a and bc.
    // Equal bindings get equal ids, in one channel as well as across channels and restarts.
    const std::string key = b.event + '\x1f' + b.schema + '\x1f' + b.table + '\x1f' + b.filter;
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // The remainder lies between 0 and 134217727, small enough for JavaScript clients to hold
    // exactly.
    return static_cast<long long>(h % 134217728ULL); // 27 bits, as phash2
}

// Channels with the same text are one reader to deliver, which asks the database about them once.
// The whole claims go in, so two tokens of one account that differ in any claim remain two
// readers.
std::string readerText(const std::string &role, const Json &claims) {
    return role + '\x1f' + claims.dump();
}

// A double-quoted element of a text array literal.
std::string arrayItem(const std::string &text) {
    // Quotes and backslashes get a backslash in front, so no text can end its element early and
    // shift the ones after it.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The account claim as the decision reads it (claims ->> 'sub'), as a uuid array element: the
// account id, or NULL when absent, null or empty, and NULL with `bad` for other text; none for
// any other JSON value, whose text the database would write in its own way.
std::optional<std::string> subjectItem(const Json &claims, bool &bad) {
    bad = false;
    if (!claims.is_object())
        return "NULL";
    auto it = claims.find("sub");
    if (it == claims.end() || it->is_null())
        return "NULL";
    // visibleTo takes the missing item as a sign to pass the full claims instead.
    if (!it->is_string())
        return std::nullopt;
    const std::string &sub = it->get_ref<const std::string &>();
    if (auto id = realtimeAccountId(sub))
        return *id;
    // The item itself stays NULL: one malformed id in the uuid array would make the whole query
    // fail, for the other readers too. The flag tells the database that there was a text.
    bad = !sub.empty();
    return "NULL";
}

// Sets what decides a channel's reads: its role and claims.
void setReader(std::string &reader, std::string &roleItem, std::optional<std::string> &subject, bool &badSubject,
               const std::string &role, const Json &claims) {
    // These four values are derived from role and claims and have to change together with them.
    // join and updateToken both call this after a token was accepted, since otherwise changes
    // would be decided for the earlier token.
    reader = readerText(role, claims);
    roleItem = arrayItem(role);
    subject = subjectItem(claims, badSubject);
}

} // namespace

RealtimeServer::RealtimeServer(const GatewayConfig &config, QObject *parent) : QObject(parent), _config(config) {
    // This connection throws when the database cannot be reached and so stops the construction,
    // while the listening one below only starts the retry timer.
    _db = std::make_unique<PgConnection>(_config.dbConninfo);
    _retry = std::make_unique<QTimer>();
    // Single shot, so each failed attempt has to start it again. That gives one attempt a second,
    // not a queue of them.
    _retry->setSingleShot(true);
    _retry->setInterval(1000);
    connect(_retry.get(), &QTimer::timeout, this, [this] { connectListener(); });
    _prune = std::make_unique<QTimer>();
    _prune->setInterval(60 * 1000);
    connect(_prune.get(), &QTimer::timeout, this, [this] {
        try {
            _db->exec("SELECT quorvel_realtime.prune(interval '10 minutes')");
        } catch (const PgError &) {
            // Another gateway may hold the rows; the next round tries again.
        }
    });
    _prune->start();
    connectListener();
}

RealtimeServer::~RealtimeServer() {
    // The notifier goes first because it watches the descriptor that PQfinish closes.
    _notifier.reset();
    if (_listen)
        PQfinish(_listen);
    for (auto &c : _connections)
        if (c->socket) {
            // Leaves the signals before the abort, which would otherwise report the closed socket
            // to a server that is being destroyed.
            c->socket->disconnect(this);
            c->socket->abort();
        }
}

void RealtimeServer::attach(QAbstractHttpServer &http) {
    connect(&http, &QAbstractHttpServer::newWebSocketConnection, this, [this, server = QPointer(&http)] {
        // One signal can stand for several waiting sockets, so the queue is emptied. The pointer
        // is tested in each round and turns null if the server is deleted.
        while (server && server->hasPendingWebSocketConnections()) {
            auto socket = server->nextPendingWebSocketConnection();
            if (!socket)
                break;
            auto c = std::make_unique<Connection>();
            c->socket = std::move(socket);
            // The slots below keep this plain pointer. It stays valid when the owner moves into
            // the list, because only the owning pointer moves and not the connection itself.
            Connection *raw = c.get();
            const QUrlQuery query(c->socket->requestUrl());
            c->apiKey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
            if (c->apiKey.isEmpty())
                c->apiKey = c->socket->request().rawHeader("apikey");
            const QString vsn = query.queryItemValue(QStringLiteral("vsn"));
            c->arrayFrames = vsn == QLatin1String("2.0.0");
            c->address = c->socket->peerAddress().toString();
            c->socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
            c->socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
            // Counted before the new connection is listed. With a limit of 20 the twentieth socket
            // is accepted and the next one refused, and refused sockets count as well until they
            // are closed.
            const auto sameAddress = std::count_if(_connections.begin(), _connections.end(),
                                                   [&](const auto &o) { return o->address == c->address; });
            std::optional<QString> refusal;
            if (sameAddress >= _config.realtimeSocketsPerAddress)
                refusal = QStringLiteral("Too many connections from this address");
            else if (c->socket->requestUrl().path() != QLatin1String(path))
                refusal = QStringLiteral("Not found");
            else if (c->apiKey.isEmpty())
                refusal = QStringLiteral("No API key found in request");
            else if (c->apiKey != _config.anonKey && c->apiKey != _config.serviceKey)
                refusal = QStringLiteral("Invalid API key");
            else if (!vsn.isEmpty() && vsn != QLatin1String("1.0.0") && vsn != QLatin1String("2.0.0"))
                refusal = QStringLiteral("Unsupported vsn");
            // A refused socket can still send frames until its close is through. onMessage drops
            // them because of this flag.
            c->refused = refusal.has_value();
            connect(c->socket.get(), &QWebSocket::textMessageReceived, this,
                    [this, raw](const QString &text) { onMessage(raw, text); });
            // Queued: a socket whose peer is gone ends inside the write that finds it out, and the
            // feed's fan-out (or a reply of two frames) still holds the connection there.
            connect(
                c->socket.get(), &QWebSocket::disconnected, this, [this, raw] { onClosed(raw); }, Qt::QueuedConnection);
            // Taken before c is moved away. It turns null when the socket is deleted, which both
            // the close and the delayed abort below test for.
            QPointer<QWebSocket> socketOf = c->socket.get();
            _connections.push_back(std::move(c));
            // Closed only once the connection is listed: a close that ends at once still finds it.
            // A refused client that does not answer the close is cut off after a while.
            if (refusal && socketOf) {
                socketOf->close(QWebSocketProtocol::CloseCodePolicyViolated, *refusal);
                QTimer::singleShot(kRefusedLingerMillis, this, [socketOf] {
                    if (socketOf)
                        socketOf->abort();
                });
            }
        }
    });
}

void RealtimeServer::onClosed(Connection *c) {
    auto it = std::find_if(_connections.begin(), _connections.end(), [c](const auto &p) { return p.get() == c; });
    // The connection may already be gone from the list, in which case c must not be used.
    if (it == _connections.end())
        return;
    std::unique_ptr<Connection> gone = std::move(*it);
    _connections.erase(it);
    // Deletes the channels with their expiry timers, whose slots hold a pointer to this
    // connection.
    gone->channels.clear();
    // Its signals may still be on their way out.
    gone->socket.release()->deleteLater();
}

void RealtimeServer::send(Connection *c, const std::string &topic, const std::string &event, const Json &payload,
                          const Json &ref, const Json &joinRef) {
    // A closed socket is skipped without an error, so callers need not check before each frame.
    if (!c->socket || !c->socket->isValid())
        return;
    Json frame;
    if (c->arrayFrames) {
        // The array order is fixed by the protocol version: join_ref, ref, topic, event, payload.
        // onMessage unpacks the same order.
        frame = Json::array({joinRef, ref, topic, event, payload});
    } else {
        frame = {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
        if (!joinRef.is_null())
            frame["join_ref"] = joinRef;
    }
    c->socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

QString RealtimeServer::changeFrame(bool arrayFrames, const std::string &topic, const Json &ids,
                                    const std::string &dataText) {
    // The text send() would make of the same frame.
    const std::string payload = "{\"ids\":" + ids.dump() + ",\"data\":" + dataText + "}";
    // Written as JSON so that quotes in the client's topic are escaped. dataText is inserted as it
    // is and therefore has to be finished JSON; this way a row is serialized once for a role and
    // not for every frame.
    const std::string topicText = Json(topic).dump();
    return QString::fromStdString(
        arrayFrames
            ? "[null,null," + topicText + ",\"postgres_changes\"," + payload + "]"
            : "{\"topic\":" + topicText + ",\"event\":\"postgres_changes\",\"payload\":" + payload + ",\"ref\":null}");
}

void RealtimeServer::reply(Connection *c, const Json &frame, const std::string &status, const Json &response) {
    // The client finds its request by ref, so it is returned with whatever JSON type it came in,
    // or as null when there was none.
    const Json ref = frame.contains("ref") ? frame["ref"] : Json(nullptr);
    const Json joinRef = frame.contains("join_ref") ? frame["join_ref"] : Json(nullptr);
    send(c, frame.value("topic", std::string()), "phx_reply", {{"status", status}, {"response", response}}, ref,
         joinRef);
}

void RealtimeServer::onMessage(Connection *c, const QString &text) {
    if (c->refused)
        return;
    // Unreadable text comes back as a discarded value, and the checks below drop it. After them
    // topic and event are known to be strings, which the handlers rely on.
    Json frame = parseClientJson(text.toStdString());
    // vsn 2.0.0 sends [join_ref, ref, topic, event, payload]; the handlers read the object form.
    if (c->arrayFrames && frame.is_array() && frame.size() == 5)
        frame = Json{
            {"join_ref", frame[0]}, {"ref", frame[1]}, {"topic", frame[2]}, {"event", frame[3]}, {"payload", frame[4]}};
    if (frame.is_discarded() || !frame.is_object() || !frame.contains("topic") || !frame["topic"].is_string() ||
        !frame.contains("event") || !frame["event"].is_string())
        return; // the hosted service drops frames it cannot decode
    // One bad frame fails alone; the socket and its other channels go on.
    try {
        handleFrame(c, frame);
    } catch (const std::exception &e) {
        qWarning("[realtime] frame failed: %s", e.what());
        reply(c, frame, "error", {{"reason", "internal error"}});
    }
}

void RealtimeServer::handleFrame(Connection *c, const Json &frame) {
    const std::string topic = frame["topic"];
    const std::string event = frame["event"];
    if (topic == "phoenix") {
        if (event == "heartbeat")
            reply(c, frame, "ok", Json::object());
        return;
    }
    // Has to come before the test for a joined topic, because a first join names a topic that has
    // no channel yet.
    if (event == "phx_join")
        return join(c, frame);
    // leave and updateToken look the topic up without a test of their own and depend on this one.
    if (!c->channels.count(topic)) {
        reply(c, frame, "error", {{"reason", "unmatched topic"}});
        return;
    }
    if (event == "phx_leave")
        return leave(c, frame);
    if (event == "access_token")
        return updateToken(c, frame);
    // Broadcast and presence are not served by the local backend.
    reply(c, frame, "ok", Json::object());
}

std::optional<std::string> RealtimeServer::checkToken(const QByteArray &token, std::string &role, Json &claims) const {
    const long long now = QDateTime::currentSecsSinceEpoch();
    const JwtCheck check = verifyJwt(token, _config.jwtSecret, now);
    if (check.failure == JwtFailure::Expired) {
        // The claims are read from the token again to say how long ago it ran out. Without a
        // usable exp the current time stands in, which gives 0 seconds; with exp 1000 and now 1060
        // it says 60.
        Json raw =
            Json::parse(QByteArray::fromBase64(token.split('.').value(1), QByteArray::Base64UrlEncoding).toStdString(),
                        nullptr, false);
        const long long exp =
            !raw.is_discarded() && raw.contains("exp") && raw["exp"].is_number() ? raw["exp"].get<long long>() : now;
        return "InvalidJWTToken: Token has expired " + std::to_string(std::max(0LL, now - exp)) + " seconds ago";
    }
    if (check.failure != JwtFailure::None)
        return std::string("InvalidJWTToken: The token is invalid");
    // Without exp armExpiry would set no timer and the channel would stay open for as long as its
    // socket.
    if (!check.claims.contains("role") || !check.claims.contains("exp"))
        return std::string("Fields `role` and `exp` are required in JWT");
    role = claimText(check.claims, "role");
    if (std::none_of(std::begin(kRoles), std::end(kRoles), [&](const char *r) { return role == r; }))
        return std::string("Unauthorized: the token's role may not subscribe");
    // Set last, after all checks. role may already be written when a token is refused, so a caller
    // should use neither output unless nullopt is returned.
    claims = check.claims;
    return std::nullopt;
}

void RealtimeServer::armExpiry(Connection *c, Channel &ch) {
    // Drops the timer of the earlier token first, so that a renewed token is not ended at the old
    // time.
    ch.expiry.reset();
    if (!ch.claims.contains("exp") || !ch.claims["exp"].is_number())
        return;
    const double left = ch.claims["exp"].get<double>() * 1000 - double(QDateTime::currentMSecsSinceEpoch());
    ch.expiry = std::make_unique<QTimer>();
    ch.expiry->setSingleShot(true);
    // Held between 0 and 86400000 milliseconds, one day. A token that ran out in the meantime
    // gives 0 and fires at the next turn of the event loop.
    ch.expiry->setInterval(std::chrono::milliseconds(qint64(std::clamp(left, 0.0, 24.0 * 3600 * 1000))));
    const std::string topic = ch.topic;
    // The slot keeps its own copy of the topic and looks the channel up when it fires. The pointer
    // to the connection holds because the timer belongs to the channel and the channel to that
    // connection.
    connect(ch.expiry.get(), &QTimer::timeout, this,
            [this, c, topic] { shutDownChannel(c, topic, "Token has expired 0 seconds ago"); });
    ch.expiry->start();
}

void RealtimeServer::join(Connection *c, const Json &frame) {
    const std::string topic = frame["topic"];
    const Json payload = frame.contains("payload") && frame["payload"].is_object() ? frame["payload"] : Json::object();
    // The key the socket was opened with serves as the token unless the join brings one that is
    // not empty.
    QByteArray token = c->apiKey;
    if (payload.contains("access_token") && payload["access_token"].is_string() &&
        !payload["access_token"].get<std::string>().empty())
        token = QByteArray::fromStdString(payload["access_token"].get<std::string>());

    auto ch = std::make_unique<Channel>();
    ch->topic = topic;
    // Falls back to the frame's own ref, as clients may leave join_ref out of a join. Later system
    // and close frames carry this value, so the client can tell them from those of an earlier
    // join.
    ch->joinRef = frame.contains("join_ref") && frame["join_ref"].is_string() ? frame["join_ref"].get<std::string>()
                  : frame.contains("ref") && frame["ref"].is_string()         ? frame["ref"].get<std::string>()
                                                                              : std::string();
    // Checked before the earlier channel of the topic is erased, so a join with a bad token leaves
    // that one running.
    if (auto reason = checkToken(token, ch->role, ch->claims)) {
        reply(c, frame, "error", {{"reason", *reason}});
        return;
    }
    setReader(ch->reader, ch->roleItem, ch->subjectItem, ch->badSubject, ch->role, ch->claims);

    // A join on a joined topic replaces the earlier one, so no change reaches it twice.
    c->channels.erase(topic);
    // Counted after the erase, so joining a topic again is possible even when the socket is at its
    // limit.
    if (c->channels.size() >= std::size_t(kMaxChannelsPerSocket)) {
        reply(c, frame, "error", {{"reason", "Too many channels on this connection"}});
        return;
    }

    const Json config =
        payload.contains("config") && payload["config"].is_object() ? payload["config"] : Json::object();
    const Json changes = config.contains("postgres_changes") && config["postgres_changes"].is_array()
                             ? config["postgres_changes"]
                             : Json::array();
    if (changes.size() > std::size_t(kMaxBindingsPerChannel)) {
        reply(c, frame, "error", {{"reason", "Too many postgres_changes bindings in one join"}});
        return;
    }
    // One entry for each binding and in the order of the request, each with the client's own
    // fields and the id that later changes will name.
    Json echoed = Json::array();
    std::optional<std::string> failure;
    for (const auto &item : changes) {
        RealtimeBinding b;
        if (auto reason = parseRealtimeBinding(item, b)) {
            // Still echoed, so the client's binding check passes and the system message says why.
            failure = failure ? failure : reason;
            b.filter = item.is_object() && item.contains("filter") && item["filter"].is_string()
                           ? item["filter"].get<std::string>()
                           : std::string();
        }
        b.id = bindingId(b);
        Json e = item.is_object() ? item : Json::object();
        e["id"] = b.id;
        echoed.push_back(e);
        ch->bindings.push_back(std::move(b));
    }
    // Tables and filter columns must exist, as on the hosted service.
    if (!failure) {
        for (const auto &b : ch->bindings) {
            // A wildcard has no single table to look up. A filter column is then not checked here,
            // and rows without that column simply do not match.
            if (b.table == "*" || b.schema == "*")
                continue;
            const TableMeta *meta = tableMeta(b.schema, b.table);
            if (!meta) {
                failure = "Unable to subscribe to changes with given parameters. Please check Realtime is enabled "
                          "for the given connect parameters: [schema: " +
                          b.schema + ", table: " + b.table + ", filters: [" + b.filter + "]]";
                break;
            }
            if (!b.column.empty()) {
                bool found = false;
                for (const auto &col : meta->columns)
                    found = found || col["name"] == b.column;
                if (!found) {
                    failure = "Error parsing `filter` params: invalid column for filter " + b.column;
                    break;
                }
            }
        }
    }

    // The prefix realtime: has 9 characters, so realtime:room1 is reported as room1.
    const std::string name = topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
    // Taken before the pointer moves into the map. The channel itself stays where it is, so the
    // reference is still good afterwards.
    Channel &ref = *ch;
    if (failure)
        ch->bindings.clear();
    c->channels[topic] = std::move(ch);
    armExpiry(c, ref);
    reply(c, frame, "ok", {{"postgres_changes", echoed}});
    if (!changes.empty()) {
        Json sys = {{"message", failure ? *failure : std::string("Subscribed to PostgreSQL")},
                    {"status", failure ? "error" : "ok"},
                    {"extension", "postgres_changes"},
                    {"channel", name}};
        // Sent after the reply, so the client has its binding ids before it learns whether the
        // subscription holds. A join without bindings gets no such message.
        send(c, topic, "system", sys, nullptr, ref.joinRef);
    }
}

void RealtimeServer::leave(Connection *c, const Json &frame) {
    const std::string topic = frame["topic"];
    // Copied because the channel that holds it is erased in the next step, before the two closing
    // frames are written.
    const std::string joinRef = c->channels[topic]->joinRef;
    c->channels.erase(topic);
    reply(c, frame, "ok", Json::object());
    send(c, topic, "phx_close", Json::object(), joinRef, joinRef);
}

void RealtimeServer::updateToken(Connection *c, const Json &frame) {
    const std::string topic = frame["topic"];
    Channel &ch = *c->channels[topic];
    const Json payload = frame.contains("payload") && frame["payload"].is_object() ? frame["payload"] : Json::object();
    const QByteArray token = payload.contains("access_token") && payload["access_token"].is_string()
                                 ? QByteArray::fromStdString(payload["access_token"].get<std::string>())
                                 : QByteArray();
    // Checked into local values, so the channel never holds the role of one token with the claims
    // of another.
    std::string role;
    Json claims;
    if (auto reason = checkToken(token.isEmpty() ? c->apiKey : token, role, claims)) {
        shutDownChannel(c, topic, *reason);
        return;
    }
    ch.role = role;
    ch.claims = claims;
    setReader(ch.reader, ch.roleItem, ch.subjectItem, ch.badSubject, role, claims);
    // The new token has its own end, so the timer is set anew. Without this the channel would
    // close when the first token runs out.
    armExpiry(c, ch);
}

void RealtimeServer::shutDownChannel(Connection *c, const std::string &topic, const std::string &message) {
    auto it = c->channels.find(topic);
    if (it == c->channels.end())
        return;
    const std::string joinRef = it->second->joinRef;
    const std::string name = topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
    // Deleting the channel also deletes a running expiry timer; leave its signal first.
    std::unique_ptr<Channel> gone = std::move(it->second);
    c->channels.erase(it);
    send(c, topic, "system", {{"message", message}, {"status", "error"}, {"extension", "system"}, {"channel", name}},
         nullptr, joinRef);
    send(c, topic, "phx_close", Json::object(), joinRef, joinRef);
    // This may run inside the timer's own timeout, and topic may be the copy kept in its slot. The
    // timer is therefore deleted only once control is back in the event loop.
    if (gone->expiry)
        gone->expiry.release()->deleteLater();
}

// ---- change capture ----

void RealtimeServer::connectListener() {
    // Also called by the retry timer, so whatever is left of an earlier session is taken down
    // first, the notifier before the descriptor it watches.
    _notifier.reset();
    if (_listen)
        PQfinish(_listen);
    _listen = PQconnectdb(_config.dbConninfo.c_str());
    if (PQstatus(_listen) != CONNECTION_OK) {
        std::fprintf(stderr, "realtime: cannot listen: %s", PQerrorMessage(_listen));
        PQfinish(_listen);
        _listen = nullptr;
        _retry->start();
        return;
    }
    PQsetNoticeProcessor(
        _listen, [](void *, const char *) {}, nullptr);
    // Both commands go out in one string and run as one transaction, so either both channels are
    // listened to or neither.
    PGresult *r = PQexec(_listen, (std::string("LISTEN ") + kChannel + "; LISTEN " + kSchemaChannel).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) {
        PQfinish(_listen);
        _listen = nullptr;
        _retry->start();
        return;
    }
    _notifier = std::make_unique<QSocketNotifier>(PQsocket(_listen), QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { onNotification(); });
    // Schema changes made while nobody listened are not announced again.
    forgetSchema();
}

void RealtimeServer::forgetSchema() {
    // Pointers that tableMeta returned before this are no longer valid afterwards. Tables marked
    // for the decision by claims get another try with the one by account, since their rules may
    // have changed.
    _tables.clear();
    _decidedByClaims.clear();
    // The database session keeps each table's prepared read decision, built from its rules.
    try {
        _db->exec("SELECT quorvel_realtime.forget_decisions()");
    } catch (const PgError &) {
        // Decisions the session could not forget go with it.
        try {
            // A new session starts without prepared decisions. If it cannot be opened, the old
            // connection object stays in place, so _db is never null.
            _db = std::make_unique<PgConnection>(_config.dbConninfo);
        } catch (const PgError &e) {
            std::fprintf(stderr, "realtime: cannot reach the database: %s\n", e.message.c_str());
        }
    }
    if (_onSchemaChange)
        _onSchemaChange();
}

void RealtimeServer::onNotification() {
    if (!_listen)
        return;
    if (!PQconsumeInput(_listen)) {
        // The database went away; changes committed meanwhile cannot be recovered by id order.
        std::fprintf(stderr, "realtime: listen connection lost: %s", PQerrorMessage(_listen));
        _notifier.reset();
        PQfinish(_listen);
        _listen = nullptr;
        _retry->start();
        return;
    }
    std::vector<AnnouncedChange> announced;
    bool schemaChanged = false;
    // One wake-up of the notifier can bring many notifications, so they are taken until none is
    // left. Each has to be freed, also when its payload cannot be read.
    while (PGnotify *n = PQnotifies(_listen)) {
        if (std::string(n->relname) == kSchemaChannel) {
            schemaChanged = true;
        } else {
            try {
                announced.push_back(announcedChange(n->extra));
            } catch (...) {
            }
        }
        PQfreemem(n);
    }
    // Handled before the changes of the same batch, so these are sent with the columns and rights
    // that hold now and not with cached ones.
    if (schemaChanged)
        forgetSchema();
    if (announced.empty())
        return;
    // An exception must not leave the socket notifier's slot: it would end the process.
    try {
        handle(announced);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "realtime: cannot deliver changes: %s\n", e.what());
    }
}

RealtimeServer::AnnouncedChange RealtimeServer::announcedChange(const char *payload) {
    AnnouncedChange out;
    // A payload has one of two forms: a bare id such as 42, whose row has to be read from the
    // table, or a JSON object with the whole change. Anything else throws and is caught in
    // onNotification, as is an object that lacks a field.
    if (payload[0] != '{') {
        out.id = std::stoll(payload);
        return out;
    }
    const Json j = Json::parse(payload);
    RealtimeChange ch;
    ch.id = j.at("id").get<long long>();
    ch.schema = j.at("schema").get<std::string>();
    ch.table = j.at("table").get<std::string>();
    ch.type = j.at("type").get<std::string>();
    ch.record = j.at("record");
    ch.oldRecord = j.at("old_record");
    ch.commitTimestamp = j.at("commit_timestamp").get<std::string>();
    out.id = ch.id;
    out.change = std::move(ch);
    return out;
}

void RealtimeServer::handle(const std::vector<AnnouncedChange> &announced) {
    // Builds an array literal of the ids that came without their change, so that one query reads
    // them all. For 7, a complete change 9, and 5 it is {7,5}, and delivery still runs 7, 9, 5.
    std::string list = "{";
    for (const auto &a : announced)
        if (!a.change) {
            if (list.size() > 1)
                list += ',';
            list += std::to_string(a.id);
        }
    list += '}';
    std::map<long long, RealtimeChange> byId;
    // Longer than the two braces means at least one id. A batch of complete changes needs no query
    // here.
    if (list.size() > 2) {
        if (!readChanges(list, byId))
            return;
    }
    // Notification order is commit order; ids are not.
    for (const auto &a : announced) {
        if (a.change) {
            deliver(*a.change);
            continue;
        }
        auto it = byId.find(a.id);
        // An id whose row is no longer in the table is passed over.
        if (it != byId.end())
            deliver(it->second);
    }
}

bool RealtimeServer::readChanges(const std::string &idList, std::map<long long, RealtimeChange> &byId) {
    try {
        PgResult r = _db->exec("SELECT id, schema_name, table_name, type, record::text, old_record::text, "
                               "to_char(commit_timestamp AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') "
                               "FROM quorvel_realtime.changes WHERE id = ANY($1::bigint[])",
                               {idList});
        for (int i = 0; i < r.rows(); ++i) {
            RealtimeChange ch;
            ch.id = std::stoll(r.text(i, 0));
            ch.schema = r.text(i, 1);
            ch.table = r.text(i, 2);
            ch.type = r.text(i, 3);
            // An SQL NULL becomes JSON null, so an insert without an old row and a delete without
            // a new one need no special case.
            ch.record = parseJson(r.value(i, 4));
            ch.oldRecord = parseJson(r.value(i, 5));
            ch.commitTimestamp = r.text(i, 6);
            byId.emplace(ch.id, std::move(ch));
        }
    } catch (const PgError &e) {
        std::fprintf(stderr, "realtime: cannot read changes: %s\n", e.message.c_str());
        return false;
    }
    return true;
}

const RealtimeServer::TableMeta *RealtimeServer::tableMeta(const std::string &schema, const std::string &table) {
    const std::string key = schema + "." + table;
    auto it = _tables.find(key);
    // The pointer leads into the cache and holds until forgetSchema clears it. Callers use it at
    // once and do not store it.
    if (it != _tables.end())
        return &it->second;
    try {
        // One row with six columns: whether row security is on, the replica identity letter, the
        // columns with their types, the primary key, the columns of the replica identity index,
        // and for each role the columns it may not select. Only ordinary and partitioned tables
        // are found, so a view cannot be subscribed to by name.
        PgResult r = _db->exec(
            "SELECT c.relrowsecurity, c.relreplident::text, "
            "(SELECT coalesce(json_agg(json_build_object('name', a.attname, 'type', t.typname) ORDER BY a.attnum), "
            "'[]') FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            " WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped)::text, "
            "(SELECT coalesce(json_agg(a.attname ORDER BY a.attnum), '[]') FROM pg_index i JOIN pg_attribute a "
            " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE i.indrelid = c.oid AND "
            "i.indisprimary)::text, "
            "(SELECT coalesce(json_agg(a.attname ORDER BY a.attnum), '[]') FROM pg_index i JOIN pg_attribute a "
            " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE i.indrelid = c.oid AND "
            "i.indisreplident)::text, "
            "(SELECT json_object_agg(r.role, (SELECT coalesce(json_agg(a.attname), '[]') FROM pg_attribute a "
            " WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
            " AND NOT has_column_privilege(r.role, c.oid, a.attnum, 'SELECT'))) "
            " FROM unnest(ARRAY['anon', 'authenticated', 'service_role']) AS r(role))::text "
            "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p')",
            {schema, table});
        // An unknown table is not remembered, so a later call asks the database again.
        if (r.rows() == 0) {
            _tables.erase(key);
            return nullptr;
        }
        TableMeta m;
        m.rls = r.text(0, 0) == "t";
        m.replicaIdentity = r.text(0, 1).empty() ? 'd' : r.text(0, 1)[0];
        m.columns = parseJson(r.value(0, 2));
        for (const auto &n : parseJson(r.value(0, 3)))
            m.primaryKey.push_back(n.get<std::string>());
        for (const auto &n : parseJson(r.value(0, 4)))
            m.identityColumns.push_back(n.get<std::string>());
        const Json hidden = parseJson(r.value(0, 5));
        for (const auto &[role, cols] : hidden.items()) {
            // Creates the entry even when the list is empty. deliver depends on this: an empty
            // list means that nothing is hidden, a missing entry that the role is unknown.
            auto &list = m.hidden[role];
            for (const auto &col : cols)
                list.push_back(col.get<std::string>());
        }
        return &(_tables[key] = std::move(m));
    } catch (const PgError &) {
        return nullptr;
    }
}

namespace {

// A boolean array's text ({t,f,...}) into the subscribers' answers.
void readAnswers(const std::string &text, std::vector<bool> &out) {
    // The text {t,f,t} gives true, false, true; braces and commas are passed over. Subscribers
    // without an answer keep the false they came with, and surplus answers are ignored.
    std::size_t i = 0;
    for (char c : text)
        if ((c == 't' || c == 'f') && i < out.size())
            out[i++] = c == 't';
}

std::string qualifiedTable(const RealtimeChange &change) {
    // Both names are quoted, because the statements cast the text to regclass, which would
    // otherwise fold upper case to lower and split at dots.
    return quoteIdent(change.schema) + "." + quoteIdent(change.table);
}

const Json &decidedRow(const RealtimeChange &change) {
    return change.type == "DELETE" ? change.oldRecord : change.record;
}

} // namespace

std::vector<bool> RealtimeServer::visibleTo(const RealtimeChange &change,
                                            const std::vector<const Channel *> &subscribers) {
    const std::string table = qualifiedTable(change);
    // The database gave no answer by account for this table before. The mark saves a query that
    // would again bring nothing, until the schema changes.
    if (_decidedByClaims.count(table))
        return visibleToByClaims(change, subscribers);
    std::string roles = "{", subjects = "{", bad = "{";
    for (const Channel *ch : subscribers) {
        // One such reader sends the whole group the other way, but the table is not marked, so the
        // next change tries the short form again.
        if (!ch->subjectItem)
            return visibleToByClaims(change, subscribers);
        if (roles.size() > 1) {
            roles += ',';
            subjects += ',';
            bad += ',';
        }
        // The three arrays run in step: position n of each describes subscriber n, and so does
        // answer n. An anonymous and a signed-in reader give two roles, NULL and an account id,
        // and f twice.
        roles += ch->roleItem;
        subjects += *ch->subjectItem;
        bad += ch->badSubject ? 't' : 'f';
    }
    roles += '}';
    subjects += '}';
    bad += '}';
    std::vector<bool> out(subscribers.size(), false);
    try {
        // Kept prepared on the session: the statement is the same at every change.
        const PgResult r =
            _db->pipeline({{"SELECT quorvel_realtime.readers_by_account($1::regclass, $2, $3::jsonb, $4::text[], "
                            "$5::uuid[], $6::boolean[])",
                            {table, change.type, decidedRow(change).dump(), roles, subjects, bad},
                            true}})
                .front();
        // A NULL answer means that the decision cannot be made from the account alone. The table
        // is marked and the full claims are used, for this change too.
        if (r.rows() != 1 || r.isNull(0, 0)) {
            _decidedByClaims.insert(table);
            return visibleToByClaims(change, subscribers);
        }
        readAnswers(r.text(0, 0), out);
    } catch (const PgError &e) {
        // All answers are still false here, so a failed check sends the row to nobody.
        std::fprintf(stderr, "realtime: cannot check readers: %s\n", e.message.c_str());
    }
    return out;
}

std::vector<bool> RealtimeServer::visibleToByClaims(const RealtimeChange &change,
                                                    const std::vector<const Channel *> &subscribers) {
    // Starts with false for everyone, so an error or an unexpected row count lets no reader see
    // the change. Here each reader's complete claims are sent, which takes more text than the
    // arrays of visibleTo but covers rules that look at other claims.
    std::vector<bool> out(subscribers.size(), false);
    Json list = Json::array();
    for (const Channel *ch : subscribers)
        list.push_back({{"role", ch->role}, {"claims", ch->claims}});
    try {
        PgResult r = _db->exec("SELECT quorvel_realtime.visible_to($1::regclass, $2, $3::jsonb, $4::jsonb)",
                               {qualifiedTable(change), change.type, decidedRow(change).dump(), list.dump()});
        readAnswers(r.rows() == 1 ? r.text(0, 0) : std::string(), out);
    } catch (const PgError &e) {
        std::fprintf(stderr, "realtime: cannot check readers: %s\n", e.message.c_str());
    }
    return out;
}

Json RealtimeServer::restrictOld(const RealtimeChange &change, const TableMeta &meta) const {
    if (!change.oldRecord.is_object())
        return Json::object();
    std::vector<std::string> keep;
    // The letters are PostgreSQL's: f for the full row, i for a chosen index, d for the primary
    // key. Under n, which stands for nothing, keep stays empty and so does the result.
    if (meta.replicaIdentity == 'f')
        for (const auto &col : meta.columns)
            keep.push_back(col["name"].get<std::string>());
    else if (meta.replicaIdentity == 'i')
        keep = meta.identityColumns;
    else if (meta.replicaIdentity == 'd')
        keep = meta.primaryKey;
    // Behind row-level rules only the key goes out: nobody checked that the old row was readable.
    if (meta.rls) {
        // Keeps the columns that are in both lists. With a full identity over id and name and the
        // primary key id, only id is left.
        std::vector<std::string> pk;
        for (const auto &k : keep)
            if (std::find(meta.primaryKey.begin(), meta.primaryKey.end(), k) != meta.primaryKey.end())
                pk.push_back(k);
        keep = pk;
    }
    Json out = Json::object();
    for (const auto &k : keep)
        if (change.oldRecord.contains(k))
            out[k] = change.oldRecord[k];
    return out;
}

void RealtimeServer::deliver(const RealtimeChange &change) {
    // Without the table's description neither the hidden columns nor the row rules are known, so
    // the change is dropped.
    const TableMeta *meta = tableMeta(change.schema, change.table);
    if (!meta)
        return;
    // Filters of a delete look at the old row as the capture kept it.
    const Json &filterRow = change.type == "DELETE" ? change.oldRecord : change.record;
    Json oldOut = change.type == "INSERT" ? Json(nullptr) : restrictOld(change, *meta);
    Json data = {{"schema", change.schema},
                 {"table", change.table},
                 {"commit_timestamp", change.commitTimestamp},
                 {"type", change.type},
                 {"columns", meta->columns}};
    // An insert has no old row and a delete no new one, so the key is left out entirely rather
    // than sent as null.
    if (change.type != "DELETE")
        data["record"] = change.record;
    if (change.type != "INSERT")
        data["old_record"] = oldOut;
    data["errors"] = nullptr;

    // Column rights hold for the feed as for REST: a column the role may not select is left out,
    // and no filter looks at it.
    auto hiddenFor = [&](const std::string &role) -> const std::vector<std::string> * {
        auto it = meta->hidden.find(role);
        return it == meta->hidden.end() ? nullptr : &it->second;
    };
    std::map<std::string, std::string> dataForRole; // as text
    auto dataFor = [&](const std::string &role) -> const std::string & {
        auto it = dataForRole.find(role);
        if (it != dataForRole.end())
            return it->second;
        // Works on a copy, because data is the common start for all roles. The columns list is cut
        // as well, so the frame does not name a hidden column.
        Json copy = data;
        // hiddenFor cannot return null here: a target is added only for channels whose role has an
        // entry.
        for (const auto &col : *hiddenFor(role)) {
            if (copy.contains("record") && copy["record"].is_object())
                copy["record"].erase(col);
            if (copy.contains("old_record") && copy["old_record"].is_object())
                copy["old_record"].erase(col);
            Json kept = Json::array();
            for (const auto &c : copy["columns"])
                if (!(c.contains("name") && c["name"] == col))
                    kept.push_back(c);
            copy["columns"] = kept;
        }
        return dataForRole.emplace(role, copy.dump()).first->second;
    };

    struct Target {
        Connection *connection;
        const std::string *topic;
        Json ids;
        std::size_t reader; // index into readers
    };
    std::vector<Target> targets;
    std::vector<const Channel *> readers; // one channel per distinct role and claims of the matching ones
    std::vector<std::string> readerRoles; // theirs, kept apart from channels a socket's close may take
    std::map<std::string, std::size_t> readerIndex;
    for (auto &c : _connections) {
        for (auto &[topic, ch] : c->channels) {
            const auto *hidden = hiddenFor(ch->role);
            if (!hidden)
                continue; // not an API role: nothing of the row is known to be readable
            Json ids = Json::array();
            for (const auto &b : ch->bindings) {
                // Otherwise a client could learn the hidden value from whether its filter matches.
                if (!b.filter.empty() && std::find(hidden->begin(), hidden->end(), b.column) != hidden->end())
                    continue; // a filter on a column the role may not select matches nothing
                if (realtimeBindingMatches(b, change.schema, change.table, change.type, filterRow))
                    ids.push_back(b.id);
            }
            if (ids.empty())
                continue;
            // emplace keeps an existing entry and returns its index. Three channels, two of them
            // with the same role and claims, give three targets but two readers, so the database
            // decides twice and not three times.
            auto [it, fresh] = readerIndex.emplace(ch->reader, readers.size());
            if (fresh) {
                readers.push_back(ch.get());
                readerRoles.push_back(ch->role);
            }
            targets.push_back({c.get(), &topic, std::move(ids), it->second});
        }
    }
    if (targets.empty())
        return;
    // Asked only now, after the bindings have been matched in memory, so a change that nobody
    // wants costs no read decision. Answer n belongs to readers[n].
    const std::vector<bool> readable = visibleTo(change, readers);
    // Sockets that get the same frame share its text.
    std::map<std::string, QString> frames;
    for (const auto &t : targets) {
        // The socket is tested again for each target, since an earlier write in this loop can have
        // found its peer gone.
        if (!readable[t.reader] || !t.connection->socket || !t.connection->socket->isValid())
            continue;
        const std::string &role = readerRoles[t.reader];
        // Holds everything that shapes the frame: its form, the role with its hidden columns, the
        // topic and the matching ids. Leaving the role out would hand one role's columns to
        // another.
        const std::string key = std::string(t.connection->arrayFrames ? "2" : "1") + '\x1f' + role + '\x1f' + *t.topic +
                                '\x1f' + t.ids.dump();
        auto it = frames.find(key);
        if (it == frames.end())
            it = frames.emplace(key, changeFrame(t.connection->arrayFrames, *t.topic, t.ids, dataFor(role))).first;
        t.connection->socket->sendTextMessage(it->second);
        // Out now, not at the socket's next write notification: the first members read while
        // the others' frames still go out.
        t.connection->socket->flush();
    }
}

} // namespace quorvel::gateway
