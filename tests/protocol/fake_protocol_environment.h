/*
 * Plays the protocol's surroundings in memory, from the entries and the outbox to the backend's
 * answers, and notes what was written. Reads answer from public fields that the test fills, and
 * gates can hold some reads and writes so that a test can change things in between. Watch calls
 * store their callbacks in lists, and the notify and live functions run those that are still open.
 * Not every change runs them: applying backend changes and removing an operation do, while
 * creating or deleting an entry leaves it to the test to call notifyLogs.
 */
#pragma once

#include "screens/protocol/protocol_environment.h"
#include "utils/completion.h"

#include "../support/fake_clock.h"
#include "../support/held_gate.h"
#include "services/accounts/account_session.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <utility>

namespace quorvel::test {

inline const QString kProtocolGame = QStringLiteral("9b2f3a1e-4c5d-4e6f-8a7b-0c1d2e3f4a5b");
inline const QString kProtocolOrg = QStringLiteral("org-1");

// An entry of kProtocolGame: a game event when it has an event code, a unit's note otherwise.
inline GameLog protocolEntry(const QString &id, const QString &message, Timestamp occurredAt,
                             std::optional<QString> code = std::nullopt, std::optional<QString> side = std::nullopt) {
    GameLog log;
    log.id = id;
    log.gameId = kProtocolGame;
    // The code alone decides the kind, so passing a side without a code still gives a unit's note.
    log.eventType = code ? QStringLiteral("game_event") : QStringLiteral("unit_log");
    log.message = message;
    log.occurredAt = occurredAt;
    log.eventCode = std::move(code);
    log.teamSide = std::move(side);
    return log;
}

// An in-memory protocol: the local entries, the outbox and what was written, with optional gates
// that hold a read until the test opens them.
class FakeProtocolEnvironment : public ProtocolEnvironment {
public:
    explicit FakeProtocolEnvironment(QString prefsPath) : prefs(std::move(prefsPath)) {}

    // Closes a subscription by emptying its place in the list. Erasing the place would shift the
    // later ones and make their stored indexes point to the wrong callbacks. The list belongs to
    // the environment, which therefore has to outlive the watch.
    class Watch final : public GameDayWatch {
    public:
        Watch(std::vector<std::function<void()>> *list, std::size_t index) : _list(list), _index(index) {}
        ~Watch() override { (*_list)[_index] = nullptr; }

    private:
        std::vector<std::function<void()>> *_list;
        std::size_t _index;
    };

    Clock &clock() override { return fakeClock; }
    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    bool backendOnline() const override { return online; }
    bool offlineModeOn() const override { return offlineMode; }
    AppLifecycleState lifecycleState() const override { return lifecycle; }

    QCoro::Task<Logs> getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds, std::function<void()>) override {
        ++localFirstReads;
        // The gate is not cleared, so each of these reads waits on it for as long as it is set.
        // The entries are collected after the wait, so changes made in the meantime are in the
        // answer.
        if (localFirstGate) {
            auto gate = localFirstGate;
            auto wait = Completion<void>::wait(gate);
            co_await wait;
        }
        co_return logsOf(gameId);
    }
    QCoro::Task<Logs> getLocalGameLogs(QString gameId) override {
        ++localReads;
        // The answer is taken before the wait, unlike in the read above. A held read thus returns
        // old entries, which lets a test have a slow read finish after a newer one.
        Logs snapshot = logsOf(gameId);
        if (!localGates.empty()) {
            // Each read takes the gate at the front, so with two gates the first two reads wait on
            // one each and can be released in either order. The third read does not wait.
            auto gate = localGates.front();
            localGates.erase(localGates.begin());
            auto wait = Completion<void>::wait(gate);
            co_await wait;
        }
        co_return snapshot;
    }
    std::unique_ptr<GameDayWatch> watchGameLogs(QString, std::function<void()> onChange) override {
        logWatchers.push_back(onChange);
        // The callback runs once at once, before the caller has the watch in hand.
        onChange();
        return std::make_unique<Watch>(&logWatchers, logWatchers.size() - 1);
    }
    std::unique_ptr<GameDayWatch> watchLiveLogChanges(QString gameId,
                                                      std::function<void(LiveLogChanges)> onChange) override {
        liveGameId = gameId;
        // One subscription fills two lists at the same index: this one signals a join, with no
        // rows and the flag set, and the other takes rows. The watch empties only this place, so
        // it decides for both whether the subscription is open.
        liveWatchers.push_back([onChange] { onChange(LiveLogChanges{{}, true}); });
        liveRowWatchers.push_back(std::move(onChange));
        return std::make_unique<Watch>(&liveWatchers, liveWatchers.size() - 1);
    }
    // Calls the live-change watchers that are still open as the realtime feed does on a join.
    void liveChange() {
        // The loop runs over a copy, because a callback may open a watch and make the list grow. A
        // watch that is closed during the loop is still called this once.
        for (const auto &watcher : std::vector<std::function<void()>>(liveWatchers)) {
            if (watcher) {
                watcher();
            }
        }
    }
    // Hands the feed's rows to the live-change watchers that are still open.
    void liveRows(const GameLogChanges &changes) {
        for (std::size_t i = 0; i < liveWatchers.size(); ++i) {
            // The row callback is not emptied on closing, so its partner in liveWatchers has to be
            // checked.
            if (liveWatchers[i]) {
                liveRowWatchers[i](LiveLogChanges{changes, false});
            }
        }
    }
    // The backend's changes are applied as the local copy does: by id, then its watchers run.
    QCoro::Task<GameLogChanges> applyLogChanges(QString gameId, GameLogChanges changes) override {
        // Counted before the gate, so a test can see that the write has begun while it is still
        // held.
        ++appliedChanges;
        // Taking the gate out of the field makes it hold this one write, and the next goes
        // straight through.
        if (auto gate = std::exchange(applyGate, nullptr)) {
            auto wait = Completion<void>::wait(gate);
            co_await wait;
        }
        for (const QString &id : changes.removedIds) {
            // A removal needs both the id and the game to match, so a change for one game cannot
            // remove another game's entry.
            std::erase_if(logs, [&](const GameLog &entry) { return entry.id == id && entry.gameId == gameId; });
        }
        for (const GameLog &entry : changes.upserts) {
            // The old entry is erased and the new one goes to the end, so order is not kept:
            // replacing A in A, B gives B, A.
            std::erase_if(logs, [&](const GameLog &stored) { return stored.id == entry.id; });
            logs.push_back(entry);
        }
        // Runs after all removals and upserts, so a watcher never reads a half-applied change.
        notifyLogs();
        co_return changes;
    }
    QCoro::Task<GameLogChanges> readLogChangesSince(QString, Timestamp since) override {
        // Only noted. The prepared changes come back whatever the time is, so tests check the
        // asked time through this list.
        changeReadsSince.push_back(since);
        GameLogChanges copy = backendChanges;
        co_return copy;
    }
    QCoro::Task<GameOperations> gameOperations(QString) override {
        ++gameOperationReads;
        // Both lists come from one call, the waiting operations and the refused ones.
        co_return GameOperations{QueuedOperation::fromRows(operations), QueuedOperation::fromRows(deadLetters)};
    }
    std::vector<std::function<void(LiveLogChanges)>> liveRowWatchers;
    int appliedChanges = 0;
    // Holds the next write of the backend's changes until the test opens it.
    std::shared_ptr<Completion<void>> applyGate;
    int gameOperationReads = 0;
    std::vector<Timestamp> changeReadsSince;
    GameLogChanges backendChanges;
    std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override {
        refusalWatchers.push_back(std::move(onRefused));
        // This watch does not empty its place when closed, so the callback stays in
        // refusalWatchers for the test to call.
        return std::make_unique<GameDayWatch>();
    }
    std::unique_ptr<GameDayWatch> watchOutbox(std::function<void()> onChange) override {
        outboxWatchers.push_back(std::move(onChange));
        return std::make_unique<Watch>(&outboxWatchers, outboxWatchers.size() - 1);
    }
    std::vector<Json> deadLetters;
    QCoro::Task<std::vector<QueuedOperation>> pendingOperations() override {
        co_return QueuedOperation::fromRows(operations);
    }
    QCoro::Task<std::vector<QueuedOperation>> refusedOperations() override {
        co_return QueuedOperation::fromRows(deadLetters);
    }
    QCoro::Task<void> removeOperation(QString operationId) override {
        removedOperations << operationId;
        // An operation without an id is read as having an empty one instead of throwing.
        std::erase_if(operations,
                      [&](const Json &op) { return QString::fromStdString(op.value("id", "")) == operationId; });
        // The watchers run after the erase, so a read they start no longer finds the operation.
        notifyOutbox();
        co_return;
    }
    QCoro::Task<ProtocolMediaCounts> countMedia(QString, QStringList logIds, QString) override {
        // Keeps the ids of the latest call only, so that a test can see which entries were asked
        // about.
        countedIds = logIds;
        ProtocolMediaCounts copy = repositoryCounts;
        co_return copy;
    }
    QCoro::Task<std::vector<GameFile>> readGameFiles(QString, QString) override {
        co_return GameFile::fromRowsLenient(fileRows);
    }
    QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString, QString) override { co_return {}; }
    // Answers from a set and not from the disk, so tests can name paths freely.
    bool fileExists(const QString &path) const override { return existingFiles.contains(path); }
    QCoro::Task<QByteArray> photoBytes(QString fileId, QString) override {
        // Notes the load and returns empty bytes, which is enough to check which photos were asked
        // for.
        photoLoads << fileId;
        co_return QByteArray();
    }
    void preCachePhoto(QString, QString) override {}
    void preCacheAudio(QString) override {}
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString) override {
        std::vector<Unit> copy = units;
        co_return copy;
    }
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString) override {
        std::vector<Member> copy = members;
        co_return copy;
    }
    QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString) override {
        QHash<QString, QString> copy = reporterNames;
        co_return copy;
    }
    QCoro::Task<QStringList> dismissedGameIds(QString, QString) override {
        QStringList copy = dismissed;
        co_return copy;
    }
    QCoro::Task<void> undismissGame(QString gameId, QString, QString) override {
        dismissed.removeAll(gameId);
        co_return;
    }
    QCoro::Task<bool> canViewGameAudit(QString) override { co_return auditAccess; }

    QCoro::Task<GameLog> createLog(GameLog draft, Game game) override {
        GameLog entry;
        // The last digit is the number of stored entries, so the first entry created in an empty
        // protocol ends in 0. Up to nine stored entries, the id keeps the usual length of a UUID.
        entry.id = QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000") + QString::number(logs.size());
        entry.gameId = game.id;
        entry.eventType = draft.eventType;
        // An empty member id is stored as no member, so a missing one and an empty one give the
        // same entry.
        entry.memberId = draft.memberId.value_or(QString()).isEmpty() ? std::nullopt : draft.memberId;
        entry.message = draft.message;
        entry.occurredAt = draft.occurredAt;
        entry.unitId = draft.unitId;
        logs.push_back(entry);
        co_return entry;
    }
    // Returns the changed copy and leaves logs as they are, so a later read still gives the old
    // time.
    QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString) override {
        entry.occurredAt = occurredAt;
        co_return entry;
    }
    // The answer holds nothing but the id and the time. A caller that swapped its whole entry for
    // it would lose the message and the rest.
    QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) override {
        GameLog entry;
        entry.id = logId;
        entry.occurredAt = occurredAt;
        co_return entry;
    }
    QCoro::Task<void> deleteLog(GameLog entry, QString) override {
        // The delete is noted only after the gate, so a held one is not in the list yet. The entry
        // itself stays in logs.
        co_await passWriteGate();
        offlineDeletes << entry.id;
    }
    QCoro::Task<void> clearLogs(QString gameId, QString) override {
        clears << gameId;
        co_return;
    }
    QCoro::Task<void> deleteLogOnline(QString logId) override {
        co_await passWriteGate();
        onlineDeletes << logId;
    }
    QCoro::Task<void> deleteLocalLog(QString logId) override {
        // Takes the entry out of logs without running the watchers.
        std::erase_if(logs, [&](const GameLog &entry) { return entry.id == logId; });
        co_return;
    }
    QCoro::Task<Game> getGame(QString) override {
        ++gameReads;
        Game copy = backendGame;
        co_return copy;
    }
    // The parameters name the guest before the home side, while Correction holds home first. All
    // four scores have the same type, so a mix-up would compile without a word.
    QCoro::Task<Game> correctScore(std::vector<Json> additions, qint64 expectedGuest, qint64 expectedHome, QString,
                                   QString, QStringList removeLogIds, qint64 targetGuest, qint64 targetHome) override {
        co_await passWriteGate();
        Correction correction{std::move(additions), expectedHome, expectedGuest, removeLogIds, targetHome, targetGuest};
        corrections.push_back(correction);
        // The answer carries the target scores, but backendGame stays as it was, so a later
        // getGame returns the old score unless the test changes it.
        Game game = backendGame;
        game.homeScore = targetHome;
        game.guestScore = targetGuest;
        co_return game;
    }

    // Holds a write at its start while writeGate is set (one gate per write, then cleared).
    QCoro::Task<void> passWriteGate() { return passHeldGate(writeGate); }

    void notifyOutbox() {
        // Runs over a copy for the same reason as liveChange, as a callback may open further
        // watches.
        for (const auto &watcher : std::vector<std::function<void()>>(outboxWatchers)) {
            if (watcher) {
                watcher();
            }
        }
    }
    void notifyLogs() {
        for (const auto &watcher : std::vector<std::function<void()>>(logWatchers)) {
            if (watcher) {
                watcher();
            }
        }
    }
    // Returns copies in the order of storage; nothing is sorted by time here.
    Logs logsOf(const QString &gameId) const {
        Logs found;
        for (const GameLog &entry : logs) {
            if (entry.gameId == gameId) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // One call of correctScore. The order of the fields matters, because the object is filled by
    // position there.
    struct Correction {
        std::vector<Json> additions;
        qint64 expectedHome = 0;
        qint64 expectedGuest = 0;
        QStringList removeIds;
        qint64 targetHome = 0;
        qint64 targetGuest = 0;
    };

    FakeClock fakeClock;
    // Has to stand before accountSession, which is built from it.
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    bool online = true;
    bool offlineMode = false;
    AppLifecycleState lifecycle = AppLifecycleState::resumed;
    std::vector<GameLog> logs;
    std::vector<Json> operations;
    std::shared_ptr<Completion<void>> localFirstGate;
    // Used up from the front, one for each local read.
    std::vector<std::shared_ptr<Completion<void>>> localGates;
    std::shared_ptr<Completion<void>> writeGate;
    std::vector<std::function<void()>> logWatchers;
    std::vector<std::function<void()>> outboxWatchers;
    std::vector<std::function<void(const RefusedWrite &)>> refusalWatchers;
    std::vector<std::function<void()>> liveWatchers;
    QString liveGameId;
    ProtocolMediaCounts repositoryCounts;
    QStringList countedIds;
    std::vector<Json> fileRows;
    QSet<QString> existingFiles;
    QStringList photoLoads;
    std::vector<Unit> units;
    std::vector<Member> members;
    QHash<QString, QString> reporterNames; // the backend's names of the game's reporters
    QStringList dismissed;
    bool auditAccess = false;
    QStringList removedOperations;
    QStringList offlineDeletes;
    QStringList onlineDeletes;
    QStringList clears;
    int localFirstReads = 0;
    int localReads = 0;
    int gameReads = 0;
    Game backendGame;
    std::vector<Correction> corrections;
};

} // namespace quorvel::test
