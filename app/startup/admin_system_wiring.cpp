/*
 * Carries out the console's maintenance, push, release and legal document actions by forwarding
 * them to the backend's operation groups. Most methods are plain pass-throughs, but three add
 * rules of their own. Switching maintenance on holds this run open around the server call, a push
 * turns an unreadable reply into an error text, and a legal document falls back from the stored
 * file to a bundled PDF. The object borrows the app and backend services and shares no state with
 * the console beyond them.
 */
#include "startup/admin_system_wiring.h"

#include "config/backend_build_config.h"
#include "platform/pdf_pages.h"
#include "screens/admin/admin_system_backend.h"
#include "screens/export/pdf_preview_screen.h"
#include "services/admin/supabase_admin_ops_service.h"
#include "services/maintenance/maintenance_mode_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/operation_groups.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/safe_file_picker.h"

#include <QFile>
#include <QPointer>

namespace quorvel {

namespace {

class AppAdminSystemBackend final : public admin::AdminSystemBackend {
public:
    // Makes its own row source over the same gateway instead of borrowing the console's, so its
    // lifetime does not depend on the environment that requested it.
    AppAdminSystemBackend(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend), _rows(backend.gateway()), _ops(_rows) {}

    QCoro::Task<AppMaintenanceState> maintenanceState() override {
        auto reading = system().getMaintenanceState();
        co_return co_await reading;
    }
    QCoro::Task<AdminMaintenanceAnswer> setMaintenanceState(bool enabled, QString title, QString message,
                                                            std::optional<QString> newCode) override {
        // Switching on with a new code from this run: the notice stays away until the form
        // unlocks this run with that code (unlockThisRun), so the administrator is never shut out.
        MaintenanceModeService &maintenance = _backend.maintenance();
        // Only switching on together with a new code counts. Switching off, or switching on
        // without supplying a code, takes no hold, because the form then has no new code with
        // which to unlock this run.
        const bool switchingOnHere = enabled && newCode.has_value();
        if (switchingOnHere) {
            // The hold has to be in place before the request leaves; taken after the answer, it
            // would leave a gap in which this run could notice the new state and show the notice.
            maintenance.holdOpenWhileSwitchingOn();
        }
        // Declared outside the try block because the answer is still needed after it.
        Json answer;
        try {
            auto writing =
                system().setMaintenanceState(enabled, std::move(title), std::move(message), std::move(newCode));
            answer = co_await writing;
        } catch (...) {
            // A failed call brings no confirmation for the form to follow with an unlock, so the
            // hold is given back before the exception goes on to the form.
            maintenance.releaseHold();
            throw;
        }
        const AdminMaintenanceAnswer read = AdminMaintenanceAnswer::fromJson(answer);
        // A refusal that arrives as a normal answer does not pass through the catch block, so the
        // hold is given back here. After a success it stays, and unlockThisRun is the next step.
        if (switchingOnHere && !read.success) {
            maintenance.releaseHold();
        }
        co_return read;
    }
    // Belongs after a successful setMaintenanceState with the same code; the result tells whether
    // this run was unlocked.
    QCoro::Task<bool> unlockThisRun(QString code) override {
        auto unlocking = _backend.maintenance().unlockAfterSwitchingOn(std::move(code));
        co_return co_await unlocking;
    }

    // A refusal of the server function is an answer (its "error" is shown); only a call that could
    // not be made fails.
    QCoro::Task<AdminPushAnswer> sendPush(Json body) override {
        auto calling =
            _backend.operations().serverFunctions.invoke(QStringLiteral("push-notifications"), std::move(body));
        const ServerFunctions::Response response = co_await calling;
        // Any JSON object counts as the function's own answer, whatever the HTTP status, so its
        // error text survives. A list, a plain text or null cannot be read that way and takes the
        // path below.
        if (response.data.is_object()) {
            co_return AdminPushAnswer::fromJson(response.data);
        }
        // Only the error is set and the other fields keep their defaults. A status of 502 with a
        // non-object body, for instance, shows as "HTTP 502".
        AdminPushAnswer refused;
        refused.error = QStringLiteral("HTTP ") + QString::number(response.status);
        co_return refused;
    }
    QCoro::Task<std::vector<AdminMember>> members() override {
        auto reading = _ops.getAdminMembersOverview();
        co_return co_await reading;
    }
    // The comparison is exact and case-sensitive: "android" gives the Android listing, while every
    // other text, including "Android" or an empty one, gives the iOS listing. Both values are
    // fixed at build time.
    QString storeListing(const QString &platform) const override {
        return platform == QLatin1String("android") ? QStringLiteral(QUORVEL_BUILD_ANDROID_STORE_URL)
                                                    : QStringLiteral(QUORVEL_BUILD_IOS_STORE_URL);
    }

    QCoro::Task<QList<AppRelease>> releases() override {
        auto reading = system().listAppReleases();
        co_return co_await reading;
    }
    QCoro::Task<void> upsertRelease(SupabaseSystemService::ReleaseInput input) override {
        auto writing = system().upsertAppRelease(std::move(input));
        co_await writing;
    }
    QCoro::Task<void> deleteRelease(QString releaseId) override {
        auto deleting = system().deleteAppRelease(std::move(releaseId));
        co_await deleting;
    }
    QCoro::Task<void> syncReleaseStoreStatus(QString releaseId) override {
        auto checking = system().syncAppReleaseStoreStatus(std::move(releaseId));
        co_await checking;
    }

    QCoro::Task<QList<LegalDocumentVersion>> legalVersions(QString documentKey,
                                                           std::optional<QString> language) override {
        auto reading = legal().getLegalDocumentVersions(std::move(documentKey), std::move(language));
        co_return co_await reading;
    }
    QCoro::Task<std::optional<LegalDocumentVersion>> currentLegalVersion(QString documentKey,
                                                                         QString language) override {
        auto reading = legal().getCurrentLegalDocumentVersion(std::move(documentKey), std::move(language));
        co_return co_await reading;
    }
    QCoro::Task<LegalDocumentVersion> uploadLegalVersion(QByteArray bytes, QString documentKey, QString fileName,
                                                         QString language, std::optional<QString> note,
                                                         QString title) override {
        auto uploading =
            legal().uploadLegalDocumentVersion(std::move(bytes), std::move(documentKey), std::move(fileName),
                                               std::move(language), std::move(note), std::move(title));
        co_return co_await uploading;
    }
    QCoro::Task<void> deleteLegalVersion(LegalDocumentVersion version) override {
        auto deleting = legal().deleteLegalDocumentVersion(std::move(version));
        co_await deleting;
    }
    // A version without a stored file shows the PDF shipped with the application.
    QCoro::Task<QByteArray> downloadLegalVersion(LegalDocumentVersion version) override {
        // An empty path counts as no stored file. version is moved from only inside this branch,
        // which returns, so the fallback below still sees it intact.
        if (version.storagePath && !version.storagePath->isEmpty()) {
            auto downloading = legal().downloadLegalDocumentVersion(std::move(version));
            co_return co_await downloading;
        }
        // The version's own fallback asset comes first, and the definition for its document key is
        // asked only when that is empty. If neither names a file, asset stays empty and the check
        // below throws.
        QString asset = version.fallbackAssetPath.value_or(QString());
        if (asset.isEmpty()) {
            if (const auto definition = legalDocumentDefinitionForKey(version.documentKey)) {
                asset = definition->assetPath;
            }
        }
        // The ":/" prefix makes this a path into the application's embedded Qt resources, so an
        // asset named "docs/a.pdf" is opened as ":/docs/a.pdf" and no disk file is involved.
        QFile file(QStringLiteral(":/") + asset);
        // The empty name is tested first, so the bare resource root is not opened as if it were a
        // document.
        if (asset.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("Bundled document missing: ") + asset,
                               QStringLiteral("legal_asset_missing"));
        }
        co_return file.readAll();
    }
    QCoro::Task<std::optional<admin::AdminPickedFile>> pickPdf() override {
        auto picking = _services.filePicker().pickFiles(QStringLiteral("admin_legal_document"), FileKind::Custom,
                                                        QStringList{QStringLiteral("pdf")}, true);
        const std::optional<FilePickerResult> picked = co_await picking;
        // No result, an empty list, a file without bytes and a file of zero bytes all end as
        // nothing picked. The order matters: first() needs a non-empty list, and bytes may be
        // dereferenced only once it is known to be set.
        if (!picked || picked->files.isEmpty() || !picked->files.first().bytes ||
            picked->files.first().bytes->isEmpty()) {
            co_return std::nullopt;
        }
        // A reference into picked, which lives in this coroutine's frame; the name and bytes are
        // copied out before the frame ends.
        const PickedFile &file = picked->files.first();
        co_return admin::AdminPickedFile{file.name, *file.bytes};
    }
    // Returns before the preview is finished. The host is held through a QPointer, which turns
    // null if the widget is destroyed meanwhile, where a raw pointer would dangle.
    void showPdf(QWidget *host, QByteArray bytes, QString title) override {
        fireAndForget(PdfPreviewLauncher::openBytes(QPointer<QWidget>(host), _rasterizer, &_services.pdfShare(),
                                                    std::move(bytes), std::move(title), true),
                      QStringLiteral("AdminLegalDocuments"), QStringLiteral("preview"));
    }

private:
    SupabaseSystemService &system() { return _backend.operations().system; }
    SupabaseOrganizationContentService &legal() { return _backend.operations().legalDocuments; }

    AppServices &_services;
    BackendServices &_backend;
    // Declared before _ops, which is constructed over it.
    SupabaseAdminRowSource _rows;
    SupabaseAdminOpsService _ops;
    // A member and not a local of showPdf, so it is still there after that method has returned
    // with the preview under way.
    QtPdfRasterizer _rasterizer;
};

} // namespace

// The result keeps references to both arguments, so they have to outlive the last shared copy.
std::shared_ptr<admin::AdminSystemBackend> makeAdminSystemBackend(AppServices &services, BackendServices &backend) {
    return std::make_shared<AppAdminSystemBackend>(services, backend);
}

} // namespace quorvel
