/*
 * Supplies the protocol archive screen with its data and actions, and builds that screen. The
 * environment forwards reads to the local-first service, the permissions and the export settings;
 * its coordinator is built on a second, smaller object that answers the reads an exported protocol
 * needs and can also be made on its own. The environment is held by shared pointer: the screen
 * keeps one reference and work still running can take another through hold(), while the services
 * behind it are plain references that must outlive both.
 */
#include "startup/protocol_archive_wiring.h"

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "platform/share_target.h"
#include "screens/auth/sign_in_context.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/export/protocol_archive_screen.h"
#include "screens/home/home_screen.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/export/protocol_export_services.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/permissions/effective_permission_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/home_wiring.h"
#include "startup/operation_groups.h"
#include "utils/clock.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QToolButton>

namespace quorvel {

namespace {

// The reads of a protocol as the running application makes them.
class AppProtocolExportSources final : public ProtocolExportSources {
public:
    explicit AppProtocolExportSources(BackendServices &backend) : _backend(backend) {}

    // The ids come in by value and so live in the coroutine's own frame; a caller may drop its
    // strings while the read is suspended. The task is likewise a named local there until the
    // await ends. The other reads follow the same shape.
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override {
        auto reading = _backend.localFirstReads().getMembersLocalFirst(organizationId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId) override {
        auto reading = _backend.localFirstReads().getGameLogsLocalFirst(gameId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId) override {
        auto reading = _backend.localFirstReads().getGameUnitsLocalFirst(gameId, organizationId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId) override {
        auto reading = _backend.operations().catalogue.getCompetition(competitionId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId) override {
        auto reading = _backend.operations().organizationLogos.getGameGamedayComment(gameId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString gameId, QString organizationId) override {
        auto reading = _backend.operations().stadiumPositions.getPositionCheckinLogsForGame(gameId, organizationId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) override {
        auto reading = _backend.operations().gameLogs.getGameReporterNames(gameId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::vector<Json>> getRefusedOperations() override {
        auto reading = _backend.offlineQueue().getDeadLetters();
        co_return co_await std::move(reading);
    }

private:
    BackendServices &_backend;
};

// hold() only works on an object owned by a shared_ptr, which is why makeProtocolArchiveScreen
// creates it with make_shared; on a stack object it would throw std::bad_weak_ptr.
class AppProtocolArchiveEnvironment final : public ProtocolArchiveEnvironment,
                                            public std::enable_shared_from_this<AppProtocolArchiveEnvironment> {
public:
    AppProtocolArchiveEnvironment(AppServices &services, BackendServices &backend, ProtocolArchiveDrawer openDrawer)
        : _services(services), _backend(backend), _sources(backend), _openDrawer(std::move(openDrawer)),
          _coordinator(_sources, backend.protocolExport().pdf(), services.accounts().audit(), services.clock()) {}

    Clock &clock() override { return _services.clock(); }
    std::shared_ptr<void> hold() override { return shared_from_this(); }
    std::optional<QString> storedMemberId() override { return _services.session().member().storedMemberId(); }
    QCoro::Task<bool> mayDo(QString memberId, QString action) override {
        auto checking = _services.permissions().mayDo(memberId, action);
        co_return co_await std::move(checking);
    }
    QCoro::Task<std::vector<GameSeason>> getGameSeasonsLocalFirst(QString organizationId,
                                                                  OnFresh<std::vector<GameSeason>> onFresh) override {
        auto reading = _backend.localFirstReads().getGameSeasonsLocalFirst(organizationId, std::move(onFresh));
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::vector<Competition>>
    getCompetitionsLocalFirst(QString organizationId, OnFresh<std::vector<Competition>> onFresh) override {
        auto reading = _backend.localFirstReads().getCompetitionsLocalFirst(
            organizationId, LocalFirstReadService::kCompetitionSyncInterval, std::move(onFresh));
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::vector<Game>> getSeasonGamesLocalFirst(QString seasonId) override {
        auto reading = _backend.localFirstReads().getSeasonGamesLocalFirst(seasonId);
        co_return co_await std::move(reading);
    }
    QCoro::Task<Json> loadExportSettings() override {
        auto loading = _backend.protocolExport().settings().load();
        co_return co_await std::move(loading);
    }
    ProtocolExportCoordinator &coordinator() override { return _coordinator; }

    QCoro::Task<void> sharePdf(QWidget *from, QByteArray bytes, QString fileName) override {
        auto sharing = shareFile(from, std::move(bytes), std::move(fileName), QStringLiteral("application/pdf"));
        co_await std::move(sharing);
    }
    QCoro::Task<void> shareFile(QWidget *from, QByteArray bytes, QString fileName, QString) override {
        // The desktop's share is a save dialog that copies a file: the bytes go to a file of
        // their own name in a folder of this export, removed once the dialog is done.
        QTemporaryDir folder;
        // QTemporaryDir creates its folder on construction and reports failure only through
        // isValid(). It is a local of the coroutine, so the folder and its file stay until the
        // await below is over and are removed on every exit, a throw included.
        if (!folder.isValid()) {
            throw ShareFailed(QStringLiteral("write_failed"), QStringLiteral("No folder for the export"));
        }
        const QString path = QDir(folder.path()).filePath(fileName);
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it under path only on commit(), so the
        // commit has to come before the share, which is given the path. The conditions run left to
        // right and stop at the first failure: a write that takes 900 of 1000 bytes fails the
        // comparison and is never committed.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw ShareFailed(QStringLiteral("write_failed"), QStringLiteral("The export could not be written"));
        }
        // The window may be deleted while the dialog is open; the QPointer then turns null instead
        // of dangling. Without a from it is null from the start.
        QPointer<QWidget> window = from ? from->window() : nullptr;
        auto sharing = _share.shareFile(path, QRect(0, 0, 1, 1), window);
        co_await std::move(sharing);
    }
    // The share target and the last argument follow the same flag, so with sharing off the
    // launcher gets a null target together with false.
    QCoro::Task<void> previewPdf(QWidget *from, QByteArray bytes, QString title, QString, bool allowSharing) override {
        // The preview shares under its title, cleaned into a safe file name.
        auto previewing = PdfPreviewLauncher::openBytes(QPointer<QWidget>(from), _rasterizer,
                                                        allowSharing ? &_services.pdfShare() : nullptr,
                                                        std::move(bytes), std::move(title), allowSharing);
        co_await std::move(previewing);
    }
    void openEntries(QWidget *from, Game game, std::optional<QString>) override {
        if (HomeNavigation *home = homeNavigationOf(from)) {
            home->openGameManagementOnTab(from, game, 0); // the protocol tab
        }
    }
    // The result tells the caller whether there was a drawer to open: false means no callback was
    // given and nothing happened.
    bool openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) override {
        if (!_openDrawer) {
            return false;
        }
        _openDrawer(host, organizationId, memberId);
        return true;
    }
    bool hasDrawer() const { return bool(_openDrawer); }

private:
    AppServices &_services;
    BackendServices &_backend;
    // Must stay declared before _coordinator, which is constructed with it: members are built in
    // declaration order and destroyed in reverse, so the reads are there for the coordinator's
    // whole life.
    AppProtocolExportSources _sources;
    ProtocolArchiveDrawer _openDrawer;
    ProtocolExportCoordinator _coordinator;
    DesktopShareTarget _share;
    QtPdfRasterizer _rasterizer;
};

} // namespace

std::unique_ptr<ProtocolExportSources> makeProtocolExportSources(BackendServices &backend) {
    return std::make_unique<AppProtocolExportSources>(backend);
}

QWidget *makeProtocolArchiveScreen(AppServices &services, BackendServices &backend, QString organizationId,
                                   std::optional<QString> memberId, ProtocolArchiveDrawer openDrawer) {
    // The screen's reference ends with it; an export still running holds its own.
    auto env = std::make_shared<AppProtocolArchiveEnvironment>(services, backend, std::move(openDrawer));
    auto *screen = new ProtocolCenterScreen(*env, std::move(organizationId), std::move(memberId));
    // The screen is given the environment by dereferencing the pointer, so the lambda's captured
    // copy is what keeps it alive after this function returns. Qt emits destroyed from the QObject
    // destructor, after the screen's own destructor has run, so the environment is still there
    // during that teardown; the capture is released with the connection.
    QObject::connect(screen, &QObject::destroyed, [env] {});
    // openDrawer was moved into the environment above and can no longer be tested here, so the
    // environment is asked.
    screen->menuButton()->setVisible(env->hasDrawer());
    return screen;
}

} // namespace quorvel
