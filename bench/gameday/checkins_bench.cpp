// The check-ins screen of a game with 200 positions and 50 live markers. On the map tab, one
// status change up to the map redrawn (goal: under 8 ms), against a bare widget painting the same
// map image. The map is grabbed as a window of its own, holding the pins and markers the screen
// made: Qt's grab() of a widget inside a window first walks the whole window's pending moves and
// resizes (the list's cards and their parts), which a redraw on screen never does,
// and the offscreen platform paints no repaint() of a window that is not exposed. On the list tab,
// a status refresh that changes every one of the 200 rows up to the rows set (goal: under 16 ms),
// against setting the texts of 200 bare labels. And the screen opened on its list of 200, 500 and
// 5,000 positions up to shown, laid out and painted, against a bare list view of as many rows reset.
#include "screens/checkins/checkins_map_view.h"
#include "screens/checkins/game_position_checkins_screen.h"
#include "support/bench_await.h"
#include "support/fake_clock.h"
#include "support/solid_png.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QTabBar>
#include <QVBoxLayout>

using namespace quorvel;
using namespace quorvel::checkins;

namespace {

QByteArray checkinsBenchImage() {
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(QColor(0xCF, 0xE8, 0xD0));
    return test::pngBytes(image);
}

// Everything from memory, so the figures are the screen's own work.
class CheckinsBenchEnvironment final : public CheckinsEnvironment {
public:
    explicit CheckinsBenchEnvironment(int count = 200) {
        Json coordinates = Json::object();
        for (int i = 0; i < count; ++i) {
            StadiumLocation position;
            position.id = QStringLiteral("p%1").arg(i);
            position.name = QStringLiteral("Position %1").arg(i);
            position.shortName = QString::number(i);
            positions.push_back(position);
            coordinates[position.id.toStdString()] = {{"x", (i % 20) / 20.0 + 0.02},
                                                      {"y", (i / 20 % 10) / 10.0 + 0.05}};
        }
        map.image = checkinsBenchImage();
        map.imageReference = QStringLiteral("stadium_maps/bench.png");
        map.url = QStringLiteral("https://example.invalid/bench.png");
        map.coordinates = coordinates;
        map.georef = AffineGeoref::fromCalibration({GeoCalibrationPoint{0, 0, 52.0, 13.0},
                                                    GeoCalibrationPoint{1, 0, 52.0, 13.01},
                                                    GeoCalibrationPoint{0, 1, 51.99, 13.0}});
        for (int i = 0; i < 50; ++i) {
            MemberLiveLocation location;
            location.id = QStringLiteral("l%1").arg(i);
            location.memberId = QStringLiteral("m%1").arg(i);
            location.memberLabel = QStringLiteral("Mitglied %1").arg(i);
            location.latitude = 52.0 - (i % 10) * 0.0009;
            location.longitude = 13.0 + (i / 10) * 0.0018 + 0.0005;
            location.updatedAt = clockNow.now().addMillis(-1000LL * i * 7);
            live.push_back(location);
        }
        setAll(false);
    }
    void setAll(bool in) {
        checkins.clear();
        for (const StadiumLocation &position : positions) {
            PositionCheckin checkin;
            checkin.id = QStringLiteral("c-") + position.id;
            checkin.positionId = position.id;
            checkin.checkedIn = in;
            checkins.push_back(checkin);
        }
    }

    Clock &clock() override { return clockNow; }
    std::optional<QString> storedMemberId() override { return QStringLiteral("m0"); }
    bool mapFirst() override { return false; }
    bool allowsInteractiveReads() override { return true; }
    QCoro::Task<std::vector<StadiumLocation>>
    readPositions(QString, std::function<void(std::vector<StadiumLocation>)>) override {
        co_return std::vector<StadiumLocation>(positions);
    }
    QCoro::Task<std::vector<Member>> readMembers(QString) override { co_return std::vector<Member>{}; }
    QCoro::Task<CheckinMap> readMap(Game) override { co_return CheckinMap(map); }
    QCoro::Task<CheckinMap> refreshMap(Game) override { co_return CheckinMap(map); }
    QCoro::Task<std::vector<PositionCheckin>> readCheckins(Game) override {
        co_return std::vector<PositionCheckin>(checkins);
    }
    QCoro::Task<std::vector<PositionCheckinLog>> readLogs(Game) override { co_return {}; }
    QCoro::Task<bool> toggle(QString, Game, StadiumLocation) override { co_return true; }
    QCoro::Task<void> clearLogs(Game) override { co_return; }
    Handle watchLiveCheckins(Game, std::function<void()>) override { return {}; }
    QCoro::Task<void> pullCheckins(Game) override { co_return; }
    Handle watchPositionLogs(Game, QString, std::function<void(std::vector<PositionCheckinLog>)>,
                             std::function<void(std::exception_ptr)>) override {
        return {};
    }
    QCoro::Task<QStringList> permissionKeys(QString) override {
        co_return QStringList{QStringLiteral("gameday_stadium_editor"), QStringLiteral("gameday_location_view")};
    }
    QCoro::Task<std::optional<GuestPermissions>> guestPermissions(QString, QString) override { co_return std::nullopt; }
    Handle listenPermissions(std::function<void()>) override { return {}; }
    Handle streamLiveLocations(QString, std::function<void(const std::vector<MemberLiveLocation> &)> onList) override {
        onList(live);
        return {};
    }
    QWidget *makeShareCard(Game, QString, QString, std::optional<AffineGeoref>) override { return nullptr; }
    void openStadiumSettings(QPointer<QWidget>, Game, QString, std::function<void()>) override {}

    test::FakeClock clockNow;
    std::vector<StadiumLocation> positions;
    std::vector<PositionCheckin> checkins;
    std::vector<MemberLiveLocation> live;
    CheckinMap map;
};

// Until the screen has read its rows and shows its tabs.
void checkinsBenchLoad(GamePositionCheckinsScreen &screen) {
    while (screen.state().isLoading() || screen.state().tabs().isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct CheckinsBenchScreen {
    CheckinsBenchScreen() {
        Game game;
        game.id = QStringLiteral("g1");
        game.organizationId = QStringLiteral("o1");
        screen = std::make_unique<GamePositionCheckinsScreen>(env, game, std::nullopt, false);
        screen->resize(1280, 720);
        screen->show();
        checkinsBenchLoad(*screen);
    }
    CheckinsBenchEnvironment env;
    std::unique_ptr<GamePositionCheckinsScreen> screen;
};

void BM_CheckinsMapStatusRedraw(benchmark::State &state) {
    CheckinsBenchScreen bench;
    bench.screen->findChild<QTabBar *>(QStringLiteral("checkinsTabBar"))->setCurrentIndex(1);
    auto *inScreen = bench.screen->findChild<CheckinsMapView *>(QStringLiteral("checkinsMap"));
    CheckinsMapView alone;
    alone.setImage(bench.env.map.image.value_or(QByteArray()), inScreen->aspectRatio());
    alone.setPins(inScreen->pins());
    alone.setLiveMarkers(inScreen->liveMarkers());
    alone.resize(inScreen->size());
    alone.show();
    CheckinsMapView *map = &alone;
    benchmark::DoNotOptimize(map->grab());
    QList<MapPin> pins = map->pins();
    bool in = false;
    for (auto _ : state) {
        // One position changes its state; the map is drawn again with every pin and live marker.
        in = !in;
        pins[100].checkedIn = in;
        map->setPins(pins);
        benchmark::DoNotOptimize(map->grab());
    }
    if (map->liveMarkers().size() < 40 || map->pins().size() != 200) {
        state.SkipWithError("the map lacks its markers");
    }
}
BENCHMARK(BM_CheckinsMapStatusRedraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The bare baseline: the same image drawn scaled into a widget of the same size.
void BM_BareMapImageRedraw(benchmark::State &state) {
    const QImage image = QImage::fromData(checkinsBenchImage());
    struct Bare : QWidget {
        QPixmap pixmap;
        void paintEvent(QPaintEvent *) override {
            QPainter p(this);
            p.drawPixmap(0, 0, pixmap);
        }
    };
    Bare bare;
    bare.resize(1248, 780);
    bare.pixmap = QPixmap::fromImage(image.scaled(bare.size(), Qt::KeepAspectRatio));
    bare.show();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare.grab());
    }
}
BENCHMARK(BM_BareMapImageRedraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CheckinsListReset(benchmark::State &state) {
    CheckinsBenchScreen bench;
    bool in = false;
    for (auto _ : state) {
        // Every row changes: all checked in, then all out.
        in = !in;
        bench.env.setAll(in);
        bench::await(bench.screen->state().refreshStatuses());
    }
}
BENCHMARK(BM_CheckinsListReset)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BareLabelsReset(benchmark::State &state) {
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    QList<QLabel *> labels;
    for (int i = 0; i < 200; ++i) {
        labels << new QLabel(QStringLiteral("Position %1").arg(i));
        column->addWidget(labels.last());
    }
    page.resize(1280, 720);
    page.show();
    bool in = false;
    for (auto _ : state) {
        in = !in;
        for (QLabel *label : labels) {
            label->setText(in ? QStringLiteral("Auschecken") : QStringLiteral("Einchecken"));
        }
    }
}
BENCHMARK(BM_BareLabelsReset)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

namespace {

// The screen opened on its list of N positions, up to shown, laid out and painted at 1280x720:
// built, its rows read from memory, its layout requests run and the window drawn once.
void BM_CheckinsScreenOpens(benchmark::State &state) {
    CheckinsBenchEnvironment env(int(state.range(0)));
    Game game;
    game.id = QStringLiteral("g1");
    game.organizationId = QStringLiteral("o1");
    for (auto _ : state) {
        auto screen = std::make_unique<GamePositionCheckinsScreen>(env, game, std::nullopt, false);
        screen->resize(1280, 720);
        screen->show();
        checkinsBenchLoad(*screen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(screen->grab());
        state.PauseTiming();
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CheckinsScreenOpens)->Arg(200)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The bare baseline: a plain list view over N rows reset, laid out and painted at 1280x720.
void BM_BareCheckinsListReset(benchmark::State &state) {
    QStringList rows;
    for (int i = 0; i < state.range(0); ++i) {
        rows << QStringLiteral("Position %1").arg(i);
    }
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(1280, 720);
    view.show();
    for (auto _ : state) {
        model.setStringList(rows);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(view.grab());
        state.PauseTiming();
        model.setStringList({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareCheckinsListReset)->Arg(200)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
