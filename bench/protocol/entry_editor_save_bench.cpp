// Saving an edit in the entry editor on a busy file: 10,000 log entries with their queued
// creates. The editor's save (form to entry, local row and queued update in one transaction)
// against a bare baseline in the same run: one transaction that replaces the row and inserts an
// outbox row with fixed SQL. The goal is a median under 2 ms.
#include "platform/memory_allocator.h"
#include "screens/protocol/edit_game_log_state.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"
#include "support/queued_log_rows.h"
#include "support/sample_records.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace quorvel;

namespace {

using bench::await;

// Measures EditGameLogState's save on a real local database and, as a second benchmark, two fixed
// SQL statements that write a comparable row and outbox record. Each benchmark builds its own
// BusyFile, so neither sees the other's writes. In the first, the save reaches the database
// through LocalEditorEnvironment and an OfflineGameLogRepository; the second skips both and uses
// the DbContext directly. Both work on the id edited-entry, which is not among the seeded ids, and
// both collect microseconds for the median and p90.
const QString kViewer = QStringLiteral("bench-user");
const QString kOrg = QStringLiteral("org");
constexpr int kEntries = 10000;

// Playing and stopping finish at once and isPlaying stays false, so no caller waits for sound.
class SilentPlayer final : public AudioPlayer {
public:
    QCoro::Task<void> play(QUrl) override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    bool isPlaying() const override { return false; }
};

// The editor's writes over a real local database; the media side is empty.
class LocalEditorEnvironment final : public EditGameLogEnvironment {
public:
    LocalEditorEnvironment(LocalDatabaseService &db, PreferencesStore &prefs) : _db(db), _prefs(prefs) {}

    Clock &clock() override { return Clock::system(); }
    PreferencesStore &preferences() override { return _prefs; }
    bool canReachBackend() const override { return false; }
    // Empty even though the file holds the seeded creates: the editor is told of no queued create
    // for its entry.
    QCoro::Task<std::vector<QueuedOperation>> pendingOperations() override { co_return {}; }
    QCoro::Task<std::optional<Game>> localGame(QString id) override {
        auto reading = _db.games().getGameById(id);
        co_return co_await reading;
    }
    QCoro::Task<GameLog> saveEntry(GameLog edited, std::optional<Timestamp> occurredAt, QString org) override {
        // The repository lives in this coroutine's frame, and the update is awaited before the
        // frame ends. Handing the update's task straight back to the caller would destroy the
        // repository while the task may still need it.
        OfflineGameLogRepository repository(context());
        auto updating = repository.update(edited, occurredAt, org);
        co_return co_await updating;
    }
    QCoro::Task<void> applyQueuedCreateEdit(outbox::payloads::CreateGameLog payload, GameLog edited,
                                            QString operationId) override {
        auto writing = _db.logs().applyPendingGameLogEdit(payload, edited, operationId);
        co_await writing;
    }
    QCoro::Task<std::vector<GameFile>> readGameLogFiles(QString, QString, QString) override { co_return {}; }
    QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString, QString) override { co_return {}; }
    // The callback is dropped and the caller gets a null watch, so file changes are not reported
    // during a save.
    std::unique_ptr<GameDayWatch> watchGameFiles(QString, QString,
                                                 std::function<void(std::vector<GameFile>)>) override {
        return nullptr;
    }
    QCoro::Task<void> deleteGameFile(QString, QString, QString) override { co_return; }
    QCoro::Task<void> deleteGameLogAudio(QString, QString, std::optional<QString>) override { co_return; }
    QCoro::Task<QByteArray> photoBytes(QString, QString) override { co_return QByteArray(); }
    bool fileExists(const QString &) const override { return false; }
    ShareTarget &shareTarget() override { return _share; }
    QString temporaryFolder() const override { return QDir::tempPath(); }
    QCoro::Task<std::optional<PickedFile>> pickImage(bool) override { co_return std::nullopt; }
    QCoro::Task<outbox::payloads::UploadGameFile> queuePhoto(PickedGamePhoto) override { co_return {}; }
    AudioPlayer &audioPlayer() override { return _player; }
    QCoro::Task<QUrl> storedAudioSource(QString) override { co_return QUrl(); }
    QCoro::Task<QString> transcribe(QString) override { co_return QString(); }
    // Hands the entry back unchanged and stores nothing.
    QCoro::Task<GameLog> storeRetranscription(GameLog entry, GameLogAudio, QString, QString) override {
        co_return entry;
    }

private:
    // Built anew for each save with just the database and the user id; the other fields keep their
    // defaults. The id is the one BusyFile stores as auth_user_id, so the queued rows and the
    // preferences agree on the viewer.
    OfflineWriteContext context() {
        OfflineWriteContext c;
        c.localDb = &_db;
        c.currentUserId = [] { return std::optional<QString>(kViewer); };
        return c;
    }

    LocalDatabaseService &_db;
    PreferencesStore &_prefs;
    SilentPlayer _player;
    DesktopShareTarget _share;
};

class Notices final : public EditGameLogPrompts {
public:
    void success(const QString &) override {}
    void info(const QString &) override {}
    // Ends the process, because a save that failed early would otherwise enter the figures as a
    // fast one. Success and info messages are ignored.
    void error(const QString &text) override { qFatal("save failed: %s", qPrintable(text)); }
};

// The entry belongs to game-0, which it shares with 500 seeded entries. Its two times lie 72
// seconds apart and match those in the bare SQL below, so both benchmarks store the same values
// there.
GameLog editedEntry() {
    GameLog log = test::sampleLog(QStringLiteral("edited-entry"), QStringLiteral("game-0"),
                                  QStringLiteral("Ordner am Block C melden ruhige Lage"),
                                  Timestamp::parse(u"2026-05-01T18:30:00Z"));
    log.unitId = QStringLiteral("u1");
    log.memberId = QStringLiteral("m1");
    log.occurredAt = Timestamp::parse(u"2026-05-01T18:31:12Z");
    log.gameTimeSource = GameTimeSource::automatic;
    return log;
}

// Members are initialised in the order of their declaration below, not of the initialiser list:
// the folder must exist before the preferences take a path in it, and the service comes after
// both. Destruction runs the other way, so the folder goes last.
struct BusyFile {
    BusyFile() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        prefs.setString(QStringLiteral("auth_user_id"), kViewer);
        LocalDatabaseOptions options;
        options.folder = dir.path();
        service = std::make_unique<LocalDatabaseService>(prefs, options);
        // This lambda is a coroutine that reaches the object through its closure, so the closure
        // is kept as a named local until await returns.
        auto opening = [this]() -> QCoro::Task<void> { db = co_await service->database(); };
        await(opening());
        std::function<void(SqliteConnection &)> fill = [](SqliteConnection &c) {
            // One transaction around all the inserts; without it SQLite would commit each
            // statement by itself, which makes seeding far slower. It goes through run, since a
            // second BEGIN inside an open transaction is an error in SQLite.
            c.execute(QStringLiteral("BEGIN"));
            for (int i = 0; i < kEntries; ++i) {
                const std::string id = QStringLiteral("seed-%1").arg(i).toStdString();
                // Spreads the entries evenly over 20 games: seed-0, seed-20 and seed-40 go to
                // game-0, which makes 500 entries per game.
                const std::string game = QStringLiteral("game-%1").arg(i % 20).toStdString();
                bench::insertQueuedLog(c, id, game, "Lage ruhig");
            }
            c.execute(QStringLiteral("COMMIT"));
        };
        await(db.run<void>(fill));
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    std::unique_ptr<LocalDatabaseService> service;
    DbContext db;
};

void BM_EditorSaveAt10000Entries(benchmark::State &state) {
    BusyFile file;
    LocalEditorEnvironment env(*file.service, file.prefs);
    Notices notices;
    EditGameLogArguments args;
    args.entry = editedEntry();
    args.organizationId = kOrg;
    // One editor serves all iterations, so building it is not measured. It is declared after the
    // file, the environment and the notices it works with, and is therefore destroyed before them.
    EditGameLogState editor(env, args, notices);
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // The running number gives every save a text that differs from the one before, so there is
        // always a real edit to write. Setting it happens before the timer starts.
        editor.setMessage(QStringLiteral("Ordner am Block C melden Andrang %1").arg(n++));
        QElapsedTimer timer;
        timer.start();
        const std::optional<GameLog> saved = await(editor.save());
        // Dividing by a floating-point number keeps the fractions: 1,234,500 ns become 1234.5
        // microseconds.
        micros.push_back(timer.nsecsElapsed() / 1000.0);
        benchmark::DoNotOptimize(saved);
    }
    bench::reportMedianAndP90(state, "us", micros);
}

void BM_BareRowAndOutboxAt10000Entries(benchmark::State &state) {
    BusyFile file;
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // The number is raised only in the next statement, so the message and the outbox id of one
        // iteration carry the same one.
        const std::string message = QStringLiteral("Ordner am Block C melden Andrang %1").arg(n).toStdString();
        const std::string op = QStringLiteral("bare-%1").arg(n++).toStdString();
        // Both strings are captured by copy, so the function owns what it binds wherever the
        // transaction runs it.
        std::function<void(SqliteConnection &)> write = [message, op](SqliteConnection &c) {
            // The id is the same each time: the first iteration adds the row, the later ones
            // replace it.
            c.execute(QStringLiteral("INSERT OR REPLACE INTO offline_game_logs (id, game_id, event_type, message, "
                                     "created_at, occurred_at, game_time_source, is_time_marker) VALUES "
                                     "('edited-entry', 'game-0', 'unit_log', ?, '2026-05-01T18:30:00.000Z', "
                                     "'2026-05-01T18:31:12.000Z', 'automatic', 0)"),
                      Json::array({message}));
            // A plain INSERT with a new id, bare-0, bare-1 and so on, so the outbox grows by one
            // row per iteration. The payload is a constant, which leaves JSON building out of the
            // baseline.
            c.execute(QStringLiteral("INSERT INTO offline_outbox (id, viewer_id, organization_id, aggregate_type, "
                                     "aggregate_id, operation_type, payload_json, created_at, updated_at, status) "
                                     "VALUES (?, 'bench-user', 'org', 'game_log', 'edited-entry', 'updateGameLog', "
                                     "'{}', '2026-05-01T18:30:00.000Z', '2026-05-01T18:30:00.000Z', 'pending')"),
                      Json::array({op}));
        };
        // Started after the strings and the function are built, so only the transaction is timed.
        QElapsedTimer timer;
        timer.start();
        await(file.db.runInTransaction<void>(write));
        micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    bench::reportMedianAndP90(state, "us", micros);
}

// The fixed count gives both benchmarks 300 samples, so their medians and p90 rest on equal
// numbers and the outbox grows by a known amount in the bare run.
BENCHMARK(BM_EditorSaveAt10000Entries)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRowAndOutboxAt10000Entries)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    // Comes before the runner, which is given QApplication as the application type, because Qt
    // settles its platform when that object is created.
    quorvel::bench::preferOffscreenPlatform();
    return quorvel::bench::runBenchmarkProgram<QApplication>(argc, argv);
}
