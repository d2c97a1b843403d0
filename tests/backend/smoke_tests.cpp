/*
 * Seeds the teams table, reads it back anonymously over HTTP, and checks row order and the
 * zero-based, inclusive range.
 */
#include "backend_fixture.h"

using namespace quorvel::test;

TEST_F(BackendTest, ReadsRowsThroughTheGateway) {
    seedTeams();
    auto r = anon.send("GET", "/rest/v1/teams?select=name&order=name");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(names(r), (std::vector<std::string>{"Athletic", "City", "Rovers", "United"}));
    EXPECT_EQ(r.header("Content-Range"), "0-3/*");
}
