/*
 * Answers each backend call of the beta service with one PostgREST query against the feature,
 * code, request or organization tables, or with one procedure call. Reads hand the raw JSON on
 * unparsed, so its column names and embeds must match what the service's parsers expect. Updates
 * and deletes go through a verifying step instead of a plain execute. No state is kept between
 * calls, and failures reach the awaiting caller.
 */
#include "services/beta/supabase_beta_backend.h"

#include "services/supabase/postgrest_answer.h"

namespace quorvel {

namespace {

const QString kFeatures = QStringLiteral("org_beta_features");
const QString kCodes = QStringLiteral("beta_codes");
const QString kRequests = QStringLiteral("beta_code_requests");

} // namespace

// Both per-club reads start here, so neither can forget the filter on deleted rows. The filters
// change the local query in place, which is why the chain's result can be dropped, and callers may
// still add an order to what they get.
supabase::PostgrestQuery SupabaseBetaBackend::featuresOf(const QString &organizationId, const QString &columns) {
    auto query = _gateway.rest().from(kFeatures).select(columns);
    query.eq(QStringLiteral("organization_id"), organizationId).is(QStringLiteral("sync_deleted_at"), nullptr);
    return query;
}

QCoro::Task<Json> SupabaseBetaBackend::featureFlags(QString organizationId) {
    auto query = featuresOf(organizationId, QStringLiteral("feature_key, enabled"));
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseBetaBackend::organizationFeatures(QString organizationId) {
    auto query = featuresOf(organizationId, QStringLiteral("*"));
    // The false asks for descending order, which gives the newest-first list the interface
    // promises.
    query.order(QStringLiteral("redeemed_at"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

// At most one request row per club is expected: no row gives null instead of an error, while
// several rows make the read fail.
QCoro::Task<Json> SupabaseBetaBackend::requestForOrganization(QString organizationId) {
    auto query = _gateway.rest()
                     .from(kRequests)
                     .select(requestSelect)
                     .eq(QStringLiteral("organization_id"), organizationId)
                     .maybeSingle();
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseBetaBackend::insertRequest(Json values) {
    // The select after the insert makes the backend return the stored row with its embeds, and
    // single() unwraps it from the list to one object.
    auto query = _gateway.rest().from(kRequests).insert(values).select(requestSelect).single();
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseBetaBackend::redeem(QString code, QString organizationId) {
    // Straight to the client: a redeem is never repeated behind the caller's back.
    auto query =
        _gateway.client().rpc(QStringLiteral("redeem_beta_code"), Json{{"p_code", code}, {"p_org", organizationId}});
    // The procedure's answer is passed on untouched, so the caller has to cope with any form it
    // takes.
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<void> SupabaseBetaBackend::updateFeature(QString organizationId, QString featureKey, Json values) {
    auto query = _gateway.rest()
                     .from(kFeatures)
                     .update(values)
                     .eq(QStringLiteral("organization_id"), organizationId)
                     .eq(QStringLiteral("feature_key"), featureKey);
    // An update whose rows the access rules filter out is no error to PostgREST, it just changes
    // nothing; the verification turns that into a failure. The club's id is given as the reference
    // because the row is found by club and feature key, not by an id of its own.
    auto updating = verifiedUpdate(query, QStringLiteral("Switch beta feature"), organizationId);
    co_await updating;
}

QCoro::Task<void> SupabaseBetaBackend::notifyBetaEvent(QString body, QString organizationId, QString title,
                                                       std::optional<QString> triggeredByMemberId) {
    auto sending = _push.notifyBetaEvent(body, organizationId, title, triggeredByMemberId);
    co_await sending;
}

QCoro::Task<Json> SupabaseBetaBackend::listCodes() {
    auto query = _gateway.rest().from(kCodes).select(QStringLiteral("*")).order(QStringLiteral("created_at"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseBetaBackend::insertCode(Json values) {
    auto query = _gateway.rest().from(kCodes).insert(values).select(QStringLiteral("*")).single();
    auto reading = answerOf(query);
    co_return co_await reading;
}

// Only the columns named in values are written: a key left out keeps its stored value, while a
// null clears the column.
QCoro::Task<void> SupabaseBetaBackend::updateCode(QString id, Json values) {
    auto query = _gateway.rest().from(kCodes).update(values).eq(QStringLiteral("id"), id);
    auto updating = verifiedUpdate(query, QStringLiteral("Save beta code"), id);
    co_await updating;
}

QCoro::Task<void> SupabaseBetaBackend::deleteCode(QString id) {
    // The id filter is what limits the delete to one row, so it must stay on the query even though
    // the id is also passed to the verification.
    auto query = _gateway.rest().from(kCodes).delete_().eq(QStringLiteral("id"), id);
    auto deleting = _gateway.verifiedDelete(query, kCodes, id, QStringLiteral("Delete beta code"));
    co_await deleting;
}

QCoro::Task<Json> SupabaseBetaBackend::listRequests() {
    auto query = _gateway.rest().from(kRequests).select(requestSelect).order(QStringLiteral("created_at"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<void> SupabaseBetaBackend::updateRequest(QString id, Json values) {
    auto query = _gateway.rest().from(kRequests).update(values).eq(QStringLiteral("id"), id);
    auto updating = verifiedUpdate(query, QStringLiteral("Answer beta request"), id);
    co_await updating;
}

// Reads across all clubs, so it cannot build on featuresOf and has to repeat the filter on deleted
// rows itself.
QCoro::Task<Json> SupabaseBetaBackend::listRedemptions() {
    auto query = _gateway.rest()
                     .from(kFeatures)
                     .select(redemptionSelect)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("redeemed_at"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

QCoro::Task<Json> SupabaseBetaBackend::listOrganizations() {
    auto query = _gateway.rest()
                     .from(QStringLiteral("organizations"))
                     .select(QStringLiteral("id, name"))
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("name"), false);
    auto reading = answerOf(query);
    co_return co_await reading;
}

} // namespace quorvel
