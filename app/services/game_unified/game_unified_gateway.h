#pragma once

#include "services/game_unified/game_unified_environment.h"
#include "services/game_unified/game_unified_protocol_writes.h"
#include "services/gameday/gameday_environment.h"
#include "services/gameday/offline_game_corrections_store.h"
#include "services/repositories/offline_write_context.h"

#include <functional>
#include <memory>

namespace quorvel {

// Forward declarations are enough here because Dependencies holds these types by reference or
// pointer. A type kept by value, such as OfflineGameCorrectionsStore, needs its full header above.
class BetaService;
class EffectivePermissionService;
class GameGuestPermissionService;
class GameLiveChanges;
class GameLogOperations;
class GameOperations;
class LiveLocationSharingService;
class LocalDatabaseService;
class LocalFirstReadService;
class OfflineConflictService;
class OfflineGameUnitRepository;
class OfflineLayoutCatalogue;
class OfflineQueueService;
class OfflineSyncWorkerService;
class ProtocolPdfService;
class SupabaseRolePermissionService;

// The game workspace over the running application: the rights, the local-first reads and
// watches, the outbox, the conflicts and the saved layouts. The permission changes and the
// lifecycle come through the session's game-day environment (relay), which holds the permission
// service's one listener.
class GameUnifiedGateway : public GameUnifiedEnvironment {
    Q_OBJECT

public:
    struct Dependencies {
        Clock &clock;
        PreferencesStore &preferences;
        GameDayEnvironment &relay;
        EffectivePermissionService &permissions;
        GameGuestPermissionService &guestPermissions;
        SupabaseRolePermissionService &roles;
        LocalFirstReadService &reads;
        LocalDatabaseService &localDatabase;
        GameLiveChanges &liveChanges;
        // A function rather than a value, so the context can be fetched when a write is made
        // instead of being fixed when the gateway is built.
        std::function<OfflineWriteContext()> writeContext;
        OfflineQueueService &queue;
        OfflineConflictService &conflicts;
        BetaService &beta;
        OfflineLayoutCatalogue &layouts;
        OfflineGameUnitRepository &gameUnits;
        OfflineSyncWorkerService &syncWorker;
        GameOperations &games;
        ProtocolPdfService &pdf;
        LiveLocationSharingService &liveLocation;
        // The protocol tab's writes, made when the tab first asks; the tasks tab's environment.
        std::function<std::unique_ptr<GameUnifiedProtocolWrites>()> makeProtocolWrites;
        std::unique_ptr<GameTodoEnvironment> todos;
        // The names of a game's reporters; none: only the member list names them.
        GameLogOperations *gameLogs = nullptr;
    };

    explicit GameUnifiedGateway(Dependencies deps);
    ~GameUnifiedGateway() override;

    Clock &clock() override;
    PreferencesStore &preferences() override;
    const AccountSession &account() override;
    AppLifecycleState lifecycleState() const override;
    bool remoteAllowed() const override;
    std::optional<QString> sessionUserId() const override;

    // The results of this read and the next have the types that computeGameUnifiedRights takes as
    // roleKeys and guest. An absent guest map is a valid input there, so nullopt can be passed on
    // as it is.
    QCoro::Task<QStringList> getPermissions(QString memberId) override;
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString memberId, QString gameId) override;
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) override;

    QCoro::Task<std::optional<Game>> getGameLocalFirst(QString gameId) override;
    // onChange carries no data: it says that something changed, and the receiver has to read again
    // to learn what. watchGame and watchGameLogs hand over the value itself.
    std::unique_ptr<GameUnifiedWatch> watchLiveChanges(QString gameId, std::function<void()> onChange) override;
    // onGame can be called with nullopt, so the receiver must handle a missing game.
    std::unique_ptr<GameUnifiedWatch> watchGame(QString gameId,
                                                std::function<void(const std::optional<Game> &)> onGame) override;
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId,
                                                            std::chrono::milliseconds minSyncInterval) override;
    std::unique_ptr<GameUnifiedWatch> watchGameLogs(QString gameId,
                                                    std::function<void(const std::vector<GameLog> &)> onLogs) override;
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString gameId) override;
    QCoro::Task<std::vector<GameUnit>>
    getGameUnitsLocalFirst(QString gameId, QString organizationId, bool force,
                           std::function<void(const std::vector<GameUnit> &)> onFresh) override;

    // This hash fits the stored argument of mergeQueuedMediaCounts, and the list from
    // pendingOperations() fits its queue argument; together they give counts that include uploads
    // still waiting.
    QCoro::Task<QHash<QString, GameLogMediaCount>> countMediaForLogs(QString gameId, QStringList logIds,
                                                                     QString organizationId) override;
    QCoro::Task<std::vector<Json>> readGameFiles(QString gameId, QString organizationId) override;
    QCoro::Task<QByteArray> photoBytes(QString fileId, QString filePath) override;
    QCoro::Task<std::vector<Json>> pendingOperations() override;
    QCoro::Task<std::vector<Json>> deadLetterOperations() override;
    QCoro::Task<std::vector<OfflineConflict>> openConflicts(QString gameId, QString organizationId,
                                                            QString viewerId) override;
    QCoro::Task<void> resolveConflict(OfflineConflict conflict, QString resolution) override;

    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override;
    QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) override;
    QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString organizationId) override;
    QCoro::Task<std::optional<Competition>> getCompetitionLocalFirst(QString competitionId,
                                                                     QString organizationId) override;

    QCoro::Task<bool> betaFeatureEnabled(QString organizationId, QString featureKey) override;
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTieLocalFirst(QString organizationId,
                                                                               QString tieId) override;
    // Returns a std::vector, whereas orderLayoutsForPicker takes a QList, so the caller converts
    // between the two.
    QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString organizationId) override;
    QCoro::Task<void> applySavedLayout(Game game, QString layoutId) override;
    QCoro::Task<void> markGameNotificationsRead(QString gameId, QString memberId) override;

    GameCorrectionsStore *corrections() override { return &_corrections; }
    std::unique_ptr<GameUnifiedWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override;
    QCoro::Task<Game> saveGameData(Game game, std::optional<GameUpdateArgs> args, std::optional<QString> comment,
                                   std::function<void(const Game &)> onGameStored) override;
    QCoro::Task<std::optional<QString>> readGamedayComment(Game game) override;
    QCoro::Task<void> assignGameUnits(Game game, std::vector<Json> entries) override;
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId) override;
    QCoro::Task<std::vector<Game>> getAllOrganizationGames(QString organizationId) override;
    std::vector<ClubSuggestion> clubDirectory() override;
    GameTodoEnvironment *todoEnvironment() override { return _deps.todos.get(); }
    QCoro::Task<void> clearGameLogs(QString gameId, QString organizationId) override;
    QCoro::Task<std::vector<Json>> readPositionCheckinLogs(Game game) override;
    // The document is shared so that the caller can keep it on display while savePdf, which takes
    // the same pointer type, holds its own reference across a suspension.
    QCoro::Task<std::shared_ptr<pdf::PdfDocument>> generateProtocolPdf(ProtocolPdfRequest request) override;
    QCoro::Task<void> savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument> document) override;
    GameUnifiedProtocolWrites *protocolWrites() override;

private:
    Dependencies _deps;
    OfflineGameCorrectionsStore _corrections;
    // Has the type that makeProtocolWrites returns, so the gateway can keep what the factory makes
    // and lend it out through protocolWrites().
    std::unique_ptr<GameUnifiedProtocolWrites> _protocolWrites;
};

} // namespace quorvel
