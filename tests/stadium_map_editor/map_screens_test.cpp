/*
 * Exercises the three ways to a stadium map, which are calibrating a picked image, framing a
 * satellite area and editing the placed positions, against an in-memory environment. The fixtures
 * build on each other: the first supplies environment, clock and navigator, the second adds a
 * local tile server, the third creates editors. Each fixture also answers the questions a state
 * object asks, so a test queues or sets its answers before it triggers a step. Most tests drive
 * the state objects directly, and the others go through the real widgets in the navigator. Gates
 * in the environment hold a write or download open so that a test can act in the middle.
 */
#include "fake_map_environment.h"
#include "map_tile_fixture.h"
#include "screens/core/app_navigator.h"
#include "screens/stadium/stadium_map_area_picker_screen.h"
#include "screens/stadium/stadium_map_calibration_screen.h"
#include "screens/stadium/stadium_map_editor_screen.h"
#include "services/sync/global_data_refresh.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/render_shots.h"
#include "support/silent_refresh.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/kit_environment.h"
#include "widgets/tile_map_view.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;
using namespace quorvel::stadium;

namespace {

// Gives an empty text when no message is showing, so a comparison fails cleanly instead of using a
// null pointer.
QString snackText(QWidget *screen) {
    auto *snack = widgets::CustomSnackBar::current(screen);
    return snack ? snack->text() : QString();
}

// The fixture is itself the prompts object of the calibration states it creates, so their
// questions, errors and leaving arrive in its own fields.
class MapScreensTest : public ::testing::Test, public StadiumMapCalibrationPrompts {
protected:
    // Environment, refresh and language must be ready before a test creates its first state or
    // screen. Animations are off so that page changes need no waiting.
    void SetUp() override {
        useLanguage(QStringLiteral("en"));
        env = std::make_shared<FakeMapEnvironment>();
        coordinator = installSilentRefresh(refresh, clock, scope);
        widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
        navigator.setAnimationsEnabled(false);
    }
    void TearDown() override { clearRefreshStage(navigator); }
    void useLanguage(const QString &language) {
        // The language is captured by value because the provider is kept and called long after
        // this function has returned.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // Every page gets a fresh stack with an empty widget below it. A test that loops over
    // languages can therefore call this again without earlier pages remaining underneath. The
    // fixed size keeps layout and map frame the same from run to run.
    void show(QWidget *page) {
        navigator.resetTo(new QWidget);
        navigator.push(page);
        navigator.resize(1280, 720);
        navigator.show();
        drainEvents();
    }
    void render(const QString &name) {
        renderAtBothSizes(navigator, name, ShotNaming::widthAndHeight,
                          [] { drainEvents(std::chrono::milliseconds(300)); });
    }

    // The calibration's questions, answered from answers; its notices and leaving, noted.
    QCoro::Task<std::optional<maps::GeoPosition>> askCoordinates(int number) override {
        // The number is noted even when the prompt ends up dismissed, so a test can see that the
        // same point was asked for twice.
        prompted.push_back(number);
        std::optional<maps::GeoPosition> answer;
        // An empty queue answers like a dismissed prompt, so a forgotten answer shows up as a
        // missing point and not as a hang.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
    void error(const QString &message) override { lastError = message; }
    void leave() override { ++left; }

    // The fixture keeps the state and hands out a plain pointer, which is valid until calibrations
    // is cleared or the fixture ends.
    StadiumMapCalibrationState *calibration() {
        calibrations.push_back(std::make_unique<StadiumMapCalibrationState>(env, *this, QStringLiteral("org-1")));
        return calibrations.back().get();
    }
    // A calibration in its calibration step.
    StadiumMapCalibrationState *calibrationWithImage() {
        // The bytes come with the file, so no path is needed. The odd spelling of the name lets a
        // test check that it reaches the upload unchanged.
        env->picked = PickedFile{QStringLiteral("plan.JPEG"), QString(), 0, mapTestPng(300, 200)};
        StadiumMapCalibrationState *state = calibration();
        runTask(state->pickImage());
        state->next();
        return state;
    }
    // Taps each point's image place, the prompt answering with its GPS place.
    void placePoints(StadiumMapCalibrationState *state, const std::vector<GeoCalibrationPoint> &points) {
        for (const GeoCalibrationPoint &p : points) {
            // The answer is queued before the tap, because the tap asks for it while it runs.
            answers.push_back(maps::GeoPosition{p.lat, p.lng});
            runTask(state->tapMap(p.nx, p.ny));
        }
    }
    // Three points the calibration accepts.
    const std::vector<GeoCalibrationPoint> validPoints{
        {0.1, 0.1, 52.5, 13.3}, {0.9, 0.1, 52.5, 13.5}, {0.1, 0.9, 52.4, 13.3}};

    FakeClock clock;
    GlobalDataRefresh refresh;
    std::shared_ptr<DataRefreshCoordinator> coordinator;
    const DataRefreshScope scope{QStringLiteral("user-a"), QStringLiteral("org-1")};
    std::shared_ptr<FakeMapEnvironment> env;
    AppNavigator navigator;
    // Consumed from the front, one per prompt; std::nullopt stands for a dismissal.
    std::deque<std::optional<maps::GeoPosition>> answers;
    std::vector<int> prompted;
    QString lastError;
    // Counts over the whole test and is not reset between the cases of a loop.
    int left = 0;
    // Declared last and so destroyed first, while the environment and the fields these states
    // report to still exist.
    std::vector<std::unique_ptr<StadiumMapCalibrationState>> calibrations;
};

// Saving refuses points whose GPS places cannot span a map, and it has to do so before the upload.
// Otherwise a refused calibration would leave an image in storage.
TEST_F(MapScreensTest, CalibrationChecksTheGpsPlacesBeforeAnythingIsStored) {
    struct Case {
        const char *name;
        std::vector<GeoCalibrationPoint> points;
        bool accepted;
    };
    // In the first case latitude and longitude both grow by 0.01 per point, so the three places
    // lie on one line. In the last one the steps from the first place are (0.01, 0.02) and (-0.01,
    // 0.04), which point in different directions, while all image points share the height 0.5.
    const Case cases[] = {
        {"GPS places on one line",
         {{0.1, 0.1, 52.50, 13.40}, {0.9, 0.2, 52.51, 13.41}, {0.5, 0.9, 52.52, 13.42}},
         false},
        {"two identical places", {{0.1, 0.1, 52.50, 13.40}, {0.9, 0.2, 52.50, 13.40}, {0.5, 0.9, 52.52, 13.45}}, false},
        // Image points in a row are fine while the GPS places are not.
        {"image points in a row", {{0.1, 0.5, 52.50, 13.40}, {0.5, 0.5, 52.51, 13.42}, {0.9, 0.5, 52.49, 13.44}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is shared by all cases, so its lists are emptied to make the counts
        // below belong to this case alone.
        env->uploads.clear();
        env->rows.clear();
        StadiumMapCalibrationState *state = calibrationWithImage();
        placePoints(state, c.points);
        ASSERT_EQ(state->points().size(), 3);
        // With three points set the canvas stops accepting taps until a refused save starts over.
        EXPECT_FALSE(state->takesTaps());
        runTask(state->save());
        if (c.accepted) {
            ASSERT_EQ(env->uploads.size(), 1);
            EXPECT_EQ(env->uploads[0].fileName, QStringLiteral("plan.JPEG"));
            ASSERT_EQ(env->rows.size(), 1);
            EXPECT_EQ(env->rows[0].mapSource, QStringLiteral("upload"));
            ASSERT_TRUE(env->rows[0].calibration);
            // The stored calibration must match the tapped points in value and in order.
            EXPECT_EQ(*env->rows[0].calibration, QList<GeoCalibrationPoint>(c.points.begin(), c.points.end()));
            EXPECT_TRUE(*state->result());
            // The two refused cases ran before this one and the counter is never reset, so exactly
            // 1 also shows that neither of them left the screen.
            EXPECT_EQ(left, 1);
        } else {
            // Restarted at point 1 in the calibration step, with the image kept and nothing stored.
            EXPECT_TRUE(state->points().isEmpty());
            EXPECT_EQ(state->step(), 1);
            EXPECT_TRUE(state->stepLabel().contains(QStringLiteral("1/3")));
            EXPECT_FALSE(state->imageBytes().isEmpty());
            EXPECT_TRUE(env->uploads.isEmpty());
            EXPECT_TRUE(env->rows.isEmpty());
            EXPECT_TRUE(state->takesTaps());
        }
    }
}

// The title names the point asked for next: one more than the points already set, but never above
// three. After two points it reads 3/3, and it still does after the third.
TEST_F(MapScreensTest, CalibrationStepsAndADismissedPrompt) {
    StadiumMapCalibrationState *state = calibrationWithImage();
    EXPECT_EQ(state->title(), QStringLiteral("Setup (Point 1/3)"));
    // Dismisses the first prompt; no point may be added and the number must not move on.
    answers.push_back(std::nullopt);
    runTask(state->tapMap(0.2, 0.2));
    EXPECT_TRUE(state->points().isEmpty());
    EXPECT_EQ(state->title(), QStringLiteral("Setup (Point 1/3)"));
    answers.push_back(maps::GeoPosition{52.5, 13.3});
    runTask(state->tapMap(0.2, 0.2));
    answers.push_back(maps::GeoPosition{52.5, 13.5});
    runTask(state->tapMap(0.8, 0.2));
    EXPECT_EQ(state->title(), QStringLiteral("Setup (Point 3/3)"));
    answers.push_back(maps::GeoPosition{52.4, 13.3});
    runTask(state->tapMap(0.2, 0.8));
    EXPECT_EQ(state->title(), QStringLiteral("Setup (Point 3/3)"));
    // The same point number was asked again after the dismissal.
    EXPECT_EQ(prompted, (std::vector<int>{1, 1, 2, 3}));
    // A fourth tap is not offered.
    runTask(state->tapMap(0.5, 0.5));
    // Counting the prompts shows that the fourth tap asked nothing at all. With the queue empty, a
    // question answered by nothing would leave the points unchanged too.
    EXPECT_EQ(prompted.size(), 4u);
    EXPECT_EQ(state->points().size(), 3);
}

// A save has two steps, and here the second one fails. The state must stay complete enough for
// another save without picking the image or tapping the points again.
TEST_F(MapScreensTest, FailedRowWriteKeepsThePointsAndTheImage) {
    StadiumMapCalibrationState *state = calibrationWithImage();
    placePoints(state, validPoints);
    // Only the row write obeys this flag, so the upload before it still succeeds.
    env->failRowWrite = true;
    runTask(state->save());
    EXPECT_EQ(env->uploads.size(), 1); // the image stays in storage
    EXPECT_EQ(state->points().size(), 3);
    EXPECT_FALSE(state->imageBytes().isEmpty());
    EXPECT_FALSE(state->saving());
    // The result must stay false after a failure, since it tells the opener whether there is a new
    // map to load.
    EXPECT_FALSE(*state->result());
    EXPECT_TRUE(lastError.startsWith(QStringLiteral("Setup could not be saved: ")));
    env->failRowWrite = false;
    // Nothing was set up again in between, so this save works with the points and the image kept
    // from the failed one.
    runTask(state->save());
    EXPECT_EQ(env->rows.size(), 1);
    EXPECT_TRUE(*state->result());
}

TEST_F(MapScreensTest, PickerWithoutBytesReadsThePathAndACancelKeepsTheImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mapTestPng(400, 100));
    file.close();
    // Without bytes but with a path, the file has to be read from disk.
    env->picked = PickedFile{QStringLiteral("plan.png"), path, 0, std::nullopt};
    StadiumMapCalibrationState *state = calibration();
    runTask(state->pickImage());
    EXPECT_EQ(state->fileName(), QStringLiteral("plan.png"));
    // The picture is 400 by 100, and 400 / 100 gives 4.0. This also proves that the bytes from the
    // path were decoded.
    EXPECT_DOUBLE_EQ(state->imageAspectRatio(), 4.0);
    // An unset pick is a cancelled dialog, which must leave the earlier image and its name alone.
    env->picked.reset();
    runTask(state->pickImage());
    EXPECT_EQ(state->fileName(), QStringLiteral("plan.png"));
    EXPECT_FALSE(state->imageBytes().isEmpty());
    // Bytes that are present but empty, with no path to fall back on, are an error and not a
    // cancel: a message appears, and the earlier file still stays.
    env->picked = PickedFile{QStringLiteral("empty.png"), QString(), 0, QByteArray()};
    runTask(state->pickImage());
    EXPECT_EQ(lastError, QStringLiteral("Map image could not be read."));
    EXPECT_EQ(state->fileName(), QStringLiteral("plan.png"));
}

// The state object may disappear while its save is under way. The save must still finish its row,
// or the uploaded image would remain without anything that refers to it.
TEST_F(MapScreensTest, LeavingDuringASaveStillStoresTheMap) {
    StadiumMapCalibrationState *state = calibrationWithImage();
    placePoints(state, validPoints);
    env->uploadGate = std::make_shared<Completion<void>>();
    // The task starts running when it is called and stops at the upload gate, so the saving flag
    // can be checked right after.
    auto saving = state->save();
    EXPECT_TRUE(state->saving());
    // The shared result is copied before its state goes away, since state points to a destroyed
    // object after the next line.
    const std::shared_ptr<bool> result = state->result();
    calibrations.clear();
    env->uploadGate->setValue();
    // The rest of the save runs once the gate opens. It writes the row first and only then reports
    // that its owner is gone, which is why both the exception and the row are expected.
    EXPECT_THROW(runTask(std::move(saving)), CancelledException);
    EXPECT_EQ(env->rows.size(), 1);
    EXPECT_FALSE(*result); // the editor gets no result and does not reload
}

TEST_F(MapScreensTest, CalibrationScreenWalksFromTheImageToThePointStep) {
    env->picked = PickedFile{QStringLiteral("plan.png"), QString(), 0, mapTestPng(300, 200)};
    // Every language gets a new screen, created after the language was set, so that its texts are
    // built in that language.
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        useLanguage(language);
        auto *screen = new StadiumMapCalibrationScreen(env, QStringLiteral("org-1"));
        show(screen);
        auto *next = screen->findChild<QPushButton *>(QStringLiteral("calibrationNext"));
        auto *canvas = screen->findChild<widgets::GeoMapCanvas *>(QStringLiteral("calibrationCanvas"));
        ASSERT_TRUE(next && canvas);
        EXPECT_FALSE(next->isVisible()) << "nothing picked yet";
        screen->findChild<QPushButton *>(QStringLiteral("calibrationChoose"))->click();
        // Picking and preparing the image goes through coroutines, so the button is awaited and
        // not expected directly after the click.
        ASSERT_TRUE(pollUntil([&] { return next->isVisible(); }));
        render(QStringLiteral("map_calibration_image_") + language);
        next->click();
        drainEvents();
        EXPECT_TRUE(canvas->isVisible());
        EXPECT_TRUE(canvas->takesTaps());
        EXPECT_EQ(AccessibilityWalk({language, {}}).faults(&navigator).join(QLatin1Char('\n')).toStdString(), "")
            << language.toStdString();
        render(QStringLiteral("map_calibration_points_") + language);
        // The expected title is written in English, so it is compared in that round only.
        if (language == QStringLiteral("en")) {
            EXPECT_EQ(screen->findChild<widgets::AppHeaderBar *>()->title(), QStringLiteral("Setup (Point 1/3)"));
        }
    }
}

// A failed save leaves the screen's save button usable again, with the three points kept.
TEST_F(MapScreensTest, CalibrationScreenOffersSaveAgainAfterAFailedWrite) {
    env->picked = PickedFile{QStringLiteral("plan.png"), QString(), 0, mapTestPng(300, 200)};
    auto *screen = new StadiumMapCalibrationScreen(env, QStringLiteral("org-1"));
    show(screen);
    screen->findChild<QPushButton *>(QStringLiteral("calibrationChoose"))->click();
    auto *next = screen->findChild<QPushButton *>(QStringLiteral("calibrationNext"));
    ASSERT_TRUE(pollUntil([&] { return next->isVisible(); }));
    next->click();
    drainEvents();
    for (const GeoCalibrationPoint &p : validPoints) {
        // The tap asks for the point's GPS place in the screen's own sheet.
        auto tapping = screen->state().tapMap(p.nx, p.ny);
        // The sheet may delete its button when it closes; the guarded pointer then becomes null
        // and can be tested further down.
        QPointer<QPushButton> savePoint;
        ASSERT_TRUE(pollUntil([&] {
            // The sheet of an earlier point may still be among the children, so the button is
            // picked by visibility and not simply as the first one with that name.
            for (auto *button : screen->window()->findChildren<QPushButton *>(QStringLiteral("calibrationSavePoint"))) {
                if (button->isVisible()) {
                    savePoint = button;
                }
            }
            return savePoint != nullptr;
        }));
        // The fields are looked up in the button's own window, which is where the sheet lives.
        QWidget *sheet = savePoint->window();
        sheet->findChild<QLineEdit *>(QStringLiteral("calibrationLatitudeField"))->setText(QString::number(p.lat));
        sheet->findChild<QLineEdit *>(QStringLiteral("calibrationLongitudeField"))->setText(QString::number(p.lng));
        savePoint->click();
        // The tap has been waiting for the sheet since it was started, and can finish now that the
        // button was clicked.
        runTask(std::move(tapping));
        // The next round must not begin while this sheet is visible, or its search could pick up
        // the old button.
        ASSERT_TRUE(pollUntil([&] { return !savePoint || !savePoint->isVisible(); }));
    }
    ASSERT_EQ(screen->state().points().size(), 3);
    auto *save = screen->findChild<QPushButton *>(QStringLiteral("calibrationSave"));
    ASSERT_TRUE(save && save->isVisible());
    env->failRowWrite = true;
    save->click();
    // The saving flag is also false before a save begins. Requiring an upload as well makes sure
    // that the save really ran and has ended.
    ASSERT_TRUE(pollUntil([&] { return !screen->state().saving() && !env->uploads.isEmpty(); }));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(screen->state().points().size(), 3);
}

TEST_F(MapScreensTest, CoordinateSheetParsesCommasRefusesOutOfRangeAndHasNoGpsHere) {
    auto *host = new QWidget;
    show(host);
    // The empty provider means that there is no device position to offer.
    auto asking = promptCalibrationCoordinates(host, 2, {});
    // Gives the sheet time to open before its fields are looked up.
    drainEvents(std::chrono::milliseconds(400));
    QWidget *window = host->window();
    auto *latitude = window->findChild<QLineEdit *>(QStringLiteral("calibrationLatitudeField"));
    auto *longitude = window->findChild<QLineEdit *>(QStringLiteral("calibrationLongitudeField"));
    auto *gps = window->findChild<QPushButton *>(QStringLiteral("calibrationUseGps"));
    auto *save = window->findChild<QPushButton *>(QStringLiteral("calibrationSavePoint"));
    auto *error = window->findChild<QLabel *>(QStringLiteral("calibrationPointError"));
    ASSERT_TRUE(latitude && longitude && gps && save && error);
    QWidget *form = window->findChild<QWidget *>(QStringLiteral("calibrationPointForm"));
    ASSERT_TRUE(form);
    EXPECT_EQ(AccessibilityWalk({QStringLiteral("en"), {}}).faults(form).join(QLatin1Char('\n')).toStdString(), "");
    // The latitude is filled in first so that the check after the click can tell whether a failed
    // position request wiped the field.
    latitude->setText(QStringLiteral("12.5"));
    gps->click();
    drainEvents();
    EXPECT_EQ(error->text(), QStringLiteral("Current position is not available."));
    EXPECT_EQ(latitude->text(), QStringLiteral("12.5"));
    // Just beyond the highest latitude of 90, so it is the range and not the format that is
    // refused. The sheet stays open with the message, and asking remains unanswered.
    latitude->setText(QStringLiteral("90.0001"));
    longitude->setText(QStringLiteral("13"));
    save->click();
    drainEvents();
    EXPECT_EQ(error->text(), QStringLiteral("Please enter valid coordinates."));
    // Each field holds a single number, so a comma can only be the decimal sign: "52,520008" is
    // read as 52.520008.
    latitude->setText(QStringLiteral("52,520008"));
    longitude->setText(QStringLiteral("13,404954"));
    save->click();
    const std::optional<maps::GeoPosition> pair = runTask(std::move(asking));
    ASSERT_TRUE(pair);
    EXPECT_DOUBLE_EQ(pair->lat, 52.520008);
    EXPECT_DOUBLE_EQ(pair->lng, 13.404954);
}

TEST_F(MapScreensTest, CoordinateSheetFillsSixDecimalsFromTheDevicePosition) {
    auto *host = new QWidget;
    show(host);
    // The provider is a coroutine without captures, so nothing it needs can go out of scope while
    // it runs.
    const CurrentPositionProvider device = []() -> QCoro::Task<std::optional<maps::GeoPosition>> {
        // Both values have more than six decimals. 52.5200081234 becomes "52.520008", and
        // 13.4049539 is rounded up to "13.404954", which shows rounding and not cutting off.
        co_return maps::GeoPosition{52.5200081234, 13.4049539};
    };
    auto asking = promptCalibrationCoordinates(host, 1, device);
    drainEvents(std::chrono::milliseconds(400));
    QWidget *window = host->window();
    window->findChild<QPushButton *>(QStringLiteral("calibrationUseGps"))->click();
    drainEvents();
    EXPECT_EQ(window->findChild<QLineEdit *>(QStringLiteral("calibrationLatitudeField"))->text(),
              QStringLiteral("52.520008"));
    EXPECT_EQ(window->findChild<QLineEdit *>(QStringLiteral("calibrationLongitudeField"))->text(),
              QStringLiteral("13.404954"));
    window->findChild<QPushButton *>(QStringLiteral("calibrationSavePoint"))->click();
    EXPECT_TRUE(runTask(std::move(asking)));
}

// ---------------------------------------------------------------------------------------------

class AreaPickerTest : public MapScreensTest {
protected:
    // The base creates the environment, so it must run before the tile addresses are written into
    // it. Pickers made afterwards ask the local fixture for tiles and places.
    void SetUp() override {
        MapScreensTest::SetUp();
        ASSERT_TRUE(fixture.start());
        env->tiles.tileTemplate = fixture.tileTemplate();
        env->tiles.geocoderBase = fixture.geocoderBase();
    }
    // Only the away picker gets a game id. The map is moved after the page is shown, when it has
    // its real size, so each test starts from the same section.
    StadiumMapAreaPickerScreen *picker(bool away) {
        auto *screen = new StadiumMapAreaPickerScreen(
            env, QStringLiteral("org-1"), away ? std::optional<QString>(QStringLiteral("game-7")) : std::nullopt, away);
        show(screen);
        mapOf(screen)->moveTo({52.5145, 13.2395}, 16.2);
        return screen;
    }
    static widgets::TileMapView *mapOf(QWidget *screen) { return screen->findChild<widgets::TileMapView *>(); }

    fixtures::MapTileFixture fixture;
};

// The frame is given as top, bottom, left and right. The result holds the upper left, upper right
// and lower left corner, with image places from 0 to 1; these three are enough to fix a section
// that is not rotated.
TEST_F(AreaPickerTest, FrameCornersGiveTheCalibration) {
    const QList<GeoCalibrationPoint> points = calibrationForFrame(52.5, 52.4, 13.3, 13.5);
    EXPECT_EQ(points, (QList<GeoCalibrationPoint>{{0, 0, 52.5, 13.3}, {1, 0, 52.5, 13.5}, {0, 1, 52.4, 13.3}}));
}

TEST_F(AreaPickerTest, SavesTheStitchedAreaAsHomeOrAwayMap) {
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "away" : "home");
        env->uploads.clear();
        env->rows.clear();
        StadiumMapAreaPickerScreen *screen = picker(away);
        StadiumMapAreaPickerState &state = screen->state();
        ASSERT_TRUE(state.selection());
        // No one has dragged the frame yet, so the selection must equal the default for the
        // current view size.
        EXPECT_EQ(*state.selection(), maps::defaultFrame(state.viewSize()));
        runTask(state.save());
        ASSERT_EQ(env->uploads.size(), 1);
        EXPECT_EQ(env->uploads[0].fileName, QStringLiteral("stadium_area.png"));
        // The game id is the only thing that sends the image to the away storage; the home map
        // must not carry one.
        EXPECT_EQ(env->uploads[0].gameId, away ? std::optional<QString>(QStringLiteral("game-7")) : std::nullopt);
        // Decoding proves that the stitched bytes are a real PNG.
        EXPECT_FALSE(QImage::fromData(env->uploads[0].bytes, "PNG").isNull());
        ASSERT_EQ(env->rows.size(), 1);
        EXPECT_EQ(env->rows[0].mapSource, QStringLiteral("satellite"));
        ASSERT_TRUE(env->rows[0].calibration);
        const QList<GeoCalibrationPoint> &points = *env->rows[0].calibration;
        ASSERT_EQ(points.size(), 3);
        // Upper left lies north of lower left and west of upper right, so swapped corners would
        // fail here. The exact values depend on the view size, hence only a range of 0.01 degrees
        // around the chosen centre.
        EXPECT_GT(points[0].lat, points[2].lat);
        EXPECT_LT(points[0].lng, points[1].lng);
        EXPECT_NEAR(points[0].lat, 52.5145, 0.01);
        EXPECT_TRUE(*screen->result());
        EXPECT_GT(fixture.tileRequests(), 0);
    }
}

TEST_F(AreaPickerTest, NoTileAtAllEndsWithTheCaptureError) {
    // Set before the picker exists, so not a single tile gets through.
    fixture.setFailTiles(true);
    StadiumMapAreaPickerScreen *screen = picker(false);
    // Without imagery the map says why it stays empty, and its area cannot be saved.
    auto *offline = screen->findChild<QLabel *>(QStringLiteral("areaPickerOffline"));
    ASSERT_NE(offline, nullptr);
    ASSERT_TRUE(pollUntil([&] { return offline->isVisible(); }));
    EXPECT_EQ(offline->text(),
              QStringLiteral("No connection: the satellite image cannot be loaded. Please try again later."));
    auto *save = screen->findChild<QPushButton *>(QStringLiteral("areaPickerSave"));
    EXPECT_FALSE(save->isEnabled());
    // Calls the save directly, past the disabled button, to check that the state itself also
    // refuses to store an area without imagery.
    runTask(screen->state().save());
    EXPECT_TRUE(env->uploads.isEmpty());
    EXPECT_FALSE(screen->state().saving());
    EXPECT_FALSE(save->isEnabled()) << "still nothing to save";
    EXPECT_EQ(snackText(screen), QStringLiteral("Could not capture the map section"));
    EXPECT_FALSE(*screen->result());
    // Once tiles come, the message goes and the area can be saved.
    fixture.setFailTiles(false);
    // The zoom changes from 16.2 to 15.2, so the map needs other tiles and asks the fixture again,
    // which now answers.
    mapOf(screen)->moveTo({52.5145, 13.2395}, 15.2);
    ASSERT_TRUE(pollUntil([&] { return !offline->isVisible(); }));
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(AreaPickerTest, SearchMovesToTypedCoordinatesWithoutARequestAndAsksTheGeocoderOtherwise) {
    StadiumMapAreaPickerScreen *screen = picker(false);
    widgets::TileMapView *map = mapOf(screen);
    // Typed coordinates move the map at once, from the field's Return.
    auto *field = screen->findChild<QLineEdit *>(QStringLiteral("areaPickerSearch"));
    // A point as decimal sign and a comma between the numbers can be read in one way only, so the
    // text is taken as a place and the geocoder is left alone.
    field->setText(QStringLiteral("52.52, 13.405"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_NEAR(map->camera().center.lat, 52.52, 1e-9);
    EXPECT_DOUBLE_EQ(map->camera().zoom, 17);
    EXPECT_TRUE(fixture.searches().isEmpty());

    // With commas as decimal signs this text is not taken as a pair of coordinates but goes to the
    // geocoder unchanged, as the recorded search shows.
    field->setText(QStringLiteral("52,52 13,40"));
    screen->findChild<QPushButton *>(QStringLiteral("areaPickerSearchButton"))->click();
    ASSERT_TRUE(pollUntil([&] { return !screen->state().searching(); }));
    EXPECT_EQ(fixture.searches(), QStringList{QStringLiteral("52,52 13,40")});
    // The map follows the place the fixture answers with, and not the numbers that were typed.
    EXPECT_NEAR(map->camera().center.lat, fixtures::MapTileFixture::kPlaceLat, 1e-9);

    // A search without a hit shows a message and must leave the map where the previous search put
    // it.
    runTask(screen->state().search(QStringLiteral("nowhere")));
    EXPECT_EQ(snackText(screen), QStringLiteral("No result found"));
    EXPECT_NEAR(map->camera().center.lat, fixtures::MapTileFixture::kPlaceLat, 1e-9);
}

TEST_F(AreaPickerTest, PickerPassesTheAccessibilityWalkInBothLanguages) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        useLanguage(language);
        // Built anew for each language, which also replaces the page of the round before.
        picker(false);
        drainEvents(std::chrono::milliseconds(200));
        EXPECT_EQ(AccessibilityWalk({language, {}}).faults(&navigator).join(QLatin1Char('\n')).toStdString(), "")
            << language.toStdString();
        render(QStringLiteral("map_area_picker_") + language);
    }
}

// ---------------------------------------------------------------------------------------------

// The editor's state over the fake environment, its questions answered here.
class MapEditorTest : public MapScreensTest, public StadiumMapEditorPrompts {
protected:
    // Creates and starts an editor state without any widget. The fixture owns it, so the returned
    // pointer stays valid to the end of the test. The environment has to be prepared before this
    // call, because the first load happens inside it.
    StadiumMapEditorState *editor(bool away, std::vector<StadiumLocation> positions) {
        StadiumMapEditorState::Options options;
        options.organizationId = QStringLiteral("org-1");
        options.positions = std::move(positions);
        options.isAwayMap = away;
        if (away) {
            options.gameId = QStringLiteral("game-7");
        }
        states.push_back(std::make_unique<StadiumMapEditorState>(env, *this, std::move(options)));
        StadiumMapEditorState *state = states.back().get();
        // Connected before the start, so that a message from the very first load is caught too.
        QObject::connect(state, &StadiumMapEditorState::notice,
                         [this](StadiumMapEditorState::NoticeKind, const QString &text) { lastNotice = text; });
        runTask(state->start());
        return state;
    }
    // The editor's widget over the fake environment, shown in the navigator.
    StadiumMapEditorScreen *editorScreen(bool away, std::vector<StadiumLocation> positions) {
        StadiumMapEditorScreen::Options options;
        options.organizationId = QStringLiteral("org-1");
        options.positions = std::move(positions);
        options.isAwayMap = away;
        if (away) {
            options.gameId = QStringLiteral("game-7");
            // The callback does nothing, but it is set, as an away editor is given a way to the
            // stadium's positions.
            options.onOpenStadiumPositions = [] {};
        }
        auto *screen = new StadiumMapEditorScreen(env, std::move(options));
        show(screen);
        // The screen loads by itself after it is shown, so the helper returns only when that is
        // over or the poll gives up.
        pollUntil([screen] { return !screen->state().loading(); });
        return screen;
    }
    // The snapshot holds the plain storage path, while the resolved address is a signed one with a
    // token. Nothing is fetched from that address, since the environment answers downloads from
    // its own field.
    void withMap() {
        env->snapshot.imagePath = QStringLiteral("stadium_maps/org-1/org-1_5.png");
        env->resolvedAddress = QStringLiteral(
            "http://127.0.0.1:9/storage/v1/object/sign/images/stadium_maps/org-1/org-1_5.png?token=first");
    }

    // Picks the position named in chosen if it is among those offered. An unset or unknown id
    // counts as a cancelled choice.
    QCoro::Task<std::optional<StadiumLocation>> choosePosition(QList<StadiumLocation> positions) override {
        ++chooserCalls;
        for (const StadiumLocation &position : positions) {
            if (chosen && position.id == *chosen) {
                co_return position;
            }
        }
        co_return std::nullopt;
    }
    // Keeps each question's text, so a test can check both the wording and whether a question was
    // asked at all.
    QCoro::Task<bool> confirm(QString, QString message, QString) override {
        confirmations << message;
        co_return confirmAnswer;
    }
    // The remaining prompts act as if the user had cancelled, because the tests of this fixture
    // call the steps behind them directly.
    QCoro::Task<std::optional<QString>> chooseSource() override { co_return std::nullopt; }
    OpenedSetup openSetup(QString) override { return {}; }
    QCoro::Task<std::optional<QString>> chooseAwayAction(StadiumLocation, bool, bool) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<StadiumLocation>> editPosition(StadiumLocation) override { co_return std::nullopt; }
    QCoro::Task<void> previewPdf(QByteArray, QString) override { co_return; }

    std::vector<std::unique_ptr<StadiumMapEditorState>> states;
    int chooserCalls = 0;
    std::optional<QString> chosen;
    QStringList confirmations;
    bool confirmAnswer = true;
    // Holds just the latest message, and only from states made by editor(); screens do not report
    // here.
    QString lastNotice;
};

TEST(MapAssetKey, StoragePathOfAnAddress) {
    struct Case {
        std::optional<QString> address;
        std::optional<QString> key;
    };
    // A blank address has no key, and a plain storage path is kept whole, query included. Signed
    // and public storage addresses both shrink to the path behind the bucket, without the token,
    // so one image has one key. Other web addresses give their path, also when nothing follows the
    // bucket name. Text that is neither is cut at the question mark.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("stadium_maps/o/o_1.png?x=1"), QStringLiteral("stadium_maps/o/o_1.png?x=1")},
        {QStringLiteral("https://h/storage/v1/object/sign/images/stadium_maps/o/o_1.png?token=abc"),
         QStringLiteral("stadium_maps/o/o_1.png")},
        {QStringLiteral("https://h/storage/v1/object/public/images/stadium_maps/o/o_1.png"),
         QStringLiteral("stadium_maps/o/o_1.png")},
        {QStringLiteral("https://h/files/images"), QStringLiteral("/files/images")},
        {QStringLiteral("https://h/other/o_1.png?t=1"), QStringLiteral("/other/o_1.png")},
        {QStringLiteral("not an address?tail"), QStringLiteral("not an address")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(extractMapAssetKey(c.address), c.key) << c.address.value_or(QStringLiteral("<none>")).toStdString();
    }
    // Map places run from 0 to 1 and are shown as percentages with one decimal: 0.125 becomes
    // 12.5%.
    EXPECT_TRUE(currentPointLabel(QPointF(0.125, 0.5)).endsWith(QStringLiteral("12.5%, 50.0%")));
}

TEST_F(MapEditorTest, EachMapShowsItsOwnTags) {
    const std::vector<StadiumLocation> all{mapTestPosition("h", "Home gate", "home"),
                                           mapTestPosition("a", "Away block", "away"),
                                           mapTestPosition("b", "Both kiosk", "both")};
    // The ids are collected in the order of the list, so the comparison also shows that filtering
    // keeps the order.
    QStringList home;
    for (const StadiumLocation &p : editor(false, all)->positions()) {
        home << p.id;
    }
    EXPECT_EQ(home, (QStringList{QStringLiteral("h"), QStringLiteral("b")}));
    QStringList away;
    StadiumMapEditorState *awayEditor = editor(true, all);
    for (const StadiumLocation &p : awayEditor->positions()) {
        away << p.id;
    }
    EXPECT_EQ(away, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The game is part of the away scope, so that the map of one game does not overwrite another
    // one or the home map in the cache.
    EXPECT_EQ(awayEditor->cacheScope(), QStringLiteral("org-1_away_game-7"));
}

TEST_F(MapEditorTest, ATapWhileSavingIsIgnoredAndTheSavedPointIsShownAndCached) {
    withMap();
    StadiumMapEditorState *state = editor(false, {mapTestPosition("p1", "Gate", "both")});
    chosen = QStringLiteral("p1");
    // Holds the first save open, which gives the second tap a moment in which saving is in
    // progress.
    env->coordinateGate = std::make_shared<Completion<void>>();
    auto first = state->tapMap(0.25, 0.75);
    EXPECT_TRUE(state->saving());
    // This tap returns at once, although the gate is still closed. The chooser count of 1 shows
    // that it was turned away before asking anything.
    runTask(state->tapMap(0.5, 0.5));
    EXPECT_EQ(chooserCalls, 1);
    env->coordinateGate->setValue();
    runTask(std::move(first));
    EXPECT_FALSE(state->saving());
    EXPECT_FALSE(state->pendingPoint());
    EXPECT_EQ(state->placedPoints().value(QStringLiteral("p1")), QPointF(0.25, 0.75));
    ASSERT_EQ(env->savedCoordinates.size(), 1);
    EXPECT_EQ(std::get<1>(env->savedCoordinates[0]), 0.25);
    ASSERT_TRUE(env->cachedPoints);
    // The cache keeps the points as an object by position id, each with x and y, and must already
    // contain the new point.
    EXPECT_EQ((*env->cachedPoints)["p1"]["y"].get<double>(), 0.75);
    EXPECT_EQ(lastNotice, QStringLiteral("Gate placed"));
}

TEST_F(MapEditorTest, WithoutTheRightNothingIsWrittenAndTheScreenSaysSo) {
    withMap();
    env->mayEdit = false;
    // The widget shows the missing right through its buttons. The separate state below checks that
    // the actions themselves refuse as well, so that the protection does not hang on a disabled
    // button.
    StadiumMapEditorScreen *shown = editorScreen(false, {mapTestPosition("p1", "Gate", "both")});
    EXPECT_FALSE(shown->findChild<QPushButton *>(QStringLiteral("mapEditorUpload"))->isEnabled());
    EXPECT_FALSE(shown->findChild<QPushButton *>(QStringLiteral("mapEditorDelete"))->isVisible());
    StadiumMapEditorState *state = editor(false, {mapTestPosition("p1", "Gate", "both")});
    chosen = QStringLiteral("p1");
    runTask(state->tapMap(0.5, 0.5));
    // The refusal comes before the question: nobody is asked to choose a position that could not
    // be saved.
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_TRUE(env->savedCoordinates.isEmpty());
    EXPECT_EQ(lastNotice, QStringLiteral("No permission to edit this map."));
    runTask(state->deleteMap());
    EXPECT_TRUE(confirmations.isEmpty());
    EXPECT_TRUE(env->deletedMaps.isEmpty());
}

TEST_F(MapEditorTest, PendingPointGoesWithACancelAndStaysAfterAFailedSave) {
    withMap();
    StadiumMapEditorState *state = editor(false, {mapTestPosition("p1", "Gate", "both")});
    // Nothing is chosen yet, so the prompt answers like a cancel and the marker must go.
    runTask(state->tapMap(0.3, 0.3));
    EXPECT_FALSE(state->pendingPoint());
    chosen = QStringLiteral("p1");
    env->failCoordinate = true;
    // Here a position was chosen but the write fails. The marker stays to show where the point was
    // meant to go, while the position does not count as placed.
    runTask(state->tapMap(0.4, 0.4));
    EXPECT_EQ(state->pendingPoint(), QPointF(0.4, 0.4));
    EXPECT_TRUE(state->placedPoints().isEmpty());
    EXPECT_TRUE(lastNotice.startsWith(QStringLiteral("Failed to save: ")));
    // Without positions the plus marker stays with the message.
    StadiumMapEditorState *empty = editor(false, {mapTestPosition("a", "Away", "away")});
    runTask(empty->tapMap(0.6, 0.6));
    EXPECT_EQ(empty->pendingPoint(), QPointF(0.6, 0.6));
    EXPECT_EQ(lastNotice, QStringLiteral("No positions available"));
}

TEST_F(MapEditorTest, ANewSignedAddressOfTheSameImageIsNotDownloadedAgain) {
    withMap();
    StadiumMapEditorState *state = editor(false, {mapTestPosition("p1", "Gate", "both")});
    EXPECT_EQ(env->downloads.size(), 1);
    EXPECT_EQ(state->mapAssetKey(), QStringLiteral("stadium_maps/org-1/org-1_5.png"));
    EXPECT_FALSE(state->imageBytes().isEmpty());
    // Only the token differs, so the key of the image is the same and the bytes already loaded can
    // be kept.
    env->resolvedAddress =
        QStringLiteral("http://127.0.0.1:9/storage/v1/object/sign/images/stadium_maps/org-1/org-1_5.png?token=second");
    runTask(state->loadMapData());
    EXPECT_EQ(env->downloads.size(), 1);
    // The file name changes from _5 to _6. That is another key, so this time the image must be
    // fetched.
    env->snapshot.imagePath = QStringLiteral("stadium_maps/org-1/org-1_6.png");
    env->resolvedAddress =
        QStringLiteral("http://127.0.0.1:9/storage/v1/object/sign/images/stadium_maps/org-1/org-1_6.png?token=third");
    runTask(state->loadMapData());
    EXPECT_EQ(env->downloads.size(), 2);
}

TEST_F(MapEditorTest, AnEditorClosedDuringTheDownloadStillCachesTheMap) {
    withMap();
    env->downloadGate = std::make_shared<Completion<void>>();
    StadiumMapEditorScreen::Options options;
    options.organizationId = QStringLiteral("org-1");
    auto *screen = new StadiumMapEditorScreen(env, std::move(options));
    show(screen);
    // The environment notes a download before it waits at the gate, so one entry means that the
    // download is under way and hanging.
    ASSERT_TRUE(pollUntil([this] { return env->downloads.size() == 1; }));
    // Deleting the widget also takes it out of the navigator. The load goes on without it, and the
    // image must still reach the cache for the next opening.
    delete screen;
    env->downloadGate->setValue();
    drainEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(env->cachedImage, env->downloadBytes);
}

TEST_F(MapEditorTest, CachedDataStaysWhenTheReadFailsAndWithoutItTheErrorShows) {
    env->readFails = true;
    // With an empty cache there is nothing to show, so the failed read must be reported.
    editor(false, {mapTestPosition("p1", "Gate", "both")});
    EXPECT_TRUE(lastNotice.startsWith(QStringLiteral("Failed to load map: ")));
    env->cachedImage = mapTestPng(200, 100);
    // The point called "gone" belongs to no position of this editor and must be left out instead
    // of appearing as a pin without a name.
    env->cachedPoints = Json{{"p1", {{"x", 0.5}, {"y", 0.25}}}, {"gone", {{"x", 0.1}, {"y", 0.1}}}};
    StadiumMapEditorState *cached = editor(false, {mapTestPosition("p1", "Gate", "both")});
    EXPECT_FALSE(cached->loading());
    EXPECT_FALSE(cached->imageBytes().isEmpty());
    EXPECT_EQ(cached->placedPoints().keys(), QStringList{QStringLiteral("p1")});
}

// Removing the map has to be confirmed, and it touches only the map. The points of the positions
// stay stored even though the editor stops showing them.
TEST_F(MapEditorTest, DeletingTheMapAsksFirstAndKeepsTheStoredPoints) {
    withMap();
    // Set before the editor is created, because its first load reads the snapshot.
    env->snapshot.positions = Json{{"p1", {{"x", 0.5}, {"y", 0.5}}}};
    StadiumMapEditorState *state = editor(false, {mapTestPosition("p1", "Gate", "both")});
    ASSERT_EQ(state->placedPoints().size(), 1);
    // A refused confirmation must leave everything as it was; the second call, with the answer
    // turned round, then does the work.
    confirmAnswer = false;
    runTask(state->deleteMap());
    EXPECT_EQ(confirmations.size(), 1);
    EXPECT_TRUE(env->deletedMaps.isEmpty());
    EXPECT_TRUE(state->mapReference());
    confirmAnswer = true;
    runTask(state->deleteMap());
    // The row's reference goes first, then the file; the positions' points are not touched.
    ASSERT_EQ(env->rows.size(), 1);
    // An empty reference in the row is how the home map is marked as removed.
    EXPECT_EQ(env->rows[0].reference, QString());
    EXPECT_EQ(env->deletedMaps.size(), 1);
    EXPECT_TRUE(env->deletedCoordinates.isEmpty());
    EXPECT_EQ(env->clearedScopes, QStringList{QStringLiteral("org-1")});
    EXPECT_FALSE(state->mapReference());
    EXPECT_TRUE(state->placedPoints().isEmpty());
    EXPECT_EQ(lastNotice, QStringLiteral("Map removed"));
}

TEST_F(MapEditorTest, RemovingAPinAsksAndAnAwayOverrideIsRecorded) {
    withMap();
    env->snapshot.positions = Json{{"b", {{"x", 0.5}, {"y", 0.5}}}};
    // An empty object, so the override found later can only come from the upload in this test.
    env->snapshot.instructionPdfOverrides = Json::object();
    StadiumMapEditorState *state = editor(true, {mapTestPosition("b", "Kiosk", "both")});
    runTask(state->removePin(QStringLiteral("b")));
    EXPECT_EQ(confirmations.value(0), QStringLiteral("Remove position \"Kiosk\" from the map?"));
    EXPECT_EQ(env->deletedCoordinates, QStringList{QStringLiteral("b")});
    EXPECT_TRUE(state->placedPoints().isEmpty());
    // The next pick returns this document, which the upload asks for through the same file dialog
    // as the map images.
    env->picked = PickedFile{QStringLiteral("own.pdf"), QString(), 0, QByteArray("%PDF-1.4")};
    runTask(state->uploadInstruction(QStringLiteral("b")));
    // The path returned by the upload is entered for the position, so the editor knows the game's
    // own instruction without loading again.
    EXPECT_EQ(state->instructionOverrides().value(QStringLiteral("b")),
              QStringLiteral("org-1/away_games/game-7/b_1.pdf"));
    EXPECT_EQ(lastNotice, QStringLiteral("Instruction uploaded"));
}

TEST_F(MapEditorTest, EditorsPassTheAccessibilityWalkInBothLanguages) {
    withMap();
    env->snapshot.positions = Json{{"b", {{"x", 0.3}, {"y", 0.6}}}};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        useLanguage(language);
        for (const bool away : {false, true}) {
            // One position fits both maps and the other only the home map, so the walk covers
            // lists of different length.
            editorScreen(away, {mapTestPosition("b", "Kiosk", "both"), mapTestPosition("h", "Gate North", "home")});
            // The position names are handed to the walk together with the language; they are data
            // and read the same in both rounds.
            EXPECT_EQ(AccessibilityWalk({language, {QStringLiteral("Kiosk"), QStringLiteral("Gate North")}})
                          .faults(&navigator)
                          .join(QLatin1Char('\n'))
                          .toStdString(),
                      "")
                << language.toStdString() << away;
            render(QStringLiteral("map_editor_%1_%2")
                       .arg(away ? QStringLiteral("away") : QStringLiteral("home"), language));
        }
    }
}

} // namespace
