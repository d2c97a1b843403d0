/*
 * Keeps the signed-in ids in the preferences and announces a change by comparing snapshots.
 * Storing and forgetting read the ids first, write or remove all three, then decide from that
 * earlier reading whether to emit the signal, so listeners already read the new state.
 */
#include "services/accounts/account_session.h"

#include "platform/preferences_store.h"

namespace quorvel {

AccountSession::AccountSession(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), _preferences(preferences) {}

bool AccountSession::store(const Ids &ids, bool clearMissing) {
    const SignedInMember before = member();
    bool written = true;
    const auto write = [&](const QString &key, const std::optional<QString> &value) {
        // An absent id counts as success untouched when merging, but is removed when replacing.
        const bool done = value ? _preferences.setString(key, *value) : !clearMissing || _preferences.remove(key);
        written = written && done;
    };
    write(SignedInMember::organizationIdKey(), ids.organizationId);
    write(SignedInMember::organizationUuidKey(), ids.organizationUuid);
    write(SignedInMember::memberIdKey(), ids.memberId);
    const SignedInMember after = member();
    // Storing the ids already held emits nothing.
    if (after.storedMemberId() != before.storedMemberId() ||
        after.storedOrganizationId() != before.storedOrganizationId() ||
        after.storedOrganizationUuid() != before.storedOrganizationUuid()) {
        emit changed();
    }
    return written;
}

bool AccountSession::forget() {
    const SignedInMember before = member();
    bool removed = true;
    for (const QString &key :
         {SignedInMember::memberIdKey(), SignedInMember::organizationIdKey(), SignedInMember::organizationUuidKey()}) {
        // Removing comes before the flag in this expression, so one failure doesn't skip the
        // remaining keys.
        removed = _preferences.remove(key) && removed;
    }
    if (before.storedMemberId() || before.storedOrganizationId() || before.storedOrganizationUuid()) {
        emit changed();
    }
    return removed;
}

} // namespace quorvel
