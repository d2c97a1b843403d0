// The check-ins screen over a fake environment: tabs follow the rights, a toggle during a status
// refresh drops the refresh's stale result, a toggle without the right writes nothing, the log
// dialog shows "Offline" until the rows arrive, clearing asks first, and the screen passes the
// accessibility walk in both languages.

#include "screens/checkins/checkins_map_view.h"
#include "screens/checkins/game_position_checkins_screen.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/opaque_image_bytes.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "theme/app_colors.h"
#include "utils/completion.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::checkins;
using namespace std::chrono_literals;

namespace {

// A 400 by 200 picture, so the map it stands for is twice as wide as high.
QByteArray checkinsTestImage() {
    return test::opaqueImageBytes(QColor(0xCF, 0xE8, 0xD0), QSize(400, 200), "PNG");
}

// Rows as the local copy holds them, read as the repository reads them.
template <typename Record> std::vector<Record> records(const std::vector<Json> &rows) {
    // The result keeps the order of the rows, and an empty list gives an empty vector, so a test
    // writes its rows as plain Json and the conversion runs through Record::fromJson.
    std::vector<Record> out;
    for (const Json &row : rows) {
        out.push_back(Record::fromJson(row));
    }
    return out;
}

// Answers the screen from public fields that a test sets before or during the run, counts or
// records the calls that matter, and keeps the listeners it is given so that a test can push rows
// itself. Nothing here runs on real time: due work starts when the test advances fakeClock.
class FakeCheckinsEnvironment final : public CheckinsEnvironment {
public:
    Clock &clock() override { return fakeClock; }
    // Without a value there is no member behind the screen, which is how a test reaches the
    // no-permission notice.
    std::optional<QString> storedMemberId() override { return stored; }
    bool mapFirst() override { return false; }
    bool allowsInteractiveReads() override { return online; }
    QCoro::Task<std::vector<StadiumLocation>>
    readPositions(QString, std::function<void(std::vector<StadiumLocation>)>) override {
        // Returns a copy, so the field stays filled for the next open(). The callback parameter is
        // ignored: positions arrive solely as the task's result.
        co_return std::vector<StadiumLocation>(positions);
    }
    QCoro::Task<std::vector<Member>> readMembers(QString) override { co_return std::vector<Member>(members); }
    QCoro::Task<CheckinMap> readMap(Game) override { co_return CheckinMap(map); }
    QCoro::Task<CheckinMap> refreshMap(Game) override { co_return CheckinMap(map); }
    QCoro::Task<std::vector<PositionCheckin>> readCheckins(Game) override {
        // Counted before the gate, so a read that is still held back already shows in the count.
        ++checkinReads;
        if (gate) {
            // The gate holds exactly one read. Moving it into a local and clearing the field lets
            // later reads through, while the local keeps the completion alive as long as this
            // coroutine is suspended. A test that wants to release the read must therefore keep
            // its own copy of the pointer.
            auto waiting = gate;
            gate.reset();
            co_await Completion<void>::wait(waiting);
        }
        // The rows are converted after the wait, so a held read returns what checkins holds at its
        // release, not what it held when the read began.
        co_return records<PositionCheckin>(checkins);
    }
    QCoro::Task<std::vector<PositionCheckinLog>> readLogs(Game) override {
        co_return records<PositionCheckinLog>(logs);
    }
    QCoro::Task<bool> toggle(QString member, Game, StadiumLocation position) override {
        // Recorded as member@position, for example "m1@p1", so one comparison checks who toggled,
        // where, and how often.
        toggles << member + QLatin1Char('@') + position.id;
        const bool in = true;
        // Replaces the whole list with one checked-in row. The answer is checked in whatever the
        // state was before, and rows of other positions are gone after a toggle.
        checkins = {{{"position_id", position.id}, {"checked_in", in}}};
        co_return in;
    }
    QCoro::Task<void> clearLogs(Game) override {
        ++clears;
        logs.clear();
        co_return;
    }
    Handle watchPositionLogs(Game, QString, std::function<void(std::vector<PositionCheckinLog>)> onRows,
                             std::function<void(std::exception_ptr)>) override {
        // Stores a wrapper that takes Json rows and hands the converted records to the screen.
        // Nothing is delivered at this point, so the log stays without rows until a test calls
        // logListener. The error callback is dropped.
        logListener = [onRows](const std::vector<Json> &rows) { onRows(records<PositionCheckinLog>(rows)); };
        // The handle is a mere placeholder: releasing it does not clear logListener.
        return std::make_shared<int>(0);
    }
    // Reports no live change at all, so a new status has to come from a toggle, a timer or another
    // read.
    Handle watchLiveCheckins(Game, std::function<void()>) override { return std::make_shared<int>(0); }
    QCoro::Task<void> pullCheckins(Game) override { co_return; }
    QCoro::Task<QStringList> permissionKeys(QString) override { co_return QStringList(keys); }
    QCoro::Task<std::optional<GuestPermissions>> guestPermissions(QString, QString) override {
        co_return std::optional<GuestPermissions>(guest);
    }
    Handle listenPermissions(std::function<void()> listener) override {
        rightsListener = std::move(listener);
        return std::make_shared<int>(0);
    }
    Handle streamLiveLocations(QString, std::function<void(const std::vector<MemberLiveLocation> &)> onList) override {
        ++liveSubscriptions;
        liveListener = onList;
        // The current list is delivered at once, before the handle is returned. Later changes go
        // through liveListener, which a test calls with a new list.
        onList(live);
        return std::make_shared<int>(0);
    }
    QWidget *makeShareCard(Game, QString, QString, std::optional<AffineGeoref>) override {
        // Created without a parent, so it belongs to whoever places it. The object name lets a
        // test find it in the location tab.
        auto *card = new QLabel(QStringLiteral("share"));
        card->setObjectName(QStringLiteral("fakeShareCard"));
        return card;
    }
    void openStadiumSettings(QPointer<QWidget>, Game, QString, std::function<void()>) override { ++settingsOpened; }

    test::FakeClock fakeClock;
    std::optional<QString> stored = QStringLiteral("m1");
    bool online = true;
    std::vector<StadiumLocation> positions;
    std::vector<Member> members;
    CheckinMap map;
    std::vector<Json> checkins;
    std::vector<Json> logs;
    // One-shot: readCheckins empties it when it takes it, so a test sets it anew for each read it
    // wants to hold.
    std::shared_ptr<Completion<void>> gate;
    // With these defaults a member may toggle positions and see live locations. Tests that need
    // fewer or other rights overwrite the list before open(), or later and then advance the clock
    // to the next check.
    QStringList keys{QStringLiteral("gameday_stadium_editor"), QStringLiteral("gameday_location_view")};
    std::optional<GuestPermissions> guest;
    std::vector<MemberLiveLocation> live;
    std::function<void(std::vector<Json>)> logListener;
    std::function<void(const std::vector<MemberLiveLocation> &)> liveListener;
    std::function<void()> rightsListener;
    QStringList toggles;
    int checkinReads = 0;
    int clears = 0;
    int liveSubscriptions = 0;
    int settingsOpened = 0;
};

// Holds one game with two placed positions and opens the screen on demand. A test adjusts env
// first and then calls open(), because the first load reads from it.
class CheckinsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        StadiumLocation gate;
        gate.id = QStringLiteral("p1");
        gate.name = QStringLiteral("Haupteingang");
        gate.shortName = QStringLiteral("HE");
        StadiumLocation block;
        block.id = QStringLiteral("p2");
        block.name = QStringLiteral("Block A");
        block.shortName = QStringLiteral("A");
        env.positions = {gate, block};
        env.map.image = checkinsTestImage();
        env.map.imageReference = QStringLiteral("stadium_maps/demo.png");
        env.map.url = QStringLiteral("https://example.invalid/demo.png");
        // Keyed by position id, with x and y as fractions of the map's width and height: p1 lies
        // 42 % from the left and 18 % from the top. The tests tap at these same numbers.
        env.map.coordinates = Json{{"p1", {{"x", 0.42}, {"y", 0.18}}}, {"p2", {{"x", 0.7}, {"y", 0.6}}}};
        game.id = QStringLiteral("g1");
        game.organizationId = QStringLiteral("o1");
        game.homeTeam = QStringLiteral("FC Demo Quorvel");
        game.guestTeam = QStringLiteral("SV Beispielstadt");
    }
    void TearDown() override {
        // The window goes first, while env and its clock still exist for the screen to use.
        // Draining then lets work that is still queued finish before the fixture itself is
        // destroyed.
        window.reset();
        test::drainEvents(20ms);
        // The language provider is global to the process, so it is reset here or a language set by
        // one test would leak into the next.
        widgets::KitEnvironment::setLanguageProvider({});
    }
    // May be called more than once in a test to load a changed env. The member screen then points
    // to the new screen, so widgets found earlier have to be looked up again.
    GamePositionCheckinsScreen &open(bool openLocationTab = false, QSize size = {1280, 720}) {
        screen =
            test::placeInWindow<GamePositionCheckinsScreen>(window, size, env, game, std::nullopt, openLocationTab);
        window->show();
        // An EXPECT, because gtest's ASSERT macros need a function that returns void. After a
        // timeout the test goes on with a screen that is still loading.
        EXPECT_TRUE(test::pollUntil([&] { return !screen->state().isLoading(); }, 10s));
        return *screen;
    }
    // Gives null when there is no such button, which the long-list test uses to show that a row
    // has no card.
    QPushButton *button(const QString &name) const { return screen->findChild<QPushButton *>(name); }
    const GamePositionCheckinsState &state() const { return screen->state(); }
    QTabBar *tabBar() const { return screen->findChild<QTabBar *>(QStringLiteral("checkinsTabBar")); }
    CheckinsMapView *mapView() const { return screen->findChild<CheckinsMapView *>(QStringLiteral("checkinsMap")); }
    // The index counts the tabs the rights allow, so 1 is the map only while the list comes before
    // it. The short drain lets the chosen tab take its layout before its geometry is used.
    void selectTab(int index) const {
        tabBar()->setCurrentIndex(index);
        test::drainEvents(20ms);
    }
    // Opens the header's menu and picks the entry of that object name.
    void pickMenu(const char *entry) const {
        screen->findChild<QToolButton *>(QStringLiteral("checkinsMenu"))->click();
        auto *menu = screen->findChild<QMenu *>(QStringLiteral("checkinsMenuPopup"));
        // An ASSERT in a helper leaves the helper alone; the calling test continues after the
        // failure.
        ASSERT_NE(menu, nullptr);
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
        // Triggering the action in code does not close the popup as a mouse click would, so it is
        // closed by hand.
        menu->close();
        test::drainEvents(50ms);
    }
    // A click on the map where the normalised point is drawn.
    void tapMap(QPointF normalised) const {
        // The point goes through the view's own transform, so the tap lands on the drawn spot
        // whatever the size, zoom or pan.
        CheckinsMapView *map = mapView();
        map->tapAtWidgetPoint(map->widgetPointOf(normalised));
        test::drainEvents(50ms);
    }

    FakeCheckinsEnvironment env;
    Game game;
    std::unique_ptr<QWidget> window;
    GamePositionCheckinsScreen *screen = nullptr;
};

TEST_F(CheckinsScreenTest, RightsChooseTheTabsAndTheBannerOpensTheLocationTab) {
    // The editor right brings the list and the map, the sharing right the location tab. Viewing
    // live locations is deliberately absent, which the subscription count below relies on.
    env.keys = {QStringLiteral("gameday_stadium_editor"), QStringLiteral("gameday_location_share")};
    open(true);
    EXPECT_EQ(state().tabs(), (QList<StadiumTab>{StadiumTab::list, StadiumTab::map, StadiumTab::location}));
    EXPECT_EQ(tabBar()->currentIndex(), 2);
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("fakeShareCard"))->isVisible());

    // Losing the stadium rights at the next check keeps the index clamped; without live view no
    // subscription is made.
    env.keys = {QStringLiteral("gameday_location_share")};
    // Moves the clock to the next rights check, which reads the shortened keys. The read is a
    // coroutine, so the new tabs are polled for rather than expected at once.
    env.fakeClock.advance(GamePositionCheckinsState::kRightsInterval);
    ASSERT_TRUE(test::pollUntil([&] { return state().tabs().size() == 1; }, 10s));
    EXPECT_EQ(state().tabs(), QList<StadiumTab>{StadiumTab::location});
    // The selected index was 2 and a single tab is left, so it has to come down to 0.
    EXPECT_EQ(tabBar()->currentIndex(), 0);
    EXPECT_EQ(env.liveSubscriptions, 0);

    // No member at all: no tabs and the no-permission notice.
    env.stored.reset();
    open();
    EXPECT_TRUE(state().tabs().isEmpty());
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("checkinsNoPermission"))->isVisible());
    EXPECT_FALSE(tabBar()->isVisible());
}

TEST_F(CheckinsScreenTest, AToggleDuringARefreshDropsTheStaleResult) {
    env.checkins = {{{"position_id", "p1"}, {"checked_in", false}}};
    open();
    EXPECT_FALSE(entryCheckedIn(state().statuses().value("p1")));

    // The 5 s refresh reads the old rows and waits; meanwhile the steward checks in.
    env.gate = std::make_shared<Completion<void>>();
    // Keeps the completion reachable, since the read clears env.gate when it starts to wait.
    auto held = env.gate;
    // Starts the refresh whose read takes the gate and stays suspended. The click has to come
    // after this, or there would be no older read in flight to go stale.
    env.fakeClock.advance(GamePositionCheckinsState::kStatusInterval);
    button(QStringLiteral("stadium_toggle_p1"))->click();
    ASSERT_TRUE(test::pollUntil([&] { return entryCheckedIn(state().statuses().value("p1")); }, 10s));
    EXPECT_EQ(env.toggles, QStringList{QStringLiteral("m1@p1")});
    // The button is named after what it will do next, so a position that is checked in offers
    // checking out.
    EXPECT_EQ(button(QStringLiteral("stadium_toggle_p1"))->accessibleName(), QStringLiteral("Auschecken"));

    // The old refresh ends now with its rows read before the toggle: they are not applied.
    env.checkins = {{{"position_id", "p1"}, {"checked_in", false}}};
    // The rows had to be put back before this release: the toggle overwrote them and the held read
    // converts them only now. Otherwise it would return the checked-in row and the test would pass
    // without proving anything.
    held->setValue();
    // No change is expected, so there is nothing to poll for. The drain gives the late result time
    // to arrive before the state is compared.
    test::drainEvents(50ms);
    EXPECT_TRUE(entryCheckedIn(state().statuses().value("p1")));
}

TEST_F(CheckinsScreenTest, WithoutTheRightTheToggleRefusesAndWritesNothing) {
    env.keys = {QStringLiteral("gameday_stadium_view")};
    open();
    // The button stays in place without the right and says so in its accessible name; a click on
    // it opens a dialog instead of writing.
    QPushButton *toggle = button(QStringLiteral("stadium_toggle_p1"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Keine Berechtigung"));
    toggle->click();
    test::drainEvents(50ms);
    EXPECT_TRUE(env.toggles.isEmpty());
    EXPECT_NE(window->findChild<widgets::DialogOverlay *>(), nullptr);
    // Nor may the log be cleared.
    pickMenu("checkinsMenuClearLogs");
    // The menu entry is there even without the right, as pickMenu asserts, so the refusal happens
    // when it is picked.
    EXPECT_EQ(env.clears, 0);
}

TEST_F(CheckinsScreenTest, TheLogDialogIsOfflineUntilItsRowsArrive) {
    env.online = false;
    // The log row below names its actor by id alone; this record is what turns m1 into "Sam
    // Steward".
    env.members = {test::namedMember(QStringLiteral("m1"), QStringLiteral("Sam"), QStringLiteral("Steward"))};
    open();
    button(QStringLiteral("stadium_logs_p1"))->click();
    auto *content = window->findChild<QWidget *>(QStringLiteral("checkinsLogContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("checkinsLogState"))->text(), QStringLiteral("Offline"));
    // Calling an empty std::function throws, so the test stops here if the dialog has not
    // subscribed.
    ASSERT_TRUE(env.logListener);
    env.logListener({{{"checked_in", false},
                      {"event_type", "check_out"},
                      {"occurred_at", "2026-05-01T12:07:00Z"},
                      {"source", "website_qr"},
                      {"actor_member_id", "m1"},
                      {"position_number", "12"}}});
    // The actor line is awaited because it needs both the row and the member's name. The other
    // labels are read once it is there.
    ASSERT_TRUE(test::pollUntil(
        [&] { return content->findChild<QLabel *>(QStringLiteral("checkinsLogActor")) != nullptr; }, 10s));
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("checkinsLogKind"))->text(), QStringLiteral("Check-out"));
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("checkinsLogActor"))->text(),
              QStringLiteral("Ausgeführt von: Sam Steward"));
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("checkinsLogSource"))->text(),
              QStringLiteral("Quelle: Website"));
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("checkinsLogNumber"))->text(),
              QStringLiteral("Positionsnummer: 12"));
    // Rows that arrived but are empty show their own notice, which keeps "nothing logged" apart
    // from "nothing received yet".
    env.logListener({});
    ASSERT_TRUE(test::pollUntil(
        [&] { return content->findChild<QWidget *>(QStringLiteral("checkinsLogEmpty")) != nullptr; }, 10s));
}

TEST_F(CheckinsScreenTest, MapTapsOpenTheSheetOrTheChooser) {
    open();
    selectTab(1);
    ASSERT_EQ(mapView()->pins().size(), 2);
    // Without a laid-out map area the normalised points would have no place in the widget, and the
    // taps below would mean nothing.
    ASSERT_GT(mapView()->areaRect().width(), 0);
    // A tap on the first pin's tip opens its sheet.
    tapMap(QPointF(0.42, 0.18));
    EXPECT_NE(window->findChild<QWidget *>(QStringLiteral("checkinsPositionSheet")), nullptr);
    // Two positions under one tap: the chooser.
    env.map.coordinates = Json{{"p1", {{"x", 0.5}, {"y", 0.5}}}, {"p2", {{"x", 0.5}, {"y", 0.5}}}};
    // The coordinates are read while the screen loads, so the changed map needs a fresh open.
    open();
    selectTab(1);
    tapMap(QPointF(0.5, 0.5));
    EXPECT_NE(window->findChild<QWidget *>(QStringLiteral("checkinsOverlapChooser")), nullptr);
}

TEST_F(CheckinsScreenTest, LiveMembersAreMarkersThatAgeAndTheirSheetRefreshesByItself) {
    // lat 52.1, lng 13.1 projects to (0.6, 0.6).
    env.map.georef = AffineGeoref{52.0, 13.0, 1, 0, 0.5, 0, 1, 0.5};
    // Every location made here has the same coordinates, so the markers overlap. The age is set
    // against the fake clock and therefore exact, whatever the real time is.
    const auto located = [this](const char *id, const char *member, const char *label, int secondsAgo) {
        MemberLiveLocation live;
        live.id = QString::fromLatin1(id);
        live.memberId = QString::fromLatin1(member);
        live.memberLabel = QString::fromLatin1(label);
        live.latitude = 52.1;
        live.longitude = 13.1;
        live.updatedAt = env.fakeClock.now().addSeconds(-secondsAgo);
        return live;
    };
    // m1 is the stored member, so l-own is the viewer's marker. At 400 s it is already past the
    // five minutes that make another member's marker stale.
    env.live = {located("l-other", "m2", "Dana Lead", 20), located("l-own", "m1", "Sam Steward", 400)};
    open();
    selectTab(1);
    CheckinsMapView *map = mapView();
    widgets::LiveMemberMarker *other = map->liveMarkerWidget(QStringLiteral("l-other"));
    widgets::LiveMemberMarker *own = map->liveMarkerWidget(QStringLiteral("l-own"));
    ASSERT_TRUE(other && own);
    EXPECT_TRUE(other->isVisible());
    // The pin's tip stands on the projected point; the own marker is navy and never stale.
    const QPointF tip = map->widgetPointOf(QPointF(0.6, 0.6));
    // The tip is the middle of the marker's bottom edge. Widget positions are whole pixels while
    // the projected point is not, hence the tolerance of 2 px.
    const QPoint drawnTip = other->mapTo(map, QPoint(widgets::LiveMemberMarker::kWidth / 2, other->height()));
    EXPECT_LE((QPointF(drawnTip) - tip).manhattanLength(), 2.0);
    EXPECT_EQ(own->shownColor(), QColor(theme::AppColors::brand));
    EXPECT_FALSE(own->stale());
    EXPECT_FALSE(other->stale());
    // Pictures are written only when this variable names a directory; the checks do not depend on
    // them.
    if (const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR"); !out.isEmpty()) {
        QDir().mkpath(out);
        window->grab().save(out + QStringLiteral("/checkins_live_markers.png"));
    }
    // The legend's disc of a live member carries a rim in its age's colour (blue at 20 s).
    auto *legendRow = window->findChild<QWidget *>(QStringLiteral("checkinsLegendLive_l-other"));
    ASSERT_TRUE(legendRow);
    auto *disc = legendRow->findChild<QLabel *>();
    ASSERT_TRUE(disc);
    const QImage discImage = disc->pixmap().toImage();
    // Sampled at the middle of the width, two pixels below the top, where the rim runs.
    EXPECT_EQ(QColor(discImage.pixel(discImage.width() / 2, 2)).name(), QStringLiteral("#1267d7"));

    // Ageing past five minutes makes the same marker stale.
    env.fakeClock.advance(290s);
    test::drainEvents(20ms);
    // The same pointer as before: the marker is updated in place, not replaced.
    EXPECT_EQ(map->liveMarkerWidget(QStringLiteral("l-other")), other);
    EXPECT_TRUE(other->stale());

    // The person sheet keeps its own second's refresh, also when the list empties meanwhile. The
    // own marker lies on the other's point, so the tap opens the chooser and its first row.
    tapMap(QPointF(0.6, 0.6));
    auto *chooser = window->findChild<widgets::SheetOverlay *>(QStringLiteral("checkinsOverlapChooser"));
    ASSERT_NE(chooser, nullptr);
    // Closes the chooser with the index of its first row, as picking that row would.
    chooser->closeWith(QVariant(0));
    QLabel *age = nullptr;
    ASSERT_TRUE(test::pollUntil(
        [&] { return (age = window->findChild<QLabel *>(QStringLiteral("checkinsPersonAge"))) != nullptr; }, 10s));
    // 310 s are five full minutes. The own location would be 690 s old, so this also shows that
    // the sheet belongs to the other member.
    EXPECT_TRUE(age->text().contains(QStringLiteral("5 Min."))) << age->text().toStdString();
    // Takes the person out of the live list while the sheet is open. The sheet must go on with the
    // location it was opened for: 370 s later reads as six minutes.
    env.liveListener({});
    test::drainEvents(20ms);
    env.fakeClock.advance(60s);
    test::drainEvents(20ms);
    EXPECT_TRUE(age->text().contains(QStringLiteral("6 Min."))) << age->text().toStdString();
    // The count is taken while the sheet's one-second timer is pending. After the sheet is
    // deleted, advancing by a second lets that timer fall due; it must not be set again, so one
    // fewer remains.
    const std::size_t timers = env.fakeClock.pendingTimers();
    window->findChild<QWidget *>(QStringLiteral("checkinsPersonSheet"))->deleteLater();
    test::drainEvents(20ms);
    env.fakeClock.advance(1s);
    test::drainEvents(20ms);
    EXPECT_EQ(env.fakeClock.pendingTimers(), timers - 1);
}

TEST_F(CheckinsScreenTest, ClearingAsksFirstThenClearsAndRefreshes) {
    open();
    pickMenu("checkinsMenuClearLogs");
    auto *dialog = window->findChild<widgets::DialogOverlay *>();
    ASSERT_NE(dialog, nullptr);
    // Remembered before confirming. The clock stands still from here on, so a further read comes
    // from the clearing and not from the refresh interval.
    const int readsBefore = env.checkinReads;
    dialog->closeWith(true);
    ASSERT_TRUE(test::pollUntil([&] { return env.clears == 1; }, 10s));
    EXPECT_TRUE(test::pollUntil([&] { return env.checkinReads > readsBefore; }, 10s));
}

// A long list holds cards only for the rows in sight; Tab still walks every position's buttons in
// order, each card scrolling into sight as it takes the focus and showing its own row's state.
TEST_F(CheckinsScreenTest, ALongListWalksAllItsRowsByKeyboard) {
    env.positions.clear();
    for (int i = 0; i < 40; ++i) {
        StadiumLocation position;
        position.id = QStringLiteral("q%1").arg(i);
        position.name = QStringLiteral("Block %1").arg(i);
        position.shortName = QString::number(i);
        env.positions.push_back(position);
    }
    // Only the last row is checked in, so a card that kept the state of an earlier row would show
    // the wrong button name at the end of the walk.
    env.checkins = {{{"id", "c39"}, {"position_id", "q39"}, {"checked_in", true}}};
    open();
    EXPECT_EQ(button(QStringLiteral("stadium_toggle_q39")), nullptr);
    // Far fewer buttons than the 40 positions, which shows that cards exist for a part of the list
    // only.
    EXPECT_LT(screen->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^stadium_toggle_"))).size(), 20);

    button(QStringLiteral("stadium_toggle_q0"))->setFocus();
    auto *list = screen->findChild<QWidget *>(QStringLiteral("checkinsListTab"));
    QStringList walked;
    // 40 positions with two buttons each make 80 stops. Row i is expected at steps 2 * i and 2 * i
    // + 1, so q39 comes at 78 and 79.
    for (int step = 0; step < 80; ++step) {
        // Asks the window for its own focus widget, which Qt keeps even when the window is not the
        // active one.
        QWidget *focused = window->focusWidget();
        ASSERT_NE(focused, nullptr);
        walked << focused->objectName();
        // The focused button lies wholly in the list's sight.
        const QRect shown(focused->mapTo(list, QPoint(0, 0)), focused->size());
        EXPECT_TRUE(list->rect().contains(shown)) << focused->objectName().toStdString();
        QTest::keyClick(focused, Qt::Key_Tab);
        test::drainEvents(1ms);
    }
    EXPECT_EQ(walked.at(0), QStringLiteral("stadium_toggle_q0"));
    EXPECT_EQ(walked.at(1), QStringLiteral("stadium_logs_q0"));
    EXPECT_EQ(walked.at(78), QStringLiteral("stadium_toggle_q39"));
    EXPECT_EQ(walked.at(79), QStringLiteral("stadium_logs_q39"));
    EXPECT_EQ(button(QStringLiteral("stadium_toggle_q39"))->accessibleName(), QStringLiteral("Auschecken"));
    // The first row has lost its card by now, as the list stands at its end.
    EXPECT_EQ(button(QStringLiteral("stadium_toggle_q0")), nullptr);
    if (const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR"); !out.isEmpty()) {
        QDir().mkpath(out);
        window->grab().save(out + QStringLiteral("/checkins_long_list_end.png"));
    }

    // A toggle from a reused card means its own row.
    button(QStringLiteral("stadium_toggle_q38"))->click();
    // q38 is used because its card is still present near the end of the list; the recorded id must
    // be its own and not that of a row the card showed before.
    ASSERT_TRUE(test::pollUntil([&] { return !env.toggles.isEmpty(); }, 10s));
    EXPECT_EQ(env.toggles, QStringList{QStringLiteral("m1@q38")});
}

TEST_F(CheckinsScreenTest, PassesTheAccessibilityWalkAndRenders) {
    const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before open(), so the screen is built in this language. The lambda holds its own
        // copy because the provider outlives the loop variable and stays until the next setting or
        // TearDown.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            for (int tab = 0; tab < 2; ++tab) {
                open(false, size);
                selectTab(tab);
                // These names come from the records in SetUp and read the same in both languages,
                // unlike the screen's own texts.
                test::AccessibilityWalk walk{language,
                                             {QStringLiteral("Haupteingang"), QStringLiteral("Block A"),
                                              QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt")}};
                EXPECT_EQ(walk.faults(window.get()), QStringList()) << language.toStdString() << tab;
                if (!out.isEmpty()) {
                    QDir().mkpath(out);
                    // One picture per language, tab and width, for example checkins_de_1_1280.png.
                    window->grab().save(
                        QStringLiteral("%1/checkins_%2_%3_%4.png").arg(out, language).arg(tab).arg(size.width()));
                    if (tab == 1) {
                        // Zoomed in: the pins keep their size on their moved points.
                        CheckinsMapView *map = mapView();
                        // Zooming around p1's own drawn point keeps that pin where it is while the
                        // rest of the map spreads away from it.
                        map->zoomAt(map->widgetPointOf(QPointF(0.42, 0.18)), 2.5);
                        window->grab().save(
                            QStringLiteral("%1/checkins_%2_zoomed_%3.png").arg(out, language).arg(size.width()));
                    }
                }
            }
        }
    }
}

} // namespace
