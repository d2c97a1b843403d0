// The game-day chat: one handler for the watch, the local-first read and the poll; the ids it
// knows and deletes; read marks and the unread divider only over a stable connection; the send
// with its text restore; the bubbles' times and the composer's lines; and the screen as a person
// meets it. With $QUORVEL_RENDER_DIR set, the chat is saved at 1280x720 and 1920x1080 in both
// languages.

#include "screens/gameday/gameday_chat_screen.h"
#include "services/core/service_errors.h"
#include "services/gameday/gameday_chat_state.h"
#include "services/outbox/outbox_operation_types.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_chat_environment.h"
#include "fake_gameday_environment.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "support/screen_in_window.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The other author in these tests. A message from kOther can get a read mark but is neither
// deleted nor given a menu, while one from kMember counts as the viewer's own.
const QString kOther = QStringLiteral("44444444-4444-4444-8444-444444444444");

Game chatGame() {
    return clubGame(kGame, kOrg);
}

// The state runs over two fakes that a test keeps changing after the start, so what it sets on
// chat or device takes effect at the state's next read. Tests hold the state as a local, which
// ends before the fixture's members do.
class GameDayChatStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_unique<FakeGameDayEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        // Has to be stored before a state starts: without it the member id reads "unknown" and the
        // chat neither loads nor sends.
        device->prefs.setString(QStringLiteral("member_id"), kMember);
        // The own message stands between two of another member's, so the read marks expected later
        // are for m1 and m3, with m2 left out.
        chat.local = {chatMessage("m1", kOther, "Einlass offen"), chatMessage("m2", kMember, "Danke"),
                      chatMessage("m3", kOther, "Block C voll")};
    }
    // Runs the start to its end and then lets events through for 5 ms, so that a test takes its
    // first counts from a settled state. The caller owns the result.
    std::unique_ptr<GameDayChatState> started() {
        auto state = std::make_unique<GameDayChatState>(*device, chat, chatGame());
        runTask(state->start());
        drainEvents(5ms);
        return state;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeGameDayEnvironment> device;
    FakeGameChatEnvironment chat;
};

TEST_F(GameDayChatStateTest, TheSameListFromEverySourceRedrawsOnce) {
    auto state = started();
    ASSERT_EQ(state->messages().size(), 3u);
    // Opening the chat draws as well, so the count is taken after the start and later checks
    // compare against it.
    const int redraws = state->redraws();
    chat.deliver(); // the watch again
    EXPECT_EQ(state->redraws(), redraws);
    runTask(state->pollMessages()); // and the poll
    EXPECT_EQ(state->redraws(), redraws);
    // A separate vector with equal contents: the handler has to compare the messages themselves,
    // not recognise the list it already holds.
    state->handleIncomingMessages(GameDayChatState::Messages(chat.local)); // a copy, field by field equal
    EXPECT_EQ(state->redraws(), redraws) << chat.local.size();

    GameDayChatState::Messages edited = chat.local;
    ASSERT_EQ(edited.size(), 3u);
    // The smallest step in time, with the text left alone: a difference in updatedAt by itself is
    // enough for exactly one more redraw.
    edited[2].updatedAt = edited[2].updatedAt.addMicros(1);
    state->handleIncomingMessages(edited);
    EXPECT_EQ(state->redraws(), redraws + 1);
}

TEST_F(GameDayChatStateTest, ADeletedMessageIsNeverRevived) {
    auto state = started();
    const GameDayChatState::Messages older = chat.local; // a backend answer from before the delete
    runTask(state->deleteMessage(QStringLiteral("m2")));
    EXPECT_EQ(chat.count("delete:m2"), 1);
    state->handleIncomingMessages(older);
    // The outdated list comes back by two ways, handed straight to the handler above and now as
    // the poll's answer. Remembering the deleted id has to hold against both.
    chat.fresh = older;
    runTask(state->pollMessages());
    for (const GameChatMessage &message : state->messages()) {
        EXPECT_NE(message.id, QStringLiteral("m2"));
    }
    // Three messages less m2. Without this count the loop above would also pass on an empty list.
    EXPECT_EQ(state->messages().size(), 2u);
    // Only own messages are deleted here.
    runTask(state->deleteMessage(QStringLiteral("m1")));
    EXPECT_EQ(chat.count("delete:m1"), 0);
}

TEST_F(GameDayChatStateTest, ReadMarksAndTheDividerNeedAStableConnection) {
    // Every row after the first changes one connection flag of the stable row, which shows that
    // each condition alone is enough to hold back the marks and the divider.
    const struct {
        const char *name;
        bool online;
        bool offlineMode;
        bool authRequired;
        bool stable;
    } cases[] = {{"online", true, false, false, true},
                 {"offline", false, false, false, false},
                 {"offline mode", true, true, false, false},
                 {"re-authentication", true, false, true, false}};
    for (const auto &c : cases) {
        // One fake chat serves all the rounds, so the calls of the stable round would otherwise
        // still be counted in the offline ones.
        chat.calls.clear();
        // The flags are set before the state is built because the start itself already sends the
        // read marks.
        device->online = c.online;
        device->offlineMode = c.offlineMode;
        device->authRequired = c.authRequired;
        chat.readIds = {QStringLiteral("m1")};
        auto state = started();
        EXPECT_EQ(state->messages().size(), 3u) << c.name; // messages load either way
        if (c.stable) {
            // The mark for m1 is expected even though readIds already lists it.
            EXPECT_EQ(chat.count("read:m1"), 1) << c.name;
            EXPECT_EQ(chat.count("read:m3"), 1) << c.name;
            EXPECT_EQ(chat.count("read:m2"), 0) << c.name; // own message
            EXPECT_EQ(chat.count("readAll"), 1) << c.name;
            // With m1 read, the divider stands at index 1. That is m2, the viewer's own message,
            // which gets no read mark but can still carry the divider.
            EXPECT_EQ(state->unreadIndex(), 1) << c.name;
        } else {
            EXPECT_EQ(chat.count("read"), 0) << c.name << ": " << chat.calls.join(',').toStdString();
            EXPECT_EQ(state->unreadIndex(), -1) << c.name;
            // Leaving the chat is a second way to mark messages as read, and it has to keep to the
            // same connection rule as the start.
            runTask(state->markAllOnLeave());
            EXPECT_EQ(chat.count("read"), 0) << c.name;
        }
    }
}

TEST_F(GameDayChatStateTest, ClearingRemovesTheDividerAndForgetsKnownIds) {
    chat.mayClear = true;
    auto state = started();
    ASSERT_TRUE(state->mayClear());
    // No read ids are set here, so the divider starts at the first message. Checking it first
    // gives the -1 after clearing a meaning.
    EXPECT_EQ(state->unreadIndex(), 0);
    runTask(state->clearChat());
    EXPECT_TRUE(state->messages().empty());
    EXPECT_EQ(state->unreadIndex(), -1);
    EXPECT_TRUE(state->knownIds().isEmpty());
}

TEST_F(GameDayChatStateTest, SendIsSingleFlightAndAFailureGivesTheTextBack) {
    auto state = started();
    QString restored;
    QStringList errors;
    QObject::connect(state.get(), &GameDayChatState::restoreText, [&](const QString &text) { restored = text; });
    QObject::connect(state.get(), &GameDayChatState::errorShown,
                     [&](const char *key) { errors << QString::fromLatin1(key); });

    // Nothing is left of this text once it is trimmed, so the send answers false before any write
    // reaches the environment.
    EXPECT_FALSE(runTask(state->sendMessage(QStringLiteral("   "))));
    EXPECT_EQ(chat.count("create"), 0);

    EXPECT_TRUE(runTask(state->sendMessage(QStringLiteral("  Tor 2 offen \n"))));
    // The text is written without its outer blanks and line break. Reading the entry with value(0)
    // gives an empty string if there was no call, so the check fails instead of reading past the
    // list's end.
    EXPECT_EQ(chat.calls.filter("create").value(0), QStringLiteral("create:Tor 2 offen"));
    EXPECT_EQ(state->messages().back().memberName, QStringLiteral("Mia Kraus"));

    // While one send runs, another does nothing.
    chat.writeGate = std::make_shared<Completion<void>>();
    // Set before the send begins: the gate holds the write open, and once it opens the write ends
    // with this error.
    chat.writeError = std::make_exception_ptr(StateError(QStringLiteral("lease expired")));
    // The task is kept, not awaited. The call has already run up to the closed gate, which is why
    // sending() is true right after it.
    auto first = state->sendMessage(QStringLiteral(" Ordner zu Block D "));
    EXPECT_TRUE(state->sending());
    // This returns while the gate is still closed, so the second send is turned away at once and
    // does not queue behind the first.
    EXPECT_FALSE(runTask(state->sendMessage(QStringLiteral("zweite"))));
    EXPECT_EQ(chat.count("create:zweite"), 0);
    // The gate must open before the first task is awaited, as nothing else would let that task
    // finish.
    chat.writeGate->setValue();
    EXPECT_FALSE(runTask(std::move(first)));
    // What comes back is the trimmed text, not the one passed in with blanks around it.
    EXPECT_EQ(restored, QStringLiteral("Ordner zu Block D"));
    EXPECT_EQ(errors, QStringList{QStringLiteral("chatSendFailed")});
    EXPECT_FALSE(state->sending());
}

TEST_F(GameDayChatStateTest, ARefusedMessageOfThisChatIsSaid) {
    auto state = started();
    QStringList shown;
    QObject::connect(state.get(), &GameDayChatState::errorShown,
                     [&](const char *key) { shown << QString::fromLatin1(key); });
    // A refusal is told by its operation type, its game and a flag. Of the four below, the first
    // fails on the game and the second on the type. The last two are shown, with the permission
    // text where the flag is true and the general one where it is false.
    const QString create = outbox::typeText(OperationType::createGameChatMessage);
    emit device->writeRefused({create, QStringLiteral("another-game"), true});
    emit device->writeRefused({outbox::typeText(OperationType::applyGoalMutation), kGame, false}); // the game day's
    emit device->writeRefused({create, kGame, true});
    emit device->writeRefused({outbox::typeText(OperationType::updateGameChatMessage), kGame, false});
    EXPECT_EQ(shown, (QStringList{QStringLiteral("refusedWritePermission"), QStringLiteral("refusedWriteOther")}));
    state->close();
    emit device->writeRefused({create, kGame, true});
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(GameDayChatStateTest, WithoutAStoredMemberNothingLoadsOrSends) {
    device->prefs.remove(QStringLiteral("member_id"));
    auto state = started();
    EXPECT_EQ(state->memberId(), QStringLiteral("unknown"));
    // The load counts as done although nothing was read, so a wait for it ends without a stored
    // member too.
    EXPECT_TRUE(state->initialLoadDone());
    EXPECT_EQ(chat.reads, 0);
    EXPECT_FALSE(chat.listener);
    EXPECT_FALSE(runTask(state->sendMessage(QStringLiteral("Hallo"))));
    EXPECT_EQ(chat.count("create"), 0);
}

TEST(ChatBubbleTime, TodayYesterdayAndOlder) {
    // The present is a fixed local time handed to the formatter, so the result does not depend on
    // the day the test runs.
    const QDateTime now(QDate(2026, 3, 30), QTime(10, 0));
    const auto at = [](QDate date, QTime time) { return Timestamp::fromQDateTime(QDateTime(date, time)); };
    // The calendar day decides, not the hours passed: 23:59 on the 29th is about ten hours before
    // now and still yesterday, while 23:59 on the 28th already gets its date. The last row has
    // today's day and month in another year, so the year must count too.
    const struct {
        Timestamp created;
        QString shown;
    } cases[] = {
        {at(QDate(2026, 3, 30), QTime(0, 5)), QStringLiteral("00:05")},
        // The day before, also across the change to summer time (29 March 2026 in Europe).
        {at(QDate(2026, 3, 29), QTime(23, 59)), QStringLiteral("Gestern 23:59")},
        {at(QDate(2026, 3, 29), QTime(0, 30)), QStringLiteral("Gestern 00:30")},
        {at(QDate(2026, 3, 28), QTime(23, 59)), QStringLiteral("28.03.2026 23:59")},
        {at(QDate(2025, 3, 30), QTime(8, 1)), QStringLiteral("30.03.2025 08:01")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChatBubbleDelegate::formatTime(c.created, now, QStringLiteral("Gestern ")), c.shown);
    }
}

TEST(ChatComposerLines, FromWindowHeight) {
    // The keyboard takes its height from the window's: 720 less 500 leaves 220, which lies between
    // 200 (one line) and 250 (two), and gives one. The result stays at four from 300 upwards and
    // does not fall below one, even for a height of 0.
    const struct {
        int height;
        int keyboard;
        int lines;
    } cases[] = {{200, 0, 1}, {250, 0, 2}, {300, 0, 4}, {1080, 0, 4}, {720, 500, 1}, {0, 0, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(GameDayChatComposerView::maxLinesFor(c.height, c.keyboard), c.lines) << c.height;
    }
}

// --- The screen ----------------------------------------------------------------------------------

class GameDayChatScreenTest : public GameDayChatStateTest {
protected:
    void SetUp() override {
        GameDayChatStateTest::SetUp();
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        setLanguage(QStringLiteral("de"));
    }
    // The window goes first, while the fakes its screen works on and the language provider are
    // still there. The provider is shared by the whole process, so it is cleared for the tests
    // that follow.
    void TearDown() override {
        window.reset();
        drainEvents(20ms);
        widgets::KitEnvironment::setLanguageProvider({});
    }
    void setLanguage(const QString &language) {
        // The language is captured by value because the provider is called long after this
        // argument has gone.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // Builds a new screen in a new window. The 60 ms are enough for the chat to load, yet well
    // below the 300 ms of a bubble's entrance, so a test can still see the opening's bubbles
    // coming in.
    GameDayChatScreen &open(QSize size = {1280, 720}) {
        screen =
            placeInWindow<GameDayChatScreen>(window, size, *device, chat, chatGame(), [this](QWidget *) { ++closes; });
        window->show();
        drainEvents(60ms);
        return *screen;
    }
    // Gives null when no child has this type and object name. Tests use the result directly, so
    // the name must exist and open() must have run.
    template <typename W> W *find(const char *name) const { return screen->findChild<W *>(QLatin1String(name)); }

    std::unique_ptr<QWidget> window;
    // Owned by the window, so it is valid only from open() until window is reset.
    GameDayChatScreen *screen = nullptr;
    int closes = 0;
};

TEST_F(GameDayChatScreenTest, EmptyChatAndOneMessage) {
    chat.local.clear();
    open();
    EXPECT_TRUE(find<QLabel>("gameday_chat_empty")->isVisibleTo(window.get()));
    EXPECT_FALSE(find<QLabel>("gameday_chat_count")->isVisibleTo(window.get()));
    EXPECT_FALSE(find<QToolButton>("gameday_chat_more")->isVisibleTo(window.get()));
    // Changing the list alone shows nothing; deliver() then hands it to the watch, as a change in
    // the local copy would.
    chat.local = {chatMessage("m1", kOther, "Einlass offen")};
    chat.deliver();
    drainEvents(10ms);
    EXPECT_EQ(find<QLabel>("gameday_chat_count")->text(), QStringLiteral("1 Nachricht"));
    EXPECT_FALSE(screen->messageMenu("m1")); // another member's message
    chat.local.push_back(chatMessage("m2", kOther, "Block C voll"));
    chat.deliver();
    drainEvents(10ms);
    EXPECT_EQ(find<QLabel>("gameday_chat_count")->text(), QStringLiteral("2 Nachrichten"));
}

// Each bubble comes in once (fading and rising, 300 ms): those of the opening, then a new
// message's; an edited message's bubble, made again, stays still. Without animations none moves.
TEST_F(GameDayChatScreenTest, EachBubbleComesInOncePerMessage) {
    chat.local = {chatMessage("m1", kOther, "Einlass offen"), chatMessage("m2", kOther, "Block C voll")};
    open();
    const auto revealing = [this] { return screen->revealingIds(); };
    EXPECT_EQ(revealing(), (QStringList{"m1", "m2"}));
    // The opening's bubbles must be through before m3 arrives, or the next list would hold them as
    // well.
    EXPECT_TRUE(pollUntil([&] { return revealing().isEmpty(); }, 2s));
    chat.local.push_back(chatMessage("m3", kOther, "Tor 2 frei"));
    chat.deliver();
    drainEvents(10ms);
    EXPECT_EQ(revealing(), QStringList{"m3"});
    // The edit comes about 10 ms after m3 began its entrance, so m3 is still listed and a second
    // entrance of m1 would show beside it.
    chat.local[0].message = QStringLiteral("Einlass offen, Tor 1");
    chat.deliver();
    drainEvents(10ms);
    EXPECT_EQ(revealing(), QStringList{"m3"}) << "the edited m1 does not come in again";

    // The first screen is gone before animations are switched off, so the second one opens without
    // them from its first bubble.
    window.reset();
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    open();
    EXPECT_TRUE(revealing().isEmpty());
    // TearDown clears just the language provider, so this one has to be put back here.
    widgets::KitEnvironment::setAnimationsEnabledProvider({});
}

TEST_F(GameDayChatScreenTest, OwnMessagesHaveTheirMenuAndEnterSends) {
    chat.mayClear = true;
    open();
    EXPECT_TRUE(find<QToolButton>("gameday_chat_more")->isVisibleTo(window.get()));
    // The menu is built without being shown and belongs to the caller. Its actions are compared by
    // object name, which does not change with the language.
    const std::unique_ptr<QMenu> menu = screen->messageMenu("m2");
    ASSERT_TRUE(menu);
    QStringList actions;
    for (QAction *action : menu->actions()) {
        actions << action->objectName();
    }
    EXPECT_EQ(actions, (QStringList{"edit", "delete"}));

    // From the keyboard: the own message made current in the list, Enter opens its menu.
    ChatMessageList *list = screen->list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(screen->rows().rowOf("m2"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    drainEvents(10ms);
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->objectName(), QStringLiteral("gameday_chat_menu_m2"));
    // An open popup would still be the active one below and make the check on m1's menu fail.
    popup->close();
    list->setCurrentIndex(list->model()->index(screen->rows().rowOf("m1"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    drainEvents(10ms);
    EXPECT_FALSE(QApplication::activePopupWidget()) << "another member's message has no menu";

    auto *input = find<QPlainTextEdit>("gameday_chat_input");
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("Ordner an Tor 3"));
    QTest::keyClick(input, Qt::Key_Return);
    drainEvents(20ms);
    EXPECT_EQ(chat.count("create:Ordner an Tor 3"), 1);
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_GE(screen->rows().rowOf("sent-3"), 0);
}

TEST_F(GameDayChatScreenTest, AShortMessageKeepsToOneLineAndALongOneWrapsAtTheBubblesWidth) {
    // The same sentence eight times over, so the two messages differ in length and not in wording.
    const QString longText = QStringLiteral("Lage an Tor 7 ruhig, Ordner bleiben vor Ort. ").repeated(8);
    chat.local = {chatMessage("short", kOther, "Lage an Tor 7 ruhig, Ordner bleiben vor Ort."),
                  chatMessage("long", kOther, longText)};
    open();
    drainEvents(200ms);
    ChatMessageList *list = screen->list();
    const QRect shortBubble = list->bubbleRect(screen->rows().rowOf("short"));
    const QRect longBubble = list->bubbleRect(screen->rows().rowOf("long"));
    // A row without a place in the list would give an empty rectangle, and the comparisons below
    // would then say nothing.
    ASSERT_FALSE(shortBubble.isEmpty() || longBubble.isEmpty());
    QFont text = QApplication::font();
    text.setPixelSize(15);
    const int line = QFontMetrics(text).lineSpacing();
    EXPECT_LT(shortBubble.width(), longBubble.width()) << "one line, not a column as wide as the long one";
    // The difference has to exceed a whole line's spacing, so a few pixels of rounding cannot pass
    // for a wrapped text.
    EXPECT_GT(longBubble.height(), shortBubble.height() + line)
        << "the long text wraps: " << shortBubble.height() << " against " << longBubble.height() << " at "
        << longBubble.width();
    EXPECT_LE(longBubble.width(), ChatBubbleDelegate::maxWidthFor(list->viewport()->width()));
    EXPECT_GE(shortBubble.left(), 16) << "another member's bubble sits left";
}

TEST_F(GameDayChatScreenTest, ChatPassesTheWalkAndIsRendered) {
    // Empty when the variable is unset; the walk then still runs and no picture is written.
    const QString renderDir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    chat.mayClear = true;
    chat.readIds = {QStringLiteral("m1")};
    for (int i = 4; i < 12; ++i) {
        // Multiples of 3 are the viewer's own and odd numbers get the long text. So 6 is own and
        // short, 9 own and long, 4 the other member's and short, 5 the other member's and long:
        // both sides show both lengths.
        chat.local.push_back(chatMessage(QStringLiteral("m%1").arg(i), i % 3 ? kOther : kMember,
                                         i % 2 ? QStringLiteral("Lage an Tor %1 ruhig, Ordner bleiben vor Ort.").arg(i)
                                               : QStringLiteral("Verstanden")));
    }
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            setLanguage(language);
            open(size);
            // The bubbles have come in (300 ms) before the picture is taken.
            drainEvents(400ms);
            const AccessibilityWalk walk{language, {}};
            EXPECT_EQ(walk.faults(window.get()), QStringList()) << language.toStdString();
            if (!renderDir.isEmpty()) {
                // The name carries the language and size, such as chat_de_1280x720.png, so the
                // four pictures do not overwrite each other. The folder must already exist, as
                // saving does not create it.
                window->grab().save(QDir(renderDir).filePath(
                    QStringLiteral("chat_%1_%2x%3.png").arg(language).arg(size.width()).arg(size.height())));
            }
            window.reset();
        }
    }
}

// A message another member sent arrives by the realtime feed: the chat asks the backend at once,
// not at its 15 s poll, and shows the answer; only its own table counts, and not once it closed.
TEST_F(GameDayChatStateTest, ALiveChangeOfTheChatFetchesAndShowsTheNewMessage) {
    auto state = started();
    ASSERT_EQ(state->messages().size(), 3u);
    GameDayChatState::Messages arrived = chat.local;
    arrived.push_back(chatMessage("m4", kOther, "Tor 4 zu"));
    // Only the backend's answer holds m4. The local list stays at three, so m4 can appear through
    // a fresh read alone.
    chat.fresh = arrived;
    struct Case {
        const char *table;
        bool online;
        int freshReads; // after the change
    };
    // The rows share one state, so the one that fetches comes last, after the two that must leave
    // the chat as it was.
    const Case cases[] = {
        {"game_logs", true, 0},           // the protocol's change is not the chat's
        {"game_chat_messages", false, 0}, // offline the poll and the outbox decide
        {"game_chat_messages", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        device->online = c.online;
        // Reads made earlier, by the start or a previous row, are left out by counting the
        // difference.
        const int before = chat.freshReads;
        device->liveChange(QString::fromLatin1(c.table));
        // Far shorter than the poll's interval, so a read counted here was caused by the change
        // itself.
        drainEvents(2ms);
        EXPECT_EQ(chat.freshReads - before, c.freshReads);
    }
    ASSERT_EQ(state->messages().size(), 4u);
    EXPECT_EQ(state->messages().back().message, QStringLiteral("Tor 4 zu"));
    // The last row left the device online, so it is the closing and not the connection that stops
    // the fetch below.
    state->close();
    const int before = chat.freshReads;
    device->liveChange(QStringLiteral("game_chat_messages"));
    drainEvents(2ms);
    EXPECT_EQ(chat.freshReads, before);
}

} // namespace
} // namespace quorvel::test
