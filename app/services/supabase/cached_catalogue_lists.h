#pragma once

#include "models/competition.h"
#include "models/role.h"
#include "models/unit.h"
#include "services/offline_data/cache_service.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <functional>

namespace quorvel {

// The organisation's competitions, units and roles in the short-lived read cache. A cached read
// answers at once and refreshes in the background; the gateway's own writes patch the lists so a
// screen sees its change before the refresh.
class SupabaseCacheService {
public:
    // The backend reads behind the lists (the catalogue and role operations).
    struct Sources {
        std::function<QCoro::Task<QList<Competition>>(QString organizationId)> competitions;
        std::function<QCoro::Task<QList<Unit>>(QString organizationId)> units;
        std::function<QCoro::Task<QList<Role>>(QString organizationId)> roles;
    };

    SupabaseCacheService(CacheService &cache, Sources sources);

    static QString competitionsKey(const QString &organizationId) {
        return QStringLiteral("competitions_") + organizationId;
    }
    static QString unitsKey(const QString &organizationId) { return QStringLiteral("units_") + organizationId; }
    static QString rolesKey(const QString &organizationId) { return QStringLiteral("roles_") + organizationId; }

    QCoro::Task<QList<Competition>> getCompetitionsCached(QString organizationId);
    QCoro::Task<QList<Unit>> getUnitsCached(QString organizationId);
    QCoro::Task<QList<Role>> getRolesCached(QString organizationId);

    // Patches; a failing cache write never fails the caller.
    QCoro::Task<void> upsertCompetitionInCache(QString organizationId, Competition competition);
    QCoro::Task<void> removeCompetitionFromCache(QString organizationId, QString competitionId);
    QCoro::Task<void> updateCompetitionNameInCache(QString organizationId, QString competitionId, QString name);
    QCoro::Task<void> upsertRoleInCache(QString organizationId, Role role);
    QCoro::Task<void> removeRoleFromCache(QString organizationId, QString roleId);

    QCoro::Task<QList<Competition>> fetchAndCacheCompetitions(QString organizationId);
    QCoro::Task<QList<Unit>> fetchAndCacheUnits(QString organizationId);
    QCoro::Task<QList<Role>> fetchAndCacheRoles(QString organizationId);

private:
    void write(const QString &key, const Json &list);
    // The cached list under key without the element of id; no list stays none.
    void removeFromCachedList(const QString &key, const QString &id);

    CacheService &_cache;
    Sources _sources;
};

} // namespace quorvel
