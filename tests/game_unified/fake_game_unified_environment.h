/*
 * Replaces the data, clock and write paths behind the workspace screen with plain public fields.
 * Reads answer from fields the test fills beforehand, writes are noted in lists, and the callbacks
 * the screen registers are kept so the test can fire them itself. The game field is shared state:
 * the corrections store holds a reference to it, so a corrected status or a saved time shows up in
 * the next game read. Delayed answers wait on the fake clock, so the test must advance it before
 * they finish. Two of the writes can also be held at a gate.
 */
#pragma once

// A workspace environment whose every answer the test sets, counting what the screen asked for.

#include "gameday/fake_gameday_environment.h"
#include "services/accounts/account_session.h"
#include "services/core/service_errors.h"
#include "services/game_unified/game_unified_environment.h"
#include "services/gameday/game_corrections.h"
#include "support/fake_clock.h"
#include "support/held_gate.h"
#include "tasks/fake_todo_environment.h"
#include "utils/completion.h"

#include <QHash>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace quorvel::test {

// The workspace is opened on the game day's game, club and member.
inline const QString kWsGame = kGame;
inline const QString kWsOrg = kOrg;
inline const QString kWsMember = kMember;

// The corrections' store steps, noted; the stored game is the given one with the new status,
// and it becomes the local copy the screen reads back.
class FakeGameUnifiedCorrections final : public GameCorrectionsStore {
public:
    // Keeps a reference, not a copy, so the optional passed in must outlive this object.
    explicit FakeGameUnifiedCorrections(std::optional<Game> &local) : _local(local) {}

    // Notes the step as "time:" plus the status, so a status of "live" gives "time:live". Steps
    // stay in call order, which lets a test check the sequence as well as the calls.
    QCoro::Task<Game> setTimeSetup(Game game, QString status, GameTimeSetupArgs) override {
        steps << QStringLiteral("time:") + status;
        game.status = status;
        _local = game;
        co_return game;
    }
    // Only notes the time, for example "custom:12:30" for 12 minutes and 30 seconds. The game
    // comes back unchanged and the local copy is not touched.
    QCoro::Task<Game> setCustomGameTime(Game game, bool, qint64 minutes, qint64 seconds) override {
        steps << QStringLiteral("custom:%1:%2").arg(minutes).arg(seconds);
        co_return game;
    }
    QCoro::Task<Game> update(Game game, GameUpdateArgs args) override {
        // Both parts are written even when absent: a status alone gives "update:finished:", a code
        // alone gives "update::1234". An absent value and an empty one look the same here.
        steps << QStringLiteral("update:") + args.status.value_or(QString()) + QLatin1Char(':') +
                     args.checkinCode.value_or(QString());
        // An absent argument leaves the game's own value in place, so a status change keeps the
        // check-in code and the other way round.
        if (args.status) {
            game.status = args.status;
        }
        if (args.checkinCode) {
            game.checkinCode = args.checkinCode;
        }
        _local = game;
        co_return game;
    }
    // Notes the call but resets nothing: the game is returned as it came and the local copy stays,
    // so a test that needs a reset game must set it.
    QCoro::Task<Game> fullReset(Game game) override {
        steps << QStringLiteral("reset");
        co_return game;
    }
    QCoro::Task<void> clearChat(QString, QString) override {
        steps << QStringLiteral("chat");
        co_return;
    }
    QCoro::Task<void> stopLiveLocationForFinishedGame(QString) override {
        steps << QStringLiteral("live");
        co_return;
    }
    QStringList steps;

private:
    std::optional<Game> &_local;
};

// Starts as a signed-in, online user with the app in the foreground and no data. An error field
// throws on each call of its method until the test clears it, as nothing here resets it.
class FakeGameUnifiedEnvironment final : public GameUnifiedEnvironment {
public:
    explicit FakeGameUnifiedEnvironment(QString prefsPath) : prefs(std::move(prefsPath)) {}

    Clock &clock() override { return fakeClock; }
    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    AppLifecycleState lifecycleState() const override { return lifecycle; }
    bool remoteAllowed() const override { return online; }
    std::optional<QString> sessionUserId() const override { return userId; }

    // An answer that waits for the fake clock, so a test can hold a read open.
    template <typename T> QCoro::Task<T> after(std::chrono::milliseconds delay, T value) {
        // The value was copied when the read began, so changing the field while the read is held
        // does not alter its answer. A zero delay skips the clock entirely, and the test need not
        // advance it.
        if (delay.count() > 0) {
            co_await sleepFor(fakeClock, delay);
        }
        co_return value;
    }

    QCoro::Task<QStringList> getPermissions(QString) override {
        // Counted before the error is thrown, so failed reads are included. The error also comes
        // before the delay and is not held back by it.
        ++permissionReads;
        if (permissionError) {
            std::rethrow_exception(permissionError);
        }
        auto reading = after(permissionDelay, permissions);
        co_return co_await reading;
    }
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString, QString) override {
        co_return std::optional<GuestPermissions>(guest);
    }
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) override {
        // The same role and scope for whoever is asked about; only the member id is taken from the
        // call.
        MemberRoleGameScope answer{memberId, QStringLiteral("role"), QStringLiteral("all"), {}, false, true};
        co_return answer;
    }
    QCoro::Task<std::optional<Game>> getGameLocalFirst(QString) override {
        ++gameReads;
        co_return std::optional<Game>(game);
    }
    std::unique_ptr<GameUnifiedWatch> watchGame(QString, std::function<void(const std::optional<Game> &)> on) override {
        // A later registration replaces the earlier one. The returned watch has no link to this
        // callback, so it stays set after the screen drops the watch and a test can still deliver
        // a late change.
        onGame = std::move(on);
        return std::make_unique<GameUnifiedWatch>();
    }
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString, std::chrono::milliseconds) override {
        ++logReads;
        // Each read uses up one delay, and once the list is empty reads answer at once. With
        // delays of 500 ms and 0 ms the second read finishes before the first, which lets a test
        // check that an older answer arriving late is handled.
        auto reading = after(logDelays.isEmpty() ? std::chrono::milliseconds(0) : logDelays.takeFirst(), logs);
        co_return co_await reading;
    }
    std::unique_ptr<GameUnifiedWatch> watchLiveChanges(QString, std::function<void()> onChange) override {
        liveChange = std::move(onChange);
        return std::make_unique<GameUnifiedWatch>();
    }
    std::function<void()> liveChange; // the realtime feed's call, as the screen left it
    std::unique_ptr<GameUnifiedWatch> watchGameLogs(QString,
                                                    std::function<void(const std::vector<GameLog> &)> on) override {
        ++logWatches;
        onLogs = std::move(on);
        return std::make_unique<GameUnifiedWatch>();
    }
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString) override {
        ++todoReads;
        std::vector<GameTodo> copy = todos;
        co_return copy;
    }
    QCoro::Task<std::vector<GameUnit>>
    getGameUnitsLocalFirst(QString, QString, bool force,
                           std::function<void(const std::vector<GameUnit> &)> fresh) override {
        // The return value plays the local answer. The fresh callback is only kept, so newer units
        // reach the screen when the test calls onFreshUnits.
        ++unitReads;
        lastUnitsForced = force;
        onFreshUnits = std::move(fresh);
        // A copy: GCC 12 moves a member named by co_return.
        std::vector<GameUnit> copy = units;
        co_return copy;
    }
    QCoro::Task<QHash<QString, GameLogMediaCount>> countMediaForLogs(QString, QStringList, QString) override {
        co_return QHash<QString, GameLogMediaCount>(storedCounts);
    }
    QCoro::Task<std::vector<Json>> readGameFiles(QString, QString) override { co_return std::vector<Json>(gameFiles); }
    QCoro::Task<QByteArray> photoBytes(QString fileId, QString) override {
        photoLoads << fileId;
        QByteArray copy = photoData;
        co_return copy;
    }
    QCoro::Task<std::vector<Json>> pendingOperations() override { co_return std::vector<Json>(pending); }
    QCoro::Task<std::vector<Json>> deadLetterOperations() override {
        // Takes its delays one per read, in the same way as the log reads.
        auto reading = after(deadLetterDelays.isEmpty() ? std::chrono::milliseconds(0) : deadLetterDelays.takeFirst(),
                             deadLetters);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<OfflineConflict>> openConflicts(QString, QString, QString) override {
        co_return std::vector<OfflineConflict>(conflicts);
    }
    QCoro::Task<void> resolveConflict(OfflineConflict, QString resolution) override {
        resolutions << resolution;
        co_return;
    }
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString) override {
        std::vector<Member> copy = members;
        co_return copy;
    }
    QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString) override {
        ++competitionReads;
        co_return std::vector<Competition>(competitions);
    }
    QCoro::Task<std::optional<Competition>> getCompetitionLocalFirst(QString, QString) override {
        co_return std::nullopt;
    }
    // Features are off unless the test lists their exact key; the first argument plays no part.
    QCoro::Task<bool> betaFeatureEnabled(QString, QString key) override { co_return enabledFeatures.contains(key); }
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTieLocalFirst(QString, QString tieId) override {
        tieReads << tieId;
        co_return std::optional<TwoLegGameTieResult>(tie);
    }
    QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString) override {
        if (layoutError) {
            std::rethrow_exception(layoutError);
        }
        co_return std::vector<RadioPartnerLayout>(layouts);
    }
    // Only the id is noted. The units field stays as it is, so a test that expects new units after
    // applying a layout must set them itself.
    QCoro::Task<void> applySavedLayout(Game, QString layoutId) override {
        appliedLayouts << layoutId;
        co_return;
    }
    QCoro::Task<void> markGameNotificationsRead(QString, QString memberId) override {
        markedReadFor << memberId;
        co_return;
    }

    std::unique_ptr<GameUnifiedWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override {
        refuse = std::move(onRefused);
        return std::make_unique<GameUnifiedWatch>();
    }
    GameCorrectionsStore *corrections() override { return &correctionsStore; }
    QCoro::Task<Game> saveGameData(Game game, std::optional<GameUpdateArgs> args, std::optional<QString> comment,
                                   std::function<void(const Game &)> onGameStored) override {
        // The gate comes first: while it is held, nothing is noted and the stored game is
        // unchanged, so a test can look at the screen in the middle of a save.
        auto passing = passWriteGate();
        co_await passing;
        // Both lists grow together, so the same index in each belongs to one save. Missing
        // arguments are noted as empty ones, and a save that then fails is still noted.
        savedArgs.push_back(args.value_or(GameUpdateArgs{}));
        savedGames.push_back(game);
        if (saveError) {
            std::rethrow_exception(saveError);
        }
        Game stored = game;
        // A save with only a comment skips this block: the stored game stays and onGameStored is
        // not called. Of the arguments, only the time and the location reach the stored game.
        if (args) {
            stored = game.copyWith(GameChanges{.gameTime = args->gameTime, .location = args->location});
            // Set before the callback runs, so a read started from inside it already gets the
            // saved game. The parameter hides the field of the same name, hence this.
            this->game = stored;
            if (onGameStored) {
                onGameStored(stored);
            }
        }
        if (comment) {
            savedComments << *comment;
        }
        co_return stored;
    }
    QCoro::Task<std::optional<QString>> readGamedayComment(Game) override {
        std::optional<QString> copy = storedComment;
        co_return copy;
    }
    QCoro::Task<void> assignGameUnits(Game, std::vector<Json> entries) override {
        auto passing = passWriteGate();
        co_await passing;
        // Noted only after the gate has opened. The units field is not changed, so later unit
        // reads still give the old assignment.
        assignments.push_back(entries);
        co_return;
    }
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString) override {
        ++orgUnitReads;
        std::vector<Unit> copy = orgUnits;
        co_return copy;
    }
    QCoro::Task<std::vector<Game>> getAllOrganizationGames(QString) override {
        if (suggestionsError) {
            std::rethrow_exception(suggestionsError);
        }
        std::vector<Game> copy = organizationGames;
        co_return copy;
    }

    GameTodoEnvironment *todoEnvironment() override { return &todoWrites; }
    QCoro::Task<void> clearGameLogs(QString gameId, QString) override {
        // Noted before a possible error, so a failed attempt is visible too. The logs field is not
        // emptied.
        clearedLogsOf << gameId;
        if (clearError) {
            std::rethrow_exception(clearError);
        }
        co_return;
    }
    QCoro::Task<std::vector<Json>> readPositionCheckinLogs(Game) override {
        if (checkinError) {
            std::rethrow_exception(checkinError);
        }
        std::vector<Json> copy = checkins;
        co_return copy;
    }
    QCoro::Task<std::shared_ptr<pdf::PdfDocument>> generateProtocolPdf(ProtocolPdfRequest request) override {
        rendered.push_back(request);
        // The document is a null pointer and savePdf ignores the one it receives, so tests check
        // the noted request and the file name instead of any PDF content.
        co_return std::shared_ptr<pdf::PdfDocument>();
    }
    QCoro::Task<void> savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument>) override {
        savedPdfNames << fileName;
        co_return;
    }

    // Holds a write at its start while writeGate is set (one gate per write, then cleared).
    QCoro::Task<void> passWriteGate() { return passHeldGate(writeGate); }
    // Only saveGameData and assignGameUnits wait here; the other writes, including the
    // corrections, go straight through.
    std::shared_ptr<Completion<void>> writeGate;
    FakeTodoEnvironment todoWrites;
    QStringList clearedLogsOf, savedPdfNames;
    std::exception_ptr clearError, checkinError;
    std::vector<Json> checkins;
    std::vector<ProtocolPdfRequest> rendered;
    GameUnifiedProtocolWrites *protocolWrites() override { return protocolWritesFake; }

    // Members are constructed in declaration order, so game does not exist yet at this point.
    // Binding a reference to it is allowed, but the constructor must not read it.
    FakeGameUnifiedCorrections correctionsStore{game};
    // The protocol tab's writes; none: the tab's actions refuse.
    GameUnifiedProtocolWrites *protocolWritesFake = nullptr;
    std::vector<GameUpdateArgs> savedArgs;
    std::vector<Game> savedGames;
    std::function<void(const RefusedWrite &)> refuse;
    QStringList savedComments;
    std::exception_ptr saveError, suggestionsError;
    std::optional<QString> storedComment;
    std::vector<std::vector<Json>> assignments;
    std::vector<Unit> orgUnits;
    std::vector<Game> organizationGames;
    int orgUnitReads = 0;

    FakeClock fakeClock;
    PreferencesStore prefs;
    // Built from prefs, which therefore has to stay declared above it.
    AccountSession accountSession{prefs};
    AppLifecycleState lifecycle = AppLifecycleState::resumed;
    bool online = true;
    std::optional<QString> userId = QStringLiteral("user-1");
    QStringList permissions;
    std::chrono::milliseconds permissionDelay{0};
    std::exception_ptr permissionError;
    std::optional<GuestPermissions> guest;
    std::optional<Game> game;
    std::vector<GameLog> logs;
    QList<std::chrono::milliseconds> logDelays;
    std::vector<GameTodo> todos;
    std::vector<GameUnit> units;
    QHash<QString, GameLogMediaCount> storedCounts;
    std::vector<Json> gameFiles;
    QByteArray photoData;
    QStringList photoLoads;
    std::vector<Json> pending;
    std::vector<Json> deadLetters;
    QList<std::chrono::milliseconds> deadLetterDelays;
    std::vector<OfflineConflict> conflicts;
    std::vector<Member> members;
    std::vector<Competition> competitions;
    std::vector<RadioPartnerLayout> layouts;
    std::optional<TwoLegGameTieResult> tie;
    QStringList tieReads, enabledFeatures;
    std::exception_ptr layoutError;
    QStringList appliedLayouts, resolutions, markedReadFor;
    std::function<void(const std::optional<Game> &)> onGame;
    std::function<void(const std::vector<GameLog> &)> onLogs;
    // Nothing here sets these back to zero, so a test that cares about one action compares the
    // count before and after it.
    int permissionReads = 0, gameReads = 0, logReads = 0, logWatches = 0, todoReads = 0, unitReads = 0,
        competitionReads = 0;
    bool lastUnitsForced = false;
    std::function<void(const std::vector<GameUnit> &)> onFreshUnits;
};

} // namespace quorvel::test
