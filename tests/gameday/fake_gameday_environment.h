/*
 * Lets tests run the game-day screen without a backend: a test fills the public fields, the
 * overrides answer from them, and the fields are the only state the two sides share. Counted reads
 * raise their counter before an error or a delay applies, so a failed read is counted too.
 * Presence, notification and push calls append a text to one list, which keeps their order across
 * the different kinds. Callbacks the screen hands in are stored, and the test invokes them to play
 * a change from outside. Delays run on the fake clock, so a delayed read ends only after the test
 * advances it.
 */
#pragma once

// A game-day environment whose every answer the test sets, counting what the screen asked for.

#include "services/accounts/account_session.h"
#include "services/gameday/game_todo_environment.h"
#include "services/gameday/gameday_environment.h"
#include "support/fake_clock.h"

#include <QHash>

#include <qcoro/qcorotimer.h>

#include <exception>
#include <functional>
#include <memory>

namespace quorvel::test {

// Ids shared by the tests that include this header; inline keeps them one object across
// translation units.
inline const QString kGame = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString kOrg = QStringLiteral("22222222-2222-4222-8222-222222222222");
inline const QString kMember = QStringLiteral("33333333-3333-4333-8333-333333333333");

class FakeGameDayEnvironment final : public GameDayEnvironment {
public:
    explicit FakeGameDayEnvironment(QString prefsPath) : prefs(std::move(prefsPath)) {}

    Clock &clock() override { return fakeClock; }
    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    ScreenPresenceService &presence() override { return presenceStack; }

    bool backendOnline() const override { return online; }
    bool offlineModeOn() const override { return offlineMode; }
    bool authenticationRequired() const override { return authRequired; }
    void startConnectivity() override { ++connectivityStarts; }
    AppLifecycleState lifecycleState() const override { return lifecycle; }
    std::optional<QString> sessionUserId() const override { return userId; }
    std::optional<QString> sessionMemberId() const override { return sessionMember; }

    // A read that waits for the fake clock, so a test can let it pass a time limit.
    template <typename T> QCoro::Task<T> after(std::chrono::milliseconds delay, T value) {
        // A zero delay skips the wait altogether, so by default a read finishes without the clock
        // being moved.
        if (delay.count() > 0) {
            co_await sleepFor(fakeClock, delay);
        }
        co_return value;
    }

    // The error is thrown ahead of the delay, so a failing read never waits. The list is copied
    // when after is called: changing permissions during the wait affects the next read, not this
    // one.
    QCoro::Task<QStringList> getPermissions(QString memberId) override {
        ++permissionReads;
        lastPermissionMember = memberId;
        if (permissionError) {
            std::rethrow_exception(permissionError);
        }
        auto reading = after(permissionDelay, permissions);
        co_return co_await reading;
    }
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString, QString) override {
        if (guestError) {
            std::rethrow_exception(guestError);
        }
        // The answer is built from a copy, so guest keeps its value for later reads.
        co_return std::optional<GuestPermissions>(guest);
    }
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) override {
        ++scopeReads;
        // An empty scope plays a backend that lacks the procedure. That is the default, so a test
        // whose screen needs a scope must set one.
        if (!scope) {
            throw std::runtime_error("no scope procedure");
        }
        MemberRoleGameScope answer = *scope;
        // The answer carries the id that was asked for, whatever member the test put into scope.
        answer.memberId = memberId;
        co_return answer;
    }
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString) override {
        ++todoReads;
        co_return std::vector<GameTodo>(todos);
    }
    GameTodoEnvironment *gameTodos() override { return todoEnvironment; }
    QCoro::Task<void> refreshGame(QString) override {
        ++gameRefreshes;
        co_return;
    }
    QCoro::Task<Units> getGameUnitsLocalFirst(QString, QString, std::function<void(const Units &)> onFresh) override {
        ++unitReads;
        // Fresh units reach the callback before the local answer returns, and also when unitsError
        // then makes the read fail. With freshUnits empty the callback is not called.
        if (freshUnits) {
            onFresh(*freshUnits);
        }
        if (unitsError) {
            std::rethrow_exception(unitsError);
        }
        auto reading = after(unitsDelay, units);
        co_return co_await reading;
    }
    QCoro::Task<bool> hasGameStadiumMap(QString) override {
        ++stadiumReads;
        co_return stadiumMap;
    }
    std::unique_ptr<GameDayWatch> watchGame(QString, std::function<void(const std::optional<Game> &)> onGame) override {
        // Only the latest listener is kept, and dropping the returned watch does not clear it.
        // Call it only while the objects it captured still exist.
        gameListener = std::move(onGame);
        return std::make_unique<GameDayWatch>();
    }
    // The live changes the screens follow, by the tables they asked for; a dropped watch clears its
    // entry, so a late change finds nobody.
    class LiveWatch final : public GameDayWatch {
    public:
        explicit LiveWatch(std::shared_ptr<std::function<void()>> slot) : _slot(std::move(slot)) {}
        // Only the function inside the slot is emptied. The pair stays in liveWatchers, whose size
        // therefore counts the watches opened so far, not those still open.
        ~LiveWatch() override { *_slot = nullptr; }

    private:
        std::shared_ptr<std::function<void()>> _slot;
    };
    std::unique_ptr<GameDayWatch> watchLiveChanges(QString, QStringList tables,
                                                   std::function<void()> onChange) override {
        // The slot is owned jointly by the list and the watch, so the watch's destructor has a
        // valid target even if the environment is destroyed first.
        auto slot = std::make_shared<std::function<void()>>(std::move(onChange));
        liveWatchers.push_back({tables, slot});
        return std::make_unique<LiveWatch>(slot);
    }
    // A change of table as the realtime feed reports it to every open watch that follows it.
    void liveChange(const QString &table) {
        // The loop walks a copy because a callback may open another watch, and growing the list
        // would invalidate the iteration. The slots are still shared, so a watch dropped by an
        // earlier callback in the same round is skipped, and one opened during the round waits for
        // the next change.
        for (const auto &[tables, slot] : std::vector(liveWatchers)) {
            if (tables.contains(table) && *slot) {
                (*slot)();
            }
        }
    }
    std::vector<std::pair<QStringList, std::shared_ptr<std::function<void()>>>> liveWatchers;
    QCoro::Task<int> pendingOutboxCount() override { co_return pending; }
    QCoro::Task<void> processOutboxNow() override {
        // Running the outbox leaves pending as it is; a test that wants it drained sets pending to
        // 0 itself.
        ++outboxRuns;
        co_return;
    }
    QCoro::Task<void> syncGameCoreData(QString) override {
        ++coreSyncs;
        co_return;
    }
    QCoro::Task<int> getUnreadMessageCount(QString, QString) override {
        ++unreadReads;
        co_return unread;
    }
    std::unique_ptr<GameDayWatch> streamUnreadMessageCount(QString, QString,
                                                           std::function<void(int)> onCount) override {
        unreadListener = std::move(onCount);
        return std::make_unique<GameDayWatch>();
    }
    QCoro::Task<void> cleanupOldPresenceEntries() override {
        calls << QStringLiteral("cleanup");
        co_return;
    }
    QCoro::Task<void> clearMemberPresenceForGame(QString, QString memberId) override {
        calls << QStringLiteral("clear:") + memberId;
        co_return;
    }
    QCoro::Task<void> logMemberPresence(QString, QString memberId, QString, QString) override {
        // Recorded before the error is raised, so a refused log still shows up in calls.
        calls << QStringLiteral("log:") + memberId;
        if (presenceError) {
            std::rethrow_exception(presenceError);
        }
        co_return;
    }
    QCoro::Task<void> removeMemberPresence(QString, QString memberId, QString) override {
        calls << QStringLiteral("remove:") + memberId;
        co_return;
    }
    QCoro::Task<void> markGameNotificationsRead(QString, QString memberId) override {
        calls << QStringLiteral("seen:") + memberId;
        co_return;
    }

    GameDayMatchEnvironment *match() override { return matchEnv; }
    GameCorrectionsStore *corrections() override { return correctionsStore; }
    GameEntryEnvironment *entries() override { return entryEnv; }
    GameChatEnvironment *chat() override { return chatEnv; }
    QCoro::Task<void> notifyGamedayFinished(QString actorMemberId, QString gameId, QString gameName,
                                            QString organizationId) override {
        // The four values are filled in by one arg call, so a percent sign in the game name is not
        // taken for a placeholder.
        calls << QStringLiteral("push:%1:%2:%3:%4").arg(actorMemberId, gameId, gameName, organizationId);
        co_return;
    }

    // Counts whole entries only: "log:" followed by the member id matches, "log:" alone gives 0.
    int count(const QString &call) const { return static_cast<int>(calls.count(call)); }

    FakeClock fakeClock;
    // Must stay above accountSession, which is built from it; members are initialised in the order
    // they are declared.
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    ScreenPresenceService presenceStack;
    bool online = true;
    bool offlineMode = false;
    bool authRequired = false;
    AppLifecycleState lifecycle = AppLifecycleState::resumed;
    std::optional<QString> userId = QStringLiteral("user-1");
    std::optional<QString> sessionMember;
    QStringList permissions;
    std::chrono::milliseconds permissionDelay{0};
    std::exception_ptr permissionError;
    std::optional<GuestPermissions> guest;
    std::exception_ptr guestError;
    std::optional<MemberRoleGameScope> scope;
    std::vector<GameTodo> todos;
    GameTodoEnvironment *todoEnvironment = nullptr;
    Units units;
    std::optional<Units> freshUnits;
    std::exception_ptr unitsError;
    std::chrono::milliseconds unitsDelay{0};
    bool stadiumMap = false;
    int pending = 0;
    int unread = 0;
    std::exception_ptr presenceError;
    std::function<void(const std::optional<Game> &)> gameListener;
    std::function<void(int)> unreadListener;
    QStringList calls;
    // These environments are borrowed, not owned: a test that sets one must keep it alive as long
    // as the screen uses it.
    GameDayMatchEnvironment *matchEnv = nullptr;
    GameCorrectionsStore *correctionsStore = nullptr;
    GameEntryEnvironment *entryEnv = nullptr;
    GameChatEnvironment *chatEnv = nullptr;
    QString lastPermissionMember;
    int connectivityStarts = 0, permissionReads = 0, scopeReads = 0, todoReads = 0, gameRefreshes = 0, unitReads = 0,
        stadiumReads = 0, outboxRuns = 0, coreSyncs = 0, unreadReads = 0;
};

} // namespace quorvel::test
