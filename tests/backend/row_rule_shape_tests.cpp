// The shape of the row rules, read from the migrated catalogue: a write rule must not also decide
// reads (PostgreSQL applies FOR ALL to SELECT, once per row), and a read rule must not call a
// per-row helper where the caller's clubs, games or member rows exist as a set. And the write
// rules, now apart from the reads, still let only those with the right write, and hand the writer
// back what it wrote.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

class RowRuleShapeTest : public BackendTest {
protected:
    std::vector<std::string> column(const std::string &statement) {
        std::vector<std::string> out;
        for (const auto &row : b.sql(statement))
            out.push_back(row[0].value_or("null"));
        return out;
    }
};

TEST_F(RowRuleShapeTest, NoTableThatMembersReadHasAWriteRuleForAllCommands) {
    // Member-readable: a permissive rule that applies to SELECT for every role, anon or the
    // signed-in.
    const auto forAll = column(R"(
        SELECT p.polrelid::regclass || '.' || p.polname FROM pg_policy p
        WHERE p.polcmd = '*'
          AND EXISTS (SELECT 1 FROM pg_policy r
                      WHERE r.polrelid = p.polrelid AND r.polcmd IN ('r', '*') AND r.polpermissive
                        AND (r.polroles && ARRAY[0::oid, 'anon'::regrole::oid, 'authenticated'::regrole::oid]))
        ORDER BY 1)");
    EXPECT_TRUE(forAll.empty()) << ::testing::PrintToString(forAll);

    // The split left every former write rule in place for all three writing commands.
    for (const char *table : {"units", "stadium_locations", "roles", "competitions", "game_seasons",
                              "radio_partner_layouts", "stadium_maps", "member_roles", "role_permissions"}) {
        EXPECT_EQ(column("SELECT string_agg(cmd, ',' ORDER BY cmd) FROM pg_policies WHERE schemaname = 'public' "
                         "AND tablename = '" +
                         std::string(table) + "' AND cmd <> 'SELECT'"),
                  std::vector<std::string>{"DELETE,INSERT,UPDATE"})
            << table;
    }
}

TEST_F(RowRuleShapeTest, ReadRulesUseTheCallersSetsNotAPerRowHelper) {
    // Helpers taking a column of the row, each with a set form: my_organization_ids(),
    // my_game_ids(), my_member_ids(). A rule's direct calls are its dependencies in the catalogue.
    // The tables of rows (storage decides per object by its path).
    const auto perRow = column(R"(
        SELECT DISTINCT p.polrelid::regclass || '.' || p.polname || ' calls ' || f.proname
        FROM pg_policy p
        JOIN pg_class c ON c.oid = p.polrelid
        JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND d.objid = p.oid AND d.refclassid = 'pg_proc'::regclass
        JOIN pg_proc f ON f.oid = d.refobjid
        WHERE p.polcmd IN ('r', '*') AND c.relnamespace = 'public'::regnamespace
          AND f.pronamespace = 'quorvel'::regnamespace
          AND f.proname IN ('is_org_member', 'can_read_game', 'has_permission', 'has_any_permission',
                            'has_game_permission', 'current_member_id', 'can_edit_game_map', 'is_own_member')
        ORDER BY 1)");
    EXPECT_TRUE(perRow.empty()) << ::testing::PrintToString(perRow);

    // The probe itself sees a per-row call: the write rules still make theirs.
    EXPECT_FALSE(column(R"(
        SELECT p.polname FROM pg_policy p
        JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND d.objid = p.oid AND d.refclassid = 'pg_proc'::regclass
        WHERE p.polrelid = 'public.units'::regclass AND p.polcmd = 'a'
          AND d.refobjid = 'quorvel.has_permission(uuid, text)'::regprocedure)")
                     .empty());
}

class SplitWriteRulesTest : public RowRuleShapeTest {
protected:
    void SetUp() override {
        RowRuleShapeTest::SetUp();
        seed.reset();
        org = seed.organization("FC Split", "56");
        other = seed.organization("SV Elsewhere", "78");
        radio = seed.member(org, "56-2", {seed.role(org, "Radio", {"settings_manage_radio"})});
        steward = seed.member(org, "56-3", {seed.role(org, "Steward", {"gameday_protocol_view"})});
        outsider = seed.member(other, "78-2", {seed.role(other, "Radio", {"settings_manage_radio"})});
        unit = b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'North') RETURNING id", {org})[0][0]
                   .value();
    }

    BackendHttp as(const SeededMember &m) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(m.accessToken);
        return c;
    }

    std::string unitName() {
        return b.sql("SELECT name FROM public.units WHERE id = $1", {unit})[0][0].value_or("gone");
    }

    DomainSeed seed{b};
    std::string org, other, unit;
    SeededMember radio, steward, outsider;
};

TEST_F(SplitWriteRulesTest, OnlyHoldersOfTheRightWriteAndTheWriterGetsItsRowBack) {
    const auto path = QString("/rest/v1/units");
    const auto byId = path + "?id=eq." + QString::fromStdString(unit);

    // Inserting into one's own club answers with the row (RETURNING passes the read rule alone).
    auto mine = as(radio).sendJson("POST", path, {{"organization_id", org}, {"name", "South"}}, kRepresentation);
    EXPECT_EQ(mine.status, 201) << mine.body.toStdString();
    EXPECT_EQ(names(mine), std::vector<std::string>{"South"});

    struct Refused {
        const char *who;
        SeededMember member;
        std::string organization;
    };
    for (const auto &c : {Refused{"member without the right", steward, org},
                          Refused{"holder of the right in another club", outsider, org},
                          Refused{"holder writing into another club", radio, other}}) {
        auto r = as(c.member).sendJson("POST", path, {{"organization_id", c.organization}, {"name", "Sneaked"}});
        EXPECT_EQ(r.json()["code"], "42501") << c.who << ": " << r.body.toStdString();
    }
    EXPECT_EQ(column("SELECT count(*) FROM public.units WHERE name = 'Sneaked'"), std::vector<std::string>{"0"});

    // Changes and deletes of those without the right reach no row; the steward still reads it.
    for (const auto &m : {steward, outsider}) {
        EXPECT_EQ(as(m).sendJson("PATCH", byId, {{"name", "Renamed"}}, kRepresentation).json().size(), 0u);
        EXPECT_EQ(as(m).send("DELETE", byId).status / 100, 2);
    }
    EXPECT_EQ(unitName(), "North");
    EXPECT_EQ(names(as(steward).send("GET", byId + "&select=name")), std::vector<std::string>{"North"});
    EXPECT_TRUE(as(outsider).send("GET", byId + "&select=name").json().empty());

    // Moving a row into another club fails the write check, as it did.
    auto moved = as(radio).sendJson("PATCH", byId, {{"organization_id", other}});
    EXPECT_EQ(moved.json()["code"], "42501") << moved.body.toStdString();

    auto renamed = as(radio).sendJson("PATCH", byId, {{"name", "Renamed"}}, kRepresentation);
    EXPECT_EQ(names(renamed), std::vector<std::string>{"Renamed"});
    EXPECT_EQ(as(radio).send("DELETE", byId).status / 100, 2);
    EXPECT_EQ(column("SELECT count(*) FROM public.units WHERE id = '" + unit + "' AND sync_deleted_at IS NULL"),
              std::vector<std::string>{"0"});
}

TEST_F(SplitWriteRulesTest, OwnNotificationSettingsAndConsentsStayTheCallersOwn) {
    b.sql("INSERT INTO public.notification_preferences (member_id) VALUES ($1), ($2)",
          {steward.memberId, radio.memberId});
    auto own = as(steward).send("GET", "/rest/v1/notification_preferences?select=member_id");
    EXPECT_EQ(names(own, "member_id"), std::vector<std::string>{steward.memberId});
    EXPECT_TRUE(anon.send("GET", "/rest/v1/notification_preferences?select=member_id").json().empty());

    auto foreign =
        as(steward).sendJson("POST", "/rest/v1/notification_preferences", {{"member_id", outsider.memberId}});
    EXPECT_EQ(foreign.json()["code"], "42501") << foreign.body.toStdString();
}

} // namespace
} // namespace quorvel::test
