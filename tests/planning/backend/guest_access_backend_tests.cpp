// Guest access against the local backend: the staff's codes and their limit, redeeming by the
// right account, by a stranger and after the access was removed, guessing beyond the limit, and a
// direct invitation that, once accepted, grants what a redeemed code grants.

#include "backend_harness.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "seeded_club_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/gameday/gameday_screen.h"
#include "screens/home/home_frame.h"
#include "screens/planning/private_games_screen.h"
#include "screens/protocol/game_logs_screen.h"
#include "services/planning/guest_access_backend.h"
#include "support/coro_test.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Both fixtures put their private accounts under this organization, the first one also creating
// its row. The id is fixed so that members, roles and the organization itself agree on it across
// tests.
const std::string kPrivateOrganization = "00000000-0000-0000-0000-000000000999";
// With this header PostgREST answers an insert with the stored rows as an array, which is why
// callers read json()[0]["id"]. Without it the answer to a successful insert has no body, only its
// status.
const QList<QPair<QByteArray, QByteArray>> kReturnRows = {{"Prefer", "return=representation"}};

// Two clubs with a lead and a game each, a steward in the first club, and two private accounts
// belonging to neither. The helpers go over HTTP with the token of the account they are given, so
// each answer is what that account may do. Direct SQL is kept for arranging state and for looking
// at rows past any account's rights.
class GuestAccessBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        // Emptied before each test, because the tests here make failed attempts of their own;
        // failures left by an earlier one must not bring a later one nearer to the limit.
        b.sql("TRUNCATE quorvel.game_invite_redeem_failures");
        // The organization id is the same in each test, so from the second run on the row may
        // already be there; ON CONFLICT lets the insert pass over it.
        b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation) "
              "VALUES ($1, 'private', 'Private Konten', 'PRV') ON CONFLICT (id) DO NOTHING",
              {kPrivateOrganization});
        club = seed.organization("FC Gast", "61");
        other = seed.organization("SV Fremd", "62");
        // The two roles of the club differ on purpose: game_manage_settings is what lets the lead
        // handle codes and guests, while the steward, with gameday_protocol_view alone, must be
        // refused even in the same club.
        lead = seed.member(club, "61-1", {seed.role(club, "Lead", {"game_manage_settings"})});
        steward = seed.member(club, "61-2", {seed.role(club, "Steward", {"gameday_protocol_view"})});
        otherLead = seed.member(other, "62-1", {seed.role(other, "Lead", {"game_manage_settings"})});
        // The digits after the dash matter: the invitation test looks Gina up by "41" alone and
        // must get this account, not Sven with "42".
        guest = privateAccount("999-41", "Gina");
        stranger = privateAccount("999-42", "Sven");
        game = seed.game(club, seed.season(club, "2026"));
        otherGame = seed.game(other, seed.season(other, "2026"));
    }

    // Seeds an ordinary member without any role and only then turns it into a private account by
    // SQL. The returned value still carries the ids and the token from the seeding, which the
    // tests sign their calls with.
    SeededMember privateAccount(const std::string &number, const std::string &firstName) {
        SeededMember m = seed.member(kPrivateOrganization, number, {}, firstName, "Privat");
        b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {m.memberId});
        return m;
    }

    // Calls a database procedure as the given account, with a new client each time so that no
    // token carries over from the account before. The status is not checked here: a refusal
    // arrives as a JSON error whose "code" the tests compare.
    HttpReply call(const SeededMember &as, const std::string &procedure, const BackendJson &params) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", QString::fromStdString("/rest/v1/rpc/" + procedure), params);
    }
    HttpReply get(const SeededMember &as, const QString &path) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.send("GET", path);
    }
    // Sends no organization, which the first test expects back filled in with the game's club. Two
    // uses are enough for the guest and the stranger to redeem the same code one after the other.
    HttpReply insertCode(const SeededMember &as, const std::string &gameId, const std::string &code) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", "/rest/v1/game_invite_codes",
                          {{"game_id", gameId}, {"code", code}, {"max_uses", 2}, {"permissions", {{"chat", true}}}},
                          kReturnRows);
    }
    // The member id is passed apart from the account that signs the call, so a test can let one
    // account claim another's id.
    BackendJson redeem(const SeededMember &as, const std::string &code, const std::string &memberId) {
        return call(as, "redeem_game_invite_code", {{"p_code", code}, {"p_member_id", memberId}}).json();
    }
    // Asks about the first club's game only. The answer is a map of rights while the account has
    // access and JSON null when it has none, so tests check is_null() for the end of an access,
    // not a map full of false.
    BackendJson guestRights(const SeededMember &as) {
        return call(as, "get_game_guest_permissions", {{"p_member_id", as.memberId}, {"p_game_id", game}}).json();
    }
    // The games the account reads, and its joined games as the private games screen asks for them.
    std::size_t gamesRead(const SeededMember &as) {
        // A game the account may not read is left out of the rows and raises no error, so the
        // count is 1 with access and 0 without.
        return get(as, QString::fromStdString("/rest/v1/games?select=id&id=eq." + game)).json().size();
    }
    BackendJson joinedGames(const SeededMember &as) {
        // Uses the app's own select text, so a change there is tried against the database here.
        // The characters listed last stay unescaped, since PostgREST's syntax for embedded tables
        // is built from them.
        const QString select =
            QString::fromLatin1(QUrl::toPercentEncoding(SupabaseGuestAccessBackend::kJoinedGamesSelect, "(),!*"));
        // Both values go into one arg() call, which fills the markers in a single pass. Chained
        // calls would search the already inserted select again and could take its percent escapes
        // for markers.
        return get(as, QStringLiteral("/rest/v1/game_guest_access?select=%1&member_id=eq.%2&is_active=eq.true"
                                      "&game_invite_codes.is_active=eq.true&order=joined_at.desc")
                           .arg(select, QString::fromStdString(as.memberId)))
            .json();
    }

    std::string club, other, game, otherGame;
    SeededMember lead, steward, otherLead, guest, stranger;
};

TEST_F(GuestAccessBackendTest, OnlyTheGamesStaffKeepCodesAndAtMostThreeOfThem) {
    auto created = insertCode(lead, game, "Abcd-2345");
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    EXPECT_EQ(created.json()[0]["organization_id"], club);
    EXPECT_EQ(created.json()[0]["uses_count"], 0);

    // Nobody else writes or reads them: a steward, another club's staff, a private account.
    for (const auto *who : {&steward, &otherLead, &guest}) {
        // Writing and reading are refused differently: the insert fails with 42501, PostgreSQL's
        // code for insufficient privilege, while the read succeeds and returns no rows.
        EXPECT_EQ(insertCode(*who, game, "Wxyz-2345").json()["code"], "42501") << who->memberId;
        EXPECT_TRUE(get(*who, "/rest/v1/game_invite_codes?select=code").json().empty()) << who->memberId;
    }
    // The uses are counted by redeeming only.
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(lead.accessToken);
    const std::string id = created.json()[0]["id"];
    // Even the lead, who made the code, may not set the counter back or raise the uses this way.
    // Any error status will do, as the test does not depend on which rule refuses it.
    EXPECT_GE(c.sendJson("PATCH", QString::fromStdString("/rest/v1/game_invite_codes?id=eq." + id),
                         {{"uses_count", 0}, {"max_uses", 1000}})
                  .status,
              400);
    // A permission key the database does not know is refused with 22023, PostgreSQL's code for an
    // invalid parameter value, and not stored or silently dropped.
    EXPECT_EQ(c.sendJson("POST", "/rest/v1/game_invite_codes",
                         {{"game_id", game}, {"code", "Bad1-2345"}, {"permissions", {{"drop_tables", true}}}})
                  .json()["code"],
              "22023");

    // A taken code is refused as a unique violation; the fourth code of a game is refused,
    // whatever the direct invitations of the game.
    EXPECT_EQ(insertCode(lead, game, "Abcd-2345").json()["code"], "23505");
    // A direct invitation also leaves a row in game_invite_codes. If it counted towards the limit,
    // Abcd-4567 below would already be the fourth row and its 201 would fail.
    ASSERT_EQ(call(lead, "send_game_member_invitation",
                   {{"p_game_id", game},
                    {"p_invited_member_id", guest.memberId},
                    {"p_permissions", {{"chat", true}}},
                    {"p_message", nullptr},
                    {"p_expires_at", nullptr}})
                  .json()["success"],
              true);
    ASSERT_EQ(insertCode(lead, game, "Abcd-3456").status, 201);
    // Switching a code off does not free its place: Abcd-2345, Abcd-3456 (off) and Abcd-4567 make
    // three, so Abcd-5678 is the fourth and is refused.
    b.sql("UPDATE public.game_invite_codes SET is_active = false WHERE code = 'Abcd-3456'");
    ASSERT_EQ(insertCode(lead, game, "Abcd-4567").status, 201);
    auto fourth = insertCode(lead, game, "Abcd-5678");
    EXPECT_EQ(fourth.json()["message"], "Maximum of 3 invite codes already exists for this game.");
}

// One code followed through its life, each step standing on the one before: refused accounts, the
// guest's joining, its removal, then the stranger joining, losing the game with the code and
// leaving. Moving a step changes the counts and accesses that the later ones expect.
TEST_F(GuestAccessBackendTest, RedeemingAdmitsTheRightAccountUntilTheStaffRemoveIt) {
    ASSERT_EQ(insertCode(lead, game, "Gast-2345").status, 201);

    // Another member's id, a club account's own id and an unknown member all get nothing.
    for (const auto &[as, memberId] : {std::pair{&stranger, guest.memberId}, std::pair{&steward, steward.memberId},
                                       std::pair{&stranger, lead.memberId}}) {
        EXPECT_EQ(redeem(*as, "Gast-2345", memberId)["code"], "42501");
    }
    // Counted by SQL and not through an account, since an account's empty answer could also mean
    // that a row exists but is hidden from it.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.game_guest_access")[0][0], "0");
    EXPECT_EQ(gamesRead(guest), 0u);
    // A wrong code is an ordinary answer with success false, unlike the wrong account above, which
    // is an error with a code. The tests keep the two apart.
    EXPECT_EQ(redeem(guest, "gast-2345", guest.memberId)["success"], false); // the letter case counts

    const BackendJson joined = redeem(guest, "Gast-2345", guest.memberId);
    EXPECT_EQ(joined["success"], true) << joined.dump();
    EXPECT_EQ(joined["game_id"], game);
    EXPECT_EQ(gamesRead(guest), 1u);
    EXPECT_EQ(guestRights(guest)["chat"], true);
    const BackendJson list = joinedGames(guest);
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["games"]["id"], game);
    // The guest reads its own access and code, nothing of another club's game; the stranger nothing.
    EXPECT_EQ(gamesRead(stranger), 0u);
    EXPECT_TRUE(joinedGames(stranger).empty());
    EXPECT_TRUE(get(guest, QString::fromStdString("/rest/v1/games?select=id&id=eq." + otherGame)).json().empty());
    // Still one after the refused attempts above: only a redeem that admits somebody is counted.
    EXPECT_EQ(b.sql("SELECT uses_count FROM public.game_invite_codes WHERE code = 'Gast-2345'")[0][0], "1");

    // The staff see the guest; nobody else may list or remove.
    const BackendJson guests = call(lead, "list_game_guest_accesses", {{"p_game_id", game}}).json();
    ASSERT_EQ(guests.size(), 1u) << guests.dump();
    EXPECT_EQ(guests[0]["member_id"], guest.memberId);
    EXPECT_EQ(guests[0]["code"], "Gast-2345");
    for (const auto *who : {&steward, &otherLead, &guest}) {
        EXPECT_EQ(call(*who, "list_game_guest_accesses", {{"p_game_id", game}}).json()["code"], "42501");
        EXPECT_EQ(call(*who, "revoke_game_guest_access", {{"p_game_id", game}, {"p_member_id", guest.memberId}})
                      .json()["code"],
                  "42501");
    }

    EXPECT_EQ(call(lead, "revoke_game_guest_access", {{"p_game_id", game}, {"p_member_id", guest.memberId}})
                  .json()["success"],
              true);
    // The removal is checked along three roads, as each asks the database differently: the rights
    // map, the read of the game row and the list of joined games.
    EXPECT_TRUE(guestRights(guest).is_null());
    EXPECT_EQ(gamesRead(guest), 0u);
    EXPECT_TRUE(joinedGames(guest).empty());
    // The code itself is still on and has been used once out of two, so it is the removal that
    // keeps this guest out. The stranger's redeem right after shows that the code still works.
    EXPECT_EQ(redeem(guest, "Gast-2345", guest.memberId)["success"], false);

    // A code switched off admits nobody new, and its guests lose the game.
    ASSERT_EQ(redeem(stranger, "Gast-2345", stranger.memberId)["success"], true);
    // Only the code's row is changed. The joined list filters on the code being active and would
    // be empty for that alone; the read of the game row has no such filter and shows that the
    // rights themselves are gone.
    b.sql("UPDATE public.game_invite_codes SET is_active = false WHERE code = 'Gast-2345'");
    EXPECT_TRUE(joinedGames(stranger).empty());
    EXPECT_EQ(gamesRead(stranger), 0u);

    // Leaving: only one's own access, once.
    b.sql("UPDATE public.game_invite_codes SET is_active = true WHERE code = 'Gast-2345'");
    // With the code on again, the stranger has an access to leave. The guest naming the stranger's
    // id is refused, and the stranger's own call succeeding afterwards shows that the first one
    // took nothing away.
    EXPECT_EQ(call(guest, "leave_game_guest_access", {{"p_game_id", game}, {"p_member_id", stranger.memberId}})
                  .json()["code"],
              "42501");
    EXPECT_EQ(call(stranger, "leave_game_guest_access", {{"p_game_id", game}, {"p_member_id", stranger.memberId}})
                  .json()["success"],
              true);
    EXPECT_TRUE(joinedGames(stranger).empty());
}

TEST_F(GuestAccessBackendTest, GuessingStopsAtTheLimitEvenForTheRightCode) {
    ASSERT_EQ(insertCode(lead, game, "Gast-3456").status, 201);
    // Ten different wrong codes, Zzzz-2000 to Zzzz-2009, each still answered as a plain failure.
    // The eleventh attempt is the first to be held up, although its code is right.
    for (int i = 0; i < 10; ++i) {
        const BackendJson wrong = redeem(guest, "Zzzz-" + std::to_string(2000 + i), guest.memberId);
        ASSERT_EQ(wrong["success"], false) << wrong.dump();
    }
    const BackendJson blocked = redeem(guest, "Gast-3456", guest.memberId);
    EXPECT_EQ(blocked["success"], false);
    // The text tells the limit apart from a wrong code, as success is false in both cases.
    EXPECT_EQ(blocked["message"], "Too many attempts. Please try again later.");
    EXPECT_EQ(gamesRead(guest), 0u);
    // Another account is not held up by this one's failures.
    EXPECT_EQ(redeem(stranger, "Gast-3456", stranger.memberId)["success"], true);
}

// An invitation from finding the account to withdrawing the access. In between, the invitation
// stays open through the attempts of others, so the guest's acceptance further down also proves
// that none of them used it up.
TEST_F(GuestAccessBackendTest, AnAcceptedInvitationGrantsWhatARedeemedCodeGrants) {
    // Finding the account: the staff only, by its number's digits or its address, never the address back.
    const BackendJson found =
        call(lead, "resolve_private_game_invite_target", {{"p_game_id", game}, {"p_identifier", "41"}}).json();
    ASSERT_EQ(found["success"], true) << found.dump();
    EXPECT_EQ(found["member_id"], guest.memberId);
    EXPECT_FALSE(found.contains("email"));
    // A club member's number is not found as a target, which is a plain failure for a caller who
    // may search. The accounts in the loop below may not search at all and get the privilege
    // error.
    EXPECT_EQ(call(lead, "resolve_private_game_invite_target", {{"p_game_id", game}, {"p_identifier", "61-2"}})
                  .json()["success"],
              false);
    for (const auto *who : {&steward, &otherLead, &stranger}) {
        EXPECT_EQ(call(*who, "resolve_private_game_invite_target", {{"p_game_id", game}, {"p_identifier", "41"}})
                      .json()["code"],
                  "42501");
    }

    // One key is true and one is an explicit false, so that the rights read after accepting show
    // both values carried over. The blanks around the message are there to be trimmed: the guest
    // later reads "Willkommen".
    const BackendJson invitation = {{"p_game_id", game},
                                    {"p_invited_member_id", guest.memberId},
                                    {"p_permissions", {{"todos_view", true}, {"chat", false}}},
                                    {"p_message", "  Willkommen  "},
                                    {"p_expires_at", nullptr}};
    EXPECT_EQ(call(otherLead, "send_game_member_invitation", invitation).json()["code"], "42501");
    const BackendJson sent = call(lead, "send_game_member_invitation", invitation).json();
    ASSERT_EQ(sent["success"], true) << sent.dump();
    EXPECT_EQ(sent["organization_id"], club);
    EXPECT_EQ(call(lead, "send_game_member_invitation", invitation).json()["success"], false); // one open at a time

    // The invited account sees it with its game and rights; nobody else answers or lists it.
    const BackendJson mine = call(guest, "list_my_game_member_invitations", {{"p_member_id", guest.memberId}}).json();
    ASSERT_EQ(mine.size(), 1u) << mine.dump();
    EXPECT_EQ(mine[0]["message"], "Willkommen");
    EXPECT_EQ(mine[0]["game"]["id"], game);
    EXPECT_EQ(mine[0]["invite_code"]["permissions"]["todos_view"], true);
    EXPECT_EQ(mine[0]["invited_by_member"]["member_number"], "61-1");
    EXPECT_EQ(call(stranger, "list_my_game_member_invitations", {{"p_member_id", guest.memberId}}).json()["code"],
              "42501");
    const std::string id = sent["invitation_id"];
    // Answering somebody else's invitation gives success false, whereas listing somebody else's
    // invitations just above is refused with 42501.
    EXPECT_EQ(call(stranger, "respond_game_member_invitation", {{"p_invitation_id", id}, {"p_accept", true}})
                  .json()["success"],
              false);
    // A hidden code row cannot be redeemed by whoever learns it.
    const std::string hidden =
        b.sql("SELECT code FROM public.game_invite_codes WHERE is_direct_invitation")[0][0].value();
    // The hidden code exists from the sending on, before anyone accepts, and can be read here only
    // because the query goes past the accounts' rights. The guest's rights are still null at this
    // point: being invited grants nothing yet.
    EXPECT_EQ(redeem(stranger, hidden, stranger.memberId)["success"], false);
    EXPECT_TRUE(guestRights(guest).is_null());

    // The staff's table read of invitations (the fallback of the lists) embeds by the constraint names.
    const QString select =
        QString::fromLatin1(QUrl::toPercentEncoding(SupabaseGuestAccessBackend::kInvitationSelect, "(),!*:"));
    // The colon stays unescaped here too, unlike in the joined games select, because PostgREST
    // uses it to name an embed.
    const BackendJson rows = get(lead, QStringLiteral("/rest/v1/game_member_invitations?select=%1&game_id=eq.%2")
                                           .arg(select, QString::fromStdString(game)))
                                 .json();
    // (The invited account's member row is not the club's to read: that embed stays empty.)
    ASSERT_TRUE(rows.is_array()) << rows.dump();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["game"]["id"], game);
    EXPECT_EQ(rows[0]["invite_code"]["permissions"]["todos_view"], true);
    EXPECT_EQ(rows[0]["invited_by_member"]["member_number"], "61-1");

    const BackendJson accepted =
        call(guest, "respond_game_member_invitation", {{"p_invitation_id", id}, {"p_accept", true}}).json();
    ASSERT_EQ(accepted["success"], true) << accepted.dump();
    EXPECT_EQ(accepted["game_id"], game);
    EXPECT_EQ(guestRights(guest)["todos_view"], true);
    EXPECT_EQ(guestRights(guest)["chat"], false);
    EXPECT_EQ(gamesRead(guest), 1u);
    b.sql("INSERT INTO public.game_todos (game_id, text) VALUES ($1, 'Ordner einweisen')", {game});
    const QString tasks = QString::fromStdString("/rest/v1/game_todos?select=id&game_id=eq." + game);
    EXPECT_EQ(get(guest, tasks).json().size(), 1u);
    ASSERT_EQ(joinedGames(guest).size(), 1u);
    const BackendJson guests = call(lead, "list_game_guest_accesses", {{"p_game_id", game}}).json();
    ASSERT_EQ(guests.size(), 1u);
    // The staff's list marks a guest who came by invitation and gives an empty code for it, so the
    // hidden code is not shown even to them.
    EXPECT_EQ(guests[0]["is_direct_invitation"], true);
    EXPECT_EQ(guests[0]["code"], "");

    // Withdrawn, the invitation ends the access it gave.
    EXPECT_EQ(call(lead, "revoke_game_guest_access", {{"p_game_id", game}, {"p_member_id", guest.memberId}})
                  .json()["success"],
              true);
    EXPECT_TRUE(guestRights(guest).is_null());
    EXPECT_EQ(gamesRead(guest), 0u);
    EXPECT_TRUE(get(guest, tasks).json().empty());
    // The withdrawn invitation stays in the guest's list with its new status. Index 0 is enough,
    // since a single invitation was sent successfully in this test.
    EXPECT_EQ(call(guest, "list_my_game_member_invitations", {{"p_member_id", guest.memberId}}).json()[0]["status"],
              "revoked");
}

// What a guest reads and writes in its game under each group's keys: the entries, the chat, the
// tasks and the game's units; nothing of another club's game, and nothing once the access ends.
class GuestRightsBackendTest : public GuestAccessBackendTest {
protected:
    // The first four flags say whether at least one row can be read, the last three whether a
    // write went through. All start false, so Reach{} stands for no reach at all and the
    // comparison covers all seven. New fields change the positional list and the designated
    // initializers below, which must keep the declared order.
    struct Reach {
        bool logs = false, chat = false, todos = false, units = false;
        bool writesLog = false, writesChat = false, createsTodo = false;
        bool operator==(const Reach &) const = default;
    };

    // Both games get the same kinds of rows, so an empty read in the other club's game means it
    // was withheld, not that there was nothing to read. The chat insert selects from the service
    // CTE so that the role setting is evaluated as part of the statement; its last argument, true,
    // limits the setting to that transaction.
    void SetUp() override {
        GuestAccessBackendTest::SetUp();
        for (const std::string &g : {game, otherGame}) {
            b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'Anpfiff')", {g});
            // Written as the service, whose messages name their sender themselves.
            b.sql("WITH service AS MATERIALIZED (SELECT set_config('request.jwt.claim.role', 'service_role', true)) "
                  "INSERT INTO public.game_chat_messages (id, game_id, member_name, message) "
                  "SELECT gen_random_uuid(), $1, 'Lead', 'Hallo' FROM service",
                  {g});
            b.sql("INSERT INTO public.game_todos (game_id, text) VALUES ($1, 'Tor 3 prüfen')", {g});
            // Makes a unit in the organization that owns the game and links it in one statement,
            // so each game has a unit of its own club.
            b.sql("WITH u AS (INSERT INTO public.units (organization_id, name) "
                  "SELECT organization_id, 'Block A' FROM public.games WHERE id = $1 RETURNING id) "
                  "INSERT INTO public.game_units (game_id, unit_id) SELECT $1, id FROM u",
                  {g});
        }
    }

    std::size_t rows(const SeededMember &as, const std::string &table, const std::string &g) {
        return get(as, QString::fromStdString("/rest/v1/" + table + "?select=id&game_id=eq." + g)).json().size();
    }
    // Tries the writes as well as the reads, so a call with rights leaves new rows behind. The
    // reads come first: otherwise a row the account has just written could make a table look
    // readable.
    Reach reach(const SeededMember &as, const std::string &g) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        Reach r;
        r.logs = rows(as, "game_logs", g) > 0;
        r.chat = rows(as, "game_chat_messages", g) > 0;
        r.todos = rows(as, "game_todos", g) > 0;
        r.units = rows(as, "game_units", g) > 0;
        // Sent without the header that asks for the stored row, so 201 depends on the right to
        // write and not on being able to read the row back.
        r.writesLog = c.sendJson("POST", "/rest/v1/game_logs",
                                 {{"game_id", g}, {"member_id", as.memberId}, {"message", "Gast meldet"}})
                          .status == 201;
        r.writesChat = c.sendJson("POST", "/rest/v1/game_chat_messages",
                                  {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                   {"game_id", g},
                                   {"message", "Gast hier"}})
                           .status == 201;
        // Both ids are new on every call, so repeated calls, also for the other game, are separate
        // mutations on separate tasks.
        const BackendJson todo =
            call(as, "apply_game_todo_upsert_mutation",
                 {{"p_mutation_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                  {"p_game_id", g},
                  {"p_text", "Vom Gast"},
                  {"p_assigned_member_id", nullptr},
                  {"p_is_private", false},
                  {"p_done", false},
                  {"p_todo_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                  {"p_expected_assignment_revision", nullptr}})
                .json();
        r.createsTodo = todo.is_object() && todo.contains("todo");
        return r;
    }
    // Stores the given map by SQL as it stands and then lets the guest redeem the code, so the
    // rights tested afterwards have gone the same road as a real guest's.
    void joinWith(const BackendJson &permissions, const std::string &code) {
        ASSERT_EQ(b.sql("INSERT INTO public.game_invite_codes (organization_id, game_id, code, max_uses, permissions) "
                        "VALUES ($1, $2, $3, 5, $4::jsonb) RETURNING id",
                        {club, game, code, permissions.dump()})
                      .size(),
                  1u);
        ASSERT_EQ(redeem(guest, code, guest.memberId)["success"], true);
    }
};

TEST_F(GuestRightsBackendTest, EachGroupReachesWhatItsKeysGrantInItsGameOnly) {
    struct Case {
        const char *group;
        BackendJson permissions;
        Reach expected;
    };
    const Case cases[] = {
        {"nothing granted", {{"stadium_view", false}}, {}},
        {"game data", {{"game_data_view", true}, {"game_data_edit", true}, {"game_control", true}}, {.units = true}},
        {"tasks, view only", {{"todos_view", true}}, {.todos = true, .units = true}},
        {"tasks, create", {{"todos_create", true}}, {.todos = true, .units = true, .createsTodo = true}},
        {"protocol, view only", {{"protocol_view", true}}, {.logs = true, .units = true}},
        {"protocol, entries", {{"protocol_edit", true}}, {.logs = true, .units = true, .writesLog = true}},
        {"chat", {{"chat", true}}, {.chat = true, .units = true, .writesChat = true}},
        // The radio keys are never granted, whatever the stored map says.
        {"radio", {{"radio_create", true}, {"radio_edit", true}, {"radio_manage", true}}, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        // Neither update has a WHERE, so whatever access and code the previous case left are ended
        // before the next map is tried; rights left over would show up as reach this case does not
        // grant.
        b.sql("UPDATE public.game_guest_access SET is_active = false, sync_deleted_at = now()");
        b.sql("UPDATE public.game_invite_codes SET sync_deleted_at = now()");
        // Each case gets its own code, Grup-2300 for the first and Grup-2307 for the eighth,
        // because a code already taken is refused.
        joinWith(c.permissions, "Grup-" + std::to_string(2300 + n++));
        const Reach own = reach(guest, game);
        EXPECT_EQ(own.logs, c.expected.logs);
        EXPECT_EQ(own.chat, c.expected.chat);
        EXPECT_EQ(own.todos, c.expected.todos);
        EXPECT_EQ(own.units, c.expected.units);
        EXPECT_EQ(own.writesLog, c.expected.writesLog);
        EXPECT_EQ(own.writesChat, c.expected.writesChat);
        EXPECT_EQ(own.createsTodo, c.expected.createsTodo);
        EXPECT_TRUE(reach(guest, otherGame) == Reach{});
        // The map the app reads says the same.
        const BackendJson map = guestRights(guest);
        // Checked in every case: the keys must be present and false where the stored map does not
        // mention them, and also in the last case, where it says true.
        for (const char *key : {"radio_create", "radio_edit", "radio_manage"}) {
            EXPECT_EQ(map[key], false) << key;
        }
        // Ties the map to what was tried above: where the app is told that it may write entries or
        // chat, the write must have gone through, and the other way round.
        EXPECT_EQ(map["protocol_edit"], c.expected.writesLog);
        EXPECT_EQ(map["chat"], c.expected.writesChat);
    }
    // A guest's entry is its own: it does not write as a club member, nor change the club's entries.
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(guest.accessToken);
    EXPECT_NE(c.sendJson("POST", "/rest/v1/game_logs",
                         {{"game_id", game}, {"member_id", lead.memberId}, {"message", "Als Lead"}})
                  .status,
              201);
}

TEST_F(GuestRightsBackendTest, NothingAfterTheAccessEnds) {
    // Three writing keys are enough for all seven flags, since each brings its reading along and
    // any of them opens the units.
    const BackendJson all = {{"protocol_edit", true}, {"chat", true}, {"todos_create", true}};
    const Reach full{true, true, true, true, true, true, true};
    struct Ending {
        const char *how;
        std::function<void()> end;
    };
    // Two endings go through the procedures, as the staff and as the guest. The other two touch
    // only the code's row and leave the access row as it is, so rights must be worked out from the
    // code's current state; the expiry is set a minute back to have passed already.
    const Ending endings[] = {
        {"revoked",
         [&] {
             call(lead, "revoke_game_guest_access", {{"p_game_id", game}, {"p_member_id", guest.memberId}});
         }},
        {"code switched off", [&] { b.sql("UPDATE public.game_invite_codes SET is_active = false"); }},
        {"code expired",
         [&] { b.sql("UPDATE public.game_invite_codes SET expires_at = now() - interval '1 minute'"); }},
        {"left",
         [&] {
             call(guest, "leave_game_guest_access", {{"p_game_id", game}, {"p_member_id", guest.memberId}});
         }},
    };
    int n = 0;
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.how);
        b.sql("UPDATE public.game_guest_access SET is_active = false, sync_deleted_at = now()");
        b.sql("UPDATE public.game_invite_codes SET sync_deleted_at = now()");
        joinWith(all, "Ende-" + std::to_string(2300 + n++));
        // The full reach is required first, so that the empty one below can only come from the
        // ending. Being fatal, it stops the test instead of letting an access that never worked
        // pass for one that ended.
        ASSERT_TRUE(reach(guest, game) == full);
        e.end();
        EXPECT_TRUE(reach(guest, game) == Reach{});
        EXPECT_TRUE(guestRights(guest).is_null());
    }
}

TEST_F(GuestRightsBackendTest, AGuestsEntryWithAPhotoReachesTheHostClub) {
    joinWith({{"protocol_edit", true}}, "Foto-2345");
    // Declared before the gateway that is given a folder inside it, so it is destroyed after the
    // gateway and the folder exists for as long as that may use it.
    QTemporaryDir storage;
    OwnGateway own(b, storage.filePath(QStringLiteral("storage")));
    BackendHttp c(own.url(), b.anonKey());
    c.setBearer(guest.accessToken);
    const auto entry =
        c.sendJson("POST", "/rest/v1/game_logs",
                   {{"game_id", game}, {"member_id", guest.memberId}, {"message", "Rauch in Block C"}}, kReturnRows);
    ASSERT_EQ(entry.status, 201) << entry.body.toStdString();
    const std::string entryId = entry.json()[0]["id"];
    // The path begins with the id of the game. The same upload under the other game's id is
    // refused below, so the right to store a photo follows this first part.
    const QString path = QString::fromStdString(game + "/gast-foto.jpg");
    // The length is given explicitly: four escaped bytes and the four letters of "jpeg" make 8.
    // The last escape ends at the "j", which is not a hex digit.
    const auto object = c.send("POST", "/storage/v1/object/game_files/" + path, QByteArray("\xff\xd8\xff\xe0jpeg", 8),
                               {{"Content-Type", "image/jpeg"}});
    ASSERT_LT(object.status, 300) << object.body.toStdString();
    const auto file = c.sendJson("POST", "/rest/v1/game_files",
                                 {{"game_id", game},
                                  {"game_log_id", entryId},
                                  {"file_path", path.toStdString()},
                                  {"file_type", "photo"},
                                  {"created_by", guest.memberId}},
                                 kReturnRows);
    ASSERT_EQ(file.status, 201) << file.body.toStdString();
    // Not into another club's game.
    EXPECT_GE(c.send("POST", QString::fromStdString("/storage/v1/object/game_files/" + otherGame + "/x.jpg"),
                     QByteArray("\xff\xd8\xff\xe0jpeg", 8), {{"Content-Type", "image/jpeg"}})
                  .status,
              400);

    // The host club's staff who read the protocol read the entry, its file row and the photo itself.
    const auto reader = seed.member(club, "61-5", {seed.role(club, "Protokoll", {"gameday_protocol_view"})});
    EXPECT_EQ(get(reader, QString::fromStdString("/rest/v1/game_logs?select=id&id=eq." + entryId)).json().size(), 1u);
    EXPECT_EQ(
        get(reader, QString::fromStdString("/rest/v1/game_files?select=id&game_log_id=eq." + entryId)).json().size(),
        1u);
    // The photo is asked for through the gateway that stored it, not through get(), which uses the
    // harness's address. The reader's only permission is gameday_protocol_view, so that key must
    // be enough for the entry, the file row and the bytes.
    BackendHttp staff(own.url(), b.anonKey());
    staff.setBearer(reader.accessToken);
    const auto photo = staff.send("GET", "/storage/v1/object/authenticated/game_files/" + path);
    EXPECT_EQ(photo.status, 200) << photo.body.toStdString();
    EXPECT_EQ(photo.body, QByteArray("\xff\xd8\xff\xe0jpeg", 8));
}

// The private account's road through the real window: the drawer's private games, a code of a
// demo game redeemed, the game listed and opened.
class GuestAccessWindowTest : public ::testing::Test {
protected:
    static constexpr const char *kGuestEmail = "gast.fenster@private.test";
    static constexpr const char *kDemoGame = "d0000000-0000-4000-8000-000000000702";
    static constexpr const char *kDemoUnit = "d0000000-0000-4000-8000-000000000501"; // "Ordnungsdienst"

    // The demo data comes first, because the code's insert copies the organization from the demo
    // game and would insert nothing without it. The window is made last, when the account, its
    // role and the code are all in place.
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        b.sql("TRUNCATE quorvel.game_invite_redeem_failures");
        // The password here must match the one joinByHand types. The low bcrypt cost of 4 only
        // keeps the hashing quick.
        const std::string user =
            b.sql("INSERT INTO auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data) "
                  "VALUES ($1, extensions.crypt('gast-fenster-2024', extensions.gen_salt('bf', 4)), now(), "
                  "'{\"provider\":\"email\",\"providers\":[\"email\"]}') RETURNING id",
                  {kGuestEmail})[0][0]
                .value();
        const std::string member =
            b.sql("INSERT INTO public.members (organization_id, member_number, first_name, last_name, email, "
                  "account_type, auth_user_id) VALUES ($1, '999-77', 'Gina', 'Fenster', $2, 'private', $3) "
                  "RETURNING id",
                  {kPrivateOrganization, kGuestEmail, user})[0][0]
                .value();
        // A private account signs in with the standard access of its own club.
        role = b.sql("INSERT INTO public.roles (organization_id, name) VALUES ($1, 'Privat') RETURNING id",
                     {kPrivateOrganization})[0][0]
                   .value();
        b.sql("INSERT INTO public.role_permissions (role_id, permission_id) "
              "SELECT $1, id FROM public.permissions WHERE key = 'standard_access'",
              {role});
        b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)", {member, role});
        // A single use, as one account redeems it in each test. The chat right is the default
        // here; the radio log test replaces the map before joining.
        b.sql("INSERT INTO public.game_invite_codes (organization_id, game_id, code, max_uses, permissions) "
              "SELECT organization_id, id, 'Fens-2345', 1, '{\"chat\": true}' FROM public.games WHERE id = $1",
              {kDemoGame});
        WindowApp::Options options;
        options.folder = dir.path();
        // The tests compare texts shown on screen, such as "Joined game." and "Radio partner:", so
        // the language is fixed.
        options.language = QStringLiteral("en");
        app = std::make_unique<WindowApp>(b, options);
    }
    void TearDown() override {
        // Pending work is given a second to finish and the window is closed before any row goes,
        // so the app does not ask for data that is being deleted. The deletes then go from
        // dependent rows to the rows they point at: accesses before codes, role links before
        // members and roles, members before the sign-in user. The fixed email, number and code
        // must be gone before the next SetUp inserts them again.
        drainEvents(std::chrono::milliseconds(1000));
        app.reset();
        b.sql("DELETE FROM public.game_guest_access WHERE game_id = $1", {kDemoGame});
        b.sql("DELETE FROM public.game_logs WHERE message = 'Ordner an Tor 4'");
        b.sql("DELETE FROM public.game_units WHERE game_id = $1", {kDemoGame});
        b.sql("DELETE FROM public.game_invite_codes WHERE code = 'Fens-2345'");
        b.sql("DELETE FROM public.member_roles WHERE role_id = $1", {role});
        b.sql("DELETE FROM public.members WHERE member_number = '999-77'");
        b.sql("DELETE FROM public.roles WHERE id = $1", {role});
        b.sql("DELETE FROM auth.users WHERE email = $1", {kGuestEmail});
    }

    // Signed in by hand, the drawer's private games, and the code redeemed there: the screen with
    // the one joined game.
    void joinByHand(PrivateGamesScreen *&screen) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(app->signInByHand(QString::fromLatin1(kGuestEmail), QStringLiteral("gast-fenster-2024")))
            << app->topName().toStdString();
        auto *frame = qobject_cast<home::HomeFrame *>(app->top());
        ASSERT_TRUE(frame);
        ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_private_games")));
        ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("privateGamesScreen"); }, 20s))
            << app->topName().toStdString();
        screen = qobject_cast<PrivateGamesScreen *>(app->top());
        ASSERT_TRUE(pollUntil([&] { return !screen->state()->loading(); }, 20s));
        EXPECT_TRUE(screen->state()->games().empty());

        screen->findChild<QPushButton *>(QStringLiteral("privateGamesRedeem"))->click();
        QLineEdit *input = nullptr;
        ASSERT_TRUE(pollUntil([&] {
            // Searched for from the window, not from the screen, and polled because the input
            // appears only after the click.
            input = app->window()->findChild<QLineEdit *>(QStringLiteral("redeemCodeInput"));
            return input != nullptr;
        }));
        // Typed with a blank for the dash and blanks around it, yet it must redeem Fens-2345. The
        // letters keep their case, which counts.
        input->setText(QStringLiteral(" Fens 2345 "));
        app->window()->findChild<QPushButton *>(QStringLiteral("redeemCodeSubmit"))->click();
        ASSERT_TRUE(
            pollUntil([&] { return screen->state()->games().size() == 1 && !screen->state()->loading(); }, 30s));
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::string role;
    std::unique_ptr<WindowApp> app;
};

TEST_F(GuestAccessWindowTest, APrivateAccountRedeemsACodeAndOpensTheGame) {
    using namespace std::chrono_literals;
    PrivateGamesScreen *screen = nullptr;
    // Switched on before the window shows anything, so the notice appears with accessibility
    // already active.
    QAccessible::setActive(true);
    // A failed ASSERT inside joinByHand leaves only that helper. This wrapper ends the test as
    // well, before a screen pointer that may still be null is used.
    ASSERT_NO_FATAL_FAILURE(joinByHand(screen));
    // The notice reaches a screen reader too: an alert named by its text, in the window's tree.
    ASSERT_TRUE(pollUntil([&] { return widgets::CustomSnackBar::current(app->window()) != nullptr; }, 10s));
    EXPECT_EQ(widgets::CustomSnackBar::current(app->window())->text(), QStringLiteral("Joined game."));
    bool heard = false;
    // A std::function and not a plain lambda, because the visit calls itself by name. It skips
    // missing or invalid nodes, stops below depth 100, and heard stays true once one matching
    // alert is found.
    std::function<void(QAccessibleInterface *, int)> visit = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || depth > 100) {
            return;
        }
        heard = heard || (node->role() == QAccessible::AlertMessage &&
                          node->text(QAccessible::Name) == QStringLiteral("Joined game."));
        for (int i = 0; i < node->childCount(); ++i) {
            visit(node->child(i), depth + 1);
        }
    };
    visit(QAccessible::queryAccessibleInterface(app->window()), 0);
    EXPECT_TRUE(heard) << "no alert named \"Joined game.\" in the window's tree";
    // A copy, so the checks and the later polls do not depend on an entry of a list that the
    // screen may load again.
    const Game joined = screen->state()->games()[0];
    EXPECT_EQ(joined.id, QString::fromLatin1(kDemoGame));
    EXPECT_EQ(
        b.sql("SELECT count(*) FROM public.game_guest_access WHERE game_id = $1 AND is_active", {kDemoGame})[0][0],
        "1");
    // Polled, because the right to enter may be known later than the list itself. The settings
    // stay closed: a guest's chat right does not make it staff.
    ASSERT_TRUE(pollUntil([&] { return screen->state()->canEnterGame(joined); }, 10s));
    EXPECT_FALSE(screen->state()->canOpenSettings(joined));

    auto *open = screen->findChild<QPushButton *>(QStringLiteral("privateGameOpen"));
    ASSERT_TRUE(open);
    open->click();
    EXPECT_TRUE(pollUntil([&] { return app->topName() != QStringLiteral("privateGamesScreen"); }, 20s));
}

// A guest whose code grants "View radio log" reads the game's entries on its game day, each card
// naming the host club's radio partner.
TEST_F(GuestAccessWindowTest, AGuestWithTheRadioLogReadsTheGamesEntries) {
    using namespace std::chrono_literals;
    // Changed before the code is redeemed, so the guest joins with the radio log right in place of
    // chat and the app never sees the earlier map.
    b.sql("UPDATE public.game_invite_codes SET permissions = '{\"protocol_view\": true}' WHERE code = 'Fens-2345'");
    // Written by the club's lead for its security unit, which the game has: the guest's card names the
    // reporter and the radio partner.
    b.sql("INSERT INTO public.game_units (game_id, unit_id, position) VALUES ($1, $2, 1)", {kDemoGame, kDemoUnit});
    // The member id is the demo lead's; the test later expects the name "Dana Lead" as this
    // entry's reporter.
    b.sql("INSERT INTO public.game_logs (game_id, unit_id, member_id, message) VALUES ($1, $2, "
          "'d0000000-0000-4000-8000-000000000101', 'Ordner an Tor 4')",
          {kDemoGame, kDemoUnit});
    PrivateGamesScreen *screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(joinByHand(screen));
    ASSERT_TRUE(pollUntil([&] { return screen->state()->canEnterGame(screen->state()->games()[0]); }, 10s));
    screen->findChild<QPushButton *>(QStringLiteral("privateGameOpen"))->click();

    GameDayScreen *gameday = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            // Cast again on each poll, as another screen may still be on top. Waiting for
            // hasAccess() too matters: the rights checked below mean nothing until they are
            // loaded.
            gameday = qobject_cast<GameDayScreen *>(app->top());
            return gameday && !gameday->state().isLoading() && gameday->state().hasAccess();
        },
        60s))
        << app->topName().toStdString();
    EXPECT_TRUE(gameday->state().rights().canViewProtocol);
    EXPECT_FALSE(gameday->state().rights().canLogEvents);
    app->find<QToolButton>("gameday_nav_protocol")->click();
    GameLogsScreen *logs = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            // Looked up anew each time, since the page may not exist yet just after the click. The
            // entry is recognised by its text, so other entries of the demo game do not disturb
            // the test.
            logs = gameday->findChild<GameLogsScreen *>();
            if (!logs) {
                return false;
            }
            for (const GameLog &log : logs->state().entries()) {
                if (log.message == QStringLiteral("Ordner an Tor 4")) {
                    return true;
                }
            }
            return false;
        },
        45s))
        << (logs ? logs->state().entries().size() : 0u);
    // Finds the entry again at each call and returns nothing if it is not listed, so a poll never
    // holds on to an old display. The reporter's name may arrive after the entry, hence the
    // separate wait for it.
    const auto written = [&]() -> std::optional<GameLogDisplay> {
        for (const GameLog &log : logs->state().entries()) {
            if (log.message == QStringLiteral("Ordner an Tor 4")) {
                return logs->state().display(log);
            }
        }
        return std::nullopt;
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            const std::optional<GameLogDisplay> shown = written();
            return shown && shown->reporterName == std::optional<QString>(QStringLiteral("Dana Lead"));
        },
        30s))
        << (written() ? written()->reporterName.value_or(QStringLiteral("-")).toStdString()
                      : std::string("not listed"));
    // The card names the radio partner from the game's units, which belong to the host club.
    const auto heading = [&] {
        // Reads the heading from the model's rows, which is what the card shows, and not from the
        // state checked above. An entry that is not listed gives an empty text and so keeps the
        // poll waiting.
        for (const ProtocolRowView &row : logs->model()->rows()) {
            if (row.message == QStringLiteral("Ordner an Tor 4")) {
                return row.heading;
            }
        }
        return QString();
    };
    EXPECT_TRUE(pollUntil([&] { return heading() == QStringLiteral("Radio partner: Ordnungsdienst"); }, 20s))
        << heading().toStdString() << " units: " << gameday->state().gameUnits().size();
}

} // namespace
