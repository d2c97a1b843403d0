/*
 * Supplies the PDF export configuration screen with backend data and turns showing it into an
 * awaitable step. openPdfExportConfig creates the environment and the screen, pushes the screen
 * and suspends until its result completes. The environment answers the game, log and PDF requests,
 * the last by saving the finished document to bytes.
 */
#include "startup/protocol_export_wiring.h"

#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_export_config_screen.h"
#include "services/accounts/account_session.h"
#include "services/export/protocol_export_services.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/operation_groups.h"
#include "startup/protocol_archive_wiring.h"

#include <QApplication>
#include <QPointer>

namespace quorvel {

AppPdfExportEnvironment::AppPdfExportEnvironment(AppServices &services, BackendServices &backend)
    : _preferences(services.preferences()), _account(services.session()), _pdfShare(services.pdfShare()),
      _backend(backend), _sources(makeProtocolExportSources(backend)) {}

AppPdfExportEnvironment::~AppPdfExportEnvironment() = default;

QCoro::Task<Game> AppPdfExportEnvironment::getGame(QString gameId) {
    auto reading = _backend.operations().games.getGame(gameId);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameLog>> AppPdfExportEnvironment::getGameLogs(QString gameId) {
    auto reading = _backend.operations().gameLogs.getGameLogs(gameId);
    co_return co_await reading;
}

QCoro::Task<QByteArray> AppPdfExportEnvironment::generateProtocolPdf(ProtocolPdfRequest request) {
    auto generating = _backend.protocolExport().pdf().generateProtocolPdf(std::move(request));
    const std::shared_ptr<pdf::PdfDocument> document = co_await generating;
    co_return document->save();
}

QCoro::Task<std::optional<Json>> openPdfExportConfig(AppServices &services, BackendServices &backend, QWidget *from,
                                                     QString gameId) {
    // Checked before anything is allocated. Without a navigator the screen could not be pushed, so
    // the caller gets the same empty result as when the member goes back.
    if (!from || !nav::navigatorOf(from)) {
        co_return std::nullopt;
    }
    // Created first because the screen is built on it. QObject emits destroyed() from its base
    // destructor, after the screen's own destructor body has run, so that destructor can still use
    // the environment.
    auto *env = new AppPdfExportEnvironment(services, backend);
    auto *screen = new PdfExportConfigScreen(*env, std::move(gameId));
    // The environment goes with the screen, after the screen's own last save.
    QObject::connect(screen, &QObject::destroyed, [env] { delete env; });
    // This share of the completion lives in the coroutine frame, so the wait does not need the
    // screen to exist any more when it resumes.
    const std::shared_ptr<Completion<PdfExportConfigScreen::Result>> result = screen->result();
    nav::push(from, screen, false);
    auto waiting = Completion<PdfExportConfigScreen::Result>::wait(result);
    co_return co_await waiting;
}

} // namespace quorvel
