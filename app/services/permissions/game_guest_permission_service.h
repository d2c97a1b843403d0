#pragma once

#include "platform/preferences_store.h"
#include "services/permissions/permission_snapshot_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/shared_task.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QMap>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>

namespace quorvel {

class AccountSession;

class AccountsBackend;

// Guest permission key to whether it is granted; an absent key is not granted.
using GuestPermissionMap = QMap<QString, bool>;

// Whether the map grants anything at all: what the game screens take as access to the game.
bool grantsAnyGuestAccess(const std::optional<GuestPermissionMap> &map);
bool guestGrants(const std::optional<GuestPermissionMap> &map, const QString &key);

// What the guest permission service asks of the backend client.
class GuestPermissionBackend {
public:
    virtual ~GuestPermissionBackend() = default;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual std::optional<QString> accessToken() const = 0;
    virtual QCoro::Task<Json> rpc(QString name, Json params) = 0;
    // The live rows of "game_guest_access" of the member in the game, with "is_active" and the
    // embedded "game_invite_codes" ("is_active", "permissions").
    virtual QCoro::Task<Json> guestAccessRows(QString gameId, QString memberId) = 0;
};

class AccountsGuestPermissionBackend final : public GuestPermissionBackend {
public:
    explicit AccountsGuestPermissionBackend(AccountsBackend &backend) : _backend(backend) {}
    std::optional<QString> currentUserId() const override;
    std::optional<QString> accessToken() const override;
    QCoro::Task<Json> rpc(QString name, Json params) override;
    QCoro::Task<Json> guestAccessRows(QString gameId, QString memberId) override;

private:
    AccountsBackend &_backend;
};

// The guest rights of the signed-in member in one game, for a screen that shows what a guest may.
class GuestPermissionReads {
public:
    virtual ~GuestPermissionReads() = default;
    // None: no guest access known, or the member is no guest of the game.
    virtual QCoro::Task<std::optional<GuestPermissionMap>> getGuestPermissions(QString memberId, QString gameId) = 0;
};

// The guest rights of the signed-in member in one game: from the backend when it may be asked,
// from the member's snapshot (at most 30 days old) when it may not or is briefly unreachable.
// When the backend says the access is gone, the stored map and the game's cached media go too.
class GameGuestPermissionService : public GuestPermissionReads {
public:
    static constexpr std::chrono::seconds kRemoteLimit{2};

    struct Dependencies {
        GuestPermissionBackend *backend = nullptr;
        PreferencesStore *preferences = nullptr; // the signed-in user ("auth_user_id")
        const AccountSession *session = nullptr; // the signed-in member, over the same preferences
        PermissionSnapshotService *snapshots = nullptr;
        Clock *clock = nullptr;
        std::function<bool()> readsAllowed;           // interactive reads from the backend
        std::function<bool()> authenticationRequired; // the session needs a new sign-in
        // Deletes the game's cached photos and audio of this device.
        std::function<QCoro::Task<void>(QString gameId)> clearGameMedia;
    };

    explicit GameGuestPermissionService(Dependencies deps);

    // None: no guest access known, the member is not the signed-in one, or the signed-in account is
    // no private account (only those are guests; nothing is asked or removed for a club member).
    QCoro::Task<std::optional<GuestPermissionMap>> getGuestPermissions(QString memberId, QString gameId) override;
    // Reads in flight for that user, member and game deliver none and write nothing.
    void invalidatePendingReads(const QString &authUserId, const QString &memberId, const QString &gameId);

    static bool isTransient(std::exception_ptr error);

private:
    using Owned = std::function<bool()>;
    QCoro::Task<std::optional<GuestPermissionMap>> fromStore(QString memberId, QString gameId, QString userId,
                                                             Owned owned);
    QCoro::Task<std::optional<GuestPermissionMap>> resolve(QString memberId, QString gameId, QString userId,
                                                           Owned owned);
    QCoro::Task<Json> readRemote(QString memberId, QString gameId);

    GuestPermissionBackend &_backend;
    PreferencesStore &_preferences;
    const AccountSession &_session;
    PermissionSnapshotService &_snapshots;
    Clock &_clock;
    std::function<bool()> _readsAllowed;
    std::function<bool()> _authenticationRequired;
    std::function<QCoro::Task<void>(QString)> _clearGameMedia;

    QHash<QString, quint64> _readGenerations;
    struct Flight {
        quint64 id = 0;
        SharedTask<std::optional<GuestPermissionMap>> task;
    };
    std::map<QString, Flight> _inFlight;
    quint64 _flightCount = 0;
};

} // namespace quorvel
