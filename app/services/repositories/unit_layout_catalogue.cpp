/*
 * Reads and edits radio partner layouts on the backend and keeps a cached copy of them for each
 * account and organisation. Edits go straight to the backend and confirm that they reached a row
 * where a silent miss would matter; they do not touch the cache. Reads first pin the account and
 * its database, then refresh the organisation's whole catalogue when a signed-in account and a
 * connection allow it, and otherwise use the cached rows. A refresh collects everything before it
 * writes, and both tables are written under the pinned account, so a failed request or an account
 * switch during the reads leaves the cache as it was.
 */
#include "services/repositories/unit_layout_catalogue.h"

#include "services/accounts/session_mutation_scope.h"
#include "services/local_db/entity_cache_store.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace quorvel {

namespace {

// Sort value for a unit without a position: it comes after the positions below 999 and before a
// position of 1000.
constexpr qint64 kUnplacedSlot = 999;

// Keeps the order of the rows, but the result can be shorter than the input because rows that fail
// to decode are dropped.
template <typename Record> std::vector<Record> decodeRows(const std::vector<Json> &rows, const QString &table) {
    std::vector<Record> records;
    for (const Json &row : rows) {
        try {
            records.push_back(Record::fromJson(row));
        } catch (...) {
            // One broken cached row must not hide the rest of the catalogue.
            appLog(QStringLiteral("[OfflineLayoutCatalogue] skipped a cached %1 row: %2")
                       .arg(table, errorText(std::current_exception())));
        }
    }
    return records;
}

// The backend's refusals of a layout's limits as StateErrors of their codes; anything else as it was.
[[noreturn]] void rethrowLayoutRefusal(std::exception_ptr error) {
    // Rethrowing inside a try is how the stored exception gets its type back; one that is no
    // BackendException matches no handler and travels on to the caller unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        // 23514 is PostgreSQL's check violation and 23505 below its unique violation. The code
        // alone is not enough, because other constraints raise the same ones; the hint has to name
        // the layout rule as well.
        if (e.code() == QLatin1String("23514") && e.hint() == RadioPartnerLayoutService::kLimitCode) {
            throw StateError(e.message(), RadioPartnerLayoutService::kLimitCode);
        }
        if (e.code() == QLatin1String("23505") && e.hint() == RadioPartnerLayoutService::kNameTakenCode) {
            throw StateError(e.message(), RadioPartnerLayoutService::kNameTakenCode);
        }
        // A bare throw passes on the original exception object, so callers still see the backend's
        // own code and hint.
        throw;
    }
}

} // namespace

// An id already in UUID form is returned as it came, without a request; anything else is looked up
// as an organisation, and a failing lookup reaches the caller.
QCoro::Task<QString> RadioPartnerLayoutService::resolveOrgUuid(QString organizationId) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    if (uuid.match(organizationId).hasMatch()) {
        co_return organizationId;
    }
    auto resolving = _organizations.getOrganization(organizationId);
    co_return (co_await resolving).id;
}

// A row that cannot be decoded fails the whole read here, unlike in decodeRows. During a refresh
// that is what keeps an incomplete list from replacing the cached one.
QCoro::Task<QList<RadioPartnerLayout>> RadioPartnerLayoutService::getLayouts(QString organizationId) {
    auto resolving = resolveOrgUuid(organizationId);
    const QString organizationUuid = co_await resolving;
    auto query = _gateway.rest()
                     .from(QStringLiteral("radio_partner_layouts"))
                     .select()
                     .eq(QStringLiteral("organization_id"), organizationUuid)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("created_at"), false);
    auto running = query.execute();
    const auto response = co_await running;
    QList<RadioPartnerLayout> layouts;
    for (const Json &row : response.data) {
        layouts.append(RadioPartnerLayout::fromJson(row));
    }
    co_return layouts;
}

QCoro::Task<QList<RadioPartnerLayoutUnit>> RadioPartnerLayoutService::getLayoutUnits(QString layoutId) {
    auto query = _gateway.rest()
                     .from(QStringLiteral("radio_partner_layout_units"))
                     .select(QStringLiteral("*, units(*)"))
                     .eq(QStringLiteral("layout_id"), layoutId)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("position"), true);
    auto running = query.execute();
    const auto response = co_await running;
    QList<RadioPartnerLayoutUnit> units;
    for (const Json &row : response.data) {
        units.append(RadioPartnerLayoutUnit::fromJson(row));
    }
    co_return units;
}

QCoro::Task<RadioPartnerLayout> RadioPartnerLayoutService::createLayout(QString organizationId, QString name) {
    auto resolving = resolveOrgUuid(organizationId);
    const QString organizationUuid = co_await resolving;
    // UTC with its zone, so that "newest first" holds across devices and time zones.
    const Json row{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                   {"organization_id", organizationUuid},
                   {"name", name},
                   {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    std::exception_ptr refusal;
    try {
        // The stored row is asked for as a single object, not a list, so the returned layout
        // carries what the database holds and not merely what was sent.
        auto query = _gateway.rest().from(QStringLiteral("radio_partner_layouts")).insert(row).select().single();
        auto running = query.execute();
        const auto response = co_await running;
        co_return RadioPartnerLayout::fromJson(response.data);
    } catch (...) {
        refusal = std::current_exception();
    }
    // Reached only with an exception in hand. The call does not return, so no path leaves the
    // coroutine without a layout.
    rethrowLayoutRefusal(refusal);
}

namespace {

// The ids a write sent back; none means the write reached no row (missing or refused).
QCoro::Task<void> expectOneRow(supabase::PostgrestQuery query, QString failure, QString code) {
    // PostgREST answers an update that matched nothing with success, so the ids are requested to
    // tell the two cases apart. Only an empty or non-list answer fails; the number of rows is not
    // checked further.
    auto running = query.select(QStringLiteral("id")).execute();
    const auto response = co_await running;
    if (!response.data.is_array() || response.data.empty()) {
        throw StateError(failure, code);
    }
}

} // namespace

// A name already taken comes back as a StateError with kNameTakenCode. The kNoRowCode error for a
// missing or deleted layout passes through the translation unchanged.
QCoro::Task<void> RadioPartnerLayoutService::updateLayoutName(QString layoutId, QString name) {
    std::exception_ptr refusal;
    try {
        auto writing = expectOneRow(_gateway.rest()
                                        .from(QStringLiteral("radio_partner_layouts"))
                                        .update(Json{{"name", name}})
                                        .eq(QStringLiteral("id"), layoutId)
                                        .is(QStringLiteral("sync_deleted_at"), nullptr),
                                    QStringLiteral("Layout name update affected no row"), kNoRowCode);
        co_await writing;
        co_return;
    } catch (...) {
        refusal = std::current_exception();
    }
    rethrowLayoutRefusal(refusal);
}

QCoro::Task<void> RadioPartnerLayoutService::setLayoutType(QString layoutId, std::optional<QString> type) {
    // No type is sent as an explicit JSON null, which clears the column; leaving the field out
    // would keep the old value.
    const Json value = type ? Json(*type) : Json(nullptr);
    auto writing = expectOneRow(_gateway.rest()
                                    .from(QStringLiteral("radio_partner_layouts"))
                                    .update(Json{{"layout_type", value}})
                                    .eq(QStringLiteral("id"), layoutId)
                                    .is(QStringLiteral("sync_deleted_at"), nullptr),
                                QStringLiteral("Layout type update affected no row"), kNoRowCode);
    co_await writing;
}

// Clears the type from the organisation's live layouts that carry it. Unlike setLayoutType,
// finding none is a normal outcome here, so the answer is not inspected.
QCoro::Task<void> RadioPartnerLayoutService::clearLayoutTypeForOrg(QString organizationId, QString type) {
    auto resolving = resolveOrgUuid(organizationId);
    const QString organizationUuid = co_await resolving;
    auto query = _gateway.rest()
                     .from(QStringLiteral("radio_partner_layouts"))
                     .update(Json{{"layout_type", nullptr}})
                     .eq(QStringLiteral("organization_id"), organizationUuid)
                     .eq(QStringLiteral("layout_type"), type)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .select(QStringLiteral("id"));
    auto running = query.execute();
    co_await running;
}

QCoro::Task<void> RadioPartnerLayoutService::deleteLayout(QString layoutId) {
    // Deletes leave tombstones and answer with no row, so the live layout is looked at before and
    // after: missing before, or still there after (a refused delete), reached no row.
    const auto liveLayout = [this, layoutId]() -> QCoro::Task<bool> {
        // The lambda is a coroutine that reads layoutId through its closure, so the closure must
        // outlive the tasks it starts. It does as a local of deleteLayout, which awaits both
        // probes before it ends.
        auto probe = _gateway.rest()
                         .from(QStringLiteral("radio_partner_layouts"))
                         .select(QStringLiteral("id"))
                         .eq(QStringLiteral("id"), layoutId)
                         .is(QStringLiteral("sync_deleted_at"), nullptr)
                         .execute();
        const auto response = co_await probe;
        co_return response.data.is_array() && !response.data.empty();
    };
    auto before = liveLayout();
    if (!co_await before) {
        throw StateError(QStringLiteral("Layout delete affected no row"), kNoRowCode);
    }
    // The units go first, while the layout they refer to through layout_id still exists.
    auto units = _gateway.rest()
                     .from(QStringLiteral("radio_partner_layout_units"))
                     .delete_()
                     .eq(QStringLiteral("layout_id"), layoutId)
                     .execute();
    co_await units;
    auto layout = _gateway.rest()
                      .from(QStringLiteral("radio_partner_layouts"))
                      .delete_()
                      .eq(QStringLiteral("id"), layoutId)
                      .execute();
    co_await layout;
    // The delete requests can succeed without removing anything, so only this second look tells a
    // refused delete from a real one.
    auto after = liveLayout();
    if (co_await after) {
        throw StateError(QStringLiteral("Layout delete affected no row"), kNoRowCode);
    }
}

QCoro::Task<void> RadioPartnerLayoutService::updateUnitPositions(QString layoutId,
                                                                 radio_slots::UnitPositions positions) {
    // Checked before any request, so positions that break the rules throw without changing the
    // stored layout.
    radio_slots::validateUnitPositions(positions);
    // Starting from an explicit array sends an empty map as an empty list; a default Json value
    // would go out as null.
    Json units = Json::array();
    for (const auto &[unitId, position] : positions) {
        units.push_back(Json{{"unit_id", unitId}, {"position", position}});
    }
    auto calling = _gateway.rest()
                       .rpc(QStringLiteral("replace_radio_partner_layout_units"),
                            Json{{"p_layout_id", layoutId}, {"p_units", units}})
                       .execute();
    const auto response = co_await calling;
    const Json &result = response.data;
    // Three positions need an answer of {"unitCount": 3}. A 2, a missing field or the text "3" all
    // count as a mismatch; the type is tested first because get would throw on a value that is no
    // number.
    const bool counted = result.is_object() && result.contains("unitCount") && result["unitCount"].is_number() &&
                         result["unitCount"].get<qint64>() == qint64(positions.size());
    if (!counted) {
        // The call has already come back without an error at this point, so this exception does
        // not mean that nothing was saved.
        throw StateError(QStringLiteral("Layout validation failed after save"), kSaveMismatchCode);
    }
}

// The account must be known, the network present and offline mode off; if one of these fails, the
// readers stay with the cached rows and send no request.
bool OfflineLayoutCatalogue::canRefreshCatalog() const {
    const std::optional<QString> user = _context.currentUserId ? _context.currentUserId() : std::nullopt;
    return user && !user->isEmpty() && _connectivity.networkPresent() && !_connectivity.offlineMode();
}

// Fixes the account and the database that one read works with, so that its later steps cannot
// drift to another account while they wait.
QCoro::Task<OfflineLayoutCatalogue::Pinned> OfflineLayoutCatalogue::pin() {
    Pinned pinned;
    pinned.viewerId = _context.viewerId();
    auto opening = _context.localDb->database();
    pinned.db = co_await opening;
    // Opening the database suspends, and the account can change meanwhile. The handle might then
    // belong to a different account than the id taken before, so the pair is given up.
    if (_context.viewerId() != pinned.viewerId) {
        throw SessionMutationInterrupted();
    }
    co_return pinned;
}

// Replaces the organisation's cached layouts and units with the backend's and returns the layouts.
// It throws when a request fails or runs out of time; the callers decide to fall back to the
// cache.
QCoro::Task<std::vector<RadioPartnerLayout>> OfflineLayoutCatalogue::refreshLayoutCatalog(QString organizationId,
                                                                                          Pinned pinned) {
    Clock &clock = _context.clock ? *_context.clock : Clock::system();
    const QString label = QStringLiteral("OfflineLayoutCatalogue");
    auto readingLayouts = withTimeLimit(_source.getLayouts(organizationId), kRequestLimit, clock, label);
    const QList<RadioPartnerLayout> layouts = co_await readingLayouts;
    // All units at once, each under its own limit; every read is awaited before a failure counts.
    std::vector<QCoro::Task<QList<RadioPartnerLayoutUnit>>> readingUnits;
    for (const RadioPartnerLayout &layout : layouts) {
        readingUnits.push_back(withTimeLimit(_source.getLayoutUnits(layout.id), kRequestLimit, clock, label));
    }
    std::vector<Json> unitRows;
    std::exception_ptr failure;
    for (auto &reading : readingUnits) {
        // Each task is awaited in its own try, so one failure does not stop the loop while other
        // reads are still running. The first failure in layout order is kept and later ones are
        // dropped.
        try {
            const QList<RadioPartnerLayoutUnit> units = co_await reading;
            for (const RadioPartnerLayoutUnit &unit : units) {
                unitRows.push_back(unit.toJson());
            }
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    // One failed unit read gives up the whole refresh: storing the remaining rows would pass off a
    // partial list as the complete one.
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The backend answered under the session signed in now: rows read across a switch may be the
    // next account's, so they go nowhere.
    if (_context.viewerId() != pinned.viewerId) {
        throw SessionMutationInterrupted();
    }
    std::vector<Json> layoutRows;
    for (const RadioPartnerLayout &layout : layouts) {
        layoutRows.push_back(layout.toJson());
    }
    // The write goes to the pinned account and database, not to whichever are current by now. The
    // units below follow the same rule, since the first write suspends too.
    auto replacingLayouts = _context.localDb->entityCache().replaceEntityPage(
        organizationId, true, std::move(layoutRows), kLayoutsTable, pinned.viewerId, {}, pinned.db);
    co_await replacingLayouts;
    auto replacingUnits = _context.localDb->entityCache().replaceEntityPage(
        organizationId, true, std::move(unitRows), kLayoutUnitsTable, pinned.viewerId, {}, pinned.db);
    co_await replacingUnits;
    co_return std::vector<RadioPartnerLayout>(layouts.begin(), layouts.end());
}

QCoro::Task<std::vector<RadioPartnerLayout>> OfflineLayoutCatalogue::readCachedLayouts(QString organizationId,
                                                                                       Pinned pinned) {
    auto reading =
        _context.localDb->entityCache().readCachedEntities(organizationId, kLayoutsTable, pinned.viewerId, pinned.db);
    const std::vector<Json> rows = co_await reading;
    std::vector<RadioPartnerLayout> layouts = decodeRows<RadioPartnerLayout>(rows, kLayoutsTable);
    // Newest first, the order the backend read asks for, so a list looks the same online and
    // offline. Layouts created at the same moment keep their cache order.
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const auto &a, const auto &b) { return b.createdAt < a.createdAt; });
    co_return layouts;
}

QCoro::Task<std::vector<RadioPartnerLayoutUnit>>
OfflineLayoutCatalogue::readCachedLayoutUnits(QString layoutId, QString organizationId, Pinned pinned) {
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kLayoutUnitsTable,
                                                                      pinned.viewerId, pinned.db);
    std::vector<Json> rows = co_await reading;
    // The cache is read for the whole organisation, so other layouts' units are removed here.
    // Doing it before decoding also means that a broken row of another layout is neither decoded
    // nor logged.
    std::erase_if(rows, [&](const Json &row) { return json::lenientString(row, "layout_id") != layoutId; });
    std::vector<RadioPartnerLayoutUnit> units = decodeRows<RadioPartnerLayoutUnit>(rows, kLayoutUnitsTable);
    // Positions 3, none and 1 come out as 1, 3, none; units with equal positions keep their cache
    // order.
    std::stable_sort(units.begin(), units.end(), [](const auto &a, const auto &b) {
        return a.position.value_or(kUnplacedSlot) < b.position.value_or(kUnplacedSlot);
    });
    co_return units;
}

QCoro::Task<std::vector<RadioPartnerLayout>> OfflineLayoutCatalogue::readLayouts(QString organizationId) {
    auto pinning = pin();
    const Pinned pinned = co_await pinning;
    auto readingCached = readCachedLayouts(organizationId, pinned);
    // Read before the refresh is tried, so the fallback is in hand when the backend fails. An
    // error from the cache itself is not caught and reaches the caller.
    std::vector<RadioPartnerLayout> cached = co_await readingCached;
    if (!canRefreshCatalog()) {
        co_return cached;
    }
    try {
        auto refreshing = refreshLayoutCatalog(organizationId, pinned);
        // The await has to stay inside the try: handing the task out unawaited would let its
        // failure slip past the handler below.
        co_return co_await refreshing;
    } catch (...) {
        appLog(QStringLiteral("[OfflineLayoutCatalogue] layout refresh failed, cached layouts used: ") +
               errorText(std::current_exception()));
    }
    co_return cached;
}

// Refreshes the organisation's whole catalogue, not only this layout, and then answers from the
// cache in either case. Fresh and old units therefore pass through the same filter and sorting.
QCoro::Task<std::vector<RadioPartnerLayoutUnit>> OfflineLayoutCatalogue::readLayoutUnits(QString layoutId,
                                                                                         QString organizationId) {
    auto pinning = pin();
    const Pinned pinned = co_await pinning;
    if (canRefreshCatalog()) {
        try {
            auto refreshing = refreshLayoutCatalog(organizationId, pinned);
            // The returned layouts are not needed; the call is made for the unit rows it stores.
            co_await refreshing;
        } catch (...) {
            appLog(QStringLiteral("[OfflineLayoutCatalogue] layout refresh failed, cached units used: ") +
                   errorText(std::current_exception()));
        }
    }
    // Runs after the refresh has finished or failed, so it finds either the new rows or the ones
    // kept from before.
    auto readingCached = readCachedLayoutUnits(layoutId, organizationId, pinned);
    co_return co_await readingCached;
}

} // namespace quorvel
