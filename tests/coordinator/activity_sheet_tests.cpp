// The offline activity sheet over a real outbox: its states, its size on a desktop window, and
// retry. With QUORVEL_RENDER_DIR set it writes what it shows as PNG files there.
#include "viewer_outbox_fixture.h"

#include "screens/activity/offline_queue_details_sheet.h"
#include "screens/activity/pull_to_refresh_area.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/typed_payloads.h"
#include "theme/app_theme.h"
#include "widgets/connectivity_banner.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// It answers the sheet from public fields that a test may set at any time, over the fixture's real
// outbox and database. Both are held by reference, so the fixture's objects must outlive it.
class FakeEnvironment final : public OfflineActivityEnvironment {
public:
    FakeEnvironment(OfflineQueueService &queue, LocalDatabaseService &localDb) : _queue(queue), _localDb(localDb) {}
    Connection connection() const override { return state; }
    // The returned function removes nothing, so a listener stays in the vector after its
    // subscriber is gone. Call a stored one only while that subscriber still lives.
    std::function<void()> listen(std::function<void()> listener) override {
        listeners.push_back(listener);
        return [] {};
    }
    OfflineQueueService &queue() override { return _queue; }
    LocalDatabaseService &localDatabase() override { return _localDb; }
    const OutboxMediaFolders &mediaFolders() const override { return folders; }
    // Counting instead of sending leaves the outbox as it was, so what a test finds there after a
    // retry is the work of the retry alone.
    QCoro::Task<void> processNow() override {
        ++drains;
        co_return;
    }

    // With these values the sheet reads as online. The retry test turns the first flag on and gets
    // the offline mode.
    Connection state{false, true, false};
    OutboxMediaFolders folders;
    std::vector<std::function<void()>> listeners;
    int drains = 0;

private:
    OfflineQueueService &_queue;
    LocalDatabaseService &_localDb;
};

class ActivitySheetTest : public ViewerOutboxFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up ends this one here, before the queue and the database
        // are dereferenced below.
        ASSERT_NO_FATAL_FAILURE(ViewerOutboxFixture::SetUp());
        // The sheet's looks come from the application's sheet, as the running program installs it.
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        environment = std::make_unique<FakeEnvironment>(*queue, *localDb);
    }

    // The index is a position among the pending operations in the order getPending gives them, and
    // it must be in range. Dead letters are not in that list, so a permanent failure shifts the
    // positions behind it.
    QString idOf(int index) {
        return QString::fromStdString(runTask(queue->getPending())[index]["id"].get<std::string>());
    }

    // Leaves four operations: a game log and an audio deletion not yet tried, a unit change that
    // failed once and stays pending, and a rejected game among the dead letters. The tests below
    // rely on these numbers and on the texts used here.
    void fillQueue() {
        GameLog entry;
        entry.id = QStringLiteral("l1");
        entry.gameId = QStringLiteral("g1");
        entry.eventType = QStringLiteral("game_event");
        entry.message = QStringLiteral("Pyrotechnik im Gästeblock gezündet, Ordner informiert");
        entry.occurredAt = clock.now();
        entry.createdAt = clock.now();
        entry.gameTimeSeconds = 1934;
        runTask(queue->add(outbox::payloads::CreateGameLog::of(entry, QStringLiteral("club"))));
        runTask(queue->add(typedPayload(QStringLiteral("deleteGameLogAudio"),
                                        Json{{"organizationId", "club"}, {"gameId", "g1"}, {"audioId", "a1"}})));
        // A change of several records, as an older version stored it with their count.
        runTask(storeForeignOperation(*localDb, runTask(localDb->database()), QStringLiteral("updateUnit"),
                                      Json{{"organizationId", "club"},
                                           {"unitId", "u1"},
                                           {"name", "Ordnungsdienst"},
                                           {"abbreviation", "OD"},
                                           {"affectedCount", 3}},
                                      QStringLiteral("viewer"), outbox::timeText(clock.now())));
        // Index 2 is the unit change, the third operation added. The last argument false keeps it
        // pending with one attempt counted, so the game added next stands at index 3.
        runTask(queue->markFailure(idOf(2), QStringLiteral("timeout"), false));
        runTask(queue->add(typedPayload(QStringLiteral("createGame"), Json{{"organizationId", "club"},
                                                                           {"gameId", "g2"},
                                                                           {"homeTeam", "FC Nord"},
                                                                           {"guestTeam", "SV Süd"},
                                                                           {"gameDate", "2026-03-14T00:00:00.000Z"}})));
        // The last argument true moves the game to the dead letters. From its message the sheet
        // derives the "Keine Berechtigung" or "Access denied" that the size test looks for.
        runTask(queue->markFailure(idOf(3), QStringLiteral("42501: permission denied for table games"), true));
    }

    // The sheet open over a window of the given size, after its first refresh.
    std::unique_ptr<QWidget> open(QSize size, const char *language, OfflineQueueSheetOverlay **overlay) {
        // The overlay is made on this window and handed out as a plain pointer, so a caller keeps
        // the returned window for as long as it uses the overlay.
        auto window = std::make_unique<QWidget>();
        window->resize(size);
        // The texts must be installed before the overlay is built, because its constructor is
        // given what AppLocalizations::of finds on this window.
        AppLocalizations::install(window.get(), &lookupAppLocalizations(AppLocale::fromTag(QLatin1String(language))));
        *overlay = new OfflineQueueSheetOverlay(window.get(), *environment, AppLocalizations::of(window.get()));
        window->show();
        (*overlay)->open();
        // Puts the opening animation at its end, so that geometry is read at the final place and
        // not part of the way there. There may be no animation, hence the check.
        if (QVariantAnimation *animation = (*overlay)->animation()) {
            animation->setCurrentTime(animation->duration());
        }
        // The first refresh runs asynchronously, so the labels are not complete before it ends.
        // This is an EXPECT because a GoogleTest ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(pollUntil([&] { return !(*overlay)->sheet()->state().isLoading(); }));
        // Lets the events posted by the refresh be delivered before a test reads labels or sizes.
        QCoreApplication::processEvents();
        return window;
    }

    // Searches children at any depth and does not look at visibility, so a text in the list proves
    // that the label exists, not that it is on screen. On the result, contains matches a whole
    // label and filter a part of one.
    static QStringList texts(QWidget *root) {
        QStringList list;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            if (!label->text().isEmpty()) {
                list << label->text();
            }
        }
        return list;
    }

    // Open sheets refer to it. The tests keep their windows in local variables, which are gone
    // before the fixture's members are.
    std::unique_ptr<FakeEnvironment> environment;
};

TEST_F(ActivitySheetTest, AnEmptyOutboxShowsTheEmptyStateWithTheSyncedHeadline) {
    OfflineQueueSheetOverlay *overlay = nullptr;
    auto window = open({1280, 720}, "de", &overlay);
    const QStringList shown = texts(overlay->sheet());
    EXPECT_TRUE(shown.contains(QStringLiteral("Keine ausstehenden Offline-Änderungen")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Alles synchronisiert")));
    // The summary is a single label and is matched whole: no changes, no bytes, and the connection
    // from the environment's default state.
    EXPECT_TRUE(shown.contains(QStringLiteral("0 · 0 B · Online")));
}

TEST_F(ActivitySheetTest, PullingTheListDownRefreshesItWithTheIndicatorShownUntilItIsDone) {
    fillQueue();
    OfflineQueueSheetOverlay *overlay = nullptr;
    auto window = open({1280, 720}, "de", &overlay);
    PullToRefreshArea *list = overlay->sheet()->list();
    ASSERT_TRUE(list->isVisible());
    // Counts anew on each call, because a refresh may replace the card widgets.
    const auto cards = [&] {
        return overlay->sheet()->findChildren<QWidget *>(QStringLiteral("offline_queue_card")).size();
    };
    // One card for each operation of fillQueue, the dead letter included, although the headline's
    // count leaves that one out.
    ASSERT_EQ(cards(), 4);
    EXPECT_FALSE(list->indicator()->isVisible());
    // A fifth operation enters the outbox behind the open sheet, so the pull has something new to
    // bring in.
    runTask(queue->add(
        typedPayload(QStringLiteral("createCompetition"), Json{{"organizationId", "club"}, {"name", "Cup"}})));

    // A wheel turned down the list at its top pulls it; a small turn is not yet a pull.
    const auto wheelUp = [&](int degrees) {
        // Qt gives wheel angles in eighths of a degree: 5 degrees become 40, and 30 become 240,
        // two notches of a common mouse wheel. A positive value scrolls up, which at the top of
        // the list leaves only the pull.
        QWheelEvent wheel(QPointF(20, 20), list->scrollArea()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, degrees * 8), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the refreshing state can be checked right after
        // the turn.
        QCoreApplication::sendEvent(list->scrollArea()->viewport(), &wheel);
    };
    wheelUp(5);
    EXPECT_FALSE(list->refreshing());
    // Together with the small turn this makes 280 eighths. The test holds whether the area adds
    // turns up or judges each by itself.
    wheelUp(30);
    EXPECT_TRUE(list->refreshing());
    EXPECT_TRUE(list->indicator()->isVisible());
    // The refresh ends asynchronously. The indicator and the fifth card are checked only once it
    // is over.
    ASSERT_TRUE(pollUntil([&] { return !list->refreshing(); }));
    EXPECT_FALSE(list->indicator()->isVisible());
    EXPECT_EQ(cards(), 5);

    // So does a drag down from the top.
    QTest::mousePress(list->scrollArea()->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    // Four pixels beyond the pull distance, measured from the press at y 10. The refresh is
    // expected at this move already, before the button is released.
    QTest::mouseMove(list->scrollArea()->viewport(), QPoint(40, 10 + PullToRefreshArea::kPullDistance + 4));
    EXPECT_TRUE(list->refreshing());
    QTest::mouseRelease(list->scrollArea()->viewport(), Qt::LeftButton, {}, QPoint(40, 90));
    // Waits so that no refresh is still running when the window is destroyed at the end of the
    // test.
    ASSERT_TRUE(pollUntil([&] { return !list->refreshing(); }));
}

TEST(ActivitySheetIcons, EachKindOfChangeAndTheSheetItselfHaveTheirOwnPicture) {
    const QStringList names = {
        "mic",    "photo_camera_back", "description", "radio",    "sports_soccer", "admin_panel_settings",
        "person", "emoji_events",      "settings",    "sync_alt", "cloud_done"};
    QList<QImage> pictures;
    // Compares each picture with all earlier ones, 55 pairs for the eleven names. As an unknown
    // name falls back to sync_alt, a name missing from the mapping would show up here as a twin of
    // that picture.
    for (const QString &name : names) {
        const QImage picture =
            widgets::iconPixmap(offline_activity::activityIconName(name), Qt::black, 24, 1.0).toImage();
        // Both lists grow in step, so names[i] is the name belonging to pictures[i] in the failure
        // message.
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            EXPECT_NE(picture, pictures[i]) << name.toStdString() << " looks like " << names[i].toStdString();
        }
        pictures << picture;
    }
    EXPECT_EQ(offline_activity::activityIconName(QStringLiteral("unknown")), QStringLiteral("sync_alt"));
}

TEST_F(ActivitySheetTest, TheSheetTakesThreeQuartersOfTheHeightAndAReadableWidthInBothLanguages) {
    fillQueue();
    // Null when the variable is unset; then the checks run and no picture is written.
    const char *render = std::getenv("QUORVEL_RENDER_DIR");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        for (const char *language : {"de", "en"}) {
            OfflineQueueSheetOverlay *overlay = nullptr;
            auto window = open(size, language, &overlay);
            const QRect sheet = overlay->sheet()->geometry();
            EXPECT_EQ(sheet.width(), OfflineQueueSheetOverlay::kMaxWidth);
            // The product comes before the division: 720 * 3 / 4 is 540 and 1080 * 3 / 4 is 810.
            // Written as 3 / 4 first, integer division would give 0.
            EXPECT_EQ(sheet.height(), size.height() * 3 / 4);
            // QRect::bottom() is top plus height minus one, so a sheet flush with the lower edge
            // of a 720 pixel window ends at 719.
            EXPECT_EQ(sheet.bottom(), size.height() - 1);
            const QStringList shown = texts(overlay->sheet());
            const bool german = QLatin1String(language) == QLatin1String("de");
            // Five pending counts the unit change's three affected records; the dead letter is not counted.
            EXPECT_TRUE(shown.filter(QStringLiteral("5 · ")).size() == 1) << shown.join(u'\n').toStdString();
            EXPECT_TRUE(
                shown.contains(german ? QStringLiteral("Synchronisierung läuft") : QStringLiteral("Sync in progress")));
            EXPECT_TRUE(
                shown.contains(german ? QStringLiteral("Keine Berechtigung") : QStringLiteral("Access denied")));
            // The single failure of the unit change, which also checks the singular form of the
            // word.
            EXPECT_TRUE(shown.contains(german ? QStringLiteral("1 Versuch") : QStringLiteral("1 attempt")));
            if (render) {
                const QString path = QStringLiteral("%1/activity_%2x%3_%4.png")
                                         .arg(QString::fromLocal8Bit(render))
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(QLatin1String(language));
                // The folder must exist already: save does not create it, and its false result
                // fails the test.
                EXPECT_TRUE(window->grab().save(path));
            }
        }
    }
}

TEST_F(ActivitySheetTest, AScreenReaderFindsEveryControlNamedInTheSheetsLanguage) {
    // As the theme does in the application: icon buttons take their tooltips as names.
    widgets::installKeyboardAccess(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    fillQueue();
    // Contents of the records from fillQueue, which stay German when the sheet is English. The
    // walk gets them apart from the language.
    const QStringList data = {QStringLiteral("Pyrotechnik im Gästeblock gezündet, Ordner informiert"),
                              QStringLiteral("Ordnungsdienst"), QStringLiteral("OD"), QStringLiteral("FC Nord"),
                              QStringLiteral("SV Süd")};
    for (const char *language : {"de", "en"}) {
        OfflineQueueSheetOverlay *overlay = nullptr;
        auto window = open({1280, 720}, language, &overlay);
        const QStringList faults = AccessibilityWalk{QLatin1String(language), data}.faults(window.get());
        EXPECT_TRUE(faults.isEmpty()) << language << "\n" << faults.join(u'\n').toStdString();
        // The window's own focusWidget is asked, not the application's, so the check does not
        // depend on the window being the active one.
        EXPECT_TRUE(overlay->isAncestorOf(window->focusWidget())) << "the open sheet has the focus";
    }
}

TEST_F(ActivitySheetTest, RetryMakesTheOperationDueAndDrainsAndTheOfflineModeShowsRed) {
    fillQueue();
    // Set before opening, so the first refresh already sees it. The same queue that reads
    // "Synchronisierung läuft" in the default state now reads "Offline gespeichert".
    environment->state = {true, true, false};
    OfflineQueueSheetOverlay *overlay = nullptr;
    auto window = open({1280, 720}, "de", &overlay);
    EXPECT_TRUE(texts(overlay->sheet()).contains(QStringLiteral("Offline gespeichert")));
    EXPECT_TRUE(texts(overlay->sheet()).filter(QStringLiteral("Offline-Modus")).size() == 1);

    const auto retries = overlay->sheet()->findChildren<QPushButton *>(QStringLiteral("offline_queue_retry"));
    ASSERT_EQ(retries.size(), 2); // the retrying unit change and the dead letter
    // Taken from the dead letters, since idOf sees only the pending operations.
    const QString deadId = QString::fromStdString(runTask(queue->getDeadLetters()).front()["id"].get<std::string>());
    // Called on the state and not through the button, so that runTask can wait for the whole retry
    // before the checks.
    runTask(overlay->sheet()->state().retryOperation(deadId));
    EXPECT_EQ(environment->drains, 1);
    EXPECT_TRUE(runTask(queue->getDeadLetters()).empty());
    // The unit change has failed once too, but it is still pending; the empty list shows that such
    // an operation does not count as needing attention.
    EXPECT_TRUE(overlay->sheet()->state().needsAttention().empty());
    // The mark that blocks a second action on the same operation must be released once the retry
    // is over.
    EXPECT_FALSE(overlay->sheet()->state().isBusy(deadId));
}

// A rejected local game draft names its files in its payloads; only those inside the media
// folders are the application's to delete.
TEST_F(ActivitySheetTest, DiscardingARejectedDraftDeletesOnlyItsFilesInTheMediaFolders) {
    const QString root = dir.filePath(QStringLiteral("offline_images"));
    ASSERT_TRUE(QDir().mkpath(root));
    // The folders are replaced before the sheet's state is built, so the discard below works with
    // this single root.
    environment->folders = OutboxMediaFolders({root});
    // The files are really written, as a check that a file is gone would prove nothing about one
    // that never existed. QFile closes the file when it leaves the scope.
    auto write = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        return path;
    };
    const QString inside = write(root + QStringLiteral("/photo.jpg"));
    const QString outside = write(dir.filePath(QStringLiteral("notes.txt")));
    // The payload below names this file as root/../escape.txt. That path begins with the media
    // folder's text but resolves to a file beside the folder, so comparing prefixes alone would
    // delete it.
    const QString escaped = write(dir.filePath(QStringLiteral("escape.txt")));
    runTask(queue->add(typedPayload(
        QStringLiteral("createGame"),
        Json{{"organizationId", "club"}, {"gameId", "g2"}, {"homeTeam", "FC Nord"}, {"guestTeam", "SV"}})));
    // Index 0 is certain only while the game is the sole pending operation, so it is rejected
    // before the uploads are added.
    runTask(queue->markFailure(idOf(0), QStringLiteral("42501: permission denied for table games"), true));
    // The three uploads belong to the rejected game g2 and stay pending themselves.
    for (const QString &path : {inside, outside, root + QStringLiteral("/../escape.txt")}) {
        runTask(
            queue->add(typedPayload(QStringLiteral("uploadGameFile"),
                                    Json{{"organizationId", "club"}, {"gameId", "g2"}, {"path", path.toStdString()}})));
    }

    OfflineQueueDetailsSheetState state(*environment, lookupAppLocalizations(AppLocale::fromTag(QLatin1String("de"))));
    runTask(state.refresh());
    // Only the rejected game is listed, not its uploads. The assertion also guards the call of
    // front below.
    ASSERT_EQ(state.needsAttention().size(), 1u);
    // A copy, because discarding removes the operation this entry describes.
    const OfflineQueueEntry draft = state.needsAttention().front();
    ASSERT_TRUE(draft.localGameDraftDiscardable);
    // An empty result means that the discard reported no error.
    EXPECT_FALSE(runTask(state.discardOperation(draft)).has_value());

    // The uploads were pending and the game was a dead letter; both lists end up empty because the
    // draft is discarded as a whole.
    EXPECT_TRUE(runTask(queue->getPending()).empty());
    EXPECT_TRUE(runTask(queue->getDeadLetters()).empty());
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(escaped));
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(ConnectivityBannerTap, ATapOnTheBannerOpensWhatItsStatusBarWasGiven) {
    auto *region = new GlobalStatusBannerRegion(new QWidget);
    GlobalConnectivityStatusBar bar(nullptr, nullptr, region);
    int opened = 0;
    bar.setDetailsOpener([&opened](QWidget *) { ++opened; });
    bar.resize(800, 600);
    bar.show();
    // Shown by hand, since the test puts no connection status on the bar that would bring the
    // banner up.
    region->banner()->show();
    // Lets the layout settle first, because mouseClick without a position aims at the middle of
    // the widget.
    QCoreApplication::processEvents();
    QTest::mouseClick(region->banner(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace quorvel::test
