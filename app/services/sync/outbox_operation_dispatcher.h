#pragma once

#include "models/game_todo.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/supabase/catalogue_operations.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_phase_operations.h"
#include "services/supabase/game_task_operations.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "services/sync/notification_push_service.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_run_account.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>

namespace quorvel {

class MediaUploadExecutors;

// The gateway operation groups a replayed operation reaches.
struct SyncOperationTargets {
    SupabaseService &gateway;
    GameOperations &games;
    GameLogOperations &gameLogs;
    GameLogAudioOperations &gameLogAudio;
    GamePhaseOperations &gamePhases;
    GamedayMutationOperations &gamedayMutations;
    GameTaskOperations &gameTasks;
    TwoLegTieOperations &twoLegTies;
    GameChatOperations &gameChat;
    SupabaseCatalogService &catalogue;
    SupabaseOrganizationMemberService &organizations;
    SupabaseRolePermissionService &roles;
    SupabaseStadiumPositionService &stadiumPositions;
    SupabaseStadiumMapService &stadiumMaps;
};

// What a replayed operation changes on the device afterwards: the confirmed game delete and the
// re-pointing of a to-do to the id the server gave it. The local database's writes provide them;
// each writes into the file of context.
class SyncLocalFollowUps {
public:
    virtual ~SyncLocalFollowUps() = default;
    virtual QCoro::Task<void> finalizeConfirmedGameDelete(QString gameId, QString mutationId, DbContext context) = 0;
    virtual QCoro::Task<void> reconcileGameTodoId(QString operationId, QString localTodoId, GameTodo serverTodo,
                                                  DbContext context) = 0;
    virtual QCoro::Task<void> restoreRejectedGameDelete(QString gameId, QString operationId, DbContext context) = 0;
};

// The follow-ups on the local database's own writes.
class LocalDatabaseFollowUps final : public SyncLocalFollowUps {
public:
    explicit LocalDatabaseFollowUps(LocalDatabaseService &localDb) : _localDb(localDb) {}
    QCoro::Task<void> finalizeConfirmedGameDelete(QString gameId, QString mutationId, DbContext context) override {
        return _localDb.games().finalizeConfirmedGameDelete(gameId, mutationId, context);
    }
    QCoro::Task<void> reconcileGameTodoId(QString operationId, QString localTodoId, GameTodo serverTodo,
                                          DbContext context) override {
        return _localDb.tasks().reconcileGameTodoId(operationId, localTodoId, serverTodo, context);
    }
    QCoro::Task<void> restoreRejectedGameDelete(QString gameId, QString operationId, DbContext context) override {
        return _localDb.games().restoreRejectedGameDelete(gameId, operationId, context);
    }

private:
    LocalDatabaseService &_localDb;
};

// Turns one claimed outbox operation into the backend calls it stands for, under the sending
// run's session scope. Keeps no state and never touches the queue; an invalid operation raises
// OutboxPermanentException, every backend failure is passed on unchanged for the worker to sort.
class OutboxOperationDispatcher {
public:
    // The check-in source sent when a queued check-in names none; the check-in log entries carry
    // the same marker.
    static inline const QString kCheckinSource = QStringLiteral("quorvel_desktop");

    OutboxOperationDispatcher(SyncOperationTargets targets, NotificationPushService &push, MediaUploadExecutors &media,
                              SyncLocalFollowUps *followUps = nullptr, SyncNotices *notices = nullptr);
    virtual ~OutboxOperationDispatcher() = default;

    // Sends operation under scope; its local follow-ups write into account's file.
    virtual QCoro::Task<void> execute(Json operation, SessionScopePtr scope, SyncRunAccount account);

    // Every type this dispatcher carries out.
    static QStringList supportedTypes();

private:
    using Handler = QCoro::Task<void> (OutboxOperationDispatcher::*)(QString id, Json payload, SessionScopePtr scope);
    // The operations with a local follow-up, which need the account that sends them.
    using AccountHandler = QCoro::Task<void> (OutboxOperationDispatcher::*)(QString id, Json payload,
                                                                            SessionScopePtr scope,
                                                                            SyncRunAccount account);
    // The types whose sending is a single call made of the decoded payload.
    using Send = QCoro::Task<void> (*)(const SyncOperationTargets &targets, QString id, Json payload,
                                       SessionScopePtr scope);
    // The handler of a type: one of the three, or none for a type this dispatcher cannot send.
    struct Route {
        Handler plain = nullptr;
        AccountHandler withAccount = nullptr;
        Send send = nullptr;
    };
    static const Route &routeOf(outbox::OperationType type);

    // The types that do more than one call with their payload (a push, a local follow-up, a check).
    QCoro::Task<void> applyGoalMutation(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> applyPhaseMutation(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> setGameTimeSetup(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> deleteGame(QString id, Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> createTwoLegGameTie(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> createGameLog(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> createGameChatMessage(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> uploadAudio(QString id, Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> retranscribeAudio(QString id, Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> uploadGameFile(QString id, Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> deleteGameFile(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> upsertGameTodo(QString id, Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> togglePositionCheckin(QString id, Json payload, SessionScopePtr scope);
    QCoro::Task<void> markGameNotificationsRead(QString id, Json payload, SessionScopePtr scope);

    SyncOperationTargets _t;
    NotificationPushService &_push;
    MediaUploadExecutors &_media;
    SyncLocalFollowUps *_followUps;
    SyncNotices *_notices; // none: nobody is told
};

} // namespace quorvel
