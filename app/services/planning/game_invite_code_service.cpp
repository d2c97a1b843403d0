/*
 * Manages a game's invite codes and the guest access they give, turning replies of the backend
 * into models or answers. The staff's code methods let failures through as exceptions, while
 * redeeming, leaving and revoking catch them and answer with success false. Changes check the
 * connection first. Those that affect a private account's lists capture an invalidation before the
 * call and run it only after a confirmed success. Creating or updating a code also stores its
 * permissions under the signed-in user, from where lastUsedPermissions reads them back.
 */
#include "services/planning/game_invite_code_service.h"

#include "platform/preferences_store.h"
#include "services/accounts/auth_facade.h"
#include "services/core/service_errors.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/permissions/permission_snapshot_service.h"
#include "services/planning/game_invite_code_format.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"

#include <supabase/errors.h>

#include <QDateTime>

namespace quorvel {

namespace guest_access {

// A null or a list thus reads as a result without success and without a message, so callers end up
// with their default texts instead of failing on the shape.
Json resultMap(const Json &reply) {
    return reply.is_object() ? reply : Json::object();
}

bool succeeded(const Json &result) {
    const Json *value = json::find(result, "success");
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<QString> optionalText(const Json &result, const char *key) {
    const Json *value = json::find(result, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw JsonTypeError(QStringLiteral("\"%1\" is %2, not text").arg(QLatin1String(key), json::kindName(*value)));
    }
    return QString::fromStdString(value->get<std::string>());
}

Json permissionsJson(const GuestPermissions &permissions) {
    Json out = Json::object();
    for (auto it = permissions.cbegin(); it != permissions.cend(); ++it) {
        out[it.key().toStdString()] = it.value();
    }
    return out;
}

QString backendCode(std::exception_ptr error) {
    try {
        // The root cause is rethrown, not the error itself, because a wrapper around a
        // BackendException would miss the first handler and lose its code.
        std::rethrow_exception(rootCause(error));
    } catch (const supabase::BackendException &e) {
        return e.code();
    } catch (...) {
        return {};
    }
}

} // namespace guest_access

namespace {

const QString kInviteTag = QStringLiteral("[GameInviteCode]");

// Lenient reading: a reply that is no list gives no entries, and elements that are no objects are
// dropped.
std::vector<Json> objectsOf(const Json &reply) {
    std::vector<Json> out;
    if (!reply.is_array()) {
        return out;
    }
    for (const Json &row : reply) {
        if (row.is_object()) {
            out.push_back(row);
        }
    }
    return out;
}

} // namespace

using namespace guest_access;

// The backend and the preferences are dereferenced here, so both must be set and must outlive the
// service. The permission service, the snapshots and the media clearing may be left out, as
// accessChange tests each before use.
GameInviteCodeService::GameInviteCodeService(Dependencies deps)
    : _backend(*deps.backend), _preferences(*deps.preferences), _lists(std::move(deps.lists)),
      _online(std::move(deps.online)), _guestPermissions(deps.guestPermissions), _snapshots(deps.snapshots),
      _clearGameMedia(std::move(deps.clearGameMedia)), _clock(deps.clock ? *deps.clock : Clock::system()),
      _generateCode(deps.generateCode ? std::move(deps.generateCode)
                                      : std::function<QString()>(&AccessCodeUtils::generateGameInviteCode)) {}

void GameInviteCodeService::requireOnline() const {
    // A missing callback counts as offline, so a service built without one refuses every change.
    if (!_online || !_online()) {
        throw StateError(kOfflineMessage, kOfflineCode);
    }
}

// "abcdefgh" and "abcd efgh" both become "abcd-efgh". Six characters such as "abc-def" cannot be
// regrouped and are sent as "abc-def", which leaves the verdict on a wrong length to the backend.
QString GameInviteCodeService::redemptionCode(const QString &typed) {
    return AccessCodeUtils::groupedFromCompact(typed, AccessCodeUtils::kGroupLength, AccessCodeUtils::kGameInviteGroups)
        .value_or(AccessCodeUtils::normalizeTyped(typed));
}

QCoro::Task<std::vector<GameInviteCode>> GameInviteCodeService::listForGame(QString gameId) {
    auto reading = _backend.inviteCodesOfGame(gameId);
    const Json rows = co_await reading;
    // Strict on purpose of the count in create: a malformed reply read as an empty list would look
    // like a game without codes and let the limit pass.
    if (!rows.is_array()) {
        throw JsonTypeError(QStringLiteral("invite codes are %1, not a list").arg(json::kindName(rows)));
    }
    std::vector<GameInviteCode> codes;
    for (const Json &row : rows) {
        codes.push_back(GameInviteCode::fromJson(row));
    }
    co_return codes;
}

QCoro::Task<GameInviteCode> GameInviteCodeService::create(QString gameId, qint64 maxUses,
                                                          GuestPermissions permissions) {
    requireOnline();
    auto counting = listForGame(gameId);
    const std::vector<GameInviteCode> existing = co_await counting;
    // Every row returned counts, whether the code is active or not. With two codes a third may be
    // created; with three the call ends before anything is inserted.
    if (existing.size() >= kMaxCodesPerGame) {
        throw AppException(kLimitMessage, kLimitCode);
    }
    QString lastFailure;
    for (int attempt = 0; attempt < kCodeAttempts; ++attempt) {
        const Json values = {{"game_id", gameId.toStdString()},
                             {"code", _generateCode().toStdString()},
                             {"max_uses", maxUses},
                             {"permissions", permissionsJson(permissions)}};
        // The failure comes back as a value next to the row, so the loop can inspect it and go on.
        // The lambda refers to values, which lives until the end of this pass and therefore past
        // the await.
        auto watched = caughtResult<Json>([this, &values] { return _backend.insertInviteCode(values); });
        const auto [row, failure] = co_await watched;
        if (!failure) {
            // Remembered only once the insert has succeeded, so a refused code leaves the earlier
            // selection in place.
            rememberLastPermissions(permissions);
            co_return GameInviteCode::fromJson(row);
        }
        // Only a code that is taken already is drawn anew (unique violation); any other failure ends here.
        if (backendCode(failure) != QLatin1String("23505")) {
            std::rethrow_exception(failure);
        }
        lastFailure = errorText(failure);
    }
    // Reached only when all five drawn codes were taken; the text of the last violation is
    // appended to the message.
    throw AppException(kNotUniqueMessage + lastFailure, kNotUniqueCode);
}

QCoro::Task<void> GameInviteCodeService::update(QString codeId, bool isActive, qint64 maxUses,
                                                GuestPermissions permissions) {
    requireOnline();
    // The time in UTC with its zone: the column is a moment, not a wall-clock text.
    const Json values = {{"max_uses", maxUses},
                         {"permissions", permissionsJson(permissions)},
                         {"is_active", isActive},
                         {"updated_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()}};
    auto updating = _backend.updateInviteCode(codeId, values);
    co_await updating;
    // Runs after the await, so an update that throws does not change the remembered selection.
    rememberLastPermissions(permissions);
}

QCoro::Task<void> GameInviteCodeService::delete_(QString codeId) {
    requireOnline();
    auto deleting = _backend.deleteInviteCode(codeId);
    co_await deleting;
}

// The whole body sits in the try block, so being offline, a backend failure or a field of the
// wrong kind reaches the caller as a message beginning with "Error: ". A refusal by the backend
// keeps the backend's own message.
QCoro::Task<GameInviteRedemption> GameInviteCodeService::redeem(QString typedCode, QString memberId) {
    try {
        requireOnline();
        // Captured before the request, so that the invalidation is tied to the state before the
        // change and not to whatever holds once the answer arrives.
        const auto invalidate = _lists.captureInvalidation(memberId);
        const Json params = {{"p_code", redemptionCode(typedCode).toStdString()},
                             {"p_member_id", memberId.toStdString()}};
        auto calling = awaitAccessConfirmation(_backend.rpc(QStringLiteral("redeem_game_invite_code"), params), _clock);
        const Json result = resultMap(co_await calling);
        const bool success = succeeded(result);
        const QString message = optionalText(result, "message")
                                    .value_or(success ? QStringLiteral("Joined.") : QStringLiteral("Unknown error."));
        const std::optional<QString> gameId = optionalText(result, "game_id");
        if (success) {
            // Awaited before answering, so the caller gets a success only after the invalidation
            // has finished.
            auto invalidating = invalidate();
            co_await invalidating;
        }
        co_return GameInviteRedemption{gameId, message, success};
    } catch (...) {
        co_return GameInviteRedemption{std::nullopt, QStringLiteral("Error: ") + errorText(std::current_exception()),
                                       false};
    }
}

QCoro::Task<std::vector<Game>> GameInviteCodeService::listJoinedGames(QString memberId) {
    GuestAccessBackend *backend = &_backend;
    // Not a coroutine: the read may outlive the cache's wait, so it keeps nothing of this lambda.
    auto loading = _lists.load(QStringLiteral("games"), memberId,
                               [backend, memberId] { return backend->joinedGameRows(memberId); });
    const std::vector<Json> rows = co_await loading;
    std::vector<Game> games;
    for (const Json &row : rows) {
        // Each row carries its game as a nested object under "games". Rows where that is absent,
        // null or of another kind are skipped, so the result can be shorter than the list of rows.
        const Json *game = row.is_object() ? json::find(row, "games") : nullptr;
        if (game && game->is_object()) {
            games.push_back(Game::fromJson(*game));
        }
    }
    co_return games;
}

// Shared path of leaving and revoking, which differ in the procedure, the default success text and
// whether local data of the game is cleaned up.
QCoro::Task<GameGuestAccessResult> GameInviteCodeService::accessChange(QString procedure, QString gameId,
                                                                       QString memberId, QString successMessage,
                                                                       bool cleanUp) {
    try {
        requireOnline();
        // Read before the request, since the signed-in account could change while the call is
        // pending; the cleanup below must concern the account that started it.
        const std::optional<QString> authUserId = _backend.currentUserId();
        const auto invalidate = _lists.captureInvalidation(memberId);
        const Json params = {{"p_game_id", gameId.toStdString()}, {"p_member_id", memberId.toStdString()}};
        auto calling = awaitAccessConfirmation(_backend.rpc(procedure, params), _clock);
        const Json result = resultMap(co_await calling);
        const bool success = succeeded(result);
        const QString message =
            optionalText(result, "message").value_or(success ? successMessage : QStringLiteral("Unknown error."));
        if (success && cleanUp && authUserId) {
            if (_guestPermissions) {
                // Called without a suspension since the backend's answer was received, so it comes
                // before the awaited removal of the stored permissions.
                _guestPermissions->invalidatePendingReads(*authUserId, memberId, gameId);
            }
            // Starts as false without a snapshot service, so the log line below covers both a
            // missing service and a failed removal.
            bool permissionsRemoved = _snapshots != nullptr;
            if (_snapshots) {
                try {
                    auto removing = _snapshots->removeGuestPermissions(authUserId, gameId, memberId);
                    co_await removing;
                } catch (...) {
                    // Swallowed, because the backend has already ended the access: a failing local
                    // cleanup must not turn the answer into a failure or keep the media clearing
                    // and the invalidation from running.
                    permissionsRemoved = false;
                }
            }
            if (!permissionsRemoved) {
                appLog(kInviteTag + QStringLiteral(" Local guest permission cleanup unavailable."));
            }
            if (_clearGameMedia) {
                QString mediaFailure;
                try {
                    auto clearing = _clearGameMedia(gameId);
                    co_await clearing;
                } catch (...) {
                    mediaFailure = errorText(std::current_exception());
                }
                // Null means that nothing was thrown. Testing for null and not for empty still
                // logs a failure whose text is empty but not null.
                if (!mediaFailure.isNull()) {
                    appLog(kInviteTag + QStringLiteral(" Media cache cleanup failed: ") + mediaFailure);
                }
            }
        }
        if (success) {
            // Runs for leaving and revoking alike, after the optional cleanup.
            auto invalidating = invalidate();
            co_await invalidating;
        }
        co_return GameGuestAccessResult{message, success};
    } catch (...) {
        co_return GameGuestAccessResult{QStringLiteral("Error: ") + errorText(std::current_exception()), false};
    }
}

QCoro::Task<GameGuestAccessResult> GameInviteCodeService::leaveJoinedGame(QString gameId, QString memberId) {
    // Cleans up locally, as it pairs the signed-in user with the member who leaves. Revoking
    // passes false, because there the member is a guest of the game and not the one acting.
    auto leaving = accessChange(QStringLiteral("leave_game_guest_access"), gameId, memberId,
                                QStringLiteral("Game removed."), true);
    co_return co_await leaving;
}

QCoro::Task<GameGuestAccessResult> GameInviteCodeService::revokeGuestAccess(QString gameId, QString memberId) {
    auto revoking = accessChange(QStringLiteral("revoke_game_guest_access"), gameId, memberId,
                                 QStringLiteral("Access removed."), false);
    co_return co_await revoking;
}

QCoro::Task<std::vector<GameGuestAccessEntry>> GameInviteCodeService::listGuestAccessForGame(QString gameId) {
    auto calling = _backend.rpc(QStringLiteral("list_game_guest_accesses"), {{"p_game_id", gameId.toStdString()}});
    // Goes through objectsOf, so unlike listForGame a reply that is no list gives an empty result
    // and no exception.
    const Json reply = co_await calling;
    std::vector<GameGuestAccessEntry> entries;
    for (const Json &row : objectsOf(reply)) {
        entries.push_back(GameGuestAccessEntry::fromJson(row));
    }
    co_return entries;
}

// The key ends in the user id, so accounts sharing a device keep separate selections: user "u1"
// gets "last_invite_code_permissions_u1". Without a user nothing is stored. A failed write is only
// logged, because the code itself is already saved on the backend.
void GameInviteCodeService::rememberLastPermissions(const GuestPermissions &permissions) {
    const std::optional<QString> user = _backend.currentUserId();
    if (!user || user->isEmpty()) {
        return;
    }
    if (!_preferences.setString(kLastPermissionsKey + QLatin1Char('_') + *user,
                                json::dumpString(permissionsJson(permissions)))) {
        appLog(kInviteTag + QStringLiteral(" Could not remember permission selection."));
    }
}

// Must build the same key as rememberLastPermissions. No user, no stored text, broken JSON and
// JSON that is no object all give an empty selection, so callers need no error handling.
GuestPermissions GameInviteCodeService::lastUsedPermissions() const {
    const std::optional<QString> user = _backend.currentUserId();
    if (!user || user->isEmpty()) {
        return {};
    }
    const std::optional<QString> stored = _preferences.getString(kLastPermissionsKey + QLatin1Char('_') + *user);
    if (!stored) {
        return {};
    }
    const std::optional<Json> decoded = json::tryParse(stored->toUtf8());
    if (!decoded || !decoded->is_object()) {
        return {};
    }
    GuestPermissions permissions;
    for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        // Only the boolean true grants: a stored {"a": true, "b": 1} gives a as true and b as
        // false, with b still present in the map.
        permissions.insert(QString::fromStdString(it.key()), it.value().is_boolean() && it.value().get<bool>());
    }
    return permissions;
}

} // namespace quorvel
