#pragma once

// The demo club grown to 20,000 rows across its tables, for the benchmarks that read it through the
// local backend: the demo seed, then bulk rows in the tables a club fills most. The statistics are
// gathered afterwards, as autovacuum would have them on a database that has been running.

#include "mirror_backend_fixture.h"

#include <QString>

#include <string>

namespace quorvel::bench {

inline const QString kDemoOrg = QStringLiteral("d0000000-0000-4000-8000-000000000001");
inline const char *const kDemoStewardEmail = "steward@demo.quorvel.test";
inline const char *const kDemoStewardPassword = "demo-steward-2024";

// Runs the demo seed (tests/mirror's runner) and the bulk rows once per process.
inline void seedDemoClub(test::BackendHarness &b, const QString &seedPath) {
    static bool seeded = false;
    if (seeded) {
        return;
    }
    seeded = true;
    test::runSqlScript(b, seedPath);
    const std::string org = kDemoOrg.toStdString();
    const std::string game = "d0000000-0000-4000-8000-000000000701";
    b.sql("INSERT INTO public.game_logs (game_id, message) SELECT $1, 'Eintrag ' || n FROM generate_series(1, 10000) n",
          {game});
    b.sql("INSERT INTO public.units (organization_id, name, icon) SELECT $1, 'Einheit ' || n, 'security' "
          "FROM generate_series(1, 2000) n",
          {org});
    b.sql("INSERT INTO public.game_todos (game_id, text) SELECT $1, 'Aufgabe ' || n FROM generate_series(1, 3000) n",
          {game});
    b.sql("INSERT INTO public.stadium_locations (organization_id, name) SELECT $1, 'Position ' || n "
          "FROM generate_series(1, 3000) n",
          {org});
    b.sql("INSERT INTO public.member_notifications (organization_id, member_id, title) "
          "SELECT $1, 'd0000000-0000-4000-8000-000000000102', 'Hinweis ' || n FROM generate_series(1, 2000) n",
          {org});
    b.sql("ANALYZE");
}

} // namespace quorvel::bench
