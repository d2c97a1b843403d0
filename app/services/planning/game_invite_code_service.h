#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "services/planning/guest_access_backend.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class GameGuestPermissionService;
class PermissionSnapshotService;
class PreferencesStore;

// The answer of a redemption; never thrown.
struct GameInviteRedemption {
    std::optional<QString> gameId;
    QString message;
    bool success = false;
};

// The answer of leaving a game or removing a guest; never thrown.
struct GameGuestAccessResult {
    QString message;
    bool success = false;
};

// The private account's lists read through the private-game read cache, and the invalidation
// of them captured before a change.
struct PrivateListReads {
    using Remote = std::function<QCoro::Task<Json>()>;
    using Invalidation = std::function<QCoro::Task<void>()>;
    // (list key "games" or "invitations", member id, remote read) -> rows.
    std::function<QCoro::Task<std::vector<Json>>(QString, QString, Remote)> load;
    // Without a member id: the member stored for the signed-in account.
    std::function<Invalidation(std::optional<QString>)> captureInvalidation;
};

// The private account's side of the invite codes: its joined games, redeeming a code, leaving a
// game. Every change needs a connection and is refused offline; nothing is queued.
class JoinedGameAccess {
public:
    virtual ~JoinedGameAccess() = default;
    virtual QCoro::Task<GameInviteRedemption> redeem(QString typedCode, QString memberId) = 0;
    virtual QCoro::Task<std::vector<Game>> listJoinedGames(QString memberId) = 0;
    virtual QCoro::Task<GameGuestAccessResult> leaveJoinedGame(QString gameId, QString memberId) = 0;
};

// The staff's invite codes of a game, the guests it admits, and the private account's side:
// redeeming, its joined games, leaving. Every change needs a connection and is refused offline;
// nothing is queued.
class GameInviteCodeService : public JoinedGameAccess {
public:
    static constexpr int kMaxCodesPerGame = 3;
    static constexpr int kCodeAttempts = 5;
    static inline const QString kOfflineMessage =
        QStringLiteral("Zugangsänderungen benötigen eine Internetverbindung. Es wurde nichts vorgemerkt.");
    static inline const QString kLimitMessage =
        QStringLiteral("Maximum of 3 invite codes already exists for this game.");
    static inline const QString kNotUniqueMessage =
        QStringLiteral("Einladungscode konnte nicht eindeutig erzeugt werden: ");
    static inline const QString kLastPermissionsKey = QStringLiteral("last_invite_code_permissions");
    // Error codes of the failures raised here.
    static inline const QString kOfflineCode = QStringLiteral("guest_access_offline");
    static inline const QString kLimitCode = QStringLiteral("invite_code_limit");
    static inline const QString kNotUniqueCode = QStringLiteral("invite_code_not_unique");

    struct Dependencies {
        GuestAccessBackend *backend = nullptr;
        PreferencesStore *preferences = nullptr;
        PrivateListReads lists;
        std::function<bool()> online; // interactive reads allowed: a change may be sent now
        GameGuestPermissionService *guestPermissions = nullptr;
        PermissionSnapshotService *snapshots = nullptr;
        std::function<QCoro::Task<void>(QString gameId)> clearGameMedia;
        Clock *clock = nullptr;                // default: Clock::system()
        std::function<QString()> generateCode; // default: AccessCodeUtils::generateGameInviteCode
    };

    explicit GameInviteCodeService(Dependencies deps);

    QCoro::Task<std::vector<GameInviteCode>> listForGame(QString gameId);
    QCoro::Task<GameInviteCode> create(QString gameId, qint64 maxUses, GuestPermissions permissions);
    QCoro::Task<void> update(QString codeId, bool isActive, qint64 maxUses, GuestPermissions permissions);
    QCoro::Task<void> delete_(QString codeId);
    QCoro::Task<GameInviteRedemption> redeem(QString typedCode, QString memberId) override;
    QCoro::Task<std::vector<Game>> listJoinedGames(QString memberId) override;
    QCoro::Task<GameGuestAccessResult> leaveJoinedGame(QString gameId, QString memberId) override;
    QCoro::Task<GameGuestAccessResult> revokeGuestAccess(QString gameId, QString memberId);
    QCoro::Task<std::vector<GameGuestAccessEntry>> listGuestAccessForGame(QString gameId);
    GuestPermissions lastUsedPermissions() const;

    // The code sent for a typed one: regrouped into two groups of four when it has eight
    // characters, else normalised; the letter case stays.
    static QString redemptionCode(const QString &typed);

private:
    void requireOnline() const;
    void rememberLastPermissions(const GuestPermissions &permissions);
    QCoro::Task<GameGuestAccessResult> accessChange(QString procedure, QString gameId, QString memberId,
                                                    QString successMessage, bool cleanUp);

    GuestAccessBackend &_backend;
    PreferencesStore &_preferences;
    PrivateListReads _lists;
    std::function<bool()> _online;
    GameGuestPermissionService *_guestPermissions;
    PermissionSnapshotService *_snapshots;
    std::function<QCoro::Task<void>(QString)> _clearGameMedia;
    Clock &_clock;
    std::function<QString()> _generateCode;
};

// Helpers shared with the invitation service.
namespace guest_access {
// The reply as an object, or an empty object.
Json resultMap(const Json &reply);
// success is exactly the boolean true.
bool succeeded(const Json &result);
// The text under key, none when absent or null; another kind fails with a JsonTypeError.
std::optional<QString> optionalText(const Json &result, const char *key);
Json permissionsJson(const GuestPermissions &permissions);
// The backend failure's code under any context wrapping ("" for other failures).
QString backendCode(std::exception_ptr error);
} // namespace guest_access

} // namespace quorvel
