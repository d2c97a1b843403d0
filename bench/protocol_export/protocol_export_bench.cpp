// A batch of 20 games with 200 log entries each, exported as one ZIP of protocols. Goal: under
// 30 s, with a progress report before every game. The baseline is one game's protocol built the
// same way, measured in the same run; "vs_one_game" is the ratio (20 would be no batch overhead).
// "max_gap_s" is the longest time between two progress reports: what the user waits without news.
#include "platform/memory_allocator.h"
#include "services/export/protocol_batch_export.h"
#include "support/bench_await.h"
#include "support/bench_main.h"
#include "support/protocol_samples.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>

using namespace quorvel;

namespace {

constexpr int kGames = 20;
constexpr int kEntries = 200;
// Games and members both carry this id, so the sample members belong to the club whose games are
// exported.
const QString kBenchOrg = QStringLiteral("org");

// Everything from memory, as a local copy answers.
class MemorySources final : public ProtocolExportSources {
public:
    // Builds the 40 members once, with ids m0 to m39. getGameLogsLocalFirst names its authors by
    // the same pattern, so every entry's memberId finds a member here.
    MemorySources() {
        for (int m = 0; m < 40; ++m) {
            Member member;
            member.id = QStringLiteral("m%1").arg(m);
            member.organizationId = kBenchOrg;
            member.firstName = QStringLiteral("Vorname%1").arg(m);
            member.lastName = QStringLiteral("Nachname%1").arg(m);
            members.push_back(member);
        }
        units = bench::sampleGameUnits(12);
    }
    // Returns a copy, so the list stays intact for the next game of the batch whatever the caller
    // does with its result.
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString) override { co_return std::vector<Member>(members); }
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId) override {
        std::vector<GameLog> logs;
        const Timestamp start = Timestamp::parse(u"2024-09-14T16:00:00Z");
        // Entries lie 20 s apart: the last, i = 199, comes 3,980 s after the start, at 17:06:20Z.
        for (int i = 0; i < kEntries; ++i) {
            GameLog log;
            // The game's id is part of the entry's id, as in game-3-l17, so ids stay distinct
            // across the whole batch.
            log.id = gameId + QStringLiteral("-l%1").arg(i);
            log.gameId = gameId;
            log.message = bench::sampleLogMessage(i);
            log.occurredAt = start.addSeconds(i * 20);
            log.createdAt = log.occurredAt;
            // Units and members rotate with different periods, 12 and 40, so the pairs vary: entry
            // 0 has u0 and m0, entry 40 has u4 and m0, entry 199 has u7 and m39.
            log.unitId = QStringLiteral("u%1").arg(i % 12);
            log.memberId = QStringLiteral("m%1").arg(i % 40);
            logs.push_back(log);
        }
        co_return logs;
    }
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString, QString) override {
        co_return std::vector<GameUnit>(units);
    }
    QCoro::Task<std::optional<Competition>> getCompetition(QString id) override {
        Competition competition;
        competition.id = id;
        competition.name = QStringLiteral("Regionalliga Nord");
        co_return competition;
    }
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString) override { co_return std::nullopt; }
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString, QString) override { co_return QList<Json>{}; }
    QCoro::Task<std::vector<Json>> getRefusedOperations() override { co_return std::vector<Json>{}; }

    std::vector<Member> members;
    std::vector<GameUnit> units;
};

// Drops each audit entry, so the timings hold no cost of storing one.
class NoAudit final : public AuditLog {
public:
    QCoro::Task<void> logAction(QString, QString, QString, QString, std::optional<QString>, std::optional<QString>,
                                Json) override {
        co_return;
    }
};

Game benchGame(int n) {
    Game game;
    game.id = QStringLiteral("game-%1").arg(n);
    game.organizationId = kBenchOrg;
    game.competitionId = QStringLiteral("liga");
    // Each game is a week earlier than the one before: n = 0 is on 2024-09-14, n = 19 is 133 days
    // earlier, on 2024-05-04.
    game.gameDate = Timestamp::parse(u"2024-09-14").addSeconds(-86400LL * 7 * n);
    game.gameTime = QStringLiteral("15:30:00");
    game.homeTeam = QStringLiteral("FC Musterstadt 1910");
    game.guestTeam = QStringLiteral("SV Beispiel %1").arg(n);
    return game;
}

// Members are constructed in the order they are declared, so the coordinator must stay below the
// three objects it is given.
struct Bench {
    MemorySources sources;
    NoAudit audit;
    ProtocolPdfService pdf{ProtocolPdfService::Dependencies{}};
    ProtocolExportCoordinator coordinator{sources, pdf, audit};
};

// Mean seconds per game, handed from BM_OneGamePdf to BM_BatchZip. It stays 0 when the baseline
// has not run, for instance when a filter leaves it out.
double g_oneGameSeconds = 0;

void BM_OneGamePdf(benchmark::State &state) {
    Bench b;
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        const QByteArray bytes = bench::await(b.coordinator.buildGamePdf(Json::object(), benchGame(0), std::nullopt));
        total += timer.nsecsElapsed() / 1e9;
        benchmark::DoNotOptimize(bytes.size());
    }
    g_oneGameSeconds = total / double(state.iterations());
    state.counters["seconds"] = g_oneGameSeconds;
}

void BM_BatchZip(benchmark::State &state) {
    Bench b;
    ProtocolBatchExportRequest request;
    for (int n = 0; n < kGames; ++n) {
        request.games.push_back(benchGame(n));
    }
    QElapsedTimer timer;
    double total = 0;
    double maxGap = 0;
    int reports = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        timer.start();
        // Zero is the moment the timer started, so the first gap runs from the start of the export
        // to the first report. Reports at 0.2 s, 1.5 s and 2.1 s would give a longest gap of 1.3
        // s.
        qint64 last = 0;
        // The count starts again with each iteration and so describes the last export, while
        // maxGap keeps the worst over all of them.
        reports = 0;
        const auto result = bench::await(b.coordinator.exportBatch(
            request, [] { return false; },
            [&](const ProtocolBatchExportProgress &) {
                const qint64 now = timer.nsecsElapsed();
                maxGap = std::max(maxGap, (now - last) / 1e9);
                last = now;
                ++reports;
            }));
        total += timer.nsecsElapsed() / 1e9;
        bytes = result.bytes.size();
        if (result.exportedGameIds.size() != kGames) {
            state.SkipWithError("not every game was exported");
        }
    }
    const double seconds = total / double(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["zip_MB"] = double(bytes) / (1024 * 1024);
    state.counters["progress_reports"] = reports;
    state.counters["max_gap_s"] = maxGap;
    // Without a baseline the counter is left out, which also avoids dividing by zero. With 0.5 s
    // for one game and 11 s for the batch it reads 22, a tenth above the 20 of no overhead.
    if (g_oneGameSeconds > 0) {
        state.counters["vs_one_game"] = seconds / g_oneGameSeconds;
    }
}

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    // Has to come before the QGuiApplication, whose constructor loads the platform plugin.
    quorvel::bench::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    // The baseline runs first so the batch's row can report the ratio.
    benchmark::RegisterBenchmark("BM_OneGamePdf", BM_OneGamePdf)->Unit(benchmark::kMillisecond)->Iterations(3);
    // The name spells out 20x200 by hand, so it must be changed together with kGames and kEntries.
    benchmark::RegisterBenchmark("BM_BatchZip20x200", BM_BatchZip)->Unit(benchmark::kMillisecond)->Iterations(1);
    quorvel::bench::runSelectedBenchmarks(argc, argv);
    return 0;
}
