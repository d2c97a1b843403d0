/*
 * Sends, answers and lists invitations of private members to a game, and resolves a typed
 * identifier to the account to invite. Sending and answering require a connection; resolving and
 * listing do not check for one. A refusal by the backend is thrown when sending or resolving, but
 * returned with success false when answering. Both lists read through listRemote, which has a
 * fallback for a backend without the list procedures, and only the member's list passes through
 * the read cache.
 */
#include "services/planning/game_member_invitation_service.h"

#include "models/member.h"
#include "services/accounts/auth_facade.h"
#include "services/core/service_errors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

namespace quorvel {

using namespace guest_access;

// The backend must be set and outlive the service; without a clock the system's is used.
GameMemberInvitationService::GameMemberInvitationService(Dependencies deps)
    : _backend(*deps.backend), _lists(std::move(deps.lists)), _online(std::move(deps.online)),
      _clock(deps.clock ? *deps.clock : Clock::system()) {}

void GameMemberInvitationService::requireOnline() const {
    // As with the invite codes, a missing callback counts as offline.
    if (!_online || !_online()) {
        throw StateError(kOfflineMessage, kOfflineCode);
    }
}

// Text with an "@" is taken as an address and only trimmed. Anything else must pass as a member
// number; none from there makes resolveTarget stop with the hint before it calls the backend.
std::optional<QString> GameMemberInvitationService::normalizeIdentifier(const QString &identifier) {
    const QString trimmed = identifier.trimmed();
    if (trimmed.contains(QLatin1Char('@'))) {
        return trimmed;
    }
    return Member::normalizePrivateMemberNumberSuffix(trimmed);
}

// A reply that is no list gives an empty result, and elements that are no objects are skipped, so
// one odd row does not cost the others.
std::vector<GameMemberInvitation> GameMemberInvitationService::parseRows(const Json &reply) {
    std::vector<GameMemberInvitation> out;
    if (!reply.is_array()) {
        return out;
    }
    for (const Json &row : reply) {
        if (row.is_object()) {
            out.push_back(GameMemberInvitation::fromJson(row));
        }
    }
    return out;
}

QCoro::Task<QString> GameMemberInvitationService::sendInvitation(QString gameId, QString gameName,
                                                                 QString invitedMemberId,
                                                                 std::optional<QString> message,
                                                                 GuestPermissions permissions) {
    requireOnline();
    const Json params = {{"p_game_id", gameId.toStdString()},
                         {"p_invited_member_id", invitedMemberId.toStdString()},
                         {"p_permissions", permissionsJson(permissions)},
                         {"p_message", message ? Json(message->toStdString()) : Json(nullptr)},
                         {"p_expires_at", nullptr}};
    auto calling = awaitAccessConfirmation(_backend.rpc(QStringLiteral("send_game_member_invitation"), params), _clock);
    const Json result = resultMap(co_await calling);
    // The caller gets only an id on success, so a refusal has to be thrown; it carries the
    // backend's message when there is one.
    if (!succeeded(result)) {
        throw AppException(optionalText(result, "message").value_or(QStringLiteral("Invitation could not be sent.")),
                           kRefusedCode);
    }
    // Stored on the backend already; an id that is no text still fails the call.
    const std::optional<QString> invitationId = optionalText(result, "invitation_id");
    if (!invitationId) {
        throw JsonTypeError(QStringLiteral("\"invitation_id\" is missing"));
    }
    const QString organizationId = optionalText(result, "organization_id").value_or(QString());
    // The push needs the organization. Without one the invitation still stands and its id is
    // returned, just without a push.
    if (!organizationId.isEmpty()) {
        // Not awaited, so the id is returned without waiting for the push, which the time limit
        // keeps from running on indefinitely.
        fireAndForget(withTimeLimit<void>(_backend.notifyGameInvitation(gameId, gameName, *invitationId,
                                                                        invitedMemberId, organizationId),
                                          kPushLimit, _clock, QStringLiteral("GameInvitationPush")),
                      QStringLiteral("GameMemberInvitation"), QStringLiteral("invitation push"));
    }
    co_return *invitationId;
}

QCoro::Task<GameInviteTarget> GameMemberInvitationService::resolveTarget(QString gameId, QString identifier) {
    const std::optional<QString> normalized = normalizeIdentifier(identifier);
    if (!normalized) {
        throw AppException(kIdentifierHint, kIdentifierCode);
    }
    auto calling = _backend.rpc(QStringLiteral("resolve_private_game_invite_target"),
                                {{"p_game_id", gameId.toStdString()}, {"p_identifier", normalized->toStdString()}});
    const Json result = resultMap(co_await calling);
    if (!succeeded(result)) {
        throw AppException(optionalText(result, "message").value_or(QStringLiteral("Private account not found.")),
                           kRefusedCode);
    }
    co_return GameInviteTarget::fromJson(result);
}

// A refusal comes back as an answer with success false, but being offline or a failing call is
// thrown, unlike redeeming an invite code, where those become an answer too.
QCoro::Task<GameInvitationAnswer> GameMemberInvitationService::respond(bool accept, QString invitationId) {
    requireOnline();
    // Captured before the request and run only on success. No member id is known here, hence none
    // is passed.
    const auto invalidate = _lists.captureInvalidation(std::nullopt);
    auto calling =
        awaitAccessConfirmation(_backend.rpc(QStringLiteral("respond_game_member_invitation"),
                                             {{"p_invitation_id", invitationId.toStdString()}, {"p_accept", accept}}),
                                _clock);
    const Json result = resultMap(co_await calling);
    const bool success = succeeded(result);
    const QString message = optionalText(result, "message").value_or(QStringLiteral("Unknown error."));
    const std::optional<QString> gameId = optionalText(result, "game_id");
    if (success) {
        auto invalidating = invalidate();
        co_await invalidating;
    }
    co_return GameInvitationAnswer{gameId, message, success};
}

QCoro::Task<Json> GameMemberInvitationService::listRemote(QString procedure, QString parameter, QString column,
                                                          QString value) {
    bool missing = false;
    try {
        auto calling = _backend.rpc(procedure, {{parameter.toStdString(), value.toStdString()}});
        // Awaited inside the try block: returning the task unawaited would let its failure escape
        // the handler below.
        co_return co_await calling;
    } catch (...) {
        const QString code = backendCode(std::current_exception());
        // PGRST202 is PostgREST's code for a function it cannot find, 42883 PostgreSQL's for an
        // undefined function. Only these lead to the fallback; a refused permission or a lost
        // connection is passed on, not hidden behind a second read.
        if (code != QLatin1String("PGRST202") && code != QLatin1String("42883")) {
            throw;
        }
        // C++ does not allow co_await inside a handler, so the fallback has to wait until the
        // handler has been left.
        missing = true;
    }
    Q_ASSERT(missing);
    // Reads the invitations directly, selected by the column that matches the procedure's
    // parameter.
    auto reading = _backend.invitationRows(column, value);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameMemberInvitation>> GameMemberInvitationService::listForMember(QString memberId) {
    // The lambda is no coroutine and listRemote takes its texts by value, so the read does not
    // depend on the lambda staying alive. It does use the backend through this service, which must
    // exist until the read ends.
    auto loading = _lists.load(QStringLiteral("invitations"), memberId, [this, memberId]() {
        return listRemote(QStringLiteral("list_my_game_member_invitations"), QStringLiteral("p_member_id"),
                          QStringLiteral("invited_member_id"), memberId);
    });
    const std::vector<Json> rows = co_await loading;
    std::vector<GameMemberInvitation> out;
    for (const Json &row : rows) {
        if (row.is_object()) {
            out.push_back(GameMemberInvitation::fromJson(row));
        }
    }
    co_return out;
}

// Asks the backend on each call, without the cache that listForMember uses, so no invalidation is
// needed for this list.
QCoro::Task<std::vector<GameMemberInvitation>> GameMemberInvitationService::listForGame(QString gameId) {
    auto reading = listRemote(QStringLiteral("list_game_member_invitations"), QStringLiteral("p_game_id"),
                              QStringLiteral("game_id"), gameId);
    const Json reply = co_await reading;
    co_return parseRows(reply);
}

} // namespace quorvel
