#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/completion.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace quorvel {

namespace signin {
class BrandedWelcomeView;
}

// The first screen of a start with a cached sign-in: a short branded welcome while it restores
// a game day locked on this device, registers the device and warms the local caches of units
// and members, then the first real screen (the locked game day, the QR password step, the
// administration console or the home). After 12 s without a navigation, or when the next screen
// cannot be opened, it shows the start screen in its own place.
class StartupWithOrgScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds safetyDelay{12000};

    StartupWithOrgScreen(SignInContext ctx, SignInTarget target, QWidget *parent = nullptr);
    ~StartupWithOrgScreen() override;

    QCoro::Task<void> preloadDataAndNavigate();
    QCoro::Task<void> navigateToNextScreen();
    void recoverToStart();

    bool navigationStarted() const { return _navigationStarted; }
    bool navigationCommitted() const { return _navigationCommitted; }
    bool recovering() const { return _recovering; }
    QString committedReason() const { return _committedReason; }

private:
    bool beginNavigation(const QString &reason);
    // Builds the screen only when it is still to be opened.
    void navigateTo(const std::function<QWidget *()> &screen, const QString &reason);
    QCoro::Task<void> waitForMinimumPresentation();
    QCoro::Task<void> playStartupPresentation();
    QCoro::Task<void> loadMemberName();
    void loadOrgLogo();
    void updateGreeting();
    void cancelSafetyTimer();
    bool isSystemAdmin() const;

    SignInContext _ctx;
    SignInTarget _target;
    QStackedLayout *_stack = nullptr;
    signin::BrandedWelcomeView *_welcome = nullptr;
    std::optional<QString> _memberName;
    bool _privateAccount = false;
    bool _navigationStarted = false;
    bool _navigationCommitted = false;
    bool _recovering = false;
    bool _animationsEnabled = true;
    QString _committedReason;
    Clock::TimerId _safetyTimer = 0;
    std::shared_ptr<Completion<void>> _minimumPresentation = std::make_shared<Completion<void>>();
    LifetimeGuard _lifetime;
};

} // namespace quorvel
