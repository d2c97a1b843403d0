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

// The row as stored after upserting it (on conflict with onConflict, the columns of the key).
QCoro::Task<Json> upsertedRow(const supabase::PostgrestClient &rest, const QString &table, const Json &row,
                              const QString &onConflict);

// Updates the rows of table whose column is value and confirms rows changed (see verifiedUpdate);
// value names the rows in its error.
QCoro::Task<Json> verifiedUpdateWhere(const supabase::PostgrestClient &rest, const QString &table, const Json &changes,
                                      const QString &column, const QString &value, const QString &label);

// Deletes the rows of table whose columns hold all the given values.
QCoro::Task<Json> deleteMatching(const supabase::PostgrestClient &rest, const QString &table,
                                 const QList<std::pair<QString, QString>> &match);

// The columns of the live rows of table whose column is value; further filters and order follow.
supabase::PostgrestQuery liveRowsWhere(const supabase::PostgrestClient &rest, const QString &table,
                                       const QString &columns, const QString &column,
                                       const supabase::FilterValue &value);

// The "id" of the live rows of table whose column is value: a removed row stays behind as a
// tombstone for the mirror, and reads skip it.
supabase::PostgrestQuery liveRowIds(const supabase::PostgrestClient &rest, const QString &table, const QString &column,
                                    const QString &value);

// Whether table holds a live row whose column is value. The row rules refuse a delete without an
// error, so deletes read before and after to confirm; rows names the answer in the error raised
// when it is not a list.
QCoro::Task<bool> anyLiveRow(supabase::PostgrestClient rest, QString table, QString column, QString value,
                             QString rows);

// Runs the removals in order and answers whether the live row of table whose column is value is
// still there afterwards although it was there before: a delete refused by the row rules.
QCoro::Task<bool> rowSurvivesDelete(supabase::PostgrestClient rest, QString table, QString column, QString value,
                                    QString rows, QList<supabase::PostgrestQuery> removals);

} // namespace quorvel
