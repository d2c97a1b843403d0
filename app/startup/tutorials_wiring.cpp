/*
 * Connects the tutorials list and the set-up tutorial's completion page to the application's
 * navigation. Each page gets its own instance of one navigation class, which turns its requests
 * into pushing, replacing or resetting pages. The optional drawer context travels along: it is
 * what the menu button opens, it supplies the factory for the home screen, and it is copied into
 * the settings route and into a fresh tutorials list.
 */
#include "startup/tutorials_wiring.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/core/settings_routes.h"
#include "screens/help/tutorials_screen.h"
#include "screens/settings/settings_route.h"
#include "startup/drawer_opening.h"
#include "startup/environment_sharing.h"

namespace quorvel {

namespace {

class AppTutorialsNavigation final : public QObject, public TutorialsNavigation {
public:
    AppTutorialsNavigation(AppServices &services, BackendServices &backend,
                           std::optional<home::AppMenuDrawerContext> drawer)
        : _services(services), _backend(backend), _drawer(std::move(drawer)) {}

    bool offersDrawer() const override { return _drawer.has_value(); }
    void openDrawer(QWidget *host, const QString &organizationId, const std::optional<QString> &memberId) override {
        // General settings is the destination passed for both pages, since they share this class.
        openDrawerOver(_drawer, host, organizationId, memberId, home::AppMenuDestination::generalSettings);
    }
    void openSetupTutorialHome(QWidget *from, const QString &organizationId,
                               const std::optional<QString> &memberId) override {
        // The home screen's factory is reached through the drawer context, so without one the call
        // returns and leaves the current page in place.
        if (!_drawer) {
            return;
        }
        SignInTarget target;
        target.organizationId = organizationId;
        // The target gets a plain QString, so a missing member id becomes a null string here.
        target.memberId = memberId.value_or(QString());
        target.setupTutorial = true;
        nav::push(from, _drawer->signIn.screens.homeScreen(target), true);
    }
    void replaceWithSettings(QWidget *from, const QString &organizationId,
                             const std::optional<QString> &memberId) override {
        SettingsScreenArguments arguments;
        arguments.organizationId = organizationId;
        arguments.memberId = memberId;
        // _drawer is copied, not moved, because this object may still be asked to open the drawer
        // or another page; arguments is a local and can be given away.
        nav::openReplacing(from, SettingsRoute{_drawer, std::move(arguments)}, false);
    }
    void resetToTutorials(QWidget *from, const QString &organizationId,
                          const std::optional<QString> &memberId) override {
        // The new list gets its own navigation object with a copy of the drawer context, so it
        // does not rely on this object staying alive.
        nav::replaceAll(from, makeTutorialsScreen(_services, _backend, _drawer, organizationId, memberId), false);
    }

private:
    AppServices &_services;
    BackendServices &_backend;
    std::optional<home::AppMenuDrawerContext> _drawer;
};

} // namespace

QWidget *makeTutorialsScreen(AppServices &services, BackendServices &backend,
                             std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                             std::optional<QString> memberId) {
    return screenOwningEnvironment<TutorialsScreen>(new AppTutorialsNavigation(services, backend, std::move(drawer)),
                                                    std::move(organizationId), std::move(memberId));
}

QWidget *makeSetupTutorialCompletionScreen(AppServices &services, BackendServices &backend,
                                           std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                           std::optional<QString> memberId) {
    return screenOwningEnvironment<SetupTutorialCompletionScreen>(
        new AppTutorialsNavigation(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(memberId));
}

void registerTutorialsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    addMenuRoute<TutorialsRoute>(navigator, services, backend, makeTutorialsScreen);
    addMenuRoute<SetupTutorialCompletionRoute>(navigator, services, backend, makeSetupTutorialCompletionScreen);
}

} // namespace quorvel
