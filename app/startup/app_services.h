#pragma once

// The composition root. Its includers see only names: a file includes the headers of the
// services it uses, and startup/backend_services.h for the backend part itself.

#include "startup/gateway_options.h"
#include "startup/scoped_registration.h"

#include <QString>

#include <memory>

namespace quorvel {

namespace widgets {
class AppBackgroundService;
class PopupBounds;
class SafeFilePicker;
} // namespace widgets

class AccountsGuestPermissionBackend;
class AccountsPermissionBackend;
class AccountSession;
class AccountsServices;
class BackendServices;
class CacheService;
class Clock;
class DeepLinkService;
class DisplaySettingsService;
class EffectivePermissionService;
class EnhancedCacheService;
class FilePicker;
class GameGuestPermissionService;
class GlobalDataRefresh;
class LocalizationService;
class LogManager;
class MediaCachePurges;
class MirrorProgressBoard;
class OfflineWriteLease;
class OfflineWriteWake;
class OfflineWriteWakeRelay;
class OrganizationBrandingCache;
class ClubBrandingService;
class OutboxMediaFolders;
class PdfDocumentShare;
class PermissionSnapshotService;
class PreferencesStore;
class ProtocolPdfShare;
class SecureStore;
class WatchedSecureStore;
struct MediaCacheEnvironment;
struct OfflineWriteContext;
struct OperationGroups;

// The application's object graph, built once by start-up and owning every service, its members
// declared in the order they are built. The device-level services exist from construction; the
// backend part (BackendServices) once connectBackend knows the backend's address. Where a service
// has a process-wide instance(), it is this root's object. A subsystem this build does not have
// yet is absent here and listed in README.
class AppServices {
public:
    struct Options {
        QString preferencesPath;                  // default: the standard application data file
        std::unique_ptr<SecureStore> secureStore; // default: the platform keychain
        std::unique_ptr<FilePicker> filePicker;   // default: the Qt file dialog
        Clock *clock = nullptr;                   // default: Clock::system()
        // What the backend part is built with besides its address; tests replace these.
        GatewayOptions backend;

        Options();
        ~Options();
        Options(Options &&) noexcept;
        Options &operator=(Options &&) noexcept;
    };

    AppServices();
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    Clock &clock() { return _clock; }
    PreferencesStore &preferences() { return *_preferences; }
    // Who is signed in: the one owner of the member and organisation ids, over the preferences.
    AccountSession &session() { return *_session; }
    WatchedSecureStore &secureStore() { return *_secureStore; }
    LogManager &logManager() { return *_logManager; }
    LocalizationService &localization() { return *_localization; }
    DisplaySettingsService &displaySettings() { return *_displaySettings; }
    DeepLinkService &deepLinks() { return *_deepLinks; }
    CacheService &cache() { return *_cache; }
    EnhancedCacheService &enhancedCache() { return *_enhancedCache; }
    widgets::AppBackgroundService &background() { return *_background; }
    widgets::SafeFilePicker &filePicker() { return *_safeFilePicker; }
    GlobalDataRefresh &dataRefresh() { return *_dataRefresh; }
    // Sign-in, saved accounts and this device's registration; they reach the gateway once the
    // backend part exists.
    AccountsServices &accounts() { return *_accounts; }
    // The own organisations' logos in memory and on disk; downloads once the backend part exists.
    OrganizationBrandingCache &organizationBranding() { return *_organizationBranding; }
    // The published club brands and the club directory's colours, for badges and the protocol PDF.
    ClubBrandingService &clubBranding() { return *_clubBranding; }
    // The signed-in member's effective permissions and the device's stored snapshots of them; the
    // sign-in activates the member, sign-out and the account switch clear them.
    EffectivePermissionService &permissions() { return *_permissions; }
    PermissionSnapshotService &permissionSnapshots() { return *_permissionSnapshots; }
    // The signed-in member's guest rights in single games (from the backend, else the snapshot).
    GameGuestPermissionService &guestPermissions() { return *_guestPermissions; }
    // Where the media files that wait for their upload lie; only these are deleted on upload.
    const OutboxMediaFolders &outboxMediaFolders() const { return *_outboxMediaFolders; }
    // How far the running download of the club's copy is, whichever road runs it.
    MirrorProgressBoard &mirrorProgress() { return *_mirrorProgress; }
    // The desktop's way of sharing a PDF held in memory (save or print).
    PdfDocumentShare &pdfShare() { return *_pdfShare; }
    OfflineWriteLease &offlineWriteLease() { return *_offlineWriteLease; }
    // What an offline write wakes; the backend part points it at the sync worker, tests at none.
    void setOfflineWriteWake(OfflineWriteWake *wake);

    // Builds the backend part for this address; later calls keep the first one.
    BackendServices &connectBackend(QUrl url, QString anonKey);
    bool hasBackend() const { return _backend != nullptr; }
    // The backend part; throws StateError before connectBackend. Only where the root builds an
    // object: the shell and its wirings take the backend part by reference at construction.
    BackendServices &backendServices();

private:
    void buildPermissions();
    void installListRefreshHook();

    Options _options;
    Clock &_clock;
    std::unique_ptr<MirrorProgressBoard> _mirrorProgress;
    std::unique_ptr<PreferencesStore> _preferences;
    std::unique_ptr<AccountSession> _session;
    std::unique_ptr<WatchedSecureStore> _secureStore;
    std::unique_ptr<LogManager> _logManager;
    std::unique_ptr<LocalizationService> _localization;
    InstanceRegistration<LocalizationService> _localizationInstance;
    std::unique_ptr<DisplaySettingsService> _displaySettings;
    InstanceRegistration<DisplaySettingsService> _displaySettingsInstance;
    std::unique_ptr<DeepLinkService> _deepLinks;
    std::unique_ptr<CacheService> _cache;
    std::unique_ptr<EnhancedCacheService> _enhancedCache;
    std::unique_ptr<widgets::AppBackgroundService> _background;
    std::unique_ptr<widgets::PopupBounds> _popupBounds;
    InstanceRegistration<widgets::AppBackgroundService> _backgroundInstance;
    std::unique_ptr<FilePicker> _filePicker;
    std::unique_ptr<widgets::SafeFilePicker> _safeFilePicker;
    InstanceRegistration<widgets::SafeFilePicker> _safeFilePickerInstance;
    std::unique_ptr<GlobalDataRefresh> _dataRefresh;
    InstanceRegistration<GlobalDataRefresh> _dataRefreshInstance;
    // List screens refresh live while their organisation is the active scope's.
    ScopedUndo _listRefreshHook;
    std::unique_ptr<PdfDocumentShare> _pdfShare;
    std::unique_ptr<ProtocolPdfShare> _protocolPdfShare;
    std::unique_ptr<OutboxMediaFolders> _outboxMediaFolders;
    // Shared by every media cache and the sign-out purge, so a purge stops the loads in flight.
    std::unique_ptr<MediaCachePurges> _mediaPurges;
    std::unique_ptr<OrganizationBrandingCache> _organizationBranding;
    std::unique_ptr<ClubBrandingService> _clubBranding;
    std::unique_ptr<AccountsServices> _accounts;
    std::unique_ptr<OfflineWriteLease> _offlineWriteLease;
    std::unique_ptr<OfflineWriteWakeRelay> _offlineWriteWake;
    std::unique_ptr<AccountsPermissionBackend> _permissionBackend;
    std::unique_ptr<PermissionSnapshotService> _permissionSnapshots;
    std::unique_ptr<EffectivePermissionService> _permissions;
    std::unique_ptr<AccountsGuestPermissionBackend> _guestPermissionBackend;
    std::unique_ptr<GameGuestPermissionService> _guestPermissions;
    // Last, so that it goes first, while everything it reaches still exists.
    std::unique_ptr<BackendServices> _backend;
};

} // namespace quorvel
