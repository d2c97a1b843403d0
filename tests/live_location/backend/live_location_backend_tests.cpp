// Who may write a live position on the local backend: only the member itself, with the share
// right of the rulebook, in a game of its club; refusals carry 42501 and values stay in range.
#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"

#include <gtest/gtest.h>

using namespace quorvel::test;

namespace {

// Together with on_conflict in the address, merge-duplicates turns an insert that hits an existing
// row into an update.
const QList<QPair<QByteArray, QByteArray>> kUpsertHeaders{
    {"Prefer", "resolution=merge-duplicates,return=representation"}};

class LiveLocationBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        // The base class has to set up first, since the seeding below builds on it.
        SeededClubTest::SetUp();
        club = seed.organization("FC Standort", "21");
        other = seed.organization("SV Fremd", "22");
        const std::string season = seed.season(club, "2026/27");
        game = seed.game(club, season);
        otherGame = seed.game(other, seed.season(other, "2026/27"));
        // The callers differ in their rights: the sharer may share, the viewer may only view, and
        // the outsider is an admin, but of the other club.
        sharer =
            seed.member(club, "21-1", {seed.role(club, "Ordner", {"can_access_gameday", "gameday_location_share"})});
        viewer = seed.member(club, "21-2", {seed.role(club, "Zuschauer", {"gameday_location_view"})});
        outsider = seed.member(other, "22-1", {seed.role(other, "Admin", {"admin"})});
    }

    // Each request carries the token of the given member, so the backend judges it by that
    // member's rights and not by the ids in the body.
    BackendHttp as(const SeededMember &m) {
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(m.accessToken);
        return http;
    }
    // The club id is fixed to the first club, so a row for the other club has to overwrite it
    // afterwards.
    BackendJson row(const std::string &member, const std::string &gameId, double lat = 52.5145) {
        return {{"organization_id", club}, {"game_id", gameId},    {"member_id", member}, {"member_label", "Max"},
                {"latitude", lat},         {"longitude", 13.2395}, {"on_map", false},     {"accuracy", 4.5}};
    }
    HttpReply upsert(const SeededMember &caller, const BackendJson &body) {
        // The conflict key is game and member, so a member has one row per game and a second post
        // moves it.
        return as(caller).sendJson("POST", "/rest/v1/member_live_locations?on_conflict=game_id,member_id", body,
                                   kUpsertHeaders);
    }
    int liveRows(const std::string &member) {
        // Rows marked as deleted do not count, so the result is the same whether a delete removes
        // the row or only marks it. A count without grouping gives one row even when nothing
        // matches, so front() has something to read.
        const SqlRows rows = b.sql("SELECT count(*)::text FROM public.member_live_locations WHERE member_id = $1 "
                                   "AND sync_deleted_at IS NULL",
                                   {member});
        return std::stoi(rows.front().front().value_or("0"));
    }

    std::string club, other, game, otherGame;
    SeededMember sharer, viewer, outsider;
};

TEST_F(LiveLocationBackendTest, TheSharerUpsertsAndDeletesItsOwnRowOnce) {
    ASSERT_EQ(upsert(sharer, row(sharer.memberId, game)).status, 201);
    const HttpReply again = upsert(sharer, row(sharer.memberId, game, 52.5146));
    // Either status is accepted for the repeated post; the count of 1 below is what shows that no
    // second row was made.
    EXPECT_TRUE(again.status == 200 || again.status == 201) << again.body.toStdString();
    EXPECT_EQ(liveRows(sharer.memberId), 1);

    const HttpReply removed =
        as(sharer).send("DELETE", QString::fromStdString("/rest/v1/member_live_locations?game_id=eq." + game +
                                                         "&member_id=eq." + sharer.memberId));
    EXPECT_TRUE(removed.status == 200 || removed.status == 204) << removed.body.toStdString();
    EXPECT_EQ(liveRows(sharer.memberId), 0);
    // Sharing again after the stop brings the row back.
    EXPECT_EQ(upsert(sharer, row(sharer.memberId, game)).status, 201);
    EXPECT_EQ(liveRows(sharer.memberId), 1);
}

TEST_F(LiveLocationBackendTest, HostileWritesAreRefusedWith42501) {
    struct Case {
        const char *name;
        SeededMember caller;
        BackendJson body;
    };
    // The row names the sharer's own club but a game of the other one, so the share right alone
    // must not be enough.
    BackendJson foreignGame = row(sharer.memberId, otherGame);
    BackendJson otherClubRow = row(outsider.memberId, game);
    // The outsider writes under its own name and its own club, which leaves the game as the only
    // thing that does not belong to it.
    otherClubRow["organization_id"] = other;
    const std::vector<Case> cases{
        {"without the share right", viewer, row(viewer.memberId, game)},
        {"for another member", sharer, row(viewer.memberId, game)},
        {"in another club's game", sharer, foreignGame},
        {"a foreign club's admin in this game", outsider, otherClubRow},
    };
    for (const Case &c : cases) {
        const HttpReply reply = upsert(c.caller, c.body);
        EXPECT_TRUE(reply.status == 401 || reply.status == 403) << c.name << ": " << reply.body.toStdString();
        // 42501 is PostgreSQL's code for insufficient privilege. It tells a refusal by the rules
        // from a request that failed for another reason, such as a bad token.
        EXPECT_EQ(reply.json().value("code", std::string()), "42501") << c.name;
    }
    // Covers the first two cases, which both tried to write a row for the viewer.
    EXPECT_EQ(liveRows(viewer.memberId), 0);

    // Nobody removes someone else's row.
    ASSERT_EQ(upsert(sharer, row(sharer.memberId, game)).status, 201);
    // The reply is not checked, because a delete that matches no row the caller may touch can
    // still answer with success. Only the remaining row proves the refusal.
    as(viewer).send("DELETE", QString::fromStdString("/rest/v1/member_live_locations?member_id=eq." + sharer.memberId));
    EXPECT_EQ(liveRows(sharer.memberId), 1);
}

TEST_F(LiveLocationBackendTest, PositionsOutsideTheirRangeAreRefused) {
    // Latitude runs from -90 to 90; one value lies just above the range and one just below it.
    for (double lat : {90.5, -91.0}) {
        const HttpReply reply = upsert(sharer, row(sharer.memberId, game, lat));
        EXPECT_EQ(reply.status, 400) << lat;
        // 23514 is PostgreSQL's code for a violated check constraint, so the refusal comes from
        // the value and not from the sharer's rights.
        EXPECT_EQ(reply.json().value("code", std::string()), "23514") << lat;
    }
    EXPECT_EQ(liveRows(sharer.memberId), 0);
}

} // namespace
