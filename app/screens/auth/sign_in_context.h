#pragma once

#include "models/game.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/unit.h"
#include "platform/preferences_store.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/device_service.h"
#include "services/accounts/saved_account_validation_service.h"
#include "services/accounts/sign_in_backend.h"
#include "services/settings/display_settings_service.h"
#include "utils/clock.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class AppNavigator;
class OrganizationBrandingCache;

struct SignInTarget {
    QString organizationId;
    std::optional<QString> loginIdentifier;
    QString memberId;
    std::optional<Organization> organization;
    bool isSystemAdmin = false;
    // The dashboard opens in its club set-up tutorial.
    bool setupTutorial = false;
};

struct QrLoginAuthResult {
    Member member;
    QString loginIdentifier;
    bool passwordChangeRequired = false;
};

// The screens the sign-in screens open; the composition root builds them. A missing subsystem
// gives its stand-in.
class SignInScreens {
public:
    virtual ~SignInScreens() = default;
    virtual QWidget *startScreen(bool skipLoginCheck) = 0;
    virtual QWidget *clubLoginScreen(std::optional<QString> initialIdentifier) = 0;
    virtual QWidget *loginTransitionScreen(SignInTarget target) = 0;
    virtual QWidget *startupWithOrgScreen(SignInTarget target) = 0;
    virtual QWidget *homeScreen(SignInTarget target) = 0;
    virtual QWidget *adminHome() = 0;
    virtual QWidget *gameDayScreen(Game game, SignInTarget target) = 0;
    virtual QWidget *switchAccountScreen() = 0;
    virtual QWidget *forgotPasswordScreen() = 0;
    // The password reset by code, or null while this build has none.
    virtual QWidget *passwordResetCodeScreen() = 0;
    virtual QWidget *loginQrScannerScreen() = 0;
    // next: the screen to go on with after the step; null makes the step answer its caller.
    virtual QWidget *loginQrPasswordScreen(std::function<QWidget *()> next) = 0;
    virtual QWidget *clubRegistrationScreen() = 0;
    virtual QWidget *privateRegistrationScreen() = 0;
    // The application's root route "/": the start decision.
    virtual QWidget *rootScreen() = 0;
};

// The live-location guard of sign-out and switching; none while nothing is shared.
class LiveLocationExitGuard {
public:
    enum class Action { logout, switchAccount };
    virtual ~LiveLocationExitGuard() = default;
    virtual QCoro::Task<bool> confirmAndStopIfNeeded(QWidget *context, Action action) = 0;
    virtual QCoro::Task<void> stopIfNeeded() = 0;
};

// Everything a sign-in screen works with.
struct SignInContext {
    AuthService &auth;
    AccountsBackend &accountsBackend;
    DeviceService &devices;
    PreferencesStore &preferences;
    Clock &clock;
    SignInBackend &backend;
    SignInScreens &screens;
    DisplaySettingsService &display;
    LiveLocationExitGuard *liveLocation = nullptr;
    // The organisations' logos; none shows the fallbacks.
    OrganizationBrandingCache *branding = nullptr;

    SavedAccountsService savedAccounts() const { return auth.savedAccounts(); }
    AccountSession &session() const { return auth.session(); }
    bool animationsEnabled() const { return display.effectiveAnimationsEnabled(); }
    std::optional<QString> currentUserId() const;
};

namespace signin {

// The catalogue text of key in the active language.
QString text(const char *key);
bool english();
QString brandBlueCss();

} // namespace signin
} // namespace quorvel
