// The gallery of a game with 300 photos (100 entries of three) whose files are all in the
// account's photo cache: the time from handing it the cached rows until every thumbnail of its
// first screen shows, beside the bare work of reading and decoding those photos.
#include "screens/media/game_photo_gallery_screen.h"
#include "screens/media/photo_zoom_view.h"
#include "services/media/photo_cache_service.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

using namespace quorvel;

constexpr int kEntries = 100;
constexpr int kPhotosPerEntry = 3;
const QString kGame = QStringLiteral("game-1");

QByteArray photoBytes() {
    QImage image(1280, 960, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

class CountedDownloads final : public MediaDownloadSource {
public:
    QByteArray bytes = photoBytes();
    int downloads = 0;
    QCoro::Task<QByteArray> downloadBytes(QString) override {
        ++downloads;
        co_return QByteArray(bytes);
    }
};

class CachedSource final : public GamePhotoSource {
public:
    CachedSource(std::shared_ptr<MediaDownloadSource> files, MediaCacheEnvironment environment)
        : _cache(std::move(files), std::move(environment)) {}
    QCoro::Task<QByteArray> imageBytes(QString fileId, QString filePath) override {
        auto loading = _cache.getImageBytes(fileId, filePath);
        co_return co_await loading;
    }

private:
    PhotoCacheService _cache;
};

struct Rig : GamePhotoEnvironment {
    QTemporaryDir root;
    MediaCachePurges purges;
    std::shared_ptr<CountedDownloads> source = std::make_shared<CountedDownloads>();
    MediaCacheEnvironment environment{root.path(), [] { return std::optional<QString>(QStringLiteral("u1")); },
                                      &purges};
    std::vector<Json> rows;
    PhotoGalleryInputs inputs;
    std::function<void(std::vector<Json>)> sink;

    Rig() {
        inputs.gameId = kGame;
        inputs.organizationId = QStringLiteral("org-1");
        const Timestamp start = Timestamp::parse(u"2026-05-02T13:30:00Z");
        for (int e = 0; e < kEntries; ++e) {
            GameLog log;
            log.id = QStringLiteral("log-%1").arg(e);
            log.gameId = kGame;
            log.message = QStringLiteral("Meldung %1 vom Block C").arg(e);
            log.occurredAt = start.addSeconds(e * 60);
            inputs.logs.push_back(log);
            for (int p = 0; p < kPhotosPerEntry; ++p) {
                const QString id = QStringLiteral("photo-%1-%2").arg(e).arg(p);
                rows.push_back(
                    {{"id", id.toStdString()},
                     {"game_id", kGame.toStdString()},
                     {"file_path", (kGame + QStringLiteral("/") + id + QStringLiteral(".jpg")).toStdString()},
                     {"file_type", "photo"},
                     {"created_at", "2026-05-02T13:30:00Z"},
                     {"game_log_id", log.id.toStdString()}});
            }
        }
        // Every photo once through the cache, so the gallery finds them all on disk.
        auto filling = std::make_shared<CachedSource>(source, environment);
        for (const Json &row : rows) {
            bool done = false;
            auto fill = [](std::shared_ptr<CachedSource> cache, QString id, QString path,
                           bool *out) -> QCoro::Task<void> {
                co_await cache->imageBytes(id, path);
                *out = true;
            };
            auto running = fill(filling, QString::fromStdString(row["id"].get<std::string>()),
                                QString::fromStdString(row["file_path"].get<std::string>()), &done);
            while (!done) {
                QCoreApplication::processEvents();
            }
        }
        source->downloads = 0;
    }

    std::unique_ptr<GamePhotoWatch> watchGameFiles(QString, QString, std::function<void(std::vector<Json>)> onRows,
                                                   std::function<void(std::exception_ptr)>) override {
        sink = std::move(onRows);
        return nullptr;
    }
    QCoro::Task<void> refreshGameFiles(QString, QString) override { co_return; }
    std::shared_ptr<GamePhotoSource> createPhotoCache() override {
        return std::make_shared<CachedSource>(source, environment);
    }
    QString temporaryFolder() const override { return root.path(); }
    ShareTarget &shareTarget() override { return share; }
    DesktopShareTarget share;
};

// The thumbnails the first screen shows: those loaded once loading has stopped for a while.
int settledThumbnails(GamePhotoGalleryScreen &gallery) {
    int shown = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (gallery.shownThumbnails() != shown) {
            shown = gallery.shownThumbnails();
            quiet.restart();
        }
    }
    return shown;
}

void BM_GalleryFirstScreenFromCache(benchmark::State &state) {
    Rig rig;
    int firstScreen = 0;
    for (auto _ : state) {
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        scroll.resize(1280, 720);
        auto *gallery = new GamePhotoGalleryScreen(rig, rig.inputs);
        scroll.setWidget(gallery);
        scroll.show();
        QCoreApplication::processEvents();
        rig.sink(rig.rows);
        if (firstScreen == 0) {
            // The first round finds how many the first screen holds (untimed).
            state.PauseTiming();
            firstScreen = settledThumbnails(*gallery);
            state.ResumeTiming();
            continue;
        }
        while (gallery->shownThumbnails() < firstScreen) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    state.counters["first_screen_thumbnails"] = firstScreen;
    state.counters["downloads"] = rig.source->downloads;
}
BENCHMARK(BM_GalleryFirstScreenFromCache)->Unit(benchmark::kMillisecond);

// Reading those photos' files and decoding them at thumbnail size, nothing else.
void BM_BareReadAndDecodeFirstScreen(benchmark::State &state) {
    Rig rig;
    const int photos = int(state.range(0));
    QStringList files;
    QDirIterator it(rig.root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < photos) {
        files << it.next();
    }
    for (auto _ : state) {
        for (const QString &path : files) {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(decodePhotoCover(in.readAll(), QSize(80, 80), 1.0));
        }
    }
}
BENCHMARK(BM_BareReadAndDecodeFirstScreen)->Arg(12)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
