/*
 * Stores members' positions for a game in the local entity cache and exchanges them with the
 * backend. A write goes to the cache first and on to the backend if the connection is usable and
 * the status gate agrees. A stream looks up the game's club, watches the club's cached rows and
 * hands its listener one entry per member. While connected it also merges the backend's deliveries
 * into the cache, so remote rows reach the listener through the same watch as local ones. Both
 * paths key a row by game and member, which makes a member's own write and the feed's copy of it
 * meet in one entry.
 */
#include "services/live_location/live_location_service.h"

#include "models/game.h"
#include "services/gameday/game_status_span.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/supabase/realtime_adapters.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <supabase/errors.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>

namespace quorvel {

namespace {

const QString kLiveLocationTag = QStringLiteral("LiveLocation");

// A key's value as text: a text as it is, a number in its JSON form, anything else empty.
QString liveLocationTextOf(const Json &row, const char *key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    // An id may be a number in one row and a text in another; dumping it turns 42 into "42", so
    // comparisons by text still match.
    if (it->is_number()) {
        return QString::fromStdString(it->dump());
    }
    return {};
}

// An absent value becomes an explicit null, so the key stays in the row and an upsert overwrites
// an older coordinate instead of leaving it in place.
Json liveLocationOptionalNumber(const std::optional<double> &value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------
SupabaseLiveLocationRemote::SupabaseLiveLocationRemote(SupabaseService &gateway, TableStreamSource *streams)
    : _gateway(gateway), _streams(streams) {
    // The owned source exists just in the default case, while _streams is the pointer used in
    // both. A source passed in is not owned and must outlive this object, as must the gateway,
    // which the lambda holds by reference.
    if (!_streams) {
        _ownedStreams = std::make_unique<SupabaseTableStreamSource>(gateway.client().realtime(),
                                                                    [&gateway] { return gateway.rest(); });
        _streams = _ownedStreams.get();
    }
}

SupabaseLiveLocationRemote::~SupabaseLiveLocationRemote() = default;

QCoro::Task<std::optional<QString>> SupabaseLiveLocationRemote::loadGameStatus(QString gameId) {
    auto query = _gateway.rest()
                     .from(QStringLiteral("games"))
                     .select(QStringLiteral("status"))
                     .eq(QStringLiteral("id"), gameId)
                     .maybeSingle();
    const auto response = co_await query.execute();
    // Without a matching row the data is not an object. That is answered as "no status", whereas a
    // failed request leaves through the exception.
    if (!response.data.is_object()) {
        co_return std::nullopt;
    }
    const QString status = liveLocationTextOf(response.data, "status");
    co_return status.isEmpty() ? std::nullopt : std::optional<QString>(status);
}

QCoro::Task<void> SupabaseLiveLocationRemote::upsertLocation(Json row) {
    // The conflict target makes a member's second position in a game update the existing row
    // instead of adding one. The database needs a unique constraint over these two columns for it.
    auto query = _gateway.rest().from(LiveLocationService::kTable).upsert(row, QStringLiteral("game_id,member_id"));
    co_await query.execute();
}

QCoro::Task<void> SupabaseLiveLocationRemote::deleteLocation(QString gameId, QString memberId) {
    auto query = _gateway.rest()
                     .from(LiveLocationService::kTable)
                     .delete_()
                     .eq(QStringLiteral("game_id"), gameId)
                     .eq(QStringLiteral("member_id"), memberId);
    // Both filters matter: with the game alone, the delete would cover the positions of the other
    // members too.
    co_await query.execute();
}

std::unique_ptr<LiveLocationRemote::Subscription>
SupabaseLiveLocationRemote::streamGameLocations(QString gameId, std::function<void(const Json &)> onRows,
                                                std::function<void(std::exception_ptr)> onError) {
    TableStreamSource::Request request;
    request.table = LiveLocationService::kTable;
    request.primaryKey = QStringLiteral("id");
    request.filterColumn = QStringLiteral("game_id");
    // The filter narrows the feed to one game, so the merge below may treat a delivery as that
    // game's full set.
    request.filterValue = gameId;
    return _streams->stream(request, std::move(onRows), std::move(onError));
}

// ---------------------------------------------------------------------------------------------
LiveLocationGameStatusGate::LiveLocationGameStatusGate(StatusLoader loader, Clock &clock)
    : _loader(std::move(loader)), _clock(clock) {}

LiveLocationGameStatusGate::~LiveLocationGameStatusGate() = default;

bool LiveLocationGameStatusGate::isLiveStatus(const QString &status) {
    return gameStatusWithin(status, GameStatus::preparation, GameStatus::penaltyShootout);
}

// Answers from the cache while it is fresh, else joins a read already under way, else starts one.
// An answer stored at 12:00:00 with 30 s of life is used up to 12:00:29; at 12:00:30 the strict
// comparison fails and the status is read again.
QCoro::Task<bool> LiveLocationGameStatusGate::allows(QString gameId) {
    const auto cached = _results.constFind(gameId);
    if (cached != _results.constEnd() && _clock.now() < cached->expiresAt) {
        co_return cached->allowed;
    }
    if (auto pending = _inFlight.value(gameId)) {
        co_return co_await Completion<bool>::wait(pending);
    }
    auto done = std::make_shared<Completion<bool>>();
    // Registered before the first await, so a second ask that comes in during the read finds it
    // and waits instead of reading too.
    _inFlight.insert(gameId, done);
    auto checking = _check(gameId);
    const bool allowed = co_await checking;
    // The entry goes before the waiters are resumed, so one that asks again at once finds the
    // cached answer and not a finished read. The comparison keeps this call from removing an entry
    // that is not its own.
    if (_inFlight.value(gameId) == done) {
        _inFlight.remove(gameId);
    }
    done->setValue(allowed);
    co_return allowed;
}

QCoro::Task<bool> LiveLocationGameStatusGate::_check(QString gameId) {
    bool allowed = false;
    try {
        auto loading = _loader(gameId);
        const std::optional<QString> status = co_await loading;
        // A missing game or status also counts as not live, so nothing is sent for a game the
        // backend does not know.
        allowed = status && isLiveStatus(*status);
    } catch (...) {
        // A failed read counts as not live for the usual time; it is not reported.
        allowed = false;
    }
    // The lifetime runs from the end of the read, not its start, so a slow read does not shorten
    // it. Refusals by status are cached like approvals, which limits the reads for a game that is
    // not live.
    _results.insert(gameId, CachedAnswer{allowed, _clock.now().addSeconds(kResultLifetime.count())});
    co_return allowed;
}

void LiveLocationGameStatusGate::reject(const QString &gameId) {
    // Replaces an answer that is still fresh: a yes valid until 12:00:30 turns, with a refusal at
    // 12:00:10, into a no until 12:02:10.
    _results.insert(gameId, CachedAnswer{false, _clock.now().addSeconds(kRefusalLifetime.count())});
}

// ---------------------------------------------------------------------------------------------
// One stream's work. The state is shared with its coroutines, so a cancel during any await ends
// them at their next step without touching anything that went away.
class LiveLocationStreamImpl final : public LiveLocationService::Stream {
public:
    struct State {
        // Becomes null when the service is destroyed, so the coroutines must test it again after
        // an await before they use it.
        QPointer<LiveLocationService> service;
        QString gameId;
        // Fixed when the stream is created and used for the watch, the read and the write alike,
        // so all three address the same viewer's cached rows even if the user changes meanwhile.
        QString viewerId;
        // Empty until the game has been found locally; the feed does not start without it, which
        // is why merge may dereference it unchecked.
        std::optional<QString> organizationId;
        LiveLocationService::ListListener onList;
        LiveLocationService::ErrorListener onError;
        bool cancelled = false;
        std::unique_ptr<WatchStream<std::vector<Json>>> watch;
        // Empty while offline, before the first subscription and after a feed error. A set value
        // is what stops a second subscription.
        std::unique_ptr<LiveLocationRemote::Subscription> remote;
        QMetaObject::Connection connectivity;
        // Merges run one after the other; a set that arrives meanwhile replaces the waiting one,
        // since every delivery is the game's complete set.
        bool merging = false;
        std::optional<Json> pendingRows;
    };

    explicit LiveLocationStreamImpl(std::shared_ptr<State> state) : _state(std::move(state)) {}
    ~LiveLocationStreamImpl() override { cancel(_state); }

    static void begin(const std::shared_ptr<State> &state) {
        fireAndForget(start(state), kLiveLocationTag, QStringLiteral("stream start"));
    }

private:
    static void cancel(const std::shared_ptr<State> &state) {
        if (state->cancelled) {
            return;
        }
        // Set before the calls below, so a callback that fires during them already sees the stream
        // as ended. The check above makes a second cancel do nothing.
        state->cancelled = true;
        QObject::disconnect(state->connectivity);
        if (state->watch) {
            state->watch->cancel();
        }
        if (state->remote) {
            state->remote->cancel();
            state->remote.reset();
        }
    }

    static QCoro::Task<void> start(std::shared_ptr<State> state) {
        LiveLocationService *service = state->service;
        if (!service) {
            co_return;
        }
        auto reading = service->_deps.localDb->games().getGameById(state->gameId);
        const std::optional<Game> game = co_await reading;
        // During the read the stream may have been dropped or the service destroyed; either way
        // nothing may be called or subscribed any more.
        if (state->cancelled || !state->service) {
            co_return;
        }
        service = state->service;
        // The cache is addressed by club, so without one there is nothing to watch. The single
        // empty list lets the reader stop waiting.
        if (!game || game->organizationId.isEmpty()) {
            if (state->onList) {
                state->onList({});
            }
            co_return;
        }
        state->organizationId = game->organizationId;
        // The watch is set up before the feed, so that rows merged from the first delivery are
        // already observed.
        state->watch =
            std::make_unique<WatchStream<std::vector<Json>>>(service->_deps.localDb->entityCache().watchCachedEntities(
                *state->organizationId, LiveLocationService::kTable, state->viewerId));
        // The state owns the watch and the watch holds these callbacks. A shared pointer captured
        // here would close a circle and keep the state alive for good.
        std::weak_ptr<State> weak = state;
        state->watch->listen(
            [weak](const std::vector<Json> &rows) {
                if (auto locked = weak.lock(); locked && !locked->cancelled) {
                    emitRows(*locked, rows);
                }
            },
            [weak](std::exception_ptr error) {
                if (auto locked = weak.lock(); locked && !locked->cancelled && locked->onError) {
                    locked->onError(error);
                }
            });
        state->connectivity = QObject::connect(service, &LiveLocationService::connectivityChanged, service, [weak] {
            if (auto locked = weak.lock(); locked && !locked->cancelled) {
                connectivityChanged(locked);
            }
        });
        // Does nothing while the connection is unusable; the signal connected above then starts
        // the feed later.
        startRemote(state);
    }

    static void emitRows(State &state, const std::vector<Json> &rows) {
        std::vector<MemberLiveLocation> list;
        QHash<QString, size_t> members;
        try {
            for (const Json &row : rows) {
                // The watch covers the club's whole table, so rows of its other games are sorted
                // out here.
                if (liveLocationTextOf(row, "game_id") != state.gameId) {
                    continue;
                }
                MemberLiveLocation location = MemberLiveLocation::fromJson(row);
                // One marker per member, also when the club's copy cached the backend's row
                // under its own id beside ours: the newest, so that offline the own marker
                // follows the positions this device writes.
                const auto known = members.constFind(location.memberId);
                if (known != members.constEnd()) {
                    // Keeps the member's place in the list and swaps the content. Rows A 10:00, B
                    // 10:01, A 10:05 give A 10:05, B 10:01; with equal times the first row stays.
                    if (list[*known].updatedAt < location.updatedAt) {
                        list[*known] = std::move(location);
                    }
                    continue;
                }
                // The size before the push is the index the new entry is about to get.
                members.insert(location.memberId, list.size());
                list.push_back(std::move(location));
            }
        } catch (...) {
            // One unreadable row of this game withholds the whole list: the listener gets the
            // error and no partial set that would look complete.
            if (state.onError) {
                state.onError(std::current_exception());
            }
            return;
        }
        // Outside the try block, so an exception thrown by the listener itself is not reported
        // back to it as an unreadable row.
        if (state.onList) {
            state.onList(list);
        }
    }

    static void startRemote(const std::shared_ptr<State> &state) {
        LiveLocationService *service = state->service;
        // Called at the start and on each usable change notice. Notices can repeat without the
        // connection having been lost, so an existing feed is left running.
        if (state->cancelled || !service || state->remote || !state->organizationId || !service->connectionUsable()) {
            return;
        }
        std::weak_ptr<State> weak = state;
        state->remote = service->_deps.remote->streamGameLocations(
            state->gameId,
            [weak](const Json &rows) {
                if (auto locked = weak.lock(); locked && !locked->cancelled) {
                    locked->pendingRows = rows;
                    // A running loop picks up the new rows by itself. The flag is set before the
                    // loop's first await, so two deliveries in a row cannot start two loops.
                    if (!locked->merging) {
                        fireAndForget(mergeLoop(locked), kLiveLocationTag, QStringLiteral("feed merge"));
                    }
                }
            },
            [weak](std::exception_ptr) {
                // The feed ends; the next usable change notice starts it again. Deferred, as the
                // error may arrive inside the subscription's own call.
                if (auto locked = weak.lock(); locked && locked->remote) {
                    // Releasing empties the pointer at once, so a change notice that comes before
                    // the queued delete can already subscribe anew.
                    auto *subscription = locked->remote.release();
                    subscription->cancel();
                    QMetaObject::invokeMethod(
                        qApp, [subscription] { delete subscription; }, Qt::QueuedConnection);
                }
            });
    }

    static void connectivityChanged(const std::shared_ptr<State> &state) {
        LiveLocationService *service = state->service;
        if (!service) {
            return;
        }
        if (service->connectionUsable()) {
            startRemote(state);
        } else if (state->remote) {
            // Only the feed ends; the cache watch goes on and still shows positions written on
            // this device. The next subscription begins with the full set, which makes up for
            // changes missed in between.
            state->remote->cancel();
            state->remote.reset();
        }
    }

    static QCoro::Task<void> mergeLoop(std::shared_ptr<State> state) {
        state->merging = true;
        while (state->pendingRows && !state->cancelled && state->service) {
            const Json rows = std::move(*state->pendingRows);
            // Emptied before the await, so a delivery during the merge is seen by the next round.
            // If sets 2 and 3 arrive while 1 is merged, 3 replaces 2 and is merged next.
            state->pendingRows.reset();
            try {
                auto merging = merge(state, rows);
                // A failure is caught inside the loop, so a waiting delivery still gets its turn
                // and the flag is cleared at the end.
                co_await merging;
            } catch (...) {
                if (state->service && state->service->_deps.unhandledError) {
                    state->service->_deps.unhandledError(std::current_exception());
                } else {
                    appLog(QStringLiteral("[LiveLocation] feed merge failed: ") + errorText(std::current_exception()));
                }
            }
        }
        state->merging = false;
    }

    static QCoro::Task<void> merge(std::shared_ptr<State> state, Json delivered) {
        // The service is not checked here, because the loop does so right before the call and the
        // task runs at once up to its first await.
        LocalDatabaseService *db = state->service->_deps.localDb;
        auto reading =
            db->entityCache().readCachedEntities(*state->organizationId, LiveLocationService::kTable, state->viewerId);
        const std::vector<Json> cached = co_await reading;
        if (state->cancelled || !state->service) {
            co_return;
        }
        std::vector<Json> rows;
        // The write below replaces the viewer's page for the club, so rows of other games must be
        // carried over. With g1:a, g1:b and g2:a cached and only a delivered for g1, the new page
        // holds g2:a and g1:a, and b disappears.
        for (const Json &row : cached) {
            if (liveLocationTextOf(row, "game_id") != state->gameId) {
                rows.push_back(row);
            }
        }
        if (delivered.is_array()) {
            for (const Json &row : delivered) {
                // A row with a deletion time is left out, which removes the member from the page
                // just as a row missing from the delivery does.
                if (!row.is_object() || (row.contains("sync_deleted_at") && !row["sync_deleted_at"].is_null())) {
                    continue;
                }
                Json copy = row;
                const QString member = liveLocationTextOf(row, "member_id");
                // The backend's id gives way to the key upsertMyLocation uses, for example "g1:7",
                // so the delivered row replaces the one cached by this device instead of standing
                // beside it.
                copy["id"] = LiveLocationService::_entityId(state->gameId, member).toStdString();
                // The member's id in its text form, as every reader of the cache takes it.
                if (!member.isEmpty()) {
                    copy["member_id"] = member.toStdString();
                }
                rows.push_back(std::move(copy));
            }
        }
        auto writing = db->entityCache().replaceEntityPage(*state->organizationId, true, std::move(rows),
                                                           LiveLocationService::kTable, state->viewerId);
        // No list is sent from here; the watch opened in start reports the changed page.
        co_await writing;
    }

    std::shared_ptr<State> _state;
};

// ---------------------------------------------------------------------------------------------
LiveLocationService::LiveLocationService(Dependencies deps, QObject *parent) : QObject(parent), _deps(std::move(deps)) {
    // Must come before the gate is built, since the gate keeps a reference to this clock.
    if (!_deps.clock) {
        _deps.clock = &Clock::system();
    }
    // The gate's loader copies this pointer and does not capture the service. The remote must
    // outlive both.
    LiveLocationRemote *remote = _deps.remote;
    _gameStatusGate = std::make_unique<LiveLocationGameStatusGate>(
        [remote](QString gameId) { return remote->loadGameStatus(std::move(gameId)); }, *_deps.clock);
}

LiveLocationService::~LiveLocationService() = default;

QString LiveLocationService::_viewerId() const {
    // The callback itself may be unset. A signed-out viewer still gets a fixed name, so cached
    // rows can be written and found again.
    const std::optional<QString> user = _deps.currentUserId ? _deps.currentUserId() : std::nullopt;
    return user && !user->isEmpty() ? *user : QStringLiteral("anonymous");
}

QString LiveLocationService::_entityId(const QString &gameId, const QString &memberId) {
    return gameId + QLatin1Char(':') + memberId;
}

bool LiveLocationService::connectionUsable() const {
    return _deps.connectivity && _deps.connectivity->networkPresent() && !_deps.connectivity->offlineMode();
}

void LiveLocationService::notifyConnectivityChanged() {
    // Running streams start or drop their feeds on this signal, and the sharing service resends or
    // restores on it.
    emit connectivityChanged();
}

QCoro::Task<void> LiveLocationService::upsertMyLocation(QString organizationId, QString gameId, QString memberId,
                                                        QString memberLabel, double latitude, double longitude,
                                                        double accuracy, std::optional<double> normX,
                                                        std::optional<double> normY, bool onMap) {
    const QString entityId = _entityId(gameId, memberId);
    Json row = Json::object();
    row["id"] = entityId.toStdString();
    row["organization_id"] = organizationId.toStdString();
    row["game_id"] = gameId.toStdString();
    row["member_id"] = memberId.toStdString();
    row["member_label"] = memberLabel.toStdString();
    row["latitude"] = latitude;
    row["longitude"] = longitude;
    row["norm_x"] = liveLocationOptionalNumber(normX);
    row["norm_y"] = liveLocationOptionalNumber(normY);
    // Stays false when either map coordinate is missing, even if the caller passes true, so a row
    // marked as on the map has a point to draw.
    row["on_map"] = onMap && normX && normY;
    row["accuracy"] = accuracy;
    // The device's clock in UTC. When a member has two cached rows, this time decides which one
    // the stream shows.
    row["updated_at"] = _deps.clock->now().toUtc().toIso8601().toStdString();

    auto caching = _deps.localDb->entityCache().cacheEntity(row, entityId, organizationId, kTable, _viewerId());
    // Comes before the connection and status checks, so readers on this device see the position
    // even when it is not sent.
    co_await caching;
    if (!connectionUsable()) {
        // Being offline is no error, and nothing is queued here: the position reaches the backend
        // when a caller passes one again.
        co_return;
    }
    auto asking = _gameStatusGate->allows(gameId);
    if (!co_await asking) {
        co_return;
    }
    Json remoteRow = row;
    // The local key is not the backend's id; there the game and member columns identify the row.
    remoteRow.erase("id");
    try {
        auto sending = _deps.remote->upsertLocation(std::move(remoteRow));
        co_await sending;
    } catch (const supabase::BackendException &error) {
        // This code is treated as a refusal, and the gate then holds back the game's next
        // positions for 120 s. Other backend errors leave the gate alone, so the next position
        // tries again.
        if (error.code() == QStringLiteral("42501")) {
            _gameStatusGate->reject(gameId);
        }
        throw;
    }
}

QCoro::Task<void> LiveLocationService::deleteMyLocation(QString gameId, QString memberId) {
    auto reading = _deps.localDb->games().getGameById(gameId);
    const std::optional<Game> game = co_await reading;
    // The cached row is filed under the club, which comes from the local game. Without that game
    // the local step is skipped, but the backend row is still removed below.
    if (game) {
        auto removing = _deps.localDb->entityCache().deleteCachedEntity(_entityId(gameId, memberId),
                                                                        game->organizationId, kTable, _viewerId());
        co_await removing;
    }
    // The status gate is not asked, so a row can be removed after its game has ended.
    if (connectionUsable()) {
        auto deleting = _deps.remote->deleteLocation(gameId, memberId);
        co_await deleting;
    }
}

std::unique_ptr<LiveLocationService::Stream>
LiveLocationService::_streamLocationsLocalFirst(QString gameId, ListListener onList, ErrorListener onError) {
    auto state = std::make_shared<LiveLocationStreamImpl::State>();
    state->service = this;
    state->gameId = std::move(gameId);
    state->viewerId = _viewerId();
    state->onList = std::move(onList);
    state->onError = std::move(onError);
    auto stream = std::make_unique<LiveLocationStreamImpl>(state);
    // Started once the stream object exists, as its destructor is what cancels the work. The
    // caller must keep the returned stream; dropping it ends the updates.
    LiveLocationStreamImpl::begin(state);
    return stream;
}

} // namespace quorvel
