// A clear of one game's rows takes from the cache of mirrored rows exactly those of that game, in
// that table, of that viewer and organisation, whatever else the cache holds.
#include "local_writes_fixture.h"

#include "services/local_db/catalogue_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"

#include <functional>

namespace quorvel::test {
namespace {

using GameClearCacheTest = LocalWritesTest;

// Lets the three clears go through the same rows and checks. `table` names the part of the cache
// that the clear empties.
struct ClearKind {
    const char *name;
    const char *table;
    std::function<QCoro::Task<void>(LocalDatabaseService &, const QString &game)> clear;
};

// For each kind of clear the cache is filled anew with the same rows, then "G" and after it "7"
// are cleared, and the rows left are compared by id after each step.
TEST_F(GameClearCacheTest, AClearTakesExactlyTheCachedRowsOfItsGame) {
    const ClearKind kinds[] = {
        {"protocol", "game_logs",
         [](LocalDatabaseService &s, const QString &game) {
             return s.logs().applyLocalGameLogsClear(game, "clear-" + game, "o", "v");
         }},
        {"chat", "game_chat_messages",
         [](LocalDatabaseService &s, const QString &game) {
             return s.chat().applyLocalChatClear(game, "clear-" + game, "o", "v");
         }},
        {"check-in logs", "position_checkin_logs",
         [](LocalDatabaseService &s, const QString &game) {
             return s.catalogue().applyLocalClearPositionCheckinLogs(game, "clear-" + game, "o", "v");
         }},
    };
    // Describes one cached row together with its expected fate, so the expected list is worked out
    // from the table and not written down a second time.
    struct Row {
        const char *id;
        const char *viewer;
        const char *org;
        const char *table; // nullptr: the clear's own table
        const char *data;
        const char *goneWith; // the clear (of "G" or "7") that takes it, nullptr for none
    };
    const Row cachedRows[] = {
        {"own", "v", "o", nullptr, R"({"id":"own","game_id":"G"})", "G"},
        {"escaped", "v", "o", nullptr, R"({"game_id":"\u0047","id":"escaped"})", "G"},
        {"number", "v", "o", nullptr, R"({"id":"number","game_id":7})", "7"},
        {"numberText", "v", "o", nullptr, R"({"id":"numberText","game_id":"7"})", "7"},
        {"otherGame", "v", "o", nullptr, R"({"id":"otherGame","game_id":"H"})", nullptr},
        {"prefix", "v", "o", nullptr, R"({"id":"prefix","game_id":"G2"})", nullptr},
        {"noGame", "v", "o", nullptr, R"({"id":"noGame"})", nullptr},
        {"nullGame", "v", "o", nullptr, R"({"id":"nullGame","game_id":null})", nullptr},
        {"nested", "v", "o", nullptr, R"({"id":"nested","meta":{"game_id":"G"}})", nullptr},
        {"array", "v", "o", nullptr, R"(["G",{"game_id":"G"}])", nullptr},
        {"scalar", "v", "o", nullptr, R"("G")", nullptr},
        {"notJson", "v", "o", nullptr, R"(not json {"game_id":"G"})", nullptr},
        {"otherViewer", "w", "o", nullptr, R"({"id":"otherViewer","game_id":"G"})", nullptr},
        {"otherOrg", "v", "p", nullptr, R"({"id":"otherOrg","game_id":"G"})", nullptr},
        {"otherTable", "v", "o", "game_todos", R"({"id":"otherTable","game_id":"G"})", nullptr},
    };
    for (const ClearKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        exec(QStringLiteral("DELETE FROM offline_entity_cache"));
        for (const Row &row : cachedRows) {
            // Plain SQL allows rows of other viewers and organisations, and data that is not valid
            // JSON.
            exec(QStringLiteral("INSERT INTO offline_entity_cache (viewer_id, organization_id, table_name, entity_id, "
                                "data_json, cached_at) VALUES (?, ?, ?, ?, ?, 'c')"),
                 Json::array({row.viewer, row.org, row.table ? row.table : kind.table, row.id, row.data}));
        }
        for (const QString &game : {QStringLiteral("G"), QStringLiteral("7")}) {
            runTask(kind.clear(*service, game));
            QStringList left;
            // The rows were inserted in the table's order, so reading by rowid gives a list that
            // can be compared with the expected one position by position.
            for (const Json &row : rows(QStringLiteral("SELECT entity_id FROM offline_entity_cache ORDER BY rowid"))) {
                left << QString::fromStdString(row["entity_id"].get<std::string>());
            }
            // The clear of "7" comes second: by then the rows of "G" have gone too.
            QStringList expected;
            for (const Row &row : cachedRows) {
                // "own" is gone after "G" by the first test and after "7" by the second, while
                // "number" is still expected after "G". Of the 15 rows, 13 are left after the
                // first clear and 11 after the second.
                const bool gone = row.goneWith && (QLatin1String(row.goneWith) == game || game == QStringLiteral("7"));
                if (!gone) {
                    expected << QLatin1String(row.id);
                }
            }
            EXPECT_EQ(left, expected) << "after the clear of " << game.toStdString();
        }
        // The protocol's clear names the entries it took, those of the cache among them.
        if (QLatin1String(kind.table) == "game_logs") {
            // Stays null if no matching operation is queued, and the comparison below then fails.
            Json named;
            for (const Json &row : outbox()) {
                if (row["operation_type"] == "clearGameLogs" && payloadOf(row)["gameId"] == "7") {
                    named = payloadOf(row)["logIds"];
                }
            }
            // Both spellings of game 7 must be named. This test puts no entries into the local log
            // table, so the ids are taken from the cache.
            EXPECT_EQ(named, (Json::array({"number", "numberText"})));
        }
    }
}

} // namespace
} // namespace quorvel::test
