/*
 * Connects the club's settings screen, its offline data screen and the brand notices screen to the
 * running application. Two adapter classes implement what the first two screens ask for by
 * forwarding to the services reached through AppServices and BackendServices, with key
 * translation, result checks and error cases added on the way. Their factories create a fresh
 * adapter and pass it to screenOwningEnvironment, which builds the screen on it and makes the
 * screen its parent. The route registration keeps references to both service containers, so these
 * must outlive the navigator's use of the routes.
 */
#include "startup/club_data_wiring.h"

#include "platform/app_folders.h"
#include "screens/core/app_navigator.h"
#include "screens/core/settings_routes.h"
#include "screens/settings/club_brand_notices_screen.h"
#include "screens/settings/offline_mode_screen.h"
#include "screens/settings/organization_settings_screen.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/branding/club_branding_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/purge_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/supabase/supabase_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/menu_page_environment.h"
#include "startup/operation_groups.h"
#include "widgets/safe_file_picker.h"

#include <supabase/http_client.h>

#include <QDesktopServices>

namespace quorvel {

namespace {

// QObject is a base here so that the screen can become the parent and delete the environment with
// itself. Rights, preferences and the logo cache come from AppServices, while club data and stored
// logo files go through BackendServices.
class AppOrganizationSettingsEnvironment final
    : public QObject,
      public MenuPageEnvironment<OrganizationSettingsEnvironment, home::AppMenuDestination::clubSettings> {
public:
    using MenuPageEnvironment::MenuPageEnvironment;

    PreferencesStore &preferences() override { return _services.preferences(); }
    const AccountSession &account() override { return _services.session(); }
    // Managing the club hangs on the single right updateOrganization, looked up for the member
    // passed in and not for the session's account.
    QCoro::Task<bool> mayManage(QString memberId) override {
        auto asking = _services.permissions().mayDo(memberId, QStringLiteral("updateOrganization"));
        co_return co_await asking;
    }
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return _services.permissions().addListener(std::move(listener));
    }
    // refreshNow is passed on as a flag and also chooses the interval: 0 ms when it is true, 30000
    // ms (half a minute) otherwise. The returned club is the first answer; a later one can reach
    // the screen through onFresh.
    QCoro::Task<std::optional<Organization>> organization(QString route, std::optional<QString> uuid, bool refreshNow,
                                                          std::function<void(Organization)> onFresh) override {
        LocalFirstReadService::OnFresh<Organization> fresh;
        // An empty onFresh has to stay empty. Wrapped regardless, it would look like a set
        // callback to the service and throw std::bad_function_call once called.
        if (onFresh) {
            fresh = [onFresh](Organization organization) { onFresh(std::move(organization)); };
        }
        // A device without a copy yet (the first mirror still running) waits for the backend once,
        // rather than showing an empty club.
        auto reading = _backend.localFirstReads().getOrganizationLocalFirst(
            route, refreshNow, refreshNow ? LocalFirstReadService::Millis(0) : LocalFirstReadService::Millis(30000),
            fresh, uuid);
        co_return co_await reading;
    }
    QCoro::Task<void> updateOrganization(QString organizationUuid, outbox_org::OrganizationChanges changes) override {
        auto writing = _backend.operations().organizations.updateOrganization(organizationUuid, changes);
        co_await writing;
    }
    // The upload takes the club's text id, whereas updateOrganization above takes its UUID; both
    // are QString, so the compiler does not notice a mix-up.
    QCoro::Task<QString> uploadLogo(QByteArray bytes, QString fileName, QString organizationTextId) override {
        auto uploading =
            _backend.operations().organizationLogos.uploadOrganizationLogo(bytes, fileName, organizationTextId);
        co_return co_await uploading;
    }
    QCoro::Task<void> deleteLogo(QString reference) override {
        auto removing = _backend.operations().organizationLogos.deleteOrganizationLogo(reference);
        co_await removing;
    }
    // Logo references are resolved by the stadium map operations, and a missing address is passed
    // on as nullopt.
    QCoro::Task<std::optional<QString>> renderUrl(QString reference) override {
        auto resolving = _backend.operations().stadiumMaps.resolveImageRenderUrl(reference);
        co_return co_await resolving;
    }
    // An answer outside the 2xx range arrives here as nullopt, so the screen sees a missing image
    // rather than an exception for it.
    QCoro::Task<std::optional<QByteArray>> fetchImage(QString url) override {
        auto downloading = downloadBytes(_backend, std::move(url));
        co_return co_await downloading;
    }
    // This and forgetLogo change the device's branding cache, the same object the factory hands to
    // the screen. The stored logo of the club is changed separately, by uploadLogo and deleteLogo.
    QCoro::Task<void> installLogo(QByteArray bytes, QString organizationKey, QString source) override {
        auto installing = _services.organizationBranding().updateFromBytes(bytes, organizationKey, source);
        co_await installing;
    }
    QCoro::Task<void> forgetLogo(QString organizationKey) override {
        auto removing = _services.organizationBranding().remove(organizationKey);
        co_await removing;
    }
    // Giving up the dialog is a normal outcome and yields nullopt, while a file that cannot be
    // read as an image raises logo_not_an_image. The extension filter does not settle that: a text
    // file renamed to club.png passes it, and only reencodeLogo looks at the bytes.
    QCoro::Task<std::optional<PickedLogo>> pickLogo(QWidget *) override {
        auto picking = _services.filePicker().pickFiles(
            QStringLiteral("organization_logo"), FileKind::Custom,
            QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}, true);
        const std::optional<FilePickerResult> picked = co_await picking;
        // The order of the tests matters: first() may not be called on an empty list, and bytes is
        // dereferenced further down without another test.
        if (!picked || picked->files.isEmpty() || !picked->files.first().bytes) {
            co_return std::nullopt;
        }
        // The reference points into picked, which stays in the coroutine's frame until the return.
        const PickedFile &file = picked->files.first();
        std::optional<PickedLogo> logo = reencodeLogo(*file.bytes, file.name, file.path);
        if (!logo) {
            throw AppException(QStringLiteral("The picked file is no image"), QStringLiteral("logo_not_an_image"));
        }
        co_return logo;
    }
    QString documentsFolder() const override { return applicationDocumentsFolder(); }
};

// A club has two keys here, a text id and a UUID. dataSize, mediaStats, clearData and
// unsentChanges accept either as organizationId and translate it through textIdFor first; counts,
// lastSync and downloadAllData pass their keys on as given, so their callers must supply the right
// ones.
class AppOfflineModeEnvironment final
    : public QObject,
      public MenuPageEnvironment<OfflineModeEnvironment, home::AppMenuDestination::generalSettings> {
public:
    using MenuPageEnvironment::MenuPageEnvironment;

    // Expects the text id first and the UUID second; clearData uses the same count to check its
    // own result.
    QCoro::Task<Json> counts(QString organizationId, QString organizationUuid) override {
        auto reading =
            _backend.localDatabase().organizations().getOfflineCountsForOrganization(organizationId, organizationUuid);
        co_return co_await reading;
    }
    QCoro::Task<std::optional<Timestamp>> lastSync(QString organizationKey) override {
        auto reading = _backend.localDatabase().syncState().getLastSyncForOrg(organizationKey);
        co_return co_await reading;
    }
    // The size is asked for by text id, so a UUID is translated before the service is called.
    QCoro::Task<qint64> dataSize(QString organizationId) override {
        auto naming = textIdFor(organizationId);
        const QString key = co_await naming;
        auto reading = _backend.offlineData().getOfflineDataSizeForOrganization(key);
        co_return co_await reading;
    }
    QCoro::Task<OfflineMediaStats> mediaStats(QString organizationId) override {
        auto naming = textIdFor(organizationId);
        const QString key = co_await naming;
        auto reading = _backend.offlineData().getOfflineMediaStats(key);
        co_return co_await reading;
    }
    QCoro::Task<void> downloadAllData(QString organizationId, QString organizationUuid) override {
        auto downloading = _backend.offlineData().downloadAllData(organizationId, organizationUuid);
        co_await downloading;
    }
    // Clears, then counts what is left, and returns normally only when that count is zero. Called
    // with the UUID of a locally known club, it clears by text id, clears again by UUID and counts
    // with both keys.
    QCoro::Task<void> clearData(QString organizationId) override {
        // By the text id, so that the service finds the UUID too and both keys' rows go.
        auto naming = textIdFor(organizationId);
        // The key is resolved before anything is deleted, because textIdFor reads the same local
        // database that the next steps clear.
        const QString key = co_await naming;
        auto clearing = _backend.offlineData().clearData(key);
        co_await clearing;
        // A second pass is needed only when the translation changed the key; otherwise it would
        // repeat the first one exactly.
        if (key != organizationId) {
            auto again = _backend.offlineData().clearData(organizationId);
            co_await again;
        }
        // The service logs a failed database clear and goes on with the files; the screen must
        // not report rows that are still there as deleted.
        auto checking = counts(key, organizationId);
        const Json left = co_await checking;
        // Game units are added to the total explicitly: with a total of 0 and 3 game units left
        // the sum is 3, and the clear counts as incomplete.
        if (offlineTotalRecords(left) + offlineCount(left, "game_units") > 0) {
            throw AppException(QStringLiteral("Local data of the club is still on the device"),
                               QStringLiteral("offline_clear_incomplete"));
        }
    }
    // Counts under both keys. If organizationId is a UUID and organizationUuid is empty, the first
    // argument becomes the translated text id and the second falls back to the UUID in
    // organizationId.
    QCoro::Task<qint64> unsentChanges(QString organizationId, QString organizationUuid) override {
        auto naming = textIdFor(organizationId);
        const QString key = co_await naming;
        auto counting = _backend.localDatabase().purge().countUnsentOperations(
            key, organizationUuid.isEmpty() ? organizationId : organizationUuid);
        co_return co_await counting;
    }
    // The owner pointer identifies the registration, so detachListeners has to be given the same
    // one.
    void attachListeners(const QObject *owner, OfflineDataService::StatusCallback onStatus,
                         OfflineDataService::ProgressCallback onProgress) override {
        _backend.offlineData().setCallbacks(owner, std::move(onStatus), std::move(onProgress));
    }
    void detachListeners(const QObject *owner) override { _backend.offlineData().clearCallbacks(owner); }
    // The three connection answers are read from the connectivity service at each call and not
    // kept here, so the screen gets the state of that moment.
    bool isOnline() const override { return _backend.core().connectivity().isOnline(); }
    bool isRestricted() const override { return _backend.core().connectivity().isRestricted(); }
    bool allowsBulkTransfers() const override { return _backend.core().connectivity().allowsBulkTransfers(); }

private:
    // The hub may name the club by its UUID; the offline data service finds both keys from the text id.
    QCoro::Task<QString> textIdFor(QString organizationId) {
        // Anything not shaped like a UUID is taken to be the text id already and costs no database
        // read.
        if (!SupabaseService::looksLikeUuid(organizationId)) {
            co_return organizationId;
        }
        auto reading = _backend.localDatabase().organizations().getOrganizationByUuid(organizationId);
        const std::optional<Organization> local = co_await reading;
        // The UUID comes back unchanged when the club is not in the local database or its row has
        // an empty text id. Callers therefore cannot count on getting a text id, and clearData
        // compares the result with its input for that reason.
        co_return local && !local->organizationId.isEmpty() ? local->organizationId : organizationId;
    }
};

} // namespace

QWidget *makeOrganizationSettingsScreen(AppServices &services, BackendServices &backend,
                                        std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                        std::optional<QString> memberId) {
    // The branding cache is passed beside the environment, as the screen takes it as a constructor
    // argument of its own.
    return screenOwningEnvironment<OrganizationSettingsScreen>(
        new AppOrganizationSettingsEnvironment(services, backend, std::move(drawer)), &services.organizationBranding(),
        std::move(organizationId), std::move(memberId));
}

QWidget *makeOfflineModeScreen(AppServices &services, BackendServices &backend,
                               std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                               QString organizationUuid, std::optional<QString> memberId) {
    return screenOwningEnvironment<OfflineModeScreen>(
        new AppOfflineModeEnvironment(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(organizationUuid), std::move(memberId));
}

QWidget *makeClubBrandNoticesScreen(AppServices &services) {
    return new ClubBrandNoticesScreen(services.clubBranding(), [](const QUrl &url) {
        // QDesktopServices::openUrl also accepts other schemes, such as file:, and starts whatever
        // program handles them. The test lets web addresses through and drops everything else
        // silently.
        if (ClubBrandNoticesScreen::isWebAddress(url)) {
            QDesktopServices::openUrl(url);
        }
    });
}

// addMenuRoute fits factories with the MenuScreenFactory signature. The offline screen also needs
// the club's UUID and the notices screen takes neither drawer nor club, so these two are
// registered with lambdas that pick their arguments from the route.
void registerClubDataRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    addMenuRoute<ClubDataRoute>(navigator, services, backend, makeOrganizationSettingsScreen);
    navigator.addRoute<OfflineModeRoute>([&services, &backend](const OfflineModeRoute &route) {
        return makeOfflineModeScreen(services, backend, route.drawer, route.organizationId, route.organizationUuid,
                                     route.memberId);
    });
    navigator.addRoute<ClubBrandNoticesRoute>(
        [&services](const ClubBrandNoticesRoute &) { return makeClubBrandNoticesScreen(services); });
}

} // namespace quorvel
