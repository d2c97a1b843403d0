#pragma once

// The demo club grown to 20,000 rows (or another size) across its tables, for the benchmarks that read it through the
// local backend: the demo seed, then bulk rows in the tables a club fills most. The statistics are
// gathered afterwards, as autovacuum would have them on a database that has been running.

#include "domain_seed.h"
#include "mirror_backend_fixture.h"

#include <QString>

#include <stdexcept>
#include <string>

namespace quorvel::bench {

using test::kDemoOrg;
inline const char *const kDemoStewardEmail = "steward@demo.quorvel.test";
inline const char *const kDemoStewardPassword = "demo-steward-2024";

// Runs the demo seed (tests/mirror's runner) once per process, then grows the bulk rows to
// `rows` (20,000 by default) in the shares the default has. Sizes only grow within a process:
// register or run the smaller ones first.
inline void seedDemoClub(test::BackendHarness &b, const QString &seedPath, int rows = 20000) {
    static int seeded = -1;
    if (seeded < 0) {
        test::runSeedFile(b, seedPath);
        seeded = 0;
    }
    if (rows < seeded)
        throw std::runtime_error("the demo club already holds more bulk rows than asked");
    if (rows == seeded)
        return;
    const std::string org = kDemoOrg.toStdString();
    const std::string game = test::kDemoGame1.toStdString();
    struct Bulk {
        const char *insert; // $1 the club or game, $2 and $3 the first and last number
        const std::string *owner;
        int perTwenty; // rows per 20 bulk rows
    };
    const Bulk bulks[] = {
        {"INSERT INTO public.game_logs (game_id, message) SELECT $1, 'Eintrag ' || n "
         "FROM generate_series($2::int, $3::int) n",
         &game, 10},
        {"INSERT INTO public.units (organization_id, name, icon) SELECT $1, 'Einheit ' || n, 'security' "
         "FROM generate_series($2::int, $3::int) n",
         &org, 2},
        {"INSERT INTO public.game_todos (game_id, text) SELECT $1, 'Aufgabe ' || n "
         "FROM generate_series($2::int, $3::int) n",
         &game, 3},
        {"INSERT INTO public.stadium_locations (organization_id, name) SELECT $1, 'Position ' || n "
         "FROM generate_series($2::int, $3::int) n",
         &org, 3},
        {"INSERT INTO public.member_notifications (organization_id, member_id, title) "
         "SELECT $1, 'd0000000-0000-4000-8000-000000000102', 'Hinweis ' || n FROM generate_series($2::int, $3::int) n",
         &org, 2},
    };
    for (const auto &bulk : bulks) {
        const int from = seeded / 20 * bulk.perTwenty + 1;
        const int to = rows / 20 * bulk.perTwenty;
        if (to >= from)
            b.sql(bulk.insert, {*bulk.owner, std::to_string(from), std::to_string(to)});
    }
    seeded = rows;
    b.sql("ANALYZE");
}

// Every row of the club an hour older, as on a club whose data last changed before its previous
// sync: a delta reads again the minute below its watermark, so rows seeded moments before would
// all be read again. With every trigger held off (the stamps, the change feed and the audit), and
// the tables vacuumed so the old versions are gone from the indexes the watermarks read.
inline void backdateDemoClub(test::BackendHarness &b) {
    const auto tables = b.sql("SELECT DISTINCT tgrelid::regclass::text FROM pg_trigger WHERE tgname = 'sync_touch'");
    b.sql("SET session_replication_role = replica");
    for (const auto &row : tables)
        b.sql("UPDATE " + *row[0] + " SET sync_updated_at = sync_updated_at - interval '1 hour'");
    b.sql("RESET session_replication_role");
    for (const auto &row : tables)
        b.sql("VACUUM ANALYZE " + *row[0]);
}

} // namespace quorvel::bench
