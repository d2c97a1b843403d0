/*
 * Gives the workspace environment its default answers for editing, photos and export, used by an
 * implementation that has no local database and does not override them. Most of them raise a
 * StateError, so a write can't look stored when nothing was kept. The bodies are coroutines, so
 * the error travels inside the returned task and reaches the caller at its co_await.
 */
#include "services/game_unified/game_unified_environment.h"

#include "services/core/service_errors.h"

namespace quorvel {

namespace workspace_environment {

[[noreturn]] void noEditingStore() {
    throw StateError(QStringLiteral("The workspace has no local database for its edits"));
}

} // namespace workspace_environment

using namespace workspace_environment;

QCoro::Task<Game> GameUnifiedEnvironment::saveGameData(Game, std::optional<GameUpdateArgs>, std::optional<QString>,
                                                       std::function<void(const Game &)>) {
    noEditingStore();
    // Not reached, but it must stay: the co_return makes this body a coroutine. Without it the
    // exception would leave at the call itself instead of at the await.
    co_return Game{};
}

QCoro::Task<std::optional<QString>> GameUnifiedEnvironment::readGamedayComment(Game) {
    noEditingStore();
    co_return std::nullopt;
}

QCoro::Task<void> GameUnifiedEnvironment::assignGameUnits(Game, std::vector<Json>) {
    noEditingStore();
    co_return;
}

QCoro::Task<std::vector<Unit>> GameUnifiedEnvironment::getUnitsLocalFirst(QString) {
    noEditingStore();
    co_return {};
}

QCoro::Task<std::vector<Game>> GameUnifiedEnvironment::getAllOrganizationGames(QString) {
    noEditingStore();
    co_return {};
}

QCoro::Task<void> GameUnifiedEnvironment::clearGameLogs(QString, QString) {
    noEditingStore();
    co_return;
}

QCoro::Task<std::vector<Json>> GameUnifiedEnvironment::readGameFiles(QString, QString) {
    // Raises nothing, unlike its neighbours: without a local copy the list of file rows is simply
    // empty.
    co_return {};
}

QCoro::Task<QByteArray> GameUnifiedEnvironment::photoBytes(QString, QString) {
    noEditingStore();
    co_return {};
}

QCoro::Task<std::vector<Json>> GameUnifiedEnvironment::readPositionCheckinLogs(Game) {
    noEditingStore();
    co_return {};
}

QCoro::Task<std::shared_ptr<pdf::PdfDocument>> GameUnifiedEnvironment::generateProtocolPdf(ProtocolPdfRequest) {
    throw StateError(QStringLiteral("The workspace has no protocol export"));
    co_return std::shared_ptr<pdf::PdfDocument>();
}

QCoro::Task<void> GameUnifiedEnvironment::savePdf(QString, std::shared_ptr<pdf::PdfDocument>) {
    throw StateError(QStringLiteral("The workspace has no protocol export"));
    co_return;
}

} // namespace quorvel
