#include "models/member.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

namespace {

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

} // namespace

Member Member::fromJson(const Json &json) {
    // Kinds first, then presence in a fixed order, so the first missing field names the message.
    const auto id = optText(json, "id");
    const auto organizationId = optText(json, "organization_id");
    const auto memberNumber = optText(json, "member_number");
    const auto firstName = optText(json, "first_name");
    const auto lastName = optText(json, "last_name");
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
    member.email = optText(json, "email");
    member.phoneE164 = optText(json, "phone_e164");
    member.phoneVerifiedAt = optTime(json, "phone_verified_at");
    member.avatarPath = optText(json, "avatar_path");
    member.description = optText(json, "description");
    member.createdAt = optTime(json, "created_at");
    member.updatedAt = optTime(json, "updated_at");
    member.accountType = textOr(json, "account_type", member.accountType);
    return member;
}

Json Member::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["organization_id"] = organizationId;
    json["member_number"] = memberNumber;
    json["first_name"] = firstName;
    json["last_name"] = lastName;
    json["email"] = textOrNull(email);
    json["phone_e164"] = textOrNull(phoneE164);
    json["phone_verified_at"] = timeOrNull(phoneVerifiedAt);
    json["avatar_path"] = textOrNull(avatarPath);
    json["description"] = textOrNull(description);
    json["created_at"] = timeOrNull(createdAt);
    json["updated_at"] = timeOrNull(updatedAt);
    json["account_type"] = accountType;
    return json;
}

QString Member::formatMemberNumber(const std::optional<QString> &memberNumber) {
    const QString number = memberNumber.value_or(QString()).trimmed();
    if (number == kPrivatePrefix) {
        return QStringLiteral("[PK]");
    }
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
    return trimmed;
}

bool Member::isSystemAdminNumber(const QString &memberNumber) {
    return memberNumber.trimmed() == systemAdminMemberNumber;
}

bool Member::isOwnerNumber(const QString &memberNumber) {
    const QString number = memberNumber.trimmed();
    const qsizetype hyphen = number.indexOf(QLatin1Char('-'));
    if (hyphen <= 0) {
        return false;
    }
    const QStringView club = QStringView(number).left(hyphen);
    const QStringView own = QStringView(number).mid(hyphen + 1);
    return isAsciiDigits(club) && club != kPrivatePrefix && club.toLongLong() != 0 && own == QLatin1String("1");
}

} // namespace quorvel
