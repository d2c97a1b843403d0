#pragma once

#include "platform/preferences_store.h"

#include <QString>

#include <optional>

namespace quorvel {

class AccountSession;

// The member the device is signed in as and their organisation, as a value read once: work that
// started under an account keeps the ids it read when it started, whatever a switch stores later.
// The account session hands it out (AccountSession::member()). Each id comes as stored (none when
// nothing, or a value of another type, is stored), trimmed (empty when none), or trimmed and none
// when blank.
class SignedInMember {
public:
    SignedInMember() = default;
    SignedInMember(std::optional<QString> memberId, std::optional<QString> organizationId,
                   std::optional<QString> organizationUuid)
        : _memberId(std::move(memberId)), _organizationId(std::move(organizationId)),
          _organizationUuid(std::move(organizationUuid)) {}

    // The preferences the sign-in, a registration and an account switch write the ids to.
    static QString memberIdKey();
    static QString organizationIdKey();
    static QString organizationUuidKey();

    std::optional<QString> storedMemberId() const { return _memberId; }
    QString memberId() const { return trimmed(_memberId); }
    std::optional<QString> memberIdIfAny() const { return ifAny(_memberId); }

    // The organisation's number or name the member signed in with.
    std::optional<QString> storedOrganizationId() const { return _organizationId; }
    QString organizationId() const { return trimmed(_organizationId); }
    std::optional<QString> organizationIdIfAny() const { return ifAny(_organizationId); }

    std::optional<QString> storedOrganizationUuid() const { return _organizationUuid; }
    QString organizationUuid() const { return trimmed(_organizationUuid); }
    std::optional<QString> organizationUuidIfAny() const { return ifAny(_organizationUuid); }

private:
    // Only the session reads the store.
    friend class AccountSession;
    explicit SignedInMember(const PreferencesStore &preferences);

    static QString trimmed(const std::optional<QString> &value) { return value ? value->trimmed() : QString(); }
    static std::optional<QString> ifAny(const std::optional<QString> &value);

    std::optional<QString> _memberId;
    std::optional<QString> _organizationId;
    std::optional<QString> _organizationUuid;
};

} // namespace quorvel
