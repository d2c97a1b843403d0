// The rights matrix: for every action of the rulebook and every kind of caller (the demo club's
// roles, single-right roles, a member limited to another game, a guest of each guest group, a
// member of another club, anon) the app's answer and the backend's agree. The app's answer is
// what the caller's own device answers through the services the screens ask (the game session's
// reading and the rulebook in a game, mayDo in the club); the backend's is the call itself: the
// queued operation sent by the outbox's dispatcher, the write, read, storage call or function
// through the gateway. Only what has no call of its own (a screen's gate) is the backend's
// quorvel.may. An action without its call here fails the matrix.

#include "backend_harness.h"
#include "backend_realtime/realtime_fixture.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "permission_device.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/gameday/gameday_rights.h"
#include "services/gameday/role_scope_check.h"
#include "services/offline_data/cache_service.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "services/permissions/rulebook.h"
#include "services/supabase/supabase_service.h"
#include "services/sync/media_upload_executors.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "startup/operation_groups.h"
#include "support/qt_text.h"
#include "support/recording_audit_log.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Organisation that holds the private accounts of the matrix. SetUp inserts its row before the
// first privateAccount(), privateAccount() puts its members there, and held() writes the same id
// into a guest's preferences, so the device and the database agree on where a guest belongs.
const std::string kPrivateOrganization = "00000000-0000-0000-0000-000000000999";
// Asks PostgREST to send back the rows a write touched. landed() depends on it: a PATCH whose row
// filter or row policy leaves no row still answers 200, and only the empty array in the body shows
// that nothing was written.
const QList<QPair<QByteArray, QByteArray>> kReturnRows = {{"Prefer", "return=representation"}};

// A random id as plain text without Qt's braces, so it can be bound as an SQL parameter, put in a
// JSON body or spliced into a storage path. Several rows also cut a few leading characters from it
// to make short names that differ per probe.
std::string newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// One identity of the matrix. The name is also the key under which its device and its outbox are
// kept, so two callers must not share one. The two flags separate four cases: a club member has
// ofClub, a guest has guest, and the member of another club and anon have neither; anon is told
// apart by its empty memberId.
struct Caller {
    std::string name;
    SeededMember member; // empty memberId for anon
    bool guest = false;
    bool ofClub = false; // a member of the club under test
};

// The outbox of one caller's device: a gateway signed in as the caller (none for anon), the
// application's operation groups over it and the dispatcher that sends queued operations, as the
// sending worker has them.
struct OutboxDevice {
    // signedIn: the caller's own signed-in client; none for anon, which gets a client of its own.
    OutboxDevice(BackendHarness &b, supabase::SupabaseClient *signedIn)
        : prefs(dir.filePath(QStringLiteral("prefs.json"))), cache(prefs) {
        // Anon has no Device to borrow a client from, so one is made here and kept in the member
        // anon. From this point signedIn is set in both cases, and the rest of the constructor
        // need not know which client it has.
        if (!signedIn) {
            supabase::ClientOptions o;
            o.url = QUrl(b.url());
            o.anonKey = QString::fromLatin1(b.anonKey());
            // This client never signs in, so there is no session whose token would need renewing.
            o.autoRefreshToken = false;
            anon = std::make_unique<supabase::SupabaseClient>(o);
            signedIn = anon.get();
        }
        // The steps below build on each other: the gateway takes the client, the operation groups
        // take the gateway, the media executors take the gateway and two of the groups, and the
        // dispatcher takes all of these. Moving a step up would dereference a pointer that is
        // still null.
        SupabaseService::Dependencies deps;
        deps.client = signedIn;
        deps.auditLog = &audit;
        gateway = std::make_unique<SupabaseService>(deps);
        ops = std::make_unique<OperationGroups>(*gateway, prefs, session, cache, Clock::system());
        MediaUploadExecutors::Dependencies mediaDeps;
        mediaDeps.gateway = gateway.get();
        mediaDeps.gameLogs = &ops->gameLogs;
        mediaDeps.gameLogAudio = &ops->gameLogAudio;
        media = std::make_unique<MediaUploadExecutors>(mediaDeps);
        dispatcher = std::make_unique<OutboxOperationDispatcher>(
            SyncOperationTargets{*gateway, ops->games, ops->gameLogs, ops->gameLogAudio, ops->gamePhases,
                                 ops->gamedayMutations, ops->gameTasks, ops->twoLegTies, ops->gameChat, ops->catalogue,
                                 ops->organizations, ops->roles, ops->stadiumPositions, ops->stadiumMaps},
            ops->pushNotifications, *media);
    }

    // Sends one queued operation; whatever it raises, the caller asks the database what arrived.
    void send(const std::string &type, const Json &payload) {
        // The envelope the dispatcher reads: an id of its own for each send, the operation's type
        // and its payload. The type is the action's name in the rulebook, because matrixRows()
        // passes the row's key through to here.
        const Json operation = {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                {"type", type},
                                {"payload", payload}};
        // The exception is not the verdict. It is swallowed so that sent() can go on to its
        // database check and to the clean-up; an operation that raises after its write has landed
        // still counts as done, and one that returns quietly without writing counts as refused.
        try {
            // Scope and account are read from the gateway at the moment of sending. For anon there
            // is no auth user, so the account falls back to an empty string.
            runTask(dispatcher->execute(operation, gateway->scopeForCurrentSession(),
                                        SyncRunAccount{{}, gateway->currentAuthUserId().value_or(QString())}));
        } catch (const std::exception &e) {
            // A refusal, by code or by a write that found no row it may change.
            if (qEnvironmentVariableIsSet("QUORVEL_MATRIX_DEBUG")) {
                std::cerr << type << ": " << e.what() << "\n";
            }
        }
    }

    // The order of these members matters. The preferences file lies in this directory, the session
    // and the cache are built on the preferences, and the pointers below lean on one another from
    // top to bottom. Members are destroyed in reverse, so the dispatcher goes first and the
    // directory last, after what uses it.
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession session{prefs};
    CacheService cache;
    RecordingAuditLog audit;
    std::unique_ptr<supabase::SupabaseClient> anon;
    std::unique_ptr<SupabaseService> gateway;
    std::unique_ptr<OperationGroups> ops;
    std::unique_ptr<MediaUploadExecutors> media;
    std::unique_ptr<OutboxOperationDispatcher> dispatcher;
};

// A queued operation of the matrix: its payload over rows made for it, the SQL whose first cell is
// "true" once it took effect, and what puts back the state the rest of the matrix reads.
struct Queued {
    // Built by the row for one caller, over rows inserted just before, and sent unchanged by
    // OutboxDevice::send.
    Json payload;
    // sent() wraps this text as SELECT (applied)::text, so it must be a boolean expression or a
    // query with one cell. Both forms occur: gone() returns NOT EXISTS (...), gameIs() returns a
    // bare SELECT that becomes a scalar subquery inside the brackets. It takes no parameters, so
    // ids are spliced in as text.
    std::string applied;
    // Runs after applied has been read, whether or not the operation took effect. Leave it empty
    // when the probe touched only rows that no other row of the matrix reads.
    std::function<void()> after = {};
};

// The world the matrix is asked about, and the two ways to ask: appAnswer() for the device's side,
// and found(), landed(), sent() or may() for the backend's. All callers work on the same club and
// the same game, one after the other, so a probe that changes a shared row has to put it back
// before the next caller is asked.
class RightsMatrixTest : public ::testing::Test {
public: // the matrix rows below drive the fixture
    // The harness is one shared instance, while the seed belongs to this test. The member b is
    // declared before seed and therefore initialised first, which the seed needs.
    RightsMatrixTest() : b(BackendHarness::instance()), seed(b) {}

    // Builds a fresh club for each test. The order is fixed by what each step uses: the private
    // organisation before any guest, the games before the guests' codes, the callers before
    // seedRows(), which sends a chat message as callers.front().
    void SetUp() override {
        // The seed is reset before anything is inserted; the organisation insert that follows
        // tolerates a row that is already there.
        seed.reset();
        b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation) "
              "VALUES ($1, 'private', 'Private Konten', 'PRV') ON CONFLICT (id) DO NOTHING",
              {kPrivateOrganization});
        club = seed.organization("FC Matrix", "12");
        other = seed.organization("SV Fremd", "13");
        season = seed.season(club, "2026/27");
        game = seed.game(club, season);
        otherGameOfClub = seed.game(club, season, "FC Home", "TSV Zwei");

        // Creates a role named after the caller, a member holding just that role, and the caller
        // itself. The member is returned by value, so owner and scoped stay valid when a later
        // push_back moves the vector's storage.
        const auto add = [&](const std::string &name, const std::string &number, std::vector<std::string> keys) {
            callers.push_back({name, seed.member(club, number, {seed.role(club, name, keys)}), false, true});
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
        // This role holds protocol, chat and live position keys, so a refusal in the main game can
        // only come from its game scope. The scope names the other game alone, which makes
        // held().inScope false and appAnswer() say no to each in-game action.
        const SeededMember scoped =
            add("Ordner for the other game only", "12-8",
                {"gameday_protocol_view", "gameday_protocol_edit", "gameday_chat", "gameday_location_view"});
        seed.scopeToGames(scoped.memberId, {otherGameOfClub});
        // Holds no role and is not a caller. The bystander is the person others act on: its
        // position is the one read, its row is the one edited, its messages are the ones changed.
        // Because it never asks anything itself, a probe cannot succeed merely by touching the
        // caller's own row.
        bystander = seed.member(club, "12-9", {}, "Bea", "Bystander");
        // An administrator, but of the other club. Both flags stay false, so appAnswer() says no
        // throughout, and each yes from the backend would be a right leaking across clubs.
        callers.push_back(
            {"member of another club", seed.member(other, "13-1", {seed.role(other, "Admin", {"admin"})})});
        callers.push_back({"anon", {}});

        // One guest per permission key, each with a code that grants this key and nothing else, so
        // a disagreement names the key behind it. With the thirteen members of the club, the
        // member of another club and anon, these fifteen make thirty callers.
        for (const char *key : {"game_data_view", "game_data_edit", "game_control", "todos_view", "todos_create",
                                "todos_edit", "protocol_view", "protocol_edit", "chat", "stadium_view", "stadium_edit",
                                "location_view", "location_share", "position_qr_checkin", "settings_manage"}) {
            callers.push_back({std::string("guest with ") + key, guestWith({{key, true}}), true});
        }
        // A guest with live access who is not among the callers. Its access row is what
        // read:guest_access looks for and what procedure:revoke_game_guest_access ends, so no
        // caller is asked about its own access or loses it to another caller's probe.
        const SeededMember otherGuest = guestWith({{"chat", true}});
        seedRows(otherGuest);
        invitee = privateAccount().memberId;
        // A radio session without a game_id, so the club's question applies to it and not a
        // game's. The sessions of the two games are made separately in seedRows().
        clubSession = made("INSERT INTO public.radio_protocol_sessions (id, organization_id, created_by, "
                           "recorded_by_user, started_at, legal_confirmation_at) "
                           "VALUES (gen_random_uuid(), $1, $2, $3, now(), now()) RETURNING id::text",
                           {club, owner.memberId, owner.userId});
        clubEntry = made("INSERT INTO public.radio_protocol_entries (session_id, raw_text, analysis_state) "
                         "VALUES ($1, 'Funkspruch', 'manual') RETURNING id::text",
                         {clubSession});
        // A club without members. Belonging to it cannot explain a read of it, so
        // read:admin_console gets a yes only from a right that reaches across clubs.
        unrelated = seed.organization("TuS Unbeteiligt", "14");
    }

    // Seeds an ordinary member of the private organisation and then turns the account private in a
    // second step. The counter keeps the numbers apart: the first account is 999-101, the next
    // 999-102.
    SeededMember privateAccount() {
        const std::string number = "999-" + std::to_string(100 + ++privateCount);
        SeededMember m = seed.member(kPrivateOrganization, number, {}, "Gast", "Privat");
        b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {m.memberId});
        return m;
    }

    // A private account with a live access to the game under a code granting permissions.
    SeededMember guestWith(const BackendJson &permissions) {
        // Two rows make a guest: the code, which carries the permissions, and the access, which
        // ties member, game and code together. Both are active, and both belong to the club that
        // owns the game, not to the private organisation of the account.
        SeededMember m = privateAccount();
        // The same value serves as the row's id and, shortened to C and seven characters, as the
        // code's text, so each guest gets a code of its own.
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
        // Kept in the fixture because read:protocol asks for exactly this entry, and the photo,
        // the audio row and later file probes hang on it.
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
        // Public and without an assignee, so that seeing it takes a task right and not a personal
        // tie to the task. clearGameTodos inserts the same text again after it has emptied the
        // game.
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
        // The club's home map uses the club's id as its own id. That is why the coordinate below
        // passes the club as map_id, and why the tests ask for stadium_maps and
        // position_coordinates by the club's id.
        b.sql("INSERT INTO public.stadium_maps (id, organization_id) VALUES ($1, $1)", {club});
        b.sql("INSERT INTO public.position_coordinates (map_id, position_id, x_coordinate, y_coordinate) "
              "VALUES ($1, $2, 0.5, 0.5)",
              {club, position});
        // The same three rows go into both games. A reader limited to one game must find them
        // there and miss them in the other, which tells a scope that works from one that shuts
        // everything.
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
        // A code that no guest has entered. read:invite_codes asks for it by id, so a guest who
        // could see the code it came in with would not be taken for one who may read the game's
        // codes.
        unusedCode = newId();
        b.sql("INSERT INTO public.game_invite_codes (id, organization_id, game_id, code, permissions, is_active) "
              "VALUES ($1, $2, $3, 'UNUSED01', '{\"chat\": true}'::jsonb, true)",
              {unusedCode, club, game});
        otherGuestMember = otherGuest.memberId;
        // A pending invitation to a private account made just for it, not to invitee. The
        // invitation probes delete what invitee has received, and this row has to survive them for
        // read:member_invitations.
        invitation = newId();
        b.sql("INSERT INTO public.game_member_invitations (id, organization_id, game_id, invited_member_id, status) "
              "VALUES ($1, $2, $3, $4, 'pending')",
              {invitation, club, game, privateAccount().memberId});
    }

    // The suite's gateway keeps no objects: the storage calls go to a gateway of the test's own.
    BackendHttp storageAs(const Caller &c) {
        // The gateway is started by the first storage call and then shared by the callers, so
        // tests without storage calls do not pay for it. Sharing it also lets one caller read what
        // another has stored, as read:instruction_pdf does.
        if (!storage) {
            storage = std::make_unique<OwnGateway>(b, storageDir.filePath(QStringLiteral("storage")));
        }
        BackendHttp http(storage->url(), b.anonKey());
        // Without a bearer the request carries the anon key alone, which is how anon asks. as()
        // makes the same distinction for the suite's gateway.
        if (!c.member.memberId.empty()) {
            http.setBearer(c.member.accessToken);
        }
        return http;
    }
    // A request object for the suite's gateway in the caller's name. It is made anew for each
    // call, so no header or token of one caller can stay behind for the next.
    BackendHttp as(const Caller &c) {
        BackendHttp http(b.url(), b.anonKey());
        if (!c.member.memberId.empty()) {
            http.setBearer(c.member.accessToken);
        }
        return http;
    }
    // Row policies hide rows and do not refuse the request, so a forbidden read usually answers
    // 200 with an empty array. A yes therefore needs at least one row, and the path has to name a
    // row that is known to exist, or a no would prove nothing.
    bool found(const Caller &c, const QString &path) {
        const HttpReply r = as(c).send("GET", path);
        return r.status == 200 && r.json().is_array() && !r.json().empty();
    }
    // Whether a write reached a row. A PATCH that matched nothing answers 200 with [] and counts
    // as a no; an insert that answers 201 with its row counts as a yes. A body that is not an
    // array, such as a single object, passes on its status alone.
    bool landed(const HttpReply &r) {
        return (r.status == 200 || r.status == 201) && !(r.json().is_array() && r.json().empty());
    }
    // Because the row is asked back, the insert runs with RETURNING, and PostgreSQL then applies
    // the read policy to the new row too. The caller must be able both to write the row and to see
    // it for this to be true.
    bool inserted(const Caller &c, const char *table, BackendJson row) {
        return landed(as(c).sendJson("POST", QString("/rest/v1/") + table, row, kReturnRows));
    }
    // Empty for anon. Rows that would send it as a key either test for that first or use writer(),
    // which falls back to the bystander.
    std::string own(const Caller &c) const { return c.member.memberId; }

    // What the caller's own device holds, read by the application's services as the screens read
    // it: the server's key set (getPermissions, as the game session reads it), the guest map of the
    // game, and whether the role's game scope takes in the game (roleScopeAllowsGame, as the game
    // day and the workspace ask before they open).
    struct Held {
        // Owns the signed-in client that the caller's outbox borrows, so it has to outlive the
        // entry in outboxes.
        std::unique_ptr<Device> device;
        QStringList roleKeys;
        // Empty when the server reports no guest map for this member in the game.
        // rights::gameSubject and computeGameDayRights take it as it is, next to the role keys.
        std::optional<GuestPermissions> guest;
        bool inScope = false;
    };
    // Signs the caller in on a device of its own at the first question and reuses the result. The
    // readings are a snapshot: a role changed later in the test would not show in them. Call it
    // only for callers with an account, as appAnswer() and sent() make sure. The returned
    // reference stays valid while others are added, because a std::map does not move its entries.
    Held &held(const Caller &c) {
        auto found = devices.find(c.name);
        if (found != devices.end()) {
            return found->second;
        }
        Held h;
        h.device = std::make_unique<Device>(b, c.member, false);
        // What the sign-in keeps of the account: its club, and whether it is a private one.
        h.device->prefs.setString(QStringLiteral("organization_uuid"),
                                  q(c.guest ? kPrivateOrganization : (c.ofClub ? club : other)));
        if (c.guest) {
            h.device->prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
        }
        // The same member id goes into the three readings below: the role keys, the guest map and
        // the game scope.
        const QString member = q(c.member.memberId);
        h.roleKeys = roleKeysInGame(runTask(h.device->permissions->getPermissions(member)), h.device->prefs);
        h.guest = runTask(h.device->guests->getGuestPermissions(member, q(game)));
        // The lambda below keeps this raw pointer. It remains good after h is moved into the map,
        // because the move hands over the unique_ptr and leaves the Device where it is.
        Device *device = h.device.get();
        // Stands in for the screen that would normally ask. Its token goes into the check, so the
        // guard has to live until runTask has returned.
        const LifetimeGuard screen;
        RoleScopeCheck check{device->prefs,
                             device->session.member(),
                             Clock::system(),
                             device->backend->currentUserId(),
                             true,
                             [device](QString memberId) -> QCoro::Task<MemberRoleGameScope> {
                                 // The call is started from the captured pointer before the
                                 // coroutine first waits. After that only the coroutine's own
                                 // variables are used, so it does not matter if the closure has
                                 // been moved or destroyed in the meantime.
                                 auto reading = device->backend->rpc(QStringLiteral("get_member_role_game_scope"),
                                                                     Json{{"p_member_id", memberId}});
                                 co_return MemberRoleGameScope::fromJson(co_await reading);
                             },
                             std::chrono::milliseconds(5000),
                             QStringLiteral("Matrix")};
        // Settled once for the main game. The other game is not asked about here, so inScope says
        // nothing about it.
        h.inScope = runTask(roleScopeAllowsGame(std::move(check), member, q(game), q(club), screen.token()));
        return devices.emplace(c.name, std::move(h)).first->second;
    }

    // The app's answer for an action: in the game, the game screens' (closed outside the role's
    // game scope, else the rulebook for the game session's subject); in the club, the permission
    // service's mayDo, which the club's screens ask. A member of another club reaches neither, a
    // guest only its game.
    bool appAnswer(const Caller &c, const std::string &action, bool inGame) {
        // Callers who cannot reach the place at all are answered before any device is made: anon
        // and the member of another club everywhere, a guest outside its game. A guest's question
        // about a club-wide action thus ends here with no, and the backend has to say the same.
        if (c.member.memberId.empty() || (!c.ofClub && !c.guest) || (c.guest && !inGame)) {
            return false;
        }
        Held &h = held(c);
        if (inGame) {
            // The scope is checked ahead of the rulebook because the game's screens do not open
            // outside it. A caller whose keys would allow the action still gets a no when the game
            // is not one of its own.
            return h.inScope && rights::allows(q(action), rights::gameSubject(h.roleKeys, h.guest));
        }
        // Only members of the club get this far. The service answers from the member's
        // permissions, without the game scope or a guest map.
        return runTask(h.device->permissions->mayDo(q(c.member.memberId), q(action)));
    }

    // The caller's outbox sends the operation: whether it took effect.
    bool sent(const Caller &c, const std::string &type, const Queued &queued) {
        // One outbox per caller, made on its first queued operation. A caller with an account
        // shares the client of its held() device, so both sides of the comparison speak with one
        // sign-in; anon passes null and gets a client of its own.
        auto found = outboxes.find(c.name);
        if (found == outboxes.end()) {
            found = outboxes
                        .emplace(c.name, std::make_unique<OutboxDevice>(
                                             b, c.member.memberId.empty() ? nullptr : held(c).device->client.get()))
                        .first;
        }
        found->second->send(type, queued.payload);
        // Read over the harness's connection and not as the caller, so the check also sees rows
        // the caller may not read. This is why a refused caller and one who succeeded blindly can
        // be told apart.
        const auto rows = b.sql("SELECT (" + queued.applied + ")::text");
        if (queued.after) {
            queued.after();
        }
        // A null cell counts as a no. That happens when a gameIs() query finds no game or compares
        // a column that is still null, such as a kickoff time never set.
        return !rows.empty() && rows[0][0] == std::optional<std::string>("true");
    }
    // The game's away map, kept by the game's stadium editors.
    std::string awayMap() { return made("SELECT id::text FROM public.game_stadium_maps WHERE game_id = $1", {game}); }
    // A member row of the club without an account, for a delete to remove.
    std::string memberRow() {
        // The number rises with each call, from 12-101 on, well clear of the callers' numbers 12-1
        // to 12-14. Each delete probe therefore has a victim of its own, and the one before it may
        // already be gone.
        return made("INSERT INTO public.members (organization_id, member_number, first_name, last_name) "
                    "VALUES ($1, $2, 'Weg', 'Mitglied') RETURNING id::text",
                    {club, "12-" + std::to_string(100 + ++doomedCount)});
    }
    // A chat message of the member in the game, past the chat's own checks (which take messages
    // of the game's club members only, written by themselves).
    std::string chatOf(const std::string &member, const std::string &text) {
        // The replica setting switches off the table's ordinary triggers, and its last argument
        // limits this to the current transaction. The insert selects from the materialised step,
        // so the setting is in force before the row is written; as a separate statement it would
        // not hold for the insert.
        return made("WITH quiet AS MATERIALIZED (SELECT set_config('session_replication_role', 'replica', true) AS x) "
                    "INSERT INTO public.game_chat_messages (id, game_id, member_id, member_name, message) "
                    "SELECT gen_random_uuid(), $1, $2, 'Matrix', $3 FROM quiet RETURNING id::text",
                    {game, member, text});
    }
    // A fresh row made by the service, its id.
    std::string made(const std::string &insertReturningId, const std::vector<std::optional<std::string>> &params) {
        // For rows that must exist before a probe makes sense. With no row or a null id it throws
        // and does not return an empty string, so failed preparation cannot pass for a refusal by
        // the backend.
        return b.sql(insertReturningId, params).at(0).at(0).value();
    }

    // The backend's own question, asked as the caller.
    bool may(const Caller &c, const std::string &action, bool inGame) {
        // Puts together the claims that a request of this caller would carry: the role anon on its
        // own, or authenticated with the user's id as subject. Note that the subject is the
        // account's userId and not the memberId.
        BackendJson claims = c.member.memberId.empty()
                                 ? BackendJson{{"role", "anon"}}
                                 : BackendJson{{"role", "authenticated"}, {"sub", c.member.userId}};
        // The claims are set for this statement only, and may() is called in a query that reads
        // from the materialised step, so they are in place when the function looks at them.
        // Exactly one of the last two arguments is filled: the game for an action of the game, the
        // club for one of the club.
        const auto rows = b.sql("WITH c AS MATERIALIZED (SELECT set_config('request.jwt.claims', $1, true) AS x) "
                                "SELECT quorvel.may($2, $3::uuid, $4::uuid)::text FROM c",
                                {claims.dump(), action, inGame ? std::optional<std::string>() : club,
                                 inGame ? std::optional<std::string>(game) : std::nullopt});
        return !rows.empty() && rows[0][0] == std::optional<std::string>("true");
    }

    // Declared before seed, which is constructed from it.
    BackendHarness &b;
    // Also used by matrix rows, through t.seed, to make roles in the middle of a run.
    DomainSeed seed;
    std::string club, other, game, otherGameOfClub, logId, audioId, position, unusedCode, otherGuestMember, invitation;
    std::string invitee, unrelated;                   // a private account never invited; a club of nobody here
    std::string clubSession, clubEntry;               // the club's radio log of no game
    // The session id of each of the two games, so a test can ask for the one inside a scope and
    // the one outside it.
    std::map<std::string, std::string> radioSessions; // by game
    std::string season;
    SeededMember owner, bystander;
    // A gateway that stores objects, for the storage writes.
    QTemporaryDir storageDir;
    std::unique_ptr<OwnGateway> storage;
    // The order carries meaning: the administrator stands first and is fetched with front(). The
    // list is complete once SetUp has ended, so references into it stay good during a test.
    std::vector<Caller> callers;
    // Declared ahead of outboxes on purpose: members are destroyed in reverse order, and the
    // outboxes borrow the clients these devices own.
    std::map<std::string, Held> devices;                           // by caller
    std::map<std::string, std::unique_ptr<OutboxDevice>> outboxes; // by caller
    int privateCount = 0;
    // Numbers the throwaway members and also the versions that write:app_releases inserts. Sharing
    // the counter leaves gaps in both series but never repeats a value within a test.
    int doomedCount = 0;
};

// How the backend answers one action: by the thing itself through the gateway, or by the
// backend's question in the game or in the club.
struct Row {
    // Decides two things at once: whether appAnswer() asks the game's reading or the club's mayDo,
    // and whether may() is given the game or the club. A row with the wrong value compares answers
    // to different questions.
    bool inGame = false;
    // Receives the fixture and the caller, performs the real call and says whether it worked. It
    // may leave rows behind, but must not disturb what another row reads.
    std::function<bool(RightsMatrixTest &, const Caller &)> run; // none: the backend's question
};

// Builds the table from action to probe; nothing is sent until a test runs a row. The lambdas
// outlive this function, so they copy the local helpers they need, such as push or gone; a
// reference capture would dangle. The registering helpers may hold rows by reference, since they
// are only used in here. An action registered twice keeps the later row.
std::map<std::string, Row> matrixRows() {
    using T = RightsMatrixTest;
    std::map<std::string, Row> rows;
    // Registers actions of the game that have no probe. The null function is the sign for the
    // tests to ask may() instead.
    const auto game = [&](std::initializer_list<const char *> actions) {
        for (const char *a : actions) {
            rows[a] = {true, nullptr};
        }
    };
    // The same for actions of the club, which are then asked with the club's id and no game.
    const auto clubWide = [&](std::initializer_list<const char *> actions) {
        for (const char *a : actions) {
            rows[a] = {false, nullptr};
        }
    };
    // Writes and reads of one game, and those of the club.
    const auto surface = [&](const char *action, std::function<bool(T &, const Caller &)> run) {
        // An action of the game with a real call behind it.
        rows[action] = {true, std::move(run)};
    };
    // An action of the club with a real call behind it. appAnswer() says no to guests for these,
    // so a call that let a guest through would show up as a disagreement.
    const auto clubSurface = [&](const char *action, std::function<bool(T &, const Caller &)> run) {
        rows[action] = {false, std::move(run)};
    };

    // Asked of the backend's rulebook (quorvel.may), with no call of their own here: the protocol's
    // PDF is made on the device from what it read, the drawer's overview is a screen's gate, and
    // the rest needs what the local backend has not (a transcription service, the stores' release
    // status, a legal document's file, a member's sign-in code, a beta code to redeem).
    game({"retranscribeAudio", "read:protocol_pdf"});
    clubWide({"read:game_overview", "procedure:create_login_qr_code", "procedure:redeem_beta_code",
              "procedure:admin_publish_legal_document_version", "procedure:admin_delete_legal_document_version",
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
        // The position was inserted over the harness's connection, so the only thing the caller is
        // tested on is the check-in itself. A steward who may not create positions can still pass.
        return t.inserted(c, "position_checkins", {{"id", newId()}, {"game_id", t.game}, {"position_id", position}});
    });
    // The reply is narrowed to the id, so the caller needs no right to read the other columns for
    // the insert to count. The code starts with M, which keeps it apart from the guests' codes
    // with C and from UNUSED01.
    surface("write:game_invite_codes", [](T &t, const Caller &c) {
        // The columns a client may write; the club comes from the game.
        return t.landed(t.as(c).sendJson(
            "POST", "/rest/v1/game_invite_codes?select=id",
            {{"game_id", t.game}, {"code", "M" + newId().substr(0, 7)}, {"permissions", {{"chat", true}}}},
            kReturnRows));
    });
    // The game time, as the match-day procedures take it from members and guests alike.
    surface("setGameTimeSetup", [](T &t, const Caller &c) {
        // Asks for the state that resetGame also describes: scheduled, no times, scores untouched.
        // An allowed call therefore leaves the match as the later rows expect it, and the status
        // alone tells whether it was accepted.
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
        // Writes the name the club already has. What counts is whether the row may be updated, and
        // nothing has to be put back.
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
        // Deletes over the harness's connection before the result is returned, whatever the caller
        // could do. Left in place, the layouts of several allowed callers would use up the club's
        // five and the next one would be refused for the wrong reason.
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
        // The status is tested first, so the body is looked into only after a success. The default
        // of -1 makes a reply without the count fail; a plain default of 0 would let it pass as an
        // empty layout.
        return r.status == 200 && r.json().value("unitCount", -1) == 0;
    });
    clubSurface("createStadiumLocation", [](T &t, const Caller &c) {
        return t.inserted(c, "stadium_locations", {{"id", newId()}, {"organization_id", t.club}, {"name", "Matrix"}});
    });
    // A position's instruction PDF, stored and read in the club's folder of its bucket.
    const auto storePdf = [](T &t, const Caller &c) {
        // The club's id is both the folder and the start of the file name. A fresh id at the end
        // means that no caller runs into a file stored by another.
        const QString path = q(t.club + "/" + t.club + "_" + t.position + "_" + newId() + ".pdf");
        const HttpReply r = t.storageAs(c).send("POST", "/storage/v1/object/instructions_pdf/" + path,
                                                QByteArray("%PDF-1.4 matrix"), {{"Content-Type", "application/pdf"}});
        // Hands back the path and not just a yes, because the reading row needs to fetch the same
        // object afterwards.
        return r.status == 200 ? std::optional<QString>(path) : std::nullopt;
    };
    clubSurface("write:instruction_pdf", [storePdf](T &t, const Caller &c) { return storePdf(t, c).has_value(); });
    clubSurface("read:instruction_pdf", [storePdf](T &t, const Caller &c) {
        // The administrator stores the file, so the caller is tested on reading alone. Should the
        // store fail, path is empty and the row says no, which shows up as a disagreement for each
        // caller the app allows.
        const std::optional<QString> path = storePdf(t, t.callers.front());
        return path &&
               t.storageAs(c).send("GET", "/storage/v1/object/authenticated/instructions_pdf/" + *path).status == 200;
    });
    // A map image: the home map's in the club's folder of "images", an away map's in its game's.
    const auto storeMapImage = [](T &t, const Caller &c, const std::string &folder) {
        // The folder argument decides whose image it is. An empty one gives
        // stadium_maps/<club>/matrix_<id>.png, the home map; with /away_games/<game> the same call
        // stores into the folder of one game.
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
        // The role is created without permissions, so the call tests the right to create roles and
        // does not mix in whether the caller may hand out particular rights.
        const HttpReply r = t.as(c).sendJson("POST", "/rest/v1/rpc/create_role_with_permissions",
                                             {{"p_role_id", newId()},
                                              {"p_organization_id", t.club},
                                              {"p_name", "Matrix " + newId().substr(0, 6)},
                                              {"p_description", nullptr},
                                              {"p_permission_ids", BackendJson::array()}});
        // Success needs the reply to say that a role was created. A 200 without that field counts
        // as a no.
        return r.status == 200 && r.json().value("created", false);
    };
    // The club's consents, given and taken back by the call itself (a second call stores nothing
    // and still answers 200, so the order of the callers does not matter).
    for (const char *call : {"accept_organization_legal_consent", "revoke_organization_legal_consent"}) {
        // The composed name is a temporary that lasts until the end of this statement, which is
        // long enough: clubSurface copies it into the map's key. The captured call points to a
        // string literal and stays valid for as long as the row does.
        clubSurface(("procedure:" + std::string(call)).c_str(), [call](T &t, const Caller &c) {
            const HttpReply r =
                t.as(c).sendJson("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(call),
                                 {{"p_organization", t.club}, {"p_consent_column", "privacy_policy_accepted_at"}});
            return r.status == 200;
        });
    }
    // A member's own consents, support requests, inbox and switches: the rows of the member in the
    // session, in its own club, which a caller of another club or a private account has too; asked
    // of the rulebook for this club.
    clubWide({"procedure:accept_member_legal_consent", "procedure:revoke_member_legal_consent",
              "procedure:send_contact_support_request", "write:member_notifications", "write:notification_preferences",
              "read:member_notifications"});
    // The radio log's rows, each checked by the rulebook's question in the club.
    // A segment belongs to a recording in progress, which the recording service's own calls make.
    clubWide({"write:radio_protocol_segments"});
    // The queued operation's name and the procedure's name are two actions of the rulebook with
    // one call behind them, so both rows run the same probe.
    clubSurface("createRole", createRole);
    clubSurface("procedure:create_role_with_permissions", createRole);

    // A recording and a photo of the protocol, stored as the app uploads them.
    surface("uploadAudio", [](T &t, const Caller &c) {
        // The game's id in the path is what ties the recording to the game; the upload itself
        // carries no other reference to it. Only the object is stored, without a row in
        // game_log_audio.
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
        // Asks for the bystander's row by name. The write:member_live_locations probe leaves
        // callers with positions of their own, and a read without this filter could find such a
        // row and call it a right to see others.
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
        // The cup is made anew over the harness's connection, with its id in its name. The caller
        // therefore needs no right to create competitions, and ties made by other callers belong
        // to other cups.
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
    surface("transitionCupGamePhase", [](T &t, const Caller &c) {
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
        // The body is taken by value so that the club can be added here; the rows give only what
        // differs. The push function is judged by its status alone, not by what is delivered.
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
        // Anon has no member to write a position for and is answered without a call. For the
        // others the write merges on game and member, so a second run by the same caller updates
        // its row and does not collide with it.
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
    // The caller's own presence on the game's match day, written as the match day screen does.
    surface("write:member_gameday_presence", [](T &t, const Caller &c) {
        // As with live positions, anon is answered here. The session id is fixed, so repeated runs
        // by a caller meet the same four-part key and merge into one row.
        return !c.member.memberId.empty() &&
               t.landed(t.as(c).sendJson(
                   "POST", "/rest/v1/member_gameday_presence?on_conflict=organization_id,game_id,member_id,session_id",
                   {{"organization_id", t.club},
                    {"game_id", t.game},
                    {"member_id", t.own(c)},
                    {"session_id", "matrix"},
                    {"logged_in_at", "2026-12-27T23:30:00Z"},
                    {"last_activity_at", "2026-12-27T23:30:00Z"}},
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
    // Looks for the text of the seeded message, not for just any message. Probes leave other texts
    // in the chat, while Hallo is put back after the chat has been cleared, so the answer does not
    // depend on which rows ran before.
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
    // Names the access of the guest who is no caller. Without the member in the filter, a guest
    // that can see its own access would count as one who may see the game's guests.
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
    // Only the status counts: an empty audit list at 200 still means that the caller may read it.
    surface("read:audit", [](T &t, const Caller &c) {
        const HttpReply r = t.as(c).sendJson("POST", "/rest/v1/rpc/list_game_audit",
                                             {{"p_game_id", t.game}, {"p_offset", 0}, {"p_limit", 10}});
        return r.status == 200;
    });
    // Queued operations, each sent by the caller's own outbox as the sending worker sends it, over
    // rows made for it; whether it took effect is read from the database.
    const auto queued = [&](const char *type, bool inGame, std::function<Queued(T &, const Caller &)> make) {
        // make runs first and prepares the rows over the harness's connection, then sent()
        // delivers the payload and checks the outcome. Each caller gets its own preparation, so
        // what an earlier caller changed cannot answer for a later one.
        rows[type] = {inGame, [type, make](T &t, const Caller &c) { return t.sent(c, type, make(t, c)); }};
    };
    // The caller's own member row where it has one (anon: the bystander's).
    const auto writer = [](T &t, const Caller &c) {
        return c.member.memberId.empty() ? t.bystander.memberId : c.member.memberId;
    };
    const auto gameIs = [](T &t, const std::string &condition) {
        // A query for one cell about the fixture's game. For example home_score = 7 becomes SELECT
        // home_score = 7 FROM public.games WHERE id = '...', which sent() puts in brackets and
        // casts to text.
        return "SELECT " + condition + " FROM public.games WHERE id = '" + t.game + "'";
    };
    // The game's match state as the fixture made it, for the reads that follow.
    const auto resetGame = [](T &t) {
        // Returns the statement and does not run it, so that the rows can copy this helper into
        // their after step. It also clears the times, which the transitions may have set and which
        // inState leaves alone.
        return "UPDATE public.games SET status = 'scheduled', kickoff_at = NULL, first_half_end_at = NULL, "
               "second_half_start_at = NULL, full_time_at = NULL, regular_time_end_at = NULL, home_score = 0, "
               "guest_score = 0, home_penalty_score = 0, guest_penalty_score = 0 WHERE id = '" +
               t.game + "'";
    };
    const auto inState = [](T &t, const std::string &status) {
        // Sets the starting state directly, past the procedures that normally guard the
        // transitions, so that a probe can begin in the middle of a match. Scores go back to zero
        // because the score probes send zero as the expected value.
        t.b.sql("UPDATE public.games SET status = $2, home_score = 0, guest_score = 0, home_penalty_score = 0, "
                "guest_penalty_score = 0 WHERE id = $1",
                {t.game, status});
    };
    const auto gone = [](const std::string &table, const std::string &id) {
        // True both when the row has been removed and when it is only marked as deleted, since
        // either way no live row with this id is left.
        return "NOT EXISTS (SELECT 1 FROM public." + table + " WHERE id = '" + id + "' AND sync_deleted_at IS NULL)";
    };
    const std::string at = "2026-09-12T15:31:00.000Z";
    // The match state, from the state each step starts in.
    const std::pair<const char *, std::pair<const char *, const char *>> steps[] = {
        {"setPreparation", {"scheduled", "preparation"}}, {"startFirstHalf", {"preparation", "first_half"}},
        {"endFirstHalf", {"first_half", "halftime"}},     {"startSecondHalf", {"halftime", "second_half"}},
        {"endFullTime", {"second_half", "fulltime"}},     {"revertToHalftime", {"second_half", "halftime"}},
        {"resetToScheduled", {"halftime", "scheduled"}},  {"fullGameReset", {"halftime", "scheduled"}},
    };
    for (const auto &[type, fromTo] : steps) {
        const auto [from, to] = fromTo;
        // In each pair the state before differs from the state after, so an untouched game can
        // never look like a success. For endFirstHalf the game is put into first_half, and the
        // check asks for halftime; a refused caller leaves first_half and gets a no. The strings
        // are copied into the row because the loop variables are gone by the time it runs.
        queued(type, true, [=](T &t, const Caller &) {
            inState(t, from);
            return Queued{{{"gameId", t.game}, {"timestamp", at}, {"mutationId", newId()}},
                          gameIs(t, "status = '" + std::string(to) + "'"),
                          [&t, resetGame] { t.b.sql(resetGame(t)); }};
        });
    }
    queued("updateGameScore", true, [=](T &t, const Caller &) {
        // Starts at 0:0, so a home score of 7 can only come from this operation. The after step
        // brings the score back to zero.
        inState(t, "first_half");
        return Queued{{{"gameId", t.game}, {"homeScore", 7}, {"guestScore", 0}},
                      gameIs(t, "home_score = 7"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    queued("applyGoalMutation", true, [=](T &t, const Caller &) {
        // The expected scores in the payload have to match the 0:0 set here. One goal for the home
        // side then gives 1, which is what the check looks for.
        inState(t, "first_half");
        return Queued{{{"mutationId", newId()},
                       {"gameId", t.game},
                       {"expectedHomeScore", 0},
                       {"expectedGuestScore", 0},
                       {"delta", 1},
                       {"teamSide", "home"},
                       {"occurredAt", at},
                       {"message", "Tor"}},
                      gameIs(t, "home_score = 1"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    queued("applyPhaseMutation", true, [=](T &t, const Caller &) {
        // Starts in preparation because the payload names that as the expected status; the kickoff
        // then moves the game to first_half.
        inState(t, "preparation");
        return Queued{{{"mutationId", newId()},
                       {"gameId", t.game},
                       {"expectedStatus", "preparation"},
                       {"targetStatus", "first_half"},
                       {"occurredAt", at},
                       {"eventCode", "kickoff_first_half"},
                       {"message", "Anpfiff"}},
                      gameIs(t, "status = 'first_half'"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    queued("transitionCupGamePhase", true, [=](T &t, const Caller &) {
        inState(t, "first_half");
        return Queued{{{"gameId", t.game},
                       {"expectedStatus", "first_half"},
                       {"targetStatus", "halftime"},
                       {"occurredAt", at},
                       {"eventCode", "halftime"},
                       {"message", "Halbzeit"}},
                      gameIs(t, "status = 'halftime'"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    queued("updateStructuredEventTime", true, [=](T &t, const Caller &) {
        inState(t, "first_half");
        // The entry marks the kickoff at 15:31 and the operation moves it to 15:32. The check
        // looks at the game and not at the entry: it passes only if the game's own kickoff time
        // has followed the edited marker.
        const std::string log = t.made("INSERT INTO public.game_logs (game_id, message, event_code, is_time_marker, "
                                       "occurred_at) VALUES ($1, 'Anpfiff', 'kickoff_first_half', true, $2) "
                                       "RETURNING id::text",
                                       {t.game, at});
        return Queued{{{"logId", log}, {"occurredAt", "2026-09-12T15:32:00.000Z"}},
                      gameIs(t, "kickoff_at = '2026-09-12T15:32:00Z'"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    queued("applyScoreCorrection", true, [=](T &t, const Caller &) {
        inState(t, "first_half");
        // Gives the match two home goals, and the entry below is one of them. The correction
        // expects 2:0, removes that entry and aims at 1:0, so the check for a home score of 1
        // cannot be met by the starting state.
        t.b.sql("UPDATE public.games SET home_score = 2 WHERE id = $1", {t.game});
        const std::string goal = t.made("INSERT INTO public.game_logs (game_id, message, event_code, team_side) "
                                        "VALUES ($1, 'Tor', 'goal', 'home') RETURNING id::text",
                                        {t.game});
        return Queued{{{"mutationId", newId()},
                       {"gameId", t.game},
                       {"expectedHome", 2},
                       {"expectedGuest", 0},
                       {"targetHome", 1},
                       {"targetGuest", 0},
                       {"removeLogIds", Json::array({goal})},
                       {"additions", Json::array()}},
                      gameIs(t, "home_score = 1"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    queued("updatePenaltyScore", true, [=](T &t, const Caller &) {
        // The match is put into the shootout first, with both penalty scores at zero as the
        // payload expects. One converted penalty for the home side gives the 1 that is checked.
        inState(t, "penalty_shootout");
        return Queued{{{"gameId", t.game},
                       {"expectedHomePenaltyScore", 0},
                       {"expectedGuestPenaltyScore", 0},
                       {"homePenaltyScore", 1},
                       {"guestPenaltyScore", 0},
                       {"teamSide", "home"},
                       {"occurredAt", at}},
                      gameIs(t, "home_penalty_score = 1"),
                      [&t, resetGame] { t.b.sql(resetGame(t)); }};
    });
    // Deleting a game is suspended in the application itself: every delete is refused before it
    // is sent, so the backend's rule is asked.
    game({"deleteGame"});
    // Dismissals are kept under the caller's member, which the backend checks is the caller's own.
    queued("dismissGame", true, [](T &t, const Caller &c) {
        // The identifier is the caller's own member id, both in the payload and in the check, so a
        // dismissal stored under somebody else's name does not count. For anon it is an empty
        // string on both sides.
        return Queued{{{"organizationId", t.club}, {"userIdentifier", c.member.memberId}, {"gameId", t.game}},
                      "EXISTS (SELECT 1 FROM public.dashboard_dismissed_games WHERE game_id = '" + t.game +
                          "' AND user_identifier = '" + c.member.memberId + "' AND sync_deleted_at IS NULL)",
                      [&t] { t.b.sql("DELETE FROM public.dashboard_dismissed_games WHERE game_id = $1", {t.game}); }};
    });
    queued("undismissGame", true, [gone](T &t, const Caller &c) {
        // Makes sure a live dismissal exists before it is taken back: the conflict clause revives
        // one that was only marked as deleted. For anon the row is stored under the word anon
        // while the payload carries an empty identifier, so there is a row to be found and nothing
        // in the operation that names it.
        const std::string dismissal =
            t.made("INSERT INTO public.dashboard_dismissed_games (organization_id, user_identifier, game_id) "
                   "VALUES ($1, $2, $3) ON CONFLICT (organization_id, user_identifier, game_id) DO UPDATE SET "
                   "sync_deleted_at = NULL RETURNING id::text",
                   {t.club, c.member.memberId.empty() ? std::string("anon") : c.member.memberId, t.game});
        return Queued{{{"organizationId", t.club}, {"userIdentifier", c.member.memberId}, {"gameId", t.game}},
                      gone("dashboard_dismissed_games", dismissal),
                      [&t] { t.b.sql("DELETE FROM public.dashboard_dismissed_games WHERE game_id = $1", {t.game}); }};
    });
    // The protocol: entries of the caller's own (a guest writes only its own).
    const auto entry = [writer](T &t, const Caller &c) {
        // Written under the caller's member id. A guest who may edit only its own entries is thus
        // given one it may edit, and the answer turns on the right to write the protocol.
        return t.made("INSERT INTO public.game_logs (game_id, member_id, message) VALUES ($1, $2, 'Eintrag') "
                      "RETURNING id::text",
                      {t.game, writer(t, c)});
    };
    queued("updateGameLog", true, [entry, writer](T &t, const Caller &c) {
        const std::string log = entry(t, c);
        // The edit as the local write queues it: the whole entry, its text changed.
        GameLog edited;
        // The fields are filled in by hand and then turned into a payload by the application's own
        // type, so the test sends the shape the app queues and does not keep a second description
        // of it.
        edited.id = QString::fromStdString(log);
        edited.gameId = QString::fromStdString(t.game);
        edited.memberId = QString::fromStdString(writer(t, c));
        edited.eventType = QStringLiteral("unit_log");
        edited.message = QStringLiteral("Korrigiert");
        edited.occurredAt = Timestamp::parse(u"2026-09-12T15:31:00Z");
        edited.createdAt = edited.occurredAt;
        // The check looks for the new text under this one id. The entry starts as Eintrag, so an
        // edit that was dropped leaves the check false.
        return Queued{outbox::payloads::UpdateGameLog::of(edited, QString::fromStdString(t.club)).toPayload(),
                      "EXISTS (SELECT 1 FROM public.game_logs WHERE id = '" + log + "' AND message = 'Korrigiert')"};
    });
    queued("deleteGameLog", true, [entry](T &t, const Caller &c) {
        const std::string log = entry(t, c);
        // Either of the two deletion marks will do, but the row has to be there still: unlike
        // gone(), this check would say no if the entry had been removed outright.
        return Queued{{{"id", log}},
                      "EXISTS (SELECT 1 FROM public.game_logs WHERE id = '" + log +
                          "' AND (deleted_at IS NOT NULL OR sync_deleted_at IS NOT NULL))"};
    });
    queued("clearGameLogs", true, [entry](T &t, const Caller &c) {
        const std::string log = entry(t, c);
        // The list names only the entry made for this probe. The seeded entry that read:protocol,
        // the photo and the audio row depend on is not named, which is why nothing is put back
        // afterwards.
        return Queued{{{"gameId", t.game}, {"logIds", Json::array({log})}},
                      "EXISTS (SELECT 1 FROM public.game_logs WHERE id = '" + log +
                          "' AND (deleted_at IS NOT NULL OR sync_deleted_at IS NOT NULL))"};
    });
    queued("deleteGameLogAudio", true, [gone, entry](T &t, const Caller &c) {
        // Hangs on a new entry of the caller's and not on the seeded one, so the audio row that
        // read:audio looks for is left alone. The path is only text here; no recording is stored
        // for it.
        const std::string audio =
            t.made("INSERT INTO public.game_log_audio (game_log_id, storage_path) VALUES ($1, $2) RETURNING id::text",
                   {entry(t, c), "game_logs/" + t.game + "/" + newId() + ".m4a"});
        return Queued{{{"audioId", audio}}, gone("game_log_audio", audio)};
    });
    queued("deleteGameFile", true, [gone](T &t, const Caller &) {
        // The same path goes into the row and into the payload, because the operation names both
        // the row and the stored file. The check concerns the row only.
        const std::string path = t.game + "/" + newId() + ".jpg";
        const std::string file = t.made("INSERT INTO public.game_files (organization_id, game_id, game_log_id, "
                                        "file_path) VALUES ($1, $2, $3, $4) RETURNING id::text",
                                        {t.club, t.game, t.logId, path});
        return Queued{{{"fileId", file}, {"filePath", path}}, gone("game_files", file)};
    });
    // Tasks and the chat: rows of the bystander's, public.
    const auto task = [](T &t) {
        // Has neither an author nor an assignee, so no caller can change it as its own task. What
        // is left to decide is the right over the game's tasks.
        return t.made("INSERT INTO public.game_todos (game_id, text, is_private) VALUES ($1, 'Aufgabe', false) "
                      "RETURNING id::text",
                      {t.game});
    };
    queued("upsertGameTodo", true, [](T &t, const Caller &) {
        const std::string todo = newId();
        return Queued{{{"todoId", todo}, {"mutationId", newId()}, {"gameId", t.game}, {"text", "Block C"}},
                      "EXISTS (SELECT 1 FROM public.game_todos WHERE id = '" + todo + "')"};
    });
    queued("deleteGameTodo", true, [task, gone](T &t, const Caller &) {
        const std::string todo = task(t);
        return Queued{{{"todoId", todo}}, gone("game_todos", todo)};
    });
    queued("clearGameTodos", true, [task, gone](T &t, const Caller &) {
        const std::string todo = task(t);
        // Clearing takes the seeded task along, so a like one is inserted for read:tasks. This
        // also happens after a refusal and then leaves one more, which changes nothing for a read
        // that asks only whether there is a task.
        return Queued{{{"gameId", t.game}}, gone("game_todos", todo), [&t] {
                          t.b.sql("INSERT INTO public.game_todos (game_id, text, is_private) "
                                  "VALUES ($1, 'Tor 3 prüfen', false)",
                                  {t.game});
                      }};
    });
    // Written in the bystander's name, so a yes means the caller may change what others wrote.
    // chatOf() is needed because the chat's own checks would not take a message put in this way.
    const auto message = [](T &t) { return t.chatOf(t.bystander.memberId, "Nachricht"); };
    queued("updateGameChatMessage", true, [message](T &t, const Caller &) {
        const std::string id = message(t);
        return Queued{{{"id", id}, {"message", "Geändert"}},
                      "EXISTS (SELECT 1 FROM public.game_chat_messages WHERE id = '" + id +
                          "' AND message = 'Geändert')"};
    });
    queued("deleteGameChatMessage", true, [message, gone](T &t, const Caller &) {
        const std::string id = message(t);
        return Queued{{{"id", id}}, gone("game_chat_messages", id)};
    });
    queued("clearGameChatMessages", true, [message, gone](T &t, const Caller &) {
        const std::string id = message(t);
        // Emptying the chat also removes the seeded Hallo, which read:chat looks for by its text;
        // the after step writes it again in the owner's name.
        return Queued{
            {{"gameId", t.game}}, gone("game_chat_messages", id), [&t] { t.chatOf(t.owner.memberId, "Hallo"); }};
    });
    // Units, check-ins and the coordinates of the game's away map (the home map's are the stadium
    // managers', write:stadium_maps).
    const auto unit = [](T &t) {
        // The name ends in part of a random id, so many units can be made in the same club without
        // sharing a name.
        return t.made("INSERT INTO public.units (organization_id, name) VALUES ($1, $2) RETURNING id::text",
                      {t.club, "Einheit " + newId().substr(0, 8)});
    };
    queued("assignGameUnits", true, [unit](T &t, const Caller &) {
        // A unit made for this probe alone: no other caller can have assigned it, so finding it in
        // the game proves that this operation arrived.
        const std::string u = unit(t);
        return Queued{{{"gameId", t.game}, {"assignments", Json::array({{{"unit_id", u}, {"position", 1}}})}},
                      "EXISTS (SELECT 1 FROM public.game_units WHERE unit_id = '" + u +
                          "' AND sync_deleted_at IS NULL)"};
    });
    queued("saveGameUnitLayout", true, [unit](T &t, const Caller &) {
        const std::string u = unit(t);
        return Queued{{{"gameId", t.game}, {"layoutRows", Json::array({{{"unit_id", u}, {"position", 2}}})}},
                      "EXISTS (SELECT 1 FROM public.game_unit_layouts WHERE unit_id = '" + u +
                          "' AND sync_deleted_at IS NULL)"};
    });
    queued("clearPositionCheckinLogs", true, [gone](T &t, const Caller &) {
        const std::string log = t.made("INSERT INTO public.position_checkin_logs (game_id, position_id, checked_in) "
                                       "VALUES ($1, $2, true) RETURNING id::text",
                                       {t.game, t.position});
        return Queued{{{"gameId", t.game}}, gone("position_checkin_logs", log)};
    });
    queued("resetPositionCheckinsForGame", true, [](T &t, const Caller &) {
        const std::string checkin = t.made("INSERT INTO public.position_checkins (game_id, position_id, checked_in, "
                                           "checked_in_at) VALUES ($1, $2, true, now()) RETURNING id::text",
                                           {t.game, t.position});
        // Two outcomes count as a reset: the row is gone or marked as deleted, or it is still
        // there with checked_in switched off.
        return Queued{{{"gameId", t.game}},
                      "NOT EXISTS (SELECT 1 FROM public.position_checkins WHERE id = '" + checkin +
                          "' AND checked_in AND sync_deleted_at IS NULL)"};
    });
    const auto freshPosition = [](T &t) {
        return t.made("INSERT INTO public.stadium_locations (organization_id, name) VALUES ($1, $2) RETURNING id::text",
                      {t.club, "Block " + newId().substr(0, 8)});
    };
    queued("saveStadiumCoordinate", true, [freshPosition](T &t, const Caller &) {
        const std::string p = freshPosition(t);
        // The flag away together with the game and its map sends the coordinate to the game's own
        // table, game_stadium_map_positions, where the check looks. The home map's coordinates lie
        // in position_coordinates and follow a different right.
        return Queued{{{"mutationId", newId()},
                       {"organizationId", t.club},
                       {"gameId", t.game},
                       {"away", true},
                       {"entityId", newId()},
                       {"mapId", t.awayMap()},
                       {"positionId", p},
                       {"x", 0.25},
                       {"y", 0.75}},
                      "EXISTS (SELECT 1 FROM public.game_stadium_map_positions WHERE position_id = '" + p +
                          "' AND x_coordinate IS NOT NULL)"};
    });
    queued("deleteStadiumCoordinate", true, [freshPosition](T &t, const Caller &) {
        const std::string p = freshPosition(t);
        // Places the position first, so there is something to delete. The check accepts a removed
        // row as well as one that stays behind with its coordinate emptied.
        t.b.sql("INSERT INTO public.game_stadium_map_positions (game_stadium_map_id, position_id, x_coordinate, "
                "y_coordinate) VALUES ($1, $2, 0.5, 0.5)",
                {t.awayMap(), p});
        return Queued{{{"mutationId", newId()},
                       {"organizationId", t.club},
                       {"gameId", t.game},
                       {"away", true},
                       {"entityId", newId()},
                       {"mapId", t.awayMap()},
                       {"positionId", p}},
                      "NOT EXISTS (SELECT 1 FROM public.game_stadium_map_positions WHERE position_id = '" + p +
                          "' AND x_coordinate IS NOT NULL)"};
    });
    // The club's catalogue, each row made for its probe.
    const auto named = [](const std::string &table, const std::string &id, const std::string &column,
                          const std::string &value) {
        // The column is spliced in as written and may carry a cast: setCurrentGameSeason passes
        // is_current_override::text so that a boolean can be compared with the text true.
        return "EXISTS (SELECT 1 FROM public." + table + " WHERE id = '" + id + "' AND " + column + " = '" + value +
               "')";
    };
    queued("updateUnit", false, [unit, named](T &t, const Caller &) {
        const std::string u = unit(t);
        return Queued{{{"unitId", u}, {"name", "OD Nord"}}, named("units", u, "name", "OD Nord")};
    });
    queued("deleteUnit", false, [unit, gone](T &t, const Caller &) {
        const std::string u = unit(t);
        return Queued{{{"unitId", u}}, gone("units", u)};
    });
    queued("updateStadiumLocation", false, [freshPosition, named](T &t, const Caller &) {
        const std::string p = freshPosition(t);
        return Queued{{{"locationId", p}, {"name", "Osttor"}, {"color", "#00FF00"}},
                      named("stadium_locations", p, "name", "Osttor")};
    });
    queued("deleteStadiumLocation", false, [freshPosition, gone](T &t, const Caller &) {
        const std::string p = freshPosition(t);
        return Queued{{{"locationId", p}}, gone("stadium_locations", p)};
    });
    const auto competition = [](T &t) {
        return t.made("INSERT INTO public.competitions (organization_id, name) VALUES ($1, $2) RETURNING id::text",
                      {t.club, "Liga " + newId().substr(0, 8)});
    };
    queued("updateCompetition", false, [competition, named](T &t, const Caller &) {
        const std::string id = competition(t);
        return Queued{{{"competitionId", id}, {"name", "Oberliga"}, {"organizationId", t.club}},
                      named("competitions", id, "name", "Oberliga")};
    });
    queued("deleteCompetition", false, [competition, gone](T &t, const Caller &) {
        const std::string id = competition(t);
        return Queued{{{"competitionId", id}, {"organizationId", t.club}}, gone("competitions", id)};
    });
    const auto season = [](T &t) {
        return t.made("INSERT INTO public.game_seasons (organization_id, season) VALUES ($1, $2) RETURNING id::text",
                      {t.club, "S" + newId().substr(0, 8)});
    };
    queued("updateGameSeason", false, [season, named](T &t, const Caller &) {
        const std::string id = season(t);
        return Queued{{{"seasonId", id}, {"season", "2030/31"}}, named("game_seasons", id, "season", "2030/31")};
    });
    queued("deleteGameSeason", false, [season, gone](T &t, const Caller &) {
        const std::string id = season(t);
        return Queued{{{"seasonId", id}}, gone("game_seasons", id)};
    });
    queued("setCurrentGameSeason", false, [season, named](T &t, const Caller &) {
        const std::string id = season(t);
        return Queued{{{"seasonId", id}, {"organizationId", t.club}},
                      named("game_seasons", id, "is_current_override::text", "true")};
    });
    // Members and roles: the bystander's row, and roles made for the probe.
    queued("updateMember", false, [named](T &t, const Caller &) {
        // A new name for each probe. With a fixed one, the first allowed caller would leave it on
        // the bystander, and a refused caller after it would find the expected name already there.
        const std::string name = "B" + newId().substr(0, 8);
        return Queued{{{"memberId", t.bystander.memberId}, {"firstName", name}},
                      named("members", t.bystander.memberId, "first_name", name)};
    });
    queued("deleteMember", false, [gone](T &t, const Caller &) {
        // Deletes a member made for this purpose. The bystander cannot be used, because later rows
        // still need its record.
        const std::string doomed = t.memberRow();
        return Queued{{{"memberId", doomed}}, gone("members", doomed)};
    });
    // Roles of no rights: managing a role never hands out more than the manager holds.
    const auto role = [](T &t) { return t.seed.role(t.club, "Probe " + newId().substr(0, 8), {}); };
    queued("updateRole", false, [role, named](T &t, const Caller &) {
        const std::string id = role(t);
        return Queued{{{"roleId", id}, {"name", "Ordner Nord " + id.substr(0, 4)}},
                      named("roles", id, "name", "Ordner Nord " + id.substr(0, 4))};
    });
    queued("deleteRole", false, [role, gone](T &t, const Caller &) {
        const std::string id = role(t);
        return Queued{{{"roleId", id}}, gone("roles", id)};
    });
    queued("assignRoleToMember", false, [role](T &t, const Caller &) {
        const std::string id = role(t);
        // The role's link is removed for good afterwards, so the bystander stays without a role
        // for whatever is asked next. The check names only the role, which is enough because it
        // was made for this probe.
        return Queued{{{"memberId", t.bystander.memberId}, {"roleId", id}},
                      "EXISTS (SELECT 1 FROM public.member_roles WHERE role_id = '" + id +
                          "' AND sync_deleted_at IS NULL)",
                      [&t, id] { t.b.sql("DELETE FROM public.member_roles WHERE role_id = $1", {id}); }};
    });
    queued("removeRoleFromMember", false, [role](T &t, const Caller &) {
        const std::string id = role(t);
        // The link is made over the harness's connection, so the caller is tested on taking a role
        // away and needs no right to give one.
        t.b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)", {t.bystander.memberId, id});
        return Queued{{{"memberId", t.bystander.memberId}, {"roleId", id}},
                      "NOT EXISTS (SELECT 1 FROM public.member_roles WHERE role_id = '" + id +
                          "' AND sync_deleted_at IS NULL)",
                      [&t, id] { t.b.sql("DELETE FROM public.member_roles WHERE role_id = $1", {id}); }};
    });
    // The caller's own unread notices of the game.
    queued("markGameNotificationsRead", true, [](T &t, const Caller &c) {
        // Notices of a game reach its readers only.
        const bool reads = t.found(c, "/rest/v1/games?select=id&id=eq." + q(t.game));
        // A caller who cannot read the game gets a notice made for the bystander, which its own
        // operation does not reach, so the check stays false. A caller who can read it gets one of
        // its own, and the organisation is copied from its member row, because a guest belongs to
        // the private organisation and not to the club.
        const std::string notice =
            !reads ? t.made("INSERT INTO public.member_notifications (organization_id, member_id, game_id) "
                            "VALUES ($1, $2, $3) RETURNING id::text",
                            {t.club, t.bystander.memberId, t.game})
                   : t.made("INSERT INTO public.member_notifications (organization_id, member_id, game_id) "
                            "SELECT organization_id, id, $2 FROM public.members WHERE id = $1 RETURNING id::text",
                            {c.member.memberId, t.game});
        return Queued{{{"memberId", c.member.memberId}, {"gameId", t.game}},
                      "EXISTS (SELECT 1 FROM public.member_notifications WHERE id = '" + notice + "' AND is_read)"};
    });
    // Procedures and pushes called directly, answered 200 when done.
    const auto rpc = [](T &t, const Caller &c, const char *name, BackendJson params) {
        // For procedures whose status already gives the answer. Rows that need more, such as
        // procedure:delete_member, look at the database as well.
        return t.as(c).sendJson("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), params).status == 200;
    };
    // A push announces what its sender wrote, as its own member row.
    surface("push:gameday_state", [push](T &t, const Caller &c) {
        return push(t, c,
                    {{"type", "org_notification"},
                     {"data", {{"event_type", "halftime"}, {"event_id", newId()}, {"game_id", t.game}}}});
    });
    surface("push:gameday_protocol_entry", [push, writer](T &t, const Caller &c) {
        // The entry has to exist and be the sender's own before it can be announced, so it is
        // inserted under the caller's member. Thus a missing right to write entries does not get
        // in the way of the question about the push.
        const std::string log =
            t.made("INSERT INTO public.game_logs (game_id, member_id, message) VALUES ($1, $2, 'Einlass offen') "
                   "RETURNING id::text",
                   {t.game, writer(t, c)});
        return push(t, c, {{"type", "gameday_protocol_entry"}, {"gameId", t.game}, {"eventId", log}});
    });
    surface("push:gameday_chat", [push, writer](T &t, const Caller &c) {
        const std::string id = t.chatOf(writer(t, c), "Block C");
        return push(t, c, {{"type", "gameday_chat"}, {"gameId", t.game}, {"eventId", id}});
    });
    // Only the member who sent an invitation announces it.
    surface("push:game_invitation", [push](T &t, const Caller &c) {
        // Its own invitation where it may send one, else the owner's.
        const std::string invited = t.invitee;
        // Clears what earlier callers sent to the same person. Otherwise the lookup below would
        // find a foreign invitation and take it for this caller's.
        t.b.sql("DELETE FROM public.game_member_invitations WHERE invited_member_id = $1", {invited});
        // The reply is ignored on purpose. A caller who may invite now has an invitation of its
        // own; one who may not has none, and the next statement supplies it.
        t.as(c).sendJson("POST", "/rest/v1/rpc/send_game_member_invitation",
                         {{"p_game_id", t.game},
                          {"p_invited_member_id", invited},
                          {"p_permissions", {{"chat", true}}},
                          {"p_message", "Willkommen"},
                          {"p_expires_at", nullptr}});
        // Yields one id in both cases. If the caller's invitation is there, own returns it and the
        // insert selects nothing; if not, own is empty and the insert creates one in the owner's
        // name. A caller without the right then announces an invitation it did not send.
        const std::string invitation = t.made(
            "WITH own AS (SELECT id FROM public.game_member_invitations WHERE invited_member_id = $3 AND game_id = "
            "$2), "
            "made AS (INSERT INTO public.game_member_invitations (organization_id, game_id, invited_member_id, "
            "invited_by_member_id, status) SELECT $1, $2, $3, $4, 'pending' WHERE NOT EXISTS (SELECT 1 FROM own) "
            "RETURNING id) SELECT id::text FROM own UNION ALL SELECT id::text FROM made",
            {t.club, t.game, invited, t.owner.memberId});
        return push(t, c,
                    {{"type", "game_invitation"},
                     {"invitationId", invitation},
                     {"gameId", t.game},
                     {"invitedMemberId", invited},
                     {"gameName", "FC Home - SV Gast"}});
    });
    clubSurface("push:member_removed", [push](T &t, const Caller &c) {
        return push(t, c, {{"type", "member_event"}, {"eventType", "member_removed"}, {"memberName", "Weg"}});
    });
    clubSurface("push:admin_direct", [push](T &t, const Caller &c) {
        return push(t, c,
                    {{"type", "admin_direct"},
                     {"memberId", t.bystander.memberId},
                     {"title", "Hallo"},
                     {"message", "Bitte melden"},
                     {"data", {{"target_url", "https://quorvel.test/info"}}}});
    });
    clubSurface("push:admin_broadcast", [push](T &t, const Caller &c) {
        return push(t, c,
                    {{"type", "admin_broadcast"},
                     {"platform", "android"},
                     {"title", "Neues Update"},
                     {"message", "Version 1.4.11"},
                     {"data",
                      {{"notification_type", "app_update"},
                       {"target_url", "https://play.test/q"},
                       {"version", "1.4.11+1"},
                       {"release_channel", "production"}}}});
    });
    // Guest access and invitations of the game: a private account without access is told so, one
    // invited anew each time.
    surface("procedure:revoke_game_guest_access", [rpc](T &t, const Caller &c) {
        return rpc(t, c, "revoke_game_guest_access", {{"p_game_id", t.game}, {"p_member_id", t.otherGuestMember}});
    });
    surface("procedure:send_game_member_invitation", [rpc](T &t, const Caller &c) {
        const bool sent = rpc(t, c, "send_game_member_invitation",
                              {{"p_game_id", t.game},
                               {"p_invited_member_id", t.invitee},
                               {"p_permissions", {{"chat", true}}},
                               {"p_message", "Willkommen"},
                               {"p_expires_at", nullptr}});
        // Removes the invitation whatever the result, so the next caller can invite the same
        // person anew.
        t.b.sql("DELETE FROM public.game_member_invitations WHERE invited_member_id = $1", {t.invitee});
        return sent;
    });
    surface("procedure:resolve_private_game_invite_target", [rpc](T &t, const Caller &c) {
        // Looks up an address that is meant to belong to nobody. The answer wanted is whether the
        // question may be asked, so a 200 counts even when no account is found.
        return rpc(t, c, "resolve_private_game_invite_target",
                   {{"p_game_id", t.game}, {"p_identifier", "niemand@quorvel.test"}});
    });
    // Roles and members by their procedures.
    clubSurface("procedure:set_member_role_and_game_scope", [rpc, role](T &t, const Caller &c) {
        const bool set = rpc(t, c, "set_member_role_and_game_scope",
                             {{"p_member_id", t.bystander.memberId},
                              {"p_role_id", role(t)},
                              {"p_scope_mode", "all"},
                              {"p_game_ids", nullptr}});
        // Clears all of the bystander's roles, not just the new one, so it is back to holding
        // none. The result was taken before, so this step cannot change the answer.
        t.b.sql("DELETE FROM public.member_roles WHERE member_id = $1", {t.bystander.memberId});
        return set;
    });
    clubSurface("procedure:update_role_with_permissions", [rpc, role](T &t, const Caller &c) {
        return rpc(t, c, "update_role_with_permissions",
                   {{"p_role_id", role(t)},
                    {"p_name", "Geändert " + newId().substr(0, 6)},
                    {"p_description", nullptr},
                    {"p_permission_ids", BackendJson::array()}});
    });
    clubSurface("procedure:delete_member", [rpc](T &t, const Caller &c) {
        const std::string doomed = t.memberRow();
        // Two conditions: the procedure accepts the call, and no live row of this member is left.
        // A 200 that deleted nothing is therefore a no.
        return rpc(t, c, "delete_member", {{"p_member_id", doomed}}) &&
               t.b.sql("SELECT 1 FROM public.members WHERE id = $1 AND sync_deleted_at IS NULL", {doomed}).empty();
    });
    clubSurface("procedure:admin_set_maintenance_state", [rpc](T &t, const Caller &c) {
        // Sends the state switched off, so that even an allowed caller does not put the shared
        // backend into maintenance for the rows that follow.
        return rpc(t, c, "admin_set_maintenance_state",
                   {{"p_enabled", false}, {"p_title", "Wartung"}, {"p_message", "Kurz"}, {"p_new_code", nullptr}});
    });
    // The club's rows written directly.
    clubSurface("write:members", [](T &t, const Caller &c) {
        // Sets the surname the bystander already has, so the write proves the right and changes
        // nothing. The reply is cut down to the id, so no other column needs to be readable.
        return t.landed(t.as(c).sendJson("PATCH", "/rest/v1/members?select=id&id=eq." + q(t.bystander.memberId),
                                         {{"last_name", "Bystander"}}, kReturnRows));
    });
    clubSurface("write:organizations", [](T &t, const Caller &c) {
        return t.landed(t.as(c).sendJson("PATCH", "/rest/v1/organizations?select=id&id=eq." + q(t.club),
                                         {{"abbreviation", "FCM"}}, kReturnRows));
    });
    // The console's reads across clubs: a club nobody of the matrix belongs to.
    clubSurface("read:admin_console", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/organizations?select=id&id=eq." + q(t.unrelated));
    });
    // The radio log of the club (a session of no game), recorded and kept by its members.
    clubSurface("write:radio_protocol_sessions", [](T &t, const Caller &c) {
        return t.inserted(c, "radio_protocol_sessions",
                          {{"id", newId()},
                           {"organization_id", t.club},
                           {"created_by", c.member.memberId.empty() ? t.bystander.memberId : c.member.memberId},
                           {"session_type", "test"},
                           {"started_at", "2026-09-12T15:00:00Z"},
                           {"legal_confirmation_at", "2026-09-12T15:00:00Z"}});
    });
    clubSurface("read:radio_protocol", [](T &t, const Caller &c) {
        return t.found(c, "/rest/v1/radio_protocol_sessions?select=id&id=eq." + q(t.clubSession));
    });
    clubSurface("write:radio_protocol_entries", [](T &t, const Caller &c) {
        // All callers edit the one seeded entry with the same text. That is enough, since landed()
        // counts the row the update returned and not a change in its value.
        return t.landed(t.as(c).sendJson("PATCH", "/rest/v1/radio_protocol_entries?select=id&id=eq." + q(t.clubEntry),
                                         {{"edited_text", "Korrigiert"}}, kReturnRows));
    });
    // A session of the bystander's, so that no caller deletes its own recording.
    clubSurface("procedure:delete_radio_protocol", [](T &t, const Caller &c) {
        const std::string session = t.made("INSERT INTO public.radio_protocol_sessions (id, organization_id, "
                                           "created_by, recorded_by_user, started_at, legal_confirmation_at) "
                                           "VALUES (gen_random_uuid(), $1, $2, $3, now(), now()) RETURNING id::text",
                                           {t.club, t.bystander.memberId, t.bystander.userId});
        return t.as(c).sendJson("POST", "/functions/v1/delete-radio-protocol", {{"sessionId", session}}).status == 200;
    });
    // The radio log's names and voice profiles of the club, kept by its radio managers.
    clubSurface("write:radio_protocol_aliases", [](T &t, const Caller &c) {
        // The label contains a whole random id, so aliases of several allowed callers do not share
        // a label.
        return t.inserted(c, "radio_protocol_aliases",
                          {{"id", newId()}, {"organization_id", t.club}, {"canonical_label", "Nord " + newId()}});
    });
    clubSurface("write:radio_protocol_voice_profiles", [](T &t, const Caller &c) {
        return t.inserted(c, "radio_protocol_voice_profiles", {{"id", newId()}, {"organization_id", t.club}});
    });
    // A radio partner's icon in the club's folder of "images".
    clubSurface("write:units_icons", [](T &t, const Caller &c) {
        return t.storageAs(c)
                   .send("POST", q("/storage/v1/object/images/units_icons/" + t.club + "/m_" + newId() + ".png"),
                         QByteArray("\x89PNG icon"), {{"Content-Type", "image/png"}})
                   .status == 200;
    });
    // The console's rows: beta codes and releases, each made anew.
    clubSurface("write:beta_codes", [](T &t, const Caller &c) {
        return t.inserted(c, "beta_codes",
                          {{"code", "M" + newId().substr(0, 10)}, {"feature_key", "ai_radio_protocol"}});
    });
    clubSurface("write:app_releases", [](T &t, const Caller &c) {
        // Takes the shared counter for the middle number, for example 9.3.0 after two earlier
        // uses, so two callers do not insert the same version.
        return t.inserted(c, "app_releases", {{"version", "9." + std::to_string(++t.doomedCount) + ".0"}});
    });
    // What the screens offer: asked through the rulebook on both sides.
    game({"read:gameday", "read:stadium_map", "read:game_data", "write:game_todo_assignee", "write:game_settings",
          "write:game_competition"});
    clubWide({"read:game_management", "read:gameday_notifications", "read:protocol_notifications",
              "read:chat_notifications", "read:member_event_notifications"});
    return rows;
}

// Compares the two rulebooks as sets of text lines, without asking any caller. Each action gives
// one line for its kind and whether it writes, and one line for each key or holder that grants it.
// The SQL below builds the same wording, so both spellings have to change together.
TEST_F(RightsMatrixTest, TheBackendHoldsTheAppsRulebook) {
    std::set<std::string> app;
    for (const rights::Rule &rule : rights::rulebook()) {
        const std::string action(rule.action);
        // Indexed with the numeric value of the rule's kind, so the order has to follow that
        // enumeration; a kind added there needs its name here at the same place.
        static const char *kinds[] = {"outbox", "write", "procedure", "read"};
        app.insert(action + " kind " + kinds[int(rule.kind)] + (rule.writes ? " writes" : " reads"));
        for (const QString &key : rights::roleKeysOf(rule)) {
            app.insert(action + " role " + key.toStdString());
        }
        for (const QString &key : rights::guestKeysOf(rule)) {
            app.insert(action + " guest " + key.toStdString());
        }
        // The names under which the backend stores the holders that are not tied to a key.
        const std::pair<unsigned, const char *> holders[] = {{rights::everyMember, "member"},
                                                             {rights::ownerOnly, "owner"},
                                                             {rights::systemAdmin, "system_admin"},
                                                             {rights::selfOnly, "self"}};
        for (const auto &[flag, holder] : holders) {
            // The holders are bits and may be combined, so one rule can give several lines. The
            // space at the end is needed: the backend's line is holder, space, key, and for these
            // holders the key is empty.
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
        // The cell is dereferenced without a test. In SQL a concatenation with a null is null, so
        // this relies on the columns used above being filled.
        backend.insert(*row[0]);
    }
    // Set differences in both directions, so a failure tells on which side the surplus line is.
    // std::set_difference needs sorted input, which the two std::set objects provide. Only the
    // first surplus line is printed.
    std::vector<std::string> onlyApp, onlyBackend;
    std::set_difference(app.begin(), app.end(), backend.begin(), backend.end(), std::back_inserter(onlyApp));
    std::set_difference(backend.begin(), backend.end(), app.begin(), app.end(), std::back_inserter(onlyBackend));
    EXPECT_TRUE(onlyApp.empty()) << "in the app only, first: " << (onlyApp.empty() ? "" : onlyApp.front());
    EXPECT_TRUE(onlyBackend.empty()) << "in the backend only, first: "
                                     << (onlyBackend.empty() ? "" : onlyBackend.front());
}

// The comparison itself: each caller with each action of the rulebook. Coverage is checked first
// in both directions, so an action without a row fails, and so does a row whose action the
// rulebook no longer has.
TEST_F(RightsMatrixTest, AppAndBackendAgreeForEveryActionAndCaller) {
    const std::map<std::string, Row> rows = matrixRows();
    for (const rights::Rule &rule : rights::rulebook()) {
        EXPECT_TRUE(rows.count(std::string(rule.action))) << "no matrix row for " << rule.action;
    }
    for (const auto &[action, row] : rows) {
        EXPECT_NE(rights::ruleFor(action), nullptr) << "a matrix row without its action: " << action;
    }
    int allowedSomewhere = 0;
    std::map<std::string, qint64> spent;
    // The cases are the rulebook's actions for every caller.
    for (const Caller &caller : callers) {
        for (const rights::Rule &rule : rights::rulebook()) {
            const std::string action(rule.action);
            const auto found = rows.find(action);
            if (found == rows.end()) {
                // Already reported by the coverage check above, so the case is left out here and
                // the rest of the matrix still runs.
                continue;
            }
            const Row &row = found->second;
            // Asked before the backend's probe runs, because a probe may change rows. The timer
            // below starts after it and measures the backend's part only.
            const bool app = appAnswer(caller, action, row.inGame);
            QElapsedTimer took;
            took.start();
            // Rows with a probe perform it as the caller; the others put the question to
            // quorvel.may with the same scope the app was asked in.
            const bool backend = row.run ? row.run(*this, caller) : may(caller, action, row.inGame);
            spent[action] += took.elapsed();
            allowedSomewhere += app ? 1 : 0;
            // An EXPECT and not an ASSERT, so one disagreement does not hide the others. The
            // message names the caller, the action and both answers.
            EXPECT_EQ(app, backend) << caller.name << " / " << action << ": the app says " << (app ? "yes" : "no")
                                    << ", the backend " << (backend ? "yes" : "no");
        }
    }
    // Guards against an agreement that means nothing: if sign-in or seeding had failed and both
    // sides said no to everything, the comparisons above would still hold.
    EXPECT_GT(allowedSomewhere, 0);
    if (qEnvironmentVariableIsSet("QUORVEL_MATRIX_DEBUG")) {
        std::vector<std::pair<qint64, std::string>> slowest;
        for (const auto &[action, ms] : spent) {
            slowest.emplace_back(ms, action);
        }
        // Sorting the reversed range puts the largest sums first. The pair begins with the
        // milliseconds, added up over all callers, so the fifteen actions printed are those that
        // cost the run the most time.
        std::sort(slowest.rbegin(), slowest.rend());
        for (std::size_t i = 0; i < std::min<std::size_t>(15, slowest.size()); ++i) {
            std::cerr << slowest[i].second << " " << slowest[i].first << " ms\n";
        }
    }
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
        // A misspelt or renamed caller ends the test here; a silent fallback would let the
        // negative checks below pass for the wrong person.
        throw std::runtime_error("no caller " + name);
    };
    const Caller &scoped = callerNamed("Ordner for the other game only");
    for (const char *table :
         {"game_chat_messages", "game_files", "game_units", "position_checkins", "game_logs", "game_todos"}) {
        SCOPED_TRACE(table);
        // The caller's role has the chat and protocol keys, so reading these tables in its own
        // game would be in order. Asked for the other game, they have to come back empty because
        // of the scope.
        EXPECT_FALSE(found(scoped, QString("/rest/v1/") + table + "?select=id&game_id=eq." + q(game)));
    }
    EXPECT_FALSE(found(scoped, "/rest/v1/games?select=id&id=eq." + q(game)));
    // The counterpart to the line before: the same caller finds its own game, so the empty answers
    // are not the result of a failed sign-in.
    EXPECT_TRUE(found(scoped, "/rest/v1/games?select=id&id=eq." + q(otherGameOfClub)));
    // Live positions, the radio log and the away maps: the game of its scope only.
    for (const std::string &g : {game, otherGameOfClub}) {
        // The expected value for the three reads that follow. The same rows were seeded in both
        // games, so the only difference between the two rounds is the scope.
        const bool inScope = g == otherGameOfClub;
        SCOPED_TRACE(inScope ? "its own game" : "another game");
        EXPECT_EQ(found(scoped, "/rest/v1/member_live_locations?select=id&game_id=eq." + q(g)), inScope);
        EXPECT_EQ(found(scoped, "/rest/v1/game_stadium_maps?select=id&game_id=eq." + q(g)), inScope);
        EXPECT_EQ(found(scoped, "/rest/v1/radio_protocol_sessions?select=id&id=eq." + q(radioSessions[g])), inScope);
    }
    const std::string foreignSession = radioSessions[game];
    // The entry carries no game itself and reaches one only through its session, so the scope has
    // to be followed across the two tables.
    b.sql("INSERT INTO public.radio_protocol_entries (session_id, raw_text, analysis_state) "
          "VALUES ($1, 'Funkspruch 1', 'manual')",
          {foreignSession});
    EXPECT_FALSE(found(scoped, "/rest/v1/radio_protocol_entries?select=id&session_id=eq." + q(foreignSession)));
    EXPECT_FALSE(
        landed(as(scoped).sendJson("PATCH", "/rest/v1/radio_protocol_entries?session_id=eq." + q(foreignSession),
                                   {{"edited_text", "korrigiert"}}, kReturnRows)));
    // Shows that the entry exists and can be read with the right scope. Without this the two
    // refusals above would also pass if the insert had gone astray.
    EXPECT_TRUE(found(callerNamed("Administrator"),
                      "/rest/v1/radio_protocol_entries?select=id&session_id=eq." + q(foreignSession)));
    // A stopped share leaves a tombstone without its position, and only its member stops it.
    const Caller &viewer = callerNamed("live positions only");
    // This caller may see the bystander's position, but marking it as ended is a write to somebody
    // else's row and must reach nothing.
    EXPECT_FALSE(landed(as(viewer).sendJson(
        "PATCH", "/rest/v1/member_live_locations?member_id=eq." + q(bystander.memberId) + "&game_id=eq." + q(game),
        {{"sync_deleted_at", "2026-08-01T16:00:00Z"}}, kReturnRows)));
    // The stop is then made over the harness's connection, so the rest of the check can look at
    // what a viewer gets afterwards.
    b.sql("UPDATE public.member_live_locations SET sync_deleted_at = now() WHERE member_id = $1 AND game_id = $2",
          {bystander.memberId, game});
    const HttpReply stopped =
        as(viewer).send("GET", "/rest/v1/member_live_locations?select=latitude,longitude,accuracy&member_id=eq." +
                                   q(bystander.memberId) + "&game_id=eq." + q(game));
    ASSERT_EQ(stopped.status, 200) << stopped.body.toStdString();
    // The row has to remain visible after the stop; a viewer who simply no longer received it
    // could not tell that the share has ended.
    ASSERT_EQ(stopped.json().size(), 1u) << stopped.body.toStdString();
    // The seeded 52.5 and 13.4 have to be gone from the tombstone. Comparing the whole object also
    // makes sure that no accuracy is left over.
    EXPECT_EQ(stopped.json()[0], (BackendJson{{"latitude", 0}, {"longitude", 0}, {"accuracy", nullptr}}));

    // A guest whose code shows live positions sees its game's positions, map (its image too),
    // coordinates and live markers; a guest of the chat alone sees none of them.
    const QString mapImage = q("stadium_maps/" + club + "/guest_" + newId() + ".png");
    // Stored by the administrator, and asserted: without the image, the expected no for the chat
    // guest further down would hold for the wrong reason.
    ASSERT_EQ(storageAs(callers.front())
                  .send("POST", "/storage/v1/object/images/" + mapImage, QByteArray("\x89PNG guest"),
                        {{"Content-Type", "image/png"}})
                  .status,
              200);
    for (const char *who : {"guest with location_view", "guest with chat"}) {
        SCOPED_TRACE(who);
        // Turned into a std::string so that the texts are compared; two plain pointers would only
        // be compared by address.
        const bool sees = who == std::string("guest with location_view");
        const Caller &g = callerNamed(who);
        EXPECT_EQ(found(g, "/rest/v1/stadium_locations?select=id&id=eq." + q(position)), sees);
        EXPECT_EQ(found(g, "/rest/v1/stadium_maps?select=id&id=eq." + q(club)), sees);
        EXPECT_EQ(found(g, "/rest/v1/position_coordinates?select=position_id&map_id=eq." + q(club)), sees);
        EXPECT_EQ(found(g, "/rest/v1/game_stadium_maps?select=id&game_id=eq." + q(game)), sees);
        // Expected to be false for both guests: the access was given for one game, and the right
        // to see live positions does not carry over to another game of the same club.
        EXPECT_EQ(found(g, "/rest/v1/member_live_locations?select=id&game_id=eq." + q(otherGameOfClub)), false);
        EXPECT_EQ(found(g, "/rest/v1/position_checkins?select=id&game_id=eq." + q(game)), sees);
        EXPECT_EQ(storageAs(g).send("GET", "/storage/v1/object/authenticated/images/" + mapImage).status == 200, sees);
        // Every guest sees the radio partners of its game.
        EXPECT_TRUE(found(g, "/rest/v1/units?select=id&name=eq.Ordnungsdienst"));
    }
    // Kept out of the loop and asked only of the guest with the right. Together with the false
    // result for the other game it shows that the limit is the game and not the table.
    EXPECT_TRUE(
        found(callerNamed("guest with location_view"), "/rest/v1/member_live_locations?select=id&member_id=eq." +
                                                           q(bystander.memberId) + "&game_id=eq." + q(game)));
    // Controlling the game time opens neither the photos nor the list of guests, yet the chat
    // stays readable with the same role.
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
    // Two tasks that concern the steward in different ways: the first is public and assigned to
    // it, the second is private and written by it. Neither is reachable through a task key, since
    // the role has none.
    b.sql("INSERT INTO public.game_todos (id, game_id, text, is_private, assigned_member_id, created_by_member_id) "
          "VALUES ($1, $3, 'Block B', false, $4, NULL), ($2, $3, 'Notiz', true, NULL, $4)",
          {given, made, game, steward.member.memberId});
    // Sorted by text so that the result can be compared as a whole: Block B comes before Notiz.
    const HttpReply tasks =
        as(steward).send("GET", "/rest/v1/game_todos?select=id&order=text.asc&game_id=eq." + q(game));
    ASSERT_EQ(tasks.status, 200) << tasks.body.toStdString();
    // An exact comparison also proves what is missing: the seeded public task of the same game
    // must not turn up for a member without a task key.
    EXPECT_EQ(tasks.json(), (BackendJson::array({{{"id", given}}, {{"id", made}}})));
    EXPECT_TRUE(found(callerNamed("Administrator"), "/rest/v1/game_guest_access?select=id&game_id=eq." + q(game)));

    // Private accounts share one organisation, and read only their own row there.
    const Caller &guest = callerNamed("guest with chat");
    EXPECT_TRUE(found(guest, "/rest/v1/members?select=id&id=eq." + q(guest.member.memberId)));
    // Both accounts lie in the same organisation, so belonging to it is not enough to see each
    // other. The line before shows that the guest can read its own row there.
    EXPECT_FALSE(found(guest, "/rest/v1/members?select=id&id=eq." + q(otherGuestMember)));
}

// The game day's own gates, as the screen computes them from what the app holds (the server's set
// of the member, the guest's map of the game), offer what the backend takes.
TEST_F(RightsMatrixTest, TheGameDaysOwnGatesOfferWhatTheBackendTakes) {
    const std::map<std::string, Row> rows = matrixRows();
    for (const Caller &c : callers) {
        // The order of the conditions matters: held() is reached only for callers who have an
        // account and belong to the club or are guests. Callers outside the role's game scope are
        // left out because the screen does not open for them.
        if (c.member.memberId.empty() || (!c.ofClub && !c.guest) || !held(c).inScope) {
            continue;
        }
        const Held &h = held(c);
        // Computed from the same snapshot that appAnswer() uses, but by the screen's own function
        // and not by the rulebook. The test therefore catches a gate that has drifted from the
        // rule behind it.
        const GameDayRights gates = computeGameDayRights(h.roleKeys, h.guest);
        // Pairs each gate with one action that stands for what the screen offers behind it. A gate
        // may cover more than the action named here.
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
            // at() throws if an action in the list above has no row, so a renamed action cannot
            // drop out unnoticed.
            const Row &row = rows.at(action);
            // Runs the same probes as the matrix, with their preparation and clean-up, so the
            // callers can again follow one another on the one game.
            const bool backend = row.run ? row.run(*this, c) : may(c, action, row.inGame);
            EXPECT_EQ(offers, backend) << c.name << " / " << action;
        }
    }
}

// The live markers reach a guest whose code shows live positions, of its own game only, and no
// guest without that right.
TEST_F(RightsMatrixTest, AGuestWithLiveViewHearsTheMarkersOfItsGame) {
    RealtimeTestClock clock;
    // Filled for the two guests of this test only. The pointers give each subscriber a fixed
    // address while the map grows.
    std::map<std::string, std::unique_ptr<Subscriber>> subscribers;
    for (const Caller &c : callers) {
        if (c.name != "guest with location_view" && c.name != "guest with chat") {
            continue;
        }
        auto s = std::make_unique<Subscriber>(b.url(), b.anonKey(), clock);
        s->client->setAuth(QString::fromUtf8(c.member.accessToken));
        // The subscription has to be confirmed before the positions are changed below; a change
        // made earlier might never be delivered, and the count would be wrong without any fault in
        // the rights.
        ASSERT_TRUE(s->listenedTo("live", {on("member_live_locations")})) << c.name;
        subscribers[c.name] = std::move(s);
    }
    // Moves the bystander's marker in both games, the foreign one first. If that change leaked, it
    // would be sent ahead of the permitted one and show up in the checks on the count and the game
    // id.
    for (const std::string &g : {otherGameOfClub, game}) {
        b.sql("UPDATE public.member_live_locations SET latitude = 52.6 WHERE member_id = $1 AND game_id = $2",
              {bystander.memberId, g});
    }
    Subscriber &viewer = *subscribers.at("guest with location_view");
    // Waits for the first change, then settles, so that a second, unwanted one has time to arrive.
    // Checking the count straight after the first would miss it.
    ASSERT_TRUE(waitUntil([&] { return viewer.total() >= 1; }));
    settle();
    ASSERT_EQ(viewer.changes[0].size(), 1u);
    // The one change received must be that of the guest's own game. The chat guest, who listened
    // in the same way, must have received nothing by the same moment.
    EXPECT_EQ(viewer.changes[0][0].record["game_id"], game);
    EXPECT_EQ(subscribers.at("guest with chat")->total(), 0u);
}

// A guest's check-in is logged with its own member row, and the free texts a client writes are
// bounded in the database.
TEST_F(RightsMatrixTest, GuestCheckInsNameTheGuestAndNamesAreBounded) {
    const Caller *guest = nullptr;
    for (const Caller &c : callers) {
        // Goes through the whole list and keeps the match; a caller that does not match leaves the
        // pointer as it was. Names are unique, so at most one is found, and the assertion below
        // catches none.
        guest = c.name == "guest with stadium_edit" ? &c : guest;
    }
    ASSERT_NE(guest, nullptr);
    // The caller chooses the id of the log row, so the test can fetch exactly this row afterwards.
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
    // The request names no member at all. The id in the log must therefore have come from the
    // guest's sign-in, and it is compared with the guest's own member row in the private
    // organisation.
    EXPECT_EQ(b.sql("SELECT actor_member_id::text FROM public.position_checkin_logs WHERE id = $1", {log}).at(0).at(0),
              std::optional<std::string>(guest->member.memberId));

    const Caller &admin = callers.front();
    // One character beyond the limit that the cases below test.
    const std::string tooLong(201, 'n');
    struct Case {
        const char *table;
        BackendJson row;
    };
    // Each entry holds what its table needs besides the id and the name, which the loop adds.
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
            // Tests both sides of the boundary: 200 characters must be accepted with 201, and 201
            // characters refused with 400. The letters are plain ASCII, so it makes no difference
            // here whether characters or bytes are counted.
            row["name"] = bounded ? std::string(200, 'n') : tooLong;
            const HttpReply reply = as(admin).sendJson("POST", QString("/rest/v1/") + c.table, row, kReturnRows);
            EXPECT_EQ(reply.status, bounded ? 201 : 400) << reply.body.toStdString();
            // Runs after the refused insert as well, where it finds nothing. Removing the accepted
            // row keeps the club's lists as they were for the next table.
            b.sql("DELETE FROM public." + std::string(c.table) + " WHERE id = $1", {row["id"].get<std::string>()});
        }
    }
}

} // namespace
} // namespace quorvel::test
