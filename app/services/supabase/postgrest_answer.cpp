/*
 * Builds the queries the Supabase services share and runs them down to their JSON data. The
 * live-row helpers stack on one another and return a query that has not been sent, so a caller can
 * still add to it. answerOf is the step that sends such a query, and the write helpers end in it
 * or in verifiedUpdate. The last two methods combine reads and deletes to find out whether a
 * delete took effect.
 */
#include "services/supabase/postgrest_answer.h"

#include "services/supabase/supabase_service.h"

namespace quorvel {

QCoro::Task<Json> answerOf(supabase::PostgrestQuery query) {
    auto executing = query.execute();
    auto response = co_await executing;
    Json data = response.data;
    co_return data;
}

supabase::PostgrestQuery liveRows(const supabase::PostgrestClient &rest, const QString &table, const QString &columns) {
    return rest.from(table).select(columns).is(QStringLiteral("sync_deleted_at"), nullptr);
}

supabase::PostgrestQuery liveRow(const supabase::PostgrestClient &rest, const QString &table, const QString &columns,
                                 const QString &column, const supabase::FilterValue &value) {
    return liveRows(rest, table, columns).eq(column, value).maybeSingle();
}

QCoro::Task<Json> upsertedRow(const supabase::PostgrestClient &rest, const QString &table, const Json &row,
                              const QString &onConflict) {
    return answerOf(rest.from(table).upsert(row, onConflict).select().single());
}

QCoro::Task<Json> verifiedUpdateWhere(const supabase::PostgrestClient &rest, const QString &table, const Json &changes,
                                      const QString &column, const QString &value, const QString &label) {
    return verifiedUpdate(rest.from(table).update(changes).eq(column, value), label, value);
}

// Not a coroutine itself: match is read completely before the task is returned, and answerOf owns
// its copy of the query. Each pair narrows the delete further, so member_id and role_id together
// remove only rows that hold both.
QCoro::Task<Json> deleteMatching(const supabase::PostgrestClient &rest, const QString &table,
                                 const QList<std::pair<QString, QString>> &match) {
    auto query = rest.from(table).delete_();
    for (const auto &[column, value] : match) {
        query.eq(column, value);
    }
    return answerOf(query);
}

supabase::PostgrestQuery liveRowsWhere(const supabase::PostgrestClient &rest, const QString &table,
                                       const QString &columns, const QString &column,
                                       const supabase::FilterValue &value) {
    return rest.from(table).select(columns).eq(column, value).is(QStringLiteral("sync_deleted_at"), nullptr);
}

supabase::PostgrestQuery liveRowIds(const supabase::PostgrestClient &rest, const QString &table, const QString &column,
                                    const QString &value) {
    return liveRowsWhere(rest, table, QStringLiteral("id"), column, value);
}

// The arguments are taken by value because the coroutine still needs them after the caller's own
// variables may be gone.
QCoro::Task<bool> anyLiveRow(supabase::PostgrestClient rest, QString table, QString column, QString value,
                             QString rows) {
    auto probe = liveRowIds(rest, table, column, value);
    auto reading = answerOf(probe);
    const Json answer = co_await reading;
    co_return !requireRowList(answer, rows).empty();
}

// True needs a live row both before and after. Without one before, the removals still run, but the
// answer is false and the second read is skipped. A removal that raises ends the run, and the
// later ones are not sent.
QCoro::Task<bool> rowSurvivesDelete(supabase::PostgrestClient rest, QString table, QString column, QString value,
                                    QString rows, QList<supabase::PostgrestQuery> removals) {
    auto probingBefore = anyLiveRow(rest, table, column, value, rows);
    const bool existed = co_await probingBefore;
    for (const auto &removal : removals) {
        auto removing = answerOf(removal);
        co_await removing;
    }
    if (!existed) {
        co_return false;
    }
    auto probingAfter = anyLiveRow(rest, table, column, value, rows);
    co_return co_await probingAfter;
}

} // namespace quorvel
