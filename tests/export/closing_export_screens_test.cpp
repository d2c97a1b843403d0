// The PDF export settings and the protocol archive closed while their network action waits.
// Nothing crashes (the tests run under AddressSanitizer), and the screen reads, shows and hands
// back nothing after the close: an export the member had asked for is still delivered.

#include "export/batch_fixture.h"
#include "export/export_fixture.h"
#include "gameday/held_action.h"
#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "screens/core/app_navigator.h"
#include "screens/export/pdf_export_config_screen.h"
#include "screens/export/protocol_archive_screen.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_export_filename.h"
#include "services/sync/global_data_refresh.h"
#include "support/fake_clock.h"
#include "support/held_gate.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "../support/coro_test.h"
#include "services/accounts/account_session.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The export settings' reads, each recorded, the game and the comment able to wait.
class HeldPdfSettingsEnvironment final : public PdfExportEnvironment, public ProtocolExportSources {
public:
    explicit HeldPdfSettingsEnvironment(const QString &prefsPath) : prefs(prefsPath) {}
    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    PdfRasterizer &rasterizer() override { return raster; }
    PdfDocumentShare *pdfShare() override { return nullptr; }
    // The environment is its own source of reads, so what the screen asks for directly and what it
    // asks for through the sources end up in the same list of calls, in order.
    ProtocolExportSources &sources() override { return *this; }
    // The archive's own reads; the configuration never asks for them.
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString) override { co_return std::vector<GameLog>{}; }
    QCoro::Task<std::vector<Json>> getRefusedOperations() override { co_return std::vector<Json>{}; }
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString) override {
        // The gate comes before the record, so "comment read" marks the moment the read finishes
        // and not the moment it is asked for. With no gate set, the read goes straight through.
        auto passing = passHeldGate(commentGate);
        co_await passing;
        calls << QStringLiteral("comment read");
        co_return std::optional<QString>(QStringLiteral("Ruhiger Spieltag"));
    }
    QCoro::Task<Game> getGame(QString gameId) override {
        auto passing = passHeldGate(gameGate);
        co_await passing;
        calls << QStringLiteral("game read");
        // Takes the remaining fields from the batch game but keeps the id that was asked for, so
        // the answer fits the screen's game.
        Game game = batchGame(1);
        game.id = gameId;
        co_return game;
    }
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString) override {
        calls << QStringLiteral("protocol read");
        co_return std::vector<GameLog>{};
    }
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString, QString) override {
        calls << QStringLiteral("units read");
        co_return std::vector<GameUnit>{};
    }
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString) override {
        calls << QStringLiteral("members read");
        co_return std::vector<Member>{};
    }
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString, QString) override {
        calls << QStringLiteral("check-ins read");
        co_return QList<Json>{};
    }
    QCoro::Task<std::optional<Competition>> getCompetition(QString) override {
        calls << QStringLiteral("competition read");
        co_return std::nullopt;
    }
    QCoro::Task<QByteArray> generateProtocolPdf(ProtocolPdfRequest) override {
        calls << QStringLiteral("protocol built");
        // Just a PDF header and no readable document; the record in calls is what the cases look
        // at.
        co_return QByteArray("%PDF-1.4");
    }

    // Has to stay ahead of accountSession, whose initializer uses it: members are built in the
    // order of their declaration.
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    QtPdfRasterizer raster;
    // Shared, because the test keeps its own copy of a gate in order to open it after the
    // environment's field has been emptied.
    std::shared_ptr<Completion<void>> gameGate, commentGate;
    QStringList calls;
};

// The archive's reads and deliveries over the real export coordinator; the seasons, the share
// and the preview able to wait.
class HeldArchiveEnvironment final : public ProtocolArchiveEnvironment, public ProtocolExportChain {
public:
    // The same clock the coordinator was built with, so the screen and the export agree on the
    // time.
    Clock &clock() override { return fakeClock; }
    std::optional<QString> storedMemberId() override { return kBatchMember; }
    QCoro::Task<bool> mayDo(QString, QString) override { co_return true; }
    QCoro::Task<std::vector<GameSeason>> getGameSeasonsLocalFirst(QString, OnFresh<std::vector<GameSeason>>) override {
        // This read leaves no record of its own. If loading went on after the close, the games
        // read that follows would show it.
        auto passing = passHeldGate(seasonsGate);
        co_await passing;
        co_return std::vector<GameSeason>{clubSeason(QStringLiteral("season-1"), kBatchOrg, QStringLiteral("2024/25"))};
    }
    QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString,
                                                                    OnFresh<std::vector<Competition>>) override {
        co_return std::vector<Competition>{};
    }
    QCoro::Task<std::vector<Game>> getSeasonGamesLocalFirst(QString) override {
        calls << QStringLiteral("games read");
        // The single game listed; its id is part of the object names of the buttons that
        // archiveDelivery looks for, and the expected file name is made from the same game.
        co_return std::vector<Game>{batchGame(1)};
    }
    QCoro::Task<Json> loadExportSettings() override { co_return Json::object(); }
    ProtocolExportCoordinator &coordinator() override { return *exportCoordinator; }
    QCoro::Task<void> sharePdf(QWidget *, QByteArray, QString fileName) override {
        auto passing = passHeldGate(deliveryGate);
        co_await passing;
        // Recorded once the gate is open, so an entry here means that the delivery ran to its end,
        // and the file name shows which document it was.
        calls << QStringLiteral("shared: ") + fileName;
    }
    QCoro::Task<void> shareFile(QWidget *, QByteArray, QString fileName, QString) override {
        calls << QStringLiteral("shared: ") + fileName;
        co_return;
    }
    QCoro::Task<void> previewPdf(QWidget *, QByteArray, QString, QString fileName, bool) override {
        auto passing = passHeldGate(deliveryGate);
        co_await passing;
        calls << QStringLiteral("preview closed: ") + fileName;
    }
    void openEntries(QWidget *, Game, std::optional<QString>) override {}
    bool openDrawer(QWidget *, QString, std::optional<QString>) override { return false; }

    std::shared_ptr<Completion<void>> seasonsGate, deliveryGate;
    QStringList calls;
};

// Each case opens a screen on a navigator, starts an action that stops at a gate, and returns a
// HeldAction with three steps: close the screen, open the gate, report what happened since. The
// environments belong to the fixture and not to the screen, so a read or a delivery can still
// finish after its screen is gone.
class ClosingExportScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        GlobalDataRefresh::setInstance(&refresh);
        useLightGermanLook();
    }
    void TearDown() override {
        // The screens refer to the environments, which are declared after the navigator and would
        // be destroyed before it. Resetting the navigator here, then letting queued events run,
        // ends the screens while the environments still exist.
        navigator.reset();
        drainEvents(20ms);
        // The language provider and the refresh instance are process-wide. Clearing them keeps
        // later tests from using them, and the refresh object would otherwise leave a dangling
        // pointer when the fixture is destroyed.
        widgets::KitEnvironment::setLanguageProvider({});
        GlobalDataRefresh::setInstance(nullptr);
    }
    void openNavigator() {
        navigator = std::make_unique<AppNavigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(1280, 720);
        // An empty route at the bottom gives pop something to return to. With the screen on top
        // the depth is 2, and after the close it is 1, the "routes: 1" the settings cases expect.
        navigator->push(new QWidget);
        navigator->show();
    }
    // Searches the navigator and not the screen, so a message that outlives the screen is found
    // too. The prefix keeps messages apart from recorded calls in the same list.
    QStringList snacks() const {
        QStringList texts;
        for (auto *bar : navigator->findChildren<widgets::SnackBarWidget *>()) {
            texts << QStringLiteral("shown: ") + bar->text();
        }
        return texts;
    }
    // What the environment was asked for after the close, and what the window shows.
    static QStringList since(const QStringList &calls, qsizetype before) { return calls.mid(before); }
    // The screen's action held at gate: close pops the screen's route, release opens the gate.
    HeldAction held(std::shared_ptr<Completion<void>> gate, std::function<QStringList()> after) {
        // The release step holds the gate by value: it must still be there to open when the
        // environment's own field is empty.
        return heldAction([this] { navigator->pop(); }, [gate] { gate->setValue(); }, std::move(after));
    }

    // --- the export settings

    PdfExportConfigScreen *openSettings() {
        // Replaces the environment of an earlier case, so the earlier screen must already be gone;
        // the test's loop resets the navigator for that reason.
        settingsEnv = std::make_unique<HeldPdfSettingsEnvironment>(dir.filePath(QStringLiteral("pdf.json")));
        openNavigator();
        auto *screen = new PdfExportConfigScreen(*settingsEnv, QStringLiteral("game-1"));
        navigator->push(screen);
        drainEvents(20ms);
        return screen;
    }
    HeldAction settingsPreview() {
        PdfExportConfigScreen *screen = openSettings();
        // Set after the screen has opened, so reads made while opening pass and it is the
        // preview's read of the game that waits.
        settingsEnv->gameGate = std::make_shared<Completion<void>>();
        auto gate = settingsEnv->gameGate;
        screen->findChild<QPushButton *>(QStringLiteral("pdf_config_preview"))->click();
        drainEvents(5ms);
        // Counted after the click, while the read is waiting. If three calls were recorded by now
        // and a fourth follows the release, since returns just the fourth.
        const qsizetype before = settingsEnv->calls.size();
        // The held read itself still finishes and is listed as "game read". A later read, a built
        // protocol, a message or a route pushed for the preview would add to the list or change
        // the depth, and so fail the case.
        return held(gate, [this, before] {
            return since(settingsEnv->calls, before) + snacks() +
                   QStringList{QStringLiteral("routes: %1").arg(navigator->depth())};
        });
    }
    HeldAction settingsExport() {
        PdfExportConfigScreen *screen = openSettings();
        // Taken before the close, because the screen can no longer be asked afterwards; the report
        // captures this handle instead of the screen.
        auto result = screen->result();
        // The export is stopped at its read of the comment, which lies between the click and the
        // handing back of the settings.
        settingsEnv->commentGate = std::make_shared<Completion<void>>();
        auto gate = settingsEnv->commentGate;
        screen->findChild<QPushButton *>(QStringLiteral("pdf_config_export"))->click();
        drainEvents(5ms);
        const qsizetype before = settingsEnv->calls.size();
        return held(gate, [this, before, result] {
            QStringList after = since(settingsEnv->calls, before) + snacks();
            after << QStringLiteral("routes: %1").arg(navigator->depth());
            // A result that is not done adds no line, so the expected "handed back: nothing"
            // proves two things: the close did complete the result, and it did so without
            // settings.
            if (result->isDone()) {
                after << (result->result() ? QStringLiteral("handed back: settings")
                                           : QStringLiteral("handed back: nothing"));
            }
            return after;
        });
    }

    // --- the archive

    ProtocolCenterScreen *openArchive() {
        openNavigator();
        // The screen works on the current archiveEnv, so callers create that environment before
        // they open the archive.
        auto *screen = new ProtocolCenterScreen(*archiveEnv, kBatchOrg, kBatchMember);
        navigator->push(screen);
        drainEvents(20ms);
        return screen;
    }
    HeldAction archiveLoading() {
        archiveEnv = std::make_unique<HeldArchiveEnvironment>();
        // Loading starts with the opening of the screen, so this gate has to be in place
        // beforehand, unlike those of the other actions.
        archiveEnv->seasonsGate = std::make_shared<Completion<void>>();
        auto gate = archiveEnv->seasonsGate;
        openArchive();
        const qsizetype before = archiveEnv->calls.size();
        return held(gate, [this, before] { return since(archiveEnv->calls, before) + snacks(); });
    }
    // Preview and sharing differ in the button pressed and in the delivery that waits; both
    // deliveries use the same gate, so one method serves both.
    HeldAction archiveDelivery(bool preview) {
        archiveEnv = std::make_unique<HeldArchiveEnvironment>();
        ProtocolCenterScreen *screen = openArchive();
        // The game's buttons are looked up next, so the list must have finished loading.
        EXPECT_TRUE(pollUntil([screen] { return !screen->state().loading(); }));
        archiveEnv->deliveryGate = std::make_shared<Completion<void>>();
        auto gate = archiveEnv->deliveryGate;
        // For the one listed game this gives "protocol_preview_game-1" or
        // "protocol_export_game-1".
        const QString action =
            (preview ? QStringLiteral("protocol_preview_") : QStringLiteral("protocol_export_")) + batchGame(1).id;
        auto *button = screen->findChild<QPushButton *>(action);
        EXPECT_TRUE(button) << action.toStdString();
        // GoogleTest's ASSERT macros need a function returning void, so a missing button is
        // reported above and the click is skipped here.
        if (button) {
            button->click();
        }
        // The PDF is really built before it is delivered, which takes an unknown time, so a fixed
        // wait would not do. The gate's field becoming empty is the sign that the delivery has
        // picked the gate up and is now waiting at it.
        EXPECT_TRUE(pollUntil([this] { return !archiveEnv->deliveryGate; }));
        // Nothing is recorded by the held delivery until the release, so its line falls after this
        // mark.
        const qsizetype before = archiveEnv->calls.size();
        return held(gate, [this, before] { return since(archiveEnv->calls, before) + snacks(); });
    }

    QTemporaryDir dir;
    GlobalDataRefresh refresh; // without a coordinator: no refresh notices
    std::unique_ptr<AppNavigator> navigator;
    std::unique_ptr<HeldPdfSettingsEnvironment> settingsEnv;
    std::unique_ptr<HeldArchiveEnvironment> archiveEnv;
};

TEST_F(ClosingExportScreensTest, ClosedWhileTheActionWaits) {
    // Made from the same game the archive environment lists, so the expected name follows the
    // naming rule without repeating it.
    const QString pdfName = ProtocolExportFilename::gamePdf(batchGame(1));
    // Each row names the screen and the action, gives the function that starts it and lists
    // everything that may be seen after the close. The comparison is exact, so an additional call
    // or message fails a row just as a missing one does. Loading the seasons expects an empty
    // list.
    const HeldCase cases[] = {
        {"export settings",
         "preview while the game is read",
         [this] { return settingsPreview(); },
         {QStringLiteral("game read"), QStringLiteral("routes: 1")}},
        {"export settings",
         "export while the comment is read",
         [this] { return settingsExport(); },
         {QStringLiteral("comment read"), QStringLiteral("routes: 1"), QStringLiteral("handed back: nothing")}},
        {"archive", "loading the seasons", [this] { return archiveLoading(); }, {}},
        {"archive",
         "preview of a protocol",
         [this] { return archiveDelivery(true); },
         {QStringLiteral("preview closed: ") + pdfName}},
        // The member asked for the file: it is still handed over, without a word from the screen.
        {"archive",
         "sharing one protocol",
         [this] { return archiveDelivery(false); },
         {QStringLiteral("shared: ") + pdfName}},
    };
    for (const HeldCase &c : cases) {
        // Names the row in a failure message, since the rows share one comparison.
        SCOPED_TRACE(std::string(c.screen) + " / " + c.action);
        EXPECT_EQ(afterClosingWhileHeld(c.start()), c.expected);
        // Ends this row's screens before the next row replaces the environment they refer to.
        navigator.reset();
        drainEvents(5ms);
    }
}

} // namespace
} // namespace quorvel::test
