#pragma once

#include "utils/json_utils.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// How one row of a game's change history reads: its title, message, time and attachments. The
// subjects and verbs are German in both languages, as the rest of the audit screen.
QString gameAuditSubject(const QString &tableName);
QString gameAuditVerb(const QString &operation);
// Subject, a blank, verb; missing values count as empty, unknown ones are shown as they are.
QString gameAuditTitle(const Json &row);
// new_data's message when new_data is a map, else old_data's when that is a map; empty: none.
std::optional<QString> gameAuditMessage(const Json &row);
// "yyyy-MM-dd HH:mm" of created_at in local time, then the message, joined by " · ".
QString gameAuditSubtitle(const Json &row);
// The row's data before or after, indented by two blanks; "null" when absent.
QString gameAuditDataText(const Json &row, const char *key);
// Only an archived row the backend marked with the boolean true.
bool gameAuditRestorable(const Json &row);
// The row's identity for de-duplication; none when it has no id.
std::optional<QString> gameAuditRowKey(const Json &row);

struct GameAuditAttachments {
    QStringList photoPaths;
    QStringList audioPaths;
    bool empty() const { return photoPaths.isEmpty() && audioPaths.isEmpty(); }
};
// The row's attachments, or old_data's when the row has none; a value that is not a map shows
// nothing, and elements without a path are skipped.
GameAuditAttachments gameAuditAttachments(const Json &row);

struct GameAuditMerge {
    std::vector<Json> rows;
    bool hasMore = false;
};
// A refresh: the fresh rows first, then the rows shown that the fresh page does not hold again.
GameAuditMerge mergeGameAuditRefresh(const std::vector<Json> &shown, const std::vector<Json> &fresh, int pageSize);

} // namespace quorvel
