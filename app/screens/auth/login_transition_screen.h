#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <functional>

class QStackedLayout;

namespace quorvel {

namespace signin {
class BrandedWelcomeView;
}

// Shown right after a sign-in: confirms the signed-in identity, greets, confirms it once more and
// opens the organisation's home or the administration console. A mismatch discards the sign-in
// and returns to the start screen; a failure offers "Try again" and "Sign in".
class LoginTransitionScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds identityLimit{5000};
    static constexpr std::chrono::milliseconds safetyDelay{8000};

    LoginTransitionScreen(SignInContext ctx, SignInTarget target, QWidget *parent = nullptr);
    ~LoginTransitionScreen() override;

    QCoro::Task<void> validateIdentityAndStart();
    QCoro::Task<void> navigateToNextScreen();
    QCoro::Task<void> retryTransition();
    void recoverToLogin();
    // The failure view with "Try again" and "Sign in".
    void showTransitionFailure();

    bool identityConfirmed() const { return _identityConfirmed; }
    bool navigationCommitted() const { return _navigationCommitted; }
    bool failureShown() const { return _failureShown; }
    bool startScreenShown() const { return _startScreenShown; }
    bool animationsEnabled() const { return _animationsEnabled; }

private:
    QCoro::Task<bool> isExpectedIdentityActive();
    // True when the expected identity is still signed in and the screen stands; a mismatch is
    // rejected here before it answers false.
    QCoro::Task<bool> confirmExpectedIdentity();
    QCoro::Task<void> rejectMismatchedIdentity();
    QCoro::Task<void> initializeAndStartAnimation();
    void startAnimationSequence();
    QCoro::Task<void> runEnabledAnimationSequence();
    QCoro::Task<void> loadMemberName();
    void loadOrgLogo();
    void updateGreeting();
    void cancelSafetyTimer();

    SignInContext _ctx;
    SignInTarget _target;
    QStackedLayout *_stack = nullptr;
    QWidget *_checking = nullptr;
    signin::BrandedWelcomeView *_welcome = nullptr;
    QWidget *_failure = nullptr;
    std::optional<QString> _memberName;
    bool _privateAccount = false;
    bool _animationsEnabled = true;
    bool _sequenceStarted = false;
    bool _identityConfirmed = false;
    bool _navigationCommitted = false;
    bool _navigationInProgress = false;
    bool _failureShown = false;
    bool _startScreenShown = false;
    Clock::TimerId _safetyTimer = 0;
    LifetimeGuard _lifetime;
};

// The member's display name and logo file as the preferences keep them.
std::optional<QString> cachedMemberName(PreferencesStore &prefs, const QString &memberId);
QString cachedLogoPath(PreferencesStore &prefs, const QString &memberId);
// Puts the organisation's logo on view, each source found taking over from the one before: the
// member's local logo copy, with offlineCopy the copy of the organisation's offline download,
// and as addresses (which win over files) the member's stored logo reference, then the logo of
// the target's organisation record or, without one, of the organisation read within 4 s.
// Nothing for the system administrator or a private account; stops when alive ends.
QCoro::Task<void> showOrganizationLogo(SignInContext ctx, signin::BrandedWelcomeView *view, SignInTarget target,
                                       bool offlineCopy, LifetimeGuard::Token alive);
// "first_name last_name" of a member row, trimmed.
QString memberRowName(const Json &row);
// The member's name as the backend has it, read within 4 s; empty when the row has none.
QCoro::Task<QString> fetchMemberName(SignInContext ctx, QString memberId, QString label);
// Reads the member for a welcome's greeting into the screen's privateAccount and name: the name
// cached on this device at once, then the backend's when it brings one, calling greet after each.
// A failed read leaves the greeting as it is; nothing is touched once alive has ended.
QCoro::Task<void> loadGreetingMember(SignInContext ctx, QString memberId, QString label, LifetimeGuard::Token alive,
                                     bool &privateAccount, std::optional<QString> &name, std::function<void()> greet);

} // namespace quorvel
