/*
 * Holds what the games list and the single game's page show, and reads it through the console
 * environment. Each load() fills local values first and changes its members only after the last
 * read has come back, so a failure in between leaves the earlier data whole. The list state then
 * emits loaded(); the overview state has no signal, and its caller waits for the task.
 */
#include "screens/admin/admin_games_state.h"

#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/ui/admin_kit.h"
#include "utils/errors.h"

#include <optional>

namespace quorvel::admin {

AdminGamesState::AdminGamesState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent)
    : QObject(parent), _env(std::move(env)) {}

QCoro::Task<void> AdminGamesState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    SupabaseAdminOpsService &ops = _env->adminOps();
    // Both reads are sent at once: the tab waits for the slower of the two, not for both one after
    // the other.
    auto choosing = guarded(alive, ops.getOrganizationChoices());
    auto reading = guarded(alive, ops.getAdminGamesOverview());
    std::vector<AdminOrganizationChoice> choices = co_await choosing;
    const std::vector<AdminGame> games = co_await reading;
    // No club and no query: this call only sorts, later dates first.
    _games = adminFilteredGames(games, std::nullopt, QString());
    _cards.clear();
    _cards.reserve(_games.size());
    // Cards are built in the order of _games; the list screen relies on both having the same
    // index.
    for (const AdminGame &game : _games) {
        _cards.push_back(adminGameCard(game));
    }
    _clubs = std::move(choices);
    emit loaded();
}

AdminGameOverviewState::AdminGameOverviewState(std::shared_ptr<AdminConsoleEnvironment> env, AdminGame game,
                                               QObject *parent)
    : QObject(parent), _env(std::move(env)), _game(std::move(game)) {}

QCoro::Task<void> AdminGameOverviewState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    AdminRecords *records = _env->records();
    const QString id = _game.id;
    // Checked before any request is made.
    if (id.isEmpty()) {
        throw AppException(AdminText::t("adminGamesInvalidId"), QStringLiteral("invalid_game_id"));
    }
    if (!records) {
        throw AppException(AdminText::t("adminKitUnavailable"), QStringLiteral("admin_records_unavailable"));
    }
    auto reading = guarded(alive, records->figures().game(id));
    std::optional<AdminGame> row = co_await reading;
    auto counting = guarded(alive, records->figures().gameStats(id));
    GameAdminStats stats = co_await counting;
    // Without a row the game passed in stays, but the new figures are still taken.
    if (row) {
        _game = std::move(*row);
    }
    _stats = stats;
}

} // namespace quorvel::admin
