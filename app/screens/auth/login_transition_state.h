#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// What the login transition asks of its page: the welcome's run and where it goes on.
class LoginTransitionPrompts {
public:
    virtual ~LoginTransitionPrompts() = default;
    // Starts the welcome: with animations its particles and timed entrance, else all at once.
    virtual void playWelcome(bool animated) = 0;
    virtual void stopWelcome() = 0;
    // Opens the organisation's home or the administration console in place of every page; false
    // without a navigator. Throws when the page cannot be built.
    virtual bool openNext(bool animated) = 0;
    virtual void openStart() = 0;
    // The start screen inside this page: the way out when the welcome cannot go on.
    virtual void showStartInPlace() = 0;
};

// Right after a sign-in: confirms the signed-in identity, greets, confirms it once more and goes
// on to the organisation's home or the administration console. A mismatch discards the sign-in
// and returns to the start screen; a failure offers "Try again" and "Sign in".
class LoginTransitionState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds identityLimit{5000};
    static constexpr std::chrono::milliseconds safetyDelay{8000};

    enum class Phase { checking, welcome, failure, start };

    LoginTransitionState(SignInContext ctx, SignInTarget target, LoginTransitionPrompts &prompts,
                         QObject *parent = nullptr);
    ~LoginTransitionState() override;

    // Begins with the identity check once the event loop runs.
    void start();
    QCoro::Task<void> validateIdentityAndStart();
    QCoro::Task<void> navigateToNextScreen();
    QCoro::Task<void> retryTransition();
    void recoverToLogin();
    // The failure with "Try again" and "Sign in".
    void showTransitionFailure();

    const SignInTarget &target() const { return _target; }
    Phase phase() const { return _phase; }
    const std::optional<QString> &memberName() const { return _memberName; }
    bool privateAccount() const { return _privateAccount; }
    // The organisation's logo as found so far; empty for none.
    const QString &logoSource() const { return _logoSource; }
    bool identityConfirmed() const { return _identityConfirmed; }
    bool navigationCommitted() const { return _navigationCommitted; }
    bool failureShown() const { return _failureShown; }
    bool startScreenShown() const { return _startScreenShown; }
    bool animationsEnabled() const { return _animationsEnabled; }

signals:
    void changed();

private:
    QCoro::Task<bool> isExpectedIdentityActive();
    // True when the expected identity is still signed in and the page stands; a mismatch is
    // rejected here before it answers false.
    QCoro::Task<bool> confirmExpectedIdentity();
    QCoro::Task<void> rejectMismatchedIdentity();
    QCoro::Task<void> initializeAndStartAnimation();
    void startAnimationSequence();
    QCoro::Task<void> runEnabledAnimationSequence();
    QCoro::Task<void> loadMemberName();
    void loadOrgLogo();
    void setPhase(Phase phase);
    void cancelSafetyTimer();

    SignInContext _ctx;
    SignInTarget _target;
    LoginTransitionPrompts &_prompts;
    Phase _phase = Phase::checking;
    std::optional<QString> _memberName;
    bool _privateAccount = false;
    QString _logoSource;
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
// Finds the organisation's logo, each source found taking over from the one before: the member's
// local logo copy, with offlineCopy the copy of the organisation's offline download, and as
// addresses (which win over files) the member's stored logo reference, then the logo of the
// target's organisation record or, without one, of the organisation read within 4 s. show gets
// each new source while alive lasts. Nothing for the system administrator or a private account.
QCoro::Task<void> findOrganizationLogo(SignInContext ctx, SignInTarget target, bool offlineCopy,
                                       LifetimeGuard::Token alive, std::function<void(const QString &)> show);
// "first_name last_name" of a member row, trimmed.
QString memberRowName(const Json &row);
// The member's name as the backend has it, read within 4 s; empty when the row has none.
QCoro::Task<QString> fetchMemberName(SignInContext ctx, QString memberId, QString label);
// Reads the member for a welcome's greeting into privateAccount and name: the name cached on
// this device at once, then the backend's when it brings one, calling greet after each. A failed
// read leaves the greeting as it is; nothing is touched once alive has ended.
QCoro::Task<void> loadGreetingMember(SignInContext ctx, QString memberId, QString label, LifetimeGuard::Token alive,
                                     bool &privateAccount, std::optional<QString> &name, std::function<void()> greet);

} // namespace quorvel
