// The gallery of a game with 12 photos (4 entries of three), 120, 300 and 3,000, whose files are all
// in the account's photo cache: the time from building the gallery and handing it the cached rows
// until every thumbnail of its first screen shows (the iteration's time), beside the bare work of
// reading and decoding that many photos at thumbnail size, in turns within the same iteration, the
// first of the two alternating so that a change of the machine's load falls on both. How many
// thumbnails the first screen holds is found once, untimed, before the timed rounds.
#include "screens/media/game_photo_gallery_rules.h"
#include "screens/media/game_photo_gallery_screen.h"
#include "screens/media/photo_zoom_view.h"
#include "services/media/media_cache_support.h"
#include "services/media/photo_cache_service.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"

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

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace quorvel;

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

    explicit Rig(int entries) {
        inputs.gameId = kGame;
        inputs.organizationId = QStringLiteral("org-1");
        const Timestamp start = Timestamp::parse(u"2026-05-02T13:30:00Z");
        for (int e = 0; e < entries; ++e) {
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
        // The first photo once through the cache; the others share its file on disk (hard links,
        // so that thousands of photos take the room of one), so the gallery finds them all cached.
        auto filling = std::make_shared<CachedSource>(source, environment);
        QString firstFile;
        for (const Json &row : rows) {
            const QString path = QString::fromStdString(row["file_path"].get<std::string>());
            const QString file =
                media_cache::folderPath(environment, media_cache::kPhotoFolder, QStringLiteral("u1"), kGame) +
                QLatin1Char('/') + media_cache::safeKey(path);
            if (!firstFile.isEmpty() &&
                ::link(QFile::encodeName(firstFile).constData(), QFile::encodeName(file).constData()) == 0) {
                continue;
            }
            firstFile = file;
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

    std::unique_ptr<GamePhotoWatch> watchGameFiles(QString, QString, std::function<void(std::vector<GameFile>)> onFiles,
                                                   std::function<void(std::exception_ptr)>) override {
        // The cached rows read as the application's environment reads them.
        sink = [onFiles](const std::vector<Json> &rows) { onFiles(galleryFilesFromRows(rows)); };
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

// A gallery in a window-sized scroll area that has been handed the cached rows.
struct ShownGallery {
    explicit ShownGallery(Rig &rig) {
        scroll.setWidgetResizable(true);
        scroll.resize(1280, 720);
        gallery = new GamePhotoGalleryScreen(rig, rig.inputs);
        scroll.setWidget(gallery);
        scroll.show();
        QCoreApplication::processEvents();
        rig.sink(rig.rows);
    }
    QScrollArea scroll;
    GamePhotoGalleryScreen *gallery = nullptr;
};

// Reading photo files and decoding them at thumbnail size, nothing else.
void bareReadAndDecode(const QStringList &files) {
    for (const QString &path : files) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(decodePhotoCover(in.readAll(), QSize(80, 80), 1.0));
    }
}

void BM_GalleryFirstScreenFromCache(benchmark::State &state) {
    Rig rig(int(state.range(0)));
    int firstScreen = 0;
    {
        ShownGallery calibration(rig);
        firstScreen = settledThumbnails(*calibration.gallery);
    }
    QCoreApplication::processEvents();
    if (firstScreen <= 0) {
        state.SkipWithError("the first screen showed no thumbnail");
        return;
    }
    QStringList files;
    QDirIterator it(rig.root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < firstScreen) {
        files << it.next();
    }
    std::vector<double> waits;
    std::vector<double> bare;
    bool galleryFirst = true;
    for (auto _ : state) {
        const auto galleryRound = [&] {
            QElapsedTimer timer;
            timer.start();
            ShownGallery shown(rig);
            while (shown.gallery->shownThumbnails() < firstScreen) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            waits.push_back(timer.nsecsElapsed() / 1e6);
        };
        const auto bareRound = [&] {
            QElapsedTimer timer;
            timer.start();
            bareReadAndDecode(files);
            bare.push_back(timer.nsecsElapsed() / 1e6);
        };
        if (galleryFirst) {
            galleryRound();
            QCoreApplication::processEvents();
            bareRound();
        } else {
            bareRound();
            galleryRound();
            QCoreApplication::processEvents();
        }
        galleryFirst = !galleryFirst;
        state.SetIterationTime(waits.back() / 1e3);
    }
    bench::reportAgainstBare(state, "ms", waits, bare);
    state.counters["first_screen_thumbnails"] = firstScreen;
    state.counters["downloads"] = rig.source->downloads;
}
BENCHMARK(BM_GalleryFirstScreenFromCache)
    ->Arg(4)
    ->Arg(40)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return quorvel::bench::runBenchmarkProgram<QApplication>(argc, argv);
}
