// The own live row written local-first, the status gate, and the local-first stream of a game.
#include "live_location_fakes.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Adds write helpers that act for member-1 of org-1. The stream tests below build on this class
// too, which is why the helpers are not in a single test.
class LiveLocationServiceTest : public LiveLocationTest {
protected:
    // Runs the write to its end, so a refusal by the backend is thrown out of this call. Without x
    // and y the row has no place on the map, and a repeated call for a game differs from the last
    // one just by what the test passes or by the clock.
    void write(const QString &game, double lat = 52.5, std::optional<double> x = std::nullopt,
               std::optional<double> y = std::nullopt, bool onMap = false) {
        runTask(live->upsertMyLocation(kOrg, game, kMember, QStringLiteral("Max"), lat, 13.4, 5, x, y, onMap));
    }
    // Counts attempts, refused ones included. The space at the end matters: the filter looks for
    // the text anywhere in an entry, and "upserted game-a" does not contain "upsert ".
    int upserts() const { return static_cast<int>(remote.calls.filter(QStringLiteral("upsert ")).size()); }
};

// The comparison is by exact spelling, so upper case and the empty text are not live, and neither
// is a game that is still scheduled or already over. In the loop, the name live is the expected
// answer and hides the fixture's service.
TEST_F(LiveLocationServiceTest, TheGateKnowsItsOwnLiveStatuses) {
    const std::vector<std::pair<const char *, bool>> cases{
        {"preparation", true},
        {"first_half", true},
        {"halftime", true},
        {"second_half", true},
        {"regular_time_ended", true},
        {"extra_time_first_half", true},
        {"extra_time_halftime", true},
        {"extra_time_second_half", true},
        {"extra_time_ended", true},
        {"penalty_shootout", true},
        {"scheduled", false},
        {"fulltime", false},
        {"gameday_finish", false},
        {"FIRST_HALF", false},
        {"", false},
    };
    for (const auto &[status, live] : cases) {
        EXPECT_EQ(LiveLocationGameStatusGate::isLiveStatus(QString::fromLatin1(status)), live) << status;
    }
}

TEST_F(LiveLocationServiceTest, OfflineWritesStayLocalAndOneEntryPerMemberAndGame) {
    goOffline();
    write(kGameA, 52.5);
    write(kGameA, 52.6);
    // Offline the gate is not asked at all, so a write needs no answer about the game's status.
    EXPECT_EQ(remote.statusReads, 0);
    EXPECT_TRUE(remote.calls.isEmpty());
    const auto rows = cached();
    ASSERT_EQ(rows.size(), 1u);
    const Json &row = rows.front();
    // The local id is made of the game and the member, so the second write replaces the first:
    // 52.5 is gone and 52.6 is the one row left.
    EXPECT_EQ(row["id"], "game-a:member-1");
    EXPECT_EQ(row["latitude"], 52.6);
    EXPECT_TRUE(row["norm_x"].is_null());
    EXPECT_TRUE(row["norm_y"].is_null());
    EXPECT_EQ(row["on_map"], false);
    // The time comes from the fake clock, which has not been moved, and is written in UTC with
    // milliseconds.
    EXPECT_EQ(row["updated_at"], "2026-01-01T12:00:00.000Z");

    // The device's offline mode counts as offline, whatever the network does.
    connectivity.network = true;
    connectivity.offline = true;
    write(kGameA);
    EXPECT_TRUE(remote.calls.isEmpty());
}

TEST_F(LiveLocationServiceTest, OnlineWritesReachTheBackendWithoutTheLocalIdOnlyForLiveGames) {
    remote.statuses[kGameA] = QStringLiteral("fulltime");
    write(kGameA);
    EXPECT_EQ(upserts(), 0);
    // The local row is written even though the gate keeps the position from the backend.
    EXPECT_EQ(cached().size(), 1u);

    // The status is read again only after the 30 s of the last answer.
    remote.statuses[kGameA] = QStringLiteral("preparation");
    // The trace is: read at 0 s with "fulltime", the old answer still used at 29 s although the
    // backend has changed, and a second read at 31 s that finds "preparation". That makes two
    // reads and one upsert.
    clock.setNow(clock.now().addSeconds(29));
    write(kGameA);
    EXPECT_EQ(upserts(), 0);
    clock.setNow(clock.now().addSeconds(2));
    write(kGameA, 52.5, 0.25, 0.75, true);
    EXPECT_EQ(upserts(), 1);
    EXPECT_EQ(remote.statusReads, 2);
    const Json sent = remote.rows.at({kGameA, kMember});
    // The id "game-a:member-1" is the cache's own key; the backend tells rows apart by game and
    // member.
    EXPECT_FALSE(sent.contains("id"));
    EXPECT_EQ(sent["norm_x"], 0.25);
    EXPECT_EQ(sent["on_map"], true);
    EXPECT_EQ(sent["member_label"], "Max");
}

TEST_F(LiveLocationServiceTest, ConcurrentAsksForOneGameShareOneStatusRead) {
    remote.holdStatus = true;
    // The tasks start running when they are created, so the three asks have reached the backend
    // fake before any of them is awaited. The second finds the first one's read under way and
    // joins it, which leaves one read for each game.
    auto first = live->gate().allows(kGameA);
    auto second = live->gate().allows(kGameA);
    auto other = live->gate().allows(kGameB);
    EXPECT_EQ(remote.statusReads, 2);
    // Both reads wait on the same completion, so this one call lets all three asks finish.
    remote.statusHold->setValue();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_TRUE(runTask(std::move(other)));
    EXPECT_EQ(remote.statusReads, 2);
}

TEST_F(LiveLocationServiceTest, ARefusalKeepsTheGameLocalFor120SecondsAndOtherGamesGoOn) {
    remote.refuseCode = QStringLiteral("42501");
    // Caught by hand because the code matters as well: the caller must get the backend's own
    // exception, not just some failure.
    try {
        write(kGameA, 52.5);
        ADD_FAILURE() << "the refusal was swallowed";
    } catch (const supabase::BackendException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("42501"));
    }
    // The device keeps showing its own position.
    EXPECT_EQ(cached().front()["latitude"], 52.5);

    remote.refuseCode.clear();
    clock.setNow(clock.now().addSeconds(119));
    // At 119 s the game is still blocked, so the count stays at 1, which is the refused attempt
    // itself. The cache moves on to 52.7 all the same.
    write(kGameA, 52.7);
    EXPECT_EQ(upserts(), 1);
    EXPECT_EQ(cached().front()["latitude"], 52.7);
    // The block belongs to one game: this write goes out at once and raises the count to 2.
    write(kGameB);
    EXPECT_EQ(upserts(), 2);

    // Now 121 s after the refusal, past the limit of 120 s, and the game is tried again as the
    // third attempt.
    clock.setNow(clock.now().addSeconds(2));
    write(kGameA);
    EXPECT_EQ(upserts(), 3);
    EXPECT_TRUE(remote.rows.count({kGameA, kMember}));
}

// Only the code decides here. After 42501 the game is left alone for a while; after this one the
// next write goes out without the clock having moved, so two attempts are counted.
TEST_F(LiveLocationServiceTest, AnotherRefusalIsRethrownWithoutBlockingTheGame) {
    remote.refuseCode = QStringLiteral("23514");
    EXPECT_THROW(write(kGameA), supabase::BackendException);
    remote.refuseCode.clear();
    write(kGameA);
    EXPECT_EQ(upserts(), 2);
}

TEST_F(LiveLocationServiceTest, DeleteRemovesTheLocalEntryOfAKnownGameAndTheRemoteRowOnline) {
    // Just the first game is put in the local database. The cache is kept per organization and
    // deleteMyLocation is not told one, so whether the game is known locally makes the difference
    // below.
    addGame(kGameA);
    write(kGameA);
    write(kGameB);
    runTask(live->deleteMyLocation(kGameA, kMember));
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("game-b:member-1")});
    EXPECT_FALSE(remote.rows.count({kGameA, kMember}));

    // A game the device does not hold: its entry stays, the backend row still goes.
    runTask(live->deleteMyLocation(kGameB, kMember));
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("game-b:member-1")});
    EXPECT_FALSE(remote.rows.count({kGameB, kMember}));

    // The reverse of the case above: the game is known now but the device is offline, so the local
    // entry goes and the backend hears nothing. The log is cleared after the write so that it
    // covers the delete alone.
    goOffline();
    write(kGameB);
    remote.calls.clear();
    addGame(kGameB);
    runTask(live->deleteMyLocation(kGameB, kMember));
    EXPECT_TRUE(cachedIds().isEmpty());
    EXPECT_TRUE(remote.calls.isEmpty());
}

// ---- the stream ----

class LiveLocationStreamTest : public LiveLocationServiceTest {
protected:
    // Keeps every list in order of arrival. The stream's callbacks hold a reference to this
    // object, so a test must declare it before the stream, which is then destroyed first.
    struct Received {
        std::vector<std::vector<MemberLiveLocation>> lists;
        int errors = 0;
        // Empty both when no list has come and when the last one was empty; a test that needs to
        // know which must look at lists itself.
        QStringList lastMembers() const {
            QStringList members;
            if (!lists.empty()) {
                for (const auto &location : lists.back()) {
                    members << location.memberId;
                }
            }
            members.sort();
            return members;
        }
    };
    // Returns after the first list or the first error, so what a test does next is known to come
    // after the initial read. The stream runs as long as the caller keeps the returned object.
    std::unique_ptr<LiveLocationService::Stream> listen(const QString &game, Received &received) {
        auto stream = live->_streamLocationsLocalFirst(
            game, [&received](const std::vector<MemberLiveLocation> &list) { received.lists.push_back(list); },
            [&received](std::exception_ptr) { ++received.errors; });
        // The first list comes once the game and the cache were read on the database's worker.
        pollUntil([&received] { return !received.lists.empty() || received.errors > 0; });
        return stream;
    }
    // The member is passed as Json so that a number can stand in for the usual text. The id has to
    // differ from the local form of game and member, and the time is ten seconds before the fake
    // clock's start.
    static Json backendRow(const QString &game, const Json &member, double lat = 52.51) {
        return Json{{"id", "uuid-" + member.dump()},
                    {"organization_id", "org-1"},
                    {"game_id", game.toStdString()},
                    {"member_id", member},
                    {"member_label", "Kim"},
                    {"latitude", lat},
                    {"longitude", 13.41},
                    {"norm_x", nullptr},
                    {"norm_y", nullptr},
                    {"on_map", false},
                    {"accuracy", 3.0},
                    {"updated_at", "2026-01-01T11:59:50Z"}};
    }
};

TEST_F(LiveLocationStreamTest, AGameTheDeviceDoesNotHoldGivesOneEmptyListAndNoFeed) {
    Received received;
    auto stream = listen(kGameA, received);
    // A local write and a connection notice would each wake a running stream. This one ended with
    // its empty list, so neither brings a second list or opens a feed.
    write(kGameA);
    goOnline();
    drainEvents();
    ASSERT_EQ(received.lists.size(), 1u);
    EXPECT_TRUE(received.lists.front().empty());
    EXPECT_TRUE(remote.feeds.empty());
}

TEST_F(LiveLocationStreamTest, CachedRowsOfflineThenTheFeedReplacesTheGamesRowsAndAnEmptySetRemovesThem) {
    addGame(kGameA);
    addGame(kGameB);
    goOffline();
    write(kGameA);
    // The other game's row is there to show that the feed's set replaces the rows of its own game
    // and nothing beyond them.
    write(kGameB);
    Received received;
    auto stream = listen(kGameA, received);
    EXPECT_EQ(received.lastMembers(), QStringList{kMember});
    EXPECT_TRUE(remote.feeds.empty());

    goOnline();
    drainEvents();
    ASSERT_EQ(remote.feeds.size(), 1u);
    EXPECT_EQ(remote.feeds.front().gameId, kGameA);

    // The backend's set: the own row under its backend id, another member with a numeric id, and
    // a tombstone that must not come back.
    Json rows = Json::array({backendRow(kGameA, "member-1", 52.9), backendRow(kGameA, 42)});
    Json tombstone = backendRow(kGameA, "member-gone");
    tombstone["sync_deleted_at"] = "2026-01-01T11:00:00Z";
    rows.push_back(tombstone);
    remote.feeds.front().onRows(rows);
    // The merge writes the cache on the worker; the list follows that write.
    const QStringList merged{QStringLiteral("42"), kMember};
    pollUntil([&] { return received.lastMembers() == merged; });
    EXPECT_EQ(received.lastMembers(), merged);
    // The backend's ids are not taken over: the rows are stored under game and member, with the
    // number 42 as text. So the own row is replaced instead of doubled, and the tombstone has no
    // entry.
    EXPECT_EQ(cachedIds(), (QStringList{QStringLiteral("game-a:42"), QStringLiteral("game-a:member-1"),
                                        QStringLiteral("game-b:member-1")}));
    for (const Json &row : cached()) {
        if (row["id"] == "game-a:member-1") {
            // The feed's set wins over the local row of 52.5, although its time of 11:59:50 is
            // earlier than the local 12:00:00.
            EXPECT_EQ(row["latitude"], 52.9);
        }
    }

    // An empty set is a statement that nobody shares, not a missing answer, so the game's rows are
    // deleted and listeners get an empty list.
    remote.feeds.front().onRows(Json::array());
    pollUntil([&] { return received.lists.back().empty(); });
    ASSERT_FALSE(received.lists.empty());
    EXPECT_TRUE(received.lists.back().empty());
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("game-b:member-1")});
    EXPECT_EQ(unhandled, 0);
}

TEST_F(LiveLocationStreamTest, OfflineModeEndsTheFeedAndLocalWritesStillArrive) {
    addGame(kGameA);
    Received received;
    auto stream = listen(kGameA, received);
    // By the time the first list has arrived online, the feed has been opened too.
    ASSERT_EQ(remote.openFeeds(), 1);
    connectivity.offline = true;
    live->notifyConnectivityChanged();
    EXPECT_EQ(remote.openFeeds(), 0);
    write(kGameA);
    pollUntil([&] { return received.lastMembers() == QStringList{kMember}; });
    EXPECT_EQ(received.lastMembers(), QStringList{kMember});

    // A failed feed starts again only at the next usable change notice.
    connectivity.offline = false;
    live->notifyConnectivityChanged();
    ASSERT_EQ(remote.openFeeds(), 1);
    remote.feeds.back().onError(std::make_exception_ptr(AppException(QStringLiteral("socket closed"))));
    drainEvents();
    EXPECT_EQ(remote.openFeeds(), 0);
    // Still two subscriptions, the one before offline mode and the one that failed: the error
    // closed the feed without an immediate retry.
    EXPECT_EQ(remote.feeds.size(), 2u);
    // Nothing about the connection has changed here; the notice alone is enough to open the third
    // feed.
    live->notifyConnectivityChanged();
    EXPECT_EQ(remote.openFeeds(), 1);
}

TEST_F(LiveLocationStreamTest, AnUnreadableCachedRowIsAnErrorAndCancellingEndsEverything) {
    addGame(kGameA);
    Received received;
    auto stream = listen(kGameA, received);
    // Written straight into the cache, past the service, because the latitude is a text where a
    // number is expected. Reading it back has to reach the error callback.
    runTask(service->entityCache().cacheEntity(Json{{"id", "game-a:x"}, {"game_id", "game-a"}, {"latitude", "north"}},
                                               QStringLiteral("game-a:x"), kOrg, LiveLocationService::kTable, kViewer));
    pollUntil([&] { return received.errors > 0; });
    EXPECT_EQ(received.errors, 1);

    // Remembered before the stream goes, so that the write and the notice below can be shown to
    // add nothing.
    const size_t lists = received.lists.size();
    stream.reset();
    EXPECT_EQ(remote.openFeeds(), 0);
    write(kGameA);
    live->notifyConnectivityChanged();
    drainEvents();
    EXPECT_EQ(received.lists.size(), lists);
    EXPECT_EQ(remote.feeds.size(), 1u);
}

TEST_F(LiveLocationStreamTest, CancellingWhileTheGameIsReadLeavesNothingBehind) {
    addGame(kGameA);
    Received received;
    // Does not use listen, which would wait for the first list. Here the stream is dropped before
    // the event loop can deliver the result of the game's read, and that late result must not open
    // a feed or call the listener.
    auto stream = live->_streamLocationsLocalFirst(
        kGameA, [&received](const std::vector<MemberLiveLocation> &list) { received.lists.push_back(list); });
    stream.reset();
    drainEvents();
    write(kGameA);
    live->notifyConnectivityChanged();
    drainEvents();
    EXPECT_TRUE(received.lists.empty());
    EXPECT_TRUE(remote.feeds.empty());
}

// The club's copy may cache the backend's row of the own member under its backend id beside the
// row this device writes: the marker is the newer of the two, whichever the cache lists first.
TEST_F(LiveLocationStreamTest, TheOwnMarkerIsTheNewestOfTheCachedCopies) {
    addGame(kGameA);
    goOffline();
    // Opens a fresh stream for every look, so the answer comes from what the cache holds at that
    // moment. If no marker comes it returns 0, which fails the comparison instead of reading from
    // an empty list.
    const auto markerLatitude = [&] {
        Received received;
        auto stream = listen(kGameA, received);
        EXPECT_FALSE(received.lists.empty());
        EXPECT_EQ(received.lastMembers(), QStringList{kMember}) << "one marker per member";
        return received.lists.empty() || received.lists.back().empty() ? 0.0 : received.lists.back().front().latitude;
    };
    // The local id starts with "game-a", so one of these ids sorts before it and the other after
    // it. A choice by position in the list would fail in one of the two rounds.
    for (const char *mirrorId : {"00000000-mirror", "zzzzzzzz-mirror"}) {
        // Set back on each round, because the one before left the clock at 12:10, later than the
        // copy's 12:05.
        clock.setNow(Timestamp::parse(u"2026-01-01T12:00:00Z"));
        write(kGameA, 52.1);
        Json copy = backendRow(kGameA, kMember.toStdString(), 52.3);
        copy["updated_at"] = "2026-01-01T12:05:00Z";
        runTask(service->entityCache().cacheEntity(copy, QString::fromLatin1(mirrorId), kOrg,
                                                   LiveLocationService::kTable, kViewer));
        EXPECT_DOUBLE_EQ(markerLatitude(), 52.3) << mirrorId << ": the backend's copy is newer";
        clock.setNow(Timestamp::parse(u"2026-01-01T12:10:00Z"));
        write(kGameA, 52.4);
        EXPECT_DOUBLE_EQ(markerLatitude(), 52.4) << mirrorId << ": the position written offline since is newer";
        // Removed so that the next round meets one copy only. The device's own row can stay, since
        // the next write replaces it under the same id.
        runTask(service->entityCache().deleteCachedEntity(QString::fromLatin1(mirrorId), kOrg,
                                                          LiveLocationService::kTable, kViewer));
    }
}

} // namespace
} // namespace quorvel::test
