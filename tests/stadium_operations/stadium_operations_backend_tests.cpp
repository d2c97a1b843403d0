/*
 * Runs the position, map, catalogue, system and legal document services against a real backend, so
 * that access rules, database procedures and client code are tested together. The base fixture
 * empties tables, seeds a club with an administrator, a steward and a game, and builds a client
 * and a gateway; two derived fixtures add to that. Rights come from the client's session, so
 * signing in precedes the service calls. Tests then run the services through runTask and check the
 * rows with direct SQL. Object storage and the services' clock are in-memory doubles, while the
 * database keeps its own time.
 */
#include "stadium_doubles.h"

#include "backend_harness.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString kOrg = QStringLiteral("a1000000-0000-4000-8000-000000000001");
const QString kOtherOrg = QStringLiteral("a1000000-0000-4000-8000-000000000002");
const QString kGame = QStringLiteral("a1000000-0000-4000-8000-000000000701");
const QString kAdminMember = QStringLiteral("a1000000-0000-4000-8000-000000000101");
const QString kStewardMember = QStringLiteral("a1000000-0000-4000-8000-000000000102");

std::string s(const QString &text) {
    return text.toStdString();
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A club with an administrator and a steward (game-day stadium editor only), each with a sign-in,
// and a gateway over the suite's real backend.
class StadiumBackend : public ::testing::Test {
protected:
    StadiumBackend() : b(BackendHarness::instance()), anon(b.url(), b.anonKey()) {}

    void SetUp() override {
        // The harness and its database are shared by all tests, so rows left by an earlier one go
        // first. The same two e-mail addresses are signed up again below, which needs auth.users
        // to be empty.
        b.emptyTables("public.organizations, auth.users, public.app_releases, public.legal_document_versions, "
                      "quorvel.applied_mutations");
        b.sql("INSERT INTO public.organizations (id, organization_id, name) VALUES ($1, '4711', 'FC Test'), "
              "($2, '4712', 'SV Other')",
              {s(kOrg), s(kOtherOrg)});
        // The sign-ins are created before the members because each member row stores the id of its
        // user. Through that link the backend finds the member, and with it the roles, behind a
        // session.
        const std::string admin = signUp("admin@club.test");
        const std::string steward = signUp("steward@club.test");
        b.sql("INSERT INTO public.members (id, organization_id, member_number, first_name, last_name, auth_user_id) "
              "VALUES ($1, $3, '4711-1', 'Ada', 'Admin', $4), ($2, $3, '4711-2', 'Stu', 'Steward', $5)",
              {s(kAdminMember), s(kStewardMember), s(kOrg), admin, steward});
        b.sql("INSERT INTO public.roles (id, organization_id, name) VALUES "
              "('a1000000-0000-4000-8000-000000000201', $1, 'Admin'), "
              "('a1000000-0000-4000-8000-000000000202', $1, 'Ordner')",
              {s(kOrg)});
        // The permissions are looked up by key because their ids are not fixed here. The steward
        // gets only the default and the game-day stadium editor permission, which is what the
        // refusal tests below depend on.
        b.sql("INSERT INTO public.role_permissions (role_id, permission_id) "
              "SELECT 'a1000000-0000-4000-8000-000000000201'::uuid, id FROM public.permissions WHERE key = 'admin' "
              "UNION ALL SELECT 'a1000000-0000-4000-8000-000000000202'::uuid, id FROM public.permissions "
              "WHERE key IN ('default', 'gameday_stadium_editor')");
        b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES "
              "($1, 'a1000000-0000-4000-8000-000000000201'), ($2, 'a1000000-0000-4000-8000-000000000202')",
              {s(kAdminMember), s(kStewardMember)});
        b.sql(
            "INSERT INTO public.games (id, organization_id, home_team, guest_team) VALUES ($1, $2, 'FC Test', 'SV B')",
            {s(kGame), s(kOrg)});

        supabase::ClientOptions options;
        options.url = QUrl(b.url());
        options.anonKey = QString::fromLatin1(b.anonKey());
        // A session lasts only as long as one test, so the client has no need to renew its tokens
        // in the background.
        options.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseClient>(options);
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        // The recording queue lets a test prove that a refused write was not put aside for later.
        deps.offlineQueue = queue;
        gateway = std::make_unique<SupabaseService>(deps);
    }

    std::string signUp(const std::string &email) {
        auto reply = anon.sendJson("POST", "/auth/v1/signup", {{"email", email}, {"password", "secret-pass-1"}});
        // The function returns a value, and GoogleTest's fatal ASSERT macros work only in
        // functions returning void, so a failed sign-up is reported with EXPECT and its body.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json()["user"]["id"].get<std::string>();
    }

    void signIn(const QString &email) {
        runTask(client->auth().signInWithPassword({email, {}, QStringLiteral("secret-pass-1")}));
    }

    // Returns the first column of the first row. No row at all and an SQL NULL both come back as
    // "<null>", so a test that needs to tell them apart must check more.
    std::string one(const std::string &statement, const std::vector<std::optional<std::string>> &params = {}) {
        const auto rows = b.sql(statement, params);
        return rows.empty() || !rows[0][0] ? std::string("<null>") : *rows[0][0];
    }

    // The club's position "Nordtor" (its id), not on a map yet.
    std::string addNordtor() {
        const std::string position = "a1000000-0000-4000-8000-000000000601";
        b.sql("INSERT INTO public.stadium_locations (id, organization_id, name) VALUES ($1, $2, 'Nordtor')",
              {position, s(kOrg)});
        return position;
    }

    // A new mutation that places position at (x, y) on the club's home map.
    static SupabaseStadiumMapService::CoordinateMutation placeOnHomeMap(const std::string &position, double x,
                                                                        double y) {
        // The home map is addressed by the club's own id. Every call draws new mutation and entity
        // ids, so a test that wants to repeat or undo a placement must reuse the returned object.
        SupabaseStadiumMapService::CoordinateMutation set;
        set.mutationId = newId();
        set.organizationId = kOrg;
        set.entityId = newId();
        set.mapId = kOrg;
        set.positionId = QString::fromStdString(position);
        set.x = x;
        set.y = y;
        return set;
    }

    // Turns the outcome of a call into one comparable text. A backend error becomes its code, a
    // blank and the message, such as "42501 ...", and is caught first so that the code is kept;
    // other exceptions give their message alone.
    static QString errorOf(const std::function<void()> &run) {
        try {
            run();
        } catch (const supabase::BackendException &e) {
            return e.code() + QLatin1Char(' ') + QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no error>");
    }

    struct LabelledWrite {
        const char *label;
        std::function<void()> write;
    };
    // Each write is refused as "<label> was not applied completely", the code of a rule that filtered it.
    static void expectEachNotApplied(std::initializer_list<LabelledWrite> writes) {
        for (const auto &w : writes) {
            SCOPED_TRACE(w.label);
            EXPECT_EQ(errorOf(w.write), QStringLiteral("42501 ") + QLatin1String(w.label) +
                                            QStringLiteral(" was not applied completely"));
        }
    }

    BackendHarness &b;
    BackendHttp anon;
    std::shared_ptr<RecordingQueue> queue = std::make_shared<RecordingQueue>();
    // The gateway holds a raw pointer to this client. Members are destroyed in reverse order of
    // declaration, so the client has to stay above the gateway to outlive it.
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
    MemoryStorage storage;
    FakeClock clock;
};

// ---- positions ---------------------------------------------------------------------------------

TEST_F(StadiumBackend, PositionsAreCreatedOverwrittenAndUpdatedAsTheirColumnsSay) {
    signIn("admin@club.test");
    SupabaseStadiumPositionService positions(*gateway, &storage, &clock);
    // A club without positions gives an empty list, not an error.
    EXPECT_TRUE(runTask(positions.getStadiumLocations(kOtherOrg)).isEmpty());

    const auto first = runTask(positions.createStadiumLocation(kOrg, std::nullopt, "Nordtor", QStringLiteral("Einlass"),
                                                               QStringLiteral("N"), "#112233", "home", 52.5, 13.4));
    EXPECT_FALSE(first.id.isEmpty());
    const auto second = runTask(positions.createStadiumLocation(kOrg, newId(), "Südtor", std::nullopt, std::nullopt,
                                                                "#445566", "both", std::nullopt, std::nullopt));
    // The same id again overwrites the row.
    const auto overwritten = runTask(positions.createStadiumLocation(
        kOrg, second.id, "Südtor 2", std::nullopt, QStringLiteral("S"), "#445566", "away", std::nullopt, std::nullopt));
    EXPECT_EQ(overwritten.id, second.id);
    EXPECT_EQ(overwritten.positionTag, "away");
    // Three create calls leave two rows, since the third reused the id of the second.
    EXPECT_EQ(one("SELECT count(*) FROM public.stadium_locations"), "2");

    // No tag keeps the stored one; no description clears it.
    const auto updated = runTask(positions.updateStadiumLocation(first.id, "Nordtor", std::nullopt, QStringLiteral("N"),
                                                                 "#112233", std::nullopt, std::nullopt, 13.0));
    EXPECT_EQ(updated.positionTag, "home");
    EXPECT_EQ(updated.description, std::nullopt);
    // The coordinates are written independently and as given: the missing latitude clears the
    // stored 52.5, while the longitude changes from 13.4 to 13.
    EXPECT_EQ(updated.latitude, std::nullopt);
    EXPECT_EQ(updated.longitude, 13.0);

    const auto list = runTask(positions.getStadiumLocations(kOrg));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, second.id); // newest first
    runTask(positions.deleteStadiumLocation(second.id));
    EXPECT_EQ(runTask(positions.getStadiumLocations(kOrg)).size(), 1);
}

TEST_F(StadiumBackend, AStewardCannotChangePositionsAndGetsTheWrappedError) {
    b.sql("INSERT INTO public.stadium_locations (id, organization_id, name) VALUES ($1, $2, 'Nordtor')",
          {"a1000000-0000-4000-8000-000000000601", s(kOrg)});
    signIn("steward@club.test");
    SupabaseStadiumPositionService positions(*gateway, &storage, &clock);
    const QString error = errorOf([&] {
        runTask(positions.updateStadiumLocation("a1000000-0000-4000-8000-000000000601", "Hacked", std::nullopt,
                                                std::nullopt, "#000000", std::nullopt, std::nullopt, std::nullopt));
    });
    // Only the beginning is compared, because the text after the colon is the message of the
    // underlying error.
    EXPECT_TRUE(error.startsWith(QLatin1String("Failed to update stadium location: "))) << error.toStdString();
    // Read with direct SQL rather than through the service, so this shows what is really stored
    // after the refused update.
    EXPECT_EQ(one("SELECT name FROM public.stadium_locations"), "Nordtor");
    EXPECT_TRUE(errorOf([&] {
                    runTask(positions.createStadiumLocation(kOrg, std::nullopt, "X", std::nullopt, std::nullopt, "#1",
                                                            "both", std::nullopt, std::nullopt));
                }).startsWith(QLatin1String("Failed to create stadium location: ")));
}

TEST_F(StadiumBackend, CheckinMutationAppliesOnceRefusesStaleRevisionsAndTakesTheActorFromTheSession) {
    const std::string position = "a1000000-0000-4000-8000-000000000601";
    // The blanks around the name are deliberate: the log list below has to return it trimmed.
    b.sql("INSERT INTO public.stadium_locations (id, organization_id, name, short_name) VALUES ($1, $2, ' Nordtor ', "
          "'N')",
          {position, s(kOrg)});
    signIn("steward@club.test");
    SupabaseStadiumPositionService positions(*gateway, &storage, &clock);

    SupabaseStadiumPositionService::CheckinMutation mutation;
    mutation.mutationId = newId();
    mutation.gameId = kGame;
    mutation.positionId = QString::fromStdString(position);
    mutation.checkinId = newId();
    mutation.logId = newId();
    mutation.checkedIn = true;
    mutation.occurredAt = Timestamp::parse(u"2026-01-01T12:00:00Z");
    mutation.actorMemberId = kAdminMember; // claimed, but the session's member is recorded
    mutation.positionNumber = QStringLiteral("7");
    mutation.source = QStringLiteral("stadium_screen");
    const Json first = runTask(positions.applyPositionCheckinMutation(mutation));
    // The same mutation is sent again, as happens when a reply is lost and the sender tries once
    // more. It must return the stored result, still at revision 1, and add no second log row.
    const Json again = runTask(positions.applyPositionCheckinMutation(mutation));
    EXPECT_EQ(first["checkin"]["revision"], 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(one("SELECT count(*) FROM public.position_checkin_logs"), "1");
    EXPECT_EQ(one("SELECT actor_member_id FROM public.position_checkin_logs"), s(kStewardMember));

    // The check-out keeps the checkinId, so it changes the same row, but needs its own mutation
    // and log ids or it would be taken for a repeat. It names revision 1, which the check-in left
    // behind, so it is accepted and raises the row to 2.
    auto checkout = mutation;
    checkout.mutationId = newId();
    checkout.logId = newId();
    checkout.checkedIn = false;
    checkout.occurredAt = Timestamp::parse(u"2026-01-01T12:05:00Z");
    checkout.expectedRevision = 1;
    runTask(positions.applyPositionCheckinMutation(checkout));

    auto stale = checkout;
    stale.mutationId = newId();
    stale.logId = newId();
    stale.expectedRevision = 1; // the row is at revision 2 now
    // PostgreSQL's code 40001 stands for a serialization failure. Here it tells the sender that
    // its change was based on an outdated revision.
    EXPECT_TRUE(errorOf([&] { runTask(positions.applyPositionCheckinMutation(stale)); }).startsWith("40001"));
    EXPECT_EQ(one("SELECT checked_in::text FROM public.position_checkins"), "false");

    // Inserted last but dated 11:00, before the check-in at 12:00 and the check-out at 12:05. It
    // must come first in the list, which shows that the order follows the time of the event and
    // not that of the insert.
    b.sql("INSERT INTO public.position_checkin_logs (game_id, position_id, checked_in, occurred_at) "
          "VALUES ($1, NULL, true, '2026-01-01T11:00:00Z')",
          {s(kGame)});
    const auto logs = runTask(positions.getPositionCheckinLogsForGame(kGame, kOrg));
    // Two applied mutations and the row inserted by hand make three; the repeated and the stale
    // mutation left no log entry.
    ASSERT_EQ(logs.size(), 3);
    EXPECT_EQ(logs[0]["position_name"], "-"); // oldest first, no position
    EXPECT_EQ(logs[1]["position_name"], "Nordtor");
    EXPECT_EQ(logs[2]["checked_in"], false);
}

// ---- maps --------------------------------------------------------------------------------------

TEST_F(StadiumBackend, HomeMapKeepsCalibrationWhenOnlyTheImageChangesAndCoordinatesFollowTheProcedure) {
    const std::string position = addNordtor();
    signIn("admin@club.test");
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    const QList<GeoCalibrationPoint> calibration{{0.1, 0.1, 52, 13}, {0.9, 0.1, 52, 13.1}, {0.5, 0.9, 52.1, 13.05}};
    runTask(maps.saveStadiumMapUrl("stadium_maps/a/1.png", kOrg, calibration, QStringLiteral("upload")));
    // Calibration and source are omitted here and must be left as they are stored. The checks
    // below find the three points and "upload" from the first call next to the new image path.
    runTask(maps.saveStadiumMapUrl("stadium_maps/a/2.png", kOrg));
    const auto map = runTask(maps.getStadiumMapWithCalibration(kOrg));
    EXPECT_EQ(map.rawPath, QStringLiteral("stadium_maps/a/2.png"));
    EXPECT_EQ(map.calibration, calibration);
    // The row stores the plain path; the address is signed when the map is read and is valid for
    // 3600 seconds.
    EXPECT_EQ(map.url, QStringLiteral("https://files.test/sign/images/stadium_maps/a/2.png?ttl=3600"));
    EXPECT_EQ(one("SELECT map_source FROM public.stadium_maps"), "upload");

    const auto set = placeOnHomeMap(position, 0.25, 0.75);
    runTask(maps.applyStadiumCoordinateMutation(set));
    // A repeat with the same mutation id must not fail and must leave a single coordinate.
    runTask(maps.applyStadiumCoordinateMutation(set));
    const auto coordinates = runTask(maps.getPositionCoordinates(kOrg));
    ASSERT_EQ(coordinates.size(), 1u);
    EXPECT_EQ(coordinates.begin()->second.x, 0.25);

    // The removal refers to the same entity and position, so the placement is copied. Only the
    // mutation id has to be new, otherwise the backend would see a repeat of the placement and the
    // position would stay on the map.
    auto remove = set;
    remove.mutationId = newId();
    remove.x.reset();
    remove.y.reset();
    remove.remove = true;
    runTask(maps.applyStadiumCoordinateMutation(remove));
    EXPECT_TRUE(runTask(maps.getPositionCoordinates(kOrg)).empty());
}

TEST_F(StadiumBackend, StewardsCannotMoveHomePositions) {
    const std::string position = addNordtor();
    signIn("steward@club.test");
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    const auto set = placeOnHomeMap(position, 0.5, 0.5);
    // The steward's stadium right covers game days, not the home map. This error arrives unwrapped
    // with its code in front, whereas the position service above puts its own text before the
    // message.
    EXPECT_TRUE(errorOf([&] { runTask(maps.applyStadiumCoordinateMutation(set)); }).startsWith("42501"));
    EXPECT_EQ(one("SELECT count(*) FROM public.position_coordinates"), "0");
}

TEST_F(StadiumBackend, AwayMapWithoutImageCountsAsNoMapAndItsRemovalTakesItsFiles) {
    const std::string position = addNordtor();
    signIn("steward@club.test"); // the game's stadium editor may keep the game's own map
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);

    EXPECT_EQ(errorOf([&] { runTask(maps.uploadGameStadiumInstructionPdf("%PDF", "a.pdf", kGame, kOrg, "p")); }),
              QStringLiteral("No away stadium map exists for this game"));
    // The map is looked up before the file is stored. In the opposite order a refused upload would
    // leave an object that no row refers to.
    EXPECT_TRUE(storage.uploads.empty());

    runTask(maps.saveGameStadiumMap(kGame, QString(), kOrg, {}, QStringLiteral("upload")));
    // Without an image there is nothing a calibration could belong to, so the path stays NULL. The
    // same text would appear for a missing row, but the upload that now succeeds below proves that
    // the row exists.
    EXPECT_EQ(one("SELECT calibration_image_path FROM public.game_stadium_maps"), "<null>");
    EXPECT_FALSE(runTask(maps.hasGameStadiumMap(kGame)));
    const QString pdf = runTask(
        maps.uploadGameStadiumInstructionPdf("%PDF", "Plan.pdf", kGame, kOrg, QString::fromStdString(position)));
    // The upload returns the storage path and also records it for this position, so no separate
    // save is needed.
    EXPECT_EQ(
        runTask(maps.getGameStadiumPositionData(kGame)).at(QString::fromStdString(position)).instructionPdfPathOverride,
        pdf);

    const QString image = runTask(maps.uploadGameStadiumMap("img", "away.jpeg", kGame, kOrg));
    runTask(maps.saveGameStadiumMap(kGame, image, kOrg));
    const auto row = runTask(maps.getGameStadiumMap(kGame));
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["map_image_url"], s(QStringLiteral("https://files.test/sign/images/") + image + "?ttl=3600"));

    runTask(maps.deleteGameStadiumMap(kGame));
    // Deleting marks the row with sync_deleted_at rather than erasing it, so only unmarked rows
    // are counted.
    EXPECT_EQ(one("SELECT count(*) FROM public.game_stadium_maps WHERE sync_deleted_at IS NULL"), "0");
    // Both the image and the instruction sheet have to be gone from storage, not just the file
    // named in the map row.
    EXPECT_EQ(storage.objects.size(), 0u);
    runTask(maps.deleteGameStadiumMap(kGame)); // nothing left: nothing happens
}

// ---- catalogue ---------------------------------------------------------------------------------

class CatalogueBackend : public StadiumBackend {
protected:
    void SetUp() override {
        StadiumBackend::SetUp();
        // The club can be found by its uuid and by its number 4711, and the tests below pass
        // sometimes one and sometimes the other.
        collaborators.addOrganization(kOrg, QStringLiteral("4711"));
    }
    // One competition (id ...401), unit (...501) and season (...301) of the club.
    void addCompetitionUnitAndSeason() {
        b.sql("INSERT INTO public.competitions (id, organization_id, name) VALUES "
              "('a1000000-0000-4000-8000-000000000401', $1, 'Liga')",
              {s(kOrg)});
        b.sql("INSERT INTO public.units (id, organization_id, name, icon) VALUES "
              "('a1000000-0000-4000-8000-000000000501', $1, 'Ordner', 'security')",
              {s(kOrg)});
        b.sql("INSERT INTO public.game_seasons (id, organization_id, season) VALUES "
              "('a1000000-0000-4000-8000-000000000301', $1, '2025/26')",
              {s(kOrg)});
    }
    FakeCatalogueCollaborators collaborators;
};

TEST_F(CatalogueBackend, CompetitionTypesDecideTheStoredTieBreakRules) {
    signIn("admin@club.test");
    SupabaseCatalogService catalogue(*gateway, collaborators, &clock);
    // A league table needs no tie-break for single matches, so both the given mode and the away
    // goals rule are discarded for this type.
    const auto league =
        runTask(catalogue.createCompetition(kOrg, "Liga", "league", QStringLiteral("direct_penalties"), true));
    EXPECT_EQ(league.tieBreakMode, std::nullopt);
    EXPECT_FALSE(league.awayGoalsRule);
    // A cup has to produce a winner: without a given mode it is stored with extra time followed by
    // penalties, and here the away goals rule is kept.
    const auto cup = runTask(catalogue.createCompetition(kOrg, "Pokal", "cup", std::nullopt, true));
    EXPECT_EQ(cup.tieBreakMode, QStringLiteral("extra_time_then_penalties"));
    EXPECT_TRUE(cup.awayGoalsRule);

    // Without a type only the name changes, even with a mode given.
    runTask(catalogue.updateCompetition(cup.id, "Landespokal", QStringLiteral("4711"), std::nullopt,
                                        QStringLiteral("direct_penalties")));
    const auto reread = runTask(catalogue.getCompetition(cup.id));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->name, "Landespokal");
    EXPECT_EQ(reread->tieBreakMode, QStringLiteral("extra_time_then_penalties"));
    const auto all = runTask(catalogue.getCompetitions("4711"));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].id, league.id); // oldest first
    // An unknown id yields an empty result instead of an exception.
    EXPECT_FALSE(runTask(catalogue.getCompetition(newId())));
}

TEST_F(CatalogueBackend, WritesFilteredByTheRulesFailWithTheVerificationError) {
    addCompetitionUnitAndSeason();
    signIn("steward@club.test");
    SupabaseCatalogService catalogue(*gateway, collaborators, &clock);
    outbox_payloads::UnitFields rename;
    rename.name = QStringLiteral("Hacked");
    // Row level security hides rows from an UPDATE or DELETE without raising an error, so the
    // statement succeeds with nothing changed. The service must notice this itself and turn it
    // into the refusal expected here.
    expectEachNotApplied({
        {"Competition update",
         [&] { runTask(catalogue.updateCompetition("a1000000-0000-4000-8000-000000000401", "X")); }},
        {"Competition delete", [&] { runTask(catalogue.deleteCompetition("a1000000-0000-4000-8000-000000000401")); }},
        {"Unit update", [&] { runTask(catalogue.updateUnit("a1000000-0000-4000-8000-000000000501", rename)); }},
        {"Unit delete", [&] { runTask(catalogue.deleteUnit("a1000000-0000-4000-8000-000000000501")); }},
        {"Season update", [&] { runTask(catalogue.updateGameSeason("a1000000-0000-4000-8000-000000000301", "X")); }},
        {"Season delete", [&] { runTask(catalogue.deleteGameSeason("a1000000-0000-4000-8000-000000000301")); }},
        {"Current season override",
         [&] { runTask(catalogue.setCurrentSeasonOverride(kOrg, "a1000000-0000-4000-8000-000000000301")); }},
    });
    // A refusal for lack of rights is final; queued, it would only be tried again and refused
    // again.
    EXPECT_TRUE(queue->added.empty());
    EXPECT_EQ(one("SELECT name FROM public.units"), "Ordner");
    EXPECT_EQ(one("SELECT count(*) FROM public.competitions"), "1");
}

// A row deleted elsewhere is a tombstone: it leaves the lists, and a change to it is reported as
// not applied instead of landing on the tombstone.
TEST_F(CatalogueBackend, DeletedRowsLeaveTheListsAndTakeNoChange) {
    addCompetitionUnitAndSeason();
    // These deletions go around the service, as if another device had made them.
    for (const char *table : {"competitions", "units", "game_seasons"}) {
        b.sql(std::string("DELETE FROM public.") + table);
    }
    signIn("admin@club.test");
    SupabaseCatalogService catalogue(*gateway, collaborators, &clock);
    EXPECT_TRUE(runTask(catalogue.getCompetitions("4711")).isEmpty());
    EXPECT_FALSE(runTask(catalogue.getCompetition("a1000000-0000-4000-8000-000000000401")));
    outbox_payloads::UnitFields rename;
    rename.name = QStringLiteral("Neu");
    // Only updates are listed. Deleting a row that is already gone counts as success, as the unit
    // deleted twice in the next test shows.
    expectEachNotApplied({
        {"Competition update",
         [&] { runTask(catalogue.updateCompetition("a1000000-0000-4000-8000-000000000401", "X")); }},
        {"Unit update", [&] { runTask(catalogue.updateUnit("a1000000-0000-4000-8000-000000000501", rename)); }},
        {"Season update", [&] { runTask(catalogue.updateGameSeason("a1000000-0000-4000-8000-000000000301", "X")); }},
    });
    // The row can still be read with direct SQL, which shows that the deletion left a tombstone,
    // and its name is unchanged.
    EXPECT_EQ(one("SELECT name FROM public.units"), "Ordner");
}

TEST_F(CatalogueBackend, SeasonsUnitsAndTheCurrentSeason) {
    signIn("admin@club.test");
    SupabaseCatalogService catalogue(*gateway, collaborators, &clock);
    const auto older = runTask(catalogue.createGameSeasonByUuid(std::nullopt, kOrg, "2025/26"));
    const auto newer = runTask(catalogue.createGameSeasonByUuid(newId(), kOrg, "2026/27"));
    runTask(catalogue.setCurrentSeasonOverride(kOrg, older.id));
    // Choosing another season must also take the mark off the previous one, so that the club has
    // one current season at a time.
    runTask(catalogue.setCurrentSeasonOverride(kOrg, newer.id));
    const auto seasons = runTask(catalogue.getGameSeasonsByUuid(kOrg));
    ASSERT_EQ(seasons.size(), 2);
    EXPECT_EQ(seasons[0].season, "2026/27");
    EXPECT_TRUE(seasons[0].isCurrentOverride);
    EXPECT_FALSE(seasons[1].isCurrentOverride);

    outbox_payloads::UnitFields details;
    details.description = QStringLiteral("Nordkurve");
    details.phoneNumber = QStringLiteral("+49301");
    // Created through the club number 4711, yet the unit carries the club's uuid: the key is
    // resolved before the row is written.
    const auto unit = runTask(catalogue.createUnit("4711", "Alpha", "security", details));
    runTask(catalogue.createUnit(kOrg, "Zulu", "medical"));
    EXPECT_EQ(unit.organizationId, kOrg);
    // No field is given, and the flag set to true makes the absent ones count as cleared.
    // Description and phone number are therefore empty afterwards.
    runTask(catalogue.updateUnit(unit.id, {}, true));
    const auto units = runTask(catalogue.getUnits("4711"));
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].name, "Zulu"); // Z before A
    EXPECT_EQ(units[1].description, std::nullopt);
    EXPECT_EQ(units[1].phoneNumber, std::nullopt);
    // Reading the units also fills the cached list, whose key uses the club number and not its
    // uuid.
    EXPECT_EQ(collaborators.cache.at("units_4711").size(), 2u);
    runTask(catalogue.deleteUnit(unit.id));
    runTask(catalogue.deleteUnit(unit.id)); // already gone counts as deleted
    runTask(catalogue.deleteGameSeason(older.id));
    EXPECT_EQ(runTask(catalogue.getGameSeasonsByUuid(kOrg)).size(), 1);
}

// ---- system ------------------------------------------------------------------------------------

TEST_F(StadiumBackend, PresenceTimesAndTheirCleanUpFollowTheBackendClock) {
    signIn("steward@club.test");
    SupabaseSystemService system(*gateway, nullptr, &clock); // the fake clock says 2026-01-01
    runTask(system.logMemberPresence(kGame, kStewardMember, kOrg, "s-old"));
    runTask(system.logMemberPresence(kGame, kStewardMember, kOrg, "s-recent"));
    runTask(system.logMemberPresence(kGame, kStewardMember, kOrg, "s-now"));
    // The fake clock stands at the start of 2026. If the service sent its own time, the rows would
    // miss this one-minute window around the database's now().
    EXPECT_EQ(
        one("SELECT count(*) FROM public.member_gameday_presence WHERE last_activity_at > now() - interval '1 minute'"),
        "3");
    // Another member's row cannot be written by this session.
    EXPECT_FALSE(errorOf([&] { runTask(system.logMemberPresence(kGame, kAdminMember, kOrg, "x")); }) == "<no error>");

    // The role 'replica' switches off ordinary triggers, so the activity times can be set by hand.
    // The setting is local to the transaction, which is why it shares one DO block with the
    // updates. Eleven and nine minutes lie on either side of the limit the clean-up applies.
    b.sql("DO $$ BEGIN PERFORM set_config('session_replication_role', 'replica', true); "
          "UPDATE public.member_gameday_presence SET last_activity_at = now() - interval '11 minutes' "
          "WHERE session_id = 's-old'; "
          "UPDATE public.member_gameday_presence SET last_activity_at = now() - interval '9 minutes' "
          "WHERE session_id = 's-recent'; END $$");
    runTask(system.cleanupOldPresenceEntries());
    EXPECT_EQ(one("SELECT string_agg(session_id, ',' ORDER BY session_id) FROM public.member_gameday_presence"),
              "s-now,s-recent");
    // This takes away one session only; s-recent remains and is what the next call, covering the
    // member's whole game, has to clear.
    runTask(system.removeMemberPresence(kGame, kStewardMember, "s-now"));
    runTask(system.clearMemberPresenceForGame(kGame, kStewardMember));
    EXPECT_EQ(one("SELECT count(*) FROM public.member_gameday_presence"), "0");
    // The comparison with the full text fixes the set of fields and their order, so a further
    // column in the answer would fail here.
    EXPECT_EQ(
        runTask(system.getMemberById(kAdminMember))->dump(),
        R"({"id":"a1000000-0000-4000-8000-000000000101","first_name":"Ada","last_name":"Admin","member_number":"4711-1",)"
        R"("organization_id":"a1000000-0000-4000-8000-000000000001"})");
}

class ReleaseBackend : public StadiumBackend {
protected:
    void SetUp() override {
        StadiumBackend::SetUp();
        // Service administrators are kept in a table of their own, apart from the roles of a club.
        // The entry turns the club's administrator into one, and signing in here saves each test
        // from doing it.
        b.sql("INSERT INTO quorvel.system_administrators (user_id) SELECT id FROM auth.users "
              "WHERE email = 'admin@club.test' ON CONFLICT DO NOTHING");
        signIn("admin@club.test");
    }

    static AppReleasePlatformStatus platform(const char *name, std::optional<qint64> build = std::nullopt) {
        AppReleasePlatformStatus status;
        status.platform = QLatin1String(name);
        status.storeBuildNumber = build;
        return status;
    }

    // Joins the platform rows of a release, sorted by name, into one text such as
    // "android:live:1.5.0,ios:pending:-", so that a single comparison covers the whole set and
    // also notices extra or missing rows.
    std::string statuses(const std::string &release) {
        return one("SELECT string_agg(platform || ':' || status || ':' || coalesce(store_version, '-'), ',' "
                   "ORDER BY platform) FROM public.app_release_platform_status WHERE release_id = $1",
                   {release});
    }
};

TEST_F(ReleaseBackend, UpsertKeepsOrResetsPlatformRowsAndTheActiveFlag) {
    SupabaseSystemService system(*gateway, nullptr, &clock);
    SupabaseSystemService::ReleaseInput input;
    input.version = QStringLiteral("1.5.0");
    input.buildNumber = 10;
    input.isActive = true;
    input.platformStatuses = {platform("windows"), platform("android", 100), platform("web")};
    runTask(system.upsertAppRelease(input));
    const std::string id = one("SELECT id FROM public.app_releases");
    EXPECT_EQ(one("SELECT is_active::text FROM public.app_releases"), "false"); // new releases start inactive
    EXPECT_EQ(statuses(id), "android:pending:-,web:pending:-,windows:pending:-");

    // The store check confirmed the release; a platform outside the known six was stored too.
    b.sql("UPDATE public.app_release_platform_status SET status = 'live', store_version = '1.5.0'");
    b.sql("INSERT INTO public.app_release_platform_status (release_id, platform) VALUES ($1, 'tizen')", {id});

    // With an id the same call updates the existing release instead of creating another.
    input.id = QString::fromStdString(id);
    // Web is no longer listed and loses its row, ios is new and starts as pending. Windows and
    // android with the unchanged build 100 keep their confirmation. Tizen is not listed either but
    // stays, being outside the platforms this call manages.
    input.platformStatuses = {platform("windows"), platform("android", 100), platform("ios")};
    runTask(system.upsertAppRelease(input));
    EXPECT_EQ(one("SELECT is_active::text FROM public.app_releases"), "true");
    EXPECT_EQ(statuses(id), "android:live:1.5.0,ios:pending:-,tizen:pending:-,windows:live:1.5.0");

    // Android moves from build 100 to 101, so the earlier store confirmation no longer fits: its
    // row returns to pending without a version. The release becomes inactive again although the
    // input still asks for active, while windows keeps its state.
    input.platformStatuses = {platform("windows"), platform("android", 101), platform("ios")};
    runTask(system.upsertAppRelease(input));
    EXPECT_EQ(one("SELECT is_active::text FROM public.app_releases"), "false");
    EXPECT_EQ(statuses(id), "android:pending:-,ios:pending:-,tizen:pending:-,windows:live:1.5.0");

    const auto releases = runTask(system.listAppReleases());
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(releases[0].platformStatuses.size(), 4);
    runTask(system.deleteAppRelease(QString::fromStdString(id)));
    EXPECT_TRUE(runTask(system.listAppReleases()).isEmpty());
}

TEST_F(StadiumBackend, ClubMembersCannotWriteReleases) {
    signIn("admin@club.test"); // club administrator, not a service administrator
    SupabaseSystemService system(*gateway, nullptr, &clock);
    SupabaseSystemService::ReleaseInput input;
    input.version = QStringLiteral("9.9.9");
    EXPECT_TRUE(errorOf([&] { runTask(system.upsertAppRelease(input)); }).startsWith("42501"));
    EXPECT_EQ(one("SELECT count(*) FROM public.app_releases"), "0");
}

// ---- legal documents ---------------------------------------------------------------------------

TEST_F(ReleaseBackend, LegalVersionsAreNumberedAcrossLanguagesAndTheLastOneStays) {
    SupabaseOrganizationContentService legal(*gateway, &storage, &clock);
    const auto de1 =
        runTask(legal.uploadLegalDocumentVersion("%PDF-1", "terms", "AGB (final).pdf", "de", std::nullopt, "AGB"));
    EXPECT_EQ(de1.versionNumber, 1);
    EXPECT_EQ(de1.fileName, "AGB (final).pdf");
    // The path is made of document, language, version, milliseconds and a cleaned file name. The
    // blank and the opening bracket become two underscores and the closing bracket one; the name
    // shown to users keeps its original spelling.
    EXPECT_EQ(de1.storagePath,
              QStringLiteral("terms/de/v1/%1_AGB__final_.pdf").arg(clock.now().microsSinceEpoch() / 1000));
    // Moves the clock so that the two German versions do not share the same time.
    clock.advance(std::chrono::milliseconds(1));
    // The language is given in capitals and must be treated as the "de" used before; otherwise
    // this would not become the successor of de1.
    const auto de2 =
        runTask(legal.uploadLegalDocumentVersion("%PDF-2", "terms", "agb.pdf", "DE", QStringLiteral("n"), "AGB"));
    const auto en =
        runTask(legal.uploadLegalDocumentVersion("%PDF-E", "terms", "terms.pdf", "EN", std::nullopt, "Terms"));
    EXPECT_EQ(de2.versionNumber, 2);
    // The English file is the first in its language and still gets 2, the number de2 holds, not 1
    // and not 3.
    EXPECT_EQ(en.versionNumber, 2);
    EXPECT_EQ(runTask(legal.getCurrentLegalDocumentVersion("terms", "de"))->id, de2.id);
    EXPECT_EQ(runTask(legal.getCurrentLegalDocumentVersions("en")).size(), 1);
    EXPECT_EQ(runTask(legal.downloadLegalDocumentVersion(de2)), QByteArray("%PDF-2"));

    // The German versions do not help here: this is the only English one, and the last version in
    // a language cannot be deleted.
    EXPECT_EQ(errorOf([&] { runTask(legal.deleteLegalDocumentVersion(en)); }),
              QStringLiteral("Die letzte Version eines Dokuments kann nicht geloescht werden."));
    // Deletes the current German version, de2. The older de1 has to take its place, so the
    // document is never without a current version.
    runTask(legal.deleteLegalDocumentVersion(*runTask(legal.getCurrentLegalDocumentVersion("terms", "de"))));
    const auto current = runTask(legal.getCurrentLegalDocumentVersion("terms", "de"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, de1.id);
    // What remains is de1 and the English version, since this list spans the languages.
    EXPECT_EQ(runTask(legal.getLegalDocumentVersions("terms")).size(), 2);
    // The stored file has to disappear together with its row.
    EXPECT_FALSE(storage.objects.count({"legal_documents", *de2.storagePath}));
}

TEST_F(StadiumBackend, OnlyServiceAdministratorsPublishLegalVersions) {
    signIn("admin@club.test");
    SupabaseOrganizationContentService legal(*gateway, &storage, &clock);
    // Administrating a club is not enough: this fixture makes no entry among the service
    // administrators, so the backend refuses with 42501, PostgreSQL's code for insufficient
    // privilege, and no version is recorded.
    EXPECT_TRUE(errorOf([&] {
                    runTask(legal.uploadLegalDocumentVersion("%PDF", "tom", "tom.pdf", "de", std::nullopt, "TOM"));
                }).startsWith("42501"));
    EXPECT_EQ(one("SELECT count(*) FROM public.legal_document_versions"), "0");
}

} // namespace
