// Competitions, seasons, stadium positions, check-ins and dismissals written offline: the
// check-in toggle's state and revisions, the season batch, and the orders the watches give.
#include "repository_fixture.h"

#include "services/repositories/offline_catalogue_repositories.h"

#include <map>

namespace quorvel::test {
namespace {

class CatalogueRepositoriesTest : public RepositoryTest {
protected:
    static Game game() { return homeAgainstGuest(); }
    // Sets the id, organization and name only. Tests below rely on the rest staying unset, as with
    // the position number that a toggle then writes as null.
    StadiumLocation position(const QString &id) {
        StadiumLocation location;
        location.id = id;
        location.organizationId = "o";
        location.name = "Block " + id;
        return location;
    }
    // Waits for the watch to deliver and returns the list it gave. The outcome of the polling is
    // not checked, so a watch that never delivers looks like an empty list; callers therefore
    // compare with lists or sizes that are not empty.
    template <typename T> std::vector<T> firstOf(WatchStream<std::vector<T>> watch) {
        std::optional<std::vector<T>> first;
        watch.listen([&](const std::vector<T> &list) { first = list; });
        pollUntil([&] { return first.has_value(); });
        return first.value_or(std::vector<T>{});
    }
};

// The second toggle has to find the row the first one wrote and turn it round, rather than add
// another. The row holds only the latest state, while the log keeps one entry for each toggle.
TEST_F(CatalogueRepositoriesTest, TogglingTwiceChecksInAndOutOnOneRowWithRisingRevisions) {
    OfflinePositionCheckinRepository checkins(context);
    EXPECT_TRUE(runTask(checkins.toggle("M", game(), position("P"))));
    clock.advance(std::chrono::seconds(60));
    EXPECT_FALSE(runTask(checkins.toggle("M", game(), position("P"))));

    const std::vector<PositionCheckin> rows = runTask(checkins.readCheckins(game()));
    ASSERT_EQ(rows.size(), 1u);
    // Each toggle raises the revision by one, from 0 through 1 to 2.
    EXPECT_EQ(rows[0].syncRevision, 2);
    EXPECT_FALSE(rows[0].checkedIn);
    // Checking out clears the check-in time, so the row never carries both times at once here; the
    // earlier moment is left to the log.
    EXPECT_FALSE(rows[0].checkedInAt);
    EXPECT_EQ(rows[0].checkedOutAt, QStringLiteral("2026-03-01T15:11:00.000Z"));

    const SqlRows queued = outbox();
    ASSERT_EQ(queued.size(), 2u);
    const Json first = payloadOf(queued[0]);
    const Json second = payloadOf(queued[1]);
    // A queued toggle names the revision it started from, not the one it produces: 0 for the
    // check-in and 1 for the check-out. Both carry the same check-in id, so they apply to one
    // record in turn.
    EXPECT_EQ(first["expectedRevision"], 0);
    EXPECT_EQ(second["expectedRevision"], 1);
    EXPECT_EQ(second["checkinId"], first["checkinId"]);
    EXPECT_EQ(second["notification"], (Json{{"gameName", "Home vs Guest"}, {"positionName", "Block P"}}));

    const std::vector<PositionCheckinLog> logs = runTask(checkins.readLogs(game()));
    ASSERT_EQ(logs.size(), 2u);
    for (const PositionCheckinLog &log : logs) {
        EXPECT_EQ(log.source, QStringLiteral("quorvel_desktop"));
        EXPECT_EQ(log.actorMemberId, QStringLiteral("M"));
    }
    EXPECT_EQ(wake.count, 2);
}

// The check-in log as a document prints it: every entry names its position as the device holds it,
// and one whose position is not held says so with "-".
TEST_F(CatalogueRepositoriesTest, TheLabelledLogNamesEachEntrysPosition) {
    // Only P is held on the device. The toggle for Q does pass a location named "Block Q", yet its
    // label is "-", since the name is looked up among the stored locations and not taken from the
    // toggle.
    cache("stadium_locations", {{"id", "P"}, {"organization_id", "o"}, {"name", "Block P"}, {"short_name", "P"}});
    OfflinePositionCheckinRepository checkins(context);
    runTask(checkins.toggle("M", game(), position("P")));
    runTask(checkins.toggle("M", game(), position("Q")));
    const std::vector<Json> logs = runTask(checkins.readLabelledLogs(game()));
    ASSERT_EQ(logs.size(), 2u);
    // Both entries are written at the same clock time, so they are compared by position and not by
    // their order in the list.
    std::map<std::string, std::string> byPosition;
    for (const Json &log : logs) {
        byPosition[log["position_id"].get<std::string>()] = log["position_name"].get<std::string>();
    }
    EXPECT_EQ(byPosition, (std::map<std::string, std::string>{{"P", "Block P"}, {"Q", "-"}}));
}

TEST_F(CatalogueRepositoriesTest, AStoredCheckInOfTrueOrOneReadsAsCheckedIn) {
    const struct {
        const char *position;
        Json stored;
        // What the toggle is expected to return, which is the opposite of how the stored value
        // reads. True and 1 count as checked in, so toggling them gives false; the text "true" and
        // null count as checked out, so toggling them gives true.
        bool checksIn;
    } cases[] = {
        {"true", true, false}, {"one", 1, false},      {"false", false, true},
        {"zero", 0, true},     {"text", "true", true}, {"null", nullptr, true},
    };
    for (const auto &c : cases) {
        cache("position_checkins", {{"id", std::string("c-") + c.position},
                                    {"game_id", "G"},
                                    {"position_id", c.position},
                                    {"checked_in", c.stored},
                                    {"sync_revision", 3}});
    }
    OfflinePositionCheckinRepository checkins(context);
    // All six rows are in place before the first toggle, so each toggle also has to pick the row
    // of its own position. The id and the stored revision 3 in the newest queued payload show that
    // it did.
    for (const auto &c : cases) {
        EXPECT_EQ(runTask(checkins.toggle("M", game(), position(c.position))), c.checksIn) << c.position;
        const Json payload = payloadOf(outbox().back());
        EXPECT_EQ(payload["checkinId"], std::string("c-") + c.position);
        EXPECT_EQ(payload["expectedRevision"], 3);
    }
}

TEST_F(CatalogueRepositoriesTest, OfTwoRowsOfOnePositionTheCardAndTheToggleMeanTheNewest) {
    // Two stewards checked in before their devices synced: an older row checked in, a newer one out.
    cache("position_checkins", {{"id", "older"},
                                {"game_id", "G"},
                                {"position_id", "P"},
                                {"checked_in", true},
                                {"sync_revision", 1},
                                {"sync_updated_at", "2026-03-01T15:00:00.000Z"}});
    // This row leads both in its time and in its revision, 4 against 1, so the test does not tell
    // which of the two decides.
    cache("position_checkins", {{"id", "newer"},
                                {"game_id", "G"},
                                {"position_id", "P"},
                                {"checked_in", false},
                                {"sync_revision", 4},
                                {"sync_updated_at", "2026-03-01T15:05:00.000Z"}});
    OfflinePositionCheckinRepository checkins(context);
    const std::vector<PositionCheckin> rows = runTask(checkins.readCheckins(game()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(currentPositionCheckins(rows).value("P").id, QStringLiteral("newer"));
    // The card says checked out, so the toggle checks in, on the newer row.
    EXPECT_TRUE(runTask(checkins.toggle("M", game(), position("P"))));
    const Json payload = payloadOf(outbox().back());
    EXPECT_EQ(payload["checkinId"], "newer");
    EXPECT_EQ(payload["expectedRevision"], 4);
    // Read again after the toggle: the row just written has to stay ahead of the older one, or the
    // card would go on showing the state from before.
    const std::optional<PositionCheckin> shown = currentPositionCheckin(runTask(checkins.readCheckins(game())), "P");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->checkedIn);
    // The stored row keeps the columns the device does not name, and reads the backend's integer
    // position number as its text.
    cache("position_checkins", {{"id", "kept"},
                                {"game_id", "G"},
                                {"position_id", "K"},
                                {"checked_in", false},
                                {"position_number", 7},
                                {"created_at", "2026-03-01T14:00:00.000Z"},
                                {"revision", 9}});
    EXPECT_EQ(currentPositionCheckin(runTask(checkins.readCheckins(game())), "K")->positionNumber, QStringLiteral("7"));
    EXPECT_TRUE(runTask(checkins.toggle("M", game(), position("K"))));
    // Without this flag the checks inside the loop would pass unseen if the row had been replaced
    // under another id.
    bool found = false;
    for (const Json &row : cached("position_checkins")) {
        if (row["id"] == "kept") {
            found = true;
            EXPECT_EQ(row["created_at"], "2026-03-01T14:00:00.000Z");
            EXPECT_EQ(row["revision"], 9);
            EXPECT_EQ(row["checked_in"], true);
            // The position number is a column the toggle does write. The location passed in has
            // none, so the 7 gives way to null, while created_at and revision stay as they were.
            EXPECT_TRUE(row["position_number"].is_null());
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(CatalogueRepositoriesTest, MakingASeasonCurrentRewritesEverySeasonInOneOperation) {
    const QList<GameSeason> seasons{{"s1", "o", "2024/25", kRepositoryNow, true},
                                    {"s2", "o", "2025/26", kRepositoryNow, false},
                                    {"s3", "o", "2023/24", kRepositoryNow, false}};
    // The repository is a temporary that lives until the end of this statement, and runTask
    // finishes the coroutine within it. Keeping the task for later would leave it working on a
    // destroyed repository.
    runTask(OfflineCatalogRepository(context).setCurrentSeason("o", seasons, seasons[1]));
    const std::vector<Json> rows = cached("game_seasons");
    // The test caches no seasons beforehand, so these three rows come from the list handed to the
    // call. That is why the caller has to pass all the seasons and not just the new current one.
    ASSERT_EQ(rows.size(), 3u);
    QStringList current;
    for (const Json &row : rows) {
        if (row["is_current_override"] == true) {
            current << QString::fromStdString(row["id"].get<std::string>());
        }
    }
    // s1 was current in the list, so its flag has to be cleared in the same step that sets the
    // flag of s2.
    EXPECT_EQ(current, QStringList({"s2"}));
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0]["operation_type"], "setCurrentGameSeason");
    EXPECT_EQ(payloadOf(outbox()[0])["seasonId"], "s2");
}

TEST_F(CatalogueRepositoriesTest, WritesQueueTheirRecordsAndWatchesGiveThemInTheirOrder) {
    OfflineCatalogRepository catalog(context);
    const Competition cup = runTask(catalog.createCompetition(true, "cup", "Pokal", "o", "direct_penalties"));
    runTask(catalog.createCompetition(false, "league", "Zeta", "o", std::nullopt));
    runTask(catalog.createCompetition(false, "league", "alpha", "o", std::nullopt));
    // The whole payload is compared, so an extra or a missing key fails as well. The mutation id
    // is generated, so the expected object borrows it from the payload itself.
    EXPECT_EQ(payloadOf(outbox()[0]), (Json{{"mutationId", payloadOf(outbox()[0])["mutationId"]},
                                            {"competitionId", cup.id},
                                            {"organizationId", "o"},
                                            {"name", "Pokal"},
                                            {"competitionType", "cup"},
                                            {"tieBreakMode", "direct_penalties"},
                                            {"awayGoalsRule", true}}));
    std::vector<QString> names;
    for (const Competition &c : firstOf(catalog.watchCompetitions("o"))) {
        names.push_back(c.name);
    }
    // Capitals sort before small letters here; an order that ignored case would put "alpha" first.
    EXPECT_EQ(names, (std::vector<QString>{"Pokal", "Zeta", "alpha"}));

    runTask(catalog.createSeason("o", "2024/25"));
    const GameSeason later = runTask(catalog.createSeason("o", "2025/26"));
    runTask(catalog.updateSeason(later, "2026/27"));
    std::vector<QString> seasons;
    for (const GameSeason &s : firstOf(catalog.watchSeasons("o"))) {
        seasons.push_back(s.season);
    }
    // The later season comes first, and under its new name: 2025/26 was renamed, so it does not
    // appear beside 2026/27.
    EXPECT_EQ(seasons, (std::vector<QString>{"2026/27", "2024/25"}));

    OfflineStadiumRepository stadium(context);
    const StadiumLocation older = runTask(stadium.create("#ff0000", {}, "Nord", "o", "home", QStringLiteral("N")));
    clock.advance(std::chrono::seconds(5));
    runTask(stadium.create("#00ff00", {}, "Süd", "o", "away", {}));
    // Three competitions, two seasons and one renaming fill the entries 0 to 5, so entry 6 is the
    // creation of "Nord". Adding a write above shifts this index.
    const Json created = payloadOf(outbox()[6]);
    EXPECT_EQ(created["id"], older.id.toStdString());
    EXPECT_TRUE(created["latitude"].is_null());
    clock.advance(std::chrono::seconds(5));
    const StadiumLocation moved = runTask(stadium.update(older));
    EXPECT_TRUE(moved.updatedAt.isAtSameMomentAs(clock.now()));
    // An update names its target as locationId, whereas the creation above used id.
    EXPECT_EQ(payloadOf(outbox().back())["locationId"], older.id.toStdString());
    std::vector<QString> locations;
    for (const StadiumLocation &l : firstOf(stadium.watch("o"))) {
        locations.push_back(l.name);
    }
    // "Nord" was updated last and still comes second, so an update does not move a location to the
    // front.
    EXPECT_EQ(locations, (std::vector<QString>{"Süd", "Nord"}));

    runTask(stadium.remove(moved));
    EXPECT_EQ(firstOf(stadium.watch("o")).size(), 1u);
    runTask(catalog.deleteCompetition(cup));
    EXPECT_EQ(firstOf(catalog.watchCompetitions("o")).size(), 2u);
    // By now 11 writes have been made. The two numbers agree only if no write is folded into an
    // earlier one and each wakes the worker once.
    EXPECT_EQ(wake.count, static_cast<int>(outbox().size()));
}

TEST_F(CatalogueRepositoriesTest, PositionLogsComeNewestFirstAndDismissalsOncePerGame) {
    cache("position_checkin_logs",
          {{"id", "l1"}, {"game_id", "G"}, {"position_id", "P"}, {"occurred_at", "2026-03-01T15:00:00Z"}});
    // An entry without a time has to sort behind all that have one, although it is stored between
    // them.
    cache("position_checkin_logs", {{"id", "l2"}, {"game_id", "G"}, {"position_id", "P"}});
    cache("position_checkin_logs",
          {{"id", "l3"}, {"game_id", "G"}, {"position_id", "P"}, {"occurred_at", "2026-03-01T15:05:00Z"}});
    // This entry and the next are later than those expected, so if the filter by position or by
    // game were lost, they would stand at the head of the list.
    cache("position_checkin_logs",
          {{"id", "l4"}, {"game_id", "G"}, {"position_id", "Q"}, {"occurred_at", "2026-03-01T15:09:00Z"}});
    cache("position_checkin_logs",
          {{"id", "l5"}, {"game_id", "H"}, {"position_id", "P"}, {"occurred_at", "2026-03-01T15:09:00Z"}});
    QStringList ids;
    for (const PositionCheckinLog &log :
         firstOf(OfflinePositionCheckinRepository(context).watchPositionLogs(game(), "P"))) {
        ids << log.id;
    }
    EXPECT_EQ(ids, (QStringList{"l3", "l1", "l2"}));

    cache("dashboard_dismissed_games", {{"id", "d1"}, {"game_id", "G1"}, {"user_identifier", "u@club"}});
    cache("dashboard_dismissed_games", {{"id", "d2"}, {"game_id", "G2"}, {"user_identifier", "u@club"}});
    // G1 is dismissed a second time and has to come out once. Of the next two rows, the one with
    // an empty game id is dropped and the one of another user is left out, so G1 and G2 remain.
    cache("dashboard_dismissed_games", {{"id", "d3"}, {"game_id", "G1"}, {"user_identifier", "u@club"}});
    cache("dashboard_dismissed_games", {{"id", "d4"}, {"game_id", ""}, {"user_identifier", "u@club"}});
    cache("dashboard_dismissed_games", {{"id", "d5"}, {"game_id", "G3"}, {"user_identifier", "other"}});
    QStringList dismissed = runTask(OfflineDismissedGameRepository(context).read("o", "u@club"));
    // Sorted here, so the test does not depend on the order in which the repository returns the
    // ids.
    dismissed.sort();
    EXPECT_EQ(dismissed, QStringList({"G1", "G2"}));
}

} // namespace
} // namespace quorvel::test
