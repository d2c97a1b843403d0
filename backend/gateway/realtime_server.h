#pragma once

// /realtime/v1/websocket: the Phoenix-channel protocol (vsn 1.0.0 object frames and vsn 2.0.0
// array frames [join_ref, ref, topic, event, payload]) with
// postgres_changes bindings. Changes come from the capture triggers: a LISTEN connection gets
// every change at commit, in commit order (one too large for a notification only by its id, and
// read by id); the change is sent to every
// channel whose binding and filter match and whose caller may read the row under its own role
// and claims. Filters see only the columns the caller may select; whether each caller may read
// the row is asked for all of them in one query.

#include "config.h"
#include "realtime_filter.h"

#include <QObject>
#include <QPointer>

#include <functional>

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractHttpServer;
class QSocketNotifier;
class QTimer;
class QWebSocket;

namespace quorvel::gateway {

class PgConnection;

struct RealtimeChange {
    long long id = 0;
    std::string schema;
    std::string table;
    std::string type; // INSERT, UPDATE, DELETE
    Json record;      // null for DELETE
    Json oldRecord;   // null for INSERT
    std::string commitTimestamp;
};

class RealtimeServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *path = "/realtime/v1/websocket";

    RealtimeServer(const GatewayConfig &config, QObject *parent = nullptr);
    ~RealtimeServer() override;

    // Takes the upgraded sockets of this HTTP server.
    void attach(QAbstractHttpServer &http);
    // Connected sockets (for tests and logs).
    int connectionCount() const { return int(_connections.size()); }
    // Called on a schema change announcement, and after the listener reconnects (one may have
    // been missed).
    void setSchemaChangeHandler(std::function<void()> handler) { _onSchemaChange = std::move(handler); }

private:
    struct Channel {
        std::string topic;
        std::string joinRef;
        std::string role;
        Json claims;
        std::string reader; // role and claims as one text: channels with the same are decided once
        // The role as an element of a text array and the account as one of a uuid array, checked
        // and quoted once at join; no account element when the account claim is neither text nor
        // absent (decided with the claims as JSON then). badSubject: a text claim that is no
        // account id, which fails every rule that reads the account.
        std::string roleItem;
        std::optional<std::string> subjectItem;
        bool badSubject = false;
        std::vector<RealtimeBinding> bindings;
        std::unique_ptr<QTimer> expiry;
    };
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        std::map<std::string, std::unique_ptr<Channel>> channels; // by topic
        QByteArray apiKey;
        QString address;          // the peer, for the per-address socket limit
        bool arrayFrames = false; // vsn 2.0.0
        bool refused = false;     // closing for a bad key or address; frames are ignored
    };
    struct TableMeta {
        bool rls = false;
        char replicaIdentity = 'd';
        std::vector<std::string> primaryKey;
        std::vector<std::string> identityColumns;               // of replica identity "index"
        Json columns = Json::array();                           // [{name, type}]
        std::map<std::string, std::vector<std::string>> hidden; // per API role: columns it may not select
    };

    void onNewConnection();
    void onMessage(Connection *c, const QString &text);
    void handleFrame(Connection *c, const Json &frame);
    void onClosed(Connection *c);
    void send(Connection *c, const std::string &topic, const std::string &event, const Json &payload, const Json &ref,
              const Json &joinRef = nullptr);
    // The frame of a change event whose data is already text: made once for the sockets that get
    // the same topic, bindings and data.
    static QString changeFrame(bool arrayFrames, const std::string &topic, const Json &ids,
                               const std::string &dataText);
    void reply(Connection *c, const Json &frame, const std::string &status, const Json &response);
    void join(Connection *c, const Json &frame);
    void leave(Connection *c, const Json &frame);
    void updateToken(Connection *c, const Json &frame);
    void shutDownChannel(Connection *c, const std::string &topic, const std::string &message);
    // Checks a token for a channel; on failure the reason the client is told.
    std::optional<std::string> checkToken(const QByteArray &token, std::string &role, Json &claims) const;
    void armExpiry(Connection *c, Channel &ch);

    void connectListener();
    void onNotification();
    // Drops what was read from the catalogue, here and in the database session.
    void forgetSchema();
    // A change as its notification announced it: in full where it fit the payload, else by id.
    struct AnnouncedChange {
        long long id = 0;
        std::optional<RealtimeChange> change;
    };
    static AnnouncedChange announcedChange(const char *payload);
    void handle(const std::vector<AnnouncedChange> &announced);
    // Reads the changes of the ids ("{1,2}"); false when the database could not answer.
    bool readChanges(const std::string &idList, std::map<long long, RealtimeChange> &byId);
    void deliver(const RealtimeChange &change);
    const TableMeta *tableMeta(const std::string &schema, const std::string &table);
    // For each subscriber (a channel standing for its role and claims), whether it may read the
    // change's row.
    std::vector<bool> visibleTo(const RealtimeChange &change, const std::vector<const Channel *> &subscribers);
    // The same asked with the subscribers' claims as JSON, for rules that read more of them.
    std::vector<bool> visibleToByClaims(const RealtimeChange &change, const std::vector<const Channel *> &subscribers);
    Json restrictOld(const RealtimeChange &change, const TableMeta &meta) const;

    GatewayConfig _config;
    std::vector<std::unique_ptr<Connection>> _connections;
    std::unique_ptr<PgConnection> _db; // reads changes and checks visibility
    PGconn *_listen = nullptr;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::unique_ptr<QTimer> _retry;
    std::unique_ptr<QTimer> _prune;
    std::map<std::string, TableMeta> _tables; // by "schema.table", until a schema change
    std::set<std::string> _decidedByClaims;   // tables whose rules read more than role and account
    std::function<void()> _onSchemaChange;
};

} // namespace quorvel::gateway
