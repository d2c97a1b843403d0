// The mirror's rules that need no backend: the table list, id chunks, rows protected by queued
// operations, table-wide hold-backs and the missing-table test.
#include "services/mirror/organization_mirror_service.h"

#include <supabase/errors.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using Service = OrganizationMirrorService;

// Builds one queued operation in the JSON form the rules read. The aggregateId key is present in
// each operation, as null when the argument is left out, so a case without an aggregate tests a
// null value and not an absent key.
Json op(const char *type, Json payload, const char *id = "op-1", const char *aggregateId = nullptr) {
    Json operation{{"id", id}, {"type", type}, {"payload", std::move(payload)}};
    operation["aggregateId"] = aggregateId ? Json(aggregateId) : Json();
    return operation;
}

// Checks the copy order: a table whose scope is neither organization nor global depends on a scope
// that some table earlier in the list provides. Moving an entry ahead of its provider fails here
// with the name of the table.
TEST(MirrorTables, OrderKeepsEveryDependentTableAfterItsProvider) {
    ASSERT_EQ(mirroredTables.size(), 43u);
    EXPECT_STREQ(mirroredTables[0].table, "organizations");
    EXPECT_STREQ(mirroredTables[42].table, "dashboard_dismissed_games");
    for (size_t i = 0; i < mirroredTables.size(); ++i) {
        const auto scope = mirroredTables[i].scope;
        if (scope == OrganizationMirrorScope::organization || scope == OrganizationMirrorScope::global) {
            continue;
        }
        bool provided = false;
        // Stops before i, so a table that provides its own scope does not count as its own
        // provider.
        for (size_t j = 0; j < i; ++j) {
            provided = provided || providedScope(mirroredTables[j].name()) == scope;
        }
        EXPECT_TRUE(provided) << mirroredTables[i].table;
    }
    EXPECT_EQ(toString(OrganizationMirrorScope::stadiumMap), QStringLiteral("OrganizationMirrorScope.stadiumMap"));
}

TEST(MirrorTables, ChunksAreDistinctIdsOfAtMostOneHundred) {
    QStringList ids;
    // The values 0 to 200 come once and then 0 to 48 again, so 250 entries hold 201 distinct ids.
    // These split into chunks of 100, 100 and 1; with the repeats kept, the last chunk would have
    // 50.
    for (int i = 0; i < 250; ++i) {
        ids << QString::number(i % 201);
    }
    const auto chunks = Service::chunkIds(ids);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 100);
    EXPECT_EQ(chunks[2].size(), 1);
    // The first and last ids show that chunking keeps the order of first appearance, which leaves
    // 200 alone in the third chunk.
    EXPECT_EQ(chunks[0].front(), QStringLiteral("0"));
    EXPECT_EQ(chunks[2].front(), QStringLiteral("200"));
    // No ids must give no chunk at all, not one empty chunk.
    EXPECT_TRUE(Service::chunkIds({}).empty());
}

TEST(MirrorProtection, RowsNamedByQueuedOperations) {
    // Operations without an explicit id carry op-1. That id is in no expected set, so an update
    // that wrongly fell back to its operation's own id, as the create does, would show up.
    const std::vector<Json> operations = {
        op("createGameLog", Json::object(), "op-create"),           // no id in payload: the operation's own
        op("updateGameLog", Json{{"logId", "log-2"}}),              // logId
        op("deleteGameLog", Json{{"id", "log-3"}, {"logId", "x"}}), // id wins
        op("updateGameLog", Json("not a map")),                     // protects nothing
        op("updateGame", Json{{"gameId", "game-1"}}),
        op("togglePositionCheckin", Json{{"checkinId", "c-1"}, {"logId", "l-1"}}),
        op("saveStadiumCoordinate", Json{{"entityId", "e-1"}}),
        op("updateGame", Json::object()), // no key: no id
    };
    // A create protects its row under the bare operation id and under the local_ form. One
    // check-in toggle protects rows in two tables through two different keys, and one coordinate
    // id counts for both position tables.
    struct Case {
        const char *table;
        QSet<QString> ids;
    } cases[] = {
        {"game_logs", {"op-create", "local_op-create", "log-2", "log-3"}},
        {"games", {"game-1"}},
        {"position_checkins", {"c-1"}},
        {"position_checkin_logs", {"l-1"}},
        {"position_coordinates", {"e-1"}},
        {"game_stadium_map_positions", {"e-1"}},
        {"units", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Service::pendingEntityIdsForTable(c.table, operations), c.ids) << c.table;
    }
}

TEST(MirrorProtection, TableWideHoldBacks) {
    const QString org = QStringLiteral("org-1");
    const QStringList games = {QStringLiteral("g-1")};
    // The dependencies are the ids of the games in question, or nullopt for a table checked
    // without such a list. An expected true means the whole table is held back, not single rows.
    struct Case {
        const char *name;
        const char *table;
        Json operation;
        std::optional<QStringList> dependencies;
        bool expected;
    } cases[] = {
        {"other organisation", "units", op("updateUnit", Json{{"organizationId", "org-2"}}), std::nullopt, false},
        {"no organisation", "units", op("updateUnit", Json::object()), std::nullopt, true},
        {"payload not a map", "units", op("deleteUnit", Json(nullptr)), std::nullopt, true},
        {"type of another table", "units", op("updateGame", Json::object()), std::nullopt, false},
        {"named log entry", "game_logs", op("updateGameLog", Json{{"id", "l-1"}, {"gameId", "g-1"}}), games, false},
        {"game-wide log change", "game_logs", op("clearGameLogs", Json{{"gameId", "g-1"}}), games, true},
        {"game not mirrored", "game_logs", op("clearGameLogs", Json{{"gameId", "g-9"}}), games, false},
        {"game by aggregate", "game_todos", op("upsertGameTodo", Json::object(), "op", "g-1"), games, true},
        {"no game id", "game_units", op("assignGameUnits", Json::object()), games, true},
        {"empty dependency list", "game_chat_messages", op("clearGameChatMessages", Json{{"gameId", "g-9"}}),
         QStringList(), true},
        {"table without rules", "members", op("updateUnit", Json::object()), std::nullopt, false},
    };
    // Each case passes a single operation, so its answer rests on one rule. With games {g-1},
    // clearing the logs of g-1 holds the table back and clearing those of g-9 does not; with an
    // empty list g-9 holds it back too, so an empty list does not mean that no game matches.
    for (const auto &c : cases) {
        EXPECT_EQ(Service::hasPendingTableWideMutation(c.table, c.dependencies, org, {c.operation}), c.expected)
            << c.name;
    }
}

TEST(MirrorFailures, MissingRelationByCodeForBackendErrors) {
    using supabase::BackendException;
    using supabase::ErrorSource;
    // The auto parameter keeps the concrete exception type; a base class parameter would slice it
    // and lose what the rule looks at.
    auto missing = [](auto error) { return Service::isMissingRelation(std::make_exception_ptr(error)); };
    EXPECT_TRUE(missing(BackendException(ErrorSource::Rest, 404, "42P01", "relation does not exist")));
    EXPECT_TRUE(missing(BackendException(ErrorSource::Rest, 404, "PGRST205", "not in the schema cache")));
    // A server's answer is read by its code only.
    EXPECT_FALSE(missing(BackendException(ErrorSource::Rest, 400, "42703", "column x does not exist")));
    EXPECT_FALSE(missing(supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused, "x")));
    // An error that is no backend answer is recognised by its text. The 42703 answer above has the
    // same words and still does not count.
    EXPECT_TRUE(missing(std::runtime_error("table game_ties does not exist")));
}

} // namespace
