// A recording made offline survives the end of the application: the next run's sync sends the
// session and its segments to the local backend, whose stand-in transcribes them, and asks for
// the final analysis once nothing waits.

#include "backend_harness.h"
#include "first_value.h"
#include "own_gateway.h"
#include "window_app.h"

#include "../radio_protocol_fakes.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

TEST(RadioProtocolSyncBackend, AnOfflineRecordingGoesUpInTheNextRun) {
    BackendHarness &b = BackendHarness::instance();
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    // The radio log is a beta feature the demo club has not switched on.
    b.sql("INSERT INTO public.org_beta_features (organization_id, feature_key, enabled) "
          "VALUES ('d0000000-0000-4000-8000-000000000001', 'ai_radio_protocol', true) "
          "ON CONFLICT (organization_id, feature_key) DO UPDATE SET enabled = true");
    b.sql("DELETE FROM public.radio_protocol_sessions");
    QTemporaryDir dir;
    OwnGateway gateway(b, dir.filePath(QStringLiteral("storage")));
    supabase::ClientOptions o;
    o.url = QUrl(gateway.url());
    o.anonKey = QString::fromLatin1(b.anonKey());
    o.autoRefreshToken = false;
    supabase::SupabaseClient client(o);
    runTask(client.auth().signInWithPassword(
        {QStringLiteral("steward@demo.quorvel.test"), {}, QStringLiteral("demo-steward-2024")}));
    const QString account = client.auth().currentSession()->userId();

    FakeClock clock{Timestamp::nowUtc()};
    auto worker = std::make_shared<SqliteWorker>();
    RadioProtocolRepository repository(client, clock);
    bool online = false;
    const auto run = [&](std::unique_ptr<RadioRecorder> recorder) {
        return std::make_unique<RadioProtocolRecordingService>(RadioProtocolRecordingService::Environment{
            std::move(recorder), std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), repository,
            clock, dir.path(), [&] { return online; }, [&] { return account; }});
    };

    QString sessionId;
    {
        auto fake = std::make_unique<FakeRadioRecorder>();
        FakeRadioRecorder *recorder = fake.get();
        auto first = run(std::move(fake));
        runTask(first->start(std::nullopt, std::nullopt, QStringLiteral("d0000000-0000-4000-8000-000000000102"),
                             QStringLiteral("d0000000-0000-4000-8000-000000000001"), QStringLiteral("Funkprobe")));
        sessionId = first->currentState().session->id;
        for (int i = 0; i < 250; ++i) {
            recorder->feed(countingChunk(i * 1600));
            clock.advance(100ms);
            if (i == 199) {
                ASSERT_TRUE(pollUntil([&] { return first->currentState().pendingSegments == 1; }));
            }
        }
        runTask(first->stop());
        EXPECT_EQ(first->currentState().pendingSegments, 2);
        drainEvents(50ms);
    }
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.radio_protocol_sessions"), "0") << "nothing went out offline";

    // The next run, online: as soon as it knows its account, as the application tells it at the
    // start, its sync takes what the first run left, with no recording started.
    online = true;
    auto second = run(std::make_unique<FakeRadioRecorder>());
    second->onAccountChanged();
    EXPECT_TRUE(second->hasSync());
    ASSERT_TRUE(pollUntil([&] {
        return firstValue(b, "SELECT analysis_status FROM public.radio_protocol_sessions WHERE id = $1",
                          {sessionId.toStdString()}) == "ready";
    }));
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.radio_protocol_segments WHERE status = 'complete'"), "2");
    EXPECT_EQ(firstValue(b, "SELECT string_agg(raw_text, '|' ORDER BY start_offset_ms) FROM "
                            "public.radio_protocol_entries WHERE analysis_state = 'final'"),
              "Funkspruch 1|Funkspruch 2");
    // The final analysis completes the session the device left uploading.
    EXPECT_EQ(firstValue(b, "SELECT duration_ms::text || ' ' || status FROM public.radio_protocol_sessions"),
              "25000 complete");
    EXPECT_EQ(runTask(second->store().pendingCount(sessionId)), 0);
    EXPECT_TRUE(runTask(second->store().sessionsAwaitingFinalization(account)).isEmpty());
    EXPECT_FALSE(QFile::exists(second->segmentPath(sessionId, 0))) << "uploaded audio leaves the device";
    drainEvents(50ms);
}

} // namespace
