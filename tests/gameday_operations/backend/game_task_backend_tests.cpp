/*
 * Checks the to-do, unit and check-in operations of a game against a backend, seen by a lead with
 * full rights and a steward who may only look. Writes to tasks and units go through the mutation
 * objects, reads and deletes through the task objects, and each pair sits on the gateway of one
 * signed-in actor. Some refusals arrive as an error code from the backend, while others are silent
 * filters that the operation turns into an exception. Deleted rows often remain with
 * sync_deleted_at set, so the direct queries tell live rows from tombstones.
 */
#include "gameday_backend_fixture.h"

#include "platform/preferences_store.h"
#include "services/supabase/game_task_operations.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "support/raised_by.h"

#include <QTemporaryDir>
#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Pairs one reading and one writing object with each actor. The two task objects share a single
// preferences store.
class GameTaskBackendTest : public GamedayBackendTest {
protected:
    void SetUp() override {
        GamedayBackendTest::SetUp();
        prefs = std::make_unique<PreferencesStore>(dir.filePath("prefs.json"));
        leadTasks = std::make_unique<GameTaskOperations>(*lead.gateway, *prefs);
        stewardTasks = std::make_unique<GameTaskOperations>(*steward.gateway, *prefs);
        leadMutations = std::make_unique<GamedayMutationOperations>(*lead.gateway);
        stewardMutations = std::make_unique<GamedayMutationOperations>(*steward.gateway);
    }
    // Fills the struct by position, so the order must follow its declaration; text and id are both
    // strings, and swapping them would still compile. Each call draws a fresh id with newId(), so
    // two calls with equal arguments are two separate mutations. To play a resend, keep the
    // returned struct and pass it twice.
    GamedayMutationOperations::TodoUpsert todo(QString id, QString text, std::optional<QString> assignee = {},
                                               std::optional<qint64> revision = {}, bool done = false) const {
        return {assignee, done, revision, q(game), false, newId(), text, id};
    }
    // Inserts straight into the table, so a test can have units without needing any right to
    // create them, and returns the new id as text.
    std::string unit(const std::string &name) {
        return one("INSERT INTO public.units (organization_id, name, icon) VALUES ($1, $2, 'shield') RETURNING id",
                   {org, name});
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the task
    // objects go first, then the store, and the directory with its file last.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<GameTaskOperations> leadTasks;
    std::unique_ptr<GameTaskOperations> stewardTasks;
    std::unique_ptr<GamedayMutationOperations> leadMutations;
    std::unique_ptr<GamedayMutationOperations> stewardMutations;
};

} // namespace

TEST_F(GameTaskBackendTest, TodoUpsertCreatesChangesAndGuardsTheAssignment) {
    const QString id = newId();
    // Kept in a variable because the resend below has to carry the very same ids.
    auto create = todo(id, "Ordner briefen");
    const auto created = runTask(leadMutations->applyGameTodoUpsertMutation(create));
    EXPECT_EQ(created.createdByMemberId, q(leadMember.memberId));
    EXPECT_EQ(created.assignmentRevision, 0);
    // The resent creation answers the same task and creates nothing more.
    EXPECT_EQ(runTask(leadMutations->applyGameTodoUpsertMutation(create)), created);
    EXPECT_EQ(count("SELECT count(*) FROM public.game_todos WHERE game_id = $1", {game}), 1);

    // Passes the revision the caller saw, 0, which matches the stored one. Changing the assignee
    // then raises it to 1, and that makes the next call with 0 stale.
    const auto assigned =
        runTask(leadMutations->applyGameTodoUpsertMutation(todo(id, "Ordner briefen", q(stewardMember.memberId), 0)));
    EXPECT_EQ(assigned.assignedMemberId, q(stewardMember.memberId));
    EXPECT_EQ(assigned.assignmentRevision, 1);
    // A device that still saw revision 0 is refused.
    EXPECT_EQ(codeOf(leadMutations->applyGameTodoUpsertMutation(todo(id, "Ordner briefen", std::nullopt, 0))), "40001");
    // The assignee may tick it off without task rights, but not rename it or create tasks.
    const auto ticked = runTask(
        stewardMutations->applyGameTodoUpsertMutation(todo(id, "Ordner briefen", q(stewardMember.memberId), 1, true)));
    // The steward's call repeated the text, the assignee and the current revision 1 and changed
    // only the done flag. The refused call that follows differs from it in the text alone.
    EXPECT_TRUE(ticked.done);
    EXPECT_EQ(codeOf(stewardMutations->applyGameTodoUpsertMutation(
                  todo(id, "Umbenannt", q(stewardMember.memberId), 1, true))),
              "42501");
    EXPECT_EQ(codeOf(stewardMutations->applyGameTodoUpsertMutation(todo(newId(), "Neu"))), "42501");
    // Reads the row itself to show that the refused rename left nothing behind.
    EXPECT_EQ(one("SELECT text FROM public.game_todos WHERE id = $1", {id.toStdString()}), "Ordner briefen");
}

TEST_F(GameTaskBackendTest, TodoReadsAndDeletesFollowTheRights) {
    // These two tasks have no assignee, so they are the ones the steward must not get to see.
    for (const char *text : {"b", "A"}) {
        runTask(leadMutations->applyGameTodoUpsertMutation(todo(newId(), text)));
    }
    const QString doneId = newId();
    // A task can be created already assigned and done; no revision is passed, as there is no
    // earlier state to compare with.
    runTask(
        leadMutations->applyGameTodoUpsertMutation(todo(doneId, "c", q(stewardMember.memberId), std::nullopt, true)));
    // Without a task right the steward reads the task given to it, and no other.
    QStringList texts;
    for (const auto &t : runTask(stewardTasks->getGameTodos(q(game)))) {
        texts << t.text;
    }
    EXPECT_EQ(texts, (QStringList{"c"}));
    EXPECT_EQ(runTask(leadTasks->getGameTodos(q(game))).size(), 3);

    // The steward's delete is filtered by the backend; the re-read reports it.
    const auto e = raisedBy<supabase::BackendException>(stewardTasks->deleteGameTodo(doneId));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), "42501");
    EXPECT_EQ(e->message(), "Delete game todo was not applied completely");
    // Still 3: the steward could read the task it was given but could not remove it.
    EXPECT_EQ(runTask(leadTasks->getGameTodos(q(game))).size(), 3);

    runTask(leadTasks->deleteGameTodo(doneId));
    EXPECT_EQ(runTask(leadTasks->getGameTodos(q(game))).size(), 2);
    // Deleted rows stay as tombstones for the mirror.
    EXPECT_EQ(one("SELECT sync_deleted_at IS NOT NULL FROM public.game_todos WHERE id = $1", {doneId.toStdString()}),
              "t");
    // Two live tasks are left at this point, so the clear has rows to remove.
    runTask(leadTasks->clearGameTodos(q(game)));
    EXPECT_TRUE(runTask(leadTasks->getGameTodos(q(game))).isEmpty());
}

TEST_F(GameTaskBackendTest, PrivateTodosAreSeenByCreatorAndAssigneeOnly) {
    // The helper may manage tasks but is no administrator, which makes it an ordinary creator of a
    // private task.
    const auto thirdRole = seed.role(org, "Helper", {"gameday_todos"});
    const auto helperMember = seed.member(org, "12-3", {thirdRole}, "Hanna", "Helper");
    auto helper = signIn(helperMember);
    GamedayMutationOperations helperMutations(*helper.gateway);
    GameTaskOperations helperTasks(*helper.gateway, *prefs);
    auto secret = todo(newId(), "Geheim");
    secret.isPrivate = true;
    runTask(helperMutations.applyGameTodoUpsertMutation(secret));
    EXPECT_EQ(runTask(helperTasks.getGameTodos(q(game))).size(), 1);
    // The steward is neither creator nor assignee and gets an empty list rather than an error.
    EXPECT_TRUE(runTask(stewardTasks->getGameTodos(q(game))).isEmpty());
    EXPECT_EQ(runTask(leadTasks->getGameTodos(q(game))).size(), 1); // administrators see everything
}

TEST_F(GameTaskBackendTest, AssigneesAreTheClubsMembersByName) {
    // Both names read "anna berg" once case is ignored, so the member number decides: 12-3 comes
    // before 12-4 although it was inserted second.
    seed.member(org, "12-4", {}, "anna", "Berg");
    seed.member(org, "12-3", {}, "Anna", "berg");
    const auto otherOrg = seed.organization("SV Other", "34");
    // By first or last name this member would sort to the front, so a list that let in other clubs
    // would fail the comparison below.
    seed.member(otherOrg, "34-1", {}, "Aaron", "Außen");
    const auto list = runTask(stewardTasks->getGameTodoAssignees(q(game)));
    QStringList numbers;
    for (const auto &a : list) {
        numbers << a.memberNumber;
    }
    EXPECT_EQ(numbers, (QStringList{"12-3", "12-4", "12-1", "12-2"}));

    const auto outsider = seed.member(otherOrg, "34-2");
    auto stranger = signIn(outsider);
    GameTaskOperations strangerTasks(*stranger.gateway, *prefs);
    // A member of another club gets the error code 42501, not an empty list.
    EXPECT_EQ(codeOf(strangerTasks.getGameTodoAssignees(q(game))), "42501");
}

TEST_F(GameTaskBackendTest, UnitsAreOrderedByTheLayoutThenByNameIgnoringCase) {
    // The names mix cases on purpose. A plain byte order would give Alpha, Nord, Süd, bravo, zulu,
    // while the test expects bravo to follow Alpha directly.
    const auto zulu = unit("zulu");
    const auto alpha = unit("Alpha");
    const auto bravo = unit("bravo");
    const auto north = unit("Nord");
    const auto south = unit("Süd");
    Json assignments = Json::array();
    // The order in this list matters later: index 0 is zulu and index 3 is Nord.
    for (const auto &u : {zulu, alpha, bravo, north, south}) {
        assignments.push_back({{"id", newId()},
                               {"game_id", game},
                               {"unit_id", u},
                               {"responsible", "Chef"},
                               {"phone_number", nullptr},
                               {"created_at", "2026-08-01T10:00:00Z"},
                               {"layout_id", nullptr},
                               {"position", nullptr}});
    }
    EXPECT_EQ(codeOf(stewardMutations->applyGameUnitAssignmentMutation(assignments, q(game), newId())), "42501");
    // The same id is sent twice below, and the live count must stay at 5 and not grow to 10.
    const QString assignment = newId();
    runTask(leadMutations->applyGameUnitAssignmentMutation(assignments, q(game), assignment));
    runTask(leadMutations->applyGameUnitAssignmentMutation(assignments, q(game), assignment));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_units WHERE game_id = $1 AND sync_deleted_at IS NULL", {game}),
              5);

    // Builds one layout entry; positions may have gaps, as only their order counts.
    const auto layoutRow = [&](const std::string &u, int position) {
        return Json{{"id", newId()},
                    {"game_id", game},
                    {"unit_id", u},
                    {"position", position},
                    {"created_at", "2026-08-01T10:00:00Z"},
                    {"updated_at", "2026-08-01T10:00:00Z"}};
    };
    runTask(
        leadMutations->saveGameUnitLayout(q(game), Json::array({layoutRow(south, 5), layoutRow(north, 2)}), newId()));
    // The steward may not assign units, as shown above, but may read them.
    const auto units = runTask(stewardTasks->getGameUnits(q(game)));
    QStringList names;
    for (const auto &u : units) {
        names << (u.unit ? u.unit->name : QStringLiteral("?"));
    }
    // Nord has position 2 and Süd 5, although Süd was sent first. The three units without a
    // position follow by name.
    EXPECT_EQ(names, (QStringList{"Nord", "Süd", "Alpha", "bravo", "zulu"}));

    // A new layout replaces the old one; a shorter assignment list removes the others.
    runTask(leadMutations->saveGameUnitLayout(q(game), Json::array({layoutRow(zulu, 0)}), newId()));
    // Sends only zulu and Nord, so the other three units drop out. By name Nord would lead; zulu
    // comes first because the new layout places it at 0.
    runTask(leadMutations->applyGameUnitAssignmentMutation(Json::array({assignments[0], assignments[3]}), q(game),
                                                           newId()));
    names.clear();
    for (const auto &u : runTask(leadTasks->getGameUnits(q(game)))) {
        names << u.unit->name;
    }
    EXPECT_EQ(names, (QStringList{"zulu", "Nord"}));
}

TEST_F(GameTaskBackendTest, CheckinResetNeedsTheStadiumRight) {
    const auto position = one("INSERT INTO public.stadium_locations (organization_id, name) VALUES ($1, 'Block A') "
                              "RETURNING id",
                              {org});
    // Sets both the flag and a number, so the reset has two values to clear.
    b.sql("INSERT INTO public.position_checkins (game_id, position_id, checked_in, checked_in_at, position_number) "
          "VALUES ($1, $2, true, now(), 4)",
          {game, position});
    b.sql("INSERT INTO public.position_checkin_logs (game_id, position_id, checked_in) VALUES ($1, $2, true)",
          {game, position});
    // The steward's reset changes nothing in the backend, and the operation reports that as an
    // exception.
    const auto e = raisedBy<supabase::BackendException>(stewardTasks->resetPositionCheckinsForGame(q(game)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Reset position check-ins was not applied completely");
    runTask(leadTasks->resetPositionCheckinsForGame(q(game)));
    // Folds both columns into one text: the row reads "true4" before the reset and "false-" after
    // it, the dash standing for a null number.
    EXPECT_EQ(one("SELECT checked_in::text || coalesce(position_number::text, '-') FROM public.position_checkins "
                  "WHERE game_id = $1",
                  {game}),
              "false-");
    // The history stays as tombstones, which the mirror's deltas read.
    EXPECT_EQ(count("SELECT count(*) FROM public.position_checkin_logs WHERE game_id = $1 AND sync_deleted_at IS NULL",
                    {game}),
              0);
    // The same count without the tombstone filter is still 1, so the log row was marked and not
    // removed.
    EXPECT_EQ(count("SELECT count(*) FROM public.position_checkin_logs WHERE game_id = $1", {game}), 1);
}

// A clear queued offline carries when the user cleared: sent later, it removes what had occurred
// by then and leaves a colleague's entry written after it.
TEST_F(GameTaskBackendTest, AClearSentLaterKeepsTheEntriesWrittenAfterIt) {
    const auto position = one("INSERT INTO public.stadium_locations (organization_id, name) VALUES ($1, 'Block B') "
                              "RETURNING id",
                              {org});
    // The checked_in value doubles as a label: true is the entry from before the clear, false the
    // one from after it.
    b.sql("INSERT INTO public.position_checkin_logs (game_id, position_id, checked_in, occurred_at) "
          "VALUES ($1, $2, true, now() - interval '10 minutes')",
          {game, position});
    // Takes the cut-off from the database clock, like the entries, so a differing clock on the
    // test machine cannot move it past one of them. The conversion to UTC is needed because the
    // format appends a literal Z.
    const QString clearedAt = QString::fromStdString(one("SELECT to_char(now() AT TIME ZONE 'UTC' - interval "
                                                         "'5 minutes', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"));
    b.sql("INSERT INTO public.position_checkin_logs (game_id, position_id, checked_in, occurred_at) "
          "VALUES ($1, $2, false, now() - interval '1 minute')",
          {game, position});

    runTask(leadTasks->clearPositionCheckinLogsForGame(q(game), nullptr, clearedAt));
    // The entry from 10 minutes ago lies before the cut-off at 5 minutes and goes; the one from 1
    // minute ago stays, leaving "false".
    EXPECT_EQ(one("SELECT string_agg(checked_in::text, ',') FROM public.position_checkin_logs "
                  "WHERE game_id = $1 AND sync_deleted_at IS NULL",
                  {game}),
              "false")
        << "only the entry from before the clear is gone";

    // Without a cut-off (an operation queued by an earlier version) the whole history goes.
    runTask(leadTasks->clearPositionCheckinLogsForGame(q(game)));
    EXPECT_EQ(count("SELECT count(*) FROM public.position_checkin_logs WHERE game_id = $1 AND sync_deleted_at IS NULL",
                    {game}),
              0);
}
