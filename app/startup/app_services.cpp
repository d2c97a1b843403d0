/*
 * Builds the app's device-level services in dependency order, publishes several of them as
 * process-wide instances, and adds the backend part later when connectBackend is called. Because
 * accounts and permissions exist before the backend does, they receive lambdas that look _backend
 * up on each call and get null or false until it is there. The list refresh hook and the
 * permission services are set up by helpers that rely on what the constructor has built so far.
 * Destruction runs the other way: the backend goes first, then the members it borrowed.
 */
#include "startup/app_services.h"

#include "config/backend_build_config.h"
#include "platform/file_picker.h"
#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/accounts/accounts_services.h"
#include "services/branding/club_branding_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/deep_link_service.h"
#include "services/core/log_manager.h"
#include "services/core/service_errors.h"
#include "services/export/protocol_export_services.h"
#include "services/media/media_cache_support.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/offline_data/cache_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/outbox/offline_write_wake.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/global_data_refresh.h"
#include "startup/backend_services.h"
#include "startup/desktop_protocol_pdf_share.h"
#include "startup/gateway_core.h"
#include "theme/accent_manager.h"
#include "utils/clock.h"
#include "widgets/app_background.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/popup_bounds.h"
#include "widgets/safe_file_picker.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace quorvel {

namespace {

// Two roots would take each other's process-wide instances.
bool g_rootBuilt = false;

// The refresh areas a list screen names.
std::optional<DataRefreshArea> dataRefreshAreaFromName(const QString &name) {
    using A = DataRefreshArea;
    // These texts are what the list screens pass, and the match is exact: "games" gives the games
    // area, while "Games" or an unlisted name gives none.
    static const std::pair<const char *, A> names[] = {
        {"organization", A::organization}, {"members", A::members}, {"permissions", A::permissions},
        {"seasons", A::seasons},           {"games", A::games},     {"units", A::units},
        {"stadium", A::stadium},           {"todos", A::todos},     {"files", A::files},
        {"gameDetail", A::gameDetail}};
    for (const auto &[text, area] : names) {
        if (name == QLatin1String(text)) {
            return area;
        }
    }
    return std::nullopt;
}

} // namespace

// The special members are defined in this file because destroying or moving the owned secure store
// and file picker needs their complete types, which the includes above bring in. Declaring the
// moves also makes Options move-only.
AppServices::Options::Options() = default;
AppServices::Options::~Options() = default;
AppServices::Options::Options(Options &&) noexcept = default;
AppServices::Options &AppServices::Options::operator=(Options &&) noexcept = default;

AppServices::AppServices() : AppServices(Options{}) {}

// The clock is chosen from _options and not from options, which the first initialiser has already
// emptied. _options therefore has to be declared before _clock in the class.
AppServices::AppServices(Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
    // Checked before any process-wide instance is set, so a second root fails without disturbing
    // the first. As the constructor throws, its destructor does not run and the flag of the living
    // root stays set.
    if (g_rootBuilt) {
        throw StateError(QStringLiteral("The application's services are already built."));
    }
    // Outlives every download adapter that reports to it.
    _mirrorProgress = std::make_unique<MirrorProgressBoard>();
    const QString preferencesPath =
        _options.preferencesPath.isEmpty() ? PreferencesStore::defaultFilePath() : _options.preferencesPath;
    // Comes early because the session, the log, the localisation, the caches and other services
    // below take a reference to this one store.
    _preferences = std::make_unique<PreferencesStore>(preferencesPath);
    _session = std::make_unique<AccountSession>(*_preferences);
    // Whichever store is used, the one from the options or the keychain, it is wrapped in the
    // watching store, so later users go through the wrapper. The options' store is moved out and
    // is empty afterwards.
    _secureStore = std::make_unique<WatchedSecureStore>(_options.secureStore ? std::move(_options.secureStore)
                                                                             : std::make_unique<KeychainSecureStore>());
    _logManager = std::make_unique<LogManager>(*_preferences, &_clock);
    _localization = std::make_unique<LocalizationService>(*_preferences);
    _localizationInstance.set(*_localization);
    _displaySettings = std::make_unique<DisplaySettingsService>(*_preferences);
    _displaySettingsInstance.set(*_displaySettings);
    _deepLinks = std::make_unique<DeepLinkService>();
    _cache = std::make_unique<CacheService>(*_preferences, _clock);
    _enhancedCache = std::make_unique<EnhancedCacheService>(*_preferences, _clock);
    _background = std::make_unique<widgets::AppBackgroundService>(*_preferences);
    // QCoreApplication::instance() is null until the application object exists, so this root has
    // to be built after it.
    _popupBounds = std::make_unique<widgets::PopupBounds>(QCoreApplication::instance());
    _backgroundInstance.set(*_background);
    _filePicker = _options.filePicker ? std::move(_options.filePicker) : std::make_unique<QtFilePicker>();
    _safeFilePicker = std::make_unique<widgets::SafeFilePicker>(*_filePicker, _clock);
    _safeFilePickerInstance.set(*_safeFilePicker);
    _dataRefresh = std::make_unique<GlobalDataRefresh>();
    _dataRefreshInstance.set(*_dataRefresh);
    // Has to follow the creation of _dataRefresh, whose raw pointer the hook's lambdas capture.
    installListRefreshHook();
    // Both lambdas fetch their text when they are called, not now, so the share can be built here
    // without any text having been looked up.
    _pdfShare = std::make_unique<DesktopPdfShare>([](const char *key) { return widgets::kitText(key); },
                                                  [](QWidget *window, const QString &) {
                                                      widgets::CustomSnackBar::showSuccess(
                                                          window, widgets::kitText("pdfShareSaved"));
                                                  });
    _protocolPdfShare = std::make_unique<DesktopProtocolPdfShare>(*_pdfShare);
    _outboxMediaFolders = std::make_unique<OutboxMediaFolders>(OutboxMediaFolders::standard());
    _mediaPurges = std::make_unique<MediaCachePurges>();
    _organizationBranding = std::make_unique<OrganizationBrandingCache>(
        *_preferences, *_session,
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/organization_branding"),
        _clock);
    ClubBrandingService::Dependencies clubs;
    clubs.preferences = _preferences.get();
    clubs.clock = &_clock;
    clubs.logoFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                       QStringLiteral("/offline_assets/club_logos");
    // The directory is read when the branding service calls this, not during start-up. An
    // unreadable resource raises an exception with its own code, so it cannot pass for an empty
    // directory.
    clubs.directoryAsset = [] {
        QFile file(ClubSuggestion::directoryResourcePath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("Club directory unreadable"), QStringLiteral("club_directory_missing"));
        }
        return file.readAll();
    };
    _clubBranding = std::make_unique<ClubBrandingService>(std::move(clubs));
    ClubBrandingService::setInstance(_clubBranding.get());
    AccountsServices::Options accounts;
    // Looked up on each call because accounts are built before the backend: the result is null
    // until connectBackend has finished, and null again once the destructor has begun to drop the
    // backend. Storing the pointer once would freeze the first null.
    accounts.gateway = [this]() -> SupabaseService * { return _backend ? &_backend->gateway() : nullptr; };
    accounts.preferences = _preferences.get();
    accounts.session = _session.get();
    accounts.secureStore = _secureStore.get();
    accounts.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    accounts.systemAdminEmail = QStringLiteral(QUORVEL_BUILD_SYSTEM_ADMIN_EMAIL);
    accounts.clock = &_clock;
    accounts.clearSavedAccent = [this] { theme::AccentManager::clearSavedAccent(*_preferences); };
    accounts.branding = _organizationBranding.get();
    accounts.mediaPurges = _mediaPurges.get();
    _accounts = std::make_unique<AccountsServices>(std::move(accounts));
    _offlineWriteLease = std::make_unique<OfflineWriteLease>(_clock);
    _offlineWriteWake = std::make_unique<OfflineWriteWakeRelay>();
    // Needs _accounts and _offlineWriteLease, so it has to stay below both.
    buildPermissions();
    // Set last, so a constructor that throws on the way leaves the flag clear and another attempt
    // is not turned away.
    g_rootBuilt = true;
}

AppServices::~AppServices() {
    // The backend part goes first, and while it stops, the device-level part's look-ups of it
    // already find none.
    _backend.reset();
    // The members, including the holders of the process-wide instances, are destroyed after this
    // body ends. A new root may therefore be built only once the destructor has returned, although
    // the flag is already clear.
    g_rootBuilt = false;
}

void AppServices::installListRefreshHook() {
    // The lambdas capture this pointer and not the AppServices object, so they depend on nothing
    // but the refresh service staying alive while the hook is installed.
    GlobalDataRefresh *dataRefresh = _dataRefresh.get();
    widgets::ListRefreshHook listRefresh;
    listRefresh.scopeOrganizationId = [dataRefresh]() -> std::optional<QString> {
        const auto scope = dataRefresh->scope();
        return scope ? std::optional<QString>(scope->organizationId) : std::nullopt;
    };
    listRefresh.wrap = [dataRefresh](QWidget *body, const widgets::ListRefreshRequest &request) -> QWidget * {
        // Without a scope there is no organisation to bind the boundary to; null tells the list
        // screen that body was not wrapped.
        const auto scope = dataRefresh->scope();
        if (!scope) {
            return nullptr;
        }
        DataRefreshAreas areas;
        // Unknown names are skipped without an error: "games" together with an unlisted name gives
        // just the games area. If no name is known, the set is empty and the body is still
        // wrapped.
        for (const QString &name : request.refreshAreas) {
            if (const auto area = dataRefreshAreaFromName(name)) {
                areas.insert(*area);
            }
        }
        return GlobalDataRefreshBoundary::wrap(scope->organizationId, std::nullopt, areas, request.onRefresh, body,
                                               request.notifyOnly, request.manualRefresh);
    };
    widgets::BaseListScreen::setRefreshHook(std::move(listRefresh));
    // Registers how to undo the installation: an empty hook replaces this one, which drops the
    // captured pointer to the refresh service.
    _listRefreshHook.set([] { widgets::BaseListScreen::setRefreshHook({}); });
}

void AppServices::buildPermissions() {
    // The snapshot service built next serves both the member and the guest permissions, so it has
    // to exist before either dependency struct is filled.
    _permissionBackend = std::make_unique<AccountsPermissionBackend>(_accounts->backend());
    // Snapshots go to the local database once the backend part built it, to the preferences before.
    _permissionSnapshots = std::make_unique<PermissionSnapshotService>(
        [this]() -> LocalDatabaseService * { return _backend ? &_backend->localDatabase() : nullptr; }, *_preferences,
        _clock);
    EffectivePermissionService::Dependencies deps;
    deps.backend = _permissionBackend.get();
    deps.preferences = _preferences.get();
    deps.snapshots = _permissionSnapshots.get();
    deps.lease = _offlineWriteLease.get();
    deps.clock = &_clock;
    // Asked anew at each refresh. All three conditions have to hold: the backend is connected, the
    // app's offline mode is off and the backend is reachable.
    deps.mayRefresh = [this] {
        if (!_backend) {
            return false;
        }
        const ConnectivityService &connectivity = _backend->core().connectivity();
        return !connectivity.appOfflineModeFeature() && connectivity.backendReachable();
    };
    deps.realtime = [this]() -> RealtimeChannelSource * { return _backend ? _backend->core().realtime() : nullptr; };
    _permissions = std::make_unique<EffectivePermissionService>(deps);
    // Closes a circle: the permission service is built over the accounts' backend, while accounts
    // in turn need the permission service. One side can only be handed over after both exist.
    _accounts->neighbours().setPermissions(_permissions.get());

    _guestPermissionBackend = std::make_unique<AccountsGuestPermissionBackend>(_accounts->backend());
    GameGuestPermissionService::Dependencies guests;
    guests.backend = _guestPermissionBackend.get();
    guests.preferences = _preferences.get();
    guests.session = _session.get();
    guests.snapshots = _permissionSnapshots.get();
    guests.clock = &_clock;
    // Before the backend is connected this and the next check both give false: reads are not
    // allowed, yet no sign-in is demanded either.
    guests.readsAllowed = [this] { return _backend && _backend->core().connectivity().allowsInteractiveReads(); };
    guests.authenticationRequired = [this] {
        return _backend && _backend->core().connectivity().authenticationRequired();
    };
    // A revoked access takes the game's photos and recordings off the device for every account.
    guests.clearGameMedia = [this](QString gameId) {
        // Uses the throwing accessor where the look-ups above settle for null or false: without a
        // backend nothing can be cleared, and a StateError keeps that from looking like a finished
        // clean-up.
        return backendServices().clearCachedGameMedia(std::move(gameId));
    };
    _guestPermissions = std::make_unique<GameGuestPermissionService>(guests);
}

// Services that were handed the relay keep it, and only the target behind it changes. That lets
// the wake be supplied after they are built.
void AppServices::setOfflineWriteWake(OfflineWriteWake *wake) {
    _offlineWriteWake->setTarget(wake);
}

// The first call decides the connection. A later call returns the existing backend and ignores its
// url and key, even if they differ.
BackendServices &AppServices::connectBackend(QUrl url, QString anonKey) {
    if (!_backend) {
        // Moves the options out, which is fine for the single construction this branch performs;
        // the url and key given here replace those in the options.
        GatewayOptions backend = std::move(_options.backend);
        backend.url = std::move(url);
        backend.anonKey = std::move(anonKey);
        // _backend is assigned only after the constructor has finished, so look-ups made through
        // the lambdas during construction still find no backend. The device services are lent by
        // reference, which is why the destructor drops the backend before them.
        _backend = std::make_unique<BackendServices>(
            std::move(backend),
            BackendServices::Device{*_preferences, *_secureStore, _clock, *_cache, *_enhancedCache, *_dataRefresh,
                                    *_accounts, *_permissions, *_permissionSnapshots, *_guestPermissions,
                                    *_organizationBranding, *_mirrorProgress, *_mediaPurges, *_outboxMediaFolders,
                                    *_offlineWriteLease, *_offlineWriteWake, *_protocolPdfShare, _clubBranding.get()});
    }
    return *_backend;
}

// For callers that cannot go on without a backend: connectBackend has to have succeeded first, and
// calling this earlier throws instead of connecting on demand.
BackendServices &AppServices::backendServices() {
    if (!_backend) {
        throw StateError(QStringLiteral("The backend client is not initialized."));
    }
    return *_backend;
}

} // namespace quorvel
