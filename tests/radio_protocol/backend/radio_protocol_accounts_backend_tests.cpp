// Radio recordings belong to the account that made them: a recording that spans an account
// switch stays its recorder's and goes up once that account is back, without touching the other
// account's queue; a session the backend refuses for good is set aside and the next goes up; a
// deletion staged by one account survives another account's hub.

#include "backend_harness.h"
#include "domain_seed.h"
#include "first_value.h"
#include "own_gateway.h"
#include "window_app.h"

#include "../radio_protocol_fakes.h"
#include "screens/radio_protocol/radio_protocol_hub_screen.h"
#include "screens/radio_protocol/radio_protocol_hub_state.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/render_shots.h"

#include "widgets/kit_environment.h"

#include <supabase/client.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

class RadioProtocolAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        b.sql("INSERT INTO public.org_beta_features (organization_id, feature_key, enabled) "
              "VALUES ('d0000000-0000-4000-8000-000000000001', 'ai_radio_protocol', true) "
              "ON CONFLICT (organization_id, feature_key) DO UPDATE SET enabled = true");
        b.sql("DELETE FROM public.radio_protocol_sessions");
        gateway = std::make_unique<OwnGateway>(b, dir.filePath(QStringLiteral("storage")));
        supabase::ClientOptions o;
        o.url = QUrl(gateway->url());
        o.anonKey = QString::fromLatin1(b.anonKey());
        o.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseClient>(o);
        repository = std::make_unique<RadioProtocolRepository>(*client, clock);
        auto fake = std::make_unique<FakeRadioRecorder>();
        recorder = fake.get();
        supabase::SupabaseClient *c = client.get();
        service = std::make_unique<RadioProtocolRecordingService>(RadioProtocolRecordingService::Environment{
            std::move(fake), std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), *repository, clock,
            dir.path(), [this] { return online; },
            [c] {
                const auto session = c->auth().currentSession();
                return session ? session->userId() : QString();
            }});
        // As the application wires it: every change of the signed-in account reaches the service.
        RadioProtocolRecordingService *s = service.get();
        QObject::connect(&client->auth(), &supabase::AuthClient::authStateChanged, s, [s] { s->onAccountChanged(); });
    }

    void TearDown() override {
        drainEvents(50ms);
        service.reset();
    }

    QString signIn(const char *email, const char *password) {
        runTask(client->auth().signInWithPassword({QString::fromLatin1(email), {}, QString::fromLatin1(password)}));
        return client->auth().currentSession()->userId();
    }

    void feed(int chunks) {
        for (int i = 0; i < chunks; ++i) {
            recorder->feed(countingChunk(i * 1600));
            clock.advance(100ms);
        }
    }

    // The hub's collaborators as the application hands them in, over this test's backend client.
    std::shared_ptr<RadioProtocolScreenContext> hubContext() {
        supabase::SupabaseClient *c = client.get();
        return std::make_shared<RadioProtocolScreenContext>(RadioProtocolScreenContext{
            *repository,
            *service,
            clock,
            [this] { return std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock); },
            [c] {
                const auto session = c->auth().currentSession();
                return session ? session->userId() : QString();
            },
            [] { return QString(); },
            [](QString, std::function<void(std::vector<Game>)>) -> QCoro::Task<std::vector<Game>> { co_return {}; },
            nullptr,
            {},
            [] { return true; },
            dir.path(),
            {},
        });
    }

    std::string sessionCount() { return firstValue(b, "SELECT count(*) FROM public.radio_protocol_sessions"); }

    BackendHarness &b = BackendHarness::instance();
    FakeClock clock{Timestamp::nowUtc()};
    QTemporaryDir dir;
    std::shared_ptr<SqliteWorker> worker = std::make_shared<SqliteWorker>();
    std::unique_ptr<OwnGateway> gateway;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<RadioProtocolRepository> repository;
    FakeRadioRecorder *recorder = nullptr;
    std::unique_ptr<RadioProtocolRecordingService> service;
    bool online = false;
};

TEST_F(RadioProtocolAccountsTest, ARecordingAcrossASwitchStaysItsRecordersAndGoesUpWhenTheyReturn) {
    const QString steward = signIn("steward@demo.quorvel.test", "demo-steward-2024");
    runTask(service->start(std::nullopt, std::nullopt, kDemoStewardMember, kDemoOrg, QStringLiteral("Funkprobe")));
    const QString sessionId = service->currentState().session->id;
    feed(30);

    // The lead signs in on the same desktop: the steward's recording stops by itself.
    const QString lead = signIn("lead@demo.quorvel.test", "demo-lead-2024");
    ASSERT_TRUE(pollUntil([&] { return !service->currentState().recording; }));
    const auto row = runTask(service->store().session(sessionId));
    ASSERT_TRUE(row.has_value());
    EXPECT_NE(row->status, QStringLiteral("recording"));
    EXPECT_TRUE(row->endedAt.has_value());
    EXPECT_EQ(runTask(service->store().sessions(kDemoOrg, steward)).size(), 1);
    EXPECT_TRUE(runTask(service->store().sessions(kDemoOrg, lead)).isEmpty()) << "the lead sees none of it";
    EXPECT_TRUE(runTask(service->store().sessionsPendingRemote(lead)).empty());
    EXPECT_TRUE(runTask(service->store().pendingSegments(lead)).isEmpty());

    // Online under the lead: the lead's queue is empty and the steward's session stays on the device.
    online = true;
    runTask(service->sync().syncNow());
    EXPECT_EQ(sessionCount(), "0");
    EXPECT_EQ(service->sync().retryAttempt(), 0) << "nothing was sent and refused";

    // The steward is back: the session and its audio go up under the steward.
    signIn("steward@demo.quorvel.test", "demo-steward-2024");
    ASSERT_TRUE(pollUntil([&] {
        return firstValue(b, "SELECT count(*) FROM public.radio_protocol_segments WHERE session_id = $1",
                          {sessionId.toStdString()}) == "1" &&
               runTask(service->store().pendingCount(sessionId)) == 0;
    }));
    EXPECT_EQ(firstValue(b, "SELECT created_by::text FROM public.radio_protocol_sessions WHERE id = $1",
                         {sessionId.toStdString()}),
              kDemoStewardMember.toStdString());
    EXPECT_EQ(firstValue(b, "SELECT (ended_at IS NOT NULL)::text FROM public.radio_protocol_sessions WHERE id = $1",
                         {sessionId.toStdString()}),
              "true");
}

TEST_F(RadioProtocolAccountsTest, ARefusedSessionIsSetAsideAndTheNextGoesUp) {
    const QString steward = signIn("steward@demo.quorvel.test", "demo-steward-2024");
    // A session an earlier version saved with a title over the backend's limit (team names
    // have none of their own), ahead of a good one in the queue.
    RadioProtocolSession refused;
    refused.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    refused.organizationId = kDemoOrg;
    refused.createdBy = kDemoStewardMember;
    refused.sessionType = QStringLiteral("test");
    refused.title = QString(250, QLatin1Char('T'));
    refused.status = QStringLiteral("processing");
    refused.startedAt = clock.now().addSeconds(-600);
    refused.legalConfirmationAt = refused.startedAt;
    runTask(service->store().saveSession(refused, steward));

    // A recording with a long title of its own: the title is bounded before it is stored.
    runTask(
        service->start(std::nullopt, std::nullopt, kDemoStewardMember, kDemoOrg,
                       QString(120, QLatin1Char('H')) + QStringLiteral(" \u2013 ") + QString(120, QLatin1Char('G'))));
    const QString good = service->currentState().session->id;
    EXPECT_EQ(service->currentState().session->title.size(), RadioProtocolRecordingService::kTitleLimit);
    feed(30);
    runTask(service->stop());

    online = true;
    runTask(service->sync().syncNow());
    EXPECT_EQ(
        firstValue(b, "SELECT count(*) FROM public.radio_protocol_sessions WHERE id = $1", {refused.id.toStdString()}),
        "0");
    EXPECT_EQ(firstValue(b, "SELECT length(title)::text FROM public.radio_protocol_sessions WHERE id = $1",
                         {good.toStdString()}),
              "200");
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.radio_protocol_segments WHERE session_id = $1",
                         {good.toStdString()}),
              "1")
        << "the refused session holds nothing back";
    const QHash<QString, QString> aside = runTask(service->store().setAsideReasons(steward));
    ASSERT_TRUE(aside.contains(refused.id));
    EXPECT_FALSE(aside.value(refused.id).isEmpty());
    EXPECT_FALSE(aside.contains(good));

    EXPECT_FALSE(service->sync().retryPending()) << "a refusal for good is not retried";

    // The hub says which log never reaches the club, in either language.
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        RadioProtocolScreen hub(hubContext(), kDemoOrg, kDemoStewardMember, true);
        hub.resize(1280, 720);
        hub.show();
        ASSERT_TRUE(pollUntil([&] { return !hub.state().loading() && hub.state().setAside().contains(refused.id); }));
        drainEvents(100ms);
        auto *note = hub.findChild<QLabel *>(QStringLiteral("radio_hub_set_aside_") + refused.id);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), widgets::kitText("radioLogUploadRefused"));
        EXPECT_EQ(hub.findChild<QLabel *>(QStringLiteral("radio_hub_set_aside_") + good), nullptr);
        renderAtBothSizes(hub, QStringLiteral("radio_hub_set_aside_") + language, ShotNaming::width,
                          [] { drainEvents(100ms); });
    }
    widgets::KitEnvironment::setLanguageProvider({});
}

TEST_F(RadioProtocolAccountsTest, AStagedDeletionSurvivesAnotherAccountsHub) {
    const QString steward = signIn("steward@demo.quorvel.test", "demo-steward-2024");
    online = true;
    runTask(service->start(std::nullopt, std::nullopt, kDemoStewardMember, kDemoOrg, QStringLiteral("Funkprobe")));
    const QString sessionId = service->currentState().session->id;
    feed(10);
    runTask(service->stop());
    ASSERT_TRUE(pollUntil([&] { return sessionCount() == "1"; }));
    const RadioProtocolSession stopped = *service->currentState().session;

    // Deleted by the steward while the backend could not be reached: the mark waits on the device.
    RadioProtocolLocalStore &store = service->store();
    runTask(store.stageSessionDeletion(sessionId, steward));

    auto context = hubContext();
    const auto openHub = [&](const QString &member) {
        auto hub = std::make_unique<RadioProtocolScreen>(context, kDemoOrg, member, true);
        EXPECT_TRUE(pollUntil([&] { return !hub->state().loading(); }));
        drainEvents(100ms);
        return hub;
    };

    // The lead opens the hub: the steward's mark is neither sent nor dropped, and the log stays
    // hidden on this device.
    signIn("lead@demo.quorvel.test", "demo-lead-2024");
    {
        auto hub = openHub(kDemoLeadMember);
        EXPECT_TRUE(std::none_of(hub->state().sessions().begin(), hub->state().sessions().end(),
                                 [&](const RadioProtocolSession &s) { return s.id == sessionId; }));
    }
    EXPECT_EQ(runTask(store.allPendingDeletionIds()), (QSet<QString>{sessionId}));
    EXPECT_EQ(sessionCount(), "1");

    // Back as the steward, the hub sends the deletion and the log is gone from the backend too.
    signIn("steward@demo.quorvel.test", "demo-steward-2024");
    {
        auto hub = openHub(kDemoStewardMember);
        ASSERT_TRUE(pollUntil([&] { return runTask(store.allPendingDeletionIds()).isEmpty(); }));
    }
    EXPECT_EQ(sessionCount(), "0");
    // A late save of the deleted session's state does not bring its row back.
    runTask(store.stageSessionDeletion(sessionId, steward));
    runTask(store.saveSession(stopped, steward));
    EXPECT_FALSE(runTask(store.session(sessionId)).has_value());
}

} // namespace
