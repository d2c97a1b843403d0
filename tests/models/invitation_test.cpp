/*
 * Checks how invite codes, member invitations and invite targets are read from JSON rows, and what
 * is derived from them. Two builders return a fresh valid row on every call; a test changes a
 * field through with or without, or edits a local copy, and hands the result to fromJson. Refused
 * rows must raise JsonTypeError, or FormatException where a joined game's kickoff text does not
 * parse. Expiry answers take the current time as an argument, so the tests pass one fixed instant
 * and do not depend on the clock.
 */
#include "json_rows.h"
#include "models/invitation.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Some values need converting: the code has blanks around it and max_uses is a fraction. A reader
// that copied them unchanged would fail the first test.
Json codeRow() {
    return Json::parse(R"({"permissions":{"view_game":true,"edit_todos":false},"id":"c-1","game_id":"g-1",
                           "code":"  AB12-CD34 ","max_uses":5.9,"uses_count":2,"is_active":true,
                           "created_at":"2025-03-01T10:00:00Z"})");
}

// The joined organization_id "1042" is read as the organization's number, while the row's own
// organization_id is "o-1"; the two must not be mixed up. The permission chat holds the text
// "true" instead of a boolean on purpose.
Json invitationRow() {
    return Json::parse(R"({
        "id": "i-1", "game_id": "g-1", "invite_code_id": "c-1", "invited_member_id": "m-2",
        "invited_by_member_id": "m-1", "organization_id": "o-1", "status": "pending",
        "message": "Komm vorbei", "expires_at": "2025-03-10T12:00:00Z", "accepted_at": null,
        "declined_at": null, "revoked_at": null, "created_at": "2025-03-01T10:00:00Z",
        "updated_at": "2025-03-01T10:00:00Z",
        "invited_member": {"first_name": "Pia", "last_name": "Privat", "member_number": "999-0042",
                           "email": "pia@example.org"},
        "invited_by_member": {"first_name": "Max", "last_name": "Muster", "member_number": "1042-1",
                              "email": null},
        "organization": {"name": "SV Musterstadt", "organization_id": "1042"},
        "invite_code": {"permissions": {"view_game": true, "chat": "true"}},
        "game": {"id": "g-1", "organization_id": "o-2", "season_id": "s-1", "home_team": "SV Musterstadt",
                 "guest_team": "FC Gast", "created_at": "2025-02-01T10:00:00Z"}
    })");
}

// Equal to the expires_at of invitationRow, so an unchanged row is asked about exactly on its
// expiry boundary.
const Timestamp kNow = Timestamp::parse(u"2025-03-10T12:00:00Z");

} // namespace

TEST(GameInviteCodeRecord, ReadsARow) {
    const GameInviteCode code = GameInviteCode::fromJson(codeRow());
    EXPECT_EQ(code.id, "c-1");
    EXPECT_EQ(code.code, "AB12-CD34");
    // A fraction is cut off, not rounded: 5.9 gives 5, not 6.
    EXPECT_EQ(code.maxUses, 5);
    EXPECT_EQ(code.usesCount, 2);
    EXPECT_TRUE(code.isActive);
    EXPECT_EQ(code.permissions, GuestPermissions({{"view_game", true}, {"edit_todos", false}}));
}

TEST(GameInviteCodeRecord, DefaultsAndFlags) {
    Json row = codeRow();
    // None of these keys is required. created_at has no field to check afterwards, but the read
    // must succeed without it.
    for (const char *key : {"max_uses", "uses_count", "is_active", "code", "created_at"}) {
        row.erase(key);
    }
    const GameInviteCode code = GameInviteCode::fromJson(row);
    EXPECT_EQ(code.maxUses, 1);
    EXPECT_EQ(code.usesCount, 0);
    EXPECT_TRUE(code.isActive);
    EXPECT_EQ(code.code, QString());
    // Among numbers, 1 and 1.0 mean active, while 0 and 2 do not. Null takes the default true,
    // like a missing key, so an explicit null does not deactivate a code.
    const std::pair<Json, bool> flags[] = {{0, false}, {false, false}, {1, true},      {1.0, true},
                                           {2, false}, {true, true},   {nullptr, true}};
    for (const auto &[value, active] : flags) {
        EXPECT_EQ(GameInviteCode::fromJson(with(codeRow(), "is_active", value)).isActive, active) << value.dump();
    }
    // Permissions that are not an object give an empty set instead of an error.
    for (const Json &permissions : {Json::array({"view_game"}), Json("view_game"), Json(nullptr)}) {
        EXPECT_TRUE(GameInviteCode::fromJson(with(codeRow(), "permissions", permissions)).permissions.isEmpty());
    }
    // The text "true" does not grant a permission. Its key stays in the result with false, so the
    // map is not empty.
    const auto textTrue = GameInviteCode::fromJson(with(codeRow(), "permissions", Json::parse(R"({"a":"true"})")));
    EXPECT_EQ(textTrue.permissions, GuestPermissions({{"a", false}}));
    // Any created_at is accepted and dropped.
    EXPECT_NO_THROW(GameInviteCode::fromJson(with(codeRow(), "created_at", 12)));
}

TEST(GameInviteCodeRecord, RejectsMissingAndWrongKinds) {
    // Counts are not converted from other kinds: the text "5" and the boolean true are refused,
    // although the fraction 5.9 is accepted. is_active takes numbers but not text.
    const Json rows[] = {
        without(codeRow(), "id"),
        with(codeRow(), "id", 1),
        without(codeRow(), "game_id"),
        with(codeRow(), "code", 1234),
        with(codeRow(), "max_uses", "5"),
        with(codeRow(), "uses_count", true),
        with(codeRow(), "is_active", "true"),
    };
    for (const Json &row : rows) {
        EXPECT_THROW(GameInviteCode::fromJson(row), JsonTypeError) << row.dump();
    }
}

TEST(GameMemberInvitationRecord, ReadsRowWithJoins) {
    const GameMemberInvitation invitation = GameMemberInvitation::fromJson(invitationRow());
    EXPECT_EQ(invitation.id, "i-1");
    EXPECT_EQ(invitation.invitedMemberId, "m-2");
    EXPECT_EQ(invitation.status, "pending");
    EXPECT_EQ(invitation.message, QStringLiteral("Komm vorbei"));
    EXPECT_EQ(invitation.expiresAt, Timestamp::parse(u"2025-03-10T12:00:00Z"));
    EXPECT_EQ(invitation.acceptedAt, std::nullopt);
    EXPECT_EQ(invitation.invitedFullName(), "Pia Privat");
    // The prefix 999 is shown as [PK] and the rest is kept. The inviter's 1042-1 has another
    // prefix and is shown unchanged.
    EXPECT_EQ(invitation.invitedDisplayMemberNumber(), "[PK]-0042");
    EXPECT_EQ(invitation.invitedEmail, QStringLiteral("pia@example.org"));
    EXPECT_EQ(invitation.invitedByFullName(), "Max Muster");
    EXPECT_EQ(invitation.invitedByDisplayMemberNumber(), "1042-1");
    EXPECT_EQ(invitation.organizationName, QStringLiteral("SV Musterstadt"));
    EXPECT_EQ(invitation.organizationNumber, QStringLiteral("1042"));
    ASSERT_TRUE(invitation.game.has_value());
    EXPECT_EQ(invitation.game->id, "g-1");
    // These come from the joined invite_code object, since the invitation row has no permissions
    // key of its own.
    EXPECT_EQ(invitation.permissions, GuestPermissions({{"view_game", true}, {"chat", false}}));
}

TEST(GameMemberInvitationRecord, ExpiryAndEffectiveStatus) {
    struct Case {
        Json status;
        Json expiresAt;
        bool expired;
        const char *effective;
        bool pending;
    };
    // A pending invitation expires once now reaches expires_at, so equality already counts as
    // expired. A null or unreadable expiry means that it does not expire. A declined one stays
    // declined even after its date, while the stored status "expired" holds without any date. A
    // null status is treated as pending, so with a past date it becomes expired.
    const Case cases[] = {
        {"pending", "2025-03-10T11:59:59Z", true, "expired", false},
        {"pending", "2025-03-10T12:00:00Z", true, "expired", false}, // expiring exactly now
        {"pending", "2025-03-10T12:00:01Z", false, "pending", true},
        {"pending", nullptr, false, "pending", true},
        {"pending", "not a time", false, "pending", true},
        {"declined", "2025-03-01T00:00:00Z", false, "declined", false},
        {"expired", nullptr, true, "expired", false},
        {nullptr, "2025-03-01T00:00:00Z", true, "expired", false},
    };
    for (const Case &c : cases) {
        // The inner call sets the status and the outer one the expiry on the same row. A null in
        // the table is stored as an explicit null; the key is not removed.
        const auto invitation =
            GameMemberInvitation::fromJson(with(with(invitationRow(), "status", c.status), "expires_at", c.expiresAt));
        EXPECT_EQ(invitation.isExpired(kNow), c.expired) << c.status.dump() << c.expiresAt.dump();
        EXPECT_EQ(invitation.effectiveStatus(kNow), QString::fromLatin1(c.effective)) << c.status.dump();
        EXPECT_EQ(invitation.isPending(kNow), c.pending) << c.status.dump();
    }
    EXPECT_TRUE(GameMemberInvitation::fromJson(with(invitationRow(), "status", "accepted")).isAccepted());
}

TEST(GameMemberInvitationRecord, NameFallbacks) {
    Json row = invitationRow();
    // An empty join and a join that is not an object are both tolerated. Each name then comes from
    // a fixed text, and the two texts differ, so they are not interchangeable.
    row["invited_member"] = Json::object();
    row["invited_by_member"] = "not a map";
    const auto nameless = GameMemberInvitation::fromJson(row);
    EXPECT_EQ(nameless.invitedFullName(), "Private account");
    EXPECT_EQ(nameless.invitedByFullName(), "Unbekanntes Mitglied");
    EXPECT_EQ(nameless.invitedDisplayMemberNumber(), QString());

    // A null last name is dropped together with the separating space: the result is "Pia", not
    // "Pia ".
    row["invited_member"] = Json::parse(R"({"first_name":"Pia","last_name":null})");
    EXPECT_EQ(GameMemberInvitation::fromJson(row).invitedFullName(), "Pia");
}

TEST(GameMemberInvitationRecord, JoinedGameIsReadAsAGame) {
    const auto invitation = GameMemberInvitation::fromJson(invitationRow());
    ASSERT_TRUE(invitation.game.has_value());
    // Comparing with Game::fromJson on the same JSON ties the two readers together: the invitation
    // must not read games by rules of its own.
    EXPECT_EQ(*invitation.game, Game::fromJson(invitationRow()["game"]));
    EXPECT_EQ(invitation.game->homeTeam, "SV Musterstadt");

    // A joined game that is no valid game row fails the whole invitation, naming the game record.
    Json noGuest = invitationRow();
    noGuest["game"].erase("guest_team");
    // EXPECT_THROW cannot look at the message, hence the explicit try. ADD_FAILURE is reached only
    // when fromJson returns normally.
    try {
        GameMemberInvitation::fromJson(noGuest);
        ADD_FAILURE() << "a game row without guest_team was accepted";
    } catch (const JsonTypeError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Game.fromJson"))) << e.what();
    }
    // The base row has no kickoff_at, so this adds one. It is text, the right kind, but does not
    // parse, which gives FormatException; bad text in the invitation's own expires_at is tolerated
    // instead.
    Json badKickoff = invitationRow();
    badKickoff["game"]["kickoff_at"] = "no date";
    EXPECT_THROW(GameMemberInvitation::fromJson(badKickoff), FormatException);
    EXPECT_THROW(GameMemberInvitation::fromJson(with(invitationRow(), "game", Json{{"id", "g-1"}})), JsonTypeError);
}

TEST(GameMemberInvitationRecord, GameAndCreationTimeFallbacks) {
    // All four count as no joined game. An object that holds just an id does not: it is read as a
    // game and fails, as the test above shows.
    for (const Json &game : {Json::object(), Json("g-1"), Json(nullptr), Json::array()}) {
        EXPECT_FALSE(GameMemberInvitation::fromJson(with(invitationRow(), "game", game)).game.has_value());
    }
    // A missing or unreadable created_at gives the epoch instead of an error, so createdAt can
    // hold a time that the row never contained.
    const auto epoch = Timestamp::fromMicrosSinceEpoch(0, false);
    EXPECT_EQ(GameMemberInvitation::fromJson(without(invitationRow(), "created_at")).createdAt, epoch);
    EXPECT_EQ(GameMemberInvitation::fromJson(with(invitationRow(), "created_at", "garbage")).createdAt, epoch);
    EXPECT_EQ(GameMemberInvitation::fromJson(without(invitationRow(), "status")).status, "pending");
}

TEST(GameMemberInvitationRecord, RejectsMissingAndWrongKinds) {
    // with replaces top-level keys only, so changes inside a joined object are made on named
    // copies.
    Json joinedNumber = invitationRow();
    joinedNumber["invited_member"]["first_name"] = 5;
    Json joinedEmail = invitationRow();
    joinedEmail["invited_by_member"]["email"] = false;
    Json joinedOrganization = invitationRow();
    joinedOrganization["organization"]["organization_id"] = 1042;
    const Json rows[] = {
        without(invitationRow(), "id"),
        without(invitationRow(), "game_id"),
        with(invitationRow(), "invite_code_id", nullptr),
        without(invitationRow(), "invited_member_id"),
        with(invitationRow(), "invited_by_member_id", 7),
        without(invitationRow(), "organization_id"),
        with(invitationRow(), "status", 1),
        with(invitationRow(), "message", Json::object()),
        joinedNumber,
        joinedEmail,
        joinedOrganization,
    };
    for (const Json &row : rows) {
        EXPECT_THROW(GameMemberInvitation::fromJson(row), JsonTypeError) << row.dump();
    }
    // The inviter is optional but still typed: null is accepted here, while the number 7 above is
    // refused.
    EXPECT_NO_THROW(GameMemberInvitation::fromJson(with(invitationRow(), "invited_by_member_id", nullptr)));
}

TEST(GameInviteTargetRecord, ReadsAndShows) {
    const auto target = GameInviteTarget::fromJson(
        Json::parse(R"({"member_id":"m-2","member_number":"999-0042","first_name":" Pia","email":null})"));
    // Blanks around the first name are trimmed and the missing last name adds nothing, so " Pia"
    // gives "Pia".
    EXPECT_EQ(target.fullName(), "Pia");
    EXPECT_EQ(target.lastName, QString());
    EXPECT_EQ(target.displayMemberNumber(), "[PK]-0042");
    // Holds just the two required keys. Each row below drops one of them or adds an optional key
    // of the wrong kind.
    const Json base = Json::parse(R"({"member_id":"m-2","member_number":"999-1"})");
    for (const Json &row : {without(base, "member_id"), without(base, "member_number"), with(base, "first_name", 1),
                            with(base, "email", 3)}) {
        EXPECT_THROW(GameInviteTarget::fromJson(row), JsonTypeError) << row.dump();
    }
}
