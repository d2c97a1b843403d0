#pragma once

#include "platform/preferences_store.h"

#include <QString>

namespace quorvel {

// Members' profile pictures kept on the device: the file under "member_avatar_path_" + id and
// the source it was downloaded from under "member_avatar_source_" + id.
class MemberAvatarCache {
public:
    explicit MemberAvatarCache(PreferencesStore &preferences) : _preferences(preferences) {}

    // Removes both entries and the file when it exists.
    void clear(const QString &memberId);

private:
    PreferencesStore &_preferences;
};

// The stored logos of the user's own organisations: one file per organisation key and its
// metadata entry "organization_branding_metadata_v1_" + SHA-256 of the normalised key.
class OrganizationBrandingStore {
public:
    explicit OrganizationBrandingStore(PreferencesStore &preferences) : _preferences(preferences) {}

    // Trimmed and lower-cased; empty means no organisation.
    static QString normalizeKey(const QString &key);
    static QString metadataKey(const QString &normalizedKey);
    // Forgets the key's entry and deletes its file; a damaged entry or a missing file is ignored.
    void remove(const QString &organizationKey);

private:
    PreferencesStore &_preferences;
};

} // namespace quorvel
