#include "services/supabase/postgrest_answer.h"

namespace quorvel {

QCoro::Task<Json> answerOf(supabase::PostgrestQuery query) {
    auto executing = query.execute();
    auto response = co_await executing;
    Json data = response.data;
    co_return data;
}

} // namespace quorvel
