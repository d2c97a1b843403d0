/*
 * Separates the local-first refreshes from the Supabase operation groups: an abstract set of
 * asynchronous reads, and one implementation that passes each read to one of nine groups. Code
 * that holds only the interface can run over another implementation without knowing the groups.
 * Nothing here writes to the local database; the reads only return what the backend gave. Ids are
 * taken by value because a coroutine keeps such parameters in its own frame, so the caller's
 * string may go while a read is waiting.
 */
#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_chat_message.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/role.h"
#include "models/stadium_location.h"
#include "models/unit.h"
#include "services/supabase/two_leg_tie_operations.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// Names are enough for the pointers in Groups; the full types are needed only where their methods
// are called. TwoLegTieOperations is not in this list because its header is included above, also
// for TwoLegGameTieResult.
class GameOperations;
class GameLogOperations;
class GameTaskOperations;
class GameChatOperations;
class SupabaseOrganizationMemberService;
class SupabaseCatalogService;
class SupabaseStadiumPositionService;
class SupabaseRolePermissionService;

// The backend reads behind the local-first refreshes, one per refreshed list or record.
class LocalFirstRemote {
public:
    // Virtual, so an implementation deleted through a pointer to this interface is destroyed
    // whole.
    virtual ~LocalFirstRemote() = default;

    // The plain Game leaves no value for "not found", unlike the optional of getTwoLegGameTie.
    virtual QCoro::Task<Game> getGame(QString gameId) = 0;
    virtual QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) = 0;
    // Some lists are QList and others std::vector. The two do not convert into each other
    // implicitly, so changing one here means changing the override and the refresh that takes the
    // list.
    virtual QCoro::Task<QList<GameTodo>> getGameTodos(QString gameId) = 0;
    virtual QCoro::Task<QList<GameChatMessage>> getChatMessages(QString gameId) = 0;
    virtual QCoro::Task<QList<GameUnit>> getGameUnits(QString gameId) = 0;
    virtual QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString tieId) = 0;
    // An organisation can be read by uuid or by organizationId; the caller picks the method that
    // fits the id it holds.
    virtual QCoro::Task<Organization> getOrganizationByUuid(QString uuid) = 0;
    virtual QCoro::Task<Organization> getOrganization(QString organizationId) = 0;
    virtual QCoro::Task<QList<Member>> getMembers(QString organizationId) = 0;
    virtual QCoro::Task<QList<Unit>> getUnits(QString organizationId) = 0;
    virtual QCoro::Task<QList<Competition>> getCompetitions(QString organizationId) = 0;
    virtual QCoro::Task<QList<GameSeason>> getGameSeasonsByUuid(QString organizationUuid) = 0;
    virtual QCoro::Task<std::vector<Game>> getAllOrganizationGamesByUuid(QString organizationId) = 0;
    virtual QCoro::Task<std::vector<Game>> getSeasonGames(QString seasonId) = 0;
    virtual QCoro::Task<QList<StadiumLocation>> getStadiumLocations(QString organizationId) = 0;
    virtual QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) = 0;
};

// The reads of the application's backend operation groups.
class OperationGroupsRemote final : public LocalFirstRemote {
public:
    // Borrowed pointers: nothing here deletes them, so each group must outlive the reads that use
    // it. A pointer left out stays null, which is allowed only as long as no read of that group is
    // called.
    struct Groups {
        GameOperations *games = nullptr;
        GameLogOperations *gameLogs = nullptr;
        GameTaskOperations *gameTasks = nullptr;
        GameChatOperations *gameChat = nullptr;
        TwoLegTieOperations *twoLegTies = nullptr;
        SupabaseOrganizationMemberService *organizations = nullptr;
        SupabaseCatalogService *catalogue = nullptr;
        SupabaseStadiumPositionService *stadium = nullptr;
        SupabaseRolePermissionService *roles = nullptr;
    };

    // The struct is copied, so pointers the caller sets in its own Groups afterwards do not arrive
    // here.
    explicit OperationGroupsRemote(Groups groups) : _groups(groups) {}

    QCoro::Task<Game> getGame(QString gameId) override;
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) override;
    QCoro::Task<QList<GameTodo>> getGameTodos(QString gameId) override;
    QCoro::Task<QList<GameChatMessage>> getChatMessages(QString gameId) override;
    QCoro::Task<QList<GameUnit>> getGameUnits(QString gameId) override;
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString tieId) override;
    QCoro::Task<Organization> getOrganizationByUuid(QString uuid) override;
    QCoro::Task<Organization> getOrganization(QString organizationId) override;
    QCoro::Task<QList<Member>> getMembers(QString organizationId) override;
    QCoro::Task<QList<Unit>> getUnits(QString organizationId) override;
    QCoro::Task<QList<Competition>> getCompetitions(QString organizationId) override;
    QCoro::Task<QList<GameSeason>> getGameSeasonsByUuid(QString organizationUuid) override;
    QCoro::Task<std::vector<Game>> getAllOrganizationGamesByUuid(QString organizationId) override;
    QCoro::Task<std::vector<Game>> getSeasonGames(QString seasonId) override;
    QCoro::Task<QList<StadiumLocation>> getStadiumLocations(QString organizationId) override;
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) override;

private:
    Groups _groups;
};

} // namespace quorvel
