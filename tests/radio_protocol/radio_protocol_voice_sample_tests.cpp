/*
 * Tests the voice sample, the rendering of the radio log screens and the hub's way to a recording,
 * with the doubles they need. The screens talk to a Supabase client and repository whose transport
 * is a scripted HTTP client, so requests and parsing take their usual path and only the answers
 * are fixed. A fake recorder writes a WAV of a chosen size into a folder of its own, while a fake
 * clock decides how long the recording seems to last. The tests then compare the state's message,
 * the logged requests and the files left over. Coroutines finish on the event loop, so results are
 * polled for, and events are drained before the services go.
 */
#include "platform/wav_format.h"
#include "radio_protocol_fakes.h"
#include "screens/radio_protocol/radio_protocol_aliases_screen.h"
#include "screens/radio_protocol/radio_protocol_hub_screen.h"
#include "screens/radio_protocol/radio_protocol_hub_state.h"
#include "screens/radio_protocol/radio_protocol_recording_screen.h"
#include "screens/radio_protocol/radio_protocol_session_screen.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_screen.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_state.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include "widgets/kit_environment.h"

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

// The backend as the voice screen reaches it: radio names, profiles, the sample's upload and the
// enrolment function, answered by path.
class ScriptedRadioHttp final : public supabase::HttpClient {
public:
    // Used twice: as the answer to session queries and, parsed directly, as the session screen's
    // argument. Its start of 16:29 UTC is the 18:29 in the title, two hours ahead.
    static constexpr const char *kSession =
        R"({"id":"s-1","organization_id":"org-1","created_by":"member-1","session_type":"test",
            "title":"Testaufnahme vom 01.05.2026 18:29","status":"uploaded","started_at":"2026-05-01T16:29:00Z",
            "ended_at":"2026-05-01T17:00:00Z","legal_confirmation_at":"2026-05-01T16:29:00Z",
            "analysis_status":"ready","finalization_progress":1})";
    // Only the enrolment's answer varies; a test sets both values before it records, and untouched
    // they mean success.
    int enrolStatus = 200;
    QByteArray enrolBody = "{}";
    // Method and path of each request, as in "GET /…/radio_protocol_sessions". The query string is
    // not part of it, so filters look for parts of the path.
    QStringList calls;

    // Picks the answer by path and, where needed, by method. A request that matches no branch gets
    // 200 with an empty list, so a table without a script reads as having no rows. Nothing is
    // awaited inside, so the answer is ready at once.
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const QString path = request.url.path();
        calls << QString::fromLatin1(request.method) + QLatin1Char(' ') + path;
        supabase::HttpResponse response;
        response.status = 200;
        response.body = "[]";
        // PostgREST returns a bare object instead of an array when the Accept header asks for one,
        // so the session is answered in both shapes.
        const bool single = request.header("Accept").value_or(QByteArray()).contains("vnd.pgrst.object");
        if (path.endsWith(QLatin1String("/radio_protocol_sessions")) && request.method == "GET") {
            response.body = single ? QByteArray(kSession) : QByteArray("[") + kSession + "]";
        } else if (path.endsWith(QLatin1String("/radio_protocol_entries")) && request.method == "GET") {
            // One final entry with a speaker's name and one provisional entry without. The offsets
            // count from the session's start: 83,000 ms after 16:29:00 UTC is 16:30:23, and
            // 120,000 ms after it is 16:31:00. The render test lists them as 18:30:23 and
            // 18:31:00.
            response.body = R"([{"id":"e-1","session_id":"s-1","start_offset_ms":83000,"end_offset_ms":86000,
                "raw_text":"Zentrale an 200, bitte kommen","speaker_cluster":"segment_0_speaker_1",
                "speaker_label":"Jonas Weber","analysis_state":"final","needs_review":false},
               {"id":"e-2","session_id":"s-1","start_offset_ms":120000,"end_offset_ms":124000,
                "raw_text":"Hier 200, verstanden","speaker_cluster":"segment_1_speaker_2",
                "analysis_state":"provisional","needs_review":true}])";
        } else if (path.endsWith(QLatin1String("/radio_protocol_voice_profiles")) && request.method == "GET") {
            // A ready and a failed profile, so the voice screen has both to show. The 150.4
            // seconds correspond to the 02:30 in the render test's data.
            response.body = R"([{"id":"p-1","organization_id":"org-1","person_label":"Jonas Weber","status":"ready",
                "sample_seconds":150.4,"quality_score":0.905},
               {"id":"p-2","organization_id":"org-1","person_label":"Lea Brandt","status":"failed",
                "last_error":"too little clean speech"}])";
        } else if (path.endsWith(QLatin1String("/radio_protocol_aliases"))) {
            // Answers whatever the method. The list must not be empty, since openScreen() takes
            // the first alias as the sign that the screen has loaded.
            response.body = R"([{"id":"a-1","organization_id":"org-1","canonical_label":"Jonas Weber",
                "aliases":["200"],"phrase_patterns":[],"entity_type":"person","role_label":"Ordner"}])";
        } else if (path.endsWith(QLatin1String("/radio_protocol_voice_profiles")) && request.method == "POST") {
            // Created, with the empty list from above left as the body.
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
    // Writes the whole file at the start, before any time passes. The audio in the file is thus
    // independent of the time recorded on the clock, and a test can let the two disagree.
    void start(AudioRecordSettings settings, QString path) override {
        // The byte counts in the tests rest on this format: 16,000 mono samples a second at two
        // bytes each are 32,000 bytes a second.
        EXPECT_EQ(settings.sampleRate, 16000);
        EXPECT_EQ(settings.channels, 1);
        _path = path;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The header is given the same length as the silence that follows, so the file is
        // consistent in itself.
        file.write(WavFormat::header(_dataBytes) + QByteArray(_dataBytes, '\0'));
    }
    void pause() override {}
    void resume() override {}
    // Empty if start() was never called, otherwise the path it was given.
    std::optional<QString> stop() override { return _path; }
    void dispose() override {}

private:
    qint64 _dataBytes;
    std::optional<QString> _path;
};

class RadioLogVoiceSampleTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Kept apart from the folder of the store and the recording service, so leftSamples() sees
    // nothing but voice samples.
    QTemporaryDir samples;
    test::FakeClock clock;
    std::shared_ptr<SqliteWorker> worker = std::make_shared<SqliteWorker>();
    test::FakeRadioRemote remote;
    std::shared_ptr<ScriptedRadioHttp> http = std::make_shared<ScriptedRadioHttp>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<RadioProtocolRepository> repository;
    std::unique_ptr<RadioProtocolRecordingService> recording;
    std::shared_ptr<RadioProtocolScreenContext> context;
    // At 32,000 bytes a second. The context's factory reads it when a recorder is made, so a test
    // sets it before it opens the screen.
    qint64 sampleBytes = 4'800'000; // 150 s

    // Builds from the inside out: the client first, then the repository on top of it, then the
    // recording service, and last the context that brings them together for the screens.
    void SetUp() override {
        supabase::ClientOptions options;
        options.url = QUrl(QStringLiteral("http://backend.test"));
        options.anonKey = QStringLiteral("anon");
        // Requests built from the URL above end in the scripted client's send() instead of the
        // network.
        options.http = http;
        client = std::make_unique<supabase::SupabaseClient>(options);
        repository = std::make_unique<RadioProtocolRepository>(*client, clock);
        // This service gets a store of its own. The context's factory below makes further ones on
        // the same worker and folder.
        recording = std::make_unique<RadioProtocolRecordingService>(RadioProtocolRecordingService::Environment{
            std::make_unique<test::FakeRadioRecorder>(),
            std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), remote, clock, dir.path(),
            [] { return false; }, [] { return QStringLiteral("account-1"); }});
        // The repository and the recording service are dereferenced here, so both must exist by
        // now. The values are matched by position: the account and member lambdas have the same
        // form, and swapping them would still compile.
        context = std::make_shared<RadioProtocolScreenContext>(RadioProtocolScreenContext{
            *repository,
            *recording,
            clock,
            [this] { return std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock); },
            [] { return QStringLiteral("account-1"); },
            [] { return QStringLiteral("member-1"); },
            [](QString, std::function<void(std::vector<Game>)>) -> QCoro::Task<std::vector<Game>> {
                // The one running game the hub can offer. Its two team names make up the title
                // that the hub test expects.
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

    // Lets coroutines that are still under way finish while everything exists, then drops the
    // recording service ahead of the worker, remote and clock it was given.
    void TearDown() override {
        test::drainEvents(20ms);
        recording.reset();
    }

    // The pattern has to follow the name the voice profile state gives its samples. If that
    // changed, the list would be empty, which the checks for one file after each start would
    // catch.
    QStringList leftSamples() const {
        return QDir(samples.path()).entryList({QStringLiteral("radio-profile-*.wav")}, QDir::Files);
    }

    std::unique_ptr<RadioProtocolVoiceProfilesScreen> openScreen() {
        auto screen = std::make_unique<RadioProtocolVoiceProfilesScreen>(context, QStringLiteral("org-1"),
                                                                         QStringLiteral("member-1"));
        // Waits for the first load. It is an EXPECT because gtest's ASSERT macros return without a
        // value and so cannot be used in a function that returns one.
        EXPECT_TRUE(pollUntil([&] { return !screen->state().aliases().isEmpty(); }));
        return screen;
    }
};

// The same steps run for each row: record, end by itself or by hand, wait, then check the message,
// the requests and the folder.
TEST_F(RadioLogVoiceSampleTest, TheSampleIsDeletedOnEveryExit) {
    const QString tooShort = QStringLiteral("Das Profil braucht mindestens zwei Minuten Aufnahme.");
    const QString failed =
        QStringLiteral("Das Stimmprofil konnte nicht erstellt werden. Bitte pr\u00fcfe die Verbindung und versuche "
                       "es erneut.");
    struct Case {
        const char *name;
        std::chrono::seconds recorded; // before the finish; 150 s finishes by itself
        qint64 bytes;                  // audio in the file
        int enrolStatus;
        QByteArray enrolBody;
        std::optional<QString> error;
        // Tells whether a request is expected at the enrolment function. A refused or failed
        // enrolment was still requested, so those rows say true.
        bool enrolled;
    };
    // Two minutes are 120 × 32,000 = 3,840,000 bytes. In the third row the clock runs the full 150
    // s and only the file is a byte short, so the file's length counts and not just the time. The
    // fourth row has exactly the minimum, passes that check and is turned down by the backend,
    // with the same message as a short recording.
    const Case cases[] = {
        {"finished by itself and enrolled", 150s, 4'800'000, 200, "{}", std::nullopt, true},
        {"stopped before two minutes", 100s, 3'200'000, 200, "{}", tooShort, false},
        {"the file holds less than two minutes", 150s, 3'839'999, 200, "{}", tooShort, false},
        {"the backend finds too little speech", 150s, 3'840'000, 422, "{\"error\":\"reference_audio_too_short\"}",
         tooShort, true},
        {"the backend fails", 150s, 4'800'000, 500, "{\"error\":\"boom\"}", failed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The size and the answers are set before openScreen(), because the recorder and the
        // requests pick them up from then on.
        sampleBytes = c.bytes;
        http->enrolStatus = c.enrolStatus;
        http->enrolBody = c.enrolBody;
        http->calls.clear();
        auto screen = openScreen();
        runTask(screen->state().startRecording());
        ASSERT_TRUE(screen->state().recording());
        // Proves that the sample is on disk, so the empty folder further down is a real deletion.
        ASSERT_EQ(leftSamples().size(), 1);
        if (c.recorded >= 150s) {
            // Steps of one second up to the limit, without a call to finish().
            for (int s = 0; s < 150; ++s) {
                clock.advance(1s);
            }
        } else {
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(c.recorded));
            // Ending by hand at 100 s takes the path that a user stopping early would.
            runTask(screen->state().finish());
        }
        // Recording ends before the upload and the enrolment do, so waiting for it alone would
        // check too soon.
        ASSERT_TRUE(pollUntil([&] { return !screen->state().recording() && !screen->state().processing(); }));
        EXPECT_EQ(screen->state().errorText(), c.error);
        EXPECT_EQ(http->calls.filter(QStringLiteral("enroll-radio-voice-profile")).size(), c.enrolled ? 1 : 0);
        EXPECT_TRUE(leftSamples().isEmpty()) << leftSamples().join(u',').toStdString();
        // The screen goes before the next row changes the answers, and the drain lets its last
        // events run.
        screen.reset();
        test::drainEvents(20ms);
    }
}

TEST_F(RadioLogVoiceSampleTest, ClosingTheScreenWhileRecordingDropsTheSample) {
    auto screen = openScreen();
    runTask(screen->state().startRecording());
    clock.advance(30s);
    ASSERT_EQ(leftSamples().size(), 1);
    // Destroying the screen is the only thing that ends this recording; neither finish() nor the
    // limit is reached.
    screen.reset();
    test::drainEvents(20ms);
    EXPECT_TRUE(leftSamples().isEmpty());
    // The shorter pattern covers each path with "enroll" in it, the storage folder of the samples
    // included if it is part of the path.
    EXPECT_TRUE(http->calls.filter(QStringLiteral("enroll")).isEmpty());
}

TEST_F(RadioLogVoiceSampleTest, FinishWaitsForTheFullLength) {
    auto screen = openScreen();
    runTask(screen->state().startRecording());
    // 149 steps leave the clock at 2:29, one short of the limit, and the step after the check
    // reaches it.
    for (int s = 0; s < 149; ++s) {
        clock.advance(1s);
    }
    EXPECT_TRUE(screen->state().recording()) << "still recording at 2:29";
    clock.advance(1s);
    ASSERT_TRUE(pollUntil([&] { return !screen->state().recording() && !screen->state().processing(); }));
    // With the default size and answer the full recording is also enrolled without a message.
    EXPECT_EQ(screen->state().errorText(), std::nullopt);
}

// Builds each screen from the scripted answers in each language and size and collects the faults
// under the screen's name, so one failure message covers them all.
TEST_F(RadioLogVoiceSampleTest, TheScreensPassTheAccessibilityWalkAndRender) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    // What the scripted backend and game put on the screens, as shown there: "FC Demo – SV Gast"
    // joins the two teams, and "Sprecher 1.2" goes with the cluster segment_1_speaker_2, which has
    // no label. The times expect a display two hours ahead of UTC.
    const QStringList data{"FC Demo \u2013 SV Gast",
                           "Jonas Weber",
                           "Lea Brandt",
                           "200",
                           "Testaufnahme vom 01.05.2026 18:29",
                           "01.05.2026 18:29 \u00b7 uploaded",
                           "18:30:23",
                           "18:31:00",
                           "Zentrale an 200, bitte kommen",
                           "Hier 200, verstanden",
                           "Sprecher 1.2",
                           "final",
                           "02:30",
                           "00:00"};
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Replaces the provider of the previous round; screens built from here on get the new
        // language.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            const std::pair<const char *, std::function<QWidget *()>> screens[] = {
                {"hub", [&] { return new RadioProtocolScreen(context, "org-1", QStringLiteral("member-1"), true); }},
                {"recording",
                 [&] {
                     RadioProtocolRecordingScreen::Arguments arguments;
                     arguments.attachOnly = true;
                     return new RadioProtocolRecordingScreen(context, arguments);
                 }},
                {"session",
                 [&] {
                     // This screen is handed its session directly, parsed from the same JSON that
                     // the backend returns.
                     return new RadioProtocolSessionScreen(
                         context, RadioProtocolSession::fromJson(Json::parse(ScriptedRadioHttp::kSession)),
                         QStringLiteral("member-1"));
                 }},
                {"names", [&] { return new RadioProtocolAliasesScreen(context, "org-1", "member-1"); }},
                {"voices", [&] { return new RadioProtocolVoiceProfilesScreen(context, "org-1", "member-1"); }},
            };
            for (const auto &[name, make] : screens) {
                QWidget window;
                window.resize(size);
                QWidget *screen = make();
                // Hands the screen to the window on the stack, which deletes it at the end of the
                // round, before the next one is built.
                screen->setParent(&window);
                screen->resize(size);
                window.show();
                // Every screen's first load answers at once from the scripted backend.
                test::drainEvents(300ms);
                for (const QString &fault : test::AccessibilityWalk{language, data}.faults(&window)) {
                    faults << language + QLatin1Char(' ') + QString::fromLatin1(name) + QStringLiteral(": ") + fault;
                }
                // Without the variable the walk still runs and only the pictures are left out.
                if (!folder.isEmpty()) {
                    QDir().mkpath(folder);
                    window.grab().save(QStringLiteral("%1/radio_%2_%3_%4.png")
                                           .arg(folder, QString::fromLatin1(name), language)
                                           .arg(size.width()));
                }
            }
        }
    }
    // Takes the provider out again, since it would otherwise stay set for the tests that follow in
    // the same process.
    widgets::KitEnvironment::setLanguageProvider({});
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Answers the hub's questions as a table row says, and counts the recording notices shown.
class ScriptedRadioPrompts final : public RadioProtocolPrompts {
public:
    // None stands for a dismissed dialog, while 0 is an answer of its own: a test without a time
    // limit.
    std::optional<int> seconds;
    bool confirm = true;
    int notices = 0;

    QCoro::Task<bool> confirmRecording() override {
        // Counted before the answer is given, so a cancelled notice counts as shown.
        ++notices;
        co_return confirm;
    }
    QCoro::Task<std::optional<int>> chooseTestSeconds() override { co_return seconds; }
    // This dialog and those below answer as if cancelled; the hub's start does not depend on them.
    QCoro::Task<std::optional<RadioProtocolCorrection>> correctEntry(RadioProtocolEntry) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<RadioProtocolAliasValues>> editAlias(std::optional<RadioProtocolAlias>) override {
        co_return std::nullopt;
    }
    QCoro::Task<bool> confirmDeletion() override { co_return false; }
    void error(const QString &) override {}
};

using RadioLogHubTest = RadioLogVoiceSampleTest;

// The duration comes first and the notice second. Dismissing the duration leaves the notice count
// at 0, and cancelling the notice leaves it at 1 without a recording being requested.
TEST_F(RadioLogHubTest, ARecordingStartsOnlyAfterItsDurationAndTheRecordingNotice) {
    struct Case {
        const char *name;
        bool test;
        std::optional<int> seconds; // the duration dialog's answer, none when dismissed
        bool confirm;
        int notices;
        bool started;
        // Compared in milliseconds: 900 seconds become 900,000. It is empty for a match day and
        // for the answer 0.
        std::optional<std::chrono::milliseconds> autoStop;
    };
    const Case cases[] = {
        {"match day, notice confirmed", false, std::nullopt, true, 1, true, std::nullopt},
        {"match day, notice cancelled", false, std::nullopt, false, 1, false, std::nullopt},
        {"a test of 15 minutes", true, 900, true, 1, true, 900s},
        {"a test without a time limit", true, 0, true, 1, true, std::nullopt},
        {"the duration dismissed", true, std::nullopt, true, 0, false, std::nullopt},
        {"a test whose notice is cancelled", true, 300, false, 1, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRadioPrompts prompts;
        prompts.seconds = c.seconds;
        prompts.confirm = c.confirm;
        // A new hub and new prompts for each row, so counts and requests start from nothing. The
        // prompts are declared first and therefore outlive the hub that uses them.
        RadioProtocolHubState hub(context, QStringLiteral("org-1"), QStringLiteral("member-1"), true, prompts);
        ASSERT_TRUE(pollUntil([&] { return !hub.loading(); }));
        // An ASSERT, because front() on an empty list below would be undefined.
        ASSERT_EQ(hub.activeGames().size(), 1u);
        std::vector<RadioProtocolRecordingArguments> started;
        // Connected without a receiver object, so the lambda runs directly when the signal is
        // emitted and the list is filled by the time runTask() returns.
        QObject::connect(
            &hub, &RadioProtocolHubState::recordingRequested,
            [&started](const RadioProtocolRecordingArguments &arguments) { started.push_back(arguments); });
        runTask(c.test ? hub.startTest() : hub.startGame(hub.activeGames().front()));
        EXPECT_EQ(prompts.notices, c.notices);
        // Also guards the front() below, and would catch a request that is sent twice.
        ASSERT_EQ(started.size(), c.started ? 1u : 0u);
        if (!c.started) {
            continue;
        }
        const RadioProtocolRecordingArguments &arguments = started.front();
        EXPECT_EQ(arguments.organizationId, QStringLiteral("org-1"));
        EXPECT_EQ(arguments.memberId, QStringLiteral("member-1"));
        EXPECT_EQ(arguments.autoStopAfter, c.autoStop);
        EXPECT_FALSE(arguments.attachOnly);
        if (c.test) {
            // A test recording belongs to no game. Its title ends in a date and time, so only the
            // fixed beginning is compared.
            EXPECT_EQ(arguments.gameId, std::nullopt);
            EXPECT_TRUE(arguments.title.value_or(QString()).startsWith(QStringLiteral("Testaufnahme vom ")));
        } else {
            EXPECT_EQ(arguments.gameId, QStringLiteral("g-1"));
            EXPECT_EQ(arguments.title, QStringLiteral("FC Demo \u2013 SV Gast"));
        }
    }
}

} // namespace
} // namespace quorvel
