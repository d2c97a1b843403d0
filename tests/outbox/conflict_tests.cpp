// Sync conflicts: recording refusals, the open conflicts of a game, the three resolutions and the
// card that offers them.
#include "outbox_fixture.h"

#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/payloads/match_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"
#include "support/typed_payloads.h"
#include "widgets/inline_sync_conflict_card.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace quorvel::test {
namespace {

// Answers a game read from row, or fails it with a refused connection while row is unset. One
// assignment therefore decides whether a test has a reachable server and what that server holds.
class FakeGames final : public ServerGameReader {
public:
    QCoro::Task<Json> readGame(QString gameId) override {
        // The id is noted before the check, so a failed read counts in reads too. Since this is a
        // coroutine, the exception thrown below is kept in the returned task and comes out where
        // the task is awaited.
        reads << gameId;
        if (!row) {
            throw supabase::TransportException::connectionRefused(QStringLiteral("backend"));
        }
        co_return Json(*row);
    }
    // Looked at when a read happens, so a test can set it after SetUp has already built the
    // service.
    std::optional<Json> row;
    QStringList reads;
};

// Puts a conflict service on top of the fixture's database and queue. A test takes an operation
// from its refusal to a resolution and then looks at both rows: the operation in the outbox and
// its conflict.
class ConflictTest : public OutboxTest {
protected:
    void SetUp() override {
        OutboxTest::SetUp();
        // Dereferences localDb and queue, so the fixture's own SetUp has to run first.
        conflicts = std::make_unique<OfflineConflictService>(*localDb, *queue, games);
    }

    // A queued operation the backend refused with code. Stored as given: refusals of older
    // versions' rows are recorded as well.
    QString refused(const QString &type, const Json &payload, const QString &code) {
        // The order counts: the operation is stored, the final true of markFailure turns it into a
        // dead letter, and stored(id) then reads that row back for recordRefusal. The second added
        // at the end gives successive refusals different times, so a test can expect them in the
        // order they were recorded.
        const QString id = runTask(storeForeignOperation(*localDb, db(), type, payload, *viewer, now()));
        runTask(queue->markFailure(id, code + QStringLiteral(": refused"), true));
        runTask(conflicts->recordRefusal(*stored(id), BackendRefusal{code, QStringLiteral("refused")}));
        clock.advance(std::chrono::seconds(1));
        return id;
    }

    // A conflict has the id of its operation, so what refused() returned finds both rows. The
    // conflict row outlives the operation, which lets tests look it up after the operation is
    // gone.
    OfflineConflict conflictOf(const QString &id) {
        return OfflineConflict::fromRow(
            sql(QStringLiteral("SELECT * FROM offline_conflicts WHERE id = ?"), Json::array({id.toStdString()})).at(0));
    }

    // Declared before the service that reads through it: members are destroyed in reverse order,
    // so the service goes first.
    FakeGames games;
    std::unique_ptr<OfflineConflictService> conflicts;
};

// Four refusals are recorded, and the list for g1 of org must hold two of them. The other two
// differ in the game or in the organization.
TEST_F(ConflictTest, RefusalsAreRecordedFromTheOperationAndListedPerGame) {
    const Json goal = {{"gameId", "g1"}, {"organizationId", "org"}, {"expectedHomeScore", 1}};
    const QString denied = refused(QStringLiteral("recordGoal"), goal, QStringLiteral("42501"));
    // This payload spells its game as game_id, not gameId, and its conflict must still be filed
    // under g1.
    const QString open =
        refused(QStringLiteral("updateGameLog"), Json{{"game_id", "g1"}, {"id", "l1"}, {"organizationId", "org"}},
                QStringLiteral("409"));
    refused(QStringLiteral("updateGame"), Json{{"gameId", "g2"}, {"organizationId", "org"}}, QStringLiteral("40001"));
    // Same game id as the first two but another organization: matching by game id alone would
    // wrongly list this one.
    refused(QStringLiteral("updateGame"), Json{{"gameId", "g1"}, {"organizationId", "other"}}, QStringLiteral("P0001"));

    const SqlRows row =
        sql(QStringLiteral("SELECT * FROM offline_conflicts WHERE id = ?"), Json::array({denied.toStdString()}));
    // Code 42501 gives permission_denied, while the 409 checked below gives open. Both kinds
    // appear in openForGame, so that list is wider than the status open.
    EXPECT_EQ(row[0]["status"], "permission_denied");
    EXPECT_EQ(row[0]["entity_type"], "game");
    EXPECT_EQ(row[0]["entity_id"], "g1");
    EXPECT_EQ(row[0]["viewer_id"], "alice");
    // The payload has no mutationId, and the conflict carries the operation's own id here.
    EXPECT_EQ(row[0]["mutation_id"], denied.toStdString());
    // The refusal was built from a code and a message alone; details and hint are still written,
    // as null. Parsing both stored texts before comparing keeps their spacing out of the test.
    EXPECT_EQ(Json::parse(row[0]["server_json"].get<std::string>()),
              (Json{{"code", "42501"}, {"message", "refused"}, {"details", nullptr}, {"hint", nullptr}}));
    EXPECT_EQ(Json::parse(row[0]["local_json"].get<std::string>()), goal);
    EXPECT_EQ(conflictOf(open).status, QStringLiteral("open"));

    clock.advance(std::chrono::seconds(1));
    std::vector<OfflineConflict> listed =
        runTask(conflicts->openForGame(QStringLiteral("g1"), QStringLiteral("org"), QStringLiteral("alice")));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, denied);
    EXPECT_EQ(listed[1].id, open);
    // Same game and organization, but the operations belong to alice, so another viewer gets an
    // empty list.
    EXPECT_TRUE(
        runTask(conflicts->openForGame(QStringLiteral("g1"), QStringLiteral("org"), QStringLiteral("bob"))).empty());

    // A second refusal of the same operation opens its conflict again.
    runTask(conflicts->markManualMerge(listed[1]));
    // Of the two listed conflicts the merged one drops out, which leaves the permission_denied
    // one.
    EXPECT_EQ(
        runTask(conflicts->openForGame(QStringLiteral("g1"), QStringLiteral("org"), QStringLiteral("alice"))).size(),
        1u);
    // stored(open) still finds the operation, because a manual merge does not remove it. The new
    // refusal lands on the same conflict id and turns manual_merge back into open.
    runTask(conflicts->recordRefusal(*stored(open), BackendRefusal{QStringLiteral("409"), QStringLiteral("again")}));
    EXPECT_EQ(conflictOf(open).status, QStringLiteral("open"));
}

TEST_F(ConflictTest, TakingTheServerVersionDiscardsTheOperationAndItsMedia) {
    const QString id =
        refused(QStringLiteral("uploadGameFile"), Json{{"gameId", "g1"}, {"organizationId", "org"}, {"path", "/p.jpg"}},
                QStringLiteral("409"));
    // Together with the second added by refused(), the resolution happens six seconds after the
    // refusal. A resolved_at equal to now() can then not be the time of recording.
    clock.advance(std::chrono::seconds(5));
    runTask(conflicts->useServerVersion(conflictOf(id)));
    EXPECT_FALSE(stored(id));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM offline_media_uploads")), 0);
    // No WHERE is needed, since this test records a single conflict. The row stays as a record of
    // the outcome although its operation is deleted.
    const SqlRows row = sql(QStringLiteral("SELECT status, resolved_at FROM offline_conflicts"));
    EXPECT_EQ(row[0]["status"], "resolved_server");
    EXPECT_EQ(row[0]["resolved_at"], now().toStdString());
}

// Each operation expects of the game in its own fields. A check-in expects its position's
// revision, not the game's, and goes again as it was.
TEST_F(ConflictTest, KeepingTheOwnChangeExpectsWhatTheServerHoldsNowAndQueuesItAgain) {
    namespace payloads = outbox::payloads;
    // The server's present state, from which the expectations below are derived. The missing guest
    // score is deliberate: an expected score made from null must become 0.
    games.row = Json{{"status", "second_half"},
                     {"home_score", 2},
                     {"guest_score", nullptr},
                     {"home_penalty_score", 3},
                     {"sync_revision", 7}};
    const QString at = QStringLiteral("2026-03-01T15:00:00.000Z");
    payloads::GoalMutation goal;
    goal.mutationId = QStringLiteral("m1");
    goal.gameId = QStringLiteral("g1");
    goal.organizationId = QStringLiteral("org");
    goal.expectedHomeScore = 1;
    goal.expectedGuestScore = 1;
    goal.teamSide = QStringLiteral("home");
    goal.delta = 1;
    goal.occurredAt = at;
    goal.message = QStringLiteral("Tor");
    // Copies the refused goal and changes nothing but the expectations: 1:1 becomes 2:0, from
    // home_score 2 and guest_score null. The delta of 1 stays, so the goal is applied on top of
    // the newer score.
    payloads::GoalMutation goalNow = goal;
    goalNow.expectedHomeScore = 2;
    goalNow.expectedGuestScore = 0;
    payloads::PhaseMutation phase;
    phase.mutationId = QStringLiteral("m2");
    phase.gameId = QStringLiteral("g1");
    phase.organizationId = QStringLiteral("org");
    phase.expectedStatus = QStringLiteral("first_half");
    phase.targetStatus = QStringLiteral("halftime");
    phase.occurredAt = at;
    phase.eventCode = QStringLiteral("halftime");
    phase.message = QStringLiteral("Halbzeit");
    // The expected status moves from first_half to second_half; the target halftime is the user's
    // change and stays.
    payloads::PhaseMutation phaseNow = phase;
    phaseNow.expectedStatus = QStringLiteral("second_half");
    payloads::PenaltyScore penalty;
    penalty.gameId = QStringLiteral("g1");
    penalty.homePenaltyScore = 1;
    penalty.teamSide = QStringLiteral("home");
    penalty.occurredAt = at;
    penalty.organizationId = QStringLiteral("org");
    // The refused payload left expectedHomePenaltyScore unset, and the server's 3 is filled in.
    // The score to be written, homePenaltyScore 1, is not touched.
    payloads::PenaltyScore penaltyNow = penalty;
    penaltyNow.expectedHomePenaltyScore = 3;
    payloads::GameTimeSetup setup;
    setup.organizationId = QStringLiteral("org");
    setup.gameId = QStringLiteral("g1");
    setup.expectedRevision = 3;
    setup.status = QStringLiteral("first_half");
    // Revision 3 is replaced by the game's sync_revision 7, while the status in the payload stays
    // first_half even though the server says second_half.
    payloads::GameTimeSetup setupNow = setup;
    setupNow.expectedRevision = 7;
    payloads::TogglePositionCheckin checkin;
    checkin.organizationId = QStringLiteral("org");
    checkin.gameId = QStringLiteral("g1");
    checkin.positionId = QStringLiteral("p1");
    checkin.checkinId = QStringLiteral("c1");
    checkin.logId = QStringLiteral("l1");
    checkin.occurredAt = at;
    // Must still be 4 afterwards. Writing the game's 7 here would compare a position with the
    // revision of a different row.
    checkin.expectedRevision = 4;
    // Pairs the payload as it was refused with the payload expected in the queue after
    // useLocalVersion.
    struct Case {
        const char *name;
        outbox::QueuedPayload refusedAs;
        outbox::QueuedPayload sentAs;
    };
    const Case cases[] = {
        {"goal", goal, goalNow},          {"phase", phase, phaseNow},     {"penalty score", penalty, penaltyNow},
        {"phase times", setup, setupNow}, {"check-in", checkin, checkin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = refused(c.refusedAs.typeText(), c.refusedAs.stored(), QStringLiteral("P0001"));
        runTask(conflicts->useLocalVersion(conflictOf(id)));
        const Json op = *stored(id);
        // The dead letter becomes sendable again with a fresh attempt count, so earlier failures
        // do not weigh on the new try.
        EXPECT_EQ(op["status"], "pending");
        EXPECT_EQ(op["attemptCount"], 0);
        // Compares the whole payload, so a refresh that touched a field beyond the expectations
        // fails as well.
        EXPECT_EQ(op["payload"], c.sentAs.stored());
        EXPECT_EQ(conflictOf(id).status, QStringLiteral("retrying_local"));
    }
    // The total comes to one read per case, five in all, with the check-in included although its
    // payload does not change.
    EXPECT_EQ(games.reads.size(), qsizetype(std::size(cases)));
}

// games.row stays unset, so the read throws. The operation must still be dead with its old
// expectation of 1 and the conflict still open, which means the game has to be read before
// anything is written.
TEST_F(ConflictTest, AGameThatCannotBeReadChangesNothing) {
    const QString id =
        refused(QStringLiteral("recordGoal"),
                Json{{"gameId", "g1"}, {"organizationId", "org"}, {"expectedHomeScore", 1}}, QStringLiteral("409"));
    EXPECT_THROW(runTask(conflicts->useLocalVersion(conflictOf(id))), supabase::TransportException);
    EXPECT_EQ((*stored(id))["status"], "dead");
    EXPECT_EQ((*stored(id))["payload"]["expectedHomeScore"], 1);
    EXPECT_EQ(conflictOf(id).status, QStringLiteral("open"));
}

TEST_F(ConflictTest, MergingByHandLeavesTheDeadLetterQueued) {
    const QString id = refused(QStringLiteral("updateGame"), Json{{"gameId", "g1"}, {"organizationId", "org"}},
                               QStringLiteral("40001"));
    // Records just the decision. Unlike useServerVersion it keeps the operation, so the dead
    // letter is still there for the user to work from.
    runTask(conflicts->markManualMerge(conflictOf(id)));
    EXPECT_EQ((*stored(id))["status"], "dead");
    EXPECT_EQ(conflictOf(id).status, QStringLiteral("manual_merge"));
    // Discarding the dead letter later leaves a resolved conflict as it is.
    runTask(queue->removeById(id));
    EXPECT_EQ(conflictOf(id).status, QStringLiteral("manual_merge"));
}

// Uses no outbox fixture: the card needs a conflict and three callbacks, not a database.
TEST(InlineSyncConflictCard, OffersTheThreeWaysOnlyForARealConflict) {
    OfflineConflict conflict;
    conflict.id = QStringLiteral("c1");
    conflict.status = QStringLiteral("open");
    QStringList chosen;
    // The position in this list decides which choice a callback stands for: local, server, merge.
    // The click loop below uses the same order, so swapped wiring shows up in chosen.
    widgets::InlineSyncConflictCard::Actions actions{[&] { chosen << QStringLiteral("local"); },
                                                     [&] { chosen << QStringLiteral("server"); },
                                                     [&] { chosen << QStringLiteral("merge"); }};
    widgets::InlineSyncConflictCard card(conflict, actions);
    // heightForWidth returns -1 for a widget whose height does not depend on its width, hence the
    // maximum with the size hint. With wrapped text the larger value keeps the card from being cut
    // off at 260 pixels.
    card.resize(260, std::max(card.sizeHint().height(), card.heightForWidth(260)));
    card.show();
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("conflict_title"))->text(),
              QStringLiteral("Diese Änderung steht im Konflikt mit dem Server"));
    for (const char *name : {"conflict_keep_local", "conflict_use_server", "conflict_merge_manually"}) {
        auto *button = card.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        // click() does nothing on a disabled button. Checking each button just before its click
        // also shows that the earlier choices left it enabled.
        EXPECT_TRUE(button->isEnabled());
        button->click();
    }
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("local"), QStringLiteral("server"), QStringLiteral("merge")}));
    EXPECT_EQ(card.findChild<QPushButton *>(QStringLiteral("conflict_merge_manually"))->text(),
              QStringLiteral("Manuell zusammenführen"));

    // Changes the local conflict for a second card; the first one was built while the status was
    // open and is still used for the snapshot.
    conflict.status = QStringLiteral("permission_denied");
    widgets::InlineSyncConflictCard denied(conflict, actions);
    EXPECT_TRUE(denied.isPermissionDenied());
    EXPECT_EQ(denied.findChild<QLabel *>(QStringLiteral("conflict_title"))->text(),
              QStringLiteral("Änderung wurde wegen fehlender Berechtigung abgelehnt"));
    // After a missing permission the buttons are left out altogether, not merely disabled.
    EXPECT_TRUE(denied.findChildren<QPushButton *>().isEmpty());
    // Images are written when the variable names a folder; otherwise the test ends with the checks
    // above. grab() renders a widget that was never shown, so denied needs a size but no show().
    if (const QByteArray folder = qgetenv("QUORVEL_SNAPSHOT_DIR"); !folder.isEmpty()) {
        denied.resize(260, denied.sizeHint().height());
        card.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("conflict_card.png")));
        denied.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("conflict_card_denied.png")));
    }
}

} // namespace
} // namespace quorvel::test
