#include "screens/planning/private_games_state.h"

#include "screens/planning/planning_widgets.h"
#include "screens/settings/started_reads.h"
#include "services/accounts/account_session.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/permissions/game_subject.h"
#include "services/planning/game_invite_code_format.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "services/planning/private_games_rules.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace quorvel {

using planning_ui::text;

namespace {

// One game's guest rights under the screen's limit: a time-out leaves them unknown, an error fails.
QCoro::Task<std::optional<GuestPermissionMap>> boundedRights(PrivateGamesEnvironment *env, QString memberId,
                                                             QString gameId) {
    try {
        auto reading = withTimeLimit<std::optional<GuestPermissionMap>>(
            env->guestPermissions().getGuestPermissions(memberId, gameId), PrivateGamesState::kRightsLimit);
        co_return co_await reading;
    } catch (const TimeoutException &) {
        co_return std::nullopt;
    }
}

} // namespace

PrivateGamesState::PrivateGamesState(PrivateGamesEnvironment &env, PrivateGamesPrompts &prompts,
                                     std::optional<QString> memberId, std::optional<QString> invitationId,
                                     QObject *parent)
    : PlanningState(parent), _env(env), _prompts(prompts),
      _memberId(memberId ? memberId : env.account().member().storedMemberId()), _invitationId(std::move(invitationId)) {
}

PrivateGamesState::~PrivateGamesState() {
    ++_generation;
}

bool PrivateGamesState::canEnterGame(const Game &game) const {
    const auto it = _rights.constFind(game.id);
    return it != _rights.cend() && grantsAnyGuestAccess(*it);
}

bool PrivateGamesState::canOpenSettings(const Game &game) const {
    const auto it = _rights.constFind(game.id);
    return it != _rights.cend() && rights::allows(QStringLiteral("write:game_settings"), rights::gameSubject({}, *it));
}

QCoro::Task<void> PrivateGamesState::load() {
    auto alive = _lifetime.token();
    const int generation = ++_generation;
    const QString memberId = _memberId.value_or(QString());
    if (memberId.isEmpty()) {
        _loading = false;
        emit changed();
        co_return;
    }
    _loading = true;
    emit changed();
    PrivateGamesEnvironment *env = &_env;
    QString failure;
    std::vector<Game> games;
    std::vector<GameMemberInvitation> invitations;
    QHash<QString, GuestPermissionMap> rights;
    try {
        // Both lists at once; either failing fails the load.
        auto readingGames = env->joinedGames().listJoinedGames(memberId);
        auto readingInvitations = env->invitations().listForMember(memberId);
        std::exception_ptr listFailure;
        co_await awaitStartedRead(readingGames, games, listFailure);
        co_await awaitStartedRead(readingInvitations, invitations, listFailure);
        if (listFailure) {
            std::rethrow_exception(listFailure);
        }
        // Four reads at a time, the next four when these have finished.
        for (std::size_t start = 0; start < games.size(); start += kRightsBatch) {
            std::vector<QCoro::Task<std::optional<GuestPermissionMap>>> batch;
            const std::size_t end = std::min(games.size(), start + kRightsBatch);
            for (std::size_t i = start; i < end; ++i) {
                batch.push_back(boundedRights(env, memberId, games[i].id));
            }
            std::exception_ptr readFailure;
            for (std::size_t i = start; i < end; ++i) {
                try {
                    const std::optional<GuestPermissionMap> map = co_await batch[i - start];
                    if (map) {
                        rights.insert(games[i].id, *map);
                    }
                } catch (...) {
                    if (!readFailure) {
                        readFailure = std::current_exception();
                    }
                }
            }
            if (readFailure) {
                std::rethrow_exception(readFailure);
            }
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!alive || generation != _generation) {
        co_return;
    }
    _loading = false;
    if (!failure.isNull()) {
        _games.clear();
        _invitations.clear();
        _rights.clear();
        emit changed();
        emit notice(PlanningNoticeKind::error, text("privateGamesLoadFailed").arg(failure));
        co_return;
    }
    _games = std::move(games);
    _invitations = std::move(invitations);
    _rights = std::move(rights);
    emit changed();
    // The invitation named at start opens once, after the first load that brings it.
    const QString wanted = _invitationId.value_or(QString()).trimmed();
    if (!wanted.isEmpty()) {
        for (const GameMemberInvitation &invitation : _invitations) {
            if (invitation.id == wanted) {
                _invitationId.reset();
                QTimer::singleShot(0, this, [this, invitation] { emit openInvitation(invitation); });
                break;
            }
        }
    }
}

QCoro::Task<void> PrivateGamesState::leaveGame(Game game) {
    if (_removing.contains(game.id)) {
        co_return;
    }
    auto alive = _lifetime.token();
    _removing.insert(game.id);
    // The removal mark goes however the removal ends.
    const QString gameId = game.id;
    const std::shared_ptr<void> unmark(nullptr, [this, alive, gameId](void *) {
        if (alive) {
            _removing.remove(gameId);
        }
    });
    const QString memberId = _memberId.value_or(QString());
    if (memberId.isEmpty()) {
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmLeave(game));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    auto leaving = guarded(alive, _env.joinedGames().leaveJoinedGame(game.id, memberId));
    const GameGuestAccessResult result = co_await leaving;
    if (!result.success) {
        emit notice(PlanningNoticeKind::error, result.message);
        co_return;
    }
    ++_generation; // a load still under way would bring the game back
    std::erase_if(_games, [&gameId](const Game &g) { return g.id == gameId; });
    _rights.remove(gameId);
    emit changed();
    emit notice(PlanningNoticeKind::success, text("guestRemoved"));
    auto reloading = guarded(alive, load());
    co_await reloading;
}

QCoro::Task<void> PrivateGamesState::redeem(QString typed) {
    const QString memberId = _memberId.value_or(QString());
    if (_redeeming || memberId.isEmpty()) {
        co_return;
    }
    if (!private_games::acceptsTypedCode(typed)) {
        emit notice(PlanningNoticeKind::error, text("guestRedeemInvalid"));
        co_return;
    }
    auto alive = _lifetime.token();
    _redeeming = true;
    std::optional<GameInviteRedemption> result;
    QString failure;
    try {
        auto redeeming = guarded(alive, _env.joinedGames().redeem(AccessCodeUtils::normalizeTyped(typed), memberId));
        result = co_await redeeming;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    _redeeming = false;
    if (!result || !result->success) {
        emit notice(PlanningNoticeKind::error, result ? result->message : failure);
        emit redeemAnswered(false);
        co_return;
    }
    emit redeemAnswered(true);
    emit notice(PlanningNoticeKind::success, text("guestJoined"));
    auto reloading = guarded(alive, load());
    co_await reloading;
}

QCoro::Task<void> PrivateGamesState::respond(QString invitationId, bool accept) {
    auto alive = _lifetime.token();
    std::optional<GameInvitationAnswer> answer;
    QString failure;
    try {
        auto answering = guarded(alive, _env.invitations().respond(accept, invitationId));
        answer = co_await answering;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!answer || !answer->success) {
        emit notice(PlanningNoticeKind::error, text("guestResponseFailed").arg(answer ? answer->message : failure));
        emit invitationAnswered(invitationId, false);
        co_return;
    }
    emit invitationAnswered(invitationId, true);
    emit notice(PlanningNoticeKind::success, accept ? text("guestAccepted") : text("guestDeclined"));
    auto reloading = guarded(alive, load());
    co_await reloading;
}

} // namespace quorvel
