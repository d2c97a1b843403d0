// A second member sees a new protocol entry: one device writes an entry of the game (an insert
// from a writer thread of its own), the other has the game's protocol list open, following the
// game's realtime feed as the application does (the feed's row into the local copy, the list
// presented from the local copy), in a game of 0, 1,000 and 10,000 entries. Timed from the insert
// to the list holding the entry, plus the list's next paint; bare_ms is the raw change event of the
// same insert at the same client (ratio: the list's mean over the bare event's).
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster QT_QPA_PLATFORM=offscreen \
//     build/bench/bench/protocol/bench_protocol_live

#include "backend_harness.h"
#include "domain_seed.h"
#include "support/statement_writer.h"

#include "screens/protocol/game_logs_screen.h"
#include "services/gameday/game_live_changes.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "services/sync/held_watch.h"

#include "protocol/fake_protocol_environment.h"
#include "support/bench_main.h"
#include "support/local_copy.h"

#include <supabase/realtime.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace quorvel::test;

namespace {

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool waitUntil(const std::function<bool()> &done, int limitMs = 10000) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

void drainFor(int ms) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

using Writer = quorvel::bench::StatementWriter;

// One game of the club with entries in the backend, and a member who reads its protocol.
struct LiveGame {
    std::string game;
    QByteArray token;
};

const LiveGame &liveGame(int entries) {
    static std::map<int, LiveGame> games;
    auto found = games.find(entries);
    if (found != games.end())
        return found->second;
    auto &b = BackendHarness::instance();
    DomainSeed seed(b);
    if (games.empty()) {
        seed.reset();
    }
    const auto org = seed.organization("FC Live " + std::to_string(entries), std::to_string(80 + games.size()));
    LiveGame out;
    out.game = seed.game(org, seed.season(org, "2026/27"));
    const std::string readers = seed.role(org, "Protokoll", {"gameday_protocol_view"});
    out.token = seed.member(org, std::to_string(80 + games.size()) + "-2", {readers}).accessToken;
    b.sql("INSERT INTO public.game_logs (game_id, message, occurred_at) SELECT $1::uuid, 'Eintrag ' || g, "
          "now() - interval '1 day' + g * interval '1 second' FROM generate_series(1, $2::int) g",
          {out.game, std::to_string(entries)});
    b.sql("ANALYZE public.game_logs");
    return games.emplace(entries, std::move(out)).first->second;
}

// The reading device's protocol: its local copy (the game's entries as the first download left
// them), the realtime feed as the application follows it, the rest the in-memory double's.
class LiveProtocolEnvironment final : public FakeProtocolEnvironment {
public:
    LiveProtocolEnvironment(QString prefsPath, bench::LocalCopy &copy, GameLiveChanges &live)
        : FakeProtocolEnvironment(std::move(prefsPath)), _copy(copy), _live(live) {
        online = false; // no whole reads: a join's read would go to a backend the copy cannot reach
    }
    QCoro::Task<Logs> getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds interval,
                                            std::function<void()>) override {
        auto reading = _copy.reads->getGameLogsLocalFirst(gameId, interval, {});
        co_return co_await reading;
    }
    QCoro::Task<Logs> getLocalGameLogs(QString gameId) override {
        auto reading = _copy.localDb->logs().getGameLogs(gameId);
        co_return co_await reading;
    }
    std::unique_ptr<GameDayWatch> watchGameLogs(QString gameId, std::function<void()> onChange) override {
        const QString key = QStringLiteral("game_logs:") + gameId;
        auto subscription = _copy.localDb->changeEvents().subscribe([onChange, key](const QString &changed) {
            if (changed == key) {
                onChange();
            }
        });
        onChange();
        return holdWatch<GameDayWatch>(std::move(subscription));
    }
    std::unique_ptr<GameDayWatch> watchLiveLogChanges(QString gameId,
                                                      std::function<void(LiveLogChanges)> onChange) override {
        std::function<void(GameLiveChanges::Batch)> typed = [gameId, onChange](GameLiveChanges::Batch batch) {
            LiveLogChanges live{GameLogChanges::fromFeed(batch.rows, gameId), batch.resync};
            onChange(std::move(live));
        };
        return _live.watchRows(gameId, {QStringLiteral("game_logs")}, std::move(typed));
    }
    QCoro::Task<GameLogChanges> applyLogChanges(QString gameId, GameLogChanges changes) override {
        auto applying = _copy.localDb->logs().applyGameLogChanges(gameId, changes.upserts, changes.removedIds);
        GameLogStore::AppliedChanges applied = co_await applying;
        GameLogChanges out;
        out.upserts = std::move(applied.written);
        out.removedIds = std::move(applied.removedIds);
        co_return out;
    }
    QCoro::Task<GameOperations> gameOperations(QString gameId) override {
        auto reading = _copy.queue->getGameOperations(gameId);
        OfflineQueueService::GameOperations queued = co_await reading;
        co_return GameOperations{QueuedOperation::fromRows(queued.pending),
                                 QueuedOperation::fromRows(queued.deadLetters)};
    }

private:
    bench::LocalCopy &_copy;
    GameLiveChanges &_live;
};

// The reading device: its realtime client, a raw channel on the game's log (the bare event) and
// the protocol list open on the game.
class Reader {
public:
    Reader(const LiveGame &g, int entries)
        : _game(QString::fromStdString(g.game)), _realtime(options()), _source(_realtime),
          _live([this] { return &_source; }, Clock::system()), _copy(bench::kViewer),
          _env(_dir.filePath(QStringLiteral("prefs.json")), _copy, _live) {
        _realtime.setAuth(QString::fromUtf8(g.token));
        bench::GameContents contents = bench::GameContents::sample(_game, bench::kOrg, entries, 0, 0, 0);
        _copy.store(contents);
        auto *raw = _realtime.channel(QStringLiteral("bench-bare"));
        supabase::PostgresChangesFilter f;
        f.event = supabase::RealtimeEvent::Insert;
        f.table = QStringLiteral("game_logs");
        f.filter = QStringLiteral("game_id=eq.") + _game;
        raw->onPostgresChanges(f, [this](const supabase::RealtimeChange &change) {
            if (change.record.value("message", std::string()) == _expected.toStdString())
                _bareAt = nowNs();
        });
        raw->subscribe([this](supabase::ChannelStatus s, const QString &) {
            if (s == supabase::ChannelStatus::Subscribed)
                ++_joined;
        });
        GameLogsArguments args;
        args.game = contents.game;
        args.canControlGame = true;
        _screen = std::make_unique<GameLogsScreen>(_env, std::move(args));
        _screen->resize(1280, 720);
        _screen->show();
        QObject::connect(&_screen->state(), &GameLogsState::changed, [this] {
            const auto &entries = _screen->state().entries();
            if (!_shownAt && !_expected.isEmpty() && !entries.empty() && entries.front().message == _expected)
                _shownAt = nowNs();
        });
    }
    ~Reader() {
        _screen.reset();
        drainFor(300);
    }
    // The raw channel and the list's feed joined, the first load shown.
    bool ready() {
        return waitUntil([&] { return _joined >= 1 && _screen->state().loadedOnce(); }, 20000);
    }
    void expect(const QString &message) {
        _expected = message;
        _bareAt = 0;
        _shownAt = 0;
    }
    bool complete() const { return _bareAt && _shownAt; }
    long long bareAt() const { return _bareAt; }
    long long shownAt() const { return _shownAt; }
    // The list painted as it is now.
    double paintMs() {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(_screen->grab());
        return double(t.nsecsElapsed()) / 1e6;
    }
    const QString &gameId() const { return _game; }

private:
    static supabase::RealtimeOptions options() {
        auto &b = BackendHarness::instance();
        supabase::RealtimeOptions o;
        o.url = QUrl(b.url() + QStringLiteral("/realtime/v1"));
        o.apiKey = QString::fromLatin1(b.anonKey());
        return o;
    }

    QString _game;
    supabase::RealtimeClient _realtime;
    SupabaseRealtimeChannelSource _source;
    GameLiveChanges _live;
    QTemporaryDir _dir;
    bench::LocalCopy _copy;
    LiveProtocolEnvironment _env;
    std::unique_ptr<GameLogsScreen> _screen;
    QString _expected;
    long long _bareAt = 0;
    long long _shownAt = 0;
    int _joined = 0;
};

void BM_SecondMemberSeesNewEntry(benchmark::State &state) {
    const int entries = int(state.range(0));
    const LiveGame &g = liveGame(entries);
    Reader reader(g, entries);
    Writer writer;
    if (!reader.ready()) {
        state.SkipWithError("the list did not open or the channel did not subscribe");
        return;
    }
    drainFor(500); // the feed's join and its read
    double shown = 0, bare = 0;
    long long n = 0;
    for (auto _ : state) {
        const QString message = QStringLiteral("Neu %1").arg(++n);
        reader.expect(message);
        const long long start = nowNs();
        writer.post("INSERT INTO public.game_logs (game_id, message, occurred_at) VALUES ($1, $2, now())",
                    {g.game, message.toStdString()});
        if (!waitUntil([&] { return reader.complete(); })) {
            state.SkipWithError(writer.failed() ? "the writer failed" : "the entry did not show");
            return;
        }
        const double shownMs = double(reader.shownAt() - start) / 1e6 + reader.paintMs();
        shown += shownMs;
        bare += double(reader.bareAt() - start) / 1e6;
        state.SetIterationTime(shownMs / 1e3);
    }
    state.counters["bare_ms"] = benchmark::Counter(bare, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bare > 0 ? shown / bare : 0;
}
BENCHMARK(BM_SecondMemberSeesNewEntry)
    ->ArgName("entries")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

} // namespace

int main(int argc, char **argv) {
    bench::preferOffscreenPlatform();
    return bench::runBenchmarkProgram<QApplication>(argc, argv, [] { BackendHarness::shutdown(); });
}
