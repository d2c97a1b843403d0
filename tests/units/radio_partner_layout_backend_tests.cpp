// The replacement of a layout's units and the unit icon folder, as the app and a hostile client
// of another club reach them through the gateway.

#include "backend_harness.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "seeded_club_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Sends requests to the gateway as members of two clubs and judges the outcome by the reply and,
// for most layout checks, by the rows left in the database. SetUp seeds the clubs, roles, members,
// units and one layout that already holds a unit. The tests write over HTTP through as() and
// replace(), while b runs SQL directly, past the members' rights, to prepare and read back rows.
// The icon test instead starts a gateway of its own over a temporary folder.
class RadioPartnerLayoutBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        club = seed.organization("FC Layout", "31");
        other = seed.organization("SV Fremd", "32");
        // manager and stranger hold the same permission in different clubs, while plain belongs to
        // the right club with another permission. A refusal of stranger therefore tests the club
        // boundary, and a refusal of plain tests the right itself.
        const std::string radio = seed.role(club, "Funk", {"settings_manage_radio"});
        const std::string steward = seed.role(club, "Ordner", {"gameday_protocol_view"});
        const std::string otherRadio = seed.role(other, "Funk", {"settings_manage_radio"});
        manager = seed.member(club, "31-1", {radio});
        plain = seed.member(club, "31-2", {steward});
        stranger = seed.member(other, "32-1", {otherRadio});
        for (const char *name : {"Ordnungsdienst", "Sanitäter", "Polizei"}) {
            // RETURNING id yields one row with one column, hence [0][0]. The loop fixes the
            // indexes the tests rely on: units[0] goes onto the layout below, units[1] and
            // units[2] stay free.
            units.push_back(b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, $2) RETURNING id",
                                  {club, std::string(name)})[0][0]
                                .value());
        }
        foreignUnit =
            b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'Fremd') RETURNING id", {other})[0][0]
                .value();
        layout = b.sql("INSERT INTO public.radio_partner_layouts (organization_id, name) VALUES ($1, 'Heim') "
                       "RETURNING id",
                       {club})[0][0]
                     .value();
        // The layout starts with units[0] in slot 0, so a refused replacement that had already
        // cleared the old rows shows up as a difference.
        b.sql("INSERT INTO public.radio_partner_layout_units (layout_id, unit_id, position) VALUES ($1, $2, 0)",
              {layout, units[0]});
    }

    // Builds a new client for each call, so one member's token never carries over to the next
    // caller. An empty url means the shared gateway; the icon test passes the address of its own.
    BackendHttp as(const SeededMember &member, const QString &url = {}) {
        BackendHttp http(url.isEmpty() ? b.url() : url, b.anonKey());
        http.setBearer(member.accessToken);
        return http;
    }

    // The whole arrangement travels as one list in a single call, which is why a bad entry can be
    // expected to leave nothing half written.
    HttpReply replace(const SeededMember &member, const std::string &layoutId, const BackendJson &entries) {
        return as(member).sendJson("POST", "/rest/v1/rpc/replace_radio_partner_layout_units",
                                   {{"p_layout_id", layoutId}, {"p_units", entries}});
    }

    // The layout's live rows as "unit@position", by position.
    std::vector<std::string> liveRows() {
        std::vector<std::string> rows;
        // Rows marked in sync_deleted_at are left out, so a replaced unit counts as gone even if
        // its row stays as a marker. Sorting by position makes the result independent of the order
        // in which entries were sent.
        for (const auto &row : b.sql("SELECT unit_id::text || '@' || position FROM public.radio_partner_layout_units "
                                     "WHERE layout_id = $1 AND sync_deleted_at IS NULL ORDER BY position",
                                     {layout})) {
            rows.push_back(row[0].value());
        }
        return rows;
    }

    std::string club, other, layout, foreignUnit;
    std::vector<std::string> units;
    SeededMember manager, plain, stranger;
};

TEST_F(RadioPartnerLayoutBackendTest, TheReplacementTakesTheClubsUnitsAtOnceAndAnswersTheirCount) {
    // The entries are sent with slot 8 before slot 0 and come back sorted, units[2] first.
    // units[0] from SetUp must be missing from the result: the call replaces the arrangement and
    // does not add to it.
    const HttpReply r =
        replace(manager, layout, {{{"unit_id", units[1]}, {"position", 8}}, {{"unit_id", units[2]}, {"position", 0}}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json()["unitCount"], 2);
    EXPECT_EQ(liveRows(), (std::vector<std::string>{units[2] + "@0", units[1] + "@8"}));

    // An empty list is valid input and clears the layout, answering a count of 0 instead of an
    // error.
    const HttpReply emptied = replace(manager, layout, BackendJson::array());
    ASSERT_EQ(emptied.status, 200) << emptied.body.toStdString();
    EXPECT_EQ(emptied.json()["unitCount"], 0);
    EXPECT_TRUE(liveRows().empty());
}

TEST_F(RadioPartnerLayoutBackendTest, AForeignUnitABadSlotOrAnotherClubLeavesTheLayoutAsItWas) {
    const std::vector<std::string> before = liveRows();
    struct Case {
        const char *what;
        // Points at a fixture member, which outlives the table, so the cases need no copies of the
        // tokens.
        const SeededMember *caller;
        BackendJson entries;
        std::string code;
    };
    // The codes are PostgreSQL's: 42501 for a missing privilege, 22023 for an invalid parameter
    // value. Four pages of eight slots end at 31, so 32 is the first position past them. The first
    // case puts a valid entry ahead of the foreign one, which would expose a write that stops
    // halfway. The stranger sends a unit of their own club, so what is foreign there is the
    // layout.
    const std::vector<Case> cases{
        {"another club's unit",
         &manager,
         {{{"unit_id", units[1]}, {"position", 1}}, {{"unit_id", foreignUnit}, {"position", 2}}},
         "42501"},
        {"the stadium slot", &manager, {{{"unit_id", units[1]}, {"position", 6}}}, "22023"},
        {"past four pages", &manager, {{{"unit_id", units[1]}, {"position", 32}}}, "22023"},
        {"a negative slot", &manager, {{{"unit_id", units[1]}, {"position", -1}}}, "22023"},
        {"one slot twice",
         &manager,
         {{{"unit_id", units[1]}, {"position", 3}}, {{"unit_id", units[2]}, {"position", 3}}},
         "22023"},
        {"without the radio right", &plain, {{{"unit_id", units[1]}, {"position", 1}}}, "42501"},
        {"a manager of another club", &stranger, {{{"unit_id", foreignUnit}, {"position", 1}}}, "42501"},
    };
    for (const Case &c : cases) {
        const HttpReply r = replace(*c.caller, layout, c.entries);
        EXPECT_NE(r.status, 200) << c.what << ": " << r.body.toStdString();
        // A reply without a code gives an empty string here and fails the comparison with its body
        // printed.
        EXPECT_EQ(r.json().value("code", std::string()), c.code) << c.what << ": " << r.body.toStdString();
        // Compared after each case, not once at the end, so a change is reported under the case
        // that caused it.
        EXPECT_EQ(liveRows(), before) << c.what;
    }
}

TEST_F(RadioPartnerLayoutBackendTest, LayoutsAreWrittenOnlyByTheClubsRadioManagersAndOnePerType) {
    // Writes to the table's own endpoint instead of the replacement call, so the rules must hold
    // there as well.
    const auto insert = [&](const SeededMember &caller, const std::string &org, const std::string &name) {
        return as(caller).sendJson("POST", "/rest/v1/radio_partner_layouts?select=id",
                                   {{"organization_id", org}, {"name", name}}, {{"Prefer", "return=representation"}});
    };
    EXPECT_EQ(insert(manager, club, "Auswärts").status, 201);
    EXPECT_NE(insert(plain, club, "Ordner").status, 201);
    EXPECT_NE(insert(stranger, club, "Fremd").status, 201);

    // A layout's units take only units of its club.
    const HttpReply foreign = as(manager).sendJson("POST", "/rest/v1/radio_partner_layout_units",
                                                   {{"layout_id", layout}, {"unit_id", foreignUnit}, {"position", 1}});
    // The manager has the right and owns the layout; the unit's club is the one thing wrong with
    // this row.
    EXPECT_NE(foreign.status, 201) << foreign.body.toStdString();

    // Marks a layout as the home one. The Prefer header asks for the changed row in the reply,
    // which goes with the 200 expected below.
    const auto mark = [&](const std::string &id) {
        return as(manager).sendJson("PATCH",
                                    "/rest/v1/radio_partner_layouts?select=id&id=eq." + QString::fromStdString(id),
                                    {{"layout_type", "home"}}, {{"Prefer", "return=representation"}});
    };
    EXPECT_EQ(mark(layout).status, 200);
    // The id is looked up by name because the reply to the insert was not kept. The query has no
    // club filter and takes the first row, so it relies on this name existing once.
    const std::string second =
        b.sql("SELECT id::text FROM public.radio_partner_layouts WHERE name = 'Auswärts'")[0][0].value();
    // Caller and value are the same as in the accepted call; the difference is that the club
    // already has a home layout.
    EXPECT_NE(mark(second).status, 200);
}

TEST_F(RadioPartnerLayoutBackendTest, UnitIconsAreReadByTheClubAndWrittenByItsRadioManagers) {
    // A gateway with a storage folder of its own.
    QTemporaryDir dir;
    // Built on the same backend b, so the seeded members' tokens serve here too. dir is declared
    // first and therefore destroyed last, which keeps the folder in place until the gateway is
    // gone.
    OwnGateway own(b, dir.filePath(QStringLiteral("storage")));
    // The club is part of the path, so stranger, uploading with club, aims at another club's
    // folder. The bytes are no real image; they only have to come back unchanged.
    const auto upload = [&](const SeededMember &caller, const std::string &org) {
        return as(caller, own.url())
            .send("POST", QString::fromStdString("/storage/v1/object/images/units_icons/" + org + "/unit_a.png"),
                  QByteArray("\x89PNG-icon"), {{"Content-Type", "image/png"}});
    };
    EXPECT_NE(upload(plain, club).status, 200);
    EXPECT_NE(upload(stranger, club).status, 200);
    const HttpReply stored = upload(manager, club);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    const QString path = QString::fromStdString("/storage/v1/object/images/units_icons/" + club + "/unit_a.png");
    // plain could not upload but may read. Comparing the body is enough, as an error reply would
    // not hold these bytes.
    EXPECT_EQ(as(plain, own.url()).send("GET", path).body, QByteArray("\x89PNG-icon"));
    EXPECT_NE(as(stranger, own.url()).send("GET", path).status, 200);
}

TEST_F(RadioPartnerLayoutBackendTest, AClubKeepsFiveLayoutsUnderNamesOfTheirOwnWhateverAClientSends) {
    const auto insert = [&](const SeededMember &caller, const std::string &org, const std::string &name) {
        return as(caller).sendJson("POST", "/rest/v1/radio_partner_layouts?select=id",
                                   {{"organization_id", org}, {"name", name}}, {{"Prefer", "return=representation"}});
    };
    const auto rename = [&](const std::string &id, const std::string &name) {
        return as(manager).sendJson("PATCH",
                                    "/rest/v1/radio_partner_layouts?select=id&id=eq." + QString::fromStdString(id),
                                    {{"name", name}}, {{"Prefer", "return=representation"}});
    };
    // Joins the error code and the hint as "code/hint", so one comparison checks both. A body that
    // is no object, or a field that is missing or no string, gives an empty part: an array yields
    // "/".
    const auto refusal = [](const HttpReply &r) {
        const BackendJson body = r.json();
        const auto text = [&body](const char *key) {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                                   : std::string();
        };
        return text("code") + "/" + text("hint");
    };
    // Returns the count as text, hence the comparisons with "5". Rows marked as deleted are not
    // counted.
    const auto liveCount = [&] {
        return b
            .sql("SELECT count(*) FROM public.radio_partner_layouts WHERE organization_id = $1 "
                 "AND sync_deleted_at IS NULL",
                 {club})[0][0]
            .value();
    };

    // Letter case does not make a name new, umlauts included; a blank does, as in the app.
    struct NameCase {
        const char *name;
        bool taken;
    };
    // The order matters: "äRZTE" is taken only because "Ärzte" was stored one case earlier, and
    // "HEIM" clashes with the layout from SetUp. Two of the four names are stored, so the club has
    // three layouts afterwards.
    for (const NameCase &c :
         std::vector<NameCase>{{"HEIM", true}, {"Ärzte", false}, {"äRZTE", true}, {"Heim ", false}}) {
        const HttpReply r = insert(manager, club, c.name);
        if (c.taken) {
            EXPECT_EQ(refusal(r), "23505/layout_name_taken") << c.name << ": " << r.body.toStdString();
        } else {
            EXPECT_EQ(r.status, 201) << c.name << ": " << r.body.toStdString();
        }
    }
    EXPECT_EQ(insert(stranger, other, "Heim").status, 201) << "another club has names of its own";
    // A manager of another club is refused for the right, not told that the name is taken.
    EXPECT_EQ(refusal(insert(stranger, club, "Heim")).substr(0, 6), "42501/");
    const std::string doctors =
        b.sql("SELECT id::text FROM public.radio_partner_layouts WHERE name = 'Ärzte'")[0][0].value();
    // Renaming obeys the same rule as inserting: "heim" meets the "Heim" from SetUp.
    EXPECT_EQ(refusal(rename(doctors, "heim")), "23505/layout_name_taken");
    EXPECT_EQ(rename(doctors, "ÄRZTE").status, 200) << "its own name in other letters";

    // Pokal and Derby raise the three layouts to five. These are assertions that stop the test,
    // since the limit below means nothing with fewer.
    ASSERT_EQ(insert(manager, club, "Pokal").status, 201);
    ASSERT_EQ(insert(manager, club, "Derby").status, 201);
    ASSERT_EQ(liveCount(), "5");
    // The name is new, so the refusal can come only from the number of layouts. 23514 is
    // PostgreSQL's code for a violated check.
    EXPECT_EQ(refusal(insert(manager, club, "Sechs")), "23514/layout_limit");
    EXPECT_EQ(liveCount(), "5");
    // Marking one of the five still works.
    EXPECT_EQ(as(manager)
                  .sendJson("PATCH",
                            "/rest/v1/radio_partner_layouts?select=id&id=eq." + QString::fromStdString(doctors),
                            {{"layout_type", "away"}}, {{"Prefer", "return=representation"}})
                  .status,
              200);
    // A deleted layout makes room, and its name is free again.
    const HttpReply removed =
        as(manager).send("DELETE", "/rest/v1/radio_partner_layouts?id=eq." + QString::fromStdString(doctors));
    // Any success status will do, with or without a body. A failed deletion stops the test,
    // because the next insert needs the freed place.
    ASSERT_LT(removed.status, 300) << removed.body.toStdString();
    // The deleted layout was last called "ÄRZTE", which would clash with this name if deleted rows
    // still counted. The total returns to five.
    EXPECT_EQ(insert(manager, club, "ärzte").status, 201);
    EXPECT_EQ(liveCount(), "5");
}

} // namespace
} // namespace quorvel::test
