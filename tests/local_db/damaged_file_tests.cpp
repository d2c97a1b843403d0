// Files the application cannot use: a damaged file is kept and reported, and the queued operations
// it still holds survive into the new file; a newer version's file is reported once. Lines logged
// on the database thread while this happens reach the debug log on the Qt thread.
#include "local_db_fixture.h"

#include "generated_l10n/app_localizations.h"
#include "services/core/log_manager.h"
#include "services/core/service_errors.h"
#include "services/local_db/local_database_errors.h"
#include "services/local_db/local_database_schema_part.h"
#include "startup/local_database_notices.h"
#include "support/fake_clock.h"
#include "utils/app_log.h"
#include "widgets/custom_snack_bar.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>
#include <QWidget>

namespace quorvel::test {
namespace {

// Damages database files on disk and checks what the service reports and rescues when it next
// opens them. Rows are written through one service, which is then replaced so that its connection
// closes; after that the file's bytes are changed, and the next opening fails and raises a notice.
// Recovery works from that notice, whose scope names the account to fill and whose damaged copy is
// the source, whichever account is signed in. Results are read from the files by path, apart from
// the service's current account.
class DamagedFileTest : public LocalDbTest {
protected:
    // An account file with three queued operations, one of them claimed by a send, and the media
    // upload of one; closed again so that everything is in the file itself.
    void writeQueue(const QString &scope) {
        signIn(scope);
        const DbContext context = db();
        runTask(context.insert(QStringLiteral("offline_outbox"),
                               outboxRow(QStringLiteral("op1"), QStringLiteral("createGameLog"),
                                         Json{{"gameId", "G"}, {"message", "erste Meldung"}})));
        runTask(context.insert(QStringLiteral("offline_outbox"),
                               outboxRow(QStringLiteral("op2"), QStringLiteral("uploadAudio"), Json{{"gameId", "G"}},
                                         {}, {}, QStringLiteral("sending"))));
        runTask(context.insert(QStringLiteral("offline_outbox"),
                               outboxRow(QStringLiteral("op3"), QStringLiteral("updateGame"), Json{{"gameId", "G"}},
                                         QStringLiteral("game"), QStringLiteral("G"), QStringLiteral("dead"))));
        // Tied to its operation by the shared id op2, so recovery has to bring both rows for the
        // upload to keep its local file.
        runTask(context.insert(QStringLiteral("offline_media_uploads"), Json{{"id", "op2"},
                                                                             {"viewer_id", "viewer"},
                                                                             {"organization_id", "o"},
                                                                             {"local_path", "/media/a.m4a"},
                                                                             {"storage_path", "s/a.m4a"},
                                                                             {"media_type", "audio"},
                                                                             {"created_at", "c"},
                                                                             {"updated_at", "u"}}));
        // The old service goes and closes its file. The account stays signed in, so a later db()
        // opens the same file without another signIn.
        service = makeService();
    }

    // Breaks one schema entry written after the outbox (its delete trigger), as a torn write of the
    // schema page would: the file no longer opens, but the outbox is still there to read.
    void breakSchema(const QString &scope) {
        QFile file(pathOf(scope));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // SQLite keeps the text of each CREATE statement in its schema table, so the trigger can
        // be found as plain bytes.
        const qsizetype at = bytes.indexOf("AFTER DELETE ON offline_outbox");
        ASSERT_GE(at, 0);
        // Twelve bytes replace twelve, so every offset in the file stays right and the statement's
        // text alone becomes unreadable to the parser.
        bytes.replace(at, 12, "AFTER DXLXTX");
        // Reading moved the position to the end; without going back, the write would append a
        // second copy.
        file.seek(0);
        file.write(bytes);
    }

    SqlRows outboxOf(const QString &scope) {
        // The rowid order is the order of insertion, which lets the tests address the rows by
        // index.
        return inspect(pathOf(scope))
            ->query(QStringLiteral("SELECT id, status, payload_json FROM offline_outbox ORDER BY rowid"));
    }
};

TEST_F(DamagedFileTest, TheQueuedOperationsOfADamagedFileSurviveIntoTheNewFileOfItsAccount) {
    writeQueue(QStringLiteral("alice"));
    breakSchema(QStringLiteral("alice"));
    // Taken before the opening, which moves the file away.
    const QByteArray damagedBytes = [&] {
        QFile file(pathOf(QStringLiteral("alice")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const QString movedTo = movedAsideOnOpen();
    // Kept as it was, and told once the listener is there.
    QFile kept(movedTo);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damagedBytes);
    std::vector<LocalDatabaseNotice> heard;
    // The damage was found before anyone listened, so the service held the notice and hands it
    // over within this call; no events are run before the check.
    service->setNoticeListener([&heard](const LocalDatabaseNotice &notice) { heard.push_back(notice); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, LocalDatabaseNotice::Kind::damagedFile);
    EXPECT_EQ(heard[0].scope, QStringLiteral("alice"));
    // The path is where the account's new file belongs, while damagedCopy is where the old one
    // went.
    EXPECT_EQ(heard[0].path, pathOf(QStringLiteral("alice")));
    EXPECT_EQ(heard[0].damagedCopy, movedTo);

    // Another account is signed in by the time the user answers: the operations still go to
    // Alice's new file.
    signIn(QStringLiteral("bob"));
    // The count covers outbox operations: op1, op2 and op3 make 3, and the media row is not added
    // to it.
    EXPECT_EQ(runTask(service->recoverQueuedOperations(heard[0])), 3);
    const SqlRows recovered = outboxOf(QStringLiteral("alice"));
    ASSERT_EQ(recovered.size(), 3u);
    EXPECT_EQ(recovered[0]["id"], "op1");
    EXPECT_EQ(Json::parse(recovered[0]["payload_json"].get<std::string>())["message"], "erste Meldung");
    EXPECT_EQ(recovered[0]["status"], "pending");
    EXPECT_EQ(recovered[1]["status"], "pending"); // its send was never acknowledged
    EXPECT_EQ(recovered[2]["status"], "dead");
    EXPECT_EQ(inspect(pathOf(QStringLiteral("alice")))
                  ->queryValue(QStringLiteral("SELECT local_path FROM offline_media_uploads WHERE id = 'op2'")),
              "/media/a.m4a");
    // Bob is signed in but his database was not opened, so a file here would mean that recovery
    // wrote to the current account.
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral("bob"))));

    // A second recovery finds everything there already.
    EXPECT_EQ(runTask(service->recoverQueuedOperations(heard[0])), 0);
    EXPECT_EQ(outboxOf(QStringLiteral("alice")).size(), 3u);
}

TEST_F(DamagedFileTest, RecoveryReadsTheRowsOnEitherSideOfADamagedPage) {
    signIn(QStringLiteral("carol"));
    {
        const DbContext context = db();
        // With 900 bytes of filler, 120 rows need at least 27 pages of 4096 bytes, so losing one
        // page costs a few rows and leaves many on both sides.
        const std::string filler(900, 'x');
        for (int n = 0; n < 120; ++n) {
            runTask(context.insert(QStringLiteral("offline_outbox"),
                                   outboxRow(QStringLiteral("op%1").arg(n, 3, 10, QLatin1Char('0')),
                                             QStringLiteral("createGameLog"),
                                             Json{{"note", "marker-" + std::to_string(n) + "-" + filler}})));
        }
    }
    // Closing first puts all rows into the main file, which is all that the plain copy below takes
    // along.
    service = makeService();
    const QString copy = pathOf(QStringLiteral("carol")) + QStringLiteral(".copy");
    ASSERT_TRUE(QFile::copy(pathOf(QStringLiteral("carol")), copy));
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("marker-60-");
        ASSERT_GE(at, 0);
        constexpr qsizetype page = 4096;
        // Integer division rounds down to the start of the page: an offset of 10000 gives 2 * 4096
        // = 8192. The whole page is then overwritten, its header included.
        file.seek(at / page * page);
        file.write(QByteArray(page, '\xff'));
    }
    signIn(QStringLiteral("dave"));
    // Built by hand with just the target account and the source, as no opening has failed here.
    LocalDatabaseNotice notice;
    notice.scope = QStringLiteral("dave");
    notice.damagedCopy = copy;
    const qint64 recovered = runTask(service->recoverQueuedOperations(notice));
    const SqlRows rows = outboxOf(QStringLiteral("dave"));
    EXPECT_EQ(static_cast<qint64>(rows.size()), recovered);
    // How many rows share the lost page depends on the layout, so the test sets bounds: at least
    // one row is gone, and fewer than 20.
    EXPECT_GT(recovered, 100);
    EXPECT_LT(recovered, 120);
    ASSERT_FALSE(rows.empty());
    // The first and last ids show that reading went on past the damaged page instead of stopping
    // at it.
    EXPECT_EQ(rows.front()["id"], "op000");
    EXPECT_EQ(rows.back()["id"], "op119");
}

TEST_F(DamagedFileTest, ANewerVersionsFileIsReportedOnceHoweverOftenItIsRefused) {
    signIn(QStringLiteral("erin"));
    // One above kSchemaVersion is the smallest number that counts as newer.
    inspect(pathOf(QStringLiteral("erin")))
        ->execute(QStringLiteral("PRAGMA user_version = %1").arg(local_db_schema::kSchemaVersion + 1));
    std::vector<LocalDatabaseNotice> heard;
    service->setNoticeListener([&heard](const LocalDatabaseNotice &notice) { heard.push_back(notice); });
    // Every attempt is refused with an exception, but just the first raises a notice, so a caller
    // that retries does not repeat the message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_THROW(db(), LocalDatabaseException);
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, LocalDatabaseNotice::Kind::newerSchema);
    EXPECT_EQ(heard[0].scope, QStringLiteral("erin"));
    EXPECT_EQ(heard[0].path, pathOf(QStringLiteral("erin")));
    // A newer file was not damaged and has no copy to read from, so asking for recovery is an
    // error rather than a count of 0.
    EXPECT_THROW(runTask(service->recoverQueuedOperations(heard[0])), StateError);
}

TEST_F(DamagedFileTest, LinesLoggedOnTheDatabaseThreadReachTheDebugLogOnTheQtThread) {
    FakeClock clock;
    LogManager debugLog(*prefs, &clock);
    runTask(debugLog.initialize());
    QStringList offThread;
    // Puts the previous sink back even when an assertion leaves the test early. It is declared
    // after offThread and debugLog, so it is destroyed before them and no line reaches a dead
    // local.
    struct Sink {
        AppLogSink previous;
        ~Sink() { setAppLogSink(std::move(previous)); }
    } sink{setAppLogSink([&](const QString &line) {
        // Lines are gathered here instead of checked on the spot, so a failure can list each one
        // that arrived on the wrong thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            offThread << line;
        }
        debugLog.addLog(line);
    })};

    signIn(QStringLiteral("frank"));
    {
        // Opening for writing alone empties the file. A page of x has no SQLite header, so the
        // file is not recognised as a database.
        QFile file(pathOf(QStringLiteral("frank")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    EXPECT_THROW(db(), LocalDatabaseException);

    EXPECT_TRUE(offThread.isEmpty()) << offThread.join(QLatin1Char('\n')).toStdString();
    const QStringList stored = prefs->getStringList(LogManager::logsPreferenceKey).value_or(QStringList{});
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const QString &line) {
        return line.contains(QStringLiteral("Damaged database"));
    })) << stored.join(QLatin1Char('\n')).toStdString();
}

// What the running application shows: the damaged file's notice with the offer, whose acceptance
// brings the queued operations back; a notice that comes before the window waits for it.
TEST_F(DamagedFileTest, TheNoticeOffersRecoveryOverTheWindowAndReportsWhatCameBack) {
    writeQueue(QStringLiteral("gina"));
    breakSchema(QStringLiteral("gina"));
    EXPECT_THROW(db(), LocalDatabaseException);

    // Created after the failed opening, so what it shows is the notice the service had kept.
    LocalDatabaseNotices notices(*service);
    QWidget window;
    const AppLocalizationsDe german;
    // Installed before the dialog is built, because the texts checked below are the German ones.
    AppLocalizations::install(&window, &german);
    window.resize(800, 600);
    window.show();
    // Showing the window is not enough: the dialog waits for showOver.
    EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("localDatabaseDamagedDialog")), nullptr);
    notices.showOver(&window);
    QWidget *dialog = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        dialog = window.findChild<QWidget *>(QStringLiteral("localDatabaseDamagedDialog"));
        return dialog != nullptr;
    }));
    auto *accept = dialog->findChild<QPushButton *>(QStringLiteral("app_confirm_accept"));
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), QStringLiteral("Änderungen übernehmen"));
    accept->click();

    // Recovery goes on after the click, and the snack bar comes with its result, so the file is
    // read once that is visible.
    ASSERT_TRUE(pollUntil([&] { return widgets::CustomSnackBar::current(&window) != nullptr; }));
    EXPECT_EQ(widgets::CustomSnackBar::current(&window)->text(),
              QStringLiteral("Übernommene nicht gesendete Änderungen: 3"));
    EXPECT_EQ(outboxOf(QStringLiteral("gina")).size(), 3u);
}

} // namespace
} // namespace quorvel::test
