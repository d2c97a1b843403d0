#include "services/supabase/postgrest_answer.h"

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

supabase::PostgrestQuery liveRowIds(const supabase::PostgrestClient &rest, const QString &table, const QString &column,
                                    const QString &value) {
    return rest.from(table)
        .select(QStringLiteral("id"))
        .eq(column, value)
        .is(QStringLiteral("sync_deleted_at"), nullptr);
}

} // namespace quorvel
