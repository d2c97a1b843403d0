/*
 * Builds the JSON rows that the test server answers with, and decides which requests lose their
 * connection in the retry tests. The default ids fit together, so a default log row belongs to the
 * default game row. Each call returns a new object, which a test may extend before it queues it,
 * as the two-leg tests do with a leg number.
 */
#pragma once

#include "gateway_fixture.h"

#include "utils/json_utils.h"

#include <QString>

namespace quorvel::test {

// Smallest complete backend rows of the records these tests read back.
inline Json gameRow(const char *id = "g1", int home = 0, int guest = 0) {
    return Json{{"id", id},
                {"organization_id", "org-1"},
                {"season_id", "s1"},
                {"home_team", "Home"},
                {"guest_team", "Guest"},
                {"created_at", "2026-05-01T10:00:00Z"},
                {"status", "scheduled"},
                {"home_score", home},
                {"guest_score", guest}};
}

inline Json logRow(const char *id = "l1", const char *gameId = "g1") {
    return Json{{"id", id},
                {"game_id", gameId},
                {"event_type", "game_event"},
                {"message", "Anpfiff"},
                {"created_at", "2026-05-01T15:30:00Z"},
                {"occurred_at", "2026-05-01T15:30:00Z"}};
}

inline Json todoRow(const char *id, const char *text, bool done, const char *gameId = "g1") {
    return Json{
        {"id", id}, {"game_id", gameId}, {"text", text}, {"done", done}, {"created_at", "2026-05-01T10:00:00Z"}};
}

inline Json unitRow(const char *id, const char *name) {
    return Json{{"id", id},
                {"organization_id", "org-1"},
                {"name", name},
                {"icon", "shield"},
                {"created_at", "2026-05-01T10:00:00Z"}};
}

// The unit is nested under "units" with the same id as unit_id, so both agree. Without a position
// the key is still present, holding null.
inline Json gameUnitRow(const char *id, const char *unitId, const char *name, Json position = nullptr,
                        const char *createdAt = "2026-05-01T10:00:00Z") {
    return Json{{"id", id},
                {"game_id", "g1"},
                {"unit_id", unitId},
                {"responsible", nullptr},
                {"phone_number", nullptr},
                {"created_at", createdAt},
                {"position", position},
                {"units", unitRow(unitId, name)}};
}

// Both timestamps take the same value, so the row reads as a message that has not been edited.
inline Json chatRow(const char *id, const char *memberId, const char *createdAt = "2026-05-01T15:00:00Z",
                    const char *gameId = "g1") {
    return Json{{"id", id},           {"game_id", gameId},       {"member_id", memberId},  {"member_name", "Ann"},
                {"message", "Hallo"}, {"created_at", createdAt}, {"updated_at", createdAt}};
}

// Drops the connection of every request except the transport retry's, which carries its own
// client info.
inline CannedResponse closeUnlessReconnect(const RecordedRequest &r, const CannedResponse &answer) {
    // A first attempt gets close() and fails in transport; the retry gets the answer. A call that
    // is not retried under this header therefore never sees the answer.
    return r.header("x-client-info") == "quorvel-offline-sync-reconnect" ? answer : CannedResponse::close();
}

} // namespace quorvel::test
