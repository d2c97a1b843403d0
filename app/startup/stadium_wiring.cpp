/*
 * Supplies the stadium settings page, the dashboard panel and the position QR scanner with their
 * data and actions. Position changes go through the offline repository, while instruction PDFs and
 * the dashboard code are sent to the backend under the session scope captured at construction.
 * After a PDF upload the path is also written into the device's cached row, so that both copies
 * agree. Pages opened from the settings environment each hold a shared reference to it, and it is
 * released when the last holder goes.
 */
#include "startup/stadium_wiring.h"

#include "config/backend_build_config.h"
#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/gameday/position_qr_scanner_screen.h"
#include "screens/home/stadium_dashboard_panel.h"
#include "screens/stadium/position_checkin_link.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "screens/stadium/stadium_settings_screen.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "services/supabase/organization_member_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/menu_page_environment.h"
#include "startup/operation_groups.h"
#include "startup/stadium_map_wiring.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/safe_file_picker.h"

#include <supabase/errors.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace quorvel {

namespace {

// Writes the stored instruction's path into the device's copy of the position.
QCoro::Task<void> rememberInstructionPath(OfflineWriteContext local, QString positionId, QString path) {
    // Without a local database there is no copy to correct.
    if (!local.localDb) {
        co_return;
    }
    // The same viewer id is used for the read and the write, so the row goes back to the account
    // it was read for.
    const QString viewer = local.viewerId();
    const QString table = QStringLiteral("stadium_locations");
    auto reading = local.localDb->entityCache().readCachedEntityForViewer(positionId, table, viewer);
    std::optional<Json> row = co_await reading;
    // Only an existing row is changed. Creating one here would leave a cached position with a path
    // and no name, colour or organisation.
    if (!row || !row->is_object()) {
        co_return;
    }
    (*row)["instruction_pdf_path"] = path.toStdString();
    // The organisation is read from the row itself, since the cache wants it as a separate
    // argument. A missing or null organization_id gives an empty string; asking for a string
    // without the type check would throw on null.
    const auto owner = row->find("organization_id");
    const QString organization =
        owner != row->end() && owner->is_string() ? QString::fromStdString(owner->get<std::string>()) : QString();
    // Writes the whole row back under the same id and table. Apart from the path, its fields are
    // those just read.
    auto writing = local.localDb->entityCache().cacheEntity(*row, positionId, organization, table, viewer);
    co_await writing;
}

// Feeds the dashboard panel. It is handed to the panel in a shared_ptr and keeps references to the
// services and the backend, which must outlive it.
class GatewayStadiumDashboardSource final : public StadiumDashboardSource {
public:
    GatewayStadiumDashboardSource(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend), _scope(backend.core().gateway().scopeForCurrentSession()) {}

    QCoro::Task<std::optional<Organization>> organization(QString organizationUuid) override {
        auto reading = _backend.operations().organizations.getOrganization(organizationUuid);
        co_return std::optional<Organization>(co_await reading);
    }

    QCoro::Task<void> saveDashboardCode(QString organizationUuid, QString code) override {
        // Only the code is set; the other fields of the change record stay at their defaults.
        outbox_org::OrganizationChanges changes;
        changes.dashboardCode = code;
        // The PIN goes to the organisation of the session the panel was opened in.
        auto writing = _backend.operations().organizations.updateOrganization(organizationUuid, changes, _scope);
        co_await writing;
    }

    // The address is compiled in through a macro that has to expand to a string literal, so a
    // different address needs a new build.
    QString webBase() const override { return QStringLiteral(QUORVEL_BUILD_WEB_BASE_URL); }
    Timestamp now() const override { return _services.clock().now(); }
    // The result says whether the system accepted the request to open the link, not whether the
    // page loaded.
    bool openExternally(const QString &link) override { return QDesktopServices::openUrl(QUrl(link)); }

private:
    AppServices &_services;
    BackendServices &_backend;
    SessionScopePtr _scope;
};

// Keeps the environment alive with every page that uses it.
class EnvironmentHold final : public QObject {
public:
    // A child of the owner, so Qt deletes it together with the page, and that drops the shared
    // reference. The void pointer still destroys the environment correctly, because a shared_ptr
    // remembers the deleter of the type it was made from.
    EnvironmentHold(std::shared_ptr<void> held, QObject *owner) : QObject(owner), _held(std::move(held)) {}

private:
    std::shared_ptr<void> _held;
};

// The stadium pages over the composition root. Positions go through the offline repository; the
// instruction PDFs go to the backend directly, under the session the page was opened in, and are
// refused while the app is offline.
class AppStadiumPositionsEnvironment final
    : public MenuPageEnvironment<stadium::StadiumPositionsEnvironment, home::AppMenuDestination::stadium>,
      public std::enable_shared_from_this<AppStadiumPositionsEnvironment> {
public:
    AppStadiumPositionsEnvironment(AppServices &services, BackendServices &backend,
                                   std::optional<home::AppMenuDrawerContext> drawer)
        : MenuPageEnvironment(services, backend, std::move(drawer)),
          _scope(backend.core().gateway().scopeForCurrentSession()) {}

    // No delete is needed, as the page owns the new object. Each call adds one reference: with two
    // pages open, closing the first leaves the environment in place for the second. It needs an
    // environment made by std::make_shared.
    void holdWith(QObject *page) { new EnvironmentHold(shared_from_this(), page); }

    QCoro::Task<std::vector<StadiumLocation>> readPositionsLocalFirst(QString organizationId) override {
        auto reading = _backend.localFirstReads().getStadiumLocationsLocalFirst(organizationId);
        co_return co_await reading;
    }
    // Hands the stream back as an untyped handle. Neither callback captures the stream, so they do
    // not keep it alive by themselves; the caller has to hold on to the handle while it wants
    // updates.
    std::shared_ptr<void> watchPositions(QString organizationId,
                                         std::function<void(std::vector<StadiumLocation>)> onData) override {
        auto stream = std::make_shared<WatchStream<std::vector<StadiumLocation>>>(
            _backend.offlineStadium().watch(organizationId));
        stream->listen([onData](const std::vector<StadiumLocation> &positions) { onData(positions); },
                       [](std::exception_ptr error) {
                           // An error in the watch is only logged. onData is not called for it, so
                           // the page receives no empty list in place of its positions.
                           appLog(QStringLiteral("[StadiumSettings] watch failed: ") + errorText(error));
                       });
        return stream;
    }
    // Asks the backend directly, unlike readPositionsLocalFirst, which goes through the
    // local-first service.
    QCoro::Task<QList<StadiumLocation>> fetchPositions(QString organizationId) override {
        auto reading = _backend.operations().stadiumPositions.getStadiumLocations(organizationId);
        co_return co_await reading;
    }
    QCoro::Task<StadiumLocation> createPosition(QString color, std::optional<QString> description, QString name,
                                                QString organizationId, QString positionTag,
                                                std::optional<QString> shortName) override {
        // A local variable of the coroutine, so the repository object lives until the awaited
        // write has finished. The update and delete below keep theirs for the same reason.
        OfflineStadiumRepository repository = _backend.offlineStadium();
        auto creating = repository.create(color, description, name, organizationId, positionTag, shortName);
        co_return co_await creating;
    }
    QCoro::Task<StadiumLocation> updatePosition(StadiumLocation position) override {
        OfflineStadiumRepository repository = _backend.offlineStadium();
        auto updating = repository.update(position);
        co_return co_await updating;
    }
    QCoro::Task<void> deletePosition(StadiumLocation position) override {
        OfflineStadiumRepository repository = _backend.offlineStadium();
        auto deleting = repository.remove(position);
        co_await deleting;
    }
    QCoro::Task<std::optional<PickedFile>> pickPdf(QString pickerName) override {
        auto picking = widgets::SafeFilePicker::instance().pickFiles(pickerName, FileKind::Custom,
                                                                     QStringList{QStringLiteral("pdf")}, true);
        const std::optional<FilePickerResult> result = co_await picking;
        // Cancelling and choosing nothing give the same answer, no file. Otherwise the first file
        // is taken.
        if (!result || result->files.isEmpty()) {
            co_return std::nullopt;
        }
        co_return result->files.front();
    }
    // The order matters: check the connection, note the local account, upload, then correct the
    // device's copy. If the upload throws, the cached row is left as it was and still shows the
    // earlier state.
    QCoro::Task<QString> uploadInstructionPdf(QByteArray bytes, QString fileName, QString positionId,
                                              QString organizationId) override {
        requireOnline();
        // The local copy of the account that uploads, taken before the await.
        const OfflineWriteContext local = _backend.offlineWriteContext();
        auto uploading = _backend.operations().stadiumPositions.uploadInstructionPdf(bytes, fileName, positionId,
                                                                                     organizationId, _scope);
        const QString path = co_await uploading;
        // The backend's row names the file now; the device's copy must too, or the card, its menu
        // and the position editor would go on saying there is none until the next download.
        try {
            // Both the call and the await are inside the try block. The file is already stored by
            // now, so a failure here is logged and the path is still returned; reporting it as a
            // failed upload would be wrong.
            auto copying = rememberInstructionPath(local, positionId, path);
            co_await copying;
        } catch (...) {
            appLog(QStringLiteral("[StadiumSettings] local instruction path not kept: ") +
                   errorText(std::current_exception()));
        }
        co_return path;
    }
    QCoro::Task<QByteArray> downloadInstructionPdf(QString storagePath) override {
        requireOnline();
        auto downloading = _backend.operations().stadiumPositions.downloadInstructionPdf(storagePath);
        co_return co_await downloading;
    }
    QCoro::Task<void> deleteInstructionPdf(QString positionId, QString storagePath) override {
        // The check comes first, so a delete is not attempted while the backend cannot be reached.
        // Its exception reaches the caller through the task.
        requireOnline();
        auto deleting = _backend.operations().stadiumPositions.deleteInstructionPdf(positionId, storagePath, _scope);
        co_await deleting;
    }
    QCoro::Task<void> previewPdf(QPointer<QWidget> from, QByteArray bytes, QString title) override {
        auto previewing =
            PdfPreviewLauncher::openBytes(from, _rasterizer, &_services.pdfShare(), std::move(bytes), title, true);
        co_await previewing;
    }
    QString checkinBase() override { return stadium::checkinBaseAddress(); }
    void copyToClipboard(QString text) override { QGuiApplication::clipboard()->setText(text); }
    QCoro::Task<void> shareText(QPointer<QWidget> from, QString text, QString) override {
        // The desktop has no share sheet: the text goes on the clipboard, ready for mail or chat.
        QGuiApplication::clipboard()->setText(text);
        // The page may be gone by the time this runs. The text is on the clipboard either way;
        // only the notice needs a living widget.
        if (from) {
            widgets::CustomSnackBar::showInfo(from, widgets::kitText("stadiumShareCopied"));
        }
        // Nothing is awaited here, so this statement is what makes the function a coroutine and
        // gives the caller a finished task.
        co_return;
    }
    QWidget *makeHomeMapEditor(QString organizationId, std::vector<StadiumLocation> positions,
                               stadium::PositionEditorOpener openPosition) override {
        // The map editor gets an environment of its own, with a session scope taken at this moment
        // and not the one held here.
        return makeHomeStadiumMapEditor(_services, _backend, std::move(organizationId), std::move(positions),
                                        std::move(openPosition));
    }
    // The organisation passed in is ignored: the panel is built for the organisation of the
    // current session. The result can be null, as explained by the factory's own check.
    QWidget *makeDashboardPanel(QString) override { return makeStadiumDashboardPanel(_services, _backend); }
    void push(QWidget *from, QWidget *page) override {
        // The pushed page takes its own hold first, so it can outlast the page it was opened from.
        holdWith(page);
        nav::push(from, page, true);
    }

private:
    // Offline mode or no connection: the PDFs are not reached, and the message says why.
    void requireOnline() const { requireBackendReachable(_services, _backend); }

    SessionScopePtr _scope;
    QtPdfRasterizer _rasterizer;
};

} // namespace

QWidget *makeStadiumDashboardPanel(AppServices &services, BackendServices &backend) {
    const QString organizationId = services.session().member().organizationUuid();
    // Without an organisation in the session there is nothing to show, and the caller gets a null
    // pointer that it has to check before placing the panel.
    if (organizationId.isEmpty()) {
        return nullptr;
    }
    return new home::StadiumDashboardPanel(std::make_shared<GatewayStadiumDashboardSource>(services, backend),
                                           organizationId);
}

// The environment is made with std::make_shared, as its holdWith requires, and goes straight to
// the helper that builds the screen with it.
QWidget *makeStadiumSettingsScreen(AppServices &services, BackendServices &backend,
                                   std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                   std::optional<QString> memberId) {
    return screenHoldingEnvironment<stadium::StadiumSettingsScreen>(
        std::make_shared<AppStadiumPositionsEnvironment>(services, backend, std::move(drawer)),
        std::move(organizationId), std::move(memberId));
}

// Both ids are read from the session once, when the scanner is built. The screen does not follow a
// later change of account.
QWidget *makePositionQrScannerScreen(AppServices &services, std::optional<home::AppMenuDrawerContext> drawer) {
    const QString organizationId = services.session().member().organizationUuid();
    const QString memberId = services.session().member().memberId();
    PositionQrScannerScreen::OpenDrawer openDrawer;
    // Without a drawer context the function stays empty, and it is passed on that way.
    if (drawer) {
        // The context is copied into the lambda because the parameter is gone by the time the
        // drawer is opened.
        openDrawer = [context = *drawer](QWidget *host, const QString &organization, const QString &member) {
            // An empty member id becomes no value: "" gives none, "m7" gives m7. The drawer is
            // opened with the game overview as its current destination.
            home::DrawerInputs inputs{organization, member.isEmpty() ? std::nullopt : std::optional<QString>(member),
                                      home::AppMenuDestination::gameOverview};
            (new home::AppMenuDrawerOverlay(host, new home::AppMenuDrawer(context, std::move(inputs))))->open();
        };
    }
    return new PositionQrScannerScreen(organizationId, memberId, std::move(openDrawer));
}

} // namespace quorvel
