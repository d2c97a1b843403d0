// Queued photos and recordings reach the backend through the running worker: the object, its row
// keyed by the upload id, the local caches, the delete, and the transcription retry.

#include "sync_fixture.h"

#include "platform/app_folders.h"
#include "services/audit/audit_log_service.h"
#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/media/game_file_service.h"
#include "services/media/photo_cache_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/photo_upload_operation.h"
#include "support/typed_payloads.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quorvel::test {
namespace {

// Drives uploads, deletes, transcription retries and log entries against a running local backend,
// then compares what reached the database and storage with what stayed in the client's queue and
// caches. Most tests queue a payload with enqueue, let the worker send it with drain, and read the
// result back through fileRow, objects and queued; others call a service or the HTTP interface
// directly, so that a refusal reaches the test as an exception or a status. SetUp must run first,
// because it seeds the log entry that uploads attach to and reads the signed-in user's id, which
// names the cache folders.
class MediaUploads : public SyncFixture {
protected:
    void SetUp() override {
        // The base goes first: the insert below needs its database connection and its game, and
        // the user id needs its signed-in session.
        SyncFixture::SetUp();
        logId = newId().toStdString();
        // Written straight into the database, so the backend already knows this entry and an
        // upload naming logId need not wait for a queued create.
        b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'Pyro im Block C')", {logId, game});
        userId = services->backendServices().core().gateway().currentAuthUserId().value_or(QString());
    }

    void TearDown() override {
        // The photo cache lies in the platform's cache location, which outlasts a test, so this
        // user's folder is removed here. Otherwise a photo cached by one test could still be found
        // by a later one.
        QDir(cacheRoot() + QStringLiteral("/photo_cache/") + userId).removeRecursively();
        SyncFixture::TearDown();
    }

    static QString cacheRoot() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

    // The new operation's id.
    QString enqueue(const QString &type, const Json &payload) {
        // Snapshot of the queue by operation id. The new operation is the one whose id is missing
        // from it, so nothing else may add to the queue between here and the second look.
        const auto before = queued();
        runTask(services->backendServices().offlineQueue().add(typedPayload(type, payload)));
        for (const auto &[id, operation] : queued()) {
            if (!before.count(id)) {
                return id;
            }
        }
        // This failure does not stop the test: the caller goes on with a null id, and its later
        // checks on that id fail as well.
        ADD_FAILURE() << "nothing queued";
        return {};
    }

    void drain() {
        runTask(services->backendServices().syncWorker().processNow());
        // An operation waiting for its back-off does not keep the worker busy: several tests drain
        // successfully and then find one left as "retrying". A failed assertion here leaves drain
        // but not the test that called it.
        ASSERT_TRUE(runTask(services->backendServices().syncWorker().drainUntilIdle(std::chrono::seconds(30))));
    }

    // Reads one file row as text, with the columns by position: 0 path, 1 type, 2 original name, 3
    // creator, 4 log entry, 5 organization, 6 size, 7 "t" or "f" for deleted. Without a row the
    // result is empty, so callers either assert that it is not empty before indexing or use at(),
    // which throws.
    std::vector<std::optional<std::string>> fileRow(const QString &id) {
        const auto rows = b.sql("SELECT file_path, file_type, original_filename, created_by::text, game_log_id::text, "
                                "organization_id::text, file_size::text, sync_deleted_at IS NOT NULL "
                                "FROM public.game_files WHERE id = $1",
                                {id.toStdString()});
        return rows.empty() ? std::vector<std::optional<std::string>>{} : rows[0];
    }

    // Counts by exact bucket and name, so 1 means stored and 0 means gone.
    int objects(const std::string &bucket, const std::string &name) {
        return serverCount("SELECT count(*) FROM storage.objects WHERE bucket_id = $1 AND name = $2", {bucket, name});
    }

    std::string logId;
    QString userId;
};

TEST_F(MediaUploads, BaseNamesCacheKeysAndFoldersFollowTheirRules) {
    struct Name {
        const char *path, *base;
    };
    // Both kinds of slash separate, also when mixed in one path, and a trailing one is dropped
    // before the last segment is taken: "C:\photos\" gives "photos", not an empty name.
    for (const Name &n :
         {Name{"/tmp/a/IMG.jpg", "IMG.jpg"}, Name{"C:\\photos\\pic.png", "pic.png"}, Name{"dir\\sub/x.png", "x.png"},
          Name{"C:\\photos\\", "photos"}, Name{"plain.pdf", "plain.pdf"}}) {
        EXPECT_EQ(GameFileService::baseName(QString::fromUtf8(n.path)), QString::fromUtf8(n.base)) << n.path;
    }
    // The expected key is worked out independently here: SHA-256 over the raw bytes, written as
    // lowercase hex.
    auto sha = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    EXPECT_EQ(PhotoCacheService::safeKey(QStringLiteral("g/1_a.png")), sha("g/1_a.png"));
    // Each UTF-16 unit counts with its low byte only.
    EXPECT_EQ(PhotoCacheService::safeKey(QString(QChar(0x0100)) + QChar(0x00E9)), sha(QByteArray("\x00\xE9", 2)));

    QTemporaryDir root;
    // Built with its own root folder and a fixed user, so these path checks do not touch the real
    // cache location.
    PhotoCacheService photos(
        std::make_shared<GameFileService>(services->backendServices().core().gateway()),
        MediaCacheEnvironment{root.path(), [] { return std::optional<QString>(QStringLiteral("user-1")); }});
    // The folder is the part of the storage path before the slash, here "game_1"; the file name
    // plays no part in it.
    EXPECT_EQ(photos.cacheDir(QStringLiteral("user-1"), QStringLiteral("game_1/x.png")),
              root.path() + QStringLiteral("/photo_cache/user-1/game_1"));
    // Only a plain id names a folder, so no path leaves the cache.
    for (const char *path : {"../x.png", "/x.png", "", "a b/x.png", "./x.png", "..\\x/y.png"}) {
        EXPECT_THROW(photos.cacheDir(QStringLiteral("user-1"), QString::fromUtf8(path)), ArgumentError) << path;
    }
    // The user id becomes a folder name too, so it has to pass the same kind of check as the game
    // segment.
    EXPECT_THROW(photos.cacheDir(QStringLiteral(".."), QStringLiteral("game_1/x.png")), ArgumentError);
}

TEST_F(MediaUploads, APhotoIsStoredOnceCachedAndDeletedAsATombstone) {
    // The length is given by hand: one byte 0x89 plus the fifteen characters of "PNG-photo-bytes"
    // make 16, the size the row must report below.
    const QByteArray bytes("\x89PNG-photo-bytes", 16);
    const QString local = writeLocal(QStringLiteral("IMG_0001.png"), bytes);
    // Two fields differ on purpose from what must be stored: the log id is padded with spaces, and
    // originalFilename disagrees with the name in the path. There is no uploadId, so the
    // operation's own id takes that role.
    const Json payload = {{"path", local.toStdString()},  {"gameId", game},
                          {"organizationId", org},        {"gameLogId", " " + logId + " "},
                          {"memberId", memberA.memberId}, {"originalFilename", "ignored.png"}};
    const QString operationId = enqueue(QStringLiteral("uploadGameFile"), payload);
    drain();

    // Storage name of a game file: game id, slash, upload id, underscore, base name of the local
    // path.
    const std::string objectPath = game + "/" + operationId.toStdString() + "_IMG_0001.png";
    const auto row = fileRow(operationId);
    // Stops the test here, since indexing an empty row below would be undefined.
    ASSERT_FALSE(row.empty()) << "the row is keyed by the operation's id";
    EXPECT_EQ(row[0], objectPath);
    EXPECT_EQ(row[1], "photo");
    // The name comes from the path that was sent, not from the payload's "ignored.png".
    EXPECT_EQ(row[2], "IMG_0001.png");
    EXPECT_EQ(row[3], memberA.memberId);
    EXPECT_EQ(row[4], logId) << "trimmed";
    EXPECT_EQ(row[5], org) << "the club comes from the game";
    EXPECT_EQ(row[6], "16");
    EXPECT_EQ(objects("game_files", objectPath), 1);

    // The uploader's own copies: the entity cache row and the photo cache file.
    const auto cached = runTask(services->backendServices().localDatabase().entityCache().readCachedEntitiesForViewer(
        QStringLiteral("game_files"), userId));
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(outbox::textOf(cached[0], "file_path"), q(objectPath));
    // The cached file sits in a folder per user and game, and its name is the hash of the whole
    // storage path, not of the base name.
    QFile photo(cacheRoot() + QStringLiteral("/photo_cache/") + userId + QLatin1Char('/') + q(game) + QLatin1Char('/') +
                PhotoCacheService::safeKey(q(objectPath)));
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly)) << photo.fileName().toStdString();
    EXPECT_EQ(photo.readAll(), bytes);

    // A resend after a lost acknowledgement rewrites the same object and row.
    Json again = payload;
    // Naming the first id makes the resend hit the same object name and row, although the queue
    // gives this operation an id of its own.
    again["uploadId"] = operationId.toStdString();
    // Written again so that the second send finds its file, whatever the first one did with it.
    writeLocal(QStringLiteral("IMG_0001.png"), bytes);
    enqueue(QStringLiteral("uploadGameFile"), again);
    drain();
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_files WHERE game_id = $1", {game}), 1);
    // Counts the whole bucket instead of one name, so a second object stored under another name
    // would be noticed.
    EXPECT_EQ(serverCount("SELECT count(*) FROM storage.objects WHERE bucket_id = 'game_files'"), 1);

    // Deleting twice: the first leaves a tombstone and removes the object, the second finds
    // nothing to verify and succeeds as well.
    for (int i = 0; i < 2; ++i) {
        // Both deletes are queued before the drain, each with a fresh mutationId, so they are two
        // separate operations on the same file and not one sent twice.
        enqueue(QStringLiteral("deleteGameFile"), Json{{"mutationId", newId().toStdString()},
                                                       {"organizationId", org},
                                                       {"fileId", operationId.toStdString()},
                                                       {"filePath", objectPath},
                                                       {"gameId", game}});
    }
    drain();
    EXPECT_TRUE(queued().empty());
    // The row is still there and carries a deletion time; at(7) would throw if it had been removed
    // outright.
    EXPECT_EQ(fileRow(operationId).at(7), "t");
    EXPECT_EQ(objects("game_files", objectPath), 0);
}

// A guest's entry and its photo reach the host club's server. A photo the guest may not store (a
// game it is no guest of), and one whose game it no longer sees (its access ended), end as dead
// letters at once instead of holding back the writes behind them.
TEST_F(MediaUploads, AGuestsEntryWithAPhotoReachesTheHostClubAndARefusedPhotoEnds) {
    const std::string privateOrganization = "00000000-0000-0000-0000-000000000999";
    // The conflict clause lets the insert pass when this organization is already in the database,
    // since its id is fixed.
    b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation) "
          "VALUES ($1, 'private', 'Private Konten', 'PRV') ON CONFLICT (id) DO NOTHING",
          {privateOrganization});
    // A private account signs in with the standard access of its own club.
    const SeededMember guest = seed.member(
        privateOrganization, "999-51", {seed.role(privateOrganization, "Privat", {"standard_access"})}, "Gina", "Gast");
    b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {guest.memberId});
    // One statement creates the invite code and passes its generated id on to the access row. The
    // access covers this game alone, which is what makes otherGame off limits to the guest.
    b.sql("WITH c AS (INSERT INTO public.game_invite_codes (organization_id, game_id, code, permissions) "
          "VALUES ($1, $2, 'Foto-3456', '{\"protocol_edit\": true}') RETURNING id, organization_id, game_id) "
          "INSERT INTO public.game_guest_access (organization_id, game_id, invite_code_id, member_id) "
          "SELECT organization_id, game_id, id, $3 FROM c",
          {org, game, guest.memberId});
    const std::string otherGame = seed.game(org, season);
    // Replaces the fixture's session, so everything queued and sent from here on runs as the
    // guest.
    signIn(guest);

    // Queues a photo in the guest's name. Without an entry the gameLogId key is left out
    // altogether instead of being sent as null.
    const auto photo = [&](const std::string &gameId, const std::optional<QString> &entry, const QString &name) {
        Json payload = {{"path", writeLocal(name, "\xff\xd8jpeg").toStdString()},
                        {"gameId", gameId},
                        {"organizationId", org},
                        {"memberId", guest.memberId}};
        if (entry) {
            payload["gameLogId"] = entry->toStdString();
        }
        return enqueue(QStringLiteral("uploadGameFile"), payload);
    };
    // Queued before the entry and its photo on purpose: if a refused upload blocked the queue,
    // neither of those two would arrive.
    const QString refused = photo(otherGame, std::nullopt, QStringLiteral("fremd.jpg"));
    const QString entry = newId();
    Json log = logPayload(entry, QStringLiteral("Rauch in Block C"));
    // The entry is written in the guest's own name; the count below looks for exactly this member.
    log["member_id"] = guest.memberId;
    enqueue(QStringLiteral("createGameLog"), log);
    // Queued behind its entry, which has to exist on the server before the photo's row can point
    // to it.
    const QString stored = photo(game, entry, QStringLiteral("rauch.jpg"));
    drain();

    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1 AND member_id = $2",
                          {entry.toStdString(), guest.memberId}),
              1);
    const auto row = fileRow(stored);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[4], entry.toStdString());
    EXPECT_EQ(row[5], org) << "the host club's";
    // The object is looked up under the path the row holds, which shows that row and object belong
    // together.
    EXPECT_EQ(objects("game_files", *row[0]), 1);
    // Ids of the dead letters, sorted so that the comparison does not depend on the order in which
    // the queue returns them.
    const auto dead = [&] {
        QStringList ids;
        for (const Json &operation : runTask(services->backendServices().offlineQueue().getDeadLetters())) {
            ids << QString::fromStdString(operation["id"].get<std::string>());
        }
        ids.sort();
        return ids;
    };
    EXPECT_EQ(dead(), QStringList{refused});
    // Dead letters do not count as pending, so an empty list means that nothing is waiting for
    // another attempt.
    EXPECT_TRUE(runTask(services->backendServices().offlineQueue().getPending()).empty());

    // The access ends; a photo of the guest's own entry can no longer land.
    b.sql("UPDATE public.game_guest_access SET is_active = false, revoked_at = now()");
    const QString late = photo(game, entry, QStringLiteral("spaet.jpg"));
    drain();
    // Ids are random, so the expected list has to be sorted the same way as the one from dead().
    QStringList both{refused, late};
    both.sort();
    EXPECT_EQ(dead(), both);
    EXPECT_TRUE(runTask(services->backendServices().offlineQueue().getPending()).empty());
}

TEST_F(MediaUploads, RefusedAndUnfinishedUploadsGetTheirOutcome) {
    // Called without the queue, so a refusal arrives here as an exception instead of ending in an
    // operation's status.
    GameFileService files(services->backendServices().core().gateway());
    const QString local = writeLocal(QStringLiteral("doc.pdf"), "pdf");
    const std::string otherGame = seed.game(org, season, "FC Other");
    const std::string otherLog = newId().toStdString();
    b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'x')", {otherLog, otherGame});
    struct Case {
        const char *what;
        std::optional<QString> logId, creator;
    };
    // The backend takes the creator from the session and keeps a file with its own game's entry.
    for (const Case &c : {Case{"another member as creator", std::nullopt, q(memberB.memberId)},
                          Case{"an entry of another game", q(otherLog), std::nullopt}}) {
        try {
            runTask(
                files.uploadGameFileRecord(local, QStringLiteral("document"), q(game), c.logId, c.creator, newId()));
            ADD_FAILURE() << c.what << " was stored";
        } catch (const supabase::BackendException &refused) {
            // 42501 is PostgreSQL's code for insufficient privilege. An exception of another type
            // is not caught here and fails the test.
            EXPECT_EQ(refused.code(), QStringLiteral("42501")) << c.what;
        }
    }
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_files"), 0);
    EXPECT_EQ(serverCount("SELECT count(*) FROM storage.objects WHERE bucket_id = 'game_files'"), 0)
        << "a refused row takes its object with it";

    // Without an upload id the key is a timestamp and the backend picks the row id; a blank
    // creator is the signed-in user.
    const Json stored = runTask(files.uploadGameFileRecord(local, QStringLiteral("document"), q(game),
                                                           QStringLiteral("  "), QStringLiteral(" "), std::nullopt));
    const QString path = outbox::textOf(stored, "file_path").value_or(QString());
    // The pattern wants the game id, a slash, exactly thirteen digits, an underscore and the base
    // name, with nothing before or after.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/\\d{13}_doc\\.pdf$").arg(q(game))).match(path).hasMatch())
        << path.toStdString();
    EXPECT_EQ(outbox::textOf(stored, "created_by"), userId);
    EXPECT_TRUE(stored["game_log_id"].is_null());
    EXPECT_EQ(runTask(files.downloadFileBytes(path)), QByteArray("pdf"));

    // Queued uploads: a file gone and an entry known only here are dead letters, an entry the
    // backend does not have yet is retried.
    const QString gone =
        enqueue(QStringLiteral("uploadGameFile"), Json{{"path", dir.filePath(QStringLiteral("gone.png")).toStdString()},
                                                       {"gameId", game},
                                                       {"organizationId", org}});
    // No queued operation has the id "17", so this local id can never be turned into an entry the
    // backend knows.
    const QString localOnly = enqueue(QStringLiteral("uploadAudio"),
                                      Json{{"path", local.toStdString()}, {"gameId", game}, {"gameLogId", "local_17"}});
    // A well-formed id that no entry has. It might still arrive, so this upload has to wait where
    // "local_17" ends.
    const QString unsent =
        enqueue(QStringLiteral("uploadAudio"),
                Json{{"path", local.toStdString()}, {"gameId", game}, {"gameLogId", newId().toStdString()}});
    drain();
    // One drain gives all three outcomes; at() throws if an operation has left the queue instead
    // of staying with its status.
    const auto left = queued();
    EXPECT_EQ(left.at(gone)["status"], "dead");
    EXPECT_EQ(outbox::textOf(left.at(gone), "lastError"),
              QStringLiteral("uploadGameFile file missing at ") + dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(left.at(localOnly)["status"], "dead");
    // The status depends on whether another attempt could help: a missing file and an unknown
    // local id are final, an entry not yet synchronized is not.
    EXPECT_EQ(left.at(unsent)["status"], "retrying");
    EXPECT_EQ(outbox::textOf(left.at(unsent), "lastError"),
              QStringLiteral("Der zugehörige Protokolleintrag ist noch nicht synchronisiert."));
}

// An upload that keeps failing holds back neither its game's phase step nor anything else, and
// ends as a dead letter; one whose entry was refused for good ends at its first attempt.
TEST_F(MediaUploads, AFailingUploadLetsTheGameGoOnAndEnds) {
    const QString local = writeLocal(QStringLiteral("rec.m4a"));
    // The entry id is new and is never created, so every attempt of this upload fails in the same
    // way.
    const QString waiting =
        enqueue(QStringLiteral("uploadAudio"),
                Json{{"path", local.toStdString()}, {"gameId", game}, {"gameLogId", newId().toStdString()}});
    drain();
    ASSERT_EQ(queued().at(waiting)["status"], "retrying");
    // Queued behind the failing upload of the same game, so it goes through only if that upload
    // does not block the game's later steps.
    enqueue(QStringLiteral("setPreparation"), Json{{"gameId", game}});
    drain();
    EXPECT_EQ(b.sql("SELECT status::text FROM public.games WHERE id = $1", {game})[0][0], "preparation");

    const DbContext db = runTask(services->backendServices().localDatabase().database());
    runTask(
        db.execute(QStringLiteral("UPDATE offline_outbox SET attempt_count = ?, next_attempt_at = NULL WHERE id = ?"),
                   Json::array({outbox::kSendAttempts - 1, waiting.toStdString()})));
    drain();
    const Json ended = queued().at(waiting);
    EXPECT_EQ(ended["status"], "dead");
    // The counter went from kSendAttempts - 1 to kSendAttempts, so exactly one more attempt was
    // made.
    EXPECT_EQ(ended["attemptCount"], outbox::kSendAttempts);
    EXPECT_FALSE(outbox::textOf(ended, "lastError").value_or(QString()).isEmpty());

    OfflineQueueService &queue = services->backendServices().offlineQueue();
    const QString refusedEntry = newId();
    const QString create = enqueue(QStringLiteral("createGameLog"), logPayload(refusedEntry, QStringLiteral("x")));
    // Marked as finally failed before any drain, so the create is not sent and its entry never
    // reaches the backend.
    runTask(queue.markFailure(create, QStringLiteral("42501: refused"), true));
    const QString orphan = enqueue(QStringLiteral("uploadGameFile"), Json{{"path", local.toStdString()},
                                                                          {"gameId", game},
                                                                          {"organizationId", org},
                                                                          {"gameLogId", refusedEntry.toStdString()}});
    drain();
    const Json failed = queued().at(orphan);
    EXPECT_EQ(failed["status"], "dead");
    // One attempt, unlike the upload above that used up its whole allowance: once the entry is
    // known to be refused, waiting has no point.
    EXPECT_EQ(failed["attemptCount"], 1);
}

TEST_F(MediaUploads, ARecordingWithoutTranscriptLeavesOneRetry) {
    // 2048 bytes and the 12 seconds in the payload are plain values that have to come back
    // unchanged in the audio row.
    const QString local = writeLocal(QStringLiteral("rec.m4a"), QByteArray(2048, 'a'));
    const QString operationId = enqueue(QStringLiteral("uploadAudio"), Json{{"path", local.toStdString()},
                                                                            {"gameId", game},
                                                                            {"gameLogId", logId},
                                                                            {"durationSeconds", 12},
                                                                            {"expectedLogMessage", "Pyro im Block C"}});
    drain();

    // Recordings are named differently from photos: a fixed "game_logs" folder, the game, then
    // entry id and operation id joined by an underscore, with the local file's extension.
    const std::string objectPath = "game_logs/" + game + "/" + logId + "_" + operationId.toStdString() + ".m4a";
    EXPECT_EQ(objects("audio", objectPath), 1);
    const auto audio = b.sql("SELECT id::text, duration_seconds::text, file_size_bytes::text, transcript "
                             "FROM public.game_log_audio WHERE game_log_id = $1",
                             {logId});
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0][1], "12");
    EXPECT_EQ(audio[0][2], "2048");
    // Null, not an empty text: the recording is stored but has not been transcribed yet.
    EXPECT_FALSE(audio[0][3].has_value());

    // The local backend has no speech service, so the upload completes and leaves one retry of
    // its own record, which fails as a retry.
    auto left = queued();
    // The upload itself has left the queue, so the one remaining operation is the retry it
    // created.
    ASSERT_EQ(left.size(), 1u);
    const QString retryId = left.begin()->first;
    // Copied out of the map, because left is assigned anew further down while the payload read
    // from this copy is still in use.
    const Json retry = left.begin()->second;
    EXPECT_EQ(retry["type"], "retranscribeAudio");
    EXPECT_EQ(retry["aggregateType"], "game_log_audio");
    // The retry is tied to the audio row, not to the log entry, and its payload repeats the row's
    // id and storage path so that it can run without the upload.
    EXPECT_EQ(retry["aggregateId"], *audio[0][0]);
    const Json &retryPayload = outbox::payloadOf(retry);
    EXPECT_EQ(retryPayload["audioId"], *audio[0][0]);
    EXPECT_EQ(retryPayload["storagePath"], objectPath);
    EXPECT_EQ(retryPayload["expectedLogMessage"], "Pyro im Block C");
    EXPECT_EQ(retry["status"], "retrying");
    // The 503 shows that the retry was already tried once within the same drain and failed because
    // the service was unavailable.
    EXPECT_TRUE(outbox::textOf(retry, "lastError").value_or(QString()).contains(QStringLiteral("503")));

    // While it waits for its back-off, the game's later entries go out.
    const QString later = newId();
    enqueue(QStringLiteral("createGameLog"), logPayload(later, QStringLiteral("Abpfiff")));
    drain();
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_logs WHERE id = $1", {later.toStdString()}), 1);
    // The retry must still be there: sending the later entry may neither drop it nor wait for it.
    ASSERT_EQ(queued().count(retryId), 1u);

    // Its last attempt fails as well: it ends as a dead letter instead of staying for good.
    const DbContext db = runTask(services->backendServices().localDatabase().database());
    // The same shortcut as for the failing upload, but with the limit that applies to
    // transcription retries.
    runTask(
        db.execute(QStringLiteral("UPDATE offline_outbox SET attempt_count = ?, next_attempt_at = NULL WHERE id = ?"),
                   Json::array({outbox::kTranscriptionRetryAttempts - 1, retryId.toStdString()})));
    drain();
    left = queued();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at(retryId)["status"], "dead");
    // The drain made the one attempt that was left, which brought the counter to its limit.
    EXPECT_EQ(left.at(retryId)["attemptCount"], outbox::kTranscriptionRetryAttempts);
    EXPECT_TRUE(outbox::textOf(left.at(retryId), "lastError").value_or(QString()).contains(QStringLiteral("503")));
}

TEST_F(MediaUploads, AChosenTranscriptReplacesTheClipsTextOnlyWhereTheMemberMayWrite) {
    // Inserts an audio row with a given transcript and returns its id. No object is stored behind
    // the path, so these tests work with the row alone.
    const auto clip = [&](const std::string &log, const char *text) {
        return b
            .sql("INSERT INTO public.game_log_audio (game_log_id, storage_path, transcript) "
                 "VALUES ($1::uuid, 'game_logs/x/' || $1::text || '_1.m4a', $2) RETURNING id::text",
                 {log, std::string(text)})[0][0]
            .value_or("");
    };
    const std::string own = clip(logId, "alt");
    const std::string otherOrg = seed.organization("FC Fremd", "62");
    // This entry belongs to a club in which the signed-in member has no role, so writing to its
    // clip has to be refused.
    const std::string otherLog = newId().toStdString();
    b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'fremd')",
          {otherLog, seed.game(otherOrg, seed.season(otherOrg, "2026/27"))});
    const std::string foreign = clip(otherLog, "fremd");
    // The entry editor queues the text it showed; the worker stores it over the old one.
    enqueue(QStringLiteral("retranscribeAudio"), Json{{"audioId", own},
                                                      {"storagePath", "game_logs/x/" + logId + "_1.m4a"},
                                                      {"gameId", game},
                                                      {"gameLogId", logId},
                                                      {"expectedLogMessage", nullptr},
                                                      {"transcript", "Kein Text erkannt"}});
    // The same kind of operation aimed at the other club's clip. Its id is kept to show that it is
    // the one left behind.
    const QString refused = enqueue(QStringLiteral("retranscribeAudio"), Json{{"audioId", foreign},
                                                                              {"storagePath", "game_logs/x/y_1.m4a"},
                                                                              {"gameId", game},
                                                                              {"gameLogId", otherLog},
                                                                              {"transcript", "gefälscht"}});
    drain();
    // Reads the database anew on each call, so it shows what was really stored and not what the
    // client believes.
    const auto text = [&](const std::string &id) {
        return b.sql("SELECT transcript FROM public.game_log_audio WHERE id = $1", {id})[0][0];
    };
    EXPECT_EQ(text(own), "Kein Text erkannt");
    EXPECT_EQ(text(foreign), "fremd");
    EXPECT_EQ(b.sql("SELECT message FROM public.game_logs WHERE id = $1", {logId})[0][0], "Pyro im Block C")
        << "the message travels in the entry's own update";
    const auto left = queued();
    ASSERT_EQ(left.size(), 1u) << "the refused write is not acknowledged";
    // The member's own write was acknowledged and left the queue; the refused one stays, so its
    // loss does not go unnoticed.
    EXPECT_EQ(left.begin()->first, refused);
}

TEST_F(MediaUploads, AGamesNotificationsAreMarkedReadForTheCallersOwnMemberOnly) {
    const std::string otherGame = seed.game(org, season, "FC Other");
    // The rows the server delivers for goals the other member announces: two of the game and one
    // of the other game for A, one of the game for B.
    int goals = 0;
    // Each pair names the sender and the game. A sender gets no notification of its own goal, so
    // B's three calls give A two in this game and one in the other, and A's single call gives B
    // one.
    for (const auto &[by, g] : std::vector<std::pair<const SeededMember *, std::string>>{
             {&memberB, game}, {&memberB, game}, {&memberB, otherGame}, {&memberA, game}}) {
        BackendHttp http(url, b.anonKey());
        http.setBearer(by->accessToken);
        // The braces are evaluated from left to right, so the score is raised before eventId reads
        // it: the first call sends 1 and "goal-1", the second 2 and "goal-2". No two calls are
        // alike.
        const auto pushed = http.sendJson("POST", "/functions/v1/push-notifications",
                                          BackendJson{{"type", "gameday_goal"},
                                                      {"organizationId", org},
                                                      {"gameId", g},
                                                      {"team", "Home"},
                                                      {"homeScore", ++goals},
                                                      {"guestScore", 0},
                                                      {"eventId", "goal-" + std::to_string(goals)}});
        ASSERT_EQ(pushed.status, 200) << pushed.body.toStdString();
    }
    enqueue(QStringLiteral("markGameNotificationsRead"), Json{{"memberId", memberA.memberId}, {"gameId", game}});
    // One that names nobody would mark nothing: it is refused, not acknowledged.
    const QString blank =
        enqueue(QStringLiteral("markGameNotificationsRead"), Json{{"memberId", " "}, {"gameId", otherGame}});
    drain();
    const auto left = queued();
    ASSERT_EQ(left.size(), 1u);
    // Dead at once instead of retrying, since a payload without a member will not become complete
    // by waiting.
    EXPECT_EQ(left.at(blank)["status"], "dead");
    EXPECT_EQ(outbox::textOf(left.at(blank), "lastError"),
              QStringLiteral("markGameNotificationsRead payload incomplete"));
    // A notification counts as unread only while both the flag and the time are unset, so setting
    // either one takes it out of the count.
    auto unread = [&](const std::string &member, const std::string &g) {
        return serverCount("SELECT count(*) FROM public.member_notifications "
                           "WHERE member_id = $1 AND game_id = $2 AND NOT is_read AND read_at IS NULL",
                           {member, g});
    };
    // A's two in this game are read; A's one in the other game and B's one in this game show that
    // both the game and the member limit the update.
    EXPECT_EQ(unread(memberA.memberId, game), 0);
    EXPECT_EQ(unread(memberA.memberId, otherGame), 1);
    EXPECT_EQ(unread(memberB.memberId, game), 1);

    BackendHttp http(url, b.anonKey());
    http.setBearer(memberA.accessToken);
    const auto again = http.sendJson("POST", "/rest/v1/rpc/mark_game_notifications_read",
                                     BackendJson{{"p_member_id", memberA.memberId}, {"p_game_id", otherGame}});
    EXPECT_EQ(again.status, 200);
    // The function answers with the number of rows it marked, here the single one A had left in
    // the other game.
    EXPECT_EQ(again.body.trimmed(), "1");
    // A's token with B's member id: the server compares the two and refuses, so the check does not
    // rest on the client.
    const auto foreign = http.sendJson("POST", "/rest/v1/rpc/mark_game_notifications_read",
                                       BackendJson{{"p_member_id", memberB.memberId}, {"p_game_id", game}});
    EXPECT_EQ(foreign.json().value("code", ""), "42501");
    EXPECT_EQ(unread(memberB.memberId, game), 1);
}

TEST_F(MediaUploads, ARepeatedUploadWithOneIdKeepsOneObjectAndOneRowAndARefusedDeleteKeepsBoth) {
    GameFileService files(services->backendServices().core().gateway());
    const QString local = writeLocal(QStringLiteral("IMG_0003.jpg"), "first");
    const QString uploadId = newId();
    runTask(files.uploadGameFileRecord(local, QStringLiteral("photo"), q(game), q(logId), std::nullopt, uploadId));
    // Same path and same upload id but other bytes, so the download below can tell whether the
    // object was replaced or the first one kept.
    writeLocal(QStringLiteral("IMG_0003.jpg"), "second");
    const Json stored =
        runTask(files.uploadGameFileRecord(local, QStringLiteral("photo"), q(game), q(logId), std::nullopt, uploadId));
    const std::string objectPath = game + "/" + uploadId.toStdString() + "_IMG_0003.jpg";
    EXPECT_EQ(outbox::textOf(stored, "id"), uploadId);
    EXPECT_EQ(serverCount("SELECT count(*) FROM public.game_files WHERE game_id = $1", {game}), 1);
    EXPECT_EQ(serverCount("SELECT count(*) FROM storage.objects WHERE bucket_id = 'game_files'"), 1);
    // The second upload overwrote the object instead of failing because the name was already
    // taken.
    EXPECT_EQ(runTask(files.downloadFileBytes(q(objectPath))), QByteArray("second"));
    const auto listed = runTask(files.getFilesWithGameLogs(q(game)));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(outbox::textOf(listed[0], "game_log_id"), q(logId));

    // A member without protocol rights: the row delete is refused, so the object stays as well.
    const auto readerRole = seed.role(org, "Leser", {"standard_access", "gameday_protocol_view"});
    const SeededMember reader = seed.member(org, "61-3", {readerRole}, "Rita", "R");
    // The service object stays the same while the session changes, so the delete goes out as the
    // reader.
    signIn(reader);
    try {
        runTask(files.deleteGameFile(uploadId, q(objectPath)));
        ADD_FAILURE() << "the delete went through";
    } catch (const supabase::BackendException &refused) {
        EXPECT_EQ(refused.code(), QStringLiteral("42501"));
    }
    // "f" means that the row carries no deletion time. Row and object are checked together because
    // losing just one would leave a broken file.
    EXPECT_EQ(fileRow(uploadId).at(7), "f");
    EXPECT_EQ(objects("game_files", objectPath), 1);
}

TEST_F(MediaUploads, TheSignOutPurgeStopsAPhotoDownloadOfTheApplicationsOwnCaches) {
    GameFileService files(services->backendServices().core().gateway());
    const QString local = writeLocal(QStringLiteral("IMG_0004.jpg"), "bytes");
    // Stored through the file service and not through the worker, so the load below has to fetch
    // the photo from the backend.
    const Json stored = runTask(
        files.uploadGameFileRecord(local, QStringLiteral("photo"), q(game), std::nullopt, std::nullopt, newId()));
    const QString path = outbox::textOf(stored, "file_path").value_or(QString());
    // The caches the root hands out and the purge that sign-out runs share one record of purges.
    PhotoCacheService photos(services->backendServices().core().gateway(),
                             services->backendServices().mediaCacheEnvironment());
    bool purged = false;
    // Runs when an answer has arrived but before the load can store it, which places the purge in
    // the middle of the download. It is set after the upload, so the upload's own request cannot
    // trigger it.
    http->afterAnswer = [&](const supabase::HttpRequest &request) -> QCoro::Task<void> {
        if (purged || !request.url.path().contains(QLatin1String("/storage/v1/object/")) ||
            !request.url.path().contains(q(game))) {
            co_return;
        }
        // Set before the purge is awaited, so a further matching answer does not start a second
        // one.
        purged = true;
        auto clearing = services->accounts().neighbours().clearAllCachedMedia();
        co_await clearing;
    };
    try {
        runTask(photos.getImageBytes(outbox::textOf(stored, "id").value_or(QString()), path));
        ADD_FAILURE() << "the load stored its photo after the purge";
    } catch (const StateError &stopped) {
        // The load notices that the caches were cleared after it began and gives up, instead of
        // writing a photo of the signed-out user.
        EXPECT_EQ(stopped.message(), QStringLiteral("Photo cache cleared during photo download"));
    }
    // Without this the checks on an empty cache could pass although no purge ever ran.
    EXPECT_TRUE(purged);
    EXPECT_FALSE(photos.isCached(path));
    // The purge removes the photo folder as a whole, not just the one of the current user.
    EXPECT_FALSE(QDir(cacheRoot() + QStringLiteral("/photo_cache")).exists());
}

TEST_F(MediaUploads, APhotoOfAStillQueuedEntryWaitsForThatEntryAndNeverBecomesADeadLetter) {
    const QString entryId = newId();
    // enqueue returns the id of the create operation, which differs from entryId. The photo below
    // refers to the operation, not to the entry.
    const QString createId = enqueue(QStringLiteral("createGameLog"), logPayload(entryId, QStringLiteral("Rauch")));
    const QString picked = writeLocal(QStringLiteral("pick.jpg"), "jpeg-bytes");
    PickedGamePhoto photo;
    photo.path = picked;
    photo.name = QStringLiteral("pick.jpg");
    photo.mediaType = QStringLiteral("image/jpeg");
    photo.gameId = q(game);
    photo.organizationId = q(org);
    // A local id is "local_" followed by the id of the queued create; queuePhoto looks up that
    // operation and takes the entry id from its payload.
    photo.gameLogId = QStringLiteral("local_") + createId;
    photo.memberId = q(memberA.memberId);
    PhotoUploadOperation uploads = services->backendServices().photoUploads();
    const Json payload = runTask(uploads.queuePhoto(photo));
    std::vector<std::string> keys;
    for (const auto &[key, value] : payload.items()) {
        keys.push_back(key);
    }
    // The order counts as well: the JSON type keeps fields in the order they were added, and the
    // list is compared element by element.
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "gameId", "organizationId", "gameLogId", "fileType", "memberId",
                                              "originalFilename", "uploadId", "checksum"}));
    EXPECT_EQ(payload["gameLogId"], entryId.toStdString()) << "the queued create's id, not the local one";
    // SHA-256 of the file's bytes as hex, so the queued copy can be compared with what was picked.
    EXPECT_EQ(payload["checksum"],
              QCryptographicHash::hash("jpeg-bytes", QCryptographicHash::Sha256).toHex().toStdString());
    // The queue points to a copy in the application's own folder, so the upload does not depend on
    // the picked file staying where it was.
    const QString copy = q(payload["path"].get<std::string>());
    EXPECT_TRUE(
        copy.startsWith(PhotoUploadOperation::offlineImagesFolder(applicationDocumentsFolder(), userId, q(org))))
        << copy.toStdString();
    EXPECT_TRUE(QFileInfo::exists(copy));

    // One drain sends both: the create goes first, and the photo then finds its entry on the
    // server.
    drain();
    EXPECT_TRUE(queued().empty()) << "no dead letter, nothing left";
    const QString uploadId = q(payload["uploadId"].get<std::string>());
    const auto row = fileRow(uploadId);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[4], entryId.toStdString());
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the sent copy is removed";

    // A local id whose create is no longer queued is refused before anything is copied or queued.
    photo.gameLogId = QStringLiteral("local_") + newId();
    try {
        runTask(uploads.queuePhoto(photo));
        ADD_FAILURE() << "queued";
    } catch (const StateError &refused) {
        EXPECT_EQ(refused.code(), PhotoUploadOperation::kEntryGoneCode);
    }
    // The refusal came before the queue was touched, so no operation without an entry is left
    // behind.
    EXPECT_TRUE(queued().empty());
    // Segments that could leave the folder are written with "_".
    EXPECT_EQ(PhotoUploadOperation::offlineImagesFolder(QStringLiteral("/d"), QStringLiteral("a/../b"),
                                                        QStringLiteral("o rg")),
              QStringLiteral("/d/offline_images/a____b/o_rg"));
    // Without a signed-in user the folder "anonymous" takes the place of the user id.
    EXPECT_EQ(PhotoUploadOperation::offlineImagesFolder(QStringLiteral("/d"), std::nullopt, QStringLiteral("o")),
              QStringLiteral("/d/offline_images/anonymous/o"));
}

// A camera or gallery photo is named by its upload id; its extension and content type follow the
// bytes, not the ".jpg" the picker assumed.
TEST_F(MediaUploads, APngNamedJpgIsStoredAndServedAsAPng) {
    // The first eight bytes are the PNG signature and fourteen characters follow, which makes 22.
    // The length is given so that it does not depend on how the literal is read.
    const QByteArray png("\x89PNG\r\n\x1A\n-rest-of-a-png", 22);
    PickedGamePhoto photo;
    photo.path = writeLocal(QStringLiteral("camera.jpg"), png);
    // Name and media type both claim a JPEG, so the stored type can be right only if the bytes
    // were looked at.
    photo.name = QStringLiteral("camera.jpg");
    photo.mediaType = QStringLiteral("image/jpeg");
    photo.gameId = q(game);
    photo.organizationId = q(org);
    photo.gameLogId = q(logId);
    photo.memberId = q(memberA.memberId);
    // With this set, the file is called by its upload id instead of "camera".
    photo.namedByUploadId = true;
    PhotoUploadOperation uploads = services->backendServices().photoUploads();
    const Json payload = runTask(uploads.queuePhoto(photo));
    const QString uploadId = q(payload["uploadId"].get<std::string>());
    // The extension is already corrected in the queued copy, before anything is sent.
    EXPECT_TRUE(q(payload["path"].get<std::string>()).endsWith(uploadId + QStringLiteral(".png")));
    drain();
    // The join gives a row only if the database entry and the object share one path. It then
    // compares the type noted in the row with the one storage keeps for the object.
    const auto rows = b.sql("SELECT f.file_path, f.content_type, o.metadata->>'mimetype' FROM public.game_files f "
                            "JOIN storage.objects o ON o.bucket_id = 'game_files' AND o.name = f.file_path "
                            "WHERE f.id = $1",
                            {uploadId.toStdString()});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(q(rows[0][0].value_or("")).endsWith(QStringLiteral(".png")));
    EXPECT_EQ(rows[0][1], "image/png");
    EXPECT_EQ(rows[0][2], "image/png");
}

TEST_F(MediaUploads, TheActivityLogRecordsTheSessionsUserWhateverAClientNames) {
    // The rows are counted exactly below, so entries from before this test have to go.
    b.sql("TRUNCATE quorvel.activity_log");
    AuditLogService &audit = services->accounts().audit();
    // The call passes a member id and no user id; the user and the club in the stored row have to
    // be worked out from the session and the member.
    runTask(audit.logAction(QStringLiteral("game_log_created"), QStringLiteral("protocol"), q(logId),
                            QStringLiteral("game_log"), std::nullopt, q(memberA.memberId),
                            Json{{"message", "Pyro im Block C"}}));
    runTask(audit.logPageView(QStringLiteral("admin_settings_screen"), q(memberA.memberId)));
    // The sign-in's own entry may land at any time; it is not what this test writes.
    auto rows = b.sql("SELECT action, actor_user_id::text, organization_id::text, member_id::text FROM "
                      "quorvel.activity_log WHERE action <> 'login_email' ORDER BY created_at");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "game_log_created");
    EXPECT_EQ(rows[0][1], memberA.userId);
    EXPECT_EQ(rows[0][2], org) << "resolved through the member";
    EXPECT_EQ(rows[1][0], "page_view");
    EXPECT_EQ(rows[1][1], memberA.userId);

    // A hostile client names member B as the actor, or floods the log: nothing is recorded.
    BackendHttp http(url, b.anonKey());
    http.setBearer(memberA.accessToken);
    // Sends a valid entry that names B as the actor, with the given changes laid over it field by
    // field. Empty changes leave that false actor in place.
    const auto entry = [&](BackendJson changes) {
        BackendJson body{{"p_action", "member_updated"},
                         {"p_category", "member"},
                         {"p_entity_type", "member"},
                         {"p_actor_user_id", memberB.userId},
                         {"p_context", BackendJson::object()}};
        for (auto &[key, value] : changes.items()) {
            body[key] = value;
        }
        return http.sendJson("POST", "/rest/v1/rpc/log_activity", body);
    };
    // A's token with B as the actor is refused as a matter of rights, not as a malformed request.
    EXPECT_EQ(entry({}).json().value("code", ""), "42501");
    // Each case clears the false actor first, so the refusal comes from the one fault it names.
    // That is why these answers are 400 and not the 42501 from above.
    const struct {
        const char *what;
        BackendJson changes;
    } floods[] = {
        {"an unknown category", {{"p_actor_user_id", nullptr}, {"p_category", "anything"}}},
        {"a malformed action", {{"p_actor_user_id", nullptr}, {"p_action", "DROP TABLE"}}},
        {"an oversized context", {{"p_actor_user_id", nullptr}, {"p_context", {{"x", std::string(20000, 'x')}}}}},
        {"a long entity id", {{"p_actor_user_id", nullptr}, {"p_entity_id", std::string(500, 'e')}}}};
    for (const auto &flood : floods) {
        const auto reply = entry(flood.changes);
        EXPECT_EQ(reply.status, 400) << flood.what << ": " << reply.body.toStdString();
    }
    // The request is well formed, but the page name is not one the server accepts, unlike the
    // screen logged earlier.
    const auto page = http.sendJson("POST", "/rest/v1/rpc/log_page_view",
                                    BackendJson{{"p_page_name", "other_screen"}, {"p_context", BackendJson::object()}});
    EXPECT_EQ(page.status, 400);
    // Still the two rows from the start, so none of the refused calls left an entry behind.
    EXPECT_EQ(b.sql("SELECT count(*) FROM quorvel.activity_log WHERE action <> 'login_email'")[0][0], "2");
}

} // namespace
} // namespace quorvel::test
