/*
 * Reads the three stored ids of the signed-in account once, when the value is built, and turns
 * blank text into none on request.
 */
#include "services/accounts/signed_in_member.h"

namespace quorvel {

namespace {

std::optional<QString> signedInIdAt(const PreferencesStore &preferences, const QString &key) {
    try {
        return preferences.getString(key);
    } catch (const PreferenceTypeError &) {
        // Only a wrong type reads as none; other read errors leave the constructor.
        return std::nullopt;
    }
}

} // namespace

QString SignedInMember::memberIdKey() {
    return QStringLiteral("member_id");
}

QString SignedInMember::organizationIdKey() {
    return QStringLiteral("organization_id");
}

QString SignedInMember::organizationUuidKey() {
    return QStringLiteral("organization_uuid");
}

SignedInMember::SignedInMember(const PreferencesStore &preferences)
    : SignedInMember(signedInIdAt(preferences, memberIdKey()), signedInIdAt(preferences, organizationIdKey()),
                     signedInIdAt(preferences, organizationUuidKey())) {}

// Trims before testing: " 7 " gives "7", while "  " gives none.
std::optional<QString> SignedInMember::ifAny(const std::optional<QString> &value) {
    const QString text = trimmed(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace quorvel
