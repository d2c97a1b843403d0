// How the console writes sizes, colours, dates, games and members, and which reads its club and
// game figures make.

#include "screens/admin/admin_formats.h"
#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_members_screen.h"
#include "screens/admin/admin_organizations_tab.h"
#include "services/admin/admin_figures.h"
#include "support/coro_test.h"
#include "support/local_zone.h"

#include <QHash>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::test;

namespace {

// Answers the services' table reads from memory and records what was asked, so a test can check
// both the figures and the requests behind them. It applies only the "in" filter and ignores the
// rest of the query. The club id passed to a service therefore narrows nothing here, and each test
// must fill in only rows that belong to its club.
class AdminRecordsRows final : public AdminRowSource {
public:
    QHash<QString, std::vector<Json>> tables;
    QStringList asked;
    // The largest value count of any "in" filter so far. It only grows, so a test that measures a
    // second service has to set it back to 0 first.
    qsizetype widestInFilter = 0;

    // Rows that carry the "in" filter's column are filtered by it, as the backend would.
    QCoro::Task<std::vector<Json>> select(AdminRowQuery query) override {
        // Recorded before the lookup, so a read of a table the test never filled is listed too.
        asked.push_back(query.table);
        widestInFilter = std::max(widestInFilter, query.inFilterValues.size());
        // This is a copy, and an unknown table gives an empty list. Erasing rows below leaves the
        // stored table whole for the next read.
        std::vector<Json> rows = tables.value(query.table);
        if (!query.inFilterColumn.isEmpty()) {
            const std::string column = query.inFilterColumn.toStdString();
            // Rows without the column stay in, which lets small tests leave out foreign keys. The
            // contains check has to come first, because a missing key must not be read from a
            // const Json. The column's value must be a string, or get throws.
            std::erase_if(rows, [&](const Json &row) {
                return row.contains(column) &&
                       !query.inFilterValues.contains(QString::fromStdString(row[column].get<std::string>()));
            });
        }
        co_return rows;
    }
};

Json adminRecordsRow(std::initializer_list<std::pair<const char *, Json>> values) {
    // Starting from an explicit object makes an empty list give {} and not null. If a key is
    // repeated, the last value wins.
    Json object = Json::object();
    for (const auto &[key, value] : values) {
        object[key] = value;
    }
    return object;
}

// Each text falls into the kind beside it.
template <typename Kind, typename Classify>
void expectKinds(Classify classify, std::initializer_list<std::pair<const char *, Kind>> cases) {
    // The cases are read as Latin-1, so they should stay plain ASCII. Callers have to name Kind,
    // since it can't be deduced from a nested braced list.
    for (const auto &[text, kind] : cases) {
        EXPECT_EQ(classify(QString::fromLatin1(text)), kind) << text;
    }
}

// The date cases are written for a device in Central European time.
class AdminRecordsBerlin : public ::testing::Test {
private:
    // Held as a member because gtest builds a new fixture for each test, so the zone is in place
    // before the test body runs and lasts until it ends.
    LocalZone _zone{"Europe/Berlin"};
};

} // namespace

TEST(AdminRecordsFormat, BytesTakeTheLargestUnitUpToTerabytes) {
    // The leading 1024.0 makes the whole product a double; 1024 to the fourth power is about
    // 1.1e12 and would overflow a 32-bit int.
    const double tb = 1024.0 * 1024 * 1024 * 1024;
    // Anything below one byte, negatives included, shows as "0 B". Small values get two decimals
    // (5 gives "5.00") and larger ones a single decimal (10240 / 1024 gives "10.0 KB"). Terabytes
    // are the last unit, so 2048 TB keeps its four digits.
    const std::pair<double, const char *> cases[] = {{0, "0 B"},
                                                     {-5, "0 B"},
                                                     {0.5, "0 B"},
                                                     {5, "5.00 B"},
                                                     {1023, "1023.0 B"},
                                                     {1024, "1.00 KB"},
                                                     {10240, "10.0 KB"},
                                                     {1024.0 * 1024, "1.00 MB"},
                                                     {2048 * tb, "2048.0 TB"}};
    for (const auto &[bytes, shown] : cases) {
        EXPECT_EQ(adminFormatBytes(bytes), QString::fromLatin1(shown)) << bytes;
    }
}

TEST(AdminRecordsAvatar, InitialsStandOutFromTheClubColour) {
    struct Case {
        const char *primary;
        const char *secondary;
        // Written as 0xAARRGGBB, so the leading FF is full opacity.
        QRgb text;
        bool border;
    };
    // White on white has a contrast of 1:1, so the text turns black and the avatar gets a border.
    // The same yellow that is too light a background for white text is kept as text on dark blue,
    // because the ratio of the pair decides and not either colour alone.
    const Case cases[] = {
        {"#ffffff", "#ffffff", 0xFF000000, true},
        {"#001a4d", "#ffffff", 0xFFFFFFFF, false},
        // Yellow on white is below 3:1, so black wins over the secondary colour.
        {"#ffd500", "#ffffff", 0xFF000000, false},
        {"#001a4d", "#ffd500", 0xFFFFD500, false},
    };
    for (const Case &c : cases) {
        // The result is dereferenced unchecked, so every colour in the table must be one that
        // parses.
        const QColor primary = *adminParseColor(QString::fromLatin1(c.primary));
        const QColor secondary = *adminParseColor(QString::fromLatin1(c.secondary));
        EXPECT_EQ(adminReadableTextColor(primary, secondary).rgba(), c.text) << c.primary << " " << c.secondary;
        EXPECT_EQ(adminAvatarNeedsBorder(primary, secondary), c.border) << c.primary << " " << c.secondary;
    }
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: 1.05 / 0.05 = 21, the
    // highest value possible. The tolerance only absorbs rounding.
    EXPECT_NEAR(adminContrastRatio(QColor(Qt::black), QColor(Qt::white)), 21.0, 1e-9);
}

TEST(AdminRecordsAvatar, ColourTextsAndInitials) {
    // With no "#" the text must be a decimal number, and the letters a and d rule that out.
    EXPECT_FALSE(adminParseColor(QStringLiteral("001a4d")));
    EXPECT_FALSE(adminParseColor(QString()));
    // Without "#" a text of digits is a number: a fully transparent colour.
    const std::optional<QColor> digits = adminParseColor(QStringLiteral("123456"));
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(digits);
    // 123456 is 0x0001E240, so its top byte, the alpha, is 0.
    EXPECT_EQ(digits->alpha(), 0);
    EXPECT_EQ(adminParseColor(QStringLiteral("#001A4D"))->rgba(), 0xFF001A4Du);

    const std::pair<const char *, const char *> initials[] = {
        {"  FC   Example  Club ", "FC"}, {"   ", "?"}, {"borussia", "B"}, {"", "?"}};
    for (const auto &[name, shown] : initials) {
        EXPECT_EQ(adminOrganizationInitials(QString::fromLatin1(name)), QString::fromLatin1(shown)) << name;
    }
    // A blank first text counts as missing, and the second one is trimmed and upper-cased before
    // its first letter is taken. With both empty the result is "?".
    EXPECT_EQ(adminOrganizationLetter(QStringLiteral(" "), QStringLiteral(" fc nord")), QStringLiteral("F"));
    EXPECT_EQ(adminOrganizationLetter(QString(), QString()), QStringLiteral("?"));
}

TEST(AdminRecordsStorage, FilesCountByKindAndOnlyPositiveSizes) {
    // Matching ignores case, and whatever is neither image nor video, an empty type included,
    // counts as data.
    expectKinds<AdminFileKind>(adminFileKind, {{"image/png", AdminFileKind::image},
                                               {"PHOTO", AdminFileKind::image},
                                               {"video/mp4", AdminFileKind::video},
                                               {"application/pdf", AdminFileKind::data},
                                               {"", AdminFileKind::data}});
    AdminStorageBytes storage;
    // Fractions are cut off, so 1.9 adds 1 byte. The zero, the negative size and the size stored
    // as text add nothing, which leaves 1 + 300 + 50 = 351.
    storage.addFile(adminRecordsRow({{"file_size", 1.9}, {"file_type", "image/png"}}));
    storage.addFile(adminRecordsRow({{"file_size", 0}, {"file_type", "image/png"}}));
    storage.addFile(adminRecordsRow({{"file_size", -4}, {"file_type", "video/mp4"}}));
    storage.addFile(adminRecordsRow({{"file_size", "900"}, {"file_type", "video/mp4"}}));
    storage.addFile(adminRecordsRow({{"file_size", 300}, {"file_type", "video/mp4"}}));
    // A row with no type at all still counts, as data.
    storage.addFile(adminRecordsRow({{"file_size", 50}}));
    EXPECT_EQ(storage.imageBytes, 1);
    EXPECT_EQ(storage.videoBytes, 300);
    EXPECT_EQ(storage.dataBytes, 50);
    EXPECT_EQ(storage.total(), 351);
    EXPECT_DOUBLE_EQ(adminStorageShare(300, 351), 300.0 / 351);
    // An empty store has a share of 0 rather than the NaN that 0 / 0 would give.
    EXPECT_DOUBLE_EQ(adminStorageShare(0, 0), 0);
}

TEST(AdminRecordsFigures, AClubWithoutGamesReadsOnlyItsOwnTables) {
    AdminRecordsRows rows;
    rows.tables[QStringLiteral("members")] = {adminRecordsRow({{"id", "m1"}})};
    AdminFiguresService figures(rows);
    const OrganizationAdminStats stats = runTask(figures.organizationStats(QStringLiteral("club")));
    // The comparison is exact, in order and number. With no games there are no ids to filter by,
    // so the tables that hang off games must not be asked for at all.
    EXPECT_EQ(rows.asked, (QStringList{"members", "units", "game_seasons", "games"}));
    EXPECT_EQ(stats.memberCount, 1);
    EXPECT_EQ(stats.storage.total(), 0);
}

TEST(AdminRecordsFigures, AudioIsReadOnlyForGamesWithEntries) {
    AdminRecordsRows rows;
    // The status is compared without regard to case, so "FULLTIME" is the one completed game of
    // the two.
    rows.tables[QStringLiteral("games")] = {adminRecordsRow({{"id", "g1"}, {"status", "FULLTIME"}}),
                                            adminRecordsRow({{"id", "g2"}, {"status", "first_half"}})};
    rows.tables[QStringLiteral("game_todos")] = {adminRecordsRow({{"id", "t1"}, {"done", true}}),
                                                 adminRecordsRow({{"id", "t2"}, {"done", "true"}})};
    // The service goes on reading from rows, as the tables added further down show, so rows has to
    // be declared first and outlive it.
    AdminFiguresService figures(rows);
    OrganizationAdminStats stats = runTask(figures.organizationStats(QStringLiteral("club")));
    // Audio rows are found through log entry ids, and game_logs is still empty here.
    EXPECT_FALSE(rows.asked.contains(QStringLiteral("game_log_audio")));
    EXPECT_EQ(stats.gameCount, 2);
    EXPECT_EQ(stats.completedGameCount, 1);
    EXPECT_EQ(stats.todoDoneCount, 1) << "only the boolean true is done";

    // Forgets the club's reads, so that the check on the last table sees only those of gameStats.
    rows.asked.clear();
    rows.tables[QStringLiteral("game_logs")] = {adminRecordsRow({{"id", "l1"}})};
    // These rows carry no log id, so the fake returns both. The size "x" is not a number and adds
    // nothing, leaving 2048.
    rows.tables[QStringLiteral("game_log_audio")] = {adminRecordsRow({{"file_size_bytes", 2048}}),
                                                     adminRecordsRow({{"file_size_bytes", "x"}})};
    const GameAdminStats game = runTask(figures.gameStats(QStringLiteral("g1")));
    EXPECT_EQ(rows.asked.back(), QStringLiteral("game_log_audio"));
    EXPECT_EQ(game.storage.audioBytes, 2048);
    EXPECT_EQ(game.logEntryCount, 1);
}

TEST(AdminRecordsFigures, AClubWithManyGamesIsReadInBoundedRequests) {
    AdminRecordsRows rows;
    // Must stay above kAdminInFilterBatch, or everything fits in one request and the splitting
    // goes untested.
    constexpr int games = 1700;
    for (int i = 0; i < games; ++i) {
        const std::string id = "g" + std::to_string(i);
        rows.tables[QStringLiteral("games")].push_back(adminRecordsRow({{"id", id}, {"status", "finished"}}));
        // The game_id lets the fake apply the filter. Without it each batch would get all 1700
        // logs back, and two batches would already count 3400.
        rows.tables[QStringLiteral("game_logs")].push_back(
            adminRecordsRow({{"id", "l" + std::to_string(i)}, {"game_id", id}}));
    }
    // One recording hangs on the first log and one on the last, so the sum of 15 is reached only
    // if the first and the last batch are both added.
    rows.tables[QStringLiteral("game_log_audio")] = {
        adminRecordsRow({{"game_log_id", "l0"}, {"file_size_bytes", 10}}),
        adminRecordsRow({{"game_log_id", "l1699"}, {"file_size_bytes", 5}})};
    AdminFiguresService figures(rows);
    const OrganizationAdminStats stats = runTask(figures.organizationStats(QStringLiteral("club")));
    EXPECT_LE(rows.widestInFilter, kAdminInFilterBatch);
    EXPECT_EQ(stats.gameCount, games);
    EXPECT_EQ(stats.logEntryCount, games) << "every batch's rows are counted once";
    EXPECT_EQ(stats.storage.audioBytes, 15);

    // Otherwise the maximum from the figures service would still stand and the next check would
    // not speak for the summary alone.
    rows.widestInFilter = 0;
    SupabaseAdminOpsService ops(rows);
    const nlohmann::ordered_json summary = runTask(ops.getAdminOrganizationStatisticsSummary(QStringLiteral("club")));
    EXPECT_LE(rows.widestInFilter, kAdminInFilterBatch);
    EXPECT_EQ(summary["logs"], games);
    EXPECT_EQ(summary["cloudBytes"], 15);
}

TEST_F(AdminRecordsBerlin, DatesAreShownInTheDevicesZone) {
    // Berlin is one hour ahead of UTC in March before the clock change and two in July, so 10:00
    // becomes 11:00 and 12:00. Fractions of a second are dropped, blank text gives "-", and text
    // that is no date is shown unchanged.
    const std::pair<const char *, const char *> moments[] = {{"2024-03-01T10:00:00Z", "01.03.2024 11:00"},
                                                             {"2024-03-01T10:00:00.123456+00:00", "01.03.2024 11:00"},
                                                             {"2024-07-01T10:00:00Z", "01.07.2024 12:00"},
                                                             {"  ", "-"},
                                                             {"soon", "soon"}};
    for (const auto &[stored, shown] : moments) {
        EXPECT_EQ(adminFormatDateTime(QString::fromLatin1(stored)), QString::fromLatin1(shown)) << stored;
    }
    // A game's date is the day as written, never moved by the zone.
    EXPECT_EQ(adminFormatGameDate(QStringLiteral("2024-05-01")), QStringLiteral("01.05.2024"));
    // In Berlin this moment is already 01:30 on 2 May, yet the written day stays.
    EXPECT_EQ(adminFormatGameDate(QStringLiteral("2024-05-01T23:30:00Z")), QStringLiteral("01.05.2024"));
    EXPECT_EQ(adminFormatGameDate(QStringLiteral("tomorrow")), QStringLiteral("tomorrow"));
    // Member dates do follow the zone: 23:30 UTC is 00:30 on the 7th in Berlin. The flag decides
    // what unreadable text becomes, the text itself when true and "-" when false.
    EXPECT_EQ(adminFormatMemberDate(QStringLiteral("2025-03-06T23:30:00Z"), true), QStringLiteral("07.03.2025"));
    EXPECT_EQ(adminFormatMemberDate(QStringLiteral("later"), true), QStringLiteral("later"));
    EXPECT_EQ(adminFormatMemberDate(QStringLiteral("later"), false), QStringLiteral("-"));
}

TEST(AdminRecordsGames, TheListShowsEachGameAsStored) {
    const AdminGame game = AdminGame::fromJson(adminRecordsRow({{"home_team", " Nord "},
                                                                {"guest_team", nullptr},
                                                                {"home_score", 2},
                                                                {"kickoff_at", "2024-05-01T18:30:00Z"},
                                                                {"full_time_at", "2024-05-01T20:21:00Z"}}));
    // A side without a name is dropped along with the separator, and the other is trimmed.
    EXPECT_EQ(adminGameMatchup(game), QStringLiteral("Nord"));
    // One missing score leaves a dash in its place; with both missing a single dash stands for the
    // whole score.
    EXPECT_EQ(adminGameScore(game), QStringLiteral("2 : -"));
    EXPECT_EQ(adminGameScore(AdminGame::fromJson(Json::object())), QStringLiteral("-"));
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T19:00:00Z"), Qt::ISODate);
    // From 18:30 to 20:21 is 111 minutes. The end time wins over now, which would give 30.
    EXPECT_EQ(adminGameDuration(game, now), QStringLiteral("111 Min"));
    AdminGame running = game;
    running.fullTimeAt.clear();
    // With no end time the game is taken as running and measured up to now, 18:30 to 19:00.
    EXPECT_EQ(adminGameDuration(running, now), QStringLiteral("30 Min"));
    AdminGame backwards = game;
    // An end before kickoff would give -30 minutes, so a dash is shown instead.
    backwards.fullTimeAt = QStringLiteral("2024-05-01T18:00:00Z");
    EXPECT_EQ(adminGameDuration(backwards, now), QStringLiteral("-"));
    EXPECT_EQ(adminGameDuration(AdminGame{}, now), QStringLiteral("-"));
    EXPECT_EQ(adminFormatClock(QStringLiteral("18:30:00")), QStringLiteral("18:30"));
    EXPECT_EQ(adminFormatClock(QStringLiteral("1830")), QStringLiteral("1830"));

    expectKinds<AdminStatus>(adminGameStatusKind, {{"FULLTIME", AdminStatus::success},
                                                   {"gameday_finish", AdminStatus::success},
                                                   {"second_half", AdminStatus::warning},
                                                   {"extra_time_first_half", AdminStatus::info},
                                                   {"", AdminStatus::info}});
    EXPECT_EQ(adminGameStatusLabel(QStringLiteral("extra_time_first_half"), false),
              QStringLiteral("extra_time_first_half"));
    EXPECT_EQ(adminGameStatusLabel(QString(), true), QStringLiteral("-"));

    std::vector<AdminGame> games;
    // The rows are stored in neither date order, so the expected lists prove that the filter sorts
    // as well.
    for (const Json &row :
         {adminRecordsRow(
              {{"id", "a"}, {"organization_id", "c1"}, {"game_date", "2024-01-01"}, {"location", "Nordpark"}}),
          adminRecordsRow({{"id", "b"}, {"organization_id", "c2"}, {"game_date", "2024-06-01"}, {"home_team", "Süd"}}),
          adminRecordsRow({{"id", "c"},
                           {"organization_id", "c2"},
                           {"game_date", "2024-03-01"},
                           {"organizations", adminRecordsRow({{"name", "SV NORD"}})}})}) {
        games.push_back(AdminGame::fromJson(row));
    }
    const auto ids = [](const std::vector<AdminGame> &shown) {
        QStringList out;
        for (const AdminGame &g : shown) {
            out << g.id;
        }
        return out;
    };
    // Newest game first: June, March, January.
    EXPECT_EQ(ids(adminFilteredGames(games, std::nullopt, QString())), (QStringList{"b", "c", "a"}));
    // The search ignores case and looks beyond the teams: "a" matches by its location and "c" by
    // the name of its club.
    EXPECT_EQ(ids(adminFilteredGames(games, std::nullopt, QStringLiteral("nord"))), (QStringList{"c", "a"}));
    EXPECT_EQ(ids(adminFilteredGames(games, QStringLiteral("c2"), QString())), (QStringList{"b", "c"}));
}

TEST(AdminRecordsMembers, ThePoolOrTheTypeMakesAPrivateAccount) {
    const QString pool = SupabaseAdminOpsService::privatePoolId;
    struct Case {
        const char *type;
        QString organization;
        bool privateAccount;
    };
    // Either sign is enough alone: the type "private" in an ordinary club, or the pool with an
    // ordinary type. A missing type counts as a club member.
    const Case cases[] = {{"private", QStringLiteral("club"), true},
                          {"club", pool, true},
                          {"club", QStringLiteral("club"), false},
                          {nullptr, QStringLiteral("club"), false}};
    std::vector<AdminMember> rows;
    for (const Case &c : cases) {
        Json row = adminRecordsRow({{"organization_id", c.organization.toStdString()}});
        // For nullptr the key is left out altogether, so the row has no account type.
        if (c.type) {
            row["account_type"] = c.type;
        }
        const AdminMember member = AdminMember::fromJson(row);
        EXPECT_EQ(adminIsPrivateAccount(member), c.privateAccount) << (c.type ? c.type : "none");
        rows.push_back(member);
    }
    // The four rows split evenly between the two lists, two private accounts and two club members.
    EXPECT_EQ(adminPrivateAccounts(rows, QString()).size(), 2u);
    EXPECT_EQ(adminClubMembers(rows, QString()).size(), 2u);
}

TEST(AdminRecordsMembers, NumbersSortByClubThenNumberAndTheRestByText) {
    QStringList numbers{"A-1", "12-1", "3-", "3-20", "3-10", "3-9"};
    std::stable_sort(numbers.begin(), numbers.end(), adminMemberNumberLess);
    // Numbers that parse come first and compare as integer pairs, so 3-9 precedes 3-10, which
    // plain text order would reverse. "3-" and "A-1" do not parse and follow in text order.
    EXPECT_EQ(numbers, (QStringList{"3-9", "3-10", "3-20", "12-1", "3-", "A-1"}));
    EXPECT_FALSE(adminParseMemberNumber(QStringLiteral("5-1-1")));
    // Outer spaces and leading zeros are ignored, so "17-01" and "17-1" are the same number.
    EXPECT_EQ(adminParseMemberNumber(QStringLiteral(" 17-01 ")), (std::pair<qint64, qint64>{17, 1}));

    const AdminMember anna =
        AdminMember::fromJson(adminRecordsRow({{"first_name", "Anna"},
                                               {"last_name", "Nord"},
                                               {"member_number", "3-7"},
                                               {"organizations", adminRecordsRow({{"name", "FC Example"}})}}));
    const AdminMember nobody =
        AdminMember::fromJson(adminRecordsRow({{"first_name", "  "}, {"email", "x@example.org"}}));
    // The blank first name counts as missing, and the email address does not stand in for it.
    EXPECT_EQ(adminMemberDisplayName(nobody), QStringLiteral("Unknown user"));
    // "anna n" matches only across first and last name joined by a space. The query is trimmed and
    // its case ignored, and an empty one matches everybody.
    const std::pair<const char *, bool> queries[] = {
        {"  EXAMPLE ", true}, {"3-7", true}, {"anna n", true}, {"", true}, {"x@example", false}};
    for (const auto &[query, found] : queries) {
        EXPECT_EQ(adminMemberMatches(anna, QString::fromUtf8(query)), found) << query;
    }
    // The placeholder shown for a nameless member can be searched for like a real name.
    EXPECT_TRUE(adminMemberMatches(nobody, QStringLiteral("unknown")));
}

TEST(AdminRecordsOrganizations, SearchAsTypedAndOrderByName) {
    const auto club = [](const char *name, const char *key, std::optional<QString> email) {
        Organization o;
        o.name = QString::fromUtf8(name);
        o.organizationId = QString::fromLatin1(key);
        o.email = std::move(email);
        return o;
    };
    const std::vector<Organization> all{club("zebra FC", "z1", std::nullopt), club("Alpha", "fc-a", std::nullopt),
                                        club("Mitte", "m1", QStringLiteral("info@fc-mitte.de")),
                                        club("Nord", "n1", std::nullopt)};
    const auto names = [](const std::vector<Organization> &shown) {
        QStringList out;
        for (const Organization &o : shown) {
            out << o.name;
        }
        return out;
    };
    // "FC" is found in a different field each time: the key of Alpha, the email of Mitte and the
    // name of zebra FC. Nord has it in none.
    EXPECT_EQ(names(adminFilteredOrganizations(all, QStringLiteral("FC"))),
              (QStringList{"Alpha", "Mitte", "zebra FC"}));
    // Unlike the member search, this one does not trim, so a single space looks for a space, and
    // only "zebra FC" contains one.
    EXPECT_EQ(names(adminFilteredOrganizations(all, QStringLiteral(" "))), (QStringList{"zebra FC"}));
    EXPECT_EQ(adminFilteredOrganizations(all, QString()).size(), 4u);
}
