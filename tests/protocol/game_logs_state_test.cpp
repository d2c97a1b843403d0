// The protocol list's state against a fake environment: the waiting marks following the outbox,
// stale presentations, deleting local and goal entries, refresh gating, the transcript watch and
// the score correction.

#include "screens/protocol/game_logs_state.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include "fake_protocol_environment.h"

#include "../support/coro_test.h"

#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Runs GameLogsState without a screen, against a fake environment for data and clock and scripted
// prompts for the dialogs. A test fills the environment, calls open(), then causes something: a
// notice from the outbox or the local copy, a live change, a step of the clock or a direct call.
// It reads the result from the state's entries, from the environment's counters and lists, and
// from the notices the prompts recorded. Gates hold a read or a write half done, so that another
// can overtake it in a fixed order, and drainEvents lets the tasks that were set going finish
// before the checks.
const QString kCreated = QStringLiteral("c0ffee00-1111-4222-8333-444455556666");

// A higher minute means a later time and, as the list shows the newest first, a place further up.
GameLog logEntry(const QString &id, const QString &message, int minute, std::optional<QString> code = std::nullopt,
                 std::optional<QString> side = std::nullopt) {
    return protocolEntry(id, message, Timestamp::parse(u"2026-01-01T12:00:00Z").addSeconds(minute * 60),
                         std::move(code), std::move(side));
}

Json operation(const QString &id, const QString &type, Json payload) {
    return Json{{"id", id.toStdString()}, {"type", type.toStdString()}, {"payload", std::move(payload)}};
}

// Puts gameId into each payload, so an operation belongs to the test's game even when a test names
// only the entry's key.
Json gamePayload(std::initializer_list<std::pair<const char *, QString>> fields) {
    Json payload = Json::object();
    payload["gameId"] = kProtocolGame.toStdString();
    for (const auto &[key, value] : fields) {
        payload[key] = value.toStdString();
    }
    return payload;
}

// Answers every question as the test set it and records the notices.
class ScriptedPrompts final : public GameLogsPrompts {
public:
    // Title and text are kept as one string, so a test checks both at once. The answer is returned
    // without suspending, so no dialog has to be closed.
    QCoro::Task<bool> confirm(QString title, QString message, QString) override {
        confirmations << title + QStringLiteral(" | ") + message;
        co_return confirmAnswer;
    }
    // Empty unless a test sets it, which is how a cancelled score dialog answers.
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString, QString, int, int) override { co_return score; }
    QCoro::Task<std::optional<QStringList>> pickGoals(QString title, std::vector<GameLog> goals, int count) override {
        goalTitles << title;
        QStringList ids;
        // Takes the first goals offered, up to count, and stops early when fewer are offered. What
        // it returns therefore shows which goals came first.
        for (int i = 0; i < count && i < static_cast<int>(goals.size()); ++i) {
            ids << goals[static_cast<std::size_t>(i)].id;
        }
        co_return ids;
    }
    // Uses up one scripted answer per call. An empty entry cancels at that place, as {14:10, none}
    // does on the second question, and a used-up script cancels too.
    QCoro::Task<std::optional<QTime>> pickTime(QString, QTime) override {
        if (times.empty()) {
            co_return std::nullopt;
        }
        const std::optional<QTime> next = times.front();
        times.erase(times.begin());
        co_return next;
    }
    QCoro::Task<std::optional<QString>> structuredAction(GameLog) override { co_return std::optional<QString>(action); }
    void success(const QString &text) override { successes << text; }
    void error(const QString &text) override { errors << text; }
    void info(const QString &text) override { infos << text; }
    void standin(const QString &title) override { standins << title; }

    bool confirmAnswer = true;
    std::optional<std::pair<int, int>> score;
    std::vector<std::optional<QTime>> times;
    std::optional<QString> action;
    QStringList confirmations, goalTitles, successes, errors, infos, standins;
};

class GameLogsStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts the tests expect are German, so the language is fixed before a state exists.
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        env = std::make_unique<FakeProtocolEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        env->prefs.setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        game.id = kProtocolGame;
        game.organizationId = kProtocolOrg;
        game.homeTeam = QStringLiteral("Rot Weiss");
        game.guestTeam = QStringLiteral("Eintracht");
        // A copy of its own: what the backend holds can move away from the game the list was
        // opened with. A test that changes game and wants the backend to agree has to copy it over
        // again.
        env->backendGame = game;
    }

    // The arguments take the game as it is at this moment, so a test changes game before calling
    // this. A second call builds a new state and drops the earlier one, and with it whatever was
    // set on that state.
    void open(bool readOnly = false, bool control = true) {
        GameLogsArguments args;
        args.game = game;
        args.readOnly = readOnly;
        args.canControlGame = control;
        args.onGameUpdated = [this](const Game &updated) { updates.push_back(updated); };
        state = std::make_unique<GameLogsState>(*env, std::move(args), prompts);
        state->start();
        // Lets the first load finish, so that counters read after open() begin from a settled
        // state.
        drainEvents(5ms);
    }

    QStringList shownIds() const {
        QStringList ids;
        for (const GameLog &entry : state->entries()) {
            ids << entry.id;
        }
        return ids;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeProtocolEnvironment> env;
    Game game;
    ScriptedPrompts prompts;
    std::vector<Game> updates;
    // Declared last and so destroyed first, before the prompts and the environment it was built
    // on.
    std::unique_ptr<GameLogsState> state;
};

TEST_F(GameLogsStateTest, AnOfflineEntryWaitsUntilItsLastOperationLeavesTheOutbox) {
    env->logs = {logEntry(kCreated, QStringLiteral("Pyro im Block"), 1),
                 logEntry(QStringLiteral("0a0a0a0a-1111-4222-8333-444455556666"), QStringLiteral("Ruhig"), 0)};
    // The two operations name the entry under different keys, the creation as "id" and the upload
    // as "gameLogId". Either one has to keep the entry waiting.
    env->operations = {
        operation(QStringLiteral("op-create"), QStringLiteral("createGameLog"), gamePayload({{"id", kCreated}})),
        operation(QStringLiteral("op-photo"), QStringLiteral("uploadGameFile"),
                  gamePayload({{"gameLogId", kCreated}, {"path", QStringLiteral("/tmp/none.jpg")}})),
    };
    open();
    EXPECT_EQ(shownIds(), (QStringList{kCreated, QStringLiteral("0a0a0a0a-1111-4222-8333-444455556666")}));
    EXPECT_TRUE(state->waitsForSync(kCreated));
    EXPECT_EQ(state->mediaCounts().value(kCreated).files, 1) << "a queued photo counts before it is uploaded";

    // The creation is sent; the photo is still queued.
    env->operations.erase(env->operations.begin());
    env->notifyOutbox();
    drainEvents(5ms);
    EXPECT_TRUE(state->waitsForSync(kCreated));

    // Connected only now, so the count covers the second outbox notice and nothing from the
    // opening or the first notice.
    int changes = 0;
    QObject::connect(state.get(), &GameLogsState::changed, [&] { ++changes; });
    // The entries themselves are left as they were, so the outbox notice alone has to take the
    // mark away.
    env->operations.clear();
    env->notifyOutbox();
    drainEvents(5ms);
    EXPECT_FALSE(state->waitsForSync(kCreated)) << "the mark goes although the entry did not change";
    EXPECT_GT(changes, 0);
}

TEST_F(GameLogsStateTest, AReloadDropsTheStalePresentation) {
    env->logs = {logEntry(QStringLiteral("a"), QStringLiteral("alt"), 0)};
    open();
    ASSERT_EQ(shownIds(), QStringList{QStringLiteral("a")});

    // A presentation reads the old list and is held; a reload reads the new one.
    auto held = std::make_shared<Completion<void>>();
    // Set before the notice, so that the presentation started by it is the one held. The reload
    // further down has to get through while it waits.
    env->localGates = {held};
    env->logs = {logEntry(QStringLiteral("a"), QStringLiteral("alt"), 0)};
    // Sent before "b" is added, so the held presentation knows only "a".
    env->notifyLogs();
    env->logs.push_back(logEntry(QStringLiteral("b"), QStringLiteral("neu"), 5));
    runTask(state->reload());
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // The older read finishes last. Taken as the newest answer, it would put the list back to "a"
    // alone.
    held->setValue();
    drainEvents(5ms);
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("b"), QStringLiteral("a")})) << "the older result is dropped";
}

// A guest reads no member list of the club, and the club's list lacks its guests: the game's
// reporters as the backend names them fill in, the member list going first.
TEST_F(GameLogsStateTest, ReportersTheMemberListLacksAreNamedAsTheBackendNamesThem) {
    Member lead;
    lead.id = QStringLiteral("m1");
    lead.firstName = QStringLiteral("Dana");
    lead.lastName = QStringLiteral("Lead");
    env->members = {lead};
    // "m1" has a different name here than in the member list, so the expected "Dana Lead" shows
    // which source won. "g9" is known only here.
    env->reporterNames = {{QStringLiteral("m1"), QStringLiteral("D. Lead")},
                          {QStringLiteral("g9"), QStringLiteral("Gastverein Ordner")}};
    GameLog byLead = logEntry(QStringLiteral("a"), QStringLiteral("Ruhig"), 0);
    byLead.memberId = QStringLiteral("m1");
    GameLog byGuest = logEntry(QStringLiteral("b"), QStringLiteral("Tor 3 frei"), 1);
    byGuest.memberId = QStringLiteral("g9");
    const GameLog bySystem = logEntry(QStringLiteral("c"), QStringLiteral("Anpfiff"), 2);
    env->logs = {byLead, byGuest, bySystem};
    open();
    EXPECT_EQ(state->display(byLead).reporterName, std::optional<QString>(QStringLiteral("Dana Lead")));
    EXPECT_EQ(state->display(byGuest).reporterName, std::optional<QString>(QStringLiteral("Gastverein Ordner")));
    // An entry without a member id gets no reporter at all, rather than an empty name.
    EXPECT_EQ(state->display(bySystem).reporterName, std::nullopt);
}

TEST_F(GameLogsStateTest, AnEntryTheBackendRefusedIsSaidOnTheProtocol) {
    open();
    ASSERT_EQ(env->refusalWatchers.size(), 1u);
    // The watcher hears of refusals for other games too. Only the second one, with this game's id,
    // may become an error message.
    env->refusalWatchers[0](RefusedWrite{QStringLiteral("createGameLog"), QStringLiteral("another-game"), true});
    EXPECT_TRUE(prompts.errors.isEmpty());
    env->refusalWatchers[0](RefusedWrite{QStringLiteral("createGameLog"), game.id, true});
    EXPECT_EQ(prompts.errors,
              QStringList{QString::fromUtf8("Der Server hat eine Änderung abgelehnt: Dir fehlt die "
                                            "Berechtigung. Sie bleibt unter Offline-Aktivität erhalten.")});
}

TEST_F(GameLogsStateTest, DeletingALocalEntryRemovesItsOperationsAndSendsNothing) {
    // The id is "local_" followed by the id of the creating operation, and the deletion finds the
    // queue through that link.
    const QString localId = QStringLiteral("local_op-create");
    GameLog queued = logEntry(localId, QStringLiteral("Nur lokal"), 2);
    env->logs = {queued};
    // Three ways to belong to the entry: op-create by its own id, op-update by a payload id
    // "op-create" without the prefix, and op-audio by the full local id. op-other names a
    // different entry and has to stay.
    env->operations = {
        operation(QStringLiteral("op-create"), QStringLiteral("createGameLog"), gamePayload({{"id", kCreated}})),
        operation(QStringLiteral("op-update"), QStringLiteral("updateGameLog"),
                  gamePayload({{"id", QStringLiteral("op-create")}})),
        operation(QStringLiteral("op-audio"), QStringLiteral("uploadAudio"), gamePayload({{"gameLogId", localId}})),
        operation(QStringLiteral("op-other"), QStringLiteral("updateGameLog"),
                  gamePayload({{"id", QStringLiteral("someone-else")}})),
    };
    open();
    runTask(state->deleteLog(queued));
    EXPECT_EQ(prompts.confirmations, QStringList{QStringLiteral("Löschen bestätigen? | 'Nur lokal' löschen?")});
    EXPECT_EQ(env->removedOperations,
              (QStringList{QStringLiteral("op-create"), QStringLiteral("op-update"), QStringLiteral("op-audio")}));
    // The backend never knew this entry, so neither kind of delete is sent, directly or through
    // the queue.
    EXPECT_TRUE(env->onlineDeletes.isEmpty());
    EXPECT_TRUE(env->offlineDeletes.isEmpty());
    EXPECT_EQ(prompts.successes, QStringList{QStringLiteral("Erfolgreich")});
}

TEST_F(GameLogsStateTest, AGoalIsDeletedOnlyOnline) {
    const GameLog goal =
        logEntry(QStringLiteral("goal-1"), QStringLiteral("Tor"), 3, QStringLiteral("goal"), QStringLiteral("home"));
    env->logs = {goal, logEntry(QStringLiteral("p"), QStringLiteral("Plain"), 1)};
    env->online = false;
    open();
    // The question is answered with yes, the prompts' default, so it is the lost connection that
    // stops this deletion.
    runTask(state->deleteLog(goal));
    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Eintrag konnte nicht gelöscht werden.")});
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("goal-1"), QStringLiteral("p")})) << "the list is restored";
    EXPECT_TRUE(env->onlineDeletes.isEmpty());
    EXPECT_TRUE(updates.empty());

    env->online = true;
    // Sets what the backend answers with after the deletion, and the game handed to onGameUpdated
    // has to carry it.
    env->backendGame.homeScore = 0;
    runTask(state->deleteLog(goal));
    EXPECT_EQ(env->onlineDeletes, QStringList{QStringLiteral("goal-1")});
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].homeScore, 0) << "the game as the backend has it after the deletion";
}

TEST_F(GameLogsStateTest, ModifyingNeedsTheRightAndACancelledQuestionChangesNothing) {
    const GameLog marker = logEntry(QStringLiteral("k"), QStringLiteral("Anpfiff"), 0, QStringLiteral("kickoff"));
    const GameLog plain = logEntry(QStringLiteral("p"), QStringLiteral("Plain"), 1);
    env->logs = {marker, plain};
    // Not read-only, but without control of the game: plain entries may still be changed, time
    // markers may not.
    open(false, false);
    runTask(state->deleteLog(marker));
    EXPECT_EQ(prompts.infos, QStringList{QStringLiteral("Keine Berechtigung für Spielzeit-Steuerung.")});
    // The right is checked before the question, so the user is not asked about something that will
    // be refused.
    EXPECT_TRUE(prompts.confirmations.isEmpty());
    EXPECT_FALSE(state->menuValues().contains(QStringLiteral("correct_score")));

    // This entry may be deleted, so the question is asked this time and the answer no is what
    // keeps it.
    prompts.confirmAnswer = false;
    runTask(state->deleteLog(plain));
    EXPECT_TRUE(env->offlineDeletes.isEmpty());
    EXPECT_EQ(shownIds().size(), 2);
}

TEST_F(GameLogsStateTest, MenuFollowsReadOnlyControlDismissalAndAudit) {
    env->prefs.setString(QStringLiteral("login_identifier"), QStringLiteral("anna"));
    env->dismissed = {kProtocolGame};
    env->auditAccess = true;
    open(true, true);
    // Control of the game is granted here, yet read-only leaves out clearing and the score
    // correction. Restore, reload and the audit remain.
    EXPECT_EQ(state->menuValues(),
              (QStringList{QStringLiteral("restore"), QStringLiteral("reload"), QStringLiteral("audit")}));
    // The value is passed in although the menu does not list it, so the state has to check it for
    // itself.
    state->selectMenu(QStringLiteral("clear"));
    drainEvents(5ms);
    EXPECT_TRUE(prompts.confirmations.isEmpty()) << "read-only: clearing is not offered";
    runTask(state->undismissGame());
    EXPECT_FALSE(state->dismissed());
    EXPECT_EQ(prompts.successes, QStringList{QStringLiteral("Entwurf wiederhergestellt")});
}

TEST_F(GameLogsStateTest, TheAuditEntryOpensTheAuditWithTheListsGameUpdate) {
    open();
    std::vector<Game> opened;
    // Kept beyond the opener's call, because the audit reports a restored game later, while it is
    // open.
    std::function<void(const Game &)> handed;
    state->setAuditOpener([&](const Game &shown, std::function<void(const Game &)> onGameUpdated) {
        opened.push_back(shown);
        handed = std::move(onGameUpdated);
    });
    // Without the backend's yes there is no entry, and selecting it anyway opens nothing.
    state->selectMenu(QStringLiteral("audit"));
    EXPECT_TRUE(opened.empty());
    // The state is opened anew for the right to count. The opener has to be set again below, as
    // open() replaced the state that held the first one.
    env->auditAccess = true;
    open();
    state->setAuditOpener([&](const Game &shown, std::function<void(const Game &)> onGameUpdated) {
        opened.push_back(shown);
        handed = std::move(onGameUpdated);
    });
    state->selectMenu(QStringLiteral("audit"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().id, kProtocolGame);
    EXPECT_TRUE(prompts.standins.isEmpty());
    // A restore's game reaches the list's owner.
    Game restored = game;
    restored.homeScore = 3;
    // The function handed to the opener leads to the list's own onGameUpdated, which the fixture
    // records in updates.
    handed(restored);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates.front().homeScore, 3);
}

TEST_F(GameLogsStateTest, ClearingAsksWithItsTextAndCancelsRelatedOperations) {
    env->logs = {logEntry(QStringLiteral("p"), QStringLiteral("Plain"), 1)};
    // Related to the list through the payload's id "p", so clearing has to take it out of the
    // queue as well; left there, it would still be sent for an entry that is gone.
    env->operations = {operation(QStringLiteral("op-update"), QStringLiteral("updateGameLog"),
                                 gamePayload({{"id", QStringLiteral("p")}}))};
    open();
    runTask(state->clearLogs());
    EXPECT_EQ(prompts.confirmations,
              QStringList{QStringLiteral("Einträge löschen? | Alle ungespeicherten Einträge löschen?")});
    EXPECT_EQ(env->removedOperations, QStringList{QStringLiteral("op-update")});
    EXPECT_EQ(env->clears, QStringList{kProtocolGame});
    EXPECT_FALSE(state->loading());
}

TEST_F(GameLogsStateTest, PeriodicRefreshRunsOnlyInFrontOnlineAndOnTop) {
    open();
    bool onTop = true;
    // The lambda reads the variable itself, so the loop can change the answer without setting the
    // function again.
    state->setRouteIsCurrent([&] { return onTop; });
    // The first row meets every condition and each later one breaks exactly one of them: paused,
    // hidden, offline, offline mode, and another page on top.
    const struct {
        AppLifecycleState lifecycle;
        bool online;
        bool offlineMode;
        bool top;
        bool runs;
    } cases[] = {
        {AppLifecycleState::resumed, true, false, true, true}, {AppLifecycleState::paused, true, false, true, false},
        {AppLifecycleState::hidden, true, false, true, false}, {AppLifecycleState::resumed, false, false, true, false},
        {AppLifecycleState::resumed, true, true, true, false}, {AppLifecycleState::resumed, true, false, false, false},
    };
    for (const auto &c : cases) {
        env->lifecycle = c.lifecycle;
        env->online = c.online;
        env->offlineMode = c.offlineMode;
        onTop = c.top;
        EXPECT_EQ(state->shouldRunPeriodicRefresh(), c.runs);
        const int before = env->localFirstReads;
        // One period of the timer. The check above asks for the decision alone; this one shows
        // that the timer keeps to it, with one read or none.
        env->fakeClock.advance(30s);
        drainEvents(2ms);
        EXPECT_EQ(env->localFirstReads - before, c.runs ? 1 : 0);
    }
}

TEST_F(GameLogsStateTest, ATickWhileARefreshRunsIsSkipped) {
    open();
    env->localFirstGate = std::make_shared<Completion<void>>();
    const int before = env->localFirstReads;
    // Started without waiting, because the gate holds the read and waiting for it here would never
    // end.
    fireAndForget(state->refreshLogs(), QStringLiteral("test"));
    fireAndForget(state->refreshLogs(), QStringLiteral("test"));
    EXPECT_EQ(env->localFirstReads - before, 1);
    // Lets the held read finish while the state still exists.
    env->localFirstGate->setValue();
    drainEvents(2ms);
}

// Another device's entry arrives by the realtime feed: the list asks the backend at once instead of
// at its next 30 s pass, and changes during that read get one more read, not one each.
TEST_F(GameLogsStateTest, ALiveChangeReadsTheBackendAtOnceAndOnceMoreAfterABurst) {
    open();
    EXPECT_EQ(env->liveGameId, kProtocolGame);
    int before = env->localFirstReads;
    env->liveChange();
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads - before, 1);

    // The first of the three changes starts a read that stays held; the other two arrive while it
    // runs.
    env->localFirstGate = std::make_shared<Completion<void>>();
    before = env->localFirstReads;
    env->liveChange();
    env->liveChange();
    env->liveChange();
    EXPECT_EQ(env->localFirstReads - before, 1);
    // The gate is kept in a local and taken out of the environment before it is released, so the
    // read that follows is not given the same gate.
    auto gate = env->localFirstGate;
    env->localFirstGate.reset();
    gate->setValue();
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads - before, 2) << "one read more for the changes during the first";

    // Offline, or with another page on top, the periodic pass decides; a closed list reads nothing.
    env->online = false;
    // Counted again, since the burst above has raised the number by two.
    before = env->localFirstReads;
    env->liveChange();
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads, before);
    // Online again, so that the closed list is the only thing left that can stop the read.
    env->online = true;
    state->close();
    env->liveChange();
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads, before);
}

// Another device's entries come with the feed's rows: they go into the local copy and show from
// there, presented once, with no read of the backend. A join after rows were seen asks only for
// what changed since the newest of them, a minute before it to catch late commits.
TEST_F(GameLogsStateTest, LiveRowsShowWithoutABackendReadAndAJoinReadsOnlyWhatChangedSince) {
    env->logs = {logEntry(QStringLiteral("a"), QStringLiteral("alt"), 0)};
    open();
    const int reads = env->localFirstReads;
    // Each presentation reads the game's queued operations once, so this counter tells how often
    // the list was presented.
    const int queueReads = env->gameOperationReads;
    // The fraction of a second matters: the later read has to ask from 12:04:00.250, exactly a
    // minute earlier.
    const Timestamp changedAt = Timestamp::parse(u"2026-01-01T12:05:00.250Z");
    GameLogChanges arrived;
    arrived.upserts = {logEntry(QStringLiteral("b"), QStringLiteral("neu"), 5)};
    arrived.newestChange = changedAt;
    const int localReads = env->localReads;
    env->liveRows(arrived);
    drainEvents(2ms);
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(env->gameOperationReads - queueReads, 1) << "one presentation";
    EXPECT_EQ(env->localReads, localReads) << "the list merged what was written, without reading the local list";

    GameLogChanges removed;
    // Comes without a change time, so the newest one seen stays 12:05:00.250.
    removed.removedIds = {QStringLiteral("a")};
    env->liveRows(removed);
    drainEvents(2ms);
    EXPECT_EQ(shownIds(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(env->localFirstReads, reads) << "no read of the game's whole list";

    env->backendChanges.upserts = {logEntry(QStringLiteral("c"), QStringLiteral("spät"), 9)};
    // A notice without rows. As a change time is already known, it leads to a read of the changes
    // since then; in the test before, with none known, it read the whole list.
    env->liveChange();
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads, reads);
    ASSERT_EQ(env->changeReadsSince.size(), 1u);
    EXPECT_EQ(env->changeReadsSince.front(), changedAt.addSeconds(-60));
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
}

// The local copy's notice of a live write is that write's own, which the list merged; a change
// of another write while it ran, or a presentation that the write overtook, reads the list again.
TEST_F(GameLogsStateTest, ALiveWriteSkipsOnlyItsOwnNoticeOfTheLocalCopy) {
    GameLogChanges arrived;
    arrived.upserts = {logEntry(QStringLiteral("b"), QStringLiteral("neu"), 5)};
    // Stands for a write made on this device: it puts "x" into the local copy and sends the
    // notice, apart from the live write.
    const auto writeHere = [&] {
        env->logs.push_back(logEntry(QStringLiteral("x"), QStringLiteral("hier"), 3));
        env->notifyLogs();
    };
    struct Case {
        const char *name;
        bool presentationHeld; // the local write's presentation has read the list and waits
        bool duringLiveWrite;  // else before it
    };
    for (const Case &c : {Case{"another write's notice while the live write runs", false, true},
                          Case{"a presentation read before the live write and held", true, false}}) {
        SCOPED_TRACE(c.name);
        env->logs = {logEntry(QStringLiteral("a"), QStringLiteral("alt"), 0)};
        open();
        ASSERT_EQ(shownIds(), QStringList{QStringLiteral("a")});
        auto presentation = std::make_shared<Completion<void>>();
        if (c.presentationHeld) {
            // Takes effect on the next read of the local list, which in this case is the one
            // writeHere() causes just below.
            env->localGates = {presentation};
        }
        if (!c.duringLiveWrite) {
            writeHere();
        }
        auto written = std::make_shared<Completion<void>>();
        // Holds the live write, so that the other write's notice can fall into the time it runs.
        env->applyGate = written;
        env->liveRows(arrived);
        drainEvents(2ms);
        if (c.duringLiveWrite) {
            writeHere();
        }
        // The live write ends first and the held presentation after it. In both cases the list has
        // to end with all three, at minutes 5, 3 and 0: neither "b" nor "x" may get lost.
        written->setValue();
        drainEvents(5ms);
        presentation->setValue();
        drainEvents(5ms);
        EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("a")}));
        // The state goes before the environment is filled for the next case, so nothing of this
        // pass reacts to it.
        state.reset();
        env->localGates.clear();
    }
}

TEST_F(GameLogsStateTest, TheTranscriptWatchStopsWithTheLastAudioOperationOrAfterTwoMinutes) {
    env->operations = {
        operation(QStringLiteral("op-audio"), QStringLiteral("uploadAudio"), gamePayload({{"gameLogId", kCreated}}))};
    open();
    int reads = env->localFirstReads;
    state->watchPendingTranscription();
    // One step of the watch. The audio operation is still queued, so it refreshes and goes on.
    env->fakeClock.advance(5s);
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads - reads, 1);
    EXPECT_TRUE(state->watchingTranscription());
    // No outbox notice is sent, so the watch has to find the empty queue on its own at its next
    // step.
    env->operations.clear();
    env->fakeClock.advance(5s);
    drainEvents(2ms);
    EXPECT_EQ(env->localFirstReads - reads, 2) << "one last refresh";
    EXPECT_FALSE(state->watchingTranscription());

    env->operations = {
        operation(QStringLiteral("op-audio"), QStringLiteral("uploadAudio"), gamePayload({{"gameLogId", kCreated}}))};
    state->watchPendingTranscription();
    env->fakeClock.advance(60s);
    // The first call set the end at 120 s; this one, at 60 s, moves it to 180 s. After 115 s more
    // the time is 175 s and the watch still runs, and after another 10 s it is 185 s and the watch
    // has ended.
    state->watchPendingTranscription(); // extends the deadline
    env->fakeClock.advance(115s);
    drainEvents(2ms);
    EXPECT_TRUE(state->watchingTranscription());
    env->fakeClock.advance(10s);
    drainEvents(2ms);
    EXPECT_FALSE(state->watchingTranscription());
}

TEST_F(GameLogsStateTest, ScoreCorrectionPicksGoalsToRemoveAndTimesOfGoalsToAdd) {
    game.homeScore = 2;
    game.guestScore = 0;
    // SetUp copied the game before it had a score, so the copy is made again for the backend to
    // hold 2:0 as well.
    env->backendGame = game;
    // One goal for each side. The scripted picker takes the first goal offered, so "h1" as the
    // result shows that the guest goal was not put before it.
    env->logs = {
        logEntry(QStringLiteral("h1"), QStringLiteral("Tor Heim"), 10, QStringLiteral("goal"), QStringLiteral("home")),
        logEntry(QStringLiteral("g0"), QStringLiteral("Tor aberkannt"), 12, QStringLiteral("goal"),
                 QStringLiteral("guest"))};
    open();
    state->setQuery(QStringLiteral("nichts passt"));
    // From 2:0 to 1:2: one home goal has to go, and two guest goals are added, which asks for two
    // times.
    prompts.score = std::make_pair(1, 2);
    prompts.times = {QTime(14, 10), QTime(14, 20)};
    runTask(state->correctScore());
    ASSERT_EQ(env->corrections.size(), 1u);
    const auto &correction = env->corrections[0];
    EXPECT_EQ(correction.removeIds, QStringList{QStringLiteral("h1")}) << "a goal hidden by the search is offered";
    EXPECT_EQ(prompts.goalTitles, QStringList{QStringLiteral("1 Tor auswählen")});
    ASSERT_EQ(correction.additions.size(), 2u);
    EXPECT_EQ(correction.additions[0]["team_side"], "guest");
    EXPECT_EQ(correction.additions[1]["message"], "Tor nachgetragen");
    // The score the correction started from travels with the target.
    EXPECT_EQ(correction.expectedHome, 2);
    EXPECT_EQ(correction.targetGuest, 2);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(prompts.successes, QStringList{QStringLiteral("Spielstand korrigiert.")});
}

TEST_F(GameLogsStateTest, ScoreCorrectionWritesNothingWhenGoalsAreMissingOrAPickerIsCancelled) {
    game.homeScore = 2;
    game.guestScore = 0;
    open();
    // One home goal would have to go, but the list holds no goal, so it ends with an error instead
    // of offering too few.
    prompts.score = std::make_pair(1, 0);
    runTask(state->correctScore());
    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Für diese Korrektur fehlen eindeutig zugeordnete Tore.")});

    prompts.score = std::make_pair(2, 2);
    // Two guest goals need two times. The first is given and the second cancelled, so the time
    // already given must not be written alone.
    prompts.times = {QTime(14, 10), std::nullopt};
    runTask(state->correctScore());
    EXPECT_TRUE(env->corrections.empty());
    EXPECT_TRUE(updates.empty());

    // The same score as before: nothing to pick and no time to ask, so the used-up script of times
    // does not matter.
    prompts.score = std::make_pair(2, 0);
    runTask(state->correctScore());
    ASSERT_EQ(env->corrections.size(), 1u) << "an unchanged score is still one correction";
    EXPECT_TRUE(env->corrections[0].removeIds.isEmpty());
    EXPECT_TRUE(env->corrections[0].additions.empty());
}

TEST_F(GameLogsStateTest, AManualEntryWithoutNoteIsNamedByItsTime) {
    open();
    // A note of blanks counts as no note. The name is then built from the time with two digits
    // each, 9:07 giving "Auto: 09:07".
    ASSERT_TRUE(runTask(state->addManual(std::nullopt, QStringLiteral("m1"), QTime(9, 7), QStringLiteral("  "))));
    ASSERT_EQ(env->logs.size(), 1u);
    EXPECT_EQ(env->logs[0].message, QStringLiteral("Auto: 09:07"));
    EXPECT_EQ(shownIds(), QStringList{env->logs[0].id});
}

TEST_F(GameLogsStateTest, TheFormsEntryAndAPhotoReadAnswerBySignal) {
    open();
    std::vector<bool> saved;
    QObject::connect(state.get(), &GameLogsState::manualEntryDone, [&](bool stored) { saved.push_back(stored); });
    // The note is stored without the blanks around it. The outcome comes back by the signal, so
    // events have to run before it is checked.
    state->submitManual(QStringLiteral("u1"), std::nullopt, QTime(10, 30), QStringLiteral(" Tor Nord "));
    drainEvents(20ms);
    EXPECT_EQ(saved, std::vector<bool>{true});
    ASSERT_EQ(env->logs.size(), 1u);
    EXPECT_EQ(env->logs[0].message, QStringLiteral("Tor Nord"));
    EXPECT_EQ(shownIds(), QStringList{env->logs[0].id});

    QStringList read;
    QObject::connect(state.get(), &GameLogsState::photoRead, [&](const QString &key, const QByteArray &bytes) {
        read << key + QLatin1Char('=') + QString::number(bytes.size());
    });
    // The key comes back unchanged with the signal and tells the receiver which request was
    // answered, while the load itself goes by "f1". An answer of 0 bytes is still reported.
    state->readPhoto(QStringLiteral("f1|p1"), QStringLiteral("f1"), QStringLiteral("p1"));
    drainEvents(20ms);
    EXPECT_EQ(env->photoLoads, QStringList{QStringLiteral("f1")});
    EXPECT_EQ(read, QStringList{QStringLiteral("f1|p1=0")});
}

TEST_F(GameLogsStateTest, ALoadThatTimesOutShowsTheErrorUntilEntriesArrive) {
    // Not released until the end of the test, so only the clock can end the load.
    env->localFirstGate = std::make_shared<Completion<void>>();
    GameLogsArguments args;
    args.game = game;
    state = std::make_unique<GameLogsState>(*env, std::move(args), prompts);
    // Not started: no change stream presents the entries, only the read would.
    fireAndForget(state->load(), QStringLiteral("test"));
    EXPECT_TRUE(state->loading());
    env->fakeClock.advance(2s);
    drainEvents(2ms);
    EXPECT_FALSE(state->loading());
    EXPECT_TRUE(state->loadError());
    env->logs = {logEntry(QStringLiteral("late"), QStringLiteral("spät"), 1)};
    // Entries to show clear the error, although the load that ran out of time is still waiting for
    // its answer.
    runTask(state->presentLogs());
    EXPECT_FALSE(state->loadError());
    EXPECT_EQ(shownIds(), QStringList{QStringLiteral("late")});
    // Lets the waiting read finish while the state is still there.
    env->localFirstGate->setValue();
    drainEvents(2ms);
}

} // namespace
} // namespace quorvel::test
