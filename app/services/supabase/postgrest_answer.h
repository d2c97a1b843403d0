#pragma once

#include "utils/json_utils.h"

#include <supabase/postgrest.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The data of a query's answer once the query has run; a failed request raises as execute() does.
QCoro::Task<Json> answerOf(supabase::PostgrestQuery query);

} // namespace quorvel
