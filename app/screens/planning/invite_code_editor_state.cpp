/*
 * Checks the typed number of uses, then creates or updates the code under a time limit and reports
 * the outcome through failed or saved. The code given at construction decides which of the two
 * writes is made.
 */
#include "screens/planning/invite_code_editor_state.h"

#include "screens/planning/game_invite_codes_state.h"
#include "screens/planning/guest_permission_groups.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/ignore_result.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

namespace quorvel {

namespace {

const QString kCodeSaveTag = QStringLiteral("[GameInviteCode]");

} // namespace

GameInviteCodeEditorState::GameInviteCodeEditorState(GuestAccessEnvironment &env, Game game,
                                                     std::optional<QString> memberId,
                                                     std::optional<GameInviteCode> code, QObject *parent)
    : QObject(parent), _env(env), _game(std::move(game)), _memberId(std::move(memberId)), _code(std::move(code)) {}

QCoro::Task<void> GameInviteCodeEditorState::save(QString typedMaxUses, bool isActive, GuestPermissions permissions) {
    const auto alive = _lifetime.token();
    bool ok = false;
    // " 5 " gives 5. Text that is empty, not a number or too large for 64 bits becomes 0 and is
    // refused below together with typed values such as -3.
    qint64 maxUses = typedMaxUses.trimmed().toLongLong(&ok);
    if (!ok) {
        maxUses = 0;
    }
    if (maxUses <= 0) {
        emit failed(widgets::kitText("guestMinOneRedemption"));
        co_return;
    }
    // permissions is this call's own copy, so the editor's selection stays as it was.
    guest_permissions::clearRadioKeys(permissions);
    // ignoreResult drops what create returns, so both branches have the type Task<void>. isActive
    // goes to update alone.
    QCoro::Task<void> writing = _code ? _env.codes().update(_code->id, isActive, maxUses, permissions)
                                      : ignoreResult(_env.codes().create(_game.id, maxUses, permissions));
    auto limited = guardedFailure(
        alive, withTimeLimit(std::move(writing), GameInviteCodesState::kReadLimit, _env.clock(), kCodeSaveTag));
    if (const std::exception_ptr failure = co_await limited) {
        const QString error = errorText(failure);
        appLog(kCodeSaveTag + QStringLiteral(" Save failed for game %1: %2").arg(_game.id, error));
        emit failed(widgets::kitText("guestSaveFailed").arg(error));
        co_return;
    }
    emit saved();
}

} // namespace quorvel
