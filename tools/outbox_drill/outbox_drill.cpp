/*
 * Signs in to a backend and runs one command on the outbox in a local database: queue game log
 * entries, drain the queue or count it. runDrill builds the services and runs the event loop, in
 * which runAndQuit awaits run; run connects, signs in and starts connectivity before it turns to
 * the command. The database lies below the data folder, so a drain has to be given the same folder
 * as the enqueue before it. The exit code comes back through a pointer into the frame of runDrill.
 */
#include "outbox_drill.h"

#include "platform/secure_store.h"
#include "services/accounts/accounts_services.h"
#include "services/local_db/game_log_store.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <supabase/session_store.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace quorvel::drill {

namespace {

// Secrets live only as long as the process: every run signs in with the given password.
// The backend client's in-memory session store already is such a table of keys.
class ProcessSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return _values.read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override {
        return _values.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return _values.remove(std::move(key)); }

private:
    supabase::InMemorySessionStore _values;
};

// Flushed line by line, because stdout is block-buffered on a pipe and a waiting reader would
// otherwise see nothing until the process ends.
void say(const QString &line) {
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

void complain(const QString &line) {
    std::fprintf(stderr, "quorvel-outbox-drill: %s\n", qPrintable(line));
}

// total() includes the dead letters, so drain() does not take a queue that still holds one for
// empty.
struct Counts {
    int pending = 0, sending = 0, retrying = 0, dead = 0;
    int total() const { return pending + sending + retrying + dead; }
};

QCoro::Task<Counts> countQueue(OfflineQueueService &queue) {
    Counts counts;
    auto readingPending = queue.getPending();
    for (const Json &operation : co_await readingPending) {
        const QString status = outbox::textOf(operation, "status").value_or(QString());
        // The comparison adds 0 or 1. An operation without a status, or with a fourth one, is
        // counted in none of the three.
        counts.sending += status == QLatin1String(outbox::kStatusSending);
        counts.retrying += status == QLatin1String(outbox::kStatusRetrying);
        counts.pending += status == QLatin1String(outbox::kStatusPending);
    }
    auto readingDead = queue.getDeadLetters();
    counts.dead = static_cast<int>((co_await readingDead).size());
    co_return counts;
}

// The arguments and the member are taken by value, since the coroutine frame has to keep them
// across each suspension. The services are only referenced and must outlive the task.
QCoro::Task<int> enqueue(AppServices &services, DrillArguments args, Member member) {
    QString gameId;
    if (args.gameId) {
        gameId = *args.gameId;
    } else {
        auto reading =
            services.backendServices().operations().games.getAllOrganizationGamesByUuid(member.organizationId);
        const std::vector<Game> games = co_await reading;
        if (games.empty()) {
            complain(QStringLiteral("the account's club has no game"));
            co_return 1;
        }
        // Without --game the entries go to the first game in the list the backend returns.
        gameId = games.front().id;
    }
    // The local write a log repository makes: the local row and its queued create together.
    LocalDatabaseService &localDb = services.backendServices().core().localDatabase();
    const QString viewerId =
        services.backendServices().core().gateway().currentAuthUserId().value_or(QStringLiteral("anonymous"));
    for (int i = 1; i <= args.count; ++i) {
        GameLog entry;
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.gameId = gameId;
        entry.memberId = member.id;
        entry.eventType = QStringLiteral("game_event");
        // "enqueue 3" with the default prefix writes drill-1, drill-2 and drill-3, so a reader can
        // tell a gap or a changed order.
        entry.message = QStringLiteral("%1-%2").arg(args.textPrefix).arg(i);
        entry.createdAt = Timestamp::nowUtc();
        entry.occurredAt = entry.createdAt;
        const QString mutationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Awaited one at a time, so the entries are written in the order of their numbers.
        auto writing = localDb.logs().applyLocalGameLogUpsert(true, entry, mutationId, member.organizationId, viewerId);
        co_await writing;
    }
    // Printed only after the last write; an exception skips it and ends in runAndQuit with exit
    // code 1.
    say(QStringLiteral("queued=%1 game=%2").arg(args.count).arg(gameId));
    co_return 0;
}

// Alternates between letting the worker drain and counting what is left, until the count is zero
// or the time is up. A dead letter counts as left over, so a single one that stays leads to exit
// code 1.
QCoro::Task<int> drain(AppServices &services, DrillArguments args) {
    OfflineSyncWorkerService &worker = services.backendServices().syncWorker();
    QElapsedTimer elapsed;
    elapsed.start();
    // Widened before the multiplication: 3000000 seconds would be 3000000000 ms, more than an int
    // holds.
    const qint64 limit = qint64(args.seconds) * 1000;
    while (elapsed.elapsed() < limit) {
        // The worker gets just the rest of the time: with --seconds 60 and 12 s gone, 48000 ms.
        auto draining = worker.drainUntilIdle(std::chrono::milliseconds(limit - elapsed.elapsed()));
        co_await draining;
        auto counting = countQueue(services.backendServices().offlineQueue());
        const Counts counts = co_await counting;
        if (counts.total() == 0) {
            say(QStringLiteral("drained"));
            co_return 0;
        }
        // Operations waiting for their back-off become due on their own.
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
    complain(QStringLiteral("the outbox is not empty after %1 s").arg(args.seconds));
    co_return 1;
}

// The order matters: the backend services are reached only after connectBackend, and enqueue needs
// the member that the sign-in returns for its ids.
QCoro::Task<int> run(AppServices &services, DrillArguments args) {
    services.connectBackend(QUrl(args.url), args.anonKey);
    auto initializing = services.backendServices().core().initialize();
    co_await initializing;
    auto signingIn = services.accounts().auth().loginWithEmail(args.email, args.password, {});
    const Member member = co_await signingIn;
    auto connecting = services.backendServices().core().connectivity().init();
    co_await connecting;
    if (args.command == QLatin1String("enqueue")) {
        auto enqueuing = enqueue(services, args, member);
        co_return co_await enqueuing;
    }
    if (args.command == QLatin1String("drain")) {
        // Connectivity judges the backend after its first check; the drain waits for it.
        QElapsedTimer waited;
        waited.start();
        // Gives up after 10 s and drains anyway. The clock of drain() starts only afterwards, so
        // --seconds 60 can take about 70 s in all.
        while (!services.backendServices().core().connectivity().allowsBackgroundSync() && waited.elapsed() < 10000) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
        auto draining = drain(services, args);
        co_return co_await draining;
    }
    // Only "status" gets here, because parseArguments lets no fourth command through.
    auto counting = countQueue(services.backendServices().offlineQueue());
    const Counts counts = co_await counting;
    say(QStringLiteral("pending=%1 sending=%2 retrying=%3 dead=%4")
            .arg(counts.pending)
            .arg(counts.sending)
            .arg(counts.retrying)
            .arg(counts.dead));
    co_return 0;
}

// Catches whatever run throws, so that quit() is reached on failure as well; without it the event
// loop in runDrill would go on for ever. The pointer stays valid because runDrill does not return
// before that loop ends.
QCoro::Task<void> runAndQuit(AppServices &services, DrillArguments args, int *exitCode) {
    try {
        auto running = run(services, args);
        *exitCode = co_await running;
    } catch (...) {
        complain(errorText(std::current_exception()));
        *exitCode = 1;
    }
    QCoreApplication::quit();
}

// The options that take a text value, each with the field it fills.
const std::pair<const char *, QString DrillArguments::*> kDrillTextOptions[] = {
    {"--data", &DrillArguments::dataDir},      {"--url", &DrillArguments::url},
    {"--key", &DrillArguments::anonKey},       {"--email", &DrillArguments::email},
    {"--password", &DrillArguments::password}, {"--text", &DrillArguments::textPrefix},
};

} // namespace

// Options and positional words may be mixed freely: the loop only collects the words, and the
// command is read from them afterwards. A repeated option overwrites the earlier value. The error
// pointer must not be null, as each failure writes through it.
std::optional<DrillArguments> parseArguments(const QStringList &arguments, QString *error) {
    DrillArguments parsed;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Moves i on to the value, so the loop does not read it again as an argument. The next
        // argument is taken as it stands, even when it begins with two dashes.
        auto value = [&](QString *into) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *into = arguments[++i];
            return true;
        };
        QString number;
        QString game;
        const auto textOption = std::find_if(std::begin(kDrillTextOptions), std::end(kDrillTextOptions),
                                             [&a](const auto &option) { return a == QLatin1String(option.first); });
        if (textOption != std::end(kDrillTextOptions)) {
            // The table holds a pointer to a member, so a further text option needs a row there
            // and no branch here.
            if (!value(&(parsed.*(textOption->second))))
                return std::nullopt;
        } else if (a == QLatin1String("--game")) {
            if (!value(&game))
                return std::nullopt;
            // Set only when the option was given; enqueue looks up a game itself while this is
            // empty.
            parsed.gameId = game;
        } else if (a == QLatin1String("--seconds")) {
            bool ok = false;
            if (!value(&number))
                return std::nullopt;
            // toInt takes the whole text or nothing: "5s" leaves ok false, and "0" is turned down
            // by the range check.
            parsed.seconds = number.toInt(&ok);
            if (!ok || parsed.seconds <= 0) {
                *error = QStringLiteral("--seconds needs a positive number");
                return std::nullopt;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        } else {
            positional << a;
        }
    }
    if (parsed.dataDir.isEmpty() || parsed.url.isEmpty() || parsed.anonKey.isEmpty() || parsed.email.isEmpty() ||
        parsed.password.isEmpty()) {
        *error = QStringLiteral("--data, --url, --key, --email and --password are required");
        return std::nullopt;
    }
    if (positional.isEmpty()) {
        *error = QStringLiteral("a command is required");
        return std::nullopt;
    }
    // Taken off the list, so that what remains belongs to the command.
    parsed.command = positional.takeFirst();
    if (parsed.command == QLatin1String("enqueue")) {
        bool ok = false;
        // Without a count ok stays false, so a bare "enqueue" ends in the same message as "enqueue
        // abc".
        parsed.count = positional.isEmpty() ? 0 : positional.takeFirst().toInt(&ok);
        if (!ok || parsed.count <= 0 || parsed.count > 100000) {
            *error = QStringLiteral("enqueue needs a count from 1 to 100000");
            return std::nullopt;
        }
    } else if (parsed.command != QLatin1String("drain") && parsed.command != QLatin1String("status")) {
        *error = QStringLiteral("unknown command %1").arg(parsed.command);
        return std::nullopt;
    }
    // Catches words left over after the command: "drain 5" and "enqueue 3 5" both complain about
    // 5.
    if (!positional.isEmpty()) {
        *error = QStringLiteral("unexpected argument %1").arg(positional.first());
        return std::nullopt;
    }
    return parsed;
}

// Blocks until the command is done. The data folder is created first, since the preferences and
// the database are placed in it.
int runDrill(const DrillArguments &arguments) {
    QDir().mkpath(arguments.dataDir);
    AppServices::Options options;
    options.preferencesPath = QDir(arguments.dataDir).filePath(QStringLiteral("preferences.json"));
    options.secureStore = std::make_unique<ProcessSecureStore>();
    options.backend.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
    options.backend.localDatabaseFolder = QDir(arguments.dataDir).filePath(QStringLiteral("db"));
    options.backend.realtimeSource = {};
    options.backend.lifecycle = AppLifecycleState::resumed;
    AppServices services(std::move(options));
    // Starts as a failure, so a loop that ends before the run has finished is not reported as
    // success.
    int exitCode = 1;
    // Starts the run from inside the event loop. Started directly, a run that finished at once
    // would call quit() before exec(), where it has no effect, and exec() would then not return.
    QTimer::singleShot(0, [&] {
        fireAndForget(runAndQuit(services, arguments, &exitCode), QStringLiteral("OutboxDrill"), QStringLiteral("run"));
    });
    QCoreApplication::exec();
    return exitCode;
}

} // namespace quorvel::drill
