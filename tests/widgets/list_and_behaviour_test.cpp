/*
 * Exercises the kit's grid, list screens, backgrounds, notices, periodic updates and transitions
 * by building the widgets and reading their state back. Real waiting is avoided: a fake clock is
 * advanced by hand, and animations are set to a chosen time. The kit's language and animation
 * providers and the list screen's refresh hook are shared by the whole process, so a test that
 * sets one clears it again before it ends. Callbacks write into local variables, which therefore
 * have to outlive the widgets that call them.
 */
#include "platform/preferences_store.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "theme/app_colors.h"
#include "widgets/app_background.h"
#include "widgets/behaviour_components.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/page_transitions.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <QPointer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::widgets;
using quorvel::test::runTask;

TEST(ResponsiveGrid, OneColumnBelow360TwoFrom360) {
    QList<QWidget *> cells;
    for (int i = 0; i < 3; ++i) {
        cells.append(new QWidget);
    }
    ResponsiveGrid grid(cells);
    grid.show();
    // The grid is given exactly the height it asks for. At 359 each cell is 359 / 2.1, rounded to
    // 171, so three rows and two gaps of 12 make 537.
    grid.resize(359, grid.heightForWidth(359));
    EXPECT_EQ(grid.columns(), 1);
    EXPECT_EQ(cells.at(1)->x(), 0);
    EXPECT_EQ(cells.at(0)->width(), 359);
    EXPECT_EQ(cells.at(0)->height(), qRound(359 / 2.1));
    EXPECT_EQ(grid.heightForWidth(359), 3 * qRound(359 / 2.1) + 2 * 12);

    // One pixel more changes to two columns of 174 with a gap of 12, so the second cell starts at
    // 186. The cells are now 83 high, and three cells fill two rows: 2 * 83 + 12 = 178.
    grid.resize(360, grid.heightForWidth(360));
    EXPECT_EQ(grid.columns(), 2);
    EXPECT_EQ(cells.at(0)->width(), 174); // (360 - 12) / 2
    EXPECT_EQ(cells.at(1)->x(), 186);
    EXPECT_EQ(cells.at(2)->y(), cells.at(0)->height() + 12);
    EXPECT_EQ(grid.heightForWidth(360), 2 * qRound(174 / 2.1) + 12);
}

TEST(AppBackgroundService, ReadsOnceAndNotifiesOnlyOnChange) {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath(QStringLiteral("p.json")));
    // A missing or unknown id falls back to the default variant instead of failing, so an odd
    // stored value still gives a usable page.
    EXPECT_EQ(backgroundById(std::nullopt), AppBackgroundVariant::standard);
    EXPECT_EQ(backgroundById(QStringLiteral("purple")), AppBackgroundVariant::standard);
    EXPECT_EQ(appIconById(QStringLiteral("sparkly")), AppIconVariant::normal);
    EXPECT_EQ(appIconById(QStringLiteral("black_white")), AppIconVariant::blackWhite);

    // Stored before the service exists, so that the first read has something other than the
    // default to find.
    prefs.setString(AppBackgroundService::prefsKey, QStringLiteral("red"));
    AppBackgroundService service(prefs);
    QSignalSpy changed(&service, &AppBackgroundService::changed);
    QWidget *content = new QWidget;
    // Built before the service has loaded, so the page has to pick up the stored variant when the
    // load is done.
    AppBackground page(content, nullptr, &service);
    EXPECT_EQ(runTask(service.getCurrentBackground()), AppBackgroundVariant::red);
    EXPECT_EQ(page.shownVariant(), AppBackgroundVariant::red);
    // The number of notices that loading itself causes is left open; the checks below count from
    // here.
    const int afterLoad = changed.count();
    service.setBackground(AppBackgroundVariant::red);
    EXPECT_EQ(changed.count(), afterLoad) << "same variant after loading: no notice";
    service.setBackground(AppBackgroundVariant::blue);
    EXPECT_EQ(changed.count(), afterLoad + 1);
    EXPECT_EQ(prefs.getString(AppBackgroundService::prefsKey), QStringLiteral("blue"));

    // A second service on the same store, which now holds blue. Nothing has been read yet, so even
    // the default variant is a real choice and has to be announced.
    AppBackgroundService fresh(prefs);
    QSignalSpy freshChanged(&fresh, &AppBackgroundService::changed);
    fresh.setBackground(AppBackgroundVariant::standard); // not loaded yet: selects and notifies
    EXPECT_EQ(freshChanged.count(), 1);
    EXPECT_TRUE(fresh.isLoaded());

    // Of the three variants checked, red brings its own accent while the other two use the brand
    // colour.
    EXPECT_EQ(listAccentFor(AppBackgroundVariant::red), QColor::fromRgba(0xFFD32F2F));
    EXPECT_EQ(listAccentFor(AppBackgroundVariant::common), QColor::fromRgba(theme::AppColors::brand));
    EXPECT_EQ(listAccentFor(AppBackgroundVariant::blue), QColor::fromRgba(theme::AppColors::brand));
}

namespace {
// A refresh that has nothing to do. The co_return is what makes the function a coroutine and gives
// it a valid task to return.
QCoro::Task<void> noRefresh() {
    co_return;
}
} // namespace

TEST(BaseListScreen, ButtonsMenuAndRefreshBoundary) {
    KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    BaseListScreenConfig plain;
    plain.title = QStringLiteral("Einheiten");
    // Without menu items and without a drawer neither button is created, and the getters return
    // null.
    BaseListScreen bare(plain);
    EXPECT_EQ(bare.optionsButton(), nullptr);
    EXPECT_EQ(bare.menuButton(), nullptr);
    QSignalSpy closeRequested(&bare, &BaseListScreen::closeRequested);
    bare.findChild<QToolButton *>(QStringLiteral("list_screen_back"))->click();
    EXPECT_EQ(closeRequested.count(), 1);

    QStringList chosen;
    BaseListScreenConfig config;
    config.title = QStringLiteral("Spiele");
    config.menuItems = {
        {QStringLiteral("calendar_today"), QStringLiteral("Saison"), QStringLiteral("season"), std::nullopt, {}}};
    config.onMenuSelected = [&chosen](const QString &value) { chosen.append(value); };
    config.drawer = [] { return new QLabel(QStringLiteral("drawer")); };
    config.refreshAreas = {QStringLiteral("games")};
    config.onRefresh = &noRefresh;
    config.organizationId = QStringLiteral("org-1");

    // The hook below holds this variable by reference, so changing it later changes which
    // organisation the hook reports.
    QString scope = QStringLiteral("org-2");
    BaseListScreen::setRefreshHook({[&scope]() -> std::optional<QString> { return scope; },
                                    [](QWidget *body, const ListRefreshRequest &request) -> QWidget * {
                                        // Checks the German texts handed to the hook. The body is
                                        // returned unwrapped, so the screen has to remember by
                                        // itself that it has a boundary.
                                        EXPECT_EQ(request.noticeText, QStringLiteral("Neue Daten verfügbar"));
                                        EXPECT_EQ(request.reloadLabel, QStringLiteral("Neu laden"));
                                        return body;
                                    }});
    {
        // The screen belongs to org-1 while the hook reports org-2, so no boundary is set up.
        BaseListScreen otherOrganisation(config);
        EXPECT_FALSE(otherOrganisation.hasRefreshBoundary());
    }
    scope = QStringLiteral("org-1");
    auto screen = std::make_unique<BaseListScreen>(config);
    EXPECT_TRUE(screen->hasRefreshBoundary());
    // Matching organisations are not enough: with no areas to watch there is no boundary either.
    auto noAreas = config;
    noAreas.refreshAreas.clear();
    EXPECT_FALSE(BaseListScreen(noAreas).hasRefreshBoundary());
    // Cleared while scope still exists, since the hook refers to it.
    BaseListScreen::setRefreshHook({});

    screen->resize(400, 600);
    screen->show();
    EXPECT_EQ(screen->optionsButton()->toolTip(), QStringLiteral("Optionen"));
    EXPECT_EQ(screen->menuButton()->toolTip(), QStringLiteral("Menü"));
    QMenu *menu = screen->openMenu();
    menu->close(); // dismissed without a choice
    EXPECT_TRUE(chosen.isEmpty());
    menu = screen->openMenu();
    // The entry's object name ends in the item's value, here season, and that value is also what
    // the callback receives.
    QWidget *entry = menu->findChild<QWidget *>(QStringLiteral("list_menu_item_season"));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("season")});

    SideDrawer *drawer = screen->openDrawer();
    // QRect::right() is the last column inside the rectangle, so in a screen 400 wide the right
    // edge is 399.
    EXPECT_EQ(drawer->panel()->geometry().right(), screen->width() - 1) << "opens from the right edge";
    KitEnvironment::setAnimationsEnabledProvider({});
}

TEST(ListItemCard, ChevronWithoutTrailingIconAndTapCallback) {
    int taps = 0;
    ListItemCardConfig config;
    config.title = ListItemCard::titleLabel(QStringLiteral("Spiel"));
    config.onTap = [&taps] { ++taps; };
    ListItemCard card(config);
    // The config names no trailing icon, so the card supplies the chevron.
    EXPECT_EQ(card.trailingIcon(), QStringLiteral("chevron_right"));
    card.resize(300, 80);
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(CustomSnackBar, ANewNoticeReplacesTheVisibleOne) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    CustomSnackBar::showSuccess(&window, QStringLiteral("Gespeichert"));
    // A technical message is shown as a sentence the user can act on, in the language in force,
    // which is why the same input is repeated in English below.
    CustomSnackBar::showError(&window, QStringLiteral("JWT expired"));
    SnackBarWidget *current = CustomSnackBar::current(&window);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->kind(), CustomSnackBar::Kind::Error);
    EXPECT_EQ(current->text(), QStringLiteral("Deine Sitzung ist abgelaufen. Bitte melde dich erneut an."));
    EXPECT_EQ(current->durationMs(), 5000);
    EXPECT_EQ(current->fill(), QColor::fromRgba(theme::AppColors::errorNotice));
    // The replaced notice may still be a child of the window, so visible ones are counted instead
    // of all that exist.
    int visible = 0;
    for (auto *snack : window.findChildren<SnackBarWidget *>()) {
        visible += snack->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible, 1);

    KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    CustomSnackBar::showInfo(&window, QStringLiteral("  Offline\n mode "));
    // Spaces at both ends are dropped, and the line break with its neighbouring space becomes a
    // single space.
    EXPECT_EQ(CustomSnackBar::current(&window)->text(), QStringLiteral("Offline mode"));
    EXPECT_EQ(CustomSnackBar::current(&window)->durationMs(), 3000);
    CustomSnackBar::showError(&window, QStringLiteral("JWT expired"));
    EXPECT_EQ(CustomSnackBar::current(&window)->text(),
              QStringLiteral("Your session has expired. Please sign in again."));
    KitEnvironment::setLanguageProvider({});
}

TEST(VisiblePeriodicBuilder, TicksWhileVisibleAndResumedFocusedOrNot) {
    test::FakeClock clock;
    int builds = 0;
    QWidget page;
    // The builder takes the fake clock, so its ticks come only from advance(). It is a child of
    // the page and starts when the page is shown.
    auto *builder = new VisiblePeriodicBuilder([&builds](QWidget *, const QDateTime &) { ++builds; },
                                               std::chrono::seconds(1), &page, &clock);
    EXPECT_FALSE(builder->isTicking());
    page.show();
    EXPECT_TRUE(builder->isTicking());
    // Showing may already have built the content, so the ticks are counted from this value: three
    // seconds at one per second add three.
    const int shown = builds;
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(builds, shown + 3);

    page.hide(); // covered by another route
    EXPECT_FALSE(builder->isTicking());
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(builds, shown + 3);
    page.show();
    EXPECT_TRUE(builder->isTicking());

    // Another window has the focus: the clock on this screen goes on.
    builder->onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(builder->isTicking());
    builder->onApplicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_FALSE(builder->isTicking());
    builder->onApplicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(builder->isTicking());
    builder->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(builder->isTicking());
    delete builder;
    // A timer left behind would call into the deleted builder at the next advance.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(KeyboardDismissRegion, PressOutsideTheFocusedFieldDropsTheFocus) {
    auto *content = new QWidget;
    auto *first = new QLineEdit(content);
    auto *second = new QLineEdit(content);
    first->setGeometry(10, 10, 200, 30);
    second->setGeometry(10, 60, 200, 30);
    KeyboardDismissRegion region(content);
    region.resize(300, 300);
    region.show();
    // A field reports the focus only in an active window.
    QApplication::setActiveWindow(&region);
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    // A press on another field moves the focus there, so the region must not take it away again.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(second->hasFocus());
    // The point (250, 250) lies below and to the right of both fields, on empty ground.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(250, 250));
    EXPECT_FALSE(second->hasFocus());
}

TEST(PageTransitions, DurationsAndTheAnimationsSwitch) {
    EXPECT_EQ(PageTransitions::fade().durationMs, 350);
    EXPECT_EQ(PageTransitions::slideFromBottom().durationMs, 400);
    EXPECT_EQ(PageTransitions::slideOut().durationMs, 350);
    KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    // The duration is fixed when the route is made, so this one stays at 0 after the provider is
    // cleared.
    const PageRoute off = PageTransitions::fade();
    EXPECT_EQ(off.durationMs, 0);
    QWidget container;
    container.resize(100, 100);
    bool done = false;
    // With both routes at 0 no overlay is created, and the callback has already run when run()
    // returns. Callers must be ready for the null result and for the early call.
    EXPECT_EQ(PageTransitionOverlay::run(&container, {}, off, {}, off, [&done] { done = true; }), nullptr);
    EXPECT_TRUE(done) << "no transition at all";
    KitEnvironment::setAnimationsEnabledProvider({});

    done = false;
    auto *overlay = PageTransitionOverlay::run(&container, {}, PageTransitions::fade(), {}, PageTransitions::fade(),
                                               [&done] { done = true; });
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(done);
    // Jumps to the end of the 350 ms, which completes the transition without waiting.
    overlay->animation()->setCurrentTime(350);
    EXPECT_TRUE(done);
}

TEST(LogoutAnimationOverlay, CompletesOnceAfter600ms) {
    QWidget window;
    window.resize(300, 300);
    window.show();
    int completions = 0;
    auto *overlay = new LogoutAnimationOverlay(&window, [&completions] { ++completions; });
    EXPECT_EQ(overlay->animation()->duration(), 600);
    // One millisecond before the end nothing may have been reported yet.
    overlay->animation()->setCurrentTime(599);
    EXPECT_EQ(completions, 0);
    // Taken before the end is reached, because the overlay removes itself afterwards and a plain
    // pointer would not show it.
    const QPointer<QWidget> shown(overlay);
    overlay->animation()->setCurrentTime(600);
    EXPECT_EQ(completions, 1);
    // Lets the delayed deletion happen. The count is checked again afterwards, so that removing
    // the overlay does not report a second completion.
    test::drainEvents();
    EXPECT_EQ(completions, 1);
    // Left over the window it would keep the page behind it dim and unusable.
    EXPECT_TRUE(shown.isNull());
}
