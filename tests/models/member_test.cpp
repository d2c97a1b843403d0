/*
 * Checks that a member row survives reading and writing, that broken rows fail with the expected
 * error, and that member numbers are formatted and classified correctly. memberRow is the shared
 * valid row; tests alter copies of it and pass them to Member::fromJson, or to failureOf where the
 * message matters. The number rules are tested directly on the static functions and, for some,
 * again through a record.
 */
#include "json_rows.h"
#include "model_row_checks.h"
#include "models/member.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The round trip compares dumped text, so the times here must already have the form that toJson
// writes. The microseconds .000123 in updated_at show that precision beyond milliseconds is kept.
Json memberRow() {
    return Json::parse(R"({
        "id": "m-1",
        "organization_id": "o-1",
        "member_number": "1042-7",
        "first_name": "Max",
        "last_name": "Muster",
        "email": "max@example.org",
        "phone_e164": "+4915112345678",
        "phone_verified_at": "2025-03-01T10:00:00.000Z",
        "avatar_path": "avatars/m-1.jpg",
        "description": "Ordner",
        "created_at": "2025-01-01T00:00:00.000Z",
        "updated_at": "2025-02-01T00:00:00.000123Z",
        "account_type": "club"
    })");
}

// Yields "no failure" when the row is accepted, which equals none of the expected messages, so a
// wrongly accepted row still fails the comparison.
QString failureOf(const Json &row) {
    return test::failureMessage<JsonTypeError>(Member::fromJson, row);
}

} // namespace

TEST(MemberRecord, RoundTripsAllThirteenKeysInOrder) {
    const Member member = Member::fromJson(memberRow());
    EXPECT_EQ(member.fullName(), "Max Muster");
    EXPECT_EQ(member.updatedAt->toIso8601(), "2025-02-01T00:00:00.000123Z");
    const Json written = member.toJson();
    EXPECT_EQ(written.dump(), memberRow().dump());
}

TEST(MemberRecord, OptionalFieldsAreWrittenAsNull) {
    Json row = memberRow();
    // Removing these eight leaves the five required keys. Writing must still give all thirteen,
    // with null for a missing value; account_type is the exception, as it defaults to "club" and
    // is written that way.
    for (const char *key : {"email", "phone_e164", "phone_verified_at", "avatar_path", "description", "created_at",
                            "updated_at", "account_type"}) {
        row.erase(key);
    }
    const Member member = Member::fromJson(row);
    EXPECT_EQ(member.accountType, "club");
    EXPECT_FALSE(member.isPrivateAccount());
    const Json written = member.toJson();
    EXPECT_EQ(written.size(), 13u);
    EXPECT_TRUE(written["phone_verified_at"].is_null());
    EXPECT_TRUE(written["created_at"].is_null());
    EXPECT_EQ(written["account_type"], "club");
}

TEST(MemberRecord, RequiredFieldsFailInTheirOrderWithTheirMessage) {
    struct Case {
        Json row;
        const char *message;
    };
    // Empty text counts as missing. The fifth row breaks both names at once, and the first name
    // must be reported because it is checked first.
    const Case cases[] = {
        {without(memberRow(), "id"), "Member id is required and cannot be null"},
        {with(memberRow(), "id", ""), "Member id is required and cannot be null"},
        {with(memberRow(), "organization_id", nullptr), "Organization id is required and cannot be null"},
        {with(memberRow(), "member_number", ""), "Member number is required and cannot be null"},
        {with(without(memberRow(), "last_name"), "first_name", ""), "First name is required and cannot be null"},
        {without(memberRow(), "last_name"), "Last name is required and cannot be null"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureOf(c.row), QString::fromLatin1(c.message));
    }
}

TEST(MemberRecord, WrongKindsFailAsTypeOrFormatErrors) {
    // A wrong kind in a later key fails before a missing earlier one is reported.
    EXPECT_THROW(Member::fromJson(with(without(memberRow(), "id"), "last_name", 3)), JsonTypeError);
    // The type check above would also pass for the missing id, which raises the same exception
    // type. Only the message shows that the wrong kind was found first.
    EXPECT_NE(failureOf(with(without(memberRow(), "id"), "last_name", 3)), "Member id is required and cannot be null");
    for (const char *key : {"email", "phone_e164", "avatar_path", "description", "account_type"}) {
        EXPECT_THROW(Member::fromJson(with(memberRow(), key, 1)), JsonTypeError) << key;
    }
    // A number is the wrong kind, hence a type error. "01.02.2025" is text, but not in an accepted
    // time format, hence a format error.
    for (const char *key : {"phone_verified_at", "created_at", "updated_at"}) {
        EXPECT_THROW(Member::fromJson(with(memberRow(), key, 1)), JsonTypeError) << key;
        EXPECT_THROW(Member::fromJson(with(memberRow(), key, "01.02.2025")), FormatException) << key;
    }
}

TEST(MemberRecord, PrivateAccounts) {
    const Member member =
        Member::fromJson(with(with(memberRow(), "account_type", "private"), "member_number", "999-0042"));
    EXPECT_TRUE(member.isPrivateAccount());
    EXPECT_EQ(member.displayMemberNumber(), "[PK]-0042");
}

TEST(MemberNumber, FormatsPrivateAccountNumbers) {
    // 999 is replaced only when it is the whole part before the dash: "999" becomes "[PK]", but
    // "9990" stays as it is. Surrounding blanks are trimmed first, and no number at all gives an
    // empty string.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral(" 999-0042 "), QStringLiteral("[PK]-0042")},
        {QStringLiteral("999"), QStringLiteral("[PK]")},
        {QStringLiteral("9990"), QStringLiteral("9990")},
        {QStringLiteral(" 12-3 "), QStringLiteral("12-3")},
        {QStringLiteral("999-"), QStringLiteral("[PK]-")},
        {QStringLiteral("0-0"), QStringLiteral("0-0")},
        {std::nullopt, QString()},
    };
    for (const auto &[number, shown] : cases) {
        EXPECT_EQ(Member::formatMemberNumber(number), shown) << number.value_or("none").toStdString();
    }
}

TEST(MemberNumber, NormalizesPrivateSuffixDigits) {
    EXPECT_EQ(Member::normalizePrivateMemberNumberSuffix(QStringLiteral(" 123 ")), QStringLiteral("123"));
    // After trimming, at least one ASCII digit and nothing else must remain. The full-width digits
    // are refused too, and they are why the text is decoded as UTF-8. A complete number such as
    // 999-123 is not cut down to its suffix.
    for (const char *text : {"999-123", "", "  ", "12a", "１２", "-1"}) {
        EXPECT_EQ(Member::normalizePrivateMemberNumberSuffix(QString::fromUtf8(text)), std::nullopt) << text;
    }
}

TEST(MemberNumber, SystemAdministratorAndOwner) {
    EXPECT_EQ(Member::systemAdminMemberNumber, "0-0");
    EXPECT_TRUE(Member::isSystemAdminNumber(QStringLiteral(" 0-0 ")));
    // The match is on the trimmed text, not on numeric value, so 0-00 and 00-0 do not pass for
    // 0-0.
    for (const char *number : {"0-00", "00-0", "0-1", "10-0", ""}) {
        EXPECT_FALSE(Member::isSystemAdminNumber(QString::fromLatin1(number))) << number;
    }
    for (const char *number : {"1042-1", " 7-1 "}) {
        EXPECT_TRUE(Member::isOwnerNumber(QString::fromLatin1(number))) << number;
    }
    // An owner number is digits, a dash and exactly 1. 0-1 and 999-1 have that shape but are
    // excluded by their prefix; 1042-11 merely starts its suffix with 1, and 12-1-1 has a part too
    // many.
    for (const char *number : {"1042-2", "1042-11", "0-0", "0-1", "999-1", "-1", "1", "a-1", "12-1-1"}) {
        EXPECT_FALSE(Member::isOwnerNumber(QString::fromLatin1(number))) << number;
    }
    EXPECT_TRUE(Member::fromJson(with(memberRow(), "member_number", "0-0")).isSystemAdmin());
    EXPECT_TRUE(Member::fromJson(with(memberRow(), "member_number", "1042-1")).isOwner());
    EXPECT_FALSE(Member::fromJson(memberRow()).isOwner());
}
