// Calibration decoding, the affine georeference, the refresh rule, the download address check and
// the device's map cache.
#include "stadium_maps/stadium_map_fixture.h"

#include "services/coordinator/sync_coordinator_adapters.h"
#include "services/repositories/stadium_map_georef.h"
#include "support/log_capture.h"

#include <QFile>

#include <cmath>

namespace quorvel::test {
namespace {

// Three points a little north-east of 52°N 13°E; the second offset turned from the first by an
// angle of the given sine.
QList<GeoCalibrationPoint> turnedBy(double sine) {
    // The first two points share latitude 52, so the first offset is 0.01 along the longitude
    // axis. The third offset has the same length, which makes the cross product of the two
    // offsets, divided by both lengths, exactly the sine. With 0.0011 the third point lies only
    // 0.000011 degrees north of the other two.
    const double radius = 0.01;
    return {{0.1, 0.1, 52.0, 13.0},
            {0.9, 0.1, 52.0, 13.0 + radius},
            {0.5, 0.9, 52.0 + radius * sine, 13.0 + radius * std::sqrt(1 - sine * sine)}};
}

// The first two rows bracket the limit: for offsets of 0.01 degrees, a sine of 0.0011 still maps
// and 0.0009 counts as one line. Repeated GPS places leave one offset, or the span between two
// points, at zero and are refused as well.
TEST(AffineGeoref, OnlyThreeGeographicallySpreadPointsGiveAMapping) {
    const struct {
        const char *name;
        QList<GeoCalibrationPoint> points;
        bool collinear;
    } cases[] = {
        {"sine 0.0011", turnedBy(0.0011), false},
        {"sine 0.0009", turnedBy(0.0009), true},
        {"spread", kGoodCalibration, false},
        {"along one meridian", {{0.1, 0.1, 52.0, 13.0}, {0.5, 0.5, 52.1, 13.0}, {0.9, 0.9, 52.3, 13.0}}, true},
        {"second repeats the first", {{0.1, 0.1, 52.0, 13.0}, {0.9, 0.1, 52.0, 13.0}, {0.5, 0.9, 52.1, 13.1}}, true},
        {"third repeats the first", {{0.1, 0.1, 52.0, 13.0}, {0.9, 0.1, 52.0, 13.1}, {0.5, 0.9, 52.0, 13.0}}, true},
        // Only the GPS side is tested: image positions on one line still map (degenerately).
        {"image positions on one line", kCollinearCalibration, false},
        {"two points", kGoodCalibration.mid(0, 2), true},
        {"four points", kGoodCalibration + kGoodCalibration.mid(0, 1), true},
        {"none", {}, true},
    };
    // The three entry points have to give the same verdict on every row, since one decides whether
    // a calibration is kept and another builds the mapping from it. Exactly three points are
    // required, so two, four and none are reported as collinear although four spread points do not
    // lie on a line.
    for (const auto &c : cases) {
        EXPECT_EQ(AffineGeoref::areCollinear(c.points), c.collinear) << c.name;
        EXPECT_EQ(AffineGeoref::fromCalibration(c.points).has_value(), !c.collinear) << c.name;
        EXPECT_EQ(calibrationHasAffineMapping(c.points), !c.collinear) << c.name;
    }
}

TEST(AffineGeoref, EachCalibrationPointProjectsOntoItsImagePosition) {
    // The hard case is turnedBy(0.0011): the cross product of its offsets is only 0.01 * 0.01 *
    // 0.0011 = 1.1e-7, so rounding weighs more there than with well spread points. The image
    // positions on one line belong here too, because a degenerate mapping must still hit its own
    // three points.
    for (const QList<GeoCalibrationPoint> &points : {kGoodCalibration, turnedBy(0.0011), kCollinearCalibration}) {
        const std::optional<AffineGeoref> georef = AffineGeoref::fromCalibration(points);
        ASSERT_TRUE(georef);
        // The first calibration point is the origin of the georeference and is stored unchanged,
        // hence the comparison without tolerance.
        EXPECT_EQ(georef->lat0, points[0].lat);
        EXPECT_EQ(georef->lng0, points[0].lng);
        // At the origin both offsets are zero and only the constant terms remain, so the result
        // must match to a few units in the last place. The other points pass through the solved
        // coefficients and get a tolerance of 1e-9.
        const MapProjection first = georef->project(points[0].lat, points[0].lng);
        EXPECT_DOUBLE_EQ(first.x, points[0].nx);
        EXPECT_DOUBLE_EQ(first.y, points[0].ny);
        for (const GeoCalibrationPoint &point : points) {
            const MapProjection projected = georef->project(point.lat, point.lng);
            EXPECT_NEAR(projected.x, point.nx, 1e-9);
            EXPECT_NEAR(projected.y, point.ny, 1e-9);
            EXPECT_TRUE(projected.onMap);
        }
    }
    // Longitude is not scaled by the latitude: half the longitude span is half the image width.
    const auto georef = AffineGeoref::fromCalibration(kGoodCalibration);
    ASSERT_TRUE(georef);
    EXPECT_NEAR(georef->project(52.5, 13.405).x, 0.5, 1e-9);
    EXPECT_NEAR(georef->project(52.495, 13.4).y, 0.5, 1e-9);
}

TEST(AffineGeoref, AProjectionIsOnTheMapWithinTwoPercentOutsideAndKeepsItsValues) {
    // At 0°N 0°E the image position is the longitude and minus the latitude, in exact arithmetic.
    const auto georef =
        AffineGeoref::fromCalibration({{0.0, 0.0, 0.0, 0.0}, {1.0, 0.0, 0.0, 1.0}, {0.0, 1.0, -1.0, 0.0}});
    ASSERT_TRUE(georef);
    // Both axes accept values from -0.02 to 1.02. Longitude 1.02 gives x 1.02 and is still on the
    // map, 1.0201 is not; latitude 0.0201 gives y -0.0201 and is off. A NaN compares false with
    // every number, so a check that only looks for values outside the range would let it pass; the
    // last row fixes it as off the map.
    const struct {
        double lat;
        double lng;
        bool onMap;
    } cases[] = {
        {-0.5, 1.02, true},     {-0.5, 1.0201, false}, {-0.5, -0.02, true},
        {-0.5, -0.0201, false}, {0.0201, 0.5, false},  {-1.02, 0.5, true},
        {-1.0201, 0.5, false},  {-0.5, 0.5, true},     {std::nan(""), 0.5, false},
    };
    for (const auto &c : cases) {
        const MapProjection projected = georef->project(c.lat, c.lng);
        EXPECT_EQ(projected.onMap, c.onMap) << c.lat << ", " << c.lng;
        // Off the map the values come back unclamped: longitude 1.0201 still yields x 1.0201. The
        // NaN row is left out because NaN equals nothing, not even itself, and the comparison
        // would fail.
        if (std::isfinite(c.lat)) {
            EXPECT_DOUBLE_EQ(projected.x, c.lng);
            EXPECT_DOUBLE_EQ(projected.y, -c.lat);
        }
    }
}

TEST(AffineGeoref, TheTransformJsonReadsBackAndTakesIntegersAsNumbers) {
    const auto georef = AffineGeoref::fromCalibration(kGoodCalibration);
    ASSERT_TRUE(georef);
    const Json written = georef->toJson();
    // The expected order is not alphabetical, so this also relies on Json keeping the order of
    // insertion. Reordering the writes in toJson would change the stored text and fail here.
    std::vector<std::string> keys;
    for (const auto &[key, value] : written.items()) {
        keys.push_back(key);
        // Each number must be written as a floating point value even when it is whole, so that the
        // type of a field does not depend on its value.
        EXPECT_TRUE(value.is_number_float()) << key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"lat0", "lng0", "a", "b", "c", "d", "e", "f"}));
    // Going through the dumped text shows that the doubles survive printing and parsing without
    // loss, since the result is compared for equality and not within a tolerance.
    EXPECT_EQ(AffineGeoref::fromJson(Json::parse(written.dump())), *georef);

    // A whole number in JSON parses as an integer, so decoding must accept integers where doubles
    // are meant. From the origin 52, 13 the place 51.5, 13.25 lies 0.25 east and 0.5 south, which
    // these coefficients turn into x 0.25 and y 0.5.
    const AffineGeoref integers = AffineGeoref::fromJson(
        Json{{"lat0", 52}, {"lng0", 13}, {"a", 1}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", -1}, {"f", 0}});
    EXPECT_EQ(integers.lat0, 52.0);
    EXPECT_DOUBLE_EQ(integers.project(51.5, 13.25).x, 0.25);
    EXPECT_DOUBLE_EQ(integers.project(51.5, 13.25).y, 0.5);
    Json missing = written;
    missing.erase("e");
    Json text = written;
    text["a"] = "1";
    // A missing key, a number as text, a list and null all end in the same exception type, so a
    // caller needs to handle just one.
    for (const Json &broken : {missing, text, Json::array(), Json()}) {
        EXPECT_THROW(AffineGeoref::fromJson(broken), JsonTypeError) << broken.dump();
    }

    const GeoCalibrationPoint point =
        GeoCalibrationPoint::fromJson(Json{{"nx", 0}, {"ny", 1}, {"lat", 52}, {"lng", 13.5}});
    EXPECT_EQ(point, (GeoCalibrationPoint{0.0, 1.0, 52.0, 13.5}));
    EXPECT_TRUE(point.toJson()["lat"].is_number_float());
    EXPECT_THROW(GeoCalibrationPoint::fromJson(Json{{"nx", 0}, {"ny", 1}, {"lat", 52}}), JsonTypeError);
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
        {"image positions on one line", calibrationJson(kCollinearCalibration), 3},
        {"GPS places on one line", calibrationJson(turnedBy(0.0009)), 0},
        {"two", calibrationJson(kGoodCalibration.mid(0, 2)), 0},
        {"missing key", missingKey, 0},
        {"number as text", textNumber, 0},
        {"element not an object", Json::array({1, 2, 3}), 0},
        {"not a list", Json::object(), 0},
        {"null", nullptr, 0},
    };
    // Decoding is all or nothing: one unusable element empties the whole list instead of
    // shortening it, so the result has three points or none. Bad input does not throw here, unlike
    // in GeoCalibrationPoint::fromJson, and three readable points on one GPS line are dropped as
    // well because they give no mapping.
    for (const auto &c : cases) {
        EXPECT_EQ(decodeStadiumCalibration(c.value).size(), c.points) << c.name;
    }

    const Json row{{"map_image_path", "a.png"},
                   {"calibration_image_path", "a.png"},
                   {"calibration", calibrationJson(kGoodCalibration)}};
    // A calibration holds only for the image it was made on. Once the row names another map image,
    // the old points would place positions wrongly, so differing paths give an empty result.
    Json older = row;
    older["calibration_image_path"] = "old.png";
    // Both paths are empty and therefore equal, which shows that comparing them is not enough:
    // without a map image the calibration has to be dropped too.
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
    // The rows after the first each spoil one property of the complete map and expect a refresh.
    // The last two combine an entirely empty map with no network or with offline mode: these two
    // conditions win over every reason to ask. Two and four points are treated alike, since only
    // three make a mapping, and an image name of blanks counts as none.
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
    // The accepted rows share the backend's scheme, host and port and point at storage objects,
    // signed or public. The spelling of the host and an explicit 443 make no difference for https,
    // while another port, plain http, a user name in the address or a path outside storage does.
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
    // The two addresses with parent steps begin with the accepted storage path, so a plain prefix
    // comparison would take them. They must be refused both as written dots and as %2e%2e.
    for (const auto &c : cases) {
        EXPECT_EQ(isOwnStorageAddress(QUrl(QString::fromLatin1(c.address)), backend), c.own) << c.address;
    }
    // A backend may itself use http, a port and a base path ending in a slash. The storage path is
    // then expected below /base, and the trailing slash must not spoil the comparison.
    EXPECT_TRUE(isOwnStorageAddress(QUrl(QStringLiteral("http://127.0.0.1:5400/base/storage/v1/object/sign/images/m")),
                                    QUrl(QStringLiteral("http://127.0.0.1:5400/base/"))));
}

// Adds nothing to the fixture but a suite name of its own; cache, prefs, timed and clock come from
// StadiumMapTest.
class StadiumCacheTest : public StadiumMapTest {};

TEST_F(StadiumCacheTest, AnImageWriteReplacesTheFileAndItsSourceAndDropsTheOlderLayout) {
    // For the file name, the slash and the blank become underscores, while letters, digits, the
    // hyphen and the underscore stay. The preference keys below keep the scope exactly as given,
    // so file and keys of one scope are spelled differently.
    const QString scope = QStringLiteral("a/b c");
    EXPECT_TRUE(cache->mapFile(scope).endsWith(QStringLiteral("/a_b_c.img")));
    EXPECT_TRUE(cache->mapFile(QStringLiteral("Org-1_x")).endsWith(QStringLiteral("/Org-1_x.img")));
    prefs->setString(QStringLiteral("stadium_map_a/b c"), QStringLiteral("b2xk"));

    // Both writes are started before either is awaited, because a QCoro task runs from the moment
    // it is created. Writes to one scope must take effect in the order they were asked for, so
    // "two" has to be what remains.
    auto first = cache->cacheMapImage(scope, "one", QStringLiteral("stadium_maps/one.png"));
    auto second = cache->cacheMapImage(scope, "two");
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    QFile file(cache->mapFile(scope));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_a/b c")));
    // The second write came without a source, so the path stored by the first has to go. If it
    // stayed, a read bound to one.png would return the bytes of "two".
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_a/b c_source_path")));
    // Stamps are kept in milliseconds while the clock counts microseconds, hence the division by
    // 1000 here and wherever a test sets an age by hand.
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
    // Each turn writes a fresh entry and then changes or removes its stamp, so the age comes from
    // the stored value and the clock stands still. A day has 86400 seconds, which puts 86399 just
    // inside the limit and 86401 just outside.
    for (const auto &c : ages) {
        ASSERT_TRUE(cache->cacheCoordinates(QStringLiteral("org"), positions));
        if (c.ageSeconds < 0) {
            prefs->remove(key + QStringLiteral("_timestamp"));
        } else {
            prefs->setInt(key + QStringLiteral("_timestamp"),
                          clock.now().addSeconds(-c.ageSeconds).microsSinceEpoch() / 1000);
        }
        const CacheResult read = cache->getCachedCoordinates(QStringLiteral("org"));
        // Age does not hide the entry: the positions are returned either way and isStale only
        // tells the caller to look for newer ones. Without a stamp the age is unknown and counts
        // as stale.
        EXPECT_TRUE(read.exists) << c.name;
        EXPECT_EQ(read.isStale, c.stale) << c.name;
        EXPECT_EQ(read.data, positions) << c.name;
    }

    // An empty object is a valid answer, a map without positions, and must stay distinguishable
    // from having nothing cached.
    ASSERT_TRUE(cache->cacheCoordinates(QStringLiteral("org"), Json::object()));
    EXPECT_TRUE(cache->getCachedCoordinates(QStringLiteral("org")).exists);
    EXPECT_EQ(cache->getCachedCoordinates(QStringLiteral("org")).data, Json::object());
    // The stamp of the write above is still fresh, so these entries are turned down for their
    // content alone: text that does not parse, a list, and a position that is not an object.
    for (const char *stored : {"not json", "[1, 2]", "{\"p1\": 3}"}) {
        prefs->setString(key, QString::fromLatin1(stored));
        EXPECT_FALSE(cache->getCachedCoordinates(QStringLiteral("org")).exists) << stored;
    }
    EXPECT_FALSE(cache->getCachedCoordinates(QStringLiteral("other")).exists);
}

TEST_F(StadiumCacheTest, TheMapAddressHoldsForSevenDaysToTheMillisecondAndKeepsNoToken) {
    const QString key = QStringLiteral("stadium_map_url_org");
    const qint64 now = clock.now().microsSinceEpoch() / 1000;
    const qint64 sevenDays = 7LL * 24 * 3600 * 1000;
    // The limit itself is still valid: an age of 604800000 ms finds the address, 604800001 does
    // not. In contrast to the coordinates, an address that is too old or has no stamp is not
    // returned at all.
    const struct {
        const char *name;
        std::optional<qint64> writtenMillisAgo; // none: no time stamp
        bool found;
    } cases[] = {
        {"just written", 0, true},
        {"exactly seven days", sevenDays, true},
        {"seven days and a millisecond", sevenDays + 1, false},
        {"no time stamp", std::nullopt, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(cache->cacheMapUrl(QStringLiteral("org"), QStringLiteral("https://backend.test/m.png")));
        if (c.writtenMillisAgo) {
            prefs->setInt(key + QStringLiteral("_timestamp"), now - *c.writtenMillisAgo);
        } else {
            prefs->remove(key + QStringLiteral("_timestamp"));
        }
        EXPECT_EQ(cache->getCachedMapUrl(QStringLiteral("org")).has_value(), c.found) << c.name;
    }
    // The query is cut off before storing, so the token never reaches the preferences. The check
    // on the raw value below is needed because a read that merely strips the query would look the
    // same.
    ASSERT_TRUE(
        cache->cacheMapUrl(QStringLiteral("org"),
                           QStringLiteral("https://backend.test/storage/v1/object/sign/images/m.png?token=secret")));
    EXPECT_EQ(cache->getCachedMapUrl(QStringLiteral("org")),
              QStringLiteral("https://backend.test/storage/v1/object/sign/images/m.png"));
    EXPECT_FALSE(prefs->getString(key)->contains(QLatin1String("secret")));
    // The stamp is still fresh here, so it is the value itself that is refused: 42 is no usable
    // address.
    prefs->setString(key, QStringLiteral("42"));
    EXPECT_FALSE(cache->getCachedMapUrl(QStringLiteral("org")));
    EXPECT_FALSE(cache->getCachedMapUrl(QStringLiteral("other")));
}

TEST_F(StadiumCacheTest, AnImageInTheOlderLayoutMovesIntoTheFileOnItsFirstRead) {
    const QString scope = QStringLiteral("org_away_G1");
    const QString key = QStringLiteral("stadium_map_org_away_G1");
    // In the older layout the image sits as Base64 text under the key itself. The stamp and source
    // keys have the same names in both layouts, so moving the image only has to replace this one
    // value with the file.
    prefs->setString(key, QString::fromLatin1(QByteArray("older image").toBase64()));
    prefs->setInt(key + QStringLiteral("_timestamp"), 1234);
    prefs->setString(key + QStringLiteral("_source_path"), QStringLiteral("stadium_maps/org/a.png"));

    const std::optional<CachedImage> first = runTask(cache->getCachedMapImage(scope));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, "older image");
    EXPECT_FALSE(prefs->contains(key));
    // The odd stamp 1234 shows that the move keeps the age of the image. A new stamp would make an
    // old map look freshly fetched.
    EXPECT_EQ(prefs->getInt(key + QStringLiteral("_timestamp")), 1234);
    EXPECT_EQ(prefs->getString(key + QStringLiteral("_source_path")), QStringLiteral("stadium_maps/org/a.png"));
    QFile file(cache->mapFile(scope));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "older image");
    file.close();

    // The second read takes the file, even when an older-layout value turns up again.
    prefs->setString(key, QString::fromLatin1(QByteArray("other").toBase64()));
    EXPECT_EQ(runTask(cache->getCachedMapImage(scope))->bytes, "older image");

    // A value that is not Base64 reads as nothing and is left alone.
    ASSERT_TRUE(file.remove());
    prefs->setString(key, QStringLiteral("not base64 !"));
    // Capturing starts only now, so the message cannot come from one of the reads above.
    LogCapture log;
    EXPECT_FALSE(runTask(cache->getCachedMapImage(scope)));
    EXPECT_TRUE(log.contains(QStringLiteral("[StadiumCache] Error retrieving cached map: ")));
    EXPECT_TRUE(prefs->contains(key));
    prefs->remove(key);
    // Neither file nor older value is left, though stamp and source still are; these alone must
    // not produce an image.
    EXPECT_FALSE(runTask(cache->getCachedMapImage(scope)));
}

TEST_F(StadiumCacheTest, AnImageReadNeedsTheRequiredSourceAndAgeOnlyNamesItStale) {
    const QString scope = QStringLiteral("org");
    ASSERT_TRUE(runTask(cache->cacheMapImage(scope, "map", std::nullopt)));
    const QString source = QStringLiteral("stadium_maps/org/map_5.png");
    // Without a stored source a source-bound read finds nothing, though the file is there.
    EXPECT_FALSE(runTask(cache->getCachedMapImage(scope, StadiumCacheService::kMapImageValidity, source)));
    EXPECT_EQ(runTask(cache->getCachedMapImage(scope))->bytes, "map");

    // Same bytes, now with a source. A bound read needs an exact match, so when the map's path
    // changes the cached image is missed instead of being shown for the wrong map.
    ASSERT_TRUE(runTask(cache->cacheMapImage(scope, "map", source)));
    EXPECT_EQ(runTask(cache->getCachedMapImage(scope, StadiumCacheService::kMapImageValidity, source))->bytes, "map");
    EXPECT_FALSE(runTask(
        cache->getCachedMapImage(scope, StadiumCacheService::kMapImageValidity, QStringLiteral("stadium_maps/x.png"))));

    const std::chrono::milliseconds tenYears = std::chrono::seconds(315360000);
    // The rows place the default validity between one day and less than thirty. The validity
    // passed by the caller decides: the same thirty-day-old image is stale under the default and
    // not under ten years.
    const struct {
        const char *name;
        qint64 ageSeconds;
        std::chrono::milliseconds validity;
        const char *stale;
    } ages[] = {
        {"thirty days, default validity", 30 * 86400, StadiumCacheService::kMapImageValidity, "stale: true"},
        {"thirty days, ten years' validity", 30 * 86400, tenYears, "stale: false"},
        {"a day", 86400, StadiumCacheService::kMapImageValidity, "stale: false"},
    };
    // The verdict on age is read from the log line, whose 3 bytes are the length of "map"; the
    // image is returned in all three cases. The capture lives inside the loop so that a line from
    // an earlier row cannot satisfy the check.
    for (const auto &c : ages) {
        prefs->setInt(QStringLiteral("stadium_map_org_timestamp"),
                      clock.now().addSeconds(-c.ageSeconds).microsSinceEpoch() / 1000);
        LogCapture log;
        const std::optional<CachedImage> read = runTask(cache->getCachedMapImage(scope, c.validity, source));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->bytes, "map") << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("[StadiumCache] Retrieved cached map for org org (3 bytes, ") +
                                 QLatin1String(c.stale) + QLatin1Char(')')))
            << c.name;
    }
}

TEST_F(StadiumCacheTest, ClearingAScopeLeavesNothingToReadAndOtherScopesUntouched) {
    // The first scope is a prefix of the second, so clearing by key prefix would wrongly take the
    // away map along.
    for (const QString &scope : {QStringLiteral("org"), QStringLiteral("org_away_G1")}) {
        ASSERT_TRUE(runTask(cache->cacheMapImage(scope, "map", QStringLiteral("stadium_maps/m.png"))));
        ASSERT_TRUE(cache->cacheMapUrl(scope, QStringLiteral("https://backend.test/m.png")));
        ASSERT_TRUE(cache->cacheCoordinates(scope, Json{{"p1", Json{{"x", 0.5}, {"y", 0.5}}}}));
        timed->setData(QStringLiteral("stadium_positions_") + scope, Json::array());
    }
    prefs->setString(QStringLiteral("stadium_map_org"), QStringLiteral("b2xk"));
    // A clear asked for after a write of the same scope runs after it.
    auto writing = cache->cacheMapImage(QStringLiteral("org"), "newer");
    auto clearing = cache->clearStadiumCache(QStringLiteral("org"));
    EXPECT_TRUE(runTask(std::move(writing)));
    runTask(std::move(clearing));

    EXPECT_FALSE(runTask(cache->getCachedMapImage(QStringLiteral("org"))));
    EXPECT_FALSE(cache->getCachedMapUrl(QStringLiteral("org")));
    EXPECT_FALSE(cache->getCachedCoordinates(QStringLiteral("org")).exists);
    EXPECT_FALSE(QFile::exists(cache->mapFile(QStringLiteral("org"))));
    // The reads above find nothing as soon as a file or a stamp is missing, so each key is checked
    // on its own. That includes the older image value and the positions written through timed.
    for (const char *key :
         {"stadium_map_org", "stadium_map_org_timestamp", "stadium_map_org_source_path", "stadium_map_url_org",
          "stadium_map_url_org_timestamp", "stadium_positions_org", "stadium_positions_org_timestamp",
          "stadium_coordinates_org", "stadium_coordinates_org_timestamp"}) {
        EXPECT_FALSE(prefs->contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(runTask(cache->getCachedMapImage(QStringLiteral("org_away_G1")))->bytes, "map");
    EXPECT_TRUE(cache->getCachedMapUrl(QStringLiteral("org_away_G1")));
    EXPECT_TRUE(cache->getCachedCoordinates(QStringLiteral("org_away_G1")).exists);

    // Clearing a scope that holds nothing must finish without an error.
    runTask(cache->clearStadiumCache(QStringLiteral("never cached")));
}

TEST_F(StadiumCacheTest, AnOrganisationLeavingTheDeviceTakesItsHomeAndAwayMapsAlong) {
    const QString org = QStringLiteral("5f0c2f4e-1111-4a5b-9c3d-000000000001");
    const QString other = QStringLiteral("5f0c2f4e-1111-4a5b-9c3d-000000000002");
    const QString away = StadiumCacheService::awayScope(org, QStringLiteral("g1"));
    // Each scope is stored through a different kind of entry, image, address or coordinates, so
    // listing the scopes has to look at all of them.
    ASSERT_TRUE(runTask(cache->cacheMapImage(org, "home", QStringLiteral("stadium_maps/h.png"))));
    ASSERT_TRUE(cache->cacheMapUrl(away, QStringLiteral("https://backend.test/a.png")));
    ASSERT_TRUE(cache->cacheCoordinates(StadiumCacheService::awayScope(org, QStringLiteral("g2")), Json::object()));
    ASSERT_TRUE(runTask(cache->cacheMapImage(other, "other")));
    // An image whose keys were lost still belongs to its scope.
    ASSERT_TRUE(runTask(cache->cacheMapImage(StadiumCacheService::awayScope(org, QStringLiteral("g3")), "away")));
    // Written without a source, this image leaves only its file once the stamp is gone. The scope
    // must then be recovered from the file name, which works because the file name keeps these
    // characters unchanged.
    prefs->remove(QStringLiteral("stadium_map_") + StadiumCacheService::awayScope(org, QStringLiteral("g3")) +
                  QStringLiteral("_timestamp"));

    // The order of the scopes is not promised, so the list is sorted before it is compared with
    // the sorted expectation.
    QStringList scopes = cache->organizationScopes(org);
    scopes.sort();
    EXPECT_EQ(scopes, (QStringList{org, away, StadiumCacheService::awayScope(org, QStringLiteral("g2")),
                                   StadiumCacheService::awayScope(org, QStringLiteral("g3"))}));

    // Two collaborators are null, so clearing the maps must get by with the preferences and the
    // stadium cache.
    OrganizationDeviceCacheCleanup cleanup(*prefs, nullptr, nullptr, cache.get());
    runTask(cleanup.clearStadiumMaps(org));
    EXPECT_TRUE(cache->organizationScopes(org).isEmpty());
    EXPECT_FALSE(runTask(cache->getCachedMapImage(org)));
    EXPECT_FALSE(cache->getCachedMapUrl(away));
    EXPECT_FALSE(QFile::exists(cache->mapFile(StadiumCacheService::awayScope(org, QStringLiteral("g3")))));
    EXPECT_EQ(runTask(cache->getCachedMapImage(other))->bytes, "other");
}

} // namespace
} // namespace quorvel::test
