/*
 * Sends a direct invitation in three awaited steps: resolve the typed identifier to an account,
 * let the user confirm it, then send. Each step starts after the one before has succeeded. An
 * error ends in failed, a declined confirmation ends without a signal, and sent follows a
 * completed send.
 */
#include "screens/planning/member_invitation_editor_state.h"

#include "models/member.h"
#include "screens/planning/game_invite_codes_state.h"
#include "screens/planning/guest_permission_groups.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <QStringList>

namespace quorvel {

namespace {

const QString kInvitationSendTag = QStringLiteral("[GameMemberInvitation]");

} // namespace

// Puts the prefix 999- before the normalised digits and formats the whole: if normalising gives
// 1234, formatMemberNumber gets 999-1234. Text that cannot be normalised gives no preview.
std::optional<QString> privateMemberNumberPreview(const QString &typed) {
    const std::optional<QString> digits = Member::normalizePrivateMemberNumberSuffix(typed);
    return digits ? std::optional<QString>(Member::formatMemberNumber(QStringLiteral("999-") + *digits)) : std::nullopt;
}

// env and prompts are kept as references, so both must outlive this object.
GameMemberInvitationEditorState::GameMemberInvitationEditorState(GuestAccessEnvironment &env,
                                                                 MemberInvitationPrompts &prompts, Game game,
                                                                 std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _game(std::move(game)), _memberId(std::move(memberId)) {}

QString GameMemberInvitationEditorState::gameName() const {
    return _game.homeTeam + QStringLiteral(" vs ") + _game.guestTeam;
}

QString GameMemberInvitationEditorState::confirmationMessage(const GameInviteTarget &target,
                                                             const GuestPermissions &permissions) const {
    QStringList labels;
    for (const QString &key : guest_permissions::gameGuestPermissionKeys()) {
        if (permissions.value(key, false)) {
            labels << guest_permissions::gameGuestPermissionLabel(key);
        }
    }
    const QString granted =
        labels.isEmpty() ? widgets::kitText("guestNoPermissions") : labels.join(QStringLiteral(", "));
    // The four values go in with one arg call, which replaces the markers in a single pass. With
    // chained calls, a %2 inside a name would be taken for a marker.
    return widgets::kitText("guestConfirmInvite")
        .arg(target.fullName(), target.displayMemberNumber(), gameName(), granted);
}

QCoro::Task<void> GameMemberInvitationEditorState::send(QString typedIdentifier, QString typedMessage,
                                                        GuestPermissions permissions) {
    const auto alive = _lifetime.token();
    const QString identifier = typedIdentifier.trimmed();
    if (identifier.isEmpty()) {
        emit failed(widgets::kitText("guestEnterIdentifier"));
        co_return;
    }
    // Cleared before the confirmation text is built, so the permissions the user confirms are the
    // ones sent.
    guest_permissions::clearRadioKeys(permissions);
    const auto limit = GameInviteCodesState::kReadLimit;
    try {
        auto resolving = _env.invitations().resolveTarget(_game.id, identifier);
        auto resolvingLimited =
            guarded(alive, withTimeLimit(std::move(resolving), limit, _env.clock(), kInvitationSendTag));
        const GameInviteTarget target = co_await resolvingLimited;
        // This step has no time limit, unlike the two requests around it, so the user may take as
        // long as needed to answer.
        auto confirming = guarded(alive, _prompts.confirmInvitation(confirmationMessage(target, permissions)));
        const bool confirmed = co_await confirming;
        if (!confirmed) {
            co_return;
        }
        const QString message = typedMessage.trimmed();
        // A message of nothing but spaces is trimmed to empty and passed as no message.
        auto sending = _env.invitations().sendInvitation(
            _game.id, gameName(), target.memberId, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
            permissions);
        auto sendingLimited =
            guarded(alive, withTimeLimit(std::move(sending), limit, _env.clock(), kInvitationSendTag));
        co_await sendingLimited;
    } catch (const CancelledException &) {
        // Cancellation is passed on ahead of the general handler, so it is neither logged nor
        // shown as a failed invitation, and no member is touched on the way out.
        throw;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        appLog(kInvitationSendTag + QStringLiteral(" Invitation failed for game %1: %2").arg(_game.id, error));
        emit failed(widgets::kitText("guestInviteFailed").arg(error));
        co_return;
    }
    emit sent();
}

} // namespace quorvel
