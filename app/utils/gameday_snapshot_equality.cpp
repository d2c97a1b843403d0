/*
 * Compares two lists of tasks through their JSON objects, with a shortcut for lists that share one
 * buffer.
 */
#include "utils/gameday_snapshot_equality.h"

namespace quorvel {

bool GameDaySnapshotEquality::todos(const QList<GameTodo> &a, const QList<GameTodo> &b) {
    if (&a == &b || a.constData() == b.constData()) {
        return a.size() == b.size();
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Json left = a[i].toJson();
        const Json right = b[i].toJson();
        // With equal sizes and unique keys, finding each left key on the right with an equal value
        // is enough, whatever order the top-level keys stand in.
        if (left.size() != right.size()) {
            return false;
        }
        for (auto it = left.begin(); it != left.end(); ++it) {
            const auto other = right.find(it.key());
            if (other == right.end() || *other != it.value()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace quorvel
