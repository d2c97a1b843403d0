// Calibration decoding, the affine georeference, the refresh rule, the download address check and
// the device's map cache.
#include "stadium_maps/stadium_map_fixture.h"

#include "services/repositories/stadium_map_georef.h"

#include <QFile>

namespace quorvel::test {
namespace {

TEST(AffineGeoref, MapsThreePointsBothWaysAndRefusesPointsOnOneLine) {
    const auto georef = AffineGeoref::fromCalibration(kGoodCalibration);
    ASSERT_TRUE(georef);
    for (const GeoCalibrationPoint &point : kGoodCalibration) {
        const auto geo = georef->toGeo(point.nx, point.ny);
        EXPECT_NEAR(geo.lat, point.lat, 1e-9);
        EXPECT_NEAR(geo.lng, point.lng, 1e-9);
        const auto image = georef->toImage(point.lat, point.lng);
        EXPECT_NEAR(image.nx, point.nx, 1e-6);
        EXPECT_NEAR(image.ny, point.ny, 1e-6);
    }
    // The image centre lies halfway between the points' GPS places.
    EXPECT_NEAR(georef->toGeo(0.5, 0.5).lat, 52.495, 1e-9);
    EXPECT_NEAR(georef->toGeo(0.5, 0.5).lng, 13.405, 1e-9);

    EXPECT_FALSE(AffineGeoref::fromCalibration(kCollinearCalibration));
    EXPECT_FALSE(AffineGeoref::fromCalibration(kGoodCalibration.mid(0, 2)));
    EXPECT_FALSE(AffineGeoref::fromCalibration(kGoodCalibration + kGoodCalibration.mid(0, 1)));
    // Distinct image positions tied to one GPS place cannot be inverted.
    EXPECT_FALSE(
        AffineGeoref::fromCalibration({{0.1, 0.1, 52.5, 13.4}, {0.9, 0.1, 52.5, 13.4}, {0.1, 0.9, 52.5, 13.4}}));
}

TEST(StadiumCalibration, KeepsOnlyThreeUsablePointsAndAnAwayCalibrationOfTheCurrentImage) {
    Json missingKey = calibrationJson(kGoodCalibration);
    missingKey[1].erase("lng");
    Json textNumber = calibrationJson(kGoodCalibration);
    textNumber[0]["nx"] = "0.1";
    const struct {
        const char *name;
        Json value;
        qsizetype points;
    } cases[] = {
        {"three usable", calibrationJson(kGoodCalibration), 3},
        {"collinear", calibrationJson(kCollinearCalibration), 0},
        {"two", calibrationJson(kGoodCalibration.mid(0, 2)), 0},
        {"missing key", missingKey, 0},
        {"number as text", textNumber, 0},
        {"element not an object", Json::array({1, 2, 3}), 0},
        {"not a list", Json::object(), 0},
        {"null", nullptr, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeStadiumCalibration(c.value).size(), c.points) << c.name;
    }

    const Json row{{"map_image_path", "a.png"},
                   {"calibration_image_path", "a.png"},
                   {"calibration", calibrationJson(kGoodCalibration)}};
    Json older = row;
    older["calibration_image_path"] = "old.png";
    Json noImage = row;
    noImage["map_image_path"] = "";
    noImage["calibration_image_path"] = "";
    EXPECT_EQ(decodeAwayStadiumCalibration(std::optional<Json>(std::in_place, row)), kGoodCalibration);
    EXPECT_TRUE(decodeAwayStadiumCalibration(std::optional<Json>(std::in_place, older)).isEmpty());
    EXPECT_TRUE(decodeAwayStadiumCalibration(std::optional<Json>(std::in_place, noImage)).isEmpty());
    EXPECT_TRUE(decodeAwayStadiumCalibration(std::nullopt).isEmpty());
}

TEST(StadiumMapRefreshRule, AsksTheBackendOnlyOnlineWithoutOfflineModeForAnIncompleteMap) {
    const std::optional<QString> image = QStringLiteral("m.png");
    const struct {
        const char *name;
        bool offlineMode;
        qsizetype points;
        qsizetype positions;
        bool complete;
        bool network;
        std::optional<QString> image;
        bool expected;
    } cases[] = {
        {"complete map", false, 3, 4, true, true, image, false},
        {"no image", false, 3, 4, true, true, std::nullopt, true},
        {"blank image", false, 3, 4, true, true, QStringLiteral("  "), true},
        {"two points", false, 2, 4, true, true, image, true},
        {"four points", false, 4, 4, true, true, image, true},
        {"incomplete table", false, 3, 4, false, true, image, true},
        {"no position", false, 3, 0, true, true, image, true},
        {"no network", false, 0, 0, false, false, std::nullopt, false},
        {"offline mode", true, 0, 0, false, true, std::nullopt, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shouldRefreshHomeStadiumMap(c.offlineMode, c.points, c.positions, c.complete, c.network, c.image),
                  c.expected)
            << c.name;
    }
}

TEST(StadiumMapDownloadAddress, OnlyTheBackendsOwnStorageObjectsAreFetched) {
    const QUrl backend(QStringLiteral("https://backend.test"));
    const struct {
        const char *address;
        bool own;
    } cases[] = {
        {"https://backend.test/storage/v1/object/sign/images/stadium_maps/m.png?token=t", true},
        {"https://backend.test/storage/v1/object/public/images/m.png", true},
        {"https://BACKEND.test:443/storage/v1/object/public/images/m.png", true},
        {"https://elsewhere.test/storage/v1/object/public/images/m.png", false},
        {"http://backend.test/storage/v1/object/public/images/m.png", false},
        {"https://backend.test:8443/storage/v1/object/public/images/m.png", false},
        {"https://user@backend.test/storage/v1/object/public/images/m.png", false},
        {"https://backend.test/rest/v1/members", false},
        {"https://backend.test/storage/v1/object/public/../../rest/v1/members", false},
        {"https://backend.test/storage/v1/object/public/images/%2e%2e/%2e%2e/x", false},
        {"file:///etc/passwd", false},
        {"stadium_maps/m.png", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isOwnStorageAddress(QUrl(QString::fromLatin1(c.address)), backend), c.own) << c.address;
    }
    EXPECT_TRUE(isOwnStorageAddress(QUrl(QStringLiteral("http://127.0.0.1:5400/base/storage/v1/object/sign/images/m")),
                                    QUrl(QStringLiteral("http://127.0.0.1:5400/base/"))));
}

class StadiumCacheTest : public StadiumMapTest {};

TEST_F(StadiumCacheTest, AnImageWriteReplacesTheFileAndItsSourceAndDropsTheOlderLayout) {
    const QString scope = QStringLiteral("a/b c");
    EXPECT_TRUE(cache->mapFile(scope).endsWith(QStringLiteral("/a_b_c.img")));
    EXPECT_TRUE(cache->mapFile(QStringLiteral("Org-1_x")).endsWith(QStringLiteral("/Org-1_x.img")));
    prefs->setString(QStringLiteral("stadium_map_a/b c"), QStringLiteral("b2xk"));

    auto first = cache->cacheMapImage(scope, "one", QStringLiteral("stadium_maps/one.png"));
    auto second = cache->cacheMapImage(scope, "two");
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    QFile file(cache->mapFile(scope));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_a/b c")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_a/b c_source_path")));
    EXPECT_EQ(prefs->getInt(QStringLiteral("stadium_map_a/b c_timestamp")), clock.now().microsSinceEpoch() / 1000);
}

TEST_F(StadiumCacheTest, CoordinatesTurnStaleAfterADayAndUnreadableEntriesReadAsNothing) {
    const QString key = QStringLiteral("stadium_coordinates_org");
    const Json positions{{"p1", Json{{"x", 0.5}, {"y", 0.25}}}};
    const struct {
        const char *name;
        qint64 ageSeconds; // -1: no time stamp
        bool stale;
    } ages[] = {{"a day and a second", 86401, true}, {"just under a day", 86399, false}, {"no stamp", -1, true}};
    for (const auto &c : ages) {
        ASSERT_TRUE(cache->cacheCoordinates(QStringLiteral("org"), positions));
        if (c.ageSeconds < 0) {
            prefs->remove(key + QStringLiteral("_timestamp"));
        } else {
            prefs->setInt(key + QStringLiteral("_timestamp"),
                          clock.now().addSeconds(-c.ageSeconds).microsSinceEpoch() / 1000);
        }
        const CacheResult read = cache->getCachedCoordinates(QStringLiteral("org"));
        EXPECT_TRUE(read.exists) << c.name;
        EXPECT_EQ(read.isStale, c.stale) << c.name;
        EXPECT_EQ(read.data, positions) << c.name;
    }

    ASSERT_TRUE(cache->cacheCoordinates(QStringLiteral("org"), Json::object()));
    EXPECT_TRUE(cache->getCachedCoordinates(QStringLiteral("org")).exists);
    EXPECT_EQ(cache->getCachedCoordinates(QStringLiteral("org")).data, Json::object());
    for (const char *stored : {"not json", "[1, 2]", "{\"p1\": 3}"}) {
        prefs->setString(key, QString::fromLatin1(stored));
        EXPECT_FALSE(cache->getCachedCoordinates(QStringLiteral("org")).exists) << stored;
    }
    EXPECT_FALSE(cache->getCachedCoordinates(QStringLiteral("other")).exists);
}

} // namespace
} // namespace quorvel::test
