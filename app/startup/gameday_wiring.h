/*
 * Declares the object that gives the game-day screen everything it asks of the application, either
 * directly or through smaller environments for tasks, match, protocol, entries and chat. These
 * parts are members, so the pointers handed out are borrowed and end with this object. They are
 * built in the order of declaration and destroyed in reverse, and some need what stands above
 * them, so the order of the fields is part of the design. The screen's state itself is not kept
 * here.
 */
#pragma once

#include "services/gameday/gameday_environment.h"
#include "services/gameday/offline_game_corrections_store.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/permissions/game_guest_permission_service.h"
#include "startup/gameday_chat_wiring.h"
#include "startup/gameday_entry_wiring.h"
#include "startup/gameday_match_wiring.h"
#include "startup/gameday_todos_wiring.h"
#include "startup/protocol_wiring.h"

#include <memory>

namespace quorvel {

// Named only in references here, so their full headers are not needed; the members held by value
// below do need theirs.
class AppNavigator;
class AppServices;
class BackendServices;
class SessionPages;

// The game-day screen's view of the composition root: connectivity, rights, the local-first
// reads, the outbox, the chat counts and the presence rows of the running application.
class AppGameDayEnvironment final : public GameDayEnvironment {
    Q_OBJECT

public:
    // The environment keeps both references and hands them to its parts, so the two must outlive
    // it.
    AppGameDayEnvironment(AppServices &services, BackendServices &backend);
    ~AppGameDayEnvironment() override;

    Clock &clock() override;
    PreferencesStore &preferences() override;
    const AccountSession &account() override;
    // One presence service for the environment's lifetime; callers share it by reference.
    ScreenPresenceService &presence() override { return _presence; }

    bool backendOnline() const override;
    bool offlineModeOn() const override;
    bool authenticationRequired() const override;
    // May be called repeatedly. Until the first call, connectivityChanged is not sent from here,
    // though the getters above can be used.
    void startConnectivity() override;
    AppLifecycleState lifecycleState() const override;

    std::optional<QString> sessionUserId() const override;
    std::optional<QString> sessionMemberId() const override;

    QCoro::Task<QStringList> getPermissions(QString memberId) override;
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString memberId, QString gameId) override;
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) override;

    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString gameId) override;
    // A pointer into this object: the caller must not delete it or keep it longer than the
    // environment.
    GameTodoEnvironment *gameTodos() override { return &_todos; }
    QCoro::Task<void> refreshGame(QString gameId) override;
    QCoro::Task<Units> getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                              std::function<void(const Units &)> onFresh) override;
    QCoro::Task<bool> hasGameStadiumMap(QString gameId) override;
    // The returned pointer owns the watch, so a caller that ignores the result gives the watch up
    // at once.
    std::unique_ptr<GameDayWatch> watchLiveChanges(QString gameId, QStringList tables,
                                                   std::function<void()> onChange) override;
    std::unique_ptr<GameDayWatch> watchGame(QString gameId,
                                            std::function<void(const std::optional<Game> &)> onGame) override;

    QCoro::Task<int> pendingOutboxCount() override;
    QCoro::Task<void> processOutboxNow() override;
    QCoro::Task<void> syncGameCoreData(QString gameId) override;

    QCoro::Task<int> getUnreadMessageCount(QString gameId, QString memberId) override;
    std::unique_ptr<GameDayWatch> streamUnreadMessageCount(QString gameId, QString memberId,
                                                           std::function<void(int)> onCount) override;

    QCoro::Task<void> cleanupOldPresenceEntries() override;
    QCoro::Task<void> clearMemberPresenceForGame(QString gameId, QString memberId) override;
    QCoro::Task<void> logMemberPresence(QString gameId, QString memberId, QString organizationId,
                                        QString sessionId) override;
    QCoro::Task<void> removeMemberPresence(QString gameId, QString memberId, QString sessionId) override;
    QCoro::Task<void> markGameNotificationsRead(QString gameId, QString memberId) override;
    GameDayMatchEnvironment *match() override { return &_match; }
    ProtocolEnvironment *protocol() override { return &_protocol; }
    GameCorrectionsStore *corrections() override { return &_corrections; }
    GameEntryEnvironment *entries() override { return &_entries; }
    GameChatEnvironment *chat() override { return &_chat; }
    QCoro::Task<void> notifyGamedayFinished(QString actorMemberId, QString gameId, QString gameName,
                                            QString organizationId) override;

private:
    // These two references come first because the initializers below read them; moved further
    // down, they would still be unbound when the parts are built.
    AppServices &_services;
    BackendServices &_backend;
    ScreenPresenceService _presence;
    AppGameTodoEnvironment _todos{_services, _backend};
    AppGameDayMatchEnvironment _match;
    // Receives this object while it is still under construction. The fields declared below do not
    // exist yet, so the protocol part may keep the reference but must not reach them from its
    // constructor. On destruction they are gone before it, too.
    AppProtocolEnvironment _protocol{_services, _backend, *this};
    // Has no initializer here because the constructor supplies its two functions.
    OfflineGameCorrectionsStore _corrections;
    AppGameEntryEnvironment _entries{_services, _backend};
    AppGameChatEnvironment _chat{_services, _backend};
    // Set by the first startConnectivity() and not reset, so the change signal is connected once.
    bool _connectivityHooked = false;
    // Declared last, so it is destroyed first: the listener captures this, and its subscription
    // ends while the other fields still exist.
    ChangeKeyBroadcaster::Subscription _permissionsListening;
};

// The game-day screen of game over the session's game-day environment; popOnBack: opened over
// another screen, to which its way back returns; initialPage: 0 the protocol, 1 the tasks, 2 the game.
QWidget *makeGameDayScreen(AppServices &services, BackendServices &backend, SessionPages &signIn, Game game,
                           bool popOnBack, int initialPage);

// The match-day screen of a game and the pages it opens: the position scanner, the dashboard, the
// game's check-ins and its audit.
void registerGameDayRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend,
                           SessionPages &signIn);

} // namespace quorvel
