#pragma once

#include "platform/preferences_store.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// Members' profile pictures kept on the device: the file under "member_avatar_path_" + id and
// the source it was downloaded from under "member_avatar_source_" + id.
class MemberAvatarCache {
public:
    // folder: where the pictures go ("avatars" in the application's data folder when empty).
    explicit MemberAvatarCache(PreferencesStore &preferences, QString folder = {});

    static QString defaultFolder();
    // Writes the bytes as the member's picture file, unchanged, replacing an older one; none for
    // empty bytes or a member id that is not a plain id. Failures to write raise.
    std::optional<QString> cacheBytes(const QString &memberId, const QByteArray &bytes);
    // The picture file when the entry names one that exists.
    std::optional<QString> cachedPath(const QString &memberId) const;
    // What the stored picture was made from, as its writer named it.
    std::optional<QString> cachedSource(const QString &memberId) const;
    void setSource(const QString &memberId, const QString &source);
    // Removes both entries and the file when it exists.
    void clear(const QString &memberId);

private:
    PreferencesStore *_preferences;
    QString _folder;
};

struct StoredOrganizationLogo {
    QByteArray bytes; // never empty
    QString revision; // empty when the entry has none
};

// The stored logos of the user's own organisations: one file per organisation key and revision
// in folder, and its metadata entry "organization_branding_metadata_v1_" + SHA-256 of the
// normalised key.
class OrganizationBrandingStore {
public:
    // folder: where write() puts the files; a store without one only reads and removes.
    explicit OrganizationBrandingStore(PreferencesStore &preferences, QString folder = {})
        : _preferences(preferences), _folder(std::move(folder)) {}

    // Trimmed and lower-cased; empty means no organisation.
    static QString normalizeKey(const QString &key);
    static QString metadataKey(const QString &normalizedKey);
    // Lower-case hex SHA-256 of the text, so no file name or key carries the text's characters.
    static QString safeKey(const QString &text);
    QString logoFilePath(const QString &normalizedKey, const QString &revision) const;

    // Replaces the key's file atomically, then its entry, then deletes the previous file. Throws
    // AppException when the file or the entry cannot be written.
    void write(const QString &normalizedKey, const QByteArray &bytes, const QString &revision, const QString &source);
    // The key's logo, or none for a missing, damaged or empty entry or file.
    std::optional<StoredOrganizationLogo> read(const QString &normalizedKey) const;
    // Forgets the key's entry and deletes its file; a damaged entry or a missing file is ignored.
    void remove(const QString &organizationKey);

private:
    PreferencesStore &_preferences;
    QString _folder;
};

} // namespace quorvel
