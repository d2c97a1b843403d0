// The protocol list as a reader, a keyboard and an eye meet it: the walk in German and English,
// the search over the cards, the keys of a card, and, with $QUORVEL_RENDER_DIR set, the page
// rendered there at two window sizes.

#include "screens/protocol/game_logs_screen.h"
#include "support/accessibility_walk.h"
#include "support/sample_records.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include "fake_protocol_environment.h"

#include "../support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Drives a real GameLogsScreen over a fake environment and looks at it from outside: through its
// model, its list widget, its search field and key events. The fixture fills the environment with
// six entries, two units, one member and one queued upload, and build() then sets the language,
// constructs the screen and lets events run until the list is filled. Tests read rows from the
// model and change things through the state or the environment, never by editing rows. Times count
// in minutes from a kickoff at 13:30 UTC, so an entry at minute 23 has the match time 23:00.
GameLog demo(const QString &id, const QString &message, int minute, std::optional<QString> code = std::nullopt,
             std::optional<QString> side = std::nullopt, std::optional<QString> unit = std::nullopt,
             std::optional<QString> member = std::nullopt) {
    GameLog log = protocolEntry(id, message, Timestamp::parse(u"2026-05-02T13:30:00Z").addSeconds(minute * 60),
                                std::move(code), std::move(side));
    log.gameTimeSource = GameTimeSource::automatic;
    log.unitId = std::move(unit);
    log.memberId = std::move(member);
    return log;
}

// The fixture's names and messages, word for word as SetUp enters them. They stay German in both
// languages, so the walk receives them beside the language it checks.
const QStringList kData = {
    "Anna Berg",
    "Nord",
    "Ordnungsdienst Süd",
    "RWE",
    "Tor für Rot Weiss",
    "Halbzeit",
    "Anpfiff",
    "Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert, Lage ruhig",
    "Ordner am Eingang Süd melden starken Andrang; zusätzliche Kräfte angefordert und Zugang 3 geöffnet, "
    "bis die Schlange sich aufgelöst hat. Polizei ist informiert und bestätigt.",
    "Auto: 14:02",
    "Rot Weiss",
    "Eintracht"};

class GameLogsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        env = std::make_unique<FakeProtocolEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        game.id = kProtocolGame;
        game.organizationId = kProtocolOrg;
        game.homeTeam = QStringLiteral("Rot Weiss");
        game.homeAbbreviation = QStringLiteral("RWE");
        game.guestTeam = QStringLiteral("Eintracht");
        game.homeScore = 1;
        game.guestScore = 0;
        game.kickoffAt = Timestamp::parse(u"2026-05-02T13:30:00Z");
        env->units = {clubUnit(QStringLiteral("u-nord"), QStringLiteral("Nord")),
                      clubUnit(QStringLiteral("u-sued"), QStringLiteral("Ordnungsdienst Süd"))};
        env->members = {namedMember(QStringLiteral("m1"), QStringLiteral("Anna"), QStringLiteral("Berg"))};
        // This id ties an entry to the queued uploadAudio operation below, whose gameLogId names
        // it. The card's pending and audio marks come from that link.
        const QString pending = QStringLiteral("5e5e5e5e-1111-4222-8333-444455556666");
        // Given out of time order. Newest first, the rows become minute 47, 32, 31, 23, 12 and 0,
        // so "h" is row 0 and "k" is row 5.
        env->logs = {
            demo(QStringLiteral("k"), QStringLiteral("Anpfiff"), 0, QStringLiteral("kickoff")),
            demo(QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666"),
                 QStringLiteral("Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert, Lage ruhig"), 12,
                 std::nullopt, std::nullopt, QStringLiteral("u-nord"), QStringLiteral("m1")),
            demo(QStringLiteral("g1"), QStringLiteral("Tor für Rot Weiss"), 23, QStringLiteral("goal"),
                 QStringLiteral("home"), std::nullopt, QStringLiteral("m1")),
            demo(pending,
                 QStringLiteral("Ordner am Eingang Süd melden starken Andrang; zusätzliche Kräfte angefordert und "
                                "Zugang 3 geöffnet, bis die Schlange sich aufgelöst hat. Polizei ist informiert "
                                "und bestätigt."),
                 31, std::nullopt, std::nullopt, QStringLiteral("u-sued")),
            demo(QStringLiteral("h"), QStringLiteral("Halbzeit"), 47, QStringLiteral("halftime")),
            demo(QStringLiteral("local_op9"), QStringLiteral("Auto: 14:02"), 32),
        };
        env->operations = {
            Json{{"id", "op1"},
                 {"type", "uploadAudio"},
                 {"payload", Json{{"gameId", kProtocolGame.toStdString()}, {"gameLogId", pending.toStdString()}}}}};
        env->repositoryCounts = {{QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666"), {2, 0}}};
    }
    // The language provider is set through a static call and outlives the fixture, so it is
    // emptied here and the next test does not inherit it.
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // The provider is set before the screen is constructed, so its first texts are already in the
    // wanted language. The lambda captures a copy of the language because it is called after this
    // function has returned. Changes to env or game that the first load should see must come
    // before this call.
    std::unique_ptr<GameLogsScreen> build(const QString &language, QSize size, bool readOnly = false) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        GameLogsArguments args;
        args.game = game;
        args.readOnly = readOnly;
        args.canControlGame = true;
        auto screen = std::make_unique<GameLogsScreen>(*env, std::move(args));
        screen->resize(size);
        screen->setStyleSheet(QStringLiteral("GameLogsScreen { background: #F1F5F9; }"));
        screen->setAttribute(Qt::WA_StyledBackground);
        screen->show();
        drainEvents(20ms);
        return screen;
    }

    // Declared before env, so it is destroyed after it and the preferences file keeps its
    // directory for as long as the environment lives.
    QTemporaryDir dir;
    std::unique_ptr<FakeProtocolEnvironment> env;
    Game game;
};

TEST_F(GameLogsScreenTest, PassesTheReaderWalkInBothLanguagesAndRenders) {
    const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Two languages at two sizes make four screens, each built anew. The picture's name
        // carries both, for example protocol_de_1280x720.png, so no picture overwrites another.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            auto screen = build(language, size);
            const QStringList faults = AccessibilityWalk{language, kData}.faults(screen.get());
            EXPECT_EQ(faults, QStringList()) << language.toStdString();
            if (!out.isEmpty()) {
                QDir().mkpath(out);
                screen->grab().save(
                    QStringLiteral("%1/protocol_%2_%3x%4.png").arg(out, language).arg(size.width()).arg(size.height()));
            }
        }
    }
    // build() leaves canControlGame true, so the read-only flag is the only argument that differs
    // from the screens above.
    auto readOnly = build(QStringLiteral("en"), QSize(1280, 720), true);
    const QStringList readOnlyFaults = AccessibilityWalk{QStringLiteral("en"), kData}.faults(readOnly.get());
    EXPECT_EQ(readOnlyFaults, QStringList());
    EXPECT_FALSE(readOnly->menuButton()->isVisibleTo(readOnly.get())) << "no header without audit access";
}

TEST_F(GameLogsScreenTest, SearchFiltersTheCardsAndClearingShowsAll) {
    auto screen = build(QStringLiteral("de"), QSize(1280, 720));
    EXPECT_EQ(screen->model()->rowCount(), 6);
    const struct {
        const char16_t *query;
        int rows;
    } cases[] = {{u"anna berg", 2}, {u"NORD", 1}, {u"sud", 1}, {u"23:00", 1}, {u"zzz", 0}, {u"", 6}};
    // The queries follow one another on the same screen, so each replaces the filter before it.
    // The empty one has to bring back all six rows after "zzz" left none.
    for (const auto &c : cases) {
        screen->searchField()->setText(QString::fromUtf16(c.query));
        EXPECT_EQ(screen->model()->rowCount(), c.rows) << QString::fromUtf16(c.query).toStdString();
    }
}

TEST_F(GameLogsScreenTest, CardsCarryTheirMarksAndEnterOpensTheEntryMenu) {
    auto screen = build(QStringLiteral("en"), QSize(1280, 720));
    const auto &rows = screen->model()->rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].id, QStringLiteral("h")) << "newest first";
    const auto find = [&](const QString &id) {
        return *std::find_if(rows.begin(), rows.end(), [&](const ProtocolRowView &row) { return row.id == id; });
    };
    // No queued operation names this entry, so its mark does not come from the outbox's payloads
    // as the next one's does.
    EXPECT_TRUE(find(QStringLiteral("local_op9")).pending);
    EXPECT_TRUE(find(QStringLiteral("5e5e5e5e-1111-4222-8333-444455556666")).pending);
    EXPECT_TRUE(find(QStringLiteral("5e5e5e5e-1111-4222-8333-444455556666")).hasAudio);
    EXPECT_TRUE(find(QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666")).hasFiles);
    EXPECT_TRUE(find(QStringLiteral("g1")).goalBadge);
    // The goal lies 23 minutes after the kickoff at 13:30, which gives 23:00.
    EXPECT_EQ(find(QStringLiteral("g1")).matchTime, QStringLiteral("23:00"));
    EXPECT_EQ(find(QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666")).heading,
              QStringLiteral("Radio partner: Nord"));

    const int row = screen->model()->rowOf(QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666"));
    // The key acts on the current card, so the index is set before the event is sent.
    screen->list()->setFocus();
    screen->list()->setCurrentIndex(screen->model()->index(row));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once and leaves the event on the stack with its owner, so the menu can
    // be looked up on the next line without running the event loop.
    QApplication::sendEvent(screen->list(), &enter);
    auto *menu = screen->findChild<QMenu *>(QStringLiteral("protocol_log_menu_7c7c7c7c-1111-4222-8333-444455556666"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->findChild<QAction *>(QStringLiteral("protocol_log_edit_7c7c7c7c-1111-4222-8333-444455556666")),
              nullptr);
    menu->close();
}

// While a search shows a part of the list, a change of what the cards show still reaches them.
TEST_F(GameLogsScreenTest, ACardChangedDuringASearchShowsTheChange) {
    auto screen = build(QStringLiteral("de"), QSize(1280, 720));
    const QString nord = QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666");
    screen->searchField()->setText(QStringLiteral("nord"));
    ASSERT_EQ(screen->model()->rowCount(), 1);
    EXPECT_FALSE(screen->model()->rowAt(0)->expanded);
    // The change goes through the state, not the model, so it has to find its way into the
    // filtered rows by itself.
    screen->state().toggleExpanded(nord);
    ASSERT_EQ(screen->model()->rowCount(), 1);
    EXPECT_TRUE(screen->model()->rowAt(0)->expanded);
    // A second filter that still holds the card, then none at all: the expanded mark has to
    // survive each refill of the rows.
    screen->searchField()->setText(QStringLiteral("nor"));
    screen->searchField()->clear();
    ASSERT_EQ(screen->model()->rowCount(), 6);
    const ProtocolRowView *row = screen->model()->rowAt(screen->model()->rowOf(nord));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->expanded);
    // Looks at all six rows, so a mark that landed on a neighbour while the rows were refilled
    // would show as well.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(screen->model()->rowAt(i)->expanded, screen->model()->rowAt(i)->id == nord);
    }
}

// Another device's entries reach the open list as rows changed in place: a new one inserted, one
// replaced, one removed, without a reset, so the current card and the scroll place stay, and the
// list shows what a list built anew would.
TEST_F(GameLogsScreenTest, LiveChangesChangeOnlyTheirRowsAndKeepTheCurrentCardAndScroll) {
    // Minutes -60 to -31 lie before the kickoff, so these thirty go below the six of the fixture
    // and make 36 rows. "old-29" is the newest of them at row 6, and "old-20" stands at row 15.
    for (int i = 0; i < 30; ++i) {
        env->logs.push_back(demo(QStringLiteral("old-%1").arg(i), QStringLiteral("Meldung %1").arg(i), -60 + i));
    }
    auto screen = build(QStringLiteral("de"), QSize(1280, 720));
    QListView *list = screen->list();
    ProtocolEntryModel *model = screen->model();
    const QString current = QStringLiteral("old-20");
    const QString longText = QStringLiteral("Ordner am Eingang Nord melden starken Andrang; zusätzliche Kräfte sind "
                                            "angefordert, Zugang 2 ist geöffnet, bis die Schlange sich aufgelöst hat, "
                                            "und die Polizei ist informiert.");
    struct Case {
        const char *name;
        GameLogChanges changes;
        // The net change of the row count: a replaced or moved entry counts 0, since its id was
        // there before.
        int rowsAdded;
    };
    GameLogChanges added;
    // Minute 50 is later than the half-time entry at 47, so the row goes in at the very top, above
    // the current card.
    added.upserts = {demo(QStringLiteral("new"), QStringLiteral("Neu am Tor"), 50)};
    GameLogChanges replaced;
    // "old-25" keeps its minute -35 and therefore its place; only its text grows, so the card
    // needs more height.
    replaced.upserts = {demo(QStringLiteral("old-25"), longText, -35)};
    GameLogChanges removed;
    removed.removedIds = {QStringLiteral("old-10")};
    GameLogChanges moved; // a later time puts it higher up
    // "old-5" goes from minute -55 to 40, between the entries at 47 and 32, and so passes from
    // below the current card to above it.
    moved.upserts = {demo(QStringLiteral("old-5"), QStringLiteral("Meldung 5, nachgetragen"), 40)};
    const Case cases[] = {
        {"inserted", added, 1}, {"replaced", replaced, 0}, {"removed", removed, -1}, {"moved", moved, 0}};
    // Done once for all the cases, which run one after another on this screen. The events are
    // processed so that the layout has settled before the first scroll value is taken.
    list->setCurrentIndex(model->index(model->rowOf(current)));
    list->scrollTo(list->currentIndex(), QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew in each pass, because the cases build on each other: 36 rows become 37,
        // stay 37, fall to 36 and stay 36.
        const int rows = model->rowCount();
        const int scroll = list->verticalScrollBar()->value();
        const int oldHeight = list->visualRect(model->index(model->rowOf(QStringLiteral("old-25")))).height();
        int resets = 0;
        // The lambda refers to this pass's counter, so it is disconnected below before the counter
        // goes out of scope.
        const auto connection = QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        env->liveRows(c.changes);
        drainEvents(10ms);
        QObject::disconnect(connection);
        EXPECT_EQ(resets, 0);
        EXPECT_EQ(model->rowCount(), rows + c.rowsAdded);
        ASSERT_TRUE(list->currentIndex().isValid());
        // Compared by id and not by row number, since rows that come or go above the current card
        // shift its number.
        EXPECT_EQ(model->rowAt(list->currentIndex().row())->id, current);
        EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
        // Row by row what the state holds, as a list built anew shows it.
        const std::vector<ProtocolRowView> fresh = GameLogsScreen::rowsFor(screen->state(), screen->state().entries());
        // Stops the test when the counts differ, because the loop below uses the model's row
        // number to index the fresh list.
        ASSERT_EQ(model->rowCount(), int(fresh.size()));
        for (int i = 0; i < model->rowCount(); ++i) {
            EXPECT_EQ(model->rowAt(i)->id, fresh[size_t(i)].id);
            EXPECT_EQ(model->rowAt(i)->message, fresh[size_t(i)].message);
        }
        // Only the replaced case carries the long text, so the height is compared in that pass
        // alone.
        if (c.changes.upserts.size() == 1 && c.changes.upserts.front().message == longText) {
            EXPECT_GT(list->visualRect(model->index(model->rowOf(QStringLiteral("old-25")))).height(), oldHeight)
                << "the replaced card is measured again";
        }
    }
}

// A goal changes the game's score, which no card shows: the list keeps its rows as they are; a
// change of the game's times still works the match times out again.
TEST_F(GameLogsScreenTest, ANewScoreKeepsTheCardsAndANewKickoffShowsOtherMatchTimes) {
    auto screen = build(QStringLiteral("de"), QSize(1280, 720));
    ProtocolEntryModel *model = screen->model();
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Looks the row up again on each call, since a change of the game may have rebuilt the rows in
    // between.
    const auto matchTime = [&] { return model->rowAt(model->rowOf(QStringLiteral("g1")))->matchTime; };
    ASSERT_EQ(matchTime(), QStringLiteral("23:00"));
    Game scored = game;
    scored.guestScore = 1;
    screen->state().setGame(scored);
    EXPECT_EQ(resets, 0);
    // The state has taken the new score although the model was not reset.
    EXPECT_EQ(screen->state().game().guestScore, 1);
    Game later = scored;
    // Only the kickoff differs from the game before. It moves to 13:33 while the goal stays at
    // 13:53, so the match time falls from 23:00 to 20:00.
    later.kickoffAt = game.kickoffAt->addSeconds(3 * 60);
    screen->state().setGame(later);
    EXPECT_EQ(matchTime(), QStringLiteral("20:00"));
}

} // namespace
} // namespace quorvel::test
