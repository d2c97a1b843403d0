#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class AppNavigator;
class MainWindowState;

// Events of the backend client's authentication stream that the main window reacts to.
enum class AuthChangeEventType {
    initialSession,
    signedIn,
    signedOut,
    passwordRecovery,
    tokenRefreshed,
    userUpdated,
    other
};

struct AuthChangeEvent {
    AuthChangeEventType type = AuthChangeEventType::other;
    std::optional<QString> sessionUserId; // the user of the session the event carries
};

// The pages the main window shows as its home and opens by name. A null page is shown empty.
class MainWindowScreens {
public:
    virtual ~MainWindowScreens() = default;
    virtual QWidget *languageSelectionScreen() = 0;
    virtual QWidget *startDecisionScreen() = 0;
    virtual QWidget *settingsScreen(QString organizationId, std::optional<QString> memberId) = 0;
    virtual QWidget *registrationSuccessScreen() = 0;
    virtual QWidget *loginScreen() = 0;
    virtual QWidget *resetPasswordScreen() = 0;
};

// The pages the composition root registers by name with the window's navigator, once, before the
// first page shows; pages open them with nav::open.
class RouteRegistry {
public:
    virtual ~RouteRegistry() = default;
    virtual void registerRoutes(AppNavigator &navigator) = 0;
};

// The frame around every page, inside out: maintenance gate, connectivity status bar, then (after
// the brand-coloured box) the text scale.
class PageFrameParts {
public:
    virtual ~PageFrameParts() = default;
    virtual QWidget *maintenanceGate(QWidget *page) = 0;
    virtual QWidget *connectivityStatusBar(QWidget *page) = 0;
    virtual QWidget *textScale(QWidget *page) = 0;
    // The platform's request for no animations; none where the platform offers no such setting.
    virtual std::optional<bool> platformReducedMotion() = 0;
};

// The signed-in session: its events, its member's organisation and the remote sign-out.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // Returns the removal of the listener.
    virtual std::function<void()> subscribe(std::function<void(AuthChangeEvent)> listener) = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    // The organisation of the member signed in as authUserId; none without a member.
    virtual QCoro::Task<std::optional<QString>> memberOrganizationId(QString authUserId) = 0;
    // Whether the sign-out that just happened was asked for on this device (consumes the mark).
    virtual bool consumeIntentionalSignOut() = 0;
    virtual QCoro::Task<void> handleRemoteSessionRevocation(int authGeneration) = 0;
};

// The connection as the main window needs it.
class ConnectivityEvents {
public:
    virtual ~ConnectivityEvents() = default;
    // Returns the removal of the listener.
    virtual std::function<void()> addListener(std::function<void()> listener) = 0;
    virtual bool allowsInteractiveReads() const = 0;
    // Restricted and authentication required count as not online here.
    virtual bool isOnline() const = 0;
};

// The data refresh coordinator's scope.
class DataRefreshControl {
public:
    virtual ~DataRefreshControl() = default;
    virtual QCoro::Task<void> activateConfirmed(QString userId, QString organizationId) = 0;
    virtual QCoro::Task<void> deactivate() = 0;
    virtual QCoro::Task<void> reconnect() = 0;
    virtual std::optional<QString> activeScopeUserId() const = 0;
};

// Push and in-app notifications with the live activity bridge.
class NotificationControl {
public:
    virtual ~NotificationControl() = default;
    virtual QCoro::Task<void> syncFromSession(int reason) = 0;
    virtual QCoro::Task<void> signOut() = 0;
    virtual QCoro::Task<void> syncLiveActivity() = 0;
    virtual void restartInAppPolling() = 0;
    virtual void stopInAppPolling() = 0;
    virtual void teardownInAppRealtime() = 0;
    virtual void ensureInAppRealtimeSubscription() = 0;
    virtual void pollDbForInAppPopup() = 0;
    virtual void startClickRouting() = 0;
    virtual void stopClickRouting() = 0;
};

// Incoming links, password recovery among them.
class DeepLinkControl {
public:
    virtual ~DeepLinkControl() = default;
    virtual void startLinkHandling(MainWindowState &state) = 0;
    virtual void stopLinkHandling() = 0;
    virtual void openPasswordRecovery(QString userId) = 0;
};

// The maintenance state's watch.
class MaintenanceControl {
public:
    virtual ~MaintenanceControl() = default;
    virtual void startMaintenanceWatch() = 0;
    virtual void stopMaintenanceWatch() = 0;
    virtual void refreshMaintenanceState() = 0;
};

// The offline sync coordinator's refresh on resume.
class SyncControl {
public:
    virtual ~SyncControl() = default;
    virtual void refreshSync() = 0;
};

// What the main window works with besides localisation, display settings, preferences and the
// clock. A null member is a subsystem this build does not have; its calls are skipped.
struct MainWindowServices {
    MainWindowScreens *screens = nullptr;
    RouteRegistry *routes = nullptr;
    PageFrameParts *frame = nullptr;
    SessionEvents *session = nullptr;
    ConnectivityEvents *connectivity = nullptr;
    DataRefreshControl *dataRefresh = nullptr;
    NotificationControl *notifications = nullptr;
    DeepLinkControl *deepLinks = nullptr;
    MaintenanceControl *maintenance = nullptr;
    SyncControl *sync = nullptr;
};

} // namespace quorvel
