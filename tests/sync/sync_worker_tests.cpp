// The running application's worker drains the outbox into the backend: each entry once, refusals
// as dead letters or conflicts, and never an operation of one account under another's session.

#include "sync_fixture.h"

#include "models/game_todo.h"
#include "services/accounts/account_session.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/match_payloads.h"
#include "support/typed_payloads.h"

#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>

namespace quorvel::test {
namespace {

// A key that yields no text reads as an empty string, so callers can compare the result without
// checking first.
QString payloadText(const Json &operation, const char *key) {
    return outbox::textOf(outbox::payloadOf(operation), key).value_or(QString());
}

// Searches by what the payload says, since the map is keyed by the operation's own id, which the
// tests do not know. If several match, the first in id order wins, so the value looked for should
// be unique within the test.
Json byPayload(const std::map<QString, Json> &operations, const char *key, const QString &value) {
    for (const auto &[id, operation] : operations) {
        if (payloadText(operation, key) == value) {
            return operation;
        }
    }
    // A null Json tells the caller that nothing matched; check is_object() where a match is not
    // certain.
    return nullptr;
}

using SyncWorker = SyncFixture;

// Six operations go in: three entries the backend takes and three that must be refused. The good
// ones must each be on the server once, and the other three must stay behind as dead letters.
TEST_F(SyncWorker, TheStartedWorkerDrainsEveryEntryOnceAndSortsRefusals) {
    OfflineQueueService &queue = services->backendServices().offlineQueue();
    const QString first = newId(), second = newId(), already = newId();
    // An entry whose first attempt reached the backend before its acknowledgement was lost.
    b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'sent before')",
          {already.toStdString(), game});
    runTask(queue.add(typedPayload(QStringLiteral("createGameLog"), logPayload(first, QStringLiteral("first")))));
    runTask(
        queue.add(typedPayload(QStringLiteral("createGameLog"), logPayload(already, QStringLiteral("sent before")))));
    runTask(queue.add(typedPayload(QStringLiteral("createGameLog"), logPayload(second, QStringLiteral("second")))));
    // Rows no writer of this version makes: a type nobody knows and an entry the replay cannot read.
    const DbContext account = runTask(services->backendServices().core().localDatabase().database());
    // The foreign rows carry the signed-in user's id, so they belong to the account whose outbox
    // the worker drains.
    const QString viewer = services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
    // The type differs from createGameLog only in its capital C. Types are matched by exact case,
    // so this one counts as unknown.
    runTask(storeForeignOperation(services->backendServices().core().localDatabase(), account,
                                  QStringLiteral("CreateGameLog"), logPayload(newId(), QStringLiteral("odd case")),
                                  viewer, outbox::timeText(Timestamp::nowUtc())));
    runTask(storeForeignOperation(
        services->backendServices().core().localDatabase(), account, QStringLiteral("createGameLog"),
        [&] {
            // A valid entry except that message is a number where text is expected: the type is
            // known, and only reading the payload fails.
            Json unreadable = logPayload(newId(), QStringLiteral("unreadable"));
            unreadable["message"] = 7;
            return unreadable;
        }(),
        viewer, outbox::timeText(Timestamp::nowUtc())));
    // The backend refuses this delete although member A holds the admin role, which gives the test
    // its permission refusal.
    runTask(queue.add(typedPayload(QStringLiteral("deleteGame"), Json{{"gameId", game}, {"organizationId", org}})));

    // Started as the application starts it, the worker drains on the queue's change keys alone.
    std::vector<RefusedWrite> refused;
    QObject::connect(&services->backendServices().syncWorker(), &OfflineSyncWorkerService::writeRefused,
                     [&refused](const RefusedWrite &write) { refused.push_back(write); });
    services->backendServices().syncWorker().start();
    // Both conditions are needed: once the last entry is claimed nothing is due any more, yet it
    // may still be on its way, and isBusy() shows that.
    ASSERT_TRUE(pollUntil(
        [&] { return runTask(queue.getDue(10)).empty() && !services->backendServices().syncWorker().isBusy(); }));

    // The entry called already was on the server before the drain, so a count of 1 shows that
    // sending it again under the same id added no second row.
    for (const QString &id : {first, second, already}) {
        EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1", {id.toStdString()}), 1)
            << id.toStdString();
    }
    const auto left = queued();
    // Six queued less three sent leaves the odd type, the unreadable entry and the refused delete.
    ASSERT_EQ(left.size(), 3u);
    for (const auto &[id, operation] : left) {
        EXPECT_EQ(operation["status"], "dead") << operation.dump();
    }
    EXPECT_EQ(outbox::textOf(byPayload(left, "message", QStringLiteral("odd case")), "lastError"),
              QStringLiteral("Unsupported outbox type: CreateGameLog"));
    // The delete is found by its type, as its payload has no message to look for.
    Json deleted;
    for (const auto &[id, operation] : left) {
        if (operation["type"] == "deleteGame") {
            deleted = operation;
        }
    }
    ASSERT_TRUE(deleted.is_object());
    // 42501 is PostgreSQL's code for insufficient privilege; it stands at the front of the stored
    // error.
    EXPECT_TRUE(outbox::textOf(deleted, "lastError").value_or(QString()).startsWith(QStringLiteral("42501: ")));
    const auto conflicts = runTask(services->backendServices().offlineConflicts().openForGame(
        q(game), q(org), services->backendServices().core().gateway().currentAuthUserId().value_or(QString())));
    // Of the three dead letters, only the permission refusal opens a conflict for the game.
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].status, OfflineConflictService::kPermissionDenied);
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.games WHERE id = $1 AND sync_deleted_at IS NULL", {game}), 1);
    // Each dead letter is announced once for the screens, the permission refusal as such.
    ASSERT_EQ(refused.size(), 3u);
    int permission = 0;
    for (const RefusedWrite &write : refused) {
        // Even the unknown type and the entry that cannot be read are tied to the game, which
        // their payloads still name.
        EXPECT_EQ(write.gameId, q(game)) << write.operationType.toStdString();
        permission += write.permission ? 1 : 0;
        if (write.permission) {
            EXPECT_EQ(write.operationType, QStringLiteral("deleteGame"));
        }
    }
    EXPECT_EQ(permission, 1);
}

// The production dispatcher with a step before each call (numbered from 1).
class SteppingDispatcher final : public OutboxOperationDispatcher {
public:
    using OutboxOperationDispatcher::OutboxOperationDispatcher;
    // Runs before the real call, so an exception thrown here fails the operation before it reaches
    // the backend. The number counts calls over the dispatcher's whole life, not per run: after
    // three calls in one run, the next run starts at 4.
    std::function<QCoro::Task<void>(int call)> beforeCall;
    int calls = 0;

    QCoro::Task<void> execute(Json operation, SessionScopePtr scope, SyncRunAccount account) override {
        // Counted before the step, so a call whose step throws is counted too.
        ++calls;
        if (beforeCall) {
            auto stepping = beforeCall(calls);
            co_await stepping;
        }
        // Operation, scope and account are those the worker passed in before the step. If the step
        // switched the account, the call still goes on with the old ones.
        auto running = OutboxOperationDispatcher::execute(operation, scope, account);
        co_await running;
    }
};

// A worker over the application's services with a stepping dispatcher and, when given, its own
// session check, local follow-ups and photo cache.
struct SteppedWorker {
    // Push and media are built first because the dispatcher is given both, and the dispatcher
    // comes before the worker, which gets a pointer to it. The follow-ups are handed to dispatcher
    // and worker alike and must outlive this struct.
    SteppedWorker(AppServices &services, std::function<QCoro::Task<bool>()> ensureUsableSession = {},
                  SyncLocalFollowUps *followUps = nullptr, QString photoCacheRoot = {})
        : push(services.backendServices().core().gateway()),
          media({&services.backendServices().core().gateway(), &services.backendServices().operations().gameLogs,
                 &services.backendServices().operations().gameLogAudio,
                 &services.backendServices().core().localDatabase(), &services.backendServices().offlineQueue(),
                 nullptr,
                 MediaCacheEnvironment{
                     photoCacheRoot,
                     [&services] { return services.backendServices().core().gateway().currentAuthUserId(); }}}),
          dispatcher(syncTargets(services), push, media, followUps),
          worker(dependencies(services, std::move(ensureUsableSession), followUps)) {}

    // Called from the constructor's initializer list while the worker does not exist yet, so it
    // may use only members declared before the worker; of these it takes the address of the
    // dispatcher.
    OfflineSyncWorkerService::Dependencies dependencies(AppServices &services,
                                                        std::function<QCoro::Task<bool>()> ensureUsableSession,
                                                        SyncLocalFollowUps *followUps) {
        GatewayCore &core = services.backendServices().core();
        OfflineSyncWorkerService::Dependencies deps;
        // Apart from the dispatcher, the session check and the follow-ups, the worker gets the
        // running application's own objects, so its effects can be read back through the fixture.
        deps.queue = &services.backendServices().offlineQueue();
        deps.conflicts = &services.backendServices().offlineConflicts();
        deps.gateway = &core.gateway();
        deps.connectivity = &core.connectivity();
        deps.localDb = &core.localDatabase();
        deps.preferences = &services.preferences();
        deps.account = &services.session();
        deps.dispatcher = &dispatcher;
        deps.ensureUsableSession = std::move(ensureUsableSession);
        deps.followUps = followUps;
        return deps;
    }

    // The order of these four matters. Members are built from top to bottom and destroyed in
    // reverse, so the worker comes last and goes before what it uses.
    NotificationPushService push;
    MediaUploadExecutors media;
    SteppingDispatcher dispatcher;
    OfflineSyncWorkerService worker;
};

// Switches to member B while the second of three operations is being sent.
TEST_F(SyncWorker, AnAccountSwitchMidBatchLeavesTheRestQueuedForItsAccount) {
    GatewayCore &core = services->backendServices().core();
    // This worker is separate from the application's own, which the test does not start, so the
    // calls counted are those of processNow() and the drain below.
    SteppedWorker rig(*services);
    rig.dispatcher.beforeCall = [this](int call) -> QCoro::Task<void> {
        // The step ends only after B is signed in, so the second operation is carried out with A's
        // scope while the session is already B's.
        if (call == 2) {
            auto signingIn = services->accounts().auth().loginWithEmail(q(memberB.email), q(memberB.password), {});
            co_await signingIn;
        }
    };
    OfflineSyncWorkerService &worker = rig.worker;

    // One game has one entry due at a time, so that the three make one batch each entry goes to
    // its own unit-less game.
    std::vector<std::string> games{game, seed.game(org, season, "FC Two"), seed.game(org, season, "FC Three")};
    std::vector<QString> ids;
    for (const auto &g : games) {
        ids.push_back(newId());
        Json payload = logPayload(ids.back(), QStringLiteral("entry"));
        // logPayload always names the fixture's game, so the game is replaced here; with one entry
        // per game all three are due together.
        payload["game_id"] = g;
        runTask(services->backendServices().offlineQueue().add(typedPayload(QStringLiteral("createGameLog"), payload)));
    }
    // Taken while A is signed in; after the switch, database() gives B's file instead.
    const DbContext accountA = runTask(core.localDatabase().database());
    int switches = 0;
    QObject::connect(&services->session(), &AccountSession::changed, [&switches] { ++switches; });

    runTask(worker.processNow());
    // Asked again, the session names the new account; the run that began before kept member A.
    EXPECT_EQ(services->session().member().memberId(), q(memberB.memberId));
    EXPECT_GE(switches, 1) << "the listeners heard of the switch";

    auto onServer = [&](const QString &id) {
        return serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1", {id.toStdString()});
    };
    // The sum leaves open which of the three went out first. One was sent before the switch, and
    // neither of the others reached the server.
    const int sent = onServer(ids[0]) + onServer(ids[1]) + onServer(ids[2]);
    EXPECT_EQ(sent, 1);
    const auto left = queued(accountA);
    ASSERT_EQ(left.size(), 2u);
    int sending = 0, pending = 0;
    for (const auto &[id, operation] : left) {
        // The entry that was under way at the switch stays marked as sending, and the one not yet
        // begun is pending.
        sending += operation["status"] == "sending";
        pending += operation["status"] == "pending";
        EXPECT_EQ(operation["attemptCount"], 0) << "a switch is no failure";
    }
    EXPECT_EQ(sending, 1);
    EXPECT_EQ(pending, 1);
    // Member B's outbox is another file and holds none of them.
    EXPECT_TRUE(queued().empty());

    signIn(memberA);
    // The entry left as sending must be picked up again too, or one of the three would be missing
    // on the server.
    ASSERT_TRUE(runTask(worker.drainUntilIdle(std::chrono::seconds(60))));
    for (const QString &id : ids) {
        EXPECT_EQ(onServer(id), 1) << id.toStdString();
    }
    // None of A's entries may be on the server in B's name.
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE member_id = $1::uuid", {memberB.memberId}), 0);
    EXPECT_TRUE(queued().empty());
}

// A game's entries are due one at a time: one run takes them batch after batch, and an entry
// queued while the run sends is taken too.
TEST_F(SyncWorker, OneRunSendsAGamesEntriesInTurnAndOneQueuedMeanwhile) {
    SteppedWorker rig(*services);
    // Four ids, but only the first three are queued before the run; the fourth is queued from
    // inside the first call.
    std::vector<QString> ids{newId(), newId(), newId(), newId()};
    // The late id is copied into the lambda. The coroutine reads its captures from the lambda
    // object, which the dispatcher keeps in beforeCall, so beforeCall must not be replaced while a
    // step is under way.
    rig.dispatcher.beforeCall = [this, late = ids[3]](int call) -> QCoro::Task<void> {
        if (call == 1) {
            auto adding = services->backendServices().offlineQueue().add(
                typedPayload(QStringLiteral("createGameLog"), logPayload(late, QStringLiteral("late"))));
            co_await adding;
        }
    };
    for (int i = 0; i < 3; ++i) {
        runTask(services->backendServices().offlineQueue().add(
            typedPayload(QStringLiteral("createGameLog"), logPayload(ids[i], QStringLiteral("entry %1").arg(i)))));
    }

    runTask(rig.worker.processNow());

    // Four calls for four entries: the late one was taken by the same run, and none was sent
    // twice.
    EXPECT_EQ(rig.dispatcher.calls, 4);
    for (const QString &id : ids) {
        EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1", {id.toStdString()}), 1)
            << id.toStdString();
    }
    EXPECT_TRUE(queued().empty());
}

// The next entry of a game is claimed while the one before it is on its way. It is sent as it is
// stored once that one is acknowledged (a follow-up may have rewritten it meanwhile), and given
// back untouched when that one fails.
TEST_F(SyncWorker, AnEntryClaimedAheadIsSentAsStoredOrGivenBack) {
    SteppedWorker rig(*services);
    std::vector<QString> ids{newId(), newId(), newId(), newId()};
    // The four share one game, so they come due one after another, and the worker can claim the
    // next while it sends the one before.
    for (int i = 0; i < 4; ++i) {
        runTask(services->backendServices().offlineQueue().add(
            typedPayload(QStringLiteral("createGameLog"), logPayload(ids[i], QStringLiteral("entry %1").arg(i)))));
    }
    // Looks an entry up by its payload id and gives an empty string once it has left the outbox.
    auto statusOf = [this](const QString &entry) {
        const Json operation = byPayload(queued(), "id", entry);
        return operation.is_object() ? operation.value("status", std::string()) : std::string();
    };
    std::string aheadWhileSending;
    rig.dispatcher.beforeCall = [&](int call) -> QCoro::Task<void> {
        // Time for the claim ahead, which runs while this call is under way.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (call == 1) {
            // Read while the first call is still held up, so it shows the second entry's state
            // before the first has been sent.
            aheadWhileSending = statusOf(ids[1]);
            // As a follow-up of the first would rewrite the second.
            auto resolving = services->backendServices().core().localDatabase().database();
            const DbContext db = co_await resolving;
            // The stored row changes after the second entry was claimed. If the worker sent the
            // copy it read when claiming, the server would get 'entry 1' and not 'rewritten'.
            std::function<void(SqliteConnection &)> rewrite = [id = ids[1]](SqliteConnection &c) {
                c.execute(QStringLiteral("UPDATE offline_outbox SET payload_json = json_set(payload_json, "
                                         "'$.message', 'rewritten') WHERE json_extract(payload_json, '$.id') = ?"),
                          Json::array({id.toStdString()}));
            };
            auto running = db.run<void>(rewrite);
            co_await running;
        }
        // The third call fails as if no connection could be made. Its 100 ms wait has passed by
        // then, which gave the worker time to claim the fourth entry ahead.
        if (call == 3) {
            throw supabase::TransportException::connectionRefused(QStringLiteral("the backend"));
        }
    };
    auto onServer = [&](const QString &id, const char *message) {
        // The message is part of the condition, so the count also tells which version of the entry
        // was sent.
        return serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1 AND message = $2",
                           {id.toStdString(), message});
    };

    runTask(rig.worker.processNow());

    EXPECT_EQ(aheadWhileSending, "sending");
    EXPECT_EQ(onServer(ids[0], "entry 0"), 1);
    EXPECT_EQ(onServer(ids[1], "rewritten"), 1) << "sent as stored after the first was acknowledged";
    const auto left = queued();
    ASSERT_EQ(left.size(), 2u);
    // The attempt is counted on the entry that failed. The fourth was claimed but never sent, so
    // its count stays at 0.
    EXPECT_EQ(byPayload(left, "id", ids[2])["status"], "retrying");
    EXPECT_EQ(byPayload(left, "id", ids[2])["attemptCount"], 1);
    EXPECT_EQ(byPayload(left, "id", ids[3])["status"], "pending") << "the claim ahead was given back";
    EXPECT_EQ(byPayload(left, "id", ids[3])["attemptCount"], 0);

    rig.dispatcher.beforeCall = {};
    // Puts the failed third entry up again, so the drain can take it and then the fourth, which
    // has been waiting behind it.
    runTask(services->backendServices().offlineQueue().resumeRetryingOperations());
    ASSERT_TRUE(runTask(rig.worker.drainUntilIdle(std::chrono::seconds(60))));
    EXPECT_EQ(onServer(ids[2], "entry 2"), 1);
    EXPECT_EQ(onServer(ids[3], "entry 3"), 1);
    EXPECT_TRUE(queued().empty());
}

// A drain's deadline also ends its run: the batch that outlasted it is the last.
TEST_F(SyncWorker, ADrainTakesNoFurtherBatchAfterItsDeadline) {
    SteppedWorker rig(*services);
    rig.dispatcher.beforeCall = [](int call) -> QCoro::Task<void> {
        // The 150 ms outlast the 100 ms the drain is given, so the deadline passes while the first
        // entry is being sent.
        if (call == 1) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(150));
        }
    };
    for (int i = 0; i < 3; ++i) {
        runTask(services->backendServices().offlineQueue().add(
            typedPayload(QStringLiteral("createGameLog"), logPayload(newId(), QStringLiteral("entry %1").arg(i)))));
    }

    // False says that the outbox was not emptied in time. The batch under way is still finished,
    // so of three entries one is gone and two remain.
    EXPECT_FALSE(runTask(rig.worker.drainUntilIdle(std::chrono::milliseconds(100))));
    EXPECT_EQ(rig.dispatcher.calls, 1);
    EXPECT_EQ(queued().size(), 2u);
}

// The account changes after the first batch, before the run's check for the next one: the run
// ends there and the rest stays untouched for its account.
TEST_F(SyncWorker, AnAccountSwitchBetweenBatchesEndsTheRun) {
    // Counts the run's session checks. The first lets the first batch go; the second comes before
    // the next batch and switches the account.
    int checks = 0;
    SteppedWorker rig(*services, [this, &checks]() -> QCoro::Task<bool> {
        if (++checks == 2) {
            auto signingIn = services->accounts().auth().loginWithEmail(q(memberB.email), q(memberB.password), {});
            co_await signingIn;
        }
        // True even after the switch, since the session is usable, only it is B's. The run must
        // therefore end because the account changed, not because this check failed.
        co_return true;
    });
    std::vector<QString> ids{newId(), newId(), newId()};
    for (const QString &id : ids) {
        runTask(services->backendServices().offlineQueue().add(
            typedPayload(QStringLiteral("createGameLog"), logPayload(id, QStringLiteral("entry")))));
    }
    const DbContext accountA = runTask(services->backendServices().core().localDatabase().database());

    runTask(rig.worker.processNow());

    auto onServer = [&](const QString &id) {
        return serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1", {id.toStdString()});
    };
    // The three entries share one game, so the first batch holds one of them and a single call is
    // made before the run ends.
    EXPECT_EQ(rig.dispatcher.calls, 1);
    EXPECT_EQ(onServer(ids[0]), 1);
    const auto left = queued(accountA);
    ASSERT_EQ(left.size(), 2u);
    // Unlike a switch during a call, nothing was on its way here, so no entry may be left as
    // sending.
    for (const auto &[id, operation] : left) {
        EXPECT_EQ(operation["status"], "pending") << operation.dump();
        EXPECT_EQ(operation["attemptCount"], 0) << operation.dump();
    }
    EXPECT_TRUE(queued().empty());

    // With A back, the same worker must be able to run again and send the two entries it left
    // behind.
    signIn(memberA);
    ASSERT_TRUE(runTask(rig.worker.drainUntilIdle(std::chrono::seconds(60))));
    for (const QString &id : ids) {
        EXPECT_EQ(onServer(id), 1) << id.toStdString();
    }
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE member_id = $1::uuid", {memberB.memberId}), 0);
}

// The next upsert of a to-do is claimed while the one before it is on its way. The assignment
// revision the first one got from the backend must reach the second before it goes out, or the
// second is refused as a conflict.
TEST_F(SyncWorker, AToDoUpsertClaimedAheadIsRebasedOnTheRevisionTheOneBeforeGot) {
    // The to-do exists on the server before the edits, so both queued operations change an
    // existing row.
    const std::string todo = newId().toStdString();
    b.sql("INSERT INTO public.game_todos (id, game_id, text) VALUES ($1, $2, 'Ordner an Block C')", {todo, game});
    LocalDatabaseService &db = services->backendServices().localDatabase();
    const QString viewer = services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
    GameTodo edit;
    edit.id = q(todo);
    edit.gameId = q(game);
    edit.text = QStringLiteral("Ordner an Block C");
    edit.createdAt = Timestamp::parse(u"2026-09-12T15:00:00Z");
    // Two edits of one to-do, assigned first to A and then to B, each with an operation id of its
    // own. Both are written locally before anything is sent, so the second cannot yet know the
    // revision the first will get.
    for (const std::string *assignee : {&memberA.memberId, &memberB.memberId}) {
        edit.assignedMemberId = q(*assignee);
        runTask(db.tasks().applyLocalTodoUpsert(false, newId(), q(org), edit, viewer));
    }
    // The real follow-ups carry the first upsert's answer back into the local data. They are
    // declared before the rig because it keeps a pointer to them.
    LocalDatabaseFollowUps followUps(db);
    SteppedWorker rig(*services, {}, &followUps);
    std::string secondWhileFirstIsSent;
    rig.dispatcher.beforeCall = [&](int call) -> QCoro::Task<void> {
        // Time for the claim ahead, which runs while this call is under way.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (call == 1) {
            // Both upserts concern the same to-do, so the assignee tells them apart; B is the
            // assignee of the second.
            const Json second = byPayload(queued(), "assignedMemberId", q(memberB.memberId));
            secondWhileFirstIsSent = second.is_object() ? second.value("status", std::string()) : std::string();
        }
    };

    runTask(rig.worker.processNow());
    // The drain picks up anything the run left, so the checks below look at a settled outbox.
    ASSERT_TRUE(runTask(rig.worker.drainUntilIdle(std::chrono::seconds(30))));

    EXPECT_EQ(secondWhileFirstIsSent, "sending") << "the second upsert was claimed ahead";
    EXPECT_TRUE(queued().empty()) << queued().begin()->second.dump();
    const auto row = b.sql("SELECT assigned_member_id::text, assignment_revision::text FROM public.game_todos "
                           "WHERE id = $1",
                           {todo});
    // B's assignment is the later edit and stands. A's assignment takes the revision to 1 and B's
    // to 2, so a 2 also shows that both were accepted.
    EXPECT_EQ(row[0][0], memberB.memberId);
    EXPECT_EQ(row[0][1], "2");
}

// The local follow-ups with an account change inside each: member B is signed in before the
// write.
class SwitchingFollowUps final : public SyncLocalFollowUps {
public:
    // The switch is awaited at the start of each override, and the real write then runs with the
    // context the worker passed in. A write that looked up the current account instead would land
    // in B's file.
    SwitchingFollowUps(LocalDatabaseService &db, std::function<QCoro::Task<void>()> switchAccount)
        : _real(db), _switch(std::move(switchAccount)) {}
    // The parameters are taken by value and live in the coroutine, so ids and context are
    // unchanged after the wait for the sign-in.
    QCoro::Task<void> finalizeConfirmedGameDelete(QString gameId, QString mutationId, DbContext context) override {
        auto switching = _switch();
        co_await switching;
        auto writing = _real.finalizeConfirmedGameDelete(gameId, mutationId, context);
        co_await writing;
    }
    // Here the switch falls between the server's answer to a to-do upsert and the local write of
    // what it returned.
    QCoro::Task<void> reconcileGameTodoId(QString operationId, QString localTodoId, GameTodo serverTodo,
                                          DbContext context) override {
        auto switching = _switch();
        co_await switching;
        auto writing = _real.reconcileGameTodoId(operationId, localTodoId, serverTodo, context);
        co_await writing;
    }
    // Here the switch falls between the backend's refusal of a delete and the restore of the game
    // on the device.
    QCoro::Task<void> restoreRejectedGameDelete(QString gameId, QString operationId, DbContext context) override {
        auto switching = _switch();
        co_await switching;
        auto writing = _real.restoreRejectedGameDelete(gameId, operationId, context);
        co_await writing;
    }

private:
    LocalDatabaseFollowUps _real;
    std::function<QCoro::Task<void>()> _switch;
};

// Declared ahead because the function pointers of PinnedWork take it by reference, while the class
// itself takes PinnedWork as its test parameter.
class AccountPinning;
// One piece of a run's local work: what is queued in member A's outbox, where the account changes
// to member B, and what must then be in A's file and not in B's.
struct PinnedWork {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char *name;
    // Runs while A is signed in and before the rig exists. It must also prepare the switch, either
    // through switchInFollowUps or with a hook of its own.
    void (*arrange)(AccountPinning &t);
    // Runs after the worker's run, with B signed in. It gets the databases of both accounts and so
    // can check the file that must have the work and the one that must not.
    void (*check)(AccountPinning &t, const DbContext &a, const DbContext &b);
};

// The arrange and check functions are lambdas outside the class and cannot reach the fixture's
// protected members, so the using lines make the needed ones public.
class AccountPinning : public SyncFixture, public ::testing::WithParamInterface<PinnedWork> {
public:
    using SyncFixture::b;
    using SyncFixture::game;
    using SyncFixture::http;
    using SyncFixture::memberA;
    using SyncFixture::org;
    using SyncFixture::season;
    using SyncFixture::services;
    using SyncFixture::writeLocal;

    // Once per test: member B signs in.
    QCoro::Task<void> switchToB() {
        // The hooks can fire more than once, and a repeated call does nothing. The flag is set
        // before the sign-in is awaited, or events during the sign-in could start another one.
        if (switched) {
            co_return;
        }
        switched = true;
        auto signingIn = services->accounts().auth().loginWithEmail(q(memberB.email), q(memberB.password), {});
        co_await signingIn;
    }

    QCoro::Task<void> switchInFollowUp() {
        // Off unless a case turns it on, so that cases which switch at another point do not switch
        // here first.
        if (!switchInFollowUps) {
            co_return;
        }
        auto switching = switchToB();
        co_await switching;
    }

    std::string serverLog() {
        const std::string id = newId().toStdString();
        b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'Pyro')", {id, game});
        return id;
    }

    // Queries the file of the given context whichever account is signed in, so A's data can still
    // be read after the switch.
    static std::vector<Json> rows(const DbContext &db, const QString &statement, Json args = Json::array()) {
        return runTask(db.query(statement, std::move(args)));
    }

    QString userA;
    bool switched = false;
    bool switchInFollowUps = false;
    // Root of the rig's photo cache, in a folder apart from the fixture's, so the checks find what
    // the run stored there.
    QTemporaryDir photos;
    // Kept in the fixture so that the subscription outlasts arrange, which returns before the run
    // starts.
    ChangeKeyBroadcaster::Subscription keys;
    // A switch that goes on after the hook which began it has returned; the test awaits it before
    // checking.
    std::optional<QCoro::Task<void>> switching;
};

// Each case puts the account change at a different point: before a follow-up writes a to-do,
// before one restores a game, between two caches, and while a new operation waits for the outbox
// lock.
const PinnedWork kPinnedWork[] = {
    {"ToDoIdReconciliation",
     [](AccountPinning &t) {
         const std::string todo = newId().toStdString();
         t.b.sql("INSERT INTO public.game_todos (id, game_id, text) VALUES ($1, $2, 'Ordner')", {todo, t.game});
         GameTodo edit;
         edit.id = q(todo);
         edit.gameId = q(t.game);
         edit.text = QStringLiteral("Ordner");
         edit.createdAt = Timestamp::parse(u"2026-09-12T15:00:00Z");
         edit.assignedMemberId = q(t.memberA.memberId);
         // Writes the to-do locally and queues its upsert, so the run gets an answer whose
         // revision must be written back.
         runTask(t.services->backendServices().localDatabase().tasks().applyLocalTodoUpsert(false, newId(), q(t.org),
                                                                                            edit, t.userA));
         t.switchInFollowUps = true;
     },
     [](AccountPinning &t, const DbContext &a, const DbContext &b) {
         // The backend moved the assignment to revision 1; the local row follows.
         const std::vector<Json> mine = t.rows(a, QStringLiteral("SELECT assignment_revision FROM offline_game_todos"));
         ASSERT_EQ(mine.size(), 1u);
         EXPECT_EQ(mine[0]["assignment_revision"], 1);
         EXPECT_TRUE(t.rows(b, QStringLiteral("SELECT id FROM offline_game_todos")).empty());
     }},
    {"RejectedGameDeleteRestore",
     [](AccountPinning &t) {
         // The game deleted here: its cached row a tombstone, its delete queued.
         const Json game = {{"id", t.game},
                            {"organization_id", t.org},
                            {"season_id", t.season},
                            {"home_team", "FC Home"},
                            {"guest_team", "SV Guest"},
                            {"status", "scheduled"},
                            {"created_at", "2026-09-01T10:00:00Z"}};
         // Still A's database, as the switch comes only during the run.
         const DbContext db = runTask(t.services->backendServices().localDatabase().database());
         runTask(db.execute(QStringLiteral("INSERT INTO offline_entity_cache (viewer_id, organization_id, table_name, "
                                           "entity_id, data_json, deleted, cached_at) VALUES (?, ?, 'games', ?, ?, 1, "
                                           "'2026-09-12T15:00:00Z')"),
                            Json::array({t.userA.toStdString(), t.org, t.game, game.dump()})));
         // The backend refuses this delete, and the refusal is what leads the worker to restore
         // the game.
         runTask(t.services->backendServices().offlineQueue().add(
             typedPayload(QStringLiteral("deleteGame"), Json{{"gameId", t.game}, {"organizationId", t.org}})));
         t.switchInFollowUps = true;
     },
     [](AccountPinning &t, const DbContext &a, const DbContext &b) {
         // The game was put into the entity cache as a tombstone and not into offline_games, so
         // this row comes from the restore.
         EXPECT_EQ(t.rows(a, QStringLiteral("SELECT id FROM offline_games")).size(), 1u) << "restored for A";
         EXPECT_TRUE(t.rows(b, QStringLiteral("SELECT id FROM offline_games")).empty());
     }},
    {"UploadedPhotoCache",
     [](AccountPinning &t) {
         const QString local = t.writeLocal(QStringLiteral("IMG_0002.png"));
         runTask(t.services->backendServices().offlineQueue().add(
             typedPayload(QStringLiteral("uploadGameFile"),
                          Json{{"path", local.toStdString()}, {"gameId", t.game}, {"organizationId", t.org}})));
         // The account changes while the uploaded row is written into the entity cache, before
         // the photo goes into the photo cache.
         t.keys = t.services->backendServices().localDatabase().changeEvents().subscribe([&t](const QString &key) {
             // Only the key for game files counts. runTask returns once B is signed in, so the
             // account has already changed when this callback ends.
             if (key.endsWith(QLatin1String(":game_files")) && !t.switched) {
                 runTask(t.switchToB());
             }
         });
     },
     [](AccountPinning &t, const DbContext &a, const DbContext &b) {
         // By now the gateway names B; the id is used to look for a folder that must not exist.
         const QString userB = t.services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
         EXPECT_EQ(t.rows(a,
                          QStringLiteral("SELECT entity_id FROM offline_entity_cache WHERE viewer_id = ? AND "
                                         "table_name = 'game_files'"),
                          Json::array({t.userA.toStdString()}))
                       .size(),
                   1u);
         EXPECT_TRUE(t.rows(b, QStringLiteral("SELECT entity_id FROM offline_entity_cache")).empty());
         const QString cache = t.photos.filePath(QStringLiteral("photo_cache/"));
         // Photos lie under photo_cache/ by user and then by game. QDir::isEmpty() is also true
         // for a folder that does not exist, so this fails if nothing was stored.
         EXPECT_FALSE(QDir(cache + t.userA + QLatin1Char('/') + q(t.game)).isEmpty()) << "A's photo cache";
         EXPECT_FALSE(QDir(cache + userB).exists()) << "nothing in B's photo cache";
     }},
    {"TranscriptionRetryEnqueue",
     [](AccountPinning &t) {
         const QString local = t.writeLocal(QStringLiteral("rec.m4a"));
         // The upload goes through, the call to transcribe it fails, and the worker then queues a
         // retranscribeAudio operation as the retry.
         runTask(t.services->backendServices().offlineQueue().add(
             typedPayload(QStringLiteral("uploadAudio"),
                          Json{{"path", local.toStdString()}, {"gameId", t.game}, {"gameLogId", t.serverLog()}})));
         // The transcription fails; the account changes while its retry waits for the outbox.
         t.http->afterAnswer = [&t](const supabase::HttpRequest &request) -> QCoro::Task<void> {
             // Requests other than the transcription pass straight through, among them those of
             // the sign-in, and after the switch the step does nothing more.
             if (t.switched || !request.url.path().endsWith(QLatin1String("/transcribe-audio"))) {
                 co_return;
             }
             // Writes to the outbox wait for this lock. Taken here, before the failed answer goes
             // back to its caller, it holds up the retry that follows.
             auto locking = t.services->backendServices().offlineQueue().dependencies().writeChain->lock();
             AsyncLock::Guard held = co_await locking;
             // The switch is stored, not awaited: the hook returns with the lock still held, so
             // the worker gets its failed answer and waits at the enqueue while B signs in. The
             // lambda takes the fixture and the guard as parameters because the lambda object is
             // gone after this statement, while parameters live on in the coroutine.
             t.switching = [](AccountPinning &pinning, AsyncLock::Guard guard) -> QCoro::Task<void> {
                 auto switching = pinning.switchToB();
                 co_await switching;
                 // Released only after B is signed in, so the waiting retry is written when the
                 // account has already changed.
                 guard.release();
             }(t, std::move(held));
         };
     },
     [](AccountPinning &t, const DbContext &a, const DbContext &b) {
         const std::vector<Json> retries = t.rows(
             a, QStringLiteral("SELECT viewer_id FROM offline_outbox WHERE operation_type = 'retranscribeAudio'"));
         // One retry, in A's file and under A's user id, so it stays there for A's next session.
         ASSERT_EQ(retries.size(), 1u);
         EXPECT_EQ(retries[0]["viewer_id"], t.userA.toStdString());
         EXPECT_TRUE(t.rows(b, QStringLiteral("SELECT id FROM offline_outbox")).empty());
     }},
};

// The account changes inside an await of the run's local work; the work still lands in the file
// of the account that sent the operation, and the operation waits there for that account.
TEST_P(AccountPinning, ARunsLocalWorkStaysWithItsAccountWhenTheAccountChangesMeanwhile) {
    // Read before arrange, which uses it, and before the switch, after which the gateway names B.
    userA = services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
    const DbContext a = runTask(services->backendServices().localDatabase().database());
    GetParam().arrange(*this);
    // Outlives the rig, which keeps a pointer to it. It is built for every case but switches only
    // where the case turned that on.
    SwitchingFollowUps followUps(services->backendServices().localDatabase(), [this] { return switchInFollowUp(); });
    SteppedWorker rig(*services, {}, &followUps, photos.path());

    runTask(rig.worker.processNow());
    // Set only by the transcription case. The sign-in must have ended before B's database is asked
    // for below.
    if (switching) {
        runTask(std::move(*switching));
    }
    // Without a switch the checks would compare A's file with itself, so the test stops here. The
    // differing scopes below guard against the same from the database side.
    ASSERT_TRUE(switched) << "the account did not change";
    const DbContext b = runTask(services->backendServices().localDatabase().database());
    ASSERT_NE(a.scope(), b.scope());
    GetParam().check(*this, a, b);
}

INSTANTIATE_TEST_SUITE_P(EachAwait, AccountPinning, ::testing::ValuesIn(kPinnedWork),
                         [](const auto &info) { return std::string(info.param.name); });

// A goal entry removed on the device takes its goal off the score at once, and the server's score
// follows when the removal is sent: both copies agree.
TEST_F(SyncWorker, ARemovedGoalEntryLowersTheScoreOnTheDeviceAndOnTheServer) {
    // The goal goes straight into the server's table; its generated id is kept so that the local
    // copy is the same entry.
    const std::string goal =
        b.sql("INSERT INTO public.game_logs (game_id, member_id, event_type, message, event_code, team_side) "
              "VALUES ($1, $2, 'game_event', 'Tor', 'goal', 'home') RETURNING id::text",
              {game, memberA.memberId})[0][0]
            .value();
    // Set after the insert, so the server starts at 2:1 whatever the insert did to the score.
    b.sql("UPDATE public.games SET home_score = 2, guest_score = 1 WHERE id = $1", {game});
    LocalDatabaseService &local = services->backendServices().localDatabase();
    // The device starts with the same 2:1 and the same ids, so a difference later can only come
    // from the removals.
    Game stored;
    stored.id = q(game);
    stored.organizationId = q(org);
    stored.seasonId = q(season);
    stored.homeTeam = QStringLiteral("Heim");
    stored.guestTeam = QStringLiteral("Gast");
    stored.status = QStringLiteral("first_half");
    stored.homeScore = 2;
    stored.guestScore = 1;
    runTask(local.games().upsertGames({stored}));
    GameLog entry;
    entry.id = q(goal);
    entry.gameId = q(game);
    entry.eventType = QStringLiteral("game_event");
    entry.message = QStringLiteral("Tor");
    // The event code and the side mark the entry as a goal of the home team, whose score its
    // removal must lower.
    entry.eventCode = QStringLiteral("goal");
    entry.teamSide = QStringLiteral("home");
    runTask(local.logs().replaceGameLogs(q(game), {entry}));

    const QString viewer = services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
    runTask(local.logs().applyLocalGameLogDelete(entry, newId(), q(org), viewer));
    // Home is 2 - 1 = 1 on the device with nothing sent yet.
    EXPECT_EQ(runTask(local.games().getGameById(q(game)))->homeScore, 1);

    ASSERT_TRUE(runTask(services->backendServices().syncWorker().drainUntilIdle(std::chrono::seconds(60))));
    // On the server home also goes from 2 to 1 while guest stays at 1. The entry is marked by
    // deleted_at and its row is kept.
    EXPECT_EQ(serverCount("SELECT home_score FROM public.games WHERE id = $1", {game}), 1);
    EXPECT_EQ(serverCount("SELECT guest_score FROM public.games WHERE id = $1", {game}), 1);
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1 AND deleted_at IS NOT NULL", {goal}), 1);

    // A guest goal recorded and removed again before either was sent: the server counts it and
    // takes it off, under the same entry.
    Game now = *runTask(local.games().getGameById(q(game)));
    // The score is 1:1 at this point. The device shows 1:2 at once, while the mutation carries the
    // 1:1 it started from and a delta of 1.
    now.guestScore = 2;
    const QString mutation = newId();
    outbox::payloads::GoalMutation change;
    change.mutationId = mutation;
    change.gameId = q(game);
    change.organizationId = q(org);
    change.expectedHomeScore = 1;
    change.expectedGuestScore = 1;
    change.teamSide = QStringLiteral("guest");
    change.delta = 1;
    change.occurredAt = QStringLiteral("2026-09-12T15:40:00.000Z");
    change.memberId = q(memberA.memberId);
    change.message = QStringLiteral("Tor Gast");
    GameLog scored = entry;
    scored.id = newId();
    scored.teamSide = QStringLiteral("guest");
    // This queues the goal and the delete below queues its removal, so two operations wait in that
    // order.
    runTask(local.games().applyLocalGoalMutation(now, scored, mutation, change, viewer));
    scored.id = mutation; // the entry takes its mutation's id
    runTask(local.logs().applyLocalGameLogDelete(scored, newId(), q(org), viewer));
    // On the device 1 + 1 - 1 = 1, still before the drain.
    EXPECT_EQ(runTask(local.games().getGameById(q(game)))->guestScore, 1);
    ASSERT_TRUE(runTask(services->backendServices().syncWorker().drainUntilIdle(std::chrono::seconds(60))));
    EXPECT_EQ(serverCount("SELECT guest_score FROM public.games WHERE id = $1", {game}), 1);
    // A row under the mutation's id that is marked as deleted shows that the goal reached the
    // server and was then removed. Had the two cancelled out on the device, the count would be 0.
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1 AND deleted_at IS NOT NULL",
                          {mutation.toStdString()}),
              1);
}

// A connection failure must leave the one queued operation in place with an attempt counted. If
// carrying it out queued the write anew for later, the outbox would hold two.
TEST_F(SyncWorker, AnUnreachableBackendIsTheWorkersRetryNotAQueuedCopy) {
    OfflineQueueService &queue = services->backendServices().offlineQueue();
    runTask(
        queue.add(typedPayload(QStringLiteral("updateMember"),
                               Json{{"memberId", memberA.memberId}, {"firstName", "Anja"}, {"updatePhone", false}})));
    backend.reset(); // the backend stops answering; connectivity has not noticed yet
    // Checks that the run will really try to send; if connectivity had already noticed the loss,
    // the run could end without an attempt.
    ASSERT_TRUE(services->backendServices().core().connectivity().allowsBackgroundSync());
    runTask(services->backendServices().syncWorker().processNow());

    const auto left = queued();
    ASSERT_EQ(left.size(), 1u);
    const Json &operation = left.begin()->second;
    EXPECT_EQ(operation["status"], "retrying");
    EXPECT_EQ(operation["attemptCount"], 1);
}

// The push that follows a new entry or chat message goes from the worker under the session of the
// write: it reaches the club's other member, and an account switch between the write and its push
// drops it rather than sending it as the new account.
TEST_F(SyncWorker, AWritesPushReachesTheClubAsItsWriterOrNotAtAll) {
    struct Kind {
        const char *type;
        const char *table; // the write the push follows
        const char *push;
    };
    const Kind kinds[] = {{"createGameLog", "game_logs", "gameday_protocol_entry"},
                          {"createGameChatMessage", "game_chat_messages", "gameday_chat"}};
    const auto payloadOf = [this](const Kind &kind, const QString &id) {
        // The table is a C string, so it is compared as std::string, by content. The two payloads
        // also differ in spelling: the log's keys use underscores, the chat's are camelCase.
        if (kind.table == std::string("game_logs")) {
            Json payload = logPayload(id, QStringLiteral("Tor 3 offen"));
            payload["event_type"] = "unit_log";
            return payload;
        }
        return Json{{"id", id.toStdString()},       {"gameId", game},         {"organizationId", org},
                    {"memberId", memberA.memberId}, {"memberName", "Anna A"}, {"message", "Hallo"}};
    };
    // A push is recorded with the entry's id as its event and with the member it was sent as, so
    // the actor tells under whose session it went.
    const auto pushes = [this](const QString &id, const std::string &actor) {
        return serverCount("SELECT count(*) FROM quorvel.push_notifications WHERE event_id = $1 AND "
                           "actor_member_id::text = $2",
                           {id.toStdString(), actor});
    };
    OfflineSyncWorkerService &worker = services->backendServices().syncWorker();
    for (const bool switchAfterWrite : {false, true}) {
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(std::string(kind.type) + (switchAfterWrite ? " with a switch" : ""));
            const QString id = newId();
            // B's inbox keeps growing over the rounds, so the check below compares with the count
            // from before this one.
            const int inboxOfB = serverCount(
                "SELECT count(*) FROM public.member_notifications WHERE member_id = $1::uuid", {memberB.memberId});
            // The Authorization header of the write, against which those of the pushes are
            // compared.
            std::optional<QByteArray> writer;
            QList<std::optional<QByteArray>> pushedAs;
            bool switched = false;
            http->afterAnswer = [&](const supabase::HttpRequest &request) -> QCoro::Task<void> {
                const QString path = request.url.path();
                if (path.endsWith(QLatin1String("/push-notifications"))) {
                    pushedAs << request.header("Authorization");
                } else if (request.method == "POST" && path.endsWith(QLatin1String("/") + QLatin1String(kind.table))) {
                    // Recorded anew if the write is sent again, so it holds the header of the last
                    // attempt.
                    writer = request.header("Authorization");
                    if (switchAfterWrite && !switched) {
                        // Set before the sign-in is awaited, so a round switches once even if the
                        // write is repeated. The server has already answered the write here, but
                        // its caller has not seen the answer.
                        switched = true;
                        auto signingIn =
                            services->accounts().auth().loginWithEmail(q(memberB.email), q(memberB.password), {});
                        co_await signingIn;
                    }
                }
            };
            runTask(services->backendServices().offlineQueue().add(
                typedPayload(QString::fromLatin1(kind.type), payloadOf(kind, id))));
            runTask(worker.processNow());
            if (switchAfterWrite) {
                ASSERT_TRUE(switched);
                // With A back, whatever the ended session left in the outbox can be finished. The
                // entry must still be on the server once, and the outbox empty.
                signIn(memberA);
                ASSERT_TRUE(runTask(worker.drainUntilIdle(std::chrono::seconds(60))));
            }
            // The step refers to this round's variables, so it is removed before they go out of
            // scope.
            http->afterAnswer = {};

            EXPECT_EQ(serverCount(std::string("SELECT count(*) FROM public.") + kind.table + " WHERE id = $1",
                                  {id.toStdString()}),
                      1);
            EXPECT_TRUE(queued().empty());
            // Shows that the step saw the write; without it there would be no header to compare
            // the pushes with.
            ASSERT_TRUE(writer.has_value());
            for (const std::optional<QByteArray> &bearer : pushedAs) {
                EXPECT_EQ(bearer, writer) << "a push went under another session";
            }
            EXPECT_EQ(pushes(id, memberB.memberId), 0);
            if (switchAfterWrite) {
                EXPECT_EQ(pushes(id, memberA.memberId), 0) << "the push of a write whose session ended is dropped";
            } else {
                // One push as A, which puts one new notification into B's inbox.
                EXPECT_EQ(pushes(id, memberA.memberId), 1);
                EXPECT_EQ(serverCount("SELECT count(*) FROM public.member_notifications WHERE member_id = $1::uuid",
                                      {memberB.memberId}),
                          inboxOfB + 1)
                    << "the club's other member hears of it";
            }
        }
    }
}

TEST_F(SyncWorker, PushesRecordTheCallersMemberAndTranscriptionIsUnavailable) {
    // Talks to the gateway directly, without the application's services, and hides the fixture's
    // transport of the same name for the rest of the test.
    BackendHttp http(url, b.anonKey());
    http.setBearer(memberA.accessToken);
    // The body names B as the actor while the bearer is A's. The backend must take the member from
    // the session, so A is the one recorded.
    const auto push = http.sendJson("POST", "/functions/v1/push-notifications",
                                    BackendJson{{"type", "gameday_goal"},
                                                {"gameId", game},
                                                {"organizationId", org},
                                                {"gameName", "FC Home vs SV Guest"},
                                                {"team", "Home"},
                                                {"homeScore", 1},
                                                {"guestScore", 0},
                                                {"actorMemberId", memberB.memberId},
                                                {"eventId", "e-1"}});
    EXPECT_EQ(push.status, 200) << push.body.toStdString();
    EXPECT_EQ(*b.sql("SELECT actor_member_id::text FROM quorvel.push_notifications WHERE kind = 'gameday_goal'")[0][0],
              memberA.memberId);
    // The kind is known here, but the new id belongs to no game, and that alone leads to the 400.
    const auto foreignGame = http.sendJson(
        "POST", "/functions/v1/push-notifications",
        BackendJson{{"type", "gameday_checkin"}, {"gameId", newId().toStdString()}, {"organizationId", org}});
    EXPECT_EQ(foreignGame.status, 400);
    const auto unknownKind = http.sendJson("POST", "/functions/v1/push-notifications",
                                           BackendJson{{"type", "broadcast"}, {"organizationId", org}});
    EXPECT_EQ(unknownKind.status, 400);

    // The TranscriptionRetryEnqueue case relies on this failure to get its retry queued.
    const auto transcribe =
        http.sendJson("POST", "/functions/v1/transcribe-audio",
                      BackendJson{{"storagePath", "game_logs/x/y.m4a"}, {"bucket", "audio"}, {"language", "de"}});
    EXPECT_EQ(transcribe.status, 503);
    EXPECT_EQ(transcribe.json().value("error", ""), "transcription is not available on the local backend");
}

} // namespace
} // namespace quorvel::test
