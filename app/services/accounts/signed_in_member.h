#pragma once

#include "platform/preferences_store.h"

#include <QString>

#include <optional>

namespace quorvel {

// The member the device is signed in as and their organisation, as the sign-in stored them: the one
// reader of those preferences. It answers from the store on every call, so after an account switch
// it names the new account; work that started under an account keeps the ids it read when it
// started. Each id comes as stored (none when nothing, or a value of another type, is stored),
// trimmed (empty when none), or trimmed and none when blank.
class SignedInMember {
public:
    explicit SignedInMember(const PreferencesStore &preferences) : _preferences(preferences) {}

    // The preferences the sign-in, a registration and an account switch write the ids to.
    static QString memberIdKey();
    static QString organizationIdKey();
    static QString organizationUuidKey();

    std::optional<QString> storedMemberId() const { return stored(memberIdKey()); }
    QString memberId() const { return trimmed(memberIdKey()); }
    std::optional<QString> memberIdIfAny() const { return ifAny(memberIdKey()); }

    // The organisation's number or name the member signed in with.
    std::optional<QString> storedOrganizationId() const { return stored(organizationIdKey()); }
    QString organizationId() const { return trimmed(organizationIdKey()); }
    std::optional<QString> organizationIdIfAny() const { return ifAny(organizationIdKey()); }

    std::optional<QString> storedOrganizationUuid() const { return stored(organizationUuidKey()); }
    QString organizationUuid() const { return trimmed(organizationUuidKey()); }
    std::optional<QString> organizationUuidIfAny() const { return ifAny(organizationUuidKey()); }

private:
    std::optional<QString> stored(const QString &key) const;
    QString trimmed(const QString &key) const;
    std::optional<QString> ifAny(const QString &key) const;

    const PreferencesStore &_preferences;
};

} // namespace quorvel
