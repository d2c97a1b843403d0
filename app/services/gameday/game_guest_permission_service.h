/*
 * Answers which guest rights a member has in one game, either from a remote read with a time limit
 * or from the answer last kept in the preferences. getGuestPermissions trims and checks the ids,
 * then runs load through a SingleFlight held per user, member and game. load chooses between the
 * remote and the stored answer and writes a remote answer back under the same key. What is stored
 * is a JSON object of booleans, or the text null for a confirmed absence of guest rights, so a
 * result of none covers both "no rights" and "nothing known".
 */
#pragma once

#include "models/invitation.h"
#include "platform/preferences_store.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/single_flight.h"
#include "utils/time_limit.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The signed-in member's guest rights in single games. The backend answers for the calling
// account's own member only; the device keeps the last answer per user, member and game so that
// a transient failure (or no connection) still answers.
class GameGuestPermissionService {
public:
    static inline const QString kProcedure = QStringLiteral("get_game_guest_permissions");
    static inline const QString kCachePrefix = QStringLiteral("game_guest_permissions_v1_");
    static constexpr std::chrono::milliseconds kRemoteLimit{2000};

    // The pointers are borrowed and must outlive the service and its running loads. An unset id
    // provider counts as no id and an unset mayReadRemote as "not now", but remote must be set
    // once mayReadRemote can return true.
    struct Dependencies {
        PreferencesStore *preferences = nullptr;
        Clock *clock = nullptr;
        std::function<std::optional<QString>()> sessionUserId;
        // The member the device is signed in as ("member_id"), or none.
        std::function<std::optional<QString>()> storedMemberId;
        // Whether a remote read may run now (online, offline mode off).
        std::function<bool()> mayReadRemote;
        // The procedure's answer for the game: a map of key to boolean, or null.
        std::function<QCoro::Task<Json>(QString gameId)> remote;
    };

    explicit GameGuestPermissionService(Dependencies deps);

    // None when nothing is known: an empty id, another member than the stored one, no user.
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString memberId, QString gameId);

    // Only keys of the fixed list with a boolean value are kept.
    static GuestPermissions fromJson(const Json &json);

private:
    QString cacheKey(const QString &userId, const QString &memberId, const QString &gameId) const;
    std::optional<GuestPermissions> cached(const QString &key) const;
    QCoro::Task<std::optional<GuestPermissions>> load(QString userId, QString memberId, QString gameId);

    Dependencies _deps;
    QHash<QString, std::shared_ptr<SingleFlight<std::optional<GuestPermissions>>>> _flights;
};

// ---- definitions ----

namespace detail_game_guest_permission_service {
// Both remote answers and stored text pass through this list in fromJson, so a right missing here
// is dropped before it is stored or returned.
inline const QStringList &guestKeys() {
    static const QStringList keys{
        QStringLiteral("game_control"),  QStringLiteral("protocol_view"),
        QStringLiteral("protocol_edit"), QStringLiteral("chat"),
        QStringLiteral("stadium_view"),  QStringLiteral("stadium_edit"),
        QStringLiteral("todos_view"),    QStringLiteral("todos_create"),
        QStringLiteral("todos_edit"),    QStringLiteral("position_qr_checkin"),
    };
    return keys;
}
} // namespace detail_game_guest_permission_service

inline GameGuestPermissionService::GameGuestPermissionService(Dependencies deps) : _deps(std::move(deps)) {}

inline GuestPermissions GameGuestPermissionService::fromJson(const Json &json) {
    GuestPermissions permissions;
    if (!json.is_object()) {
        return permissions;
    }
    for (const QString &key : detail_game_guest_permission_service::guestKeys()) {
        const auto found = json.find(key.toStdString());
        if (found != json.end() && found->is_boolean()) {
            permissions.insert(key, found->get<bool>());
        }
    }
    return permissions;
}

inline QString GameGuestPermissionService::cacheKey(const QString &userId, const QString &memberId,
                                                    const QString &gameId) const {
    // User u1, member m1 and game g1 give "game_guest_permissions_v1_u1_m1_g1". The user part
    // keeps accounts that share a device apart.
    return kCachePrefix + userId + QLatin1Char('_') + memberId + QLatin1Char('_') + gameId;
}

inline std::optional<GuestPermissions> GameGuestPermissionService::cached(const QString &key) const {
    try {
        const std::optional<QString> text = _deps.preferences->getString(key);
        if (!text) {
            return std::nullopt;
        }
        // With exceptions turned off, malformed text parses to a discarded value, which is neither
        // null nor an object and so leaves through the object check.
        const Json json = Json::parse(text->toStdString(), nullptr, false);
        if (json.is_null()) {
            return std::nullopt; // a stored "no guest rights"
        }
        if (!json.is_object()) {
            return std::nullopt;
        }
        return fromJson(json);
    } catch (...) {
        // load calls this as its fallback, so an unreadable entry must count as nothing stored
        // instead of raising in place of the failed read.
        return std::nullopt;
    }
}

inline QCoro::Task<std::optional<GuestPermissions>> GameGuestPermissionService::getGuestPermissions(QString memberId,
                                                                                                    QString gameId) {
    memberId = memberId.trimmed();
    gameId = gameId.trimmed();
    const QString userId = _deps.sessionUserId ? _deps.sessionUserId().value_or(QString()).trimmed() : QString();
    const QString stored = _deps.storedMemberId ? _deps.storedMemberId().value_or(QString()).trimmed() : QString();
    // Only a different stored member blocks the request; when the device has no stored member id,
    // the caller's id is accepted.
    if (memberId.isEmpty() || gameId.isEmpty() || userId.isEmpty() || (!stored.isEmpty() && stored != memberId)) {
        co_return std::nullopt;
    }
    const QString key = cacheKey(userId, memberId, gameId);
    auto &flight = _flights[key];
    if (!flight) {
        flight = std::make_shared<SingleFlight<std::optional<GuestPermissions>>>(QStringLiteral("GuestPermissions"));
    }
    // An own copy is needed: while this coroutine waits, a call for another game may insert into
    // _flights and move its entries, which would leave the flight reference dangling.
    std::shared_ptr<SingleFlight<std::optional<GuestPermissions>>> keep = flight;
    auto running = keep->run([this, userId, memberId, gameId] { return load(userId, memberId, gameId); });
    co_return co_await running;
}

inline QCoro::Task<std::optional<GuestPermissions>> GameGuestPermissionService::load(QString userId, QString memberId,
                                                                                     QString gameId) {
    const QString key = cacheKey(userId, memberId, gameId);
    if (!_deps.mayReadRemote || !_deps.mayReadRemote()) {
        co_return cached(key);
    }
    Json answer;
    try {
        auto call = _deps.remote(gameId);
        answer =
            co_await withTimeLimit(std::move(call), kRemoteLimit, *_deps.clock, QStringLiteral("GuestPermissions"));
    } catch (...) {
        // The stored entry is left as it is here, so a failed read does not cost the rights that
        // the last successful one kept.
        appLog(QStringLiteral("[GuestPermissions] Read failed, using the stored rights: ") +
               errorText(std::current_exception()));
        co_return cached(key);
    }
    // Null is a definite answer and overwrites older rights; otherwise the next offline read would
    // bring withdrawn rights back.
    if (answer.is_null()) {
        _deps.preferences->setString(key, QStringLiteral("null"));
        co_return std::nullopt;
    }
    const GuestPermissions permissions = fromJson(answer);
    // The filtered map is stored, not the raw answer. An answer that is neither null nor an object
    // becomes {} and later reads as an empty map, which differs from none.
    Json stored = Json::object();
    for (auto it = permissions.cbegin(); it != permissions.cend(); ++it) {
        stored[it.key().toStdString()] = it.value();
    }
    _deps.preferences->setString(key, QString::fromStdString(stored.dump()));
    co_return permissions;
}

} // namespace quorvel
