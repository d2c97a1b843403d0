#pragma once

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "screens/export/pdf_export_environment.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_pdf_service.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

class AccountSession;
class AppServices;
class BackendServices;

// The PDF export configuration over the composition root: the device's preferences, the backend's
// game and log reads, the archive's export sources and the protocol PDF service.
class AppPdfExportEnvironment final : public PdfExportEnvironment {
public:
    AppPdfExportEnvironment(AppServices &services, BackendServices &backend);
    ~AppPdfExportEnvironment() override;

    PreferencesStore &preferences() override { return _preferences; }
    const AccountSession &account() override { return _account; }
    PdfRasterizer &rasterizer() override { return _rasterizer; }
    PdfDocumentShare *pdfShare() override { return &_pdfShare; }
    ProtocolExportSources &sources() override { return *_sources; }
    QCoro::Task<Game> getGame(QString gameId) override;
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) override;
    QCoro::Task<QByteArray> generateProtocolPdf(ProtocolPdfRequest request) override;

private:
    PreferencesStore &_preferences;
    const AccountSession &_account;
    PdfDocumentShare &_pdfShare;
    BackendServices &_backend;
    std::unique_ptr<ProtocolExportSources> _sources;
    QtPdfRasterizer _rasterizer;
};

// Pushes the PDF export configuration of gameId over from and waits until it closes: the export
// settings map when the member exported, none when the member went back.
QCoro::Task<std::optional<Json>> openPdfExportConfig(AppServices &services, BackendServices &backend, QWidget *from,
                                                     QString gameId);

} // namespace quorvel
