#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_log.h"
#include "models/member.h"
#include "models/unit.h"
#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_pdf_service.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

// What the PDF export configuration of a game reads and uses: the device's preferences, the
// backend's game and log, the protocol's other reads (the export's own sources: the local-first
// units and members, the comment, the check-ins, the competition, the reporters), the protocol PDF,
// and the preview's drawing and sharing.
class PdfExportEnvironment {
public:
    virtual ~PdfExportEnvironment() = default;

    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;

    virtual PdfRasterizer &rasterizer() = 0;
    // None: the preview cannot share.
    virtual PdfDocumentShare *pdfShare() = 0;

    // The reads the protocol shares with the archive's export.
    virtual ProtocolExportSources &sources() = 0;
    virtual QCoro::Task<Game> getGame(QString gameId) = 0;
    // The entries that are not deleted, oldest first.
    virtual QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) = 0;
    // The finished protocol's bytes.
    virtual QCoro::Task<QByteArray> generateProtocolPdf(ProtocolPdfRequest request) = 0;
};

} // namespace quorvel
