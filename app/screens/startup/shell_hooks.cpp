/*
 * Connects the root component's hooks to the process-wide services for backend, accounts,
 * maintenance and links. Installing only stores functions; they look up the navigator, the root
 * state and the backend when they run, so none of these has to exist beforehand. The login and
 * reset screens are the exception: they are copied out of the hooks during installation and must
 * be set before it. The link coordinator lives in one static slot and the maintenance service in
 * its own instance, and the hooks for starting, stopping and refreshing share them.
 */
#include "screens/startup/shell_hooks.h"

#include "screens/auth/email_verification_wait.h"
#include "screens/maintenance/maintenance_mode_screen.h"
#include "screens/startup/startup_screens.h"
#include "services/connectivity_service.h"
#include "services/deep_link_service.h"
#include "services/maintenance_mode_service.h"
#include "services/realtime_adapters.h"
#include "services/remote_session_revocation_service.h"
#include "services/service_errors.h"
#include "services/supabase_service.h"
#include "startup/accounts_startup.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Turns an exception from the singleton accessor into null. Each caller then picks its own answer
// to a missing client: an empty value where having no user is a valid state, a StateError where a
// query was asked for.
SupabaseService *gateway() {
    try {
        return &SupabaseService::instance();
    } catch (...) {
        return nullptr;
    }
}

// Looks the state up anew through the navigator on each call instead of keeping a pointer, because
// the stored hooks may run before the root component exists or after it has gone. Null means there
// is no navigator at the moment.
MyAppState *rootState() {
    AppNavigator *navigator = MyAppState::navigatorKey();
    return navigator ? MyAppState::of(navigator) : nullptr;
}

// Returns the slot itself by reference, so callers can fill, replace or empty it. The static is
// created on first use and starts out empty.
std::unique_ptr<DeepLinkCoordinator> &coordinatorSlot() {
    static std::unique_ptr<DeepLinkCoordinator> coordinator;
    return coordinator;
}

// The result holds copies of what it needs from the hooks and no reference to them, so it can be
// captured by functions that outlive this call.
StartupScreenTargets startupTargets(const MyAppHooks &hooks) {
    StartupScreenTargets targets;
    // The sign-in subsystem provides the start screen; until then the sign-in form stands in,
    // and without one an empty page that still carries the connectivity banner, so a backend
    // that cannot be reached is seen.
    targets.startScreen =
        hooks.loginScreen ? hooks.loginScreen : [] { return new widgets::AppBackground(new QWidget); };
    targets.animationsEnabled = [] { return DisplaySettingsService::instance().effectiveAnimationsEnabled(); };
    InitialDebugWrapperScreenState::Dependencies &decision = targets.decision;
    decision.openPreferences = []() -> QCoro::Task<PreferencesStore *> { co_return &PreferencesStore::instance(); };
    decision.ensureStartupSessionRestored = [] { return processAccounts().auth().ensureStartupSessionRestored(); };
    decision.logout = [] { return processAccounts().auth().logout(); };
    // The id is taken by value because the coroutine suspends while the query runs, and a
    // reference to the caller's string could dangle by then.
    decision.lookupMember = [](QString memberId) -> QCoro::Task<Json> {
        SupabaseService *service = gateway();
        if (!service) {
            // Throwing keeps a lookup that could not be made apart from one that found no member,
            // which comes back as a list without rows.
            throw StateError(QStringLiteral("The backend client is not initialized."));
        }
        auto query = service->client().from(QStringLiteral("members"));
        query.select(QStringLiteral("id")).eq(QStringLiteral("id"), memberId).limit(1);
        auto execution = query.execute();
        auto response = co_await execution;
        Json rows = response.data;
        co_return rows;
    };
    return targets;
}

// Suspends until the dialog has been closed, so a caller that awaits it continues only after the
// member has answered. Without a navigator there is nothing to show it on and it finishes at once.
QCoro::Task<void> showSignedOutDialog() {
    AppNavigator *navigator = MyAppState::navigatorKey();
    if (!navigator) {
        co_return;
    }
    auto *body =
        new QLabel(QStringLiteral("Diese Sitzung wurde auf einem anderen Gerät beendet. Das lokal gespeicherte "
                                  "Konto wurde entfernt. Bitte melde dich erneut an."));
    body->setWordWrap(true);
    auto *button = widgets::AppPopup::makePrimaryButton(QStringLiteral("Zur Anmeldung"));
    auto *dialog = new widgets::AppDialog(QStringLiteral("Du wurdest abgemeldet"), widgets::KitIcon::Logout,
                                          QColor::fromRgba(0xFF001A4D), body, {button});
    auto *overlay = new widgets::DialogOverlay(navigator, dialog, false);
    overlay->setObjectName(QStringLiteral("remoteSignOutDialog"));
    // The guarded pointer becomes null when the overlay is deleted, so the click handler does not
    // reach into a destroyed dialog.
    QPointer<widgets::DialogOverlay> guard(overlay);
    QObject::connect(button, &QPushButton::clicked, overlay, [guard] {
        if (guard) {
            guard->closeWith(true);
        }
    });
    overlay->open();
    // The completion is taken into a local first, so the wait below does not go through the
    // overlay pointer, which may no longer be valid once the dialog has closed.
    auto completion = overlay->completion();
    co_await Completion<QVariant>::wait(completion);
}

} // namespace

// The slot keeps ownership. The pointer is null before the links are initialized and after they
// are disposed, and it becomes invalid when the coordinator is replaced, so fetch it again for
// each use instead of storing it.
DeepLinkCoordinator *activeDeepLinkCoordinator() {
    return coordinatorSlot().get();
}

// Only the first call builds the service. Later calls return the existing one and ignore their
// changeFeed, so the first caller decides which feed is used. The feed is passed on as a bare
// pointer and has to outlive the service.
MaintenanceModeService *ensureMaintenanceModeService(MaintenanceChangeFeed *changeFeed) {
    if (MaintenanceModeService *existing = MaintenanceModeService::instance()) {
        return existing;
    }
    MaintenanceModeService::Dependencies deps;
    deps.readState = []() -> QCoro::Task<Json> {
        SupabaseService *service = gateway();
        if (!service) {
            throw StateError(QStringLiteral("The backend client is not initialized."));
        }
        auto query = service->client().from(QStringLiteral("app_maintenance_state"));
        // The state is one fixed row with id 1. With maybeSingle a missing row gives a null answer
        // instead of an error, so the reader of this value must cope with null.
        query.select(QStringLiteral("*")).eq(QStringLiteral("id"), 1).maybeSingle();
        auto execution = query.execute();
        auto response = co_await execution;
        Json row = response.data;
        co_return row;
    };
    deps.verifyBypass = [](QString code, QString clientId) -> QCoro::Task<Json> {
        SupabaseService *service = gateway();
        if (!service) {
            throw StateError(QStringLiteral("The backend client is not initialized."));
        }
        Json params = Json::object();
        params["p_code"] = code;
        params["p_client_id"] = clientId;
        auto query = service->client().rpc(QStringLiteral("verify_maintenance_bypass"), params);
        auto execution = query.execute();
        auto response = co_await execution;
        Json answer = response.data;
        co_return answer;
    };
    // All three conditions have to hold: the connectivity service exists, its offline mode flag is
    // off and its state is online. Any other state counts as no network.
    deps.canUseNetwork = [] {
        ConnectivityService *connectivity = ConnectivityService::instance();
        return connectivity && !connectivity->appOfflineModeFeature() &&
               connectivity->state() == AppConnectivityState::online;
    };
    deps.addConnectivityListener = [](std::function<void()> listener) -> std::function<void()> {
        ConnectivityService *connectivity = ConnectivityService::instance();
        if (!connectivity) {
            // Hands back a callable that does nothing, so the receiver can run its removal
            // function without testing whether a listener was ever added.
            return [] {};
        }
        // The connectivity service is both sender and context, so the connection ends with it. The
        // returned function holds a copy of the connection handle for an earlier removal.
        auto connection = QObject::connect(connectivity, &ConnectivityService::changed, connectivity, listener);
        return [connection] { QObject::disconnect(connection); };
    };
    deps.changeFeed = changeFeed;
    // The application object is the parent and deletes the service at shutdown; callers receive a
    // pointer they must not delete.
    auto *service = new MaintenanceModeService(std::move(deps), QCoreApplication::instance());
    MaintenanceModeService::setInstance(service);
    return service;
}

void installShellStartHooks(MyAppHooks &hooks) {
    // Built once and captured by value, so the start page and the page that follows the language
    // choice work with the same dependencies, even after the caller's hooks object is gone.
    const StartupScreenTargets targets = startupTargets(hooks);
    if (!hooks.initialDebugWrapperScreen) {
        hooks.initialDebugWrapperScreen = [targets] { return new InitialDebugWrapperScreen(targets); };
    }
    if (!hooks.languageSelectionScreen) {
        hooks.languageSelectionScreen = [targets] {
            return new LanguageSelectionScreen(LocalizationService::instance(),
                                               [targets] { return new InitialDebugWrapperScreen(targets); });
        };
    }
    if (!hooks.registrationSuccessScreen) {
        hooks.registrationSuccessScreen = [] {
            RegistrationSuccessScreenState::Dependencies deps;
            deps.currentUser = [] {
                SupabaseService *service = gateway();
                // Without a backend client the user is reported as JSON null, the same type the
                // screen gets otherwise, so it does not have to handle an exception.
                return service ? service->currentAuthUser() : Json(nullptr);
            };
            deps.openLogin = [] {
                if (AppNavigator *navigator = MyAppState::navigatorKey()) {
                    navigator->pushReplacementNamed(QStringLiteral("/auth/login"));
                }
            };
            return new RegistrationSuccessScreen(std::move(deps), [] {
                if (AppNavigator *navigator = MyAppState::navigatorKey()) {
                    navigator->pop();
                }
            });
        };
    }

    // This one test decides for the gate, start, stop and refresh hooks together. A caller that
    // brings its own gate gets none of the other three from here and has to set those it needs.
    if (!hooks.maintenanceGate) {
        hooks.maintenanceGate = [](QWidget *page) -> QWidget * {
            MaintenanceModeService *service = MaintenanceModeService::instance();
            // Until a service exists the page is returned unwrapped, so the gate appears only on
            // pages requested after the service was created.
            return service ? new MaintenanceGate(*service, page) : page;
        };
        hooks.maintenanceStart = [] {
            // The feed follows the gateway's realtime client; it outlives every service it feeds.
            static SupabaseMaintenanceChangeFeed feed([]() -> supabase::RealtimeClient * {
                SupabaseService *gatewayService = gateway();
                return gatewayService ? &gatewayService->client().realtime() : nullptr;
            });
            MaintenanceModeService *service = ensureMaintenanceModeService(&feed);
            // After maintenance ends the application starts again at its first page.
            static QMetaObject::Connection restart;
            // The start hook can run more than once. Dropping the earlier connection keeps a
            // single restart handler; on the first run the handle is still empty and the call has
            // no effect.
            QObject::disconnect(restart);
            // Remembers the last state seen, so the handler reacts only to the change from blocked
            // to free. If the service reports false, true, true, false, the pages are popped once,
            // at the final false. The shared pointer lets the value live as long as the handler.
            auto blocked = std::make_shared<bool>(service->blocksApplication());
            restart = QObject::connect(service, &MaintenanceModeService::changed, service, [service, blocked] {
                const bool now = service->blocksApplication();
                if (*blocked && !now) {
                    if (AppNavigator *navigator = MyAppState::navigatorKey()) {
                        navigator->popUntil({});
                    }
                }
                *blocked = now;
            });
            // Started only after the handler is connected, so a change announced while starting is
            // already noticed.
            fireAndForget(service->start(), QStringLiteral("MaintenanceModeService"), QStringLiteral("start"));
        };
        hooks.maintenanceStop = [] {
            if (MaintenanceModeService *service = MaintenanceModeService::instance()) {
                service->stop();
            }
        };
        hooks.maintenanceRefresh = [] {
            if (MaintenanceModeService *service = MaintenanceModeService::instance()) {
                fireAndForget(service->refresh(), QStringLiteral("MaintenanceModeService"), QStringLiteral("resume"));
            }
        };
    }

    // As with maintenance, one test covers the whole group: if the initializer is already set, the
    // dispose and password recovery hooks are left untouched too.
    if (!hooks.initializeDeepLinks) {
        const auto currentUserId = [] {
            SupabaseService *service = gateway();
            return service ? service->currentAuthUserId() : std::optional<QString>();
        };
        const auto currentUserEmail = [] {
            SupabaseService *service = gateway();
            return service ? service->currentAuthUserEmail() : std::optional<QString>();
        };
        // Copied now because the functions below run later, when the hooks reference may no longer
        // be valid.
        const auto resetScreen = hooks.resetPasswordScreen;
        hooks.initializeDeepLinks = [currentUserId, currentUserEmail, resetScreen] {
            DeepLinkCoordinator::Dependencies deps;
            deps.currentUserId = currentUserId;
            deps.currentUserEmail = currentUserEmail;
            deps.isMounted = [] { return MyAppState::navigatorKey() != nullptr; };
            deps.pendingRecoveryUserId = [] {
                MyAppState *state = rootState();
                return state ? state->pendingRecoveryUserId() : std::optional<QString>();
            };
            deps.setPendingRecoveryUserId = [](std::optional<QString> id) {
                if (MyAppState *state = rootState()) {
                    state->setPendingRecoveryUserId(std::move(id));
                }
            };
            deps.authGeneration = [] {
                MyAppState *state = rootState();
                return state ? state->authGeneration() : 0;
            };
            deps.showSnackBar = [](QString text, int durationMs) {
                if (AppNavigator *navigator = MyAppState::navigatorKey()) {
                    // Shown as written (no friendly-text mapping), for its own duration.
                    QWidget *window = navigator->window();
                    // Clears earlier bars so that messages do not pile up on the window. Each is
                    // hidden first because deleteLater only deletes once control is back in the
                    // event loop, and until then the old bar would still be visible.
                    for (auto *old :
                         window->findChildren<widgets::SnackBarWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                        old->hide();
                        old->deleteLater();
                    }
                    auto *snack =
                        new widgets::SnackBarWidget(window, widgets::CustomSnackBar::Kind::Error, text, durationMs);
                    snack->show();
                    snack->raise();
                }
            };
            // The return value tells the coordinator whether the page was really opened. When it
            // is false, onClosed is never called, so nobody may wait for it.
            deps.openResetRoute = [resetScreen](QString userId, QString email, std::function<void()> onClosed) {
                AppNavigator *navigator = MyAppState::navigatorKey();
                if (!navigator) {
                    return false;
                }
                Json arguments = Json::object();
                arguments["userId"] = userId;
                // The reset screen names the account the link opened.
                arguments["email"] = email;
                QWidget *page = resetScreen ? resetScreen() : new QWidget;
                navigator->pushAndRemoveUntil(page, {},
                                              RouteSettings{QStringLiteral("/auth/reset-password"), arguments});
                // Tied to the destruction of the page, so the callback runs whichever way the page
                // is removed, but not while it is merely hidden.
                QObject::connect(page, &QObject::destroyed, [onClosed] { onClosed(); });
                return true;
            };
            // The assignment destroys any earlier coordinator, so repeated initialization leaves
            // exactly one. The new one is in the slot before it starts on the links, which lets
            // activeDeepLinkCoordinator find it during that step.
            coordinatorSlot() = std::make_unique<DeepLinkCoordinator>(std::move(deps));
            coordinatorSlot()->initializeDeepLinks(DeepLinkService::instance());
        };
        hooks.disposeDeepLinks = [] { coordinatorSlot().reset(); };
        hooks.openPasswordRecovery = [](QString userId) {
            // Without an initialized coordinator the request is dropped silently.
            if (DeepLinkCoordinator *coordinator = activeDeepLinkCoordinator()) {
                fireAndForget(coordinator->openPasswordRecovery(userId), QStringLiteral("DeepLinks"),
                              QStringLiteral("password recovery"));
            }
        };
    }

    if (!hooks.handleRemoteSessionRevocation) {
        hooks.handleRemoteSessionRevocation = [](int generation) -> QCoro::Task<void> {
            RemoteSessionRevocation::Dependencies deps;
            deps.authGeneration = [] {
                MyAppState *state = rootState();
                return state ? state->authGeneration() : -1;
            };
            deps.hasCurrentSession = [] {
                SupabaseService *service = gateway();
                return service && service->currentAuthUserId().has_value();
            };
            deps.showStartScreen = [] {
                AppNavigator *navigator = MyAppState::navigatorKey();
                MyAppState *state = rootState();
                // Both are needed; false tells the caller that no start screen was shown.
                if (!navigator || !state) {
                    return false;
                }
                MyAppHooks fresh;
                installShellStartHooks(fresh);
                navigator->resetTo(fresh.initialDebugWrapperScreen(), RouteSettings{QStringLiteral("/"), nullptr});
                return true;
            };
            deps.navigatorMounted = [] { return MyAppState::navigatorKey() != nullptr; };
            deps.preferences = []() -> PreferencesStore & { return PreferencesStore::instance(); };
            deps.getCurrentAccount = []() -> QCoro::Task<std::optional<SavedAccountRef>> {
                // Kept as a local in the coroutine, so the service object is still alive while the
                // read that was started from it is suspended.
                SavedAccountsService accounts = processAccounts().savedAccounts();
                auto reading = accounts.getCurrentAccount();
                const std::optional<SavedAccount> account = co_await reading;
                if (!account) {
                    co_return std::nullopt;
                }
                co_return SavedAccountRef{account->identifier, account->organizationId};
            };
            deps.deleteAccount = [](QString identifier, QString organizationId) -> QCoro::Task<void> {
                SavedAccountsService accounts = processAccounts().savedAccounts();
                auto deleting = accounts.deleteAccount(identifier, organizationId);
                co_await deleting;
            };
            deps.showSignedOutDialog = [] { return showSignedOutDialog(); };
            // The handler lives in this coroutine's frame and is awaited below, so it and its
            // dependencies last until the handling has finished. Returning without the await would
            // destroy it while its task was still running.
            RemoteSessionRevocation revocation(std::move(deps));
            QCoro::Task<void> handling = revocation.handleRemoteSessionRevocation(generation);
            co_await handling;
        };
    }
}

} // namespace quorvel
