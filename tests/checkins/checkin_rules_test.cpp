// The rules of the check-ins screen: status entries from check-in rows and the newest log row,
// the positions of the game's side, the tab set by rights, map hits and the nearest position,
// ages and their words, and how a log row names its source and time.

#include "screens/checkins/checkin_rules.h"

#include "support/local_zone.h"
#include "support/sample_records.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::checkins;

namespace {

// Builds a position with just the fields these rules read. An empty name falls back to the id, so
// tests that don't care about names can leave it out, while a name of one blank is not empty and
// stays as given; the legend test depends on that. The default tag "both" keeps a position on
// either side of the game.
StadiumLocation checkinsPosition(const QString &id, const QString &tag = QStringLiteral("both"),
                                 const QString &name = QString()) {
    StadiumLocation p;
    p.id = id;
    p.name = name.isEmpty() ? id : name;
    p.positionTag = tag;
    return p;
}

// Rows as the local copy holds them, read as the repository reads them.
template <typename Record> std::vector<Record> checkinsRecords(std::initializer_list<Json> rows) {
    // Going through fromJson means a key left out of a test row is handled by the record's own
    // parsing, and the rows keep the order they are written in.
    std::vector<Record> records;
    for (const Json &row : rows) {
        records.push_back(Record::fromJson(row));
    }
    return records;
}

// Each of the five positions stands for one mix of check-in row and log rows, from both (a) to
// neither (d). The map is built once, and the table below is then checked against it.
TEST(CheckinStatusTest, EntriesFollowTheRowAndTheNewestLogRow) {
    const std::vector<StadiumLocation> positions = {checkinsPosition("a"), checkinsPosition("b"), checkinsPosition("c"),
                                                    checkinsPosition("d"), checkinsPosition("e")};
    const std::vector<PositionCheckin> checkins = checkinsRecords<PositionCheckin>({
        // a: the row says out although its newest log row is a check-in; the row wins.
        {{"id", "ca"}, {"position_id", "a"}, {"checked_in", false}, {"sync_revision", 3}},
        // e: a row that says in, without any log row.
        {{"id", "ce"}, {"position_id", "e"}, {"checked_in", true}},
        {{"id", "skipped"}, {"position_id", ""}, {"checked_in", true}},
    });
    const std::vector<PositionCheckinLog> logs = checkinsRecords<PositionCheckinLog>({
        {{"position_id", "a"},
         {"checked_in", true},
         {"event_type", "check_in"},
         {"occurred_at", "2026-05-01T14:05:00Z"}},
        // b: the later check-out counts, whichever order the store returns the rows in.
        {{"position_id", "b"},
         {"checked_in", false},
         {"event_type", "check_out"},
         {"occurred_at", "2026-05-01T14:20:00Z"}},
        {{"position_id", "b"},
         {"checked_in", true},
         {"event_type", "check_in"},
         {"occurred_at", "2026-05-01T14:05:00Z"}},
        // c: no row; "check_out" with "checked_in" true still reads as a check-in.
        {{"position_id", "c"},
         {"checked_in", true},
         {"event_type", "check_out"},
         {"occurred_at", "2026-05-01T13:00:00Z"}},
    });
    const StatusMap statuses = buildStatusMap(positions, checkins, logs);
    // Position d counts here although it has neither row nor log: its key is present with an empty
    // entry. The row with the empty position_id must not add a sixth key.
    ASSERT_EQ(statuses.size(), 5);

    // A lastWasCheckIn of nullopt means that the entry, if there is one, must carry no last event
    // at all; lastAt is not looked at in that case. For a, checkedIn is false while lastWasCheckIn
    // is true, because the state comes from the row and the last event from the log.
    const struct {
        const char *id;
        bool hasEntry;
        bool checkedIn;
        std::optional<bool> lastWasCheckIn;
        const char *lastAt;
    } cases[] = {
        {"a", true, false, true, "2026-05-01T14:05:00Z"},
        {"b", true, false, false, "2026-05-01T14:20:00Z"},
        {"c", true, true, true, "2026-05-01T13:00:00Z"},
        {"d", false, false, std::nullopt, ""},
        {"e", true, true, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const StatusEntry entry = statuses.value(QString::fromLatin1(c.id));
        EXPECT_EQ(entry.has_value(), c.hasEntry);
        EXPECT_EQ(entryCheckedIn(entry), c.checkedIn);
        if (c.lastWasCheckIn) {
            // The entry and its time are both optional and are dereferenced next, so this has to
            // be an ASSERT. It ends the whole test, not just this case.
            ASSERT_TRUE(entry && entry->lastEventAt);
            EXPECT_EQ(entry->lastEventCheckedIn, c.lastWasCheckIn);
            EXPECT_EQ(*entry->lastEventAt, QString::fromLatin1(c.lastAt));
        } else if (entry) {
            EXPECT_FALSE(entry->lastEventAt);
            EXPECT_FALSE(entry->lastEventCheckedIn);
        }
    }
    // The row travels in the entry.
    ASSERT_TRUE(statuses.value("a")->checkin);
    EXPECT_EQ(statuses.value("a")->checkin->syncRevision, 3);
    // No positions, nothing read into the map.
    EXPECT_TRUE(buildStatusMap({}, checkins, logs).isEmpty());
}

TEST(CheckinStatusTest, EachSideSeesItsPositionsAndPointsNeedBothCoordinates) {
    const std::vector<StadiumLocation> positions = {checkinsPosition("home", "home"), checkinsPosition("away", "away"),
                                                    checkinsPosition("both", "both"), checkinsPosition("none", "")};
    // The home game leaves ownTeamSide at its default, so this also pins that an unset side is
    // treated as home.
    Game home;
    Game away;
    away.ownTeamSide = QStringLiteral("away");
    const auto ids = [](const std::vector<StadiumLocation> &list) {
        QStringList out;
        for (const auto &p : list) {
            out << p.id;
        }
        return out;
    };
    // A position with an empty tag belongs to both sides, just like "both", and the filter keeps
    // the input order.
    EXPECT_EQ(ids(positionsOfSide(positions, home)), (QStringList{"home", "both", "none"}));
    EXPECT_EQ(ids(positionsOfSide(positions, away)), (QStringList{"away", "both", "none"}));

    // p2 has no y and p4 is not an object, so both are dropped without spoiling the others. p3
    // shows that whole numbers are read as coordinates and that the edge values 0 and 1 are valid.
    const QHash<QString, QPointF> points = pointsFromCoordinates(
        Json{{"p1", {{"x", 0.25}, {"y", 0.5}}}, {"p2", {{"x", 0.1}}}, {"p3", {{"x", 1}, {"y", 0}}}, {"p4", "bad"}});
    EXPECT_EQ(points.size(), 2);
    EXPECT_EQ(points.value("p1"), QPointF(0.25, 0.5));
    EXPECT_EQ(points.value("p3"), QPointF(1, 0));
}

TEST(CheckinRightsTest, RightsGiveTheTabSet) {
    using T = StadiumTab;
    // Member rights come as keys and guest rights as a separate optional set. The map tab opens by
    // either the stadium or the live view right, the list needs a stadium right, and the location
    // tab needs the share right. mapFirst only changes the order: the view right alone gives map,
    // list instead of list, map.
    const struct {
        const char *name;
        QStringList keys;
        std::optional<GuestPermissions> guest;
        bool mapFirst;
        QList<StadiumTab> tabs;
    } cases[] = {
        {"steward",
         {"gameday_stadium_editor", "gameday_location_share", "gameday_location_view"},
         {},
         false,
         {T::list, T::map, T::location}},
        {"map first", {"gameday_stadium_view"}, {}, true, {T::map, T::list}},
        {"live view only", {"gameday_location_view"}, {}, false, {T::map}},
        {"share only", {"gameday_location_share"}, {}, false, {T::location}},
        {"guest stadium_edit", {}, GuestPermissions{{"stadium_edit", true}}, false, {T::list, T::map}},
        {"guest switched off", {}, GuestPermissions{{"stadium_view", false}}, false, {}},
        {"no rights", {}, {}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeTabs(computeCheckinRights(c.keys, c.guest), c.mapFirst), c.tabs);
    }
    // The guest's "stadium_edit" sees, checks in and clears, but has no stadium settings.
    const CheckinRights guest = computeCheckinRights({}, GuestPermissions{{"stadium_edit", true}});
    // The tabs can't tell these rights apart, so the flags are checked directly.
    EXPECT_TRUE(guest.canViewStadium);
    EXPECT_TRUE(guest.canEditCheckins);
    EXPECT_TRUE(guest.canClearLogs);
    EXPECT_FALSE(guest.canManageStadium);
    // Viewing alone writes nothing.
    const CheckinRights viewer = computeCheckinRights({"gameday_stadium_view"}, std::nullopt);
    EXPECT_FALSE(viewer.canEditCheckins);
    EXPECT_FALSE(viewer.canClearLogs);
}

TEST(CheckinRightsTest, TheLocationTabIsPreselectedOnlyAtTheFirstChange) {
    using T = StadiumTab;
    const QList<StadiumTab> all{T::list, T::map, T::location};
    // With both flags set, index 0 moves to 2, the place of the location tab; with the first flag
    // off the current index stays.
    EXPECT_EQ(nextTabIndex(all, 0, true, true), 2);
    EXPECT_EQ(nextTabIndex(all, 0, false, true), 0);
    // Without a location tab there is nothing to preselect, so the current index 1 stays even with
    // both flags set.
    EXPECT_EQ(nextTabIndex({T::list, T::map}, 1, true, true), 1);
    // Index 2 no longer exists in a list of one tab and has to come back into range.
    EXPECT_EQ(nextTabIndex({T::map}, 2, false, false), 0);
}

TEST(CheckinMapTest, HitRadiiAndTheNearestPosition) {
    const std::vector<StadiumLocation> positions = {checkinsPosition("p"), checkinsPosition("q")};
    const QHash<QString, QPointF> points{{"p", QPointF(0.1, 0.1)}, {"q", QPointF(0.5, 0.5)}};
    MemberLiveLocation live;
    live.id = QStringLiteral("l");
    // The live marker lies exactly on q, so one tap can hit both, and the distance alone decides
    // which of them remains.
    const QList<std::pair<MemberLiveLocation, std::optional<QPointF>>> lives{{live, QPointF(0.5, 0.5)}};
    // The input holds pointers to the containers above, so they must outlive every hitsAt call
    // made with it.
    HitInput input{&positions, &points, &lives, true, true};
    const QSizeF area(1000, 1000);
    // On the 1000 by 1000 area, q and the marker are at pixel (500, 500), and dx is the distance
    // from them in pixels. The position drops out between 25 and 27 and the live marker between 29
    // and 31, so the marker has the larger radius. p, at (100, 100), is far out of reach in every
    // case.
    const struct {
        double dx;
        int hits;
        const char *first;
    } cases[] = {
        {25, 2, "q"}, // both, positions first
        {27, 1, "l"}, // only the live marker
        {29, 1, "l"},
        {31, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx);
        const QList<MapHit> hits = hitsAt(input, QPointF(500 + c.dx, 500), area);
        ASSERT_EQ(hits.size(), c.hits);
        if (c.hits > 0) {
            const QString first = hits.first().position ? hits.first().position->id : hits.first().live->id;
            EXPECT_EQ(first, QString::fromLatin1(c.first));
        }
    }
    // Without the rights nothing of that kind is hit.
    input.withLive = false;
    // At 29 pixels the marker was the only hit, so switching it off leaves none.
    EXPECT_TRUE(hitsAt(input, QPointF(529, 500), area).isEmpty());

    // The distance here is in fractions of the map, not pixels: 0.079 from q is still near enough,
    // 0.081 is not.
    EXPECT_EQ(nearestPosition(positions, points, QPointF(0.5, 0.579))->id, QStringLiteral("q"));
    EXPECT_FALSE(nearestPosition(positions, points, QPointF(0.5, 0.581)).has_value());
    // Both at 0.1: too far; on a tie the earlier position stays.
    const QHash<QString, QPointF> twins{{"p", QPointF(0.4, 0.5)}, {"q", QPointF(0.6, 0.5)}};
    EXPECT_FALSE(nearestPosition(positions, twins, QPointF(0.5, 0.5)).has_value());
    const QHash<QString, QPointF> near{{"p", QPointF(0.46, 0.5)}, {"q", QPointF(0.54, 0.5)}};
    EXPECT_EQ(nearestPosition(positions, near, QPointF(0.5, 0.5))->id, QStringLiteral("p"));
}

TEST(CheckinMapTest, AgesInBothLanguagesAndTheirColours) {
    const Timestamp now = Timestamp::parse(u"2026-05-01T12:00:00Z");
    EXPECT_EQ(ageSeconds(now.addMillis(3000), now), 0); // a time in the future
    // Milliseconds are cut off, not rounded: 59999 ms is 59 seconds, not 60.
    EXPECT_EQ(ageSeconds(now.addMillis(-59999), now), 59);
    // The values sit on both sides of each change of unit. Minutes are cut off as well: 3599
    // seconds is 59 minutes, and only 3600 becomes an hour.
    const struct {
        int seconds;
        const char *de;
        const char *en;
    } cases[] = {
        {1, "Gerade eben", "Just now"},      {59, "vor 59 Sek.", "59s ago"},  {60, "vor 1 Min.", "1 min ago"},
        {3599, "vor 59 Min.", "59 min ago"}, {3600, "vor 1 Std.", "1 h ago"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(relativeAge(c.seconds, QStringLiteral("de")), QString::fromUtf8(c.de));
        EXPECT_EQ(relativeAge(c.seconds, QStringLiteral("en")), QString::fromUtf8(c.en));
    }
    // The upper bounds belong to the fresher colour: 15 is still green, 16 to 300 is blue, and 301
    // turns red.
    EXPECT_EQ(freshnessColor(15), QColor(0x2E, 0x7D, 0x32));
    EXPECT_EQ(freshnessColor(16), QColor(0x12, 0x67, 0xD7));
    EXPECT_EQ(freshnessColor(300), QColor(0x12, 0x67, 0xD7));
    EXPECT_EQ(freshnessColor(301), QColor(0xC6, 0x28, 0x28));
}

TEST(CheckinLogTest, SourcesTimesNamesAndTheLegendOrder) {
    // A position_number marks a row as coming from the website even when its source is not a known
    // one. A null source and a missing one both read as unknown.
    const struct {
        Json row;
        LogSource source;
    } cases[] = {
        {{{"source", "website_qr"}}, LogSource::website},
        {{{"source", "anything"}, {"position_number", "12"}}, LogSource::website},
        {{{"source", "mobile_app"}}, LogSource::app},
        {{{"source", "quorvel_desktop"}}, LogSource::app},
        {{{"source", nullptr}}, LogSource::unknown},
        {Json::object(), LogSource::unknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(logSource(PositionCheckinLog::fromJson(c.row)), c.source) << c.row.dump();
    }

    // The expected times are local ones: 12:07 UTC is 14:07 in Berlin in May. Without a fixed zone
    // the result would depend on the machine running the test.
    test::LocalZone zone("Europe/Berlin");
    EXPECT_EQ(formatLogDateTime(QString()), QStringLiteral("-"));
    // Text that can't be read as a time is shown unchanged, so only an empty value becomes a dash.
    EXPECT_EQ(formatLogDateTime(QStringLiteral("kein Datum")), QStringLiteral("kein Datum"));
    EXPECT_EQ(formatLogDateTime(QStringLiteral("2026-05-01T12:07:00Z")), QStringLiteral("01.05.2026 • 14:07"));
    EXPECT_EQ(formatClock(QStringLiteral("2026-05-01T12:07:00Z")), QStringLiteral("14:07"));

    const Member named = test::namedMember(QStringLiteral("m1"), QStringLiteral("Sam"), QStringLiteral("Steward"));
    // This member has a number but no name, and must still get a label in the map.
    Member numbered;
    numbered.id = QStringLiteral("m2");
    numbered.memberNumber = QStringLiteral("999");
    const QHash<QString, QString> names = memberNames({named, numbered});
    EXPECT_EQ(names.value("m1"), QStringLiteral("Sam Steward"));
    EXPECT_EQ(names.value("m2"), QStringLiteral("[PK]"));

    // The blank name goes last, although a blank would sort before letters in a plain text
    // comparison. The input is in reverse of the expected order, so an unsorted result fails.
    const auto sorted =
        sortedLegendPositions({checkinsPosition("1", "both", " "), checkinsPosition("2", "both", "beta"),
                               checkinsPosition("3", "both", "Alpha")});
    EXPECT_EQ(sorted[0].id, QStringLiteral("3"));
    EXPECT_EQ(sorted[1].id, QStringLiteral("2"));
    EXPECT_EQ(sorted[2].id, QStringLiteral("1"));

    Game game;
    // Date and time each have their own placeholder, so a game with neither still gives a complete
    // line.
    EXPECT_EQ(headerSubtitle(game), QStringLiteral("- • --:--"));
    game.gameDate = Timestamp::parse(u"2026-12-19T00:00:00");
    game.gameTime = QStringLiteral("14:00:00");
    // The stored time carries seconds, which the header leaves out.
    EXPECT_EQ(headerSubtitle(game), QStringLiteral("19.12.2026 • 14:00"));
}

} // namespace
