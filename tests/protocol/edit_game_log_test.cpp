// The entry editor: its text rules, both ways a save goes (an update queued, or the queued create
// rewritten), what a save keeps, the photos it queues and how they give way to their synced rows,
// and the clips with playback and re-transcription.

#include "screens/protocol/edit_game_log_state.h"

#include "fake_edit_game_log_environment.h"

#include "../support/coro_test.h"
#include "support/sample_records.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The game id shared by plainEntry() and the file rows that the photo test delivers.
const QString kEditGame = QStringLiteral("9b2f3a1e-4c5d-4e6f-8a7b-0c1d2e3f4a5b");
// This id has neither a "local_" nor a "local-" prefix, so saving such an entry goes through
// saveEntry. The tests of a queued create open "local_op9" instead.
const QString kEditLog = QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666");

// Collects the texts by kind, so a test can check what was said, how often, and that nothing else
// was said. The state works on the fixture's own object, which therefore has to outlive it.
class Notices final : public EditGameLogPrompts {
public:
    void success(const QString &text) override { successes << text; }
    void info(const QString &text) override { infos << text; }
    void error(const QString &text) override { errors << text; }
    QStringList successes, infos, errors;
};

// The unit and the member are ones that open() does not offer, so a save that dropped unknown
// selections would show. The 42 seconds past the minute and the game time of 342 do the same for a
// save that rounds a time nobody touched.
GameLog plainEntry(const QString &id = kEditLog) {
    GameLog log;
    log.id = id;
    log.gameId = kEditGame;
    log.unitId = QStringLiteral("u-gone");
    log.memberId = QStringLiteral("m-gone");
    log.eventType = QStringLiteral("unit_log");
    log.message = QStringLiteral("Einlass Nord geöffnet");
    log.createdAt = Timestamp::parse(u"2026-05-02T13:05:00Z");
    log.occurredAt = Timestamp::parse(u"2026-05-02T13:05:42Z");
    log.gameTimeSeconds = 342;
    log.gameTimeSource = GameTimeSource::legacy;
    return log;
}

// A null transcript pointer has to become a JSON null by hand, because building a JSON string from
// a null char pointer is undefined. The tests use the null for a clip that has no transcript yet.
Json audioRow(const char *id, const char *path, const char *transcript) {
    return Json{{"id", id},
                {"game_log_id", kEditLog.toStdString()},
                {"storage_path", path},
                {"duration_seconds", 7},
                {"transcript", transcript ? Json(transcript) : Json(nullptr)}};
}

class EditGameLogStateTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so the recorded writes, the failure
    // switches and the preferences file start fresh. The limit on re-transcriptions would
    // otherwise be open to leftovers from an earlier test.
    void SetUp() override {
        env = std::make_unique<FakeEditGameLogEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
    }

    // Builds the arguments, starts the state and runs the event loop briefly so that the first
    // reads can finish. Whatever a test wants loaded, such as operations, files or audio, has to
    // be set on env before this call. Only the unit "u-nord" is offered, and no members.
    std::unique_ptr<EditGameLogState> open(GameLog entry = plainEntry()) {
        EditGameLogArguments args;
        args.entry = std::move(entry);
        args.units = {clubUnit(QStringLiteral("u-nord"), QStringLiteral("Nord"))};
        args.currentMemberId = QStringLiteral("m-editor");
        args.organizationId = QStringLiteral("org-1");
        auto state = std::make_unique<EditGameLogState>(*env, std::move(args), notices);
        state->start();
        drainEvents(10ms);
        return state;
    }

    // Members are destroyed in reverse order, so the folder outlives the environment that keeps
    // its preferences there. The states are locals of the tests and go before all three, which
    // matters because closing a file watch writes to env.
    QTemporaryDir dir;
    std::unique_ptr<FakeEditGameLogEnvironment> env;
    Notices notices;
};

// The key is the path up to the last "_" of the file name, with the extension dropped.
// "1700_rec.m4a" and "1700_2.m4a" in one folder both give "a/b/1700" and so count as the same
// recording, while a name without a usable "_" keeps its whole path and matches only itself.
TEST(EditGameLogRules, AudioDeduplicationKeys) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""},
        {"a/b/1700_rec.m4a", "a/b/1700"},
        {"a/b/1700_2.m4a", "a/b/1700"},
        {"game_logs/g/log-1_9f8e.m4a", "game_logs/g/log-1"},
        {"1700_rec.m4a", "1700"},         // no folder
        {"a/b/take.m4a", "a/b/take.m4a"}, // no "_": the whole path
        {"a/b/_rec.m4a", "a/b/_rec.m4a"}, // "_" first: the whole path
        {"a/b/.hidden_x", "a/b/.hidden"}, // a leading dot is no extension
        {"a/b/x_y_z", "a/b/x_y"},         // the last "_" counts
        {"a.b/c_d", "a.b/c"},             // a dot in the folder is not the file's
    };
    for (const auto &[path, key] : cases) {
        EXPECT_EQ(audioDeduplicationKey(path), key) << path.toStdString();
    }
}

// The part after the prefix is the id of the outbox operation that will create the entry. That is
// how an entry shown as "local_op9" leads back to its queued create "op9".
TEST(EditGameLogRules, QueueOperationIdsOfLocalIds) {
    EXPECT_EQ(editorQueueOperationId(QStringLiteral("local_op9")), QStringLiteral("op9"));
    EXPECT_EQ(editorQueueOperationId(QStringLiteral("local-op9")), QStringLiteral("op9"));
    // A bare prefix names no operation, so it is treated like an id without a prefix and not as an
    // empty operation id.
    EXPECT_EQ(editorQueueOperationId(QStringLiteral("local_")), std::nullopt);
    EXPECT_EQ(editorQueueOperationId(kEditLog), std::nullopt);
}

// A queued create keeps the shape the local create stored, key order included, however often it
// is edited; only a new time clears the game time, and the changed fields stand last.
TEST(EditGameLogRules, AQueuedCreateEditedAgainKeepsItsStoredShape) {
    const char *const created =
        R"json({"id":"draft-uuid","game_id":"g-1","unit_id":"u-1","member_id":"m-1","event_type":"unit_log","message":"alt","created_at":"2026-05-02T13:05:42.000Z","occurred_at":"2026-05-02T13:05:42.000Z","game_time_seconds":342,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o-1"})json";
    // Clearing the member writes a null in the key's old place instead of removing the key. The
    // time is untouched, so 342 stays.
    const char *const editedOnce =
        R"json({"id":"draft-uuid","game_id":"g-1","unit_id":"u-1","member_id":null,"event_type":"unit_log","message":"neu","created_at":"2026-05-02T13:05:42.000Z","occurred_at":"2026-05-02T13:05:42.000Z","game_time_seconds":342,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o-1","changed_fields":["message","memberId"]})json";
    // The new list of changed fields replaces the one from the first edit; the two are not merged.
    // The new time sets game_time_seconds to null but leaves game_time_source at "automatic".
    const char *const editedTwice =
        R"json({"id":"draft-uuid","game_id":"g-1","unit_id":null,"member_id":null,"event_type":"unit_log","message":"neu","created_at":"2026-05-02T13:05:42.000Z","occurred_at":"2026-05-02T15:01:00.000Z","game_time_seconds":null,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o-1","changed_fields":["occurredAt","unitId"]})json";
    // The id is a single space, which must count as missing even though the string is not empty.
    const char *const blankId =
        R"json({"id":" ","game_id":"g-1","unit_id":"u-1","member_id":"m-1","event_type":"unit_log","message":"alt","created_at":"2026-05-02T13:05:42.000Z","occurred_at":"2026-05-02T13:05:42.000Z","game_time_seconds":342,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o-1"})json";
    // Nothing differs from the stored values, yet changed_fields is still written, as an empty
    // array.
    const char *const blankIdEdited =
        R"json({"id":"op9","game_id":"g-1","unit_id":"u-1","member_id":"m-1","event_type":"unit_log","message":"alt","created_at":"2026-05-02T13:05:42.000Z","occurred_at":"2026-05-02T13:05:42.000Z","game_time_seconds":342,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o-1","changed_fields":[]})json";
    // One edit of a stored payload. An empty occurredAt means that the time was left alone, which
    // is different from passing the stored time again.
    struct Case {
        const char *name;
        const char *stored;
        EditorForm form;
        std::optional<Timestamp> occurredAt;
        QStringList changedFields;
        const char *expected;
    };
    // The first three cases form a chain: what one edit is expected to give is what the next one
    // starts from. The third repeats the second without a new time and must give the same text, so
    // a null game time stays null and changed_fields does not pile up.
    const Case cases[] = {
        {"edited once",
         created,
         EditorForm{QStringLiteral("neu"), QStringLiteral("u-1"), std::nullopt, {}, {}},
         std::nullopt,
         {QStringLiteral("message"), QStringLiteral("memberId")},
         editedOnce},
        {"edited again with a new time",
         editedOnce,
         EditorForm{QStringLiteral("neu"), std::nullopt, std::nullopt, {}, {}},
         Timestamp::parse(u"2026-05-02T15:01:00Z"),
         {QStringLiteral("occurredAt"), QStringLiteral("unitId")},
         editedTwice},
        {"edited a third time, the time as it was",
         editedTwice,
         EditorForm{QStringLiteral("neu"), std::nullopt, std::nullopt, {}, {}},
         std::nullopt,
         {QStringLiteral("occurredAt"), QStringLiteral("unitId")},
         editedTwice},
        {"a blank id takes the operation's",
         blankId,
         EditorForm{QStringLiteral("alt"), QStringLiteral("u-1"), QStringLiteral("m-1"), {}, {}},
         std::nullopt,
         {},
         blankIdEdited},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stored text goes through parsing, the typed payload and back. A key that the typed
        // payload did not carry would be lost on this way.
        const Json edited = editedQueuedCreatePayload(Json::parse(c.stored), QStringLiteral("op9"), c.form,
                                                      c.occurredAt, c.changedFields)
                                .toPayload();
        // The comparison is of the dumped text, so a key that moved fails the test just as a
        // changed value does.
        EXPECT_EQ(edited.dump(), c.expected);
    }
}

// The keys of log_1, log_2 and log_3 are all "game_logs/g/log", and other_1 has
// "game_logs/g/other", so four rows become two clips. Within the first group a1 holds a failure
// text, which lets a2 win; a3 is usable too but comes later. b1 has no transcript and stays
// because its group has no better clip.
TEST(EditGameLogRules, MergedClipsPreferAUsableTranscriptAndHideQueuedOnesBesideSynced) {
    std::vector<GameLogAudio> synced;
    for (const Json &row : {audioRow("a1", "game_logs/g/log_1.m4a", "Transkription fehlgeschlagen"),
                            audioRow("a2", "game_logs/g/log_2.m4a", "Ordner an Block C"),
                            audioRow("a3", "game_logs/g/log_3.m4a", "Noch ein Text"),
                            audioRow("b1", "game_logs/g/other_1.m4a", nullptr)}) {
        synced.push_back(GameLogAudio::fromJson(row));
    }
    // The path has no "_", so its key is the whole path and matches no synced row. What hides this
    // clip is therefore the presence of synced clips and not a shared key.
    const std::vector<EditorAudioClip> queued = {EditorAudioClip{
        QStringLiteral("offline_audio_op1"), QStringLiteral("/rec/1.m4a"), std::nullopt, std::nullopt, true}};
    const std::vector<EditorAudioClip> clips = mergeEditorAudioClips(synced, queued);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].id, QStringLiteral("a2")); // the first usable one takes the failed one's place
    EXPECT_EQ(clips[1].id, QStringLiteral("b1"));
    EXPECT_FALSE(clips[0].queued);

    // The same queued clip shows up as soon as there is no synced one.
    const std::vector<EditorAudioClip> onlyQueued = mergeEditorAudioClips({}, queued);
    ASSERT_EQ(onlyQueued.size(), 1u);
    EXPECT_TRUE(onlyQueued[0].queued);
    // The empty string and the two failure texts count as no transcript, just as a missing value
    // does.
    for (const char *failed : {"", "Transkription fehlgeschlagen", "Keine Transkription verfügbar"}) {
        EXPECT_TRUE(transcriptMissingOrFailed(QString::fromUtf8(failed))) << failed;
    }
    EXPECT_TRUE(transcriptMissingOrFailed(std::nullopt));
    // This text says that the transcription ran and found no speech. It is a result, so it must
    // not be replaced like a failure; the re-transcription test stores it as a message.
    EXPECT_FALSE(transcriptMissingOrFailed(QStringLiteral("Kein Text erkannt")));
}

// The save must send back the stored unit, reporter and kind even though the editor has no list
// entry for the first two. Treating an unknown id as no selection would silently wipe both on a
// mere change of text.
TEST_F(EditGameLogStateTest, AMessageEditKeepsUnitReporterTimeAndKindAsStored) {
    auto state = open();
    // Neither the unit nor the reporter is in the opener's lists; both stay selected.
    EXPECT_EQ(state->form().unitId, QStringLiteral("u-gone"));
    EXPECT_EQ(state->form().memberId, QStringLiteral("m-gone"));
    // The outer spaces are there to show that the text is not trimmed on its way to the write,
    // although a text of nothing but whitespace is refused.
    state->setMessage(QStringLiteral("  Einlass Nord wieder zu  "));
    const std::optional<GameLog> saved = runTask(state->save());
    ASSERT_TRUE(saved);
    ASSERT_EQ(env->saved.size(), 1u);
    const auto &write = env->saved.front();
    EXPECT_EQ(write.entry.message, QStringLiteral("  Einlass Nord wieder zu  ")) << "saved as typed";
    EXPECT_EQ(write.entry.unitId, QStringLiteral("u-gone"));
    EXPECT_EQ(write.entry.memberId, QStringLiteral("m-gone"));
    EXPECT_EQ(write.entry.eventType, QStringLiteral("unit_log"));
    EXPECT_EQ(write.occurredAt, std::nullopt) << "an untouched time keeps its seconds and game time";
    EXPECT_EQ(write.organizationId, QStringLiteral("org-1"));
    // Comparing the whole list also rules out a second info notice for the same save.
    EXPECT_EQ(notices.infos, QStringList{QStringLiteral("Offline: lokal gespeichert.")});
    EXPECT_TRUE(env->queuedEdits.empty());
}

// Clearing the unit must not turn the entry into another kind: the event type stays "unit_log"
// although no unit is left.
TEST_F(EditGameLogStateTest, RemovingTheRadioPartnerKeepsAPlainEntryAndANewTimeIsWholeMinutes) {
    auto state = open();
    state->setUnitId(std::nullopt);
    // The picker gives only hour and minute, so the date has to come from the stored entry and the
    // stored 42 seconds go.
    state->setTime(QTime(16, 20));
    ASSERT_TRUE(runTask(state->save()));
    const auto &write = env->saved.front();
    EXPECT_EQ(write.entry.unitId, std::nullopt);
    EXPECT_EQ(write.entry.eventType, QStringLiteral("unit_log"));
    ASSERT_TRUE(write.occurredAt);
    // The chosen time is local wall time while the entry holds an instant. Both checks convert to
    // local time first, so they hold whatever time zone the test machine is in.
    const QDateTime local = write.occurredAt->toQDateTime().toLocalTime();
    EXPECT_EQ(local.time(), QTime(16, 20));
    EXPECT_EQ(local.date(), plainEntry().occurredAt.toQDateTime().toLocalTime().date());
}

// Two ways for a save to end without a result: refused before any write, or thrown out of the
// write. In both the typed text has to survive.
TEST_F(EditGameLogStateTest, BlankMessagesAndFailedSavesWriteNothingAndStayOpen) {
    auto state = open();
    // Spaces, a line break and a tab all count as blank, not just the empty string.
    for (const char *blank : {"", "   ", "\n\t "}) {
        state->setMessage(QString::fromUtf8(blank));
        EXPECT_FALSE(runTask(state->save()));
    }
    // One notice for each of the three refused saves.
    EXPECT_EQ(notices.infos.count(QStringLiteral("Nachricht erforderlich")), 3);
    EXPECT_TRUE(env->saved.empty());

    // The fake now throws before it records anything. The state has to turn that into an error
    // notice and an empty result, since an exception leaving save() would end the test here.
    env->failSave = true;
    state->setMessage(QStringLiteral("Neu"));
    EXPECT_FALSE(runTask(state->save()));
    ASSERT_EQ(notices.errors.size(), 1);
    EXPECT_TRUE(notices.errors.front().startsWith(QStringLiteral("Aktualisierungsfehler: ")));
    EXPECT_FALSE(state->saving()) << "the user can save again";
    EXPECT_EQ(state->form().message, QStringLiteral("Neu"));
}

// The create has not been sent yet, so the edit has to change the queued payload itself. A
// separate update would refer to an entry the backend does not have.
TEST_F(EditGameLogStateTest, AnEntryStillQueuedRewritesItsCreateKeepingTheQueuedKind) {
    GameLog queued = plainEntry(QStringLiteral("draft-uuid"));
    queued.eventType = QStringLiteral("game_event");
    queued.message = QStringLiteral("alt");
    queued.occurredAt = Timestamp::parse(u"2026-05-02T13:05:42Z");
    queued.gameTimeSeconds = 342;
    // Two ids are in play: the payload carries "draft-uuid", while the operation is "op9". The
    // entry opened below is "local_op9", which leads to this row through the operation id and not
    // through the draft id.
    env->operations = std::vector<Json>{
        Json{{"id", "op9"},
             {"type", "createGameLog"},
             {"payload", outbox::payloads::CreateGameLog::of(queued, QStringLiteral("o-1")).toPayload()}}};
    GameLog local = plainEntry(QStringLiteral("local_op9"));
    local.eventType = QStringLiteral("game_event");
    auto state = open(local);
    state->setMessage(QStringLiteral("neu"));
    state->setMemberId(std::nullopt);
    ASSERT_TRUE(runTask(state->save()));
    ASSERT_EQ(env->queuedEdits.size(), 1u);
    EXPECT_TRUE(env->saved.empty());
    const auto &edit = env->queuedEdits.front();
    EXPECT_EQ(edit.operationId, QStringLiteral("op9"));
    // The rewritten payload keeps the draft id and the local row further down keeps "local_op9".
    // Swapping them would break the link between the row and its create.
    EXPECT_EQ(edit.payload["id"], "draft-uuid");
    EXPECT_EQ(edit.payload["message"], "neu");
    EXPECT_EQ(edit.payload["event_type"], "game_event");
    EXPECT_TRUE(edit.payload["member_id"].is_null());
    EXPECT_EQ(edit.payload["unit_id"], "u-gone");
    EXPECT_EQ(edit.payload["game_time_seconds"], 342) << "the time was not changed";
    // The names are compared in order, message first and memberId after it, with the member's name
    // in camel case unlike the payload's own keys.
    EXPECT_EQ(edit.payload["changed_fields"], Json::array({"message", "memberId"}));
    EXPECT_EQ(edit.entry.id, QStringLiteral("local_op9"));
    EXPECT_EQ(edit.entry.eventType, QStringLiteral("game_event")) << "row and payload agree";

    // A new time goes into the payload, which drops its game time for the sync to compute.
    state->setTime(QTime(17, 1));
    ASSERT_TRUE(runTask(state->save()));
    // Each save adds another edit, so the newest is at the back. The fake does not write edits
    // into operations, so this save starts from the original create again, with 342 still in it.
    const Json &retimed = env->queuedEdits.back().payload;
    EXPECT_TRUE(retimed["game_time_seconds"].is_null());
    EXPECT_TRUE(retimed["changed_fields"].dump().find("occurredAt") != std::string::npos);
}

// The operation id matches but the type is an upload, so the id alone must not be enough.
// Rewriting this row as a create would destroy the queued upload.
TEST_F(EditGameLogStateTest, AVanishedQueuedCreateFailsTheSave) {
    env->operations = std::vector<Json>{Json{{"id", "op9"}, {"type", "uploadGameFile"}, {"payload", Json::object()}}};
    auto state = open(plainEntry(QStringLiteral("local_op9")));
    EXPECT_FALSE(runTask(state->save()));
    EXPECT_TRUE(env->queuedEdits.empty());
    ASSERT_EQ(notices.errors.size(), 1);
    EXPECT_TRUE(notices.errors.front().startsWith(QStringLiteral("Aktualisierungsfehler: ")));
}

TEST_F(EditGameLogStateTest, AnAddedPhotoIsQueuedAndGivesWayToItsSyncedRow) {
    // No such file is created in the folder. The fake's queue only records the photo and never
    // opens its path.
    env->picked = PickedFile{QStringLiteral("tor.jpg"), dir.filePath(QStringLiteral("tor.jpg")), 3, std::nullopt};
    auto state = open();
    runTask(state->addPhoto(false));
    ASSERT_EQ(env->queuedPhotos.size(), 1u);
    // The photo is tied to the entry being edited, but its member is the editor from the arguments
    // and not the entry's reporter "m-gone".
    const PickedGamePhoto &photo = env->queuedPhotos.front();
    EXPECT_EQ(photo.gameLogId, kEditLog);
    EXPECT_EQ(photo.gameId, kEditGame);
    EXPECT_EQ(photo.organizationId, QStringLiteral("org-1"));
    EXPECT_EQ(photo.memberId, QStringLiteral("m-editor"));
    EXPECT_FALSE(photo.mediaType.startsWith(QLatin1String("video")));
    ASSERT_EQ(state->queuedPhotos().size(), 1u);
    EXPECT_EQ(state->photoCount(), 1);
    EXPECT_EQ(notices.infos.back(), QStringLiteral("Bild wird lokal gespeichert und bei Verbindung hochgeladen."));

    // The mirror delivers another entry's row, then this photo's row under its upload id.
    ASSERT_TRUE(env->filesListener);
    // The upload id is the one the fake gave to the first queued photo. The row belongs to another
    // entry, so a match on the upload id alone must not remove the queued photo.
    env->filesListener({Json{{"id", "upload-1"}, {"game_id", kEditGame.toStdString()}, {"game_log_id", "other"}}});
    EXPECT_EQ(state->queuedPhotos().size(), 1u);
    // Now the entry matches as well: the photo moves from the queued list to the stored one and
    // the count stays 1. Counting it in both would use up two of the three places.
    env->filesListener(
        {Json{{"id", "upload-1"}, {"game_id", kEditGame.toStdString()}, {"game_log_id", kEditLog.toStdString()}}});
    EXPECT_TRUE(state->queuedPhotos().empty());
    ASSERT_EQ(state->existingPhotos().size(), 1u);
    EXPECT_EQ(state->photoCount(), 1);
}

TEST_F(EditGameLogStateTest, PhotosStopAtThreeAndAFailedCopyIsTriedOnceMore) {
    // Two stored photos leave exactly one free place, which the next photo takes.
    env->files = std::vector<Json>{Json{{"id", "f1"}}, Json{{"id", "f2"}}};
    env->picked = PickedFile{QStringLiteral("a.mp4"), QStringLiteral("/pick/a.mp4"), 3, std::nullopt};
    auto state = open();
    ASSERT_EQ(state->photoCount(), 2);
    // The first attempt throws with the copy-failed code and uses up the counter, so the second
    // attempt succeeds. The user should see no error for that.
    env->failQueue = 1;
    runTask(state->addPhoto(true));
    EXPECT_TRUE(env->lastPickCamera);
    ASSERT_EQ(env->queuedPhotos.size(), 1u) << "the second try stored it";
    EXPECT_TRUE(env->queuedPhotos.front().mediaType.startsWith(QLatin1String("video")));
    EXPECT_TRUE(notices.errors.isEmpty());
    EXPECT_FALSE(state->canAddPhoto());
    // Remembered to show that the limit is checked before the picker opens, so nobody chooses a
    // picture that is then refused.
    const int picks = env->picks;
    runTask(state->addPhoto(false));
    EXPECT_EQ(env->picks, picks) << "no picker at the limit";
    EXPECT_EQ(notices.infos.back(), QStringLiteral("Maximal 3 Bilder erlaubt"));

    // Both attempts fail and bring the counter from 2 to 0. A third attempt would succeed and
    // leave a queued photo, so the empty list below also proves that there is none.
    env->failQueue = 2;
    // Without stored photos the limit cannot be what stops the new editor.
    env->files = std::vector<Json>{};
    auto fresh = open();
    runTask(fresh->addPhoto(false));
    EXPECT_TRUE(fresh->queuedPhotos().empty());
    ASSERT_FALSE(notices.errors.isEmpty());
    EXPECT_TRUE(notices.errors.back().startsWith(QStringLiteral("Upload-Fehler: ")));
    EXPECT_FALSE(fresh->uploading());
}

// Media may have been queued under the draft id or under the local id of the same entry. The
// create "op9" ties the two together, so p1 and p2 are both found, while p3 belongs elsewhere and
// is left out.
TEST_F(EditGameLogStateTest, QueuedMediaOfALocalEntryIncludeThoseUnderItsDraftId) {
    env->operations = std::vector<Json>{
        Json{{"id", "op9"}, {"type", "createGameLog"}, {"payload", Json{{"id", "draft-uuid"}}}},
        Json{{"id", "p1"},
             {"type", "uploadGameFile"},
             {"payload", Json{{"gameLogId", "draft-uuid"}, {"uploadId", "u1"}}}},
        Json{{"id", "p2"},
             {"type", "uploadGameFile"},
             {"payload", Json{{"gameLogId", "local_op9"}, {"uploadId", "u2"}}}},
        Json{{"id", "p3"}, {"type", "uploadGameFile"}, {"payload", Json{{"gameLogId", "elsewhere"}}}},
        Json{{"id", "r1"},
             {"type", "uploadAudio"},
             {"payload", Json{{"gameLogId", "draft-uuid"}, {"path", "/rec/1.m4a"}}}},
    };
    // A row the fake would return for any entry, so it shows up if the state asks the mirror about
    // a local entry.
    env->files = std::vector<Json>{Json{{"id", "never-read"}}};
    auto state = open(plainEntry(QStringLiteral("local_op9")));
    EXPECT_EQ(state->queuedPhotos().size(), 2u);
    EXPECT_TRUE(state->existingPhotos().empty()) << "the mirror has nothing of a local entry";
    const std::vector<EditorAudioClip> clips = state->audioClips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(clips.front().queued);
    // The clip has no stored id yet, so its id is built from the upload operation:
    // "offline_audio_" followed by "r1".
    EXPECT_EQ(clips.front().id, QStringLiteral("offline_audio_r1"));
}

// Whether a clip is read from the device depends on its queued flag and not on the look of its
// path. Here a stored path starts with a slash and still goes through storedAudioSource.
TEST_F(EditGameLogStateTest, PlaybackTakesTheDeviceOnlyForQueuedClips) {
    auto state = open();
    EditorAudioClip stored;
    stored.id = QStringLiteral("a1");
    stored.storagePath = QStringLiteral("/game_logs/g/log_1.m4a");
    state->togglePlay(stored);
    // togglePlay hands back no task to wait for, so the event loop has to run before the result
    // can be seen.
    drainEvents(10ms);
    ASSERT_EQ(env->player.played.size(), 1);
    EXPECT_TRUE(env->player.played.front().toString().startsWith(QStringLiteral("https://storage.test/")))
        << "a stored path with a leading slash is not a local file";
    EXPECT_EQ(state->playingClipId(), QStringLiteral("a1"));
    // The second toggle of the same clip stops it, and the playing id is cleared by the time the
    // call returns.
    state->togglePlay(stored);
    EXPECT_EQ(state->playingClipId(), std::nullopt);

    EditorAudioClip queued;
    queued.id = QStringLiteral("offline_audio_r1");
    // The flag makes this a local path, and no such file exists. The error has to come before the
    // player is asked, which is why the count of played sources stays 1.
    queued.storagePath = dir.filePath(QStringLiteral("missing.m4a"));
    queued.queued = true;
    state->togglePlay(queued);
    drainEvents(10ms);
    ASSERT_FALSE(notices.errors.isEmpty());
    EXPECT_TRUE(notices.errors.back().startsWith(QStringLiteral("Fehler beim Abspielen: ")));
    EXPECT_EQ(state->playingClipId(), std::nullopt);
    EXPECT_EQ(env->player.played.size(), 1);
}

// The count has to rise only after a transcript has arrived and has been stored. Raising it
// earlier would let failed attempts eat into the two that a clip is allowed.
TEST_F(EditGameLogStateTest, ARetranscriptionCountsOnlyOnceBothWritesAreIn) {
    env->audio = std::vector<Json>{audioRow("a1", "game_logs/g/log_1.m4a", "alt")};
    auto state = open();
    QStringList replaced;
    QObject::connect(state.get(), &EditGameLogState::messageReplaced,
                     [&replaced](const QString &text) { replaced << text; });

    env->transcript.clear(); // an empty answer fails
    runTask(state->retranscribe(QStringLiteral("a1"), QStringLiteral("game_logs/g/log_1.m4a")));
    EXPECT_EQ(state->retranscribeCount(QStringLiteral("a1")), 0);
    env->transcript = QStringLiteral("Kein Text erkannt");
    // Transcription now succeeds and storing fails, so this attempt gets further than the last one
    // but must still leave count and message alone.
    env->failRetranscriptionWrite = true;
    runTask(state->retranscribe(QStringLiteral("a1"), QStringLiteral("game_logs/g/log_1.m4a")));
    EXPECT_EQ(state->retranscribeCount(QStringLiteral("a1")), 0) << "a refused write does not count";
    EXPECT_EQ(notices.errors.size(), 2);
    EXPECT_TRUE(notices.errors.back().startsWith(QStringLiteral("Fehler bei Transkription: ")));
    // The busy mark has to go after a failure too, or the clip would look as if it were still
    // being transcribed.
    EXPECT_EQ(state->retranscribingClipId(), std::nullopt);
    EXPECT_TRUE(replaced.isEmpty());

    env->failRetranscriptionWrite = false;
    runTask(state->retranscribe(QStringLiteral("a1"), QStringLiteral("game_logs/g/log_1.m4a")));
    EXPECT_EQ(state->retranscribeCount(QStringLiteral("a1")), 1);
    ASSERT_EQ(env->retranscriptions.size(), 1u);
    const auto &write = env->retranscriptions.front();
    EXPECT_EQ(write.transcript, QStringLiteral("Kein Text erkannt"));
    EXPECT_EQ(write.entry.unitId, QStringLiteral("u-gone")) << "only the message changes";
    EXPECT_EQ(write.clip.id, QStringLiteral("a1"));
    // The signal carries the new text exactly once, and the two failed attempts before sent
    // nothing.
    EXPECT_EQ(replaced, QStringList{QStringLiteral("Kein Text erkannt")});
    EXPECT_EQ(state->form().message, QStringLiteral("Kein Text erkannt"));
    EXPECT_EQ(notices.successes.back(), QStringLiteral("Transkription aktualisiert"));

    runTask(state->retranscribe(QStringLiteral("a1"), QStringLiteral("game_logs/g/log_1.m4a")));
    EXPECT_EQ(state->retranscribeCount(QStringLiteral("a1")), 2);
    // The third call stores nothing, as the number of writes stays at 2.
    runTask(state->retranscribe(QStringLiteral("a1"), QStringLiteral("game_logs/g/log_1.m4a")));
    EXPECT_EQ(env->retranscriptions.size(), 2u) << "two per clip on this device";
}

// Both paths share the key "game_logs/g/log", so the editor shows one clip, and a1 wins because it
// comes first with a usable transcript. Deleting it has to uncover a2, which only works if the
// hidden rows are kept.
TEST_F(EditGameLogStateTest, DeletingAClipPassesItsStoragePath) {
    env->audio = std::vector<Json>{audioRow("a1", "game_logs/g/log_1.m4a", "eins"),
                                   audioRow("a2", "game_logs/g/log_2.m4a", "zwei")};
    auto state = open();
    ASSERT_EQ(state->audioClips().front().id, QStringLiteral("a1"));
    runTask(state->deleteAudio(QStringLiteral("a1")));
    // The fake joins id and path with a bar, so this one text checks both arguments.
    EXPECT_EQ(env->deletedAudio, QStringList{QStringLiteral("a1|game_logs/g/log_1.m4a")});
    ASSERT_EQ(state->audioClips().size(), 1u);
    EXPECT_EQ(state->audioClips().front().id, QStringLiteral("a2")) << "the next synced clip takes its place";
    EXPECT_EQ(notices.successes.back(), QStringLiteral("Audio gelöscht"));
}

} // namespace
} // namespace quorvel::test
