/*
 * Supplies the units page and the radio partner layouts page with their data, file access and
 * navigation through one shared environment class. Unit changes pass through a repository built on
 * the offline write context, unit lists through the local-first reader, and layouts are read from
 * the catalogue but written through the layout service. Icon uploads use the session scope taken
 * when the environment was built. Pages share ownership of the environment, so it must be created
 * as a shared pointer and attached to a further page before that page is pushed.
 */
#include "startup/units_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/core/settings_routes.h"
#include "screens/unit/radio_partner_layouts_screen.h"
#include "screens/unit/units_environment.h"
#include "screens/unit/units_screen.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/storage_adapters.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/drawer_opening.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "widgets/safe_file_picker.h"

#include <supabase/errors.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

namespace quorvel {

namespace {

// Shared by the upload and by both public URL lookups, so that a returned address points into the
// bucket that was written to.
const QString kUnitsImagesBucket = QStringLiteral("images");

// Keeps the environment alive with every page that uses it.
class UnitsEnvironmentHold final : public QObject {
public:
    // As a QObject child it is deleted together with its owner, which then gives up this share of
    // the held object; the last share to go destroys the environment.
    UnitsEnvironmentHold(std::shared_ptr<void> held, QObject *owner) : QObject(owner), _held(std::move(held)) {}

private:
    std::shared_ptr<void> _held;
};

// The units and layout pages over the composition root. Units go through the offline
// repository; icon uploads and layout writes go to the backend under the session the page was
// opened in.
class AppUnitsEnvironment final : public UnitsEnvironment, public std::enable_shared_from_this<AppUnitsEnvironment> {
public:
    // The session scope is taken once, here, and not renewed; a later change of session does not
    // alter the scope this environment uploads under.
    AppUnitsEnvironment(AppServices &services, BackendServices &backend,
                        std::optional<home::AppMenuDrawerContext> drawer)
        : _services(services), _backend(backend), _drawer(std::move(drawer)),
          _scope(backend.core().gateway().scopeForCurrentSession()), _storage(backend.gateway()) {}

    // shared_from_this needs an object already owned by a shared pointer, so this must not be
    // called from the constructor or on an instance created on the stack. The hold is not leaked:
    // the page, as its parent, deletes it.
    void holdWith(QObject *page) { new UnitsEnvironmentHold(shared_from_this(), page); }

    Clock &clock() override { return _services.clock(); }
    QString storedMemberId() override { return _services.session().member().memberId(); }
    QCoro::Task<bool> mayDo(QString memberId, QString action) override {
        auto asking = _services.permissions().mayDo(memberId, action);
        co_return co_await asking;
    }

    QCoro::Task<std::vector<Unit>> readUnitsLocalFirst(QString organizationId, bool forceRemote) override {
        // The flag becomes a time span: true passes 0 milliseconds, false passes 30000, which is
        // half a minute.
        auto reading = _backend.localFirstReads().getUnitsLocalFirst(
            organizationId, forceRemote ? LocalFirstReadService::Millis(0) : LocalFirstReadService::Millis(30000));
        co_return co_await reading;
    }
    // The caller has to keep the returned pointer for as long as it wants updates, since it is the
    // handle that owns the stream. Although typed as void, it still destroys the stream correctly,
    // because a shared pointer remembers the original deleter.
    std::shared_ptr<void> watchUnits(QString organizationId, std::function<void(std::vector<Unit>)> onData) override {
        auto stream = std::make_shared<WatchStream<std::vector<Unit>>>(units().watch(organizationId));
        stream->listen(
            [onData](const std::vector<Unit> &list) { onData(list); },
            [](std::exception_ptr error) { appLog(QStringLiteral("[units] watch failed: ") + errorText(error)); });
        return stream;
    }
    QCoro::Task<Unit> createUnit(QString organizationId, QString name, QString icon, std::optional<QString> description,
                                 std::optional<QString> defaultResponsible,
                                 std::optional<QString> phoneNumber) override {
        // The repository is a named local so that it stays in the coroutine frame while the task
        // is suspended. Calling create on a temporary would destroy the repository at the end of
        // that statement, before the await. updateUnit and deleteUnit follow the same pattern.
        OfflineUnitRepository repository = units();
        auto creating = repository.create(organizationId, name, icon, description, defaultResponsible, phoneNumber);
        co_return co_await creating;
    }
    QCoro::Task<void> updateUnit(Unit unit) override {
        OfflineUnitRepository repository = units();
        auto updating = repository.update(unit);
        co_await updating;
    }
    QCoro::Task<void> deleteUnit(Unit unit) override {
        OfflineUnitRepository repository = units();
        auto deleting = repository.remove(unit);
        co_await deleting;
    }

    QCoro::Task<std::optional<PickedFile>> pickImage(QString pickerName) override {
        auto picking = widgets::SafeFilePicker::instance().pickFiles(pickerName, FileKind::Image, {}, false);
        const std::optional<FilePickerResult> result = co_await picking;
        // No result and a result without files both count as nothing picked, so the caller has one
        // case to handle. If several files came back, only the first would be used.
        if (!result || result->files.isEmpty()) {
            co_return std::nullopt;
        }
        co_return result->files.front();
    }
    // Reads the whole file at once and blocks the calling thread meanwhile. A file that cannot be
    // opened throws, but one that opens and is empty yields an empty array without an error.
    QByteArray readFile(QString path) override {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("The image could not be read"), QStringLiteral("unit_icon_unreadable"));
        }
        return file.readAll();
    }
    QCoro::Task<QString> uploadUnitIcon(QString storagePath, QByteArray bytes, QString contentType) override {
        requireOnline();
        ObjectStorage::UploadOptions options;
        options.contentType = contentType;
        // With upsert, an object already stored under the same path is replaced instead of the
        // upload being refused.
        options.upsert = true;
        // This local keeps the scoped storage alive until the awaited upload has finished.
        std::shared_ptr<ObjectStorage> scoped = _storage.under(_scope);
        auto uploading = scoped->upload(kUnitsImagesBucket, storagePath, bytes, options);
        co_await uploading;
        // Reached only when the await did not throw, so a failed upload yields no address. The
        // address is built from bucket and path and needs no session scope.
        co_return _storage.getPublicUrl(kUnitsImagesBucket, storagePath);
    }
    QString imagesPublicUrl(QString path) override { return _storage.getPublicUrl(kUnitsImagesBucket, path); }
    void copyToClipboard(QString text) override { QGuiApplication::clipboard()->setText(text); }

    QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString organizationId) override {
        auto reading = _backend.layoutCatalogue().readLayouts(organizationId);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<RadioPartnerLayoutUnit>> readLayoutUnits(QString layoutId,
                                                                     QString organizationId) override {
        auto reading = _backend.layoutCatalogue().readLayoutUnits(layoutId, organizationId);
        co_return co_await reading;
    }
    QCoro::Task<RadioPartnerLayout> createLayout(QString organizationId, QString name) override {
        auto creating = _backend.layoutService().createLayout(organizationId, name);
        co_return co_await creating;
    }
    QCoro::Task<void> updateLayoutName(QString layoutId, QString name) override {
        auto writing = _backend.layoutService().updateLayoutName(layoutId, name);
        co_await writing;
    }
    QCoro::Task<void> setLayoutType(QString layoutId, std::optional<QString> type) override {
        auto writing = _backend.layoutService().setLayoutType(layoutId, type);
        co_await writing;
    }
    QCoro::Task<void> clearLayoutTypeForOrg(QString organizationId, QString type) override {
        auto writing = _backend.layoutService().clearLayoutTypeForOrg(organizationId, type);
        co_await writing;
    }
    QCoro::Task<void> deleteLayout(QString layoutId) override {
        auto writing = _backend.layoutService().deleteLayout(layoutId);
        co_await writing;
    }
    QCoro::Task<void> updateUnitPositions(QString layoutId, radio_slots::UnitPositions positions) override {
        auto writing = _backend.layoutService().updateUnitPositions(layoutId, positions);
        co_await writing;
    }

    bool offersDrawer() const override { return _drawer.has_value(); }
    void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId,
                    bool stadiumSelected) override {
        // The same environment serves pages reached from two menu entries, so the caller says
        // which destination applies: stadium when the flag is set, club settings otherwise.
        openDrawerOver(_drawer, host, std::move(organizationId), std::move(memberId),
                       stadiumSelected ? home::AppMenuDestination::stadium : home::AppMenuDestination::clubSettings);
    }
    void push(QWidget *from, QWidget *page) override {
        // The page takes its share before it is shown, so the environment survives even if the
        // page that opened it is destroyed first.
        holdWith(page);
        nav::push(from, page, true);
    }
    void close(QWidget *page) override {
        // popTop is the fallback for a page that closeRoute reports it did not close.
        if (!nav::closeRoute(page)) {
            nav::popTop(page);
        }
    }

private:
    // Returned by value, so each operation works with its own repository built from the current
    // write context.
    OfflineUnitRepository units() { return OfflineUnitRepository(_backend.offlineWriteContext()); }

    // Offline mode or no connection: the upload is not tried, and the editor says so.
    void requireOnline() const { requireBackendReachable(_services, _backend); }

    AppServices &_services;
    BackendServices &_backend;
    std::optional<home::AppMenuDrawerContext> _drawer;
    SessionScopePtr _scope;
    SupabaseObjectStorage _storage;
};

} // namespace

QWidget *makeUnitsScreen(AppServices &services, BackendServices &backend,
                         std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                         std::optional<QString> memberId) {
    // Each factory call makes a new environment with its own session scope; only pages opened
    // through push share an existing one.
    return screenHoldingEnvironment<UnitsScreen>(
        std::make_shared<AppUnitsEnvironment>(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(memberId));
}

QWidget *makeRadioPartnerLayoutsScreen(AppServices &services, BackendServices &backend,
                                       std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                       std::optional<QString> memberId) {
    return screenHoldingEnvironment<RadioPartnerLayoutsScreen>(
        std::make_shared<AppUnitsEnvironment>(services, backend, std::move(drawer)), std::move(organizationId),
        std::move(memberId));
}

// Registers both pages by route type, using the same factories that direct callers use, so either
// way of opening builds the page alike.
void registerUnitsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    addMenuRoute<UnitsSettingsRoute>(navigator, services, backend, makeUnitsScreen);
    addMenuRoute<RadioPartnerLayoutsRoute>(navigator, services, backend, makeRadioPartnerLayoutsScreen);
}

} // namespace quorvel
