/*
 * Answers reads of a club's data from the local database and lets a refresh bring that data up to
 * date. Most reads load local rows, decide whether the refresh must be forced, start it through
 * _core and return what they already have. The matching sync method then fills a RefreshSteps with
 * a key, an interval and callbacks, and _core.refresh runs them. Local data has two forms: typed
 * tables, and a mirror of JSON rows kept per viewer, with a cursor that records a complete copy.
 * Callbacks of one refresh share a context, either a pinned viewer with its database or a download
 * stamp. Permissions and roles come from the mirror alone and start no refresh.
 */
#include "services/mirror/local_first_organization_reads.h"

#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"
#include "services/mirror/local_first_remote.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QHash>

#include <algorithm>

namespace quorvel::local_first {

namespace {

// The read, the sync and the store of members share this prefix, so one pass can be followed
// through the log together with the club's debug id.
const QString kMembersDebug = QStringLiteral("[MembersDebug][LocalFirst] ");

QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

template <typename T> std::vector<Json> rowsOf(const std::vector<T> &records) {
    return jsonRows(records);
}

// Stadium locations serialise through toMap, so they need their own overload, which wins over the
// template for this element type. It stands above storeCompleteList so that the template finds it
// when it calls rowsOf.
std::vector<Json> rowsOf(const std::vector<StadiumLocation> &locations) {
    std::vector<Json> rows;
    rows.reserve(locations.size());
    for (const StadiumLocation &location : locations) {
        rows.push_back(location.toMap());
    }
    return rows;
}

// The table name serves reading and storing alike, the pending set decides which queued changes
// hold a refresh back, and the last two entries build a record from a row and fetch the list. The
// set is passed by address, so it has to outlive the coroutines that use it.
OrganizationReads::MirroredList<Competition> competitionList() {
    return {QStringLiteral("competitions"), &local_first_sets::competition(), &Competition::fromJson,
            &LocalFirstRemote::getCompetitions};
}

OrganizationReads::MirroredList<GameSeason> seasonList() {
    return {QStringLiteral("game_seasons"), &local_first_sets::season(), &GameSeason::fromJson,
            &LocalFirstRemote::getGameSeasonsByUuid};
}

// The builder here is fromMap, the counterpart of the toMap used by rowsOf; the two must agree on
// the row's keys, or mirrored locations cannot be read back.
OrganizationReads::MirroredList<StadiumLocation> stadiumLocationList() {
    return {QStringLiteral("stadium_locations"), &local_first_sets::stadiumLocation(), &StadiumLocation::fromMap,
            &LocalFirstRemote::getStadiumLocations};
}

} // namespace

// ---- shared steps ----

QCoro::Task<bool> OrganizationReads::hasPendingOrganizationMutation(QString organizationId, const QSet<QString> *types,
                                                                    DbContext db) {
    // The queue is read through the given database context, so a refresh checks the same database
    // that it later writes to.
    auto listing = _core.pendingOperations(std::move(db));
    const std::vector<Json> operations = co_await listing;
    for (const Json &operation : operations) {
        // Both the type and the club must match: a queued unit change of club A does not hold back
        // the units of club B. The types pointer is dereferenced unchecked and must not be null.
        if (hasType(operation, *types) &&
            readTextOf(outbox::payloadOf(operation), "organizationId") == organizationId) {
            co_return true;
        }
    }
    co_return false;
}

// Narrower and wider than it sounds: only operations of the game types count, but their club is
// not compared. One queued game change in club A therefore also counts for the game lists of club
// B.
QCoro::Task<bool> OrganizationReads::hasAnyPendingMutation() {
    auto listing = _core.pendingOperations();
    const std::vector<Json> operations = co_await listing;
    co_return std::any_of(operations.begin(), operations.end(),
                          [](const Json &operation) { return hasType(operation, local_first_sets::game()); });
}

// Writes the page first and the cursor second. If the page write throws, the cursor is not
// reached, so a failed replacement does not record the table as fully synced. Call it only with
// the club's whole list, since the cursor vouches for completeness.
QCoro::Task<void> OrganizationReads::replaceCompleteOrganizationTable(QString organizationId, std::vector<Json> rows,
                                                                      QString tableName, QString viewerId,
                                                                      std::optional<GameDownloadBatchStamp> stamp,
                                                                      DbContext db) {
    // Taken before the rows are moved into the page write, after which the vector's size can no
    // longer be relied on. An empty list goes through as well and leaves a cursor with count 0.
    const qint64 count = static_cast<qint64>(rows.size());
    EntityPageOptions options;
    options.downloadStamp = std::move(stamp);
    auto writing = _core.localDb().entityCache().replaceEntityPage(organizationId, true, std::move(rows), tableName,
                                                                   viewerId, options, db);
    co_await writing;
    SyncCursorDetails details;
    details.lastFullSyncAt = _core.clock().now().toUtc();
    details.schemaVersion = 1;
    auto cursor = _core.localDb().syncState().writeSyncCursor(true, QStringLiteral("0"), organizationId, count,
                                                              tableName, viewerId, details, db);
    co_await cursor;
}

// Stamps sit in the device's preferences: another account's stamp must not confirm this
// account's empty copy of a club (a guest reads the host club's members and units).
QString OrganizationReads::viewerKey(const QString &prefix, const QString &organizationId) const {
    // With prefix "members:", viewer u1 and club o7 the key is "members:u1:o7"; without a viewer
    // it is "members:o7". The read that looks for a confirmed stamp and the sync that sets the
    // refresh key both build it here, so the two forms cannot drift apart.
    const std::optional<QString> viewer = _core.viewerId();
    return viewer ? prefix + *viewer + QLatin1Char(':') + organizationId : prefix + organizationId;
}

// Joins the viewer and the opened database in one value that is handed to the later steps. Those
// steps run after suspensions, during which the signed-in account may change; with the pinned pair
// they need not ask for either again.
QCoro::Task<PinnedDatabase> OrganizationReads::pin(std::optional<QString> viewer) {
    auto pinning = _core.localDb().database();
    DbContext db = co_await pinning;
    co_return PinnedDatabase{std::move(viewer), std::move(db)};
}

// Without a viewer the answer is no, which fits mirrorCompleteTable: it writes nothing in that
// case, so there are no mirrored rows that a queued change would have to protect.
QCoro::Task<bool> OrganizationReads::viewerHasPending(QString organizationId, const QSet<QString> *types,
                                                      PinnedDatabase pinned) {
    if (!pinned.viewer) {
        co_return false;
    }
    auto checking = hasPendingOrganizationMutation(organizationId, types, pinned.db);
    co_return co_await checking;
}

// Mirror rows belong to a viewer, so without one there is nobody to file them under and the call
// ends without an error. The caller still has its fetched rows to hand on.
QCoro::Task<void> OrganizationReads::mirrorCompleteTable(QString organizationId, std::vector<Json> rows,
                                                         QString tableName, PinnedDatabase pinned) {
    if (!pinned.viewer) {
        co_return;
    }
    auto mirroring = replaceCompleteOrganizationTable(organizationId, std::move(rows), tableName, *pinned.viewer,
                                                      std::nullopt, pinned.db);
    co_await mirroring;
}

// Reads a list from the mirror alone, without a typed table behind it. Errors pass through to the
// caller, which chooses whether to wrap the call in safely.
template <typename T>
QCoro::Task<std::vector<T>> OrganizationReads::mirroredList(MirroredList<T> list, QString organizationId,
                                                            QString viewerId, DbContext db) {
    auto reading = _core.localDb().entityCache().readCachedEntities(organizationId, list.table, viewerId, db);
    const std::vector<Json> rows = co_await reading;
    co_return recordsOf<T>(rows, list.build);
}

// These lists are stored in the mirror only. The fetched records are returned rather than read
// back, so a guest, for whom nothing is written, still receives them.
template <typename T>
QCoro::Task<Stored<std::vector<T>>> OrganizationReads::storeCompleteList(QString organizationId, QString tableName,
                                                                         PinnedDatabase pinned,
                                                                         std::vector<T> fetched) {
    auto mirroring = mirrorCompleteTable(organizationId, rowsOf(fetched), tableName, pinned);
    co_await mirroring;
    co_return fetched;
}

// Fills the steps that the mirrored lists have in common: the pending check, local read, fetch,
// store and delivery. The caller still has to set open, which supplies the pinned database the
// other callbacks work on, and may add a key, an interval, force and its error handling.
template <typename T>
RefreshSteps<QList<T>, std::vector<T>, PinnedDatabase>
OrganizationReads::mirroredListSteps(MirroredList<T> list, QString organizationId, OnFresh<std::vector<T>> onFresh) {
    RefreshSteps<QList<T>, std::vector<T>, PinnedDatabase> steps;
    // The callbacks run after this function has returned, so the list and the club id are captured
    // by value. Only this object is captured by pointer and has to outlive the refresh.
    steps.hasPending = [this, list, organizationId](const PinnedDatabase &pinned) {
        return viewerHasPending(organizationId, list.pendingSet, pinned);
    };
    steps.readLocal = [this, list, organizationId](const PinnedDatabase &pinned) {
        return mirroredList(list, organizationId, pinned.viewer.value_or(QString()), pinned.db);
    };
    LocalFirstRemote *remote = _core.remote();
    steps.fetch = [remote, list, organizationId] { return (remote->*list.fetch)(organizationId); };
    steps.store = [this, list, organizationId](const PinnedDatabase &pinned, QList<T> fetched) {
        return storeCompleteList<T>(organizationId, list.table, pinned, toVector(fetched));
    };
    steps.deliver = handOver(std::move(onFresh));
    return steps;
}

// ---- organisation ----

QCoro::Task<std::optional<Organization>>
OrganizationReads::getOrganizationLocalFirst(QString organizationId, bool awaitRemoteOnCacheMiss,
                                             Millis minSyncInterval, OnFresh<Organization> onFresh,
                                             std::optional<QString> organizationUuid) {
    // Looks in the viewer's mirror first, then, unless that mirror is complete, in the typed
    // table, and last at the backend. A local hit is returned at once with a refresh behind it;
    // only a miss with awaitRemoteOnCacheMiss makes the caller wait.
    LocalDatabaseService &db = _core.localDb();
    const QString uuid = organizationUuid.value_or(QString());
    const std::optional<QString> viewer = _core.viewerId();
    std::vector<Json> rows;
    if (viewer) {
        auto reading = safely(db.entityCache().readCachedEntitiesForViewer(QStringLiteral("organizations"), *viewer),
                              std::vector<Json>());
        rows = co_await reading;
    }
    for (const Json &row : rows) {
        const QString id = readTextOf(row, "id");
        // The caller's organizationId may be either the row's id or its organization_id text, so
        // both are compared. An empty uuid is left out of the comparison, because it would
        // otherwise match a row whose id reads as empty.
        if ((!uuid.isEmpty() && id == uuid) || id == organizationId ||
            readTextOf(row, "organization_id") == organizationId) {
            std::optional<Organization> found;
            try {
                found = Organization::fromJson(row);
            } catch (...) {
                continue; // an unreadable mirrored row counts as missing
            }
            _core.startRefresh(syncOrganization(minSyncInterval, onFresh, organizationId, uuid, false),
                               QStringLiteral("organisation refresh"));
            co_return found;
        }
    }
    // Stays false for a guest and when the cursor cannot be read; in both cases the typed table is
    // still consulted.
    bool mirrorComplete = false;
    if (viewer) {
        auto checking =
            safely(db.syncState().hasCompletedEntityTableForViewer(QStringLiteral("organizations"), *viewer), false);
        mirrorComplete = co_await checking;
    }
    // A complete mirror without the club is taken at its word: the typed table, which is not kept
    // per viewer here, is then not used to answer.
    if (!mirrorComplete) {
        std::optional<Organization> typed;
        if (!uuid.isEmpty()) {
            auto reading = safely(db.organizations().getOrganizationByUuid(uuid), std::optional<Organization>());
            typed = co_await reading;
        }
        // Also reached when a uuid was given but found nothing, so an organisation stored under
        // the text id alone is still found.
        if (!typed) {
            auto reading =
                safely(db.organizations().getOrganizationByTextId(organizationId), std::optional<Organization>());
            typed = co_await reading;
        }
        if (typed) {
            _core.startRefresh(syncOrganization(minSyncInterval, onFresh, organizationId, uuid, false),
                               QStringLiteral("organisation refresh"));
            co_return typed;
        }
        // Returning nothing here means not known yet, not that the club does not exist. The forced
        // refresh with interval 0 follows at once, and its result can reach the caller only
        // through onFresh.
        if (!awaitRemoteOnCacheMiss) {
            _core.startRefresh(syncOrganization(Millis(0), onFresh, organizationId, uuid, true),
                               QStringLiteral("organisation refresh"));
            co_return std::nullopt;
        }
    } else if (!awaitRemoteOnCacheMiss) {
        // The mirror has already confirmed its contents, so this miss does not force a refresh and
        // the caller's interval still applies, unlike the miss above.
        _core.startRefresh(syncOrganization(minSyncInterval, onFresh, organizationId, uuid, false),
                           QStringLiteral("organisation refresh"));
        co_return std::nullopt;
    }
    // Only callers that chose to wait get here, whether or not the mirror was complete. The
    // refresh is forced, since there is no local organisation to fall back on; without an answer
    // the result is empty.
    auto refreshing = syncOrganization(Millis(0), onFresh, organizationId, uuid, true);
    co_return co_await refreshing;
}

// Sets neither a pending check nor a local read, so queued changes do not hold this refresh back
// the way they do for units and games.
QCoro::Task<std::optional<Organization>> OrganizationReads::syncOrganization(Millis interval,
                                                                             OnFresh<Organization> onFresh,
                                                                             QString organizationId, QString uuid,
                                                                             bool force) {
    LocalFirstRemote *remote = _core.remote();
    RefreshSteps<Organization, Organization, PinnedDatabase> steps;
    // The uuid wins over the text id: uuid u1 gives "organization:u1", while a call with only the
    // text id club-a gives "organization:club-a". Calls that name the club differently therefore
    // refresh under different keys.
    steps.key = QStringLiteral("organization:") + (uuid.isEmpty() ? organizationId : uuid);
    steps.interval = interval;
    steps.force = force;
    // The account is asked for when the refresh opens, not when the steps are built, and stays
    // fixed from then on.
    steps.open = [this] { return pin(_core.sessionUser()); };
    steps.fetch = [remote, uuid, organizationId] {
        return uuid.isEmpty() ? remote->getOrganization(organizationId) : remote->getOrganizationByUuid(uuid);
    };
    steps.store = [this](const PinnedDatabase &pinned, Organization fetched) {
        return storeOrganization(pinned, std::move(fetched));
    };
    steps.deliver = handOver(std::move(onFresh));
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// The typed table is written for guests too, the mirror only for a viewer. The typed write comes
// first, so if it throws, the mirror and its cursor stay as they were.
QCoro::Task<Stored<Organization>> OrganizationReads::storeOrganization(PinnedDatabase pinned, Organization fetched) {
    auto storing = _core.localDb().organizations().upsertOrganization(fetched, pinned.db);
    co_await storing;
    if (pinned.viewer) {
        // Filed under the fetched id, not under the id the caller asked with, which may be the
        // text form. The page holds this one row, so the cursor records a complete table of count
        // 1 for that club.
        auto mirroring = replaceCompleteOrganizationTable(
            fetched.id, {fetched.toJson()}, QStringLiteral("organizations"), *pinned.viewer, std::nullopt, pinned.db);
        co_await mirroring;
    }
    co_return fetched;
}

// ---- members ----

QCoro::Task<std::vector<Member>> OrganizationReads::getMembersLocalFirst(QString organizationId, Millis minSyncInterval,
                                                                         OnFresh<std::vector<Member>> onFresh) {
    // Prefers the viewer's mirror, falls back on the typed table and returns whatever it found
    // without waiting. Newer members reach the caller through onFresh.
    const QString debug = _core.debugId(organizationId);
    appLog(kMembersDebug + QStringLiteral("getMembersLocalFirst start org=") + debug + QStringLiteral(" skipRemote=") +
           flagText(_core.shouldSkipRemoteSync()));
    LocalDatabaseService &db = _core.localDb();
    bool complete = false;
    std::vector<Member> members;
    if (const std::optional<QString> viewer = _core.viewerId()) {
        auto checking =
            safely(db.syncState().isEntityTableComplete(organizationId, QStringLiteral("members"), *viewer), false);
        complete = co_await checking;
        // A failure while reading or converting the rows is treated as an empty mirror, so this
        // read does not fail. The completeness found above is kept.
        try {
            auto reading = db.entityCache().readCachedEntities(organizationId, QStringLiteral("members"), *viewer);
            const std::vector<Json> rows = co_await reading;
            members = recordsOf<Member>(rows, &Member::fromJson);
        } catch (...) {
            members.clear();
        }
    }
    // The typed table is asked only when the mirror is empty and not known to be complete. A
    // complete mirror without members is a real answer, and filling it from the typed table could
    // bring back members who are gone.
    if (!complete && members.empty()) {
        auto reading = safely(db.organizations().getMembersByOrganization(organizationId), std::vector<Member>());
        members = co_await reading;
    }
    appLog(kMembersDebug + QStringLiteral("local members org=") + debug + QStringLiteral(" count=") +
           QString::number(members.size()));
    // Forces only when there is nothing to show and no stamp confirms that emptiness. With 0
    // members and no stamp the refresh runs with interval 0; with 0 members and a stamp, the
    // caller's interval holds, so a truly empty club is not fetched on each read.
    const bool force =
        members.empty() && !_core.hasConfirmedCache(viewerKey(QStringLiteral("members:"), organizationId));
    _core.startRefresh(syncMembers(organizationId, force ? Millis(0) : minSyncInterval, onFresh, force),
                       QStringLiteral("member refresh"));
    co_return members;
}

// Fetches the members, stores them and passes them to onFresh. No pending check is set, so the
// fetched list replaces the local one even while changes are queued.
QCoro::Task<std::optional<std::vector<Member>>> OrganizationReads::syncMembers(QString organizationId, Millis interval,
                                                                               OnFresh<std::vector<Member>> onFresh,
                                                                               bool force) {
    const QString debug = Core::debugId(organizationId);
    LocalFirstRemote *remote = _core.remote();
    RefreshSteps<QList<Member>, std::vector<Member>, PinnedDatabase> steps;
    // Must be built exactly as in getMembersLocalFirst, which looks up the confirmed stamp under
    // this key to decide whether to force.
    steps.key = viewerKey(QStringLiteral("members:"), organizationId);
    steps.interval = interval;
    steps.force = force;
    steps.open = [this, debug, force] {
        appLog(kMembersDebug + QStringLiteral("remote sync start org=") + debug + QStringLiteral(" force=") +
               flagText(force) + QStringLiteral(" skipRemote=") + flagText(_core.shouldSkipRemoteSync()));
        return pin(_core.sessionUser());
    };
    steps.fetch = [remote, organizationId] { return remote->getMembers(organizationId); };
    steps.store = [this, organizationId](const PinnedDatabase &pinned, QList<Member> fetched) {
        return storeMembers(organizationId, pinned, std::move(fetched));
    };
    steps.deliver = handOver(std::move(onFresh));
    // Serves the log alone and changes nothing in the result. It tells apart three ends that look
    // the same to the caller: held back by the interval, no answer from the backend, and an error.
    steps.onNoAnswer = [debug, interval](RefreshEnd end, const std::exception_ptr &error) {
        switch (end) {
        case RefreshEnd::notDue:
            // The interval is cut down to whole seconds for the log, so 45999 ms appears as 45s
            // and anything below 1000 ms as 0s.
            appLog(kMembersDebug + QStringLiteral("remote sync skipped by interval org=") + debug +
                   QStringLiteral(" minSync=") +
                   QString::number(std::chrono::duration_cast<std::chrono::seconds>(interval).count()) +
                   QStringLiteral("s"));
            break;
        case RefreshEnd::noAnswer:
            appLog(kMembersDebug + QStringLiteral("remote sync returned null org=") + debug);
            break;
        case RefreshEnd::failed:
            appLog(kMembersDebug + QStringLiteral("remote sync failed org=") + debug + QStringLiteral(" error=") +
                   errorText(error));
            break;
        }
    };
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// A failed write still hands out the backend's members.
QCoro::Task<Stored<std::vector<Member>>> OrganizationReads::storeMembers(QString organizationId, PinnedDatabase pinned,
                                                                         QList<Member> fetched) {
    const QString debug = Core::debugId(organizationId);
    const std::vector<Member> members = toVector(fetched);
    appLog(kMembersDebug + QStringLiteral("remote sync result org=") + debug + QStringLiteral(" count=") +
           QString::number(members.size()));
    std::exception_ptr writeFailure;
    // Both writes share one try block. If the typed replacement throws, the mirror is skipped and
    // keeps its old rows and cursor; if the mirror write throws, the typed table may already hold
    // the new members.
    try {
        auto replacing =
            _core.localDb().organizations().replaceMembersForOrganization(organizationId, members, pinned.db);
        co_await replacing;
        if (pinned.viewer) {
            auto mirroring = replaceCompleteOrganizationTable(
                organizationId, jsonRows(members), QStringLiteral("members"), *pinned.viewer, std::nullopt, pinned.db);
            co_await mirroring;
        }
        appLog(kMembersDebug + QStringLiteral("local members cache replaced org=") + debug + QStringLiteral(" count=") +
               QString::number(members.size()));
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (writeFailure) {
        appLog(kMembersDebug + QStringLiteral("local members cache write failed; using remote data anyway org=") +
               debug + QStringLiteral(" error=") + errorText(writeFailure));
    }
    co_return members;
}

// ---- units ----

QCoro::Task<std::vector<Unit>> OrganizationReads::getUnitsLocalFirst(QString organizationId, Millis minSyncInterval) {
    // Units are answered from the typed table only. The mirror's cursor is read just to judge
    // whether an empty result may be believed.
    LocalDatabaseService &db = _core.localDb();
    bool complete = false;
    if (const std::optional<QString> viewer = _core.viewerId()) {
        auto checking =
            safely(db.syncState().isEntityTableComplete(organizationId, QStringLiteral("units"), *viewer), false);
        complete = co_await checking;
    }
    auto reading = safely(db.units().getUnitsByOrganization(organizationId), std::vector<Unit>());
    const std::vector<Unit> units = co_await reading;
    // All three must hold to force: no units, no complete mirror and no confirmed stamp. For a
    // guest complete stays false, so the stamp under the key without a viewer decides alone.
    const bool force =
        units.empty() && !complete && !_core.hasConfirmedCache(viewerKey(QStringLiteral("units:"), organizationId));
    _core.startRefresh(syncUnits(organizationId, force ? Millis(0) : minSyncInterval, force),
                       QStringLiteral("unit refresh"));
    co_return units;
}

// Has no onFresh and sets no delivery: refreshed units reach the screen with the next read of the
// typed table.
QCoro::Task<std::optional<std::vector<Unit>>> OrganizationReads::syncUnits(QString organizationId, Millis interval,
                                                                           bool force) {
    LocalDatabaseService *db = &_core.localDb();
    LocalFirstRemote *remote = _core.remote();
    RefreshSteps<QList<Unit>, std::vector<Unit>, PinnedDatabase> steps;
    steps.key = viewerKey(QStringLiteral("units:"), organizationId);
    steps.interval = interval;
    steps.force = force;
    steps.open = [this] { return pin(_core.sessionUser()); };
    // Pending unit changes protect the typed table whoever is signed in.
    steps.hasPending = [this, organizationId](const PinnedDatabase &pinned) {
        return hasPendingOrganizationMutation(organizationId, &local_first_sets::unit(), pinned.db);
    };
    // Reads the typed table through the pinned database, the same table that storeUnits replaces
    // and the pending check protects, so the local answer includes the queued changes.
    steps.readLocal = [db, organizationId](const PinnedDatabase &pinned) {
        return db->units().getUnitsByOrganization(organizationId, pinned.db);
    };
    steps.fetch = [remote, organizationId] { return remote->getUnits(organizationId); };
    steps.store = [this, organizationId](const PinnedDatabase &pinned, QList<Unit> fetched) {
        return storeUnits(organizationId, pinned, std::move(fetched));
    };
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// Writes the typed table for everyone and the mirror only for a viewer. Unlike storeMembers it
// lets write errors through, and since the typed write comes first, its failure leaves the
// mirror's cursor untouched.
QCoro::Task<Stored<std::vector<Unit>>> OrganizationReads::storeUnits(QString organizationId, PinnedDatabase pinned,
                                                                     QList<Unit> fetched) {
    const std::vector<Unit> units = toVector(fetched);
    auto replacing = _core.localDb().units().replaceUnitsForOrganization(organizationId, units, pinned.db);
    co_await replacing;
    auto mirroring = mirrorCompleteTable(organizationId, jsonRows(units), QStringLiteral("units"), pinned);
    co_await mirroring;
    co_return units;
}

// ---- competitions ----

QCoro::Task<std::vector<Competition>>
OrganizationReads::getCompetitionsLocalFirst(QString organizationId, Millis minSyncInterval,
                                             OnFresh<std::vector<Competition>> onFresh) {
    // Competitions have no typed table here, so a guest gets an empty list at once and depends on
    // onFresh for the rest.
    std::vector<Competition> competitions;
    if (const std::optional<QString> user = _core.sessionUser()) {
        // Not guarded: a broken mirror fails the read.
        auto reading = mirroredList(competitionList(), organizationId, *user);
        competitions = co_await reading;
    }
    // Emptiness alone forces: no stamp or cursor is asked, so a club without competitions is
    // refreshed by force on each read.
    const bool force = competitions.empty();
    _core.startRefresh(syncCompetitions(force, force ? Millis(0) : minSyncInterval, onFresh, organizationId),
                       QStringLiteral("competition refresh"));
    co_return competitions;
}

QCoro::Task<std::optional<std::vector<Competition>>>
OrganizationReads::syncCompetitions(bool force, Millis interval, OnFresh<std::vector<Competition>> onFresh,
                                    QString organizationId) {
    // The shared steps bring the pending check, fetch and store; the lines below add only what is
    // particular to competitions.
    auto steps = mirroredListSteps(competitionList(), organizationId, std::move(onFresh));
    steps.key = QStringLiteral("competitions:") + organizationId;
    steps.interval = interval;
    steps.force = force;
    // Errors are not caught here: they end the refresh and reach the background launcher's log.
    steps.catchesErrors = false;
    steps.open = [this] { return pin(_core.viewerId()); };
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// Searches the club's whole list, so it also starts that list's refresh. An empty result can mean
// that the competition is not mirrored yet, since the refresh is not awaited.
QCoro::Task<std::optional<Competition>> OrganizationReads::getCompetitionLocalFirst(QString competitionId,
                                                                                    QString organizationId) {
    auto reading = getCompetitionsLocalFirst(organizationId);
    const std::vector<Competition> competitions = co_await reading;
    for (const Competition &competition : competitions) {
        if (competition.id == competitionId) {
            co_return competition;
        }
    }
    co_return std::nullopt;
}

// ---- seasons ----

QCoro::Task<std::vector<GameSeason>>
OrganizationReads::getGameSeasonsLocalFirst(QString organizationId, OnFresh<std::vector<GameSeason>> onFresh,
                                            bool awaitRemoteOnCacheMiss) {
    // Kept for the whole call, so that the local read and an awaited sync work for the same
    // account even if another signs in meanwhile.
    const std::optional<QString> viewer = _core.viewerId();
    std::vector<GameSeason> seasons;
    // Equal creation times keep their order, because the sort is stable. Mirrored and awaited
    // lists both pass through it, so the caller sees the same order from either source.
    const auto newestFirst = [](std::vector<GameSeason> &list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const GameSeason &a, const GameSeason &b) { return a.createdAt > b.createdAt; });
    };
    if (viewer) {
        auto reading = safely(mirroredList(seasonList(), organizationId, *viewer), std::vector<GameSeason>());
        seasons = co_await reading;
        newestFirst(seasons);
    }
    // Waiting pays off only when there is nothing to show. If seasons are mirrored, they are
    // returned at once even though the caller was willing to wait.
    if (seasons.empty() && awaitRemoteOnCacheMiss) {
        // The viewer of the account signed in at the call, which the sync pins its database to.
        auto syncing = syncGameSeasons(onFresh, organizationId, viewer);
        std::optional<std::vector<GameSeason>> fetched = co_await syncing;
        if (fetched) {
            newestFirst(*fetched);
            co_return std::move(*fetched);
        }
        // Reached when the sync gave no list; seasons is empty here, so the caller gets an empty
        // list rather than an error. An exception from the sync does pass through.
        co_return seasons;
    }
    // The viewer of the account signed in now, which the refresh pins its database to.
    _core.startRefresh(syncGameSeasons(onFresh, organizationId, _core.viewerId()), QStringLiteral("season refresh"));
    co_return seasons;
}

QCoro::Task<std::optional<std::vector<GameSeason>>>
OrganizationReads::syncGameSeasons(OnFresh<std::vector<GameSeason>> onFresh, QString organizationId,
                                   std::optional<QString> viewer) {
    // Neither held back by an interval nor stamped; errors reach whoever awaits the refresh.
    auto steps = mirroredListSteps(seasonList(), organizationId, std::move(onFresh));
    steps.catchesErrors = false;
    // The viewer comes in as an argument instead of being asked for when the refresh opens, so the
    // sync writes to the mirror of the account its caller chose.
    steps.open = [this, viewer] { return pin(viewer); };
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// ---- game lists ----

QCoro::Task<std::vector<Game>> OrganizationReads::getOrganizationGamesLocalFirst(QString organizationId,
                                                                                 Millis minSyncInterval,
                                                                                 OnFresh<std::vector<Game>> onFresh) {
    // One shared source serves all calls, and the shared pointer keeps it reachable from
    // coroutines that are still running. Prefix and flag belong together: club o7 gives the key
    // "org:o7", and false selects the reads by club.
    static const auto source = std::make_shared<const GameListSource>(GameListSource{QStringLiteral("org:"), false});
    auto reading = readGameList(source, organizationId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> OrganizationReads::getSeasonGamesLocalFirst(QString seasonId, Millis minSyncInterval,
                                                                           OnFresh<std::vector<Game>> onFresh) {
    // The prefix keeps season keys apart from club keys, so season s3 refreshes under "season:s3";
    // true selects the reads by season.
    static const auto source = std::make_shared<const GameListSource>(GameListSource{QStringLiteral("season:"), true});
    auto reading = readGameList(source, seasonId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

// Game completeness is recorded per club, not per season, so the season's mirrored row is looked
// up first to learn its club, whose games cursor then answers for the season.
QCoro::Task<bool> OrganizationReads::isGameSeasonMirrorComplete(QString viewerId, QString seasonId) {
    auto reading = _core.localDb().entityCache().readCachedEntitiesForViewer(QStringLiteral("game_seasons"), viewerId);
    const std::vector<Json> seasons = co_await reading;
    const auto season = std::find_if(seasons.begin(), seasons.end(),
                                     [&](const Json &row) { return readTextOf(row, "id") == seasonId; });
    const QString organizationId = season != seasons.end() ? readTextOf(*season, "organization_id") : QString();
    if (!organizationId.isEmpty()) {
        auto checking =
            _core.localDb().syncState().isEntityTableComplete(organizationId, QStringLiteral("games"), viewerId);
        co_return co_await checking;
    }
    // The season is not mirrored or names no club, so the question is put for the viewer's games
    // table without naming a club.
    auto checking = _core.localDb().syncState().hasCompletedEntityTableForViewer(QStringLiteral("games"), viewerId);
    co_return co_await checking;
}

namespace {

// The id is taken by value because the task may outlive the caller's string. The database is a
// plain pointer and has to live until the task ends.
QCoro::Task<std::vector<Game>> typedGames(LocalDatabaseService *db, bool season, QString id) {
    auto reading = season ? db->games().getGamesBySeason(id) : db->games().getGamesByOrganization(id);
    co_return co_await reading;
}

// The mirror files games by club, so a season's list is picked out of all the viewer's mirrored
// games by season_id, while a club's list can be read directly.
QCoro::Task<std::vector<Game>> mirroredGames(LocalDatabaseService *db, bool season, QString id, QString viewerId) {
    std::vector<Json> rows;
    if (season) {
        auto reading = db->entityCache().readCachedEntitiesForViewer(QStringLiteral("games"), viewerId);
        const std::vector<Json> all = co_await reading;
        for (const Json &row : all) {
            if (readTextOf(row, "season_id") == id) {
                rows.push_back(row);
            }
        }
    } else {
        auto reading = db->entityCache().readCachedEntities(id, QStringLiteral("games"), viewerId);
        rows = co_await reading;
    }
    co_return recordsOf<Game>(rows, &Game::fromJson);
}

} // namespace

// Both game lists run through here; the source decides which tables are asked. Each way out passes
// the games through filterGamesByScope, so neither the local answer nor a late one shows games
// outside the reader's scope.
QCoro::Task<std::vector<Game>> OrganizationReads::readGameList(std::shared_ptr<const GameListSource> source, QString id,
                                                               Millis interval, OnFresh<std::vector<Game>> onFresh) {
    // Applies the same filter to refreshed games before onFresh sees them. The captures of a
    // coroutine lambda live in the function object and not in the coroutine's frame, so that
    // object must stay alive until the task it returned has finished.
    std::function<QCoro::Task<void>(std::vector<Game>)> scopedOnFresh =
        [this, onFresh](std::vector<Game> games) -> QCoro::Task<void> {
        if (!onFresh) {
            co_return;
        }
        auto filtering = _core.filterGamesByScope(std::move(games));
        const std::vector<Game> readable = co_await filtering;
        onFresh(readable);
    };
    LocalDatabaseService *db = &_core.localDb();
    bool complete = false;
    std::vector<Game> games;
    if (const std::optional<QString> viewer = _core.viewerId()) {
        if (source->season) {
            auto checking = safely(isGameSeasonMirrorComplete(*viewer, id), false);
            complete = co_await checking;
        } else {
            auto checking = safely(db->syncState().isEntityTableComplete(id, QStringLiteral("games"), *viewer), false);
            complete = co_await checking;
        }
        auto reading = safely(mirroredGames(db, source->season, id, *viewer), std::vector<Game>());
        games = co_await reading;
    }
    // As with members, a complete mirror without games is believed, and the typed table fills in
    // only when completeness is unknown.
    if (!complete && games.empty()) {
        auto reading = safely(typedGames(db, source->season, id), std::vector<Game>());
        games = co_await reading;
    }
    const QString key = source->keyPrefix + id;
    // Nothing is known about this list yet, so a forced refresh starts and the empty list is
    // returned without waiting, even if the caller asked with interval 0.
    if (games.empty() && !_core.hasConfirmedCache(key)) {
        _core.startRefresh(syncGameList(source, id, Millis(0), scopedOnFresh, true),
                           QStringLiteral("game list refresh"));
        auto filtering = _core.filterGamesByScope(std::move(games));
        co_return co_await filtering;
    }
    // An interval of 0 asks for current data, so here the call waits for the backend, provided
    // local games exist and remote sync is not skipped. With 3 local games and interval 0 the
    // fetched list is returned; with interval 30000 the 3 local games are.
    if (!games.empty() && interval.count() == 0 && !_core.shouldSkipRemoteSync()) {
        auto refreshing = syncGameList(source, id, Millis(0), scopedOnFresh, true);
        std::optional<std::vector<Game>> fresh = co_await refreshing;
        if (fresh) {
            auto filtering = _core.filterGamesByScope(std::move(*fresh));
            co_return co_await filtering;
        }
    }
    // Also reached when the awaited refresh above brought no list; the local games then serve as
    // the answer.
    _core.startRefresh(syncGameList(source, id, interval, scopedOnFresh, false), QStringLiteral("game list refresh"));
    auto filtering = _core.filterGamesByScope(std::move(games));
    co_return co_await filtering;
}

QCoro::Task<std::optional<std::vector<Game>>>
OrganizationReads::syncGameList(std::shared_ptr<const GameListSource> source, QString id, Millis interval,
                                std::function<QCoro::Task<void>(std::vector<Game>)> scopedOnFresh, bool force) {
    LocalDatabaseService *db = &_core.localDb();
    LocalFirstRemote *remote = _core.remote();
    const bool season = source->season;
    // The context is the download stamp, not a pinned database, and open is left unset;
    // beforeFetch fills the stamp in.
    RefreshSteps<std::vector<Game>, std::vector<Game>, GameDownloadBatchStamp> steps;
    steps.key = source->keyPrefix + id;
    steps.interval = interval;
    steps.force = force;
    // Any pending game change holds the list back; one queued during the fetch is merged in.
    steps.hasPending = [this](const GameDownloadBatchStamp &) { return hasAnyPendingMutation(); };
    // A second pending check after the fetch would discard the download; storeGameList can keep
    // it, because mergePendingGames puts the local version of each changed game back in.
    steps.recheckAfterFetch = false;
    steps.readLocal = [db, season, id](const GameDownloadBatchStamp &) { return typedGames(db, season, id); };
    // Captured before the request goes out, so it describes the local state the download started
    // from. The store passes it on with its writes; captured after the fetch, it would also cover
    // changes made in the meantime.
    steps.beforeFetch = [db](GameDownloadBatchStamp &stamp) {
        return assignFrom(db->syncState().captureGameDownloadBatchStamp(), stamp);
    };
    steps.fetch = [remote, season, id] {
        return season ? remote->getSeasonGames(id) : remote->getAllOrganizationGamesByUuid(id);
    };
    steps.store = [this, season, id](const GameDownloadBatchStamp &stamp, std::vector<Game> fetched) {
        return storeGameList(season, id, stamp, std::move(fetched));
    };
    // Passed on directly, without handOver, because scopedOnFresh already returns a task that can
    // be awaited. Moving it into the steps also keeps its captures with the refresh.
    steps.deliver = std::move(scopedOnFresh);
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// Works in a fixed order: read the local games, merge queued changes, replace the typed rows, read
// them back, then mirror the result.
QCoro::Task<Stored<std::vector<Game>>>
OrganizationReads::storeGameList(bool season, QString id, GameDownloadBatchStamp stamp, std::vector<Game> fetched) {
    LocalDatabaseService *db = &_core.localDb();
    // Must come before the replacement, since the merge needs the local versions of changed games
    // and the replacement would overwrite them.
    auto readingLocal = typedGames(db, season, id);
    std::vector<Game> local = co_await readingLocal;
    auto merging = mergePendingGames(std::move(local), std::move(fetched));
    std::vector<Game> merged = co_await merging;
    if (season) {
        auto replacing = db->games().replaceGamesForSeason(id, std::move(merged), stamp);
        co_await replacing;
    } else {
        auto replacing = db->games().replaceGamesForOrganization(id, std::move(merged), stamp);
        co_await replacing;
    }
    // Read back so that the mirror and the caller get what the typed table really holds after the
    // stamped write, which need not equal the merged list.
    auto readingBack = typedGames(db, season, id);
    std::vector<Game> stored = co_await readingBack;
    if (const std::optional<QString> user = _core.sessionUser()) {
        // A club's list is complete by definition, so it replaces the whole mirrored table and
        // writes the cursor.
        if (!season) {
            auto mirroring =
                replaceCompleteOrganizationTable(id, jsonRows(stored), QStringLiteral("games"), *user, stamp);
            co_await mirroring;
        } else if (!stored.empty()) {
            // The caller knows only the season, so the club is taken from the first stored game.
            // An empty season offers none, which is why this branch requires games.
            const QString organizationId = stored.front().organizationId;
            auto reading = db->entityCache().readCachedEntities(organizationId, QStringLiteral("games"), *user);
            const std::vector<Json> cached = co_await reading;
            std::vector<Json> rows;
            // The page write below replaces the club's whole table, so games of its other seasons
            // have to be carried over. With 5 cached games, 2 of them in this season, and 3 stored
            // ones, 3 old rows and 3 new rows make a page of 6.
            for (const Json &row : cached) {
                if (readTextOf(row, "season_id") != id) {
                    rows.push_back(row);
                }
            }
            for (Json &row : jsonRows(stored)) {
                rows.push_back(std::move(row));
            }
            EntityPageOptions options;
            options.downloadStamp = stamp;
            // Calls replaceEntityPage directly so that no cursor is written: one season's games do
            // not prove that the club's table is complete.
            auto mirroring = db->entityCache().replaceEntityPage(organizationId, true, std::move(rows),
                                                                 QStringLiteral("games"), *user, options);
            co_await mirroring;
        }
    }
    co_return stored;
}

// Combines a download with queued local changes. With A, B, C and E fetched, changes queued for B,
// D and E, and local copies of B and D only, the result is A, local B, C, local D; E is left out.
QCoro::Task<std::vector<Game>> OrganizationReads::mergePendingGames(std::vector<Game> localGames,
                                                                    std::vector<Game> fetchedGames) {
    auto listing = _core.pendingOperations();
    const std::vector<Json> operations = co_await listing;
    // Kept as a list so that games added at the end follow the order of the queue; the set built
    // from it further down serves the lookups.
    QStringList pendingIds;
    for (const Json &operation : operations) {
        if (!hasType(operation, local_first_sets::game())) {
            continue;
        }
        const Json &payload = outbox::payloadOf(operation);
        // The payload's gameId comes first and the operation's aggregateId stands in when it is
        // empty. An operation with neither is ignored, as it cannot be tied to a game.
        QString gameId = readTextOf(payload, "gameId");
        if (gameId.isEmpty()) {
            gameId = readTextOf(operation, "aggregateId");
        }
        if (!gameId.isEmpty() && !pendingIds.contains(gameId)) {
            pendingIds << gameId;
        }
    }
    if (pendingIds.isEmpty()) {
        co_return fetchedGames;
    }
    // Holds pointers into localGames, which lives in this coroutine's frame. The vector must not
    // be changed while the map is in use, or the pointers would dangle.
    QHash<QString, const Game *> localById;
    for (const Game &game : localGames) {
        localById.insert(game.id, &game);
    }
    const QSet<QString> pending(pendingIds.begin(), pendingIds.end());
    std::vector<Game> merged;
    QSet<QString> present;
    // A game without queued changes is taken as fetched, and one with changes keeps its local
    // version in the same place. If it has changes but no local copy, it is dropped, so a game
    // that is gone locally does not come back while its change waits.
    for (Game &game : fetchedGames) {
        if (!pending.contains(game.id)) {
            present.insert(game.id);
            merged.push_back(std::move(game));
        } else if (const Game *local = localById.value(game.id)) {
            present.insert(local->id);
            merged.push_back(*local);
        }
    }
    // Adds changed games that the backend did not return, such as one created locally and not yet
    // sent. A missing local copy yields a null pointer and is passed over, and present prevents
    // duplicates.
    for (const QString &id : pendingIds) {
        if (const Game *local = localById.value(id); local && !present.contains(id)) {
            present.insert(id);
            merged.push_back(*local);
        }
    }
    co_return merged;
}

// ---- stadium locations ----

QCoro::Task<std::vector<StadiumLocation>>
OrganizationReads::getStadiumLocationsLocalFirst(QString organizationId,
                                                 OnFresh<std::vector<StadiumLocation>> onFresh) {
    // Locations are kept only in the mirror, so a guest gets an empty list here and receives the
    // fetched ones through onFresh.
    std::vector<StadiumLocation> locations;
    bool complete = false;
    if (const std::optional<QString> viewer = _core.viewerId()) {
        // Not guarded: a broken mirror fails the read.
        auto reading = mirroredList(stadiumLocationList(), organizationId, *viewer);
        locations = co_await reading;
        auto checking = safely(_core.localDb().syncState().isEntityTableComplete(
                                   organizationId, QStringLiteral("stadium_locations"), *viewer),
                               false);
        complete = co_await checking;
    }
    // Completeness decides, not the number of rows: a complete mirror, even an empty one, is
    // refreshed at most at the 45-second interval, an incomplete one by force. The caller has no
    // say in the interval.
    _core.startRefresh(syncStadiumLocations(complete ? Millis(45000) : Millis(0), onFresh, organizationId, !complete),
                       QStringLiteral("stadium location refresh"));
    co_return locations;
}

QCoro::Task<std::optional<std::vector<StadiumLocation>>>
OrganizationReads::syncStadiumLocations(Millis interval, OnFresh<std::vector<StadiumLocation>> onFresh,
                                        QString organizationId, bool force) {
    auto steps = mirroredListSteps(stadiumLocationList(), organizationId, std::move(onFresh));
    steps.key = QStringLiteral("stadium:") + organizationId;
    steps.interval = interval;
    steps.force = force;
    // Pins the session's user when the refresh opens; the shared steps then check, read and store
    // for that account.
    steps.open = [this] { return pin(_core.sessionUser()); };
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// ---- roles and permissions ----

QCoro::Task<std::vector<Permission>> OrganizationReads::getPermissionsFromMirror(QString organizationId) {
    // Nothing is fetched here, so the list is only as current as the last mirrored copy. A guest
    // and a failed read both give an empty list, which therefore does not prove that the club has
    // no permissions.
    const std::optional<QString> viewer = _core.viewerId();
    if (!viewer) {
        co_return std::vector<Permission>();
    }
    auto reading =
        safely(_core.localDb().entityCache().readCachedEntities(organizationId, QStringLiteral("permissions"), *viewer),
               std::vector<Json>());
    const std::vector<Json> rows = co_await reading;
    co_return recordsOf<Permission>(rows, &Permission::fromJson);
}

// Joins three mirrored tables: the roles, the permissions and the grants that link them. Each read
// is guarded on its own, so if the grants cannot be read, the roles still come back, only without
// permissions.
QCoro::Task<std::vector<Role>> OrganizationReads::getRolesFromMirror(QString organizationId) {
    const std::optional<QString> viewer = _core.viewerId();
    if (!viewer) {
        co_return std::vector<Role>();
    }
    LocalDatabaseService &db = _core.localDb();
    auto readingRoles = safely(db.entityCache().readCachedEntities(organizationId, QStringLiteral("roles"), *viewer),
                               std::vector<Json>());
    const std::vector<Json> roleRows = co_await readingRoles;
    auto readingPermissions =
        safely(db.entityCache().readCachedEntities(organizationId, QStringLiteral("permissions"), *viewer),
               std::vector<Json>());
    const std::vector<Json> permissionRows = co_await readingPermissions;
    auto readingGrants =
        safely(db.entityCache().readCachedEntities(organizationId, QStringLiteral("role_permissions"), *viewer),
               std::vector<Json>());
    const std::vector<Json> grantRows = co_await readingGrants;

    // Indexed by id for the join below. A row without an id is skipped, since no grant could refer
    // to it, and of two rows with the same id the later one stays.
    QHash<QString, Permission> permissions;
    for (const Json &row : permissionRows) {
        if (const std::optional<QString> id = outbox::textOf(row, "id")) {
            permissions.insert(*id, Permission::fromJson(row));
        }
    }
    // Collects the permission ids of each role in row order. A grant that lacks either id links
    // nothing and is skipped.
    QHash<QString, QStringList> grants;
    for (const Json &row : grantRows) {
        const std::optional<QString> roleId = outbox::textOf(row, "role_id");
        const std::optional<QString> permissionId = outbox::textOf(row, "permission_id");
        if (roleId && permissionId) {
            grants[*roleId].push_back(*permissionId);
        }
    }
    std::vector<Role> roles;
    roles.reserve(roleRows.size());
    for (const Json &row : roleRows) {
        Json granted = Json::array();
        // A role without grants gets an empty list, and a grant whose permission is not mirrored
        // is passed over. If a role is granted p1 and p9 but only p1 is mirrored, it ends up with
        // p1 alone.
        for (const QString &permissionId : grants.value(readTextOf(row, "id"))) {
            if (const auto permission = permissions.constFind(permissionId); permission != permissions.constEnd()) {
                granted.push_back(permission->toJson());
            }
        }
        // Works on a copy because the rows are const. The joined list replaces whatever the row
        // held under permissions, so Role::fromJson builds the role and its permissions in one go.
        Json role = row;
        role["permissions"] = std::move(granted);
        roles.push_back(Role::fromJson(role));
    }
    co_return roles;
}

} // namespace quorvel::local_first
