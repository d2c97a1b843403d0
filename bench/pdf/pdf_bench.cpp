// The protocol of a big match day: 500 log entries and 50 photos, laid out and saved to bytes.
// Goal: under 3 s and under 300 MB peak memory per protocol. The baseline is a bare QPdfWriter
// that draws the same texts line by line, measured in the same run; "vs_bare" is the ratio.
#include "platform/memory_allocator.h"
#include "services/export/protocol_pdf_service.h"
#include "support/bench_await.h"
#include "support/bench_main.h"
#include "support/protocol_samples.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <map>

using namespace quorvel;

namespace {

// Measures how long ProtocolPdfService takes to turn one large request into PDF bytes and how far
// resident memory climbs meanwhile, next to a plain QPdfWriter drawing the same messages. Both
// benchmarks read one shared fixture, which main builds before it registers them. The bare run
// leaves its mean seconds in g_bareSeconds, and the protocol run divides its own mean by that.
// Times come from a stopwatch inside each loop, so resetting and reading the memory peak stay out
// of them.
const QString kGameId = QStringLiteral("11111111-1111-4111-8111-111111111111");
constexpr int kEntries = 500;
constexpr int kPhotos = 50;

// Both coroutines answer from memory and never suspend, so no network or disk wait from the file
// source enters the timing. The game id is ignored: the caller gets every row.
class MemoryFiles final : public ProtocolFileSource {
public:
    QCoro::Task<Json> getFilesWithGameLogs(QString) override { co_return Json(rows); }
    // A path missing from the map makes at() throw std::out_of_range. The returned QByteArray
    // shares its data with the map's entry, so no photo is duplicated here.
    QCoro::Task<QByteArray> downloadFileBytes(QString path) override { co_return QByteArray(bytes.at(path)); }
    Json rows = Json::array();
    std::map<QString, QByteArray> bytes;
};

// The seed shifts the pattern so that photos differ: pixel (1, 0) is (7, 0, 1) for seed 0 and (20,
// 1, 2) for seed 1. The mask with 255 wraps each channel into a byte.
QByteArray photo(int seed) {
    // A camera-sized picture with enough detail that it does not compress to nothing.
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The cast fits because Format_RGB32 stores one 32-bit QRgb per pixel; another image
        // format would need other access.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x * 7 + seed * 13) & 255, (y * 5 + x * seed) & 255, ((x ^ y) + seed) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

struct Fixture {
    MemoryFiles files;
    ProtocolPdfRequest request;

    Fixture() {
        request.game.id = kGameId;
        request.game.organizationId = QStringLiteral("org");
        request.game.gameDate = Timestamp::parse(u"2024-09-14");
        request.game.homeTeam = QStringLiteral("FC Musterstadt 1910");
        request.game.guestTeam = QStringLiteral("SV Beispiel e.V.");
        request.settings = Json::parse(R"({"showAttachmentColumn": true})");
        for (const GameUnit &gameUnit : bench::sampleGameUnits(12)) {
            request.gameUnits.push_back(gameUnit);
        }
        const Timestamp start = Timestamp::parse(u"2024-09-14T16:00:00Z");
        for (int i = 0; i < kEntries; ++i) {
            GameLog log;
            log.id = QStringLiteral("l%1").arg(i);
            log.gameId = kGameId;
            log.message = bench::sampleLogMessage(i);
            // Entries lie 20 seconds apart, so the last one, number 499, falls 9,980 seconds after
            // the start, at 18:46:20Z.
            log.occurredAt = start.addSeconds(i * 20);
            // The modulus matches the number of units requested above; entry 13 gets u1.
            log.unitId = QStringLiteral("u%1").arg(i % 12);
            request.logs.push_back(log);
        }
        for (int p = 0; p < kPhotos; ++p) {
            const QString path = QStringLiteral("%1/p%2.jpg").arg(kGameId).arg(p);
            // The same path must be the map key and the row's file_path, because the download
            // looks the bytes up by it.
            files.bytes[path] = photo(p);
            Json row = Json::object();
            row["id"] = QStringLiteral("f%1").arg(p);
            row["game_id"] = kGameId;
            row["file_path"] = path;
            row["file_type"] = "photo";
            row["file_size"] = files.bytes[path].size();
            row["created_at"] = "2024-09-14T17:00:00Z";
            // Every tenth entry gets one photo, the last being photo 49 on l490. With more than 50
            // photos the ids would run past the 500 entries.
            row["game_log_id"] = QStringLiteral("l%1").arg(p * 10);
            files.rows.push_back(row);
        }
    }
};

// Built on the first call and then shared, so both benchmarks work on identical data.
Fixture &fixture() {
    static Fixture f;
    return f;
}

// Peak resident memory since the last reset, in MB.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // VmHWM is the kernel's high-water mark in kB. A line "VmHWM:   204800 kB" loses its
            // six-character label, is trimmed, split at the space, and gives 204800 / 1024 = 200.
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// Writing 5 lowers the high-water mark to the current resident size, not to zero, so the fixture
// and all else already resident still count. If the file can't be opened, the old mark stays.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Stays 0 when the bare benchmark has not run, which tells the protocol benchmark to leave out the
// ratio.
double g_bareSeconds = 0;
QString g_regularFamily;

QByteArray asset(const QString &path) {
    QFile file(QStringLiteral(":/") + path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_BareQPdfWriter(benchmark::State &state) {
    const Fixture &f = fixture();
    QStringList lines;
    for (const GameLog &log : f.request.logs) {
        lines.push_back(log.message);
    }
    QElapsedTimer timer;
    double total = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        timer.start();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Set before the painter starts, because the viewport and the text measurements below
        // depend on the page size.
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font(g_regularFamily);
        font.setPointSizeF(9);
        painter.setFont(font);
        const QRect page = painter.viewport();
        int y = 0;
        const int step = painter.fontMetrics().height();
        for (const QString &line : lines) {
            // Only the height is used: what the wrapped text needs at full page width. It doesn't
            // depend on y, so it still holds after a page break.
            const QRect bounds = painter.boundingRect(QRect(0, y, page.width(), page.height()), Qt::TextWordWrap, line);
            // With a page height of 1000, a text 80 high at y 950 would end at 1030, so it moves
            // to the top of a new page.
            if (y + bounds.height() > page.height()) {
                writer.newPage();
                y = 0;
            }
            painter.drawText(QRect(0, y, page.width(), bounds.height()), Qt::TextWordWrap, line);
            y += bounds.height() + step / 2;
        }
        // Ending the painter completes the PDF in the buffer; the size read before this would miss
        // the end of the file.
        painter.end();
        bytes = out.size();
        total += timer.nsecsElapsed() / 1e9;
    }
    g_bareSeconds = total / double(state.iterations());
    state.counters["pdf_kB"] = double(bytes) / 1024;
}

void BM_ProtocolPdf(benchmark::State &state) {
    Fixture &f = fixture();
    ProtocolPdfService::Dependencies deps;
    deps.files = &f.files;
    ProtocolPdfService service(deps);
    QElapsedTimer timer;
    double total = 0;
    double peak = 0;
    qsizetype bytes = 0;
    int pages = 0;
    for (auto _ : state) {
        // Reset for each iteration and before the stopwatch starts, so that each round has its own
        // peak and the file access isn't timed.
        resetPeak();
        timer.start();
        auto document = bench::await(service.generateProtocolPdf(f.request));
        const QByteArray out = document->save();
        total += timer.nsecsElapsed() / 1e9;
        // Keeps the highest round. A failed reading of -1 never wins against the initial 0, so
        // peak_MB 0 means that no peak could be read.
        peak = std::max(peak, peakMegabytes());
        bytes = out.size();
        pages = document->pageCount();
        // QUORVEL_BENCH_PDF=<file> keeps the protocol to look at.
        if (const QString keep = qEnvironmentVariable("QUORVEL_BENCH_PDF"); !keep.isEmpty()) {
            // Written after time and peak are taken, so keeping the file affects neither for this
            // round; each round overwrites it.
            QFile file(keep);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(out);
            }
        }
    }
    const double seconds = total / double(state.iterations());
    state.counters["peak_MB"] = peak;
    state.counters["pages"] = pages;
    state.counters["pdf_kB"] = double(bytes) / 1024;
    state.counters["seconds"] = seconds;
    if (g_bareSeconds > 0) {
        state.counters["vs_bare"] = seconds / g_bareSeconds;
    }
}

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    // Must precede the QGuiApplication, which picks its platform plugin while it is constructed.
    quorvel::bench::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    fixture();
    // Both write with the same embedded font.
    g_regularFamily =
        pdf::PdfFonts::fromData(asset(ProtocolPdfService::fontRegular), asset(ProtocolPdfService::fontBold),
                                asset(ProtocolPdfService::fontFallback))
            .regular;
    // The baseline runs first so the protocol's row can report the ratio.
    benchmark::RegisterBenchmark("BM_BareQPdfWriter", BM_BareQPdfWriter)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_ProtocolPdf", BM_ProtocolPdf)->Unit(benchmark::kMillisecond)->Iterations(5);
    quorvel::bench::runSelectedBenchmarks(argc, argv);
    return 0;
}
