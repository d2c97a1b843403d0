// The migrated schema against the tables the mirror copies: a delete of a mirrored row must leave
// a tombstone that a delta reads, so each such table turns deletes into tombstones, and no
// procedure removes rows of a table that does not.
#include "backend_harness.h"

#include "services/mirror/organization_mirror_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

std::string joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) {
        text += "\n  " + item;
    }
    return text;
}

TEST(MirroredSchemaTest, MirroredTablesKeepTombstonesAndNoProcedureRemovesRowsForReal) {
    auto &b = BackendHarness::instance();
    std::vector<std::string> withoutTrigger, hardDeletes;
    for (const OrganizationMirrorTable &table : mirroredTables) {
        const std::string name = table.name().toStdString();
        const quorvel::test::SqlRows exists = b.sql("SELECT to_regclass($1)::text", {"public." + name});
        if (!exists.at(0).at(0)) {
            EXPECT_TRUE(table.optional) << name << " is mirrored but missing";
            continue;
        }
        const quorvel::test::SqlRows triggers =
            b.sql("SELECT count(*)::text FROM pg_trigger WHERE tgrelid = to_regclass($1) "
                  "AND tgfoid = 'quorvel.soft_delete_row'::regproc AND tgenabled <> 'D'",
                  {"public." + name});
        const bool soft = triggers.at(0).at(0) != std::optional<std::string>("0");
        if (soft) {
            continue;
        }
        withoutTrigger.push_back(name);
        // Procedures as they are now (a later migration may have replaced an earlier body).
        const quorvel::test::SqlRows procedures =
            b.sql("SELECT n.nspname || '.' || p.proname FROM pg_proc p "
                  "JOIN pg_namespace n ON n.oid = p.pronamespace "
                  "WHERE n.nspname IN ('public', 'quorvel') AND p.prosrc ~* $1 ORDER BY 1",
                  {"delete\\s+from\\s+(only\\s+)?(public\\.)?" + name + "\\M"});
        for (const auto &row : procedures) {
            hardDeletes.push_back(row.at(0).value_or("?") + " deletes from " + name);
        }
    }
    EXPECT_TRUE(withoutTrigger.empty()) << "mirrored tables whose deletes are not soft:" << joined(withoutTrigger);
    EXPECT_TRUE(hardDeletes.empty()) << "procedures that remove mirrored rows for real:" << joined(hardDeletes);
}

} // namespace
