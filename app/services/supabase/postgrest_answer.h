#pragma once

#include "utils/json_utils.h"

#include <supabase/postgrest.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The data of a query's answer once the query has run; a failed request raises as execute() does.
QCoro::Task<Json> answerOf(supabase::PostgrestQuery query);

// The "id" of the live rows of table whose column is value: a removed row stays behind as a
// tombstone for the mirror, and reads skip it.
supabase::PostgrestQuery liveRowIds(const supabase::PostgrestClient &rest, const QString &table, const QString &column,
                                    const QString &value);

} // namespace quorvel
