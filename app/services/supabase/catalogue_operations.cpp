/*
 * Reads and writes an organisation's competitions, seasons and units through the gateway's REST
 * client. Competition and unit writes try the server first and fall back to an outbox payload when
 * the gateway says so; season writes have no such route, so their failures go straight to the
 * caller. Create calls settle the id before choosing a route, which lets the online row and the
 * queued payload name the same record. Audit entries are logged only after the server write before
 * them has been awaited successfully. Competition writes also patch the cached list, while units
 * keep a cached copy that is read back when loading fails.
 */
#include "services/supabase/catalogue_operations.h"

#include "services/supabase/postgrest_answer.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QUuid>

#include <typeinfo>

namespace quorvel {

namespace {

// An absent value becomes an explicit JSON null, so the column is still part of the row and gets
// cleared rather than left out. A present but empty string stays a string.
Json nullableText(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// Dropping the braces gives the plain 36-character form, for example 8 hex digits, a hyphen, and
// so on, instead of Qt's default with enclosing braces.
QString newCatalogueId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Rethrows the stored exception to recover its dynamic type, which the pointer alone does not
// expose. The pointer must not be null, since rethrowing a null one is undefined. The name
// returned is the implementation's own typeid spelling, so use it for logs and not for
// comparisons.
QString errorKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace

// A null clock selects the system clock; passing one lets the caller control the creation times
// that the create methods stamp.
SupabaseCatalogService::SupabaseCatalogService(SupabaseService &gateway, CatalogueCollaborators &collaborators,
                                               Clock *clock)
    : _gateway(gateway), _collaborators(collaborators), _clock(clock ? *clock : Clock::system()) {}

// Awaits the patch inside the try, so an exception carried by the task is logged here and goes no
// further. Callers use this after the write itself has been settled, because a stale cached list
// must not turn a finished write into a reported failure.
QCoro::Task<void> SupabaseCatalogService::safely(QCoro::Task<void> patch) {
    try {
        co_await patch;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseCatalog] cache patch failed: ") + errorText(std::current_exception()));
    }
}

// Returns true when the caller still has to enqueue the write and false when the direct write went
// through. It never enqueues anything itself. A failure that does not qualify for the outbox is
// rethrown, so the caller's cache patch, queueing and audit steps are all skipped.
QCoro::Task<bool> SupabaseCatalogService::queuedAfterDirectTry(std::function<QCoro::Task<void>()> direct,
                                                               SessionScopePtr scope) {
    // When the gateway already wants writes queued, direct is not called at all, so no request is
    // built or sent.
    if (_gateway.shouldQueueWritesNow(scope)) {
        co_return true;
    }
    std::exception_ptr failure;
    try {
        auto writing = direct();
        co_await writing;
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only failures the gateway classes as fit for the outbox may be queued; the rest would
    // otherwise be hidden from the caller behind a pending write.
    if (!SupabaseService::fallsBackToOutbox(failure, scope)) {
        std::rethrow_exception(failure);
    }
    co_return true;
}

// Passes id as the key column, so the row should carry one whenever the caller needs to know the
// id in advance. The result is the row as returned by the upsert, which callers parse instead of
// trusting what they sent.
QCoro::Task<Json> SupabaseCatalogService::upsertById(QString table, Json row, SessionScopePtr scope) {
    auto running = upsertedRow(_gateway.rest(scope), table, row, QStringLiteral("id"));
    co_return co_await running;
}

// Matches on the id and on an unset sync_deleted_at, so a row already marked as deleted is not
// changed. The label and id go to the verification step that runs the query.
QCoro::Task<void> SupabaseCatalogService::updateLiveRow(QString table, QString id, Json change, QString label,
                                                        SessionScopePtr scope) {
    auto query = _gateway.rest(scope)
                     .from(table)
                     .update(change)
                     .eq(QStringLiteral("id"), id)
                     .is(QStringLiteral("sync_deleted_at"), nullptr);
    auto updating = verifiedUpdate(query, label, id);
    co_await updating;
}

// Expects the organisation's resolved id, not a key that still needs looking up; callers holding a
// key go through resolveOrganization first.
QCoro::Task<Json> SupabaseCatalogService::organizationRows(QString table, QString organizationId, QString orderColumn,
                                                           bool ascending) {
    auto query = liveRows(_gateway.rest(), table)
                     .eq(QStringLiteral("organization_id"), organizationId)
                     .order(orderColumn, ascending);
    auto running = answerOf(query);
    co_return co_await running;
}

// Accepts either form of organisation key: the ordinary lookup runs first, and if it throws for
// whatever reason, the same string is tried as a UUID. An exception from the second lookup is the
// one the caller sees.
QCoro::Task<Organization> SupabaseCatalogService::resolveOrganization(QString organizationKey) {
    try {
        auto reading = _collaborators.getOrganization(organizationKey);
        Organization organization = co_await reading;
        co_return organization;
    } catch (...) {
    }
    // The second lookup sits after the handler because C++ does not allow co_await inside a catch
    // block.
    auto byUuid = _collaborators.getOrganizationByUuid(organizationKey);
    Organization organization = co_await byUuid;
    co_return organization;
}

// ---- competitions ------------------------------------------------------------------------------

QCoro::Task<QList<Competition>> SupabaseCatalogService::getCompetitions(QString organizationKey) {
    auto resolving = resolveOrganization(organizationKey);
    const Organization organization = co_await resolving;
    // Ascending created_at puts the oldest competition first, so one created later is listed at
    // the end.
    auto reading =
        organizationRows(QStringLiteral("competitions"), organization.id, QStringLiteral("created_at"), true);
    const Json rows = co_await reading;
    QList<Competition> competitions;
    for (const auto &row : rows) {
        competitions.append(Competition::fromJson(row));
    }
    co_return competitions;
}

// Returns none both when no row object comes back and when the query or parsing throws, so a
// caller cannot tell a missing competition from a failed read.
QCoro::Task<std::optional<Competition>> SupabaseCatalogService::getCompetition(QString competitionId) {
    try {
        auto query = liveRow(_gateway.rest(), QStringLiteral("competitions"), QStringLiteral("*"), QStringLiteral("id"),
                             competitionId);
        auto running = query.execute();
        const auto response = co_await running;
        if (response.data.is_object()) {
            co_return Competition::fromJson(response.data);
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

// The audit entry uses the id from the stored row and is reached only if the upsert did not throw.
// Its result is not awaited, so the competition is returned without waiting for the log.
QCoro::Task<Competition> SupabaseCatalogService::createCompetitionOnline(Json row, QString organizationId,
                                                                         SessionScopePtr scope) {
    auto writing = upsertById(QStringLiteral("competitions"), row, scope);
    Competition competition = Competition::fromJson(co_await writing);
    _gateway.logAuditAsync(QStringLiteral("competition_created"), QStringLiteral("competition"), competition.id,
                           QStringLiteral("competition"), organizationId);
    co_return competition;
}

// Prepares three views of one competition: the payload for the outbox, the direct write, and the
// local object for the queued case. Whichever route the gateway takes, the result is added to the
// cached list before it is returned.
QCoro::Task<Competition> SupabaseCatalogService::createCompetition(QString organizationId, QString name,
                                                                   QString competitionType,
                                                                   std::optional<QString> tieBreakMode,
                                                                   bool awayGoalsRule, std::optional<QString> id,
                                                                   SessionScopePtr scope) {
    // An absent or empty id gets a new one here, before the route is chosen. Generating it inside
    // the direct write instead would give a queued retry a different id from the first attempt.
    const QString competitionId = id && !id->isEmpty() ? *id : newCatalogueId();
    const Timestamp createdAt = _clock.now().toUtc();
    // Tie-break settings apply to cups only. A "cup" without a mode is written with
    // defaultTieBreakMode and keeps its away goals flag; for another type, a given mode is written
    // as null and a true flag as false.
    const bool cup = competitionType == QLatin1String("cup");
    const std::optional<QString> storedMode =
        cup ? std::optional<QString>(tieBreakMode.value_or(defaultTieBreakMode)) : std::nullopt;
    const bool storedAwayGoals = cup ? awayGoalsRule : false;

    const outbox::payloads::CreateCompetition payload{
        {},           std::nullopt, competitionId, organizationId, name, createdAt.toUtc().toIso8601(), competitionType,
        tieBreakMode, awayGoalsRule};
    // The lambda is not itself a coroutine: it builds the row and hands it by value to
    // createCompetitionOnline. The running task therefore does not depend on the lambda's captures
    // staying alive.
    std::function<QCoro::Task<Competition>()> direct = [this, competitionId, organizationId, name, competitionType,
                                                        storedMode, storedAwayGoals, scope]() {
        Json row = Json::object();
        row["id"] = competitionId.toStdString();
        row["organization_id"] = organizationId.toStdString();
        row["name"] = name.toStdString();
        row["competition_type"] = competitionType.toStdString();
        row["tie_break_mode"] = nullableText(storedMode);
        row["away_goals_rule"] = storedAwayGoals;
        return createCompetitionOnline(row, organizationId, scope);
    };
    // Works from captured values alone, so a result can be given without a stored row to parse. It
    // reuses the createdAt taken above, matching the time in the payload.
    std::function<Competition()> optimistic = [competitionId, organizationId, name, createdAt, competitionType,
                                               tieBreakMode, awayGoalsRule]() {
        Competition local;
        local.id = competitionId;
        local.organizationId = organizationId;
        local.name = name;
        local.createdAt = createdAt;
        local.competitionType = competitionType;
        local.tieBreakMode = tieBreakMode;
        local.awayGoalsRule = awayGoalsRule;
        return local;
    };
    auto writing = _gateway.writeWithOutboxFallback<Competition>(payload, direct, optimistic, {}, scope);
    // The stored competition, or the queued one as it will be stored.
    const Competition competition = co_await writing;
    // Reached only when the write was stored or queued; an exception from the write leaves the
    // cached list untouched.
    auto patching = safely(_collaborators.upsertCompetitionInCache(organizationId, competition));
    co_await patching;
    co_return competition;
}

QCoro::Task<void> SupabaseCatalogService::updateCompetitionOnline(QString competitionId, Json change,
                                                                  SessionScopePtr scope) {
    auto updating = updateLiveRow(QStringLiteral("competitions"), competitionId, change,
                                  QStringLiteral("Competition update"), scope);
    co_await updating;
}

// Tries the server, patches the cached name, then either enqueues or logs the audit entry. An
// error that cannot be queued leaves before all three later steps. The cached name changes for a
// queued update too, so lists show it while the write is pending.
QCoro::Task<void> SupabaseCatalogService::updateCompetition(QString competitionId, QString name,
                                                            std::optional<QString> organizationId,
                                                            std::optional<QString> competitionType,
                                                            std::optional<QString> tieBreakMode,
                                                            std::optional<bool> awayGoalsRule, SessionScopePtr scope) {
    auto trying = queuedAfterDirectTry(
        [this, competitionId, name, competitionType, tieBreakMode, awayGoalsRule, scope]() {
            Json change = Json::object();
            change["name"] = name.toStdString();
            // The type decides whether the rule columns are sent at all. Without a type only the
            // name changes, even if a tie-break mode or away goals value was passed. With "cup"
            // and neither value given, the default mode and false are written; with another type,
            // null and false are written, which clears old cup settings.
            if (competitionType) {
                const bool cup = *competitionType == QLatin1String("cup");
                change["competition_type"] = competitionType->toStdString();
                change["tie_break_mode"] =
                    cup ? Json(tieBreakMode.value_or(defaultTieBreakMode).toStdString()) : Json(nullptr);
                change["away_goals_rule"] = cup ? awayGoalsRule.value_or(false) : false;
            }
            return updateCompetitionOnline(competitionId, change, scope);
        },
        scope);
    const bool queued = co_await trying;
    // The cache is keyed by organisation, so without an id there is no list to address and the
    // patch is skipped; the write is still queued or audited below.
    if (organizationId && !organizationId->isEmpty()) {
        auto patching = safely(_collaborators.updateCompetitionNameInCache(*organizationId, competitionId, name));
        co_await patching;
    }
    if (queued) {
        auto queueing = _gateway.enqueueWrite(outbox::payloads::UpdateCompetition{
                {}, std::nullopt, competitionId, name, organizationId, competitionType, tieBreakMode, awayGoalsRule}
                );
        co_await queueing;
    } else {
        _gateway.logAuditAsync(QStringLiteral("competition_updated"), QStringLiteral("competition"), competitionId,
                               QStringLiteral("competition"));
    }
}

// Logs the row and the number of linked games before deleting, as neither can be read the same way
// afterwards. The count is informational and does not block the delete, but an exception from
// either read ends the method before the delete is sent.
QCoro::Task<void> SupabaseCatalogService::deleteCompetitionOnline(QString competitionId, SessionScopePtr scope) {
    appLog(QStringLiteral("[Competition][delete] START id=") + competitionId);
    // maybeSingle accepts zero or one row, so a competition that is already gone does not fail
    // this lookup.
    auto rowQuery = _gateway.rest(scope)
                        .from(QStringLiteral("competitions"))
                        .select(QStringLiteral("id, organization_id, name, created_at"))
                        .eq(QStringLiteral("id"), competitionId)
                        .maybeSingle();
    auto readingRow = rowQuery.execute();
    const auto row = co_await readingRow;
    appLog(QStringLiteral("[Competition][delete] row=") + json::dumpString(row.data));
    auto gamesQuery = liveRows(_gateway.rest(scope), QStringLiteral("games"), QStringLiteral("id"))
                          .eq(QStringLiteral("competition_id"), competitionId);
    auto readingGames = gamesQuery.execute();
    const auto games = co_await readingGames;
    // A response that is not an array is logged as 0 linked games.
    appLog(QStringLiteral("[Competition][delete] linkedGamesCount=") +
           QString::number(games.data.is_array() ? games.data.size() : 0));
    auto deleteQuery =
        _gateway.rest(scope).from(QStringLiteral("competitions")).delete_().eq(QStringLiteral("id"), competitionId);
    auto deleting = _gateway.verifiedDelete(deleteQuery, QStringLiteral("competitions"), competitionId,
                                            QStringLiteral("Competition delete"), scope);
    co_await deleting;
}

// Catches only to log and then rethrows the same exception, so a failure stops before the cache
// and the outbox. When the delete is queued, the competition leaves the cached list at once, and
// the success line and audit entry are not written because the server has not confirmed anything
// yet.
QCoro::Task<void> SupabaseCatalogService::deleteCompetition(QString competitionId,
                                                            std::optional<QString> organizationId,
                                                            SessionScopePtr scope) {
    bool queued = false;
    try {
        auto trying = queuedAfterDirectTry(
            [this, competitionId, scope]() { return deleteCompetitionOnline(competitionId, scope); }, scope);
        queued = co_await trying;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        appLog(QStringLiteral("[Competition][delete] FAILED id=") + competitionId + QStringLiteral(" error=") +
               errorText(failure) + QStringLiteral(" type=") + errorKind(failure));
        throw;
    }
    if (organizationId && !organizationId->isEmpty()) {
        auto patching = safely(_collaborators.removeCompetitionFromCache(*organizationId, competitionId));
        co_await patching;
    }
    if (queued) {
        auto queueing = _gateway.enqueueWrite(outbox::payloads::DeleteCompetition{{}, std::nullopt, competitionId, organizationId});
        co_await queueing;
    } else {
        appLog(QStringLiteral("[Competition][delete] SUCCESS id=") + competitionId);
        _gateway.logAuditAsync(QStringLiteral("competition_deleted"), QStringLiteral("competition"), competitionId,
                               QStringLiteral("competition"));
    }
}

// ---- seasons -----------------------------------------------------------------------------------

QCoro::Task<QList<GameSeason>> SupabaseCatalogService::getGameSeasonsByUuid(QString organizationUuid) {
    // Takes the organisation's UUID directly, with no key lookup. Descending order lists the
    // highest season value first, for example "2024" ahead of "2023".
    auto reading = organizationRows(QStringLiteral("game_seasons"), organizationUuid, QStringLiteral("season"), false);
    const Json rows = co_await reading;
    QList<GameSeason> seasons;
    for (const auto &row : rows) {
        seasons.append(GameSeason::fromJson(row));
    }
    co_return seasons;
}

// Writes straight to the server with no outbox fallback, so a caller gets either the stored season
// or an exception.
QCoro::Task<GameSeason> SupabaseCatalogService::createGameSeasonByUuid(std::optional<QString> id,
                                                                       QString organizationUuid, QString season,
                                                                       SessionScopePtr scope) {
    Json row = Json::object();
    // Without a usable id the column is left out of the row instead of being sent as null or
    // empty, and the id is then taken from the stored row.
    if (id && !id->isEmpty()) {
        row["id"] = id->toStdString();
    }
    row["organization_id"] = organizationUuid.toStdString();
    row["season"] = season.toStdString();
    auto writing = upsertById(QStringLiteral("game_seasons"), row, scope);
    GameSeason stored = GameSeason::fromJson(co_await writing);
    _gateway.logAuditAsync(QStringLiteral("season_created"), QStringLiteral("game"), stored.id,
                           QStringLiteral("season"), organizationUuid);
    co_return stored;
}

// The audit entry follows the awaited update, so a failed rename leaves no trace of a change that
// did not happen.
QCoro::Task<void> SupabaseCatalogService::updateGameSeason(QString seasonId, QString season, SessionScopePtr scope) {
    auto updating = updateLiveRow(QStringLiteral("game_seasons"), seasonId, Json{{"season", season.toStdString()}},
                                  QStringLiteral("Season update"), scope);
    co_await updating;
    _gateway.logAuditAsync(QStringLiteral("season_updated"), QStringLiteral("game"), seasonId,
                           QStringLiteral("season"));
}

// The delete must return before the audit entry is logged; an exception from it goes to the caller
// and nothing is queued.
QCoro::Task<void> SupabaseCatalogService::deleteGameSeason(QString seasonId, SessionScopePtr scope) {
    auto query = _gateway.rest(scope).from(QStringLiteral("game_seasons")).delete_().eq(QStringLiteral("id"), seasonId);
    auto deleting = _gateway.verifiedDelete(query, QStringLiteral("game_seasons"), seasonId,
                                            QStringLiteral("Season delete"), scope);
    co_await deleting;
    _gateway.logAuditAsync(QStringLiteral("season_deleted"), QStringLiteral("game"), seasonId,
                           QStringLiteral("season"));
}

// Two separate updates, and their order matters. If season A is marked and B is chosen, the first
// sets the flag to false across the organisation and the second sets it to true on B; the other
// way round, the clearing step would wipe B's new mark.
QCoro::Task<void> SupabaseCatalogService::setCurrentSeasonOverride(QString organizationUuid, QString seasonId,
                                                                   SessionScopePtr scope) {
    auto clearing = verifiedUpdateWhere(_gateway.rest(scope), QStringLiteral("game_seasons"),
                                        Json{{"is_current_override", false}}, QStringLiteral("organization_id"),
                                        organizationUuid, QStringLiteral("Current season override"));
    co_await clearing;
    auto marking = updateLiveRow(QStringLiteral("game_seasons"), seasonId, Json{{"is_current_override", true}},
                                 QStringLiteral("Current season override"), scope);
    co_await marking;
    _gateway.logAuditAsync(QStringLiteral("season_set_current"), QStringLiteral("game"), seasonId,
                           QStringLiteral("season"), organizationUuid);
}

// ---- units -------------------------------------------------------------------------------------

QCoro::Task<QList<Unit>> SupabaseCatalogService::getUnits(QString organizationKey) {
    std::exception_ptr failure;
    try {
        auto resolving = resolveOrganization(organizationKey);
        const Organization organization = co_await resolving;
        auto reading = organizationRows(QStringLiteral("units"), organization.id, QStringLiteral("name"), false);
        const Json rows = co_await reading;
        QList<Unit> units;
        Json cached = Json::array();
        for (const auto &row : rows) {
            units.append(Unit::fromJson(row));
            // Stores the parsed unit's own JSON instead of the raw row, so the cached form is the
            // one that Unit writes and reads back.
            cached.push_back(units.back().toJson());
        }
        // This inner try keeps a failing cache write from reaching the outer handler, which would
        // discard the fresh units and go looking for older ones.
        try {
            auto storing = _collaborators.setCachedList(unitCacheKey(organizationKey), cached);
            co_await storing;
        } catch (...) {
        }
        co_return units;
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<Json> cached;
    try {
        // The key is built from the organisation key as passed in, not from the resolved id, so
        // the list can still be found when resolving is the very step that failed. Both cache
        // calls must build it the same way.
        auto reading = _collaborators.getCachedList(unitCacheKey(organizationKey));
        cached = co_await reading;
    } catch (...) {
    }
    // An empty cached list counts as no answer, so the caller gets the load error and not an
    // apparently valid list of zero units.
    if (cached && cached->is_array() && !cached->empty()) {
        try {
            QList<Unit> units;
            for (const auto &row : *cached) {
                units.append(Unit::fromJson(row));
            }
            if (!units.isEmpty()) {
                co_return units;
            }
        } catch (...) {
        }
    }
    // A missing, unreadable or unparsable cached list ends here with the server failure. It is
    // always set at this point, since the successful path has already returned.
    std::rethrow_exception(failure);
}

// Turns the organisation key into an id only on this online path, where a failed lookup counts as
// a failure of the direct write. The columns must hold the id and the seven keys copied below.
QCoro::Task<Unit> SupabaseCatalogService::createUnitOnline(QString organizationKey, Json columns,
                                                           SessionScopePtr scope) {
    auto resolving = resolveOrganization(organizationKey);
    const Organization organization = co_await resolving;
    Json row = Json::object();
    row["id"] = columns["id"];
    row["organization_id"] = organization.id.toStdString();
    for (const char *key :
         {"name", "icon", "description", "abbreviation", "default_responsible", "phone_number", "icon_url"}) {
        row[key] = columns[key];
    }
    auto writing = upsertById(QStringLiteral("units"), row, scope);
    Unit unit = Unit::fromJson(co_await writing);
    _gateway.logAuditAsync(QStringLiteral("unit_created"), QStringLiteral("unit"), unit.id, QStringLiteral("unit"),
                           organization.id);
    co_return unit;
}

// Builds the payload, direct write and local unit from one id and one set of fields. The queued
// payload keeps the organisation key unresolved, so queueing needs no lookup.
QCoro::Task<Unit> SupabaseCatalogService::createUnit(QString organizationKey, QString name, QString icon,
                                                     outbox_payloads::UnitFields optional, std::optional<QString> id,
                                                     SessionScopePtr scope) {
    const QString unitId = id && !id->isEmpty() ? *id : newCatalogueId();
    const Timestamp createdAt = _clock.now().toUtc();
    // The separate name and icon arguments override whatever the optional fields hold, so the
    // payload agrees with the row built for the direct write.
    optional.name = name;
    optional.icon = icon;
    // The initialiser is positional. Creation puts its id in the second slot and leaves the third
    // empty, while updateUnit does the reverse, so the two must not be copied from one another
    // unchanged.
    const outbox::payloads::UnitChange payload{{},           unitId,
                                               std::nullopt, organizationKey,
                                               optional,     createdAt.toUtc().toIso8601(),
                                               std::nullopt, OperationType::createUnit};
    std::function<QCoro::Task<Unit>()> direct = [this, unitId, name, icon, optional, organizationKey, scope]() {
        Json columns = Json::object();
        columns["id"] = unitId.toStdString();
        columns["name"] = name.toStdString();
        columns["icon"] = icon.toStdString();
        columns["description"] = nullableText(optional.description);
        columns["abbreviation"] = nullableText(optional.abbreviation);
        columns["default_responsible"] = nullableText(optional.defaultResponsible);
        columns["phone_number"] = nullableText(optional.phoneNumber);
        columns["icon_url"] = nullableText(optional.iconUrl);
        return createUnitOnline(organizationKey, columns, scope);
    };
    std::function<Unit()> optimistic = [unitId, organizationKey, name, icon, optional, createdAt]() {
        Unit local;
        local.id = unitId;
        local.organizationId = organizationKey;
        local.name = name;
        local.icon = icon;
        local.iconUrl = optional.iconUrl;
        local.description = optional.description;
        local.abbreviation = optional.abbreviation;
        local.defaultResponsible = optional.defaultResponsible;
        local.phoneNumber = optional.phoneNumber;
        local.createdAt = createdAt;
        return local;
    };
    auto writing = _gateway.writeWithOutboxFallback<Unit>(payload, direct, optimistic, {}, scope);
    co_return co_await writing;
}

// Builds the columns to send. With only a phone number set and replaceAll false, the result holds
// phone_number alone; with replaceAll true, description, abbreviation, default_responsible and
// icon_url are added as null. Name and icon are never cleared this way: when absent, they are left
// out in both modes.
Json SupabaseCatalogService::unitChange(const outbox_payloads::UnitFields &fields, bool replaceAll) {
    Json change = Json::object();
    if (fields.name) {
        change["name"] = fields.name->toStdString();
    }
    if (fields.icon) {
        change["icon"] = fields.icon->toStdString();
    }
    const std::pair<const char *, const std::optional<QString> *> nullable[] = {
        {"description", &fields.description},
        {"abbreviation", &fields.abbreviation},
        {"default_responsible", &fields.defaultResponsible},
        {"phone_number", &fields.phoneNumber},
    };
    for (const auto &[column, value] : nullable) {
        if (*value || replaceAll) {
            change[column] = nullableText(*value);
        }
    }
    // Unlike the text columns above, an icon address that is present but empty is written as null,
    // so it can be cleared even without replaceAll.
    if (fields.iconUrl || replaceAll) {
        change["icon_url"] =
            fields.iconUrl && !fields.iconUrl->isEmpty() ? Json(fields.iconUrl->toStdString()) : Json(nullptr);
    }
    return change;
}

QCoro::Task<void> SupabaseCatalogService::updateUnitOnline(QString unitId, Json change, SessionScopePtr scope) {
    auto updating = updateLiveRow(QStringLiteral("units"), unitId, change, QStringLiteral("Unit update"), scope);
    co_await updating;
    // The audit entry records the names of the changed columns, not their values. Changing the
    // name and clearing the icon address lists name and icon_url.
    Json fields = Json::array();
    for (auto it = change.begin(); it != change.end(); ++it) {
        fields.push_back(it.key());
    }
    _gateway.logAuditAsync(QStringLiteral("unit_updated"), QStringLiteral("unit"), unitId, QStringLiteral("unit"),
                           std::nullopt, std::nullopt, Json{{"updated_fields", fields}});
}

// The payload carries the fields together with replaceAll, because without that flag an absent
// field could mean either "leave alone" or "clear". The update has no return value, so no
// optimistic result is supplied.
QCoro::Task<void> SupabaseCatalogService::updateUnit(QString unitId, outbox_payloads::UnitFields fields,
                                                     bool replaceAll, SessionScopePtr scope) {
    const outbox::payloads::UnitChange payload{{},     std::nullopt, unitId,     std::nullopt,
                                               fields, std::nullopt, replaceAll, OperationType::updateUnit};
    std::function<QCoro::Task<void>()> direct = [this, unitId, fields, replaceAll, scope]() {
        return updateUnitOnline(unitId, unitChange(fields, replaceAll), scope);
    };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

// Logs the audit entry only after the verified delete returns, so a delete that fails here, and
// may then be queued, is not recorded as done.
QCoro::Task<void> SupabaseCatalogService::deleteUnitOnline(QString unitId, SessionScopePtr scope) {
    auto query = _gateway.rest(scope).from(QStringLiteral("units")).delete_().eq(QStringLiteral("id"), unitId);
    auto deleting =
        _gateway.verifiedDelete(query, QStringLiteral("units"), unitId, QStringLiteral("Unit delete"), scope);
    co_await deleting;
    _gateway.logAuditAsync(QStringLiteral("unit_deleted"), QStringLiteral("unit"), unitId, QStringLiteral("unit"));
}

QCoro::Task<void> SupabaseCatalogService::deleteUnit(QString unitId, SessionScopePtr scope) {
    const outbox::payloads::DeleteUnit payload{{}, unitId, std::nullopt};
    // Captures the id and scope by value and passes them on by value, so the delete task holds its
    // own copies.
    std::function<QCoro::Task<void>()> direct = [this, unitId, scope]() { return deleteUnitOnline(unitId, scope); };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

} // namespace quorvel
