#pragma once

// Realtime change feeds over the hosted service's Phoenix-channel websocket
// (/realtime/v1/websocket, vsn 1.0.0 JSON frames):
//
//   RealtimeChannel *channel = client.realtime().channel("games-of-org");
//   channel->onPostgresChanges({RealtimeEvent::All, "public", "games", "organization_id=eq." + orgId},
//                              [](const RealtimeChange &change) { ... });
//   channel->subscribe([](ChannelStatus status, const QString &error) { ... });
//   ...
//   co_await client.realtime().removeChannel(channel);
//
// The socket connects on the first subscribe, sends heartbeats, reconnects with back-off after a
// loss and rejoins every channel; a new access token goes to every joined channel at once. All
// timers run on the library's Clock.

#include "supabase/clock.h"
#include "supabase/errors.h"
#include "supabase/json.h"
#include "supabase/postgrest.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace supabase {

enum class RealtimeEvent { All, Insert, Update, Delete };
// "*", "INSERT", "UPDATE", "DELETE"
QString realtimeEventName(RealtimeEvent event);

enum class ChannelStatus { Subscribed, ChannelError, TimedOut, Closed };
// "SUBSCRIBED", "CHANNEL_ERROR", "TIMED_OUT", "CLOSED" as the official clients name them.
QString channelStatusName(ChannelStatus status);

struct PostgresChangesFilter {
    RealtimeEvent event = RealtimeEvent::All;
    QString schema = QStringLiteral("public");
    QString table;
    QString filter; // "column=op.value" with eq, neq, lt, lte, gt, gte, in; empty: every row
};

struct RealtimeChange {
    QString schema;
    QString table;
    RealtimeEvent type = RealtimeEvent::Insert;
    QString commitTimestamp;
    Json record = Json::object();    // the new row (INSERT, UPDATE)
    Json oldRecord = Json::object(); // what the server sends of the old row (UPDATE, DELETE)
    Json columns = Json::array();
    Json errors = nullptr;
};

struct RealtimeOptions {
    QUrl url; // ".../realtime/v1" (http or https; the socket uses ws or wss)
    QString apiKey;
    Clock *clock = nullptr; // default: Clock::system()
    HeaderList headers;
    std::chrono::milliseconds heartbeatInterval{25000};
    std::chrono::milliseconds timeout{10000}; // join, leave and heartbeat replies
    // Waits before reconnect attempts 1, 2, 3 ...; the last one repeats.
    std::vector<std::chrono::milliseconds> reconnectAfter{std::chrono::milliseconds(1000),
                                                          std::chrono::milliseconds(2000),
                                                          std::chrono::milliseconds(5000),
                                                          std::chrono::milliseconds(10000)};
    // Waits before a channel that failed to join tries again (same rule).
    std::vector<std::chrono::milliseconds> rejoinAfter{std::chrono::milliseconds(1000),
                                                       std::chrono::milliseconds(2000),
                                                       std::chrono::milliseconds(5000),
                                                       std::chrono::milliseconds(10000)};
};

class RealtimeClient;

class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const RealtimeChange &)>;
    using StatusCallback = std::function<void(ChannelStatus, const QString &error)>;
    enum class State { Closed, Joining, Joined, Errored, Leaving };

    // Registers a listener; call before subscribe (bindings are sent with the join).
    RealtimeChannel &onPostgresChanges(PostgresChangesFilter filter, ChangeCallback callback);
    // Joins (connecting the socket when needed). statusCallback hears every status change.
    void subscribe(StatusCallback statusCallback = {});
    // Leaves and waits for the server's reply (at most the timeout); the channel is closed after.
    QCoro::Task<void> unsubscribe();

    QString name() const { return _name; }
    QString topic() const { return QStringLiteral("realtime:") + _name; }
    State state() const { return _state; }

signals:
    // The server answered a leave, closed the channel, or the socket went away while leaving.
    void leaveAnswered();

private:
    friend class RealtimeClient;
    struct Listener {
        PostgresChangesFilter filter;
        ChangeCallback callback;
        std::optional<qint64> serverId;
    };
    RealtimeChannel(RealtimeClient &client, QString name);

    void sendJoin();
    void onReply(const QString &ref, const Json &payload);
    void onMessage(const QString &event, const Json &payload);
    void onSocketLost();
    void onSocketOpen();
    void setStatus(ChannelStatus status, const QString &error = {});
    void scheduleRejoin();
    void cancelTimers();
    void pushToken(const QString &token);
    Json joinPayload() const;
    static QCoro::Task<void> leaveChannel(QPointer<RealtimeChannel> self);

    RealtimeClient &_client;
    QString _name;
    State _state = State::Closed;
    std::vector<Listener> _listeners;
    StatusCallback _statusCallback;
    bool _wantJoined = false;
    QString _joinRef;
    QString _leaveRef;
    std::optional<Clock::TimerId> _joinTimer;
    std::optional<Clock::TimerId> _rejoinTimer;
    int _rejoinTries = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class RealtimeClient : public QObject {
    Q_OBJECT
public:
    explicit RealtimeClient(RealtimeOptions options, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // A new channel named name (topic "realtime:<name>"), owned by this client.
    RealtimeChannel *channel(const QString &name);
    // Leaves and deletes the channel; closes the socket when it was the last one.
    QCoro::Task<void> removeChannel(RealtimeChannel *channel);
    QCoro::Task<void> removeAllChannels();
    QList<RealtimeChannel *> channels() const;

    // The token joins carry and the one pushed to every joined channel now; empty: the API key.
    void setAuth(const QString &accessToken);
    QString accessToken() const { return _accessToken; }

    void connectSocket();
    // Closes the socket without reconnecting; channels stay and rejoin on the next connect.
    void disconnectSocket();
    bool isConnected() const { return _connected; }
    // The websocket address with apikey and vsn.
    QUrl endpointUrl() const;

signals:
    void connectionChanged(bool connected);

private:
    friend class RealtimeChannel;
    QString makeRef();
    // Sends a frame now when connected; otherwise drops it (joins are resent on reconnect).
    bool push(const QString &topic, const QString &event, const Json &payload, const QString &ref,
              const QString &joinRef = {});
    void onOpened();
    void onClosed();
    void onText(const QString &text);
    void scheduleReconnect();
    void heartbeat();
    void stopTimers();
    Clock &clock() const { return *_clock; }
    void dropChannel(RealtimeChannel *channel);
    static QCoro::Task<void> removeOne(QPointer<RealtimeClient> self, QPointer<RealtimeChannel> channel);
    static QCoro::Task<void> removeAll(QPointer<RealtimeClient> self);

    RealtimeOptions _options;
    Clock *_clock;
    std::unique_ptr<QWebSocket> _socket;
    bool _connected = false;
    bool _wantConnected = false;
    QString _accessToken;
    quint64 _ref = 0;
    std::vector<std::unique_ptr<RealtimeChannel>> _channels;
    std::optional<Clock::TimerId> _heartbeatTimer;
    std::optional<Clock::TimerId> _reconnectTimer;
    QString _pendingHeartbeat;
    int _reconnectTries = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

struct TableStreamOptions {
    QString schema = QStringLiteral("public");
    QString table;
    QString primaryKey = QStringLiteral("id");
    // One equality filter, as in the hosted clients' stream(): column and value.
    QString filterColumn;
    QString filterValue;
    QString orderBy; // empty: server order
    bool ascending = true;
};

// The whole filtered list of a table, read at subscription and again after every change of its
// rows, as long as this object lives. Reads that overlap a change run once more afterwards, so the
// last list reflects the last change.
class TableStream : public QObject {
    Q_OBJECT
public:
    using DataCallback = std::function<void(const Json &rows)>;
    using ErrorCallback = std::function<void(const QString &error)>;

    TableStream(RealtimeClient &realtime, PostgrestClient rest, TableStreamOptions options, DataCallback onData,
                ErrorCallback onError = {}, QObject *parent = nullptr);
    ~TableStream() override;

    // Ends the subscription; no callback runs afterwards.
    QCoro::Task<void> close();

private:
    void refresh();
    static QCoro::Task<void> read(QPointer<TableStream> self);

    QPointer<RealtimeClient> _realtime;
    PostgrestClient _rest;
    TableStreamOptions _options;
    DataCallback _onData;
    ErrorCallback _onError;
    QPointer<RealtimeChannel> _channel;
    bool _reading = false;
    bool _again = false;
    bool _closed = false;
};

} // namespace supabase
