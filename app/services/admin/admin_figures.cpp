/*
 * Gathers usage figures for one organisation or one game by reading table rows through a row
 * source and counting or summing them here. Organisation figures begin with the tables keyed by
 * organisation, then use the ids of its games to reach the game tables; the figures of a single
 * game go there directly. Both share one template, which fills either result struct and is told by
 * a member pointer how to filter. Inside it the log rows must be read before the audio, because
 * their ids are the audio filter.
 */
#include "services/admin/admin_figures.h"

#include <algorithm>

namespace quorvel {

namespace {

// Done means the JSON boolean true: a missing field, null, 1 or "true" leaves the to-do open. The
// type check has to come before get<bool>, which throws on any other type.
int adminFiguresDone(const std::vector<Json> &todos) {
    return static_cast<int>(std::count_if(todos.begin(), todos.end(), [](const Json &row) {
        const Json *done = json::find(row, "done");
        return done && done->is_boolean() && done->get<bool>();
    }));
}

int adminFiguresCount(const std::vector<Json> &rows) {
    return static_cast<int>(rows.size());
}

} // namespace

// Works by substring on the lowercased text, so "image/png" is an image and "Video/MP4" a video.
// The image words are tested first and win if a text names both; an empty or unfamiliar text falls
// through to data.
AdminFileKind adminFileKind(const QString &fileType) {
    const QString kind = fileType.toLower();
    if (kind.contains(QLatin1String("photo")) || kind.contains(QLatin1String("image"))) {
        return AdminFileKind::image;
    }
    if (kind.contains(QLatin1String("video"))) {
        return AdminFileKind::video;
    }
    return AdminFileKind::data;
}

void AdminStorageBytes::addFile(const Json &fileRow) {
    const Json *sizeValue = json::find(fileRow, "file_size");
    const qint64 size = sizeValue ? SupabaseAdminOpsService::positiveSize(*sizeValue) : 0;
    // Besides missing and non-numeric sizes, this drops a fraction such as 0.4, which positiveSize
    // truncates to 0.
    if (size < 1) {
        return;
    }
    // A row without a type is treated as empty text and lands in dataBytes. Audio has no case
    // here, since addGameFigures sets audioBytes from a table of its own.
    switch (adminFileKind(json::lenientString(fileRow, "file_type").value_or(QString()))) {
    case AdminFileKind::image:
        imageBytes += size;
        break;
    case AdminFileKind::video:
        videoBytes += size;
        break;
    case AdminFileKind::data:
        dataBytes += size;
        break;
    }
}

// Compares whole words after lowercasing: "Finished" counts, while "finished " with a trailing
// space does not.
bool AdminFiguresService::completedStatus(const QString &status) {
    const QString s = status.toLower();
    return s == QLatin1String("gameday_finish") || s == QLatin1String("finished") || s == QLatin1String("fulltime");
}

// Parameters are taken by value so that they live in the coroutine's frame while a read is
// suspended. The list must hold at least one value, because a row source may leave out a filter
// that has none and so return the whole table.
QCoro::Task<std::vector<Json>> AdminFiguresService::read(QString table, QString columns, QString column,
                                                         QStringList values) {
    AdminRowQuery query;
    query.table = std::move(table);
    query.columns = std::move(columns);
    // One value becomes a plain equality filter, as with the single organisation or game id;
    // several go into the in filter, which selectInBatches can split.
    if (values.size() == 1) {
        query.equals.push_back({column, Json(values.front().toStdString())});
    } else {
        query.inFilterColumn = std::move(column);
        query.inFilterValues = std::move(values);
    }
    auto reading = selectInBatches(_rows, std::move(query));
    co_return co_await reading;
}

// Uses the in filter even for a single value, unlike read. The same rule holds here: callers check
// that the list is not empty.
QCoro::Task<std::vector<Json>> AdminFiguresService::readIn(QString table, QString columns, QString column,
                                                           QStringList values) {
    AdminRowQuery query;
    query.table = std::move(table);
    query.columns = std::move(columns);
    query.inFilterColumn = std::move(column);
    query.inFilterValues = std::move(values);
    auto reading = selectInBatches(_rows, std::move(query));
    co_return co_await reading;
}

QCoro::Task<qint64> AdminFiguresService::audioBytes(QStringList logIds) {
    // Without log ids there is no audio to sum, and asking with an empty filter would not narrow
    // the read to nothing.
    if (logIds.isEmpty()) {
        co_return 0;
    }
    auto reading = readIn(QStringLiteral("game_log_audio"), QStringLiteral("file_size_bytes"),
                          QStringLiteral("game_log_id"), std::move(logIds));
    const std::vector<Json> rows = co_await reading;
    qint64 total = 0;
    for (const Json &row : rows) {
        if (const Json *size = json::find(row, "file_size_bytes")) {
            total += SupabaseAdminOpsService::positiveSize(*size);
        }
    }
    co_return total;
}

// Figures may be either stats struct, as long as it has the count fields and storage used below.
// It is held by reference across several suspensions, so the caller must keep it alive until the
// task ends; both callers await it while their local stats is in scope. Each read is awaited
// before the next one starts, and gameIds is copied into each because the next still needs it.
template <typename Figures>
QCoro::Task<void> AdminFiguresService::addGameFigures(Figures &figures, QStringList gameIds, ReadRows readRows) {
    const QString byGame = QStringLiteral("game_id");
    auto gameUnits = (this->*readRows)(QStringLiteral("game_units"), QStringLiteral("id"), byGame, gameIds);
    figures.gameUnitCount = adminFiguresCount(co_await gameUnits);
    auto logRows = (this->*readRows)(QStringLiteral("game_logs"), QStringLiteral("id"), byGame, gameIds);
    const std::vector<Json> logs = co_await logRows;
    figures.logEntryCount = adminFiguresCount(logs);
    auto todoRows = (this->*readRows)(QStringLiteral("game_todos"), QStringLiteral("id, done"), byGame, gameIds);
    const std::vector<Json> todos = co_await todoRows;
    figures.todoCount = adminFiguresCount(todos);
    // Counted from the rows already read, so the done count cannot exceed the total above.
    figures.todoDoneCount = adminFiguresDone(todos);
    auto chat = (this->*readRows)(QStringLiteral("game_chat_messages"), QStringLiteral("id"), byGame, gameIds);
    figures.chatMessageCount = adminFiguresCount(co_await chat);
    auto checkins = (this->*readRows)(QStringLiteral("position_checkins"), QStringLiteral("id"), byGame, gameIds);
    figures.checkinCount = adminFiguresCount(co_await checkins);
    auto fileRows =
        (this->*readRows)(QStringLiteral("game_files"), QStringLiteral("file_size, file_type"), byGame, gameIds);
    const std::vector<Json> files = co_await fileRows;
    for (const Json &file : files) {
        figures.storage.addFile(file);
    }
    // Audio rows point at log entries and not at games, hence the ids of the logs read above. This
    // goes through readIn whatever readRows is, since one game can have many entries.
    auto audio = audioBytes(SupabaseAdminOpsService::trimmedIds(logs));
    figures.storage.audioBytes = co_await audio;
}

QCoro::Task<OrganizationAdminStats> AdminFiguresService::organizationStats(QString organizationId) {
    OrganizationAdminStats stats;
    const QStringList club{organizationId};
    const QString byClub = QStringLiteral("organization_id");
    auto members = read(QStringLiteral("members"), QStringLiteral("id"), byClub, club);
    stats.memberCount = adminFiguresCount(co_await members);
    auto units = read(QStringLiteral("units"), QStringLiteral("id"), byClub, club);
    stats.unitCount = adminFiguresCount(co_await units);
    auto seasons = read(QStringLiteral("game_seasons"), QStringLiteral("id"), byClub, club);
    stats.seasonCount = adminFiguresCount(co_await seasons);
    auto gameRows = read(QStringLiteral("games"), QStringLiteral("id, status"), byClub, club);
    const std::vector<Json> games = co_await gameRows;
    stats.gameCount = adminFiguresCount(games);
    for (const Json &game : games) {
        if (completedStatus(json::lenientString(game, "status").value_or(QString()))) {
            ++stats.completedGameCount;
        }
    }
    // Rows without a usable id are left out here but stay in gameCount, so the list can be shorter
    // than the count.
    const QStringList gameIds = SupabaseAdminOpsService::trimmedIds(games);
    // The game figures keep their zero defaults. Going on with an empty list would read the game
    // tables without a game filter.
    if (gameIds.isEmpty()) {
        co_return stats;
    }
    // A club can have many games, so the ids go through the batching in filter.
    auto adding = addGameFigures(stats, gameIds, &AdminFiguresService::readIn);
    co_await adding;
    co_return stats;
}

// Here the id is matched against the organisation's own row id, whereas organizationStats matches
// it against the organization_id column of other tables.
QCoro::Task<OrganizationConsentInfo> AdminFiguresService::organizationConsents(QString organizationId) {
    AdminRowQuery query;
    query.table = QStringLiteral("organizations");
    query.columns = QStringLiteral("privacy_policy_accepted_at, license_agreement_accepted_at, dpa_accepted_at");
    query.equals.push_back({QStringLiteral("id"), Json(organizationId.toStdString())});
    query.limit = 1;
    auto reading = _rows.select(std::move(query));
    const std::vector<Json> rows = co_await reading;
    OrganizationConsentInfo consents;
    // An unknown organisation gives the same answer as one that has accepted nothing: three empty
    // optionals.
    if (rows.empty()) {
        co_return consents;
    }
    consents.privacyPolicyAcceptedAt = json::lenientString(rows.front(), "privacy_policy_accepted_at");
    consents.licenseAgreementAcceptedAt = json::lenientString(rows.front(), "license_agreement_accepted_at");
    consents.dpaAcceptedAt = json::lenientString(rows.front(), "dpa_accepted_at");
    co_return consents;
}

// Selects the same columns as the games list, so that AdminGame::fromJson finds the same keys in
// both places. A row marked as deleted is filtered out by SupabaseAdminRowSource and also ends as
// nullopt.
QCoro::Task<std::optional<AdminGame>> AdminFiguresService::game(QString gameId) {
    AdminRowQuery query;
    query.table = QStringLiteral("games");
    query.columns = SupabaseAdminOpsService::gamesOverviewColumns;
    query.equals.push_back({QStringLiteral("id"), Json(gameId.toStdString())});
    query.limit = 1;
    auto reading = _rows.select(std::move(query));
    const std::vector<Json> rows = co_await reading;
    if (rows.empty()) {
        co_return std::nullopt;
    }
    co_return std::optional<AdminGame>(AdminGame::fromJson(rows.front()));
}

QCoro::Task<GameAdminStats> AdminFiguresService::gameStats(QString gameId) {
    GameAdminStats stats;
    // A list of one id makes read choose the equality filter, and being non-empty it meets the
    // precondition of both readers.
    auto adding = addGameFigures(stats, QStringList{gameId}, &AdminFiguresService::read);
    co_await adding;
    co_return stats;
}

} // namespace quorvel
