#pragma once

#include "models/club_branding.h"
#include "models/competition.h"
#include "models/game.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/invitation.h"
#include "models/member.h"
#include "models/offline_conflict.h"
#include "models/radio_partner_layout.h"
#include "models/role.h"
#include "models/unit.h"
#include "platform/preferences_store.h"
#include "services/core/app_lifecycle_state.h"
#include "services/export/protocol_pdf_service.h"
#include "services/gameday/game_session.h"
#include "services/gameday/game_todo_environment.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_game_repository.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "services/sync/refused_write.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class GameCorrectionsStore;
class GameUnifiedProtocolWrites;

// A running local watch; destroying it ends it.
class GameUnifiedWatch {
public:
    virtual ~GameUnifiedWatch() = default;
};

// What the game workspace works with: the member's rights, the local-first reads and watches of
// the game and its protocol, the outbox, the conflicts and the saved layouts. The composition root
// implements it over its services; tests give a fake. Every read that fails raises.
class GameUnifiedEnvironment : public QObject, public GameSessionEnvironment {
    Q_OBJECT

public:
    virtual QCoro::Task<std::optional<Game>> getGameLocalFirst(QString gameId) = 0;
    // Calls onRefused for every queued write the backend refuses for good; none: no outbox here.
    virtual std::unique_ptr<GameUnifiedWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)>) {
        return nullptr;
    }
    virtual std::unique_ptr<GameUnifiedWatch> watchGame(QString gameId,
                                                        std::function<void(const std::optional<Game> &)> onGame) = 0;
    // Calls onChange soon after the game, its entries, tasks or units changed on the backend, and
    // when the feed joins; none where there is no realtime client.
    virtual std::unique_ptr<GameUnifiedWatch> watchLiveChanges(QString /*gameId*/, std::function<void()> /*onChange*/) {
        return nullptr;
    }
    virtual QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId,
                                                                    std::chrono::milliseconds minSyncInterval) = 0;
    virtual std::unique_ptr<GameUnifiedWatch>
    watchGameLogs(QString gameId, std::function<void(const std::vector<GameLog> &)> onLogs) = 0;
    // onFresh gets the list read again after a background refresh stored what the backend had.
    virtual QCoro::Task<std::vector<GameUnit>>
    getGameUnitsLocalFirst(QString gameId, QString organizationId, bool force,
                           std::function<void(const std::vector<GameUnit> &)> onFresh) = 0;

    virtual QCoro::Task<QHash<QString, GameLogMediaCount>> countMediaForLogs(QString gameId, QStringList logIds,
                                                                             QString organizationId) = 0;
    // The game's file rows ("game_files") as this device stores them; none without a local copy.
    virtual QCoro::Task<std::vector<Json>> readGameFiles(QString gameId, QString organizationId);
    // A photo's bytes through the account's photo cache; a failure raises.
    virtual QCoro::Task<QByteArray> photoBytes(QString fileId, QString filePath);
    // The outbox's operations that are still to be sent, as stored.
    virtual QCoro::Task<std::vector<Json>> pendingOperations() = 0;
    // The outbox's operations the backend refused for good (its dead letters), as stored.
    virtual QCoro::Task<std::vector<Json>> deadLetterOperations() = 0;
    virtual QCoro::Task<std::vector<OfflineConflict>> openConflicts(QString gameId, QString organizationId,
                                                                    QString viewerId) = 0;
    // resolution: "local", "server" or "manual".
    virtual QCoro::Task<void> resolveConflict(OfflineConflict conflict, QString resolution) = 0;

    virtual QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) = 0;
    // Member id -> name of everyone who wrote an entry of the game, guests included, as far as
    // the caller may read the protocol; for a guest, who cannot read the club's members.
    virtual QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) {
        Q_UNUSED(gameId);
        co_return {};
    }
    virtual QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString organizationId) = 0;
    virtual QCoro::Task<std::optional<Competition>> getCompetitionLocalFirst(QString competitionId,
                                                                             QString organizationId) = 0;

    // Whether the organisation's feature flags stored on this device enable the feature.
    virtual QCoro::Task<bool> betaFeatureEnabled(QString organizationId, QString featureKey) = 0;
    // The two-leg tie with both legs, or none.
    virtual QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTieLocalFirst(QString organizationId,
                                                                                       QString tieId) = 0;
    virtual QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString organizationId) = 0;
    virtual QCoro::Task<void> applySavedLayout(Game game, QString layoutId) = 0;

    // Marks the member's notifications of the game read, or queues that while offline.

    // The editing tabs' writes, each stored locally with its queued operation; an environment
    // without a database refuses them.
    virtual GameCorrectionsStore *corrections() { return nullptr; }
    // The game's data, then its game-day comment, both for the account signed in when the save
    // began; either may be none, which leaves it as stored. onGameStored gets the stored game
    // before the comment is written.
    virtual QCoro::Task<Game> saveGameData(Game game, std::optional<GameUpdateArgs> args,
                                           std::optional<QString> comment,
                                           std::function<void(const Game &)> onGameStored);
    virtual QCoro::Task<std::optional<QString>> readGamedayComment(Game game);
    // Replaces the game's units by the entries ("unitId", "responsible", "phoneNumber").
    virtual QCoro::Task<void> assignGameUnits(Game game, std::vector<Json> entries);
    virtual QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId);
    // The organisation's games, newest created first, and the club directory, for suggestions.
    virtual QCoro::Task<std::vector<Game>> getAllOrganizationGames(QString organizationId);
    virtual std::vector<ClubSuggestion> clubDirectory() { return {}; }
    // The protocol tab's writes; none: an environment without a database offers no entry actions.
    virtual GameUnifiedProtocolWrites *protocolWrites() { return nullptr; }

    // The game's tasks: reads, assignees and the offline writes; none: the tasks tab cannot write.
    virtual GameTodoEnvironment *todoEnvironment() { return nullptr; }
    // Removes every entry of the game and queues that as one operation.
    virtual QCoro::Task<void> clearGameLogs(QString gameId, QString organizationId);
    // The game's position check-in entries as stored on this device.
    virtual QCoro::Task<std::vector<Json>> readPositionCheckinLogs(Game game);
    virtual QCoro::Task<std::shared_ptr<pdf::PdfDocument>> generateProtocolPdf(ProtocolPdfRequest request);
    // Records the export in the audit trail and hands the document to the share and print sheet.
    virtual QCoro::Task<void> savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument> document);

signals:
    void permissionsChanged();
    void lifecycleChanged(AppLifecycleState state);
};

} // namespace quorvel
