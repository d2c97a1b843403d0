// One frame of the stadium map canvas at 1280 x 720 with a 4000 x 3000 px map and 200 point
// markers, beside drawing the bare decoded image into the same box in the same iteration. The
// goal is a frame under 8 ms; the counters give both medians and their ratio. The first frame
// after a resize scales the image once and is reported on its own ("first_frame_ms").
#include "support/bench_figures.h"
#include "support/bench_main.h"
#include "support/solid_png.h"
#include "widgets/geo_map_canvas.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

using namespace quorvel::widgets;

QByteArray mapBytes() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0x60, 0x7D, 0x8B));
    painter.fillRect(QRect(600, 450, 2800, 2100), QColor(0x38, 0x8E, 0x3C));
    painter.setPen(QPen(Qt::white, 12));
    for (int x = 0; x < 4000; x += 250) {
        painter.drawLine(x, 0, 4000 - x, 3000);
    }
    painter.end();
    return quorvel::test::pngBytes(image);
}

QList<GeoMapMarker> markers(int count) {
    QList<GeoMapMarker> list;
    for (int i = 0; i < count; ++i) {
        list.append({QStringLiteral("m%1").arg(i), (i % 20 + 0.5) / 20.0, (i / 20 + 0.5) / 10.0,
                     QString::number(i % 3 + 1), GeoMarkerWidget::kTeal});
    }
    return list;
}

using quorvel::bench::median;

void BM_CanvasFrameBesideBareImage(benchmark::State &state) {
    const QByteArray bytes = mapBytes();
    GeoMapCanvas canvas(bytes, decodeImageAspect(bytes), {}, markers(200));
    canvas.resize(1280, 720);
    const QImage bare = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);

    QElapsedTimer timer;
    timer.start();
    canvas.render(&target);
    const double firstFrameMs = timer.nsecsElapsed() / 1e6;

    std::vector<double> canvasMs;
    std::vector<double> bareMs;
    for (auto _ : state) {
        timer.restart();
        canvas.render(&target);
        const double frame = timer.nsecsElapsed() / 1e6;
        timer.restart();
        {
            QPainter painter(&target);
            painter.drawImage(canvas.imageRect(), bare);
        }
        const double plain = timer.nsecsElapsed() / 1e6;
        canvasMs.push_back(frame);
        bareMs.push_back(plain);
        state.SetIterationTime(frame / 1e3);
    }
    const double canvasMedian = median(canvasMs);
    const double bareMedian = median(bareMs);
    state.counters["canvas_ms"] = canvasMedian;
    state.counters["bare_image_ms"] = bareMedian;
    state.counters["ratio"] = bareMedian > 0 ? canvasMedian / bareMedian : 0;
    state.counters["first_frame_ms"] = firstFrameMs;
    state.counters["markers"] = double(canvas.markers().size());
}
BENCHMARK(BM_CanvasFrameBesideBareImage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return quorvel::bench::runBenchmarkProgram<QApplication>(argc, argv);
}
