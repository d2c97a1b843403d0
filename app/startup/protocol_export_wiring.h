#pragma once

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "screens/export/pdf_export_environment.h"
#include "services/export/protocol_pdf_service.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

class QWidget;

namespace quorvel {

class AppServices;
class BackendServices;

// The PDF export configuration over the composition root: the device's preferences, the backend's
// reads, the local-first units and members and the protocol PDF service.
class AppPdfExportEnvironment final : public PdfExportEnvironment {
public:
    AppPdfExportEnvironment(AppServices &services, BackendServices &backend) : _services(services), _backend(backend) {}

    PreferencesStore &preferences() override;
    const AccountSession &account() override;
    PdfRasterizer &rasterizer() override { return _rasterizer; }
    PdfDocumentShare *pdfShare() override;
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId) override;
    QCoro::Task<Game> getGame(QString gameId) override;
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) override;
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId) override;
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override;
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString gameId, QString organizationId) override;
    QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) override;
    QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId) override;
    QCoro::Task<QByteArray> generateProtocolPdf(ProtocolPdfRequest request) override;

private:
    AppServices &_services;
    BackendServices &_backend;
    QtPdfRasterizer _rasterizer;
};

// Pushes the PDF export configuration of gameId over from and waits until it closes: the export
// settings map when the member exported, none when the member went back.
QCoro::Task<std::optional<Json>> openPdfExportConfig(AppServices &services, BackendServices &backend, QWidget *from,
                                                     QString gameId);

} // namespace quorvel
