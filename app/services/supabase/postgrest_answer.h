#pragma once

#include "utils/json_utils.h"

#include <supabase/postgrest.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The data of a query's answer once the query has run; a failed request raises as execute() does.
QCoro::Task<Json> answerOf(supabase::PostgrestQuery query);

// The live rows of table: a removed row stays behind as a tombstone for the mirror, and reads skip
// it. Further filters, order and limits follow on the query.
supabase::PostgrestQuery liveRows(const supabase::PostgrestClient &rest, const QString &table,
                                  const QString &columns = QStringLiteral("*"));

// The one live row of table whose column is value: an object, or null data when there is none.
supabase::PostgrestQuery liveRow(const supabase::PostgrestClient &rest, const QString &table, const QString &columns,
                                 const QString &column, const supabase::FilterValue &value);

// The "id" of the live rows of table whose column is value: a removed row stays behind as a
// tombstone for the mirror, and reads skip it.
supabase::PostgrestQuery liveRowIds(const supabase::PostgrestClient &rest, const QString &table, const QString &column,
                                    const QString &value);

} // namespace quorvel
