/*
 * Carries out the presence, preference, maintenance and app release operations on top of the
 * shared gateway. Reads that only inform go through optionalRow or a local catch, so a failure is
 * logged and becomes an empty or default result, while failed release writes are logged and
 * rethrown. Saving a release runs in two stages: upsertAppRelease loads the stored row, then
 * writeRelease compares it with the input to decide what is reset, writes the release and aligns
 * its platform rows. Methods that take a session scope pass it to each request they make, so one
 * operation stays within one session.
 */
#include "services/supabase/system_operations.h"
#include "models/record_read.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/storage_adapters.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

namespace {

// The one row query finds, as read makes it, or nothing: when there is none, and when the read
// fails (logged under operation), as these reads only inform their callers.
template <typename T, typename Read>
QCoro::Task<std::optional<T>> optionalRow(supabase::PostgrestQuery query, QString operation, Read read) {
    // The try spans the conversion as well as the request, so a row that read cannot parse also
    // ends as a logged failure and an empty result. Callers cannot tell "no row" from "failed"
    // except through the log.
    try {
        auto reading = answerOf(query);
        const Json row = co_await reading;
        if (row.is_object()) {
            co_return std::optional<T>(read(row));
        }
    } catch (...) {
        appLog(QStringLiteral("[SupabaseSystem] ") + operation + QStringLiteral(" failed: ") +
               errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Null maps to an empty string, so a stored null compares equal to an input field left empty.
QString systemTextOf(const Json &value) {
    return value.is_null() ? QString() : record_read::textForm(value);
}

// The first platform row of a release row (embedded) for platform, or null.
const Json *platformRow(const Json &release, const QString &platform) {
    // The result points into release, so it is valid only while that object lives unchanged.
    const Json *rows = json::find(release, "platform_statuses");
    if (!rows || !rows->is_array()) {
        return nullptr;
    }
    for (const auto &row : *rows) {
        // The object test comes first because value() throws on any other kind of JSON.
        if (row.is_object() && systemTextOf(row.value("platform", Json())) == platform) {
            return &row;
        }
    }
    return nullptr;
}

// Nothing is returned both when android is not listed and when it is listed without a build
// number. The comparison in writeRelease treats the two alike.
std::optional<qint64> givenAndroidBuild(const QList<AppReleasePlatformStatus> &statuses) {
    for (const auto &status : statuses) {
        if (status.platform == QLatin1String("android")) {
            return status.storeBuildNumber;
        }
    }
    return std::nullopt;
}

} // namespace

SupabaseSystemService::SupabaseSystemService(SupabaseService &gateway, ServerFunctions *functions, Clock *clock)
    : _gateway(gateway), _functions(functions), _clock(clock ? *clock : Clock::system()) {
    // A caller's functions object is used but not owned. Only when none is given does the service
    // create one and keep it in _ownedFunctions, and _functions then points to it.
    if (!_functions) {
        _ownedFunctions = std::make_unique<SupabaseServerFunctions>(gateway);
        _functions = _ownedFunctions.get();
    }
}

// ---- presence ----------------------------------------------------------------------------------

QCoro::Task<void> SupabaseSystemService::logMemberPresence(QString gameId, QString memberId, QString organizationId,
                                                           QString sessionId, SessionScopePtr scope) {
    // Taken once so that both time columns of the row hold exactly the same value.
    const std::string now = _clock.now().toUtc().toIso8601().toStdString();
    Json row = Json::object();
    row["organization_id"] = organizationId.toStdString();
    row["game_id"] = gameId.toStdString();
    row["member_id"] = memberId.toStdString();
    row["session_id"] = sessionId.toStdString();
    row["logged_in_at"] = now;
    row["last_activity_at"] = now;
    // The four listed columns decide whether a row already exists. The same member in the same
    // game with another session id therefore gets a separate row, while a repeat with the same
    // four ids does not add a second one.
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("member_gameday_presence"))
                     .upsert(row, QStringLiteral("organization_id,game_id,member_id,session_id"));
    auto running = query.execute();
    co_await running;
}

// The session id narrows the delete to one sign-in, so the member's other sessions in the game
// stay present. A failure reaches the caller, unlike in clearMemberPresenceForGame.
QCoro::Task<void> SupabaseSystemService::removeMemberPresence(QString gameId, QString memberId, QString sessionId,
                                                              SessionScopePtr scope) {
    auto removing = deleteMatching(_gateway.rest(scope), QStringLiteral("member_gameday_presence"),
                                   {{QStringLiteral("member_id"), memberId},
                                    {QStringLiteral("game_id"), gameId},
                                    {QStringLiteral("session_id"), sessionId}});
    co_await removing;
}

QCoro::Task<void> SupabaseSystemService::clearMemberPresenceForGame(QString gameId, QString memberId,
                                                                    SessionScopePtr scope) {
    try {
        // Without a session filter this removes the member's rows of every session in the game.
        auto removing = deleteMatching(_gateway.rest(scope), QStringLiteral("member_gameday_presence"),
                                       {{QStringLiteral("member_id"), memberId}, {QStringLiteral("game_id"), gameId}});
        co_await removing;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseSystem] clearMemberPresenceForGame failed: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<void> SupabaseSystemService::cleanupOldPresenceEntries(SessionScopePtr scope) {
    // The cleanup itself runs in the database function. A failure is only logged, so whatever
    // triggered the cleanup can carry on.
    try {
        auto call = _gateway.rest(scope).rpc(QStringLiteral("cleanup_old_presence_entries"));
        auto running = call.execute();
        co_await running;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseSystem] cleanupOldPresenceEntries failed: ") +
               errorText(std::current_exception()));
    }
}

// ---- member data -------------------------------------------------------------------------------

QCoro::Task<std::optional<NotificationPreference>> SupabaseSystemService::getNotificationPreferences(QString memberId) {
    auto query = _gateway.rest()
                     .from(QStringLiteral("notification_preferences"))
                     .select()
                     .eq(QStringLiteral("member_id"), memberId)
                     .maybeSingle();
    // An empty result means either that the member has no stored preferences or that the read
    // failed.
    auto reading = optionalRow<NotificationPreference>(query, QStringLiteral("getNotificationPreferences"),
                                                       &NotificationPreference::fromJson);
    co_return co_await reading;
}

QCoro::Task<std::optional<Json>> SupabaseSystemService::getMemberById(QString memberId) {
    auto query = liveRow(_gateway.rest(), QStringLiteral("members"),
                         QStringLiteral("id, first_name, last_name, member_number, organization_id"),
                         QStringLiteral("id"), memberId);
    // The row is passed on as raw JSON, so callers can rely on no columns beyond the five selected
    // above.
    auto reading = optionalRow<Json>(query, QStringLiteral("getMemberById"), [](const Json &row) { return row; });
    co_return co_await reading;
}

// ---- maintenance -------------------------------------------------------------------------------

QCoro::Task<AppMaintenanceState> SupabaseSystemService::getMaintenanceState() {
    // The state lives in the row with id 1.
    auto query = _gateway.rest()
                     .from(QStringLiteral("app_maintenance_state"))
                     .select()
                     .eq(QStringLiteral("id"), 1)
                     .maybeSingle();
    auto reading =
        optionalRow<AppMaintenanceState>(query, QStringLiteral("getMaintenanceState"), &AppMaintenanceState::fromJson);
    const std::optional<AppMaintenanceState> state = co_await reading;
    // A missing row or a failed read yields a default-constructed state, so callers get a usable
    // value in each case and never an exception from the read.
    co_return state.value_or(AppMaintenanceState{});
}

QCoro::Task<Json> SupabaseSystemService::setMaintenanceState(bool enabled, QString title, QString message,
                                                             std::optional<QString> newCode, SessionScopePtr scope) {
    Json params = Json::object();
    params["p_enabled"] = enabled;
    params["p_title"] = title.toStdString();
    params["p_message"] = message.toStdString();
    // The argument is sent as an explicit null and not left out, because PostgREST picks the
    // function by the names of the arguments it receives.
    params["p_new_code"] = newCode ? Json(newCode->toStdString()) : Json(nullptr);
    auto call = _gateway.rest(scope).rpc(QStringLiteral("admin_set_maintenance_state"), params);
    auto running = call.execute();
    const auto response = co_await running;
    // The result is handed on as a map, so any other kind of answer is refused here, where the
    // error can still name the function.
    if (!response.data.is_object()) {
        throw JsonTypeError(QStringLiteral("admin_set_maintenance_state answered ") + json::kindName(response.data) +
                            QStringLiteral(", not a map"));
    }
    co_return response.data;
}

// ---- releases ----------------------------------------------------------------------------------

QCoro::Task<QList<AppRelease>> SupabaseSystemService::listAppReleases() {
    appLog(QStringLiteral("[AppReleasesService] listAppReleases: Anfrage gestartet"));
    try {
        auto query = _gateway.rest()
                         .from(QStringLiteral("app_releases"))
                         .select(releaseSelect)
                         .order(QStringLiteral("created_at"), false);
        auto running = query.execute();
        const auto response = co_await running;
        // Filled inside the try: one row that fails to parse discards the whole list, and the
        // caller gets an empty one. An empty result can thus mean no releases or a failed load,
        // and only the log tells which.
        QList<AppRelease> releases;
        for (const auto &row : response.data) {
            releases.append(AppRelease::fromJson(row));
        }
        appLog(QStringLiteral("[AppReleasesService] listAppReleases: ") + QString::number(releases.size()) +
               QStringLiteral(" Datensaetze geladen"));
        co_return releases;
    } catch (...) {
        appLog(QStringLiteral("[AppReleasesService] listAppReleases: Fehler: ") + errorText(std::current_exception()));
    }
    co_return QList<AppRelease>{};
}

QCoro::Task<void> SupabaseSystemService::upsertAppRelease(ReleaseInput input, SessionScopePtr scope) {
    // An empty id counts as no id and leads to an insert.
    const bool updateMode = input.id && !input.id->isEmpty();
    Json existing(nullptr);
    // The stored row must be read before anything is written, since writeRelease compares the
    // input with the old values. If the id matches no row, updateMode stays true while existing is
    // not an object, so the two are passed on separately.
    if (updateMode) {
        auto query = _gateway.rest(scope)
                         .from(QStringLiteral("app_releases"))
                         .select(releaseSelect)
                         .eq(QStringLiteral("id"), *input.id)
                         .maybeSingle();
        auto running = query.execute();
        const auto response = co_await running;
        existing = response.data;
    }
    auto writing = writeRelease(input, existing, updateMode, scope);
    co_await writing;
}

// Works in a fixed order: compare with the stored row, write the release, upsert the given
// platforms, delete the others. Each step is a request of its own, and a failure skips the steps
// after it. The parameters are copies because they are used across many suspensions.
QCoro::Task<void> SupabaseSystemService::writeRelease(ReleaseInput input, Json existing, bool updateMode,
                                                      SessionScopePtr scope) {
    const bool hasExisting = existing.is_object();
    // Version, build number and channel together identify a release. Stored 2.1.0, 40, "stable"
    // against an input of 2.1.0, 41, "stable" counts as changed. Without a stored row the first
    // operand settles it, which also avoids calling value() on null.
    const bool identityChanged =
        !hasExisting || !(systemTextOf(existing.value("version", Json())) == input.version &&
                          parseAppReleaseInt(existing.value("build_number", Json())) == input.buildNumber &&
                          systemTextOf(existing.value("release_channel", Json())) == input.releaseChannel);
    // Points into existing, which lives in the coroutine's frame and is not modified, so the
    // pointer holds.
    const Json *existingAndroid = hasExisting ? platformRow(existing, QStringLiteral("android")) : nullptr;
    const std::optional<qint64> storedAndroidBuild =
        existingAndroid ? parseAppReleaseInt(existingAndroid->value("store_build_number", Json())) : std::nullopt;
    // Compares two optionals: absent on both sides is equal, absent on one side is a change, and
    // so is 40 against 41.
    const bool androidBuildChanged = givenAndroidBuild(input.platformStatuses) != storedAndroidBuild;
    // The conditional covers the whole "or": any change of identity or android build stores the
    // release as inactive, whatever the input asks. A new release has no stored row and so starts
    // inactive; saving it again with the same identity and android build can then activate it.
    const bool writtenActive = identityChanged || androidBuildChanged ? false : input.isActive;

    AppRelease release;
    release.version = input.version;
    release.buildNumber = input.buildNumber;
    release.releaseChannel = input.releaseChannel;
    release.whatsNewDe = input.whatsNewDe;
    release.whatsNewEn = input.whatsNewEn;
    release.isMandatory = input.isMandatory;
    release.minimumVersion = input.minimumVersion;
    release.minimumBuildNumber = input.minimumBuildNumber;
    release.isActive = writtenActive;
    const Json row = release.toUpsertJson(_clock.now().toUtc());
    const QString mode = updateMode ? QStringLiteral("update") : QStringLiteral("insert");
    appLog(QStringLiteral("[AppReleasesService] upsertAppRelease: mode=") + mode + QStringLiteral(", version=") +
           input.version + QStringLiteral(", build=") + QString::number(input.buildNumber) +
           QStringLiteral(", channel=") + input.releaseChannel + QStringLiteral(", mandatory=") +
           (input.isMandatory ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", active=") +
           (input.isActive ? QStringLiteral("true") : QStringLiteral("false")));

    // Held here so that logging and rethrowing happen after the catch block, with the original
    // exception kept intact.
    std::exception_ptr failure;
    try {
        // Both forms ask for the id of exactly one row. An update that matches none therefore
        // fails at single() and does not go on to write platform rows without a release.
        auto query = updateMode ? _gateway.rest(scope)
                                      .from(QStringLiteral("app_releases"))
                                      .update(row)
                                      .eq(QStringLiteral("id"), *input.id)
                                      .select(QStringLiteral("id"))
                                      .single()
                                : _gateway.rest(scope)
                                      .from(QStringLiteral("app_releases"))
                                      .insert(row)
                                      .select(QStringLiteral("id"))
                                      .single();
        auto running = query.execute();
        const auto written = co_await running;
        // Taken from the answer and not from the input, because an insert learns its id only here.
        const QString releaseId = systemTextOf(written.data.value("id", Json()));

        // Remembers which platforms the input named, so the loop further down can remove the rest.
        QStringList given;
        for (const auto &status : input.platformStatuses) {
            given.append(status.platform);
            const Json *stored = hasExisting ? platformRow(existing, status.platform) : nullptr;
            // A platform starts over when the release identity changed or it had no row yet; a new
            // android build resets android alone. With the same version and build, moving android
            // from 40 to 41 resets its row and leaves the other stored platforms' status as it
            // was.
            const bool reset =
                identityChanged || !stored || (status.platform == QLatin1String("android") && androidBuildChanged);
            Json statusRow = Json::object();
            statusRow["release_id"] = releaseId.toStdString();
            statusRow["platform"] = status.platform.toStdString();
            if (status.storeBuildNumber) {
                statusRow["store_build_number"] = *status.storeBuildNumber;
            }
            // The nulls are written out to erase the result of the earlier store check. Without a
            // reset these keys stay out of the row, so the upsert does not overwrite what is
            // stored.
            if (reset) {
                statusRow["status"] = "pending";
                statusRow["store_version"] = nullptr;
                statusRow["checked_at"] = nullptr;
                statusRow["raw_payload"] = nullptr;
            }
            statusRow["updated_at"] = _clock.now().toUtc().toIso8601().toStdString();
            // Release and platform form the conflict key, which keeps one row per platform and
            // lets a repeated save update it.
            auto upsert = _gateway.rest(scope)
                              .from(QStringLiteral("app_release_platform_status"))
                              .upsert(statusRow, QStringLiteral("release_id,platform"));
            auto upserting = upsert.execute();
            co_await upserting;
        }
        // Platforms the input no longer names lose their row. With an empty input list this
        // removes the rows of all known platforms.
        for (const auto &platform : AppReleasePlatformStatus::platformNames()) {
            if (given.contains(platform)) {
                continue;
            }
            auto removing =
                deleteMatching(_gateway.rest(scope), QStringLiteral("app_release_platform_status"),
                               {{QStringLiteral("release_id"), releaseId}, {QStringLiteral("platform"), platform}});
            co_await removing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The exception is logged with mode and version, then passed on unchanged, so callers can
        // still distinguish its type.
        appLog(QStringLiteral("[AppReleasesService] upsertAppRelease: Fehler (") + mode +
               QStringLiteral("), version=") + input.version + QStringLiteral(", error=") + errorText(failure));
        std::rethrow_exception(failure);
    }
    appLog(QStringLiteral("[AppReleasesService] upsertAppRelease: Erfolg (") + mode + QStringLiteral("), version=") +
           input.version);
}

QCoro::Task<void> SupabaseSystemService::deleteAppRelease(QString releaseId, SessionScopePtr scope) {
    appLog(QStringLiteral("[AppReleasesService] deleteAppRelease: id=") + releaseId);
    std::exception_ptr failure;
    try {
        auto query =
            _gateway.rest(scope).from(QStringLiteral("app_releases")).delete_().eq(QStringLiteral("id"), releaseId);
        // The scope is passed again for the follow-up read that verifiedDelete makes when no id
        // comes back. A release that is already gone therefore counts as deleted, while one still
        // visible raises the verification error.
        auto deleting = _gateway.verifiedDelete(query, QStringLiteral("app_releases"), releaseId,
                                                QStringLiteral("Delete app release"), scope);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        appLog(QStringLiteral("[AppReleasesService] deleteAppRelease: Fehler, id=") + releaseId +
               QStringLiteral(", error=") + errorText(failure));
        std::rethrow_exception(failure);
    }
    appLog(QStringLiteral("[AppReleasesService] deleteAppRelease: Erfolg, id=") + releaseId);
}

QCoro::Task<void> SupabaseSystemService::syncAppReleaseStoreStatus(QString releaseId, SessionScopePtr scope) {
    std::exception_ptr failure;
    try {
        if (!_functions) {
            throw StateError(QStringLiteral("Server functions are not available."));
        }
        // Binds the call to the caller's session, as rest(scope) does for table requests.
        const auto functions = _functions->under(scope);
        auto calling = functions->invoke(QStringLiteral("sync-store-release-status"),
                                         Json{{"releaseId", releaseId.toStdString()}});
        const auto response = co_await calling;
        // An error status can arrive as an ordinary response, so it is turned into an exception
        // here. The body's text becomes the message; a 502 with a null body yields the fixed
        // fallback text. Either way the code is "store_sync_failed", so callers need not match the
        // wording.
        if (response.status >= 400) {
            const QString text = response.data.is_null() ? QString() : systemTextOf(response.data);
            throw AppException(text.isEmpty() ? QStringLiteral("Store-Sync fehlgeschlagen") : text,
                               QStringLiteral("store_sync_failed"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers both a call that threw and an error status converted above, so each failure is logged
    // once before it reaches the caller.
    if (failure) {
        appLog(QStringLiteral("[AppReleasesService] syncAppReleaseStoreStatus: Fehler: ") + errorText(failure));
        std::rethrow_exception(failure);
    }
}

} // namespace quorvel
