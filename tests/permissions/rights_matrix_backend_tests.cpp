// The rights matrix: for every action of the rulebook and every kind of caller (the demo club's
// roles, single-right roles, a member limited to another game, a guest of each guest group, a
// member of another club, anon) the app's answer and the backend's agree. Where the matrix knows
// the action's server surface, the backend's answer is the write or read itself through the
// gateway; elsewhere it is quorvel.may, the question the backend's rules and procedures ask. An
// action without its row here fails the matrix.

#include "backend_harness.h"
#include "backend_realtime/realtime_fixture.h"
#include "domain_seed.h"
#include "own_gateway.h"

#include "services/gameday/gameday_rights.h"
#include "services/permissions/rulebook.h"
#include "support/qt_text.h"

#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

const std::string kPrivateOrganization = "00000000-0000-0000-0000-000000000999";
const QList<QPair<QByteArray, QByteArray>> kReturnRows = {{"Prefer", "return=representation"}};

std::string newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

struct Caller {
    std::string name;
    SeededMember member; // empty memberId for anon
    bool guest = false;
};

class RightsMatrixTest : public ::testing::Test {
public: // the matrix rows below drive the fixture
    RightsMatrixTest() : b(BackendHarness::instance()), seed(b) {}

    void SetUp() override {
        seed.reset();
        b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation) "
              "VALUES ($1, 'private', 'Private Konten', 'PRV') ON CONFLICT (id) DO NOTHING",
              {kPrivateOrganization});
        club = seed.organization("FC Matrix", "12");
        other = seed.organization("SV Fremd", "13");
        season = seed.season(club, "2026/27");
        game = seed.game(club, season);
        otherGameOfClub = seed.game(club, season, "FC Home", "TSV Zwei");

        const auto add = [&](const std::string &name, const std::string &number, std::vector<std::string> keys) {
            callers.push_back({name, seed.member(club, number, {seed.role(club, name, keys)})});
            return callers.back().member;
        };
        // The demo club's two roles, then one right each.
        owner = add("Administrator", "12-1", {"admin"});
        add("Ordner", "12-2",
            {"default", "can_access_gameday", "gameday_stadium_view", "gameday_stadium_editor", "gameday_protocol_view",
             "gameday_protocol_edit", "gameday_chat", "gameday_location_share"});
        add("game-time control only", "12-3", {"gameday_settings"});
        add("protocol read-only", "12-4", {"gameday_protocol_view"});
        add("PDF export only", "12-5", {"can_export_protocol_pdf"});
        add("stadium view only", "12-6", {"gameday_stadium_view"});
        add("members manager only", "12-7", {"settings_manage_members"});
        add("game data read only", "12-11", {"can_see_game_data"});
        add("task read only", "12-12", {"can_read_todo"});
        add("protocol read only (older key)", "12-13", {"can_read_protocol"});
        add("live positions only", "12-14", {"gameday_location_view"});
        // The server's expansion gives it an older key that would translate into member management.
        add("roles manager only", "12-10", {"settings_manage_roles"});
        const SeededMember scoped =
            add("Ordner for the other game only", "12-8",
                {"gameday_protocol_view", "gameday_protocol_edit", "gameday_chat", "gameday_location_view"});
        seed.scopeToGames(scoped.memberId, {otherGameOfClub});
        bystander = seed.member(club, "12-9", {}, "Bea", "Bystander");
        callers.push_back(
            {"member of another club", seed.member(other, "13-1", {seed.role(other, "Admin", {"admin"})})});
        callers.push_back({"anon", {}});

        for (const char *key : {"game_data_view", "game_data_edit", "game_control", "todos_view", "todos_create",
                                "todos_edit", "protocol_view", "protocol_edit", "chat", "stadium_view", "stadium_edit",
                                "location_view", "location_share", "position_qr_checkin", "settings_manage"}) {
            callers.push_back({std::string("guest with ") + key, guestWith({{key, true}}), true});
        }
        const SeededMember otherGuest = guestWith({{"chat", true}});
        seedRows(otherGuest);
    }

    SeededMember privateAccount() {
        const std::string number = "999-" + std::to_string(100 + ++privateCount);
        SeededMember m = seed.member(kPrivateOrganization, number, {}, "Gast", "Privat");
        b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {m.memberId});
        return m;
    }

    // A private account with a live access to the game under a code granting permissions.
    SeededMember guestWith(const BackendJson &permissions) {
        SeededMember m = privateAccount();
        const std::string code = newId();
        // As behind a direct invitation: a game keeps at most three codes to hand out.
        b.sql("INSERT INTO public.game_invite_codes (id, organization_id, game_id, code, permissions, is_active, "
              "is_direct_invitation) VALUES ($1, $2, $3, $4, $5::jsonb, true, true)",
              {code, club, game, "C" + code.substr(0, 7), permissions.dump()});
        b.sql(
            "INSERT INTO public.game_guest_access (id, organization_id, game_id, member_id, invite_code_id, is_active) "
            "VALUES ($1, $2, $3, $4, $5, true)",
            {newId(), club, game, m.memberId, code});
        return m;
    }

    // One row of each kind in the game, written by the owner, for the reads to find.
    void seedRows(const SeededMember &otherGuest) {
        logId = newId();
        b.sql("INSERT INTO public.game_logs (id, game_id, member_id, message) VALUES ($1, $2, $3, 'Lage ruhig')",
              {logId, game, owner.memberId});
        b.sql("INSERT INTO public.game_files (id, organization_id, game_id, game_log_id, file_path) "
              "VALUES ($1, $2, $3, $4, $5)",
              {newId(), club, game, logId, game + "/photo.jpg"});
        audioId = newId();
        b.sql("INSERT INTO public.game_log_audio (id, game_log_id) VALUES ($1, $2)", {audioId, logId});
        // Through the gateway: the chat takes messages of the game's club members only.
        const HttpReply chat =
            as(callers.front())
                .sendJson("POST", "/rest/v1/game_chat_messages",
                          {{"id", newId()}, {"game_id", game}, {"member_id", owner.memberId}, {"message", "Hallo"}});
        ASSERT_EQ(chat.status, 201) << chat.body.toStdString();
        b.sql("INSERT INTO public.game_todos (id, game_id, text, is_private) VALUES ($1, $2, 'Tor 3 prüfen', false)",
              {newId(), game});
        const std::string unit = newId();
        b.sql("INSERT INTO public.units (id, organization_id, name) VALUES ($1, $2, 'Ordnungsdienst')", {unit, club});
        b.sql("INSERT INTO public.game_units (id, game_id, unit_id) VALUES ($1, $2, $3)", {newId(), game, unit});
        position = newId();
        b.sql("INSERT INTO public.stadium_locations (id, organization_id, name) VALUES ($1, $2, 'Block A')",
              {position, club});
        b.sql("INSERT INTO public.position_checkins (id, game_id, position_id) VALUES ($1, $2, $3)",
              {newId(), game, position});
        // A bystander's live position, the radio log, the home map with a coordinate and an away
        // map, each in both games of the club: the reads must keep to the game scope.
        b.sql("INSERT INTO public.org_beta_features (organization_id, feature_key, enabled) "
              "VALUES ($1, 'ai_radio_protocol', true)",
              {club});
        b.sql("INSERT INTO public.stadium_maps (id, organization_id) VALUES ($1, $1)", {club});
        b.sql("INSERT INTO public.position_coordinates (map_id, position_id, x_coordinate, y_coordinate) "
              "VALUES ($1, $2, 0.5, 0.5)",
              {club, position});
        for (const std::string &g : {game, otherGameOfClub}) {
            b.sql("INSERT INTO public.member_live_locations (organization_id, game_id, member_id, latitude, longitude) "
                  "VALUES ($1, $2, $3, 52.5, 13.4)",
                  {club, g, bystander.memberId});
            b.sql("INSERT INTO public.game_stadium_maps (game_id, organization_id) VALUES ($1, $2)", {g, club});
            const std::string session = newId();
            b.sql("INSERT INTO public.radio_protocol_sessions (id, organization_id, game_id, created_by, "
                  "recorded_by_user, session_type, started_at, legal_confirmation_at) "
                  "VALUES ($1, $2, $3, $4, $5, 'game', now(), now())",
                  {session, club, g, owner.memberId, owner.userId});
            radioSessions[g] = session;
        }
        unusedCode = newId();
        b.sql("INSERT INTO public.game_invite_codes (id, organization_id, game_id, code, permissions, is_active) "
              "VALUES ($1, $2, $3, 'UNUSED01', '{\"chat\": true}'::jsonb, true)",
              {unusedCode, club, game});
        otherGuestMember = otherGuest.memberId;
        invitation = newId();
        b.sql("INSERT INTO public.game_member_invitations (id, organization_id, game_id, invited_member_id, status) "
              "VALUES ($1, $2, $3, $4, 'pending')",
              {invitation, club, game, privateAccount().memberId});
    }

    // The suite's gateway keeps no objects: the storage calls go to a gateway of the test's own.
    BackendHttp storageAs(const Caller &c) {
        if (!storage) {
            storage = std::make_unique<OwnGateway>(b, storageDir.filePath(QStringLiteral("storage")));
        }
        BackendHttp http(storage->url(), b.anonKey());
        if (!c.member.memberId.empty()) {
            http.setBearer(c.member.accessToken);
        }
        return http;
    }
    BackendHttp as(const Caller &c) {
        BackendHttp http(b.url(), b.anonKey());
        if (!c.member.memberId.empty()) {
            http.setBearer(c.member.accessToken);
        }
        return http;
    }
    bool found(const Caller &c, const QString &path) {
        const HttpReply r = as(c).send("GET", path);
        return r.status == 200 && r.json().is_array() && !r.json().empty();
    }
    bool landed(const HttpReply &r) {
        return (r.status == 200 || r.status == 201) && !(r.json().is_array() && r.json().empty());
    }
    bool inserted(const Caller &c, const char *table, BackendJson row) {
        return landed(as(c).sendJson("POST", QString("/rest/v1/") + table, row, kReturnRows));
    }
    std::string own(const Caller &c) const { return c.member.memberId; }

    // The app's side: the server's snapshot of the caller's member, its guest keys in the game.
    rights::Subject subjectOf(const Caller &c) {
        rights::Subject s;
        if (c.member.memberId.empty()) {
            return s;
        }
        if (c.guest) {
            const BackendJson map = as(c)
                                        .sendJson("POST", "/rest/v1/rpc/get_game_guest_permissions",
                                                  {{"p_member_id", c.member.memberId}, {"p_game_id", game}})
                                        .json();
            if (map.is_object()) {
                for (const auto &[key, granted] : map.items()) {
                    if (granted == true) {
                        s.guestKeys.insert(q(key));
                    }
                }
            }
            return s;
        }
        const HttpReply r = as(c).sendJson("POST", "/rest/v1/rpc/get_effective_permission_snapshot",
                                           {{"p_member_id", c.member.memberId}});
        const BackendJson answer = r.json();
        // A member of another club answers for its own club: it holds nothing in this one.
        if (!answer.is_object() || answer.value("organization_id", std::string()) != club) {
            return s;
        }
        s.member = true;
        for (const auto &key : answer.value("permissions", BackendJson::array())) {
            if (key.is_string()) {
                s.keys.insert(q(key.get<std::string>()));
            }
        }
        s.owner = answer.value("member_number", std::string()) == "12-1";
        return s;
    }

    // Whether the member's game scope takes in the game, as the app reads it.
    bool gameInScope(const Caller &c) {
        if (c.member.memberId.empty() || c.guest) {
            return true;
        }
        const HttpReply r =
            as(c).sendJson("POST", "/rest/v1/rpc/get_member_role_game_scope", {{"p_member_id", c.member.memberId}});
        const BackendJson scope = r.json();
        if (!scope.is_object() || scope.value("scope_mode", std::string("all")) != "selected") {
            return true;
        }
        for (const auto &id : scope.value("game_ids", BackendJson::array())) {
            if (id == game) {
                return true;
            }
        }
        return false;
    }

    // The backend's own question, asked as the caller.
    bool may(const Caller &c, const std::string &action, bool inGame) {
        BackendJson claims = c.member.memberId.empty()
                                 ? BackendJson{{"role", "anon"}}
                                 : BackendJson{{"role", "authenticated"}, {"sub", c.member.userId}};
        const auto rows = b.sql("WITH c AS MATERIALIZED (SELECT set_config('request.jwt.claims', $1, true) AS x) "
                                "SELECT quorvel.may($2, $3::uuid, $4::uuid)::text FROM c",
                                {claims.dump(), action, inGame ? std::optional<std::string>() : club,
                                 inGame ? std::optional<std::string>(game) : std::nullopt});
        return !rows.empty() && rows[0][0] == std::optional<std::string>("true");
    }

    BackendHarness &b;
    DomainSeed seed;
    std::string club, other, game, otherGameOfClub, logId, audioId, position, unusedCode, otherGuestMember, invitation;
    std::map<std::string, std::string> radioSessions; // by game
    std::string season;
    SeededMember owner, bystander;
    // A gateway that stores objects, for the storage writes.
    QTemporaryDir storageDir;
    std::unique_ptr<OwnGateway> storage;
    std::vector<Caller> callers;
    int privateCount = 0;
};

// How the backend answers one action: by the thing itself through the gateway, or by the
// backend's question in the game or in the club.
struct Row {
    bool inGame = false;
    std::function<bool(RightsMatrixTest &, const Caller &)> run; // none: the backend's question
};

std::map<std::string, Row> matrixRows() {
    using T = RightsMatrixTest;
    std::map<std::string, Row> rows;
    const auto game = [&](std::initializer_list<const char *> actions) {
        for (const char *a : actions) {
            rows[a] = {true, nullptr};
        }
    };
    const auto clubWide = [&](std::initializer_list<const char *> actions) {
        for (const char *a : actions) {
            rows[a] = {false, nullptr};
        }
    };
    // Writes and reads of one game, and those of the club.
    const auto surface = [&](const char *action, std::function<bool(T &, const Caller &)> run) {
        rows[action] = {true, std::move(run)};
    };
    const auto clubSurface = [&](const char *action, std::function<bool(T &, const Caller &)> run) {
        rows[action] = {false, std::move(run)};
    };

    game({"fullGameReset",
          "setPreparation",
          "startFirstHalf",
          "endFirstHalf",
          "startSecondHalf",
          "endFullTime",
          "resetToScheduled",
          "revertToHalftime",
          "updateGameScore",
          "applyGoalMutation",
          "applyPhaseMutation",
          "transitionCupGamePhase",
          "updateStructuredEventTime",
          "applyScoreCorrection",
          "updatePenaltyScore",
          "deleteGame",
          "dismissGame",
          "undismissGame",
          "updateGameLog",
          "deleteGameLog",
          "clearGameLogs",
          "retranscribeAudio",
          "deleteGameLogAudio",
          "deleteGameFile",
          "upsertGameTodo",
          "deleteGameTodo",
          "clearGameTodos",
          "updateGameChatMessage",
          "deleteGameChatMessage",
          "clearGameChatMessages",
          "assignGameUnits",
          "saveGameUnitLayout",
          "clearPositionCheckinLogs",
          "resetPositionCheckinsForGame",
          "saveStadiumCoordinate",
          "deleteStadiumCoordinate",
          "procedure:revoke_game_guest_access",
          "procedure:send_game_member_invitation",
          "procedure:resolve_private_game_invite_target",
          "push:gameday_state",
          "push:gameday_protocol_entry",
          "push:gameday_chat",
          "push:game_invitation",
          "markGameNotificationsRead",
          "read:protocol_pdf"});
    clubWide({"read:game_overview",
              "updateUnit",
              "deleteUnit",
              "updateStadiumLocation",
              "deleteStadiumLocation",
              "updateCompetition",
              "deleteCompetition",
              "updateGameSeason",
              "deleteGameSeason",
              "setCurrentGameSeason",
              "updateMember",
              "deleteMember",
              "updateRole",
              "deleteRole",
              "assignRoleToMember",
              "removeRoleFromMember",
              "procedure:set_member_role_and_game_scope",
              "procedure:update_role_with_permissions",
              "procedure:delete_member",
              "procedure:create_login_qr_code",
              "procedure:redeem_beta_code",
              "write:beta_codes",
              "read:admin_console",
              "procedure:admin_set_maintenance_state",
              "push:admin_direct",
              "push:admin_broadcast",
              "procedure:admin_publish_legal_document_version",
              "procedure:admin_delete_legal_document_version",
              "write:app_releases",
              "procedure:sync_store_release_status"});

    // Writes through the gateway.
    surface("createGameLog", [](T &t, const Caller &c) {
        return t.inserted(c, "game_logs",
                          {{"id", newId()}, {"game_id", t.game}, {"member_id", t.own(c)}, {"message", "Matrix"}});
    });
    surface("createGameChatMessage", [](T &t, const Caller &c) {
        return t.inserted(c, "game_chat_messages",
                          {{"id", newId()}, {"game_id", t.game}, {"member_id", t.own(c)}, {"message", "Matrix"}});
    });
    surface("togglePositionCheckin", [](T &t, const Caller &c) {
        // A position of its own: a position is checked in once per game.
        const std::string position = newId();
        t.b.sql("INSERT INTO public.stadium_locations (id, organization_id, name) VALUES ($1, $2, 'Block M')",
                {position, t.club});
        return t.inserted(c, "position_checkins", {{"id", newId()}, {"game_id", t.game}, {"position_id", position}});
    });
    surface("write:game_invite_codes", [](T &t, const Caller &c) {
        // The columns a client may write; the club comes from the game.
        return t.landed(t.as(c).sendJson(
            "POST", "/rest/v1/game_invite_codes?select=id",
            {{"game_id", t.game}, {"code", "M" + newId().substr(0, 7)}, {"permissions", {{"chat", true}}}},
            kReturnRows));
    });
    // The game time, as the match-day procedures take it from members and guests alike.
    surface("setGameTimeSetup", [](T &t, const Caller &c) {
        const HttpReply r = t.as(c).sendJson("POST", "/rest/v1/rpc/apply_game_time_setup_mutation",
                                             {{"p_mutation_id", newId()},
                                              {"p_game_id", t.game},
                                              {"p_expected_revision", 0},
                                              {"p_status", "scheduled"},
                                              {"p_kickoff_at", nullptr},
                                              {"p_first_half_end_at", nullptr},
                                              {"p_second_half_start_at", nullptr},
                                              {"p_full_time_at", nullptr},
                                              {"p_reset_scores", false},
                                              {"p_markers", BackendJson::array()}});
        return r.status == 200;
    });
    surface("updateGame", [](T &t, const Caller &c) {
        return t.landed(
            t.as(c).sendJson("PATCH", "/rest/v1/games?id=eq." + q(t.game), {{"home_team", "FC Home"}}, kReturnRows));
    });
    clubSurface("updateOrganization", [](T &t, const Caller &c) {
        return t.landed(t.as(c).sendJson("PATCH", "/rest/v1/organizations?select=id&id=eq." + q(t.club),
                                         {{"name", "FC Matrix"}}, kReturnRows));
    });
    clubSurface("write:organization_logo", [](T &t, const Caller &c) {
        BackendHttp http = t.storageAs(c);
        const HttpReply r = http.send(
            "POST", QString::fromStdString("/storage/v1/object/images/org_icons/" + t.club + "/m_" + newId() + ".png"),
            "png", {{"Content-Type", "image/png"}});
        return r.status == 200;
    });
    clubSurface("createUnit", [](T &t, const Caller &c) {
        return t.inserted(c, "units", {{"id", newId()}, {"organization_id", t.club}, {"name", "Matrix"}});
    });
    // A club keeps five layouts under names of their own: each probe names its layout by its id and
    // deletes it again.
    clubSurface("write:radio_partner_layouts", [](T &t, const Caller &c) {
        const std::string layout = newId();
        const bool landed =
            t.inserted(c, "radio_partner_layouts", {{"id", layout}, {"organization_id", t.club}, {"name", layout}});
        t.b.sql("DELETE FROM public.radio_partner_layouts WHERE id = $1", {layout});
        return landed;
    });
    clubSurface("procedure:replace_radio_partner_layout_units", [](T &t, const Caller &c) {
        const std::string layout = newId();
        t.b.sql("INSERT INTO public.radio_partner_layouts (id, organization_id, name) VALUES ($1, $2, $3)",
                {layout, t.club, layout});
        const HttpReply r = t.as(c).sendJson("POST", "/rest/v1/rpc/replace_radio_partner_layout_units",
                                             {{"p_layout_id", layout}, {"p_units", BackendJson::array()}});
        t.b.sql("DELETE FROM public.radio_partner_layouts WHERE id = $1", {layout});
        return r.status == 200 && r.json().value("unitCount", -1) == 0;
    });
    // The icon folder's rules ask the backend's question for the folder's club.
    clubWide({"write:units_icons"});
    clubSurface("createStadiumLocation", [](T &t, const Caller &c) {
        return t.inserted(c, "stadium_locations", {{"id", newId()}, {"organization_id", t.club}, {"name", "Matrix"}});
    });
    // A position's instruction PDF, stored and read in the club's folder of its bucket.
    const auto storePdf = [](T &t, const Caller &c) {
        const QString path = q(t.club + "/" + t.club + "_" + t.position + "_" + newId() + ".pdf");
        const HttpReply r = t.storageAs(c).send("POST", "/storage/v1/object/instructions_pdf/" + path,
                                                QByteArray("%PDF-1.4 matrix"), {{"Content-Type", "application/pdf"}});
        return r.status == 200 ? std::optional<QString>(path) : std::nullopt;
    };
    clubSurface("write:instruction_pdf", [storePdf](T &t, const Caller &c) { return storePdf(t, c).has_value(); });
    clubSurface("read:instruction_pdf", [storePdf](T &t, const Caller &c) {
        const std::optional<QString> path = storePdf(t, t.callers.front());
        return path &&
               t.storageAs(c).send("GET", "/storage/v1/object/authenticated/instructions_pdf/" + *path).status == 200;
    });
    // A map image: the home map's in the club's folder of "images", an away map's in its game's.
    const auto storeMapImage = [](T &t, const Caller &c, const std::string &folder) {
        const QString path = q("stadium_maps/" + t.club + folder + "/matrix_" + newId() + ".png");
        return t.storageAs(c)
                   .send("POST", "/storage/v1/object/images/" + path, QByteArray("\x89PNG matrix"),
                         {{"Content-Type", "image/png"}})
                   .status == 200;
    };
    clubSurface("write:stadium_maps", [storeMapImage](T &t, const Caller &c) { return storeMapImage(t, c, ""); });
    surface("write:game_stadium_maps",
            [storeMapImage](T &t, const Caller &c) { return storeMapImage(t, c, "/away_games/" + t.game); });
    clubSurface("createCompetition", [](T &t, const Caller &c) {
        return t.inserted(c, "competitions", {{"id", newId()}, {"organization_id", t.club}, {"name", "Matrix"}});
    });
    clubSurface("createGameSeason", [](T &t, const Caller &c) {
        return t.inserted(c, "game_seasons",
                          {{"id", newId()}, {"organization_id", t.club}, {"season", "M" + newId().substr(0, 6)}});
    });
    const auto createRole = [](T &t, const Caller &c) {
        const HttpReply r = t.as(c).sendJson("POST", "/rest/v1/rpc/create_role_with_permissions",
                                             {{"p_role_id", newId()},
                                              {"p_organization_id", t.club},
                                              {"p_name", "Matrix " + newId().substr(0, 6)},
                                              {"p_description", nullptr},
                                              {"p_permission_ids", BackendJson::array()}});
        return r.status == 200 && r.json().value("created", false);
    };
    // The club's consents, given and taken back by the call itself (a second call stores nothing
    // and still answers 200, so the order of the callers does not matter).
    for (const char *call : {"accept_organization_legal_consent", "revoke_organization_legal_consent"}) {
        clubSurface(("procedure:" + std::string(call)).c_str(), [call](T &t, const Caller &c) {
            const HttpReply r =
                t.as(c).sendJson("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(call),
                                 {{"p_organization", t.club}, {"p_consent_column", "privacy_policy_accepted_at"}});
            return r.status == 200;
        });
    }
    // A member's own consents and a support request: any member of the club, the member and the
    // sender taken from the session.
    clubWide({"procedure:accept_member_legal_consent", "procedure:revoke_member_legal_consent",
              "procedure:send_contact_support_request"});
    // A member's own inbox and switches (the rows of the member in the session), and the notice
    // of a removed member.
    clubWide({"write:member_notifications", "write:notification_preferences", "read:member_notifications",
              "push:member_removed", "write:members", "write:organizations"});
    // The radio log's rows, each checked by the rulebook's question in the club.
    clubWide({"write:radio_protocol_sessions", "write:radio_protocol_segments", "write:radio_protocol_entries",
              "write:radio_protocol_aliases", "write:radio_protocol_voice_profiles", "procedure:delete_radio_protocol",
              "read:radio_protocol"});
    clubSurface("createRole", createRole);
    clubSurface("procedure:create_role_with_permissions", createRole);

    // A recording and a photo of the protocol, stored as the app uploads them.
    surface("uploadAudio", [](T &t, const Caller &c) {
        return t.storageAs(c)
                   .send("POST", q("/storage/v1/object/audio/game_logs/" + t.game + "/m_" + newId() + ".m4a"),
                         QByteArray("matrix"), {{"Content-Type", "audio/mp4"}})
                   .status == 200;
    });
    surface("uploadGameFile", [](T &t, const Caller &c) {
        return t.storageAs(c)
                   .send("POST", q("/storage/v1/object/game_files/" + t.game + "/m_" + newId() + ".jpg"),
                         QByteArray("matrix"), {{"Content-Type", "image/jpeg"}})
                   .status == 200;
    });
    // Others' live positions in the game.
    surface("read:live_locations", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/member_live_locations?select=id&member_id=eq." + q(t.bystander.memberId) +
                              "&game_id=eq." + q(t.game));
    });
    // Stale positions are cleared by the server's own run.
    clubSurface("procedure:cleanup_stale_live_locations", [](T &t, const Caller &c) {
        return t.as(c)
                   .sendJson("POST", "/rest/v1/rpc/cleanup_stale_live_locations", {{"p_max_age_seconds", 600}})
                   .status == 200;
    });
    clubSurface("createGame", [](T &t, const Caller &c) {
        return t.inserted(c, "games",
                          {{"id", newId()},
                           {"organization_id", t.club},
                           {"season_id", t.season},
                           {"home_team", "FC Home"},
                           {"guest_team", "SV Neu"},
                           {"game_date", "2026-09-08"}});
    });
    // A cup tie of two new games, each probe under its own request id.
    clubSurface("createTwoLegGameTie", [](T &t, const Caller &c) {
        const std::string cup = newId();
        t.b.sql("INSERT INTO public.competitions (id, organization_id, name, competition_type) "
                "VALUES ($1, $2, $3, 'cup')",
                {cup, t.club, "Pokal " + cup});
        const BackendJson leg{{"home_team", "FC Home"}, {"guest_team", "SV Pokal"}, {"game_date", "2026-09-01"}};
        return t.as(c)
                   .sendJson("POST", "/rest/v1/rpc/create_two_leg_game_tie",
                             {{"p_organization_id", t.club},
                              {"p_season_id", t.season},
                              {"p_competition_id", cup},
                              {"p_first", leg},
                              {"p_second", leg},
                              {"p_client_request_id", newId()}})
                   .status == 200;
    });
    // A cup game's phase step, to the status the game has (the fixture's game stays scheduled).
    surface("procedure:transition_cup_game_phase", [](T &t, const Caller &c) {
        return t.as(c)
                   .sendJson("POST", "/rest/v1/rpc/transition_cup_game_phase",
                             {{"p_game_id", t.game},
                              {"p_expected_status", "scheduled"},
                              {"p_target_status", "scheduled"},
                              {"p_occurred_at", "2026-08-01T15:30:00Z"},
                              {"p_event_code", "matrix"},
                              {"p_message", "Matrix"},
                              {"p_member_id", nullptr}})
                   .status == 200;
    });
    // Pushes through the push function, members' and guests' alike.
    const auto push = [](T &t, const Caller &c, BackendJson body) {
        body["organizationId"] = t.club;
        const HttpReply r = t.as(c).sendJson("POST", "/functions/v1/push-notifications", body);
        return r.status == 200;
    };
    clubSurface("push:member_added", [push](T &t, const Caller &c) {
        return push(t, c, {{"type", "member_event"}, {"eventType", "member_added"}, {"memberName", "Neu"}});
    });
    clubSurface("push:beta_event", [push](T &t, const Caller &c) {
        return push(t, c, {{"type", "beta_event"}, {"title", "Beta"}});
    });
    surface("push:gameday_finish", [push](T &t, const Caller &c) {
        return push(t, c, {{"type", "gameday_finish"}, {"gameId", t.game}});
    });
    surface("push:gameday_goal", [push](T &t, const Caller &c) {
        return push(
            t, c,
            {{"type", "gameday_goal"}, {"gameId", t.game}, {"team", "Home"}, {"homeScore", 1}, {"guestScore", 0}});
    });
    surface("push:gameday_checkin", [push](T &t, const Caller &c) {
        return push(t, c, {{"type", "gameday_checkin"}, {"gameId", t.game}, {"checkedIn", true}});
    });
    // The caller's own live position in the game, written as the sharing service does.
    surface("write:member_live_locations", [](T &t, const Caller &c) {
        return !c.member.memberId.empty() &&
               t.landed(t.as(c).sendJson("POST", "/rest/v1/member_live_locations?on_conflict=game_id,member_id",
                                         {{"organization_id", t.club},
                                          {"game_id", t.game},
                                          {"member_id", t.own(c)},
                                          {"latitude", 52.5},
                                          {"longitude", 13.4},
                                          {"on_map", false}},
                                         {{"Prefer", "resolution=merge-duplicates,return=representation"}}));
    });
    // Reads through the gateway.
    surface("read:games",
            [](T &t, const Caller &c) { return t.found(c, "/rest/v1/games?select=id&id=eq." + q(t.game)); });
    surface("read:protocol",
            [](T &t, const Caller &c) { return t.found(c, "/rest/v1/game_logs?select=id&id=eq." + q(t.logId)); });
    surface("read:photos",
            [](T &t, const Caller &c) { return t.found(c, "/rest/v1/game_files?select=id&game_id=eq." + q(t.game)); });
    surface("read:audio", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/game_log_audio?select=id&id=eq." + q(t.audioId));
    });
    surface("read:chat", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/game_chat_messages?select=id&message=eq.Hallo&game_id=eq." + q(t.game));
    });
    surface("read:tasks",
            [](T &t, const Caller &c) { return t.found(c, "/rest/v1/game_todos?select=id&game_id=eq." + q(t.game)); });
    surface("read:units",
            [](T &t, const Caller &c) { return t.found(c, "/rest/v1/game_units?select=id&game_id=eq." + q(t.game)); });
    surface("read:checkins", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/position_checkins?select=id&game_id=eq." + q(t.game));
    });
    surface("read:invite_codes", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/game_invite_codes?select=id&id=eq." + q(t.unusedCode));
    });
    surface("read:guest_access", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/game_guest_access?select=id&member_id=eq." + q(t.otherGuestMember));
    });
    surface("read:member_invitations", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/game_member_invitations?select=id&id=eq." + q(t.invitation));
    });
    clubSurface("read:roles", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/roles?select=id&organization_id=eq." + q(t.club));
    });
    clubSurface("read:members", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/members?select=id&id=eq." + q(t.bystander.memberId));
    });
    surface("read:audit", [](T &t, const Caller &c) {
        const HttpReply r = t.as(c).sendJson("POST", "/rest/v1/rpc/list_game_audit",
                                             {{"p_game_id", t.game}, {"p_offset", 0}, {"p_limit", 10}});
        return r.status == 200;
    });
    // What the screens offer: asked through the rulebook on both sides.
    game({"read:gameday", "read:stadium_map", "read:game_data", "write:game_todo_assignee", "write:game_settings",
          "write:game_competition"});
    clubWide({"read:game_management", "read:gameday_notifications", "read:protocol_notifications",
              "read:chat_notifications", "read:member_event_notifications"});
    return rows;
}

TEST_F(RightsMatrixTest, TheBackendHoldsTheAppsRulebook) {
    std::set<std::string> app;
    for (const rights::Rule &rule : rights::rulebook()) {
        const std::string action(rule.action);
        static const char *kinds[] = {"outbox", "write", "procedure", "read"};
        app.insert(action + " kind " + kinds[int(rule.kind)] + (rule.writes ? " writes" : " reads"));
        for (const QString &key : rights::roleKeysOf(rule)) {
            app.insert(action + " role " + key.toStdString());
        }
        for (const QString &key : rights::guestKeysOf(rule)) {
            app.insert(action + " guest " + key.toStdString());
        }
        const std::pair<unsigned, const char *> holders[] = {{rights::everyMember, "member"},
                                                             {rights::ownerOnly, "owner"},
                                                             {rights::systemAdmin, "system_admin"},
                                                             {rights::selfOnly, "self"}};
        for (const auto &[flag, holder] : holders) {
            if ((rule.holders & flag) != 0) {
                app.insert(action + " " + holder + " ");
            }
        }
    }
    std::set<std::string> backend;
    for (const auto &row :
         b.sql("SELECT action || ' kind ' || kind || CASE WHEN writes THEN ' writes' ELSE ' reads' END "
               "FROM quorvel.actions UNION ALL "
               "SELECT action || ' ' || holder || ' ' || key FROM quorvel.action_rights")) {
        backend.insert(*row[0]);
    }
    std::vector<std::string> onlyApp, onlyBackend;
    std::set_difference(app.begin(), app.end(), backend.begin(), backend.end(), std::back_inserter(onlyApp));
    std::set_difference(backend.begin(), backend.end(), app.begin(), app.end(), std::back_inserter(onlyBackend));
    EXPECT_TRUE(onlyApp.empty()) << "in the app only, first: " << (onlyApp.empty() ? "" : onlyApp.front());
    EXPECT_TRUE(onlyBackend.empty()) << "in the backend only, first: "
                                     << (onlyBackend.empty() ? "" : onlyBackend.front());
}

TEST_F(RightsMatrixTest, AppAndBackendAgreeForEveryActionAndCaller) {
    const std::map<std::string, Row> rows = matrixRows();
    for (const rights::Rule &rule : rights::rulebook()) {
        EXPECT_TRUE(rows.count(std::string(rule.action))) << "no matrix row for " << rule.action;
    }
    for (const auto &[action, row] : rows) {
        EXPECT_NE(rights::ruleFor(action), nullptr) << "a matrix row without its action: " << action;
    }
    int allowedSomewhere = 0;
    for (const Caller &caller : callers) {
        const rights::Subject inClub = subjectOf(caller);
        rights::Subject inGame = inClub;
        inGame.inGameScope = gameInScope(caller);
        for (const auto &[action, row] : rows) {
            const bool app = rights::allows(q(action), row.inGame ? inGame : inClub);
            const bool backend = row.run ? row.run(*this, caller) : may(caller, action, row.inGame);
            allowedSomewhere += app ? 1 : 0;
            EXPECT_EQ(app, backend) << caller.name << " / " << action << ": the app says " << (app ? "yes" : "no")
                                    << ", the backend " << (backend ? "yes" : "no");
        }
    }
    EXPECT_GT(allowedSomewhere, 0);
}

// A member limited to selected games, members without the reading right and private accounts see
// nothing of the rest: the holes the rulebook's reads close, each checked on its own.
TEST_F(RightsMatrixTest, ReadsStayWithinTheirRight) {
    const auto callerNamed = [&](const std::string &name) -> const Caller & {
        for (const Caller &c : callers) {
            if (c.name == name) {
                return c;
            }
        }
        throw std::runtime_error("no caller " + name);
    };
    const Caller &scoped = callerNamed("Ordner for the other game only");
    for (const char *table :
         {"game_chat_messages", "game_files", "game_units", "position_checkins", "game_logs", "game_todos"}) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(found(scoped, QString("/rest/v1/") + table + "?select=id&game_id=eq." + q(game)));
    }
    EXPECT_FALSE(found(scoped, "/rest/v1/games?select=id&id=eq." + q(game)));
    EXPECT_TRUE(found(scoped, "/rest/v1/games?select=id&id=eq." + q(otherGameOfClub)));
    // Live positions, the radio log and the away maps: the game of its scope only.
    for (const std::string &g : {game, otherGameOfClub}) {
        const bool inScope = g == otherGameOfClub;
        SCOPED_TRACE(inScope ? "its own game" : "another game");
        EXPECT_EQ(found(scoped, "/rest/v1/member_live_locations?select=id&game_id=eq." + q(g)), inScope);
        EXPECT_EQ(found(scoped, "/rest/v1/game_stadium_maps?select=id&game_id=eq." + q(g)), inScope);
        EXPECT_EQ(found(scoped, "/rest/v1/radio_protocol_sessions?select=id&id=eq." + q(radioSessions[g])), inScope);
    }
    const std::string foreignSession = radioSessions[game];
    b.sql("INSERT INTO public.radio_protocol_entries (session_id, raw_text, analysis_state) "
          "VALUES ($1, 'Funkspruch 1', 'manual')",
          {foreignSession});
    EXPECT_FALSE(found(scoped, "/rest/v1/radio_protocol_entries?select=id&session_id=eq." + q(foreignSession)));
    EXPECT_FALSE(
        landed(as(scoped).sendJson("PATCH", "/rest/v1/radio_protocol_entries?session_id=eq." + q(foreignSession),
                                   {{"edited_text", "korrigiert"}}, kReturnRows)));
    EXPECT_TRUE(found(callerNamed("Administrator"),
                      "/rest/v1/radio_protocol_entries?select=id&session_id=eq." + q(foreignSession)));
    // A stopped share leaves a tombstone without its position, and only its member stops it.
    const Caller &viewer = callerNamed("live positions only");
    EXPECT_FALSE(landed(as(viewer).sendJson(
        "PATCH", "/rest/v1/member_live_locations?member_id=eq." + q(bystander.memberId) + "&game_id=eq." + q(game),
        {{"sync_deleted_at", "2026-08-01T16:00:00Z"}}, kReturnRows)));
    b.sql("UPDATE public.member_live_locations SET sync_deleted_at = now() WHERE member_id = $1 AND game_id = $2",
          {bystander.memberId, game});
    const HttpReply stopped =
        as(viewer).send("GET", "/rest/v1/member_live_locations?select=latitude,longitude,accuracy&member_id=eq." +
                                   q(bystander.memberId) + "&game_id=eq." + q(game));
    ASSERT_EQ(stopped.status, 200) << stopped.body.toStdString();
    ASSERT_EQ(stopped.json().size(), 1u) << stopped.body.toStdString();
    EXPECT_EQ(stopped.json()[0], (BackendJson{{"latitude", 0}, {"longitude", 0}, {"accuracy", nullptr}}));

    // A guest whose code shows live positions sees its game's positions, map (its image too),
    // coordinates and live markers; a guest of the chat alone sees none of them.
    const QString mapImage = q("stadium_maps/" + club + "/guest_" + newId() + ".png");
    ASSERT_EQ(storageAs(callers.front())
                  .send("POST", "/storage/v1/object/images/" + mapImage, QByteArray("\x89PNG guest"),
                        {{"Content-Type", "image/png"}})
                  .status,
              200);
    for (const char *who : {"guest with location_view", "guest with chat"}) {
        SCOPED_TRACE(who);
        const bool sees = who == std::string("guest with location_view");
        const Caller &g = callerNamed(who);
        EXPECT_EQ(found(g, "/rest/v1/stadium_locations?select=id&id=eq." + q(position)), sees);
        EXPECT_EQ(found(g, "/rest/v1/stadium_maps?select=id&id=eq." + q(club)), sees);
        EXPECT_EQ(found(g, "/rest/v1/position_coordinates?select=position_id&map_id=eq." + q(club)), sees);
        EXPECT_EQ(found(g, "/rest/v1/game_stadium_maps?select=id&game_id=eq." + q(game)), sees);
        EXPECT_EQ(found(g, "/rest/v1/member_live_locations?select=id&game_id=eq." + q(otherGameOfClub)), false);
        EXPECT_EQ(found(g, "/rest/v1/position_checkins?select=id&game_id=eq." + q(game)), sees);
        EXPECT_EQ(storageAs(g).send("GET", "/storage/v1/object/authenticated/images/" + mapImage).status == 200, sees);
        // Every guest sees the radio partners of its game.
        EXPECT_TRUE(found(g, "/rest/v1/units?select=id&name=eq.Ordnungsdienst"));
    }
    EXPECT_TRUE(
        found(callerNamed("guest with location_view"), "/rest/v1/member_live_locations?select=id&member_id=eq." +
                                                           q(bystander.memberId) + "&game_id=eq." + q(game)));
    const Caller &time = callerNamed("game-time control only");
    EXPECT_FALSE(found(time, "/rest/v1/game_files?select=id&game_id=eq." + q(game)));
    EXPECT_FALSE(found(time, "/rest/v1/game_guest_access?select=id&game_id=eq." + q(game)));
    EXPECT_TRUE(found(time, "/rest/v1/game_chat_messages?select=id&game_id=eq." + q(game)));
    const Caller &steward = callerNamed("Ordner");
    EXPECT_FALSE(found(steward, "/rest/v1/game_member_invitations?select=id&game_id=eq." + q(game)));
    // Without a task key the steward reads the tasks given to it or made by it, and no other: the
    // same online as in its device's copy, which the same read fills.
    const std::string given = newId();
    const std::string made = newId();
    b.sql("INSERT INTO public.game_todos (id, game_id, text, is_private, assigned_member_id, created_by_member_id) "
          "VALUES ($1, $3, 'Block B', false, $4, NULL), ($2, $3, 'Notiz', true, NULL, $4)",
          {given, made, game, steward.member.memberId});
    const HttpReply tasks =
        as(steward).send("GET", "/rest/v1/game_todos?select=id&order=text.asc&game_id=eq." + q(game));
    ASSERT_EQ(tasks.status, 200) << tasks.body.toStdString();
    EXPECT_EQ(tasks.json(), (BackendJson::array({{{"id", given}}, {{"id", made}}})));
    EXPECT_TRUE(found(callerNamed("Administrator"), "/rest/v1/game_guest_access?select=id&game_id=eq." + q(game)));

    // Private accounts share one organisation, and read only their own row there.
    const Caller &guest = callerNamed("guest with chat");
    EXPECT_TRUE(found(guest, "/rest/v1/members?select=id&id=eq." + q(guest.member.memberId)));
    EXPECT_FALSE(found(guest, "/rest/v1/members?select=id&id=eq." + q(otherGuestMember)));
}

// The game day's own gates, as the screen computes them from what the app holds (the server's set
// of the member, the guest's map of the game), offer what the backend takes.
TEST_F(RightsMatrixTest, TheGameDaysOwnGatesOfferWhatTheBackendTakes) {
    const std::map<std::string, Row> rows = matrixRows();
    for (const Caller &c : callers) {
        if (c.member.memberId.empty() || !gameInScope(c)) {
            continue;
        }
        const rights::Subject subject = subjectOf(c);
        QStringList keys(subject.keys.cbegin(), subject.keys.cend());
        std::optional<GuestPermissions> guest;
        if (c.guest) {
            guest.emplace();
            for (const QString &key : subject.guestKeys) {
                guest->insert(key, true);
            }
        }
        const GameDayRights gates = computeGameDayRights(keys, guest);
        const std::pair<const char *, bool> offered[] = {
            {"setGameTimeSetup", gates.canControlGame},
            {"createGameLog", gates.canLogEvents},
            {"applyGoalMutation", gates.canLogGoals},
            {"clearGameLogs", gates.canClearProtocol},
            {"read:protocol", gates.canViewProtocol},
            {"createGameChatMessage", gates.canChat},
            {"togglePositionCheckin", gates.canCheckInPositions},
            {"read:tasks", gates.canViewTodos},
            {"upsertGameTodo", gates.canCreateTodos},
            {"deleteGameTodo", gates.canEditTodos},
        };
        for (const auto &[action, offers] : offered) {
            const Row &row = rows.at(action);
            const bool backend = row.run ? row.run(*this, c) : may(c, action, row.inGame);
            EXPECT_EQ(offers, backend) << c.name << " / " << action;
        }
    }
}

// The live markers reach a guest whose code shows live positions, of its own game only, and no
// guest without that right.
TEST_F(RightsMatrixTest, AGuestWithLiveViewHearsTheMarkersOfItsGame) {
    RealtimeTestClock clock;
    std::map<std::string, std::unique_ptr<Subscriber>> subscribers;
    for (const Caller &c : callers) {
        if (c.name != "guest with location_view" && c.name != "guest with chat") {
            continue;
        }
        auto s = std::make_unique<Subscriber>(b.url(), b.anonKey(), clock);
        s->client->setAuth(QString::fromUtf8(c.member.accessToken));
        ASSERT_TRUE(s->listenedTo("live", {on("member_live_locations")})) << c.name;
        subscribers[c.name] = std::move(s);
    }
    for (const std::string &g : {otherGameOfClub, game}) {
        b.sql("UPDATE public.member_live_locations SET latitude = 52.6 WHERE member_id = $1 AND game_id = $2",
              {bystander.memberId, g});
    }
    Subscriber &viewer = *subscribers.at("guest with location_view");
    ASSERT_TRUE(waitUntil([&] { return viewer.total() >= 1; }));
    settle();
    ASSERT_EQ(viewer.changes[0].size(), 1u);
    EXPECT_EQ(viewer.changes[0][0].record["game_id"], game);
    EXPECT_EQ(subscribers.at("guest with chat")->total(), 0u);
}

// A guest's check-in is logged with its own member row, and the free texts a client writes are
// bounded in the database.
TEST_F(RightsMatrixTest, GuestCheckInsNameTheGuestAndNamesAreBounded) {
    const Caller *guest = nullptr;
    for (const Caller &c : callers) {
        guest = c.name == "guest with stadium_edit" ? &c : guest;
    }
    ASSERT_NE(guest, nullptr);
    const std::string log = newId();
    const HttpReply r = as(*guest).sendJson("POST", "/rest/v1/rpc/apply_position_checkin_mutation",
                                            {{"p_mutation_id", newId()},
                                             {"p_game_id", game},
                                             {"p_position_id", position},
                                             {"p_checkin_id", newId()},
                                             {"p_log_id", log},
                                             {"p_checked_in", true},
                                             {"p_occurred_at", "2026-08-01T15:00:00Z"}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(b.sql("SELECT actor_member_id::text FROM public.position_checkin_logs WHERE id = $1", {log}).at(0).at(0),
              std::optional<std::string>(guest->member.memberId));

    const Caller &admin = callers.front();
    const std::string tooLong(201, 'n');
    struct Case {
        const char *table;
        BackendJson row;
    };
    const std::vector<Case> cases{
        {"units", {{"organization_id", club}}},
        {"radio_partner_layouts", {{"organization_id", club}}},
        {"stadium_locations", {{"organization_id", club}}},
        {"competitions", {{"organization_id", club}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        for (const bool bounded : {true, false}) {
            BackendJson row = c.row;
            row["id"] = newId();
            row["name"] = bounded ? std::string(200, 'n') : tooLong;
            const HttpReply reply = as(admin).sendJson("POST", QString("/rest/v1/") + c.table, row, kReturnRows);
            EXPECT_EQ(reply.status, bounded ? 201 : 400) << reply.body.toStdString();
            b.sql("DELETE FROM public." + std::string(c.table) + " WHERE id = $1", {row["id"].get<std::string>()});
        }
    }
}

} // namespace
} // namespace quorvel::test
