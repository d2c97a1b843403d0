/*
 * Connects the notification, display, background and app help screens to the running application.
 * A template base supplies the preferences and the drawer entry they have in common; one subclass
 * adds the notification services, the other serves the remaining three screens. Each factory
 * creates its own adapter and gives it to the new screen, so screens share state only through the
 * services behind them. The registered routes refer to both service containers, which must
 * therefore outlive them.
 */
#include "startup/device_settings_wiring.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/core/settings_routes.h"
#include "screens/help/app_help_screen.h"
#include "screens/settings/display_settings_screen.h"
#include "screens/settings/notification_settings_screen.h"
#include "screens/settings/settings_route.h"
#include "services/accounts/account_session.h"
#include "services/notifications/member_notification_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/sync/notification_push_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/menu_page_environment.h"
#include "startup/operation_groups.h"

namespace quorvel {

namespace {

// What the device's settings screens share: the composition root, the preferences and the drawer
// with the general settings marked.
template <typename Environment>
class DeviceSettingsScreenEnvironment
    : public QObject,
      public MenuPageEnvironment<Environment, home::AppMenuDestination::generalSettings> {
    using Page = MenuPageEnvironment<Environment, home::AppMenuDestination::generalSettings>;

public:
    using Page::Page;

    // The explicit this-> is required: _services comes from a base class that depends on
    // Environment, and an unqualified name is not looked up there inside a template.
    PreferencesStore &preferences() override { return this->_services.preferences(); }
};

// Draws on two services. Preferences and account type are asked of the push service for a given
// member and awaited, while the auto-delete settings are read and written directly in the member
// notification service, without a member id.
class AppNotificationSettingsEnvironment final
    : public DeviceSettingsScreenEnvironment<NotificationSettingsEnvironment> {
public:
    using DeviceSettingsScreenEnvironment::DeviceSettingsScreenEnvironment;

    const AccountSession &account() override { return this->_services.session(); }
    QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString memberId) override {
        auto reading = push().getPreferences(memberId);
        co_return co_await reading;
    }
    // The flag is turned round on the way: the screen says whether everything is disabled, save
    // takes whether notifications are enabled, so true arrives as false. The selection does the
    // saving itself through the push service it is given.
    QCoro::Task<NotificationPreference> savePreferences(QString memberId, NotificationSettingsSelection selection,
                                                        bool allNotificationsDisabled) override {
        auto saving = selection.save(push(), memberId, !allNotificationsDisabled);
        co_return co_await saving;
    }
    QCoro::Task<std::optional<QString>> getMemberAccountType(QString memberId) override {
        auto reading = push().getMemberAccountType(memberId);
        co_return co_await reading;
    }
    QCoro::Task<bool> mayDo(QString memberId, QString action) override {
        auto asking = _services.permissions().mayDo(memberId, action);
        co_return co_await asking;
    }
    bool getAutoDeleteEnabled() override { return _backend.memberNotifications().getAutoDeleteEnabled(); }
    int getAutoDeleteDays() override { return _backend.memberNotifications().getAutoDeleteDays(); }
    // Keep the order of days and enabled. int and bool convert into each other silently, so a
    // swapped call with 30 days and true would still compile and store 1 day, enabled.
    void setAutoDeleteSettings(int days, bool enabled) override {
        _backend.memberNotifications().setAutoDeleteSettings(days, enabled);
    }

private:
    // Returns a reference to the service held by the operation groups; nothing here owns it.
    NotificationPushService &push() { return _backend.operations().pushNotifications; }
};

// One environment class for the display, background selection and help screens; each of them still
// gets its own instance.
class AppDeviceSettingsEnvironment final : public DeviceSettingsScreenEnvironment<DeviceSettingsEnvironment> {
public:
    using DeviceSettingsScreenEnvironment::DeviceSettingsScreenEnvironment;

    DisplaySettingsService &display() override { return _services.displaySettings(); }
    // The address of an object that belongs to the services, so it is not null and the screen must
    // not delete it.
    widgets::AppBackgroundService *background() override { return &_services.background(); }
    // The drawer is copied into the route, not moved, so this environment keeps its own. Opening
    // the settings stays the last step, because it replaces the host, and the screen that goes
    // takes this environment with it.
    void replaceWithSettings(QWidget *host, QString organizationId, std::optional<QString> memberId) override {
        SettingsScreenArguments arguments;
        arguments.organizationId = organizationId;
        arguments.memberId = memberId;
        nav::openReplacing(host, SettingsRoute{_drawer, std::move(arguments)}, true);
    }
};

} // namespace

QWidget *makeNotificationSettingsScreen(AppServices &services, BackendServices &backend,
                                        std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                        std::optional<QString> memberId) {
    return screenOwningEnvironment<NotificationSettingsScreen>(
        new AppNotificationSettingsEnvironment(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(memberId));
}

QWidget *makeDisplaySettingsScreen(AppServices &services, BackendServices &backend,
                                   std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                   std::optional<QString> memberId) {
    return screenOwningEnvironment<DisplaySettingsScreen>(
        new AppDeviceSettingsEnvironment(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(memberId));
}

// Opened without drawer, club or member. With nullopt as the drawer, replaceWithSettings also
// passes on a route that has none.
QWidget *makeAppBackgroundSelectionScreen(AppServices &services, BackendServices &backend) {
    return screenOwningEnvironment<AppBackgroundSelectionScreen>(
        new AppDeviceSettingsEnvironment(services, backend, std::nullopt));
}

QWidget *makeAppHelpScreen(AppServices &services, BackendServices &backend,
                           std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                           std::optional<QString> memberId) {
    return screenOwningEnvironment<AppHelpScreen>(
        new AppDeviceSettingsEnvironment(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(memberId));
}

void registerDeviceSettingsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    addMenuRoute<NotificationSettingsRoute>(navigator, services, backend, makeNotificationSettingsScreen);
    addMenuRoute<DisplaySettingsRoute>(navigator, services, backend, makeDisplaySettingsScreen);
    addMenuRoute<AppHelpRoute>(navigator, services, backend, makeAppHelpScreen);
    // Registered by hand because its factory lacks the drawer, club and member parameters that
    // addMenuRoute's factories take; the route's content is not used.
    navigator.addRoute<AppBackgroundRoute>([&services, &backend](const AppBackgroundRoute &) {
        return makeAppBackgroundSelectionScreen(services, backend);
    });
}

} // namespace quorvel
