#pragma once

#include "services/media/game_audit_reads.h"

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
QString gameAuditTitle(const GameAuditEntry &entry);
// new_data's message when new_data is a map, else old_data's when that is a map; empty: none.
std::optional<QString> gameAuditMessage(const GameAuditEntry &entry);
// "yyyy-MM-dd HH:mm" of created_at in local time, then the message, joined by " · ".
QString gameAuditSubtitle(const GameAuditEntry &entry);
// The data before or after, indented by two blanks; "null" when absent.
QString gameAuditDataText(const Json &data);
// Only an archived row the backend marked with the boolean true.
bool gameAuditRestorable(const GameAuditEntry &entry);

struct GameAuditMerge {
    std::vector<GameAuditEntry> rows;
    bool hasMore = false;
};
// A refresh: the fresh rows first, then the rows shown that the fresh page does not hold again.
GameAuditMerge mergeGameAuditRefresh(const std::vector<GameAuditEntry> &shown, const std::vector<GameAuditEntry> &fresh,
                                     int pageSize);

} // namespace quorvel
