#pragma once

#include "models/competition.h"
#include "models/organization.h"
#include "models/unit.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// What the catalogue operations use of the organisation reads and of the cached catalogue lists;
// the organisation and cache operation groups implement it.
class CatalogueCollaborators {
public:
    virtual ~CatalogueCollaborators() = default;
    virtual QCoro::Task<Organization> getOrganization(QString organizationKey) = 0;
    virtual QCoro::Task<Organization> getOrganizationByUuid(QString organizationUuid) = 0;
    // Patches of the cached competition list; they never fail.
    virtual QCoro::Task<void> upsertCompetitionInCache(QString organizationId, Competition competition) = 0;
    virtual QCoro::Task<void> removeCompetitionFromCache(QString organizationId, QString competitionId) = 0;
    virtual QCoro::Task<void> updateCompetitionNameInCache(QString organizationId, QString competitionId,
                                                           QString name) = 0;
    // The short-lived list cache: a stored list with its time; reads give nothing after 600 s.
    virtual QCoro::Task<void> setCachedList(QString key, Json list) = 0;
    virtual QCoro::Task<std::optional<Json>> getCachedList(QString key) = 0;
};

// Competitions, seasons and units of an organisation.
class SupabaseCatalogService {
public:
    SupabaseCatalogService(SupabaseService &gateway, CatalogueCollaborators &collaborators, Clock *clock = nullptr);

    static inline const QString defaultTieBreakMode = QStringLiteral("extra_time_then_penalties");

    QCoro::Task<QList<Competition>> getCompetitions(QString organizationKey);
    QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId);
    QCoro::Task<Competition> createCompetition(QString organizationId, QString name, QString competitionType,
                                               std::optional<QString> tieBreakMode, bool awayGoalsRule,
                                               std::optional<QString> id = std::nullopt,
                                               SessionScopePtr scope = nullptr);
    QCoro::Task<void> updateCompetition(QString competitionId, QString name,
                                        std::optional<QString> organizationId = std::nullopt,
                                        std::optional<QString> competitionType = std::nullopt,
                                        std::optional<QString> tieBreakMode = std::nullopt,
                                        std::optional<bool> awayGoalsRule = std::nullopt,
                                        SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteCompetition(QString competitionId, std::optional<QString> organizationId = std::nullopt,
                                        SessionScopePtr scope = nullptr);

    QCoro::Task<QList<GameSeason>> getGameSeasonsByUuid(QString organizationUuid);
    QCoro::Task<GameSeason> createGameSeasonByUuid(std::optional<QString> id, QString organizationUuid, QString season,
                                                   SessionScopePtr scope = nullptr);
    QCoro::Task<void> updateGameSeason(QString seasonId, QString season, SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteGameSeason(QString seasonId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> setCurrentSeasonOverride(QString organizationUuid, QString seasonId,
                                               SessionScopePtr scope = nullptr);

    QCoro::Task<QList<Unit>> getUnits(QString organizationKey);
    QCoro::Task<Unit> createUnit(QString organizationKey, QString name, QString icon,
                                 outbox_payloads::UnitFields optional = {}, std::optional<QString> id = std::nullopt,
                                 SessionScopePtr scope = nullptr);
    QCoro::Task<void> updateUnit(QString unitId, outbox_payloads::UnitFields fields, bool replaceAll = false,
                                 SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteUnit(QString unitId, SessionScopePtr scope = nullptr);

    // The column change of a unit update, keys in their fixed order.
    static Json unitChange(const outbox_payloads::UnitFields &fields, bool replaceAll);
    static QString unitCacheKey(const QString &organizationKey) { return QStringLiteral("units_") + organizationKey; }

private:
    QCoro::Task<Organization> resolveOrganization(QString organizationKey);
    QCoro::Task<Competition> createCompetitionOnline(Json row, QString organizationId, SessionScopePtr scope);
    QCoro::Task<void> updateCompetitionOnline(QString competitionId, Json change, SessionScopePtr scope);
    QCoro::Task<void> deleteCompetitionOnline(QString competitionId, SessionScopePtr scope);
    QCoro::Task<Unit> createUnitOnline(QString organizationKey, Json columns, SessionScopePtr scope);
    QCoro::Task<void> updateUnitOnline(QString unitId, Json change, SessionScopePtr scope);
    QCoro::Task<void> deleteUnitOnline(QString unitId, SessionScopePtr scope);
    QCoro::Task<void> safely(QCoro::Task<void> patch);
    // Whether a write goes to the outbox: at once while writes queue, or after a direct try that
    // failed in a way the outbox takes over; any other failure reaches the caller.
    QCoro::Task<bool> queuedAfterDirectTry(std::function<QCoro::Task<void>()> direct, SessionScopePtr scope);
    // Writes a row by its id; the answer is the stored row.
    QCoro::Task<Json> upsertById(QString table, Json row, SessionScopePtr scope);
    // Changes a row by its id unless it is deleted; raises when no row changed.
    QCoro::Task<void> updateLiveRow(QString table, QString id, Json change, QString label, SessionScopePtr scope);
    // An organisation's rows of a table that are not deleted, in order.
    QCoro::Task<Json> organizationRows(QString table, QString organizationId, QString orderColumn, bool ascending);

    SupabaseService &_gateway;
    CatalogueCollaborators &_collaborators;
    Clock &_clock;
};

} // namespace quorvel
