/*
 * Runs a start with a cached sign-in: it greets the member, looks for the logo and preloads data
 * while the welcome plays, then opens one next screen. Several paths can want to navigate, so
 * beginNavigation() lets the first one claim it and navigateTo() commits it. A safety timer covers
 * the whole run and ends in recoverToStart() unless a navigation was committed before. Coroutines
 * may outlive the object, so after a suspension they check a lifetime token before they touch
 * members.
 */
#include "screens/launch/startup_with_org_state.h"

#include "platform/preference_reads.h"
#include "screens/auth/login_transition_state.h"
#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace quorvel {

namespace {
// Works only inside a catch block, where there is a current exception to describe.
QString startupErrorText() {
    return errorText(std::current_exception());
}

// A warm-up read: at most 2 s, and an empty list for any failure.
template <typename T> QCoro::Task<std::vector<T>> warmUpRead(QCoro::Task<std::vector<T>> reading, Clock &clock) {
    // The coroutine owns the reading task, but holds the clock only by reference, so the clock
    // must outlive the read.
    try {
        const QString label = QStringLiteral("StartupWithOrg");
        co_return co_await withTimeLimit(std::move(reading), 2000ms, clock, label);
    } catch (...) {
        co_return std::vector<T>{};
    }
}

// Fills the local-first caches of units and members, both at once, for the screens that follow;
// the landing never waits for it.
QCoro::Task<void> warmUpCaches(SignInContext ctx, QString organizationId) {
    try {
        // Both tasks start when they are created, so they overlap and the two waits below take
        // about 2 s at worst instead of 4 s.
        auto units = warmUpRead(ctx.backend.getUnitsLocalFirst(organizationId), ctx.clock);
        auto members = warmUpRead(ctx.backend.getMembersLocalFirst(organizationId), ctx.clock);
        co_await units;
        co_await members;
        appLog(QStringLiteral("[StartupWithOrg] Data preloaded successfully"));
    } catch (...) {
        appLog(QStringLiteral("[StartupWithOrg] Error preloading data: ") + startupErrorText());
    }
}

// Runs detached from the state, so it takes its arguments by value and touches no members. A
// failure or the 3 s limit is only logged and doesn't hold up the start.
QCoro::Task<void> registerDevice(SignInContext ctx, QString memberId, QString organizationUuid) {
    try {
        const QString label = QStringLiteral("StartupWithOrg");
        co_await withTimeLimit(ctx.devices.registerDeviceAtLogin(memberId, organizationUuid), 3000ms, ctx.clock, label);
    } catch (...) {
        appLog(QStringLiteral("[StartupWithOrg] Device registration error: ") + startupErrorText());
    }
}
} // namespace

StartupWithOrgState::StartupWithOrgState(SignInContext ctx, SignInTarget target, StartupWithOrgPrompts &prompts,
                                         QObject *parent)
    : QObject(parent), _ctx(ctx), _target(std::move(target)), _prompts(prompts) {}

// The timer belongs to the clock and not to this object, so it would otherwise keep running after
// the state is gone.
StartupWithOrgState::~StartupWithOrgState() {
    cancelSafetyTimer();
}

// Name, logo and presentation start first and run side by side, as none of them decides where to
// go.
void StartupWithOrgState::start() {
    fireAndForget(loadMemberName(), QStringLiteral("StartupWithOrg"), QStringLiteral("member name"));
    loadOrgLogo();
    fireAndForget(playStartupPresentation(), QStringLiteral("StartupWithOrg"), QStringLiteral("presentation"));
    QPointer<StartupWithOrgState> self(this);
    // The clock knows nothing of this object's lifetime, hence the guarded pointer. The id is
    // cleared before recovery, so a timer that has fired isn't cancelled again.
    _safetyTimer = _ctx.clock.startTimer(safetyDelay, [self] {
        if (self) {
            self->_safetyTimer = 0;
            self->recoverToStart();
        }
    });
    // Lets start() and the constructor of the page that calls it return before anything can
    // navigate away.
    QTimer::singleShot(0, this, [this] {
        fireAndForget(preloadDataAndNavigate(), QStringLiteral("StartupWithOrg"), QStringLiteral("preload"));
    });
}

// Either sign is enough. For such a target the preload and the logo search are skipped.
bool StartupWithOrgState::systemAdmin() const {
    return _target.isSystemAdmin || _target.organizationId == kSystemAdminOrganizationKey;
}

// Zero means that no timer is running, so repeated calls do no harm.
void StartupWithOrgState::cancelSafetyTimer() {
    if (_safetyTimer) {
        _ctx.clock.cancelTimer(_safetyTimer);
        _safetyTimer = 0;
    }
}

QCoro::Task<void> StartupWithOrgState::playStartupPresentation() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Held locally so that it can still be completed once the state is gone. The clock reference
    // is taken for the same reason: after the sleeps no member is read.
    const std::shared_ptr<Completion<void>> done = _minimumPresentation;
    Clock &clock = _ctx.clock;
    try {
        co_await _ctx.display.initialize();
        if (!alive) {
            // Completed even though the state is gone, so that a waiting coroutine is not left
            // hanging.
            done->setValue();
            co_return;
        }
        _animationsEnabled = _ctx.animationsEnabled();
        _prompts.playWelcome(_animationsEnabled);
        // With animations the welcome stays for at least 730 + 350 = 1080 ms; without them the
        // presentation counts as done at once.
        if (_animationsEnabled) {
            co_await sleepFor(clock, 730ms);
            co_await sleepFor(clock, 350ms);
        }
        done->setValue();
    } catch (...) {
        done->setError(std::current_exception());
    }
}

namespace {
// The frame keeps its own share of the completion, so a wait that has run into its time limit
// doesn't refer to freed memory.
QCoro::Task<void> awaitCompletion(std::shared_ptr<Completion<void>> completion) {
    co_await Completion<void>::wait(completion);
}
} // namespace

// The 2 s count from this call and not from the start of the welcome. Only the timeout is
// absorbed; another presentation error reaches the caller, and then the safety timer still ends
// the welcome.
QCoro::Task<void> StartupWithOrgState::waitForMinimumPresentation() {
    try {
        const QString label = QStringLiteral("StartupWithOrg");
        co_await withTimeLimit(awaitCompletion(_minimumPresentation), 2000ms, _ctx.clock, label);
    } catch (const TimeoutException &) {
        appLog(QStringLiteral("[StartupWithOrg] Presentation timeout - continuing navigation"));
    }
}

// A claim is never given back, so a caller that gets true has to go on to navigateTo(). Recovery
// sets the same flag to shut out later claims.
bool StartupWithOrgState::beginNavigation(const QString &reason) {
    if (_navigationStarted) {
        appLog(QStringLiteral("[StartupWithOrg] Navigation already started - skip ") + reason);
        return false;
    }
    _navigationStarted = true;
    appLog(QStringLiteral("[StartupWithOrg] Navigation started by ") + reason);
    return true;
}

void StartupWithOrgState::navigateTo(const StartupNextScreen &next, const QString &reason) {
    if (_recovering || _navigationCommitted) {
        return;
    }
    // Stays false when openNext throws, so an exception and a refused navigation take the same way
    // out.
    bool pushed = false;
    try {
        pushed = _prompts.openNext(next, _animationsEnabled && _ctx.animationsEnabled());
    } catch (...) {
        appLog(QStringLiteral("[StartupWithOrg] Navigation to %1 failed: %2").arg(reason, startupErrorText()));
    }
    if (!pushed) {
        // Nothing else would navigate any more: the start screen takes over at once.
        recoverToStart();
        return;
    }
    _navigationCommitted = true;
    // From here the safety timer must not fire, as it would lay the start screen over the page
    // just opened.
    cancelSafetyTimer();
    appLog(QStringLiteral("[StartupWithOrg] Navigation committed to ") + reason);
}

// Tries a locked game first, from the local cache and then from the server, and goes to the
// ordinary next screen if neither gives one. System administrators skip straight to the last step.
QCoro::Task<void> StartupWithOrgState::preloadDataAndNavigate() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy that stays valid across the suspensions, even when the state does not.
    SignInContext ctx = _ctx;
    if (!systemAdmin()) {
        try {
            if (!alive || _recovering) {
                co_return;
            }
            const QString organizationUuid = ctx.session().member().storedOrganizationUuid().value_or(QString());
            const QString lockedGameId =
                preference::readString(ctx.preferences, QStringLiteral("locked_game_id")).value_or(QString());
            if (!lockedGameId.isEmpty()) {
                try {
                    std::optional<Game> game;
                    try {
                        const QString label = QStringLiteral("StartupWithOrg");
                        game = co_await withTimeLimit(ctx.backend.getLocalGame(lockedGameId), 800ms, ctx.clock, label);
                    } catch (const TimeoutException &) {
                        // A slow cache counts as a miss. Any other error is logged further down,
                        // and both cases go on to the remote read.
                        game.reset();
                    }
                    if (game && alive) {
                        appLog(QStringLiteral("[StartupWithOrg] Restoring locked game from local cache: ") +
                               lockedGameId);
                        // Claimed before the wait, so no other path can start navigating while the
                        // welcome plays out.
                        if (!beginNavigation(QStringLiteral("locked_game_local"))) {
                            co_return;
                        }
                        co_await waitForMinimumPresentation();
                        if (!alive) {
                            co_return;
                        }
                        navigateTo({StartupNextScreen::Kind::lockedGameDay, *game},
                                   QStringLiteral("locked_game_local"));
                        co_return;
                    }
                } catch (...) {
                    appLog(QStringLiteral("[StartupWithOrg] Local locked game restore failed: ") + startupErrorText());
                }
                // The local read may have taken up to 800 ms, so the state has to be checked again
                // before the remote one.
                if (!alive) {
                    co_return;
                }
                if (ctx.backend.remoteReadsAllowed()) {
                    try {
                        const QString label = QStringLiteral("StartupWithOrg");
                        // Allows the server 4 s; with the local read before it, a locked game can
                        // delay the ordinary way by about 4.8 s.
                        const Game game =
                            co_await withTimeLimit(ctx.backend.getRemoteGame(lockedGameId), 4000ms, ctx.clock, label);
                        if (alive) {
                            if (beginNavigation(QStringLiteral("locked_game_remote"))) {
                                navigateTo({StartupNextScreen::Kind::lockedGameDay, game},
                                           QStringLiteral("locked_game_remote"));
                            }
                        }
                        // Once the game has been read this path is finished, even if another one
                        // had already claimed the navigation.
                        co_return;
                    } catch (...) {
                        appLog(QStringLiteral("[StartupWithOrg] Locked game restore failed: ") + startupErrorText());
                    }
                } else {
                    appLog(QStringLiteral("[StartupWithOrg] Skip locked game restore while offline"));
                }
            }
            // Reached only when no locked game was read. Both ids are needed; without either one
            // the registration is left out.
            if (!_target.memberId.isEmpty() && !organizationUuid.isEmpty()) {
                fireAndForget(registerDevice(ctx, _target.memberId, organizationUuid), QStringLiteral("StartupWithOrg"),
                              QStringLiteral("device registration"));
            }
            if (!_target.organizationId.isEmpty()) {
                fireAndForget(warmUpCaches(ctx, _target.organizationId), QStringLiteral("StartupWithOrg"),
                              QStringLiteral("cache warm-up"));
            }
        } catch (...) {
            // A failed preload is no reason to stop: the ordinary next screen still follows.
            appLog(QStringLiteral("[StartupWithOrg] Error in preload: ") + startupErrorText());
        }
    }
    if (alive) {
        co_await navigateToNextScreen();
    }
}

QCoro::Task<void> StartupWithOrgState::navigateToNextScreen() {
    if (!beginNavigation(QStringLiteral("next_screen"))) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    const Json user = ctx.auth.currentUser();
    bool passwordChange = false;
    // Each level is checked before it is read, since a JSON value of the wrong type would throw.
    // Only a real boolean true counts: a missing field or the text "true" gives false.
    if (user.is_object() && user.contains("app_metadata") && user["app_metadata"].is_object()) {
        const Json &meta = user["app_metadata"];
        passwordChange = meta.contains("qorv_password_change_required") &&
                         meta["qorv_password_change_required"].is_boolean() &&
                         meta["qorv_password_change_required"].get<bool>();
    }
    co_await waitForMinimumPresentation();
    if (!alive) {
        co_return;
    }
    // The password change goes before the other two, so an administrator who has to change it
    // doesn't reach the admin home first.
    if (passwordChange) {
        navigateTo({StartupNextScreen::Kind::qrPasswordChange, {}}, QStringLiteral("qr_password_change"));
    } else if (_target.isSystemAdmin) {
        navigateTo({StartupNextScreen::Kind::adminHome, {}}, QStringLiteral("admin_home"));
    } else {
        navigateTo({StartupNextScreen::Kind::home, {}}, QStringLiteral("home"));
    }
}

// Does nothing after a committed navigation, so a late call can't take the user away from an
// opened page.
void StartupWithOrgState::recoverToStart() {
    if (_navigationCommitted || _recovering) {
        return;
    }
    cancelSafetyTimer();
    _prompts.stopWelcome();
    // Both flags are set before the start screen is shown: one refuses new claims, the other stops
    // a path that has claimed already and is still waiting.
    _navigationStarted = true;
    _recovering = true;
    _prompts.showStartInPlace();
    emit changed();
}

QCoro::Task<void> StartupWithOrgState::loadMemberName() {
    const QString memberId = _target.memberId;
    // Without a member id there is nobody to look up, and the name stays as it is.
    if (memberId.isEmpty()) {
        co_return;
    }
    auto greeting = loadGreetingMember(_ctx, memberId, QStringLiteral("StartupWithOrg"), _lifetime.token(),
                                       _privateAccount, _memberName, [this] { emit changed(); });
    co_await greeting;
}

void StartupWithOrgState::loadOrgLogo() {
    if (systemAdmin()) {
        return;
    }
    // A missing preference doesn't equal the text, so the logo search goes on; only a stored
    // "private" ends it here.
    if (preference::readString(_ctx.preferences, QStringLiteral("account_type")) == u"private") {
        _privateAccount = true;
        return;
    }
    // The copy of the organisation's offline download counts here: a start may be offline.
    fireAndForget(findOrganizationLogo(_ctx, _target, true, _lifetime.token(),
                                       [this](const QString &source) {
                                           _logoSource = source;
                                           emit changed();
                                       }),
                  QStringLiteral("StartupWithOrg"), QStringLiteral("organisation logo"));
}

} // namespace quorvel
