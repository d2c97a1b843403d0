/*
 * Reads and writes member rows and interprets member numbers. The five identifying fields are
 * handled by hand so that a missing one raises its own message, while the remaining fields share
 * one table for both directions. The number functions are static and trim their input, so other
 * models can use them on numbers that belong to no Member object.
 */
#include "models/member.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace record_fields;
using namespace record_read;

namespace {

// Compares against '0' to '9' because QChar::isDigit() would also accept the digits of other
// scripts. An empty text is rejected, so callers need no test of their own.
bool isAsciiDigits(QStringView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

const QString kPrivatePrefix = QStringLiteral("999");

// Read after the required names, which have their own order of checks.
const auto kMemberDetailFields = fieldTable<Member>(
    field("email", &Member::email), field("phone_e164", &Member::phoneE164),
    field("phone_verified_at", &Member::phoneVerifiedAt), field("avatar_path", &Member::avatarPath),
    field("description", &Member::description), field("created_at", &Member::createdAt),
    field("updated_at", &Member::updatedAt), field("account_type", &Member::accountType, TextOr{Member().accountType}));

} // namespace

Member Member::fromJson(const Json &json) {
    // Kinds first, then presence in a fixed order, so the first missing field names the message.
    const auto id = optText(json, "id");
    const auto organizationId = optText(json, "organization_id");
    const auto memberNumber = optText(json, "member_number");
    const auto firstName = optText(json, "first_name");
    const auto lastName = optText(json, "last_name");
    // An empty text fails like an absent one, but nothing is trimmed, so a text of blanks passes.
    const auto require = [](const std::optional<QString> &value, const char *message) {
        if (!value || value->isEmpty()) {
            throw JsonTypeError(QString::fromLatin1(message));
        }
        return *value;
    };
    Member member;
    member.id = require(id, "Member id is required and cannot be null");
    member.organizationId = require(organizationId, "Organization id is required and cannot be null");
    member.memberNumber = require(memberNumber, "Member number is required and cannot be null");
    member.firstName = require(firstName, "First name is required and cannot be null");
    member.lastName = require(lastName, "Last name is required and cannot be null");
    kMemberDetailFields.readInto(json, member);
    return member;
}

Json Member::toJson() const {
    // These five keys are not in the detail table and have to be written here. A new detail field
    // needs only a table entry to be both read and written.
    Json json = Json::object();
    json["id"] = id;
    json["organization_id"] = organizationId;
    json["member_number"] = memberNumber;
    json["first_name"] = firstName;
    json["last_name"] = lastName;
    kMemberDetailFields.writeInto(*this, json);
    return json;
}

QString Member::formatMemberNumber(const std::optional<QString> &memberNumber) {
    const QString number = memberNumber.value_or(QString()).trimmed();
    if (number == kPrivatePrefix) {
        return QStringLiteral("[PK]");
    }
    // Testing for "999-" keeps a number such as "9991-1" from passing as a private one. mid()
    // leaves the hyphen in place: " 999-42 " becomes "[PK]-42".
    if (number.startsWith(kPrivatePrefix + QLatin1Char('-'))) {
        return QStringLiteral("[PK]") + number.mid(kPrivatePrefix.size());
    }
    return number;
}

std::optional<QString> Member::normalizePrivateMemberNumberSuffix(const QString &text) {
    const QString trimmed = text.trimmed();
    if (!isAsciiDigits(trimmed)) {
        return std::nullopt;
    }
    // Stays text, so leading zeros survive: " 042 " gives "042".
    return trimmed;
}

bool Member::isSystemAdminNumber(const QString &memberNumber) {
    return memberNumber.trimmed() == systemAdminMemberNumber;
}

bool Member::isOwnerNumber(const QString &memberNumber) {
    const QString number = memberNumber.trimmed();
    const qsizetype hyphen = number.indexOf(QLatin1Char('-'));
    // Covers both a missing hyphen (-1) and an empty club part (0).
    if (hyphen <= 0) {
        return false;
    }
    // Both views point into number, so it must stay alive and unchanged while they are used.
    const QStringView club = QStringView(number).left(hyphen);
    const QStringView own = QStringView(number).mid(hyphen + 1);
    // "12-1" is an owner. "12-01" and "12-1-1" are not, since the part after the first hyphen must
    // be exactly "1"; "0-1" and "00-1" fail on the zero club, "999-1" on the private prefix.
    // toLongLong() returns 0 on overflow, so a club number too long for it fails as well.
    return isAsciiDigits(club) && club != kPrivatePrefix && club.toLongLong() != 0 && own == QLatin1String("1");
}

} // namespace quorvel
