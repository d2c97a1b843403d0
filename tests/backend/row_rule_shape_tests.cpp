// The shape of the row rules, read from the migrated catalogue: a write rule must not also decide
// reads (PostgreSQL applies FOR ALL to SELECT, once per row), and a read rule must not call a
// per-row helper where the caller's clubs, games or member rows exist as a set. And the write
// rules, now apart from the reads, still let only those with the right write, and hand the writer
// back what it wrote.

#include "backend_fixture.h"
#include "domain_seed.h"

#include <algorithm>
#include <map>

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
    // Helpers taking a column of the row (or the object's name), each with a set form:
    // my_organization_ids(), my_game_ids(), my_member_ids(), my_readable_game_ids(),
    // my_game_ids_with_any(). A rule's direct calls are its dependencies in the catalogue. The
    // tables of rows and the objects of storage, whose folder listings read many at once.
    const auto perRow = column(R"(
        SELECT DISTINCT p.polrelid::regclass || '.' || p.polname || ' calls ' || f.proname
        FROM pg_policy p
        JOIN pg_class c ON c.oid = p.polrelid
        JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND d.objid = p.oid AND d.refclassid = 'pg_proc'::regclass
        JOIN pg_proc f ON f.oid = d.refobjid
        WHERE p.polcmd IN ('r', '*') AND c.relnamespace IN ('public'::regnamespace, 'storage'::regnamespace)
          AND f.pronamespace IN ('quorvel'::regnamespace, 'storage'::regnamespace)
          AND f.proname IN ('is_org_member', 'can_read_game', 'has_permission', 'has_any_permission',
                            'has_game_permission', 'current_member_id', 'can_edit_game_map', 'is_own_member',
                            'can_read_audio', 'can_write_audio', 'is_own_avatar')
        ORDER BY 1)");
    EXPECT_TRUE(perRow.empty()) << ::testing::PrintToString(perRow);

    // The probe itself sees a per-row call: the write rules still make theirs.
    EXPECT_FALSE(column(R"(
        SELECT p.polname FROM pg_policy p
        JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND d.objid = p.oid AND d.refclassid = 'pg_proc'::regclass
        WHERE p.polrelid = 'public.game_stadium_maps'::regclass AND p.polcmd = 'a'
          AND d.refobjid = 'quorvel.can_edit_game_map(uuid)'::regprocedure)")
                     .empty());
}

// The object read rules over sets let through exactly the objects the helpers did. The former
// rules, as they were written, are the reference: evaluated past row security with the caller's
// claims, against what row security now leaves the caller. Names cover every bucket's folder
// shapes, stray names, a removed game, a scoped member and a removed member row.
TEST_F(RowRuleShapeTest, StorageReadRulesLetThroughWhatTheHelpersDid) {
    DomainSeed seed(b);
    seed.reset();
    const auto a = seed.organization("FC Objects", "12");
    const auto other = seed.organization("SV Objects", "34");
    const auto season = seed.season(a, "2026/27");
    const auto game = seed.game(a, season), scoped = seed.game(a, season), removed = seed.game(a, season);
    const auto foreign = seed.game(other, seed.season(other, "2026/27"));
    seed.removeGame(removed);

    const auto viewer = seed.role(a, "Viewer", {"gameday_protocol_view"});
    const auto scribe = seed.role(a, "Scribe", {"gameday_protocol_edit"});
    const auto keeper = seed.role(other, "Keeper", {"game_manage_protocol"});
    struct Caller {
        const char *who;
        std::string userId; // empty: anon
    };
    const auto scopedViewer = seed.member(a, "12-4", {viewer});
    seed.scopeToGames(scopedViewer.memberId, {scoped});
    const auto gone = seed.member(a, "12-6", {viewer});
    seed.removeMember(gone.memberId);
    const Caller callers[] = {
        {"viewer", seed.member(a, "12-2", {viewer}).userId},
        {"scribe", seed.member(a, "12-3", {scribe}).userId},
        {"viewer scoped to one game", scopedViewer.userId},
        {"member without rights", seed.member(a, "12-5").userId},
        {"removed member", gone.userId},
        {"keeper of the other club", seed.member(other, "34-2", {keeper}).userId},
        {"account without a member row",
         b.sql("INSERT INTO auth.users (email) VALUES ('nobody@club.test') RETURNING id")[0][0].value()},
        {"anon", ""},
    };

    b.sql("DELETE FROM storage.objects");
    const std::vector<std::pair<std::string, std::string>> objects = {
        {"images", "org_icons/" + a + "/logo.png"},
        {"images", "org_icons/12/logo.png"},
        {"images", "org_icons/" + other + "/logo.png"},
        {"images", "org_icons/" + a + "/deeper/logo.png"},
        {"images", "stadium_maps/" + a + "/map.jpg"},
        {"images", "stadium_maps/" + a + "/away_games/" + foreign + "/map.jpg"},
        {"images", "stadium_maps/not-a-uuid/map.jpg"},
        {"images", "elsewhere/" + a + "/x.png"},
        {"instructions_pdf", a + "/" + a + "_1.pdf"},
        {"instructions_pdf", a + "/away_games/" + game + "/x.pdf"},
        {"instructions_pdf", other + "/x.pdf"},
        {"instructions_pdf", "junk/x.pdf"},
        {"audio", "game_logs/" + game + "/e_1.m4a"},
        {"audio", "game_logs/" + game + "/deeper/e_1.m4a"},
        {"audio", "game_logs/" + scoped + "/deeper/e_1.m4a"},
        {"audio", "game_logs/" + removed + "/e_1.m4a"},
        {"audio", "game_logs/" + removed + "/deeper/e_1.m4a"},
        {"audio", "game_logs/" + foreign + "/e_1.m4a"},
        {"audio", "game_logs/" + foreign + "/deeper/e_1.m4a"},
        {"audio", "game_logs/junk/e_1.m4a"},
        {"audio", "elsewhere/" + game + "/e_1.m4a"},
        {"member-avatars", a + "/x/avatar.png"},
        {"member-avatars", other + "/x/avatar.png"},
        {"member-avatars", "junk/avatar.png"},
        {"game_files", game + "/file.pdf"},
        {"game_files", game + "/deeper/file.pdf"},
        {"game_files", removed + "/file.pdf"},
        {"game_files", foreign + "/file.pdf"},
        {"legal_documents", "terms/de/v1/a.pdf"},
    };
    for (const auto &[bucket, name] : objects)
        b.sql("INSERT INTO storage.objects (bucket_id, name) VALUES ($1, $2)", {bucket, name});

    // The former read rules; those given to the signed-in only count for them ($1).
    const std::string before = R"(
        SELECT (bucket_id || ':' || name) COLLATE "C" FROM storage.objects WHERE
          ($1 AND bucket_id = 'images' AND (storage.foldername(name))[1] IN ('org_icons', 'stadium_maps')
               AND coalesce(quorvel.is_org_member(storage.try_uuid((storage.foldername(name))[2])), false))
          OR ($1 AND bucket_id = 'instructions_pdf'
                 AND coalesce(quorvel.is_org_member(storage.try_uuid((storage.foldername(name))[1])), false))
          OR ($1 AND bucket_id = 'audio' AND storage.can_read_audio(name))
          OR ($1 AND bucket_id = 'member-avatars'
                 AND coalesce(quorvel.is_org_member(storage.try_uuid((storage.foldername(name))[1])), false))
          OR (bucket_id = 'audio' AND quorvel.can_read_game(quorvel.audio_object_game(name)))
          OR (bucket_id = 'images' AND quorvel.is_org_member(quorvel.org_icon_organization(name)))
          OR (bucket_id = 'images' AND quorvel.stadium_object_club(name) IS NOT NULL
              AND quorvel.is_org_member(quorvel.stadium_object_club(name)))
          OR (bucket_id = 'instructions_pdf' AND quorvel.is_org_member(quorvel.try_uuid((storage.foldername(name))[1])))
          OR (bucket_id = 'game_files' AND quorvel.can_read_game(quorvel.game_file_object_game(name)))
          OR bucket_id = 'legal_documents'
        ORDER BY 1)";
    std::map<std::string, std::vector<std::string>> seen;
    for (const auto &c : callers) {
        const bool signedIn = !c.userId.empty();
        const std::string claims =
            signedIn ? R"({"role": "authenticated", "sub": ")" + c.userId + R"("})" : R"({"role": "anon"})";
        b.sql("BEGIN");
        b.sql("SELECT set_config('request.jwt.claims', $1, true)", {claims});
        std::vector<std::string> expected;
        for (const auto &row : b.sql(before, {signedIn ? "true" : "false"}))
            expected.push_back(row[0].value());
        // Since then photos and recordings go only to those who read the protocol, in the games of
        // their scope.
        const auto ofAGame = [](const std::string &o) {
            return o.rfind("audio:", 0) == 0 || o.rfind("game_files:", 0) == 0;
        };
        if (c.who == std::string("member without rights"))
            std::erase_if(expected, ofAGame);
        if (c.who == std::string("viewer scoped to one game"))
            std::erase_if(expected,
                          [&](const std::string &o) { return ofAGame(o) && o.find(scoped) == std::string::npos; });
        b.sql(signedIn ? "SET LOCAL ROLE authenticated" : "SET LOCAL ROLE anon");
        seen[c.who] = column("SELECT (bucket_id || ':' || name) COLLATE \"C\" FROM storage.objects ORDER BY 1");
        b.sql("ROLLBACK");
        EXPECT_EQ(seen[c.who], expected) << c.who;
    }
    // The fixture tells the callers apart: rights, scope and membership each change what is read.
    const auto has = [&](const char *who, const std::string &object) {
        const auto &v = seen[who];
        return std::find(v.begin(), v.end(), object) != v.end();
    };
    const std::string deepClip = "audio:game_logs/" + game + "/deeper/e_1.m4a";
    EXPECT_TRUE(has("viewer", deepClip));
    EXPECT_TRUE(has("scribe", deepClip));
    EXPECT_FALSE(has("viewer scoped to one game", deepClip));
    EXPECT_TRUE(has("viewer scoped to one game", "audio:game_logs/" + scoped + "/deeper/e_1.m4a"));
    EXPECT_FALSE(has("member without rights", deepClip));
    EXPECT_TRUE(has("member without rights", "images:org_icons/12/logo.png"));
    EXPECT_FALSE(has("removed member", "images:org_icons/12/logo.png"));
    EXPECT_TRUE(has("keeper of the other club", "audio:game_logs/" + foreign + "/deeper/e_1.m4a"));
    EXPECT_EQ(seen["anon"], std::vector<std::string>{"legal_documents:terms/de/v1/a.pdf"});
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
