// The member's share: the write fence, starts and stops that overlap, the persisted share and its
// restore, the game's finish and the reconnect.
#include "live_location_fakes.h"

#include "services/accounts/signed_in_member.h"
#include "support/log_capture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class LiveLocationSharingTest : public LiveLocationTest {
protected:
    // Both games are made known locally, since otherwise a stop would leave the local row behind
    // when it deletes.
    void SetUp() override {
        LiveLocationTest::SetUp();
        addGame(kGameA);
        addGame(kGameB);
    }
    // Looks for the text anywhere in an entry, but "upsert game-a" does not match "upserted
    // game-a", so attempts and stored rows can be counted apart.
    int count(const QString &prefix) const { return static_cast<int>(remote.calls.filter(prefix).size()); }
    // A position's write goes through the local database's worker before it reaches the backend:
    // waits until the backend was called n times with prefix.
    void waitForCalls(const QString &prefix, int n = 1) {
        pollUntil([&] { return count(prefix) >= n; });
    }
};

// The share reports what the device really gives: why no position comes, until one does.
TEST_F(LiveLocationSharingTest, TheShareReportsWhyTheDeviceGivesNoPosition) {
    runTask(sharing->start(share(kGameA)));
    // The device has no current position in this test, so the share begins by waiting.
    EXPECT_EQ(sharing->deviceState(), LiveShareDeviceState::waiting);
    int changes = 0;
    // The counter is this body's: the connection ends with it, before a late notice comes.
    QObject body;
    QObject::connect(sharing.get(), &LiveLocationSharingService::changed, &body, [&] { ++changes; });
    const std::pair<GeoSourceProblem, LiveShareDeviceState> cases[] = {
        {GeoSourceProblem::denied, LiveShareDeviceState::denied},
        {GeoSourceProblem::off, LiveShareDeviceState::off},
        {GeoSourceProblem::noFix, LiveShareDeviceState::noFix},
    };
    for (const auto &[problem, state] : cases) {
        // Every problem leads to a state different from the one before it, which is why three
        // failures give exactly three notices.
        geo.fail(problem);
        EXPECT_EQ(sharing->deviceState(), state);
    }
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(sharing->isSharing()) << "the share waits for the device";
    // One position is enough to clear the last problem.
    geo.move(52.5, 13.4);
    drainEvents();
    EXPECT_EQ(sharing->deviceState(), LiveShareDeviceState::sharing);
}

TEST_F(LiveLocationSharingTest, AStopDuringAWriteDeletesOnlyAfterItAndLeavesNoRow) {
    runTask(sharing->start(share(kGameA)));
    remote.holdUpserts = true;
    geo.move(52.5, 13.4);
    // Waits for the attempt, not for "upserted": the write is held and cannot be stored until it
    // is released.
    waitForCalls(QStringLiteral("upsert game-a"));
    ASSERT_EQ(remote.held.size(), 1u);

    // The share ends at once, but its delete waits for the write under way. Sent earlier, the
    // delete would find no row and the held upsert would then put one there for good.
    auto stopping = sharing->stop();
    drainEvents();
    EXPECT_FALSE(sharing->isSharing());
    EXPECT_EQ(count(QStringLiteral("delete ")), 0) << remote.calls.join(QLatin1Char(',')).toStdString();
    // A position after the stop is dropped.
    geo.move(52.6, 13.4);
    drainEvents();
    EXPECT_EQ(remote.held.size(), 1u);

    remote.releaseAll();
    runTask(std::move(stopping));
    // The log gives the order: the delete must stand after the entry that says the row was stored.
    // Being asserted first, a missing entry with index -1 cannot make the comparison pass by
    // accident.
    const qsizetype written = remote.calls.indexOf(QStringLiteral("upserted game-a"));
    ASSERT_GE(written, 0) << remote.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_GT(remote.calls.indexOf(QStringLiteral("delete game-a")), written);
    EXPECT_TRUE(remote.rows.empty());
    EXPECT_TRUE(cachedIds().isEmpty());
    EXPECT_FALSE(persisted());
}

TEST_F(LiveLocationSharingTest, OfTwoQuickStartsOnlyTheSecondSharesAndIsPersisted) {
    // Keeps a start that asks for the current position waiting there, so that the second start
    // comes while the first is unfinished.
    geo.holdCurrent = true;
    int notices = 0;
    QObject body;
    QObject::connect(sharing.get(), &LiveLocationSharingService::changed, &body, [&notices] { ++notices; });
    auto first = sharing->start(share(kGameA));
    auto second = sharing->start(share(kGameB));
    drainEvents();
    // Set before the release, so a start that was waiting receives a real position. If the first
    // one acted on it, it would write a row for the game that has been replaced.
    geo.current = GeoPosition{52.5, 13.4, 3, {}, {}, {}, {}};
    geo.releaseCurrent();
    runTask(std::move(first));
    runTask(std::move(second));

    ASSERT_TRUE(sharing->session());
    EXPECT_EQ(sharing->session()->gameId, kGameB);
    ASSERT_TRUE(persisted());
    EXPECT_EQ((*persisted())["gameId"], "game-b");
    // The overtaken start must not leave its own position stream behind, or every position would
    // be handled twice.
    EXPECT_EQ(geo.activeStreams(), 1);
    // The start may have written its first position already; this one comes after it.
    const int before = count(QStringLiteral("upserted game-b"));
    geo.move(52.6, 13.5);
    waitForCalls(QStringLiteral("upserted game-b"), before + 1);
    // Checked after a write for the second game has gone through, so a late write by the first
    // start would have had time to appear.
    EXPECT_EQ(count(QStringLiteral("upsert game-a")), 0);
    EXPECT_GE(count(QStringLiteral("upsert game-b")), 1);
    EXPECT_TRUE(sharing->isSharingGame(kGameB));
    EXPECT_FALSE(sharing->isSharingGame(kGameA));
    EXPECT_GT(notices, 0);
}

TEST_F(LiveLocationSharingTest, ReplacingAShareRemovesTheEarlierGamesRowOnceItsWritesSettled) {
    runTask(sharing->start(share(kGameA)));
    geo.move(52.5, 13.4);
    waitForCalls(QStringLiteral("upserted game-a"));
    ASSERT_TRUE(remote.rows.count({kGameA, kMember}));
    // Rows are kept per game and member, so the new share's row does not overwrite the old one.
    // Without a delete the member would stay visible in the earlier game.
    runTask(sharing->start(share(kGameB)));
    geo.move(52.6, 13.4);
    waitForCalls(QStringLiteral("upserted game-b"));
    EXPECT_FALSE(remote.rows.count({kGameA, kMember}));
    EXPECT_TRUE(remote.rows.count({kGameB, kMember}));
}

TEST_F(LiveLocationSharingTest, ASecondStopJoinsTheFirstAndItsDeleteChoiceStands) {
    runTask(sharing->start(share(kGameA)));
    remote.holdUpserts = true;
    geo.move(52.5, 13.4);
    drainEvents();
    // The two stops disagree on purpose. The second call joins the stop already running, so its
    // wish to delete is not followed and the log shows no delete.
    auto first = sharing->stop(false);
    auto second = sharing->stop(true);
    remote.releaseAll();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(count(QStringLiteral("delete ")), 0);

    // A start while a stop runs begins after it.
    runTask(sharing->start(share(kGameA)));
    remote.holdUpserts = true;
    geo.move(52.7, 13.4);
    drainEvents();
    // The held write keeps this stop from finishing. The start called right after it has to wait
    // as well, which is why nothing is shared until the release; otherwise the stop could clear
    // the new share and its stored copy.
    auto stopping = sharing->stop();
    auto starting = sharing->start(share(kGameB));
    drainEvents();
    EXPECT_FALSE(sharing->isSharing());
    remote.releaseAll();
    runTask(std::move(stopping));
    runTask(std::move(starting));
    EXPECT_TRUE(sharing->isSharingGame(kGameB));
    ASSERT_TRUE(persisted());
    EXPECT_EQ((*persisted())["gameId"], "game-b");
}

TEST_F(LiveLocationSharingTest, ARestoreStartsOnlyTheSignedInMembersShare) {
    // Kept as text, so the test can later see whether a restore rewrote the stored share or left
    // it alone.
    const QString stored = json::dumpString(LiveShareSessionPersistence::toJson(share(kGameA)));
    struct Case {
        const char *name;
        std::optional<QString> member;
        bool restored;
    };
    // The stored member id is trimmed before it is compared: " member-1 " matches the share, while
    // an id of blanks matches nobody, just like a missing one.
    const std::vector<Case> cases{{"another member", QStringLiteral("member-2"), false},
                                  {"nobody signed in", std::nullopt, false},
                                  {"blank member", QStringLiteral("  "), false},
                                  {"the same member", QStringLiteral(" member-1 "), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ends a share left from the case before, without deleting rows. It also comes before the
        // stored text is set, since a stop removes that.
        runTask(sharing->stop(false));
        prefs->setString(LiveLocationSharingService::kSessionKey, stored);
        if (c.member) {
            prefs->setString(SignedInMember::memberIdKey(), *c.member);
        } else {
            prefs->remove(SignedInMember::memberIdKey());
        }
        runTask(sharing->restorePersistedSession());
        EXPECT_EQ(sharing->isSharingGame(kGameA), c.restored);
        // Restored shares are kept as they were stored; refused ones are removed.
        EXPECT_EQ(prefs->getString(LiveLocationSharingService::kSessionKey).has_value(), c.restored);
        if (c.restored) {
            EXPECT_EQ(*prefs->getString(LiveLocationSharingService::kSessionKey), stored);
            // Shows that a restored share is really running, not just reported: a position from
            // the device must reach the backend.
            geo.move(52.5, 13.4);
            waitForCalls(QStringLiteral("upserted game-a"));
            EXPECT_TRUE(remote.rows.count({kGameA, kMember}));
        }
    }
}

TEST_F(LiveLocationSharingTest, AStoredShareWithoutItsGameIsLoggedAndKept) {
    prefs->setString(SignedInMember::memberIdKey(), kMember);
    // A proper object that lacks the game id. Reading it fails with an exception, which is logged
    // instead of reaching the caller, and the text stays in the preferences unchanged.
    const QString broken = QStringLiteral(R"({"orgUuid":"org-1","memberId":"member-1"})");
    prefs->setString(LiveLocationSharingService::kSessionKey, broken);
    LogCapture log;
    runTask(sharing->restorePersistedSession());
    EXPECT_FALSE(sharing->isSharing());
    EXPECT_TRUE(log.contains(QStringLiteral("[LiveLocationSharing] restore failed: ")));
    EXPECT_EQ(prefs->getString(LiveLocationSharingService::kSessionKey), broken);

    // A text that is no object is removed.
    prefs->setString(LiveLocationSharingService::kSessionKey, QStringLiteral("[1]"));
    runTask(sharing->restorePersistedSession());
    EXPECT_FALSE(prefs->contains(LiveLocationSharingService::kSessionKey));
}

TEST_F(LiveLocationSharingTest, TheStoredShareKeepsItsKeysInOrderAndReadsLeniently) {
    LiveShareSession session = share(kGameA);
    session.transform = AffineGeoref{52.5, 13.4, 1, 2, 3, 4, 5, 6};
    const Json json = LiveShareSessionPersistence::toJson(session);
    // Read in the order in which the object holds them. Sorted by name, gameId would come before
    // orgUuid, so the comparison fails if the order of writing is lost.
    QStringList keys;
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    EXPECT_EQ(keys,
              (QStringList{"orgUuid", "gameId", "memberId", "memberLabel", "homeAbbr", "guestAbbr", "transform"}));
    EXPECT_EQ(liveShareSessionFromJson(json), session);

    // The three ids are required, the rest is not: a missing label and a null abbreviation become
    // empty texts, and a transform that is no object is dropped.
    const LiveShareSession lenient = liveShareSessionFromJson(
        Json{{"orgUuid", "o"}, {"gameId", "g"}, {"memberId", "m"}, {"homeAbbr", nullptr}, {"transform", "none"}});
    EXPECT_TRUE(lenient.memberLabel.isEmpty());
    EXPECT_TRUE(lenient.homeAbbr.isEmpty());
    EXPECT_FALSE(lenient.transform);
    // A required id of the wrong type is not converted: the number 5 is an error and does not
    // become the text "5".
    EXPECT_THROW(liveShareSessionFromJson(Json{{"orgUuid", "o"}, {"gameId", 5}, {"memberId", "m"}}), JsonTypeError);
    EXPECT_EQ(share(kGameA).pairingLabel(), QStringLiteral("FCH \u2013 SVG"));
}

TEST_F(LiveLocationSharingTest, AFinishedGameStopsItsShareAndOfflineLeavesTheRows) {
    runTask(sharing->start(share(kGameA)));
    geo.move(52.5, 13.4);
    waitForCalls(QStringLiteral("upserted game-a"));
    // A finish is matched against the shared game, so the end of another game leaves this share
    // running.
    runTask(sharing->stopForFinishedGame(kGameB));
    EXPECT_TRUE(sharing->isSharingGame(kGameA));

    goOffline();
    // Offline the share and its stored copy still end, but no row is removed. The local one stays
    // together with the backend's, which cannot be reached now.
    runTask(sharing->stopForFinishedGame(kGameA));
    drainEvents();
    EXPECT_FALSE(sharing->isSharing());
    EXPECT_FALSE(persisted());
    EXPECT_EQ(cachedIds(), QStringList{QStringLiteral("game-a:member-1")});
    EXPECT_TRUE(remote.rows.count({kGameA, kMember}));

    // Online the row goes, locally and on the backend.
    runTask(sharing->start(share(kGameA)));
    goOnline();
    runTask(sharing->stopForFinishedGame(kGameA));
    drainEvents();
    EXPECT_TRUE(cachedIds().isEmpty());
    EXPECT_FALSE(remote.rows.count({kGameA, kMember}));
}

TEST_F(LiveLocationSharingTest, RegainingTheConnectionSendsTheLastPositionAgain) {
    runTask(sharing->start(share(kGameA)));
    goOffline();
    geo.move(52.5, 13.4);
    drainEvents();
    // The position was taken while offline and reached the local database only.
    EXPECT_EQ(count(QStringLiteral("upsert ")), 0);
    // No further move follows, so the row that arrives must come from the position kept since the
    // connection was lost. It is sent once, not once per notice.
    goOnline();
    waitForCalls(QStringLiteral("upserted game-a"));
    EXPECT_EQ(count(QStringLiteral("upsert game-a")), 1);
    EXPECT_EQ(remote.rows.at({kGameA, kMember})["latitude"], 52.5);
}

TEST_F(LiveLocationSharingTest, ACalibratedShareWritesUnclampedMapPlacesBeyondTheMargin) {
    LiveShareSession session = share(kGameA);
    // One degree of longitude across the map, one of latitude down it.
    session.transform = AffineGeoref{52.0, 13.0, 1, 0, 0, 0, -1, 0};
    runTask(sharing->start(session));
    // With this transform x is the longitude minus 13 and y is 52 minus the latitude. So 51.98 and
    // 14.02 give 0.02 and 1.02, a little outside the map but still counted as on it; at 14.03 the
    // x of 1.03 is too far out. The place is stored as calculated in both cases, not cut back to
    // 1.
    const std::vector<std::tuple<double, double, double, double, bool>> cases{
        {51.5, 13.5, 0.5, 0.5, true},
        {51.98, 14.02, 1.02, 0.02, true},
        {51.5, 14.03, 1.03, 0.5, false},
    };
    int written = 0;
    for (const auto &[lat, lng, x, y, onMap] : cases) {
        geo.move(lat, lng);
        // Every move overwrites the same row, so the test waits for one more stored write before
        // reading it; otherwise it could compare the values of the case before.
        waitForCalls(QStringLiteral("upserted game-a"), ++written);
        ASSERT_TRUE(remote.rows.count({kGameA, kMember})) << lng;
        const Json &row = remote.rows.at({kGameA, kMember});
        EXPECT_NEAR(row["norm_x"].get<double>(), x, 1e-9) << lng;
        EXPECT_NEAR(row["norm_y"].get<double>(), y, 1e-9) << lat;
        EXPECT_EQ(row["on_map"], onMap) << lng;
    }
}

TEST_F(LiveLocationSharingTest, RestoreFollowsTheRightMemberAfterReconnect) {
    // The sharing service already exists by now, so it cannot have found this share when it was
    // built.
    prefs->setString(SignedInMember::memberIdKey(), kMember);
    prefs->setString(LiveLocationSharingService::kSessionKey,
                     json::dumpString(LiveShareSessionPersistence::toJson(share(kGameA))));
    goOffline();
    // restorePersistedSession is not called here: the return of the connection alone has to bring
    // the stored share back for the member who is signed in.
    goOnline();
    drainEvents();
    EXPECT_TRUE(sharing->isSharingGame(kGameA));
}

} // namespace
} // namespace quorvel::test
