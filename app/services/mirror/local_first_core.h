#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "models/role.h"
#include "services/local_db/db_context.h"
#include "services/offline_data/cache_service.h"
#include "services/outbox/outbox_operation.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"
#include "utils/time_limit.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

class AccountSession;

class ConnectivityService;
class LocalDatabaseService;
class LocalFirstRemote;
class OfflineQueueService;
class PreferencesStore;

// The outbox operation types whose pending operations protect a read's local rows from a refresh.
namespace local_first_sets {
const QSet<QString> &game();
const QSet<QString> &gameLog();
const QSet<QString> &todo();
const QSet<QString> &chat();
const QSet<QString> &gameUnit();
const QSet<QString> &unit();
const QSet<QString> &competition();
const QSet<QString> &season();
const QSet<QString> &stadiumLocation();
} // namespace local_first_sets

// The rows a read shows: the typed table's when a local change is pending, when it has rows, or
// when the complete mirror has none; else the mirror's.
template <typename T>
const std::vector<T> &preferOperationalEntities(bool hasPendingChange, bool mirrorComplete,
                                                const std::vector<T> &mirrored, const std::vector<T> &operational) {
    if (hasPendingChange || !operational.empty() || (mirrorComplete && mirrored.empty())) {
        return operational;
    }
    return mirrored;
}

inline const std::vector<GameLog> &preferOperationalGameLogs(bool hasPendingChange, bool mirrorComplete,
                                                             const std::vector<GameLog> &mirrored,
                                                             const std::vector<GameLog> &operational) {
    return preferOperationalEntities(hasPendingChange, mirrorComplete, mirrored, operational);
}

namespace local_first {

using Millis = std::chrono::milliseconds;
template <typename T> using OnFresh = std::function<void(const T &)>;

inline const QString kTag = QStringLiteral("LocalFirst");
inline constexpr Millis kRemoteLimit{4000};

// A local source read whose failure gives the read's empty answer.
template <typename T> QCoro::Task<T> safely(QCoro::Task<T> task, T fallback) {
    try {
        T value = co_await task;
        co_return value;
    } catch (...) {
    }
    co_return fallback;
}

inline QString readTextOf(const Json &map, std::string_view key) {
    return outbox::textOf(map, key).value_or(QString());
}

inline bool hasType(const Json &operation, const QSet<QString> &types) {
    return types.contains(readTextOf(operation, "type"));
}

template <typename T> std::vector<T> toVector(const QList<T> &list) {
    return std::vector<T>(list.begin(), list.end());
}

template <typename T> std::vector<Json> jsonRows(const std::vector<T> &records) {
    std::vector<Json> rows;
    rows.reserve(records.size());
    for (const T &record : records) {
        rows.push_back(record.toJson());
    }
    return rows;
}

using json::recordsOf;

// Awaits task into target, which outlives the wait.
template <typename T> QCoro::Task<void> assignFrom(QCoro::Task<T> task, T &target) {
    target = co_await task;
}

// The answer a refresh's store step gives; an unconfirmed one is neither stamped nor delivered.
template <typename T> struct Stored {
    Stored(T stored, bool isConfirmed = true) : value(std::move(stored)), confirmed(isConfirmed) {}
    T value;
    bool confirmed = true;
};

enum class RefreshEnd { notDue, noAnswer, failed };

// The steps of one background refresh from the backend; all but fetch and store may stay empty.
// In order: the interval gate, open, the pending check, beforeFetch, the fetch (only while
// online), the pending check again, store, the stamp, readAfterMark, deliver.
template <typename Fetched, typename Result, typename Context = std::monostate> struct RefreshSteps {
    // Without a key the refresh is neither held back by the interval nor stamped when done.
    QString key;
    Millis interval{0};
    bool force = false;
    // Else a failure ends the refresh and reaches whoever awaits it.
    bool catchesErrors = true;
    Millis timeout = kRemoteLimit;
    // What the later steps share (the pinned database, the viewer).
    std::function<QCoro::Task<Context>()> open;
    // A pending local change protects the local rows: the refresh then answers readLocal's rows.
    std::function<QCoro::Task<bool>(const Context &)> hasPending;
    bool recheckAfterFetch = true;
    std::function<QCoro::Task<Result>(const Context &)> readLocal;
    // After the first pending check (the download stamp).
    std::function<QCoro::Task<void>(Context &)> beforeFetch;
    std::function<QCoro::Task<Fetched>()> fetch;
    std::function<QCoro::Task<Stored<Result>>(const Context &, Fetched)> store;
    std::function<QCoro::Task<Result>(const Context &)> readAfterMark;
    std::function<QCoro::Task<void>(Result)> deliver;
    // Hears a refresh that ends without an answer.
    std::function<void(RefreshEnd, std::exception_ptr)> onNoAnswer;
};

namespace detail {
template <typename T> QCoro::Task<void> callOnFresh(OnFresh<T> onFresh, T value) {
    onFresh(value);
    co_return;
}

template <typename T> QCoro::Task<void> counted(QCoro::Task<T> refresh, std::shared_ptr<int> running) {
    struct Done {
        std::shared_ptr<int> running;
        ~Done() { --*running; }
    } done{std::move(running)};
    co_await refresh;
}
} // namespace detail

// The caller's onFresh as a refresh's deliver step; none without one.
template <typename T> std::function<QCoro::Task<void>(T)> handOver(OnFresh<T> onFresh) {
    if (!onFresh) {
        return {};
    }
    return [onFresh](T value) { return detail::callOnFresh<T>(onFresh, std::move(value)); };
}

// What the local-first reads share: the dependencies, the rules of when to refresh, the viewer,
// the member's game scope, and the refresh itself.
class Core {
public:
    struct Dependencies {
        LocalDatabaseService *localDb = nullptr;     // required
        OfflineQueueService *outbox = nullptr;       // lists the pending operations; required
        LocalFirstRemote *remote = nullptr;          // required
        PreferencesStore *preferences = nullptr;     // stamps, identity; required
        const AccountSession *account = nullptr;     // the member whose game scope applies; required
        ConnectivityService *connectivity = nullptr; // none: never online
        Clock *clock = nullptr;                      // default: Clock::system()
        // The backend session's user; none without a session.
        std::function<std::optional<QString>()> sessionUserId;
    };

    static inline const QString kStampPrefix = QStringLiteral("local_first_sync_v1_");
    static constexpr Millis kRemoteLimit = local_first::kRemoteLimit;
    static constexpr Millis kScopeCheckInterval{10000};

    explicit Core(Dependencies deps);
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    LocalDatabaseService &localDb() const { return *_deps.localDb; }
    LocalFirstRemote *remote() const { return _deps.remote; }
    Clock &clock() const { return _clock; }

    bool shouldSkipRemoteSync() const;
    bool shouldSync(const QString &syncKey, Millis interval) const;
    void markSynced(const QString &syncKey);
    bool hasConfirmedCache(const QString &syncKey) const;
    std::optional<QString> sessionUser() const;
    std::optional<QString> viewerId() const;
    static QString debugId(const QString &id);

    // (all games readable, scope)
    QCoro::Task<std::pair<bool, std::optional<MemberRoleGameScope>>> currentGameScope();
    QCoro::Task<bool> canReadGame(QString gameId);
    QCoro::Task<std::vector<Game>> filterGamesByScope(std::vector<Game> games);

    QCoro::Task<std::vector<Json>> pendingOperations(DbContext db = {});

    int runningRefreshes() const { return *_running; }

    // Starts a refresh without waiting; its failure is logged, never thrown at the reader.
    template <typename T> void startRefresh(QCoro::Task<T> refresh, QString what) {
        ++*_running;
        fireAndForget(detail::counted<T>(std::move(refresh), _running), kTag, what);
    }

    // The backend's answer within timeout; none offline, late or failed.
    template <typename T>
    QCoro::Task<std::optional<T>> remoteOrNull(std::function<QCoro::Task<T>()> fetch, Millis timeout = kRemoteLimit) {
        if (shouldSkipRemoteSync()) {
            co_return std::nullopt;
        }
        try {
            auto limited = withTimeLimit<T>(fetch(), timeout, _clock, kTag);
            T value = co_await limited;
            co_return std::optional<T>(std::move(value));
        } catch (...) {
        }
        co_return std::nullopt;
    }

    // Runs a refresh's steps; none when it was not due, fetched nothing or (catching) failed.
    template <typename Fetched, typename Result, typename Context>
    QCoro::Task<std::optional<Result>> refresh(RefreshSteps<Fetched, Result, Context> steps) {
        if (!steps.key.isEmpty() && !steps.force && !shouldSync(steps.key, steps.interval)) {
            tell(steps, RefreshEnd::notDue);
            co_return std::nullopt;
        }
        if (!steps.catchesErrors) {
            auto running = runSteps(steps);
            co_return co_await running;
        }
        std::exception_ptr failure;
        try {
            auto running = runSteps(steps);
            std::optional<Result> answer = co_await running;
            co_return answer;
        } catch (...) {
            failure = std::current_exception();
        }
        tell(steps, RefreshEnd::failed, failure);
        co_return std::nullopt;
    }

private:
    template <typename Steps> static void tell(const Steps &steps, RefreshEnd end, std::exception_ptr error = {}) {
        if (steps.onNoAnswer) {
            steps.onNoAnswer(end, error);
        }
    }

    template <typename Fetched, typename Result, typename Context>
    QCoro::Task<Result> answerLocal(const RefreshSteps<Fetched, Result, Context> &steps, const Context &context) {
        auto reading = steps.readLocal(context);
        Result local = co_await reading;
        if (steps.deliver) {
            auto delivering = steps.deliver(local);
            co_await delivering;
        }
        co_return local;
    }

    // Awaited at once by refresh, which keeps steps alive.
    template <typename Fetched, typename Result, typename Context>
    QCoro::Task<std::optional<Result>> runSteps(const RefreshSteps<Fetched, Result, Context> &steps) {
        Context context;
        if (steps.open) {
            auto opening = steps.open();
            context = co_await opening;
        }
        if (steps.hasPending) {
            auto checking = steps.hasPending(context);
            if (co_await checking) {
                auto answering = answerLocal(steps, context);
                co_return co_await answering;
            }
        }
        if (steps.beforeFetch) {
            auto preparing = steps.beforeFetch(context);
            co_await preparing;
        }
        auto fetching = remoteOrNull<Fetched>(steps.fetch, steps.timeout);
        std::optional<Fetched> fetched = co_await fetching;
        if (!fetched) {
            tell(steps, RefreshEnd::noAnswer);
            co_return std::nullopt;
        }
        if (steps.hasPending && steps.recheckAfterFetch) {
            auto checking = steps.hasPending(context);
            if (co_await checking) {
                auto answering = answerLocal(steps, context);
                co_return co_await answering;
            }
        }
        auto storing = steps.store(context, std::move(*fetched));
        Stored<Result> stored = co_await storing;
        if (!stored.confirmed) {
            co_return std::move(stored.value);
        }
        if (!steps.key.isEmpty()) {
            markSynced(steps.key);
        }
        if (steps.readAfterMark) {
            auto reading = steps.readAfterMark(context);
            stored.value = co_await reading;
        }
        if (steps.deliver) {
            auto delivering = steps.deliver(stored.value);
            co_await delivering;
        }
        co_return std::move(stored.value);
    }

    Dependencies _deps;
    Clock &_clock;
    MemberGameScopeCache _scopeCache;
    // The memo of the member's game scope.
    QString _scopeKey;
    std::optional<qint64> _scopeCheckedAtMillis;
    std::optional<MemberRoleGameScope> _scope;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
};

// What the organisation reads' refreshes share: the viewer as of the refresh's start and the
// database they pin.
struct PinnedDatabase {
    std::optional<QString> viewer;
    DbContext db;
};

} // namespace local_first

} // namespace quorvel
