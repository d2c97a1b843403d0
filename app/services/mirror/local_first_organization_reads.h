/*
 * Declares the asynchronous reads of one organisation's data, each a QCoro coroutine that hands
 * its result back through a task. The public getters take a callback for fresher data where the
 * caller can receive it, and most take a minimum sync interval. Behind them sit private sync
 * coroutines, whose optional result keeps "no result" apart from an empty list, and store
 * coroutines that turn fetched rows into a Stored value. A PinnedDatabase is passed by value
 * through the storing steps, so they work on the database chosen at the start. All state beyond
 * the arguments is reached through one shared Core.
 */
#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/permission.h"
#include "models/role.h"
#include "models/stadium_location.h"
#include "models/unit.h"
#include "services/local_db/game_download_stamp.h"
#include "services/mirror/local_first_core.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::local_first {

// The reads of one organisation: the organisation, its members, units, competitions, seasons,
// game lists, stadium locations, and its roles from the mirror.
class OrganizationReads {
public:
    // Keeps a reference to the core without owning it. The core must outlive this object, and this
    // object must outlive its running tasks, because a suspended member coroutine still uses this.
    explicit OrganizationReads(Core &core) : _core(core) {}

    // Arguments are taken by value because a coroutine can suspend after the caller's own strings
    // are gone; a const reference here could dangle. A nullopt organizationUuid has to be settled
    // before syncOrganization, which takes a plain QString.
    QCoro::Task<std::optional<Organization>>
    getOrganizationLocalFirst(QString organizationId, bool awaitRemoteOnCacheMiss, Millis minSyncInterval,
                              OnFresh<Organization> onFresh, std::optional<QString> organizationUuid);
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId, Millis minSyncInterval,
                                                          OnFresh<std::vector<Member>> onFresh);
    // Unlike the member and competition reads, this one has no onFresh, so a caller sees units
    // only through the returned task.
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId, Millis minSyncInterval);
    // A call with just an organisation id uses Millis(45000) and an empty onFresh.
    QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString organizationId,
                                                                    Millis minSyncInterval = Millis(45000),
                                                                    OnFresh<std::vector<Competition>> onFresh = {});
    // The competition id comes first here, while the organisation id leads in the other reads.
    // Both are QString, so swapped arguments still compile.
    QCoro::Task<std::optional<Competition>> getCompetitionLocalFirst(QString competitionId, QString organizationId);
    // Takes no interval, and neither does syncGameSeasons, so a caller cannot set the sync spacing
    // for seasons.
    QCoro::Task<std::vector<GameSeason>> getGameSeasonsLocalFirst(QString organizationId,
                                                                  OnFresh<std::vector<GameSeason>> onFresh,
                                                                  bool awaitRemoteOnCacheMiss);
    QCoro::Task<std::vector<Game>> getOrganizationGamesLocalFirst(QString organizationId, Millis minSyncInterval,
                                                                  OnFresh<std::vector<Game>> onFresh);
    QCoro::Task<std::vector<Game>> getSeasonGamesLocalFirst(QString seasonId, Millis minSyncInterval,
                                                            OnFresh<std::vector<Game>> onFresh);
    // The caller gives no interval, yet syncStadiumLocations needs one, so it has to be chosen
    // inside this class.
    QCoro::Task<std::vector<StadiumLocation>>
    getStadiumLocationsLocalFirst(QString organizationId, OnFresh<std::vector<StadiumLocation>> onFresh);
    QCoro::Task<std::vector<Permission>> getPermissionsFromMirror(QString organizationId);
    QCoro::Task<std::vector<Role>> getRolesFromMirror(QString organizationId);

    // The pending local games replace (or drop) their fetched versions; local-only ones are appended.
    QCoro::Task<std::vector<Game>> mergePendingGames(std::vector<Game> localGames, std::vector<Game> fetchedGames);

    // Which games a list read shows: an organisation's or a season's.
    struct GameListSource {
        QString keyPrefix;
        // False selects an organisation's games, true a season's; the id passed beside the source
        // must be of the matching kind.
        bool season = false;
    };

    // A list the organisation mirrors whole (competitions, seasons, stadium locations).
    template <typename T> struct MirroredList {
        QString table;
        // Not owned: the set must stay alive until every coroutine holding this list has finished,
        // so point it at long-lived storage.
        const QSet<QString> *pendingSet = nullptr;
        // Turns one mirrored JSON row into a T. A plain function pointer accepts a static function
        // or a lambda without captures, and null must be replaced before a call.
        T (*build)(const Json &) = nullptr;
        // A pointer to a member function, so it needs a LocalFirstRemote object to be called on.
        // It yields a QList while the reads return std::vector, so the fetched items have to be
        // converted on the way.
        QCoro::Task<QList<T>> (LocalFirstRemote::*fetch)(QString) = nullptr;
    };

private:
    // The types set is held as a raw pointer across suspension, so it must outlive the task.
    QCoro::Task<bool> hasPendingOrganizationMutation(QString organizationId, const QSet<QString> *types,
                                                     DbContext db = {});
    QCoro::Task<bool> hasAnyPendingMutation();
    // The last QString parameters are the table name and then the viewer id; swapping them
    // compiles but addresses the wrong table. The stamp is optional, and leaving it out passes
    // nullopt.
    QCoro::Task<void> replaceCompleteOrganizationTable(QString organizationId, std::vector<Json> rows,
                                                       QString tableName, QString viewerId,
                                                       std::optional<GameDownloadBatchStamp> stamp = std::nullopt,
                                                       DbContext db = {});
    // The refresh steps the organisation's lists share.
    QCoro::Task<PinnedDatabase> pin(std::optional<QString> viewer);
    // A club read's stamp key, of the signed-in account.
    QString viewerKey(const QString &prefix, const QString &organizationId) const;
    // False without a viewer.
    QCoro::Task<bool> viewerHasPending(QString organizationId, const QSet<QString> *types, PinnedDatabase pinned);
    // Nothing without a viewer.
    QCoro::Task<void> mirrorCompleteTable(QString organizationId, std::vector<Json> rows, QString tableName,
                                          PinnedDatabase pinned);
    // As a member template, its definition must be visible wherever a new T is instantiated,
    // otherwise linking fails.
    template <typename T>
    QCoro::Task<std::vector<T>> mirroredList(MirroredList<T> list, QString organizationId, QString viewerId,
                                             DbContext db = {});
    template <typename T>
    QCoro::Task<Stored<std::vector<T>>> storeCompleteList(QString organizationId, QString tableName,
                                                          PinnedDatabase pinned, std::vector<T> fetched);
    // A pending change of the viewer protects the mirrored rows; the fetched list replaces them.
    template <typename T>
    RefreshSteps<QList<T>, std::vector<T>, PinnedDatabase>
    mirroredListSteps(MirroredList<T> list, QString organizationId, OnFresh<std::vector<T>> onFresh);

    QCoro::Task<std::optional<Organization>> syncOrganization(Millis interval, OnFresh<Organization> onFresh,
                                                              QString organizationId, QString uuid, bool force);
    QCoro::Task<Stored<Organization>> storeOrganization(PinnedDatabase pinned, Organization fetched);
    QCoro::Task<std::optional<std::vector<Member>>> syncMembers(QString organizationId, Millis interval,
                                                                OnFresh<std::vector<Member>> onFresh, bool force);
    QCoro::Task<Stored<std::vector<Member>>> storeMembers(QString organizationId, PinnedDatabase pinned,
                                                          QList<Member> fetched);
    QCoro::Task<std::optional<std::vector<Unit>>> syncUnits(QString organizationId, Millis interval, bool force);
    QCoro::Task<Stored<std::vector<Unit>>> storeUnits(QString organizationId, PinnedDatabase pinned,
                                                      QList<Unit> fetched);
    QCoro::Task<std::optional<std::vector<Competition>>>
    syncCompetitions(bool force, Millis interval, OnFresh<std::vector<Competition>> onFresh, QString organizationId);
    // Takes the viewer as an optional and has no force flag, unlike the other sync coroutines.
    QCoro::Task<std::optional<std::vector<GameSeason>>>
    syncGameSeasons(OnFresh<std::vector<GameSeason>> onFresh, QString organizationId, std::optional<QString> viewer);
    // The source is shared and const, so the coroutines of one read can all keep it alive across
    // suspension without copying it or changing it under each other.
    QCoro::Task<std::vector<Game>> readGameList(std::shared_ptr<const GameListSource> source, QString id,
                                                Millis interval, OnFresh<std::vector<Game>> onFresh);
    // The callback returns a task, so it may itself suspend and has to be awaited to finish.
    // Calling an empty std::function throws std::bad_function_call, so test it first.
    QCoro::Task<std::optional<std::vector<Game>>>
    syncGameList(std::shared_ptr<const GameListSource> source, QString id, Millis interval,
                 std::function<QCoro::Task<void>(std::vector<Game>)> scopedOnFresh, bool force);
    // Needs a stamp, where replaceCompleteOrganizationTable accepts none, and gets only the season
    // flag instead of the whole source.
    QCoro::Task<Stored<std::vector<Game>>> storeGameList(bool season, QString id, GameDownloadBatchStamp stamp,
                                                         std::vector<Game> fetched);
    // The viewer id precedes the season id; both are QString, so the compiler cannot catch a swap.
    QCoro::Task<bool> isGameSeasonMirrorComplete(QString viewerId, QString seasonId);
    QCoro::Task<std::optional<std::vector<StadiumLocation>>>
    syncStadiumLocations(Millis interval, OnFresh<std::vector<StadiumLocation>> onFresh, QString organizationId,
                         bool force);

    Core &_core;
};

} // namespace quorvel::local_first
