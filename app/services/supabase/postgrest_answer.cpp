#include "services/supabase/postgrest_answer.h"

namespace quorvel {

QCoro::Task<Json> answerOf(supabase::PostgrestQuery query) {
    auto executing = query.execute();
    auto response = co_await executing;
    Json data = response.data;
    co_return data;
}

supabase::PostgrestQuery liveRowIds(const supabase::PostgrestClient &rest, const QString &table, const QString &column,
                                    const QString &value) {
    return rest.from(table)
        .select(QStringLiteral("id"))
        .eq(column, value)
        .is(QStringLiteral("sync_deleted_at"), nullptr);
}

} // namespace quorvel
