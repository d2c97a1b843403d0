// A cached photo is read from disk with its account checks and no download; concurrent reads of
// one photo download it once. Each goal runs beside its bare baseline in the same program.
#include "services/media/photo_cache_service.h"
#include "support/bench_main.h"
#include "utils/completion.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using namespace quorvel;

// Stands in for the network behind the photo cache: it counts the requests that reach it and,
// while a gate is set, holds each one open, so the benchmarks can tell a read served from disk or
// shared with another from one that downloaded.
class HeldDownloads final : public MediaDownloadSource {
public:
    QByteArray bytes = QByteArray(2 * 1024 * 1024, 'p');
    int downloads = 0;
    std::shared_ptr<Completion<void>> gate;

    QCoro::Task<QByteArray> downloadBytes(QString) override {
        ++downloads;
        // The local copy keeps the completion alive while this coroutine is suspended, even after
        // readConcurrently has moved the member away.
        if (std::shared_ptr<Completion<void>> waiting = gate) {
            co_await Completion<void>::wait(waiting);
        }
        co_return QByteArray(bytes);
    }
};

// Takes the result of a task without running an event loop: QCoro tasks start eagerly, so one that
// never has to wait has filled value by the time collect returns. A task still suspended then
// throws.
template <typename T> T finished(QCoro::Task<T> task) {
    std::optional<T> value;
    auto collect = [](QCoro::Task<T> t, std::optional<T> *out) -> QCoro::Task<void> { *out = co_await t; };
    auto running = collect(std::move(task), &value);
    if (!value) {
        throw std::runtime_error("the read did not finish at once");
    }
    return std::move(*value);
}

// Member order matters: photos is built from source, root and purges, so it comes after them and
// is destroyed before them.
struct Rig {
    QTemporaryDir root;
    MediaCachePurges purges;
    std::shared_ptr<HeldDownloads> source = std::make_shared<HeldDownloads>();
    PhotoCacheService photos{
        source,
        MediaCacheEnvironment{root.path(), [] { return std::optional<QString>(QStringLiteral("u1")); }, &purges}};
    const QString path = QStringLiteral("game-1/f1_IMG.jpg");
};

void BM_CachedPhotoRead2MB(benchmark::State &state) {
    Rig rig;
    finished(rig.photos.getImageBytes(QStringLiteral("f1"), rig.path)); // downloads and stores
    for (auto _ : state) {
        benchmark::DoNotOptimize(finished(rig.photos.getImageBytes(QStringLiteral("f1"), rig.path)));
    }
    // Stays at 1 when only the read before the loop downloaded.
    state.counters["downloads"] = rig.source->downloads;
}
BENCHMARK(BM_CachedPhotoRead2MB)->Unit(benchmark::kMillisecond);

void BM_BareFileRead2MB(benchmark::State &state) {
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("photo"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray(2 * 1024 * 1024, 'p'));
    out.close();
    for (auto _ : state) {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(in.readAll());
    }
}
BENCHMARK(BM_BareFileRead2MB)->Unit(benchmark::kMillisecond);

// The reads start while the download is held, then it answers; the stored file is removed again
// so that every iteration downloads.
void readConcurrently(benchmark::State &state, int readers) {
    Rig rig;
    rig.source->bytes = QByteArray(64 * 1024, 'p');
    const QString folder = rig.root.filePath(QStringLiteral("photo_cache"));
    int iterations = 0;
    for (auto _ : state) {
        // Set before the reads start, since a task runs as soon as it is created and may reach
        // downloadBytes within getImageBytes.
        rig.source->gate = std::make_shared<Completion<void>>();
        std::vector<QCoro::Task<QByteArray>> reads;
        reads.reserve(readers);
        for (int i = 0; i < readers; ++i) {
            reads.push_back(rig.photos.getImageBytes(QStringLiteral("f1"), rig.path));
        }
        // Moving the gate out leaves the member null, so a download that starts after the release
        // would not wait.
        auto gate = std::move(rig.source->gate);
        gate->setValue();
        for (auto &read : reads) {
            benchmark::DoNotOptimize(finished(std::move(read)));
        }
        ++iterations;
        state.PauseTiming();
        // Untimed. If the photo stayed on disk, later iterations could be answered from it and the
        // counter below would fall under 1.
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    // With 20 readers, 1 means they shared a single download; 20 would mean each fetched its own.
    state.counters["downloads_per_iteration"] = double(rig.source->downloads) / iterations;
}

void BM_TwentyConcurrentReadsOfOneKey(benchmark::State &state) {
    readConcurrently(state, 20);
}
BENCHMARK(BM_TwentyConcurrentReadsOfOneKey)->Unit(benchmark::kMicrosecond);

// The baseline for the twenty readers: same gate, payload and cleanup, with nobody to share the
// download.
void BM_OneReadOfOneKey(benchmark::State &state) {
    readConcurrently(state, 1);
}
BENCHMARK(BM_OneReadOfOneKey)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv);
}
