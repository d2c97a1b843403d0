/*
 * Reads the figures behind two admin pages from the environment's admin service and keeps them for
 * drawing. The headline state writes its four counts one by one, while the statistics state
 * gathers a whole load in locals and commits it at the end. Reads run one after another, each
 * wrapped with a token from the object's lifetime guard. Failures are not caught here: the
 * exception leaves through the returned task.
 */
#include "screens/admin/admin_overview_state.h"

namespace quorvel::admin {

AdminOverviewState::AdminOverviewState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent)
    : QObject(parent), _env(std::move(env)) {}

QCoro::Task<void> AdminOverviewState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    SupabaseAdminOpsService &ops = _env->adminOps();
    auto clubs = guarded(alive, ops.countOrganizationsExcludingSystem());
    // Slots follow the order of the header's accessors. If the games read throws, slots 0 and 1
    // are new while 2 and 3 keep their previous values.
    _counts[0] = co_await clubs;
    auto members = guarded(alive, ops.countMembersExcludingSystemOrg());
    _counts[1] = co_await members;
    auto games = guarded(alive, ops.countRows(QStringLiteral("games")));
    _counts[2] = co_await games;
    auto units = guarded(alive, ops.countRows(QStringLiteral("units")));
    _counts[3] = co_await units;
}

AdminStatisticsState::AdminStatisticsState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent)
    : QObject(parent), _env(std::move(env)) {}

QCoro::Task<nlohmann::ordered_json> AdminStatisticsState::clubFigures(std::optional<QString> organizationId) {
    // Without a club id no request goes out and each key is 0, as when a first load finds no
    // clubs.
    if (!organizationId || organizationId->isEmpty()) {
        nlohmann::ordered_json zeros = nlohmann::ordered_json::object();
        for (const QString &key : SupabaseAdminOpsService::organizationStatisticsKeys()) {
            zeros[key.toStdString()] = 0;
        }
        co_return zeros;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = guarded(alive, _env->adminOps().getAdminOrganizationStatisticsSummary(*organizationId));
    co_return co_await loading;
}

QCoro::Task<void> AdminStatisticsState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    SupabaseAdminOpsService &ops = _env->adminOps();
    auto choosing = guarded(alive, ops.getOrganizationChoices());
    std::vector<AdminOrganizationChoice> choices = co_await choosing;
    auto summing = guarded(alive, ops.getAdminGlobalStatisticsSummary());
    nlohmann::ordered_json global = co_await summing;
    std::optional<QString> shown = _selected;
    // An earlier choice survives a reload even if its id is missing from the new list.
    if (!shown && !choices.empty()) {
        shown = choices.front().id;
    }
    auto figures = guarded(alive, clubFigures(shown));
    nlohmann::ordered_json club = co_await figures;
    // No suspension point lies between these four writes, so list, choice and figures change
    // together.
    _choices = std::move(choices);
    _selected = shown;
    _global = std::move(global);
    _club = std::move(club);
}

QCoro::Task<void> AdminStatisticsState::choose(QString organizationId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    _selected = organizationId;
    auto figures = guarded(alive, clubFigures(organizationId));
    _club = co_await figures;
}

QString AdminStatisticsState::selectedName() const {
    if (!_selected) {
        return QStringLiteral("-");
    }
    for (const AdminOrganizationChoice &choice : _choices) {
        if (choice.id == *_selected) {
            const QString &name = choice.name;
            return name.isEmpty() ? QStringLiteral("-") : name;
        }
    }
    return QStringLiteral("-");
}

} // namespace quorvel::admin
