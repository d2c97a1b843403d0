// The queue store: row forms, adding with de-duplication, lists and counts, removal, the write
// chain and the one-time take-over of the legacy preference queue.
#include "outbox_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/purge_store.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/match_payloads.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "support/typed_payloads.h"

namespace quorvel::test {
namespace {

using namespace outbox;

// Each case gives operationToRow a hand-built map and checks just the columns named in its
// expected part, so the others may change without failing here.
TEST(OutboxRowForm, DerivesMissingColumnsFromThePayload) {
    struct Case {
        const char *name;
        Json operation;
        Json expected; // the columns checked
    };
    // A value on the map usually beats one in the payload: in o4 viewerId "v" wins over authUserId
    // "u1", and organizationId "org" over "other". The base revision goes the other way: in o5 the
    // payload's null replaces the map's 4, so a key present with null is not the same as a missing
    // key.
    const Case cases[] = {
        {"game payload",
         {{"id", "o1"}, {"type", "updateGame"}, {"payload", {{"gameId", "g1"}, {"authUserId", "u1"}}}},
         {{"viewer_id", "u1"}, {"aggregate_type", "game"}, {"aggregate_id", "g1"}, {"base_revision", nullptr}}},
        {"to-do payload",
         {{"id", "o2"}, {"type", "upsertGameTodo"}, {"payload", {{"todoId", "t1"}}}},
         {{"aggregate_type", nullptr}, {"aggregate_id", "t1"}, {"viewer_id", ""}}},
        {"member id names no account",
         {{"id", "o3"}, {"type", "updateMember"}, {"payload", {{"memberId", "m1"}, {"orgId", 7}}}},
         {{"viewer_id", ""}, {"organization_id", "7"}}},
        {"map values win",
         {{"id", "o4"},
          {"type", "x"},
          {"viewerId", "v"},
          {"aggregateType", "game_log"},
          {"aggregateId", "l1"},
          {"organizationId", "org"},
          {"payload", {{"gameId", "g1"}, {"authUserId", "u1"}, {"organizationId", "other"}}}},
         {{"viewer_id", "v"}, {"aggregate_type", "game_log"}, {"aggregate_id", "l1"}, {"organization_id", "org"}}},
        {"a null base revision in the payload wins",
         {{"id", "o5"}, {"type", "x"}, {"baseRevision", 4}, {"payload", {{"baseRevision", nullptr}}}},
         {{"base_revision", nullptr}}},
        {"revision cut to an integer",
         {{"id", "o6"}, {"payload", {{"baseRevision", 4.9}}}},
         {{"base_revision", 4}, {"operation_type", "unknown"}, {"status", "pending"}, {"attempt_count", 0}}},
        {"payload that is no object",
         {{"id", "o7"}, {"type", "x"}, {"payload", Json::array()}, {"dependencyIds", {"g1"}}},
         {{"payload_json", "{}"}, {"dependency_ids_json", "[\"g1\"]"}}},
        {"times fall back",
         {{"id", "o8"}, {"ts", "T"}, {"payload", Json::object()}},
         {{"created_at", "T"}, {"updated_at", "T"}, {"dependency_ids_json", "[]"}}},
    };
    for (const Case &c : cases) {
        const Json row = operationToRow(c.operation);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            EXPECT_EQ(row[it.key()], it.value()) << c.name << ": " << it.key();
        }
    }
}

TEST(OutboxRowForm, MediaRowsNameTheirStoragePaths) {
    // The path is put together from the payload: game "g" is the folder, log "l" and upload "u"
    // form the name "l_u", and ".m4a" comes from the local path.
    const Json audio = mediaOperationToRow(
        {{"id", "op"},
         {"type", "uploadAudio"},
         {"payload", {{"gameId", "g"}, {"gameLogId", "l"}, {"uploadId", "u"}, {"path", "/p.m4a"}}}});
    EXPECT_EQ(audio["storage_path"], "audio/game_logs/g/l_u.m4a");
    EXPECT_EQ(audio["media_type"], "audio");
    EXPECT_EQ(audio["organization_id"], "");
    EXPECT_EQ(audio["local_path"], "/p.m4a");
    // Without an upload id the operation's own id names the file, and without a local path there
    // is no extension, which gives "game_files/g/op". The missing log id is stored as null,
    // whereas the missing organization above becomes an empty text.
    const Json file = mediaOperationToRow({{"id", "op"}, {"type", "uploadGameFile"}, {"payload", {{"gameId", "g"}}}});
    EXPECT_EQ(file["storage_path"], "game_files/g/op");
    EXPECT_EQ(file["media_type"], "photo");
    EXPECT_EQ(file["log_id"], nullptr);
}

// The general reader is the reference, so the list does not say which texts are valid; the two
// only have to agree. The texts sit at the edges: 29 February in a leap year and in a common one,
// month 13, hour 24, a point without digits, seven fraction digits, an offset, a space for the T,
// and a fraction before 1970.
TEST(OutboxTimes, TheFastReaderAgreesWithTheGeneralOne) {
    for (const char *text :
         {"2026-03-01T12:00:00.000Z", "2026-03-01T12:00:00.123456Z", "2026-03-01T12:00:00Z", "2024-02-29T23:59:59.9Z",
          "2023-02-29T10:00:00.000Z", "2026-13-01T10:00:00.000Z", "2026-03-01T24:00:00.000Z", "2026-03-01T12:00:00.Z",
          "2026-03-01T12:00:00.1234567Z", "2026-03-01T12:00:00+01:00", "2026-03-01 12:00:00Z", "1969-12-31T23:59:59.5Z",
          "", "soon"}) {
        const std::optional<Timestamp> general = Timestamp::tryParse(QString::fromLatin1(text));
        const std::optional<Timestamp> fast = parseTime(std::string_view(text));
        // Ends the test when only one reader accepts the text, so the general value can be
        // dereferenced below whenever the fast one is set.
        ASSERT_EQ(fast.has_value(), general.has_value()) << text;
        if (fast) {
            EXPECT_EQ(fast->microsSinceEpoch(), general->microsSinceEpoch()) << text;
        }
    }
}

using QueueStoreTest = OutboxTest;

TEST_F(QueueStoreTest, AddedOperationsBelongToTheSignedInAccountAndReadBackInFull) {
    // Declared before the subscription, whose callback holds a reference to it, and therefore
    // destroyed after it.
    std::vector<QString> keys;
    auto subscription = localDb->changeEvents().subscribe([&keys](const QString &key) { keys.push_back(key); });
    runTask(queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g-9"}, {"organizationId", "org"}})));

    const std::vector<Json> pending = runTask(queue->getPending());
    ASSERT_EQ(pending.size(), 1u);
    const Json &op = pending.front();
    QStringList names;
    for (auto it = op.begin(); it != op.end(); ++it) {
        names << QString::fromStdString(it.key());
    }
    // Pins the full set of keys an operation reads back with. A field added or dropped changes the
    // count, and the joined names in the message show which one.
    EXPECT_EQ(names.size(), 17) << names.join(u',').toStdString();
    EXPECT_EQ(op["viewerId"], "alice");
    EXPECT_EQ(op["status"], "pending");
    EXPECT_EQ(op["createdAt"], now().toStdString());
    EXPECT_EQ(op["ts"], op["createdAt"]);
    // A new operation gets the current time as its next attempt, so it does not have to wait
    // before it is first sent.
    EXPECT_EQ(op["nextAttemptAt"], now().toStdString());
    EXPECT_EQ(op["organizationId"], "org");
    EXPECT_EQ(op["dependencyIds"], Json::array());
    // One add announces exactly one change, under the key "outbox".
    EXPECT_EQ(keys, std::vector<QString>{QStringLiteral("outbox")});

    // Nobody signed in: no account, never the member the payload names.
    viewer.reset();
    // viewer.reset() leaves "auth_user_id" in the preferences as it was, so the row still lands in
    // alice's file, where the query below finds it.
    runTask(queue->add(typedPayload(QStringLiteral("updateMember"), Json{{"memberId", "m-9"}})));
    EXPECT_EQ(value(QStringLiteral("SELECT viewer_id FROM offline_outbox ORDER BY rowid DESC LIMIT 1")), "");
}

TEST_F(QueueStoreTest, DeduplicatesPhaseChangesPerGameAndNotificationReadsPerMember) {
    std::vector<QString> keys;
    auto subscription = localDb->changeEvents().subscribe([&keys](const QString &key) { keys.push_back(key); });
    // The phase change's time tells the rows apart.
    const auto start = [](const char *gameId, std::optional<QString> at) {
        // The type is always startFirstHalf, so two calls differ only in game and time.
        outbox::payloads::MatchPhase phase;
        phase.gameId = QString::fromLatin1(gameId);
        phase.timestamp = std::move(at);
        phase.type = OperationType::startFirstHalf;
        return phase;
    };
    const auto read = [](const char *gameId, const char *memberId) {
        // The braces fill the base, then the member, then the game, while the lambda takes the
        // game first. Both are texts, so swapping them would still compile.
        return outbox::payloads::MarkGameNotificationsRead{
            {}, QString::fromLatin1(memberId), QString::fromLatin1(gameId)};
    };
    runTask(queue->add(start("g1", QStringLiteral("t1"))));
    runTask(queue->add(start("g1", QStringLiteral("t2"))));
    runTask(queue->add(start("g2", std::nullopt)));
    runTask(queue->add(read("g1", "m1")));
    runTask(queue->add(read("g1", "m2")));
    runTask(queue->add(read("g1", "m1")));
    runTask(queue->add(read("g3", "")));
    runTask(queue->add(read("g3", "")));

    std::vector<Json> pending = runTask(queue->getPending());
    // Of the eight adds five remain: the phase changes of g1 and g2, the reads of g1 by m1 and by
    // m2, and one read of g3. The second g1 phase change, the repeated read by m1 and the repeated
    // read of g3 are dropped.
    ASSERT_EQ(pending.size(), 5u);
    // The earlier row is kept as it was; the duplicate does not overwrite it with "t2".
    EXPECT_EQ(pending[0]["payload"]["timestamp"], "t1");
    // There is one event for each add, including the three that stored nothing new.
    EXPECT_EQ(keys.size(), 8u);

    // A dead letter stands for nothing: the game's phase change is queued again.
    runTask(queue->markFailure(QString::fromStdString(pending[0]["id"]), QStringLiteral("x"), true));
    runTask(queue->add(start("g1", QStringLiteral("t5"))));
    pending = runTask(queue->getPending());
    // The new phase change joins the end of the list, while the failed one stays among the dead
    // letters and is not revived.
    EXPECT_EQ(pending.back()["payload"]["timestamp"], "t5");
    EXPECT_EQ(runTask(queue->getDeadLetters()).size(), 1u);
}

TEST_F(QueueStoreTest, RemovingAnUploadDropsBothRowsAndClosesOnlyOpenConflicts) {
    runTask(queue->add(typedPayload(QStringLiteral("uploadGameFile"), Json{{"gameId", "g1"}, {"path", "/tmp/x.jpg"}})));
    const QString id = QString::fromStdString(runTask(queue->getPending()).front()["id"]);
    // Queuing an upload writes a second row to the media table under the operation's id, and that
    // shared id is how removal finds both.
    EXPECT_EQ(value(QStringLiteral("SELECT id FROM offline_media_uploads")), id.toStdString());
    // The conflicts are inserted directly, one for each status, all pointing at the upload through
    // mutation_id. The status doubles as the row id so that the query below can sort by it.
    for (const char *status : {"open", "permission_denied", "manual_merge"}) {
        runTask(db().insert(QStringLiteral("offline_conflicts"), Json{{"id", std::string(status)},
                                                                      {"viewer_id", "alice"},
                                                                      {"organization_id", "o"},
                                                                      {"entity_type", "game"},
                                                                      {"entity_id", "g1"},
                                                                      {"mutation_id", id.toStdString()},
                                                                      {"local_json", "{}"},
                                                                      {"server_json", "{}"},
                                                                      {"status", status},
                                                                      {"created_at", now().toStdString()}}));
    }
    runTask(queue->removeById(id));
    // Removing an id that is not stored must pass without an error.
    runTask(queue->removeById(QStringLiteral("unknown")));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM offline_outbox")), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM offline_media_uploads")), 0);
    // Sorted by id, the rows come as manual_merge, open, permission_denied. The last two are
    // closed as "resolved_outbox" with the current time, while the manual merge keeps its status
    // and has no resolved_at.
    const SqlRows conflicts = sql(QStringLiteral("SELECT id, status, resolved_at FROM offline_conflicts ORDER BY id"));
    EXPECT_EQ(conflicts[0]["status"], "manual_merge");
    EXPECT_EQ(conflicts[0]["resolved_at"], nullptr);
    EXPECT_EQ(conflicts[1]["status"], "resolved_outbox");
    EXPECT_EQ(conflicts[2]["status"], "resolved_outbox");
    EXPECT_EQ(conflicts[2]["resolved_at"], now().toStdString());
}

TEST_F(QueueStoreTest, PendingCountWeighsOperationsByTheirNumericAffectedCount) {
    insertRow(QStringLiteral("a"), QStringLiteral("clearGameLogs"), Json{{"affectedCount", 5}}, now());
    insertRow(QStringLiteral("b"), QStringLiteral("x"), Json{{"affectedCount", 0}}, now());
    insertRow(QStringLiteral("c"), QStringLiteral("x"), Json::object(), now());
    insertRow(QStringLiteral("d"), QStringLiteral("x"), Json{{"affectedCount", 2.7}}, now());
    insertRow(QStringLiteral("e"), QStringLiteral("x"), Json{{"affectedCount", "9"}}, now());
    insertRow(QStringLiteral("f"), QStringLiteral("x"), Json{{"affectedCount", 40}}, now(), QStringLiteral("dead"));
    insertRow(QStringLiteral("g"), QStringLiteral("x"), Json{{"affectedCount", 3}}, now(), QStringLiteral("sending"));
    // Row by row: a counts 5; b has 0 but still counts 1; c has no count and gives 1; d is cut
    // from 2.7 to 2; e holds a text, not a number, and gives 1; g counts 3 although it is being
    // sent. The dead row f adds nothing, so the total is 13.
    EXPECT_EQ(runTask(queue->pendingCount()), 5 + 1 + 1 + 2 + 1 + 3);
}

TEST_F(QueueStoreTest, DisplayListsAreNewestFirstWithUndatedOperationsLast) {
    // The dates are chosen so that sorting them as text would fail. "mid" is one microsecond later
    // than "old", yet its text sorts lower because "0" comes before "Z", and "yesterday" would
    // sort above every date.
    insertRow(QStringLiteral("old"), QStringLiteral("x"), Json::object(), QStringLiteral("2026-01-01T10:00:00.000Z"));
    insertRow(QStringLiteral("undated"), QStringLiteral("x"), Json::object(), QStringLiteral("yesterday"));
    insertRow(QStringLiteral("new"), QStringLiteral("x"), Json::object(), QStringLiteral("2026-01-02T10:00:00+02:00"));
    insertRow(QStringLiteral("mid"), QStringLiteral("x"), Json::object(),
              QStringLiteral("2026-01-01T10:00:00.000001Z"));
    insertRow(QStringLiteral("dead-undated"), QStringLiteral("x"), Json::object(), QString(), QStringLiteral("dead"));
    insertRow(QStringLiteral("dead-old"), QStringLiteral("x"), Json::object(), QStringLiteral("2026-01-01T09:00:00Z"),
              QStringLiteral("dead"));
    insertRow(QStringLiteral("dead-new"), QStringLiteral("x"), Json::object(), QStringLiteral("2026-01-03T09:00:00Z"),
              QStringLiteral("dead"));
    // "new" carries an offset and means 08:00 UTC on 2 January, which is still the latest instant.
    // Dead rows do not show up here; they have a list of their own with the same order.
    EXPECT_EQ(
        idsOf(runTask(queue->getPendingForDisplay())),
        (QStringList{QStringLiteral("new"), QStringLiteral("mid"), QStringLiteral("old"), QStringLiteral("undated")}));
    EXPECT_EQ(idsOf(runTask(queue->getDeadLettersForDisplay())),
              (QStringList{QStringLiteral("dead-new"), QStringLiteral("dead-old"), QStringLiteral("dead-undated")}));
}

TEST_F(QueueStoreTest, AFailedChainStepDoesNotHoldUpTheNextOne) {
    // Both changes are asked for before either is awaited, so the add queues up behind a step that
    // is going to fail: no operation has the id "gone".
    auto failing = queue->updatePayload(QStringLiteral("gone"), Json::object());
    auto adding = queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g"}}));
    // The error surfaces only from the task that caused it; the add behind it still gets its turn
    // and stores its row.
    EXPECT_THROW(runTask(std::move(failing)), StateError);
    runTask(std::move(adding));
    EXPECT_EQ(runTask(queue->pendingCount()), 1);
}

TEST_F(QueueStoreTest, StoresSharingAChainRunTheirChangesInTheOrderAsked) {
    // Handing over the first queue's lock is what orders the two stores against each other.
    auto chain = queue->dependencies().writeChain;
    auto other = makeQueue(chain);
    runTask(queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g"}})));
    const QString id = QString::fromStdString(runTask(queue->getPending()).front()["id"]);
    // The retry was asked for after the failure, so it wins even though the failure must first
    // read the row.
    auto failing = queue->markFailure(id, QStringLiteral("boom"), true);
    auto retrying = other->retryDeadLetter(id);
    // The lock is already held before runTask drives either task, so a change takes its place in
    // the chain when the method is called and not when its result is awaited.
    EXPECT_TRUE(chain->isLocked());
    runTask(std::move(failing));
    runTask(std::move(retrying));
    const Json op = *stored(id);
    // In the opposite order the failure would come last and leave the row dead. The retry also
    // sets the attempt count back to 0.
    EXPECT_EQ(op["status"], "pending");
    EXPECT_EQ(op["attemptCount"], 0);
}

// ---- The legacy preference queue ----

class LegacyQueueTest : public OutboxTest {
protected:
    // Only the queue text is written; the migrated flag stays as it is, so a test can also store a
    // queue after the take-over has run.
    void storeLegacy(const Json &entries) {
        prefs->setString(OfflineQueueService::kLegacyQueueKey, QString::fromStdString(entries.dump()));
    }
    // A flag that was never written counts as not migrated.
    bool migrated() const { return prefs->getBool(OfflineQueueService::kLegacyMigratedKey).value_or(false); }
};

TEST_F(LegacyQueueTest, CopiesTheQueueOnceFillingInMissingFields) {
    prefs->setString(QStringLiteral("offline_legacy_database_owner_v1"), QStringLiteral("alice"));
    // The four entries cover a nearly complete operation, one with a blank id and an unusable
    // payload, an upload without an id, and a number that is no operation at all.
    storeLegacy(Json::array({
        Json{{"id", "keep-me"},
             {"type", "updateGame"},
             {"viewerId", "alice"},
             {"payload", {{"gameId", "g1"}}},
             {"ts", "2025-12-01T08:00:00.000Z"},
             {"attemptCount", 2.8},
             {"extra", "stays"}},
        Json{{"id", "  "}, {"payload", "not an object"}, {"viewerId", "alice"}},
        Json{{"viewerId", "alice"}, {"type", "uploadAudio"}, {"payload", {{"gameId", "g2"}, {"path", "/a.m4a"}}}},
        42,
    }));

    // No separate call starts the take-over; the first read of the queue runs it. The number 42 is
    // skipped, so three of the four entries arrive.
    const std::vector<Json> pending = runTask(queue->getPending());
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_TRUE(migrated());
    EXPECT_FALSE(prefs->contains(OfflineQueueService::kLegacyQueueKey));
    EXPECT_EQ(pending[0]["id"], "keep-me");
    // The old "ts" becomes the creation time, whereas updatedAt, which the entry lacks, is filled
    // with the current time.
    EXPECT_EQ(pending[0]["createdAt"], "2025-12-01T08:00:00.000Z");
    EXPECT_EQ(pending[0]["attemptCount"], 2);
    EXPECT_EQ(pending[0]["updatedAt"], now().toStdString());
    EXPECT_EQ(pending[1]["type"], "unknown");
    EXPECT_EQ(pending[1]["payload"], Json::object());
    // A blank id is replaced by a generated one of 36 characters, the length of a UUID text.
    EXPECT_EQ(pending[1]["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(pending[1]["createdAt"], now().toStdString());
    // A legacy upload needs its media row as well, just like one queued through add.
    EXPECT_EQ(value(QStringLiteral("SELECT local_path FROM offline_media_uploads")), "/a.m4a");

    // Stored again later, the key is never read.
    storeLegacy(Json::array({Json{{"id", "late"}, {"viewerId", "alice"}}}));
    // The migrated flag now decides: the entry "late" is not taken over and the count stays at 3.
    EXPECT_EQ(runTask(queue->getPending()).size(), 3u);
}

TEST_F(LegacyQueueTest, EachAccountGetsOnlyItsOwnEntriesAndUnknownOnesWaitAsDeadLettersForTheOwner) {
    // The recorded owner of the legacy data is bob, although SetUp has signed in alice. He is the
    // one who receives entries that name no account.
    prefs->setString(QStringLiteral("offline_legacy_database_owner_v1"), QStringLiteral("bob"));
    // An entry's account comes from its viewerId or from authUserId in the payload. A memberId
    // says who is edited, not who queued the change, so "nobodys" has no account.
    storeLegacy(Json::array({
        Json{{"id", "bobs"}, {"type", "updateGame"}, {"payload", {{"gameId", "g1"}, {"authUserId", "bob"}}}},
        Json{{"id", "nobodys"}, {"type", "updateMember"}, {"payload", {{"memberId", "m1"}}}},
        Json{{"id", "alices"}, {"type", "updateGame"}, {"viewerId", "alice"}, {"payload", {{"gameId", "g2"}}}},
    }));

    // Alice signs in first: she gets her entry and nothing else.
    EXPECT_EQ(idsOf(runTask(queue->getPending())), QStringList{QStringLiteral("alices")});
    EXPECT_TRUE(runTask(queue->getDeadLetters()).empty());
    // Entries for bob are still waiting, so the take-over must not be marked as finished;
    // otherwise his sign-in would find nothing to copy.
    EXPECT_FALSE(migrated());

    signIn(QStringLiteral("bob"));
    EXPECT_EQ(idsOf(runTask(queue->getPending())), QStringList{QStringLiteral("bobs")});
    const std::vector<Json> dead = runTask(queue->getDeadLetters());
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0]["id"], "nobodys");
    // The entry is assigned to bob but kept as a dead letter with an explaining error and no next
    // attempt, so it is not sent on its own under an account that may not have queued it.
    EXPECT_EQ(dead[0]["viewerId"], "bob");
    EXPECT_EQ(dead[0]["lastError"], OfflineQueueService::kLegacyWithoutAccountError.toStdString());
    EXPECT_EQ(dead[0]["nextAttemptAt"], nullptr);
    // With bob's share copied nothing is left to hand out, so the flag is set and the old key
    // removed.
    EXPECT_TRUE(migrated());
    EXPECT_FALSE(prefs->contains(OfflineQueueService::kLegacyQueueKey));

    signIn(QStringLiteral("alice"));
    // Alice's entry comes from her own file by now, once and not doubled, since the legacy key no
    // longer exists.
    EXPECT_EQ(idsOf(runTask(queue->getPending())), QStringList{QStringLiteral("alices")});
}

TEST_F(LegacyQueueTest, AnUnreadableQueueTakesNothingOverAndIsDropped) {
    for (const QString &text : {QStringLiteral(""), QStringLiteral("{\"a\":1}"), QStringLiteral("[1,")}) {
        // Without clearing the flag, only the first text would be looked at, because each pass
        // ends with the take-over marked as done.
        prefs->remove(OfflineQueueService::kLegacyMigratedKey);
        prefs->setString(OfflineQueueService::kLegacyQueueKey, text);
        // An object in place of a list and a list cut short both count as no entries; the read
        // returns 0 and raises nothing.
        EXPECT_EQ(runTask(queue->pendingCount()), 0) << text.toStdString();
        EXPECT_TRUE(migrated());
        EXPECT_FALSE(prefs->contains(OfflineQueueService::kLegacyQueueKey));
    }
}

// What "clear the club's offline data" would drop: its queued operations under either of its ids,
// but not the refused ones (they never go out) nor another club's.
TEST_F(QueueStoreTest, AClubsUnsentOperationsAreCountedUnderBothItsIdsUntilItsDataIsCleared) {
    runTask(queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g-1"}, {"organizationId", "81"}})));
    runTask(
        queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g-2"}, {"organizationId", "uuid-81"}})));
    runTask(queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g-3"}, {"organizationId", "81"}})));
    runTask(
        queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g-4"}, {"organizationId", "other"}})));
    insertRow(QStringLiteral("refused"), QStringLiteral("updateGame"),
              Json{{"gameId", "g-5"}, {"organizationId", "81"}}, now(), QStringLiteral("dead"));
    // insertRow does not fill organization_id. Without this update the row would be left out for
    // lacking a club, and the counts below would not show that dead rows are ignored.
    runTask(db().query(QStringLiteral("UPDATE offline_outbox SET organization_id = '81' WHERE id = 'refused'")));
    PurgeStore &purge = localDb->purge();
    // Under "81" there are g-1 and g-3, under "uuid-81" there is g-2, which makes 3. With the
    // first id alone the next line finds 2.
    EXPECT_EQ(runTask(purge.countUnsentOperations(QStringLiteral("81"), QStringLiteral("uuid-81"))), 3);
    EXPECT_EQ(runTask(purge.countUnsentOperations(QStringLiteral("81"))), 2);
    runTask(purge.clearOrganizationData(QStringLiteral("81"), QStringLiteral("uuid-81")));
    EXPECT_EQ(runTask(purge.countUnsentOperations(QStringLiteral("81"), QStringLiteral("uuid-81"))), 0);
    // The other club's g-4 outlives the clearing, which must touch only rows under the ids it was
    // given.
    EXPECT_EQ(runTask(purge.countUnsentOperations(QStringLiteral("other"))), 1);
}

} // namespace
} // namespace quorvel::test
