/*
 * Keeps realtime channels joined over one shared WebSocket and turns their change messages into
 * callbacks, or into freshly read table lists. The client owns the socket, the heartbeat and the
 * reconnect timer. It parses incoming frames and hands them to the channels with a matching topic,
 * and each channel runs its own join, rejoin and leave states. Subscribing opens the socket on
 * demand, and joins go out once it is open, so a reconnect rejoins the channels that still want
 * it. TableStream sits on top: a change or a successful join makes it read the rows again over
 * REST. User callbacks may remove channels or streams, so the code relies on weak liveness flags,
 * QPointer and deferred deletion.
 */
#include "supabase/realtime.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace supabase {

namespace {

// One wake-up for a suspended coroutine, from a reply or a clock timer, whichever comes first.
// Resumes from a posted event, never inside the caller's stack, so the woken coroutine may delete
// the object that woke it.
struct Wake {
    bool fired = false;
    std::coroutine_handle<> handle;
    // Later calls do nothing, so a reply, a timeout and a destroyed signal can all share one Wake
    // without resuming the coroutine twice. If no coroutine is suspended yet, only the flag is set
    // and WakeAwaiter::await_ready() picks it up.
    void fire() {
        if (fired)
            return;
        fired = true;
        if (auto h = handle) {
            handle = {};
            QTimer::singleShot(0, [h] { h.resume(); });
        }
    }
};

// Checking fired before suspending matters: a fire() that came earlier found no handle to resume,
// so a coroutine that suspended afterwards would sleep forever.
struct WakeAwaiter {
    std::shared_ptr<Wake> wake;
    bool await_ready() const noexcept { return wake->fired; }
    void await_suspend(std::coroutine_handle<> h) { wake->handle = h; }
    void await_resume() const noexcept {}
};

// A missing key, a value that is not a string and a j that is not an object all give an empty
// string, so callers can read server frames without checking their shape. A numeric ref therefore
// reads as empty too.
QString str(const Json &j, const char *key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>())
                                                                  : QString();
}

// Picks the wait for a retry counted from 0 and stays on the last step once the list runs out.
// With steps of 1, 2 and 5 seconds, try 0 waits 1 s, try 2 waits 5 s and try 7 is clamped to index
// 2, again 5 s. An empty list means one second.
std::chrono::milliseconds backoff(const std::vector<std::chrono::milliseconds> &steps, int tries) {
    if (steps.empty())
        return std::chrono::milliseconds(1000);
    return steps[std::size_t(std::min<int>(tries, int(steps.size()) - 1))];
}

// Matches without regard to case. Unknown names give nullopt, which onReply() counts as a binding
// mismatch while onMessage() falls back to Insert.
std::optional<RealtimeEvent> eventFromName(const QString &name) {
    const QString n = name.toUpper();
    if (n == QLatin1String("*"))
        return RealtimeEvent::All;
    if (n == QLatin1String("INSERT"))
        return RealtimeEvent::Insert;
    if (n == QLatin1String("UPDATE"))
        return RealtimeEvent::Update;
    if (n == QLatin1String("DELETE"))
        return RealtimeEvent::Delete;
    return std::nullopt;
}

} // namespace

QString realtimeEventName(RealtimeEvent event) {
    switch (event) {
    case RealtimeEvent::All:
        return QStringLiteral("*");
    case RealtimeEvent::Insert:
        return QStringLiteral("INSERT");
    case RealtimeEvent::Update:
        return QStringLiteral("UPDATE");
    case RealtimeEvent::Delete:
        return QStringLiteral("DELETE");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("*");
}

QString channelStatusName(ChannelStatus status) {
    switch (status) {
    case ChannelStatus::Subscribed:
        return QStringLiteral("SUBSCRIBED");
    case ChannelStatus::ChannelError:
        return QStringLiteral("CHANNEL_ERROR");
    case ChannelStatus::TimedOut:
        return QStringLiteral("TIMED_OUT");
    case ChannelStatus::Closed:
        return QStringLiteral("CLOSED");
    }
    return QString();
}

// ---- RealtimeChannel ----

RealtimeChannel::RealtimeChannel(RealtimeClient &client, QString name) : _client(client), _name(std::move(name)) {}

// Add listeners before subscribe(): the bindings travel in the join payload. One added after the
// join has no server id and gets no changes until the next join, and one added while a join is in
// flight makes the counts differ in onReply(), which ends the join as a mismatch.
RealtimeChannel &RealtimeChannel::onPostgresChanges(PostgresChangesFilter filter, ChangeCallback callback) {
    _listeners.push_back({std::move(filter), std::move(callback), std::nullopt});
    return *this;
}

// The order of postgres_changes must follow _listeners, because onReply() pairs the server's
// answer with the listeners by index. Built afresh for each join, so a rejoin carries the current
// token.
Json RealtimeChannel::joinPayload() const {
    Json changes = Json::array();
    for (const auto &l : _listeners) {
        Json b = {{"event", realtimeEventName(l.filter.event).toStdString()},
                  {"schema", l.filter.schema.toStdString()},
                  {"table", l.filter.table.toStdString()}};
        // The key is left out when there is no filter. If the echo lacks it as well, str() reads
        // it as empty and the comparison in onReply() still holds.
        if (!l.filter.filter.isEmpty())
            b["filter"] = l.filter.filter.toStdString();
        changes.push_back(b);
    }
    const QString token = _client._accessToken.isEmpty() ? _client._options.apiKey : _client._accessToken;
    return {{"config",
             {{"broadcast", {{"ack", false}, {"self", false}}},
              {"presence", {{"key", ""}, {"enabled", false}}},
              {"postgres_changes", changes},
              {"private", false}}},
            {"access_token", token.toStdString()}};
}

// Can be called again after a failure or a close; an empty callback keeps the previous one. If the
// socket is not open yet nothing is sent here, and onSocketOpen() sends the join once it is.
void RealtimeChannel::subscribe(StatusCallback statusCallback) {
    if (statusCallback)
        _statusCallback = std::move(statusCallback);
    _wantJoined = true;
    _rejoinTries = 0;
    _client.connectSocket();
    if (_client.isConnected() && _state != State::Joining && _state != State::Joined)
        sendJoin();
}

// Starts a new join under a fresh ref, which serves as both ref and join_ref. onReply() recognises
// the answer by it, and onText() uses it to drop lifecycle messages of earlier joins.
void RealtimeChannel::sendJoin() {
    cancelTimers();
    _joinRef = _client.makeRef();
    _state = State::Joining;
    // Ids from an earlier join must not match changes of the new one; onReply() fills them in
    // again.
    for (auto &l : _listeners)
        l.serverId.reset();
    _client.push(topic(), QStringLiteral("phx_join"), joinPayload(), _joinRef, _joinRef);
    // The timer callback holds a raw this, so it checks the weak flag before touching any member
    // in case the channel is gone by then.
    std::weak_ptr<bool> alive = _alive;
    _joinTimer = _client.clock().startTimer(_client._options.timeout, [this, alive] {
        if (alive.expired())
            return;
        _joinTimer.reset();
        if (_state != State::Joining)
            return;
        _state = State::Errored;
        // With the ref forgotten, a reply that arrives after the timeout no longer counts as the
        // answer to this join.
        _joinRef.clear();
        setStatus(ChannelStatus::TimedOut);
        scheduleRejoin();
    });
}

void RealtimeChannel::cancelTimers() {
    if (_joinTimer)
        _client.clock().cancelTimer(*_joinTimer);
    if (_rejoinTimer)
        _client.clock().cancelTimer(*_rejoinTimer);
    _joinTimer.reset();
    _rejoinTimer.reset();
}

// At most one rejoin is pending, and none once the channel is no longer wanted. A status callback
// that unsubscribes just before this call therefore stops the retry. _rejoinTries rises with each
// scheduled attempt and returns to 0 on a successful join or a new subscribe().
void RealtimeChannel::scheduleRejoin() {
    if (!_wantJoined || _rejoinTimer)
        return;
    const auto delay = backoff(_client._options.rejoinAfter, _rejoinTries++);
    std::weak_ptr<bool> alive = _alive;
    _rejoinTimer = _client.clock().startTimer(delay, [this, alive] {
        if (alive.expired())
            return;
        _rejoinTimer.reset();
        // While the socket is down the timer does nothing; onSocketOpen() takes over the join
        // after the reconnect.
        if (_wantJoined && _client.isConnected() && _state != State::Joined && _state != State::Joining)
            sendJoin();
    });
}

// Callers update _state before calling this, because the callback may call subscribe() or
// unsubscribe() and both decide by that state.
void RealtimeChannel::setStatus(ChannelStatus status, const QString &error) {
    if (_statusCallback) {
        auto callback = _statusCallback; // the callback may remove this channel
        callback(status, error);
    }
}

void RealtimeChannel::onReply(const QString &ref, const Json &payload) {
    // The leave reply is checked first, since the state is Leaving by then and the join check
    // below would discard it. The signal wakes leaveChannel(), which finishes the close.
    if (!_leaveRef.isEmpty() && ref == _leaveRef) {
        _leaveRef.clear();
        emit leaveAnswered();
        return;
    }
    // Drops replies to earlier joins, to token pushes and to the leave sent after a mismatch, none
    // of which carry the current join ref while joining.
    if (ref != _joinRef || _state != State::Joining)
        return;
    if (_joinTimer)
        _client.clock().cancelTimer(*_joinTimer);
    _joinTimer.reset();
    const QString status = str(payload, "status");
    const Json response = payload.is_object() && payload.contains("response") ? payload["response"] : Json::object();
    if (status != QLatin1String("ok")) {
        _state = State::Errored;
        QString reason = str(response, "reason");
        setStatus(ChannelStatus::ChannelError, reason.isEmpty() ? QStringLiteral("join refused") : reason);
        scheduleRejoin();
        return;
    }
    // The server echoes the bindings in order with its ids; anything else is a mismatch.
    const Json server =
        response.is_object() && response.contains("postgres_changes") && response["postgres_changes"].is_array()
            ? response["postgres_changes"]
            : Json::array();
    // A channel without listeners skips the check, whatever the server lists. With two listeners
    // and one echoed binding, the sizes 1 and 2 differ and the loop, which indexes server by
    // listener position, does not run.
    bool mismatch = server.size() != _listeners.size() && !_listeners.empty();
    for (std::size_t i = 0; !mismatch && i < _listeners.size(); ++i) {
        const Json &b = server[i];
        auto &l = _listeners[i];
        const auto event = eventFromName(str(b, "event"));
        const bool same = event && *event == l.filter.event && str(b, "schema") == l.filter.schema &&
                          str(b, "table") == l.filter.table && str(b, "filter") == l.filter.filter &&
                          b.contains("id") && b["id"].is_number_integer();
        if (!same)
            mismatch = true;
        else
            l.serverId = b["id"].get<qint64>();
    }
    // Clearing _wantJoined stops further attempts, as a rejoin would send the same bindings again.
    // The leave uses a ref that is not kept in _leaveRef, so its reply is ignored.
    if (mismatch) {
        _state = State::Errored;
        _wantJoined = false;
        _client.push(topic(), QStringLiteral("phx_leave"), Json::object(), _client.makeRef(), _joinRef);
        setStatus(ChannelStatus::ChannelError,
                  QStringLiteral("mismatch between server and client bindings for postgres changes"));
        return;
    }
    _state = State::Joined;
    _rejoinTries = 0;
    setStatus(ChannelStatus::Subscribed);
}

// Handles everything but replies. Changes count only while joined; the other events move the
// channel to Errored, with a rejoin to follow, or to Closed, which stays so until the next
// subscribe().
void RealtimeChannel::onMessage(const QString &event, const Json &payload) {
    if (event == QLatin1String("postgres_changes")) {
        if (_state != State::Joined || !payload.is_object() || !payload.contains("data"))
            return;
        const Json &data = payload["data"];
        RealtimeChange change;
        change.schema = str(data, "schema");
        change.table = str(data, "table");
        // A missing or unknown type is reported as Insert.
        change.type = eventFromName(str(data, "type")).value_or(RealtimeEvent::Insert);
        change.commitTimestamp = str(data, "commit_timestamp");
        if (data.contains("record") && data["record"].is_object())
            change.record = data["record"];
        if (data.contains("old_record") && data["old_record"].is_object())
            change.oldRecord = data["old_record"];
        if (data.contains("columns"))
            change.columns = data["columns"];
        if (data.contains("errors"))
            change.errors = data["errors"];
        // The ids name the bindings that a change matched. With listeners holding server ids 11
        // and 12, a frame with ids [12] reaches only the second, and ids [11, 12] reaches both.
        std::vector<qint64> ids;
        if (payload.contains("ids") && payload["ids"].is_array())
            for (const auto &id : payload["ids"])
                if (id.is_number_integer())
                    ids.push_back(id.get<qint64>());
        // Callbacks may remove the channel; copy what they need first.
        std::vector<ChangeCallback> targets;
        for (const auto &l : _listeners)
            if (l.serverId && std::find(ids.begin(), ids.end(), *l.serverId) != ids.end())
                targets.push_back(l.callback);
        // An earlier callback may have destroyed the channel. The copied callbacks and the local
        // change stay valid, but delivery stops there.
        std::weak_ptr<bool> alive = _alive;
        for (const auto &cb : targets) {
            if (alive.expired())
                return;
            if (cb)
                cb(change);
        }
        return;
    }
    if (event == QLatin1String("system")) {
        if (str(payload, "status") == QLatin1String("error") &&
            str(payload, "extension") == QLatin1String("postgres_changes")) {
            _state = State::Errored;
            setStatus(ChannelStatus::ChannelError, str(payload, "message"));
            scheduleRejoin();
        }
        return;
    }
    if (event == QLatin1String("phx_error")) {
        if (_state == State::Joined || _state == State::Joining) {
            // Cancels the join timeout as well, so a join that failed this way is not reported a
            // second time as timed out.
            cancelTimers();
            _state = State::Errored;
            setStatus(ChannelStatus::ChannelError, QStringLiteral("channel error"));
            scheduleRejoin();
        }
        return;
    }
    if (event == QLatin1String("phx_close")) {
        cancelTimers();
        // Closed is reported once per close: when this runs during a leave, leaveChannel() later
        // finds the state already Closed and stays quiet.
        const bool wasOpen = _state != State::Closed;
        _state = State::Closed;
        _wantJoined = false;
        _joinRef.clear();
        emit leaveAnswered();
        if (wasOpen)
            setStatus(ChannelStatus::Closed);
    }
}

// Schedules no rejoin, because onSocketOpen() joins again after the reconnect. For a channel that
// is leaving, the lost socket counts as the answer, so the waiting coroutine need not sit out its
// timeout.
void RealtimeChannel::onSocketLost() {
    if (_joinTimer)
        _client.clock().cancelTimer(*_joinTimer);
    _joinTimer.reset();
    if (_state == State::Leaving) {
        emit leaveAnswered();
        return;
    }
    if (_state == State::Joined || _state == State::Joining) {
        _state = State::Errored;
        setStatus(ChannelStatus::ChannelError, QStringLiteral("connection closed"));
    }
}

void RealtimeChannel::onSocketOpen() {
    if (_wantJoined && _state != State::Joined && _state != State::Joining) {
        if (_rejoinTimer)
            _client.clock().cancelTimer(*_rejoinTimer);
        _rejoinTimer.reset();
        sendJoin();
    }
}

// Sends the new token on a joined channel. One that joins later takes it from joinPayload()
// instead.
void RealtimeChannel::pushToken(const QString &token) {
    if (_state == State::Joined)
        _client.push(topic(), QStringLiteral("access_token"), {{"access_token", token.toStdString()}},
                     _client.makeRef(), _joinRef);
}

QCoro::Task<void> RealtimeChannel::unsubscribe() {
    return leaveChannel(QPointer<RealtimeChannel>(this));
}

// Works through a QPointer instead of this, since the channel may be deleted while the coroutine
// is suspended. _wantJoined and the timers are cleared before the wait, so no rejoin can start
// from them meanwhile.
QCoro::Task<void> RealtimeChannel::leaveChannel(QPointer<RealtimeChannel> self) {
    if (!self)
        co_return;
    self->_wantJoined = false;
    self->cancelTimers();
    const bool open = self->_state == State::Joined || self->_state == State::Joining;
    if (open && self->_client.isConnected()) {
        self->_state = State::Leaving;
        self->_leaveRef = self->_client.makeRef();
        // Three events can end the wait: leaveAnswered, the timeout or the channel's destruction.
        // The lambdas share ownership of the Wake, so a timer that fires after the channel is gone
        // still has something valid to call.
        auto wake = std::make_shared<Wake>();
        auto conn =
            QObject::connect(self.data(), &RealtimeChannel::leaveAnswered, self.data(), [wake] { wake->fire(); });
        const auto timer = self->_client.clock().startTimer(self->_client._options.timeout, [wake] { wake->fire(); });
        QObject::connect(self.data(), &QObject::destroyed, [wake] { wake->fire(); });
        self->_client.push(self->topic(), QStringLiteral("phx_leave"), Json::object(), self->_leaveRef, self->_joinRef);
        WakeAwaiter awaiter{wake};
        co_await awaiter;
        // Destruction also wakes the coroutine, so self has to be tested before the connection and
        // the timer are cleaned up.
        if (!self)
            co_return;
        QObject::disconnect(conn);
        self->_client.clock().cancelTimer(timer);
    }
    const bool wasOpen = self->_state != State::Closed;
    self->_state = State::Closed;
    self->_leaveRef.clear();
    self->_joinRef.clear();
    if (wasOpen)
        self->setStatus(ChannelStatus::Closed);
}

// ---- RealtimeClient ----

RealtimeClient::RealtimeClient(RealtimeOptions options, QObject *parent)
    : QObject(parent), _options(std::move(options)), _clock(_options.clock ? _options.clock : &Clock::system()) {}

// The socket's signals are cut before abort(), which would otherwise run onClosed() on a client
// being destroyed. Channels hold a reference to the client, so they are cleared here while its
// members still exist.
RealtimeClient::~RealtimeClient() {
    _wantConnected = false;
    stopTimers();
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
    _channels.clear();
}

// Maps http to ws and https to wss, and strips trailing slashes before adding the endpoint: a path
// of /realtime/v1/ becomes /realtime/v1/websocket. Other schemes pass unchanged.
QUrl RealtimeClient::endpointUrl() const {
    QUrl url = _options.url;
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(_options.apiKey)));
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

// Makes a new channel on every call, even for a name already in use; onText() delivers to all
// channels with a matching topic. The client keeps ownership, and the pointer holds until the
// channel is removed or the client is destroyed.
RealtimeChannel *RealtimeClient::channel(const QString &name) {
    _channels.push_back(std::unique_ptr<RealtimeChannel>(new RealtimeChannel(*this, name)));
    return _channels.back().get();
}

QList<RealtimeChannel *> RealtimeClient::channels() const {
    QList<RealtimeChannel *> out;
    for (const auto &c : _channels)
        out.append(c.get());
    return out;
}

QCoro::Task<void> RealtimeClient::removeChannel(RealtimeChannel *channel) {
    return removeOne(QPointer<RealtimeClient>(this), QPointer<RealtimeChannel>(channel));
}

QCoro::Task<void> RealtimeClient::removeOne(QPointer<RealtimeClient> self, QPointer<RealtimeChannel> channel) {
    if (!self || !channel)
        co_return;
    auto leaving = channel->unsubscribe();
    co_await leaving;
    if (!self)
        co_return;
    // If the channel died during the leave the pointer is null, and dropChannel() finds no match
    // and returns.
    self->dropChannel(channel.data());
}

QCoro::Task<void> RealtimeClient::removeAllChannels() {
    return removeAll(QPointer<RealtimeClient>(this));
}

// Channels leave one after another, so unanswered leaves add up: three joined channels with a 10 s
// timeout can take 30 s. Removing the last one closes the socket through dropChannel().
QCoro::Task<void> RealtimeClient::removeAll(QPointer<RealtimeClient> self) {
    if (!self)
        co_return;
    const auto all = self->channels();
    for (RealtimeChannel *c : all) {
        if (!self)
            co_return;
        auto removing = self->removeChannel(c);
        co_await removing;
    }
}

// The channel leaves the list at once but is deleted from the event loop, because this may run
// inside one of its own callbacks. Its timers are cancelled here so none fires in between. An
// empty list closes the socket.
void RealtimeClient::dropChannel(RealtimeChannel *channel) {
    auto it = std::find_if(_channels.begin(), _channels.end(), [channel](const auto &p) { return p.get() == channel; });
    if (it == _channels.end())
        return;
    std::unique_ptr<RealtimeChannel> gone = std::move(*it);
    _channels.erase(it);
    gone->cancelTimers();
    gone.release()->deleteLater();
    if (_channels.empty())
        disconnectSocket();
}

// An empty token means falling back to the API key, the same rule as in joinPayload(). Setting the
// same token again sends nothing.
void RealtimeClient::setAuth(const QString &accessToken) {
    if (accessToken == _accessToken)
        return;
    _accessToken = accessToken;
    const QString token = _accessToken.isEmpty() ? _options.apiKey : _accessToken;
    for (const auto &c : _channels)
        c->pushToken(token);
}

QString RealtimeClient::makeRef() {
    return QString::number(++_ref);
}

// Frames are dropped, not queued, when the socket is not open; the result is then false. An empty
// ref is sent as null and an empty joinRef is left out, as for the heartbeat.
bool RealtimeClient::push(const QString &topic, const QString &event, const Json &payload, const QString &ref,
                          const QString &joinRef) {
    if (!_connected || !_socket)
        return false;
    Json frame = {{"topic", topic.toStdString()},
                  {"event", event.toStdString()},
                  {"payload", payload},
                  {"ref", ref.isEmpty() ? Json(nullptr) : Json(ref.toStdString())}};
    if (!joinRef.isEmpty())
        frame["join_ref"] = joinRef.toStdString();
    _socket->sendTextMessage(QString::fromStdString(frame.dump()));
    return true;
}

void RealtimeClient::connectSocket() {
    // Set before the early return, so a connection attempt already under way is also kept alive by
    // reconnects.
    _wantConnected = true;
    if (_socket)
        return; // connecting or connected
    if (_reconnectTimer) {
        _clock->cancelTimer(*_reconnectTimer);
        _reconnectTimer.reset();
    }
    _socket = std::make_unique<QWebSocket>();
    QWebSocket *socket = _socket.get();
    connect(socket, &QWebSocket::connected, this, &RealtimeClient::onOpened);
    connect(socket, &QWebSocket::disconnected, this, &RealtimeClient::onClosed);
    // A refused or aborted handshake never emits disconnected.
    connect(socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            onClosed();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
    QNetworkRequest request(endpointUrl());
    for (const auto &h : _options.headers)
        request.setRawHeader(h.first, h.second);
    socket->open(request);
    // A handshake that never completes counts as a lost connection.
    std::weak_ptr<bool> alive = _alive;
    QPointer<QWebSocket> guard(socket);
    // _heartbeatTimer serves as the handshake timeout until onOpened() replaces it with the
    // heartbeat. Comparing guard with the current socket keeps a late timer from aborting a newer
    // one. The abort reaches onClosed(), which schedules the reconnect.
    _heartbeatTimer = _clock->startTimer(_options.timeout, [this, alive, guard] {
        if (alive.expired())
            return;
        _heartbeatTimer.reset();
        if (guard && guard == _socket.get() && !_connected)
            guard->abort();
    });
}

// A deliberate close, without reconnect. The signals are disconnected first, so onClosed() does
// not run and its bookkeeping is done here: channels learn of the loss, and connectionChanged is
// emitted only if the socket had been open.
void RealtimeClient::disconnectSocket() {
    _wantConnected = false;
    stopTimers();
    if (!_socket)
        return;
    std::unique_ptr<QWebSocket> socket = std::move(_socket);
    socket->disconnect(this);
    const bool was = _connected;
    _connected = false;
    socket->close();
    socket.release()->deleteLater();
    for (const auto &c : channels())
        c->onSocketLost();
    if (was)
        emit connectionChanged(false);
}

void RealtimeClient::stopTimers() {
    if (_heartbeatTimer)
        _clock->cancelTimer(*_heartbeatTimer);
    if (_reconnectTimer)
        _clock->cancelTimer(*_reconnectTimer);
    _heartbeatTimer.reset();
    _reconnectTimer.reset();
    _pendingHeartbeat.clear();
}

// _connected must be true before the channels are told, since push() would drop their joins
// otherwise. The heartbeat starts one full interval after opening.
void RealtimeClient::onOpened() {
    if (_heartbeatTimer)
        _clock->cancelTimer(*_heartbeatTimer);
    _heartbeatTimer.reset();
    _connected = true;
    _reconnectTries = 0;
    _pendingHeartbeat.clear();
    std::weak_ptr<bool> alive = _alive;
    _heartbeatTimer = _clock->startTimer(_options.heartbeatInterval, [this, alive] {
        if (!alive.expired()) {
            _heartbeatTimer.reset();
            heartbeat();
        }
    });
    emit connectionChanged(true);
    for (const auto &c : channels())
        c->onSocketOpen();
}

// Each beat checks that the previous one was answered, then sends the next. With a 25 s interval,
// a beat sent at 25 s and still unanswered at 50 s aborts the socket, and onClosed() starts the
// reconnect.
void RealtimeClient::heartbeat() {
    if (!_connected || !_socket)
        return;
    if (!_pendingHeartbeat.isEmpty()) {
        // The last heartbeat got no answer: the link is dead even if TCP has not noticed.
        _pendingHeartbeat.clear();
        _socket->abort();
        return;
    }
    _pendingHeartbeat = makeRef();
    push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), Json::object(), _pendingHeartbeat);
    std::weak_ptr<bool> alive = _alive;
    _heartbeatTimer = _clock->startTimer(_options.heartbeatInterval, [this, alive] {
        if (!alive.expired()) {
            _heartbeatTimer.reset();
            heartbeat();
        }
    });
}

// Both disconnected and stateChanged lead here, and taking _socket out first makes a second call
// return early. The timers stop too, so no heartbeat outlives its socket.
void RealtimeClient::onClosed() {
    if (!_socket)
        return;
    std::unique_ptr<QWebSocket> socket = std::move(_socket);
    socket->disconnect(this);
    socket.release()->deleteLater(); // we are inside its signal
    const bool was = _connected;
    _connected = false;
    stopTimers();
    // Status callbacks run from onSocketLost() and may delete the client, hence the check before
    // each channel.
    std::weak_ptr<bool> alive = _alive;
    for (const auto &c : channels()) {
        if (alive.expired())
            return;
        c->onSocketLost();
    }
    if (was)
        emit connectionChanged(false);
    if (_wantConnected)
        scheduleReconnect();
}

void RealtimeClient::scheduleReconnect() {
    // A status callback may have called subscribe() during onClosed() and opened a new socket
    // already; no reconnect is needed then.
    if (_reconnectTimer || _socket)
        return;
    const auto delay = backoff(_options.reconnectAfter, _reconnectTries++);
    std::weak_ptr<bool> alive = _alive;
    _reconnectTimer = _clock->startTimer(delay, [this, alive] {
        if (alive.expired())
            return;
        _reconnectTimer.reset();
        if (_wantConnected)
            connectSocket();
    });
}

void RealtimeClient::onText(const QString &text) {
    // Parsing with exceptions off yields a discarded value for malformed text, and such frames are
    // ignored.
    Json frame = Json::parse(text.toStdString(), nullptr, false);
    if (frame.is_discarded() || !frame.is_object())
        return;
    const QString topic = str(frame, "topic");
    const QString event = str(frame, "event");
    const QString ref = str(frame, "ref");
    const QString joinRef = str(frame, "join_ref");
    // Change frames are large; the channels read the payload in place.
    static const Json noPayload = Json::object();
    const auto found = std::as_const(frame).find("payload");
    const Json &payload = found != frame.cend() ? *found : noPayload;
    if (topic == QLatin1String("phoenix")) {
        // Only the reply to the outstanding heartbeat clears it; a late one with an older ref does
        // not count.
        if (event == QLatin1String("phx_reply") && ref == _pendingHeartbeat)
            _pendingHeartbeat.clear();
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    for (const auto &c : channels()) {
        if (alive.expired())
            return;
        if (c->topic() != topic)
            continue;
        // Lifecycle messages of an earlier join of this topic are not for this one.
        const bool lifecycle = event == QLatin1String("phx_close") || event == QLatin1String("phx_error") ||
                               event == QLatin1String("system");
        // If the channel now joins under ref 9, a phx_error with join_ref 7 is skipped, while one
        // without join_ref goes through. Replies need no such test, as onReply() compares the ref
        // itself.
        if (lifecycle && !joinRef.isEmpty() && joinRef != c->_joinRef)
            continue;
        if (event == QLatin1String("phx_reply"))
            c->onReply(ref, payload);
        else
            c->onMessage(event, payload);
    }
}

// ---- TableStream ----

TableStream::TableStream(RealtimeClient &realtime, PostgrestClient rest, TableStreamOptions options,
                         DataCallback onData, ErrorCallback onError, QObject *parent)
    : QObject(parent), _realtime(&realtime), _rest(std::move(rest)), _options(std::move(options)),
      _onData(std::move(onData)), _onError(std::move(onError)) {
    if (!_options.schema.isEmpty() && _options.schema != QLatin1String("public"))
        _rest = _rest.schema(_options.schema);
    // The random suffix gives two streams on the same table separate channel names, so neither
    // receives the other's messages.
    const QString name =
        QStringLiteral("stream:%1:%2").arg(_options.table, QUuid::createUuid().toString(QUuid::WithoutBraces));
    _channel = realtime.channel(name);
    PostgresChangesFilter filter;
    filter.event = RealtimeEvent::All;
    filter.schema = _options.schema;
    filter.table = _options.table;
    // Column room_id with value 5 gives room_id=eq.5, the same condition that read() applies to
    // its query.
    if (!_options.filterColumn.isEmpty())
        filter.filter = _options.filterColumn + QStringLiteral("=eq.") + _options.filterValue;
    // The channel can outlive the stream while its leave is pending, so the callbacks must not
    // hold a plain this.
    QPointer<TableStream> self(this);
    // The change itself is not used; it only signals that the list has to be read again.
    _channel->onPostgresChanges(filter, [self](const RealtimeChange &) {
        if (self)
            self->refresh();
    });
    _channel->subscribe([self](ChannelStatus status, const QString &error) {
        if (!self || self->_closed)
            return;
        if (status == ChannelStatus::Subscribed) {
            // Also after a rejoin: changes missed while away are in the new list.
            self->refresh();
        } else if (self->_onError) {
            auto onError = self->_onError;
            onError(channelStatusName(status) + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        }
    });
}

// The removal goes on after the destructor, since removeOne() holds its own guarded pointers.
// _closed keeps statuses sent during the removal away from the error callback.
TableStream::~TableStream() {
    _closed = true;
    if (_realtime && _channel) {
        auto removing = _realtime->removeChannel(_channel.data());
        Q_UNUSED(removing);
    }
}

// The pointers are copied to locals because the stream may be deleted during the wait, and nothing
// after it touches a member. Clearing _channel keeps the destructor from removing the channel
// again.
QCoro::Task<void> TableStream::close() {
    _closed = true;
    QPointer<RealtimeChannel> channel = _channel;
    QPointer<RealtimeClient> realtime = _realtime;
    _channel.clear();
    if (realtime && channel) {
        auto removing = realtime->removeChannel(channel.data());
        co_await removing;
    }
}

// Merges bursts: only one read runs at a time, and requests during it just set _again. Three
// changes arriving during one read lead to a single further read, not three.
void TableStream::refresh() {
    if (_closed)
        return;
    if (_reading) {
        _again = true;
        return;
    }
    auto reading = read(QPointer<TableStream>(this));
    Q_UNUSED(reading);
}

// Reads the whole list and repeats while refresh() has asked for more. A failed read is reported
// but not retried here; the next change or rejoin triggers another.
QCoro::Task<void> TableStream::read(QPointer<TableStream> self) {
    if (!self)
        co_return;
    self->_reading = true;
    do {
        self->_again = false;
        PostgrestQuery query = self->_rest.from(self->_options.table).select();
        if (!self->_options.filterColumn.isEmpty())
            query.eq(self->_options.filterColumn, self->_options.filterValue);
        if (!self->_options.orderBy.isEmpty())
            query.order(self->_options.orderBy, self->_options.ascending);
        QString failure;
        Json rows;
        try {
            auto executing = query.execute();
            PostgrestResponse response = co_await executing;
            rows = response.data;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // The stream may have been deleted or closed while the request ran, so no member is used
        // and no callback is called before this check.
        if (!self || self->_closed)
            co_return;
        // In a do-while loop, continue jumps to the condition, which still sees _again set and
        // starts the next read. Both the rows and any error of the outdated read are discarded.
        if (self->_again)
            continue; // a newer change arrived meanwhile; only its list is worth showing
        if (!failure.isEmpty()) {
            if (self->_onError) {
                // Calls a copy, because the callback may delete the stream and with it the stored
                // function. The loop condition tests self again for the same reason.
                auto onError = self->_onError;
                onError(failure);
            }
        } else if (self->_onData) {
            auto onData = self->_onData;
            onData(rows.is_array() ? rows : Json::array());
        }
    } while (self && !self->_closed && self->_again);
    if (self)
        self->_reading = false;
}

} // namespace supabase
