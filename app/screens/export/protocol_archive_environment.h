#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "services/export/protocol_batch_export.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

// What the protocol archive needs of the application: the rights, the local-first reads, the
// saved export settings, the export coordinator and the ways out (share, preview, the game's
// entries, the drawer).
class ProtocolArchiveEnvironment {
public:
    template <typename T> using OnFresh = std::function<void(const T &)>;
    virtual ~ProtocolArchiveEnvironment() = default;

    virtual Clock &clock() = 0;
    // Keeps the environment (and the coordinator in it) alive while an export or preview runs,
    // also after the screen has closed; none where the caller owns it for longer anyway.
    virtual std::shared_ptr<void> hold() { return {}; }
    // The signed-in account's member id ("member_id"), or none.
    virtual std::optional<QString> storedMemberId() = 0;
    // Whether the rulebook allows the member the action (services/permissions/rulebook.h).
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;

    virtual QCoro::Task<std::vector<GameSeason>> getGameSeasonsLocalFirst(QString organizationId,
                                                                          OnFresh<std::vector<GameSeason>> onFresh) = 0;
    virtual QCoro::Task<std::vector<Competition>>
    getCompetitionsLocalFirst(QString organizationId, OnFresh<std::vector<Competition>> onFresh) = 0;
    virtual QCoro::Task<std::vector<Game>> getSeasonGamesLocalFirst(QString seasonId) = 0;
    // The export settings map as stored on this device.
    virtual QCoro::Task<Json> loadExportSettings() = 0;

    virtual ProtocolExportCoordinator &coordinator() = 0;

    // The print-and-share way for PDF documents.
    virtual QCoro::Task<void> sharePdf(QWidget *from, QByteArray bytes, QString fileName) = 0;
    // The share sheet for any other file.
    virtual QCoro::Task<void> shareFile(QWidget *from, QByteArray bytes, QString fileName, QString mimeType) = 0;
    // Shows the PDF until the preview is closed; sharing offered only with allowShare.
    virtual QCoro::Task<void> previewPdf(QWidget *from, QByteArray bytes, QString title, QString fileName,
                                         bool allowShare) = 0;
    // The game workspace on its protocol tab.
    virtual void openEntries(QWidget *from, Game game, std::optional<QString> memberId) = 0;
    // The navigation drawer over host; false when there is none.
    virtual bool openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

} // namespace quorvel
