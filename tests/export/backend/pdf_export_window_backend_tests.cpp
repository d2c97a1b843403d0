// The PDF export configuration through the running application's window against the local
// backend: the demo club's lead opens a game's workspace from the dashboard, opens the export
// configuration of that game, previews the game's real protocol (drawn by Qt Pdf, recorded in the
// activity log) and exports it, getting the 33-entry settings map back. With $QUORVEL_RENDER_DIR
// set, the preview is saved.

#include "backend_harness.h"
#include "demo_window_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/export/pdf_export_config_screen.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/export/pdf_viewer.h"
#include "screens/game_unified/game_unified_screen.h"
#include "startup/app_services.h"
#include "startup/protocol_export_wiring.h"
#include "support/coro_test.h"
#include "support/window_click.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

class PdfExportWindowTest : public DemoWindowTest {
protected:
    int generatedEntries(const QString &gameId) {
        const auto rows = b.sql("SELECT count(*)::text FROM quorvel.activity_log WHERE action = "
                                "'protocol_pdf_generated' AND entity_id = $1",
                                {gameId.toStdString()});
        return rows.empty() || !rows.at(0).at(0) ? -1 : std::stoi(*rows.at(0).at(0));
    }
};

TEST_F(PdfExportWindowTest, TheLeadPreviewsAGamesProtocolAndExportsItsSettings) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    GameUnifiedScreen *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace) << app->topName().toStdString();
    const QString gameId = workspace->state().current().id;
    const int before = generatedEntries(gameId);

    std::optional<std::optional<Json>> result;
    auto opening = [](AppServices &services, QWidget *from, QString id,
                      std::optional<std::optional<Json>> *out) -> QCoro::Task<void> {
        *out = co_await openPdfExportConfig(services, services.backendServices(), from, id);
    }(app->services(), workspace, gameId, &result);
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("pdfExportConfigScreen"); }, 10s));
    auto *config = qobject_cast<PdfExportConfigScreen *>(app->top());
    ASSERT_TRUE(config);
    ASSERT_TRUE(pollUntil([&] { return !config->state().loading(); }, 10s));

    // Clicks go through the window, as a person's do: nothing may cover the buttons.
    clickThroughWindow(config->findChild<QPushButton *>(QStringLiteral("pdf_config_preview")));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("pdfPreviewScreen"); }, 60s))
        << app->topName().toStdString();
    auto *preview = qobject_cast<PdfPreviewScreen *>(app->top());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(pollUntil([&] { return !preview->viewer()->pages().isEmpty(); }, 60s));
    EXPECT_FALSE(preview->viewer()->errorText());
    EXPECT_TRUE(preview->shareButton());
    EXPECT_TRUE(pollUntil([&] { return generatedEntries(gameId) == before + 1; }, 20s));
    const QString renderDir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!renderDir.isEmpty()) {
        drainEvents(300ms);
        app->window()->grab().save(QDir(renderDir).filePath(QStringLiteral("pdf_preview_window_de_1280x720.png")));
    }

    clickThroughWindow(preview->findChild<QToolButton *>(QStringLiteral("pdf_preview_back")));
    ASSERT_TRUE(pollUntil([&] { return app->top() == config; }, 10s));
    EXPECT_FALSE(config->state().busy());
    auto *exportButton = config->findChild<QPushButton *>(QStringLiteral("pdf_config_export"));
    ASSERT_EQ(coveredBy(exportButton), QString());
    clickThroughWindow(exportButton);
    ASSERT_TRUE(pollUntil([&] { return result.has_value(); }, 30s));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->size(), 33u);
    EXPECT_EQ((*result)->at("gamedayCommentSectionTitle"), "Kommentar");
    EXPECT_TRUE(pollUntil([&] { return app->top() == workspace; }, 10s));
}

} // namespace
