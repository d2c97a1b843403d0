// A game screen's local-first reads answered from the local copy: the game, 500 log entries,
// 20 to-dos, 50 chat messages and 15 unit assignments (and ten times each of those), each held
// in the typed tables and in the mirror, in a database file in a temporary folder. The refresh stamps are fresh, as on
// a screen that re-reads within the refresh intervals, so the reads measure the local answer; the backend is
// unreachable and never asked.
#include "platform/memory_allocator.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "support/bench_await.h"
#include "support/fake_clock.h"
#include "support/local_copy.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <optional>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

using bench::await;

const QString kViewer = QStringLiteral("viewer-1");
const QString kOrg = QStringLiteral("00000000-0000-0000-0000-0000000000aa");
const QString kGame = QStringLiteral("game-1");

struct GameScreen : bench::LocalCopy {
    explicit GameScreen(int scale) : LocalCopy(kViewer), scale(scale) { fill(); }

    void fill() { store(bench::GameContents::sample(kGame, kOrg, 500 * scale, 20 * scale, 50 * scale, 15 * scale)); }
    const int scale;

    // The five reads of the screen, each awaited; the refreshes they start find their keys fresh.
    size_t readAll() {
        size_t rows = 0;
        rows += await(reads->getGameLocalFirst(kGame)) ? 1 : 0;
        rows += await(reads->getGameLogsLocalFirst(kGame)).size();
        rows += await(reads->getGameTodosLocalFirst(kGame)).size();
        rows += await(reads->getGameChatMessagesLocalFirst(kGame)).size();
        rows += await(reads->getGameUnitsLocalFirst(kGame, kOrg)).size();
        while (reads->runningRefreshes() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return rows;
    }
};

void BM_GameScreenReadsFromTheLocalCopy(benchmark::State &state) {
    const int scale = int(state.range(0));
    GameScreen screen(scale);
    const size_t expected = 1 + size_t(500 + 20 + 50 + 15) * size_t(scale);
    if (screen.readAll() != expected) {
        state.SkipWithError("the local copy did not answer every row");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(screen.readAll());
    }
}
BENCHMARK(BM_GameScreenReadsFromTheLocalCopy)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
