// Every operation type the dispatcher carries out, sent to the local backend one after another as
// the worker sends them, and what arrived there: the rows, the refusals and the pushes.

#include "sync_fixture.h"

#include "services/core/service_errors.h"
#include "services/sync/media_upload_executors.h"
#include "services/sync/notification_push_service.h"
#include "utils/errors.h"

#include <supabase/errors.h>

#include <QFile>
#include <QSet>

namespace quorvel::test {
namespace {

class Dispatcher : public SyncFixture {
protected:
    // The first column of the first row as text; "<none>" without a row, "<null>" for NULL.
    std::string cell(const std::string &statement, const std::vector<std::optional<std::string>> &params = {}) {
        // Only the first cell is read, so a check has to select one value, and one that may match
        // several rows should count them.
        const auto rows = b.sql(statement, params);
        if (rows.empty()) {
            return "<none>";
        }
        // The markers keep a missing row and an empty column apart in a failure's output, and
        // neither equals a value the table expects.
        return rows[0][0].value_or("<null>");
    }
    // The executors get plain addresses of objects reached through services, so services has to
    // stay alive for as long as they are used.
    MediaUploadExecutors::Dependencies mediaDependencies() {
        return {&services->backendServices().core().gateway(),
                &services->backendServices().operations().gameLogs,
                &services->backendServices().operations().gameLogAudio,
                &services->backendServices().localDatabase(),
                &services->backendServices().offlineQueue(),
                nullptr,
                {}};
    }
};

// What one operation is sent with and what must have arrived after it; refused names the error
// the backend answers with instead (its code, or the type of a refusal without one).
struct Row {
    // Has to match a name in the dispatcher's supportedTypes exactly; the test compares the two
    // sets before it sends anything.
    const char *type;
    // Called once, just before its operation is sent, so it can read the state the rows above have
    // left or insert data the operation needs.
    std::function<Json()> payload;
    std::string check;    // SQL whose first cell must equal expected
    std::string expected; // after the operation
    // Left empty, the operation has to go through. Otherwise it holds a code such as "42501", or
    // "function 503" for the status of an edge function.
    std::string refused = {};
};

// Most payloads are known when the table is written; the rows whose payload reads what an earlier
// row left behind keep a function of their own.
std::function<Json()> known(Json payload) {
    // The payload is moved into the closure and each call hands out a copy. Its values are fixed
    // while the table is being built, before any row has run, so an id that a row assigns later
    // cannot be passed through here.
    return [payload = std::move(payload)] { return payload; };
}

// The rows form one script on one game: they are sent in the order of the table, and many of them
// need what an earlier row created, changed or removed. Moving, adding or dropping a row can
// therefore break the expectations of those below it.
TEST_F(Dispatcher, EveryOperationTypeReachesTheBackendWithWhatItStandsFor) {
    // These ids are made up front and sent in the payloads, so a later row or a check can name an
    // entity without first asking the backend for its id.
    const std::string unit = newId().toStdString(), position = newId().toStdString();
    const std::string cup = newId().toStdString(), league = newId().toStdString();
    const std::string season2 = newId().toStdString(), role2 = newId().toStdString();
    const std::string game2 = newId().toStdString(), log1 = newId().toStdString();
    const std::string todo = newId().toStdString(), chat = newId().toStdString();
    const std::string entity = newId().toStdString();
    const std::string userA =
        services->backendServices().core().gateway().currentAuthUserId().value_or(QString()).toStdString();
    // Dismissals are kept under the login identifier, which the backend checks is the caller's own.
    const std::string login = memberA.email;
    // One fixed time serves the phase, goal and log rows, which lets the createGameLog check
    // compare the stored occurred_at with it exactly.
    const std::string at = "2026-09-12T15:31:00.000Z";
    // Each call gives a new id, so no two rows share a mutation id and none can pass for a repeat
    // of another.
    auto mutation = [] { return newId().toStdString(); };
    // Filled while the table is being worked through: the upload row sets fileId and the
    // retranscribe row sets audioId. The rows that use them capture them by reference and see the
    // value at the time of sending.
    std::string fileId, audioId;
    // Real files on disk, because the upload rows send a local path rather than the content.
    const QString photo = writeLocal(QStringLiteral("IMG_0003.png"));
    const QString recording = writeLocal(QStringLiteral("rec.m4a"));
    {
        // A goal the other member announces gives A a row of the game.
        BackendHttp http(url, b.anonKey());
        // The request goes out under B's token and past the dispatcher, so the notification comes
        // from another member than the one whose session the rows use.
        http.setBearer(memberB.accessToken);
        const auto pushed = http.sendJson("POST", "/functions/v1/push-notifications",
                                          BackendJson{{"type", "gameday_goal"},
                                                      {"organizationId", org},
                                                      {"gameId", game},
                                                      {"team", "Home"},
                                                      {"homeScore", 1},
                                                      {"guestScore", 0},
                                                      {"eventId", "dispatcher-goal"}});
        // Stops the test at once: without this notification the markGameNotificationsRead row near
        // the end might find nothing to mark and still count 0.
        ASSERT_EQ(pushed.status, 200) << pushed.body.toStdString();
    }
    // The column is placed in the statement as it stands, so an expression works too: "name ||
    // color" yields "Osttor#00FF00" for the changed location. Removed rows are not filtered out
    // here.
    auto columnOf = [](const std::string &table, const std::string &column, const std::string &id) {
        return "SELECT " + column + " FROM public." + table + " WHERE id = '" + id + "'";
    };
    // The cast turns numbers and booleans into plain text for the comparison, so a condition reads
    // "true" here, where an uncast boolean reads "t" as in the second test. The parentheses make
    // the cast cover the whole expression.
    auto gameColumn = [this, columnOf](const std::string &column) {
        return columnOf("games", "(" + column + ")::text", game);
    };
    // An organisation's push names the game in its data.
    auto orgPush = [this](const std::string &title) {
        // Counts by title and game together, so an expected "1" also fails when the same push was
        // stored twice.
        return "SELECT count(*)::text FROM quorvel.push_notifications WHERE kind = 'org_notification' AND title = '" +
               title + "' AND body -> 'data' ->> 'game_id' = '" + game + "'";
    };
    // Protocol entries that are neither archived nor removed.
    auto archivedOrLive = [](const std::string &where) {
        return "SELECT count(*)::text FROM public.game_logs WHERE " + where +
               " AND deleted_at IS NULL AND sync_deleted_at IS NULL";
    };
    // A row marked with sync_deleted_at no longer counts, so "0" is right after a delete whether
    // the backend keeps the marked row or drops it.
    auto live = [](const std::string &table, const std::string &where) {
        return "SELECT count(*)::text FROM public." + table + " WHERE " + where + " AND sync_deleted_at IS NULL";
    };
    // The entry as the local writes queue it.
    auto queuedLog = [&](const char *message) {
        // Both log rows build their entry here under the same id and time, so the update addresses
        // the entry the create row made and only the message differs. It runs while the table is
        // being built, since its result goes through known.
        GameLog entry;
        entry.id = QString::fromStdString(log1);
        entry.gameId = QString::fromStdString(game);
        entry.eventType = QStringLiteral("game_event");
        entry.message = QString::fromUtf8(message);
        entry.occurredAt = Timestamp::parse(QString::fromStdString(at));
        entry.createdAt = entry.occurredAt;
        return entry;
    };

    // The groups build on each other: the catalogue rows supply the unit, position, cup and season
    // that later rows refer to, and the deletes of those still in use stand at the end.
    const std::vector<Row> rows = {
        // Catalogue, organisation, members and roles.
        {"createUnit",
         known(Json{{"organizationId", org}, {"name", "Ordnungsdienst"}, {"id", unit}}),
         columnOf("units", "name", unit), "Ordnungsdienst"},
        {"updateUnit",
         known(Json{{"unitId", unit}, {"name", "OD Nord"}}),
         columnOf("units", "name", unit), "OD Nord"},
        {"createStadiumLocation",
         known(Json{{"organizationId", org}, {"id", position}, {"name", "Nordtor"}, {"color", "#FF0000"}}),
         columnOf("stadium_locations", "name", position), "Nordtor"},
        {"updateStadiumLocation",
         known(Json{{"locationId", position}, {"name", "Osttor"}, {"color", "#00FF00"}}),
         columnOf("stadium_locations", "name || color", position), "Osttor#00FF00"},
        {"createCompetition",
         known(Json{{"organizationId", org}, {"name", "Pokal"}, {"competitionId", cup}, {"competitionType", "cup"}}),
         columnOf("competitions", "competition_type", cup), "cup"},
        {"createCompetition",
         known(Json{{"organizationId", org}, {"name", "Liga"}, {"competitionId", league}}),
         columnOf("competitions", "competition_type", league), "league"},
        {"updateCompetition",
         known(Json{{"competitionId", league}, {"name", "Oberliga"}, {"organizationId", org}}),
         columnOf("competitions", "name", league), "Oberliga"},
        {"createGameSeason",
         known(Json{{"organizationId", org}, {"season", "2027/28"}, {"seasonId", season2}}),
         columnOf("game_seasons", "season", season2), "2027/28"},
        {"updateGameSeason",
         known(Json{{"seasonId", season2}, {"season", "2027/2028"}}),
         columnOf("game_seasons", "season", season2), "2027/2028"},
        {"setCurrentGameSeason",
         known(Json{{"seasonId", season2}, {"organizationId", org}}),
         columnOf("game_seasons", "is_current_override::text", season2), "true"},
        {"createRole",
         known(Json{{"organizationId", org}, {"name", "Ordner"}, {"roleId", role2}, {"permissionIds", Json::array()}}),
         columnOf("roles", "name", role2), "Ordner"},
        {"updateRole",
         known(Json{{"roleId", role2}, {"name", "Ordner Nord"}}),
         columnOf("roles", "name", role2), "Ordner Nord"},
        {"assignRoleToMember",
         known(Json{{"memberId", memberB.memberId}, {"roleId", role2}}),
         live("member_roles", "member_id = '" + memberB.memberId + "'"), "2"},
        {"removeRoleFromMember",
         known(Json{{"memberId", memberB.memberId}, {"roleId", role2}}),
         live("member_roles", "member_id = '" + memberB.memberId + "'"), "1"},
        {"deleteRole",
         known(Json{{"roleId", role2}}),
         live("roles", "id = '" + role2 + "'"), "0"},
        {"updateMember",
         known(Json{{"memberId", memberB.memberId}, {"firstName", "Berta"}}),
         columnOf("members", "first_name", memberB.memberId), "Berta"},
        {"updateOrganization",
         known(Json{{"organizationId", org}, {"name", "FC Sync 1905"}}),
         columnOf("organizations", "name", org), "FC Sync 1905"},
        // Games.
        {"createGame",
         known(Json{{"organizationId", org},
                    {"seasonId", season},
                    {"homeTeam", "FC Neu"},
                    {"guestTeam", "SV Alt"},
                    {"gameId", game2}}),
         columnOf("games", "home_team", game2), "FC Neu"},
        {"updateGame",
         known(Json{{"gameId", game2}, {"location", "Nordstadion"}}),
         columnOf("games", "location", game2), "Nordstadion"},
        {"dismissGame",
         known(Json{{"organizationId", org}, {"userIdentifier", login}, {"gameId", game2}}),
         live("dashboard_dismissed_games", "game_id = '" + game2 + "'"), "1"},
        {"undismissGame",
         known(Json{{"organizationId", org}, {"userIdentifier", login}, {"gameId", game2}}),
         live("dashboard_dismissed_games", "game_id = '" + game2 + "'"), "0"},
        {"createTwoLegGameTie",
         [&] {
             // The cup comes from the createCompetition row above. The game created earlier names
             // no competition, so the 2 games counted under the cup are the two legs.
             return Json{{"organizationId", org},
                         {"seasonId", season},
                         {"competitionId", cup},
                         {"firstLeg", {{"home_team", "FC Sync"}, {"guest_team", "SV Pokal"}}},
                         {"secondLeg", {{"home_team", "SV Pokal"}, {"guest_team", "FC Sync"}}},
                         {"clientRequestId", newId().toStdString()}};
         },
         live("games", "competition_id = '" + cup + "'"), "2"},
        // Every game delete is refused for now; the game stays.
        {"deleteGame",
         known(Json{{"gameId", game2}}),
         live("games", "id = '" + game2 + "'"), "1", "42501"},
        // Match state of the seeded game, from scheduled through a match and back.
        {"setPreparation",
         known(Json{{"gameId", game}}),
         gameColumn("status"), "preparation"},
        {"startFirstHalf",
         known(Json{{"gameId", game}, {"timestamp", at}}),
         gameColumn("status"), "first_half"},
        {"endFirstHalf",
         known(Json{{"gameId", game}}),
         gameColumn("status"), "halftime"},
        {"startSecondHalf",
         known(Json{{"gameId", game}}),
         gameColumn("status"), "second_half"},
        {"endFullTime",
         known(Json{{"gameId", game}}),
         gameColumn("status"), "fulltime"},
        {"revertToHalftime",
         known(Json{{"gameId", game}}),
         gameColumn("status"), "halftime"},
        {"resetToScheduled",
         known(Json{{"gameId", game}}),
         gameColumn("CASE WHEN kickoff_at IS NULL THEN status END"), "scheduled"},
        {"setGameTimeSetup",
         [&] {
             // The revision is read at the moment of sending because the rows above have changed
             // the game, and a number fixed in the table would depend on how many did. The
             // previous status is the one resetToScheduled has just left.
             return Json{{"mutationId", mutation()},
                         {"gameId", game},
                         {"status", "preparation"},
                         {"previousStatus", "scheduled"},
                         {"expectedRevision", std::stoi(cell(gameColumn("sync_revision")))}};
         },
         orgPush("Spieltag gestartet"), "1"},
        {"applyPhaseMutation",
         [&] {
             // Expects the preparation set by the row above. The check looks at the push rather
             // than the status, and the push has a title of its own, "Anpfiff 1. Halbzeit", while
             // the payload's message is just "Anpfiff".
             return Json{{"mutationId", mutation()},     {"gameId", game},   {"expectedStatus", "preparation"},
                         {"targetStatus", "first_half"}, {"occurredAt", at}, {"eventCode", "kickoff_first_half"},
                         {"message", "Anpfiff"}};
         },
         orgPush("Anpfiff 1. Halbzeit"), "1"},
        {"updateStructuredEventTime",
         [&] {
             // The payload of the kickoff carried no id for its protocol entry, so the entry is
             // looked up by its event code. Moving it from 15:31 to 15:32 has to move the game's
             // kickoff_at along, which is what the check compares.
             return Json{{"logId", cell("SELECT id::text FROM public.game_logs WHERE game_id = '" + game +
                                        "' AND event_code = 'kickoff_first_half'")},
                         {"occurredAt", "2026-09-12T15:32:00.000Z"}};
         },
         gameColumn("kickoff_at = '2026-09-12T15:32:00Z'"), "true"},
        {"applyGoalMutation",
         [&] {
             // The game stands at 0:0 here, so a delta of 1 for the home side gives 1:0, and the
             // goal push must carry the new home score 1 rather than the old one.
             return Json{{"mutationId", mutation()}, {"gameId", game},     {"expectedHomeScore", 0},
                         {"expectedGuestScore", 0},  {"delta", 1},         {"teamSide", "home"},
                         {"occurredAt", at},         {"message", "Tor FC"}};
         },
         "SELECT body ->> 'homeScore' FROM quorvel.push_notifications WHERE kind = 'gameday_goal' AND game_id = '" +
             game + "'",
         "1"},
        {"updateGameScore",
         known(Json{{"gameId", game}, {"homeScore", 2}, {"guestScore", 0}}),
         gameColumn("home_score || ':' || guest_score"), "2:0"},
        {"applyScoreCorrection",
         [&] {
             // The expected 2:0 is what updateGameScore has just written, and the target is 1:0.
             // The goal entry left by applyGoalMutation is named for removal by its id, which has
             // to be read from the log first.
             return Json{{"mutationId", mutation()},
                         {"gameId", game},
                         {"expectedHome", 2},
                         {"expectedGuest", 0},
                         {"targetHome", 1},
                         {"targetGuest", 0},
                         {"removeLogIds", Json::array({cell("SELECT id::text FROM public.game_logs WHERE game_id = '" +
                                                            game + "' AND event_code = 'goal'")})},
                         {"additions", Json::array()}};
         },
         gameColumn("home_score || ':' || guest_score"), "1:0"},
        {"updatePenaltyScore",
         known(Json{{"gameId", game},
                    {"expectedHomePenaltyScore", 0},
                    {"expectedGuestPenaltyScore", 0},
                    {"homePenaltyScore", 1},
                    {"guestPenaltyScore", 0},
                    {"teamSide", "home"},
                    {"occurredAt", at}}),
         gameColumn("home_penalty_score"), "1"},
        {"transitionCupGamePhase",
         known(Json{{"gameId", game},
                    {"expectedStatus", "first_half"},
                    {"targetStatus", "halftime"},
                    {"occurredAt", at},
                    {"eventCode", "halftime"},
                    {"message", "Halbzeit"}}),
         gameColumn("status"), "halftime"},
        {"fullGameReset",
         [&] {
             // Before this row the game is at halftime with 1:0. The check reads a home score of
             // NULL as 0, so either form of an emptied score passes.
             return Json{{"mutationId", mutation()}, {"gameId", game}};
         },
         gameColumn("status || ' ' || coalesce(home_score, 0)"), "scheduled 0"},
        // The game log and its media.
        {"createGameLog",
         known(outbox::payloads::CreateGameLog::of(queuedLog("Pyro"), QString::fromStdString(org)).toPayload()),
         columnOf("game_logs", "message || ' ' || event_type || ' ' || (occurred_at = '" + at + "')::text", log1),
         "Pyro game_event true"},
        {"updateGameLog",
         known(outbox::payloads::UpdateGameLog::of(queuedLog("Pyro im Block C"), QString::fromStdString(org))
                   .toPayload()),
         columnOf("game_logs", "message", log1), "Pyro im Block C"},
        {"uploadGameFile",
         [&] {
             // Set before the payload is returned, as the row below looks the stored file up under
             // this same id.
             fileId = newId().toStdString();
             return Json{{"path", photo.toStdString()},
                         {"gameId", game},
                         {"organizationId", org},
                         {"gameLogId", log1},
                         {"uploadId", fileId}};
         },
         live("game_files", "game_log_id = '" + log1 + "'"), "1"},
        {"deleteGameFile",
         [&] {
             // The path is the one stored for the upload, so it is read from the table just before
             // the delete instead of being rebuilt here.
             return Json{{"fileId", fileId},
                         {"filePath", cell(columnOf("game_files", "file_path", fileId))}};
         },
         live("game_files", "game_log_id = '" + log1 + "'"), "0"},
        {"uploadAudio",
         known(Json{{"path", recording.toStdString()}, {"gameId", game}, {"gameLogId", log1}}),
         live("game_log_audio", "game_log_id = '" + log1 + "'"), "1"},
        // The local backend has no transcription: its 503 passes on as the function's error, which the
        // worker retries, and the transcript stays pending.
        {"retranscribeAudio",
         [&] {
             // The uploadAudio payload names no id for the recording, so it is found through its
             // log entry. It is kept in audioId for the delete row below, which has to come after
             // this one.
             audioId = cell("SELECT id::text FROM public.game_log_audio WHERE game_log_id = '" + log1 + "'");
             // The braces build the payload after audioId has been set, so the storage path is
             // looked up for the right recording.
             return Json{
                 {"audioId", audioId},
                 {"storagePath", cell(columnOf("game_log_audio", "storage_path", audioId))},
                 {"gameLogId", log1}};
         },
         "SELECT coalesce(transcript, '<pending>') FROM public.game_log_audio WHERE game_log_id = '" + log1 + "'",
         "<pending>", "function 503"},
        {"deleteGameLogAudio",
         [&] {
             // Needs a function of its own: known would have copied audioId while it was still
             // empty, before the row above filled it.
             return Json{{"audioId", audioId}};
         },
         live("game_log_audio", "game_log_id = '" + log1 + "'"), "0"},
        {"deleteGameLog",
         known(Json{{"id", log1}}),
         archivedOrLive("id = '" + log1 + "'"), "0"},
        {"clearGameLogs",
         [&] {
             // The row above has removed the test's own entry, so a fresh one is inserted directly
             // to give the clearing something live to remove.
             b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'Ordner informiert')", {game});
             return Json{{"gameId", game}};
         },
         archivedOrLive("game_id = '" + game + "'"), "0"},
        // To-dos and chat.
        {"upsertGameTodo",
         [&] {
             // The to-do keeps the id chosen at the top, which the delete row names again, while
             // the mutation id is new.
             return Json{{"todoId", todo}, {"mutationId", mutation()}, {"gameId", game}, {"text", "Ordner Block C"}};
         },
         columnOf("game_todos", "text", todo), "Ordner Block C"},
        {"deleteGameTodo",
         known(Json{{"todoId", todo}}),
         live("game_todos", "id = '" + todo + "'"), "0"},
        {"clearGameTodos",
         [&] {
             // The to-do of the rows above is already deleted, so another is inserted for this
             // operation to clear.
             b.sql("INSERT INTO public.game_todos (game_id, text) VALUES ($1, 'Fluchtwege')", {game});
             return Json{{"gameId", game}};
         },
         live("game_todos", "game_id = '" + game + "'"), "0"},
        {"createGameChatMessage",
         known(Json{{"id", chat},
                    {"gameId", game},
                    {"memberId", memberA.memberId},
                    {"memberName", "Anna A"},
                    {"message", "Hallo"}}),
         columnOf("game_chat_messages", "message", chat), "Hallo"},
        {"updateGameChatMessage",
         known(Json{{"id", chat}, {"message", "Hallo Block C"}}),
         columnOf("game_chat_messages", "message", chat), "Hallo Block C"},
        {"deleteGameChatMessage",
         known(Json{{"id", chat}}),
         live("game_chat_messages", "id = '" + chat + "'"), "0"},
        {"clearGameChatMessages",
         [&] {
             // Makes the direct insert below run with the service role's claim. The last argument,
             // false, keeps the setting for the whole database session and not just for one
             // transaction.
             b.sql("SELECT set_config('request.jwt.claim.role', 'service_role', false)");
             // A second message under a new id, since the one from the rows above has already been
             // deleted under its own.
             b.sql("INSERT INTO public.game_chat_messages (id, game_id, member_id, member_name, message) "
                   "VALUES ($1, $2, $3, 'Anna A', 'Noch da')",
                   {newId().toStdString(), game, memberA.memberId});
             // The claim would otherwise outlast this row and apply to later statements of the
             // same session, so it is set again as soon as the insert is done.
             b.sql("SELECT set_config('request.jwt.claim.role', '', false)");
             return Json{{"gameId", game}};
         },
         live("game_chat_messages", "game_id = '" + game + "'"), "0"},
        // Game units, check-ins and the stadium map.
        {"assignGameUnits",
         known(Json{{"gameId", game}, {"assignments", Json::array({{{"unit_id", unit}, {"position", 1}}})}}),
         live("game_units", "game_id = '" + game + "' AND unit_id = '" + unit + "'"), "1"},
        {"saveGameUnitLayout",
         known(Json{{"gameId", game}, {"layoutRows", Json::array({{{"unit_id", unit}, {"position", 2}}})}}),
         live("game_unit_layouts", "game_id = '" + game + "' AND position = 2"), "1"},
        // The check-in push names the club and the position, each in its own place.
        {"togglePositionCheckin",
         [&] {
             // The position was renamed to "Osttor" further up, and the payload carries that name
             // for the push. The check joins the stored organisation id and the position name, so
             // the expected text is the id, a space and "Osttor". Both rows after this one work on
             // the check-in it creates.
             return Json{{"gameId", game},
                         {"positionId", position},
                         {"checkinId", newId().toStdString()},
                         {"logId", newId().toStdString()},
                         {"occurredAt", at},
                         {"checkedIn", true},
                         {"actorMemberId", memberA.memberId},
                         {"organizationId", org},
                         {"notification", {{"gameName", "FC Home vs SV Guest"}, {"positionName", "Osttor"}}}};
         },
         "SELECT organization_id::text || ' ' || (body ->> 'positionName') FROM quorvel.push_notifications WHERE "
         "kind = 'gameday_checkin' AND game_id = '" +
             game + "'",
         org + " Osttor"},
        {"clearPositionCheckinLogs",
         known(Json{{"gameId", game}}),
         live("position_checkin_logs", "game_id = '" + game + "'"), "0"},
        {"resetPositionCheckinsForGame",
         known(Json{{"gameId", game}}),
         "SELECT count(*)::text FROM public.position_checkins WHERE game_id = '" + game + "' AND checked_in", "0"},
        {"saveStadiumCoordinate",
         [&] {
             // The entity id is shared with the delete row below, so both operations concern the
             // same coordinate, while each has its own mutation id. The organisation's id also
             // serves as the map id, and the delete has to repeat it.
             return Json{{"mutationId", mutation()},
                         {"organizationId", org},
                         {"entityId", entity},
                         {"mapId", org},
                         {"positionId", position},
                         {"x", 0.25},
                         {"y", 0.75}};
         },
         live("position_coordinates", "position_id = '" + position + "'"), "1"},
        {"deleteStadiumCoordinate",
         [&] {
             // Names the same entity, map and position as the save above, without x and y. The
             // check counts by position, so it would also notice a coordinate left under another
             // entity id.
             return Json{{"mutationId", mutation()},
                         {"organizationId", org},
                         {"entityId", entity},
                         {"mapId", org},
                         {"positionId", position}};
         },
         live("position_coordinates", "position_id = '" + position + "'"), "0"},
        {"markGameNotificationsRead",
         known(Json{{"memberId", memberA.memberId}, {"gameId", game}}),
         // The member's own row; the pushes above delivered rows to the club's other members.
         "SELECT count(*)::text FROM public.member_notifications WHERE NOT is_read AND member_id = '" +
             memberA.memberId + "'",
         "0"},
        // What the rows above used, removed last.
        {"deleteUnit",
         known(Json{{"unitId", unit}}),
         live("units", "id = '" + unit + "'"), "0"},
        {"deleteStadiumLocation",
         known(Json{{"locationId", position}}),
         live("stadium_locations", "id = '" + position + "'"), "0"},
        {"deleteCompetition",
         known(Json{{"competitionId", league}, {"organizationId", org}}),
         live("competitions", "id = '" + league + "'"), "0"},
        {"deleteGameSeason",
         known(Json{{"seasonId", season2}}),
         live("game_seasons", "id = '" + season2 + "'"), "0"},
        {"deleteMember",
         known(Json{{"memberId", memberB.memberId}}),
         live("members", "id = '" + memberB.memberId + "'"), "0"},
    };

    // A set, because createCompetition stands in the table twice: once with the type cup and once
    // without a type, which must be stored as league.
    QSet<QString> covered;
    for (const Row &row : rows) {
        covered.insert(QLatin1String(row.type));
    }
    const QStringList types = OutboxOperationDispatcher::supportedTypes();
    // The comparison works both ways: a type added to the dispatcher without a row fails here, and
    // so does a row whose type the dispatcher does not list. The rows are still sent after such a
    // failure.
    EXPECT_EQ(covered, QSet<QString>(types.begin(), types.end())) << "the table names every type once at least";

    NotificationPushService push(services->backendServices().core().gateway());
    // The push service and the executors are declared before the dispatcher that is given them, so
    // they are destroyed after it.
    MediaUploadExecutors media(mediaDependencies());
    OutboxOperationDispatcher dispatcher(syncTargets(*services), push, media);
    // The account pairs the opened local database with the user of the current session. Opening it
    // is a task, which is run to its end here before the first row is sent.
    const SyncRunAccount account{runTask(services->backendServices().localDatabase().database()), q(userA)};
    for (const Row &row : rows) {
        // Adds the operation type to each failure reported in this pass of the loop, which
        // otherwise would show only the compared values.
        SCOPED_TRACE(row.type);
        // This is where the payload function runs, after the previous row has finished and been
        // checked. It stands outside the try, so an error while building a payload ends the test
        // instead of counting as a refusal.
        const Json operation = {{"id", newId().toStdString()}, {"type", row.type}, {"payload", row.payload()}};
        std::string refusal;
        // The handlers turn an error into the short text that the row's refused field uses. The
        // one for std::exception has to stay last, or it would take errors derived from it before
        // their own handlers could.
        try {
            // The task runs to its end before the loop goes on, so the check below sees the
            // finished operation. The scope is asked for again with each row.
            runTask(dispatcher.execute(operation, services->backendServices().core().gateway().scopeForCurrentSession(),
                                       account));
        } catch (const supabase::FunctionsHttpException &error) {
            // The status is the part compared, so the 503 of the retranscribe row becomes
            // "function 503" and matches what that row expects.
            refusal = "function " + std::to_string(error.status());
            if (refusal != row.refused) {
                ADD_FAILURE() << "refused: " << error.bodyText().toStdString();
            }
        } catch (const supabase::BackendException &error) {
            // For the refused game delete this is "42501". The code alone decides the match; the
            // message is printed only when the refusal was not the expected one.
            refusal = error.code().toStdString();
            if (refusal != row.refused) {
                ADD_FAILURE() << "refused: " << error.code().toStdString() << " " << error.message().toStdString();
            }
        } catch (const StateError &error) {
            // This error is matched by the name of its type, as the row's refused field allows for
            // refusals that carry no code.
            refusal = "StateError";
            if (refusal != row.refused) {
                ADD_FAILURE() << "failed: " << error.message().toStdString();
            }
        } catch (const std::exception &error) {
            // No row expects this text, so an error of any other type fails without a comparison
            // and shows its own words.
            refusal = "other";
            ADD_FAILURE() << "failed: " << error.what();
        }
        // Also catches the opposite case: when a row names a refusal and the operation goes
        // through, the text is still empty and differs from, say, "42501".
        EXPECT_EQ(refusal, row.refused);
        // Checked after a refusal too, since a refused operation must leave things as the row
        // says: the game is still counted once, and the transcript is still pending. A failure
        // here does not stop the loop, though rows that build on this one may then fail as well.
        EXPECT_EQ(cell(row.check), row.expected) << row.check;
    }
}

// The local step arrives late: the game is already in the status it aims for. Dropping it has to
// look like success to the caller, with a notice in place of an error and nothing written or sent.
TEST_F(Dispatcher, APhaseStepAnotherDeviceMadeIsDroppedWithANoticeAndNoPush) {
    // The other device kicked off already.
    b.sql("UPDATE public.games SET status = 'first_half', kickoff_at = '2026-09-12T15:30:00Z' WHERE id = $1", {game});
    NotificationPushService push(services->backendServices().core().gateway());
    MediaUploadExecutors media(mediaDependencies());
    SyncNotices notices;
    QStringList noticed;
    // Connected without a context object, the lambda runs directly when the signal is emitted, so
    // the list is complete once the operation has finished and no event loop is needed for it.
    QObject::connect(&notices, &SyncNotices::phaseStepDoneElsewhere, [&noticed](const QString &id) { noticed << id; });
    // Unlike in the first test, the dispatcher is given the notices here, as its last argument;
    // the one before it stays null.
    OutboxOperationDispatcher dispatcher(syncTargets(*services), push, media, nullptr, &notices);
    const SyncRunAccount account{runTask(services->backendServices().localDatabase().database()), q(memberA.userId)};
    // The payload still expects preparation, as it would when queued before the other device's
    // step became known, and its target is the status the game already has.
    const Json operation = {{"id", newId().toStdString()},
                            {"type", "applyPhaseMutation"},
                            {"payload",
                             {{"mutationId", newId().toStdString()},
                              {"gameId", game},
                              {"expectedStatus", "preparation"},
                              {"targetStatus", "first_half"},
                              {"occurredAt", "2026-09-12T15:31:00.000Z"},
                              {"eventCode", "kickoff_first_half"},
                              {"message", "Anpfiff"}}}};
    // There is no handler around the call, so an error raised for the outdated step would fail the
    // test.
    runTask(
        dispatcher.execute(operation, services->backendServices().core().gateway().scopeForCurrentSession(), account));
    // Compares the whole list, so a missing notice, a second one or one for another game fails.
    EXPECT_EQ(noticed, QStringList{q(game)});
    // The boolean is not cast to text in this statement, so true arrives as "t". It shows that the
    // later time of 15:31 did not replace the first kickoff.
    EXPECT_EQ(cell("SELECT kickoff_at = '2026-09-12T15:30:00Z' FROM public.games WHERE id = $1", {game}), "t");
    // The other kickoff was written straight to the game's row without a log entry, so any entry
    // found here would come from the dropped operation.
    EXPECT_EQ(cell("SELECT count(*)::text FROM public.game_logs WHERE game_id = $1 AND event_code = "
                   "'kickoff_first_half'",
                   {game}),
              "0");
    // Counts pushes of every kind and title that name the game in their data, not just the one a
    // kickoff would send.
    EXPECT_EQ(
        cell("SELECT count(*)::text FROM quorvel.push_notifications WHERE body -> 'data' ->> 'game_id' = $1", {game}),
        "0");
}

} // namespace
} // namespace quorvel::test
