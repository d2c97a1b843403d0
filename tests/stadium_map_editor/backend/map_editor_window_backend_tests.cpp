// The running application against the local backend with the demo club: the club lead opens the
// stadium page's map tab, frames a satellite area served by the loopback tile fixture and saves it
// as the home map, then places the demo position on it; both reach the backend.

#include "demo_window_test.h"
#include "map_tile_fixture.h"
#include "own_gateway.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/home/home_frame.h"
#include "screens/stadium/stadium_map_area_picker_screen.h"
#include "screens/stadium/stadium_map_editor_screen.h"
#include "screens/stadium/stadium_settings_screen.h"
#include "support/fake_file_picker.h"
#include "support/screen_look.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/tile_map_view.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The club's id is also the key of its row in stadium_maps and the map_id of its placed positions,
// so the queries below all filter by it.
const std::string kMapEditorDemoClub = "d0000000-0000-4000-8000-000000000001";

class MapEditorWindowTest : public DemoWindowTest {
protected:
    // These base class fields are set in the constructor because the test framework calls SetUp
    // only afterwards. picker has its initialiser, so it already holds an object when it is shared
    // with the base here.
    MapEditorWindowTest() {
        withOwnGateway = true;
        filePicker = picker;
        closeAfter = std::chrono::milliseconds(2000);
    }
    // The order matters: the fixture must run before its addresses can be asked for, and both
    // variables must be set before the base starts the application.
    void SetUp() override {
        ASSERT_TRUE(fixture.start());
        qputenv(maps::TileSourceSettings::kTileTemplateVariable, fixture.tileTemplate().toUtf8());
        qputenv(maps::TileSourceSettings::kGeocoderVariable, fixture.geocoderBase().toUtf8());
        DemoWindowTest::SetUp();
    }
    // The reverse of SetUp: the application goes first, while its map settings are still valid.
    // The variables belong to the process, so leaving them set would send later tests to a tile
    // server that has ended.
    void TearDown() override {
        DemoWindowTest::TearDown();
        qunsetenv(maps::TileSourceSettings::kTileTemplateVariable);
        qunsetenv(maps::TileSourceSettings::kGeocoderVariable);
    }
    // Presses the row of the open picker sheet that shows the widget named name.
    bool pressSheetRow(const QString &name) {
        // Declared outside the lambda so that the widget found by the last poll is still at hand
        // afterwards. Being found is not enough, since a child can exist while hidden.
        QWidget *shown = nullptr;
        const bool found = pollUntil(
            [&] { return (shown = app->window()->findChild<QWidget *>(name)) != nullptr && shown->isVisible(); },
            std::chrono::seconds(10));
        // The named widget is only the content of the row, so the press goes to its parent. The
        // short circuit keeps a null pointer from being used when nothing appeared.
        return found && widgets::pressPressable(shown->parentWidget());
    }
    void render(const QString &name) {
        // Without a folder for pictures the call does nothing, so the test runs the same with or
        // without them.
        const QString out = renderFolder();
        if (!out.isEmpty()) {
            app->window()->grab().save(out + QStringLiteral("/") + name + QStringLiteral(".png"));
        }
    }

    fixtures::MapTileFixture fixture;
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
};

TEST_F(MapEditorWindowTest, TheLeadSavesASatelliteAreaAndPlacesAPosition) {
    // A fatal failure inside a helper ends only that helper. The macro ends the test as well,
    // before it works on a page that never opened.
    ASSERT_NO_FATAL_FAILURE(openFromDrawerAsLead(*app, QStringLiteral("drawer_stadium"), std::chrono::seconds(30)));
    auto *screen = topOnceReady<stadium::StadiumSettingsScreen>(
        *app, [](stadium::StadiumSettingsScreen &page) { return !page.state().loading(); }, std::chrono::seconds(30));
    ASSERT_TRUE(screen) << app->topName().toStdString();
    screen->tabButton(1)->click();
    auto *editor = qobject_cast<stadium::StadiumMapEditorScreen *>(screen->mapTab());
    ASSERT_TRUE(editor);
    // Waiting for the end of loading alone would not do: the test later takes the first position
    // of this list, which must not be empty.
    ASSERT_TRUE(pollUntil([&] { return !editor->state().loading() && !editor->state().positions().isEmpty(); },
                          std::chrono::seconds(30)));
    // The seed's map row names its floor plan.
    EXPECT_EQ(editor->state().mapAssetKey().value_or(QString()),
              QStringLiteral("stadium_maps/%1/demo_arena.png").arg(QString::fromStdString(kMapEditorDemoClub)));
    render(QStringLiteral("map_editor_window_seeded"));

    // Set up from the satellite map, through the real picker screen.
    editor->findChild<QPushButton *>(QStringLiteral("mapEditorUpload"))->click();
    ASSERT_TRUE(pressSheetRow(QStringLiteral("mapSource_satellite")));
    stadium::StadiumMapAreaPickerScreen *area = nullptr;
    // The picker is pushed some time after the row is pressed. The lambda keeps the converted
    // pointer in area, and the cast gives null as long as another screen is on top.
    ASSERT_TRUE(
        pollUntil([&] { return (area = qobject_cast<stadium::StadiumMapAreaPickerScreen *>(app->top())) != nullptr; },
                  std::chrono::seconds(10)));
    auto *areaMap = area->findChild<widgets::TileMapView *>();
    ASSERT_NE(areaMap, nullptr);
    areaMap->moveTo({52.5145, 13.2400}, 16.2);
    // At least one tile must have arrived before saving, because the saved image is put together
    // from tiles.
    ASSERT_TRUE(pollUntil([&] { return areaMap->loadedTileCount() > 0; }, std::chrono::seconds(20)));
    render(QStringLiteral("map_area_picker_window"));
    area->findChild<QPushButton *>(QStringLiteral("areaPickerSave"))->click();
    // Saving stitches, uploads and then writes the row, so the database is asked until the source
    // changes. If it never does, the failure shows the picker's current message.
    ASSERT_TRUE(pollUntil(
        [&] {
            return backendValue("SELECT map_source FROM public.stadium_maps WHERE id = $1", {kMapEditorDemoClub}) ==
                   std::string("satellite");
        },
        std::chrono::seconds(60)))
        << (widgets::CustomSnackBar::current(area) ? widgets::CustomSnackBar::current(area)->text().toStdString()
                                                   : std::string("no message"));
    const std::optional<std::string> path =
        backendValue("SELECT map_image_url FROM public.stadium_maps WHERE id = $1", {kMapEditorDemoClub});
    ASSERT_TRUE(path);
    // The frame is described by three of its corners, hence three calibration points.
    EXPECT_EQ(backendValue("SELECT jsonb_array_length(calibration)::text FROM public.stadium_maps WHERE id = $1",
                           {kMapEditorDemoClub}),
              std::string("3"));
    // The row must name a file that really exists: exactly one stored object carries the path
    // taken from the row.
    EXPECT_EQ(
        backendValue("SELECT count(*)::text FROM storage.objects WHERE bucket_id = 'images' AND name = $1", {*path}),
        std::string("1"));
    // Back on the editor, which reloads and downloads the new image.
    ASSERT_TRUE(pollUntil(
        [&] {
            // The new reference alone could be there before its image. Both are required, so that
            // the tap below meets a loaded map.
            return editor->state().mapAssetKey() == QString::fromStdString(*path) &&
                   !editor->state().imageBytes().isEmpty();
        },
        std::chrono::seconds(30)));

    // A position placed on the map goes through the outbox.
    const QString positionId = editor->state().positions().front().id;
    // The tap completes only after a position was chosen in the sheet. Waiting for it here would
    // block the test before it could press the row.
    fireAndForget(editor->state().tapMap(0.3, 0.6), QStringLiteral("test"), QStringLiteral("tap"));
    ASSERT_TRUE(pressSheetRow(QStringLiteral("mapAssignRow_") + positionId));
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            // Rounding to two decimals gives a fixed text, "0.30" for 0.3, however the number is
            // stored. Rows marked as deleted do not count.
            return backendValue("SELECT round(x_coordinate::numeric, 2)::text FROM public.position_coordinates "
                                "WHERE map_id = $1 AND position_id = $2 AND sync_deleted_at IS NULL",
                                {kMapEditorDemoClub, positionId.toStdString()}) == std::string("0.30");
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(editor->state().placedPoints().value(positionId), QPointF(0.3, 0.6));
    render(QStringLiteral("map_editor_window_placed"));
}

} // namespace
