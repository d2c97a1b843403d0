/*
 * Checks two parts of the interface that react to background state: the wrapper that reloads a
 * screen when the refresh coordinator reports changed data, and the coloured strip that tells of
 * connectivity and queued changes. The boundary tests raise notices by hand, hold a reload open on
 * a gate and then end it well or badly, so that the states in between can be looked at. The banner
 * tests drive a status bar with a fake clock, a network the test switches and a recording outbox,
 * and turn the event loop briefly before they read the widgets. Status, text and colour rules are
 * also checked as plain functions, without widgets.
 */
#include "gateway_fixture.h"

#include "services/sync/global_data_refresh.h"
#include "support/silent_refresh.h"
#include "theme/app_colors.h"
#include "utils/completion.h"
#include "widgets/connectivity_banner.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "widgets/modal_overlay.h"
#include "widgets/styled_box.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A coordinator whose notices the test raises through invalidateCurrent.
class BoundaryTest : public ::testing::Test {
protected:
    // The scope is activated before a test builds its boundary, so that invalidateCurrent has a
    // current scope to raise notices for, and the boundary's key matches it.
    void SetUp() override {
        coordinator = std::make_unique<DataRefreshCoordinator>(std::make_shared<SilentRefreshTransport>(), &clock);
        runTask(coordinator->activate(scope));
    }

    // Each reload counts itself and then waits on a gate of its own, so it stays running until
    // finishLast settles that gate. Because the counter goes up before the wait, a test can tell a
    // reload that has started from one that has ended.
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
    // The default pair shares only permissions with the boundary's own areas, so the tests that
    // use it also show that one common area is enough.
    void notify(DataRefreshAreas areas = {DataRefreshArea::members, DataRefreshArea::permissions}) {
        coordinator->invalidateCurrent(areas, std::nullopt);
    }
    // Needs at least one started reload, as back() on an empty vector is undefined. The short
    // drain lets the waiting coroutine resume and the boundary react; that may start the next
    // reload, which pushes a new gate.
    void finishLast(bool ok) {
        auto gate = gates.back();
        ok ? gate->setValue() : gate->setError(std::make_exception_ptr(AppException("offline")));
        drainEvents(std::chrono::milliseconds(5));
    }

    FakeClock clock;
    std::unique_ptr<DataRefreshCoordinator> coordinator;
    const DataRefreshScope scope{QStringLiteral("user-a"), QStringLiteral("org-1")};
    int reloads = 0;
    // One gate for each started reload, the newest last, shared with the coroutine that waits on
    // it.
    std::vector<std::shared_ptr<Completion<void>>> gates;
};

} // namespace

// Notices that arrive during a reload merge into a single queued one. The first matching notice
// starts reload 1, the next three leave the count at 1, the first success starts reload 2 and the
// second success starts nothing, since the queue is empty by then.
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

// The same four notices as above, but the running reload fails. The count stays at 1 instead of
// going to 2: a failure clears the queue and hands the next try to the user through the button.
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

// With deferral on, a notice only raises the banner, and onManualReload runs on the click. The
// button stays disabled while that callback waits on its gate, so further clicks have no effect
// until the reload ends; success then takes the banner away.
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

// The reload starts under one scope and fails after the key has changed. Its outcome belongs to
// the scope left behind, so neither the banner nor the failed flag may carry it into the new one.
TEST_F(BoundaryTest, FailureAfterMovingToAnotherScopeLeavesNoTrace) {
    DataRefreshBoundary boundary(options(), new QLabel("body"));
    notify();
    boundary.setScopeKey(QStringLiteral("user-b:org-1:*"));
    finishLast(false);
    EXPECT_FALSE(boundary.bannerVisible());
    EXPECT_FALSE(boundary.failed());
}

TEST_F(BoundaryTest, TheWrappedScreenFollowsTheActiveScope) {
    // release() empties the fixture's pointer, so notify, which goes through it, cannot be used in
    // the rest of this test.
    std::shared_ptr<DataRefreshCoordinator> shared(coordinator.release());
    GlobalDataRefresh holder;
    holder.setCoordinator(shared);
    GlobalDataRefresh::setInstance(&holder);
    // SetUp has already activated the scope; undoing that gives the state before a sign-in.
    runTask(shared->deactivate());
    const auto reload = [this]() -> QCoro::Task<void> {
        ++reloads;
        co_return;
    };
    // Built before the sign-in: the screen is wrapped all the same, and silent for now.
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(QStringLiteral("org-1"), std::nullopt, {DataRefreshArea::games},
                                                       reload, new QLabel("body"));
    std::unique_ptr<QWidget> owner(wrapped);
    ASSERT_TRUE(qobject_cast<DataRefreshBoundary *>(wrapped));
    runTask(shared->activate(scope));
    shared->invalidateCurrent({DataRefreshArea::games}, std::nullopt);
    EXPECT_EQ(reloads, 1);
    // Another club's scope: no reloads for this screen.
    runTask(shared->activate(DataRefreshScope{QStringLiteral("user-a"), QStringLiteral("org-2")}));
    shared->invalidateCurrent({DataRefreshArea::games}, std::nullopt);
    EXPECT_EQ(reloads, 1);
    // A single game's screen is never wrapped.
    QLabel game;
    // The same pointer has to come back. A Qt parent deletes its children, so a wrapper that
    // adopted this label would try to delete an object on the stack.
    EXPECT_EQ(GlobalDataRefreshBoundary::wrap(QStringLiteral("org-2"), QStringLiteral("g"), {}, reload, &game), &game);
    // The wrapped screen goes while the holder still exists. The instance pointer is cleared last,
    // because holder is a local and the global pointer would dangle after the test.
    owner.reset();
    runTask(shared->deactivate());
    GlobalDataRefresh::setInstance(nullptr);
}

// The rows fix an order of precedence: no network first, then a failed health check, then pending
// changes. No network follows from a first argument of true or a second of false. A poor
// connection alone shows nothing: with 0 pending the result is hidden, with 2 it is poorPending,
// and a failed check turns both into serverUnreachable.
TEST(ConnectivityBannerTexts, StatusTextsAndColours) {
    using S = ConnectivityBannerStatus;
    EXPECT_EQ(computeConnectivityBannerStatus(true, true, false, 3), S::noInternet);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, true, 0), S::hidden);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, true, 2), S::poorPending);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, false, 1), S::syncing);
    // A failed health check shows at once, with or without changes; no network still wins.
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, true, 0, true), S::serverUnreachable);
    EXPECT_EQ(computeConnectivityBannerStatus(false, true, true, 2, true), S::serverUnreachable);
    EXPECT_EQ(computeConnectivityBannerStatus(false, false, false, 0, true), S::noInternet);
    // The second line depends on the count: 0 says that synchronisation is not possible, 2 or 3
    // gives the number in the queue. A count of 1 takes the singular, as the syncing rows show.
    EXPECT_EQ(connectivityBannerText(S::serverUnreachable, 0, false),
              "Server nicht erreichbar\nKeine Synchronisation möglich");
    EXPECT_EQ(connectivityBannerText(S::serverUnreachable, 2, true), "Server cannot be reached\n2 changes in queue");
    EXPECT_EQ(connectivityBannerText(S::noInternet, 3, false),
              "Keine Internetverbindung\n3 Änderungen in Warteschlange");
    EXPECT_EQ(connectivityBannerText(S::noInternet, 0, true), "No Internet Connection\nSynchronization not possible");
    EXPECT_EQ(connectivityBannerText(S::syncing, 1, true), "Synchronizing (1 change pending)");
    EXPECT_EQ(connectivityBannerText(S::syncing, 1, false), "Synchronisation läuft (1 Änderung ausstehend)");
    EXPECT_EQ(connectivityBannerText(S::poorPending, 4, false),
              "Schlechte Internetverbindung, Synchronisierung steht an");
    EXPECT_EQ(connectivityBannerText(S::poorUpToDate, 0, true), "Poor internet connection - data synchronized");
    EXPECT_EQ(connectivityBannerColor(S::noInternet), QColor("#D32F2F"));
    EXPECT_EQ(connectivityBannerColor(S::poorUpToDate), QColor("#16A34A"));
    EXPECT_EQ(connectivityBannerColor(S::poorPending), QColor("#FF7F00"));
    EXPECT_EQ(connectivityBannerColor(S::syncing), QColor("#03A9F4"));
    EXPECT_EQ(connectivityBannerTextColor(QColor("#D32F2F")), QColor(Qt::white));
    // QColor keeps its alpha as an integer, so 0.87 need not come back exactly and is compared
    // with a margin.
    EXPECT_NEAR(connectivityBannerTextColor(QColor("#FFFFFF")).alphaF(), 0.87, 0.01);
    // Every strip's text stands out at least 4.5:1 (87 % black as it is seen on the strip).
    for (S status : {S::noInternet, S::poorUpToDate, S::poorPending, S::syncing, S::serverUnreachable}) {
        const QColor strip = connectivityBannerColor(status);
        const QColor text = connectivityBannerTextColor(strip);
        const double a = text.alphaF();
        // Contrast only makes sense for the colour that is seen, so translucent text is first
        // blended over the strip, channel by channel. With a = 0.87, black over a channel of 0.5
        // gives 0 * 0.87 + 0.5 * 0.13 = 0.065; opaque white has a = 1 and stays white.
        const QColor seen =
            QColor::fromRgbF(text.redF() * a + strip.redF() * (1 - a), text.greenF() * a + strip.greenF() * (1 - a),
                             text.blueF() * a + strip.blueF() * (1 - a));
        EXPECT_GE(theme::contrastRatio(seen, strip), 4.5) << strip.name().toStdString();
    }
}

// The bar gets no connectivity service here, so its status rests on the outbox alone: 1 pending
// change gives syncing. Of the two nested regions only the outer one shows the strip, otherwise
// the same message would stand on the screen twice.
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
    EXPECT_EQ(outer->banner()->text(), widgets::KitEnvironment::isEnglish()
                                           ? "Synchronizing (1 change pending)"
                                           : "Synchronisation läuft (1 Änderung ausstehend)");
    const int reads = outbox->countReads;
    // Ten seconds on the fake clock are several times the two seconds after which the other tests
    // expect a new count, so a poll still running while paused would raise the number of reads.
    bar.setLifecycleState(AppLifecycleState::paused);
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(outbox->countReads, reads);
    outbox->pending = 0;
    bar.setLifecycleState(AppLifecycleState::resumed);
    drainEvents(std::chrono::milliseconds(5));
    // The clock does not move between resuming and this line, so the one extra read comes from the
    // resume itself and not from the timer.
    EXPECT_EQ(outbox->countReads, reads + 1);
    EXPECT_EQ(bar.status(), ConnectivityBannerStatus::hidden);
    outbox->failCount = true;
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(bar.pendingCount(), 0); // a failed read keeps the last count
}

namespace {

// A bare layer over the window, as the kit's dialogs, sheets and drawers are.
class PlainOverlay final : public widgets::ModalOverlay {
public:
    // The ModalOverlay base is constructed first, so this is already a valid parent for the
    // surface, and Qt deletes the surface together with the overlay.
    explicit PlainOverlay(QWidget *host) : ModalOverlay(host, 0.5, 0, 0), _surface(new QWidget(this)) {}

protected:
    QWidget *surface() const override { return _surface; }
    // Leaves a margin of 40 pixels on all four sides: an overlay of 420 by 640 gets a surface of
    // 340 by 560.
    void layoutSurface() override { _surface->setGeometry(rect().adjusted(40, 40, -40, -40)); }

private:
    QWidget *_surface;
};

// A status bar over a real connectivity service whose network the test switches, with one
// region inside a window.
class BannerTest : public ::testing::Test {
protected:
    // The order counts: the network is offline before the service is built on it, the outbox holds
    // 2 changes before the bar first reads it, and the grace period has passed before the offline
    // report. A test therefore starts with a visible strip in the noInternet state.
    void SetUp() override {
        reachability.connected = false; // the strip first appears for an offline device
        ConnectivityService::Dependencies deps;
        deps.clock = &clock;
        deps.reachability = &reachability;
        // A constant in place of chance keeps runs repeatable.
        deps.random = [](int) { return 0; };
        // The check ends in a refused connection whenever it runs, so a reported network never
        // leads to a reachable server. The co_return behind the throw is not reached, but it makes
        // the lambda a coroutine, so that the error lands in the task instead of leaving the call
        // itself.
        deps.healthCheck = []() -> QCoro::Task<void> {
            throw supabase::TransportException::connectionRefused("127.0.0.1:1");
            co_return;
        };
        service = std::make_unique<ConnectivityService>(deps);
        outbox->pending = 2;
        region = new GlobalStatusBannerRegion(new QLabel("body"));
        bar = new GlobalConnectivityStatusBar(service.get(), outbox, region, &clock, &window);
        auto *layout = widgets::newLayout<QVBoxLayout>(&window, {0, 0, 0, 0});
        layout->addWidget(bar);
        window.resize(420, 640);
        window.show();
        clock.advance(std::chrono::milliseconds(2000)); // past the start's grace period
        goOffline();
    }
    // The provider is set for the whole process. Putting back an empty one after each test keeps a
    // test that turns animations off from changing the next.
    void TearDown() override { widgets::KitEnvironment::setAnimationsEnabledProvider({}); }

    void goOffline() {
        reachability.report(false);
        drainEvents(std::chrono::milliseconds(5));
    }
    // The network is back but the server has not answered. With the 2 changes from SetUp the
    // status becomes poorPending; with none it is hidden, until a health check fails.
    void goRestricted() {
        reachability.report(true);
        drainEvents(std::chrono::milliseconds(5));
    }

    // Members are destroyed in reverse order of declaration, and this order relies on it: the
    // window goes first and takes the bar along, then the service the bar points to, and last the
    // fake network and clock the service was given.
    FakeClock clock;
    FakeReachability reachability;
    std::unique_ptr<ConnectivityService> service;
    std::shared_ptr<RecordingOutbox> outbox = std::make_shared<RecordingOutbox>();
    QWidget window;
    GlobalStatusBannerRegion *region = nullptr;
    GlobalConnectivityStatusBar *bar = nullptr;
};

} // namespace

// While the fade runs, color() already names the target and shownColor() follows the animation.
// Setting the animation's time by hand avoids real waiting: at 100 of 200 ms the shown colour is
// neither red nor orange, at 200 it is the target.
TEST_F(BannerTest, StatusChangesFadeTheColourOver200ms) {
    ConnectivityBanner *banner = region->banner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->color(), QColor("#D32F2F"));
    EXPECT_EQ(banner->shownColor(), QColor("#D32F2F")); // a strip that appears has its colour at once
    goRestricted();
    ASSERT_EQ(bar->status(), ConnectivityBannerStatus::poorPending);
    EXPECT_EQ(banner->color(), QColor("#FF7F00"));
    QVariantAnimation *fade = banner->colorAnimation();
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 200);
    EXPECT_EQ(fade->startValue().value<QColor>(), QColor("#D32F2F"));
    fade->setCurrentTime(100);
    EXPECT_NE(banner->shownColor(), QColor("#D32F2F"));
    EXPECT_NE(banner->shownColor(), QColor("#FF7F00"));
    fade->setCurrentTime(200);
    EXPECT_EQ(banner->shownColor(), QColor("#FF7F00"));

    // Without animations the colour changes at once.
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    goOffline();
    EXPECT_EQ(banner->shownColor(), QColor("#D32F2F"));
    EXPECT_NE(banner->colorAnimation()->state(), QAbstractAnimation::Running);
}

// The count is brought to 0 first, because a poor connection with nothing pending shows no strip;
// only the failed check can then bring it back. The network's return merely schedules that check,
// and one millisecond on the fake clock lets it run and be refused.
TEST_F(BannerTest, AServerThatDoesNotAnswerIsShownOnAWorkingNetwork) {
    outbox->pending = 0;
    clock.advance(std::chrono::milliseconds(2000)); // the next count: nothing pending
    goRestricted();
    EXPECT_EQ(bar->status(), ConnectivityBannerStatus::hidden); // no check has failed yet
    clock.advance(std::chrono::milliseconds(1));                // the check the network's return asked for
    drainEvents(std::chrono::milliseconds(5));
    ASSERT_EQ(bar->status(), ConnectivityBannerStatus::serverUnreachable);
    ConnectivityBanner *banner = region->banner();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), connectivityBannerText(ConnectivityBannerStatus::serverUnreachable, 0,
                                                     widgets::KitEnvironment::isEnglish()));
    EXPECT_EQ(banner->color(), QColor("#D32F2F"));
}

// A covered strip is emptied, not just painted over: it is hidden, has no text, and its box gives
// up its room. The status goes on changing behind the layer, so after closing the strip comes back
// in the orange of poorPending and not in the red it had before.
TEST_F(BannerTest, ALayerOverTheWindowEmptiesTheBannerUnderneath) {
    ConnectivityBanner *banner = region->banner();
    ASSERT_TRUE(banner->isVisible());
    auto *dialog = new PlainOverlay(&window);
    dialog->open();
    drainEvents(std::chrono::milliseconds(5));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(banner->text().isEmpty());
    EXPECT_FALSE(region->bannerBox()->isVisible());
    // Status changes while covered leave it empty.
    goRestricted();
    EXPECT_FALSE(banner->isVisible());
    dialog->closeWith(QVariant());
    drainEvents(std::chrono::milliseconds(5));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->color(), QColor("#FF7F00"));
}

// The strip takes a row above the body and never lies over it: the top of every page (a game's
// clock and phase button among it) stays visible; when the strip goes, the body takes the room.
TEST_F(BannerTest, TheStripTakesARowAboveTheBodyAndNeverCoversIt) {
    // The body is found by its place in the region's layout, so this index has to follow if the
    // order of the items changes.
    QWidget *body = region->layout()->itemAt(1)->widget();
    ASSERT_TRUE(body);
    ASSERT_TRUE(region->bannerBox()->isVisible());
    drainEvents(std::chrono::milliseconds(5));
    const QRect strip = region->bannerBox()->geometry();
    EXPECT_EQ(strip.top(), 0);
    EXPECT_GT(strip.height(), 0);
    EXPECT_FALSE(body->geometry().intersects(strip));
    // QRect's bottom() is the last row inside it, top + height - 1. A strip 40 pixels high covers
    // rows 0 to 39, so the body has to start at 40.
    EXPECT_EQ(body->geometry().top(), strip.bottom() + 1);
    outbox->pending = 0;
    clock.advance(std::chrono::milliseconds(2000)); // the next count: nothing pending
    goRestricted();
    ASSERT_EQ(bar->status(), ConnectivityBannerStatus::hidden);
    drainEvents(std::chrono::milliseconds(5));
    EXPECT_FALSE(region->bannerBox()->isVisible());
    EXPECT_EQ(body->geometry(), region->rect());
}

// text() holds the full message and shownText() what fits. At 90 pixels of width the message needs
// more than two lines, so it is cut: one line break at most remains, and an ellipsis ends it.
TEST_F(BannerTest, LongTextsAreCutToTwoLinesWithAnEllipsis) {
    ConnectivityBanner *banner = region->banner();
    const QString full = banner->text();
    ASSERT_EQ(full.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(banner->shownText(), full); // two short lines fit
    window.resize(90, 640);
    drainEvents(std::chrono::milliseconds(5));
    const QString shown = banner->shownText();
    EXPECT_LE(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The box of banners never takes more than half of the region's height.
    EXPECT_LE(region->bannerBox()->height(), region->height() / 2);
}
