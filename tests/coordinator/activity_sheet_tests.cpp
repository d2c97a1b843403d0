// The offline activity sheet over a real outbox: its states, its size on a desktop window, and
// retry. With QUORVEL_RENDER_DIR set it writes what it shows as PNG files there.
#include "screens/activity/offline_queue_details_sheet.h"
#include "services/outbox/offline_queue_service.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "widgets/connectivity_banner.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

class FakeEnvironment final : public OfflineActivityEnvironment {
public:
    FakeEnvironment(OfflineQueueService &queue, LocalDatabaseService &localDb) : _queue(queue), _localDb(localDb) {}
    Connection connection() const override { return state; }
    std::function<void()> listen(std::function<void()> listener) override {
        listeners.push_back(listener);
        return [] {};
    }
    OfflineQueueService &queue() override { return _queue; }
    LocalDatabaseService &localDatabase() override { return _localDb; }
    QCoro::Task<void> processNow() override {
        ++drains;
        co_return;
    }

    Connection state{false, true, false};
    std::vector<std::function<void()>> listeners;
    int drains = 0;

private:
    OfflineQueueService &_queue;
    LocalDatabaseService &_localDb;
};

class ActivitySheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer"));
        LocalDatabaseService::Options options;
        options.preferences = prefs.get();
        options.folder = dir.path();
        options.clock = &clock;
        localDb = std::make_unique<LocalDatabaseService>(options);
        OfflineQueueService::Dependencies deps;
        deps.localDb = localDb.get();
        deps.preferences = prefs.get();
        deps.clock = &clock;
        deps.currentViewerId = [] { return std::optional<QString>(QStringLiteral("viewer")); };
        queue = std::make_unique<OfflineQueueService>(std::move(deps));
        environment = std::make_unique<FakeEnvironment>(*queue, *localDb);
    }

    QString idOf(int index) {
        return QString::fromStdString(runTask(queue->getPending())[index]["id"].get<std::string>());
    }

    void fillQueue() {
        runTask(queue->add(QStringLiteral("createGameLog"),
                           Json{{"organizationId", "club"},
                                {"gameId", "g1"},
                                {"eventType", "game_event"},
                                {"message", "Pyrotechnik im Gästeblock gezündet, Ordner informiert"},
                                {"gameTimeSeconds", 1934}}));
        runTask(queue->add(QStringLiteral("deleteGameLogAudio"),
                           Json{{"organizationId", "club"}, {"gameId", "g1"}, {"audioId", "a1"}}));
        runTask(queue->add(QStringLiteral("updateUnit"), Json{{"organizationId", "club"},
                                                              {"unitId", "u1"},
                                                              {"name", "Ordnungsdienst"},
                                                              {"abbreviation", "OD"},
                                                              {"affectedCount", 3}}));
        runTask(queue->markFailure(idOf(2), QStringLiteral("timeout"), false));
        runTask(queue->add(QStringLiteral("createGame"), Json{{"organizationId", "club"},
                                                              {"gameId", "g2"},
                                                              {"homeTeam", "FC Nord"},
                                                              {"guestTeam", "SV Süd"},
                                                              {"gameDate", "2026-03-14T00:00:00.000Z"}}));
        runTask(queue->markFailure(idOf(3), QStringLiteral("42501: permission denied for table games"), true));
    }

    // The sheet open over a window of the given size, after its first refresh.
    std::unique_ptr<QWidget> open(QSize size, const char *language, OfflineQueueSheetOverlay **overlay) {
        auto window = std::make_unique<QWidget>();
        window->resize(size);
        AppLocalizations::install(window.get(), &lookupAppLocalizations(AppLocale::fromTag(QLatin1String(language))));
        *overlay = new OfflineQueueSheetOverlay(window.get(), *environment, AppLocalizations::of(window.get()));
        window->show();
        (*overlay)->open();
        if (QVariantAnimation *animation = (*overlay)->animation()) {
            animation->setCurrentTime(animation->duration());
        }
        EXPECT_TRUE(pollUntil([&] { return !(*overlay)->sheet()->state().isLoading(); }));
        QCoreApplication::processEvents();
        return window;
    }

    static QStringList texts(QWidget *root) {
        QStringList list;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            if (!label->text().isEmpty()) {
                list << label->text();
            }
        }
        return list;
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineQueueService> queue;
    std::unique_ptr<FakeEnvironment> environment;
};

TEST_F(ActivitySheetTest, AnEmptyOutboxShowsTheEmptyStateWithTheSyncedHeadline) {
    OfflineQueueSheetOverlay *overlay = nullptr;
    auto window = open({1280, 720}, "de", &overlay);
    const QStringList shown = texts(overlay->sheet());
    EXPECT_TRUE(shown.contains(QStringLiteral("Keine ausstehenden Offline-Änderungen")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Alles synchronisiert")));
    EXPECT_TRUE(shown.contains(QStringLiteral("0 · 0 B · Online")));
}

TEST_F(ActivitySheetTest, TheSheetTakesThreeQuartersOfTheHeightAndAReadableWidthInBothLanguages) {
    fillQueue();
    const char *render = std::getenv("QUORVEL_RENDER_DIR");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        for (const char *language : {"de", "en"}) {
            OfflineQueueSheetOverlay *overlay = nullptr;
            auto window = open(size, language, &overlay);
            const QRect sheet = overlay->sheet()->geometry();
            EXPECT_EQ(sheet.width(), OfflineQueueSheetOverlay::kMaxWidth);
            EXPECT_EQ(sheet.height(), size.height() * 3 / 4);
            EXPECT_EQ(sheet.bottom(), size.height() - 1);
            const QStringList shown = texts(overlay->sheet());
            const bool german = QLatin1String(language) == QLatin1String("de");
            // Five pending counts the unit change's three affected records; the dead letter is not counted.
            EXPECT_TRUE(shown.filter(QStringLiteral("5 · ")).size() == 1) << shown.join(u'\n').toStdString();
            EXPECT_TRUE(
                shown.contains(german ? QStringLiteral("Synchronisierung läuft") : QStringLiteral("Sync in progress")));
            EXPECT_TRUE(
                shown.contains(german ? QStringLiteral("Keine Berechtigung") : QStringLiteral("Access denied")));
            EXPECT_TRUE(shown.contains(german ? QStringLiteral("1 Versuch") : QStringLiteral("1 attempt")));
            if (render) {
                const QString path = QStringLiteral("%1/activity_%2x%3_%4.png")
                                         .arg(QString::fromLocal8Bit(render))
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(QLatin1String(language));
                EXPECT_TRUE(window->grab().save(path));
            }
        }
    }
}

TEST_F(ActivitySheetTest, AScreenReaderFindsEveryControlNamedInTheSheetsLanguage) {
    fillQueue();
    const QStringList data = {QStringLiteral("Pyrotechnik im Gästeblock gezündet, Ordner informiert"),
                              QStringLiteral("Ordnungsdienst"), QStringLiteral("OD"), QStringLiteral("FC Nord"),
                              QStringLiteral("SV Süd")};
    for (const char *language : {"de", "en"}) {
        OfflineQueueSheetOverlay *overlay = nullptr;
        auto window = open({1280, 720}, language, &overlay);
        const QStringList faults = AccessibilityWalk{QLatin1String(language), data}.faults(window.get());
        EXPECT_TRUE(faults.isEmpty()) << language << "\n" << faults.join(u'\n').toStdString();
        EXPECT_TRUE(overlay->isAncestorOf(window->focusWidget())) << "the open sheet has the focus";
    }
}

TEST_F(ActivitySheetTest, RetryMakesTheOperationDueAndDrainsAndTheOfflineModeShowsRed) {
    fillQueue();
    environment->state = {true, true, false};
    OfflineQueueSheetOverlay *overlay = nullptr;
    auto window = open({1280, 720}, "de", &overlay);
    EXPECT_TRUE(texts(overlay->sheet()).contains(QStringLiteral("Offline gespeichert")));
    EXPECT_TRUE(texts(overlay->sheet()).filter(QStringLiteral("Offline-Modus")).size() == 1);

    const auto retries = overlay->sheet()->findChildren<QPushButton *>(QStringLiteral("offline_queue_retry"));
    ASSERT_EQ(retries.size(), 2); // the retrying unit change and the dead letter
    const QString deadId = QString::fromStdString(runTask(queue->getDeadLetters()).front()["id"].get<std::string>());
    runTask(overlay->sheet()->state().retryOperation(deadId));
    EXPECT_EQ(environment->drains, 1);
    EXPECT_TRUE(runTask(queue->getDeadLetters()).empty());
    EXPECT_TRUE(overlay->sheet()->state().needsAttention().empty());
    EXPECT_FALSE(overlay->sheet()->state().isBusy(deadId));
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
    region->banner()->show();
    QCoreApplication::processEvents();
    QTest::mouseClick(region->banner(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace quorvel::test
