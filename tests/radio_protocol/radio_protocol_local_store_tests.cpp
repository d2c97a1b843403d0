/*
 * Drives the local store of radio log sessions and audio segments and reads the outcome back
 * through the store's own queries. Two builders fill rows with fixed values, so a test states only
 * the id, order, status or end that matters to it. Each call is a task that runTask finishes
 * before the next begins, so a query sees the saves before it. Segments name their session but no
 * account; the account is given when the session is saved. The upgrade test does without the
 * fixture and lays out files of earlier schema versions by hand.
 */
#include "radio_protocol_fakes.h"
#include "radio_store_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::runTask;

// An ended session gets an end 60 seconds after its start and the status processing, for example
// 10:00:00 to 10:01:00; otherwise it counts as still running.
RadioProtocolSession storeSession(const QString &id, const QString &startedAt, bool ended = false) {
    RadioProtocolSession s;
    s.id = id;
    s.organizationId = QStringLiteral("org");
    s.createdBy = QStringLiteral("member");
    s.startedAt = Timestamp::parse(startedAt);
    s.legalConfirmationAt = s.startedAt;
    if (ended) {
        s.endedAt = s.startedAt.addSeconds(60);
        s.status = QStringLiteral("processing");
    }
    return s;
}

RadioProtocolSegment storeSegment(const QString &id, const QString &session, qint64 sequence,
                                  const QString &status = QStringLiteral("pending")) {
    RadioProtocolSegment s;
    s.id = id;
    s.sessionId = session;
    s.sequenceNo = sequence;
    // As long as a real SHA-256 in hexadecimal, 64 digits, but not computed from any audio.
    s.sha256 = QString(64, QLatin1Char('a'));
    s.storagePath = QStringLiteral("org/") + session + QStringLiteral("/x.wav");
    s.mimeType = QStringLiteral("audio/wav");
    s.status = status;
    // Points to a file that does not exist; a test that needs the audio on disk replaces the path.
    s.localPath = QStringLiteral("/nowhere/") + id + QStringLiteral(".wav");
    return s;
}

class RadioProtocolLocalStoreTest : public test::RadioStoreTest {
protected:
    QStringList ids(const QList<RadioProtocolSegment> &segments) {
        QStringList out;
        for (const auto &s : segments) {
            out.append(s.id);
        }
        return out;
    }
};

// Rows are saved out of order on purpose, s2 before s1 and segment 1 before segment 0, so that the
// order of saving cannot pass for the order of the queue.
TEST_F(RadioProtocolLocalStoreTest, QueuesKeepTheirOrderAndTheirAccount) {
    runTask(store.saveSession(storeSession("s2", "2026-01-01T11:00:00Z"), "acc"));
    runTask(store.saveSession(storeSession("s1", "2026-01-01T10:00:00Z"), "acc"));
    runTask(store.saveSession(storeSession("other", "2026-01-01T09:00:00Z"), "someone-else"));
    runTask(store.saveSegment(storeSegment("s1-1", "s1", 1)));
    runTask(store.saveSegment(storeSegment("s2-0", "s2", 0)));
    // A segment marked retry waits just like a pending one.
    runTask(store.saveSegment(storeSegment("s1-0", "s1", 0, "retry")));
    runTask(store.saveSegment(storeSegment("s2-1", "s2", 1, "uploaded")));
    runTask(store.saveSegment(storeSegment("o-0", "other", 0)));

    // By sequence number alone across sessions; uploaded rows and another account's rows stay out.
    const QStringList pending = ids(runTask(store.pendingSegments("acc")));
    ASSERT_EQ(pending.size(), 3);
    // Both segments have sequence number 0, so their order between themselves is left open and
    // they are compared as a set; only s1-1 has a certain place, the last.
    EXPECT_EQ(QSet<QString>(pending.begin(), pending.begin() + 2), (QSet<QString>{"s2-0", "s1-0"}));
    EXPECT_EQ(pending.last(), QStringLiteral("s1-1"));
    // The uploaded s2-1 is not counted, which leaves one of the two segments of s2.
    EXPECT_EQ(runTask(store.pendingCount("s2")), 1);
    EXPECT_EQ(runTask(store.pendingCount("s1")), 2);

    const auto remote = runTask(store.sessionsPendingRemote("acc"));
    ASSERT_EQ(remote.size(), 2u);
    // s1 started an hour before s2 but was saved after it, so the list does not follow the order
    // of saving.
    EXPECT_EQ(remote[0]["id"], "s1");
    EXPECT_EQ(runTask(store.sessions("org", "acc")).size(), 2);
}

// Takes one ended session with one segment from a failed upload to its final analysis, checking
// after each mark which queue still holds it.
TEST_F(RadioProtocolLocalStoreTest, MarksMoveRowsThroughTheirStates) {
    runTask(store.saveSession(storeSession("s", "2026-01-01T10:00:00Z", true), "acc"));
    runTask(store.saveSegment(storeSegment("g", "s", 0)));
    // A failed try keeps the segment in the queue, together with its error and the local path that
    // the next try needs to find the audio.
    runTask(store.markSegment("g", "retry", false, QStringLiteral("Connection refused")));
    auto pending = runTask(store.pendingSegments("acc"));
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().lastError, QStringLiteral("Connection refused"));
    EXPECT_TRUE(pending.first().localPath.has_value());

    runTask(store.markSegment("g", "uploaded", true));
    EXPECT_TRUE(runTask(store.pendingSegments("acc")).isEmpty());
    EXPECT_EQ(runTask(store.pendingCount("s")), 0);

    // The session has ended and no segment waits, yet it is held back until it is marked as
    // remote.
    EXPECT_TRUE(runTask(store.sessionsAwaitingFinalization("acc")).isEmpty()) << "not on the backend yet";
    runTask(store.markSessionRemote("s"));
    EXPECT_EQ(runTask(store.sessionsAwaitingFinalization("acc")).size(), 1);
    // Once its analysis is under way the session leaves the list, so a later pass does not ask for
    // it again.
    runTask(store.markSessionFinalizing("s"));
    EXPECT_TRUE(runTask(store.sessionsAwaitingFinalization("acc")).isEmpty());

    // A new save of a session the backend holds sends it again.
    runTask(store.markSessionRemote("s"));
    runTask(store.saveSession(storeSession("s", "2026-01-01T10:00:00Z", true), "acc"));
    EXPECT_EQ(runTask(store.sessionsPendingRemote("acc")).size(), 1u);

    // A running session is not waiting for its final analysis.
    runTask(store.saveSession(storeSession("running", "2026-01-01T12:00:00Z"), "acc"));
    runTask(store.markSessionRemote("running"));
    EXPECT_TRUE(runTask(store.sessionsAwaitingFinalization("acc")).isEmpty());
}

// Gives one segment a real file and the other none, so that the deletion meets both cases.
TEST_F(RadioProtocolLocalStoreTest, StagedDeletionRemovesRowsAndFilesAndKeepsTheMark) {
    runTask(store.saveSession(storeSession("s", "2026-01-01T10:00:00Z"), "acc"));
    RadioProtocolSegment present = storeSegment("a", "s", 0);
    present.localPath = dir.filePath("a.wav");
    QFile file(*present.localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    // Closed so that the bytes are on disk and no open handle stands in the way of the removal.
    file.close();
    runTask(store.saveSegment(present));
    runTask(store.saveSegment(storeSegment("b", "s", 1))); // its file is gone already

    // Rows and audio go at once, while the session's id stays behind as a mark so that the
    // deletion can still be sent to the backend.
    runTask(store.stageSessionDeletion("s", "acc"));
    EXPECT_FALSE(QFile::exists(*present.localPath));
    EXPECT_TRUE(runTask(store.sessions("org", "acc")).isEmpty());
    EXPECT_EQ(runTask(store.pendingCount("s")), 0);
    EXPECT_EQ(runTask(store.pendingDeletionIds("acc")), (QSet<QString>{"s"}));
    EXPECT_TRUE(runTask(store.pendingDeletionIds("other")).isEmpty()) << "another account does not send it";
    // This list takes no account, unlike the one above, which is empty for anyone but the account
    // that asked.
    EXPECT_EQ(runTask(store.allPendingDeletionIds()), (QSet<QString>{"s"}));
    // A late save of the deleted session does not bring it back.
    runTask(store.saveSession(storeSession("s", "2026-01-01T10:00:00Z"), "acc"));
    EXPECT_FALSE(runTask(store.session("s")).has_value());
    // The mark outlives the session's row and goes only when it is cleared explicitly.
    runTask(store.clearPendingDeletion("s"));
    EXPECT_TRUE(runTask(store.allPendingDeletionIds()).isEmpty());
}

TEST_F(RadioProtocolLocalStoreTest, ClosingOneStoreLeavesTheOthersUsable) {
    // A second store on the same worker and folder, and so on the same file as the fixture's
    // store.
    RadioProtocolLocalStore screenStore(worker, dir.path(), clock);
    runTask(screenStore.saveSession(storeSession("s", "2026-01-01T10:00:00Z"), "acc"));
    runTask(screenStore.close());
    // Written through one store for a session saved through the other, after that other was
    // closed.
    runTask(store.saveSegment(storeSegment("g", "s", 0)));
    EXPECT_EQ(runTask(store.pendingCount("s")), 1);
    EXPECT_EQ(runTask(screenStore.pendingCount("s")), 1) << "a closed store opens its file again";
}

// Each row builds a file as that schema version left it, in a folder of its own, and lets the
// store open it.
TEST(RadioProtocolLocalStoreUpgrade, OlderFilesGainTheMissingColumnsAndTables) {
    struct Case {
        int version;
        bool hasAnalysisColumns;
    };
    // Version 1 has only the two basic tables, 2 adds the analysis columns, 3 the table of pending
    // deletions and 4 the account column.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}, Case{4, true}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(RadioProtocolLocalStore::kFileName);
        {
            // The inner block limits this connection to preparing the file; the store opens it
            // only afterwards.
            auto db = SqliteConnection::open(path);
            // The INSERT names no columns and gives 13 values for the 13 columns, so it must run
            // before any ALTER TABLE adds more. The row has ended and is marked as remote, which
            // makes it wait for its final analysis.
            db->executeScript(QStringLiteral(
                "CREATE TABLE sessions (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, game_id TEXT, created_by "
                "TEXT NOT NULL, session_type TEXT NOT NULL, title TEXT NOT NULL, status TEXT NOT NULL, started_at TEXT "
                "NOT NULL, ended_at TEXT, duration_ms INTEGER NOT NULL, language TEXT NOT NULL, legal_confirmation_at "
                "TEXT NOT NULL, remote_created INTEGER NOT NULL DEFAULT 0);"
                "CREATE TABLE segments (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, sequence_no INTEGER NOT NULL, "
                "started_offset_ms INTEGER NOT NULL, ended_offset_ms INTEGER NOT NULL, byte_size INTEGER NOT NULL, "
                "sha256 TEXT NOT NULL, storage_path TEXT NOT NULL, mime_type TEXT NOT NULL, status TEXT NOT NULL, "
                "local_path TEXT, last_error TEXT, updated_at TEXT NOT NULL, UNIQUE (session_id, sequence_no));"
                "INSERT INTO sessions VALUES ('old', 'org', NULL, 'm', 'test', '', 'processing', "
                "'2025-01-01T10:00:00Z', '2025-01-01T10:01:00Z', 60000, 'de', '2025-01-01T10:00:00Z', 1);"));
            if (c.hasAnalysisColumns) {
                db->executeScript(
                    QStringLiteral("ALTER TABLE sessions ADD COLUMN analysis_status TEXT NOT NULL DEFAULT 'live';"
                                   "ALTER TABLE sessions ADD COLUMN finalization_progress REAL NOT NULL DEFAULT 0;"
                                   "ALTER TABLE sessions ADD COLUMN finalization_revision INTEGER NOT NULL DEFAULT 0;"
                                   "ALTER TABLE sessions ADD COLUMN evaluation_opt_in INTEGER NOT NULL DEFAULT 0;"));
            }
            if (c.version >= 3) {
                db->executeScript(QStringLiteral(
                    "CREATE TABLE pending_deletions (session_id TEXT PRIMARY KEY, requested_at TEXT NOT NULL);"));
            }
            if (c.version >= 4) {
                // The column is added without a default, so the row has no account even in version
                // 4.
                db->executeScript(QStringLiteral("ALTER TABLE sessions ADD COLUMN account_id TEXT;"));
            }
            db->execute(QStringLiteral("PRAGMA user_version = %1").arg(c.version));
        }
        test::FakeClock clock;
        RadioProtocolLocalStore store(std::make_shared<SqliteWorker>(), dir.path(), clock);
        // The old row reads with the defaults and, without a recording account, goes out with any.
        const auto waiting = runTask(store.sessionsAwaitingFinalization("anyone"));
        ASSERT_EQ(waiting.size(), 1) << "version " << c.version;
        EXPECT_EQ(waiting.first().analysisStatus, QStringLiteral("live"));
        EXPECT_FALSE(waiting.first().evaluationOptIn);
        // For versions 1 and 2 this works only if opening the file has added the table of pending
        // deletions.
        runTask(store.stageSessionDeletion("old", "anyone"));
        EXPECT_EQ(runTask(store.pendingDeletionIds("anyone")), (QSet<QString>{"old"})) << "version " << c.version;
    }
}

} // namespace
} // namespace quorvel
