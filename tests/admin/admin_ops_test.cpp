// The console's cross-club reads over a fixture of rows: which tables are asked with which
// filters, and how the statistics count what comes back.

#include "services/admin/supabase_admin_ops_service.h"
#include "support/coro_test.h"

#include "admin_figures_check.h"

#include <QHash>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Answers each table with its fixture rows and records every query.
class FixtureRows final : public AdminRowSource {
public:
    // Rows by table name. A table that a test doesn't seed reads as an empty list, so a test seeds
    // just what its figures need.
    QHash<QString, std::vector<Json>> tables;
    QString failingTable;
    // Queries in the order they were made, a failing one included. The list grows over the
    // fixture's life, so several calls on one fixture can be told apart by position.
    std::vector<AdminRowQuery> asked;

    // The filters, order and limit of the query aren't applied: a table's rows come back whole.
    // Tests therefore check what was asked through `asked`, and seed rows that fit together. The
    // throw happens inside a coroutine, so it reaches the caller when the task is awaited.
    QCoro::Task<std::vector<Json>> select(AdminRowQuery query) override {
        asked.push_back(query);
        if (query.table == failingTable) {
            throw std::runtime_error("read failed");
        }
        // value() hands out a copy and adds no entry for an unknown table, which operator[] would
        // do.
        co_return tables.value(query.table);
    }
    // Keeps call order and repeats, so comparing against a list also catches a table read twice or
    // in another place.
    QStringList askedTables() const {
        QStringList names;
        for (const AdminRowQuery &query : asked) {
            names.push_back(query.table);
        }
        return names;
    }
    // Gives the first read of the table, or null if it was not asked. The pointer leads into
    // `asked`, and a further read may move that storage, so use it after the service has finished.
    const AdminRowQuery *queryOf(const QString &table) const {
        for (const AdminRowQuery &query : asked) {
            if (query.table == table) {
                return &query;
            }
        }
        return nullptr;
    }
};

// Starts from an object, so row({}) is an empty row {} and not a JSON null. A column given twice
// keeps its last value.
Json row(std::initializer_list<std::pair<const char *, Json>> values) {
    Json object = Json::object();
    for (const auto &[key, value] : values) {
        object[key] = value;
    }
    return object;
}

// Writes each exclusion as column<>value in query order. dump() keeps the JSON type visible: a
// string comes out quoted, as in organization_id<>"private-accounts", while the flag reads
// is_private_pool<>true, so a flag sent as the text "true" would not match.
QStringList notEqualTexts(const AdminRowQuery &query) {
    QStringList texts;
    for (const auto &[column, value] : query.notEquals) {
        texts.push_back(column + QStringLiteral("<>") + QString::fromStdString(value.dump()));
    }
    return texts;
}

// A summary's keys in the order it lists them, as the console shows its figures.
QStringList summaryKeys(const nlohmann::ordered_json &summary) {
    QStringList keys;
    for (auto it = summary.begin(); it != summary.end(); ++it) {
        keys.push_back(QString::fromStdString(it.key()));
    }
    return keys;
}

} // namespace

TEST(AdminOpsStatistics, OrganisationFiguresCountOnlyWhatCounts) {
    FixtureRows rows;
    rows.tables[QStringLiteral("members")] = {row({{"id", "m1"}}), row({{"id", "m2"}})};
    rows.tables[QStringLiteral("units")] = {row({{"id", "u1"}})};
    rows.tables[QStringLiteral("game_seasons")] = {row({{"id", "s1"}})};
    // A game without an id still counts as a game but asks nothing of the game tables.
    rows.tables[QStringLiteral("games")] = {row({{"id", " g1 "}, {"status", "live"}}), row({{"id", ""}}),
                                            row({{"status", "planned"}})};
    rows.tables[QStringLiteral("game_logs")] = {row({{"id", "l1"}}), row({{"id", "l2"}})};
    rows.tables[QStringLiteral("game_todos")] = {
        row({{"id", "t1"}, {"done", true}}), row({{"id", "t2"}, {"done", "true"}}), row({{"id", "t3"}, {"done", 1}}),
        row({{"id", "t4"}, {"done", false}})};
    rows.tables[QStringLiteral("game_chat_messages")] = {row({{"id", "c1"}})};
    rows.tables[QStringLiteral("position_checkins")] = {row({{"id", "p1"}}), row({{"id", "p2"}}), row({{"id", "p3"}})};
    // Missing, not a number, zero and negative add nothing; 1.9 adds 1.
    rows.tables[QStringLiteral("game_files")] = {row({{"file_size", 1000}}),
                                                 row({{"file_size", 1.9}}),
                                                 row({{"file_size", nullptr}}),
                                                 row({{"file_size", "500"}}),
                                                 row({{"file_size", 0}}),
                                                 row({{"file_size", -20}}),
                                                 row({})};
    // The negative size adds nothing, so audio brings 2048 to the 1000 + 1 of the files: 3049
    // bytes in all.
    rows.tables[QStringLiteral("game_log_audio")] = {row({{"file_size_bytes", 2048}}), row({{"file_size_bytes", -1}})};
    SupabaseAdminOpsService ops(rows);

    const nlohmann::ordered_json summary = runTask(ops.getAdminOrganizationStatisticsSummary(QStringLiteral("org-1")));

    EXPECT_EQ(summaryKeys(summary), SupabaseAdminOpsService::organizationStatisticsKeys());
    expectFigures(summary, {{"games", 3},
                            {"members", 2},
                            {"units", 1},
                            {"seasons", 1},
                            {"logs", 2},
                            {"todos", 4},
                            {"chat", 1},
                            {"checkins", 3},
                            {"cloudBytes", 1000 + 1 + 2048}});
    EXPECT_EQ(summary["todosDone"], 1) << "only a done that is exactly true";

    // Three games were seeded, but one id is empty and one row has none, which leaves " g1 " as
    // the single id to ask for. ASSERT stops the test before a null pointer is read.
    const AdminRowQuery *logs = rows.queryOf(QStringLiteral("game_logs"));
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->inFilterColumn, QStringLiteral("game_id"));
    EXPECT_EQ(logs->inFilterValues, QStringList{QStringLiteral("g1")}) << "ids trimmed, empty ones dropped";
    const AdminRowQuery *audio = rows.queryOf(QStringLiteral("game_log_audio"));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->inFilterColumn, QStringLiteral("game_log_id"));
    EXPECT_EQ(audio->inFilterValues, (QStringList{QStringLiteral("l1"), QStringLiteral("l2")}));
    const AdminRowQuery *members = rows.queryOf(QStringLiteral("members"));
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->equals.size(), 1);
    EXPECT_EQ(members->equals[0].first, QStringLiteral("organization_id"));
    EXPECT_EQ(members->equals[0].second, Json("org-1"));
}

TEST(AdminOpsStatistics, WithoutGamesNoGameTableIsAsked) {
    struct Case {
        const char *name;
        std::vector<Json> games;
        std::vector<Json> logs;
        QStringList expectedTables;
    };
    // askedTables is compared with this list as it stands, so the order of the club reads is fixed
    // too.
    const QStringList clubTables{QStringLiteral("members"), QStringLiteral("units"), QStringLiteral("game_seasons"),
                                 QStringLiteral("games")};
    // The second case has games but no usable id, since "  " trims to nothing. The third has g1,
    // so the five tables keyed by game are read, but no log id comes back and game_log_audio stays
    // unasked.
    const std::vector<Case> cases{
        {"no games", {}, {}, clubTables},
        {"only games without an id", {row({{"id", "  "}}), row({{"status", "x"}})}, {}, clubTables},
        {"games without logs",
         {row({{"id", "g1"}})},
         {},
         clubTables + QStringList{QStringLiteral("game_logs"), QStringLiteral("game_todos"),
                                  QStringLiteral("game_chat_messages"), QStringLiteral("position_checkins"),
                                  QStringLiteral("game_files")}},
    };
    for (const Case &c : cases) {
        FixtureRows rows;
        rows.tables[QStringLiteral("games")] = c.games;
        rows.tables[QStringLiteral("game_logs")] = c.logs;
        // Stray rows that a filterless read would count.
        rows.tables[QStringLiteral("game_todos")] = {};
        rows.tables[QStringLiteral("game_files")] = {};
        SupabaseAdminOpsService ops(rows);
        const nlohmann::ordered_json summary =
            runTask(ops.getAdminOrganizationStatisticsSummary(QStringLiteral("org-1")));
        EXPECT_EQ(rows.askedTables(), c.expectedTables) << c.name;
        // The summary is const, and operator[] on a const object requires the key to be there. A
        // figure without rows has to be written as 0, not left out.
        for (const char *key : {"logs", "todos", "todosDone", "chat", "checkins", "cloudBytes"}) {
            EXPECT_EQ(summary[key], 0) << c.name << " " << key;
        }
    }
}

TEST(AdminOpsStatistics, GlobalFiguresAndAFailedQueryFailsTheSummary) {
    FixtureRows rows;
    rows.tables[QStringLiteral("organizations")] = {row({{"id", "o1"}}), row({{"id", "o2"}})};
    rows.tables[QStringLiteral("members")] = {row({{"id", "m1"}})};
    rows.tables[QStringLiteral("games")] = {row({{"id", "g1"}})};
    rows.tables[QStringLiteral("game_todos")] = {row({{"id", "t1"}, {"done", true}}), row({{"id", "t2"}})};
    // 10.7 here and the 5 of the audio row make a cloud figure of 15: the fraction is dropped.
    rows.tables[QStringLiteral("game_files")] = {row({{"file_size", 10.7}, {"file_type", "image"}})};
    rows.tables[QStringLiteral("game_log_audio")] = {row({{"file_size_bytes", 5}}), row({{"file_size_bytes", 0}})};
    SupabaseAdminOpsService ops(rows);
    const nlohmann::ordered_json summary = runTask(ops.getAdminGlobalStatisticsSummary());
    EXPECT_EQ(summaryKeys(summary), SupabaseAdminOpsService::globalStatisticsKeys());
    expectFigures(summary, {{"organizations", 2}, {"todos", 2}, {"todosDone", 1}, {"cloud", 15}});
    // The global count leaves out the pool by its key and flag, not by its id.
    const AdminRowQuery *organizations = rows.queryOf(QStringLiteral("organizations"));
    ASSERT_NE(organizations, nullptr);
    EXPECT_EQ(notEqualTexts(*organizations),
              (QStringList{QStringLiteral("id<>\"00000000-0000-0000-0000-000000000000\""),
                           QStringLiteral("organization_id<>\"private-accounts\""),
                           QStringLiteral("is_private_pool<>true")}));

    // No rows are seeded, so the throw also shows that the global summary reads the log and audio
    // tables without any game or log id to filter by. A failed read must end the summary and not
    // pass as a count of 0.
    for (const QString &table :
         {QStringLiteral("organizations"), QStringLiteral("game_logs"), QStringLiteral("game_log_audio")}) {
        FixtureRows failing;
        failing.failingTable = table;
        SupabaseAdminOpsService failingOps(failing);
        EXPECT_THROW(runTask(failingOps.getAdminGlobalStatisticsSummary()), std::runtime_error) << table.toStdString();
    }
}

TEST(AdminOpsLists, OrganisationListsLeaveOutTheSystemRowsAndSortByNameDescending) {
    FixtureRows rows;
    SupabaseAdminOpsService ops(rows);
    // The results are dropped; the test looks at the three queries these calls leave in `asked`,
    // in this order.
    runTask(ops.getAllOrganizationsRawExcludingSystem());
    runTask(ops.getOrganizationChoices());
    runTask(ops.countOrganizationsExcludingSystem());
    // One filter more than the global count uses: the id ending in 999 is left out here too.
    const QStringList systemFilters{QStringLiteral("id<>\"00000000-0000-0000-0000-000000000000\""),
                                    QStringLiteral("id<>\"00000000-0000-0000-0000-000000000999\""),
                                    QStringLiteral("organization_id<>\"private-accounts\""),
                                    QStringLiteral("is_private_pool<>true")};
    ASSERT_EQ(rows.asked.size(), 3u);
    for (const AdminRowQuery &query : rows.asked) {
        EXPECT_EQ(notEqualTexts(query), systemFilters);
        EXPECT_FALSE(query.columns.contains(QStringLiteral("password"))) << query.columns.toStdString();
        EXPECT_NE(query.columns, QStringLiteral("*")) << "the hash column is not readable; columns are named";
    }
    ASSERT_EQ(rows.asked[0].order.size(), 1);
    EXPECT_EQ(rows.asked[0].order[0].column, QStringLiteral("name"));
    EXPECT_FALSE(rows.asked[0].order[0].ascending);

    // The fixture already holds three queries, so the games read is taken from the back.
    runTask(ops.getAdminGamesOverview());
    EXPECT_EQ(rows.asked.back().limit, 300);
    ASSERT_EQ(rows.asked.back().order.size(), 2);
    EXPECT_EQ(rows.asked.back().order[0].column, QStringLiteral("game_date"));
    EXPECT_EQ(rows.asked.back().order[1].column, QStringLiteral("created_at"));
}

TEST(AdminOpsLists, MembersCarryTheirOrganisationOrAPlaceholder) {
    FixtureRows rows;
    // The fixture returns the club row whatever ids are asked for, so "gone" stays without a match
    // because no row with that id exists.
    rows.tables[QStringLiteral("members")] = {
        row({{"id", "m1"}, {"organization_id", "o1"}}), row({{"id", "m2"}, {"organization_id", "gone"}}),
        row({{"id", "m3"}, {"organization_id", "o1"}}), row({{"id", "m4"}, {"organization_id", nullptr}})};
    rows.tables[QStringLiteral("organizations")] = {row({{"id", "o1"}, {"organization_id", "17"}, {"name", "FC"}})};
    SupabaseAdminOpsService ops(rows);
    const std::vector<AdminMember> members = runTask(ops.getAdminMembersOverview());
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].id, QStringLiteral("m1")) << "the order of the member read";
    EXPECT_EQ(members[0].organizationName, QStringLiteral("FC"));
    EXPECT_EQ(members[1].organizationName, QStringLiteral("-")) << "a club that is gone";
    EXPECT_EQ(members[3].organizationName, QStringLiteral("-")) << "no club";
    // The members name o1, gone, o1 and null. The repeat and the null drop out, and the first-seen
    // order stays.
    const AdminRowQuery *names = rows.queryOf(QStringLiteral("organizations"));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->inFilterValues, (QStringList{QStringLiteral("o1"), QStringLiteral("gone")}))
        << "distinct, non-empty organisation ids";
    EXPECT_EQ(notEqualTexts(rows.asked[0]),
              QStringList{QStringLiteral("organization_id<>\"00000000-0000-0000-0000-000000000000\"")});

    FixtureRows none;
    SupabaseAdminOpsService empty(none);
    EXPECT_TRUE(runTask(empty.getAdminMembersOverview()).empty());
    EXPECT_EQ(none.asked.size(), 1u) << "no organisation read for an empty member list";
}
