// "My tasks": the cached copy and the backend read, the labels and chips, ticking a task with its
// restore, the realtime reload and the open count, and the screen for a reader in both languages.
// With $QUORVEL_RENDER_DIR set, the screen is saved at 1280x720 and 1920x1080.

#include "screens/todo/my_tasks_screen.h"
#include "services/home/drawer_state.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "support/screen_in_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Both the reader whose tasks are opened and the assigned_member_id in backendRow; the cache key
// and the open count key in the preferences are built from it too.
const QString kMe = QStringLiteral("33333333-3333-4333-8333-333333333333");
// Sits in the game objects and is the prefix of each recorded task write, so a written tick of t1
// reads as this id followed by ":t1".
const QString kClub = QStringLiteral("22222222-2222-4222-8222-222222222222");

// One object plays both roles: it is the environment the state talks to and, through
// queuedTaskWrites(), also the reader of the unsent writes. Tests steer it by setting the public
// fields before a call and fire the stored callbacks by hand.
class FakeMyTasksEnvironment final : public MyTasksEnvironment, public QueuedTodoWriteReads {
public:
    explicit FakeMyTasksEnvironment(QString path) : prefs(std::move(path)) {}

    PreferencesStore &preferences() override { return prefs; }
    Clock &clock() override { return fakeClock; }
    // Counts the read before anything can stop it, so held and failed reads show up in reads as
    // well. The failure flag and the rows are looked at only after the hold is released, so a test
    // may still change the outcome while the read is waiting.
    QCoro::Task<Json> readAssignedTasks(QString memberId) override {
        ++reads;
        readFor = memberId;
        if (hold) {
            auto waiting = Completion<bool>::wait(hold);
            co_await waiting;
        }
        if (readFails) {
            throw std::runtime_error("offline");
        }
        Json answer = rows;
        co_return answer;
    }
    // Keeps the callback in the environment, apart from the returned watch: dropping the watch
    // does not clear onTableChange, so a test should fire it only while the state is alive.
    std::unique_ptr<GameDayWatch> subscribeTaskChanges(QString, std::function<void()> onChange) override {
        onTableChange = std::move(onChange);
        return std::make_unique<GameDayWatch>();
    }
    // Leaves rows untouched even on success, so a later reload answers with the old done value, as
    // a backend would that has not yet received the tick.
    QCoro::Task<GameTodo> updateTodoDone(QString organizationId, GameTodo todo, bool done) override {
        // Recorded ahead of the hold and the failure, so writes lists attempts and not successes.
        writes << organizationId + QLatin1Char(':') + todo.id;
        if (writeHold) {
            auto waiting = Completion<bool>::wait(writeHold);
            co_await waiting;
        }
        // Thrown before the queue is touched: a failed write leaves nothing behind in queued.
        if (writeFails) {
            throw std::runtime_error("lease expired");
        }
        todo.done = done;
        todo.updatedAt = fakeClock.now();
        if (queueWrites) {
            // Stored here and not sent yet, as the offline repository leaves it.
            queued.todoIds.insert(todo.id);
            queued.todos.push_back(todo);
        }
        co_return todo;
    }
    // As with the table watch, the callback outlives the returned object and is called by the test
    // itself.
    std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override {
        refuse = std::move(onRefused);
        return std::make_unique<GameDayWatch>();
    }
    QueuedTodoWriteReads &queuedTaskWrites() override { return *this; }
    // Hands out a snapshot, so later changes to queued reach the state only through another read.
    QCoro::Task<QueuedTodoWrites> getQueuedTodoWrites(DbContext) override {
        QueuedTodoWrites copy = queued;
        co_return copy;
    }

    PreferencesStore prefs;
    FakeClock fakeClock;
    Json rows = Json::array();
    // Null lets the read answer at once; when set, the read waits until the test calls setValue.
    std::shared_ptr<Completion<bool>> hold;
    std::shared_ptr<Completion<bool>> writeHold;
    bool readFails = false;
    bool writeFails = false;
    int reads = 0;
    QString readFor;
    QStringList writes;
    std::function<void()> onTableChange;
    QueuedTodoWrites queued;
    bool queueWrites = false;
    std::function<void(const RefusedWrite &)> refuse;
};

// Builds one row in the backend's shape with the game nested under "games". The game_id is fixed
// to g-1, so a test that needs a second game overwrites it afterwards.
Json backendRow(const std::string &id, const std::string &text, bool done, Json game, bool isPrivate = false) {
    return Json{{"id", id},
                {"game_id", "g-1"},
                {"text", text},
                {"done", done},
                {"created_at", "2025-09-01T10:00:00Z"},
                {"updated_at", "2025-09-02T10:00:00Z"},
                {"assigned_member_id", kMe.toStdString()},
                {"created_by_member_id", nullptr},
                {"is_private", isPrivate},
                {"assignment_revision", 1},
                {"games", std::move(game)}};
}

// Guest and date are taken as Json so that nullptr becomes a JSON null, which drives the fallbacks
// for the label and the date.
Json game(Json guest, Json date) {
    return Json{{"id", "g-1"},
                {"organization_id", kClub.toStdString()},
                {"home_team", "FC Demo"},
                {"guest_team", guest},
                {"game_date", date},
                {"game_time", "15:30"}};
}

// Keeps the order of the rows, so comparing the texts checks the sorting as well as the content.
QStringList taskTexts(const QList<MyTask> &rows) {
    QStringList texts;
    for (const MyTask &row : rows) {
        texts << row.todo.text;
    }
    return texts;
}

class MyTasksTest : public ::testing::Test {
protected:
    // The starting list has one open task with a complete game and one done, private task whose
    // game has neither guest nor date. The open count of 1 expected in several tests follows from
    // this pair.
    void SetUp() override {
        useLightGermanLook();
        env = std::make_unique<FakeMyTasksEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        env->rows = Json::array({backendRow("t1", "Kasse besetzen", false, game("SV Nord", "2025-09-05")),
                                 backendRow("t2", "Ordner einteilen", true, game(nullptr, nullptr), true)});
    }
    // The state holds a reference to the environment, so it goes first; the events still pending
    // then run while the environment exists. The language provider is global and would otherwise
    // carry over into the next test.
    void TearDown() override {
        state.reset();
        drainEvents(20ms);
        env.reset();
        widgets::KitEnvironment::setLanguageProvider({});
    }
    // The returned reference is valid until state is reset or open() runs again. The assignment
    // builds the new state before it destroys the old one, so tests that reopen reset state first
    // to keep the two from overlapping.
    MyTasksScreenState &open() {
        state = std::make_unique<MyTasksScreenState>(*env, kClub, kMe);
        state->start();
        drainEvents(20ms);
        return *state;
    }
    // Reads the stored number and not the state, so it proves what other readers of the
    // preferences would see; it is empty when nothing was stored.
    std::optional<qint64> openCount() { return env->prefs.getInt(MyTasksScreenState::openCountKey(kMe)); }

    // Declared first and therefore destroyed last, after the environment whose preferences file
    // lies in it.
    QTemporaryDir dir;
    std::unique_ptr<FakeMyTasksEnvironment> env;
    std::unique_ptr<MyTasksScreenState> state;
};

TEST_F(MyTasksTest, ABrokenCacheIsIgnoredAndTheBackendReadStillRuns) {
    const std::vector<std::pair<const char *, QString>> caches{
        {"not JSON", QStringLiteral("{nope")},
        {"no list", QStringLiteral("{\"todo\": {}}")},
        {"an element that is no object", QStringLiteral("[1]")},
        {"a task that is no object", QStringLiteral("[{\"todo\": 5, \"gameLabel\": \"x\"}]")},
        {"an unreadable task", QStringLiteral("[{\"todo\": {\"id\": \"x\"}}]")},
    };
    for (const auto &[name, cache] : caches) {
        state.reset();
        // The environment is shared by all rounds, so the counter starts again for each broken
        // copy.
        env->reads = 0;
        env->prefs.setString(MyTasksScreenState::cacheKey(kMe), cache);
        MyTasksScreenState &tasks = open();
        EXPECT_EQ(env->reads, 1) << name;
        EXPECT_EQ(env->readFor, kMe) << name;
        EXPECT_EQ(taskTexts(tasks.rows()),
                  (QStringList{QStringLiteral("Kasse besetzen"), QStringLiteral("Ordner einteilen")}))
            << name;
        EXPECT_FALSE(tasks.isLoading()) << name;
        EXPECT_EQ(openCount(), std::optional<qint64>(1)) << name;
        // The backend's rows replaced the broken copy.
        const Json stored = Json::parse(env->prefs.getString(MyTasksScreenState::cacheKey(kMe))->toStdString());
        EXPECT_EQ(stored.size(), 2u) << name;
    }
}

TEST_F(MyTasksTest, TheCachedCopyShowsBeforeTheBackendAnswersAndStaysWhenItFails) {
    open();
    state.reset();
    // With the read held, failing and its rows empty, whatever the list shows can only come from
    // the copy stored by the first open().
    env->hold = std::make_shared<Completion<bool>>();
    env->readFails = true;
    env->rows = Json::array();
    MyTasksScreenState &tasks = open();
    EXPECT_EQ(taskTexts(tasks.rows()),
              (QStringList{QStringLiteral("Kasse besetzen"), QStringLiteral("Ordner einteilen")}));
    // Cached rows end the loading state although the backend read is still waiting.
    EXPECT_FALSE(tasks.isLoading());
    // Releases the read, which now runs into readFails and throws; the shown rows and the stored
    // count must survive that.
    env->hold->setValue(true);
    drainEvents(20ms);
    EXPECT_EQ(tasks.rows().size(), 2);
    EXPECT_EQ(openCount(), std::optional<qint64>(1)) << "the preferences keep their values";

    // Labels and dates as stored, with the fallbacks.
    EXPECT_EQ(tasks.rows()[0].gameLabel, QStringLiteral("FC Demo \u2013 SV Nord"));
    EXPECT_EQ(tasks.rows()[0].gameDate, QDate(2025, 9, 5));
    // A null guest becomes "?" after the dash, and a null date stays empty instead of turning into
    // an invalid one.
    EXPECT_EQ(tasks.rows()[1].gameLabel, QStringLiteral("FC Demo \u2013 ?"));
    EXPECT_FALSE(tasks.rows()[1].gameDate.has_value());
    // A cached entry without its label falls back to "Spiel", and an unreadable date is dropped
    // without rejecting the whole entry.
    Json entry = tasks.rows()[0].toJson();
    entry.erase("gameLabel");
    entry["gameDate"] = "kein Datum";
    const MyTask read = MyTask::fromJson(entry);
    EXPECT_EQ(read.gameLabel, QStringLiteral("Spiel"));
    EXPECT_FALSE(read.gameDate.has_value());
    // A full timestamp is accepted too and gives its day: 23:30 at +02:00 on 5 September reads as
    // 5 September.
    EXPECT_EQ(MyTask::parseGameDate(QStringLiteral("2025-09-05T23:30:00+02:00")), QDate(2025, 9, 5));
}

TEST_F(MyTasksTest, TickingMovesTheTaskAtOnceAndAFailedWriteMovesItBack) {
    MyTasksScreenState &tasks = open();
    QStringList errors;
    QObject::connect(&tasks, &MyTasksScreenState::error, [&](const QString &text) { errors << text; });
    // Holding the write opens the gap between the tick and the answer, where the early move can be
    // checked.
    env->writeHold = std::make_shared<Completion<bool>>();
    env->writeFails = true;
    // A QCoro task starts running when it is called, so on return the row has already moved and
    // the write is waiting at the hold. The task is kept and finished further down.
    auto toggling = tasks.toggle(QStringLiteral("t1"));
    EXPECT_EQ(tasks.rowsDone(true).size(), 2) << "moved to the done tab at once";
    // Has to come before runTask, because the toggle cannot finish while its write is held.
    env->writeHold->setValue(true);
    runTask(std::move(toggling));
    env->writeHold.reset();
    EXPECT_EQ(tasks.rowsDone(false).size(), 1);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Aufgabe konnte nicht aktualisiert werden.")});
    // One entry although the write failed, since the attempt is recorded before the throw.
    EXPECT_EQ(env->writes, QStringList{kClub + QStringLiteral(":t1")});

    env->writeFails = false;
    runTask(tasks.toggle(QStringLiteral("t1")));
    EXPECT_EQ(tasks.rowsDone(false).size(), 0);
    // t1 was the single open task and t2 is done from the start, so the count falls from 1 to 0.
    EXPECT_EQ(openCount(), std::optional<qint64>(0));
    runTask(tasks.toggle(QStringLiteral("gone")));
    // The two entries are the failed and the successful tick of t1; the unknown id added none.
    EXPECT_EQ(env->writes.size(), 2) << "a task no longer listed is not written";
}

TEST_F(MyTasksTest, AChangeOnTheChannelReloadsSilently) {
    MyTasksScreenState &tasks = open();
    // The cache is emptied and the backend gets a different task, so t3 on the list can only come
    // from the second read.
    env->prefs.setString(MyTasksScreenState::cacheKey(kMe), QStringLiteral("[]"));
    env->rows = Json::array({backendRow("t3", "Flutlicht prüfen", false, game("SV Nord", nullptr))});
    ASSERT_TRUE(env->onTableChange);
    env->onTableChange();
    drainEvents(20ms);
    EXPECT_EQ(env->reads, 2);
    EXPECT_EQ(taskTexts(tasks.rows()), QStringList{QStringLiteral("Flutlicht prüfen")});
}

// The backend answers without the writes this device has not sent: a tick stays ticked, a task
// deleted or a game's tasks cleared here stay gone.
TEST_F(MyTasksTest, AReloadBeforeTheTickIsSentKeepsTheTick) {
    env->rows.push_back(backendRow("t3", "Flutlicht prüfen", false, game("SV Nord", nullptr)));
    Json otherGame = backendRow("t4", "Tor öffnen", false, game("SV Süd", nullptr));
    // Moves t4 to a game of its own, so clearing g-2 below removes it without touching the tasks
    // of g-1.
    otherGame["game_id"] = "g-2";
    env->rows.push_back(otherGame);
    env->queueWrites = true;
    MyTasksScreenState &tasks = open();
    runTask(tasks.toggle(QStringLiteral("t1")));
    env->queued.todoIds.insert(QStringLiteral("t3"));
    env->queued.clearedGames.insert(QStringLiteral("g-2"));

    // The new text proves that the reload really took the backend's rows. Without it, a list that
    // simply ignored the reload could pass for t1 and t2.
    env->rows[1]["text"] = "Ordner umplanen"; // another task changed on the backend
    ASSERT_TRUE(env->onTableChange);
    env->onTableChange();
    drainEvents(20ms);
    // t1 is still open in the backend's rows and is done here because of the queued write; t3 and
    // t4 are in the answer too but must not return.
    EXPECT_EQ(taskTexts(tasks.rowsDone(true)),
              (QStringList{QStringLiteral("Kasse besetzen"), QStringLiteral("Ordner umplanen")}));
    EXPECT_TRUE(tasks.rowsDone(false).isEmpty());
    EXPECT_EQ(openCount(), std::optional<qint64>(0));
}

TEST_F(MyTasksTest, ARefusedTaskWriteIsSaidAndTheListReloads) {
    MyTasksScreenState &tasks = open();
    QStringList errors;
    QObject::connect(&tasks, &MyTasksScreenState::error, [&](const QString &text) { errors << text; });
    ASSERT_TRUE(env->refuse);
    // Another kind of refused write gives neither a message nor a reload, so reads stays at the 1
    // from start().
    env->refuse(RefusedWrite{QStringLiteral("createGameChatMessage"), QStringLiteral("g-1"), true});
    drainEvents(20ms);
    EXPECT_TRUE(errors.isEmpty()) << "not a task write";
    EXPECT_EQ(env->reads, 1);
    env->refuse(RefusedWrite{QStringLiteral("upsertGameTodo"), QStringLiteral("g-1"), true});
    drainEvents(20ms);
    EXPECT_EQ(errors, QStringList{QString::fromUtf8("Der Server hat eine Änderung abgelehnt: Dir fehlt die "
                                                    "Berechtigung. Sie bleibt unter Offline-Aktivität erhalten.")});
    EXPECT_EQ(env->reads, 2);
}

TEST_F(MyTasksTest, TheScreenShowsTabsCardsAndEmptyStatesAndPassesTheReader) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // The lambda holds its own copy of the language, as the provider stays installed after the
        // loop variable is gone. It is set before the screen is built so that the texts are
        // created in that language.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            QWidget window;
            window.resize(size);
            auto *screen = new MyTasksScreen(*env, std::nullopt, kClub, kMe, &window);
            screen->resize(size);
            window.show();
            ASSERT_TRUE(pollUntil([&] { return !screen->state().isLoading(); }));
            drainEvents(20ms);
            EXPECT_EQ(screen->tabs()->tabText(0),
                      language == QLatin1String("de") ? QStringLiteral("Offen (1)") : QStringLiteral("Open (1)"));
            // These texts come from the rows and not from the interface, so they are the same in
            // both languages and are handed to the walk as data.
            const QStringList data{QStringLiteral("Kasse besetzen"), QStringLiteral("Ordner einteilen"),
                                   QStringLiteral("FC Demo \u2013 SV Nord"), QStringLiteral("05.09.2025")};
            for (const QString &fault : test::AccessibilityWalk{language, data}.faults(&window)) {
                faults << language + QStringLiteral(": ") + fault;
            }
            // Only t1 has a game date, so this chip belongs to its card.
            auto *chip = screen->findChild<QWidget *>(QStringLiteral("my_task_date"));
            ASSERT_NE(chip, nullptr);
            if (!folder.isEmpty()) {
                window.grab().save(
                    QDir(folder).filePath(QStringLiteral("my_tasks_%1_%2.png").arg(language).arg(size.width())));
            }
            screen->tabs()->setCurrentIndex(1);
            if (!folder.isEmpty()) {
                window.grab().save(
                    QDir(folder).filePath(QStringLiteral("my_tasks_done_%1_%2.png").arg(language).arg(size.width())));
            }
            // Ticked open again, the done tab reads its empty state.
            screen->findChild<QCheckBox *>(QStringLiteral("my_task_done_t2"))->click();
            drainEvents(20ms);
            QStringList empties;
            // Several labels may share this object name, so all are collected and one match is
            // enough.
            for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("my_tasks_empty"))) {
                empties << label->text();
            }
            EXPECT_TRUE(empties.contains(language == QLatin1String("de")
                                             ? QStringLiteral("Noch keine abgeschlossenen Aufgaben")
                                             : QStringLiteral("No completed tasks yet")));
            // Ticks t2 done again, so each round leaves the next one the same list to start from.
            screen->findChild<QCheckBox *>(QStringLiteral("my_task_done_t2"))->click();
            drainEvents(20ms);
            // Deleted before the window goes out of scope; a destroyed child leaves its parent's
            // list, so the window does not delete it a second time.
            delete screen;
        }
    }
    // Checked after all four rounds, so one failure lists the faults of both languages and sizes
    // together.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
