// Game tasks against the local backend: a task reassigned twice while nothing is sent reaches the
// backend with the last assignee once the outbox runs, without a conflict; "my tasks" reads the
// member's assigned tasks with their games, and a member of another club reads none of them.

#include "../../sync/sync_fixture.h"

#include "services/outbox/offline_conflict_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/gameday_todos_wiring.h"
#include "startup/my_tasks_wiring.h"

namespace quorvel::test {
namespace {

class TasksBackend : public SyncFixture {
protected:
    std::string insertTask(const std::string &text, const std::optional<std::string> &assignee = std::nullopt) {
        const std::string id = newId().toStdString();
        b.sql("INSERT INTO public.game_todos (id, game_id, text, assigned_member_id) VALUES ($1, $2, $3, $4)",
              {id, game, text, assignee});
        return id;
    }
};

TEST_F(TasksBackend, ATaskReassignedTwiceBeforeSendingArrivesWithoutAConflict) {
    const std::string todo = insertTask("Ordner an Block C", memberA.memberId);
    AppGameTodoEnvironment tasks(*services, services->backendServices());

    // The game's tasks reach the local store through the local-first read's refresh.
    std::vector<GameTodo> fresh;
    std::function<void(const GameTodoEnvironment::Todos &)> onFresh = [&](const GameTodoEnvironment::Todos &list) {
        fresh = list;
    };
    runTask(tasks.getGameTodosLocalFirst(q(game), onFresh));
    ASSERT_TRUE(pollUntil([&] { return fresh.size() == 1; })) << "no fresh list";
    const GameTodo stored = fresh.front();
    EXPECT_EQ(stored.assignedMemberId, q(memberA.memberId));

    // Offline: no write wakes a sender, so both changes wait in the outbox, each expecting the
    // revision it saw.
    services->setOfflineWriteWake(nullptr);
    TodoUpdateOptions toB;
    toB.assignedMemberId = q(memberB.memberId);
    toB.updateAssignment = true;
    const GameTodo first = runTask(tasks.updateTodo(q(org), stored, toB));
    TodoUpdateOptions back;
    back.assignedMemberId = q(memberA.memberId);
    back.updateAssignment = true;
    back.text = QStringLiteral("Ordner an Block D");
    runTask(tasks.updateTodo(q(org), first, back));
    EXPECT_EQ(queued().size(), 2u);

    // Reconnected: the outbox drains.
    services->setOfflineWriteWake(&services->backendServices().syncWorker());
    runTask(services->backendServices().syncWorker().processNow());
    ASSERT_TRUE(runTask(services->backendServices().syncWorker().drainUntilIdle(std::chrono::seconds(30))));
    EXPECT_TRUE(queued().empty()) << (queued().empty() ? std::string() : queued().begin()->second.dump());
    const QString viewer = services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
    EXPECT_TRUE(runTask(services->backendServices().offlineConflicts().openForGame(q(game), q(org), viewer)).empty());
    const auto row = b.sql("SELECT assigned_member_id::text, assignment_revision::text, text FROM public.game_todos "
                           "WHERE id = $1",
                           {todo});
    EXPECT_EQ(row[0][0], memberA.memberId);
    EXPECT_EQ(row[0][1], "2");
    EXPECT_EQ(row[0][2], "Ordner an Block D");
}

TEST_F(TasksBackend, MyTasksReadsTheMembersTasksWithTheirGamesAndAnotherClubReadsNone) {
    const std::string mine = insertTask("Kasse besetzen", memberA.memberId);
    insertTask("Fremde Aufgabe", memberB.memberId);
    AppMyTasksEnvironment myTasks(*services, services->backendServices());
    const Json rows = runTask(myTasks.readAssignedTasks(q(memberA.memberId)));
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0].value("id", std::string()), mine);
    EXPECT_EQ(rows[0]["games"].value("home_team", std::string()), "FC Home");

    // A member of another club asks for member A's tasks.
    const std::string otherOrg = seed.organization("SV Fremd", "62");
    const auto otherRole = seed.role(otherOrg, "Admin", {"admin"});
    const SeededMember stranger = seed.member(otherOrg, "62-1", {otherRole}, "Fritz", "Fremd");
    runTask(services->accounts().auth().logout());
    signIn(stranger);
    const Json foreign = runTask(myTasks.readAssignedTasks(q(memberA.memberId)));
    EXPECT_TRUE(foreign.is_array() && foreign.empty()) << foreign.dump();
}

} // namespace
} // namespace quorvel::test
