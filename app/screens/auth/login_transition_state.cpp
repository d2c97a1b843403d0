/*
 * Decides how a fresh sign-in moves on, without touching widgets: it holds the phase, name and
 * logo, reports them through changed(), and asks the prompts to play, stop or open screens.
 * Nothing runs until start(), which leads through the identity check, the welcome and a second
 * check to openNext. A mismatch ends at the start screen and an error in the failure phase, from
 * which retryTransition or recoverToLogin goes on. Timer, animation and retry share the navigation
 * flags, so that only one of them leaves.
 */
#include "screens/auth/login_transition_state.h"

#include "platform/app_folders.h"
#include "platform/preference_reads.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

using namespace std::chrono_literals;

namespace quorvel {

std::optional<QString> cachedMemberName(PreferencesStore &prefs, const QString &memberId) {
    const QString name =
        preference::trimmedOrEmpty(preference::readString(prefs, QStringLiteral("member_name_") + memberId));
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// The path recorded in the preferences goes before the default file name, but only if its file
// still exists. Member id 7 gives the key org_logo_member_7_path and then org_logo_7.png in the
// documents folder. An empty string means no local logo.
QString cachedLogoPath(PreferencesStore &prefs, const QString &memberId) {
    if (memberId.isEmpty()) {
        return {};
    }
    const QString stored =
        preference::readString(prefs, QStringLiteral("org_logo_member_") + memberId + QStringLiteral("_path"))
            .value_or(QString());
    if (!stored.isEmpty() && QFileInfo::exists(stored)) {
        return stored;
    }
    const QString documents = applicationDocumentsFolder();
    const QString file = QDir(documents).filePath(QStringLiteral("org_logo_") + memberId + QStringLiteral(".png"));
    return QFileInfo::exists(file) ? file : QString();
}

namespace {
// The address a logo reference is shown from: the resolved one, else the reference itself.
QCoro::Task<QString> logoAddress(SignInContext ctx, QString reference) {
    std::optional<QString> address;
    try {
        auto resolving = ctx.backend.resolveImageRenderUrl(reference);
        address = co_await resolving;
    } catch (...) {
        // Unresolved, the reference itself is tried.
    }
    // Falls back on the reference for an empty address as well as for an error, so the caller has
    // something to show in either case.
    co_return address && !address->isEmpty() ? *address : reference;
}
} // namespace

// Calls show once for each better source it finds, so a caller may get several logos in turn, or
// none. The token is tested before each call, which lets show capture an object that may end
// during the search. Errors inside the search stop it without a report.
QCoro::Task<void> findOrganizationLogo(SignInContext ctx, SignInTarget target, bool offlineCopy,
                                       LifetimeGuard::Token alive, std::function<void(const QString &)> show) {
    const QString organizationId = target.organizationId;
    if (target.isSystemAdmin || organizationId == kSystemAdminOrganizationKey ||
        preference::readString(ctx.preferences, QStringLiteral("account_type")) == u"private") {
        co_return;
    }
    QString path;
    QString address;
    QString shown;
    // Offers the address if there is one, else the path, and skips a source equal to the last one.
    // If the stored reference and the organisation's logo both resolve to u, show gets u once.
    const auto offer = [&] {
        const QString source = address.isEmpty() ? path : address;
        if (alive && !source.isEmpty() && source != shown) {
            shown = source;
            show(source);
        }
    };
    try {
        const QString memberId = target.memberId.trimmed();
        if (!memberId.isEmpty()) {
            path = cachedLogoPath(ctx.preferences, memberId);
            offer();
            const QString stored = preference::trimmedOrEmpty(
                preference::readString(ctx.preferences, QStringLiteral("org_logo_member_") + memberId));
            if (!stored.isEmpty()) {
                auto resolving = logoAddress(ctx, stored);
                address = co_await resolving;
                // Ends the search early, so that no further backend read is started for a caller
                // that has gone.
                if (!alive) {
                    co_return;
                }
                offer();
            }
        }
        if (offlineCopy && !organizationId.isEmpty()) {
            if (const auto file =
                    ctx.backend.offlineFilePath(organizationId, QStringLiteral("logo/") + organizationId)) {
                // Has an effect only while address is empty, that is, when no stored reference was
                // found above.
                path = *file;
                offer();
            }
        }
        QString logo = target.organization ? target.organization->logoUrl.value_or(QString()).trimmed() : QString();
        // The target's own logo saves this read; the backend is asked only when that is missing or
        // blank.
        if (logo.isEmpty() && !organizationId.isEmpty()) {
            const QString label = QStringLiteral("WelcomeLogo");
            auto reading = withTimeLimit(ctx.backend.getOrganization(organizationId), 4000ms, ctx.clock, label);
            const Organization organization = co_await reading;
            if (!alive) {
                co_return;
            }
            logo = organization.logoUrl.value_or(QString()).trimmed();
        }
        if (!logo.isEmpty()) {
            auto resolving = logoAddress(ctx, logo);
            address = co_await resolving;
            if (!alive) {
                co_return;
            }
            offer();
        }
    } catch (...) {
        // No further logo: what was found so far stays.
    }
}

// The outer trim removes the joining blank when a part is missing: no first name and "Lee" give "
// Lee" and then "Lee". With both missing the result is empty, which callers take as no name.
QString memberRowName(const Json &row) {
    const QString first = json::lenientString(row, "first_name").value_or(QString()).trimmed();
    const QString last = json::lenientString(row, "last_name").value_or(QString()).trimmed();
    return (first + QLatin1Char(' ') + last).trimmed();
}

QCoro::Task<QString> fetchMemberName(SignInContext ctx, QString memberId, QString label) {
    const std::optional<Json> row =
        co_await withTimeLimit(ctx.backend.getMemberById(memberId), 4000ms, ctx.clock, label);
    co_return row ? memberRowName(*row) : QString();
}

// The part before the wait runs within the call itself, because QCoro tasks start at once:
// privateAccount and the cached name are set and greet has been called when control returns. What
// follows the wait writes through references into the caller, hence the test of alive before them.
QCoro::Task<void> loadGreetingMember(SignInContext ctx, QString memberId, QString label, LifetimeGuard::Token alive,
                                     bool &privateAccount, std::optional<QString> &name, std::function<void()> greet) {
    try {
        privateAccount = preference::readString(ctx.preferences, QStringLiteral("account_type")) == u"private";
        if (const auto cached = cachedMemberName(ctx.preferences, memberId)) {
            name = cached;
        }
        greet();
        const QString fetched = co_await fetchMemberName(ctx, memberId, label);
        if (alive && !fetched.isEmpty()) {
            name = fetched;
            greet();
        }
    } catch (...) {
        // The greeting goes on with the cached name, or without one.
    }
}

LoginTransitionState::LoginTransitionState(SignInContext ctx, SignInTarget target, LoginTransitionPrompts &prompts,
                                           QObject *parent)
    : QObject(parent), _ctx(ctx), _target(std::move(target)), _prompts(prompts) {}

// Takes the pending timer off the clock, which would otherwise keep it beyond this object.
LoginTransitionState::~LoginTransitionState() {
    cancelSafetyTimer();
}

// Puts the check off to the next turn of the event loop, so the caller can finish its setup before
// a prompt is called. Destroying this state before then drops the call.
void LoginTransitionState::start() {
    QTimer::singleShot(0, this, [this] {
        fireAndForget(validateIdentityAndStart(), QStringLiteral("LoginTransition"), QStringLiteral("start"));
    });
}

void LoginTransitionState::setPhase(Phase phase) {
    _phase = phase;
    emit changed();
}

void LoginTransitionState::cancelSafetyTimer() {
    if (_safetyTimer) {
        _ctx.clock.cancelTimer(_safetyTimer);
        _safetyTimer = 0;
    }
}

// Compares the session with the target's member, organisation and administrator role. An empty
// member id answers false without asking, and that counts as a mismatch.
QCoro::Task<bool> LoginTransitionState::isExpectedIdentityActive() {
    const QString memberId = _target.memberId.trimmed();
    if (memberId.isEmpty()) {
        co_return false;
    }
    std::optional<QString> textId;
    if (_target.organization) {
        textId = _target.organization->organizationId;
    }
    const QString label = QStringLiteral("LoginTransition");
    co_return co_await withTimeLimit(
        _ctx.auth.isCurrentIdentity(memberId, _target.organizationId, textId, _target.isSystemAdmin), identityLimit,
        _ctx.clock, label);
}

// Errors and mismatches part here: an exception ends in the failure phase and can be retried,
// while false means that the mismatch has been dealt with and nothing is left to do.
QCoro::Task<void> LoginTransitionState::validateIdentityAndStart() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        const bool confirmed = co_await confirmExpectedIdentity();
        if (!confirmed) {
            co_return;
        }
        if (_startScreenShown) {
            co_return;
        }
        _identityConfirmed = true;
        setPhase(Phase::welcome);
        // Must come before loadOrgLogo, because its first part sets _privateAccount, on which
        // loadOrgLogo decides.
        fireAndForget(loadMemberName(), QStringLiteral("LoginTransition"), QStringLiteral("member name"));
        loadOrgLogo();
        co_await initializeAndStartAnimation();
    } catch (...) {
        appLog(QStringLiteral("[LoginTransition] start failed: ") + errorText(std::current_exception()));
        if (alive) {
            showTransitionFailure();
        }
    }
}

QCoro::Task<void> LoginTransitionState::initializeAndStartAnimation() {
    const LifetimeGuard::Token alive = _lifetime.token();
    bool enabled = true;
    try {
        const QString label = QStringLiteral("LoginTransition");
        co_await guarded(alive, withTimeLimit(_ctx.display.initialize(), 2000ms, _ctx.clock, label));
        enabled = _ctx.animationsEnabled();
    } catch (const CancelledException &) {
        // Passed on so that the sequence below is not started after a cancelled wait.
        throw;
    } catch (...) {
        // Only the choice of animation depends on the display, so an error here falls back on the
        // animated welcome.
        enabled = true;
    }
    if (!_sequenceStarted) {
        _animationsEnabled = enabled;
        startAnimationSequence();
    }
}

void LoginTransitionState::startAnimationSequence() {
    if (_sequenceStarted) {
        return;
    }
    _sequenceStarted = true;
    QPointer<LoginTransitionState> self(this);
    // Started ahead of the welcome and the navigation, so that a navigation which completes at
    // once can still cancel it. When it fires, it forgets its id and navigates, unless the failure
    // phase is waiting for the user.
    _safetyTimer = _ctx.clock.startTimer(safetyDelay, [self] {
        if (self) {
            self->_safetyTimer = 0;
            if (!self->_failureShown) {
                fireAndForget(self->navigateToNextScreen(), QStringLiteral("LoginTransition"),
                              QStringLiteral("safety navigation"));
            }
        }
    });
    _prompts.playWelcome(_animationsEnabled);
    if (_animationsEnabled) {
        fireAndForget(runEnabledAnimationSequence(), QStringLiteral("LoginTransition"), QStringLiteral("animation"));
    } else {
        // Without animation there is nothing to wait for, so the second identity check follows
        // directly.
        fireAndForget(navigateToNextScreen(), QStringLiteral("LoginTransition"), QStringLiteral("navigation"));
    }
}

// Gives the welcome 2200 + 1500 = 3700 ms in all. The token is tested after each wait, as this
// object may end in either.
QCoro::Task<void> LoginTransitionState::runEnabledAnimationSequence() {
    const LifetimeGuard::Token alive = _lifetime.token();
    Clock &clock = _ctx.clock;
    co_await sleepFor(clock, 2200ms);
    if (!alive) {
        co_return;
    }
    co_await sleepFor(clock, 1500ms);
    if (alive && !_failureShown) {
        co_await navigateToNextScreen();
    }
}

// The first caller sets _navigationInProgress before it waits, so a timer that fires during the
// identity check returns at once. The flag is released at the end, which allows a retry, while
// _navigationCommitted stays set after a success and bars further attempts.
QCoro::Task<void> LoginTransitionState::navigateToNextScreen() {
    if (_navigationCommitted || _navigationInProgress || _startScreenShown) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _navigationInProgress = true;
    try {
        const bool confirmed = co_await confirmExpectedIdentity();
        if (!confirmed) {
            if (alive) {
                _navigationInProgress = false;
            }
            co_return;
        }
        _navigationCommitted = true;
        cancelSafetyTimer();
        // Animated only if animations were on when the sequence started and still are.
        if (!_prompts.openNext(_animationsEnabled && _ctx.animationsEnabled())) {
            throw StateError(QStringLiteral("The next screen could not be opened: no navigator"));
        }
    } catch (...) {
        appLog(QStringLiteral("[LoginTransition] navigation failed: ") + errorText(std::current_exception()));
        if (alive) {
            // Taken back before the failure is shown, because showTransitionFailure gives way to a
            // committed navigation.
            _navigationCommitted = false;
            showTransitionFailure();
        }
    }
    if (alive) {
        _navigationInProgress = false;
    }
}

// True is the only answer that lets the caller go on. False covers both an ended object and a
// mismatch whose handling has finished; an exception leaves the session as it is.
QCoro::Task<bool> LoginTransitionState::confirmExpectedIdentity() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const bool matches = co_await isExpectedIdentityActive();
    if (!alive) {
        co_return false;
    }
    if (!matches) {
        co_await rejectMismatchedIdentity();
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> LoginTransitionState::rejectMismatchedIdentity() {
    if (_startScreenShown) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // The copy belongs to the coroutine, so the context does not depend on this object during the
    // wait.
    SignInContext ctx = _ctx;
    try {
        co_await ctx.auth.discardInvalidIdentitySession();
    } catch (...) {
        if (alive) {
            recoverToLogin();
        }
        co_return;
    }
    // A navigation committed during the wait has already chosen the next screen, so openStart must
    // not follow it.
    if (!alive || _navigationCommitted) {
        co_return;
    }
    _navigationCommitted = true;
    cancelSafetyTimer();
    _prompts.openStart();
}

void LoginTransitionState::showTransitionFailure() {
    cancelSafetyTimer();
    if (_navigationCommitted || _startScreenShown) {
        return;
    }
    // The welcome is stopped before the phase changes, so listeners to changed() find it at rest.
    _prompts.stopWelcome();
    _failureShown = true;
    setPhase(Phase::failure);
}

// Ignored while an attempt is running. A confirmed identity leads back to the welcome phase and
// straight to navigateToNextScreen, an unconfirmed one to a new check.
QCoro::Task<void> LoginTransitionState::retryTransition() {
    if (_navigationInProgress || _startScreenShown) {
        co_return;
    }
    // Cleared first, since the timer and the animation do not navigate while it is set.
    _failureShown = false;
    setPhase(_identityConfirmed ? Phase::welcome : Phase::checking);
    if (_identityConfirmed) {
        co_await navigateToNextScreen();
    } else {
        co_await validateIdentityAndStart();
    }
}

void LoginTransitionState::recoverToLogin() {
    if (_startScreenShown) {
        return;
    }
    cancelSafetyTimer();
    _prompts.stopWelcome();
    // Both flags stay set from here on, so no later navigation, retry or failure can replace the
    // start screen.
    _navigationCommitted = true;
    _startScreenShown = true;
    // Set directly and not through setPhase, so that changed() goes out only after the start
    // screen is in place.
    _phase = Phase::start;
    _prompts.showStartInPlace();
    emit changed();
}

// Passes its own fields by reference for loadGreetingMember to fill, together with the token that
// guards them. Each greeting becomes a changed() for the listeners.
QCoro::Task<void> LoginTransitionState::loadMemberName() {
    const QString memberId = _target.memberId.trimmed();
    if (memberId.isEmpty()) {
        co_return;
    }
    auto greeting = loadGreetingMember(_ctx, memberId, QStringLiteral("LoginTransition"), _lifetime.token(),
                                       _privateAccount, _memberName, [this] { emit changed(); });
    co_await greeting;
}

// The tests spare a search that would find nothing to show; findOrganizationLogo repeats them
// against the target and the stored account type.
void LoginTransitionState::loadOrgLogo() {
    if (_target.isSystemAdmin || _target.organizationId == kSystemAdminOrganizationKey || _privateAccount) {
        return;
    }
    // The finder calls back only while this state lives.
    fireAndForget(findOrganizationLogo(_ctx, _target, false, _lifetime.token(),
                                       [this](const QString &source) {
                                           _logoSource = source;
                                           emit changed();
                                       }),
                  QStringLiteral("LoginTransition"), QStringLiteral("organisation logo"));
}

} // namespace quorvel
