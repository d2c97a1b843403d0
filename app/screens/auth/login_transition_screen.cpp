/*
 * Carries a fresh sign-in to the home screen behind a branded welcome. The screen checks that the
 * session belongs to the expected member, shows the welcome while name and logo load beside it,
 * and checks again just before it replaces itself. A mismatch discards the session and leads to
 * the start screen, an error to a page with retry and sign-in. Flags for a running navigation, a
 * committed one and a start screen shown in place keep timer, animation and buttons from leaving
 * twice. The free functions find names and logos in preferences, files and the backend.
 */
#include "screens/auth/login_transition_screen.h"
#include "screens/auth/welcome_handover.h"

#include "platform/app_folders.h"
#include "platform/preference_reads.h"
#include "screens/auth/branded_welcome_view.h"
#include "screens/core/navigation.h"
#include "services/core/service_errors.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QDir>
#include <QFileInfo>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace quorvel {

// An empty name becomes nullopt, so a caller that gets a value can show it without testing it
// again.
std::optional<QString> cachedMemberName(PreferencesStore &prefs, const QString &memberId) {
    const QString name =
        preference::trimmedOrEmpty(preference::readString(prefs, QStringLiteral("member_name_") + memberId));
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// Looks in two places, the recorded path first and then the default file in the documents folder.
// For member id 42 these are the preference org_logo_member_42_path and the file org_logo_42.png.
// The recorded path is tested on disk because the file may have gone since it was noted. An empty
// result means that neither file exists.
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
    // An empty address counts as unresolved too, so a reference with text in it never yields an
    // empty result. showOrganizationLogo builds on this: once it has resolved a logo, the address
    // outranks the local path.
    co_return address && !address->isEmpty() ? *address : reference;
}
} // namespace

// Shows the best logo known at each step instead of waiting for the last one: the local file, the
// stored reference, the offline copy if asked for, then the organisation's own logo. An error
// during the search ends it quietly.
QCoro::Task<void> showOrganizationLogo(SignInContext ctx, signin::BrandedWelcomeView *view, SignInTarget target,
                                       bool offlineCopy, LifetimeGuard::Token alive) {
    const QString organizationId = target.organizationId;
    if (target.isSystemAdmin || organizationId == kSystemAdminOrganizationKey ||
        preference::readString(ctx.preferences, QStringLiteral("account_type")) == u"private") {
        co_return;
    }
    QString path;
    QString address;
    QString shown;
    // Reads path and address by reference, so each call sees their latest values. An address wins
    // over a path, and shown keeps the same source from being set twice in a row: path p and later
    // address u set p, then u, and a further call with u does nothing.
    const auto show = [&] {
        const QString source = address.isEmpty() ? path : address;
        if (alive && !source.isEmpty() && source != shown) {
            shown = source;
            view->setOrganizationLogo(ctx.branding, organizationId, source);
        }
    };
    try {
        const QString memberId = target.memberId.trimmed();
        if (!memberId.isEmpty()) {
            path = cachedLogoPath(ctx.preferences, memberId);
            show();
            // Without the _path suffix the key holds a logo reference and not a file path, hence
            // the detour through logoAddress.
            const QString stored = preference::trimmedOrEmpty(
                preference::readString(ctx.preferences, QStringLiteral("org_logo_member_") + memberId));
            if (!stored.isEmpty()) {
                auto resolving = logoAddress(ctx, stored);
                address = co_await resolving;
                // The view is a raw pointer and may be gone after the wait, so the token decides
                // whether to go on.
                if (!alive) {
                    co_return;
                }
                show();
            }
        }
        if (offlineCopy && !organizationId.isEmpty()) {
            if (const auto file =
                    ctx.backend.offlineFilePath(organizationId, QStringLiteral("logo/") + organizationId)) {
                // This shows only if no stored reference was found before; otherwise address is
                // set and still wins.
                path = *file;
                show();
            }
        }
        QString logo = target.organization ? target.organization->logoUrl.value_or(QString()).trimmed() : QString();
        // The backend is asked only if the target brought no logo of its own. If the read fails,
        // the catch below leaves the logo shown so far.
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
            show();
        }
    } catch (...) {
        // No further logo: what was found so far stays.
    }
}

// Trims the parts and then the joined text, so a missing part leaves no stray blank: "Ann" without
// a last name gives "Ann " and then "Ann". Two missing parts give an empty string.
QString memberRowName(const Json &row) {
    const QString first = json::lenientString(row, "first_name").value_or(QString()).trimmed();
    const QString last = json::lenientString(row, "last_name").value_or(QString()).trimmed();
    return (first + QLatin1Char(' ') + last).trimmed();
}

// A missing row gives an empty name, which loadGreetingMember takes as nothing new. Errors of the
// read go on to the caller.
QCoro::Task<QString> fetchMemberName(SignInContext ctx, QString memberId, QString label) {
    const std::optional<Json> row =
        co_await withTimeLimit(ctx.backend.getMemberById(memberId), 4000ms, ctx.clock, label);
    co_return row ? memberRowName(*row) : QString();
}

// Greets up to twice: at once, with the cached name if there is one, and again when the backend
// has delivered a name. privateAccount and name refer to fields of the caller, so after the wait
// they may be touched only while alive holds. An empty answer does not replace the cached name.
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

LoginTransitionScreen::LoginTransitionScreen(SignInContext ctx, SignInTarget target, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _target(std::move(target)) {
    setObjectName(QStringLiteral("loginTransitionScreen"));
    // Qt paints a child widget's background in the palette's window colour only with this set.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(theme::AppColors::brand));
    setPalette(palette);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _checking = new QWidget(this);
    auto *checkingColumn = new QVBoxLayout(_checking);
    checkingColumn->addWidget(new widgets::BusySpinner(Qt::white, 40, _checking), 0, Qt::AlignCenter);
    // The first widget added to a stacked layout becomes the current one, so the screen opens on
    // the spinner.
    _stack->addWidget(_checking);
    _welcome = new signin::BrandedWelcomeView(true, this);
    _stack->addWidget(_welcome);
    _failure = new QWidget(this);
    auto *failureColumn = new QVBoxLayout(_failure);
    failureColumn->addStretch(1);
    auto *retry =
        widgets::primaryButton(widgets::kitText("loginTransitionRetry"), QColor(theme::AppColors::actionRetry),
                               QStringLiteral("login-transition-retry"), _failure);
    retry->setIcon(widgets::icon(QStringLiteral("refresh"), Qt::white, 18));
    retry->setFixedWidth(260);
    failureColumn->addWidget(retry, 0, Qt::AlignHCenter);
    auto *signIn = widgets::textButton(widgets::kitText("loginTransitionSignIn"),
                                       QStringLiteral("login-transition-open-login"), _failure);
    // White on the brand's blue: its own look, not the kit's text button.
    signIn->setProperty("shellRole", QVariant());
    failureColumn->addWidget(signIn, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    _stack->addWidget(_failure);
    connect(retry, &QPushButton::clicked, this,
            [this] { fireAndForget(retryTransition(), QStringLiteral("LoginTransition"), QStringLiteral("retry")); });
    connect(signIn, &QPushButton::clicked, this, [this] { recoverToLogin(); });
    // Fills the welcome from the target alone, before a stored or fetched name is known.
    updateGreeting();
    // Waits for the event loop, so that the constructor has finished and the creator can place the
    // screen before a result may replace it. With this as the context, the call is dropped if the
    // screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        fireAndForget(validateIdentityAndStart(), QStringLiteral("LoginTransition"), QStringLiteral("start"));
    });
}

LoginTransitionScreen::~LoginTransitionScreen() {
    // Otherwise a pending timer would stay with the clock after the screen has gone.
    cancelSafetyTimer();
}

void LoginTransitionScreen::cancelSafetyTimer() {
    // Zero stands for no pending timer, so repeated calls do nothing.
    if (_safetyTimer) {
        _ctx.clock.cancelTimer(_safetyTimer);
        _safetyTimer = 0;
    }
}

QCoro::Task<bool> LoginTransitionScreen::isExpectedIdentityActive() {
    const QString memberId = _target.memberId.trimmed();
    // Without a member id the answer is a mismatch and not an error, so confirmExpectedIdentity
    // goes on to discard the session.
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

// Runs at the start and again on a retry as long as the identity is unconfirmed. An exception from
// the check leads to the failure page, while a mismatch has already been handled when
// confirmExpectedIdentity returns false.
QCoro::Task<void> LoginTransitionScreen::validateIdentityAndStart() {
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
        _stack->setCurrentWidget(_welcome);
        // The order matters: a QCoro task runs at once up to its first wait, so _privateAccount is
        // read from the preferences here before loadOrgLogo tests it.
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

QCoro::Task<void> LoginTransitionScreen::initializeAndStartAnimation() {
    const LifetimeGuard::Token alive = _lifetime.token();
    bool enabled = true;
    try {
        const QString label = QStringLiteral("LoginTransition");
        co_await guarded(alive, withTimeLimit(_ctx.display.initialize(), 2000ms, _ctx.clock, label));
        enabled = _ctx.animationsEnabled();
    } catch (const CancelledException &) {
        // A cancelled wait must not pass for a display error, or the code below would still start
        // the sequence.
        throw;
    } catch (...) {
        // A display that fails to initialise does not hold up the sign-in; the welcome is then
        // animated.
        enabled = true;
    }
    if (!_sequenceStarted) {
        _animationsEnabled = enabled;
        startAnimationSequence();
    }
}

void LoginTransitionScreen::startAnimationSequence() {
    if (_sequenceStarted) {
        return;
    }
    // Set before anything is started, so there is one timer and one sequence for each screen.
    _sequenceStarted = true;
    QPointer<LoginTransitionScreen> self(this);
    // The fallback in case the usual path never reaches the navigation. It starts before the
    // sequence, so that navigateToNextScreen finds an id to cancel even if it gets there at once.
    // The QPointer makes a late call harmless after the screen is deleted.
    _safetyTimer = _ctx.clock.startTimer(safetyDelay, [self] {
        if (self) {
            // The timer has fired, so its id must not be cancelled later.
            self->_safetyTimer = 0;
            if (!self->_failureShown) {
                fireAndForget(self->navigateToNextScreen(), QStringLiteral("LoginTransition"),
                              QStringLiteral("safety navigation"));
            }
        }
    });
    if (_animationsEnabled) {
        _welcome->setParticlesVisible(true);
        fireAndForget(runEnabledAnimationSequence(), QStringLiteral("LoginTransition"), QStringLiteral("animation"));
    } else {
        _welcome->setParticlesVisible(false);
        _welcome->play(0, 0, 0);
        fireAndForget(navigateToNextScreen(), QStringLiteral("LoginTransition"), QStringLiteral("navigation"));
    }
}

// Navigates 2200 + 1500 = 3700 ms after the welcome begins. If the failure page is up by then, the
// next step is left to its buttons.
QCoro::Task<void> LoginTransitionScreen::runEnabledAnimationSequence() {
    const LifetimeGuard::Token alive = _lifetime.token();
    Clock &clock = _ctx.clock;
    _welcome->play(1400, 1000, 1200);
    co_await sleepFor(clock, 2200ms);
    if (!alive) {
        co_return;
    }
    co_await sleepFor(clock, 1500ms);
    if (alive && !_failureShown) {
        co_await navigateToNextScreen();
    }
}

// Reached from the timer, the end of the animation, the path without animation and a retry, of
// which one at a time gets through. _navigationInProgress covers the wait for the check and is
// released afterwards, so a failed attempt can be repeated. _navigationCommitted stays set once
// the next screen is open.
QCoro::Task<void> LoginTransitionScreen::navigateToNextScreen() {
    if (_navigationCommitted || _navigationInProgress || _startScreenShown) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _navigationInProgress = true;
    try {
        // Checked anew, because the session may have changed while the welcome was playing.
        const bool confirmed = co_await confirmExpectedIdentity();
        if (!confirmed) {
            if (alive) {
                _navigationInProgress = false;
            }
            co_return;
        }
        _navigationCommitted = true;
        cancelSafetyTimer();
        QWidget *next = _target.isSystemAdmin ? _ctx.screens.adminHome() : _ctx.screens.homeScreen(_target);
        if (!nav::replaceAll(this, next, _animationsEnabled && _ctx.animationsEnabled())) {
            // Thrown so that a missing navigator takes the same way to the failure page as other
            // errors.
            throw StateError(QStringLiteral("The next screen could not be opened: no navigator"));
        }
    } catch (...) {
        appLog(QStringLiteral("[LoginTransition] navigation failed: ") + errorText(std::current_exception()));
        if (alive) {
            // Has to be cleared first, since showTransitionFailure shows nothing while a
            // navigation is committed.
            _navigationCommitted = false;
            showTransitionFailure();
        }
    }
    // Replacing the screens may have ended this one, so the flag is written only while the token
    // holds.
    if (alive) {
        _navigationInProgress = false;
    }
}

// False tells the caller to stop: either the screen has gone or the mismatch has been handled
// here. Errors of the check are passed on, so a failed check alone does not discard the session.
QCoro::Task<bool> LoginTransitionScreen::confirmExpectedIdentity() {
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

QCoro::Task<void> LoginTransitionScreen::rejectMismatchedIdentity() {
    if (_startScreenShown) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    try {
        co_await ctx.auth.discardInvalidIdentitySession();
    } catch (...) {
        // If the session cannot be discarded, the start screen opens inside this one instead of
        // replacing it.
        if (alive) {
            recoverToLogin();
        }
        co_return;
    }
    // Another path may have left the screen during the wait, and a second replacement must not
    // follow.
    if (!alive || _navigationCommitted) {
        co_return;
    }
    _navigationCommitted = true;
    cancelSafetyTimer();
    nav::replaceAll(this, ctx.screens.startScreen(true), false);
}

// The timer is cancelled even when the page is not shown. A committed navigation or a start screen
// in place takes precedence over the failure.
void LoginTransitionScreen::showTransitionFailure() {
    cancelSafetyTimer();
    if (_navigationCommitted || _startScreenShown) {
        return;
    }
    _welcome->stopParticles();
    _failureShown = true;
    _stack->setCurrentWidget(_failure);
}

// Resumes where the attempt failed. With a confirmed identity it goes straight to the navigation
// and does not replay the welcome; otherwise it returns to the spinner and checks from the
// beginning.
QCoro::Task<void> LoginTransitionScreen::retryTransition() {
    if (_navigationInProgress || _startScreenShown) {
        co_return;
    }
    _failureShown = false;
    _stack->setCurrentWidget(_identityConfirmed ? static_cast<QWidget *>(_welcome) : _checking);
    if (_identityConfirmed) {
        co_await navigateToNextScreen();
    } else {
        co_await validateIdentityAndStart();
    }
}

// Final for this screen: with both flags set, a late timer, the end of the animation or a retry
// returns without effect.
void LoginTransitionScreen::recoverToLogin() {
    if (_startScreenShown) {
        return;
    }
    cancelSafetyTimer();
    _welcome->stopParticles();
    _navigationCommitted = true;
    _startScreenShown = true;
    QWidget *start = showStartScreenInPlace(_ctx, _stack);
    if (start->objectName().isEmpty()) {
        start->setObjectName(QStringLiteral("startScreenInPlace"));
    }
}

QCoro::Task<void> LoginTransitionScreen::loadMemberName() {
    const QString memberId = _target.memberId.trimmed();
    if (memberId.isEmpty()) {
        co_return;
    }
    auto greeting = loadGreetingMember(_ctx, memberId, QStringLiteral("LoginTransition"), _lifetime.token(),
                                       _privateAccount, _memberName, [this] { updateGreeting(); });
    co_await greeting;
}

void LoginTransitionScreen::loadOrgLogo() {
    if (_target.isSystemAdmin || _target.organizationId == kSystemAdminOrganizationKey || _privateAccount) {
        return;
    }
    fireAndForget(showOrganizationLogo(_ctx, _welcome, _target, false, _lifetime.token()),
                  QStringLiteral("LoginTransition"), QStringLiteral("organisation logo"));
}

// Builds the whole greeting from the target and the loaded fields, so it can be called again
// whenever one of them changes.
void LoginTransitionScreen::updateGreeting() {
    signin::BrandedWelcomeView::Greeting greeting = welcomeNames(_target, _memberName, _privateAccount);
    greeting.systemAdmin = _target.isSystemAdmin || _target.organizationId == kSystemAdminOrganizationKey;
    greeting.show = true;
    greeting.shrinkName = _privateAccount;
    _welcome->setGreeting(greeting);
}

} // namespace quorvel
