/*
 * Reads the backend's tables across organisations for the admin console and reduces them to lists,
 * counts and byte sums. A request is described as an AdminRowQuery, split by selectInBatches if
 * its value list is long, and sent by the row source, which turns it into a PostgREST call and
 * leaves out rows marked as deleted. Counting is done here on the rows returned. One rule runs
 * through the code: an empty value list means no filter, so callers test their id lists before
 * using them.
 */
#include "services/admin/supabase_admin_ops_service.h"

#include "services/supabase/supabase_service.h"

#include <QSet>

#include <cmath>

namespace quorvel {

namespace {

// Returns a copy, with JSON null standing for both a non-object row and a missing key. Callers can
// then compare with true or call positiveSize without a check of their own, as null is neither
// true nor a number.
Json adminOpsValue(const Json &row, const char *key) {
    if (!row.is_object()) {
        return nullptr;
    }
    const auto found = row.find(key);
    return found == row.end() ? Json(nullptr) : *found;
}

int adminOpsCount(const std::vector<Json> &rows) {
    return static_cast<int>(rows.size());
}

} // namespace

// The lambda keeps a reference to the gateway and asks it for the REST client at each select, so
// the gateway must outlive this source.
SupabaseAdminRowSource::SupabaseAdminRowSource(SupabaseService &gateway)
    : _rest([&gateway] { return gateway.rest(); }) {}

QCoro::Task<std::vector<Json>> SupabaseAdminRowSource::select(AdminRowQuery query) {
    supabase::PostgrestQuery request = _rest().from(query.table).select(query.columns);
    // Tombstones are deleted rows to everybody but the mirror.
    request.is(QStringLiteral("sync_deleted_at"), nullptr);
    // The filters are pairs in a list and not a map, so one column may appear more than once;
    // PostgREST requires all of them to hold.
    for (const auto &[column, value] : query.equals) {
        request.eq(column, supabase::FilterValue(value));
    }
    for (const auto &[column, value] : query.notEquals) {
        request.neq(column, supabase::FilterValue(value));
    }
    // With no values the filter is dropped and the read covers the whole table, so whoever builds
    // the query must stop earlier if an empty list should mean no rows.
    if (!query.inFilterColumn.isEmpty() && !query.inFilterValues.isEmpty()) {
        request.in(query.inFilterColumn, query.inFilterValues);
    }
    for (const AdminRowQuery::Order &order : query.order) {
        request.order(order.column, order.ascending, false);
    }
    // A limit of 0 means no limit is sent.
    if (query.limit > 0) {
        request.limit(query.limit);
    }
    auto running = request.execute();
    const supabase::PostgrestResponse response = co_await running;
    std::vector<Json> rows;
    // An answer that is not an array yields an empty result.
    if (response.data.is_array()) {
        rows.reserve(response.data.size());
        for (const Json &row : response.data) {
            rows.push_back(row);
        }
    }
    co_return rows;
}

// Splits a long value list over several reads, one after another, and joins their rows. If the
// batch size were 100, 250 values would take three reads of 100, 100 and 50. An order in the query
// holds within a batch only, as the joined rows are not sorted again. Values should be distinct:
// one that falls into two batches returns its rows twice. The source is held by reference and must
// outlive the task.
QCoro::Task<std::vector<Json>> selectInBatches(AdminRowSource &rows, AdminRowQuery query) {
    // A limited query is sent whole whatever its length, because the limit would otherwise apply
    // to each batch and let through several times as many rows.
    if (query.inFilterValues.size() <= kAdminInFilterBatch || query.limit > 0) {
        auto reading = rows.select(std::move(query));
        co_return co_await reading;
    }
    // Taking the list out first keeps the copies of query made in the loop from carrying all the
    // values.
    const QStringList values = std::move(query.inFilterValues);
    std::vector<Json> joined;
    for (qsizetype from = 0; from < values.size(); from += kAdminInFilterBatch) {
        AdminRowQuery batch = query;
        // mid stops at the end of the list, so the last batch may be shorter.
        batch.inFilterValues = values.mid(from, kAdminInFilterBatch);
        auto reading = rows.select(std::move(batch));
        std::vector<Json> part = co_await reading;
        joined.insert(joined.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    co_return joined;
}

// The keys stand in the order in which getAdminOrganizationStatisticsSummary inserts them; a
// figure added there belongs here too.
const QStringList &SupabaseAdminOpsService::organizationStatisticsKeys() {
    static const QStringList keys{QStringLiteral("games"),     QStringLiteral("members"), QStringLiteral("units"),
                                  QStringLiteral("seasons"),   QStringLiteral("logs"),    QStringLiteral("todos"),
                                  QStringLiteral("todosDone"), QStringLiteral("chat"),    QStringLiteral("checkins"),
                                  QStringLiteral("cloudBytes")};
    return keys;
}

// Matches the order of getAdminGlobalStatisticsSummary. The byte sum is called "cloud" here and
// "cloudBytes" in the per-organisation list, so the two key lists cannot be swapped.
const QStringList &SupabaseAdminOpsService::globalStatisticsKeys() {
    static const QStringList keys{QStringLiteral("organizations"), QStringLiteral("members"), QStringLiteral("games"),
                                  QStringLiteral("units"),         QStringLiteral("logs"),    QStringLiteral("todos"),
                                  QStringLiteral("todosDone"),     QStringLiteral("cloud")};
    return keys;
}

// For the organizations table, whose columns these are. The conditions apply together, so a row
// that matches one of them is left out; the private pool is named three ways, by row id, by key
// and by flag. A list is needed because "id" occurs twice.
QList<QPair<QString, Json>> SupabaseAdminOpsService::withoutSystemOrganizations() {
    return {{QStringLiteral("id"), Json(systemOrganizationId.toStdString())},
            {QStringLiteral("id"), Json(privatePoolId.toStdString())},
            {QStringLiteral("organization_id"), Json(privatePoolKey.toStdString())},
            {QStringLiteral("is_private_pool"), Json(true)}};
}

// Turns a JSON size into whole bytes: 1536.7 gives 1536, while -5, null and the text "1024" give
// 0, so a bad row adds nothing to a sum.
qint64 SupabaseAdminOpsService::positiveSize(const Json &value) {
    if (!value.is_number()) {
        return 0;
    }
    const double size = value.get<double>();
    // The finite check comes before the cast, since converting infinity or NaN to an integer is
    // undefined.
    if (!std::isfinite(size) || size <= 0) {
        return 0;
    }
    return static_cast<qint64>(std::trunc(size));
}

// Keeps the order of the rows and skips blank ids, so " 12 " becomes "12" and a row without an id
// vanishes. Repeated ids are not merged. The result may be shorter than the input, and may be
// empty, which callers test before filtering by it.
QStringList SupabaseAdminOpsService::trimmedIds(const std::vector<Json> &rows) {
    QStringList ids;
    for (const Json &row : rows) {
        const QString id = json::lenientString(row, "id").value_or(QString()).trimmed();
        if (!id.isEmpty()) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Columns come before the table here, the reverse of AdminFiguresService::read; both are QString,
// so swapped arguments would still compile.
QCoro::Task<std::vector<Json>> SupabaseAdminOpsService::selectRows(QString columns, QString table,
                                                                   QList<QPair<QString, Json>> equals,
                                                                   QList<QPair<QString, Json>> notEquals,
                                                                   QString inFilterColumn, QStringList inFilterValues) {
    AdminRowQuery query;
    query.table = std::move(table);
    query.columns = std::move(columns);
    query.equals = std::move(equals);
    query.notEquals = std::move(notEquals);
    // A half-given filter, a column without values or values without a column, is ignored and the
    // read goes out without it.
    if (!inFilterColumn.isEmpty() && !inFilterValues.isEmpty()) {
        query.inFilterColumn = std::move(inFilterColumn);
        query.inFilterValues = std::move(inFilterValues);
    }
    auto reading = selectInBatches(_rows, std::move(query));
    co_return co_await reading;
}

QCoro::Task<int> SupabaseAdminOpsService::countOrganizationsExcludingSystem() {
    auto counting = countRows(QStringLiteral("organizations"), {}, withoutSystemOrganizations());
    co_return co_await counting;
}

// Leaves out the system organisation only; members of the private pool are counted, in line with
// the members overview.
QCoro::Task<int> SupabaseAdminOpsService::countMembersExcludingSystemOrg() {
    auto counting = countRows(QStringLiteral("members"), {},
                              {{QStringLiteral("organization_id"), Json(systemOrganizationId.toStdString())}});
    co_return co_await counting;
}

// Fetches the ids of the matching rows and counts them here, so the cost grows with the table.
// Rows marked as deleted are missing from the count because the row source filters them.
QCoro::Task<int> SupabaseAdminOpsService::countRows(QString table, QList<QPair<QString, Json>> equals,
                                                    QList<QPair<QString, Json>> notEquals) {
    auto reading = selectRows(QStringLiteral("id"), std::move(table), std::move(equals), std::move(notEquals));
    const std::vector<Json> rows = co_await reading;
    co_return adminOpsCount(rows);
}

QCoro::Task<std::vector<Json>> SupabaseAdminOpsService::getAllOrganizationsRawExcludingSystem() {
    // Named columns: the stored password hash is no column the console reads or keeps.
    auto reading = organizationsByName(organizationColumns);
    co_return co_await reading;
}

// Builds on the raw read, so both give the same organisations in the same order.
QCoro::Task<std::vector<Organization>> SupabaseAdminOpsService::getAllOrganizationsExcludingSystem() {
    auto reading = getAllOrganizationsRawExcludingSystem();
    const std::vector<Json> rows = co_await reading;
    co_return json::recordsOf<Organization>(rows, &Organization::fromJson);
}

// Asks for just the three columns that AdminOrganizationChoice reads, which keeps a picker's list
// small.
QCoro::Task<std::vector<AdminOrganizationChoice>> SupabaseAdminOpsService::getOrganizationChoices() {
    auto reading = organizationsByName(QStringLiteral("id, name, organization_id"));
    const std::vector<Json> rows = co_await reading;
    co_return json::recordsOf<AdminOrganizationChoice>(rows, &AdminOrganizationChoice::fromJson);
}

// Shared by the full list and the pickers, so both leave out the same organisations; just the
// columns differ.
QCoro::Task<std::vector<Json>> SupabaseAdminOpsService::organizationsByName(QString columns) {
    AdminRowQuery query;
    query.table = QStringLiteral("organizations");
    query.columns = std::move(columns);
    query.notEquals = withoutSystemOrganizations();
    query.order = {{QStringLiteral("name"), false}};
    auto reading = _rows.select(std::move(query));
    co_return co_await reading;
}

QCoro::Task<std::vector<AdminGame>> SupabaseAdminOpsService::getAdminGamesOverview() {
    AdminRowQuery query;
    query.table = QStringLiteral("games");
    query.columns = gamesOverviewColumns;
    // Newest game day first, with the creation time deciding between games of the same day. Since
    // the limit applies after sorting, it is the oldest games that fall off the list.
    query.order = {{QStringLiteral("game_date"), false}, {QStringLiteral("created_at"), false}};
    query.limit = gamesOverviewLimit;
    auto reading = _rows.select(std::move(query));
    const std::vector<Json> rows = co_await reading;
    co_return json::recordsOf<AdminGame>(rows, &AdminGame::fromJson);
}

// Works in two steps: read the members, then look up the names of their organisations in one
// further query and fill them in. Three members of organisations a, b and a lead to a lookup of
// just a and b.
QCoro::Task<std::vector<AdminMember>> SupabaseAdminOpsService::getAdminMembersOverview() {
    AdminRowQuery query;
    query.table = QStringLiteral("members");
    query.columns = QStringLiteral("*");
    query.notEquals = {{QStringLiteral("organization_id"), Json(systemOrganizationId.toStdString())}};
    query.order = {{QStringLiteral("created_at"), false}};
    auto reading = _rows.select(std::move(query));
    const std::vector<Json> rows = co_await reading;
    std::vector<AdminMember> members;
    if (rows.empty()) {
        co_return members;
    }
    members.reserve(rows.size());
    QStringList organizationIds;
    QSet<QString> seen;
    for (const Json &row : rows) {
        members.push_back(AdminMember::fromJson(row));
        // This reference points into the vector and is used only until the next push_back, so it
        // cannot dangle.
        const QString &id = members.back().organizationId;
        // The set weeds out repeats while the list keeps first-seen order. Distinct ids keep the
        // filter short and stop an organisation from being fetched again in another batch.
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            organizationIds.push_back(id);
        }
    }
    QHash<QString, QString> organizations;
    if (!organizationIds.isEmpty()) {
        // A member's organization_id holds the organisation's row id, so the filter is on id and
        // not on the organizations column that is also called organization_id.
        auto names = selectRows(QStringLiteral("id, organization_id, name"), QStringLiteral("organizations"), {}, {},
                                QStringLiteral("id"), organizationIds);
        const std::vector<Json> nameRows = co_await names;
        for (const Json &row : nameRows) {
            organizations.insert(json::lenientString(row, "id").value_or(QString()),
                                 json::lenientString(row, "name").value_or(QString()));
        }
    }
    // A member whose club is gone (or who has none) shows the placeholder name.
    for (AdminMember &member : members) {
        // The lookup tells a missing organisation from one whose name is empty: the first shows
        // "-", the second stays empty. An organisation marked as deleted is not returned by the
        // row source and so counts as missing.
        const auto found = organizations.constFind(member.organizationId);
        member.organizationName = found != organizations.constEnd() ? *found : QStringLiteral("-");
    }
    co_return members;
}

// Counts what belongs directly to the organisation first, then uses the game ids for the game
// tables and the log ids for the audio. File and audio sizes end up in a single byte sum, unlike
// AdminFiguresService, which keeps them apart by kind.
QCoro::Task<nlohmann::ordered_json>
SupabaseAdminOpsService::getAdminOrganizationStatisticsSummary(QString organizationId) {
    const QList<QPair<QString, Json>> ofOrganization{
        {QStringLiteral("organization_id"), Json(organizationId.toStdString())}};
    auto membersCounting = countRows(QStringLiteral("members"), ofOrganization);
    const int members = co_await membersCounting;
    auto unitsCounting = countRows(QStringLiteral("units"), ofOrganization);
    const int units = co_await unitsCounting;
    auto seasonsCounting = countRows(QStringLiteral("game_seasons"), ofOrganization);
    const int seasons = co_await seasonsCounting;
    auto gamesReading = selectRows(QStringLiteral("id, status"), QStringLiteral("games"), ofOrganization);
    const std::vector<Json> games = co_await gamesReading;
    // The games are read as rows and not merely counted because their ids filter the reads below.
    const QStringList gameIds = trimmedIds(games);

    int logs = 0;
    int todos = 0;
    int todosDone = 0;
    int chat = 0;
    int checkins = 0;
    qint64 bytes = 0;
    // Without games the game tables are not asked at all: an empty list filters nothing.
    if (!gameIds.isEmpty()) {
        const QString byGame = QStringLiteral("game_id");
        auto logsReading = selectRows(QStringLiteral("id"), QStringLiteral("game_logs"), {}, {}, byGame, gameIds);
        const std::vector<Json> logRows = co_await logsReading;
        logs = adminOpsCount(logRows);
        // Kept for the audio read further down, whose rows refer to log entries and not to games.
        const QStringList logIds = trimmedIds(logRows);
        auto todosReading =
            selectRows(QStringLiteral("id, done"), QStringLiteral("game_todos"), {}, {}, byGame, gameIds);
        const std::vector<Json> todoRows = co_await todosReading;
        todos = adminOpsCount(todoRows);
        for (const Json &todo : todoRows) {
            // Only the JSON boolean true counts as done; 1 or "true" compares unequal.
            if (adminOpsValue(todo, "done") == Json(true)) {
                ++todosDone;
            }
        }
        auto chatReading =
            selectRows(QStringLiteral("id"), QStringLiteral("game_chat_messages"), {}, {}, byGame, gameIds);
        const std::vector<Json> chatRows = co_await chatReading;
        chat = adminOpsCount(chatRows);
        auto checkinsReading =
            selectRows(QStringLiteral("id"), QStringLiteral("position_checkins"), {}, {}, byGame, gameIds);
        const std::vector<Json> checkinsRows = co_await checkinsReading;
        checkins = adminOpsCount(checkinsRows);
        auto filesReading =
            selectRows(QStringLiteral("file_size"), QStringLiteral("game_files"), {}, {}, byGame, gameIds);
        const std::vector<Json> filesRows = co_await filesReading;
        for (const Json &file : filesRows) {
            bytes += positiveSize(adminOpsValue(file, "file_size"));
        }
        // Games may have no log entries. Without this test the audio read would lose its filter
        // and add the audio of other organisations to the sum.
        if (!logIds.isEmpty()) {
            auto audioReading = selectRows(QStringLiteral("file_size_bytes"), QStringLiteral("game_log_audio"), {}, {},
                                           QStringLiteral("game_log_id"), logIds);
            const std::vector<Json> audioRows = co_await audioReading;
            for (const Json &audio : audioRows) {
                bytes += positiveSize(adminOpsValue(audio, "file_size_bytes"));
            }
        }
    }
    // An ordered_json keeps insertion order, where nlohmann's default object sorts its keys. The
    // figures thus come out in the order of organizationStatisticsKeys.
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    summary["games"] = adminOpsCount(games);
    summary["members"] = members;
    summary["units"] = units;
    summary["seasons"] = seasons;
    summary["logs"] = logs;
    summary["todos"] = todos;
    summary["todosDone"] = todosDone;
    summary["chat"] = chat;
    summary["checkins"] = checkins;
    summary["cloudBytes"] = bytes;
    co_return summary;
}

// Mixes two scopes: organisations and members leave out the system organisation, while units,
// games, logs, to-dos and bytes are read without an organisation filter and cover the whole
// tables.
QCoro::Task<nlohmann::ordered_json> SupabaseAdminOpsService::getAdminGlobalStatisticsSummary() {
    // The pool's id itself is not filtered here; its key and flag leave it out.
    const QList<QPair<QString, Json>> withoutSystem{
        {QStringLiteral("id"), Json(systemOrganizationId.toStdString())},
        {QStringLiteral("organization_id"), Json(privatePoolKey.toStdString())},
        {QStringLiteral("is_private_pool"), Json(true)}};
    auto organizationsCounting = countRows(QStringLiteral("organizations"), {}, withoutSystem);
    const int organizations = co_await organizationsCounting;
    // Members of the private pool are part of this figure, although the pool is not counted as an
    // organisation above.
    auto membersReading = countMembersExcludingSystemOrg();
    const int members = co_await membersReading;
    auto unitsCounting = countRows(QStringLiteral("units"));
    const int units = co_await unitsCounting;
    auto gamesCounting = countRows(QStringLiteral("games"));
    const int games = co_await gamesCounting;
    auto logsCounting = countRows(QStringLiteral("game_logs"));
    const int logs = co_await logsCounting;
    // Read as rows and not through countRows, because the done flag is needed as well; the total
    // is taken from the same rows at the end.
    auto todosReading = selectRows(QStringLiteral("id, done"), QStringLiteral("game_todos"));
    const std::vector<Json> todoRows = co_await todosReading;
    int todosDone = 0;
    for (const Json &todo : todoRows) {
        if (adminOpsValue(todo, "done") == Json(true)) {
            ++todosDone;
        }
    }
    qint64 bytes = 0;
    auto filesReading = selectRows(QStringLiteral("file_size, file_type"), QStringLiteral("game_files"));
    const std::vector<Json> filesRows = co_await filesReading;
    for (const Json &file : filesRows) {
        bytes += positiveSize(adminOpsValue(file, "file_size"));
    }
    // No log ids are needed here, since the audio of all organisations is wanted and the read is
    // meant to be unfiltered.
    auto audioReading = selectRows(QStringLiteral("file_size_bytes"), QStringLiteral("game_log_audio"));
    const std::vector<Json> audioRows = co_await audioReading;
    for (const Json &audio : audioRows) {
        bytes += positiveSize(adminOpsValue(audio, "file_size_bytes"));
    }
    // Insertion order matters here as well and follows globalStatisticsKeys.
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    summary["organizations"] = organizations;
    summary["members"] = members;
    summary["games"] = games;
    summary["units"] = units;
    summary["logs"] = logs;
    summary["todos"] = adminOpsCount(todoRows);
    summary["todosDone"] = todosDone;
    summary["cloud"] = bytes;
    co_return summary;
}

} // namespace quorvel
