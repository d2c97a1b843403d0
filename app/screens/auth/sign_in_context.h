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
#include "services/display_settings_service.h"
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
    bool animationsEnabled() const { return display.effectiveAnimationsEnabled(); }
    std::optional<QString> currentUserId() const;
};

namespace signin {

// The catalogue text of key in the active language.
QString text(const char *key);
bool english();
QString brandBlueCss();

AppNavigator *navigatorOf(QWidget *page);
// The topmost navigator page that holds widget.
void push(QWidget *from, QWidget *page, bool fade);
void replace(QWidget *from, QWidget *page, bool fade);
// Replaces every route with page; false (and page deleted) when from is in no navigator.
bool replaceAll(QWidget *from, QWidget *page, bool fade);
// Closes the topmost page when there is one below it.
bool popTop(QWidget *from);
// Closes the page that holds from and the pages above it, wherever it lies; for the bottom page
// only those above it, and false (as in no navigator), so that the caller replaces it.
bool closeRoute(QWidget *from);
// Fades page in over ms (nothing for 0).
void fadeIn(QWidget *page, int ms);

// Preference reads that never throw: a wrong-typed value reads as none.
std::optional<QString> readString(PreferencesStore &prefs, const QString &key);
std::optional<bool> readBool(PreferencesStore &prefs, const QString &key);
QString trimmedOrEmpty(const std::optional<QString> &value);
// The trimmed text of key; none when it is missing, blank or of another type.
std::optional<QString> readText(PreferencesStore &prefs, const QString &key);

} // namespace signin
} // namespace quorvel
