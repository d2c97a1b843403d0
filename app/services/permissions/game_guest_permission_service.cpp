/*
 * Answers which guest rights the signed-in member holds in one game. A lookup first checks the
 * member, account and session against the preferences, then either reads the stored snapshot or
 * starts a backend read that concurrent callers with the same key share. The backend's answer is
 * saved as the new snapshot, or removes the old one when it grants no access; a brief outage falls
 * back to the snapshot instead. Since accounts can change during each wait, an ownership check
 * travels with the read and is repeated before results are used.
 */
#include "services/permissions/game_guest_permission_service.h"

#include "services/accounts/account_session.h"
#include "services/accounts/accounts_backend.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "utils/trimmed_text.h"

#include <supabase/errors.h>

#include <algorithm>

namespace quorvel {

namespace {

const QString kGuestTag = QStringLiteral("GuestPermission");

// A non-object, a missing key and a non-boolean value such as 1 or "true" all read as false, so
// malformed rows grant nothing.
bool grantedField(const Json &object, const char *key) {
    const Json *value = object.is_object() ? json::find(object, key) : nullptr;
    return value && value->is_boolean() && value->get<bool>();
}

// The radio keys read as not granted, whatever a code's stored map or an older snapshot says: the
// backend grants no guest anything for them. Every other key is the rulebook's to decide, as the
// backend decides it (a guest's "stadium_edit" checks in, "position_qr_checkin" sees check-ins).
GuestPermissionMap withoutUngrantedKeys(GuestPermissionMap map) {
    for (const char *key : {"radio_create", "radio_edit", "radio_manage"}) {
        // Overwrites just the keys already present, so the map gains no entries; an absent key
        // reads as not granted anyway.
        if (map.contains(QLatin1String(key))) {
            map.insert(QLatin1String(key), false);
        }
    }
    return map;
}

// Only the boolean true grants; any other value of a key reads as not granted.
GuestPermissionMap guestMapOf(const Json &object) {
    // Expects a JSON object, which resolve checks beforehand. Refused keys stay in the map as
    // false: {"a": true, "b": 1} becomes a = true, b = false. An empty object gives an empty map,
    // which is still a map and not "none".
    GuestPermissionMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        map.insert(QString::fromStdString(it.key()), it.value().is_boolean() && it.value().get<bool>());
    }
    return withoutUngrantedKeys(std::move(map));
}

} // namespace

// None, an empty map and a map holding nothing but false values all give false.
bool grantsAnyGuestAccess(const std::optional<GuestPermissionMap> &map) {
    return map && std::any_of(map->cbegin(), map->cend(), [](bool granted) { return granted; });
}

bool guestGrants(const std::optional<GuestPermissionMap> &map, const QString &key) {
    return map && map->value(key, false);
}

// The id goes through the same trimming as the stored "auth_user_id", so that the two can be
// compared directly.
std::optional<QString> AccountsGuestPermissionBackend::currentUserId() const {
    const std::optional<supabase::Session> session = _backend.currentSession();
    return session ? trimmedOrNone(session->userId()) : std::nullopt;
}

std::optional<QString> AccountsGuestPermissionBackend::accessToken() const {
    const std::optional<supabase::Session> session = _backend.currentSession();
    return session ? std::optional<QString>(session->accessToken) : std::nullopt;
}

QCoro::Task<Json> AccountsGuestPermissionBackend::rpc(QString name, Json params) {
    auto calling = _backend.rpc(name, params);
    co_return co_await calling;
}

QCoro::Task<Json> AccountsGuestPermissionBackend::guestAccessRows(QString gameId, QString memberId) {
    // Filters by game and member alone. The deletion mark and both active flags come back as
    // columns, and readRemote judges them.
    auto reading = _backend.select(QStringLiteral("game_guest_access"),
                                   QStringLiteral("is_active,sync_deleted_at,game_invite_codes(is_active,permissions)"),
                                   {RowFilter{QStringLiteral("game_id"), RowFilter::Op::eq, Json(gameId)},
                                    RowFilter{QStringLiteral("member_id"), RowFilter::Op::eq, Json(memberId)}},
                                   2);
    co_return co_await reading;
}

// Backend, preferences, session and snapshots must be non-null and outlive the service, which
// keeps references to them. A null clock falls back to the system clock. The callbacks may be
// empty: reads then count as allowed, no sign-in as required, and no media is cleared.
GameGuestPermissionService::GameGuestPermissionService(Dependencies deps)
    : _backend(*deps.backend), _preferences(*deps.preferences), _session(*deps.session), _snapshots(*deps.snapshots),
      _clock(deps.clock ? *deps.clock : Clock::system()), _readsAllowed(std::move(deps.readsAllowed)),
      _authenticationRequired(std::move(deps.authenticationRequired)), _clearGameMedia(std::move(deps.clearGameMedia)) {
}

void GameGuestPermissionService::invalidatePendingReads(const QString &authUserId, const QString &memberId,
                                                        const QString &gameId) {
    // The key must be built exactly like readKey in getGuestPermissions. Raising the number makes
    // the ownership check of running reads fail and also changes the flight key, so the next call
    // starts a fresh read: after "u/m/g/0" comes "u/m/g/1".
    ++_readGenerations[authUserId + QLatin1Char('/') + memberId + QLatin1Char('/') + gameId];
}

bool GameGuestPermissionService::isTransient(std::exception_ptr error) {
    try {
        // Decides between two very different outcomes in resolve: a transient failure leaves the
        // stored map in place and answers from it, while another failure counts as no access and
        // removes it.
        std::rethrow_exception(rootCause(error));
    } catch (const supabase::TransportException &) {
        return true; // a time-out or no connection
    } catch (const supabase::BackendException &e) {
        static const QStringList transientCodes{QStringLiteral("500"),      QStringLiteral("502"),
                                                QStringLiteral("503"),      QStringLiteral("504"),
                                                QStringLiteral("PGRST000"), QStringLiteral("PGRST001"),
                                                QStringLiteral("PGRST002"), QStringLiteral("57014")};
        // The code takes precedence over the HTTP status: an unlisted code such as "42501" is
        // final even with status 503, whereas an empty code with status 503 is transient.
        if (transientCodes.contains(e.code())) {
            return true;
        }
        // A gateway in front that answered without a body of its own.
        return e.code().isEmpty() && transientCodes.contains(QString::number(e.httpStatus()));
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::optional<GuestPermissionMap>> GameGuestPermissionService::getGuestPermissions(QString memberId,
                                                                                               QString gameId) {
    const std::optional<QString> current = trimmedOrNone(_backend.currentUserId());
    const std::optional<QString> token = _backend.accessToken();
    // Both lambdas read the stored value anew on each call, which lets the ownership check below
    // notice a change of account or member during a wait.
    const auto storedUser = [this] { return trimmedOrNone(_preferences.getString(QStringLiteral("auth_user_id"))); };
    const auto storedMember = [this] { return _session.member().storedMemberId(); };
    if (memberId.trimmed().isEmpty() || gameId.trimmed().isEmpty() || storedMember() != memberId || !storedUser()) {
        co_return std::nullopt;
    }
    // A session of another user than the stored one gets nothing. Having no session at all passes
    // here, because the snapshot can still answer when backend reads are not allowed.
    if (current && current != storedUser()) {
        co_return std::nullopt;
    }
    // Only private accounts are guests of other clubs' games. A club member has no guest access to
    // ask for, and the backend's empty answer for one would read as an access that ended.
    if (_preferences.getString(QStringLiteral("account_type")) != QStringLiteral("private")) {
        co_return std::nullopt;
    }
    const QString user = current.value_or(*storedUser());
    const QString readKey = user + QLatin1Char('/') + memberId + QLatin1Char('/') + gameId;
    // A key that was never invalidated reads as generation 0.
    const quint64 generation = _readGenerations.value(readKey);
    // The read belongs to this member, account and session: any change abandons it.
    const Owned owned = [this, readKey, generation, memberId, user, current, token, storedUser, storedMember] {
        // The token is compared too, so a token replaced during the read makes the answer none
        // even if the user stayed the same.
        return _readGenerations.value(readKey) == generation && storedMember() == memberId && storedUser() == user &&
               trimmedOrNone(_backend.currentUserId()) == current && _backend.accessToken() == token;
    };
    // Stands before the store branch, so a session that needs a new sign-in gets no stored rights
    // either.
    if (_authenticationRequired && _authenticationRequired()) {
        co_return std::nullopt;
    }
    if (_readsAllowed && !_readsAllowed()) {
        auto reading = fromStore(memberId, gameId, user, owned);
        co_return co_await reading;
    }
    // Asking the backend takes a session user; without one the answer is none, with no fallback to
    // the snapshot.
    if (!current) {
        co_return std::nullopt;
    }
    const QString flightKey = readKey + QLatin1Char('/') + QString::number(generation);
    if (const auto it = _inFlight.find(flightKey); it != _inFlight.end()) {
        // Takes its own copy of the task before waiting, since the caller that started the flight
        // may erase the map entry meanwhile.
        const SharedTask<std::optional<GuestPermissionMap>> joined = it->second.task;
        auto joining = joined.result();
        co_return co_await joining;
    }
    const quint64 id = ++_flightCount;
    const SharedTask<std::optional<GuestPermissionMap>> flight(resolve(memberId, gameId, user, owned), kGuestTag);
    _inFlight.insert_or_assign(flightKey, Flight{id, flight});
    std::optional<GuestPermissionMap> result;
    std::exception_ptr failure;
    try {
        auto waiting = flight.result();
        result = co_await waiting;
    } catch (...) {
        // The failure is held back until the entry is erased; otherwise a failed flight would stay
        // in the map and later calls with the same key would join it.
        failure = std::current_exception();
    }
    // Looks the entry up again because the map may have changed during the wait, and compares the
    // id so that a caller removes no flight but its own.
    if (const auto it = _inFlight.find(flightKey); it != _inFlight.end() && it->second.id == id) {
        _inFlight.erase(it);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<std::optional<GuestPermissionMap>> GameGuestPermissionService::fromStore(QString memberId, QString gameId,
                                                                                     QString userId, Owned owned) {
    // Checked again although getGuestPermissions did so, because resolve comes here after waiting
    // for the backend.
    if (!owned() || (_authenticationRequired && _authenticationRequired())) {
        co_return std::nullopt;
    }
    auto reading = _snapshots.getGuestPermissions(userId, gameId, memberId);
    const std::optional<GuestPermissionMap> map = co_await reading;
    if (!owned() || !map) {
        co_return std::nullopt;
    }
    co_return withoutUngrantedKeys(*map);
}

QCoro::Task<Json> GameGuestPermissionService::readRemote(QString memberId, QString gameId) {
    try {
        auto calling = _backend.rpc(QStringLiteral("get_game_guest_permissions"),
                                    Json{{"p_member_id", memberId}, {"p_game_id", gameId}});
        co_return co_await calling;
    } catch (const supabase::BackendException &e) {
        // Both codes say that the procedure does not exist: PGRST202 from PostgREST, 42883 from
        // PostgreSQL. Other errors go on to resolve, which classifies them. The fallback follows
        // the catch block because C++ forbids co_await inside a handler.
        if (e.code() != QLatin1String("PGRST202") && e.code() != QLatin1String("42883")) {
            throw;
        }
    }
    // An older backend: the access row and its invite code decide.
    auto reading = _backend.guestAccessRows(gameId, memberId);
    const Json rows = co_await reading;
    if (rows.is_array()) {
        // The first row that is an object and not marked deleted decides, and later rows are not
        // consulted. For a deleted, an inactive and an active row in that order, the inactive one
        // yields null, meaning no access.
        for (const Json &row : rows) {
            if (!row.is_object()) {
                continue;
            }
            if (const Json *deleted = json::find(row, "sync_deleted_at"); deleted && !deleted->is_null()) {
                continue;
            }
            const Json *code = json::find(row, "game_invite_codes");
            if (grantedField(row, "is_active") && code && code->is_object() && grantedField(*code, "is_active")) {
                const Json *permissions = json::find(*code, "permissions");
                co_return permissions ? *permissions : Json(nullptr);
            }
            co_return Json(nullptr);
        }
    }
    co_return Json(nullptr);
}

QCoro::Task<std::optional<GuestPermissionMap>> GameGuestPermissionService::resolve(QString memberId, QString gameId,
                                                                                   QString userId, Owned owned) {
    std::optional<GuestPermissionMap> map;
    bool transient = false;
    try {
        // The two-second limit spans the whole of readRemote, so the procedure call and the
        // fallback query share it.
        auto reading = withTimeLimit<Json>(readRemote(memberId, gameId), kRemoteLimit, _clock, kGuestTag);
        const Json answer = co_await reading;
        // A null or other non-object answer leaves the map unset and is handled as no access. An
        // empty object sets an empty map, which is saved rather than removed.
        if (answer.is_object()) {
            map = guestMapOf(answer);
        }
    } catch (...) {
        transient = isTransient(std::current_exception());
        if (!transient) {
            appLog(QStringLiteral("[%1] Guest permissions refused; treating as no access: %2")
                       .arg(kGuestTag, errorText(std::current_exception())));
        }
    }
    // Waits here rather than in the handler, where co_await is not allowed. Nothing is written on
    // this path, so the last known rights survive an outage.
    if (transient) {
        auto reading = fromStore(memberId, gameId, userId, owned);
        co_return co_await reading;
    }
    // The member or session may have changed while the backend was asked; the answer then belongs
    // to someone no longer active and must not touch the store.
    if (!owned()) {
        co_return std::nullopt;
    }
    if (!map) {
        auto removing = _snapshots.removeGuestPermissions(userId, gameId, memberId, owned);
        // Only an access known on this device ends here: a private account's own game has no map.
        const bool ended = co_await removing;
        if (ended && owned() && _clearGameMedia) {
            // Turns a cleanup failure into a value that is merely logged, so it cannot change the
            // answer that access is gone.
            auto watched = caughtFailure([this, gameId] { return _clearGameMedia(gameId); });
            const std::exception_ptr cleanupFailure = co_await watched;
            if (cleanupFailure) {
                appLog(QStringLiteral("[%1] Media cache cleanup failed: %2").arg(kGuestTag, errorText(cleanupFailure)));
            }
        }
    } else {
        // A failed save is not caught here; it reaches the waiting callers through the shared
        // flight.
        auto saving = _snapshots.saveGuestPermissions(userId, gameId, memberId, *map, owned);
        co_await saving;
    }
    // Checked once more because storing also waits: a read that lost its owner meanwhile delivers
    // none.
    co_return owned() ? map : std::nullopt;
}

} // namespace quorvel
