#pragma once

#include "models/stadium_location.h"
#include "services/supabase/game_chat_operations.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class LocalDatabaseService;
class OfflineReadConnectivity;
class SupabaseService;
template <typename T> class Completion;

// What the live locations need of the backend: the game's status, the member's own row written
// and removed, and the game's rows as a whole set at start and after every change.
class LiveLocationRemote {
public:
    using Subscription = TableStreamSource::Subscription;

    virtual ~LiveLocationRemote() = default;
    // The game's "status", none without a row or status. Throws when the read fails.
    virtual QCoro::Task<std::optional<QString>> loadGameStatus(QString gameId) = 0;
    // One row per game and member ("game_id,member_id").
    virtual QCoro::Task<void> upsertLocation(Json row) = 0;
    virtual QCoro::Task<void> deleteLocation(QString gameId, QString memberId) = 0;
    virtual std::unique_ptr<Subscription> streamGameLocations(QString gameId, std::function<void(const Json &)> onRows,
                                                              std::function<void(std::exception_ptr)> onError) = 0;
};

class SupabaseLiveLocationRemote final : public LiveLocationRemote {
public:
    // No streams: the backend client's realtime streams.
    explicit SupabaseLiveLocationRemote(SupabaseService &gateway, TableStreamSource *streams = nullptr);
    ~SupabaseLiveLocationRemote() override;

    QCoro::Task<std::optional<QString>> loadGameStatus(QString gameId) override;
    QCoro::Task<void> upsertLocation(Json row) override;
    QCoro::Task<void> deleteLocation(QString gameId, QString memberId) override;
    std::unique_ptr<Subscription> streamGameLocations(QString gameId, std::function<void(const Json &)> onRows,
                                                      std::function<void(std::exception_ptr)> onError) override;

private:
    SupabaseService &_gateway;
    TableStreamSource *_streams;
    std::unique_ptr<TableStreamSource> _ownedStreams;
};

// Whether a game is live enough for live-location writes, with short-lived answers: 30 s for a
// read status, 120 s after the backend refused a write. Concurrent asks for one game share one read.
class LiveLocationGameStatusGate {
public:
    using StatusLoader = std::function<QCoro::Task<std::optional<QString>>(QString gameId)>;

    static constexpr std::chrono::seconds kResultLifetime{30};
    static constexpr std::chrono::seconds kRefusalLifetime{120};

    LiveLocationGameStatusGate(StatusLoader loader, Clock &clock);
    ~LiveLocationGameStatusGate();

    // This gate's own set; the dashboard and the radio protocol have other ones.
    static bool isLiveStatus(const QString &status);

    QCoro::Task<bool> allows(QString gameId);
    void reject(const QString &gameId);

private:
    struct CachedAnswer {
        bool allowed = false;
        Timestamp expiresAt;
    };
    QCoro::Task<bool> _check(QString gameId);

    StatusLoader _loader;
    Clock &_clock;
    QHash<QString, CachedAnswer> _results;
    QHash<QString, std::shared_ptr<Completion<bool>>> _inFlight;
};

// The live locations of the club's games, local-first: the member's own row goes into the entity
// cache first and to the backend only when connected and the game is live; every list a reader
// gets comes from the cache, which the backend's feed keeps current while connected.
class LiveLocationService : public QObject {
    Q_OBJECT
public:
    static inline const QString kTable = QStringLiteral("member_live_locations");

    struct Dependencies {
        LocalDatabaseService *localDb = nullptr;
        LiveLocationRemote *remote = nullptr;
        OfflineReadConnectivity *connectivity = nullptr;
        Clock *clock = nullptr; // default: Clock::system()
        // The user of the backend client's session; none or empty reads as "anonymous".
        std::function<std::optional<QString>()> currentUserId;
        // Where a lost feed delivery is reported; default: the log.
        std::function<void(std::exception_ptr)> unhandledError;
    };

    // A running stream of one game's locations; destroying it ends all its work.
    class Stream {
    public:
        virtual ~Stream() = default;
    };
    using ListListener = std::function<void(const std::vector<MemberLiveLocation> &)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    explicit LiveLocationService(Dependencies deps, QObject *parent = nullptr);
    ~LiveLocationService() override;

    // Throws the backend's error when the remote write fails (the local row stays).
    QCoro::Task<void> upsertMyLocation(QString organizationId, QString gameId, QString memberId, QString memberLabel,
                                       double latitude, double longitude, double accuracy, std::optional<double> normX,
                                       std::optional<double> normY, bool onMap);
    QCoro::Task<void> deleteMyLocation(QString gameId, QString memberId);

    // The game's locations from the cache: at once, after every change, offline too. A game not in
    // the local database gives one empty list and nothing more.
    std::unique_ptr<Stream> _streamLocationsLocalFirst(QString gameId, ListListener onList, ErrorListener onError = {});

    // Connected and the device's offline mode off.
    bool connectionUsable() const;
    LiveLocationGameStatusGate &gate() { return *_gameStatusGate; }

    QString _viewerId() const;
    static QString _entityId(const QString &gameId, const QString &memberId);

public slots:
    // Every change notice of the connectivity service.
    void notifyConnectivityChanged();

signals:
    void connectivityChanged();

private:
    friend class LiveLocationStreamImpl;
    Dependencies _deps;
    std::unique_ptr<LiveLocationGameStatusGate> _gameStatusGate;
};

} // namespace quorvel
