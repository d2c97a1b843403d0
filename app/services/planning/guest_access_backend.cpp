/*
 * Translates each call for invite codes, joined games and invitations into one request through the
 * gateway. Reads build a PostgREST query with its filters and order on the server, then hand the
 * raw JSON of the reply back unparsed. Updates and deletes run through a verification step that is
 * given the row's id and a label for the action. Nothing is cached or caught here, so a failed
 * request surfaces at the caller's co_await.
 */
#include "services/planning/guest_access_backend.h"

#include "services/supabase/postgrest_answer.h"
#include "services/supabase/supabase_service.h"
#include "services/sync/notification_push_service.h"

#include <supabase/client.h>

namespace quorvel {

namespace {

const QString kGuestCodes = QStringLiteral("game_invite_codes");

} // namespace

std::optional<QString> SupabaseGuestAccessBackend::currentUserId() const {
    return _gateway.currentAuthUserId();
}

QCoro::Task<Json> SupabaseGuestAccessBackend::rpc(QString name, Json params) {
    auto reading = answerOf(_gateway.client().rpc(name, params));
    co_return co_await reading;
}

// The two trailing false arguments mean descending and nulls last: codes of May, March and no time
// come back in that order. Rows with sync_deleted_at set are soft-deleted and must stay filtered
// out.
QCoro::Task<Json> SupabaseGuestAccessBackend::inviteCodesOfGame(QString gameId) {
    auto query = _gateway.rest()
                     .from(kGuestCodes)
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("game_id"), gameId)
                     .eq(QStringLiteral("is_direct_invitation"), false)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("created_at"), false, false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseGuestAccessBackend::insertInviteCode(Json values) {
    // PostgREST returns the inserted row only because of select, and single turns the one-element
    // array into a plain object, which callers can read without indexing.
    auto query = _gateway.rest().from(kGuestCodes).insert(values).select(QStringLiteral("*")).single();
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<void> SupabaseGuestAccessBackend::updateInviteCode(QString id, Json values) {
    auto query = _gateway.rest().from(kGuestCodes).update(values).eq(QStringLiteral("id"), id);
    // An update whose filter matches no row is no error for PostgREST, so without this check a
    // vanished code would look saved.
    auto updating = verifiedUpdate(query, QStringLiteral("Save invite code"), id);
    co_await updating;
}

QCoro::Task<void> SupabaseGuestAccessBackend::deleteInviteCode(QString id) {
    auto query = _gateway.rest().from(kGuestCodes).delete_().eq(QStringLiteral("id"), id);
    auto deleting = _gateway.verifiedDelete(query, kGuestCodes, id, QStringLiteral("Delete invite code"));
    co_await deleting;
}

// The filter on the embedded code's is_active drops the whole access row only because
// kJoinedGamesSelect joins with !inner. With a plain embed PostgREST would keep the row and merely
// blank the code, so an access through a deactivated code would still be listed.
QCoro::Task<Json> SupabaseGuestAccessBackend::joinedGameRows(QString memberId) {
    auto query = _gateway.rest()
                     .from(QStringLiteral("game_guest_access"))
                     .select(kJoinedGamesSelect)
                     .eq(QStringLiteral("member_id"), memberId)
                     .eq(QStringLiteral("is_active"), true)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .eq(QStringLiteral("game_invite_codes.is_active"), true)
                     .order(QStringLiteral("joined_at"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseGuestAccessBackend::invitationRows(QString column, QString value) {
    auto query = _gateway.rest()
                     .from(QStringLiteral("game_member_invitations"))
                     .select(kInvitationSelect)
                     .eq(column, value)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("created_at"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

// The push service is a local of the coroutine, so it lives until the send has finished. Errors
// are not caught and reach the caller.
QCoro::Task<void> SupabaseGuestAccessBackend::notifyGameInvitation(QString gameId, QString gameName,
                                                                   QString invitationId, QString invitedMemberId,
                                                                   QString organizationId) {
    NotificationPushService push(_gateway);
    auto sending = push.notifyGameInvitation(gameId, gameName, invitationId, invitedMemberId, organizationId);
    co_await sending;
}

} // namespace quorvel
