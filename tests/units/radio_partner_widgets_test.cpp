// The unit icons with their cache, the game day's paged radio partner grid and the positioning
// screen, as a user and the screens that show units meet them.
// With $QUORVEL_RENDER_DIR set, the grid and the positioning screen are saved at 1280x720 and
// 1920x1080 in both languages.

#include "recorded_downloads.h"
#include "screens/unit/unit_positioning_screen.h"
#include "services/repositories/unit_catalogue_icon_cache.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "widgets/interactive_units_carousel.h"
#include "widgets/kit_environment.h"
#include "widgets/unit_icon.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <stdexcept>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Downloads that wait until the test hands out their bytes.
class HeldStorage final : public RecordedDownloads {
public:
    // One entry per fetch, in the order of the requests, so held[1] is the second download. Each
    // is shared between the waiting coroutine and the test that later sets its value.
    std::vector<std::shared_ptr<Completion<QByteArray>>> held;

protected:
    QCoro::Task<QByteArray> fetch(QString) override {
        auto pending = std::make_shared<Completion<QByteArray>>();
        // Stored before the wait, so the test can reach the download as soon as the load has
        // suspended here.
        held.push_back(pending);
        co_return co_await Completion<QByteArray>::wait(pending);
    }
};

TEST(UnitIcons, BuiltInNamesDrawTheirGlyphAndAnythingElseTheFallback) {
    // The size is pinned: adding or removing an icon means changing this number too.
    EXPECT_EQ(widgets::UnitIconHelper::availableIcons().size(), 21);
    EXPECT_EQ(widgets::UnitIconHelper::getIconData(QStringLiteral("mic")), QStringLiteral("mic"));
    // Names are matched exactly: a capital letter, an empty name and an unknown one all end at the
    // fallback.
    for (const QString &other : {QStringLiteral("Mic"), QString(), QStringLiteral("rocket")}) {
        EXPECT_EQ(widgets::UnitIconHelper::getIconData(other), widgets::UnitIconHelper::kFallbackIcon)
            << other.toStdString();
    }
    // The file name is built as unit_, the unit's id, the number unchanged, then the extension
    // after a dot.
    EXPECT_EQ(
        widgets::UnitIconHelper::generateIconFileName(QStringLiteral("u1"), QStringLiteral("jpg"), 1'700'000'000'123),
        QStringLiteral("unit_u1_1700000000123.jpg"));
}

TEST(UnitIcons, AnAccountSwitchDuringADownloadCachesNothing) {
    QTemporaryDir dir;
    HeldStorage storage;
    // The cache asks for the user through a lambda that holds this variable by reference, so
    // assigning to it later switches the account in the middle of a load.
    QString user = QStringLiteral("user-a");
    UnitIconCache cache(
        storage, [&user]() -> std::optional<QString> { return user; }, dir.filePath("icons"));
    const QString address = QStringLiteral("images/units_icons/org-1/unit_a.png");

    // Two levels of optional: the outer one says whether the load has finished, the inner one
    // whether it gave any bytes.
    std::optional<std::optional<QByteArray>> first;
    // The lambda captures nothing and takes what it needs as parameters, because a coroutine's
    // frame keeps its parameters but not the captures of the lambda object. The cache and the
    // target of out are not copied, so both must outlive the task.
    auto collecting = [](UnitIconCache &c, QString a,
                         std::optional<std::optional<QByteArray>> *out) -> QCoro::Task<void> {
        *out = co_await c.loadIconBytes(a, QStringLiteral("org-1"));
    };
    auto running = collecting(cache, address, &first);
    // The task runs up to the held download without an event loop. The count is asserted because
    // held[0] is used below.
    ASSERT_EQ(storage.held.size(), 1u);
    EXPECT_EQ(storage.requests.value(0), QStringLiteral("images/units_icons/org-1/unit_a.png"));
    // The switch has to fall between the request and its answer. Any earlier and the load would
    // belong to user-b from the start; any later and it would already have finished for user-a.
    user = QStringLiteral("user-b");
    storage.held[0]->setValue(QByteArray("icon of a"));
    runTask(std::move(running));
    ASSERT_TRUE(first.has_value());
    // The load did finish, as the outer optional shows, but its caller gets no bytes: they were
    // fetched for an account that is no longer signed in.
    EXPECT_FALSE(first->has_value());
    EXPECT_TRUE(QDir(dir.filePath("icons")).entryList(QDir::Files).isEmpty());

    // The new account downloads for itself: nothing of the first one's load was kept.
    std::optional<std::optional<QByteArray>> second;
    auto again = collecting(cache, address, &second);
    // A second request proves that neither memory nor disk answered for the first load.
    ASSERT_EQ(storage.held.size(), 2u);
    storage.held[1]->setValue(QByteArray("icon of b"));
    runTask(std::move(again));
    EXPECT_EQ(second->value_or(QByteArray()), QByteArray("icon of b"));
    // The directory was empty before this load, so the one file is the icon fetched for user-b.
    EXPECT_EQ(QDir(dir.filePath("icons")).entryList(QDir::Files).size(), 1);
}

// Downloads answered at once, or refused as without a connection.
class ServedStorage final : public RecordedDownloads {
public:
    // Read on each fetch, so a test may set it at any time before the load.
    bool offline = false;

protected:
    QCoro::Task<QByteArray> fetch(QString path) override {
        // Since this function is a coroutine, the exception is kept in the task and reaches
        // whoever awaits it, not the caller of fetch itself.
        if (offline) {
            throw std::runtime_error("no connection");
        }
        // The bytes name the path that fetch was given, so a test can tell from the content which
        // object was downloaded.
        co_return QByteArray("icon of ") + path.toUtf8();
    }
};

TEST(UnitIcons, AnIconTheFirstCopyFetchedShowsOfflineAfterARestart) {
    QTemporaryDir dir;
    // Both caches below get the same user and the same directory. The files in that directory are
    // all that the second one can take over from the first.
    const auto signedIn = []() -> std::optional<QString> { return QStringLiteral("user-a"); };
    // The offline copy's prefetch names the viewer and the unit's organisation, and may hold the
    // icon as a storage address.
    ServedStorage online;
    UnitIconCache prefetching(online, signedIn, dir.filePath("icons"));
    const QString stored = QStringLiteral("https://h/storage/v1/object/public/images/units_icons/org-1/unit_a.png");
    // The viewer is named here and left out in the later load. Both mean user-a, so both must lead
    // to the same stored file.
    EXPECT_TRUE(runTask(prefetching.loadIconBytes(stored, QStringLiteral("org-1"), QStringLiteral("user-a"))));
    ASSERT_EQ(online.requests.size(), 1);

    // The next start has no connection; the grid draws the icon by its path and organisation.
    ServedStorage offline;
    offline.offline = true;
    UnitIconCache restarted(offline, signedIn, dir.filePath("icons"));
    // The icon was stored under a full storage address and is now asked for by its bare path. This
    // works only if both spellings are reduced to the same key before the file is looked up.
    const std::optional<QByteArray> shown =
        runTask(restarted.loadIconBytes(QStringLiteral("units_icons/org-1/unit_a.png"), QStringLiteral("org-1")));
    EXPECT_EQ(shown.value_or(QByteArray()), QByteArray("icon of units_icons/org-1/unit_a.png"));
    // The storage was not even asked: the stored file is tried before any download, so being
    // offline does not matter.
    EXPECT_TRUE(offline.requests.isEmpty());
}

// The organisation and the icon are fixed, so units in these tests differ only in what the caller
// passes.
Unit namedUnit(const QString &id, const QString &name, std::optional<QString> description = std::nullopt) {
    Unit unit;
    unit.id = id;
    unit.organizationId = QStringLiteral("org-1");
    unit.name = name;
    unit.icon = QStringLiteral("security");
    unit.description = std::move(description);
    return unit;
}

// For id a the game unit is called g-a and its unit a. The widgets' object names carry the first,
// as in gameday_unit_g-a, while the logged callbacks carry the second, as in "tap a". Without a
// position the grid or the screen picks the slot itself.
GameUnit gameUnitAt(const QString &id, std::optional<qint64> position, const QString &name = {}) {
    GameUnit g;
    g.id = QStringLiteral("g-") + id;
    g.gameId = QStringLiteral("game-1");
    g.unitId = id;
    g.position = position;
    // An empty name is replaced by one made from the id, such as "Einheit 3".
    g.unit = namedUnit(id, name.isEmpty() ? QStringLiteral("Einheit ") + id : name);
    return g;
}

// Holds one window at a time with the widget under test in it, and writes each callback of the
// carousel as a short text into events, so a test can compare both what was reported and in which
// order.
class RadioPartnerWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast relies on the test program having created a QApplication, not just a
        // QCoreApplication, before any test runs.
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        setLanguage(QStringLiteral("de"));
    }
    void TearDown() override {
        // The window goes first, so the widgets are destroyed, and events still queued are
        // handled, while the test's language is in place. The provider is global and would
        // otherwise carry over into the next test.
        window.reset();
        drainEvents(10ms);
        widgets::KitEnvironment::setLanguageProvider({});
    }
    void setLanguage(const QString &language) {
        // The language is captured by value, as the provider outlives the caller's string.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // Opening again destroys the previous window with everything in it, so pointers from an
    // earlier find must be looked up anew. The log in events is kept, not cleared.
    widgets::InteractiveUnitsCarousel &openCarousel(std::vector<GameUnit> units, QSize size = {720, 600}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        widgets::InteractiveUnitsCarousel::Callbacks callbacks;
        callbacks.onUnitTap = [this](const Unit &u) { events << QStringLiteral("tap ") + u.id; };
        callbacks.onUnitLongPress = [this](const Unit &u) { events << QStringLiteral("long ") + u.id; };
        callbacks.onUnitLongPressEnd = [this](const Unit &u) { events << QStringLiteral("end ") + u.id; };
        callbacks.onChatTap = [this] { events << QStringLiteral("chat"); };
        callbacks.onStadiumTap = [this] { events << QStringLiteral("stadium"); };
        callbacks.onRetry = [this] { events << QStringLiteral("retry"); };
        callbacks.onHomeGoal = [this] { events << QStringLiteral("home goal"); };
        callbacks.onGuestGoal = [this] { events << QStringLiteral("guest goal"); };
        callbacks.onHomeGoalUndo = [this] { events << QStringLiteral("home undo"); };
        callbacks.onGuestGoalUndo = [this] { events << QStringLiteral("guest undo"); };
        // The window is the parent and deletes the carousel; the carousel member merely points at
        // it. The two tile labels are read in the current language here, so setLanguage has to
        // come before this call.
        carousel = new widgets::InteractiveUnitsCarousel(
            std::move(callbacks), {widgets::kitText("gamedayChatTooltip"), widgets::kitText("matchStadiumTile")},
            window.get());
        // No layout manages the carousel inside the window, so it needs its size set by hand.
        carousel->resize(size);
        carousel->setGameUnits(std::move(units));
        carousel->setLongPressEnabled(true);
        window->show();
        // Positions and visibility are settled by events that follow show, so they are handled
        // before a test looks at them.
        drainEvents(20ms);
        return *carousel;
    }
    // Searches all levels below the window and gives null when the name is missing or the widget
    // is not a W. The tests use that null to show that a tile is absent. It needs an open window.
    template <typename W> W *find(const QString &name) const { return window->findChild<W *>(name); }

    std::unique_ptr<QWidget> window;
    // Owned by window and valid until that is replaced or reset.
    widgets::InteractiveUnitsCarousel *carousel = nullptr;
    QStringList events;
};

TEST_F(RadioPartnerWidgetsTest, ThePagesOpenOnTheMiddlePageWithTheStadiumAndChatInTheBottomRow) {
    std::vector<GameUnit> units;
    // Without positions the units fill the free slots in order. A page has eight slots, but on
    // logical page 0 the last two belong to the stadium and the chat, so units 0 to 5 take slots 0
    // to 5 and unit 6 moves on to slot 8.
    for (int i = 0; i < 7; ++i) {
        units.push_back(gameUnitAt(QString::number(i), std::nullopt));
    }
    // Slot 25 is 3 * 8 + 1, the second place on logical page 3. It makes the grid show that page
    // and the empty page 2 as well.
    units.push_back(gameUnitAt(QStringLiteral("far"), 25));
    openCarousel(units);
    // Slots 0..5 and 8, and 25 on logical page 3: four pages in the order 2, 0, 1, 3.
    EXPECT_EQ(carousel->pageCount(), 4);
    // Pages are counted in the order they stand in the row, so index 1 is logical page 0, the one
    // with the stadium and the chat.
    EXPECT_EQ(carousel->currentPage(), 1);
    ASSERT_TRUE(find<QWidget>(QStringLiteral("radio-partner-page-1")));
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(find<QToolButton>(QStringLiteral("gameday_unit_g-%1").arg(i))) << i;
    }
    // Unit 6 has no button yet because its page is not in view; it is found after the step forward
    // below.
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("gameday_unit_g-6")));
    auto *stadium = find<widgets::CarouselTile>(QStringLiteral("gameday_tile_stadium"));
    auto *chat = find<widgets::CarouselTile>(QStringLiteral("gameday_tile_chat"));
    ASSERT_TRUE(stadium && chat);
    EXPECT_GT(stadium->y(), find<QToolButton>(QStringLiteral("gameday_unit_g-5"))->y());
    EXPECT_LT(stadium->x(), chat->x());

    find<QToolButton>(QStringLiteral("gameday_page_forward"))->click();
    // One step right goes from index 1 to index 2 in the row, which holds logical page 1.
    EXPECT_EQ(carousel->logicalPageInView(), 1);
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("gameday_unit_g-6")));
    // Looked up by name again: the chat pointer above belongs to a tile of the page that has just
    // been left.
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("gameday_tile_chat")));
    find<QToolButton>(QStringLiteral("gameday_page_forward"))->click();
    EXPECT_EQ(carousel->logicalPageInView(), 3);
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("gameday_page_forward"))->isEnabled());
    // goToPage takes the place in the row, not the logical number: place 0 shows logical page 2.
    carousel->goToPage(0);
    EXPECT_EQ(carousel->logicalPageInView(), 2);
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("gameday_page_back"))->isEnabled());

    // A fifth page keeps logical page 2 in view; when its page goes, the middle page shows.
    units.push_back(gameUnitAt(QStringLiteral("fifth"), 33));
    // Slot 33 is 4 * 8 + 1 and so needs logical page 4. The checks that follow use the logical
    // number because it names the same content wherever the row puts that page.
    carousel->setGameUnits(units);
    EXPECT_EQ(carousel->pageCount(), 5);
    EXPECT_EQ(carousel->logicalPageInView(), 2);
    carousel->setGameUnits({gameUnitAt(QStringLiteral("only"), 0)});
    EXPECT_EQ(carousel->pageCount(), 1);
    EXPECT_EQ(carousel->logicalPageInView(), 0);
    // With a single page the arrow is hidden, whereas at either end of several pages it is merely
    // disabled.
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("gameday_page_forward"))->isVisible());
}

TEST_F(RadioPartnerWidgetsTest, ALongPressReportsTheUnitOnlyAfterTheFullFillAndATapStillLogs) {
    openCarousel({gameUnitAt(QStringLiteral("a"), 0), gameUnitAt(QStringLiteral("b"), 1)});
    auto *tile = find<widgets::CarouselTile>(QStringLiteral("gameday_unit_g-a"));
    ASSERT_TRUE(tile);
    // The fill is also the clock of the long press. Setting its current time moves the press on
    // without waiting, which keeps the test independent of real time.
    QVariantAnimation *fill = carousel->longPressAnimation();
    EXPECT_EQ(fill->duration(), 800);

    // Released after 500 ms of the fill: only its end.
    tile->recognizeLongPress();
    // The press is remembered by slot number, not by unit: a sits in slot 0.
    EXPECT_EQ(carousel->pressedSlot(), 0);
    fill->setCurrentTime(500);
    // The release reports the end even though the fill stopped at 500 of 800 ms, so a receiver can
    // get an end without a "long" before it.
    QTest::mouseRelease(tile, Qt::LeftButton);
    EXPECT_EQ(events, QStringList{QStringLiteral("end a")});
    EXPECT_FALSE(carousel->pressedSlot().has_value());

    // Held for the whole fill: the unit's information, then the end on release.
    events.clear();
    tile->recognizeLongPress();
    // Reaching the full duration finishes the animation, and that is what reports the unit while
    // the button is still down.
    fill->setCurrentTime(800);
    EXPECT_EQ(events, QStringList{QStringLiteral("long a")});
    QTest::mouseRelease(tile, Qt::LeftButton);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(events, (QStringList{QStringLiteral("long a"), QStringLiteral("end a")}));

    events.clear();
    // Once switched off, a recognised press starts nothing and logs neither a "long" nor an "end",
    // and the click after it still counts as a tap.
    carousel->setLongPressEnabled(false);
    tile->recognizeLongPress();
    EXPECT_FALSE(carousel->longPressActive());
    tile->click();
    EXPECT_EQ(events, QStringList{QStringLiteral("tap a")});
}

TEST_F(RadioPartnerWidgetsTest, TheChatBadgeAndTheStadiumFollowTheGameDay) {
    openCarousel({gameUnitAt(QStringLiteral("a"), 0)});
    auto *chat = find<widgets::CarouselTile>(QStringLiteral("gameday_tile_chat"));
    auto *badge = find<QLabel>(QStringLiteral("gameday_tile_chat_badge"));
    ASSERT_TRUE(chat && badge);
    // 99 is the last count shown as a number, and 100 becomes "99+". For 0 the badge is hidden, so
    // its text is not compared.
    for (const auto &[count, text] : std::vector<std::pair<int, QString>>{{0, {}}, {99, "99"}, {100, "99+"}}) {
        carousel->setChat(true, count);
        EXPECT_EQ(badge->isVisibleTo(window.get()), count > 0) << count;
        if (count > 0) {
            EXPECT_EQ(badge->text(), text);
        }
    }
    // The tile still reports its tap with false as the first argument, unlike the stadium below,
    // which setStadium(false, false) disables.
    carousel->setChat(false, 0);
    chat->click();
    EXPECT_EQ(events, QStringList{QStringLiteral("chat")});
    auto *stadium = find<widgets::CarouselTile>(QStringLiteral("gameday_tile_stadium"));
    carousel->setStadium(false, false);
    EXPECT_FALSE(stadium->isEnabled());
    carousel->setStadium(true, true);
    stadium->click();
    EXPECT_EQ(events.last(), QStringLiteral("stadium"));
}

TEST_F(RadioPartnerWidgetsTest, TheNavigatorBarCarriesTheGoalControlsInItsWideOrNarrowForm) {
    struct Case {
        int width;
        int pages;
        double scale;
        bool wide;
    };
    // 4 pages need 16 * 4 + 300 = 364; more than five pages or a large text always go narrow.
    for (const Case &c : {Case{400, 4, 1.0, true}, Case{362, 4, 1.0, false}, Case{1280, 6, 1.0, false},
                          Case{360, 1, 1.0, true}, Case{359, 0, 1.0, false}, Case{1280, 2, 1.3, false}}) {
        // 360 is a lower limit of its own: by the sum, 0 pages would need just 300, yet a width of
        // 359 stays narrow, while 360 with one page is wide. The last case has ample width and few
        // pages and is narrow through its text scale of 1.3 alone.
        EXPECT_EQ(widgets::InteractiveUnitsCarousel::wideNavigator(c.width, c.pages, c.scale), c.wide)
            << c.width << " " << c.pages << " " << c.scale;
    }
    std::vector<GameUnit> fourPages;
    // One unit in the first slot of each logical page, 0 to 3, is enough to give four pages.
    for (const qint64 slot : {0, 8, 16, 24}) {
        fourPages.push_back(gameUnitAt(QString::number(slot), slot));
    }
    openCarousel(fourPages, {400, 600});
    EXPECT_TRUE(carousel->navigatorWide());
    auto *home = find<QToolButton>(QStringLiteral("gameday_home_goal"));
    auto *homeUndo = find<QToolButton>(QStringLiteral("gameday_home_goal_undo"));
    auto *guestUndo = find<QToolButton>(QStringLiteral("gameday_guest_goal_undo"));
    auto *guest = find<QToolButton>(QStringLiteral("gameday_guest_goal"));
    auto *dots = find<QWidget>(QStringLiteral("gameday_page_dots"));
    ASSERT_TRUE(home && homeUndo && guestUndo && guest && dots);
    // One line: goal, undo, the page row, undo, goal.
    EXPECT_EQ(home->mapTo(window.get(), QPoint()).y(), guest->mapTo(window.get(), QPoint()).y());
    // The positions are mapped to the window because x() and y() count from a widget's own parent,
    // and these widgets may have different ones.
    EXPECT_LT(homeUndo->mapTo(window.get(), QPoint()).x(), dots->mapTo(window.get(), QPoint()).x());
    EXPECT_GT(guestUndo->mapTo(window.get(), QPoint()).x(), dots->mapTo(window.get(), QPoint()).x());
    // 362 is two short of the 364 that four pages need. The buttons found above are used again
    // afterwards, so the change of form has to move them and not build new ones.
    carousel->resize(362, 600);
    drainEvents(10ms);
    EXPECT_FALSE(carousel->navigatorWide());
    // In the narrow form the page row stands on a line of its own above the goal buttons.
    EXPECT_LT(dots->mapTo(window.get(), QPoint()).y(), home->mapTo(window.get(), QPoint()).y());

    // Off while the game does not run, whatever is given; an undo also needs a goal to take back.
    carousel->setGoalControls(false, true, true);
    // This includes both undo buttons, although each was given a goal to take back.
    for (QToolButton *b : {home, homeUndo, guestUndo, guest}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    // The arguments are whether the game runs, then whether the home side and the guest side have
    // a goal to undo. Here the home side has none, so its undo alone stays off.
    carousel->setGoalControls(true, false, true);
    EXPECT_TRUE(home->isEnabled());
    EXPECT_FALSE(homeUndo->isEnabled());
    EXPECT_TRUE(guestUndo->isEnabled());
    home->click();
    guestUndo->click();
    guest->click();
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("home goal"), QStringLiteral("guest undo"), QStringLiteral("guest goal")}));
}

TEST_F(RadioPartnerWidgetsTest, WithoutUnitsTheBoxSaysLoadingFailedOrNone) {
    GameUnit withoutUnit = gameUnitAt(QStringLiteral("gone"), 0);
    // An entry without its unit cannot be drawn. It holds slot 0 but counts as nothing, so the box
    // for an empty grid appears.
    withoutUnit.unit.reset();
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        const bool de = language == QStringLiteral("de");
        // Each round builds a new carousel in its language, which is why the label and the retry
        // button are looked up inside the loop.
        openCarousel({withoutUnit});
        auto *text = find<QLabel>(QStringLiteral("gameday_units_empty_text"));
        ASSERT_TRUE(text);
        EXPECT_TRUE(carousel->showsEmptyState());
        EXPECT_FALSE(find<QWidget>(QStringLiteral("gameday_units_scroll"))->isVisible());
        EXPECT_EQ(text->text(), de ? QStringLiteral("Keine aktiven Rollen") : QStringLiteral("No active roles"));
        // Loading wins over failure: with both set, the box says that it is loading and offers no
        // retry.
        carousel->setLoadState(true, true);
        EXPECT_EQ(text->text(), de ? QStringLiteral("Wird geladen...") : QStringLiteral("Loading..."));
        EXPECT_TRUE(find<QWidget>(QStringLiteral("gameday_units_loading"))->isVisible());
        EXPECT_FALSE(find<QWidget>(QStringLiteral("gameday_units_retry"))->isVisible());
        carousel->setLoadState(false, true);
        EXPECT_EQ(text->text(), de ? QStringLiteral("Fehler beim Laden der Funkpartner")
                                   : QStringLiteral("Failed to load radio partners"));
        auto *retry = find<QPushButton>(QStringLiteral("gameday_units_retry"));
        ASSERT_TRUE(retry && retry->isVisible());
        EXPECT_EQ(retry->text(), de ? QStringLiteral("Erneut versuchen") : QStringLiteral("Try again"));
        retry->click();
        // The log keeps growing over both rounds, so just its newest entry is compared.
        EXPECT_EQ(events.last(), QStringLiteral("retry"));
        // The goal controls stay below the box.
        EXPECT_TRUE(find<QWidget>(QStringLiteral("gameday_home_goal"))->isVisible());
        // The failed state from above is still set. Units that arrive replace the box all the
        // same.
        carousel->setGameUnits({gameUnitAt(QStringLiteral("a"), 0)});
        EXPECT_FALSE(carousel->showsEmptyState());
        EXPECT_TRUE(find<QWidget>(QStringLiteral("gameday_unit_g-a"))->isVisible());
    }
}

// Adds the positioning screen to the shared window and records what it hands out: the arguments of
// a save, the template's result and how often it closed or reported a save.
class PositioningTest : public RadioPartnerWidgetsTest {
protected:
    UnitPositioningScreen &openPositioning(QString gameId, std::vector<GameUnit> units, int pages,
                                           QSize size = {1280, 720}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        UnitPositioningScreen::Actions actions;
        // The parameters are taken by value, so the coroutine owns its copies of the id and the
        // slots.
        actions.save = [this](QString id, std::vector<std::optional<QString>> slotList) -> QCoro::Task<void> {
            // Recorded before the possible failure, so a test can see that a failed save was
            // really attempted.
            savedGame = id;
            savedSlots = slotList;
            if (failSave) {
                throw StateError(QStringLiteral("Offline writes are not allowed"));
            }
            // With no co_await in the body, this statement is what makes the lambda a coroutine.
            co_return;
        };
        // Closing is merely counted. The window stays, so the screen can still be examined
        // afterwards.
        actions.close = [this](QWidget *) { ++closed; };
        actions.onSaved = [this] { ++saved; };
        actions.onTemplateResult = [this](std::vector<GameUnit> result) { templateResult = std::move(result); };
        positioning =
            new UnitPositioningScreen({std::move(gameId), std::move(units), pages}, std::move(actions), window.get());
        positioning->resize(size);
        window->show();
        drainEvents(20ms);
        return *positioning;
    }
    // Gives a point on the whole desktop, as dragMoved and dragEnded expect. A missing widget
    // fails the test and yields the zero point, so the test goes on without touching a null
    // pointer.
    QPoint centreOf(const QString &name) const {
        auto *w = find<QWidget>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w ? w->mapToGlobal(w->rect().center()) : QPoint();
    }

    UnitPositioningScreen *positioning = nullptr;
    QString savedGame;
    // One entry for each slot of all pages, empty where no unit stands.
    std::vector<std::optional<QString>> savedSlots;
    // Read on each save, so one test can let a save fail and the next one succeed.
    bool failSave = false;
    int closed = 0;
    int saved = 0;
    std::vector<GameUnit> templateResult;
};

TEST_F(PositioningTest, OnePageWithEightUnitsCountsTwoUnassignedAndSavesNothingUnchanged) {
    std::vector<GameUnit> units;
    for (int i = 0; i < 8; ++i) {
        units.push_back(gameUnitAt(QString::number(i), std::nullopt));
    }
    openPositioning(QStringLiteral("game-1"), units, 1);
    // One page has six slots for units beside the two reserved ones. Of eight units, six are
    // placed, which leaves 8 - 6 = 2 without a slot and none free; all eight count as active.
    EXPECT_EQ(positioning->state().countsLine(), QStringLiteral("8 aktiv • 2 nicht zugewiesen • 0 frei"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("unit_positioning_prev"))->isVisibleTo(window.get()));
    auto *save = find<QPushButton>(QStringLiteral("unit_positioning_save"));
    // The screen gave the units their slots itself when it opened. That does not count as a
    // change, so there is nothing to save.
    EXPECT_FALSE(save->isEnabled());
    find<QToolButton>(QStringLiteral("unit_positioning_back"))->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(savedGame.isEmpty());
}

TEST_F(PositioningTest, ATemplateHandsBackTheMovedArrangementAndStoresNothing) {
    openPositioning(
        QStringLiteral("temp-layout"),
        {gameUnitAt(QStringLiteral("a"), 0), gameUnitAt(QStringLiteral("b"), 1), gameUnitAt(QStringLiteral("c"), 2)},
        4);
    EXPECT_EQ(positioning->logicalPageInView(), 0);
    // Drag a from slot 0 onto slot 1 (a swap), then move it to page 1 by the next button.
    positioning->dragStarted(0);
    positioning->dragMoved(centreOf(QStringLiteral("unit_positioning_slot_1")));
    positioning->dragEnded(centreOf(QStringLiteral("unit_positioning_slot_1")));
    // A drop on an occupied slot exchanges the two units, so neither is lost.
    EXPECT_EQ(positioning->state().slotList()[0], std::optional<QString>(QStringLiteral("b")));
    EXPECT_EQ(positioning->state().slotList()[1], std::optional<QString>(QStringLiteral("a")));
    // A drop on a reserved tile is no drop.
    positioning->dragStarted(1);
    positioning->dragEnded(centreOf(QStringLiteral("unit_positioning_reserved_6")));
    EXPECT_EQ(positioning->state().slotList()[1], std::optional<QString>(QStringLiteral("a")));
    find<QPushButton>(QStringLiteral("unit_positioning_next"))->click();
    EXPECT_EQ(positioning->logicalPageInView(), 1);
    // Slot 12 is 8 + 4, on logical page 1. It was empty, so the swap moves a there and leaves slot
    // 1 empty.
    positioning->state().swapSlots(1, 12);
    // The button can be found because page 1 is in view. Unit a is taken off and put back in slot
    // 12 by the next line, so both ways of changing a slot are passed through.
    find<QToolButton>(QStringLiteral("unit_positioning_remove_12"))->click();
    positioning->state().assign(12, QStringLiteral("a"));
    // This takes c out of the arrangement, which is why two units and not three come back.
    positioning->state().removeAt(2);

    find<QPushButton>(QStringLiteral("unit_positioning_save"))->click();
    drainEvents(10ms);
    // The save action was never called: for this id the arrangement goes to onTemplateResult
    // instead.
    EXPECT_TRUE(savedGame.isEmpty());
    EXPECT_EQ(closed, 1);
    // The units come back in slot order, b from slot 0 before a from slot 12.
    ASSERT_EQ(templateResult.size(), 2u);
    EXPECT_EQ(templateResult[0].unitId, QStringLiteral("b"));
    EXPECT_EQ(templateResult[0].position, 0);
    EXPECT_EQ(templateResult[1].unitId, QStringLiteral("a"));
    EXPECT_EQ(templateResult[1].position, 12);
    // The units were built with game-1. The result carries the id the screen was opened with.
    EXPECT_EQ(templateResult[1].gameId, QStringLiteral("temp-layout"));
}

TEST_F(PositioningTest, AGameSaveStoresTheSlotsAndAFailedOneKeepsTheArrangement) {
    openPositioning(QStringLiteral("game-1"), {gameUnitAt(QStringLiteral("a"), 0), gameUnitAt(QStringLiteral("b"), 1)},
                    2);
    // Slot 9 is the second place on logical page 1. It was empty, so slot 0 is empty after the
    // swap.
    positioning->state().swapSlots(0, 9);
    failSave = true;
    // The save action throws, yet the task ends normally: saveLayout handles the StateError itself
    // and neither closes the screen nor reports a save.
    runTask(positioning->state().saveLayout());
    EXPECT_EQ(savedGame, QStringLiteral("game-1"));
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(closed, 0);
    // The arrangement still counts as changed, so the same save can be tried again without another
    // edit, as happens below.
    EXPECT_TRUE(positioning->state().hasChanges());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("unit_positioning_save"))->isEnabled());
    EXPECT_EQ(positioning->state().slotList()[9], std::optional<QString>(QStringLiteral("a")));

    failSave = false;
    runTask(positioning->state().saveLayout());
    // Two pages of eight slots. The size is asserted first because the entries are read by index.
    ASSERT_EQ(savedSlots.size(), 16u);
    EXPECT_EQ(savedSlots[9], std::optional<QString>(QStringLiteral("a")));
    EXPECT_EQ(savedSlots[1], std::optional<QString>(QStringLiteral("b")));
    EXPECT_FALSE(savedSlots[0]);
    // Both counters cover the two attempts together, so the failed one added nothing.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(PositioningTest, AHeldDragAtTheEdgeTurnsOnePageAndWaitsForTheNextMove) {
    openPositioning(QStringLiteral("game-1"), {gameUnitAt(QStringLiteral("a"), 0)}, 4);
    auto *card = find<QWidget>(QStringLiteral("unit_positioning_card"));
    // Both points lie 4 pixels inside the card's edge at half its height, within the zones that
    // turn pages during a drag.
    const QPoint left = card->mapToGlobal(QPoint(4, card->height() / 2));
    const QPoint right = card->mapToGlobal(QPoint(card->width() - 4, card->height() / 2));
    positioning->dragStarted(0);
    // Physical page 1 of 2, 0, 1, 3: both edges lead somewhere.
    positioning->dragMoved(right);
    // 1 stands for the right edge, -1 for the left and 0 for no hold running.
    EXPECT_EQ(positioning->edgeDirection(), 1);
    // The hold is an animation used as a timer, so setting its time lets it pass without waiting.
    positioning->edgeHold()->setCurrentTime(1100);
    EXPECT_EQ(positioning->currentPage(), 2);
    // The pointer has not left the zone, but a new hold needs another move. This keeps a resting
    // drag from running through all the pages.
    EXPECT_EQ(positioning->edgeDirection(), 0);
    // The slide is brought to its end first, because a move during a slide would start no hold.
    positioning->pageSlide()->setCurrentTime(positioning->pageSlide()->duration());
    positioning->dragMoved(right);
    positioning->edgeHold()->setCurrentTime(1100);
    EXPECT_EQ(positioning->currentPage(), 3);
    positioning->pageSlide()->setCurrentTime(positioning->pageSlide()->duration());
    // On the last page the right zone starts no hold.
    positioning->dragMoved(right);
    EXPECT_EQ(positioning->edgeDirection(), 0);
    positioning->dragMoved(left);
    EXPECT_EQ(positioning->edgeDirection(), -1);
    // The drop comes before the left hold has passed, so the hold is cancelled and the page stays
    // at 3.
    positioning->dragEnded(left);
    EXPECT_EQ(positioning->edgeDirection(), 0);
    EXPECT_EQ(positioning->currentPage(), 3);
}

TEST_F(PositioningTest, PagesSlideIn250msByButtonAnd280msByEdgeHoldAndAtOnceWithoutAnimations) {
    openPositioning(QStringLiteral("game-1"), {gameUnitAt(QStringLiteral("a"), 0)}, 4);
    // Restores the global setting when the test ends, even if an ASSERT returns early. TearDown
    // resets the language alone, so the next test would otherwise run without animations.
    struct AnimationsBack {
        ~AnimationsBack() { widgets::KitEnvironment::setAnimationsEnabledProvider({}); }
    } animationsBack;
    auto *next = find<QPushButton>(QStringLiteral("unit_positioning_next"));
    auto *prev = find<QPushButton>(QStringLiteral("unit_positioning_prev"));
    QVariantAnimation *slide = positioning->pageSlide();
    // Physical order 2, 0, 1, 3: the screen opens on the second page.
    ASSERT_EQ(positioning->currentPage(), 1);
    next->click();
    // The new page is in place at once; the slide only shows the way there.
    EXPECT_EQ(positioning->currentPage(), 2);
    EXPECT_EQ(positioning->logicalPageInView(), 1);
    EXPECT_TRUE(positioning->pageSliding());
    EXPECT_EQ(slide->duration(), 250);
    EXPECT_EQ(slide->easingCurve().type(), QEasingCurve::OutCubic);
    slide->setCurrentTime(100);
    if (const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        window->grab().save(folder + QStringLiteral("/positioning_sliding.png"));
    }
    // A press while it slides ends that slide and starts its own.
    prev->click();
    // The step back counts from page 2, which was already current during the slide, and so leads
    // to page 1.
    EXPECT_EQ(positioning->currentPage(), 1);
    EXPECT_TRUE(positioning->pageSliding());
    // Back at 0 after having stood at 100: the same animation object was started afresh.
    EXPECT_EQ(slide->currentTime(), 0);
    slide->setCurrentTime(250);
    EXPECT_FALSE(positioning->pageSliding());

    // A held drag at the right edge slides in 280 ms; while it slides the zone starts nothing.
    auto *card = find<QWidget>(QStringLiteral("unit_positioning_card"));
    const QPoint right = card->mapToGlobal(QPoint(card->width() - 4, card->height() / 2));
    // A drag from the slot held in the right edge zone until the hold has passed.
    const auto holdAtRightEdge = [&](int slot) {
        // The drag is left open on purpose, so the caller can go on moving and has to end it.
        positioning->dragStarted(slot);
        positioning->dragMoved(right);
        positioning->edgeHold()->setCurrentTime(1100);
    };
    holdAtRightEdge(0);
    EXPECT_EQ(positioning->currentPage(), 2);
    EXPECT_TRUE(positioning->pageSliding());
    // Tells a slide begun by the edge hold from one begun by a button. It stays true until that
    // slide ends.
    EXPECT_TRUE(positioning->isEdgePaging());
    EXPECT_EQ(slide->duration(), 280);
    EXPECT_EQ(slide->easingCurve().type(), QEasingCurve::OutCubic);
    positioning->dragMoved(right);
    EXPECT_EQ(positioning->edgeDirection(), 0);
    slide->setCurrentTime(280);
    EXPECT_FALSE(positioning->isEdgePaging());
    EXPECT_FALSE(positioning->pageSliding());
    // After the slide the next move in the zone starts a new hold.
    positioning->dragMoved(right);
    EXPECT_EQ(positioning->edgeDirection(), 1);
    // Ends the drag together with the hold just started, so neither reaches into the part below.
    // The screen is left on page 2.
    positioning->dragEnded(right);

    // Without animations every change is at once, by button, key and edge hold alike.
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    prev->click();
    EXPECT_EQ(positioning->currentPage(), 1);
    EXPECT_FALSE(positioning->pageSliding());
    QTest::keyClick(positioning, Qt::Key_PageUp);
    EXPECT_EQ(positioning->currentPage(), 0);
    EXPECT_FALSE(positioning->pageSliding());
    // The first place in the row shows logical page 2, whose first slot is 2 * 8 = 16. The hold
    // then leads from page 0 to page 1.
    holdAtRightEdge(16);
    EXPECT_EQ(positioning->currentPage(), 1);
    EXPECT_FALSE(positioning->pageSliding());
    EXPECT_FALSE(positioning->isEdgePaging());
    positioning->dragEnded(right);
}

TEST_F(RadioPartnerWidgetsTest, TheGridAndThePositioningPassTheWalkAndRender) {
    // Empty when the variable is not set. The pictures are then left out, while the accessibility
    // walk runs either way.
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    // Collected over all languages, sizes and views and checked once at the end, so a single run
    // lists everything that was found.
    QStringList faults;
    std::vector<GameUnit> units;
    const QStringList names{
        "Ordnungsdienst Nord", "Sanitätsdienst", "Polizei", "Feuerwehr", "Catering", "Technik", "Presse"};
    for (int i = 0; i < names.size(); ++i) {
        units.push_back(gameUnitAt(QString::number(i), std::nullopt, names[i]));
    }
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            openCarousel(units, size);
            carousel->setChat(true, 3);
            QStringList data = names;
            // The 3 is the chat badge's count. Like the unit names, it is text from the data and
            // is the same in both languages.
            data << QStringLiteral("3");
            for (const QString &fault : AccessibilityWalk{language, data}.faults(window.get())) {
                faults << language + QStringLiteral(" grid: ") + fault;
            }
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                // The width fills the last marker, giving names such as grid_de_1280.png, so no
                // picture overwrites another.
                window->grab().save(QStringLiteral("%1/grid_%2_%3.png").arg(folder, language).arg(size.width()));
            }
            // Without units: the box with its retry after a failed load, the goal bar below it.
            openCarousel({}, size);
            carousel->setLoadState(false, true);
            for (const QString &fault : AccessibilityWalk{language, {}}.faults(window.get())) {
                faults << language + QStringLiteral(" empty grid: ") + fault;
            }
            if (!folder.isEmpty()) {
                window->grab().save(QStringLiteral("%1/grid_empty_%2_%3.png").arg(folder, language).arg(size.width()));
            }
            UnitPositioningScreen::Arguments arguments{QStringLiteral("game-1"), units, 4};
            // This destroys the carousel, so the carousel member must not be used until
            // openCarousel runs again in the next round.
            window = std::make_unique<QWidget>();
            window->resize(size);
            // No actions are given, as nothing on this screen is pressed here.
            auto *screen = new UnitPositioningScreen(arguments, {}, window.get());
            screen->resize(size);
            window->show();
            drainEvents(20ms);
            QStringList positioningData;
            for (const QString &name : names) {
                positioningData << name;
            }
            // The 4 is the number of pages passed in the arguments above.
            positioningData << QStringLiteral("1/4");
            for (const QString &fault : AccessibilityWalk{language, positioningData}.faults(window.get())) {
                faults << language + QStringLiteral(" positioning: ") + fault;
            }
            if (!folder.isEmpty()) {
                window->grab().save(QStringLiteral("%1/positioning_%2_%3.png").arg(folder, language).arg(size.width()));
            }
        }
    }
    // Each entry starts with its language and view, so the joined text tells where it was found.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
