#pragma once

#include "models/organization.h"
#include "services/admin/admin_rows.h"
#include "utils/json_utils.h"

#include <supabase/postgrest.h>

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorvel {

class SupabaseService;

// One read of the administration across all organisations: a table, its columns and plain
// filters. Column names and tables come from the operations below, never from input.
struct AdminRowQuery {
    QString table;
    QString columns;
    QList<QPair<QString, Json>> equals;
    QList<QPair<QString, Json>> notEquals;
    QString inFilterColumn;
    QStringList inFilterValues;
    struct Order {
        QString column;
        bool ascending = false;
    };
    QList<Order> order;
    int limit = 0;
};

// Where the administration's reads go; the backend's REST tables in the app, a fixture in tests.
// A failed read raises.
class AdminRowSource {
public:
    virtual ~AdminRowSource() = default;
    virtual QCoro::Task<std::vector<Json>> select(AdminRowQuery query) = 0;
};

// The most values one read puts into its "in" filter: a club's game ids (some clubs have well over
// a thousand games) in one address would exceed what a server takes in a request head.
inline constexpr int kAdminInFilterBatch = 100;

// The rows of a query whose "in" filter may hold any number of values: read in batches of at
// most kAdminInFilterBatch values and joined (a query with a limit is read in one go).
QCoro::Task<std::vector<Json>> selectInBatches(AdminRowSource &rows, AdminRowQuery query);

// The backend's REST tables (the gateway's client of the session in the app); only live rows (no
// tombstones) are read, empty values sort last.
class SupabaseAdminRowSource final : public AdminRowSource {
public:
    explicit SupabaseAdminRowSource(SupabaseService &gateway);
    explicit SupabaseAdminRowSource(std::function<supabase::PostgrestClient()> rest) : _rest(std::move(rest)) {}
    QCoro::Task<std::vector<Json>> select(AdminRowQuery query) override;

private:
    std::function<supabase::PostgrestClient()> _rest;
};

// The administration console's reads across all organisations: counts, statistics and the lists
// of organisations, members and games, all without the system rows. Nothing is cached; the
// backend's rules let only the system administration read across clubs.
class SupabaseAdminOpsService {
public:
    static inline const QString systemOrganizationId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    static inline const QString privatePoolId = QStringLiteral("00000000-0000-0000-0000-000000000999");
    static inline const QString privatePoolKey = QStringLiteral("private-accounts");
    static constexpr int gamesOverviewLimit = 300;
    static inline const QString organizationColumns = QStringLiteral(
        "id, organization_id, name, abbreviation, responsible_person, email, primary_color, secondary_color, logo_url, "
        "stadium_name, org_number, dashboard_code, privacy_policy_accepted_at, license_agreement_accepted_at, "
        "dpa_accepted_at, terms_accepted_at, tom_accepted_at, created_at, updated_at, is_private_pool");
    static inline const QString gamesOverviewColumns = QStringLiteral(
        "id, organization_id, game_date, game_time, location, home_team, guest_team, home_abbreviation, "
        "guest_abbreviation, status, kickoff_at, first_half_end_at, second_half_start_at, full_time_at, created_at, "
        "checkin_code, home_score, guest_score, organizations(name, organization_id)");

    // Keys of the two statistics, in this order.
    static const QStringList &organizationStatisticsKeys();
    static const QStringList &globalStatisticsKeys();

    explicit SupabaseAdminOpsService(AdminRowSource &rows) : _rows(rows) {}

    QCoro::Task<int> countOrganizationsExcludingSystem();
    QCoro::Task<int> countMembersExcludingSystemOrg();
    // How many rows of table match equals and differ from notEquals (every row without filters).
    QCoro::Task<int> countRows(QString table, QList<QPair<QString, Json>> equals = {},
                               QList<QPair<QString, Json>> notEquals = {});
    QCoro::Task<std::vector<Json>> getAllOrganizationsRawExcludingSystem();
    // The same clubs as records; one row the record cannot read fails the whole read.
    QCoro::Task<std::vector<Organization>> getAllOrganizationsExcludingSystem();
    QCoro::Task<std::vector<AdminOrganizationChoice>> getOrganizationChoices();
    // The newest games of every club (at most gamesOverviewLimit), each with its club's name.
    QCoro::Task<std::vector<AdminGame>> getAdminGamesOverview();
    // Every member outside the system organisation, newest first, each with its organisation's
    // name ("-" when the row is missing).
    QCoro::Task<std::vector<AdminMember>> getAdminMembersOverview();
    // Ordered as organizationStatisticsKeys().
    QCoro::Task<nlohmann::ordered_json> getAdminOrganizationStatisticsSummary(QString organizationId);
    QCoro::Task<nlohmann::ordered_json> getAdminGlobalStatisticsSummary();
    QCoro::Task<std::vector<Json>> selectRows(QString columns, QString table, QList<QPair<QString, Json>> equals = {},
                                              QList<QPair<QString, Json>> notEquals = {}, QString inFilterColumn = {},
                                              QStringList inFilterValues = {});

    // The positive whole part of a stored size; anything else adds nothing.
    static qint64 positiveSize(const Json &value);
    // The four filters that leave out the system organisation and the private-account pool.
    static QList<QPair<QString, Json>> withoutSystemOrganizations();
    // The rows' "id" values, trimmed, blank ones left out.
    static QStringList trimmedIds(const std::vector<Json> &rows);

private:
    // The clubs outside the system organisation and the private-account pool, by name, with columns.
    QCoro::Task<std::vector<Json>> organizationsByName(QString columns);

    AdminRowSource &_rows;
};

} // namespace quorvel
