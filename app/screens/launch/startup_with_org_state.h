#pragma once

#include "models/game.h"
#include "screens/auth/sign_in_context.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

// The first real screen after the welcome of a start with a known club.
struct StartupNextScreen {
    enum class Kind { lockedGameDay, qrPasswordChange, adminHome, home };
    Kind kind = Kind::home;
    // The game day locked on this device, for lockedGameDay.
    std::optional<Game> game;
};

// What the startup welcome asks of its page: the welcome's run and where it goes on.
class StartupWithOrgPrompts {
public:
    virtual ~StartupWithOrgPrompts() = default;
    // Starts the welcome: with animations its particles and timed entrance, else all at once.
    virtual void playWelcome(bool animated) = 0;
    virtual void stopWelcome() = 0;
    // Opens next in place of every page; false when it did not open. Throws when the page cannot
    // be built.
    virtual bool openNext(const StartupNextScreen &next, bool animated) = 0;
    // The start screen inside this page: the way out when the welcome cannot go on.
    virtual void showStartInPlace() = 0;
};

// A start with a cached sign-in: while the welcome plays it restores a game day locked on this
// device, registers the device and warms the local caches of units and members, then opens the
// first real screen (the locked game day, the QR password step, the administration console or
// the home). After 12 s without a navigation, or when the next screen cannot be opened, it shows
// the start screen in the page's own place.
class StartupWithOrgState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds safetyDelay{12000};

    StartupWithOrgState(SignInContext ctx, SignInTarget target, StartupWithOrgPrompts &prompts,
                        QObject *parent = nullptr);
    ~StartupWithOrgState() override;

    // Loads the greeting and the logo, plays the welcome and starts the preload once the event
    // loop runs.
    void start();
    void recoverToStart();

    const SignInTarget &target() const { return _target; }
    bool systemAdmin() const;
    const std::optional<QString> &memberName() const { return _memberName; }
    bool privateAccount() const { return _privateAccount; }
    // The organisation's logo as found so far; empty for none.
    const QString &logoSource() const { return _logoSource; }
    bool navigationCommitted() const { return _navigationCommitted; }
    bool recovering() const { return _recovering; }

signals:
    void changed();

private:
    QCoro::Task<void> preloadDataAndNavigate();
    QCoro::Task<void> navigateToNextScreen();
    bool beginNavigation(const QString &reason);
    // Opens next only when a screen is still to be opened.
    void navigateTo(const StartupNextScreen &next, const QString &reason);
    QCoro::Task<void> waitForMinimumPresentation();
    QCoro::Task<void> playStartupPresentation();
    QCoro::Task<void> loadMemberName();
    void loadOrgLogo();
    void cancelSafetyTimer();

    SignInContext _ctx;
    SignInTarget _target;
    StartupWithOrgPrompts &_prompts;
    std::optional<QString> _memberName;
    bool _privateAccount = false;
    QString _logoSource;
    bool _navigationStarted = false;
    bool _navigationCommitted = false;
    bool _recovering = false;
    bool _animationsEnabled = true;
    Clock::TimerId _safetyTimer = 0;
    std::shared_ptr<Completion<void>> _minimumPresentation = std::make_shared<Completion<void>>();
    LifetimeGuard _lifetime;
};

} // namespace quorvel
