#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/role.h"
#include "services/core/app_lifecycle_state.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/supabase/legal_consent_operations.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the home screen reads and writes, over the local copy, the backend and the device. The
// application's form sits on the composition root's services; tests give their own.
class HomeDataSource : public QObject {
    Q_OBJECT

public:
    // A running listener; destroying it ends it and nothing is delivered afterwards.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };
    using GamesListener = std::function<void(std::vector<Game>)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    ~HomeDataSource() override = default;

    // The connectivity service reports the device online (restricted counts); the device's
    // offline mode is asked apart.
    virtual bool isOnline() const = 0;
    virtual bool appOfflineMode() const = 0;
    virtual AppLifecycleState lifecycleState() const = 0;
    // The user of the current backend session.
    virtual std::optional<QString> sessionUserId() const = 0;

    // The organisation from the local copy (by text id or UUID), refreshed in the background;
    // onFresh hears the backend's record. None when the device has no copy.
    virtual QCoro::Task<std::optional<Organization>>
    organizationLocalFirst(QString organizationId, std::optional<QString> organizationUuid,
                           std::function<void(Organization)> onFresh) = 0;
    // The organisation's games from the local copy, limited to the viewer's scope, refreshed in the
    // background (onFresh).
    virtual QCoro::Task<std::vector<Game>> organizationGamesLocalFirst(QString organizationUuid,
                                                                       GamesListener onFresh) = 0;
    // Every game of the local copy.
    virtual QCoro::Task<std::vector<Game>> allLocalGames() = 0;
    // The organisation's local games at once and after every change of them.
    virtual std::unique_ptr<Subscription> watchOrganizationGames(QString organizationUuid, GamesListener onGames,
                                                                 ErrorListener onError) = 0;
    virtual std::unique_ptr<Subscription> watchAllGames(GamesListener onGames, ErrorListener onError) = 0;

    // The backend's complete list of the organisation's games.
    virtual QCoro::Task<std::vector<Game>> fetchOrganizationGames(QString organizationUuid) = 0;
    // A private account's joined games as the backend has them now.
    virtual QCoro::Task<std::vector<Game>> fetchJoinedGames(QString memberId) = 0;
    // The backend's complete list at subscription and after every change.
    virtual std::unique_ptr<Subscription> streamOrganizationGames(QString organizationUuid, GamesListener onGames,
                                                                  ErrorListener onError) = 0;

    // Local writes of fetched games; both keep the local rows of games with queued operations.
    virtual QCoro::Task<void> replaceGamesForOrganization(QString organizationUuid, std::vector<Game> games) = 0;
    virtual QCoro::Task<void> upsertGames(std::vector<Game> games) = 0;
    // The outbox operations that are not dead letters.
    virtual QCoro::Task<std::vector<Json>> pendingOperations() = 0;

    // The member's role scope as the backend answers it, and its device copy.
    virtual QCoro::Task<MemberRoleGameScope> fetchMemberGameScope(QString memberId) = 0;
    virtual std::optional<MemberRoleGameScope> cachedMemberGameScope(QString viewerId, QString memberId,
                                                                     QString organizationUuid) = 0;
    virtual void saveMemberGameScope(QString viewerId, QString organizationUuid, MemberRoleGameScope scope) = 0;
    // Games created on this device whose creation is still queued.
    virtual QCoro::Task<QSet<QString>> pendingGameCreationIds(QString organizationUuid, QString viewerId) = 0;
    // Removes the games (and what hangs on them) that the viewer may no longer read.
    virtual QCoro::Task<void> purgeRevokedGames(QSet<QString> gameIds, QString organizationUuid, QString viewerId) = 0;
    // Deletes the viewer's cached photos and audio of the revoked games.
    virtual QCoro::Task<void> purgeRevokedGameMedia(QString viewerId, QSet<QString> revokedGameIds) = 0;

    // A game's tasks from the local copy, refreshed in the background.
    virtual QCoro::Task<std::vector<GameTodo>> gameTodosLocalFirst(QString gameId) = 0;

    // The games this user dismissed from the dashboard.
    virtual QCoro::Task<QStringList> dismissedGameIds(QString organizationUuid, QString userIdentifier) = 0;

    // Loads the organisation's logo into the device's logo cache, or forgets it when the
    // organisation has none; the club card shows what the cache holds.
    virtual QCoro::Task<void> syncOrganizationLogo(Organization organization) = 0;

    // Start-up work may rely on the backend: offline mode off, online, not restricted, and the last
    // backend ping succeeded.
    virtual bool hasReliableConnectivity() const = 0;
    // The member's permission keys without a network call, and as the backend answers them now.
    virtual QCoro::Task<QStringList> cachedPermissions(QString memberId, std::optional<QString> organizationUuid) = 0;
    virtual QCoro::Task<QStringList> fetchPermissions(QString memberId) = 0;
    // A fresh load of the member's permissions (before finishing a game day).
    virtual QCoro::Task<QStringList> reloadPermissions(QString memberId) = 0;
    // The member's guest permissions of one game; none when the member is no guest of it.
    virtual QCoro::Task<std::optional<QMap<QString, bool>>> guestPermissions(QString memberId, QString gameId) = 0;
    // One game, from the local copy first.
    virtual QCoro::Task<std::optional<Game>> gameLocalFirst(QString gameId) = 0;
    // Per legal document the acceptance time of its current version in language ("de" or "en").
    virtual QCoro::Task<LegalConsentTimes> organizationLegalConsents(QString organizationReference,
                                                                     QString language) = 0;
    virtual QCoro::Task<LegalConsentTimes> memberLegalConsents(QString memberId, QString language) = 0;
    // Records this device's active session for the member and organisation.
    virtual QCoro::Task<void> registerDeviceSession(QString memberId, QString organizationUuid) = 0;
    // The organisation's members, local copy first; one member of the local database.
    virtual QCoro::Task<std::vector<Member>> membersLocalFirst(QString organizationUuid) = 0;
    virtual QCoro::Task<std::optional<Member>> localMember(QString memberId) = 0;
    // How many units (radio partners) and competitions the organisation has; a failed read raises.
    virtual QCoro::Task<int> unitCount(QString organization) = 0;
    virtual QCoro::Task<int> competitionCount(QString organization) = 0;
    // The organisation's seasons from the local copy (the first visit waits for the backend).
    virtual QCoro::Task<std::vector<GameSeason>> gameSeasonsLocalFirst(QString /*organizationUuid*/) { co_return {}; }
    // A game's protocol as the backend has it now; the live-activity hand-over takes its newest text.
    virtual QCoro::Task<std::vector<GameLog>> fetchGameLogs(QString /*gameId*/) { co_return {}; }
    // Hands each running game's newest protocol text to the device's live activities and answers
    // what the device said; a device without them answers {"supported": false}.
    virtual QCoro::Task<QVariantMap> syncLiveActivities(QMap<QString, QString> /*latestTextsByGameId*/) {
        co_return QVariantMap{{QStringLiteral("supported"), false}};
    }
    // Where the download of the club's copy stands; not running where nothing reports one.
    virtual MirrorDownloadState mirrorDownload() const { return {}; }

signals:
    // Connectivity or the device's offline mode changed.
    void connectivityChanged();
    void lifecycleChanged(AppLifecycleState state);
    // The signed-in member's effective rights changed (a role edit, a live change, a reload).
    void permissionsChanged();
    void mirrorDownloadChanged();
};

} // namespace quorvel
