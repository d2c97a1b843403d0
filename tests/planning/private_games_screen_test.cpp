// The private account's games and invitations: which games a filter shows in which order, what
// the guest rights allow on a card, the removal guard, the invitations inbox, and the screen's
// names and renders in both languages.

#include "planning_screen_fixture.h"

#include "home/listed_texts.h"
#include "platform/preferences_store.h"
#include "screens/planning/game_invitations_tab.h"
#include "screens/planning/private_games_screen.h"
#include "services/accounts/account_session.h"
#include "services/planning/private_games_rules.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_sheet.h"
#include "widgets/keyboard_access.h"

#include <QLineEdit>
#include <QTemporaryDir>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Builds one game between FC Demo and the given guest team. An argument left at its default leaves
// its field unset: an empty time, or a null status or location, is never written to the game. A
// day of std::nullopt gives a game without a date.
Game joinedGame(const char *id, const char *guest, std::optional<QString> day, const char *time = "",
                const char *status = nullptr, const char *location = nullptr) {
    Game game;
    game.id = QString::fromLatin1(id);
    game.organizationId = QStringLiteral("org");
    game.homeTeam = QStringLiteral("FC Demo");
    game.guestTeam = QString::fromLatin1(guest);
    if (day) {
        game.gameDate = Timestamp::parse(*day + QStringLiteral("T00:00:00"));
    }
    if (*time) {
        game.gameTime = QString::fromLatin1(time);
    }
    if (status) {
        game.status = QString::fromLatin1(status);
    }
    if (location) {
        game.location = QString::fromLatin1(location);
    }
    return game;
}

TEST(PrivateGamesRulesTest, FiltersSearchAndOrder) {
    // The list is out of order on purpose. Three of the four multi-game expectations below need a
    // different order from the one the games stand in here, so a filter that merely dropped games
    // would fail.
    const std::vector<Game> games = {
        joinedGame("late", "SV Late", QStringLiteral("2026-09-20"), "18:00"),
        joinedGame("undated", "SV Open", std::nullopt),
        joinedGame("early", "SV Early", QStringLiteral("2026-09-02"), "9:5", nullptr, "Arena Nord"),
        joinedGame("halfPast", "SV Night", QStringLiteral("2026-09-02"), "0:30"),
        joinedGame("done", "SV Done", QStringLiteral("2026-08-01"), "15:30", "gameday_finish"),
    };
    // Upcoming runs from the earliest date to the latest and all runs the other way, yet the
    // undated game comes last in both. Within 2026-09-02, early (9:5, taken as 00:00) precedes
    // halfPast (0:30) going up and follows it going down. An unknown filter such as other behaves
    // like all. The search ignores case and outer blanks and looks in the location as well as the
    // team: ARENA finds Arena Nord, and sv d finds SV Done.
    struct Case {
        const char *filter;
        const char *search;
        QStringList expected;
    } cases[] = {
        // 9:5 counts as midnight: the ordering needs two digits of minutes.
        {"upcoming", "", {"early", "halfPast", "late", "undated"}},
        {"past", "", {"done"}},
        {"all", "", {"late", "halfPast", "early", "done", "undated"}},
        {"upcoming", "  ARENA ", {"early"}},
        {"all", "sv d", {"done"}},
        {"other", "", {"late", "halfPast", "early", "done", "undated"}},
    };
    for (const Case &c : cases) {
        // Comparing the ids as a list checks which games pass and their order in one go.
        EXPECT_EQ(listedIds(private_games::filteredGames(games, QString::fromLatin1(c.filter),
                                                         QString::fromLatin1(c.search))),
                  c.expected)
            << c.filter << " / " << c.search;
    }
    // Display is more lenient than the ordering: 9:5 is padded to 09:05 here although it sorts as
    // midnight. Seconds are cut, blanks give an empty text, and a text without a colon comes back
    // unchanged.
    for (const auto &[time, shown] :
         {std::pair{"9:5", "09:05"}, std::pair{"14:30:00", "14:30"}, std::pair{"  ", ""}, std::pair{"1430", "1430"}}) {
        EXPECT_EQ(private_games::formatGameTime(QString::fromLatin1(time)), QString::fromLatin1(shown)) << time;
    }
    // Two shapes pass: eight letters, as two groups of four parted by a blank or an en dash, or
    // exactly six digits. Seven letters, five digits, a digit and letter mix of six, or a
    // punctuation mark inside a group are refused.
    for (const auto &[typed, accepted] :
         {std::pair{"abcd efgh", true}, std::pair{"ABCD\u2013EFGH", true}, std::pair{"123456", true},
          std::pair{"12345", false}, std::pair{"abc-defg", false}, std::pair{"12345a", false},
          std::pair{"abcd-efg!", false}}) {
        // The en dash takes several bytes in a narrow literal, so the text has to be decoded as
        // UTF-8; Latin-1 would turn it into several characters.
        EXPECT_EQ(private_games::acceptsTypedCode(QString::fromUtf8(typed)), accepted) << typed;
    }
}

// Every invitation carries the same game, sender and rights; only id, status and expiry differ, so
// a difference between two cards comes from those three. Without an expiry argument the invitation
// has no end date.
GameMemberInvitation inboxInvitation(const char *id, const char *status, std::optional<Timestamp> expires = {}) {
    GameMemberInvitation i;
    i.id = QString::fromLatin1(id);
    i.status = QString::fromLatin1(status);
    i.expiresAt = expires;
    i.game = joinedGame("g-inv", "SV Einladung", QStringLiteral("2026-10-03"), "15:30", nullptr, "Gastplatz");
    i.organizationName = QStringLiteral("FC Demo Quorvel");
    i.invitedByFirstName = QStringLiteral("Lea");
    i.invitedByLastName = QStringLiteral("Lead");
    i.invitedByMemberNumber = QStringLiteral("999");
    i.permissions = {{QStringLiteral("chat"), true}, {QStringLiteral("drop"), true}};
    return i;
}

// One object is both the environment and the three services that environment hands out, so a test
// scripts the answers and reads the recorded calls in one place. The screen gets references to
// this object, not copies. Its coroutines finish without suspending, except for leaveJoinedGame
// while leaveGate is set.
class FakePrivateGames final : public PrivateGamesEnvironment,
                               public JoinedGameAccess,
                               public InvitationInbox,
                               public GuestPermissionReads {
public:
    // The member is signed in before any screen exists, so a screen opened without a member id has
    // one to fall back on.
    FakePrivateGames() { session.remember({.memberId = QStringLiteral("m-private")}); }

    const AccountSession &account() override { return session; }
    JoinedGameAccess &joinedGames() override { return *this; }
    InvitationInbox &invitations() override { return *this; }
    GuestPermissionReads &guestPermissions() override { return *this; }
    QCoro::Task<std::vector<Game>> listJoinedGames(QString memberId) override {
        reads << memberId;
        std::vector<Game> copy = games; // the script stays for the next load
        co_return copy;
    }
    QCoro::Task<std::vector<GameMemberInvitation>> listForMember(QString) override {
        std::vector<GameMemberInvitation> copy = inbox;
        co_return copy;
    }
    // A game without an entry answers std::nullopt, which is a different answer from an entry
    // whose rights are false. The tests use both and expect both to keep the game closed.
    QCoro::Task<std::optional<GuestPermissionMap>> getGuestPermissions(QString, QString gameId) override {
        if (!rights.contains(gameId)) {
            co_return std::nullopt;
        }
        std::optional<GuestPermissionMap> map = rights.value(gameId);
        co_return map;
    }
    QCoro::Task<GameGuestAccessResult> leaveJoinedGame(QString gameId, QString) override {
        // Recorded before the wait, so a test can count the calls while the answer is still held
        // back.
        left << gameId;
        if (leaveGate) {
            // The local copy lives in the coroutine's frame and keeps the completion alive across
            // the wait, even if the test replaces or resets leaveGate meanwhile.
            auto gate = leaveGate;
            co_await Completion<void>::wait(gate);
        }
        // Reports success but leaves the scripted games alone; a test that expects the game to
        // vanish has to take it out of the list itself.
        co_return GameGuestAccessResult{QStringLiteral("Game removed."), true};
    }
    QCoro::Task<GameInviteRedemption> redeem(QString typedCode, QString) override {
        redeemed << typedCode;
        // Every code is turned down here, so a code that passes the form's own check still meets a
        // refusal from the service.
        co_return GameInviteRedemption{std::nullopt, QStringLiteral("Invalid or expired invite code."), false};
    }
    QCoro::Task<GameInvitationAnswer> respond(bool accept, QString invitationId) override {
        // The reply below is the same for both answers, so only this prefix shows which one was
        // sent.
        answers << (accept ? QStringLiteral("accept:") : QStringLiteral("decline:")) + invitationId;
        co_return GameInvitationAnswer{std::nullopt, QStringLiteral("Invitation accepted."), true};
    }
    void openGameDay(QWidget *, const Game &game) override { opened << QStringLiteral("day:") + game.id; }
    void openGameSettings(QWidget *, const Game &game, QString) override {
        opened << QStringLiteral("settings:") + game.id;
    }
    void openDrawer(QWidget *, QString, std::optional<QString>) override {}

    // The order of these three matters: prefs takes its path from folder and session is built on
    // prefs. Destruction runs backwards, so the folder goes only after both are done with it.
    QTemporaryDir folder;
    PreferencesStore prefs{folder.filePath(QStringLiteral("prefs.json"))};
    AccountSession session{prefs}; // the signed-in member "m-private"
    // Copied at each load, so a change made by a test reaches the screen with its next load and
    // not before.
    std::vector<Game> games;
    std::vector<GameMemberInvitation> inbox;
    QHash<QString, GuestPermissionMap> rights;
    // Null means a removal is answered at once. A test that sets it decides with setValue when the
    // removal finishes.
    std::shared_ptr<Completion<void>> leaveGate;
    QStringList reads, left, redeemed, answers, opened;
};

class PrivateGamesScreenTest : public PlanningScreenTest {
protected:
    // Returns once the first load is over: it polls the loading flag for up to 5 seconds, then
    // runs events for another 60 ms so that pending widget updates are done before a test looks
    // for cards. With default arguments no member id is given and the session's is used.
    PrivateGamesScreen *openScreen(QSize size = {1280, 720}, PrivateGamesScreen::Arguments args = {}) {
        auto *screen = open<PrivateGamesScreen>(size, games, std::move(args));
        pollUntil([&] { return !screen->state()->loading(); }, 5s);
        drainEvents(60ms);
        return screen;
    }
    // The index follows the order in which findChildren yields the cards. A missing card or button
    // gives nullptr, so a caller that is not sure of either must check before clicking.
    QPushButton *cardButton(PrivateGamesScreen *screen, int card, const char *name) {
        auto cards = screen->findChildren<QWidget *>(QStringLiteral("privateGameCard"));
        return card < cards.size() ? cards[card]->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }
    // Turns the index into a filter key, finds the button named after it and reads its dynamic
    // property. A missing button counts as not selected.
    static bool filterSelected(PrivateGamesScreen *screen, int index) {
        auto *button = screen->findChild<QPushButton *>(QStringLiteral("privateGamesFilter_") +
                                                        private_games::kFilterKeys.at(index));
        return button && button->property("privateFilter") == QStringLiteral("selected");
    }
    // Looks for the exact English title among the visible labels, so it works only while the
    // interface is in English. Hidden labels are passed over, since a label may exist without
    // being on display.
    bool infoShown() {
        for (auto *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == QStringLiteral("No permission")) {
                return true;
            }
        }
        return false;
    }

    FakePrivateGames games;
};

TEST_F(PrivateGamesScreenTest, TheGuestRightsDecideWhatACardOpens) {
    // The dates rise along the list, so card 0 is chat, 1 is none, 2 is unknown and 3 is admin,
    // and the same index serves for the state's games and for the cards.
    games.games = {joinedGame("chat", "SV Chat", QStringLiteral("2026-09-01")),
                   joinedGame("none", "SV None", QStringLiteral("2026-09-02")),
                   joinedGame("unknown", "SV Unknown", QStringLiteral("2026-09-03")),
                   joinedGame("admin", "SV Admin", QStringLiteral("2026-09-04"))};
    // The game unknown is left out on purpose: its rights come back as std::nullopt, while none
    // has an explicit false.
    games.rights = {{QStringLiteral("chat"), {{QStringLiteral("chat"), true}}},
                    {QStringLiteral("none"), {{QStringLiteral("chat"), false}}},
                    {QStringLiteral("admin"), {{QStringLiteral("settings_manage"), true}}}};
    PrivateGamesScreen *screen = openScreen();
    // One single read, made for the session's member because the arguments named nobody.
    ASSERT_EQ(games.reads, QStringList{QStringLiteral("m-private")});
    PrivateGamesState *state = screen->state();
    ASSERT_EQ(state->games().size(), 4u);
    // The chat right opens the game but not its settings. The settings_manage right opens both,
    // although admin has no chat right. A false right and unknown rights open neither.
    struct Case {
        int card;
        bool enter, settings;
    } cases[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, true, true}};
    for (const Case &c : cases) {
        EXPECT_EQ(state->canEnterGame(state->games()[c.card]), c.enter) << c.card;
        EXPECT_EQ(state->canOpenSettings(state->games()[c.card]), c.settings) << c.card;
    }
    cardButton(screen, 0, "privateGameOpen")->click();
    cardButton(screen, 3, "privateGameSettings")->click();
    EXPECT_EQ(games.opened, (QStringList{QStringLiteral("day:chat"), QStringLiteral("settings:admin")}));
    // Greyed, still tappable: it says why and opens nothing.
    cardButton(screen, 0, "privateGameSettings")->click();
    drainEvents(300ms);
    EXPECT_TRUE(infoShown());
    // Still the two entries from the clicks above.
    EXPECT_EQ(games.opened.size(), 2);
}

// The filters' pages turn as on the desktop: Ctrl+PageDown/PageUp, and a sideways drag that
// starts on a card's button turns the page without pressing the button.
TEST_F(PrivateGamesScreenTest, FilterPagesTurnByKeysAndADragOverAButton) {
    games.games = {joinedGame("chat", "SV Chat", QStringLiteral("2026-09-01"))};
    games.rights = {{QStringLiteral("chat"), {{QStringLiteral("chat"), true}}}};
    PrivateGamesScreen *screen = openScreen();
    ASSERT_TRUE(filterSelected(screen, 0));
    QPushButton *open = cardButton(screen, 0, "privateGameOpen");
    ASSERT_TRUE(open);
    // Sends the events straight to the button, as if the pointer were on it. Qt reports no causing
    // button for a move, so the held button shows only in the buttons state, and that state is
    // empty again on release.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, open->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(open, &event);
    };
    const QPointF start(open->width() / 2.0, open->height() / 2.0);
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The drag goes left in two steps, 40 and then 100 pixels from the start, and leads forward
    // from filter 0 to filter 1.
    mouse(QEvent::MouseMove, start - QPointF(40, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, start - QPointF(100, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start - QPointF(100, 0), Qt::NoButton);
    drainEvents(50ms);
    EXPECT_TRUE(filterSelected(screen, 1));
    // Press and release both reached the button, so an empty list shows that the drag swallowed
    // the click.
    EXPECT_TRUE(games.opened.isEmpty()) << games.opened.join(',').toStdString();
    screen->setFocus();
    // Starting from filter 1, one page down leads to 2 and two pages up lead back to 0.
    QTest::keyClick(screen, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(filterSelected(screen, 2));
    QTest::keyClick(screen, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(screen, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(filterSelected(screen, 0));
}

TEST_F(PrivateGamesScreenTest, ARemovalRunsOnceAndAnEmptyMemberLoadsNothing) {
    games.games = {joinedGame("a", "SV A", QStringLiteral("2026-09-01"))};
    PrivateGamesScreen *screen = openScreen();
    // Set before the removal starts, so that the confirmed call stops inside the service and the
    // second one meets a removal in progress.
    games.leaveGate = std::make_shared<Completion<void>>();
    PrivateGamesState *state = screen->state();
    // This call waits for the confirmation that answer(true) gives, then reaches the service and
    // hangs on the gate. The second call must end without a request of its own, which leaves a
    // single "a" in the record.
    fireAndForget(state->leaveGame(state->games()[0]), QStringLiteral("test"));
    answer(true);
    fireAndForget(state->leaveGame(state->games()[0]), QStringLiteral("test")); // still running
    drainEvents(100ms);
    EXPECT_EQ(games.left, QStringList{QStringLiteral("a")});
    // Must come before the gate opens: the load that follows a removal reads this list, and the
    // game would otherwise return and the wait below would fail.
    games.games.clear();
    games.leaveGate->setValue();
    EXPECT_TRUE(pollUntil([&] { return state->games().empty() && !state->loading(); }, 5s));

    // An empty member id counts as given: nothing is asked of the backend.
    games.reads.clear();
    PrivateGamesScreen::Arguments none;
    // A null string still fills the optional. Left unset, it would fall back to m-private and
    // cause a read.
    none.memberId = QString();
    PrivateGamesScreen *empty = openScreen({1280, 720}, none);
    EXPECT_FALSE(empty->state()->loading());
    EXPECT_TRUE(games.reads.isEmpty());
    EXPECT_TRUE(empty->findChild<QWidget *>(QStringLiteral("privateGamesEmpty")));
}

TEST_F(PrivateGamesScreenTest, InvitationsSplitIntoOpenAndProcessedAndTheNamedOneOpensOnce) {
    // A fixed date long gone keeps the invitation expired whatever the clock says.
    const Timestamp past = Timestamp::parse(u"2020-01-01T00:00:00Z");
    // Only the first is open: it is pending and has no expiry. The pending one past its date, the
    // unknown status paused and the accepted one all count as processed, hence one card against
    // three.
    games.inbox = {inboxInvitation("open", "pending"), inboxInvitation("expired", "pending", past),
                   inboxInvitation("odd", "paused"), inboxInvitation("done", "accepted")};
    PrivateGamesScreen::Arguments args;
    args.initialTab = PrivateGamesInitialTab::invitations;
    // The blanks around the id check that it is trimmed before it is matched with the inbox.
    args.invitationId = QStringLiteral("  open ");
    PrivateGamesScreen *screen = openScreen({1280, 720}, args);
    EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("privateGamesTab_invitations"))->property("privateTab"),
              QStringLiteral("selected"));
    // The number counts the open invitations, not all four.
    EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("privateGamesTab_invitations"))->text(),
              QStringLiteral("Invitations (1)"));
    EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("openInvitationCard")).size(), 1);
    EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("processedInvitationCard")).size(), 3);
    // The named invitation's details opened by themselves, with only the known granted rights.
    ASSERT_TRUE(pollUntil([&] { return window->findChild<QWidget *>(QStringLiteral("invitationDetails")); }, 3s));
    auto *details = window->findChild<QWidget *>(QStringLiteral("invitationDetails"));
    QStringList rights;
    for (auto *chip : details->findChildren<QLabel *>(QStringLiteral("invitationRight"))) {
        rights << chip->text();
    }
    EXPECT_EQ(rights, QStringList{QStringLiteral("Use chat")});
    // The label shows [PK] where the sender's member number, 999, might be expected.
    EXPECT_EQ(GameInvitationsTab::senderLabel(games.inbox[0]), QStringLiteral("Lea Lead ([PK])"));
    // Two taps on accept send one answer; the form closes and the screen reloads.
    auto *accept = details->findChild<widgets::AppSheetPrimaryButton *>(QStringLiteral("invitationAccept"));
    ASSERT_TRUE(accept);
    accept->click();
    accept->click();
    drainEvents(600ms);
    EXPECT_EQ(games.answers, QStringList{QStringLiteral("accept:open")});
    // One read from opening the screen and one from the reload after the answer.
    EXPECT_TRUE(pollUntil([&] { return games.reads.size() == 2; }, 3s));
    drainEvents(300ms);
    // The scripted inbox still holds the invitation as pending after the reload, so this also
    // shows that the id from the arguments does not open the details a second time.
    EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("invitationDetails")));

    // An expired and an unknown status show their status line, not the answer buttons.
    for (const auto &[index, label] : {std::pair{1, "Status: Expired"}, std::pair{2, "Status: Pending"}}) {
        // Index 1 is stored as pending but past its date and reads Expired. Index 2 has the
        // unknown status paused and reads Pending, yet it cannot be answered.
        screen->findChild<GameInvitationsTab *>()->showInvitationDetails(games.inbox[index]);
        ASSERT_TRUE(pollUntil([&] { return window->findChild<QLabel *>(QStringLiteral("invitationStatusLine")); }, 3s));
        EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("invitationStatusLine"))->text(),
                  QString::fromLatin1(label));
        EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("invitationAccept")));
        // Closes the sheet without a result. The wait after it lets the sheet disappear, as the
        // next round would otherwise find the old status line.
        window->findChild<widgets::SheetOverlay *>()->closeWith(QVariant());
        drainEvents(600ms);
    }
}

TEST_F(PrivateGamesScreenTest, TheRedeemFormRefusesMalformedCodesOnTheDevice) {
    PrivateGamesScreen *screen = openScreen();
    screen->findChild<QPushButton *>(QStringLiteral("privateGamesRedeem"))->click();
    ASSERT_TRUE(pollUntil([&] { return window->findChild<QLineEdit *>(QStringLiteral("redeemCodeInput")); }, 3s));
    auto *input = window->findChild<QLineEdit *>(QStringLiteral("redeemCodeInput"));
    auto *submit = window->findChild<QPushButton *>(QStringLiteral("redeemCodeSubmit"));
    // Five digits fit neither accepted shape, so the form must show its own message and leave the
    // service unasked.
    input->setText(QStringLiteral("12345"));
    submit->click();
    drainEvents(100ms);
    EXPECT_TRUE(games.redeemed.isEmpty());
    EXPECT_TRUE(shown().contains(QStringLiteral("Please enter a valid invitation code.")));
    // Outer and inner blanks are dropped and the en dash becomes a plain hyphen, giving abcd-efgh.
    input->setText(QStringLiteral(" ab cd\u2013ef gh "));
    submit->click();
    drainEvents(300ms);
    // The normalised text goes to the service, which regroups it; the refusal keeps the form open.
    EXPECT_EQ(games.redeemed, QStringList{QStringLiteral("abcd-efgh")});
    EXPECT_TRUE(shown().contains(QStringLiteral("Invalid or expired invite code.")));
    EXPECT_TRUE(window->findChild<QLineEdit *>(QStringLiteral("redeemCodeInput")));
}

TEST_F(PrivateGamesScreenTest, AccessibilityWalkAndRenders) {
    games.games = {joinedGame("a", "SV Nord", QStringLiteral("2026-09-01"), "15:30", nullptr, "Arena Nord"),
                   joinedGame("b", "SV Süd", QStringLiteral("2026-08-01"), "18:00", "gameday_finish")};
    games.rights = {{QStringLiteral("a"), {{QStringLiteral("chat"), true}}}};
    games.inbox = {inboxInvitation("open", "pending"), inboxInvitation("done", "declined")};
    // Gathers the findings of all eight walks, two screens in two languages and two sizes, so one
    // run reports them together.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the screens open, so they are built in that language.
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // Titles made of the home team, a dash and the guest team. They come from the test's
            // data and read the same in both languages.
            const QStringList data{QStringLiteral("FC Demo - SV Nord"), QStringLiteral("FC Demo - SV Süd"),
                                   QStringLiteral("FC Demo - SV Einladung")};
            openScreen(size);
            walkAndRender(language, QStringLiteral("private_games"), data, faults);
            PrivateGamesScreen::Arguments args;
            args.initialTab = PrivateGamesInitialTab::invitations;
            openScreen(size, args);
            walkAndRender(language, QStringLiteral("private_invitations"), data, faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
