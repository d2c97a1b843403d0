/*
 * Stores and removes the push tokens of live activities with SQL run through the call. The one
 * handler, put into the registry at the end, checks sign-in, body shape, field types and
 * activityId for both actions, and then branches. A remove needs nothing more, while an upsert
 * goes on through the remaining fields and a game lookup before it writes. Checks that need no
 * database come before the first query of each branch, so a badly formed field costs no query.
 */
#include "live_activity_functions.h"

#include <QUuid>

namespace quorvel::gateway {

namespace {

constexpr std::size_t kActivityIdLimit = 200;
constexpr std::size_t kInstallationIdLimit = 100;
constexpr std::size_t kPushTokenLimit = 4096;

FunctionResult refuse(int status, const char *message) {
    return FunctionResult::json(status, Json{{"error", message}});
}

// A text field; absent and null both give none. Anything else than a text is refused by the caller.
bool readText(const Json &body, const char *key, std::optional<std::string> &out) {
    if (!body.contains(key) || body[key].is_null()) {
        out.reset();
        return true;
    }
    if (!body[key].is_string()) {
        return false;
    }
    out = body[key].get<std::string>();
    return true;
}

bool hasControlCharacters(const std::string &text) {
    for (const char c : text) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, and so count as below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

FunctionResult registerLiveActivity(const FunctionCall &call) {
    if (call.userId.empty()) {
        return refuse(401, "Not signed in");
    }
    if (!call.body.is_object()) {
        return refuse(400, "A JSON object is required");
    }
    std::optional<std::string> action, activityId, installationId, gameId, pushToken, environment;
    // Each key is paired with the address of its variable, so one loop reads all six. An absent
    // field stays empty here and is judged further down, where the action needs it.
    for (auto [key, field] : {std::pair{"action", &action}, std::pair{"activityId", &activityId},
                              std::pair{"installationId", &installationId}, std::pair{"gameId", &gameId},
                              std::pair{"pushToken", &pushToken}, std::pair{"environment", &environment}}) {
        if (!readText(call.body, key, *field)) {
            return refuse(400, "Fields must be texts");
        }
    }
    if (!activityId || activityId->empty() || activityId->size() > kActivityIdLimit ||
        hasControlCharacters(*activityId)) {
        return refuse(400, "activityId is required (at most 200 characters)");
    }
    try {
        if (action == "remove") {
            // The count comes from the rows RETURNING gives back, so removing an activity that has
            // no row is no error: it answers 200 with removed 0.
            PgResult removed = call.sql("DELETE FROM public.live_activity_tokens WHERE user_id = auth.uid() "
                                        "AND activity_id = $1 RETURNING id",
                                        {*activityId});
            return FunctionResult::json(200, Json{{"ok", true}, {"removed", removed.rows()}});
        }
        // An absent action compares unequal to both texts, so it is refused here too.
        if (action != "upsert") {
            return refuse(400, "action must be upsert or remove");
        }
        if (!installationId || installationId->empty() || installationId->size() > kInstallationIdLimit ||
            hasControlCharacters(*installationId)) {
            return refuse(400, "installationId is required (at most 100 characters)");
        }
        if (pushToken && (pushToken->size() > kPushTokenLimit || hasControlCharacters(*pushToken))) {
            return refuse(400, "pushToken is too long or malformed");
        }
        // An absent or null environment counts as production.
        const std::string env = environment.value_or("production");
        if (env != "production" && env != "development") {
            return refuse(400, "environment must be production or development");
        }
        // fromString gives the null UUID for text it cannot parse, so such text is refused here
        // with a clear message instead of reaching the ::uuid casts. The all-zero UUID is refused
        // with it.
        if (gameId && QUuid::fromString(QString::fromStdString(*gameId)).isNull()) {
            return refuse(400, "gameId must be a UUID");
        }
        // The game must be one the caller reads: its own read rules answer under the caller's role.
        if (gameId &&
            call.sql("SELECT 1 FROM public.games WHERE id = $1::uuid AND sync_deleted_at IS NULL", {*gameId}).rows() ==
                0) {
            return refuse(404, "Game not found");
        }
        // The order must match $1 to $5 in the statement below. A missing gameId or pushToken is
        // passed as SQL NULL.
        PgParams params{*activityId, *installationId, gameId ? PgParam(*gameId) : PgParam(std::nullopt),
                        pushToken ? PgParam(*pushToken) : PgParam(std::nullopt), env};
        // Registering the same activity again for the same user rewrites its row instead of
        // failing. All the listed fields are replaced, so a repeat without pushToken or gameId
        // sets that column to null rather than keeping the earlier value.
        call.sql("INSERT INTO public.live_activity_tokens "
                 "(activity_id, installation_id, game_id, push_token, environment) "
                 "VALUES ($1, $2, $3::uuid, $4, $5) "
                 "ON CONFLICT (user_id, activity_id) DO UPDATE SET installation_id = EXCLUDED.installation_id, "
                 "game_id = EXCLUDED.game_id, push_token = EXCLUDED.push_token, "
                 "environment = EXCLUDED.environment, updated_at = now()",
                 params);
        return FunctionResult::json(200, Json{{"ok", true}});
    } catch (const PgError &e) {
        // 42501 is PostgreSQL's insufficient_privilege, also raised when a row rule refuses a new
        // row, so it answers 403. Other database errors answer 400.
        return FunctionResult::json(e.sqlstate == "42501" ? 403 : 400, Json{{"error", e.message}});
    }
}

} // namespace

void addLiveActivityFunctions(FunctionRegistry &registry) {
    registry.add("live-activity-register", registerLiveActivity);
}

} // namespace quorvel::gateway
