#pragma once

#include "screens/core/app_navigator.h"
#include "screens/core/main_window_services.h"
#include "services/core/app_lifecycle_state.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class AccountSession;

// The state of the main window: lives as long as the window, reacts to sign-in, sign-out,
// lifecycle and connectivity changes.
class MainWindowState : public QObject {
    Q_OBJECT

public:
    MainWindowState(MainWindowServices services, LocalizationService &localization,
                    DisplaySettingsService &displaySettings, const AccountSession &account, Clock &clock,
                    QObject *parent = nullptr);
    ~MainWindowState() override;

    // The main window's state above place; null when none.
    static MainWindowState *of(const QObject *place);

    // Subscribes to the session, connectivity, links and the application's state; once.
    void start(AppNavigator &navigator, std::optional<AppLifecycleState> toolkitState);
    void stop();

    // A change that maps to the same lifecycle state (focus moving between windows) does nothing.
    void setLifecycleState(AppLifecycleState state);
    void handleAuthEvent(AuthChangeEvent event);
    void handleConnectivityChange();

    QCoro::Task<void> activateConfirmedDataRefreshScope();
    QCoro::Task<void> restoreDataRefreshAfterReconnect();

    AppNavigator *navigator() const { return _navigator; }
    const MainWindowServices &services() const { return _services; }
    LocalizationService &localization() const { return _localization; }
    DisplaySettingsService &displaySettings() const { return _displaySettings; }

    int authGeneration() const { return _authGeneration; }
    AppLifecycleState lifecycleState() const { return _lifecycleState; }
    std::optional<QString> cachedMemberId() const { return _cachedMemberId; }
    std::optional<Timestamp> resumedAt() const { return _resumedAt; }
    std::optional<QString> pendingRecoveryUserId() const { return _pendingRecoveryUserId; }
    void setPendingRecoveryUserId(std::optional<QString> userId) { _pendingRecoveryUserId = std::move(userId); }
    bool lastInteractiveReadsAllowed() const { return _lastInteractiveReadsAllowed; }

    // Re-reads the preference "member_id" (trimmed; empty means none).
    void refreshCachedMemberId();

private:
    void runLifecycleWork(AppLifecycleState state, bool initial);
    QCoro::Task<void> onSignedIn();
    QCoro::Task<void> onSignedOut();
    QCoro::Task<void> syncLiveActivity();

    MainWindowServices _services;
    LocalizationService &_localization;
    DisplaySettingsService &_displaySettings;
    const AccountSession &_account;
    Clock &_clock;
    AppNavigator *_navigator = nullptr;
    LifetimeGuard _lifetime;

    int _authGeneration = 0;
    bool _lastInteractiveReadsAllowed = false;
    AppLifecycleState _lifecycleState = AppLifecycleState::resumed;
    std::optional<QString> _cachedMemberId;
    std::optional<QString> _lastInAppPopupSignature;
    std::optional<Timestamp> _lastInAppPopupAt;
    std::optional<Timestamp> _resumedAt;
    std::optional<QString> _pendingRecoveryUserId;
    std::function<void()> _authUnsubscribe;
    std::function<void()> _connectivityRemove;
    bool _started = false;
};

} // namespace quorvel
