// The running application against the local backend with the demo club: the lead writes an entry
// in a colleague's name, which the backend's rule for entries refuses when the outbox sends it.
// The workspace's protocol marks it where it was written, and none of the three protocol
// documents (the workspace's, the archive's single game and the archive's batch) prints it, while
// the lead's own entry is in each of them.

#include "demo_window_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "../export_fixture.h"

#include "screens/game_unified/game_unified_menu_state.h"
#include "screens/game_unified/game_unified_screen.h"
#include "services/accounts/accounts_services.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_export_services.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/protocol/game_log_list_rules.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "startup/protocol_archive_wiring.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The helpers reach the running application's own services, so an entry goes through the same
// offline repository and outbox as one typed into the window. The test has two stages: first both
// outcomes are settled at the backend, then the documents are built from what the device knows by
// then.
class RefusedEntryExportTest : public DemoWindowTest {
protected:
    RefusedEntryExportTest() { closeAfter = std::chrono::milliseconds(2000); }

    BackendServices &backend() { return app->services().backendServices(); }
    // Creates the entry through the offline write context, with the author passed in and not taken
    // from the signed-in member; that is how the lead can write as the steward. The returned
    // entry's id is what later finds it in the outbox, the database and the workspace.
    GameLog write(const Game &game, const std::string &member, const QString &message) {
        GameLog draft;
        draft.gameId = game.id;
        draft.memberId = QString::fromStdString(member);
        draft.message = message;
        draft.eventType = QStringLiteral("info");
        draft.occurredAt = app->services().clock().now();
        OfflineGameLogRepository repository(backend().offlineWriteContext());
        return runTask(repository.create(draft, game));
    }
    // Parses the outbox's dead letters into operations and looks the id up among the demo game's
    // entries that were never stored. An entry still waiting to be sent is no dead letter yet, so
    // this stays false until the outbox has given up on it.
    bool refusedForGood(const QString &id) {
        const std::vector<Json> dead = runTask(backend().offlineQueue().getDeadLetters());
        return refusedGameLogs(QueuedOperation::fromRows(dead), QString::fromStdString(demo_seed::kGame))
            .neverStored.contains(id);
    }
    static QString textOf(const QByteArray &pdf) { return PdfOnDisk(pdf).pageTexts().join(QLatin1Char('\n')); }
};

TEST_F(RefusedEntryExportTest, AColleaguesEntryIsMarkedAndPrintedInNoProtocol) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    ASSERT_TRUE(app->waitForQuietSync());
    const std::optional<Game> game =
        runTask(backend().localFirstReads().getGameLocalFirst(QString::fromStdString(demo_seed::kGame)));
    ASSERT_TRUE(game);

    // Both words end in "meldung", but neither contains the other, so a plain search of the PDF
    // text tells the two entries apart.
    const QString own = QStringLiteral("Leitungsmeldung");
    const QString colleagues = QStringLiteral("Ordnermeldung");
    const GameLog kept = write(*game, demo_seed::kLead, own);
    const GameLog refused = write(*game, demo_seed::kSteward, colleagues);
    // Both outcomes must be settled before a document is built: while the refusal is still
    // pending, the entry is not yet known as refused and its absence could not be expected.
    ASSERT_TRUE(app->sendOutboxUntil([&] { return refusedForGood(refused.id); }, std::chrono::seconds(90)));
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            return backendValue("SELECT count(*) FROM public.game_logs WHERE id = $1", {kept.id.toStdString()}) ==
                   std::optional<std::string>("1");
        },
        std::chrono::seconds(60)));
    // Asks the database itself, so that the refusal is proved there and not just by the device's
    // own bookkeeping.
    EXPECT_EQ(backendValue("SELECT count(*) FROM public.game_logs WHERE id = $1", {refused.id.toStdString()}),
              std::optional<std::string>("0"));

    // The workspace lists it, marked, and leaves it out of its document.
    GameUnifiedScreen *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace);
    GameUnifiedScreenState &state = workspace->state();
    // Computes the list anew on each call, so the poll below sees the state as it changes.
    const auto printedByWorkspace = [&] {
        QStringList ids;
        for (const GameLog &log : exportEntries(state)) {
            ids << log.id;
        }
        return ids;
    };
    // The three conditions are tested together because the absence alone would already hold for a
    // workspace that has loaded nothing.
    ASSERT_TRUE(pollUntil(
        [&] {
            return std::any_of(state.allLogs().begin(), state.allLogs().end(),
                               [&](const GameLog &log) { return log.id == refused.id; }) &&
                   state.isRefusedLog(refused.id) && !printedByWorkspace().contains(refused.id);
        },
        std::chrono::seconds(30)))
        << "listed, marked and left out of the workspace's document";
    EXPECT_FALSE(state.isRefusedLog(kept.id));
    EXPECT_TRUE(printedByWorkspace().contains(kept.id));

    // The archive's single game and its batch read the same device.
    std::unique_ptr<ProtocolExportSources> sources = makeProtocolExportSources(backend());
    ProtocolExportCoordinator coordinator(*sources, backend().protocolExport().pdf(),
                                          app->services().accounts().audit(), app->services().clock());
    const QString single = textOf(
        runTask(coordinator.buildGamePdf(Json::object(), *game, QString::fromStdString(demo_seed::kLead), false)));
    // Finding the lead's entry first gives the next check its meaning: an empty or unreadable
    // document would also lack the colleague's text.
    EXPECT_TRUE(single.contains(own)) << single.toStdString();
    EXPECT_FALSE(single.contains(colleagues)) << single.toStdString();

    ProtocolBatchExportRequest batch;
    batch.games = {*game};
    batch.memberId = QString::fromStdString(demo_seed::kLead);
    // The combined format puts the batch into one PDF, which is what lets textOf read the result's
    // bytes directly.
    batch.format = ProtocolBatchExportFormat::combinedPdf;
    const ProtocolBatchExportResult result = runTask(coordinator.exportBatch(batch, {}, {}));
    const QString combined = textOf(result.bytes);
    EXPECT_TRUE(combined.contains(own)) << combined.toStdString();
    EXPECT_FALSE(combined.contains(colleagues)) << combined.toStdString();
}

} // namespace
