#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_log.h"
#include "models/member.h"
#include "models/unit.h"
#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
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
// backend's game, log, comment, check-ins and competition, the local-first units and members, the
// protocol PDF, and the preview's drawing and sharing.
class PdfExportEnvironment {
public:
    virtual ~PdfExportEnvironment() = default;

    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;

    virtual PdfRasterizer &rasterizer() = 0;
    // None: the preview cannot share.
    virtual PdfDocumentShare *pdfShare() = 0;

    virtual QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId) = 0;
    virtual QCoro::Task<Game> getGame(QString gameId) = 0;
    // The entries that are not deleted, oldest first.
    virtual QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) = 0;
    virtual QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId) = 0;
    virtual QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) = 0;
    virtual QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString gameId, QString organizationId) = 0;
    virtual QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId) = 0;
    // The names of the game's reporters, guests of the game among them, by member id.
    virtual QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) {
        Q_UNUSED(gameId);
        co_return QHash<QString, QString>{};
    }
    // The finished protocol's bytes.
    virtual QCoro::Task<QByteArray> generateProtocolPdf(ProtocolPdfRequest request) = 0;
};

} // namespace quorvel
