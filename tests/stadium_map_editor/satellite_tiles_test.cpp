/*
 * Checks map arithmetic against fixed numbers first: pixels and tiles, export zoom, typed
 * coordinates, the selection frame and the tile address. The later tests run the tile export and
 * the place search over HTTP against a local server that counts and records what it is asked.
 * Those tests share a fixture whose settings point at that server, and they wait for each
 * coroutine with runTask before looking at the server's records. Bounds are passed as east, north,
 * south, west throughout, so swapped arguments would still compile.
 */
#include "map_tile_fixture.h"
#include "platform/map_tiles/tile_source.h"
#include "platform/map_tiles/web_mercator.h"
#include "support/coro_test.h"

#include <QImage>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using maps::GeoPosition;

// The world is 256 pixels wide at zoom 0 and doubles with each level; a tile index is the pixel
// divided by 256, rounded down. In the zoom 10 row, 140833.2231 / 256 = 550.1 gives column 550 and
// 85971.4777 / 256 = 335.8 gives row 335.
TEST(SatelliteTileMaths, WorldPixelsMatchTheSlippyMapTilesOfKnownPlaces) {
    struct Case {
        int zoom;
        double lat;
        double lng;
        double x;
        double y;
        int column;
        int row;
    };
    const Case cases[] = {
        {0, 0, 0, 128, 128, 0, 0},
        {1, 0, 180, 512, 256, 1, 1}, // the right edge: the column is held within the world
        {10, 52.52, 13.405, 140833.2231, 85971.4777, 550, 335},
        {17, -33.8688, 151.2093, 30870944.2628, 20135754.6453, 120589, 78655},
        // The pole is held at a sine of 0.9999, above the world's top edge.
        {0, 90, 0, 128, -73.7512, 0, 0},
    };
    for (const Case &c : cases) {
        const QPointF pixel = maps::latLngToWorldPixel(c.zoom, c.lat, c.lng);
        EXPECT_NEAR(pixel.x(), c.x, 1e-3) << c.lat << "," << c.lng << " z" << c.zoom;
        EXPECT_NEAR(pixel.y(), c.y, 1e-3) << c.lat << "," << c.lng << " z" << c.zoom;
        // Passing the same point as both corners makes a range of one tile, so its first column
        // and row are the tile of that point. At zoom 1 and longitude 180 the pixel 512 would give
        // column 2, which is held to 1.
        const maps::TileRange range = maps::tileRangeForBounds(c.zoom, c.lng, c.lat, c.lat, c.lng);
        EXPECT_EQ(range.firstColumn, c.column);
        EXPECT_EQ(range.firstRow, c.row);
        const GeoPosition back = maps::worldPixelToLatLng(c.zoom, pixel);
        // The pole is left out of the round trip: its sine was held at 0.9999 on the way in, so
        // the pixel no longer leads back to 90 degrees.
        if (std::abs(c.lat) < 85) {
            EXPECT_NEAR(back.lat, c.lat, 1e-9);
            EXPECT_NEAR(back.lng, c.lng, 1e-9);
        }
    }
}

TEST(SatelliteTileMaths, ExportZoomIsTwoLevelsFinerWithinLimitsAndTheTileCap) {
    // A small frame around a stadium.
    const double north = 52.5155, south = 52.5135, west = 13.2370, east = 13.2420;
    struct Case {
        double viewZoom;
        int zoom;
    };
    // Two levels are added, the result is rounded up and then held to 19: 16.2 gives 18.2 and so
    // 19, while 18 and 20 would give 20 and 22 and stop at 19. The frame is small enough that the
    // tile cap plays no part here.
    for (const Case &c : {Case{16.2, 19}, Case{18, 19}, Case{2, 4}, Case{15, 17}, Case{20, 19}}) {
        EXPECT_EQ(maps::exportZoomFor(c.viewZoom, east, north, south, west), c.zoom) << c.viewZoom;
    }

    // A frame over exactly 10 × 7 tiles at zoom 16 (70 tiles) goes one level down.
    const int z = 16;
    const int column = 35200;
    const int row = 21490;
    // The corners sit 10 pixels inside the outer tiles. Exactly on a tile edge, a rounding error
    // in the conversion to degrees and back could add a column or row and spoil the count of 70.
    const GeoPosition topLeft = maps::worldPixelToLatLng(z, QPointF(column * 256 + 10, row * 256 + 10));
    const GeoPosition bottomRight =
        maps::worldPixelToLatLng(z, QPointF((column + 10) * 256 - 10, (row + 7) * 256 - 10));
    const maps::TileRange atSixteen =
        maps::tileRangeForBounds(z, bottomRight.lng, topLeft.lat, bottomRight.lat, topLeft.lng);
    ASSERT_EQ(atSixteen.count(), 70);
    // View zoom 14 asks for 16, where 70 tiles exceed the cap of 64. At 15 the columns 35200 to
    // 35209 become 17600 to 17604 and the rows 21490 to 21496 become 10745 to 10748, which is 5 ×
    // 4 = 20 tiles.
    const int exported = maps::exportZoomFor(14, bottomRight.lng, topLeft.lat, bottomRight.lat, topLeft.lng);
    EXPECT_EQ(exported, 15);
    EXPECT_LE(maps::tileRangeForBounds(exported, bottomRight.lng, topLeft.lat, bottomRight.lat, topLeft.lng).count(),
              64);

    // The whole world is 64 tiles at zoom 3 and 16 at zoom 2, so any frame fits from zoom 3 down.
    EXPECT_EQ(maps::exportZoomFor(19, 180, 85, -85, -180), 3);
    EXPECT_EQ(maps::tileRangeForBounds(2, 180, 85, -85, -180).count(), 16);
}

TEST(SatelliteTileMaths, TypedCoordinatesAndCalibrationFields) {
    struct Search {
        const char *text;
        std::optional<GeoPosition> pair;
    };
    // Two numbers parted by a comma, blanks or both count as a position, and exponents are
    // allowed. Numbers out of range or not finite give no pair, and neither does a single number,
    // so such text can still be treated as a place name.
    const Search searches[] = {
        {"52.52, 13.405", GeoPosition{52.52, 13.405}},
        {"52.52 13.405", GeoPosition{52.52, 13.405}},
        {"52.52,13.405", GeoPosition{52.52, 13.405}},
        {"  -33.8688   151.2093 ", GeoPosition{-33.8688, 151.2093}},
        {"5.252e1 1.3405e1", GeoPosition{52.52, 13.405}},
        {"52,52 13,40", std::nullopt}, // four parts: an address
        {"91 13", std::nullopt},
        {"52.52", std::nullopt},
        {"nan 13", std::nullopt},
        {"inf 13", std::nullopt},
        {"Olympiastadion Berlin", std::nullopt},
    };
    for (const Search &s : searches) {
        const std::optional<GeoPosition> parsed = maps::tryParseCoordinates(QString::fromUtf8(s.text));
        // This has to be a fatal check: the lines below dereference the expected pair, which is
        // empty in the rows that must not parse.
        ASSERT_EQ(parsed.has_value(), s.pair.has_value()) << s.text;
        if (parsed) {
            EXPECT_NEAR(parsed->lat, s.pair->lat, 1e-12) << s.text;
            EXPECT_NEAR(parsed->lng, s.pair->lng, 1e-12) << s.text;
        }
    }

    struct Fields {
        const char *lat;
        const char *lng;
        bool accepted;
    };
    // Each field holds one number, so unlike in the search text a comma here is a decimal sign.
    // The limits themselves are accepted (90, -180) and the first step beyond is not (90.0001,
    // 180.0001). Hexadecimal, empty and non-finite text is refused.
    const Fields fields[] = {
        {"52,520008", "13,404954", true},
        {" 52.520008 ", "13.404954", true},
        {"90", "0", true},
        {"90.0001", "0", false},
        {"0", "-180", true},
        {"-90", "180.0001", false},
        {"", "13", false},
        {"abc", "13", false},
        {"nan", "13", false},
        {"inf", "13", false},
        {"52", "-inf", false},
        {"0x10", "1", false},
    };
    for (const Fields &f : fields) {
        const auto parsed = maps::parseCalibrationFields(QString::fromUtf8(f.lat), QString::fromUtf8(f.lng));
        EXPECT_EQ(parsed.has_value(), f.accepted) << f.lat << " / " << f.lng;
    }
    // Acceptance alone would not show that the digits after the comma were kept, so the values are
    // compared as well.
    const auto commas = maps::parseCalibrationFields(QStringLiteral("52,520008"), QStringLiteral("13,404954"));
    ASSERT_TRUE(commas);
    EXPECT_DOUBLE_EQ(commas->lat, 52.520008);
    EXPECT_DOUBLE_EQ(commas->lng, 13.404954);
}

TEST(SatelliteTileMaths, FrameStaysInsideTheAreaAndKeepsItsMinimumSize) {
    const QSizeF area(1000, 600);
    // For this area the frame is 720 × 312 and centred: (1000 - 720) / 2 = 140 and (600 - 312) / 2
    // = 144.
    EXPECT_EQ(maps::defaultFrame(area), QRectF(140, 144, 720, 312));
    struct Corner {
        bool left;
        bool top;
        double dx;
        double dy;
        QRectF expected;
    };
    // The frame spans 100 to 400 across and 100 to 300 down. Dragging moves only the edges of the
    // named corner: the top right one moved by 50 and -20 puts the right edge at 450 and the top
    // at 80, while left and bottom stay.
    const QRectF frame(100, 100, 300, 200);
    const Corner corners[] = {
        // Past the opposite corner: stops 60 px before it.
        {true, true, 1000, 1000, QRectF(QPointF(340, 240), QPointF(400, 300))},
        {false, false, -1000, -1000, QRectF(QPointF(100, 100), QPointF(160, 160))},
        // Out of the area: stops at its edge.
        {true, true, -500, -500, QRectF(QPointF(0, 0), QPointF(400, 300))},
        {false, false, 5000, 5000, QRectF(QPointF(100, 100), QPointF(1000, 600))},
        {false, true, 50, -20, QRectF(QPointF(100, 80), QPointF(450, 300))},
    };
    for (const Corner &c : corners) {
        EXPECT_EQ(maps::dragFrameCorner(frame, c.left, c.top, c.dx, c.dy, area), c.expected)
            << c.left << c.top << c.dx << c.dy;
    }
    // Moving against an edge keeps the size; a smaller area pulls the frame in and shrinks it.
    EXPECT_EQ(maps::clampFrame(frame.translated(2000, -2000), area), QRectF(700, 0, 300, 200));
    // The size is cut to the area first, 720 × 312 to 640 × 300, which leaves 0,0 as the only
    // position that fits. The next check goes the other way and raises 20 × 20 to the minimum of
    // 60 × 60.
    EXPECT_EQ(maps::clampFrame(QRectF(500, 300, 720, 312), QSizeF(640, 300)), QRectF(0, 0, 640, 300));
    EXPECT_EQ(maps::clampFrame(QRectF(10, 10, 20, 20), area), QRectF(10, 10, 60, 60));
}

TEST(SatelliteTileMaths, TileAddressFillsTheTemplate) {
    // The arguments are zoom, column, row, but the template names the row before the column.
    // Filling by position instead of by name would swap the last two numbers.
    EXPECT_EQ(maps::tileAddress(QStringLiteral("https://t.example/tile/{z}/{y}/{x}"), 17, 70412, 42980),
              QStringLiteral("https://t.example/tile/17/42980/70412"));
}

class SatelliteTileServer : public ::testing::Test {
protected:
    // The defaults are kept except for the two addresses, so requests go to the local server while
    // the user agent remains the one the settings supply. If the server fails to start, the fatal
    // check keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(fixture.start());
        settings = maps::TileSourceSettings::defaults();
        settings.tileTemplate = fixture.tileTemplate();
        settings.geocoderBase = fixture.geocoderBase();
    }

    // The network manager is declared after the server and is therefore destroyed before it.
    fixtures::MapTileFixture fixture;
    maps::TileSourceSettings settings;
    QNetworkAccessManager network;
};

TEST_F(SatelliteTileServer, StitchesTheFramedAreaFromTheLocalTiles) {
    const double north = 52.5155, south = 52.5135, west = 13.2370, east = 13.2420;
    const auto stitched = test::runTask(maps::exportTileArea(network, settings, 16.2, east, north, south, west));
    ASSERT_TRUE(stitched);
    EXPECT_EQ(stitched->zoom, 19);
    EXPECT_EQ(stitched->received, stitched->requested);
    // The server's own count equals the number of tiles asked for, so no tile was fetched twice.
    EXPECT_EQ(fixture.tileRequests(), stitched->requested);
    const maps::TileRange range = maps::tileRangeForBounds(19, east, north, south, west);
    const QImage image = QImage::fromData(stitched->png, "PNG");
    ASSERT_FALSE(image.isNull());
    // The picture has the size of the range's pixel bounds, with a fraction of a pixel rounded up.
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(range.pixelBounds.width())));
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(range.pixelBounds.height())));
    // The middle of the picture is imagery, not the white ground.
    EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
    for (const QString &agent : fixture.userAgents()) {
        EXPECT_EQ(agent, settings.userAgent);
    }
}

TEST_F(SatelliteTileServer, AllTilesFailingGivesNoImage) {
    fixture.setFailTiles(true);
    const auto stitched =
        test::runTask(maps::exportTileArea(network, settings, 16.2, 13.2420, 52.5155, 52.5135, 13.2370));
    EXPECT_FALSE(stitched);
    // Shows that the missing image comes from failed answers and not from an export that never
    // asked.
    EXPECT_GT(fixture.tileRequests(), 0);
}

TEST_F(SatelliteTileServer, GeocoderFindsAPlaceOrNothing) {
    const maps::GeocodeAnswer found =
        test::runTask(maps::geocode(network, settings, QStringLiteral("Olympiastadion Berlin")));
    ASSERT_TRUE(found.found);
    ASSERT_TRUE(found.position);
    EXPECT_NEAR(found.position->lat, fixtures::MapTileFixture::kPlaceLat, 1e-9);
    EXPECT_NEAR(found.position->lng, fixtures::MapTileFixture::kPlaceLng, 1e-9);
    EXPECT_EQ(fixture.searches().value(0), QStringLiteral("Olympiastadion Berlin"));

    // A place that is not found is an ordinary answer with found unset. Only a failed request, as
    // with the closed port below, throws, so callers can tell the two apart.
    const maps::GeocodeAnswer empty = test::runTask(maps::geocode(network, settings, QStringLiteral("nowhere at all")));
    EXPECT_FALSE(empty.found);

    maps::TileSourceSettings unreachable = settings;
    unreachable.geocoderBase = QStringLiteral("http://127.0.0.1:1/geocoder");
    EXPECT_ANY_THROW(test::runTask(maps::geocode(network, unreachable, QStringLiteral("x"))));
}

} // namespace
} // namespace quorvel
