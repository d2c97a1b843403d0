// The game audit: how a row reads, paging and the refresh that puts fresh rows first, the probe
// that only runs on top, in front and online, and the restore the backend allows; then the screen
// as a reader and an eye meet it (with $QUORVEL_RENDER_DIR set, rendered there).

#include "screens/media/game_audit_rules.h"
#include "screens/media/game_audit_screen.h"
#include "support/accessibility_walk.h"
#include "theme/app_theme.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include "fake_media_environments.h"

#include "../support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Turns hand-made audit rows into entries, loads them through the state and reads the widgets they
// end up in. The rule tests need a single row; the state tests fill env.history, run the state's
// coroutines to their end and read env.calls to see what was asked. The screen tests use the same
// kind of fake behind a real widget tree and find widgets by object name. History is kept newest
// first, so a row that arrives later is inserted at the front.
Json auditRow(const QString &id, const char *table = "game_logs", const char *operation = "INSERT",
              Json extra = Json::object()) {
    Json row = {{"id", id.toStdString()}, {"table_name", table},
                {"operation", operation}, {"created_at", "2026-05-02T13:45:00Z"},
                {"old_data", nullptr},    {"new_data", {{"message", "Pyro im Block " + id.toStdString()}}}};
    // Extra fields go in last and replace a default of the same name as a whole, with no merging
    // of nested maps: passing old_data here takes the place of the null above.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        row[it.key()] = it.value();
    }
    return row;
}

// With from 0 the number in an id is also the row's index, which the refresh test relies on when
// it swaps older[5] for a changed a5.
std::vector<Json> rows(const QString &prefix, int from, int count) {
    std::vector<Json> made;
    for (int i = from; i < from + count; ++i) {
        made.push_back(auditRow(prefix + QString::number(i)));
    }
    return made;
}

// An entry without an id gives an empty string instead of being skipped, so positions here stay in
// step with the rows they came from.
QStringList ids(const std::vector<GameAuditEntry> &shown) {
    QStringList out;
    for (const GameAuditEntry &entry : shown) {
        out << entry.id.value_or(QString());
    }
    return out;
}

GameAuditEntry entry(const Json &row) {
    return GameAuditEntry::fromJson(row);
}

// A title is the table's label, a space and the operation's label. ARCHIVE reads like DELETE, as
// "gelöscht". Names without a label pass through raw, and a missing field gives an empty half
// while the space stays: no table and no operation give " ", a game without an operation gives
// "Spiel ".
TEST(GameAuditRows, TitleTable) {
    struct Case {
        Json table;
        Json operation;
        const char *title;
    };
    const std::vector<Case> cases = {
        {"games", "UPDATE", "Spiel geändert"},
        {"game_logs", "ARCHIVE", "Protokoll gelöscht"},
        {"game_logs", "RESTORE", "Protokoll wiederhergestellt"},
        {"game_units", "INSERT", "Funkpartner erstellt"},
        {"game_unit_layouts", "DELETE", "Funkpartner gelöscht"},
        {"game_todos", "INSERT", "Aufgabe erstellt"},
        {"game_chat_messages", "UPDATE", "Chat geändert"},
        {"game_files", "INSERT", "Foto oder Datei erstellt"},
        {"game_log_audio", "DELETE", "Audio gelöscht"},
        {"position_checkins", "INSERT", "Check-in erstellt"},
        {"position_checkin_logs", "UPDATE", "Check-in geändert"},
        {"stadium_maps", "TRUNCATE", "stadium_maps TRUNCATE"},
        {nullptr, nullptr, " "},
        {"games", nullptr, "Spiel "},
    };
    for (const Case &c : cases) {
        Json row = Json::object();
        // A null in the case table means the key is left out of the row, not that the row carries
        // a JSON null.
        if (!c.table.is_null()) {
            row["table_name"] = c.table;
        }
        if (!c.operation.is_null()) {
            row["operation"] = c.operation;
        }
        EXPECT_EQ(gameAuditTitle(entry(row)), QString::fromUtf8(c.title)) << c.title;
    }
}

TEST(GameAuditRows, MessageSubtitleAndData) {
    // An archive without new data shows the entry as it was; neither map: the time alone.
    const Json archived = {{"operation", "ARCHIVE"},
                           {"created_at", "2026-05-02T13:45:00Z"},
                           {"new_data", "gone"},
                           {"old_data", {{"message", "Ordner Süd"}}}};
    EXPECT_EQ(gameAuditMessage(entry(archived)), QStringLiteral("Ordner Süd"));
    // The expected time takes the same route from UTC to local time, so the comparison holds in
    // whatever time zone the test runs.
    const QString local =
        Timestamp::parse(u"2026-05-02T13:45:00Z").toQDateTime().toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_EQ(gameAuditSubtitle(entry(archived)), local + QStringLiteral(" · Ordner Süd"));
    // Null and the number 3 are both no map, so there is no message, and the subtitle must then
    // end after the time without a trailing separator.
    const Json bare = {{"created_at", "2026-05-02T13:45:00Z"}, {"new_data", nullptr}, {"old_data", 3}};
    EXPECT_EQ(gameAuditMessage(entry(bare)), std::nullopt);
    EXPECT_EQ(gameAuditSubtitle(entry(bare)), local);
    // A created_at that cannot be parsed drops the time together with the separator, leaving the
    // bare message.
    EXPECT_EQ(gameAuditSubtitle(entry(Json{{"created_at", "yesterday"}, {"new_data", {{"message", "x"}}}})),
              QStringLiteral("x"));
    // An insert has nothing before it.
    EXPECT_EQ(gameAuditDataText(entry(auditRow("1")).oldData), QStringLiteral("null"));
    EXPECT_EQ(gameAuditDataText(entry(Json{{"new_data", {{"message", "a"}}}}).newData),
              QStringLiteral("{\n  \"message\": \"a\"\n}"));
}

// The flag counts only as a JSON true on an ARCHIVE row. The string "true" and the number 1 must
// not be coerced, and a true flag on DELETE or UPDATE offers nothing.
TEST(GameAuditRows, OnlyTheBooleanTrueRestores) {
    struct Case {
        const char *operation;
        Json restorable;
        bool offered;
    };
    const std::vector<Case> cases = {{"ARCHIVE", true, true},     {"ARCHIVE", "true", false}, {"ARCHIVE", 1, false},
                                     {"ARCHIVE", nullptr, false}, {"ARCHIVE", false, false},  {"DELETE", true, false},
                                     {"UPDATE", true, false}};
    for (const Case &c : cases) {
        Json row = {{"operation", c.operation}};
        if (!c.restorable.is_null()) {
            row["restorable"] = c.restorable;
        }
        EXPECT_EQ(gameAuditRestorable(entry(row)), c.offered) << c.operation << " " << c.restorable.dump();
    }
    EXPECT_FALSE(gameAuditRestorable(entry(Json{{"operation", "ARCHIVE"}})));
}

// Of the four files one survives: the empty path, the bare string and the object without file_path
// are dropped one by one, without losing the valid entry beside them. The audio list is read by
// storage_path instead, and its null is dropped the same way.
TEST(GameAuditRows, AttachmentsSkipWhatHasNoPath) {
    const Json row = {
        {"attachments",
         {{"files", Json::array({{{"file_path", "g/1.jpg"}}, {{"file_path", ""}}, "g/2.jpg", Json::object()})},
          {"audio", Json::array({{{"storage_path", "game_logs/g/a.m4a"}}, {{"storage_path", nullptr}}})}}}};
    const GameAuditAttachments found = entry(row).attachments;
    EXPECT_EQ(found.photoPaths, QStringList{QStringLiteral("g/1.jpg")});
    EXPECT_EQ(found.audioPaths, QStringList{QStringLiteral("game_logs/g/a.m4a")});
    // Without its own, the row takes old_data's; a list is no map.
    const Json fromOld = {{"old_data", {{"attachments", {{"files", Json::array({{{"file_path", "g/3.jpg"}}})}}}}}};
    EXPECT_EQ(entry(fromOld).attachments.photoPaths, QStringList{QStringLiteral("g/3.jpg")});
    EXPECT_TRUE(entry(Json{{"attachments", Json::array({{{"file_path", "g/1.jpg"}}})}}).attachments.empty());
}

// The callbacks handed to the state point back into this fixture, so the state must not outlive
// it; the tests hold it in a local, which is gone before the fixture is.
class GameAuditStateTest : public ::testing::Test {
protected:
    std::unique_ptr<GameAuditState> make() {
        Game game;
        game.id = QStringLiteral("game-1");
        auto state = std::make_unique<GameAuditState>(
            env, game, [this](const Game &updated) { gamesUpdated.push_back(updated); }, notices);
        // onTop is read when the state asks, not when it is built, so a test can cover and uncover
        // the screen later by flipping the flag.
        state->setRouteIsCurrent([this] { return onTop; });
        return state;
    }

    // Records what the user would be told. The exception behind a failure is dropped, so tests
    // compare the translated prefix and do not depend on the backend's wording.
    struct Notices final : GameAuditNotices {
        void success(const QString &text) override { successes << text; }
        void failure(const QString &prefix, std::exception_ptr) override { failures << prefix; }
        QStringList successes;
        QStringList failures;
    };

    FakeAuditEnvironment env;
    Notices notices;
    std::vector<Game> gamesUpdated;
    bool onTop = true;
};

TEST_F(GameAuditStateTest, PagesByHundredAndAnEmptyPageEndsTheFooter) {
    // Exactly one full page. The state cannot tell from it that the history has ended, so the
    // footer stays until a second request, at offset 100, comes back empty.
    env.history = rows(QStringLiteral("a"), 0, 100);
    auto state = make();
    runTask(state->loadMore());
    EXPECT_EQ(state->rows().size(), 100u);
    EXPECT_TRUE(state->hasMore());
    runTask(state->loadMore());
    EXPECT_EQ(env.calls.back().offset, 100);
    EXPECT_EQ(env.calls.back().limit, 100);
    EXPECT_FALSE(state->hasMore());
    // A game without history: no rows, no footer.
    env.history.clear();
    Game other;
    other.id = QStringLiteral("game-2");
    state->setGame(other);
    // setGame starts the load for the new game itself and returns nothing to wait on, so the test
    // polls until the state is idle.
    pollUntil([&] { return !state->busy(); });
    EXPECT_TRUE(state->rows().empty());
    EXPECT_FALSE(state->hasMore());
    EXPECT_FALSE(state->errorText().has_value());
}

TEST_F(GameAuditStateTest, RefreshAfterPagingPutsFreshRowsFirstWithoutCopies) {
    // Two pages shown: a0..a149.
    env.history = rows(QStringLiteral("a"), 0, 150);
    auto state = make();
    runTask(state->loadMore());
    runTask(state->loadMore());
    ASSERT_EQ(state->rows().size(), 150u);
    // The second page held 50 rows, fewer than the limit of 100, and that already ends the footer.
    ASSERT_FALSE(state->hasMore());
    // Three new rows arrive on top, and a5 was changed since (its newer copy comes back fresh).
    std::vector<Json> history = rows(QStringLiteral("n"), 0, 3);
    Json changed = auditRow(QStringLiteral("a5"));
    changed["new_data"]["message"] = "fresh";
    std::vector<Json> older = rows(QStringLiteral("a"), 0, 150);
    // Index 5 is a5, as rows() counts from 0. Its id stays the same and only the message differs,
    // so the test can tell which copy was kept.
    older[5] = changed;
    history.insert(history.end(), older.begin(), older.end());
    env.history = history;
    runTask(state->refreshRecentEntries());
    EXPECT_EQ(env.calls.back().offset, 0);
    const QStringList shown = ids(state->rows());
    // The refresh reads one page of 100: n0 to n2 and a0 to a96. The held rows that are not in it,
    // a97 to a149, are 53 and follow behind, which makes 153. Appending without comparing ids
    // would show a0 to a96 twice.
    ASSERT_EQ(shown.size(), 153);
    EXPECT_EQ(shown.mid(0, 4), (QStringList{"n0", "n1", "n2", "a0"}));
    EXPECT_EQ(shown.count(QStringLiteral("a5")), 1);
    // Three new rows pushed a5 from index 5 to 8, and the fresh copy must win over the one held
    // before.
    EXPECT_EQ(state->rows()[8].newData["message"], "fresh");
    // Older rows are kept behind the fresh page, so more may be asked for again.
    EXPECT_TRUE(state->hasMore());
    // Index 100 is the first row behind the fresh page. The page ended with a96, so a97 here shows
    // that the seam has neither a gap nor a repeat.
    EXPECT_EQ(shown.mid(100, 3), (QStringList{"a97", "a98", "a99"}));
    EXPECT_FALSE(state->newChanges());
}

TEST_F(GameAuditStateTest, AFailedLoadKeepsRowsAndTheFooter) {
    env.history = rows(QStringLiteral("a"), 0, 100);
    auto state = make();
    runTask(state->loadMore());
    env.failure = true;
    runTask(state->loadMore());
    EXPECT_EQ(state->rows().size(), 100u);
    EXPECT_TRUE(state->errorText().has_value());
    // The footer stays so that the same page can be asked for again. Busy has to clear on the
    // failing path as well, or whoever waits for the state to be idle would wait on.
    EXPECT_TRUE(state->hasMore());
    EXPECT_FALSE(state->busy());
}

TEST_F(GameAuditStateTest, ProbeRunsOnlyOnTopInFrontAndOnline) {
    env.history = rows(QStringLiteral("a"), 0, 3);
    auto state = make();
    runTask(state->loadMore());
    struct Gate {
        const char *why;
        std::function<void()> set;
        std::function<void()> reset;
    };
    // Each pair closes one gate and opens it again, so the other three are open while it is tested
    // and a missing request can be put down to that gate alone.
    const std::vector<Gate> gates = {
        {"background", [&] { emit env.lifecycleChanged(AppLifecycleState::paused); },
         [&] { emit env.lifecycleChanged(AppLifecycleState::resumed); }},
        {"offline", [&] { env.online = false; }, [&] { env.online = true; }},
        {"offline mode", [&] { env.offlineMode = true; }, [&] { env.offlineMode = false; }},
        {"covered", [&] { onTop = false; }, [&] { onTop = true; }},
    };
    for (const Gate &gate : gates) {
        gate.set();
        const size_t before = env.calls.size();
        runTask(state->checkForNewEntries());
        // A closed gate means no request at all, not a request whose answer is ignored.
        EXPECT_EQ(env.calls.size(), before) << gate.why;
        gate.reset();
        // Back in front, the probe asks at once for one row.
        const size_t again = env.calls.size();
        runTask(state->checkForNewEntries());
        // At least one more request is asked for, not exactly one, so a further probe after the
        // gate opens would not fail the test. The limit of 1 tells a probe from a page load.
        ASSERT_GT(env.calls.size(), again) << gate.why;
        EXPECT_EQ(env.calls.back().limit, 1) << gate.why;
    }
    // The probes found a0, which is already the top row shown, so there is nothing to announce.
    EXPECT_FALSE(state->newChanges());
}

TEST_F(GameAuditStateTest, ProbeEveryThirtySecondsOffersAReload) {
    auto state = make();
    // start() loads the first page, the one call counted below, and sets the probe's timer going.
    // The history is still empty at this point.
    state->start();
    pollUntil([&] { return !state->busy(); });
    ASSERT_EQ(env.calls.size(), 1u);
    // No rows shown: any row found turns the banner on.
    env.history = rows(QStringLiteral("a"), 0, 1);
    // The fake clock moves the timer without real waiting. One second short of the interval
    // nothing may be sent; the next second makes it 30 and the probe goes out.
    env.fakeClock.advance(29s);
    EXPECT_EQ(env.calls.size(), 1u);
    env.fakeClock.advance(1s);
    // The tick only starts the request and its answer arrives through the event loop, hence the
    // poll.
    pollUntil([&] { return state->newChanges(); }, 5s);
    EXPECT_TRUE(state->newChanges());
    EXPECT_EQ(env.calls.back().limit, 1);
    // The refresh takes the banner down and brings a0 into the rows, so the next probe has a top
    // row to compare with and finds the same one.
    runTask(state->refreshRecentEntries());
    EXPECT_FALSE(state->newChanges());
    // The same newest row: nothing new.
    env.fakeClock.advance(30s);
    drainEvents();
    EXPECT_FALSE(state->newChanges());
    // A closed screen sends no probe.
    state->close();
    const size_t before = env.calls.size();
    // Sixty seconds would be two ticks if the timer were still running.
    env.fakeClock.advance(60s);
    EXPECT_EQ(env.calls.size(), before);
}

TEST_F(GameAuditStateTest, RestoreThroughTheBackendThenReload) {
    env.history = {auditRow("a1", "game_logs", "ARCHIVE", {{"restorable", true}, {"row_pk", "log-7"}})};
    auto state = make();
    runTask(state->loadMore());
    // Without row_pk nothing happens.
    runTask(state->restore(entry(auditRow("a2", "game_logs", "ARCHIVE", {{"restorable", true}}))));
    EXPECT_TRUE(env.restored.isEmpty());
    EXPECT_TRUE(notices.successes.isEmpty() && notices.failures.isEmpty());

    // Stands for the row the backend logs for a restore. It has to be in the history before
    // restore() runs, because the reload inside it is what brings a3 to the screen.
    env.history.insert(env.history.begin(), auditRow("a3", "game_logs", "RESTORE", {{"row_pk", "log-7"}}));
    // The state has not reloaded yet, so its first row is still the archived a1.
    runTask(state->restore(state->rows().front()));
    // The backend is asked for the row_pk of the deleted entry, not for the id of the audit row
    // that reports it.
    EXPECT_EQ(env.restored, QStringList{"log-7"});
    ASSERT_EQ(gamesUpdated.size(), 1u);
    EXPECT_EQ(gamesUpdated.front().homeScore, 2);
    EXPECT_EQ(ids(state->rows()), (QStringList{"a3", "a1"}));
    EXPECT_EQ(notices.successes, QStringList{widgets::kitText("gameAuditRestored")});

    // The backend refuses: the failure is shown, the rows stay.
    env.restoreFails = true;
    // The last row is a1 again, still archived and restorable, so the call gets as far as the
    // backend. After the refusal no game is handed on and the rows are not reloaded away.
    runTask(state->restore(state->rows().back()));
    EXPECT_EQ(notices.failures, QStringList{widgets::kitText("gameAuditRestoreFailed")});
    EXPECT_EQ(state->rows().size(), 2u);
    EXPECT_EQ(gamesUpdated.size(), 1u);
}

TEST_F(GameAuditStateTest, AnotherGameDropsLateAnswers) {
    env.history = rows(QStringLiteral("a"), 0, 2);
    auto state = make();
    // A QCoro task runs as soon as it is called, so this request for the first game is already
    // under way when the game changes. It is awaited only after the switch, which makes its answer
    // the late one.
    QCoro::Task<void> first = state->loadMore();
    Game other;
    other.id = QStringLiteral("game-2");
    state->setGame(other);
    runTask(std::move(first));
    pollUntil([&] { return !state->busy(); });
    // The generation goes from 0 to 1 with the switch. Both games read the same two rows from the
    // fake, so a count of 2 shows that the two answers were not added together.
    EXPECT_EQ(state->generation(), 1);
    EXPECT_EQ(env.calls.back().gameId, QStringLiteral("game-2"));
    EXPECT_EQ(state->rows().size(), 2u);
}

class GameAuditScreenTest : public ::testing::Test {
protected:
    // The language provider is shared by the whole process; left in place it would set the
    // language of whichever test runs next.
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // The language is set before the screen is built, so the texts made in the constructor are
    // already in it.
    std::unique_ptr<GameAuditScreen> open(const QString &language) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        Game game;
        game.id = QStringLiteral("game-1");
        auto screen = std::make_unique<GameAuditScreen>(env, game, [](const Game &) {});
        screen->resize(1280, 720);
        screen->show();
        // Waits for an idle state and at least one card, so env.history must hold a row
        // beforehand; with an empty history this would run through its full ten seconds.
        pollUntil([&] { return !screen->state().busy() && !screen->cards().isEmpty(); }, 10s);
        drainEvents();
        return screen;
    }

    FakeAuditEnvironment env;
};

TEST_F(GameAuditScreenTest, CardsOpenWithAttachmentsRestoreAndData) {
    env.history = {auditRow("a1", "game_logs", "ARCHIVE",
                            {{"restorable", true},
                             {"row_pk", "log-7"},
                             {"old_data", {{"message", "Pyro im Block a1"}}},
                             {"attachments",
                              {{"files", Json::array({{{"file_path", "game-1/p.jpg"}}})},
                               {"audio", Json::array({{{"storage_path", "game_logs/game-1/a.m4a"}}})}}}}),
                   auditRow("a2")};
    auto screen = open(QStringLiteral("de"));
    ASSERT_EQ(screen->cards().size(), 2);
    // A card's body is built when its head is pressed, so the button does not exist yet, even
    // though the row may be restored.
    EXPECT_FALSE(screen->findChild<QPushButton *>("game_audit_restore_0"));
    auto *head = screen->findChild<QWidget *>("game_audit_head_0");
    ASSERT_TRUE(head);
    ASSERT_TRUE(widgets::pressPressable(head));
    drainEvents();
    auto *restore = screen->findChild<QPushButton *>("game_audit_restore_0");
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->text(), QStringLiteral("Eintrag wiederherstellen"));
    auto *before = screen->findChild<QLabel *>("game_audit_before_0");
    ASSERT_TRUE(before);
    // Only the start is compared, while the line below checks the whole indented text.
    EXPECT_TRUE(before->text().startsWith(QStringLiteral("Vorher: {")));
    EXPECT_EQ(screen->findChild<QLabel *>("game_audit_after_0")->text(),
              QStringLiteral("Nachher: {\n  \"message\": \"Pyro im Block a1\"\n}"));
    EXPECT_TRUE(screen->findChild<QToolButton *>("game_audit_photo"));
    auto *play = screen->findChild<QPushButton *>("game_audit_play_audio");
    ASSERT_TRUE(play);
    play->click();
    pollUntil([&] { return !env.played.isEmpty(); }, 5s);
    // What is played is a backend address with the storage path at its end, not the bare path from
    // the row.
    EXPECT_EQ(env.played.value(0).toString(), QStringLiteral("https://backend.test/audio/game_logs/game-1/a.m4a"));
    // The probe's banner and its reload.
    env.history.insert(env.history.begin(), auditRow("a0"));
    // a0 is not among the two cards shown, so the probe turns the banner on. The reload then
    // brings three cards and takes the banner down again.
    runTask(screen->state().checkForNewEntries());
    drainEvents();
    EXPECT_TRUE(screen->banner()->isVisible());
    screen->findChild<QPushButton *>("game_audit_reload")->click();
    pollUntil([&] { return screen->cards().size() == 3; }, 5s);
    EXPECT_FALSE(screen->banner()->isVisible());
}

TEST_F(GameAuditScreenTest, BackendTextsAreNeverMarkup) {
    Json row = auditRow("a1");
    row["table_name"] = "<b>games</b>";
    row["new_data"]["message"] = "<img src=\"/etc/passwd\">";
    env.history = {row};
    auto screen = open(QStringLiteral("de"));
    ASSERT_TRUE(widgets::pressPressable(screen->findChild<QWidget *>("game_audit_head_0")));
    drainEvents();
    int shown = 0;
    // A QLabel left at its default format guesses whether its text is rich text and would render
    // these tags, so the labels that hold them must be set to plain text.
    for (QLabel *label : screen->cards().front()->findChildren<QLabel *>()) {
        if (label->text().contains(QStringLiteral("<img")) || label->text().contains(QStringLiteral("<b>"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            ++shown;
        }
    }
    // Keeps the loop from passing because nothing matched. The title, the subtitle and the opened
    // data each carry one of the two strings.
    EXPECT_GE(shown, 3);
}

TEST_F(GameAuditScreenTest, AFailedFirstLoadShowsOnlyTheError) {
    env.failure = true;
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    Game game;
    game.id = QStringLiteral("game-1");
    // Built here and not through open(), which waits for a card that never comes in this test.
    GameAuditScreen screen(env, game, [](const Game &) {});
    screen.resize(1280, 720);
    screen.show();
    pollUntil([&] { return screen.errorLabel()->isVisible(); }, 10s);
    // The rest of the line is the failure's own text, so only the fixed prefix is compared.
    EXPECT_TRUE(screen.errorLabel()->text().startsWith(QStringLiteral("Audit could not be loaded: ")));
    EXPECT_TRUE(screen.cards().isEmpty());
}

TEST_F(GameAuditScreenTest, ReadersAndKeyboardsInBothLanguages) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    // The audit's own texts are German in both languages by design.
    const QStringList germanOnly = {"Spiel-Audit",     "Weitere Änderungen laden", "Eintrag wiederherstellen",
                                    "Audio abspielen", "Protokoll gelöscht",       "Protokoll erstellt"};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        env.history = rows(QStringLiteral("a"), 0, 100);
        // The first row gets everything a card can offer, so that once it is opened the walk also
        // meets the restore button, the photo and the audio button.
        env.history[0] = auditRow("a0", "game_logs", "ARCHIVE",
                                  {{"restorable", true},
                                   {"row_pk", "log-7"},
                                   {"attachments",
                                    {{"files", Json::array({{{"file_path", "game-1/p.jpg"}}})},
                                     {"audio", Json::array({{{"storage_path", "game_logs/game-1/a.m4a"}}})}}}});
        auto screen = open(language);
        widgets::pressPressable(screen->findChild<QWidget *>("game_audit_head_0"));
        // A newer row and a probe bring up the banner, which the walk should see as well.
        env.history.insert(env.history.begin(), auditRow("new"));
        runTask(screen->state().checkForNewEntries());
        drainEvents();
        QStringList data = germanOnly;
        for (const GameAuditEntry &row : screen->state().rows()) {
            // Backend data is the same in both languages, so the walk is told which texts are
            // data. Both forms are needed: the subtitle alone, and title and subtitle joined by a
            // comma.
            data << gameAuditSubtitle(row) << gameAuditTitle(row) + QStringLiteral(", ") + gameAuditSubtitle(row);
        }
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_EQ((AccessibilityWalk{language, data}.faults(screen.get())), QStringList()) << language.toStdString();
        if (!folder.isEmpty()) {
            for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
                screen->resize(size);
                // The new size has to reach the layout before the grab, or the picture would show
                // the old arrangement.
                drainEvents();
                screen->grab().save(QDir(folder).filePath(
                    QStringLiteral("game_audit_%1_%2x%3.png").arg(language).arg(size.width()).arg(size.height())));
            }
        }
    }
}

} // namespace
} // namespace quorvel::test
