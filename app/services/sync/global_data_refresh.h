#pragma once

#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace quorvel {

template <typename T> class Completion;

enum class DataRefreshArea {
    organization,
    members,
    permissions,
    seasons,
    games,
    units,
    stadium,
    todos,
    files,
    gameDetail
};
using DataRefreshAreas = std::set<DataRefreshArea>;

struct DataRefreshScope {
    QString userId;
    QString organizationId;

    QString key() const { return userId + QStringLiteral(":") + organizationId + QStringLiteral(":*"); }
    bool isValid() const { return !userId.trimmed().isEmpty() && !organizationId.trimmed().isEmpty(); }
};

struct DataRefreshNotice {
    QString scopeKey;
    DataRefreshAreas areas; // never empty
};

// Ends one realtime subscription; closing twice does nothing.
class DataRefreshSubscription {
public:
    virtual ~DataRefreshSubscription() = default;
    virtual QCoro::Task<void> close() = 0;
};

// What the refresh transport needs of the realtime client: a channel with filtered change
// listeners on tables and its status reports. The realtime client provides the implementation.
class RealtimeChannelSource {
public:
    enum class Status { subscribed, channelError, timedOut, closed };
    struct TableListener {
        QString table;
        QString filterColumn; // equality filter on the organisation
        QString filterValue;
    };
    struct Channel {
        virtual ~Channel() = default;
        // Removes the channel from the client.
        virtual QCoro::Task<void> remove() = 0;
    };
    // One insert, update or delete as the feed sent it: the new row (none for a delete) and what
    // the server sends of the old one. A source that only knows the table leaves both null.
    struct RowChange {
        QString table;
        QString type; // "INSERT", "UPDATE" or "DELETE"
        Json record;
        Json oldRecord;
    };

    virtual ~RealtimeChannelSource() = default;
    // Opens and subscribes the channel without waiting for the subscription to be confirmed;
    // onChange gets the table of each insert, update or delete.
    virtual std::unique_ptr<Channel> open(QString name, QList<TableListener> listeners,
                                          std::function<void(const QString &table)> onChange,
                                          std::function<void(Status)> onStatus) = 0;
    // As open, with the changed row itself, so that a listener can apply it without a read.
    virtual std::unique_ptr<Channel> openRows(QString name, QList<TableListener> listeners,
                                              std::function<void(const RowChange &)> onChange,
                                              std::function<void(Status)> onStatus) {
        std::function<void(const QString &)> tableOnly = [onChange](const QString &table) {
            onChange(RowChange{table, QString(), Json(), Json()});
        };
        return open(std::move(name), std::move(listeners), std::move(tableOnly), std::move(onStatus));
    }
};

// The transport of the coordinator: one realtime channel per scope.
class DataRefreshTransport {
public:
    virtual ~DataRefreshTransport() = default;
    virtual QCoro::Task<std::unique_ptr<DataRefreshSubscription>>
    subscribe(std::function<void(DataRefreshArea)> onChange, std::function<void()> onError, DataRefreshScope scope) = 0;
};

class SupabaseDataRefreshTransport final : public DataRefreshTransport {
public:
    using CurrentUserId = std::function<std::optional<QString>()>;
    SupabaseDataRefreshTransport(RealtimeChannelSource &realtime, CurrentUserId currentUserId);

    QCoro::Task<std::unique_ptr<DataRefreshSubscription>> subscribe(std::function<void(DataRefreshArea)> onChange,
                                                                    std::function<void()> onError,
                                                                    DataRefreshScope scope) override;
    static QString channelName(const DataRefreshScope &scope);

private:
    RealtimeChannelSource &_realtime;
    CurrentUserId _currentUserId;
};

// Turns realtime changes of the active organisation and completed outbox operations into refresh
// notices for the confirmed (user, organisation) scope.
class DataRefreshCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounce{350};
    static constexpr std::chrono::milliseconds reconnectDelay{2000};

    explicit DataRefreshCoordinator(std::shared_ptr<DataRefreshTransport> transport, Clock *clock = nullptr,
                                    QObject *parent = nullptr);
    ~DataRefreshCoordinator() override;

    QCoro::Task<void> activate(DataRefreshScope scope);
    QCoro::Task<void> deactivate();
    QCoro::Task<void> reconnect();
    void invalidateCurrent(const DataRefreshAreas &areas, const std::optional<QString> &organizationId);

    std::optional<DataRefreshScope> scope() const { return _scope; }
    bool isSubscribed() const { return _subscription != nullptr; }

signals:
    // Delivered synchronously to every listener.
    void notice(const quorvel::DataRefreshNotice &notice);
    // The active scope was set or ended.
    void scopeChanged();

private:
    QCoro::Task<void> connectWith(quint64 generation);
    void onChange(quint64 generation, QString key, DataRefreshArea area);
    void onError(quint64 generation, QString key);
    void scheduleReconnect();
    void flush();
    void cancelTimers();

    std::shared_ptr<DataRefreshTransport> _transport;
    Clock &_clock;
    DataRefreshAreas _pendingAreas;
    std::unique_ptr<DataRefreshSubscription> _subscription;
    std::optional<DataRefreshScope> _scope;
    Clock::TimerId _debounceTimer = 0;
    Clock::TimerId _reconnectTimer = 0;
    std::shared_ptr<Completion<void>> _connecting;
    quint64 _generation = 0;
    LifetimeGuard _lifetime;
};

// The areas an outbox operation type touches (possibly none).
DataRefreshAreas dataRefreshAreasForOutboxOperation(const QString &type);

// The process-wide holder of the coordinator.
class GlobalDataRefresh {
public:
    static GlobalDataRefresh &instance();
    static void setInstance(GlobalDataRefresh *instance);
    // Start-up installs the coordinator over the backend's realtime client.
    void setCoordinator(std::shared_ptr<DataRefreshCoordinator> coordinator) { _coordinator = std::move(coordinator); }
    DataRefreshCoordinator *coordinator() const { return _coordinator.get(); }

    QCoro::Task<void> activateConfirmed(QString userId, QString organizationId);
    QCoro::Task<void> deactivate();
    QCoro::Task<void> reconnect();
    std::optional<DataRefreshScope> scope() const;
    // op holds "type", "payload" and optionally "organizationId".
    void invalidateOutboxCompletion(const nlohmann::ordered_json &operation);

private:
    std::shared_ptr<DataRefreshCoordinator> _coordinator;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::DataRefreshNotice)
