#pragma once

#include "platform/preferences_store.h"
#include "services/permissions/permission_policy.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class LocalDatabaseService;

// A snapshot's permission keys. Read from the local file they stay in their stored list until
// something asks for them: a member's snapshot holds thousands of keys, and making each a string
// of a set cost ten times reading the row, while most reads of a snapshot (a refresh keeping its
// member number, a game's guest rights) never look at them. Copies share the list and the set
// made from it, made once.
class SnapshotPermissionKeys {
public:
    SnapshotPermissionKeys() = default;
    SnapshotPermissionKeys(PermissionSet keys); // NOLINT(google-explicit-constructor): a set is the keys
    // list: a stored JSON list the reader checked, of texts without escapes or control
    // characters, and nulls, with the spaces between them.
    static SnapshotPermissionKeys fromCheckedList(std::string list);

    const PermissionSet &set() const;
    operator const PermissionSet &() const { return set(); } // NOLINT(google-explicit-constructor)
    bool contains(const QString &key) const { return set().contains(key); }
    bool isEmpty() const { return set().isEmpty(); }
    qsizetype size() const { return set().size(); }
    PermissionSet::const_iterator begin() const { return set().cbegin(); }
    PermissionSet::const_iterator end() const { return set().cend(); }
    void insert(const QString &key);

    friend bool operator==(const SnapshotPermissionKeys &a, const SnapshotPermissionKeys &b) {
        return a.set() == b.set();
    }
    friend bool operator==(const SnapshotPermissionKeys &a, const PermissionSet &b) { return a.set() == b; }

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
};

// What the backend last confirmed about one member on this device, with the guest rights the
// member holds in single games.
struct EffectivePermissionSnapshot {
    static constexpr int kSchemaVersion = 4;

    int schemaVersion = kSchemaVersion;
    QString memberId;
    std::optional<QString> authUserId;
    std::optional<QString> organizationId;
    std::optional<QString> memberNumber;
    std::optional<QString> serverRevision;
    SnapshotPermissionKeys permissions;
    QMap<QString, QMap<QString, bool>> guestPermissionsByGame;
    QMap<QString, Timestamp> guestCapturedAtByGame;
    Timestamp capturedAt;

    Json toJson() const;
    // None for anything damaged: no member, no capture time, a value of the wrong kind.
    static std::optional<EffectivePermissionSnapshot> fromJson(const Json &json);
    static std::optional<EffectivePermissionSnapshot> fromText(const QString &text);
    // The same reading of a snapshot's stored text, with its keys read straight into the set.
    static std::optional<EffectivePermissionSnapshot> fromStoredText(const std::string &text);
    // The authentication user, "_", the organisation, "_", the member; absent parts are "_".
    QString scopeKey() const;

private:
    // keys: the permission keys when already read from the text, else null.
    static std::optional<EffectivePermissionSnapshot> fromJsonWithKeys(const Json &json,
                                                                       const SnapshotPermissionKeys *keys);
};

// The device's store of member snapshots: memory first, then the local database, then the
// preferences, which hold a snapshot only while the database could not be written.
class PermissionSnapshotService {
public:
    static constexpr qint64 kMaxAgeSeconds = 2592000; // 30 days
    using ShouldPersist = std::function<bool()>;

    // database: the local database once it exists, else null.
    PermissionSnapshotService(std::function<LocalDatabaseService *()> database, PreferencesStore &preferences,
                              Clock &clock);
    ~PermissionSnapshotService() { *_alive = false; }
    PermissionSnapshotService(const PermissionSnapshotService &) = delete;
    PermissionSnapshotService &operator=(const PermissionSnapshotService &) = delete;

    QCoro::Task<std::optional<EffectivePermissionSnapshot>> getSnapshot(QString memberId,
                                                                        std::optional<QString> authUserId,
                                                                        std::optional<QString> organizationId,
                                                                        bool allowExpired = false);
    QCoro::Task<std::optional<EffectivePermissionSnapshot>>
    getSnapshotForRead(QString memberId, std::optional<QString> authUserId,
                       std::optional<QString> organizationId = std::nullopt);
    QCoro::Task<void> saveSnapshot(std::optional<QString> authUserId, QString memberId,
                                   std::optional<QString> memberNumber, std::optional<QString> organizationId,
                                   QStringList permissions, std::optional<QString> serverRevision,
                                   ShouldPersist shouldPersist);
    QCoro::Task<void> clearAll();

    // The guest rights of one game, kept in the member's snapshot with their own capture time.
    using GuestPermissionMap = QMap<QString, bool>;
    QCoro::Task<void> saveGuestPermissions(std::optional<QString> authUserId, QString gameId, QString memberId,
                                           GuestPermissionMap permissions, ShouldPersist shouldPersist);
    // None unless captured within the last 30 days and not in the future.
    QCoro::Task<std::optional<GuestPermissionMap>> getGuestPermissions(std::optional<QString> authUserId,
                                                                       QString gameId, QString memberId);
    // Whether a map of the game was stored, of any age.
    QCoro::Task<bool> removeGuestPermissions(std::optional<QString> authUserId, QString gameId, QString memberId,
                                             ShouldPersist shouldPersist = {});

private:
    bool matches(const EffectivePermissionSnapshot &snapshot, const QString &memberId,
                 const std::optional<QString> &authUserId, const std::optional<QString> &organizationId) const;
    bool usable(const EffectivePermissionSnapshot &snapshot, bool allowExpired) const;
    std::optional<EffectivePermissionSnapshot> newestInMemory(const QString &memberId,
                                                              const std::optional<QString> &authUserId,
                                                              const std::optional<QString> &organizationId) const;
    QCoro::Task<std::optional<EffectivePermissionSnapshot>> migrateLegacy(QString memberId);
    QCoro::Task<void> persist(EffectivePermissionSnapshot snapshot, ShouldPersist shouldPersist);

    std::function<LocalDatabaseService *()> _database;
    PreferencesStore &_preferences;
    Clock &_clock;
    QHash<QString, EffectivePermissionSnapshot> _memory;
    // False once the service is gone: a save or read still awaiting the database then ends without
    // touching it (a sign-out or a test's end can drop the service while a write is pending).
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace quorvel
