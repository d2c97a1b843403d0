// A club table (one with the sync columns, so that the client copies it) touches several places,
// and the migrated catalogue shows whether it reached each: its row rules, the club mirror's list,
// the realtime publication. Only the allow-list below, each entry with its reason, may lack one.
// And the rules and procedures name only actions the rulebook holds: an action spelt wrong has no
// holders, so the rule would refuse everyone without a word.

#include "backend_harness.h"
#include "services/mirror/organization_mirror_tables.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// "table aspect" -> why the table does without it.
const std::map<std::string, std::string> &withoutReason() {
    static const std::string copiedOnly = "the mirror's passes copy it; nothing listens to it live";
    static const std::map<std::string, std::string> list{
        {"notes mirrored", "the conformance tests' own table, no table of the product"},
        {"notes published", "the conformance tests' own table, no table of the product"},
        {"notification_preferences mirrored",
         "the member's own push settings, read and written online by its member id"},
        {"notification_preferences published",
         "the member's own push settings, read and written online by its member id"},
        {"club_brand_publications published", copiedOnly},
        {"competitions published", copiedOnly},
        {"dashboard_dismissed_games published", copiedOnly},
        {"game_files published", copiedOnly},
        {"game_guest_access published", copiedOnly},
        {"game_invite_codes published", copiedOnly},
        {"game_log_audio published", copiedOnly},
        {"game_member_invitations published", copiedOnly},
        {"geo_stadium_maps published", copiedOnly},
        {"legal_document_versions published", copiedOnly},
        {"member_legal_document_acceptances published", copiedOnly},
        {"member_legal_document_consent_log published", copiedOnly},
        {"org_beta_features published", copiedOnly},
        {"organization_legal_consent_log published", copiedOnly},
        {"organization_legal_document_acceptances published", copiedOnly},
        {"permissions published", "the fixed catalogue of keys, changed only by a migration"},
        {"position_checkin_logs published", copiedOnly},
        {"radio_partner_layout_units published", copiedOnly},
        {"radio_roles published", copiedOnly},
    };
    return list;
}

std::set<std::string> columnSet(BackendHarness &b, const std::string &statement) {
    std::set<std::string> out;
    for (const auto &row : b.sql(statement)) {
        out.insert(row[0].value_or("null"));
    }
    return out;
}

TEST(ClubTableCatalogueTest, EveryClubTableHasItsRulesItsMirrorAndItsFeed) {
    BackendHarness &b = BackendHarness::instance();
    const std::set<std::string> clubTables = columnSet(b, R"(
        SELECT c.relname FROM pg_class c
        WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r'
          AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = 'sync_revision'))");
    // Row rules: row-level security on, and a rule that decides reads.
    const std::set<std::string> ruled = columnSet(b, R"(
        SELECT c.relname FROM pg_class c
        WHERE c.relnamespace = 'public'::regnamespace AND c.relrowsecurity
          AND EXISTS (SELECT 1 FROM pg_policy p WHERE p.polrelid = c.oid AND p.polcmd IN ('r', '*')))");
    const std::set<std::string> published = columnSet(
        b, "SELECT tablename FROM pg_publication_tables WHERE pubname = 'supabase_realtime' AND schemaname = 'public'");
    std::set<std::string> mirrored;
    for (const OrganizationMirrorTable &table : mirroredTables) {
        mirrored.insert(table.table);
    }
    ASSERT_GT(clubTables.size(), 40u) << "the probe finds the club tables";

    std::set<std::string> missing;
    for (const std::string &table : clubTables) {
        const std::pair<const std::set<std::string> &, const char *> aspects[] = {
            {ruled, "rules"}, {mirrored, "mirrored"}, {published, "published"}};
        for (const auto &[having, aspect] : aspects) {
            if (!having.count(table)) {
                missing.insert(table + " " + aspect);
            }
        }
    }
    for (const std::string &entry : missing) {
        EXPECT_TRUE(withoutReason().count(entry)) << entry << ": missing (see \"Adding a table\" in backend/README.md)";
    }
    for (const auto &[entry, reason] : withoutReason()) {
        EXPECT_TRUE(missing.count(entry)) << entry << " is allowed (" << reason << ") but no longer missing";
    }

    // The mirror's list names club tables only, by columns they have (a table the mirror copies
    // whole filters by none).
    for (const OrganizationMirrorTable &table : mirroredTables) {
        EXPECT_TRUE(clubTables.count(table.table)) << table.table << " is mirrored but has no sync columns";
        for (const char *columnName : {table.filterColumn, table.orderColumn}) {
            if (columnName == table.filterColumn && table.scope == OrganizationMirrorScope::global) {
                continue;
            }
            EXPECT_EQ(b.sql("SELECT 1 FROM information_schema.columns WHERE table_schema = 'public' "
                            "AND table_name = $1 AND column_name = $2",
                            {std::string(table.table), std::string(columnName)})
                          .size(),
                      1u)
                << table.table << "." << columnName;
        }
    }
}

TEST(ClubTableCatalogueTest, RulesAndProceduresNameOnlyTheRulebooksActions) {
    BackendHarness &b = BackendHarness::instance();
    // The rulebook's helpers take the action first (p_action); a literal there must be one of the
    // rulebook's rows. A literal followed by "||" is a prefix the call completes, not an action. The
    // activity log's writer names its own verbs so.
    const auto rows = b.sql(R"(
        WITH helpers AS (
          SELECT p.proname FROM pg_proc p
          WHERE p.pronamespace = 'quorvel'::regnamespace AND p.proargnames[1] = 'p_action'
            AND p.proname <> 'write_activity_entry'),
        texts (what, body) AS (
          SELECT 'function ' || p.oid::regprocedure::text, p.prosrc FROM pg_proc p
          WHERE p.pronamespace IN ('public'::regnamespace, 'quorvel'::regnamespace, 'storage'::regnamespace)
          UNION ALL
          SELECT 'rule ' || pol.polrelid::regclass::text || ' ' || pol.polname,
                 coalesce(pg_get_expr(pol.polqual, pol.polrelid), '') || ' ' ||
                 coalesce(pg_get_expr(pol.polwithcheck, pol.polrelid), '')
          FROM pg_policy pol),
        calls AS (
          SELECT t.what, m[1] AS helper, m[2] AS action
          FROM texts t, regexp_matches(t.body, 'quorvel\.([a-z_]+)\(\s*''([^'']*)''(?!\s*\|\|)', 'g') m)
        SELECT c.what || ' asks ' || c.helper || ' for ' || c.action, EXISTS (SELECT 1 FROM quorvel.actions a
                                                                              WHERE a.action = c.action)
        FROM calls c WHERE c.helper IN (SELECT proname FROM helpers)
        ORDER BY 1)");
    ASSERT_GT(rows.size(), 100u) << "the probe finds the rulebook's questions";
    for (const auto &row : rows) {
        EXPECT_EQ(row[1].value_or(""), "t") << *row[0] << ": the rulebook holds no such action";
    }
}

} // namespace
} // namespace quorvel::test
