#pragma once

#include "models/game.h"
#include "models/game_todo.h"
#include "models/invitation.h"
#include "models/role.h"
#include "models/unit.h"
#include "platform/preferences_store.h"
#include "services/core/app_lifecycle_state.h"
#include "services/gameday/game_session.h"
#include "services/gameday/screen_presence_service.h"
#include "services/sync/refused_write.h"
#include "utils/clock.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class GameTodoEnvironment;
class GameDayMatchEnvironment;
class ProtocolEnvironment;
class GameCorrectionsStore;
class GameEntryEnvironment;
class GameChatEnvironment;

// A running watch or stream; destroying it ends it.
class GameDayWatch {
public:
    virtual ~GameDayWatch() = default;
};

// What the game-day screen works with: the connection, the member's rights, the local-first
// reads, the outbox, the chat counts and the presence rows. The composition root implements it
// over its services; tests give a fake. Every read that fails raises.
class GameDayEnvironment : public QObject, public GameSessionEnvironment {
    Q_OBJECT

public:
    using Units = std::vector<GameUnit>;

    virtual ScreenPresenceService &presence() = 0;

    // The connectivity service's reports and the device's offline mode.
    virtual bool backendOnline() const = 0;
    virtual bool offlineModeOn() const = 0;
    virtual bool authenticationRequired() const = 0;
    // Starts the connectivity service once (later calls do nothing).
    virtual void startConnectivity() = 0;

    bool remoteAllowed() const override { return backendOnline() && !offlineModeOn() && !authenticationRequired(); }

    // The member the permission service holds for the backend session's user.
    virtual std::optional<QString> sessionMemberId() const = 0;

    // The game's task reads and writes; null where the build has none.
    virtual GameTodoEnvironment *gameTodos() { return nullptr; }
    // Fetches the game from the backend into the local copy; the watch delivers the change.
    virtual QCoro::Task<void> refreshGame(QString gameId) = 0;
    // The game's units local-first with a confirmed snapshot; onFresh gets a list the backend
    // delivered during the read.
    virtual QCoro::Task<Units> getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                                      std::function<void(const Units &)> onFresh) = 0;
    virtual QCoro::Task<bool> hasGameStadiumMap(QString gameId) = 0;
    virtual std::unique_ptr<GameDayWatch> watchGame(QString gameId,
                                                    std::function<void(const std::optional<Game> &)> onGame) = 0;
    // Calls onChange soon after the game's rows in the named tables changed on the backend (another
    // device wrote them), and when the feed joins; none where there is no realtime client.
    virtual std::unique_ptr<GameDayWatch> watchLiveChanges(QString /*gameId*/, QStringList /*tables*/,
                                                           std::function<void()> /*onChange*/) {
        return nullptr;
    }

    virtual QCoro::Task<int> pendingOutboxCount() = 0;
    virtual QCoro::Task<void> processOutboxNow() = 0;
    // The game's logs, tasks and chat into the local copy.
    virtual QCoro::Task<void> syncGameCoreData(QString gameId) = 0;

    virtual QCoro::Task<int> getUnreadMessageCount(QString gameId, QString memberId) = 0;
    virtual std::unique_ptr<GameDayWatch> streamUnreadMessageCount(QString gameId, QString memberId,
                                                                   std::function<void(int)> onCount) = 0;

    virtual QCoro::Task<void> cleanupOldPresenceEntries() = 0;
    virtual QCoro::Task<void> clearMemberPresenceForGame(QString gameId, QString memberId) = 0;
    virtual QCoro::Task<void> logMemberPresence(QString gameId, QString memberId, QString organizationId,
                                                QString sessionId) = 0;
    virtual QCoro::Task<void> removeMemberPresence(QString gameId, QString memberId, QString sessionId) = 0;

    // The local match-day writes of the game page; none where the environment has no database.
    virtual GameDayMatchEnvironment *match() { return nullptr; }
    // The game's protocol list; none where the environment has no database.
    virtual ProtocolEnvironment *protocol() { return nullptr; }
    // Where the status and time corrections are stored; none where the environment has no database.
    virtual GameCorrectionsStore *corrections() { return nullptr; }
    // The unit entries of the game page; none where the environment has no database.
    virtual GameEntryEnvironment *entries() { return nullptr; }
    // The game's chat; none where the environment has no database.
    virtual GameChatEnvironment *chat() { return nullptr; }
    // The push that a concluded game day sends while online; it never fails.
    virtual QCoro::Task<void> notifyGamedayFinished(QString /*actorMemberId*/, QString /*gameId*/, QString /*gameName*/,
                                                    QString /*organizationId*/) {
        co_return;
    }

signals:
    void connectivityChanged();
    void permissionsChanged();
    void lifecycleChanged(AppLifecycleState state);
    // A phase step of this device reached a game that another device had already moved on.
    void phaseStepDoneElsewhere(const QString &gameId);
    // A queued write that the backend refused for good; it stays under the offline activity.
    void writeRefused(const quorvel::RefusedWrite &refused);
};

} // namespace quorvel
