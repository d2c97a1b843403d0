// The game-day screen opened for a game whose local copy holds 1,000 log entries, 30 unit
// assignments and 50 tasks, timed from its construction to its first paint with the rights
// evaluated and the units shown. The device is offline, so every answer comes from the local
// database. The baseline paints a bare page of the same size in the same run.
// On the open screen, one tick of the match clock (against setting a label's text) and one goal
// tap up to the new score painted on the screen, for a game of 1,000 and of 10,000 log entries;
// its counters also give the wait until the tap's row and outbox operation are stored and the
// screen is idle again. The game-day chat of 2,000, 20,000 and 200,000 local messages up to its
// first paint, each iteration against a bare list view of the same newest page read with SQLite
// alone in the same iteration, and a situation report
// saved from the entry overlay up to its stored row and queued operation (against the worker's
// round trip).
#include "platform/local_zone_lookup.h"
#include "platform/memory_allocator.h"
#include "protocol/fake_protocol_environment.h"
#include "screens/gameday/gameday_chat_screen.h"
#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_game_tab.h"
#include "screens/gameday/gameday_match_environment.h"
#include "screens/gameday/gameday_screen.h"
#include "services/accounts/account_session.h"
#include "services/gameday/game_entry_environment.h"
#include "services/gameday/unit_entry_draft.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/local_db_mapper.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/sync/held_watch.h"
#include "support/bare_sqlite.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_screens.h"
#include "support/fake_clock.h"
#include "support/local_chat_pages.h"
#include "support/local_copy.h"
#include "widgets/interactive_units_carousel.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

using bench::await;

const QString kMember = QStringLiteral("member-1");

// The match controls' writes into the real local database.
class LocalMatchEnvironment final : public GameDayMatchEnvironment {
public:
    explicit LocalMatchEnvironment(LocalDatabaseService &db) : _db(db) {}
    void ensureOfflineMutationAllowed() override {}
    QCoro::Task<void> applyLocalPhaseMutation(Game game, GameLog marker, QString id,
                                              outbox::payloads::PhaseMutation payload, QString viewer) override {
        auto writing = _db.games().applyLocalPhaseMutation(game, marker, id, payload, viewer);
        co_await writing;
    }
    QCoro::Task<void> applyLocalGoalMutation(Game game, GameLog goal, QString id,
                                             outbox::payloads::GoalMutation payload, QString viewer) override {
        auto writing = _db.games().applyLocalGoalMutation(game, goal, id, payload, viewer);
        co_await writing;
    }
    QCoro::Task<void> applyLocalPenaltyScoreMutation(qint64 guest, qint64 home, Game game, QString id,
                                                     outbox::payloads::PenaltyScore payload, QString viewer) override {
        auto writing = _db.games().applyLocalPenaltyScoreMutation(guest, home, game, id, payload, viewer);
        co_await writing;
    }
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString, QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<Game>> getOrganizationGames(QString) override { co_return std::vector<Game>{}; }
    QCoro::Task<QStringList> loadPermissionsForMember(QString) override { throw std::runtime_error("offline"); }

private:
    LocalDatabaseService &_db;
};

// The protocol list's reads over the real local copy, as the application wires them: the
// local-first read, the list, its change notices and the game's queued operations; the rest (media,
// members, writes) the in-memory double's.
class LocalProtocol final : public test::FakeProtocolEnvironment {
public:
    LocalProtocol(QString prefsPath, LocalDatabaseService &db, LocalFirstReadService &reads, OfflineQueueService &queue)
        : FakeProtocolEnvironment(std::move(prefsPath)), _db(db), _reads(reads), _queue(queue) {
        online = false;
    }
    QCoro::Task<Logs> getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds interval,
                                            std::function<void()>) override {
        auto reading = _reads.getGameLogsLocalFirst(gameId, interval, {});
        co_return co_await reading;
    }
    QCoro::Task<Logs> getLocalGameLogs(QString gameId) override {
        auto reading = _db.logs().getGameLogs(gameId);
        co_return co_await reading;
    }
    std::unique_ptr<GameDayWatch> watchGameLogs(QString gameId, std::function<void()> onChange) override {
        const QString key = QStringLiteral("game_logs:") + gameId;
        auto subscription = _db.changeEvents().subscribe([onChange, key](const QString &changed) {
            if (changed == key) {
                onChange();
            }
        });
        onChange();
        return holdWatch<GameDayWatch>(std::move(subscription));
    }
    QCoro::Task<GameOperations> gameOperations(QString gameId) override {
        auto reading = _queue.getGameOperations(gameId);
        OfflineQueueService::GameOperations queued = co_await reading;
        co_return GameOperations{QueuedOperation::fromRows(queued.pending),
                                 QueuedOperation::fromRows(queued.deadLetters)};
    }

private:
    LocalDatabaseService &_db;
    LocalFirstReadService &_reads;
    OfflineQueueService &_queue;
};

// The screen's environment over the real local database and local-first reads, offline.
class LocalOnlyEnvironment final : public GameDayEnvironment {
public:
    LocalOnlyEnvironment(PreferencesStore &prefs, LocalDatabaseService &db, LocalFirstReadService &reads,
                         OfflineQueueService &queue)
        : _prefs(prefs), _db(db), _reads(reads), _queue(queue), _match(db) {}

    Clock &clock() override { return Clock::system(); }
    PreferencesStore &preferences() override { return _prefs; }
    const AccountSession &account() override { return _account; }
    ScreenPresenceService &presence() override { return _presence; }
    bool backendOnline() const override { return false; }
    bool offlineModeOn() const override { return true; }
    bool authenticationRequired() const override { return false; }
    void startConnectivity() override {}
    AppLifecycleState lifecycleState() const override { return AppLifecycleState::resumed; }
    std::optional<QString> sessionUserId() const override { return bench::kViewer; }
    std::optional<QString> sessionMemberId() const override { return kMember; }
    QCoro::Task<QStringList> getPermissions(QString) override {
        co_return QStringList{QStringLiteral("can_access_gameday"), QStringLiteral("gameday_protocol_view"),
                              QStringLiteral("gameday_chat"), QStringLiteral("gameday_settings"),
                              QStringLiteral("can_log_events")};
    }
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString, QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString) override { throw std::runtime_error("offline"); }
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString gameId) override {
        auto reading = _reads.getGameTodosLocalFirst(gameId);
        co_return co_await reading;
    }
    QCoro::Task<void> refreshGame(QString) override { co_return; }
    QCoro::Task<Units> getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                              std::function<void(const Units &)> onFresh) override {
        auto reading = _reads.getGameUnitsLocalFirst(gameId, organizationId, 10000ms, onFresh, true);
        co_return co_await reading;
    }
    QCoro::Task<bool> hasGameStadiumMap(QString) override { co_return true; }
    std::unique_ptr<GameDayWatch> watchGame(QString gameId,
                                            std::function<void(const std::optional<Game> &)> onGame) override {
        struct Held final : GameDayWatch {
            explicit Held(WatchStream<std::optional<Game>> s) : stream(std::move(s)) {}
            WatchStream<std::optional<Game>> stream;
        };
        auto stream = _db.games().watchGame(gameId);
        stream.listen(std::move(onGame));
        return std::make_unique<Held>(std::move(stream));
    }
    QCoro::Task<int> pendingOutboxCount() override {
        auto counting = _queue.pendingCount();
        co_return co_await counting;
    }
    QCoro::Task<void> processOutboxNow() override { co_return; }
    QCoro::Task<void> syncGameCoreData(QString) override { co_return; }
    QCoro::Task<int> getUnreadMessageCount(QString, QString) override { throw std::runtime_error("offline"); }
    std::unique_ptr<GameDayWatch> streamUnreadMessageCount(QString, QString, std::function<void(int)>) override {
        return nullptr;
    }
    QCoro::Task<void> cleanupOldPresenceEntries() override { co_return; }
    QCoro::Task<void> clearMemberPresenceForGame(QString, QString) override { co_return; }
    QCoro::Task<void> logMemberPresence(QString, QString, QString, QString) override { co_return; }
    QCoro::Task<void> removeMemberPresence(QString, QString, QString) override { co_return; }
    QCoro::Task<void> markGameNotificationsRead(QString, QString) override { co_return; }
    GameDayMatchEnvironment *match() override { return &_match; }
    ProtocolEnvironment *protocol() override { return _protocol; }
    // The game day's protocol page makes its list over this one; none: no list.
    void setProtocol(ProtocolEnvironment *protocol) { _protocol = protocol; }

private:
    ProtocolEnvironment *_protocol = nullptr;
    PreferencesStore &_prefs;
    AccountSession _account{_prefs};
    LocalDatabaseService &_db;
    LocalFirstReadService &_reads;
    OfflineQueueService &_queue;
    ScreenPresenceService _presence;
    LocalMatchEnvironment _match;
};

struct LocalGame : bench::LocalCopy {
    std::unique_ptr<LocalOnlyEnvironment> env;
    std::unique_ptr<LocalProtocol> protocol;
    Game game;

    // club: the viewer is a member of the game's club, whose keys hold the game's control and
    // entries, and the game day's protocol page holds the game's list; otherwise a private
    // account, which has no keys in a club's game.
    explicit LocalGame(int logEntries = 1000, bool club = false) : LocalCopy(bench::kViewer) {
        prefs->setString(QStringLiteral("member_id"), kMember);
        env = std::make_unique<LocalOnlyEnvironment>(*prefs, *localDb, *reads, *queue);
        if (club) {
            signInAsClubMember(kMember, bench::kOrg);
            protocol = std::make_unique<LocalProtocol>(dir.filePath(QStringLiteral("protocol-prefs.json")), *localDb,
                                                       *reads, *queue);
            env->setProtocol(protocol.get());
        }
        fill(logEntries);
    }

    void fill(int logEntries) {
        bench::GameContents contents = bench::GameContents::sample(bench::kGame, bench::kOrg, logEntries, 50, 0, 30);
        contents.game.homeTeam = QStringLiteral("FC Demo Quorvel");
        contents.game.guestTeam = QStringLiteral("SV Beispielstadt");
        contents.game.status = QStringLiteral("second_half");
        contents.game.homeScore = 2;
        contents.game.guestScore = 1;
        for (std::size_t i = 0; i < contents.todos.size(); i += 5) {
            contents.todos[i].assignedMemberId = kMember;
        }
        store(contents);
        game = contents.game;
    }
};

// False when done does not hold within 10 s.
bool spinUntil(const std::function<bool()> &done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_GameDayScreenFirstPaint(benchmark::State &state) {
    LocalGame local(int(state.range(0)));
    for (auto _ : state) {
        auto screen = std::make_unique<GameDayScreen>(*local.env, local.game, 2, false);
        screen->resize(1280, 720);
        screen->show();
        const bool opened = spinUntil([&] { return !screen->state().isLoading() && screen->state().unitsLoaded(); });
        if (!opened || !screen->state().hasAccess() || screen->state().gameUnits().size() != 30) {
            state.SkipWithError("the local copy did not open the game day");
            return;
        }
        benchmark::DoNotOptimize(screen->grab());
    }
}
// Log entries in the game: 1,000, then ten times that.
BENCHMARK(BM_GameDayScreenFirstPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The bare page of the baseline: a page of the same size with a header line, shown and painted once.
void paintBarePage() {
    auto page = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(page.get());
    column->addWidget(new QLabel(QStringLiteral("FCD 2 | 1 SVB")));
    page->resize(1280, 720);
    page->show();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(page->grab());
}

// The bare baseline.
void BM_BarePageFirstPaint(benchmark::State &state) {
    for (auto _ : state) {
        paintBarePage();
    }
}
BENCHMARK(BM_BarePageFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The radio partner grid of a game with 60 units, from its local list to the first page painted
// (goal: under 16 ms); the baseline paints a bare grid of the first page's eight tiles. Both sit
// on the game day's page under the application's theme, as in the running app.
std::vector<GameUnit> sixtyUnits() {
    std::vector<GameUnit> units;
    for (int i = 0; i < 60; ++i) {
        GameUnit gameUnit;
        gameUnit.id = QStringLiteral("gu-%1").arg(i);
        gameUnit.unitId = QStringLiteral("u-%1").arg(i);
        gameUnit.position = i % 3 == 0 ? std::optional<qint64>() : std::optional<qint64>(i);
        Unit unit;
        unit.id = gameUnit.unitId;
        unit.name = QStringLiteral("Funkpartner %1").arg(i);
        unit.icon = QStringLiteral("security");
        gameUnit.unit = unit;
        units.push_back(gameUnit);
    }
    return units;
}

// The game day's page that holds the grid, with the style sheet of its own that the game-day
// screen gives it: every polish beneath it reads that sheet as well as the application's.
std::unique_ptr<QWidget> gameDayPage() {
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("gameday_layout"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#gameday_layout { background: #F1F5F9; }"));
    auto *column = new QVBoxLayout(page.get());
    column->setContentsMargins(0, 0, 0, 0);
    page->resize(1280, 560);
    return page;
}

void BM_RadioPartnerGridFirstPage(benchmark::State &state) {
    const std::vector<GameUnit> units = sixtyUnits();
    for (auto _ : state) {
        // Made first and then placed on the page, as the game tab is.
        auto *grid = new widgets::InteractiveUnitsCarousel(
            widgets::InteractiveUnitsCarousel::Callbacks{},
            widgets::InteractiveUnitsCarousel::Labels{QStringLiteral("Chat"), QStringLiteral("Zudariv")});
        const std::unique_ptr<QWidget> page = gameDayPage();
        page->layout()->addWidget(grid);
        grid->setGameUnits(units);
        page->show();
        benchmark::DoNotOptimize(page->grab());
    }
}
BENCHMARK(BM_RadioPartnerGridFirstPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareUnitGridFirstPage(benchmark::State &state) {
    for (auto _ : state) {
        auto *grid = new QWidget;
        auto *layout = new QGridLayout(grid);
        for (int i = 0; i < 8; ++i) {
            auto *tile = new QToolButton(grid);
            tile->setText(QStringLiteral("Funkpartner %1").arg(i));
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(tile, i / 2, i % 2);
        }
        const std::unique_ptr<QWidget> page = gameDayPage();
        page->layout()->addWidget(grid);
        page->show();
        benchmark::DoNotOptimize(page->grab());
    }
}
BENCHMARK(BM_BareUnitGridFirstPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The open game day of the local copy, with its rights evaluated and its units shown.
std::unique_ptr<GameDayScreen> openedScreen(LocalGame &local) {
    auto screen = std::make_unique<GameDayScreen>(*local.env, local.game, 2, false);
    screen->resize(1280, 720);
    screen->show();
    if (!spinUntil([&] { return !screen->state().isLoading() && screen->state().unitsLoaded(); })) {
        return nullptr;
    }
    return screen;
}

void BM_MatchClockTick(benchmark::State &state) {
    LocalGame local;
    auto screen = openedScreen(local);
    auto *tab = screen ? screen->findChild<GameDayGameTab *>(QStringLiteral("gameday_page_game")) : nullptr;
    if (!tab) {
        state.SkipWithError("the game page did not open");
        return;
    }
    for (auto _ : state) {
        tab->tickClock();
    }
}
BENCHMARK(BM_MatchClockTick)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The bare baseline of a tick: a label's text set to the next second.
void BM_LabelTextBaseline(benchmark::State &state) {
    QLabel label;
    label.resize(200, 52);
    label.show();
    int second = 0;
    for (auto _ : state) {
        label.setText(QStringLiteral("48:%1").arg(++second % 60, 2, 10, QLatin1Char('0')));
    }
}
BENCHMARK(BM_LabelTextBaseline)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

using bench::median;

// A tap on the guest's goal button, timed until the score label shows the new score and the
// game page is painted with it: what the user waits for (bare_median_ms: the same page painted
// again with nothing changed, in the same iteration). The tap's write and what follows it
// (the protocol's reload) are waited for outside the timed part, and reported as settled_ms.
void BM_GoalTap(benchmark::State &state) {
    LocalGame local(int(state.range(0)), true);
    auto screen = openedScreen(local);
    if (!screen || !screen->state().rights().canControlGame) {
        state.SkipWithError("the game day did not open with the time-control right");
        return;
    }
    auto *tab = screen->findChild<GameDayGameTab *>(QStringLiteral("gameday_page_game"));
    auto *score = tab ? tab->findChild<QLabel *>(QStringLiteral("gameday_score")) : nullptr;
    if (!score) {
        state.SkipWithError("the game page has no score");
        return;
    }
    GameDayGameState &part = screen->state().game();
    const int before = await(local.queue->pendingCount());
    std::vector<double> shown;
    std::vector<double> settled;
    std::vector<double> bare;
    // Guest goals from 1: scores stay within 99 for the fixed count of taps.
    for (auto _ : state) {
        const qint64 expected = screen->state().current().guestScore.value_or(0) + 1;
        const QString was = score->text();
        QElapsedTimer timer;
        timer.start();
        // What the guest's goal button runs.
        auto tapping = part.enqueueGoalMutation(1, false);
        const bool onScreen = spinUntil([&] { return score->text() != was; });
        benchmark::DoNotOptimize(tab->grab());
        shown.push_back(timer.nsecsElapsed() / 1e6);
        await(std::move(tapping));
        const int queuedBefore = before + int(shown.size());
        const bool stored = spinUntil([&] { return await(local.queue->pendingCount()) >= queuedBefore; });
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        settled.push_back(timer.nsecsElapsed() / 1e6);
        // The floor: the same game page painted once more with nothing changed.
        timer.restart();
        benchmark::DoNotOptimize(tab->grab());
        bare.push_back(timer.nsecsElapsed() / 1e6);
        const qint64 guest = screen->state().current().guestScore.value_or(-1);
        if (!onScreen || !stored || guest != expected) {
            const std::string why = std::string(onScreen ? "" : "no new score on screen; ") +
                                    (stored ? "" : "no queued goal; ") + "score " + std::to_string(guest) + " for " +
                                    std::to_string(expected);
            state.SkipWithError(why.c_str());
            return;
        }
    }
    state.counters["median_ms"] = median(shown);
    state.counters["settled_median_ms"] = median(settled);
    state.counters["bare_median_ms"] = median(bare);
    state.counters["ratio"] = median(bare) > 0 ? median(shown) / median(bare) : 0;
}
// Log entries in the game: 1,000, then ten times that.
BENCHMARK(BM_GoalTap)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(60);

// The bare baseline of a tap: one awaited round trip to the database worker.
void BM_WorkerRoundTripBaseline(benchmark::State &state) {
    LocalGame local;
    for (auto _ : state) {
        benchmark::DoNotOptimize(await(local.queue->pendingCount()));
    }
}
BENCHMARK(BM_WorkerRoundTripBaseline)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The chat over the real local database, local-first read and offline repository.
class LocalChat final : public test::LocalChatPages {
public:
    explicit LocalChat(bench::LocalCopy &local) : LocalChatPages(*local.localDb), _local(local) {}
    QCoro::Task<Messages> getMessagesLocalFirst(QString gameId,
                                                std::function<void(const Messages &)> onFresh) override {
        auto reading = _local.reads->getGameChatMessagesLocalFirst(gameId, std::move(onFresh));
        co_return co_await reading;
    }
    QCoro::Task<ChatOpening> openChat(QString gameId, int count,
                                      std::function<void(const Messages &)> onFresh) override {
        auto reading = _local.reads->getGameChatOpeningLocalFirst(gameId, count, std::move(onFresh), 5000ms);
        co_return co_await reading;
    }
    QCoro::Task<Messages> getMessagesLocalFirstFrom(QString gameId, std::optional<ChatPlace> from,
                                                    std::function<void(const Messages &)> onFresh) override {
        auto reading = _local.reads->getGameChatMessagesLocalFirst(gameId, std::move(onFresh), 5000ms, from);
        co_return co_await reading;
    }
    QCoro::Task<Messages> getMessagesFreshFrom(QString gameId, std::optional<ChatPlace> from,
                                               std::function<void(const Messages &)> onFresh) override {
        auto reading = _local.reads->getGameChatMessagesLocalFirst(gameId, std::move(onFresh), 0ms, from);
        co_return co_await reading;
    }

private:
    bench::LocalCopy &_local;
};

// The overlay's writes into the real local database and outbox.
class LocalEntries final : public GameEntryEnvironment {
public:
    explicit LocalEntries(bench::LocalCopy &local) : _local(local) {}
    Clock &clock() override { return _local.clock; }
    QCoro::Task<GameLog> createGameLog(GameLog draft, Game game) override {
        OfflineWriteContext context;
        context.localDb = _local.localDb.get();
        context.currentUserId = [] { return std::optional<QString>(bench::kViewer); };
        context.clock = &_local.clock;
        OfflineGameLogRepository repository(context);
        auto creating = repository.create(std::move(draft), std::move(game));
        co_return co_await creating;
    }
    QCoro::Task<Json> queueEntryPhoto(GameLog, Game, EntryPhoto) override { throw std::runtime_error("no photo"); }
    QCoro::Task<void> queueOperation(outbox::QueuedPayload) override { co_return; }
    void wakeOutbox() override {}
    QCoro::Task<void> processOutboxNow() override { co_return; }
    QCoro::Task<std::optional<PickedFile>> pickImage(bool, QPointer<QWidget>) override { co_return std::nullopt; }
    std::unique_ptr<AudioRecorder> createRecorder() override { return nullptr; }
    QString mediaRoot() const override { return _local.dir.path(); }
    std::optional<QString> sessionUserId() const override { return bench::kViewer; }
    void keepUnsavedText(QString, QString, QString, QString) override {}
    std::optional<QString> takeUnsavedText(QString, QString, QString) override { return std::nullopt; }

private:
    bench::LocalCopy &_local;
};

// The game's chat of so many messages in the local copy, read offline. The messages are the
// sample's, stored in the rows and the count a download writes, but one at a time on the worker:
// two million of them held at once as records and rows would take gigabytes. The mirror holds
// none of them; the typed rows answer every read of the opening.
struct LocalChatGame : bench::LocalCopy {
    std::unique_ptr<LocalOnlyEnvironment> device;
    std::unique_ptr<LocalChat> chat;
    Game game;

    explicit LocalChatGame(int messages) : LocalCopy(bench::kViewer) {
        prefs->setString(QStringLiteral("member_id"), kMember);
        device = std::make_unique<LocalOnlyEnvironment>(*prefs, *localDb, *reads, *queue);
        chat = std::make_unique<LocalChat>(*this);
        bench::GameContents contents = bench::GameContents::sample(bench::kGame, bench::kOrg, 0, 0, 1, 0);
        const GameChatMessage sample = contents.chat.front();
        contents.chat.clear();
        store(contents);
        game = contents.game;
        const DbContext db = bench::await(localDb->database());
        std::function<bool(SqliteConnection &)> write = [sample, messages](SqliteConnection &c) {
            for (int i = 0; i < messages; ++i) {
                GameChatMessage message = sample;
                message.id = QStringLiteral("chat-%1").arg(i);
                message.message = QStringLiteral("Message %1").arg(i);
                message.createdAt = sample.createdAt.addSeconds(i);
                message.updatedAt = message.createdAt;
                c.insert(QStringLiteral("offline_game_chat_messages"), LocalDbMapper::chatMessageToRow(message),
                         ConflictRule::replace);
            }
            // The game's count, as the chat's store keeps it after a download.
            c.execute(QStringLiteral("INSERT OR REPLACE INTO offline_game_chat_counts (game_id, messages) SELECT ?, "
                                     "count(*) FROM offline_game_chat_messages WHERE game_id = ?"),
                      Json::array({bench::kGame.toStdString(), bench::kGame.toStdString()}));
            return true;
        };
        bench::await(db.runInTransaction<bool>(std::move(write)));
    }
};

// The floor of the opening: what a minimal screen over the same local copy has to do. The newest
// page read with SQLite alone (no worker, no records) into a plain list view of one wrapped text
// per message (sender, text, time), shown at the newest message and painted once at the size of
// the screen. It shows no count: the screen's comes with the rows.
class BareChatList {
public:
    explicit BareChatList(const QString &folder)
        : _db(bench::openBareDatabaseWith(folder, "offline_game_chat_messages")) {}
    ~BareChatList() { sqlite3_close_v2(_db); }
    BareChatList(const BareChatList &) = delete;
    BareChatList &operator=(const BareChatList &) = delete;

    // The newest page, oldest first, one text per message; empty when the statement failed.
    QStringList read(int page) {
        QStringList texts;
        sqlite3_stmt *statement = nullptr;
        if (!_db || sqlite3_prepare_v2(_db,
                                       "SELECT member_name, message, created_at FROM offline_game_chat_messages "
                                       "WHERE game_id = ? ORDER BY created_at DESC, id DESC LIMIT ?",
                                       -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return texts;
        }
        sqlite3_bind_text(statement, 1, "game-1", -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 2, page);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QString text;
            for (int i = 0; i < 3; ++i) {
                const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                text += (i ? QStringLiteral("\n") : QString()) +
                        QString::fromUtf8(value, sqlite3_column_bytes(statement, i));
            }
            texts.prepend(text);
        }
        sqlite3_finalize(statement);
        return texts;
    }

    // Read, shown and painted; the number of rows the list showed.
    int show(int page) {
        QStringListModel model(read(page));
        QListView view;
        view.setWordWrap(true);
        view.setUniformItemSizes(false);
        view.setModel(&model);
        view.resize(1280, 720);
        view.show();
        view.scrollToBottom();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        benchmark::DoNotOptimize(view.grab());
        return model.rowCount();
    }

private:
    sqlite3 *_db = nullptr;
};

void BM_ChatOpensFromLocalCopy(benchmark::State &state) {
    const int count = int(state.range(0));
    LocalChatGame local(count);
    BareChatList bareList(local.dir.path());
    const int page = GameDayChatState::kMessagePage;
    if (bareList.read(page).size() != std::min(count, page)) {
        state.SkipWithError("the bare read did not find the chat's rows");
        return;
    }
    std::vector<double> millis;
    std::vector<double> read;
    std::vector<double> bare;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<GameDayChatScreen>(*local.device, *local.chat, local.game, nullptr);
        // Open: the newest page read and shown, the header with the chat's count.
        const auto open = [&] {
            const GameDayChatState &chatState = screen->state();
            return int(chatState.messages().size()) == std::min(count, GameDayChatState::kMessagePage) &&
                   chatState.messageCount() == count;
        };
        // The moment the state holds them: the rest is the list laid out and painted.
        double readAt = -1;
        QObject::connect(&screen->state(), &GameDayChatState::changed, screen.get(), [&] {
            if (readAt < 0 && open()) {
                readAt = timer.nsecsElapsed() / 1e6;
            }
        });
        screen->resize(1280, 720);
        screen->show();
        if (!spinUntil(open)) {
            state.SkipWithError("the local copy did not open the chat");
            return;
        }
        benchmark::DoNotOptimize(screen->grab());
        millis.push_back(timer.nsecsElapsed() / 1e6);
        read.push_back(readAt);
        screen.reset();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        timer.restart();
        const int shown = bareList.show(page);
        bare.push_back(timer.nsecsElapsed() / 1e6);
        if (shown != std::min(count, page)) {
            state.SkipWithError("the bare list did not show the page");
            return;
        }
    }
    bench::reportAgainstBare(state, "ms", millis, bare);
    // Of the opening, the part up to the page and the count in the screen's state; the rest is the
    // list laid out and painted.
    state.counters["read_median_ms"] = bench::median(read);
    // The local-first read's background work ends before the local copy goes; waited for without
    // polling, so that a profile of the run shows the openings, not this wait.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
}
// Messages in the chat: 2,000, then ten, a hundred and a thousand times that.
BENCHMARK(BM_ChatOpensFromLocalCopy)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(200000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_SituationReportSave(benchmark::State &state) {
    bench::LocalCopy local(bench::kViewer);
    bench::GameContents contents = bench::GameContents::sample(bench::kGame, bench::kOrg, 0, 0, 0, 0);
    contents.game.status = QStringLiteral("first_half");
    local.store(contents);
    LocalEntries entries(local);
    const int before = await(local.queue->pendingCount());
    int saved = 0;
    for (auto _ : state) {
        const GameLog draft =
            UnitEntryDraft::buildDraft(contents.game, QStringLiteral("unit-1"), kMember, local.clock.now(), 600);
        UnitEntryDraft entry(entries, draft, contents.game, 3, {});
        entry.setText(QStringLiteral("Rauch im Gästeblock"));
        await(entry.finish());
        saved += entry.committed() ? 1 : 0;
    }
    if (saved != int(state.iterations()) || await(local.queue->pendingCount()) != before + saved) {
        state.SkipWithError("a report did not reach the local row and the outbox");
    }
}
BENCHMARK(BM_SituationReportSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    quorvel::readLocalZoneOnce();
    quorvel::bench::preferOffscreenPlatform();
    return quorvel::bench::runScreenBenchmarks(argc, argv);
}
