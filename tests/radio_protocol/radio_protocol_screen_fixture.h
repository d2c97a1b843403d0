/*
 * Gives tests of the radio log's screens a working set of objects in which only the edges are
 * fake. SetUp builds a Supabase client over a scripted HTTP class, puts the repository and the
 * recording service on top, and bundles them with factories in the context that screens receive. A
 * request from a screen therefore passes through the repository and client code before it is
 * answered by path and noted in a list. Tests steer the outcome through public or protected fields
 * that are read when a request or recording happens, so they can be changed after SetUp.
 */
#pragma once

#include "platform/wav_format.h"
#include "radio_protocol_fakes.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_screen.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_state.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::pollUntil;
using test::runTask;

// The backend as the radio log's screens reach it: radio names, profiles, the sample's upload and the
// enrolment function, answered by path.
class ScriptedRadioHttp final : public supabase::HttpClient {
public:
    // Kept as a bare object so that the same row can answer a request for one session and, wrapped
    // in brackets, a request for a list.
    static constexpr const char *kSession =
        R"({"id":"s-1","organization_id":"org-1","created_by":"member-1","session_type":"test",
            "title":"Testaufnahme vom 01.05.2026 18:29","status":"uploaded","started_at":"2026-05-01T16:29:00Z",
            "ended_at":"2026-05-01T17:00:00Z","legal_confirmation_at":"2026-05-01T16:29:00Z",
            "analysis_status":"ready","finalization_progress":1})";
    // Status and body of the enrolment answer are read at each call, so a test can let one attempt
    // fail and the next succeed.
    int enrolStatus = 200;
    QByteArray enrolBody = "{}";
    // Holds the method and path of each request in order of arrival, without the query string.
    QStringList calls;

    // Nothing is stored: a request that matches no branch gets 200 with an empty list, and a write
    // does not change what later reads return. The first matching branch wins.
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const QString path = request.url.path();
        calls << QString::fromLatin1(request.method) + QLatin1Char(' ') + path;
        supabase::HttpResponse response;
        response.status = 200;
        response.body = "[]";
        // PostgREST clients ask for a single object instead of an array through this media type in
        // the Accept header. Only the sessions branch makes the distinction.
        const bool single = request.header("Accept").value_or(QByteArray()).contains("vnd.pgrst.object");
        if (path.endsWith(QLatin1String("/radio_protocol_sessions")) && request.method == "GET") {
            response.body = single ? QByteArray(kSession) : QByteArray("[") + kSession + "]";
        } else if (path.endsWith(QLatin1String("/radio_protocol_entries")) && request.method == "GET") {
            // The two entries differ on purpose-relevant fields: e-1 is final and has a speaker
            // label, while e-2 is provisional, needs review and has only its cluster.
            response.body = R"([{"id":"e-1","session_id":"s-1","start_offset_ms":83000,"end_offset_ms":86000,
                "raw_text":"Zentrale an 200, bitte kommen","speaker_cluster":"segment_0_speaker_1",
                "speaker_label":"Jonas Weber","analysis_state":"final","needs_review":false},
               {"id":"e-2","session_id":"s-1","start_offset_ms":120000,"end_offset_ms":124000,
                "raw_text":"Hier 200, verstanden","speaker_cluster":"segment_1_speaker_2",
                "analysis_state":"provisional","needs_review":true}])";
        } else if (path.endsWith(QLatin1String("/radio_protocol_voice_profiles")) && request.method == "GET") {
            // One ready and one failed profile; the failed one carries an error text but no sample
            // length or quality score.
            response.body = R"([{"id":"p-1","organization_id":"org-1","person_label":"Jonas Weber","status":"ready",
                "sample_seconds":150.4,"quality_score":0.905},
               {"id":"p-2","organization_id":"org-1","person_label":"Lea Brandt","status":"failed",
                "last_error":"too little clean speech"}])";
        } else if (path.endsWith(QLatin1String("/radio_protocol_aliases"))) {
            // The method is not checked, so writes get this row back as well. openScreen waits for
            // it, so an empty list here would make every screen opened that way fail its check.
            response.body = R"([{"id":"a-1","organization_id":"org-1","canonical_label":"Jonas Weber",
                "aliases":["200"],"phrase_patterns":[],"entity_type":"person","role_label":"Ordner"}])";
        } else if (path.endsWith(QLatin1String("/radio_protocol_voice_profiles")) && request.method == "POST") {
            // Only the status changes; the body stays the empty list set above.
            response.status = 201;
        } else if (path.contains(QLatin1String("enroll-radio-voice-profile"))) {
            response.status = enrolStatus;
            response.body = enrolBody;
        } else if (path.contains(QLatin1String("/storage/v1/object/"))) {
            response.body = "{\"Key\":\"radio-profile-enrollment/org-1/x.wav\"}";
        }
        co_return response;
    }
};

// Writes a WAV of a chosen length where it is asked to, as the microphone recorder would.
class FakeSampleRecorder final : public AudioRecorder {
public:
    explicit FakeSampleRecorder(qint64 dataBytes) : _dataBytes(dataBytes) {}
    // Writes the whole file at once, so its length depends on the byte count and not on how long a
    // test records. The settings are checked because WavFormat::header describes 16 kHz mono, and
    // other settings would not fit the file. The file is closed when start returns.
    void start(AudioRecordSettings settings, QString path) override {
        EXPECT_EQ(settings.sampleRate, 16000);
        EXPECT_EQ(settings.channels, 1);
        _path = path;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WavFormat::header(_dataBytes) + QByteArray(_dataBytes, '\0'));
    }
    void pause() override {}
    void resume() override {}
    // Has no value until start has run, and afterwards returns the same path on each call.
    std::optional<QString> stop() override { return _path; }
    void dispose() override {}

private:
    qint64 _dataBytes;
    std::optional<QString> _path;
};

// The radio log's screens and states over a scripted backend, a fake clock and a sample recorder
// whose file holds sampleBytes of audio.
class RadioLogScreensTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the directories, clock and worker outlive the
    // services built on them. Samples have a directory of their own, apart from the one used by
    // the recording service and the local stores.
    QTemporaryDir dir;
    QTemporaryDir samples;
    test::FakeClock clock;
    std::shared_ptr<SqliteWorker> worker = std::make_shared<SqliteWorker>();
    test::FakeRadioRemote remote;
    std::shared_ptr<ScriptedRadioHttp> http = std::make_shared<ScriptedRadioHttp>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<RadioProtocolRepository> repository;
    std::unique_ptr<RadioProtocolRecordingService> recording;
    std::shared_ptr<RadioProtocolScreenContext> context;
    // Read when the context's factory creates a recorder, so a test can set it after SetUp. At
    // 32,000 bytes a second, 320,000 would give a 10-second sample.
    qint64 sampleBytes = 4'800'000; // 150 s

    void SetUp() override {
        supabase::ClientOptions options;
        options.url = QUrl(QStringLiteral("http://backend.test"));
        options.anonKey = QStringLiteral("anon");
        options.http = http;
        client = std::make_unique<supabase::SupabaseClient>(options);
        // Each object is built from the ones before it, so client, repository, recording and
        // context must be created in this order.
        repository = std::make_unique<RadioProtocolRepository>(*client, clock);
        recording = std::make_unique<RadioProtocolRecordingService>(RadioProtocolRecordingService::Environment{
            std::make_unique<test::FakeRadioRecorder>(),
            std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), remote, clock, dir.path(),
            [] { return false; }, [] { return QStringLiteral("account-1"); }});
        context = std::make_shared<RadioProtocolScreenContext>(RadioProtocolScreenContext{
            *repository,
            *recording,
            clock,
            [this] { return std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock); },
            [] { return QStringLiteral("account-1"); },
            [] { return QStringLiteral("member-1"); },
            [](QString, std::function<void(std::vector<Game>)>) -> QCoro::Task<std::vector<Game>> {
                // Both arguments are ignored and the callback is not called; the single running
                // game arrives only as the task's result.
                Game running;
                running.id = QStringLiteral("g-1");
                running.homeTeam = QStringLiteral("FC Demo");
                running.guestTeam = QStringLiteral("SV Gast");
                running.location = QStringLiteral("Demo-Arena");
                running.status = QStringLiteral("first_half");
                co_return std::vector<Game>{running};
            },
            nullptr,
            [this] { return std::make_unique<FakeSampleRecorder>(sampleBytes); },
            [] { return true; },
            samples.path(),
            {},
        });
    }

    // Pending events are drained first, while the recording service still exists for them to
    // reach. It is then released before the other members go.
    void TearDown() override {
        test::drainEvents(20ms);
        recording.reset();
    }

    // Lists the sample files still on disk, so a test can check whether a recording was removed
    // after use. It returns file names without their directory.
    QStringList leftSamples() const {
        return QDir(samples.path()).entryList({QStringLiteral("radio-profile-*.wav")}, QDir::Files);
    }

    std::unique_ptr<RadioProtocolVoiceProfilesScreen> openScreen() {
        auto screen = std::make_unique<RadioProtocolVoiceProfilesScreen>(context, QStringLiteral("org-1"),
                                                                         QStringLiteral("member-1"));
        // The aliases arrive asynchronously, so the screen is handed over only after they are
        // loaded or the wait has ended. EXPECT is used because ASSERT cannot return from a
        // function with a result; on a timeout the test is marked failed but still gets the
        // screen.
        EXPECT_TRUE(pollUntil([&] { return !screen->state().aliases().isEmpty(); }));
        return screen;
    }
};

} // namespace
} // namespace quorvel
