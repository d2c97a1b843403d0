#include "models/game_todo.h"

#include "model_row_checks.h"

#include "utils/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The round trip compares against this row, so the keys stand in the order of writing and the
// stamps carry the .000Z fraction that the writer produces.
Json todoRow() {
    Json row = Json::object();
    row["id"] = "t1";
    row["game_id"] = "g1";
    row["text"] = "Fluchtwege prüfen";
    row["done"] = false;
    row["created_at"] = "2024-08-17T10:00:00.000Z";
    row["updated_at"] = "2024-08-17T10:05:00.000Z";
    row["assigned_member_id"] = "A";
    row["created_by_member_id"] = "B";
    // True and the revision of 2 below differ from the defaults false and 0, so a reader that
    // skipped either key would be noticed.
    row["is_private"] = true;
    row["assignment_revision"] = 2;
    return row;
}

// An empty optional means nobody. Text, stamps and revision keep their initial values, as the
// rights tests do not look at them.
GameTodo todo(const char *id, std::optional<QString> assignee, std::optional<QString> creator, bool isPrivate) {
    GameTodo t;
    t.id = QString::fromLatin1(id);
    t.gameId = QStringLiteral("g1");
    t.assignedMemberId = std::move(assignee);
    t.createdByMemberId = std::move(creator);
    t.isPrivate = isPrivate;
    return t;
}

// Keeps the order of the list, so comparing the result also checks that filtering does not reorder
// tasks.
QStringList idsOf(const QList<GameTodo> &todos) {
    QStringList ids;
    for (const auto &t : todos) {
        ids << t.id;
    }
    return ids;
}

TEST(GameTodoTest, RoundTripInColumnOrder) {
    test::expectRoundTripInColumnOrder<GameTodo>(todoRow());

    // The four keys that have to be present. The stamp has no fraction here, which reading
    // accepts.
    Json minimal{{"id", "t1"}, {"game_id", "g1"}, {"text", "x"}, {"created_at", "2024-08-17T10:00:00Z"}};
    const Json written = GameTodo::fromJson(minimal).toJson();
    EXPECT_EQ(written.size(), 10u);
    EXPECT_EQ(written["done"], false);
    EXPECT_TRUE(written["updated_at"].is_null());
    EXPECT_TRUE(written["assigned_member_id"].is_null());
    EXPECT_EQ(written["is_private"], false);
    EXPECT_EQ(written["assignment_revision"], 0);
}

// These forms are accepted and normalised, where ReadErrors lists the ones that are refused.
TEST(GameTodoTest, LenientFieldForms) {
    struct Case {
        const char *key;
        Json value;
        std::function<void(const GameTodo &)> check;
    };
    // Member ids are trimmed, blank ones become empty, and the number 42 becomes the text "42". A
    // revision of 3.7 is cut to 3. The two flags differ: is_private takes 1 as true and quietly
    // reads "true" as false, while done takes booleans or null and refuses a 1.
    const std::vector<Case> cases = {
        {"assigned_member_id", Json("   "), [](const GameTodo &t) { EXPECT_FALSE(t.assignedMemberId); }},
        {"assigned_member_id", Json(" A "), [](const GameTodo &t) { EXPECT_EQ(t.assignedMemberId, "A"); }},
        {"assigned_member_id", Json(42), [](const GameTodo &t) { EXPECT_EQ(t.assignedMemberId, "42"); }},
        {"created_by_member_id", Json(""), [](const GameTodo &t) { EXPECT_FALSE(t.createdByMemberId); }},
        {"assignment_revision", Json(3.7), [](const GameTodo &t) { EXPECT_EQ(t.assignmentRevision, 3); }},
        {"assignment_revision", Json(nullptr), [](const GameTodo &t) { EXPECT_EQ(t.assignmentRevision, 0); }},
        {"is_private", Json(1), [](const GameTodo &t) { EXPECT_TRUE(t.isPrivate); }},
        {"is_private", Json("true"), [](const GameTodo &t) { EXPECT_FALSE(t.isPrivate); }},
        {"done", Json(nullptr), [](const GameTodo &t) { EXPECT_FALSE(t.done); }},
        {"done", Json(true), [](const GameTodo &t) { EXPECT_TRUE(t.done); }},
    };
    for (const auto &c : cases) {
        Json row = todoRow();
        row[c.key] = c.value;
        // The expectations sit in lambdas, so a failure would point at the lambda alone. The trace
        // adds the key and the value.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        c.check(GameTodo::fromJson(row));
    }
}

// The flag is true for text that is not a date and false for missing keys and wrong types.
// updated_at may be absent, but a value that is present and unreadable is still refused.
TEST(GameTodoTest, ReadErrors) {
    struct Case {
        const char *key;
        Json value;
        bool formatError;
    };
    // Marks a key to be removed from the row, as opposed to one set to null.
    const Json missing(Json::value_t::discarded);
    for (const auto &c : std::vector<Case>{{"id", missing, false},
                                           {"game_id", Json(1), false},
                                           {"text", missing, false},
                                           {"created_at", missing, false},
                                           {"done", Json(1), false},
                                           {"done", Json("false"), false},
                                           {"assignment_revision", Json("3"), false},
                                           {"created_at", Json("nie"), true},
                                           {"updated_at", Json("nie"), true},
                                           {"updated_at", Json(5), false}}) {
        test::expectReadRefused(GameTodo::fromJson, test::withValueOrMissing(todoRow(), c.key, c.value), c.formatError,
                                c.key);
    }
}

TEST(GameTodoTest, CopyWithAndClearingTheAssignee) {
    const GameTodo t = GameTodo::fromJson(todoRow());
    EXPECT_EQ(t.copyWith({}), t);
    const Timestamp now = Timestamp::parse(u"2024-08-17T11:00:00Z");
    // Fields that are not named keep their value, which the check on the assignee below confirms.
    const GameTodo done = t.copyWith({.done = true, .updatedAt = now, .text = QStringLiteral("Erledigt")});
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.updatedAt, now);
    EXPECT_EQ(done.text, QStringLiteral("Erledigt"));
    EXPECT_EQ(done.assignedMemberId, QStringLiteral("A"));

    // False counts as a given value and replaces the stored true; it is not taken as not given.
    const GameTodo reassigned = t.copyWith({.assignedMemberId = QStringLiteral("C"), .isPrivate = false});
    EXPECT_EQ(reassigned.assignedMemberId, QStringLiteral("C"));
    EXPECT_FALSE(reassigned.isPrivate);

    // An empty assignee in the changes would mean keep, so removing one needs its own flag. If
    // both are given, the flag wins over the new member.
    const GameTodo cleared = t.copyWith({.assignedMemberId = QStringLiteral("C"), .clearAssignedMember = true});
    EXPECT_FALSE(cleared.assignedMemberId);
    // Clearing touches the assignee alone; in particular copyWith does not raise the revision by
    // itself.
    EXPECT_EQ(cleared.createdByMemberId, t.createdByMemberId);
    EXPECT_EQ(cleared.assignmentRevision, t.assignmentRevision);
    EXPECT_EQ(cleared.createdAt, t.createdAt);
}

TEST(GameTodoTest, MemberTestsTrimAndRejectEmptyIds) {
    const GameTodo t = todo("t", QStringLiteral("A"), QStringLiteral("B"), true);
    // The id that is passed in is trimmed before it is compared.
    EXPECT_TRUE(t.isAssignedTo(QStringLiteral(" A ")));
    EXPECT_FALSE(t.isAssignedTo(QStringLiteral("B")));
    EXPECT_TRUE(t.isCreatedBy(QStringLiteral("B")));
    const GameTodo unassigned = todo("u", std::nullopt, std::nullopt, false);
    // Null, empty and blank ids must match nobody. Were an empty id taken as equal to a missing
    // assignee, a caller without a member would count as assigned to every open task.
    for (const QString &empty : {QString(), QStringLiteral(""), QStringLiteral("  ")}) {
        EXPECT_FALSE(unassigned.isAssignedTo(empty));
        EXPECT_FALSE(unassigned.isCreatedBy(empty));
        EXPECT_FALSE(t.isAssignedTo(empty));
    }
}

// Private task of A created by B; public task of nobody created by B.
TEST(GameTodoTest, AccessMatrix) {
    const GameTodo privateTask = todo("p", QStringLiteral("A"), QStringLiteral("B"), true);
    const GameTodo publicTask = todo("q", std::nullopt, QStringLiteral("B"), false);
    struct Case {
        std::string name;
        // Points at one of the two tasks above, which outlive the table.
        const GameTodo *task;
        QString member;
        bool canEditTodos;
        bool canCompleteTodos;
        bool isAdmin;
        GameTodoActionState expected;
    };
    // Being assigned is enough to tick off a task, with no rights at all. Otherwise the matching
    // right is needed, and on a private task the member must also be its creator or an
    // administrator. Administration opens private tasks but replaces no right: C as administrator
    // without rights gets nothing. Editing and deleting go together in all rows.
    const std::vector<Case> cases = {
        {"assignee without rights may only tick off", &privateTask, "A", false, false, false, {true, false, false}},
        {"assignee with edit rights cannot reach a private task",
         &privateTask,
         "A",
         true,
         false,
         false,
         {true, false, false}},
        {"private creator with edit rights", &privateTask, "B", true, true, false, {true, true, true}},
        {"private creator without rights", &privateTask, "B", false, false, false, {false, false, false}},
        {"other editor cannot reach a private task", &privateTask, "C", true, true, false, {false, false, false}},
        {"administrator reaches a private task", &privateTask, "C", true, true, true, {true, true, true}},
        {"administrator without task rights", &privateTask, "C", false, false, true, {false, false, false}},
        {"public task, complete right only", &publicTask, "C", false, true, false, {true, false, false}},
        {"public task, edit right only", &publicTask, "C", true, false, false, {false, true, true}},
        {"public task, no rights", &publicTask, "C", false, false, false, {false, false, false}},
        {"empty member id gains nothing from an empty assignee",
         &publicTask,
         "",
         false,
         false,
         false,
         {false, false, false}},
    };
    for (const auto &c : cases) {
        const auto state = resolveGameTodoActionState(c.canEditTodos, c.canCompleteTodos, c.isAdmin, c.member, *c.task);
        // The three answers are compared one by one, so a failure shows which of them is wrong for
        // the named case.
        EXPECT_EQ(state.canToggleDone, c.expected.canToggleDone) << c.name;
        EXPECT_EQ(state.canEdit, c.expected.canEdit) << c.name;
        EXPECT_EQ(state.canDelete, c.expected.canDelete) << c.name;
    }
}

TEST(GameTodoTest, VisibleAndDeletableLists) {
    // Task 5 is like task 2, a public task created by C. Task 3 differs from them by the private
    // mark alone, which is what separates the results below.
    const QList<GameTodo> todos = {
        todo("1", QStringLiteral("A"), QStringLiteral("B"), true),  // private, A's
        todo("2", std::nullopt, QStringLiteral("C"), false),        // public
        todo("3", std::nullopt, QStringLiteral("C"), true),         // private, created by C
        todo("4", QStringLiteral("C"), QStringLiteral("B"), false), // public, assigned to C
        todo("5", std::nullopt, QStringLiteral("C"), false),        // public but created by C, not private
    };
    // With the flag set the whole list is visible, including task 1, which is private and has no
    // link to C.
    EXPECT_EQ(idsOf(visibleGameTodosForMember(true, QStringLiteral("C"), todos)),
              QStringList({"1", "2", "3", "4", "5"}));
    // Without the flag a member sees tasks assigned to them and private ones they created. C gets
    // 4 and 3, but not 2 and 5: having created a public task is not enough.
    EXPECT_EQ(idsOf(visibleGameTodosForMember(false, QStringLiteral("C"), todos)), QStringList({"3", "4"}));
    EXPECT_EQ(idsOf(visibleGameTodosForMember(false, QStringLiteral("A"), todos)), QStringList({"1"}));
    // A null member sees nothing, although three of the tasks have no assignee that it could be
    // mistaken for.
    EXPECT_TRUE(visibleGameTodosForMember(false, QString(), todos).isEmpty());

    // Task 1 is left out because it is private and C did not create it. With the second flag set,
    // as in the next check, it is included.
    EXPECT_EQ(idsOf(deletableGameTodosForMember(true, false, QStringLiteral("C"), todos)),
              QStringList({"2", "3", "4", "5"}));
    EXPECT_EQ(idsOf(deletableGameTodosForMember(true, true, QStringLiteral("C"), todos)),
              QStringList({"1", "2", "3", "4", "5"}));
    // Being assigned gives no right to delete.
    EXPECT_TRUE(deletableGameTodosForMember(false, false, QStringLiteral("A"), todos).isEmpty());
}

// An open editor is closed when its task has gone from the list or the member can no longer edit
// it. A blank id has no stored task behind it, so the editor stays open.
TEST(GameTodoTest, EditorDismissal) {
    const QList<GameTodo> todos = {todo("1", QStringLiteral("A"), QStringLiteral("B"), true),
                                   todo("2", std::nullopt, QStringLiteral("B"), false)};
    struct Case {
        std::string name;
        QString editedId;
        bool canEditTodos;
        bool isAdmin;
        QString member;
        bool expected;
    };
    // Rights do not help once the task is gone: id 9 is closed even for an administrator. Task 1
    // is closed for A, since being assigned allows ticking off but not editing. The last row
    // proves the trimming: compared as it stands, " 2 " would match no task and count as vanished.
    for (const auto &c : std::vector<Case>{
             {"empty id is never dismissed", "  ", false, false, "C", false},
             {"null id is never dismissed", QString(), false, false, "C", false},
             {"vanished task, even for an administrator", "9", true, true, "C", true},
             {"editable public task stays", "2", true, false, "C", false},
             {"edit right lost", "2", false, false, "C", true},
             {"private task out of reach", "1", true, false, "C", true},
             {"assignee without edit right", "1", false, false, "A", true},
             {"trimmed id matches", " 2 ", true, false, "C", false},
         }) {
        EXPECT_EQ(shouldDismissGameTodoEditorForSnapshot(c.editedId, c.canEditTodos, c.isAdmin, c.member, todos),
                  c.expected)
            << c.name;
    }
}

// The null account type and the guest mark given as a number are there for ReadsDefaultsAndNames,
// which expects "club" and true from them.
Json assigneeRow(const char *id, const char *lastName) {
    return Json{{"id", id},
                {"organization_id", "o1"},
                {"member_number", "M-17"},
                {"first_name", "Eva"},
                {"last_name", lastName},
                {"account_type", nullptr},
                {"is_guest", 1}};
}

TEST(GameTodoAssigneeTest, ReadsDefaultsAndNames) {
    const GameTodoAssignee a = GameTodoAssignee::fromJson(assigneeRow("m1", "Berg"));
    EXPECT_EQ(a.accountType, QStringLiteral("club"));
    EXPECT_TRUE(a.isGuest);
    EXPECT_EQ(a.fullName(), QStringLiteral("Eva Berg"));
    // The search text is in lower case and holds the full name followed by the member number, so a
    // search term has to be in lower case as well.
    EXPECT_EQ(a.searchableText(), QStringLiteral("eva berg m-17"));

    const GameTodoAssignee bare = GameTodoAssignee::fromJson(Json{{"id", "m2"}, {"organization_id", "o1"}});
    EXPECT_EQ(bare.memberNumber, QStringLiteral(""));
    // Qt treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart. This check requires an empty string that is not null.
    EXPECT_FALSE(bare.memberNumber.isNull());
    // With both names missing the result is empty, without the blank that would otherwise join
    // them.
    EXPECT_EQ(bare.fullName(), QStringLiteral(""));
    EXPECT_FALSE(bare.isGuest);

    test::expectEachKeyRequired<GameTodoAssignee>(assigneeRow("m1", "Berg"), {"id", "organization_id"});
    test::expectEachKeyTyped<GameTodoAssignee>(assigneeRow("m1", "Berg"),
                                               {"member_number", "first_name", "last_name", "account_type"}, 5);
}

TEST(GameTodoAssigneeTest, SnapshotEquality) {
    const auto a = GameTodoAssignee::fromJson(assigneeRow("m1", "Berg"));
    const auto b = GameTodoAssignee::fromJson(assigneeRow("m2", "Kahn"));
    // Has the same id as b but another last name, so it stands for a member whose data changed
    // between two snapshots.
    const auto renamed = GameTodoAssignee::fromJson(assigneeRow("m2", "Kühn"));
    const auto c = GameTodoAssignee::fromJson(assigneeRow("m3", "Lenz"));
    // Entries are matched by id, so the order of the lists does not matter.
    EXPECT_TRUE(gameTodoAssigneeSnapshotsEqual({a, b}, {b, a}));
    EXPECT_TRUE(gameTodoAssigneeSnapshotsEqual({}, {}));
    // The ids agree here and the last name differs, so comparing ids alone would not be enough.
    // The next check has equal sizes but a different id, and the one after it a missing entry.
    EXPECT_FALSE(gameTodoAssigneeSnapshotsEqual({a, b}, {a, renamed}));
    EXPECT_FALSE(gameTodoAssigneeSnapshotsEqual({a, b}, {a, c}));
    EXPECT_FALSE(gameTodoAssigneeSnapshotsEqual({a, b}, {a}));
    // Of several entries with one id the last counts.
    EXPECT_TRUE(gameTodoAssigneeSnapshotsEqual({a, renamed, b}, {b, a}));
    // The same three entries in another order: now the renamed one comes last for m2 and is the
    // one compared with b, so the snapshots differ. In the check before, b came last and three
    // entries were equal to two, so list lengths cannot simply be compared.
    EXPECT_FALSE(gameTodoAssigneeSnapshotsEqual({a, b, renamed}, {b, a}));
}

} // namespace
} // namespace quorvel
