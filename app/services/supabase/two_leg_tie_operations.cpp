/*
 * Creates a cup tie with its two games through one remote procedure, and reads such a tie back
 * from the tables. createTwoLegGameTie settles the request id and builds the outbox payload, then
 * tries createOnline, which resolves the organisation, calls the procedure and parses its answer.
 * When writes are to be queued, or the online failure allows it, the payload goes to the outbox
 * and the caller gets the kQueued error. getTwoLegGameTie is separate: it reads the tie row, then
 * both games.
 */
#include "services/supabase/two_leg_tie_operations.h"

#include "services/core/service_errors.h"
#include "services/supabase/outbox_payloads_gameday.h"
#include "services/supabase/postgrest_answer.h"
#include "utils/errors.h"

#include <QUuid>

namespace quorvel {

namespace {

// The returned reference points into json, so it is valid only as long as the caller's document.
// An entry that is present but null fails like a missing one.
const Json &requireMapEntry(const Json &json, const char *key) {
    if (!json.is_object()) {
        throw JsonTypeError(
            QStringLiteral("TwoLegGameTieResult.fromJson: expected a map, got %1").arg(json::kindName(json)));
    }
    const auto found = json.find(key);
    if (found == json.end() || !found->is_object()) {
        throw JsonTypeError(
            QStringLiteral("TwoLegGameTieResult.fromJson: \"%1\" is not a map").arg(QLatin1String(key)));
    }
    return *found;
}

// Reads the number through double, so 2 and 2.0 both give 2. A missing, null or text value gives
// nullopt, which matches neither leg in getTwoLegGameTie.
std::optional<qint64> legNumber(const Json &row) {
    const auto found = row.find("leg_number");
    if (found == row.end() || !found->is_number()) {
        return std::nullopt;
    }
    return static_cast<qint64>(found->get<double>());
}

} // namespace

TwoLegGameTieResult TwoLegGameTieResult::fromJson(const Json &json) {
    return TwoLegGameTieResult{GameTie::fromJson(requireMapEntry(json, "tie")),
                               Game::fromJson(requireMapEntry(json, "first_leg")),
                               Game::fromJson(requireMapEntry(json, "second_leg"))};
}

TwoLegTieOperations::TwoLegTieOperations(SupabaseService &gateway, OrganizationResolver resolver)
    : _gateway(gateway), _resolver(std::move(resolver)) {}

void TwoLegTieOperations::throwQueued() {
    throw StateError(kQueued, kQueued);
}

QCoro::Task<std::optional<QString>> TwoLegTieOperations::resolveOrganization(QString reference) {
    // An installed resolver has the last word: it gets the reference untrimmed, and its nullopt is
    // returned without trying the table.
    if (_resolver) {
        auto resolving = _resolver(reference);
        std::optional<QString> resolved = co_await resolving;
        co_return resolved;
    }
    const QString key = reference.trimmed();
    if (key.isEmpty()) {
        co_return std::nullopt;
    }
    // A UUID-shaped reference is matched against id, other text against organization_id; either
    // way the row's id is returned.
    const QString column =
        SupabaseService::looksLikeUuid(key) ? QStringLiteral("id") : QStringLiteral("organization_id");
    auto query =
        liveRows(_gateway.rest(), QStringLiteral("organizations"), QStringLiteral("id")).eq(column, key).limit(1);
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    if (!rows.is_array() || rows.empty() || !rows[0].is_object() || !rows[0].contains("id") ||
        !rows[0]["id"].is_string()) {
        co_return std::nullopt;
    }
    co_return QString::fromStdString(rows[0]["id"].get<std::string>());
}

QCoro::Task<TwoLegGameTieResult> TwoLegTieOperations::createOnline(QString competitionId, Json firstLeg, Json secondLeg,
                                                                   QString organizationId, QString seasonId,
                                                                   QString clientRequestId, SessionScopePtr scope) {
    auto resolving = resolveOrganization(organizationId);
    const std::optional<QString> organizationUuid = co_await resolving;
    // Stops before the procedure is called; the error reaches the handler in createTwoLegGameTie,
    // which chooses between rethrowing and queueing.
    if (!organizationUuid) {
        throw StateError(QStringLiteral("Organization not found: ") + organizationId);
    }
    Json params = Json::object();
    params["p_organization_id"] = *organizationUuid;
    params["p_season_id"] = seasonId;
    params["p_competition_id"] = competitionId;
    params["p_first"] = firstLeg;
    params["p_second"] = secondLeg;
    params["p_client_request_id"] = clientRequestId;
    auto query = _gateway.rest(scope).rpc(QStringLiteral("create_two_leg_game_tie"), params);
    auto calling = answerOf(query);
    const Json answer = co_await calling;
    TwoLegGameTieResult result = TwoLegGameTieResult::fromJson(answer);
    Json context = Json::object();
    context["first_leg_id"] = result.firstLeg.id;
    context["second_leg_id"] = result.secondLeg.id;
    _gateway.logAuditAsync(QStringLiteral("two_leg_game_tie_created"), QStringLiteral("game"), result.tie.id,
                           QStringLiteral("game_tie"), *organizationUuid, std::nullopt, context);
    co_return result;
}

QCoro::Task<TwoLegGameTieResult> TwoLegTieOperations::createTwoLegGameTie(QString competitionId, Json firstLeg,
                                                                          Json secondLeg, QString organizationId,
                                                                          QString seasonId,
                                                                          std::optional<QString> clientRequestId,
                                                                          SessionScopePtr scope) {
    // The id is settled once, before the online call and the payload use it. If the call succeeded
    // but its answer was lost, the queued copy carries the same id as that first attempt.
    const QString requestId = clientRequestId ? *clientRequestId : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const outbox::payloads::TwoLegGameTie payload =
        outbox_payloads::createTwoLegGameTie(organizationId, seasonId, competitionId, firstLeg, secondLeg, requestId);
    if (!_gateway.shouldQueueWritesNow(scope)) {
        // C++ forbids co_await inside a catch handler, and the fallback has to await the outbox,
        // so the exception is kept and judged after the handler has ended.
        std::exception_ptr failure;
        try {
            auto creating =
                createOnline(competitionId, firstLeg, secondLeg, organizationId, seasonId, requestId, scope);
            TwoLegGameTieResult result = co_await creating;
            co_return result;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!SupabaseService::fallsBackToOutbox(failure, scope)) {
            std::rethrow_exception(failure);
        }
    }
    // If enqueueing itself fails, that error leaves instead of kQueued.
    auto queueing = _gateway.enqueueWrite(payload);
    co_await queueing;
    throwQueued();
}

QCoro::Task<std::optional<TwoLegGameTieResult>> TwoLegTieOperations::getTwoLegGameTie(QString tieId) {
    auto rest = _gateway.rest();
    auto tieQuery =
        liveRowsWhere(rest, QStringLiteral("game_ties"), QStringLiteral("*"), QStringLiteral("id"), tieId).limit(1);
    auto readingTie = answerOf(tieQuery);
    const Json tieRows = co_await readingTie;
    if (!tieRows.is_array() || tieRows.empty()) {
        co_return std::nullopt;
    }
    const GameTie tie = GameTie::fromJson(tieRows[0]);
    if (!tie.firstLegId || !tie.secondLegId) {
        co_return std::nullopt;
    }
    auto gameQuery = rest.from(QStringLiteral("games"))
                         .select()
                         .is(QStringLiteral("sync_deleted_at"), nullptr)
                         .in(QStringLiteral("id"), QStringList{*tie.firstLegId, *tie.secondLegId});
    auto readingGames = answerOf(gameQuery);
    const Json games = co_await readingGames;
    // The sync_deleted_at filter drops a deleted leg, and a tie naming the same game twice matches
    // one row; both cases count as unavailable.
    if (!games.is_array() || games.size() != 2) {
        co_return std::nullopt;
    }
    // Legs are picked by leg_number, not by row order: with rows numbered 2 and 1, legWith(1)
    // returns the second row. Rows numbered 1 and 1 make legWith(2) throw, unlike a missing row,
    // which gives nullopt above.
    const auto legWith = [&games](qint64 number) -> const Json & {
        for (const auto &row : games) {
            if (row.is_object() && legNumber(row) == number) {
                return row;
            }
        }
        throw StateError(QStringLiteral("Bad state: No element"));
    };
    co_return TwoLegGameTieResult{tie, Game::fromJson(legWith(1)), Game::fromJson(legWith(2))};
}

} // namespace quorvel
