// "live-activity-register": a device's live-activity push tokens belong to the signed-in user, who
// alone replaces or removes them, and follow only games that user reads.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

// Two clubs with one member each. The game belongs to the steward's club, which makes the stranger
// the caller who may not read it.
class LiveActivityFunctionTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        seed.reset();
        org = seed.organization("FC Live", "77");
        other = seed.organization("SV Elsewhere", "78");
        // The steward's role carries the view permission that the tests rely on for registering a
        // token on this game.
        steward = seed.member(org, "77-2", {seed.role(org, "Steward", {"gameday_protocol_view"})});
        stranger = seed.member(other, "78-2");
        game = seed.game(org, seed.season(org, "2026/27"));
        // The tests compare absolute row counts, so the table has to start empty.
        b.sql("TRUNCATE public.live_activity_tokens");
    }

    // Builds a client for each call, so that one user's bearer token cannot carry over to a call
    // made as another.
    HttpReply call(const SeededMember &as, const BackendJson &body) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", "/functions/v1/live-activity-register", body);
    }

    // The rows as the database holds them: activity, owner, game, token.
    std::vector<std::vector<std::optional<std::string>>> rows() {
        // Results are read by position: 0 activity, 1 owner, 2 game, 3 token, 4 installation. The
        // ids are cast to text so that they compare with the seeded strings, and the ordering
        // keeps the row positions stable.
        return b.sql("SELECT activity_id, user_id::text, game_id::text, push_token, installation_id "
                     "FROM public.live_activity_tokens ORDER BY activity_id, user_id");
    }

    // The body the application sends on a native "registerToken" call.
    static BackendJson upsert(const std::string &activity, const BackendJson &gameId, const BackendJson &token) {
        // gameId and token are JSON values and not strings, so that a test can pass null or
        // something malformed.
        return {{"action", "upsert"}, {"activityId", activity}, {"installationId", "inst-1"},
                {"gameId", gameId},   {"pushToken", token},     {"environment", "production"}};
    }

    DomainSeed seed{b};
    std::string org, other, game;
    SeededMember steward, stranger;
};

TEST_F(LiveActivityFunctionTest, RegistersReplacesAndRemovesOnlyTheCallersOwnTokens) {
    auto first = call(steward, upsert("act-1", game, "tok-1"));
    EXPECT_EQ(first.status, 200) << first.body.toStdString();
    // Same user and same activity with a new token: the row count must stay at 1 while the token
    // changes.
    auto again = call(steward, upsert("act-1", game, "tok-2"));
    EXPECT_EQ(again.status, 200) << again.body.toStdString();
    ASSERT_EQ(rows().size(), 1u) << "the same activity is replaced, not added";
    EXPECT_EQ(rows()[0][3], "tok-2");
    EXPECT_EQ(rows()[0][1], steward.userId);

    // Another user's same activity id is a row of its own; its removal leaves the steward's.
    EXPECT_EQ(call(stranger, upsert("act-1", nullptr, nullptr)).status, 200);
    EXPECT_EQ(rows().size(), 2u);
    // The removal names only the activity, which both users have; whose row goes is decided by the
    // caller's bearer token.
    auto removed = call(stranger, {{"action", "remove"}, {"activityId", "act-1"}});
    EXPECT_EQ(removed.status, 200) << removed.body.toStdString();
    // ASSERT, because the next line reads the first row.
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][1], steward.userId);
    EXPECT_EQ(call(steward, {{"action", "remove"}, {"activityId", "act-1"}}).status, 200);
    EXPECT_TRUE(rows().empty());
}

TEST_F(LiveActivityFunctionTest, RefusesStrangersGamesMalformedBodiesAndAnonymousCallers) {
    struct Case {
        const char *what;
        BackendJson body;
        int status;
    };
    const std::string longText(5000, 'x');
    // Every case is sent as the stranger. The first one names a game that exists, so its 404 comes
    // from who is asking; the others are refused with 400 for the body itself.
    const Case cases[] = {
        {"a game of another club", upsert("a", game, "t"), 404},
        {"no activity id", upsert("", nullptr, "t"), 400},
        {"an activity id that is not a text", {{"action", "upsert"}, {"activityId", 5}}, 400},
        {"an unknown action", {{"action", "wipe"}, {"activityId", "a"}}, 400},
        {"no installation id", {{"action", "upsert"}, {"activityId", "a"}}, 400},
        {"a game id that is no UUID", upsert("a", "not-a-uuid", "t"), 400},
        {"an oversized push token", upsert("a", nullptr, longText), 400},
        {"a control character", upsert(std::string("a\nb"), nullptr, "t"), 400},
        {"an unknown environment",
         {{"action", "upsert"}, {"activityId", "a"}, {"installationId", "i"}, {"environment", "staging"}},
         400},
    };
    for (const Case &c : cases) {
        auto reply = call(stranger, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
    }
    // A refusal that had already written something would show here, whatever its status said.
    EXPECT_TRUE(rows().empty());
    // The body is acceptable and names no game, so the missing user is all that can lead to the
    // 401.
    auto anonymous = anon.sendJson("POST", "/functions/v1/live-activity-register", upsert("a", nullptr, "t"));
    EXPECT_EQ(anonymous.status, 401);

    // Past the function, the row rules hold too: no row for another user, none for a stranger's game.
    BackendHttp rest(b.url(), b.anonKey());
    rest.setBearer(stranger.accessToken);
    // Signed in as the stranger but naming the steward as owner, straight on the table's REST
    // route.
    auto direct = rest.sendJson("POST", "/rest/v1/live_activity_tokens",
                                {{"activity_id", "x"}, {"installation_id", "i"}, {"user_id", steward.userId}});
    EXPECT_GE(direct.status, 400) << direct.body.toStdString();
    // Leaves user_id out, so that the other club's game is the only thing to object to.
    auto foreignGame = rest.sendJson("POST", "/rest/v1/live_activity_tokens",
                                     {{"activity_id", "y"}, {"installation_id", "i"}, {"game_id", game}});
    EXPECT_GE(foreignGame.status, 400) << foreignGame.body.toStdString();
    // Checked in the database and not through the REST answers, since those only tell what the
    // caller is shown.
    EXPECT_TRUE(rows().empty());
}

} // namespace
} // namespace quorvel::test
