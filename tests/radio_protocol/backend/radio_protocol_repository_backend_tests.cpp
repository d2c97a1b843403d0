// The radio log's repository against the local backend with the demo club: a member's recording
// goes up segment by segment, is transcribed by the stand-in functions and finalised; another
// account of the club cannot write into it; the failure hooks and the enrolment's length check
// answer as the client expects.

#include "backend_harness.h"
#include "domain_seed.h"
#include "first_value.h"
#include "own_gateway.h"
#include "window_app.h"

#include "platform/wav_format.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>
#include <supabase/errors.h>
#include <supabase/functions.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Fixture for driving a real RadioProtocolRepository over a signed-in client, with two ways to
// look at the result: through the repository, as the app sees it, and through `b`, which queries
// the database directly. Many checks count whole tables with no WHERE clause, so each test relies
// on SetUp having cleared the rows of the one before it.
class RadioProtocolBackendTest : public ::testing::Test {
protected:
    // Order matters: the seed comes first because the feature row refers to the demo club by its
    // fixed id. The upsert turns the feature on even when a row already exists, for instance one
    // that a test stopped halfway had left at false.
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        // The radio log is a beta feature the demo club has not switched on.
        b.sql("INSERT INTO public.org_beta_features (organization_id, feature_key, enabled) "
              "VALUES ('d0000000-0000-4000-8000-000000000001', 'ai_radio_protocol', true) "
              "ON CONFLICT (organization_id, feature_key) DO UPDATE SET enabled = true");
        b.sql("DELETE FROM public.radio_protocol_sessions");
        b.sql("DELETE FROM public.radio_protocol_voice_profiles");
        // Hooks are stored in the database and not in the fixture, so a row inserted by one test
        // would otherwise outlast it.
        b.sql("DELETE FROM quorvel.radio_protocol_hooks");
        gateway = std::make_unique<OwnGateway>(b, dir.filePath(QStringLiteral("storage")));
    }

    // Builds a separate client for each call, so two accounts can be signed in side by side in one
    // test. The caller owns the client and must keep it alive as long as a repository built on it;
    // the tests declare the client first, so it is destroyed last. SetUp must have created the
    // gateway, whose URL is read here.
    std::unique_ptr<supabase::SupabaseClient> signedIn(const char *email, const char *password) {
        supabase::ClientOptions o;
        o.url = QUrl(gateway->url());
        o.anonKey = QString::fromLatin1(b.anonKey());
        // The session is used as signed in, with no token renewal running behind the test.
        o.autoRefreshToken = false;
        auto client = std::make_unique<supabase::SupabaseClient>(o);
        runTask(client->auth().signInWithPassword({QString::fromLatin1(email), {}, QString::fromLatin1(password)}));
        return client;
    }

    // Fills a session in memory only; nothing reaches the backend until the test passes it to
    // ensureSession. Each call draws a fresh id, so two calls for the same member give two
    // distinct sessions.
    RadioProtocolSession newSession(const QString &member) {
        RadioProtocolSession s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.organizationId = kDemoOrg;
        s.createdBy = member;
        s.title = QStringLiteral("Funkprobe");
        s.startedAt = clock.now();
        s.legalConfirmationAt = s.startedAt;
        return s;
    }

    // A closed segment file as the recording service writes it.
    RadioProtocolSegment segmentFile(const RadioProtocolSession &session, int sequence, qint64 seconds) {
        // One second of audio is 32000 data bytes here: 20 seconds give 640000 bytes, and the
        // header comes on top.
        const QByteArray data(int(seconds * 32000), '\x01');
        const QByteArray bytes = WavFormat::header(data.size()) + data;
        RadioProtocolSegment s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.sessionId = session.id;
        s.sequenceNo = sequence;
        // Segments are laid out on a 20-second grid whatever their own length. Sequence 1 with 5
        // seconds runs from 20000 to 25000 ms, which is where the 25000 ms total of the finalised
        // session comes from.
        s.startedOffsetMs = sequence * 20000;
        s.endedOffsetMs = s.startedOffsetMs + seconds * 1000;
        // Size and hash cover the whole file, header included, because those are the bytes written
        // to disk below. The hash has to be set before the storage path, which takes its first 16
        // hex digits.
        s.byteSize = bytes.size();
        s.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // The first arg call fills organisation and session together, the later ones the rest.
        // Sequence 1 is padded to six digits, so the name reads 000001_ followed by the hash
        // digits and .wav.
        s.storagePath = QStringLiteral("%1/%2/%3_%4.wav")
                            .arg(session.organizationId, session.id)
                            .arg(sequence, 6, 10, QLatin1Char('0'))
                            .arg(s.sha256.left(16));
        s.mimeType = QStringLiteral("audio/wav");
        s.localPath = dir.filePath(s.id + QStringLiteral(".wav"));
        QFile file(*s.localPath);
        // A non-fatal check, because the fatal ASSERT macros only compile in functions returning
        // void. The file is flushed and closed when `file` goes out of scope, before the caller
        // can upload it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return s;
    }

    BackendHarness &b = BackendHarness::instance();
    FakeClock clock{Timestamp::nowUtc()};
    // Holds both the gateway's storage folder and the segment files. It is declared before the
    // gateway, so the gateway is torn down before the folder is removed.
    QTemporaryDir dir;
    // A gateway of its own, with a folder for the stored audio.
    std::unique_ptr<OwnGateway> gateway;
};

TEST_F(RadioProtocolBackendTest, ARecordingGoesUpIsTranscribedAndFinalised) {
    auto steward = signedIn("steward@demo.quorvel.test", "demo-steward-2024");
    RadioProtocolRepository repo(*steward, clock);
    RadioProtocolSession session = newSession(kDemoStewardMember);
    runTask(repo.ensureSession(session));
    // The comparison is a boolean without a text cast, which PostgreSQL prints as "t"; with ::text
    // it would be "true".
    EXPECT_EQ(
        firstValue(b,
                   "SELECT recorded_by_user::text = (SELECT auth_user_id::text FROM public.members WHERE id = $1) "
                   "FROM public.radio_protocol_sessions WHERE id = $2",
                   {kDemoStewardMember.toStdString(), session.id.toStdString()}),
        "t")
        << "the recording account comes from the token";

    const RadioProtocolSegment first = segmentFile(session, 0, 20);
    const RadioProtocolSegment second = segmentFile(session, 1, 5);
    runTask(repo.uploadSegment(first));
    runTask(repo.uploadSegment(second));
    runTask(repo.uploadSegment(first)); // repeated: no second object, row or entry
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM storage.objects WHERE bucket_id = 'radio-protocol-audio'"), "2");
    EXPECT_TRUE(runTask(repo.getProcessingProgress(session.id)).isReady());

    auto entries = runTask(repo.getEntries(session.id));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].displayText(), QStringLiteral("Funkspruch 1"));
    EXPECT_EQ(entries[0].displaySpeaker(), QStringLiteral("Unbekannt \u00B7 Sprecher 0.1"));
    EXPECT_FALSE(entries[0].isFinal());

    // Saving the same id again updates the existing row with its end and length: 20 plus 5 seconds
    // make 25000 ms. The session goes up as "processing" and is expected back as "complete" once
    // finalised.
    session = session.copyWith(QStringLiteral("processing"), clock.now().addSeconds(25), 25000);
    runTask(repo.ensureSession(session));
    runTask(repo.requestFinalization(session.id));
    const RadioProtocolSession ready = runTask(repo.getSession(session.id));
    EXPECT_EQ(ready.analysisStatus, QStringLiteral("ready"));
    EXPECT_EQ(ready.status, QStringLiteral("complete")) << "the lists show the finished recording as complete";
    EXPECT_EQ(ready.durationMs, 25000);
    EXPECT_TRUE(ready.endedAt.has_value());
    entries = runTask(repo.getEntries(session.id));
    EXPECT_TRUE(entries[0].isFinal());

    // A correction is the corrector's, whatever the client names.
    runTask(repo.updateEntry(entries[0], QStringLiteral("Zentrale an Ordner"), QStringLiteral("Zentrale"),
                             kDemoLeadMember, false));
    EXPECT_EQ(firstValue(b, "SELECT corrected_by::text FROM public.radio_protocol_entries WHERE id = $1",
                         {entries[0].id.toStdString()}),
              kDemoStewardMember.toStdString());
    // Read afresh from the backend, since `entries` still holds the state from before the
    // correction.
    EXPECT_EQ(runTask(repo.getEntries(session.id))[0].displaySpeaker(), QStringLiteral("Zentrale"));
    // With the radio log switched off in the club, a correction reaches no row and says so.
    b.sql("UPDATE public.org_beta_features SET enabled = false WHERE feature_key = 'ai_radio_protocol'");
    EXPECT_THROW(runTask(repo.updateEntry(entries[0], QStringLiteral("Nochmal"), QStringLiteral("Zentrale"),
                                          kDemoStewardMember, false)),
                 supabase::BackendException);
    b.sql("UPDATE public.org_beta_features SET enabled = true WHERE feature_key = 'ai_radio_protocol'");
    // The first correction is still in place, so the refused "Nochmal" left no trace.
    EXPECT_EQ(firstValue(b, "SELECT edited_text FROM public.radio_protocol_entries WHERE id = $1",
                         {entries[0].id.toStdString()}),
              "Zentrale an Ordner");

    // The recorder deletes the session; a second deletion finds it gone and still succeeds.
    runTask(repo.deleteSessionById(session.id));
    runTask(repo.deleteSessionById(session.id));
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.radio_protocol_entries"), "0");
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM storage.objects WHERE bucket_id = 'radio-protocol-audio'"), "0");
}

TEST_F(RadioProtocolBackendTest, AnotherAccountCannotWriteIntoTheRecording) {
    auto steward = signedIn("steward@demo.quorvel.test", "demo-steward-2024");
    auto lead = signedIn("lead@demo.quorvel.test", "demo-lead-2024");
    RadioProtocolRepository stewardRepo(*steward, clock);
    RadioProtocolRepository leadRepo(*lead, clock);
    const RadioProtocolSession session = newSession(kDemoStewardMember);
    runTask(stewardRepo.ensureSession(session));

    // Segments of someone else's session: refused by the rule, its audio too.
    EXPECT_ANY_THROW(runTask(leadRepo.uploadSegment(segmentFile(session, 0, 2))));
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.radio_protocol_segments"), "0");
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM storage.objects WHERE bucket_id = 'radio-protocol-audio'"), "0");
    // A try block instead of EXPECT_THROW, because the HTTP status has to be read from the
    // exception.
    try {
        runTask(leadRepo.requestFinalization(session.id));
        FAIL() << "another account finalised the recording";
    } catch (const supabase::FunctionsHttpException &e) {
        EXPECT_EQ(e.status(), 403);
    }
    // Unlike updateEntry, this call does not throw when no row matches, so only the unchanged
    // status shows that it had no effect.
    runTask(leadRepo.updateSession(session.id, 1, clock.now()));
    EXPECT_EQ(
        firstValue(b, "SELECT status FROM public.radio_protocol_sessions WHERE id = $1", {session.id.toStdString()}),
        "recording")
        << "an update of another's session reaches no row";

    // A session in another member's name, and one in a club without the radio log, are refused.
    EXPECT_ANY_THROW(runTask(leadRepo.ensureSession(newSession(kDemoStewardMember))));
    b.sql("UPDATE public.org_beta_features SET enabled = false WHERE feature_key = 'ai_radio_protocol'");
    EXPECT_ANY_THROW(runTask(stewardRepo.ensureSession(newSession(kDemoStewardMember))));
    EXPECT_TRUE(runTask(stewardRepo.getSessions(kDemoOrg)).isEmpty()) << "nothing is read without the feature";
    b.sql("UPDATE public.org_beta_features SET enabled = true WHERE feature_key = 'ai_radio_protocol'");
    // Exactly one: the steward's first session. Both refused sessions had new ids and would have
    // raised the count.
    EXPECT_EQ(runTask(leadRepo.getSessions(kDemoOrg)).size(), 1) << "the club reads its recordings";
}

TEST_F(RadioProtocolBackendTest, HooksFailASegmentOrTheFinalAnalysis) {
    auto steward = signedIn("steward@demo.quorvel.test", "demo-steward-2024");
    RadioProtocolRepository repo(*steward, clock);
    const RadioProtocolSession session = newSession(kDemoStewardMember);
    runTask(repo.ensureSession(session));
    // Tied to this session's id, the hook makes segment 0 fail and the final analysis be refused.
    b.sql("INSERT INTO quorvel.radio_protocol_hooks (session_id, fail_segment_sequence, fail_finalization) "
          "VALUES ($1, 0, 'refuse')",
          {session.id.toStdString()});
    EXPECT_THROW(runTask(repo.uploadSegment(segmentFile(session, 0, 2))), supabase::FunctionsHttpException);
    // The upload threw, yet the backend has recorded the segment as failed, so progress can report
    // it.
    EXPECT_EQ(runTask(repo.getProcessingProgress(session.id)).failed, 1);
    EXPECT_ANY_THROW(runTask(repo.requestFinalization(session.id)));
    EXPECT_EQ(runTask(repo.getSession(session.id)).analysisStatus, QStringLiteral("live"));

    // Sequence 1 is not covered by the hook, so the missing file is the only cause of this
    // failure.
    RadioProtocolSegment gone = segmentFile(session, 1, 2);
    QFile::remove(*gone.localPath);
    try {
        runTask(repo.uploadSegment(gone));
        FAIL() << "a segment without its file went up";
    } catch (const StateError &e) {
        EXPECT_EQ(e.code(), radio_protocol_errors::kSegmentFileMissing);
        EXPECT_EQ(e.message(), QStringLiteral("Segment file is missing"));
    }
}

TEST_F(RadioProtocolBackendTest, EnrolmentNeedsTwoMinutesOfAudio) {
    auto lead = signedIn("lead@demo.quorvel.test", "demo-lead-2024");
    RadioProtocolRepository repo(*lead, clock);
    // The byte count is part of the file name, so the short and the long sample do not overwrite
    // each other.
    const auto sample = [&](qint64 dataBytes) {
        const QString path = dir.filePath(QStringLiteral("sample-%1.wav").arg(dataBytes));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WavFormat::header(dataBytes) + QByteArray(int(dataBytes), '\x02'));
        return path;
    };
    const QString shortId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // 119 times 32000 bytes is one second under the two minutes; the second sample, with 120
        // times 32000, meets the limit exactly. The id is chosen by the test so that the row can
        // be found after the throw.
        runTask(repo.enrollVoiceProfile(std::nullopt, sample(119 * 32000), kDemoLeadMember, kDemoOrg, "Max", shortId,
                                        "Zentrale"));
        FAIL() << "a short sample was enrolled";
    } catch (const supabase::FunctionsHttpException &e) {
        EXPECT_TRUE(e.bodyText().contains(QStringLiteral("reference_audio_too_short"))) << e.bodyText().toStdString();
    }
    EXPECT_EQ(
        firstValue(b, "SELECT status FROM public.radio_protocol_voice_profiles WHERE id = $1", {shortId.toStdString()}),
        "recording");
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM storage.objects WHERE bucket_id = 'radio-profile-enrollment'"), "0");

    const QString longId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    runTask(repo.enrollVoiceProfile(std::nullopt, sample(120 * 32000), kDemoLeadMember, kDemoOrg, "Max", longId,
                                    "Zentrale"));
    const auto profiles = runTask(repo.getVoiceProfiles(kDemoOrg));
    // Two, because the refused enrolment keeps its row in status "recording" even though its audio
    // was not stored.
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0].id, longId);
    EXPECT_EQ(profiles[0].status, QStringLiteral("ready"));
    EXPECT_DOUBLE_EQ(profiles[0].sampleSeconds, 120.0);

    // The steward holds no radio manager's key.
    auto steward = signedIn("steward@demo.quorvel.test", "demo-steward-2024");
    RadioProtocolRepository stewardRepo(*steward, clock);
    EXPECT_ANY_THROW(runTask(
        stewardRepo.saveAlias(kDemoOrg, kDemoStewardMember, std::nullopt, "Zentrale", {}, {}, "call_sign", "", "")));
    // The padded label and alias are stored trimmed and the empty alias is dropped, so {" Z ", ""}
    // comes back as just "Z".
    runTask(
        repo.saveAlias(kDemoOrg, kDemoLeadMember, std::nullopt, " Zentrale ", {" Z ", ""}, {}, "call_sign", "", ""));
    runTask(repo.saveAlias(kDemoOrg, kDemoLeadMember, std::nullopt, "Ordner", {}, {}, "person", "", ""));
    // Read through the steward's repository: the account that may not save an alias can still list
    // them.
    const auto aliases = runTask(stewardRepo.getAliases(kDemoOrg));
    ASSERT_EQ(aliases.size(), 2);
    EXPECT_EQ(aliases[0].canonicalLabel, QStringLiteral("Zentrale")) << "descending by name";
    EXPECT_EQ(aliases[0].aliases, QStringList{QStringLiteral("Z")});
}

} // namespace
