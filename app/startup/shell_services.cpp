/*
 * Serves one main window by joining its interfaces to the app's services: it builds screens, turns
 * backend session events into window events and forwards connectivity, refresh and maintenance
 * calls. startLinkHandling must come first for whatever needs a window, since it stores the window
 * state and navigator that the dialogs, snack bars and both environment classes look up through
 * the shell. stopLinkHandling takes the window state away again. The environment classes hold a
 * reference to the shell and read these fields on each call, so they notice a window that has gone
 * while a task was suspended.
 */
#include "startup/shell_services.h"

#include "generated_l10n/app_localizations.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "screens/activity/offline_activity_environment.h"
#include "screens/auth/email_verification_wait.h"
#include "screens/auth/password_reset_link_screen.h"
#include "screens/maintenance/maintenance_mode_screen.h"
#include "services/accounts/accounts_services.h"
#include "services/accounts/remote_session_revocation_service.h"
#include "services/core/deep_link_service.h"
#include "services/local_db/local_database_service.h"
#include "services/maintenance/maintenance_mode_service.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/global_data_refresh.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/club_data_wiring.h"
#include "startup/device_settings_wiring.h"
#include "startup/game_unified_wiring.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/local_database_notices.h"
#include "startup/notifications_wiring.h"
#include "startup/operation_groups.h"
#include "startup/planning_wiring.h"
#include "startup/settings_wiring.h"
#include "startup/sign_in_wiring.h"
#include "startup/tutorials_wiring.h"
#include "startup/units_wiring.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/behaviour_components.h"
#include "widgets/connectivity_banner.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace quorvel {

namespace {

// The recovery screen for the account a link opened (none: only the way back to the sign-in).
QWidget *makeResetPasswordScreen(AppServices &services, QPointer<AppNavigator> navigator, std::optional<QString> userId,
                                 MainWindowScreens *screens) {
    AccountsServices &accounts = services.accounts();
    ResetPasswordScreenState::Dependencies deps;
    deps.recovery = &accounts.passwordRecovery();
    deps.auth = &accounts.auth();
    deps.backend = &accounts.backend();
    // The navigator is captured as a QPointer and tested on the call, because the screen can ask
    // for the sign-in after the navigator has been destroyed. The screens pointer has no such
    // test, so its object must outlive this callback.
    deps.openLogin = [navigator, screens] {
        if (navigator) {
            QWidget *loginPage = screens->loginScreen();
            // An empty widget stands in when no login page could be built, so the push has a page
            // to show either way.
            navigator->pushAndRemoveUntil(loginPage ? loginPage : new QWidget, {},
                                          RouteSettings{QStringLiteral("/auth/login"), nullptr});
        }
    };
    return new ResetPasswordScreen(std::move(deps), std::move(userId));
}

// Translates the backend client's event into the window's own type. An event outside the six cases
// leaves the type at its default value.
AuthChangeEvent windowEventOf(const supabase::AuthState &state) {
    AuthChangeEvent event;
    switch (state.event) {
    case supabase::AuthChangeEvent::InitialSession:
        event.type = AuthChangeEventType::initialSession;
        break;
    case supabase::AuthChangeEvent::SignedIn:
        event.type = AuthChangeEventType::signedIn;
        break;
    case supabase::AuthChangeEvent::SignedOut:
        event.type = AuthChangeEventType::signedOut;
        break;
    case supabase::AuthChangeEvent::PasswordRecovery:
        event.type = AuthChangeEventType::passwordRecovery;
        break;
    case supabase::AuthChangeEvent::TokenRefreshed:
        event.type = AuthChangeEventType::tokenRefreshed;
        break;
    case supabase::AuthChangeEvent::UserUpdated:
        event.type = AuthChangeEventType::userUpdated;
        break;
    }
    if (state.session) {
        const QString userId = state.session->userId();
        // An empty id counts as no user: sessionUserId then stays unset, so a listener has one
        // test for "nobody signed in" and not two.
        if (!userId.isEmpty()) {
            event.sessionUserId = userId;
        }
    }
    return event;
}

// Completes with the response's data, limited to one row. The id is taken by value, so the
// coroutine has its own copy while the request is under way.
QCoro::Task<Json> lookupMemberRow(SupabaseService *gateway, QString memberId) {
    auto query = gateway->client().from(QStringLiteral("members"));
    // A row whose sync_deleted_at is set does not match, so a member marked as deleted gives the
    // same result as an unknown id. The null test goes through is() because an SQL equality with
    // null matches no row.
    query.select(QStringLiteral("id"))
        .eq(QStringLiteral("id"), memberId)
        .is(QStringLiteral("sync_deleted_at"), nullptr)
        .limit(1);
    auto execution = query.execute();
    auto response = co_await execution;
    Json rows = response.data;
    co_return rows;
}

QCoro::Task<std::optional<SavedAccountRef>> currentSavedAccount(AccountsServices *accounts) {
    // The service object is a local of the coroutine, which keeps it alive while the read is
    // suspended. Called on a temporary in a plain function, the read could outlast the service it
    // works on.
    SavedAccountsService saved = accounts->savedAccounts();
    auto reading = saved.getCurrentAccount();
    const std::optional<SavedAccount> account = co_await reading;
    if (!account) {
        co_return std::nullopt;
    }
    // Copies out the two fields the revocation works with; together they are also the key that
    // deleteSavedAccount takes.
    co_return SavedAccountRef{account->identifier, account->organizationId};
}

QCoro::Task<void> deleteSavedAccount(AccountsServices *accounts, QString identifier, QString organizationId) {
    // Held in the coroutine frame for the same reason as in currentSavedAccount: the deletion may
    // suspend, and the service has to last until it is done.
    SavedAccountsService saved = accounts->savedAccounts();
    auto deleting = saved.deleteAccount(identifier, organizationId);
    co_await deleting;
}

// The start decision over the root's services.
class StartDecisionRootServices final : public StartDecisionState::Services {
public:
    // Keeps references to both roots, so they must outlive each copy of the targets that shares
    // this object.
    StartDecisionRootServices(AppServices &services, BackendServices &backend) : _root(services), _backend(backend) {}

    Clock &clock() override { return _root.clock(); }
    // The preferences store already exists in the root, so the task completes without waiting for
    // anything.
    QCoro::Task<PreferencesStore *> openPreferences() override { co_return &_root.preferences(); }
    // Without a session the cached identity is stale only where none could have been kept: a
    // keychain that refused. One that merely answers late (a locked keyring waiting for its
    // password) must not sign the member out.
    bool hasRestorableSession() override {
        // False only when both sides fail: the gateway has no user id and the secure store reports
        // itself unavailable. With no id but an available store the answer is still true.
        return _backend.core().gateway().currentAuthUserId().has_value() || _root.secureStore().available();
    }
    QCoro::Task<bool> ensureStartupSessionRestored() override {
        return _root.accounts().auth().ensureStartupSessionRestored();
    }
    QCoro::Task<Json> lookupMember(QString memberId) override {
        return lookupMemberRow(&_backend.core().gateway(), memberId);
    }
    QCoro::Task<Organization> getOrganization(QString organizationKey) override {
        return _backend.operations().organizations.getOrganization(organizationKey);
    }
    QCoro::Task<void> logout() override { return _root.accounts().auth().logout(); }

private:
    AppServices &_root;
    BackendServices &_backend;
};

} // namespace

// SignInWiring receives *this before construction has finished. Members declared after _signIn,
// such as _localDatabaseNotices, do not exist at that moment, so its constructor must not call
// shell methods that use them.
ShellServices::ShellServices(AppServices &services, BackendServices &backend)
    : _services(services), _backend(backend), _signIn(std::make_unique<SignInWiring>(services, backend, *this)) {}

ShellServices::~ShellServices() {
    // Runs while the members still exist, because it uses _signIn and the notices. It also takes
    // back the secure store's listener, which captures this and is held outside the shell.
    stopLinkHandling();
    QObject::disconnect(_maintenanceRestart);
}

// Every field points at this one object through a different interface. The window borrows these
// pointers, so the shell has to outlive its use of them.
MainWindowServices ShellServices::mainWindowServices() {
    MainWindowServices window;
    window.screens = this;
    window.routes = this;
    window.frame = this;
    window.session = this;
    window.connectivity = this;
    window.dataRefresh = this;
    window.deepLinks = this;
    window.maintenance = this;
    return window;
}

void ShellServices::registerRoutes(AppNavigator &navigator) {
    registerGameDayRoutes(navigator, _services, _backend, *_signIn);
    registerGameWorkspaceRoutes(navigator, _services, _backend, *_signIn);
    registerSettingsRoutes(navigator, _services, _backend);
    planning_wiring::registerPlanningRoutes(navigator, _services, _backend);
    registerUnitsRoutes(navigator, _services, _backend);
    registerDeviceSettingsRoutes(navigator, _services, _backend);
    registerClubDataRoutes(navigator, _services, _backend);
    registerTutorialsRoutes(navigator, _services, _backend);
    registerBetaRoutes(navigator, _services, _backend);
}

// ---- screens ----

StartupScreenTargets ShellServices::startupTargets() {
    // Two of the callbacks below capture this, so the targets may be used only while the shell
    // exists.
    StartupScreenTargets targets;
    // The start screen, told to skip its own check: the start decision has already found no
    // usable sign-in.
    targets.startScreen = [this]() -> QWidget * { return _signIn->startScreen(true); };
    targets.startupWithOrgScreen = [this](StartupWithOrgArgs args) -> QWidget * {
        SignInTarget target;
        target.organizationId = args.organizationKey;
        target.loginIdentifier = args.loginIdentifier;
        target.memberId = args.memberId;
        target.organization = args.organization;
        target.isSystemAdmin = args.isSystemAdmin;
        return _signIn->startupWithOrgScreen(target);
    };
    DisplaySettingsService *display = &_services.displaySettings();
    // Read on each call and not stored as a value, so a changed display setting is seen without
    // building the targets again.
    targets.animationsEnabled = [display] { return display->effectiveAnimationsEnabled(); };
    // Shared ownership lets copies of the targets use one object; each call of startupTargets
    // makes a new one.
    targets.decision = std::make_shared<StartDecisionRootServices>(_services, _backend);
    return targets;
}

QWidget *ShellServices::languageSelectionScreen() {
    // The start decision screen is built when the callback runs, not along with the language page,
    // so its targets are made after the user has got that far.
    return new LanguageSelectionScreen(_services.localization(), [this] { return startDecisionScreen(); });
}

QWidget *ShellServices::startDecisionScreen() {
    return new StartDecisionScreen(startupTargets());
}

QWidget *ShellServices::settingsScreen(QString organizationId, std::optional<QString> memberId) {
    SettingsScreenArguments arguments;
    arguments.organizationId = organizationId;
    // An empty member id is turned into none: "" and a missing value both reach the settings as
    // nullopt, while "m1" passes through unchanged.
    arguments.memberId = memberId && !memberId->isEmpty() ? memberId : std::nullopt;
    return makeSettingsScreen(_services, _backend, std::nullopt, std::move(arguments));
}

QWidget *ShellServices::registrationSuccessScreen() {
    RegistrationSuccessScreenState::Dependencies deps;
    BackendServices *backend = &_backend;
    deps.currentUser = [backend] { return backend->core().gateway().currentAuthUser(); };
    // A local copy lets the callbacks capture the weak pointer itself and not the shell. Once the
    // navigator is destroyed, both of them do nothing.
    QPointer<AppNavigator> navigator = _navigator;
    deps.openLogin = [navigator] {
        if (navigator) {
            navigator->pushReplacementNamed(QStringLiteral("/auth/login"));
        }
    };
    return new RegistrationSuccessScreen(std::move(deps), [navigator] {
        if (navigator) {
            navigator->pop();
        }
    });
}

QWidget *ShellServices::loginScreen() {
    return _signIn->loginScreen();
}

QWidget *ShellServices::resetPasswordScreen() {
    return makeResetPasswordScreen(_services, _navigator, std::nullopt, this);
}

// ---- page frame ----

QWidget *ShellServices::maintenanceGate(QWidget *page) {
    return new MaintenanceGate(_backend.maintenance(), page);
}

QWidget *ShellServices::connectivityStatusBar(QWidget *page) {
    QWidget *wrapped = wrapInConnectivityStatusBar(page, &_backend.core());
    auto *bar = qobject_cast<GlobalConnectivityStatusBar *>(wrapped);
    // The details sheet is offered only when the wrapper really is the status bar and the backend
    // keeps an offline queue. Without either, the page is still returned wrapped, just with no
    // opener.
    if (bar && _backend.core().offlineQueue()) {
        OfflineActivityEnvironment *activity = &_backend.offlineActivity();
        bar->setDetailsOpener([activity](QWidget *banner) {
            fireAndForget(showOfflineQueueDetailsSheet(banner, *activity), QStringLiteral("ConnectivityBanner"),
                          QStringLiteral("offline activity sheet"));
        });
    }
    return wrapped;
}

QWidget *ShellServices::textScale(QWidget *page) {
    return new widgets::AppTextScale(page);
}

std::optional<bool> ShellServices::platformReducedMotion() {
#ifdef Q_OS_WIN
    // Windows reports "Show animations" through the general UI effects setting.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The setting says whether effects are on, while the caller asks whether motion is
        // reduced, hence the negation: effects on gives false, effects off gives true.
        return !QApplication::isEffectEnabled(Qt::UI_General);
    }
#endif
    // None means the platform gave no answer, which differs from false. Builds for other systems
    // end here, and so does Windows when the application object is not a QApplication.
    return std::nullopt;
}

// ---- session ----

std::function<void()> ShellServices::subscribe(std::function<void(AuthChangeEvent)> listener) {
    // The subscription sits in a shared pointer because a std::function must be copyable. Copies
    // of the returned function therefore all end the same subscription.
    auto subscription = std::make_shared<supabase::AuthSubscription>(_backend.core().client().auth().onAuthStateChange(
        [listener](const supabase::AuthState &state) { listener(windowEventOf(state)); }));
    return [subscription] { subscription->unsubscribe(); };
}

std::optional<QString> ShellServices::currentUserId() const {
    return _backend.core().gateway().currentAuthUserId();
}

QCoro::Task<std::optional<QString>> ShellServices::memberOrganizationId(QString authUserId) {
    return _backend.core().memberOrganizationIdByAuthId(authUserId);
}

bool ShellServices::consumeIntentionalSignOut() {
    return _services.accounts().auth().consumeIntentionalSignOut();
}

// The revocation's view of the shell: its window state, navigator and saved accounts.
class ShellServices::RevocationEnvironment final : public RemoteSessionRevocation::Environment {
public:
    explicit RevocationEnvironment(ShellServices &shell) : _shell(shell) {}

    // Without a window state the generation reads as -1. Since _state is looked up on each call, a
    // handling that began with a window can get -1 after stopLinkHandling.
    int authGeneration() const override { return _shell._state ? _shell._state->authGeneration() : -1; }
    bool hasCurrentSession() const override { return _shell.currentUserId().has_value(); }
    PreferencesStore &preferences() override { return _shell._services.preferences(); }
    AccountSession &session() override { return _shell._services.session(); }
    Clock &clock() override { return _shell._services.clock(); }
    QCoro::Task<std::optional<SavedAccountRef>> currentAccount() override {
        return currentSavedAccount(&_shell._services.accounts());
    }
    QCoro::Task<void> deleteAccount(QString identifier, QString organizationId) override {
        return deleteSavedAccount(&_shell._services.accounts(), identifier, organizationId);
    }
    // Returns false when there is no navigator left to show the page on. Otherwise the navigator
    // is reset to a new start decision screen under the route "/".
    bool showStartScreen() override {
        if (!_shell._navigator) {
            return false;
        }
        _shell._navigator->resetTo(_shell.startDecisionScreen(), RouteSettings{QStringLiteral("/"), nullptr});
        return true;
    }
    bool navigatorMounted() const override { return !_shell._navigator.isNull(); }
    QCoro::Task<void> showSignedOutDialog() override { return _shell.showSignedOutDialog(); }

private:
    ShellServices &_shell;
};

QCoro::Task<void> ShellServices::handleRemoteSessionRevocation(int authGeneration) {
    // Both objects live in this coroutine's frame until the awaited handling ends. Returning the
    // inner task directly would destroy them on return, while the task could still be using them.
    RevocationEnvironment environment(*this);
    RemoteSessionRevocation revocation(environment);
    QCoro::Task<void> handling = revocation.handleRemoteSessionRevocation(authGeneration);
    co_await handling;
}

QCoro::Task<void> ShellServices::showSignedOutDialog() {
    // With no window to show it over, the dialog counts as done at once, so the caller's await
    // does not hang.
    if (!_navigator) {
        co_return;
    }
    const AppLocalizations &texts = AppLocalizations::of(_navigator);
    auto *body = new QLabel(texts.text(QStringLiteral("remoteSignOutMessage")));
    body->setWordWrap(true);
    auto *button = widgets::AppPopup::makePrimaryButton(texts.text(QStringLiteral("remoteSignOutButton")));
    auto *dialog = new widgets::AppDialog(texts.text(QStringLiteral("remoteSignOutTitle")), QStringLiteral("logout"),
                                          QColor::fromRgba(0xFF001A4D), body, {button});
    auto *overlay = new widgets::DialogOverlay(_navigator, dialog, false);
    overlay->setObjectName(QStringLiteral("remoteSignOutDialog"));
    // The click handler holds the overlay weakly, so a click that comes after the overlay is gone
    // has nothing to close.
    QPointer<widgets::DialogOverlay> guard(overlay);
    QObject::connect(button, &QPushButton::clicked, overlay, [guard] {
        if (guard) {
            guard->closeWith(true);
        }
    });
    overlay->open();
    // Taken before the coroutine suspends, so nothing below touches the overlay again and it may
    // be deleted as it closes. The value it closes with is ignored: this dialog has a single
    // button and tells, not asks.
    auto completion = overlay->completion();
    co_await Completion<QVariant>::wait(completion);
}

// ---- connectivity ----

std::function<void()> ShellServices::addListener(std::function<void()> listener) {
    ConnectivityService *connectivity = &_backend.core().connectivity();
    // The service is both sender and context, so the connection ends with it at the latest.
    // Calling the returned function again, or after that, is harmless, because disconnecting a
    // dead connection does nothing.
    const auto connection = QObject::connect(connectivity, &ConnectivityService::changed, connectivity, listener);
    return [connection] { QObject::disconnect(connection); };
}

bool ShellServices::allowsInteractiveReads() const {
    return _backend.core().connectivity().allowsInteractiveReads();
}

bool ShellServices::isOnline() const {
    // Any state other than online counts as not online here. Whether reads are allowed is a
    // separate question, put to the service by allowsInteractiveReads.
    return _backend.core().connectivity().state() == AppConnectivityState::online;
}

// ---- data refresh ----

QCoro::Task<void> ShellServices::activateConfirmed(QString userId, QString organizationId) {
    return _services.dataRefresh().activateConfirmed(userId, organizationId);
}

QCoro::Task<void> ShellServices::deactivate() {
    return _services.dataRefresh().deactivate();
}

QCoro::Task<void> ShellServices::reconnect() {
    return _services.dataRefresh().reconnect();
}

std::optional<QString> ShellServices::activeScopeUserId() const {
    const auto scope = _services.dataRefresh().scope();
    // None when no refresh scope is active, so a caller can tell that apart from a scope for some
    // other user.
    return scope ? std::optional<QString>(scope->userId) : std::nullopt;
}

// ---- links ----

// The links' view of the shell: its window state, navigator, session and accounts.
class ShellServices::LinkEnvironment final : public DeepLinkCoordinator::Environment {
public:
    explicit LinkEnvironment(ShellServices &shell) : _shell(shell) {}

    PreferencesStore &preferences() override { return _shell._services.preferences(); }
    Clock &clock() override { return _shell._services.clock(); }
    QCoro::Task<void> handleNotificationClick(Json payload) override {
        return _shell._signIn->notifications().handleClick(std::move(payload), false);
    }
    std::optional<QString> currentUserId() const override { return _shell.currentUserId(); }
    std::optional<QString> currentUserEmail() const override {
        return _shell._backend.core().gateway().currentAuthUserEmail();
    }
    QCoro::Task<std::optional<QString>> restoreLegacyLink(QUrl link) override {
        return _shell._services.accounts().passwordRecovery().restoreLegacyLink(link);
    }
    QCoro::Task<void> clearPersistedActiveIdentity(std::function<bool()> guard) override {
        return _shell._services.accounts().auth().clearPersistedActiveIdentity(std::nullopt, std::move(guard));
    }
    // The pending id is kept in the window state and not in this class. Without a window it reads
    // as none, and the setter below drops the value silently.
    std::optional<QString> pendingRecoveryUserId() const override {
        return _shell._state ? _shell._state->pendingRecoveryUserId() : std::nullopt;
    }
    void setPendingRecoveryUserId(std::optional<QString> userId) override {
        if (_shell._state) {
            _shell._state->setPendingRecoveryUserId(std::move(userId));
        }
    }
    // Reads as 0 without a window state, unlike the -1 in RevocationEnvironment. Keep that in mind
    // before sharing code between the two.
    int authGeneration() const override { return _shell._state ? _shell._state->authGeneration() : 0; }
    bool isMounted() const override { return !_shell._navigator.isNull(); }
    bool openResetRoute(QString userId, QString email, std::function<void()> onClosed) override {
        // False tells the coordinator that no page was opened. In that case onClosed is not called
        // either, so the caller must not wait for it.
        if (!_shell._navigator) {
            return false;
        }
        Json arguments = Json::object();
        arguments["userId"] = userId;
        // The reset screen names the account the link opened.
        arguments["email"] = email;
        QWidget *page = makeResetPasswordScreen(_shell._services, _shell._navigator, userId, &_shell);
        _shell._navigator->pushAndRemoveUntil(page, {},
                                              RouteSettings{QStringLiteral("/auth/reset-password"), arguments});
        // Tied to the destruction of the page, so onClosed runs whichever way the page goes:
        // popped, replaced, or taken down with its window.
        QObject::connect(page, &QObject::destroyed, [onClosed] { onClosed(); });
        return true;
    }
    void showSnackBar(QString text, int durationMs) override { _shell.showSnackBar(text, durationMs); }
    QCoro::Task<bool> confirmRecoveryAccount(std::optional<QString> email) override {
        return _shell.confirmRecoveryAccount(email);
    }

private:
    ShellServices &_shell;
};

void ShellServices::startLinkHandling(MainWindowState &state) {
    // State and navigator are set first, because the notices, the link environment and the
    // notifications below all depend on them.
    _state = &state;
    _navigator = state.navigator();
    // A keychain that refused a request is told once, over the window, in the catalogue's words. On the
    // first launch the notice waits for the language choice, so that it reads in the chosen language.
    _services.secureStore().setUnavailableListener([this] {
        LocalizationService &localization = _services.localization();
        const auto show = [this] {
            // Stays for 8000 ms, that is 8 seconds, and passes Info explicitly because
            // showSnackBar would otherwise use its default kind, Error.
            showSnackBar(widgets::kitText("secureStoreUnavailable"), 8000, widgets::CustomSnackBar::Kind::Info);
        };
        if (!localization.isFirstLaunch()) {
            show();
            return;
        }
        // The handler has to disconnect itself, but its connection is known only after connect
        // returns. The shared pointer is captured first and filled by the assignment.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&localization, &LocalizationService::changed, &localization, [connection, show] {
            // Disconnected before showing, so later language changes do not bring the notice up
            // again.
            QObject::disconnect(*connection);
            show();
        });
    });
    // The window exists from here on, so the local database's notices can be shown over it.
    if (!_localDatabaseNotices) {
        // Created on the first start and kept after a stop; a later start only points it at the
        // new navigator.
        _localDatabaseNotices = std::make_unique<LocalDatabaseNotices>(_backend.localDatabase());
    }
    _localDatabaseNotices->showOver(_navigator);
    if (!_linkEnvironment) {
        _linkEnvironment = std::make_unique<LinkEnvironment>(*this);
    }
    // The coordinator is new on each start, while its environment is made once and reused. The
    // environment must exist first, as the coordinator is built on a reference to it.
    _deepLinks = std::make_unique<DeepLinkCoordinator>(*_linkEnvironment);
    _deepLinks->initializeDeepLinks(_services.deepLinks());
    // The in-app popups pop over this window, and tapped notifications open over it.
    _signIn->notifications().attach(_navigator);
}

void ShellServices::stopLinkHandling() {
    // An empty function replaces the listener that captured this, so a later refusal by the store
    // cannot call into a shell that is going away.
    _services.secureStore().setUnavailableListener({});
    if (_localDatabaseNotices) {
        // The notices object stays but loses its window; the next startLinkHandling gives it one
        // again.
        _localDatabaseNotices->showOver(nullptr);
    }
    // Removed before _state is cleared, so the coordinator is destroyed while its environment can
    // still reach the window state. From here on openPasswordRecovery does nothing.
    _deepLinks.reset();
    _signIn->notifications().detach();
    _state = nullptr;
}

void ShellServices::openPasswordRecovery(QString userId) {
    // Ignored before links have been started and after they have been stopped, since there is no
    // coordinator to open the recovery then.
    if (_deepLinks) {
        fireAndForget(_deepLinks->openPasswordRecovery(userId), QStringLiteral("DeepLinks"),
                      QStringLiteral("password recovery"));
    }
}

void ShellServices::showSnackBar(const QString &text, int durationMs, widgets::CustomSnackBar::Kind kind) {
    if (!_navigator) {
        return;
    }
    // Shown as written (no friendly-text mapping), for its own duration.
    QWidget *window = _navigator->window();
    // One snack bar at a time: a new message replaces the old one and does not queue behind it.
    // The old one is hidden at once because deleteLater waits for the event loop, and both would
    // be visible until then.
    for (auto *old : window->findChildren<widgets::SnackBarWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto *snack = new widgets::SnackBarWidget(window, kind, text, durationMs);
    snack->show();
    // Puts the message above its sibling widgets in the window, which would otherwise be able to
    // cover it.
    snack->raise();
}

QCoro::Task<bool> ShellServices::confirmRecoveryAccount(std::optional<QString> email) {
    if (!_navigator) {
        // Without a window the user cannot be asked, and that counts as a refusal: the account is
        // not confirmed.
        co_return false;
    }
    const AppLocalizations &texts = AppLocalizations::of(_navigator);
    const QString account =
        email && !email->isEmpty() ? *email : texts.text(QStringLiteral("recoveryLinkUnknownAccount"));
    widgets::ConfirmOptions options;
    options.cancelLabel = texts.text(QStringLiteral("recoveryLinkConfirmCancel"));
    options.confirmLabel = texts.text(QStringLiteral("recoveryLinkConfirmContinue"));
    options.destructive = false;
    // The account text takes the place of the message's %1 marker. A missing or empty address has
    // been replaced by the catalogue's wording for an unknown account by now, so the sentence has
    // no gap.
    auto asking =
        widgets::AppConfirmDialog::show(_navigator, texts.text(QStringLiteral("recoveryLinkConfirmTitle")),
                                        texts.text(QStringLiteral("recoveryLinkConfirmMessage")).arg(account), options);
    co_return co_await asking;
}

// ---- maintenance ----

void ShellServices::startMaintenanceWatch() {
    MaintenanceModeService *service = &_backend.maintenance();
    // The pages stay under the notice (see MaintenanceGate): when it goes, the user is back where
    // they were, with what they typed.
    QObject::disconnect(_maintenanceRestart);
    // Started without waiting, so the window does not depend on how long the first answer takes.
    // The two strings are labels for the detached task.
    fireAndForget(service->start(), QStringLiteral("MaintenanceModeService"), QStringLiteral("start"));
}

void ShellServices::stopMaintenanceWatch() {
    QObject::disconnect(_maintenanceRestart);
    _backend.maintenance().stop();
}

void ShellServices::refreshMaintenanceState() {
    // Detached like the start, so the caller goes on before the new state is known.
    fireAndForget(_backend.maintenance().refresh(), QStringLiteral("MaintenanceModeService"), QStringLiteral("resume"));
}

} // namespace quorvel
