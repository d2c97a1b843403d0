/*
 * Holds the three guest access lists of one game, loads them and changes them through the
 * environment's services, and tells the page what happened by signals. Overlapping loads are told
 * apart by a generation number: load() takes a new one, and applies its result after the waits
 * only if that number still stands. A change asks its prompt first, sends the request under a time
 * limit and, once it succeeded, runs a full load instead of patching a list. start() creates the
 * periodic refresh; close() ends it and invalidates the lifetime token that the waiting coroutines
 * hold.
 */
#include "screens/planning/game_invite_codes_state.h"

#include "screens/settings/started_reads.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

namespace quorvel {

namespace {

const QString kGuestAccessTag = QStringLiteral("[GameInviteCode]");

} // namespace

GameInviteCodesState::GameInviteCodesState(GuestAccessEnvironment &env, GuestAccessPrompts &prompts, Game game,
                                           QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _game(std::move(game)) {
    // The signal tells only later changes. Without this read, a page built in the background would
    // keep the member's default of true and refresh there.
    _isAppInForeground = env.lifecycleState() == AppLifecycleState::resumed;
    connect(&env, &GuestAccessEnvironment::lifecycleChanged, this, &GameInviteCodesState::onLifecycle);
}

GameInviteCodesState::~GameInviteCodesState() {
    close();
}

void GameInviteCodesState::start() {
    // This comes before load(), which runs at once up to its first wait and emits changed() on the
    // way; slots can then already read the member.
    _memberId = _env.storedMemberId();
    fireAndForget(load(), kGuestAccessTag, QStringLiteral("load"));
    // The tick captures this unguarded, so the timer must not outlive the state. The reads of a
    // load are limited to 15 s, half the period, so one load has normally ended before the next
    // tick.
    _refreshTimer = std::make_unique<RepeatingTick>(_env.clock(), kRefreshPeriod, [this] { autoRefresh(); });
}

void GameInviteCodesState::close() {
    // Set first, so that load() and canAutoRefresh() refuse from here on.
    _closed = true;
    _refreshTimer.reset();
    disconnect(&_env, nullptr, this, nullptr);
    _lifetime.invalidate();
}

// _loading is true from construction, so no refresh starts before the first load has ended.
// Without a route callback the page counts as topmost.
bool GameInviteCodesState::canAutoRefresh() const {
    return !_closed && _isAppInForeground && _env.deviceOnline() && !_env.offlineModeOn() && !_loading &&
           !_refreshing && (!_routeIsCurrent || _routeIsCurrent());
}

void GameInviteCodesState::autoRefresh() {
    // A tick that comes at a bad moment is dropped, not kept for later; the next tick or the
    // return to the foreground tries again.
    if (canAutoRefresh()) {
        fireAndForget(load(true), kGuestAccessTag, QStringLiteral("refresh"));
    }
}

void GameInviteCodesState::onLifecycle(AppLifecycleState state) {
    _isAppInForeground = state == AppLifecycleState::resumed;
    if (_isAppInForeground) {
        autoRefresh();
    }
}

void GameInviteCodesState::setGame(Game game) {
    // Compared before the move overwrites _game. With the same id only the game's data is
    // replaced; the lists and a running load stay.
    const bool other = game.id != _game.id;
    _game = std::move(game);
    if (!other) {
        return;
    }
    // Makes a load still running for the old game stale before its flags are cleared below.
    ++_loadGeneration;
    _codes.clear();
    _invitations.clear();
    _guestAccesses.clear();
    _loading = false;
    _refreshing = false;
    _refreshFailed = false;
    // Cleared so that a failure for the new game shows as an error, not as a failed refresh over
    // empty lists.
    _hasLoadedOnce = false;
    _error.reset();
    emit changed();
    fireAndForget(load(), kGuestAccessTag, QStringLiteral("load"));
}

QCoro::Task<void> GameInviteCodesState::load(bool silent) {
    // _hasLoadedOnce is part of the test because _loading starts as true; with _loading alone the
    // very first load would return here.
    if (_closed || (_loading && _hasLoadedOnce)) {
        co_return;
    }
    if (_refreshing) {
        if (silent) {
            co_return;
        }
        // The running refresh's result is dropped.
        ++_loadGeneration;
    }
    // If one load holds 4 and a later one takes 5, the first finds 5 when it ends and leaves
    // without touching the flags, which by then belong to the second.
    const int generation = ++_loadGeneration;
    const QString gameId = _game.id;
    // A silent load with nothing loaded yet, say after a failed first one, shows as loading; with
    // lists on screen it shows as refreshing.
    _loading = silent ? !_hasLoadedOnce : true;
    _refreshing = silent ? _hasLoadedOnce : false;
    _error.reset();
    _refreshFailed = false;
    emit changed();

    const auto alive = _lifetime.token();
    Clock &clock = _env.clock();
    // All three reads are started before the first is awaited, so they run side by side: the wait
    // is about 15 s at worst, not 45.
    auto codesRead = _env.codes().listForGame(gameId);
    auto codesLimited = withTimeLimit(std::move(codesRead), kReadLimit, clock, kGuestAccessTag);
    auto invitationsRead = _env.invitations().listForGame(gameId);
    auto invitationsLimited = withTimeLimit(std::move(invitationsRead), kReadLimit, clock, kGuestAccessTag);
    auto accessesRead = _env.codes().listGuestAccessForGame(gameId);
    auto accessesLimited = withTimeLimit(std::move(accessesRead), kReadLimit, clock, kGuestAccessTag);

    // One slot for all three reads: a single failure discards the other two results as well, so
    // the lists always stem from the same load.
    std::exception_ptr failure;
    std::vector<GameInviteCode> codes;
    std::vector<GameMemberInvitation> invitations;
    std::vector<GameGuestAccessEntry> accesses;
    co_await awaitStartedRead(codesLimited, codes, failure);
    co_await awaitStartedRead(invitationsLimited, invitations, failure);
    co_await awaitStartedRead(accessesLimited, accesses, failure);
    // alive is tested first, since the other conditions read members that may be gone.
    if (!alive || _closed || generation != _loadGeneration || _game.id != gameId) {
        co_return;
    }
    _loading = false;
    _refreshing = false;
    if (!failure) {
        _codes = std::move(codes);
        _invitations = std::move(invitations);
        _guestAccesses = std::move(accesses);
        _refreshFailed = false;
        _hasLoadedOnce = true;
    } else {
        appLog(kGuestAccessTag + QStringLiteral(" Load failed for game %1: %2").arg(gameId, errorText(failure)));
        // After an earlier success the old lists stay and only the flag tells of the failure;
        // otherwise there is nothing to show but the error.
        if (_hasLoadedOnce) {
            _refreshFailed = true;
        } else {
            _error = errorText(failure);
        }
    }
    emit changed();
}

QCoro::Task<void> GameInviteCodesState::openCodeForm(std::optional<GameInviteCode> existing) {
    // An existing code needs no wait, so codeFormReady() is emitted before this call returns; a
    // new code first reads the last used permissions.
    const auto alive = _lifetime.token();
    GuestPermissions initial;
    if (existing) {
        initial = existing->permissions;
    } else {
        auto reading = guarded(alive, _env.codes().lastUsedPermissions());
        initial = co_await reading;
    }
    emit codeFormReady(existing, initial);
}

QCoro::Task<void> GameInviteCodesState::openInvitationForm() {
    const auto alive = _lifetime.token();
    auto reading = guarded(alive, _env.codes().lastUsedPermissions());
    const GuestPermissions initial = co_await reading;
    emit invitationFormReady(initial);
}

QCoro::Task<void> GameInviteCodesState::codeSaved() {
    const auto alive = _lifetime.token();
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<void> GameInviteCodesState::invitationSent() {
    const auto alive = _lifetime.token();
    auto loading = guarded(alive, load());
    co_await loading;
    // Comes once the load has ended, even if it failed, because load() records a failed read
    // instead of throwing it.
    emit notice(PlanningNoticeKind::success, widgets::kitText("guestInvitationSent"));
}

// The code is taken by value: a reference into _codes would dangle when a refresh replaces the
// list while the question is open.
QCoro::Task<void> GameInviteCodesState::deleteCode(GameInviteCode code) {
    const auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirmCodeDeletion(code));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    try {
        // The deletion goes on when the screen closes meanwhile; only its notice and reload end.
        auto deleting = _env.codes().deleteCode(code.id);
        auto limited = guarded(alive, withTimeLimit(std::move(deleting), kReadLimit, _env.clock(), kGuestAccessTag));
        co_await limited;
    } catch (const CancelledException &) {
        // Has to stand before the general handler, which would report a closed page as a failed
        // deletion.
        throw;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        appLog(kGuestAccessTag + QStringLiteral(" Delete failed for code %1: %2").arg(code.id, error));
        emit notice(PlanningNoticeKind::error, widgets::kitText("guestDeleteFailed").arg(error));
        co_return;
    }
    auto loading = guarded(alive, load());
    co_await loading;
}

// Serves both removing an access and withdrawing an invitation, which differ only in their texts.
// It ends in one of three ways: no answer, a refusal with the backend's message, or success
// followed by a reload.
QCoro::Task<void> GameInviteCodesState::revoke(QString memberId, QString title, QString message, QString confirmLabel) {
    const auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirmRevoke(title, message, confirmLabel));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    GuestAccessResult result;
    try {
        auto revoking = _env.codes().revokeGuestAccess(_game.id, memberId);
        auto limited = guarded(alive, withTimeLimit(std::move(revoking), kReadLimit, _env.clock(), kGuestAccessTag));
        result = co_await limited;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Only the wait ended: the backend may still apply it, so nothing is reloaded.
        const auto error = std::current_exception();
        appLog(kGuestAccessTag +
               QStringLiteral(" Revoke unanswered for member %1: %2").arg(memberId, errorText(error)));
        emit unanswered(error);
        co_return;
    }
    if (!result.success) {
        emit notice(PlanningNoticeKind::error, result.message);
        co_return;
    }
    // Shown before the reload, so the answer does not wait for the reads.
    emit notice(PlanningNoticeKind::success, result.message);
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<void> GameInviteCodesState::revokeAccess(GameGuestAccessEntry entry) {
    auto revoking =
        revoke(entry.memberId, widgets::kitText("guestRemoveAccessTitle"),
               widgets::kitText("guestRemoveAccessMessage").arg(entry.fullName()), widgets::kitText("guestRemove"));
    co_await revoking;
}

QCoro::Task<void> GameInviteCodesState::withdrawInvitation(GameMemberInvitation invitation) {
    // The invitation is addressed by the invited member's id, not by an id of its own, which is
    // why it can share revoke().
    auto revoking = revoke(invitation.invitedMemberId, widgets::kitText("guestWithdrawTitle"),
                           widgets::kitText("guestWithdrawMessage").arg(invitation.invitedFullName()),
                           widgets::kitText("guestWithdraw"));
    co_await revoking;
}

} // namespace quorvel
