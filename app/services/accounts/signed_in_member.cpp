#include "services/accounts/signed_in_member.h"

namespace quorvel {

QString SignedInMember::memberIdKey() {
    return QStringLiteral("member_id");
}

QString SignedInMember::organizationIdKey() {
    return QStringLiteral("organization_id");
}

QString SignedInMember::organizationUuidKey() {
    return QStringLiteral("organization_uuid");
}

std::optional<QString> SignedInMember::stored(const QString &key) const {
    try {
        return _preferences.getString(key);
    } catch (const PreferenceTypeError &) {
        return std::nullopt;
    }
}

QString SignedInMember::trimmed(const QString &key) const {
    const std::optional<QString> value = stored(key);
    return value ? value->trimmed() : QString();
}

std::optional<QString> SignedInMember::ifAny(const QString &key) const {
    const QString value = trimmed(key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace quorvel
