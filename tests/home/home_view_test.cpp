// The home screen as a reader, a keyboard and an eye meet it, in German and English: the club
// card, the sections in their states, game cards that are named buttons opening the game day.
// With $QUORVEL_RENDER_DIR set, the dashboard is saved at 1280x720 and 1920x1080 in both languages.
#include "dashboard_games.h"
#include "home_fakes.h"

#include "gameday/club_game.h"

#include "screens/core/app_navigator.h"
#include "screens/home/club_identity_badge.h"
#include "screens/home/dashboard_headings.h"
#include "screens/home/dashboard_shortcuts_screen.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_screen.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using widgets::AppBackgroundService;
using widgets::AppBackgroundVariant;

namespace {

// The uuid side of the club's identity: games, seasons and the organisation are filed under it.
// The shortcut preference keys spelled out in the tests contain it as well
// (dashboard_shortcut_slot_1_org-1_m1), so a new value here has to be carried into those strings
// too.
const QString kViewOrg = QStringLiteral("org-1");
// Handed to AccessibilityWalk together with the language. These are values of the demo fixture,
// not translated wording, and they stand as a reader sees them: the game dated 2026-12-19 in
// demoData() is 19.12.2026 here. Keep the list in step with the clubs, dates and times of
// demoData().
const QStringList kData = {"FC Demo Quorvel", "SV Beispielstadt",
                           "TuS Seeufer",     "Rot-Weiß Musterhausen",
                           "Dana Lead",       "4711-1",
                           "19.12.2026",      "23.01.2027",
                           "06.02.2027",      "14:00",
                           "13:00",           "18:30",
                           "10.01.2026",      "11:00"};

// The date is parsed into a Timestamp while the time stays text, so the two are set apart from
// each other. The status defaults to scheduled, which puts a game among the upcoming ones; tests
// pass second_half or fulltime to get an active card.
Game demoGame(const QString &id, const QString &home, const QString &guest, const QString &date, const QString &time,
              const QString &status = QStringLiteral("scheduled")) {
    Game g = clubGame(id, kViewOrg, home, guest, status);
    g.gameDate = Timestamp::parse(date);
    g.gameTime = time;
    g.location = QStringLiteral("Demo-Arena");
    return g;
}

// Owns what a home screen is built over and keeps it alive longer than the screen. The stores, the
// clock and the navigation recorder live for one test, while open() may be called many times in
// it; whatever the recorder or the preferences gathered under one screen is still there for the
// next.
class HomeViewTest : public ::testing::Test {
protected:
    // The account session is built over the same store that is filled afterwards, so a test can
    // change the signed-in member's data with prefs->setString() alone, as long as it does so
    // before open().
    void SetUp() override {
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        account = std::make_unique<AccountSession>(*prefs);
        prefs->setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        prefs->setString(QStringLiteral("organization_uuid"), kViewOrg);
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer-1"));
        // The key ends in the member id, so it has to match the member_id set above. Together with
        // member_number it yields the line "4711-1 | Dana Lead" that the first test looks for.
        prefs->setString(QStringLiteral("member_name_m1"), QStringLiteral("Dana Lead"));
        prefs->setString(QStringLiteral("member_number"), QStringLiteral("4711-1"));
    }
    void TearDown() override {
        // The screen was handed the stores, the clock and the navigation of this fixture, so it
        // goes first, while they still exist.
        navigator.reset();
        // The language provider is global to the process; left in place it would decide the
        // language of whichever test runs next.
        widgets::KitEnvironment::setLanguageProvider({});
    }

    // A home over data; the fake is moved into the screen, so it is configured first.
    HomeScreen *open(std::unique_ptr<FakeHomeData> data, QSize size = {1280, 720}) {
        // Taken before the move empties data. The pointer does not own the fake and is good only
        // until the next open(), which replaces the screen holding it.
        fake = data.get();
        // Assigning a new navigator destroys the one before it. Pointers to a screen, card or list
        // from an earlier open() must be fetched again afterwards, as the tests with several
        // screens do.
        navigator = std::make_unique<AppNavigator>();
        navigator->resize(size);
        HomeScreenArguments arguments;
        // The screen is addressed by the club's number, not by kViewOrg; demoData() gives the
        // organisation both, which is how the two are brought together.
        arguments.organizationId = QStringLiteral("4711");
        arguments.memberId = QStringLiteral("m1");
        // The data moves into the screen, but clock and navigation stay the fixture's own objects.
        // That is why a test can advance the time under a running screen and read what the screen
        // opened.
        auto *screen =
            new HomeScreen(HomeContext{std::move(data), *prefs, *account, clock, navigation}, std::move(arguments));
        navigator->push(screen);
        navigator->show();
        // Loading goes on in the event loop after the push; without this pause the caller would
        // read a dashboard that is still waiting.
        drainEvents(std::chrono::milliseconds(100));
        return screen;
    }

    // A fresh set for each call, so a test can bend it freely before handing it to open().
    // Unchanged, it is a club whose member m1 holds the admin right, with one game in its second
    // half and three scheduled ones.
    static std::unique_ptr<FakeHomeData> demoData() {
        auto data = std::make_unique<FakeHomeData>();
        Organization organization;
        organization.id = kViewOrg;
        organization.organizationId = QStringLiteral("4711");
        organization.name = QStringLiteral("FC Demo Quorvel");
        organization.abbreviation = QStringLiteral("FCD");
        data->localOrganization = organization;
        MemberRoleGameScope all;
        all.memberId = QStringLiteral("m1");
        all.roleId = QStringLiteral("r");
        all.scopeMode = QStringLiteral("all");
        data->remoteScope = all;
        // Cached and freshly read rights are the same, so the outcome does not depend on which of
        // the two the screen has at the moment. A test that changes the rights sets both lists.
        data->cachedKeys = {QStringLiteral("admin")};
        data->freshKeys = {QStringLiteral("admin")};
        data->units = 1; // set up already: no set-up suggestion
        // Positions count: tests take g1 as the first entry and the running game as back(). A game
        // added for one test is pushed behind them, after back() has been used.
        data->localGames = {
            demoGame("g1", "FC Demo Quorvel", "SV Beispielstadt", "2026-12-19", "14:00"),
            demoGame("g2", "TuS Seeufer", "FC Demo Quorvel", "2027-01-23", "13:00"),
            demoGame("g3", "FC Demo Quorvel", "Rot-Weiß Musterhausen", "2027-02-06", "18:30"),
            demoGame("live", "FC Demo Quorvel", "TuS Seeufer", "2026-01-10", "11:00", "second_half"),
        };
        // Ten minutes before the fixture's clock. Counting from 45:00, as the match clock test
        // expects, this game stands at 55:00 when a screen opens.
        data->localGames.back().secondHalfStartAt = Timestamp::parse(u"2026-01-10T11:50:00Z");
        GameTodo todo;
        todo.id = QStringLiteral("t");
        todo.gameId = QStringLiteral("g1");
        // Only g1 has an open task, which is what sets its card apart from g2: the first test
        // expects the open stripe on the one and none on the other.
        data->todos.insert(QStringLiteral("g1"), {todo});
        return data;
    }

    // Declared first and so destroyed last: the preferences file lies in this directory and the
    // session works on the preferences, so each member is gone before the one it rests on.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> account;
    // A fixed noon UTC on the day of the running game; it moves only when a test calls advance()
    // and so makes minute and second checks exact.
    FakeClock clock{Timestamp::parse(u"2026-01-10T12:00:00Z")};
    RecordingNavigation navigation;
    // The data of the screen opened last, borrowed from it, for changing what the next read or
    // reload returns.
    FakeHomeData *fake = nullptr;
    std::unique_ptr<AppNavigator> navigator;
};

// Uses isVisibleTo(root), not isVisible(), so a label counts when nothing between it and root is
// hidden, whether or not the window is on the screen. It sees QLabel text only: the wording of
// buttons and of the upcoming list's rows is checked through those widgets and the model instead.
QStringList visibleTexts(QWidget *root) {
    QStringList texts;
    for (auto *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

} // namespace

TEST_F(HomeViewTest, TheDashboardShowsTheClubAndTheGroupedGamesAndOpensAGameDay) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    HomeScreen *screen = open(demoData());
    const QStringList texts = visibleTexts(screen);
    EXPECT_TRUE(texts.contains(QStringLiteral("FC Demo Quorvel"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("4711-1 | Dana Lead"))) << texts.join(" | ").toStdString();
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("homeActiveSectionHeading"))->accessibleName(),
              QStringLiteral("Active gamedays"));
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("homeUpcomingSectionHeading"))->accessibleName(),
              QStringLiteral("Upcoming gamedays"));
    // The fake lists the running game last, yet it comes first here: the active section precedes
    // the upcoming one, whose games follow by date, 19 December, 23 January, 6 February.
    EXPECT_EQ(shownDashboardGameIds(screen->dashboard()), (QStringList{"live", "g1", "g2", "g3"}));
    // In the upcoming list the rows are counted without the running game: row 0 is g1, row 1 is g2
    // and row 2 is g3.
    home::DashboardGamesList *upcoming = screen->dashboard().upcomingList();
    EXPECT_EQ(upcoming->games()->rowAt(0)->stripe, home::DashboardGameRow::Stripe::open);
    EXPECT_EQ(upcoming->games()->rowAt(1)->stripe, home::DashboardGameRow::Stripe::none);
    // The stripe is colour alone, so the open task must also be said in words: the row's
    // accessible description has to begin with that text.
    EXPECT_TRUE(upcoming->model()
                    ->index(0, 0)
                    .data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .startsWith(widgets::kitText("homeTasksOpen")));
    EXPECT_TRUE(clickDashboardGame(screen->dashboard(), QStringLiteral("g2")));
    EXPECT_EQ(navigation.opened, QStringList{"g2"});
    // Back from the game day, as its back action closes it.
    const auto closeGameDay = [&](const char *id) {
        // A game day is known to the recorder under "gameday:" and the game's id, so a close that
        // succeeds also confirms that the right game was opened. The pause lets the dashboard
        // settle before the next key arrives.
        EXPECT_TRUE(navigation.close(QStringLiteral("gameday:") + QLatin1String(id))) << id;
        drainEvents();
    };
    closeGameDay("g2");
    // The keyboard: the arrows move between the cards, Enter and Space open the current one.
    upcoming->setFocus();
    // From row 0 two steps down reach row 2, so Enter opens g3; one step up is row 1, so Space
    // opens g2.
    upcoming->setCurrentIndex(upcoming->model()->index(0, 0));
    QTest::keyClick(upcoming, Qt::Key_Down);
    QTest::keyClick(upcoming, Qt::Key_Down);
    QTest::keyClick(upcoming, Qt::Key_Return);
    closeGameDay("g3");
    QTest::keyClick(upcoming, Qt::Key_Up);
    QTest::keyClick(upcoming, Qt::Key_Space);
    closeGameDay("g2");
    // The recorder is not cleared in between: the first g2 is the mouse click, then come g3 by
    // Enter and g2 by Space.
    EXPECT_EQ(navigation.opened, (QStringList{"g2", "g3", "g2"}));
    // A reader hears each card as the card's button was named.
    EXPECT_EQ(upcoming->model()->index(2, 0).data(Qt::AccessibleTextRole).toString(),
              widgets::kitText("homeGameCardName")
                  .arg(QStringLiteral("FC Demo Quorvel"), QStringLiteral("Rot-Weiß Musterhausen"),
                       upcoming->games()->rowAt(2)->dateLine));
    screen->findChild<QPushButton *>(QStringLiteral("homeSwitchAccount"))->click();
    EXPECT_EQ(navigation.switches, 1);

    // A renamed team reaches the card without any status change.
    std::vector<Game> games = fake->localGames;
    // Index 0 in the data is g1, but on the dashboard it is read at index 1, because the running
    // game stands before it.
    games[0].guestTeam = QStringLiteral("SV Umbenannt");
    // setLocalGames() has to bring the change to the open screen by itself, since no reload is
    // clicked here. Assigning the localGames field, as the failure test does, is followed by a
    // click on the retry button.
    fake->setLocalGames(games);
    drainEvents();
    EXPECT_EQ(shownDashboardGames(screen->dashboard())[1].guestTeam, QStringLiteral("SV Umbenannt"));
}

// An active card names its status ("Status: …") and runs the match clock beside it while a period
// runs; its clubs show as badges; the borders follow the chosen background at once.
TEST_F(HomeViewTest, ActiveCardsStatusClockBadgesAndTheBackgroundsAccent) {
    // Installed before the first open(), so every screen in this test is built with this service
    // as the current one and can be recoloured through it later.
    AppBackgroundService background(*prefs);
    AppBackgroundService::setInstance(&background);
    // One row per status. An empty chip means the card has neither status text nor a clock object
    // at all; a chip with an empty clock means the clock object exists but is hidden.
    struct Case {
        const char *language;
        const char *status;
        int startedSecondsAgo; // of the running period; < 0: no start recorded
        const char *chip;
        const char *clock; // empty: no clock
    };
    // The clock adds the elapsed time to the minute at which the period begins: 180 seconds into
    // the second half is 45:00 + 3:00 = 48:00, and 14:59 into the first half of extra time is
    // 90:00 + 14:59 = 104:59. Halftime and the shoot-out have start times on record too, yet show
    // no clock, so the status decides.
    const Case cases[] = {
        {"en", "second_half", 180, "Status: 2nd half", "48:00"},
        {"de", "second_half", 180, "Status: 2. Halbzeit", "48:00"},
        {"de", "second_half", -1, "Status: 2. Halbzeit", ""},
        {"en", "extra_time_first_half", 14 * 60 + 59, "Status: Extra time – first half", "104:59"},
        {"en", "halftime", 60, "Status: Halftime", ""},
        {"de", "penalty_shootout", 60, "Status: Elfmeterschießen", ""},
        {"en", "fulltime", 60, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.status);
        // The lambda holds its own copy of the case, since the provider stays installed after this
        // round of the loop has ended.
        widgets::KitEnvironment::setLanguageProvider([c] { return QString::fromLatin1(c.language); });
        auto data = demoData();
        Game &live = data->localGames.back();
        live.status = QString::fromLatin1(c.status);
        live.homeAbbreviation = QStringLiteral("FCD");
        // The home club keeps its abbreviation and the guest loses it, so one card covers both
        // what a badge shows normally and its fallback to the full name.
        live.guestAbbreviation = std::nullopt;
        if (c.startedSecondsAgo >= 0) {
            // Timestamps count in microseconds; the LL literal makes the product 64 bits wide,
            // where a plain int would overflow beyond 2147 seconds.
            const Timestamp start = clock.now().addMicros(-c.startedSecondsAgo * 1'000'000LL);
            // All three starts get the same instant, so a row need not say which of them its
            // status reads.
            live.kickoffAt = live.secondHalfStartAt = live.extraTimeFirstHalfStartAt = start;
        } else {
            live.kickoffAt = live.secondHalfStartAt = live.extraTimeFirstHalfStartAt = std::nullopt;
        }
        HomeScreen *screen = open(std::move(data));
        home::DashboardGameCard *card = nullptr;
        // Looks the game up by id instead of trusting a position. If it is not among the cards,
        // card stays null and the assertion below stops the test before it is used.
        for (home::DashboardGameCard *shown : screen->dashboard().gameCards()) {
            card = shown->game().id == u"live" ? shown : card;
        }
        ASSERT_NE(card, nullptr);
        // Full time has no running status to name and nothing to count. Leaving the round here
        // also keeps the checks below from using the missing clock.
        if (*c.chip == 0) {
            EXPECT_TRUE(card->statusText().isEmpty());
            EXPECT_EQ(card->matchClock(), nullptr);
            continue;
        }
        EXPECT_EQ(card->statusText(), QString::fromUtf8(c.chip));
        ASSERT_NE(card->matchClock(), nullptr);
        // A hidden clock must also carry no text, so visibility and text are both held against the
        // same table entry.
        EXPECT_EQ(card->matchClock()->isVisibleTo(card), *c.clock != 0);
        EXPECT_EQ(card->matchClock()->timeText(), QString::fromLatin1(c.clock));
        EXPECT_EQ(card->badges()->home()->fallbackText(), QStringLiteral("FCD"));
        EXPECT_EQ(card->badges()->guest()->fallbackText(), QStringLiteral("TuS Seeufer"))
            << "without an abbreviation the badge is given the club's name";
    }

    // The clock ticks on its own: a second later the chip shows the next second.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    auto data = demoData();
    // Starting the half at the clock's present moment makes the elapsed time zero, so the chip has
    // to read exactly 45:00 before the tick.
    data->localGames.back().secondHalfStartAt = clock.now();
    HomeScreen *screen = open(std::move(data));
    home::DashboardGameCard *live = screen->dashboard().gameCards().first();
    ASSERT_EQ(live->game().id, QStringLiteral("live"));
    EXPECT_EQ(live->matchClock()->timeText(), QStringLiteral("45:00"));
    // No drainEvents() follows: the tick has to reach the chip from within advance() itself.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(live->matchClock()->timeText(), QStringLiteral("45:01"));

    const QColor navy(theme::AppColors::brand);
    EXPECT_EQ(live->accent(), navy);
    // The same open screen is recoloured three times. Blue, which shares the default navy, stands
    // between the two others, so the accent has to go back to navy and leave it again.
    for (const auto &[variant, expected] :
         {std::pair{AppBackgroundVariant::green, widgets::listAccentFor(AppBackgroundVariant::green)},
          std::pair{AppBackgroundVariant::blue, navy},
          std::pair{AppBackgroundVariant::magenta, widgets::listAccentFor(AppBackgroundVariant::magenta)}}) {
        background.setBackground(variant);
        drainEvents();
        EXPECT_EQ(screen->dashboard().accent(), expected);
        EXPECT_EQ(live->accent(), expected);
    }
    // Guards the loop above: if green's accent were navy as well, a card that never changed colour
    // would pass the green step.
    EXPECT_NE(widgets::listAccentFor(AppBackgroundVariant::green), navy);
    AppBackgroundService::setInstance(nullptr);
}

TEST_F(HomeViewTest, EmptyWaitingAndFailedStates) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    auto empty = demoData();
    // This removes the running game too, so the active section has nothing to show and must be
    // hidden, while the upcoming section stays and says that it is empty.
    empty->localGames.clear();
    HomeScreen *screen = open(std::move(empty));
    EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Keine anstehenden Spiele in den nächsten Tagen.")));
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("homeActiveSection"))->isVisibleTo(screen));

    auto missing = demoData();
    // No organisation stands for a club that could not be loaded: the club card gives way to a
    // message with a reload button.
    missing->localOrganization.reset();
    screen = open(std::move(missing));
    QWidget *failed = screen->findChild<QWidget *>(QStringLiteral("homeOrganizationFailed"));
    ASSERT_TRUE(failed->isVisibleTo(screen));
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("homeClubCard"))->isVisibleTo(screen));
    // Put right in the fake of the screen that is already open; the screen learns of it only
    // through the click on the reload button.
    fake->localOrganization = demoData()->localOrganization;
    screen->findChild<QPushButton *>(QStringLiteral("homeReloadOrganization"))->click();
    drainEvents();
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("homeClubCard"))->isVisibleTo(screen));
    EXPECT_EQ(shownDashboardGameIds(screen->dashboard()).size(), 4);

    // A failed games read with none listed offers a retry in the upcoming section; the retry lists them.
    auto unreadable = demoData();
    // Both settings are needed to get the retry: the read fails and no earlier games are at hand
    // to list.
    unreadable->gamesFail = true;
    unreadable->localGames.clear();
    screen = open(std::move(unreadable));
    QWidget *gamesFailed = screen->findChild<QWidget *>(QStringLiteral("homeGamesFailed"));
    ASSERT_TRUE(gamesFailed);
    EXPECT_TRUE(gamesFailed->isVisibleTo(screen));
    // The hint that there are no games may be absent or merely hidden; both are fine. What must
    // not happen is that it shows beside the failure, because nothing is known about the games
    // yet.
    const auto *none = screen->findChild<QWidget *>(QStringLiteral("homeNoUpcoming"));
    EXPECT_TRUE(!none || !none->isVisibleTo(screen));
    fake->gamesFail = false;
    fake->localGames = demoData()->localGames;
    screen->findChild<QPushButton *>(QStringLiteral("homeReloadGames"))->click();
    drainEvents();
    // The same widget is asked again after the retry, so the test counts on it being hidden, not
    // deleted.
    EXPECT_FALSE(gamesFailed->isVisibleTo(screen));
    EXPECT_EQ(shownDashboardGameIds(screen->dashboard()).size(), 4);
}

TEST_F(HomeViewTest, ClubColours) {
    // Serves as the fallback for text that is no colour and as one end of the halfway colour
    // checked last: (0+255)/2, (26+255)/2 and (77+255)/2 round to 128, 141 and 166, which is 0x80,
    // 0x8D, 0xA6.
    const QColor navy(0x00, 0x1A, 0x4D);
    EXPECT_EQ(home::parseDashboardColor(QStringLiteral("#ffffff"), navy), QColor(Qt::white));
    EXPECT_EQ(home::parseDashboardColor(QStringLiteral(""), navy), navy);
    EXPECT_EQ(home::parseDashboardColor(QStringLiteral("#zzzzzz"), navy), navy);
    // Eight digits are read with the alpha first, so 80 is an opacity of 128 and ff0000 the red.
    // Read the other way round the result would be another colour.
    EXPECT_EQ(home::parseDashboardColor(QStringLiteral("#80ff0000"), navy), QColor(255, 0, 0, 128));
    EXPECT_EQ(home::parseDashboardColor(QStringLiteral("#fff"), navy), QColor(Qt::white))
        << "short form, not invisible";
    EXPECT_EQ(home::contrastingTextColor(QColor(Qt::white)), QColor(Qt::black));
    // Halfway between the default navy and white the text is white.
    EXPECT_EQ(home::contrastingTextColor(QColor(0x80, 0x8D, 0xA6)), QColor(Qt::white));
}

// Which sections show: for a member always the upcoming gamedays, for a private account only while
// loading or with games; the shortcuts never for a private account; the QR card for everyone.
// The stadium shortcut opens the positions' editor: for the stadium managers only, as the drawer's
// entry; anyone else is told no.
// The games-overview shortcut opens the current season's games, else the season of a dashboard
// game, and the season list without seasons or when they cannot be read.
TEST_F(HomeViewTest, TheGamesShortcutResolvesItsSeason) {
    const auto season = [](const char *id, const char *name, bool current = false) {
        GameSeason s;
        s.id = QString::fromLatin1(id);
        s.organizationId = kViewOrg;
        s.season = QString::fromLatin1(name);
        s.isCurrentOverride = current;
        return s;
    };
    // gamesSeason is put on every game of the dashboard, and opened is the single entry the
    // navigation must have recorded after the click.
    struct Case {
        const char *what;
        std::vector<GameSeason> seasons;
        const char *gamesSeason;
        bool fail;
        const char *opened;
    };
    // The rows set the rules against each other. In the second, s-cur wins by its flag although
    // its name is the older one and the games point to s-old. In the third nothing is flagged, so
    // the games' s-b is taken over the later s-a. In the last the games name a season, but with
    // the read failing the list opens all the same.
    const Case cases[] = {
        {"no seasons at all", {}, "", false, "season:list"},
        {"the flagged current season beats the games' one",
         {season("s-old", "2019/20"), season("s-cur", "2018/19", true)},
         "s-old",
         false,
         "season:s-cur"},
        {"no current season: the dashboard games' season",
         {season("s-a", "2019/20"), season("s-b", "2018/19")},
         "s-b",
         false,
         "season:s-b"},
        {"unreadable seasons", {season("s-a", "2019/20")}, "s-a", true, "season:list"},
    };
    // The key is made of the slot number, the organisation's uuid and the member id. It has to be
    // stored before open(), and with a single slot filled exactly one button is expected.
    prefs->setString(QStringLiteral("dashboard_shortcut_slot_1_org-1_m1"), QStringLiteral("games_current_season"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto data = demoData();
        data->seasons = c.seasons;
        data->seasonsFail = c.fail;
        for (Game &game : data->localGames) {
            game.seasonId = QString::fromLatin1(c.gamesSeason);
        }
        HomeScreen *screen = open(std::move(data));
        const QList<QPushButton *> buttons = screen->dashboard().shortcutButtons();
        ASSERT_EQ(buttons.size(), 1);
        // The recorder outlives the screens, so entries of the previous case would otherwise be
        // compared here.
        navigation.shortcuts.clear();
        buttons.first()->click();
        // The season is worked out after the click, through the event loop, so the target is not
        // recorded yet when click() returns.
        drainEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(navigation.shortcuts, QStringList{QString::fromLatin1(c.opened)});
    }
}

TEST_F(HomeViewTest, TheStadiumShortcutOpensOnlyForTheStadiumManagers) {
    for (const bool manager : {false, true}) {
        SCOPED_TRACE(manager);
        auto data = demoData();
        data->cachedKeys = data->freshKeys =
            manager ? QStringList{QStringLiteral("stadium_manage"), QStringLiteral("manage_organization")}
                    : QStringList{QStringLiteral("gameday_chat")};
        // The key is built with the dashboard's own helpers, from the session's member and the two
        // ids the screen is opened with, so the slot is found whatever form the key takes.
        prefs->setString(
            dashboardShortcutKey(1, homeShortcutScope(account->member(), QStringLiteral("4711"), QStringLiteral("m1"))),
            QStringLiteral("stadium_settings"));
        HomeScreen *screen = open(std::move(data));
        const QList<QPushButton *> buttons = screen->findChild<home::DashboardView *>()->shortcutButtons();
        // The button is there in both rounds: a missing right does not remove the shortcut, it is
        // answered on the click.
        ASSERT_FALSE(buttons.isEmpty());
        navigation.shortcuts.clear();
        buttons.first()->click();
        drainEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(navigation.shortcuts.contains(QStringLiteral("stadium_settings")), manager);
        bool refused = false;
        // Searched from the navigator, as a dialog may lie over the screen instead of inside it.
        // Only a visible one counts, since an overlay can exist without being shown.
        for (auto *dialog : navigator->findChildren<widgets::DialogOverlay *>()) {
            refused = refused || dialog->isVisible();
        }
        EXPECT_EQ(refused, !manager);
    }
}

TEST_F(HomeViewTest, SectionsForMembersPrivateAccountsAndWhileLoading) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    prefs->setString(QStringLiteral("dashboard_shortcut_slot_1_org-1_m1"), QStringLiteral("notifications"));
    struct Case {
        bool privateAccount;
        bool withGames;
        bool upcoming;
        bool shortcuts;
    };
    const Case cases[] = {
        {false, false, true, true}, {false, true, true, true}, {true, false, false, false}, {true, true, true, false}};
    for (const Case &c : cases) {
        // The account type is read from the preferences for the screen opened next, so it is
        // written before open(). Any value other than private stands for a member here.
        prefs->setString(QStringLiteral("account_type"), c.privateAccount ? QStringLiteral("private") : QString());
        auto data = demoData();
        if (!c.withGames) {
            data->localGames.clear();
        }
        HomeScreen *screen = open(std::move(data));
        home::DashboardView &view = screen->dashboard();
        const std::string label = std::string(c.privateAccount ? "private" : "member") + (c.withGames ? "+games" : "");
        EXPECT_TRUE(view.qrCard()->isVisibleTo(screen)) << label;
        EXPECT_EQ(view.upcomingSection()->isVisibleTo(screen), c.upcoming) << label;
        EXPECT_EQ(view.shortcutSection()->isVisibleTo(screen), c.shortcuts) << label;
        // The demo games include a running one, so the active section comes and goes with the
        // games, whatever the account.
        EXPECT_EQ(view.activeSection()->isVisibleTo(screen), c.withGames) << label;
        if (!c.withGames && !c.privateAccount) {
            EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("No upcoming games in the next days.")));
        }
    }
    // The last case of the loop was a private account, which shows no shortcuts; the rest of the
    // test needs a member again.
    prefs->setString(QStringLiteral("account_type"), QString());
    // One stored slot: one full-width button that opens its target.
    HomeScreen *screen = open(demoData());
    ASSERT_EQ(screen->dashboard().shortcutButtons().size(), 1);
    EXPECT_EQ(screen->dashboard().shortcutButtons()[0]->text(), QStringLiteral("Notifications"));
    screen->dashboard().shortcutButtons()[0]->click();
    EXPECT_EQ(navigation.shortcuts, QStringList{"notifications"});
    // A slot changed while another page covered the dashboard shows when it is back.
    prefs->setString(QStringLiteral("dashboard_shortcut_slot_2_org-1_m1"), QStringLiteral("offline_mode"));
    prefs->setString(QStringLiteral("dashboard_shortcut_slot_1_org-1_m1"), QStringLiteral("stadium_settings"));
    // Hiding and showing stand in for the page that covered the dashboard and went away again.
    screen->hide();
    screen->show();
    drainEvents();
    // Two slots are filled now, yet one button is expected: offline_mode gets none here, and slot
    // 1 has changed from Notifications to Stadium.
    ASSERT_EQ(screen->dashboard().shortcutButtons().size(), 1);
    EXPECT_EQ(screen->dashboard().shortcutButtons()[0]->text(), QStringLiteral("Stadium"));

    // Before the organisation is there, the whole body waits.
    auto waiting = demoData();
    waiting->localOrganization.reset();
    HomeScreen *empty = open(std::move(waiting));
    EXPECT_FALSE(empty->dashboard().qrCard()->isVisibleTo(empty));
    EXPECT_FALSE(empty->dashboard().upcomingSection()->isVisibleTo(empty));
}

// "Finish gameday" only on a game at full time, and only with the right.
TEST_F(HomeViewTest, FinishGamedayOnlyAtFullTimeWithTheRight) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    for (const bool right : {false, true}) {
        auto data = demoData();
        // In the round without the right the member may still open game days, so what disappears
        // is due to the missing right to manage and not to a closed game day.
        data->cachedKeys = {right ? QStringLiteral("admin") : QStringLiteral("can_access_gameday")};
        data->freshKeys = data->cachedKeys;
        // A second active game beside the running one, so the finish button has a card to appear
        // on and another to stay away from.
        data->localGames.push_back(
            demoGame("full", "FC Demo Quorvel", "SV Beispielstadt", "2026-01-10", "09:00", "fulltime"));
        HomeScreen *screen = open(std::move(data));
        drainEvents();
        if (right) {
            // The buttons, made after the cards, still follow their own card on the tab path (the
            // card's badges and clock take no focus and are passed over).
            const auto nextOnTabPath = [](QWidget *from) {
                // The focus chain is a ring through all widgets of the window. The loop skips
                // those the Tab key does not stop at, and the comparison with the starting widget
                // ends it after one full turn.
                QWidget *next = from->nextInFocusChain();
                while (next != from && !(next->focusPolicy() & Qt::TabFocus)) {
                    next = next->nextInFocusChain();
                }
                return next;
            };
            for (home::DashboardGameCard *card : screen->dashboard().gameCards()) {
                QWidget *settings = nextOnTabPath(card);
                EXPECT_EQ(settings->objectName(), QStringLiteral("homeGameSettings")) << card->game().id.toStdString();
                // Every card has a settings button with the same object name, so the parent is
                // what proves that the tab path did not jump to another card's button.
                EXPECT_EQ(settings->parentWidget(), card);
                if (card->game().id == u"full") {
                    EXPECT_EQ(nextOnTabPath(settings)->objectName(), QStringLiteral("homeFinishGameday"));
                }
            }
        }
        for (home::DashboardGameCard *card : screen->dashboard().gameCards()) {
            // Both conditions are needed: the running game gets no finish button even with the
            // right, and the game at full time gets none without it.
            const bool expected = right && card->game().id == u"full";
            EXPECT_EQ(card->finishButton()->isVisibleTo(screen), expected) << card->game().id.toStdString();
            EXPECT_EQ(card->settingsButton()->isVisibleTo(screen), right) << card->game().id.toStdString();
            EXPECT_TRUE(card->openAllowed()) << "can_access_gameday opens the game day";
        }
        // The upcoming cards have no finish button; their settings button follows the right.
        home::DashboardGamesList *upcoming = screen->dashboard().upcomingList();
        ASSERT_EQ(upcoming->model()->rowCount(), 3);
        // These cards are rows of a list, not widgets, so there is no button to ask. An empty
        // settingsRect() stands for a button that is not drawn and cannot be hit.
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(upcoming->games()->rowAt(row)->showSettings, right) << row;
            EXPECT_EQ(upcoming->settingsRect(row).isEmpty(), !right) << row;
            EXPECT_TRUE(upcoming->games()->rowAt(row)->canOpen);
        }
    }
}

// An upcoming card's settings button, and the menu key or a right click on the card, lead to the
// game's settings; without the right to manage games a card offers none.
TEST_F(HomeViewTest, UpcomingCardsLeadToTheGameSettings) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    HomeScreen *screen = open(demoData());
    home::DashboardGamesList *upcoming = screen->dashboard().upcomingList();
    QStringList settings;
    // Collects the ids instead of opening a settings page. With screen as the context the
    // connection ends with that screen, which the second open() below replaces.
    QObject::connect(&screen->dashboard(), &home::DashboardView::gameSettingsRequested, screen,
                     [&settings](const Game &game) { settings << game.id; });
    ASSERT_FALSE(upcoming->settingsRect(1).isEmpty());
    // The last argument aims the click at the card's settings button instead of the card itself.
    EXPECT_TRUE(clickDashboardGame(screen->dashboard(), QStringLiteral("g2"), true));
    EXPECT_EQ(settings, QStringList{"g2"});
    EXPECT_TRUE(navigation.opened.isEmpty()) << "the button opens no game day";

    // The menu key offers "Settings" in a menu at the current card.
    upcoming->setFocus();
    upcoming->setCurrentIndex(upcoming->model()->index(2, 0));
    // Set up before the key press because the menu holds up keyClick() below until it closes: the
    // timer fires while the menu is open and picks the entry. Started afterwards it would never
    // get the chance. If no menu comes up, nothing is picked and the check on the ids fails.
    QTimer::singleShot(50, screen, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), widgets::kitText("homeDashGameSettings"));
            menu->setActiveAction(menu->actions()[0]);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    QTest::keyClick(upcoming, Qt::Key_Menu);
    // g2 comes from the click on the button, g3 from the menu at row 2. No events are drained in
    // between, so the request must have been sent by the time keyClick() returns.
    EXPECT_EQ(settings, (QStringList{"g2", "g3"}));

    // The list is as tall as its cards and has nothing to scroll itself: the wheel over them is the
    // dashboard's, and the focus moving down the cards brings the current one into the dashboard's view.
    const int last = upcoming->model()->rowCount() - 1;
    EXPECT_EQ(upcoming->verticalScrollBar()->maximum(), 0);
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: a card from 0
    // with a height of 100 ends at 99.
    EXPECT_EQ(upcoming->height(), upcoming->cardRect(last).bottom() + 1);
    QScrollArea *area = nullptr;
    // Climbs to the nearest scroll area around the list, which is the one that has to move when
    // the current card lies outside the view.
    for (QWidget *up = upcoming->parentWidget(); up && !area; up = up->parentWidget()) {
        area = qobject_cast<QScrollArea *>(up);
    }
    ASSERT_TRUE(area);
    // The menu's popup took the keyboard; on a loaded machine the window may not have it back yet,
    // and a list without the focus leaves the scrolling alone.
    upcoming->window()->activateWindow();
    upcoming->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([upcoming] { return upcoming->hasFocus(); }));
    // Back to the top first, so that the last card can only come into view through the key presses
    // that follow.
    area->verticalScrollBar()->setValue(0);
    upcoming->setCurrentIndex(upcoming->model()->index(0, 0));
    // With three cards last is 2, so two steps lead from row 0 to the last row.
    for (int row = 0; row < last; ++row) {
        QTest::keyClick(upcoming, Qt::Key_Down);
    }
    const QRect shown = area->viewport()->rect();
    // cardRect() counts in the list's own viewport, so the corner is carried over to the
    // dashboard's viewport before comparing. Holding the whole rectangle means that no edge of the
    // card is cut off.
    const QRect card(upcoming->viewport()->mapTo(area->viewport(), upcoming->cardRect(last).topLeft()),
                     upcoming->cardRect(last).size());
    EXPECT_TRUE(shown.contains(card)) << card.y() << " in " << shown.height();

    auto data = demoData();
    data->cachedKeys = {QStringLiteral("can_access_gameday")};
    data->freshKeys = data->cachedKeys;
    // The first screen and its list are gone after this, which is why upcoming is fetched again
    // before it is used.
    screen = open(std::move(data));
    // Without the right there is no settings button to hit, so the helper reports that nothing was
    // clicked.
    EXPECT_FALSE(clickDashboardGame(screen->dashboard(), QStringLiteral("g2"), true));
    upcoming = screen->dashboard().upcomingList();
    upcoming->setFocus();
    upcoming->setCurrentIndex(upcoming->model()->index(0, 0));
    // No timer is set up this time: no menu may open, so nothing holds up the key press.
    QTest::keyClick(upcoming, Qt::Key_Menu);
    EXPECT_FALSE(QApplication::activePopupWidget());
}

TEST_F(HomeViewTest, AccessibilityWalkAndRenderInBothLanguages) {
    // Without the variable no pictures are written, but the accessibility walk still runs for all
    // four combinations of language and size.
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    // Gathered over all rounds and checked once at the end, so a single run names the faults of
    // both languages and sizes.
    QStringList faults;
    prefs->setString(QStringLiteral("dashboard_shortcut_slot_1_org-1_m1"), QStringLiteral("games_current_season"));
    prefs->setString(QStringLiteral("dashboard_shortcut_slot_2_org-1_m1"), QStringLiteral("radio_partners"));
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            auto data = demoData();
            // Adds the finish button to the page, so the walk and the picture cover an active card
            // in both of its forms.
            data->localGames.push_back(
                demoGame("full", "FC Demo Quorvel", "SV Beispielstadt", "2026-01-10", "09:00", "fulltime"));
            open(std::move(data), size);
            for (const QString &fault : AccessibilityWalk{language, kData}.faults(navigator.get())) {
                faults << language + QStringLiteral(": ") + fault;
            }
            if (!folder.isEmpty()) {
                // The folder is created if it is missing. A picture is named after language and
                // size, for example home_de_1280x720.png.
                QDir().mkpath(folder);
                navigator->grab().save(
                    QStringLiteral("%1/home_%2_%3x%4.png").arg(folder, language).arg(size.width()).arg(size.height()));
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The consent gate, the set-up tutorial's banner and the shortcuts screen, as a reader and an eye
// meet them in both languages; the gate survives Escape and returns after the settings.
TEST_F(HomeViewTest, GateTutorialAndShortcutsScreenInBothLanguages) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    QStringList faults;
    // The pause comes before the check for a folder, so the screens go through the same timing
    // whether or not pictures are saved.
    const auto shoot = [&](const QString &name) {
        drainEvents(std::chrono::milliseconds(500));
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            navigator->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
        }
    };
    // Notes the page beside the language, since one round walks the gate, the tutorial and the
    // shortcuts screen and adds to the same list.
    const auto walk = [&](const QString &language, const QString &where) {
        for (const QString &fault : AccessibilityWalk{language, kData}.faults(navigator.get())) {
            faults << language + QStringLiteral(" ") + where + QStringLiteral(": ") + fault;
        }
    };
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            const QString suffix = QStringLiteral("%1_%2x%3").arg(language).arg(size.width()).arg(size.height());
            auto data = demoData();
            // Starts with nothing accepted and fills in three consents, which leaves the two rows
            // the gate is expected to list below.
            LegalConsentTimes consents = LegalConsentTimes::allNone();
            consents.set(QStringLiteral("privacy_policy_accepted_at"), Timestamp::parse(u"2025-01-01T10:00:00Z"));
            consents.set(QStringLiteral("license_agreement_accepted_at"), Timestamp::parse(u"2025-01-01T10:00:00Z"));
            consents.set(QStringLiteral("tom_accepted_at"), Timestamp::parse(u"2025-01-01T10:00:00Z"));
            data->organizationConsents = consents;
            HomeScreen *screen = open(std::move(data), size);
            // Two kinds of time pass here: advance() moves the screen's own clock on by two
            // seconds, and the drain gives the event loop real time to bring up the gate.
            clock.advance(std::chrono::milliseconds(2000));
            drainEvents(std::chrono::milliseconds(600));
            auto *gate = navigator->findChild<widgets::DialogOverlay *>(QStringLiteral("homeConsentGate"));
            ASSERT_TRUE(gate && gate->isVisible()) << suffix.toStdString();
            EXPECT_EQ(gate->findChildren<QLabel *>(QStringLiteral("homeConsentRowText")).size(), 2);
            walk(language, QStringLiteral("gate"));
            shoot(QStringLiteral("home_consent_gate_") + suffix);
            // Sent straight to the gate, so the key arrives whichever widget has the focus.
            // sendEvent() handles it at once and does not take ownership, so the event may live on
            // the stack.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(gate, &escape);
            drainEvents(std::chrono::milliseconds(400));
            // A closing dialog may still be visible while it fades, so the test asks whether it
            // has begun to close.
            EXPECT_FALSE(gate->isClosing());
            gate->findChild<QPushButton *>(QStringLiteral("homeConsentOpenSettings"))->click();
            drainEvents(std::chrono::milliseconds(600));
            // Coming back from the settings without having accepted anything must bring the gate
            // up again.
            ASSERT_TRUE(navigation.close(QStringLiteral("settings")));
            drainEvents(std::chrono::milliseconds(600));
            // Looked up anew instead of reusing gate, as the dialog that returns may be another
            // object.
            auto *again = navigator->findChild<widgets::DialogOverlay *>(QStringLiteral("homeConsentGate"));
            ASSERT_TRUE(again && again->isVisible() && !again->isClosing());
            again->findChild<QPushButton *>(QStringLiteral("homeConsentLogout"))->click();
            drainEvents(std::chrono::milliseconds(600));
            EXPECT_EQ(navigation.signOuts, 1);
            // The recorder is shared by all four rounds, and each expects exactly one sign-out.
            navigation.signOuts = 0;

            // Started by hand, because the demo club already has a unit and so gets no suggestion
            // to set itself up.
            screen->state().startSetupTutorial();
            drainEvents();
            ASSERT_TRUE(screen->setupSpotlight() && screen->setupSpotlight()->isVisible());
            EXPECT_EQ(screen->setupSpotlight()->logTag(), QStringLiteral("Home/MenuButton"));
            walk(language, QStringLiteral("tutorial"));
            shoot(QStringLiteral("home_setup_tutorial_") + suffix);
            int drawerRequests = 0;
            // The handler writes to a counter that lives for this round only, while the screen
            // stays until the next open(). The connection is therefore cut again once the click
            // has been counted.
            auto asked =
                QObject::connect(screen, &HomeScreen::drawerRequested, [&drawerRequests] { ++drawerRequests; });
            screen->setupSpotlight()->actionButton()->click();
            EXPECT_EQ(drawerRequests, 1);
            QObject::disconnect(asked);
            // The home screen only asks for the drawer, and no drawer is attached here, so the
            // test reports it as opened. That moves the spotlight from the menu button on to the
            // drawer's settings entry.
            screen->state().setupTutorialDrawerOpened();
            drainEvents();
            ASSERT_TRUE(screen->setupSpotlight());
            EXPECT_EQ(screen->setupSpotlight()->logTag(), QStringLiteral("Home/DrawerSettingsButton"));
            screen->setupSpotlight()->actionButton()->click();
            drainEvents();
            EXPECT_TRUE(navigation.log.contains(QStringLiteral("setupSettings")));
            // The action on the second step ends the tutorial, so the spotlight must be gone
            // before the next page is pushed and walked.
            EXPECT_FALSE(screen->setupSpotlight());

            // Pushed over the home screen on the same navigator, so walk() and shoot(), which both
            // start from the navigator, now meet this page.
            navigator->push(new home::DashboardShortcutsScreen(*prefs, *account, kViewOrg, QStringLiteral("m1")));
            drainEvents(std::chrono::milliseconds(400));
            walk(language, QStringLiteral("shortcuts"));
            shoot(QStringLiteral("home_shortcuts_screen_") + suffix);
        }
    }
    widgets::KitEnvironment::setLanguageProvider({});
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}
