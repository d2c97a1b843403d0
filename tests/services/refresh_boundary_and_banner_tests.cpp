#include "gateway_fixture.h"

#include "services/global_data_refresh.h"
#include "utils/completion.h"
#include "widgets/connectivity_banner.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"

#include <QLabel>
#include <QPushButton>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class NoTransport final : public DataRefreshTransport {
public:
    QCoro::Task<std::unique_ptr<DataRefreshSubscription>> subscribe(std::function<void(DataRefreshArea)>,
                                                                     std::function<void()>, DataRefreshScope) override {
        std::unique_ptr<DataRefreshSubscription> handle = std::make_unique<Handle>();
        co_return handle;
    }
    struct Handle final : DataRefreshSubscription {
        QCoro::Task<void> close() override { co_return; }
    };
};

// A coordinator whose notices the test raises through invalidateCurrent.
class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        coordinator = std::make_unique<DataRefreshCoordinator>(std::make_shared<NoTransport>(), &clock);
        runTask(coordinator->activate(scope));
    }

    DataRefreshBoundary::Options options(bool defer = false) {
        DataRefreshBoundary::Options o;
        o.coordinator = coordinator.get();
        o.scopeKey = scope.key();
        o.areas = {DataRefreshArea::permissions};
        o.deferAutomaticReload = defer;
        o.onRefresh = [this]() -> QCoro::Task<void> {
            ++reloads;
            auto gate = std::make_shared<Completion<void>>();
            gates.push_back(gate);
            co_await Completion<void>::wait(gate);
        };
        return o;
    }
    void notify(DataRefreshAreas areas = {DataRefreshArea::members, DataRefreshArea::permissions}) {
        coordinator->invalidateCurrent(areas, std::nullopt);
    }
    void finishLast(bool ok) {
        auto gate = gates.back();
        ok ? gate->setValue() : gate->setError(std::make_exception_ptr(AppException("offline")));
        drainEvents(std::chrono::milliseconds(5));
    }

    FakeClock clock;
    std::unique_ptr<DataRefreshCoordinator> coordinator;
    const DataRefreshScope scope{QStringLiteral("user-a"), QStringLiteral("org-1")};
    int reloads = 0;
    std::vector<std::shared_ptr<Completion<void>>> gates;
};

} // namespace

TEST_F(BoundaryTest, ThreeNoticesDuringAReloadGiveExactlyOneMoreReload) {
    DataRefreshBoundary boundary(options(), new QLabel("body"));
    notify({DataRefreshArea::seasons}); // not its area
    EXPECT_EQ(reloads, 0);
    notify();
    EXPECT_EQ(reloads, 1);
    notify();
    notify();
    notify();
    EXPECT_EQ(reloads, 1);
    finishLast(true);
    EXPECT_EQ(reloads, 2);
    finishLast(true);
    EXPECT_EQ(reloads, 2);
    EXPECT_FALSE(boundary.bannerVisible());
}

TEST_F(BoundaryTest, QueuedReloadIsDroppedWhenTheReloadFails) {
    DataRefreshBoundary boundary(options(), new QLabel("body"));
    notify();
    notify();
    notify();
    notify();
    finishLast(false);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(boundary.bannerVisible());
    EXPECT_EQ(boundary.bannerLabelText(), "Aktualisierung fehlgeschlagen");
    EXPECT_EQ(boundary.actionButton()->text(), "Neu laden");
}

TEST_F(BoundaryTest, DeferredReloadWaitsForTheButtonAndUsesTheManualCallback) {
    auto o = options(true);
    int manual = 0;
    auto manualGate = std::make_shared<Completion<void>>();
    o.onManualReload = [&manual, manualGate]() -> QCoro::Task<void> {
        ++manual;
        co_await Completion<void>::wait(manualGate);
    };
    DataRefreshBoundary boundary(o, new QLabel("body"));
    notify();
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(boundary.bannerVisible());
    EXPECT_EQ(boundary.bannerLabelText(), "Neue Daten verfügbar");
    boundary.actionButton()->click();
    EXPECT_EQ(manual, 1);
    EXPECT_FALSE(boundary.actionButton()->isEnabled());
    manualGate->setValue();
    drainEvents(std::chrono::milliseconds(5));
    EXPECT_TRUE(boundary.actionButton()->isEnabled());
    EXPECT_FALSE(boundary.bannerVisible());
}

TEST_F(BoundaryTest, FailureAfterMovingToAnotherScopeLeavesNoTrace) {
    DataRefreshBoundary boundary(options(), new QLabel("body"));
    notify();
    boundary.setScopeKey(QStringLiteral("user-b:org-1:*"));
    finishLast(false);
    EXPECT_FALSE(boundary.bannerVisible());
    EXPECT_FALSE(boundary.failed());
}

TEST(ConnectivityBannerTexts, StatusTextsAndColours) {
    using S = ConnectivityBannerStatus;
    EXPECT_EQ(computeConnectivityBannerStatus(true, true, false, 3), S::noInternet);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, true, 0), S::hidden);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, true, 2), S::poorPending);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, false, 1), S::syncing);
    EXPECT_EQ(connectivityBannerText(S::noInternet, 3, false), "Keine Internetverbindung\n3 Änderungen in Warteschlange");
    EXPECT_EQ(connectivityBannerText(S::noInternet, 0, true), "No Internet Connection\nSynchronization not possible");
    EXPECT_EQ(connectivityBannerText(S::syncing, 1, true), "Synchronizing (1 change pending)");
    EXPECT_EQ(connectivityBannerText(S::syncing, 1, false), "Synchronisation läuft (1 Änderung ausstehend)");
    EXPECT_EQ(connectivityBannerText(S::poorPending, 4, false), "Schlechte Internetverbindung, Synchronisierung steht an");
    EXPECT_EQ(connectivityBannerText(S::poorUpToDate, 0, true), "Poor internet connection - data synchronized");
    EXPECT_EQ(connectivityBannerColor(S::noInternet), QColor("#D32F2F"));
    EXPECT_EQ(connectivityBannerColor(S::poorUpToDate), QColor("#43A047"));
    EXPECT_EQ(connectivityBannerColor(S::poorPending), QColor("#F57C00"));
    EXPECT_EQ(connectivityBannerColor(S::syncing), QColor("#1E88E5"));
    EXPECT_EQ(connectivityBannerTextColor(QColor("#D32F2F")), QColor(Qt::white));
    EXPECT_NEAR(connectivityBannerTextColor(QColor("#FFFFFF")).alphaF(), 0.87, 0.01);
}

TEST(ConnectivityStatusBar, PendingCountPolledOnlyWhileResumedAndShownOnce) {
    FakeClock clock;
    auto outbox = std::make_shared<RecordingOutbox>();
    outbox->pending = 1;
    auto *inner = new GlobalStatusBannerRegion(new QLabel("body"));
    auto *outer = new GlobalStatusBannerRegion(inner);
    GlobalConnectivityStatusBar bar(nullptr, outbox, outer, &clock);
    drainEvents(std::chrono::milliseconds(5));
    bar.resize(400, 600);
    bar.show();
    drainEvents(std::chrono::milliseconds(5));
    EXPECT_EQ(bar.pendingCount(), 1);
    EXPECT_EQ(bar.status(), ConnectivityBannerStatus::syncing);
    EXPECT_TRUE(outer->banner()->isVisible());
    EXPECT_FALSE(inner->banner()->isVisible());
    EXPECT_EQ(outer->banner()->text(), widgets::KitEnvironment::isEnglish() ? "Synchronizing (1 change pending)"
                                                                   : "Synchronisation läuft (1 Änderung ausstehend)");
    const int reads = outbox->countReads;
    bar.didChangeAppLifecycleState(AppLifecycleState::paused);
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(outbox->countReads, reads);
    outbox->pending = 0;
    bar.didChangeAppLifecycleState(AppLifecycleState::resumed);
    drainEvents(std::chrono::milliseconds(5));
    EXPECT_EQ(outbox->countReads, reads + 1);
    EXPECT_EQ(bar.status(), ConnectivityBannerStatus::hidden);
    outbox->failCount = true;
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(bar.pendingCount(), 0); // a failed read keeps the last count
}
