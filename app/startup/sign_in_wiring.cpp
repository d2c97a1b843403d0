/*
 * Builds the sign-in, registration and account screens out of the application's services and
 * backend. Most of them receive a context that points back at this object, so a screen can ask for
 * the next one without knowing how it is put together. Home, inbox, game-day and stadium pages are
 * passed on to other wirings or factory functions that share the same services. The avatar source,
 * the legal document backend and the game-day environment are built at first use and kept for
 * later calls. Contexts and callbacks refer to this object, so it has to outlive the screens that
 * use them.
 */
#include "startup/sign_in_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "screens/auth/club_login_screen.h"
#include "screens/auth/login_qr_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/login_transition_screen.h"
#include "screens/auth/password_reset_code_screen.h"
#include "screens/auth/start_screen.h"
#include "screens/auth/switch_account_screen.h"
#include "screens/core/app_navigator.h"
#include "screens/core/main_window_services.h"
#include "screens/core/navigation.h"
#include "screens/help/tutorials_screen.h"
#include "screens/launch/startup_with_org_screen.h"
#include "screens/radio_protocol/radio_recording_exit_guard.h"
#include "screens/standins/standin_screens.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/accounts/sign_in_gateway.h"
#include "services/branding/organization_branding_cache.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/offline_data/offline_data_service.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "services/supabase/legal_consent_operations.h"
#include "startup/admin_console_wiring.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/checkins_wiring.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/home_frame_wiring.h"
#include "startup/live_location_wiring.h"
#include "startup/members_wiring.h"
#include "startup/notifications_wiring.h"
#include "startup/operation_groups.h"
#include "startup/settings_wiring.h"
#include "startup/stadium_wiring.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"
#include "widgets/safe_file_picker.h"

namespace quorvel {

namespace {

// A free function, so the constructor's initialiser list can call it while the object is still
// being built. The values come from three places: the app services, the backend core and the
// backend's operation groups.
SignInGateway::Dependencies signInDependencies(AppServices &services, BackendServices &backend) {
    OperationGroups &operations = backend.operations();
    return {.preferences = services.preferences(),
            .connectivity = backend.core().connectivity(),
            .reads = backend.localFirstReads(),
            .localDatabase = backend.core().localDatabase(),
            .organizations = operations.organizations,
            .system = operations.system,
            .auth = operations.auth,
            .stadiumMaps = operations.stadiumMaps,
            .games = operations.games,
            .syncCoordinator = backend.syncCoordinator(),
            .offlineData = backend.offlineData()};
}

} // namespace

// Members are initialised in the header's declaration order, not in the order written here. The
// home and notification wirings receive *this while _exitGuard is not yet constructed, so their
// constructors may keep the reference but must not call context(), which reads that member.
SignInWiring::SignInWiring(AppServices &services, BackendServices &backend, MainWindowScreens &shell)
    : _services(services), _backend(backend), _shell(shell), _gateway(signInDependencies(services, backend)),
      _home(std::make_unique<HomeFrameWiring>(services, backend, *this)),
      _notifications(std::make_unique<NotificationsWiring>(services, backend, *this)),
      _exitGuard(
          std::make_unique<RadioRecordingExitGuard>(backend.radioRecording(), backend.liveLocation().exitGuard())) {
    // The banner opens the shared game's stadium page, read from the backend (offline: nothing opens).
    _backend.liveLocation().setShareOpener([this](QWidget *from, LiveShareSession session) -> QCoro::Task<void> {
        return openSharedGameStadium(from, std::move(session));
    });
}

// Defined here because the header only forward-declares the types that several unique_ptr members
// own; destroying them needs the full types.
SignInWiring::~SignInWiring() {
    // The opener set in the constructor captures this, while the live location wiring belongs to
    // the backend. Replacing it with an empty one keeps a later tap on the banner from reaching a
    // destroyed object. The backend must therefore still exist at this point.
    _backend.liveLocation().setShareOpener({});
}

// The game is loaded first and the page opened afterwards. The widget travels as a QPointer
// because it may be closed during the load, in which case the pointer reads null. If the read
// throws, the exception leaves through the task and the opening call is not reached.
QCoro::Task<void> SignInWiring::openSharedGameStadium(QPointer<QWidget> from, LiveShareSession session) {
    auto reading = _backend.operations().games.getGame(session.gameId);
    const Game game = co_await reading;
    checkins_wiring::openGamePositionCheckins(_services, _backend, from, game, session.memberId, true,
                                              [this](QString organizationId, std::optional<QString> memberId) {
                                                  // Going through the member function gives the
                                                  // settings page the home frame's drawer.
                                                  return stadiumSettingsScreen(organizationId, memberId);
                                              });
}

// Makes a new context at each call. The values are positional, so their order has to follow the
// fields of SignInContext. This object fills the place of the screen factory.
SignInContext SignInWiring::context() {
    AccountsServices &accounts = _services.accounts();
    return SignInContext{accounts.auth(),
                         accounts.backend(),
                         accounts.devices(),
                         _services.preferences(),
                         _services.clock(),
                         _gateway,
                         *this,
                         _services.displaySettings(),
                         _exitGuard.get(),
                         &_services.organizationBranding()};
}

RegistrationContext SignInWiring::registrationContext() {
    // This object goes in twice: inside context() as the source of sign-in screens, and as the
    // last value for what the registration screens ask of their neighbours.
    return RegistrationContext{context(), _services.accounts().registration(), _services.secureStore(), *this};
}

// The overload without arguments passes false; the start screen callback of the QR password screen
// passes true.
QWidget *SignInWiring::startScreen(bool skipLoginCheck) {
    return new StartScreen(context(), skipLoginCheck);
}

QWidget *SignInWiring::clubLoginScreen(std::optional<QString> initialIdentifier) {
    return new ClubLoginScreen(context(), initialIdentifier);
}

QWidget *SignInWiring::loginTransitionScreen(SignInTarget target) {
    return new LoginTransitionScreen(context(), std::move(target));
}

QWidget *SignInWiring::startupWithOrgScreen(SignInTarget target) {
    return new StartupWithOrgScreen(context(), std::move(target));
}

QWidget *SignInWiring::homeScreen(SignInTarget target) {
    return _home->homeScreen(target);
}

// Each id is taken from the target if it is filled and otherwise from the stored session,
// independently of the other. A target with member "m7" and no organisation opens m7 under the
// stored organisation.
void SignInWiring::openOwnAccount(QWidget *page, const SignInTarget &target) {
    PreferencesStore &prefs = _services.preferences();
    const SignedInMember signedIn = _services.session().member();
    const QString memberId =
        target.memberId.isEmpty() ? signedIn.storedMemberId().value_or(QString()) : target.memberId;
    // Without a member there is no account to show, so nothing opens. An empty organisation id
    // does not stop the page and is passed on as it is.
    if (memberId.isEmpty()) {
        return;
    }
    const QString organizationId =
        target.organizationId.isEmpty() ? signedIn.storedOrganizationUuid().value_or(QString()) : target.organizationId;
    AccountsServices &accounts = _services.accounts();
    // One picture source for the process: a download may outlive the screen that started it.
    if (!_avatars) {
        _avatars = makeMemberAvatarSource(_services, _backend);
    }
    // The screen gets a bare pointer to the avatar source; ownership stays with the member here.
    OwnAccountContext own{accounts.ownAccount(), accounts.auth(), prefs, _services.filePicker(), *this, _avatars.get()};
    nav::push(page, new AccountSecurityScreen(own, organizationId, memberId), true);
}

QWidget *SignInWiring::adminHome() {
    return makeAdminHome(_services, _backend, context());
}

// Built at the first call; later calls return the same object, so everyone who asks shares one
// environment.
AppGameDayEnvironment &SignInWiring::gameDayEnvironment() {
    if (!_gameDay) {
        _gameDay = std::make_unique<AppGameDayEnvironment>(_services, _backend);
    }
    return *_gameDay;
}

home::AppMenuDrawerContext SignInWiring::drawerContext() {
    return _home->drawerContext();
}

QWidget *SignInWiring::privateGamesScreen(PrivateGamesScreen::Arguments arguments) {
    return _home->privateGamesScreen(std::move(arguments));
}

QWidget *SignInWiring::inboxScreen(QString organizationId, std::optional<QString> memberId) {
    return _notifications->inboxScreen(std::move(organizationId), std::move(memberId));
}

QWidget *SignInWiring::stadiumSettingsScreen(QString organizationId, std::optional<QString> memberId) {
    return makeStadiumSettingsScreen(_services, _backend, drawerContext(), std::move(organizationId),
                                     std::move(memberId));
}

// The shorter overloads in the header end here. The one taking a SignInTarget ignores that target
// and passes popOnBack as false, and the two-argument one adds initialPage 2, so both open on the
// game page.
QWidget *SignInWiring::gameDayScreen(Game game, bool popOnBack, int initialPage) {
    return makeGameDayScreen(_services, _backend, *this, std::move(game), popOnBack, initialPage);
}

QWidget *SignInWiring::switchAccountScreen() {
    return new SwitchAccountScreen(context());
}

QWidget *SignInWiring::forgotPasswordScreen() {
    return makeForgotPasswordScreen(context());
}

QWidget *SignInWiring::passwordResetCodeScreen() {
    AccountsServices &accounts = _services.accounts();
    return new PasswordResetCodeScreen(accounts.passwordReset(), accounts.auth(), _services.clock());
}

QWidget *SignInWiring::loginQrScannerScreen() {
    return new LoginQrScannerScreen;
}

// next is supplied by the caller, while the second callback is fixed: it builds a start screen
// that skips the login check. It captures this and runs later, when the screen calls it.
QWidget *SignInWiring::loginQrPasswordScreen(std::function<QWidget *()> next) {
    AccountsServices &accounts = _services.accounts();
    return new LoginQrPasswordScreen(
        {accounts.passwordReset(), accounts.auth(), std::move(next), [this] { return startScreen(true); }});
}

QWidget *SignInWiring::clubRegistrationScreen() {
    return new MultiStepRegistrationScreen(registrationContext());
}

QWidget *SignInWiring::privateRegistrationScreen() {
    return new PrivateAccountRegistrationScreen(registrationContext());
}

// The root page belongs to the window's shell, so it is requested there and not constructed here.
QWidget *SignInWiring::rootScreen() {
    return _shell.startDecisionScreen();
}

QWidget *SignInWiring::loginScreen() {
    return new LoginScreen(context());
}

QString SignInWiring::languageCode() const {
    return _services.localization().languageCode();
}

QCoro::Task<void> SignInWiring::changeLanguage(QString languageCode) {
    co_await _services.localization().setLanguage(languageCode);
}

// The arguments are taken by value, so they live in this coroutine's frame until the write has
// finished, whatever the caller does with its own strings.
QCoro::Task<void> SignInWiring::updateMemberNames(QString memberId, QString firstName, QString lastName,
                                                  QString organizationId) {
    auto updating =
        _backend.operations().organizations.updateMemberNames(memberId, firstName, lastName, organizationId);
    co_await updating;
}

QCoro::Task<QStringList> SignInWiring::acceptedMemberConsentColumns(QString memberId, QString languageCode) {
    auto reading = _backend.operations().legalConsents.getMemberLegalConsentTimestamps(memberId, languageCode);
    const LegalConsentTimes times = co_await reading;
    // What needs no acceptance is appended after the accepted columns, so the caller sees one list
    // and cannot tell the two groups apart. Duplicates are not removed.
    co_return times.acceptedColumns() + times.nothingToAccept;
}

void SignInWiring::openLegalDocumentPreview(QWidget *context, QString documentKey, QString title) {
    // Kept in a member because the preview started below goes on after this function returns and
    // still works with the backend.
    if (!_legalDocuments) {
        _legalDocuments = makeLegalDocumentBackend(_services, _backend);
    }
    // The caller gets no result to wait for. The context widget is wrapped in a QPointer since it
    // may be closed while the document is being fetched.
    fireAndForget(openLatestLegalDocumentPreview(QPointer<QWidget>(context), *_legalDocuments, documentKey, title),
                  QStringLiteral("LegalDocumentPreview"), QStringLiteral("registration"));
}

QWidget *SignInWiring::tutorialScreen(std::function<void(QWidget *)> onFinish) {
    return new TutorialScreen(std::move(onFinish));
}

} // namespace quorvel
