/*
 * Answers reads of one game, its entries, to-dos, chat and unit assignments from the local
 * database, while a background refresh brings in the backend's state. Such a read first asks
 * whether the member may see the game, then weighs the typed table against the viewer's mirrored
 * rows, with pending outbox operations tipping the choice, and starts the refresh. The refresh
 * captures a download stamp before it fetches, writes the typed table, reads it back and copies
 * the result into the mirror. Reads and refreshes of a game's rows meet in one stamp key, which
 * must be built the same way on both sides. The cup tie read stands apart: it starts no refresh.
 */
#include "services/mirror/local_first_game_reads.h"

#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"
#include "services/mirror/local_first_remote.h"
#include "utils/errors.h"

#include <QHash>

#include <algorithm>

namespace quorvel::local_first {

// ---- shared steps ----

// The stamps live in the device's preferences, beside every other account's: a stamp that another
// account left would confirm this account's own copy, which may hold nothing of the game.
QString GameReads::gameKey(const QString &prefix, const QString &gameId) const {
    const std::optional<QString> viewer = _core.viewerId();
    // Prefix "logs:" with viewer "u1" and game "g7" gives "logs:u1:g7"; without a viewer it is
    // "logs:g7". The reads ask hasConfirmedCache with this key and the refreshes stamp it, so a
    // change in its form makes each earlier stamp unfindable.
    return viewer ? prefix + *viewer + QLatin1Char(':') + gameId : prefix + gameId;
}

// Tells whether an outbox operation of one of the given types concerns the game. The set is used
// only after the listing has been awaited, so the pointer must outlive the wait; callers pass the
// address of a set that local_first_sets returns by reference.
QCoro::Task<bool> GameReads::hasPendingGameMutation(QString gameId, const QSet<QString> *types) {
    auto listing = _core.pendingOperations();
    const std::vector<Json> operations = co_await listing;
    for (const Json &operation : operations) {
        if (!hasType(operation, *types)) {
            continue;
        }
        // Either place is enough: an operation with aggregateId "t5" and payload gameId "g1"
        // counts for game "g1". An absent field reads as an empty string and so matches no real
        // game id.
        if (readTextOf(operation, "aggregateId") == gameId ||
            readTextOf(outbox::payloadOf(operation), "gameId") == gameId) {
            co_return true;
        }
    }
    co_return false;
}

// Decides whether the absence of mirrored rows means the game has none. The organisation comes
// from the viewer's mirrored game row; if that row is absent or names no organisation, the
// question is put for the viewer's table as a whole.
QCoro::Task<bool> GameReads::isGameScopedTableComplete(QString viewerId, QString gameId, QString tableName) {
    auto reading = _core.localDb().entityCache().readCachedEntityForViewer(gameId, QStringLiteral("games"), viewerId);
    const std::optional<Json> gameRow = co_await reading;
    const QString organizationId = gameRow ? readTextOf(*gameRow, "organization_id") : QString();
    if (!organizationId.isEmpty()) {
        auto checking = _core.localDb().syncState().isEntityTableComplete(organizationId, tableName, viewerId);
        co_return co_await checking;
    }
    auto checking = _core.localDb().syncState().hasCompletedEntityTableForViewer(tableName, viewerId);
    co_return co_await checking;
}

// Copies rows of one game into the current viewer's mirror. It needs a viewer and a mirrored game
// row that names the organisation, since mirrored pages are kept by organisation; without them it
// writes nothing and reports no error.
QCoro::Task<void> GameReads::replaceGameScopedRowsForCurrentViewer(QString gameId, std::vector<Json> rows,
                                                                   QString tableName) {
    // The viewer is taken once, before the first wait, and used for both the lookup and the write,
    // so an account change in between can't put the rows under somebody else.
    const std::optional<QString> viewer = _core.viewerId();
    if (!viewer) {
        co_return;
    }
    auto reading = _core.localDb().entityCache().readCachedEntityForViewer(gameId, QStringLiteral("games"), *viewer);
    const std::optional<Json> gameRow = co_await reading;
    const QString organizationId = gameRow ? readTextOf(*gameRow, "organization_id") : QString();
    if (organizationId.isEmpty()) {
        co_return;
    }
    auto replacing = replaceGameScopedEntityRows(gameId, organizationId, std::move(rows), tableName, *viewer);
    co_await replacing;
}

// Swaps one game's rows inside the organisation's cached list. With A of g1, B of g2 and C of g1
// cached, storing D for g1 leaves B and D. An empty rows list removes the game's rows and keeps
// the others.
QCoro::Task<void> GameReads::replaceGameScopedEntityRows(QString gameId, QString organizationId, std::vector<Json> rows,
                                                         QString tableName, QString viewerId) {
    auto reading = _core.localDb().entityCache().readCachedEntities(organizationId, tableName, viewerId);
    const std::vector<Json> cached = co_await reading;
    std::vector<Json> kept;
    kept.reserve(cached.size() + rows.size());
    for (const Json &row : cached) {
        // Rows of other games must be carried over, because the list written below covers the
        // organisation and not just this game. A row without a game_id is kept as well.
        if (readTextOf(row, "game_id") != gameId) {
            kept.push_back(row);
        }
    }
    for (Json &row : rows) {
        kept.push_back(std::move(row));
    }
    auto writing =
        _core.localDb().entityCache().replaceEntityPage(organizationId, true, std::move(kept), tableName, viewerId);
    co_await writing;
}

// ---- one game ----

QCoro::Task<std::optional<Game>> GameReads::getGameLocalFirst(QString gameId, Millis minSyncInterval) {
    // A game outside the member's scope gives no answer and starts no refresh, so the caller can't
    // tell it from a game that isn't there.
    auto readable = _core.canReadGame(gameId);
    if (!co_await readable) {
        co_return std::nullopt;
    }
    LocalDatabaseService &db = _core.localDb();
    std::optional<Game> mirrored;
    bool mirrorComplete = false;
    if (const std::optional<QString> viewer = _core.viewerId()) {
        // The try covers both the read and the parsing of the row: a mirrored game that can't be
        // read or parsed counts as not mirrored, and the typed table may still answer.
        try {
            auto reading = db.entityCache().readCachedEntityForViewer(gameId, QStringLiteral("games"), *viewer);
            const std::optional<Json> row = co_await reading;
            if (row) {
                mirrored = Game::fromJson(*row);
            }
        } catch (...) {
            mirrored.reset();
        }
        // Completeness is asked separately from the row read, so a failed row read leaves this
        // check in force. If the check itself fails, the table counts as incomplete, which lets
        // the typed game through.
        auto complete =
            safely(db.syncState().hasCompletedEntityTableForViewer(QStringLiteral("games"), *viewer), false);
        mirrorComplete = co_await complete;
    }
    auto pendingCheck = safely(hasPendingGameMutation(gameId, &local_first_sets::game()), false);
    const bool pending = co_await pendingCheck;
    auto typedRead = safely(db.games().getGameById(gameId), std::optional<Game>());
    const std::optional<Game> typed = co_await typedRead;

    std::optional<Game> answer;
    // A pending change makes the typed game the answer even when there is none. Otherwise the
    // mirrored game goes before the typed one, the reverse of the order used for a game's rows. If
    // the complete mirror lacks the game, a typed copy is not shown: typed g1, no mirrored g1 and
    // a complete table give no answer.
    if (pending) {
        answer = typed;
    } else if (mirrored) {
        answer = mirrored;
    } else if (!mirrorComplete) {
        answer = typed;
    }
    // With nothing to show, waiting out the interval would leave the reader empty-handed for
    // longer, so the refresh ignores it.
    const bool force = !answer;
    // The read doesn't wait for this, and there is no onFresh here: what the refresh stores is
    // seen by the next read.
    _core.startRefresh(syncGame(gameId, force ? Millis(0) : minSyncInterval, force), QStringLiteral("game refresh"));
    co_return answer;
}

namespace {

// Store step of the game refresh. The typed table is written first and read back, and the mirror
// gets the row as stored, not as fetched, so both hold the same game. Without a session user or a
// stored row the mirror is left alone, and the answer still counts as confirmed.
QCoro::Task<Stored<std::optional<Game>>> storeGame(Core &core, QString gameId, GameDownloadBatchStamp stamp,
                                                   Game fetched) {
    LocalDatabaseService &db = core.localDb();
    auto storing = db.games().upsertGames({fetched}, stamp);
    co_await storing;
    auto readingBack = db.games().getGameById(gameId);
    const std::optional<Game> stored = co_await readingBack;
    const std::optional<QString> user = core.sessionUser();
    if (user && stored) {
        // C++ allows no co_await inside a catch handler, so the handler only sets this flag and
        // the second read happens after it.
        bool stale = false;
        try {
            EntityPageOptions options;
            // The stamp goes along so that the mirror write can be refused when a local change
            // came after the stamp was captured. Without it, the older download could overwrite
            // that change in the mirror.
            options.downloadStamp = stamp;
            auto mirroring = db.entityCache().replaceEntityPage(fetched.organizationId, false, {stored->toJson()},
                                                                QStringLiteral("games"), *user, options);
            co_await mirroring;
        } catch (const GameDownloadInvalidated &) {
            stale = true;
        }
        if (stale) {
            // A local change overtook the download: its game is the answer, and the refresh stays due.
            auto reading = db.games().getGameById(gameId);
            // The false marks the answer as unconfirmed: Core::refresh then returns it without
            // stamping the key.
            co_return Stored<std::optional<Game>>(co_await reading, false);
        }
    }
    // Becomes a Stored with confirmed left at true, so the key gets stamped even when the read
    // back found no row.
    co_return stored;
}

} // namespace

// Fills in the steps for one game and lets Core::refresh run them. The context the steps share is
// the batch stamp, empty until beforeFetch fills it.
QCoro::Task<std::optional<Game>> GameReads::syncGame(QString gameId, Millis interval, bool force) {
    LocalDatabaseService *db = &_core.localDb();
    LocalFirstRemote *remote = _core.remote();
    RefreshSteps<Game, std::optional<Game>, GameDownloadBatchStamp> steps;
    steps.key = QStringLiteral("game:") + gameId;
    steps.interval = interval;
    steps.force = force;
    // Errors are not caught here: they end the refresh and reach the background launcher's log.
    steps.catchesErrors = false;
    // Runs twice, before the fetch and again after it, so a change queued while the download was
    // on its way also keeps the local game from being overwritten.
    steps.hasPending = [this, gameId](const GameDownloadBatchStamp &) {
        return hasPendingGameMutation(gameId, &local_first_sets::game());
    };
    steps.readLocal = [db, gameId](const GameDownloadBatchStamp &) { return db->games().getGameById(gameId); };
    // The stamp must be captured before the fetch: taken afterwards, it would hide the local
    // changes made during the download. The reference stays valid because the stamp lives in
    // runSteps, which awaits this step.
    steps.beforeFetch = [db](GameDownloadBatchStamp &stamp) {
        return assignFrom(db->syncState().captureGameDownloadBatchStamp(), stamp);
    };
    // A backend error or an answer later than 4000 ms doesn't surface as an exception even here,
    // since remoteOrNull turns it into no answer. What can still end the refresh with an error are
    // the local steps.
    steps.fetch = [remote, gameId] { return remote->getGame(gameId); };
    steps.store = [this, gameId](const GameDownloadBatchStamp &stamp, Game fetched) {
        return storeGame(_core, gameId, stamp, std::move(fetched));
    };
    auto refreshing = _core.refresh(std::move(steps));
    const std::optional<std::optional<Game>> refreshed = co_await refreshing;
    // The outer optional is empty when the refresh wasn't due or got no answer, the inner one when
    // no game is stored. Both become an empty result.
    co_return refreshed.value_or(std::nullopt);
}

// ---- entries, to-dos, chat ----

namespace {

// The viewer's mirrored rows of table that belong to the game, as records, in stored order.
template <typename T>
QCoro::Task<std::vector<T>> mirroredGameRows(LocalDatabaseService *localDb, QString table, QString viewerId,
                                             QString gameId) {
    auto reading = localDb->entityCache().readCachedEntitiesForViewer(table, viewerId);
    const std::vector<Json> rows = co_await reading;
    std::vector<T> records;
    for (const Json &row : rows) {
        // The viewer's rows come from the whole table, so the game has to be picked out here. If
        // one matching row fails to parse, the whole list fails, and readGameRows takes that as an
        // empty mirror.
        if (readTextOf(row, "game_id") == gameId) {
            records.push_back(T::fromJson(row));
        }
    }
    co_return records;
}

} // namespace

// The read that entries, to-dos and chat share; the source supplies the table, the queue types and
// the fetch. It is held by shared_ptr because the background refresh still uses it after this read
// has returned. The template is defined here, so its use stays within these definitions.
template <typename T>
QCoro::Task<std::vector<T>> GameReads::readGameRows(std::shared_ptr<const RowsSource<T>> source, QString gameId,
                                                    Millis interval, OnFresh<std::vector<T>> onFresh) {
    auto readable = _core.canReadGame(gameId);
    if (!co_await readable) {
        co_return std::vector<T>();
    }
    LocalDatabaseService &db = _core.localDb();
    const std::optional<QString> viewer = _core.viewerId();
    // A part of the typed rows is the answer whatever is queued: the queue decides only between
    // the typed table and the mirror, which a part never reads.
    bool pending = false;
    if (!source->readShown) {
        auto pendingCheck = safely(hasPendingGameMutation(gameId, source->pendingSet), false);
        pending = co_await pendingCheck;
    }
    // A failed typed read looks like an empty table, which opens the way for the mirror below.
    auto typedRead = safely(source->readAnswer(db, gameId), std::vector<T>());
    const std::vector<T> typed = co_await typedRead;
    bool complete = false;
    std::vector<T> mirrored;
    // The mirror only decides when the typed table has nothing to show.
    if (viewer && !pending && typed.empty() && !source->readShown) {
        auto checking = safely(isGameScopedTableComplete(*viewer, gameId, source->mirrorTable), false);
        complete = co_await checking;
        auto reading = safely(mirroredGameRows<T>(&db, source->mirrorTable, *viewer, gameId), std::vector<T>());
        mirrored = co_await reading;
    }
    // With nothing pending, no typed rows and 3 mirrored ones, the 3 are shown. With a change
    // pending the typed rows are shown even if there are none, so rows removed locally don't come
    // back from the mirror.
    std::vector<T> chosen = preferOperationalEntities(pending, complete, mirrored, typed);

    // Copies the mirrored rows into an empty typed table, for sources that ask for it. It must not
    // run while a change is pending, because the table may be empty on account of that change. No
    // stamp is passed, as these rows come from no download.
    if (source->seedsTypedTable && !pending && typed.empty() && !mirrored.empty()) {
        try {
            auto seeding = source->replaceTyped(db, gameId, mirrored, std::nullopt);
            co_await seeding;
        } catch (...) {
            // The mirror still answers; the next refresh fills the typed table.
        }
    }
    // An empty list is a proper answer once a refresh has confirmed it. A game without to-dos is
    // therefore fetched at once on the first read, but later reads keep to the interval instead of
    // asking the backend each time.
    const bool force = chosen.empty() && !_core.hasConfirmedCache(gameKey(source->keyPrefix, gameId));
    _core.startRefresh(syncGameRows<T>(source, gameId, force ? Millis(0) : interval, onFresh, force),
                       source->keyPrefix + QStringLiteral(" refresh"));
    co_return chosen;
}

// Builds the refresh for a RowsSource. Errors are caught by default here, so a failure gives an
// empty optional, as does a refresh that isn't due or gets no answer.
template <typename T>
QCoro::Task<std::optional<std::vector<T>>> GameReads::syncGameRows(std::shared_ptr<const RowsSource<T>> source,
                                                                   QString gameId, Millis interval,
                                                                   OnFresh<std::vector<T>> onFresh, bool force) {
    LocalDatabaseService *db = &_core.localDb();
    LocalFirstRemote *remote = _core.remote();
    RefreshSteps<std::vector<T>, std::vector<T>, GameDownloadStamp> steps;
    steps.key = gameKey(source->keyPrefix, gameId);
    steps.interval = interval;
    steps.force = force;
    // Without this step runSteps asks about pending changes neither before nor after the fetch.
    // The rows are then replaced with only the stamp to tell of changes made in the meantime.
    if (source->checksPendingInRefresh) {
        steps.hasPending = [this, source, gameId](const GameDownloadStamp &) {
            return hasPendingGameMutation(gameId, source->pendingSet);
        };
    }
    // Serves two ends: the answer when a pending change stops the refresh, and the read after the
    // stamp.
    steps.readLocal = [db, source, gameId](const GameDownloadStamp &) { return source->readAnswer(*db, gameId); };
    steps.beforeFetch = [db, gameId](GameDownloadStamp &stamp) {
        return assignFrom(db->syncState().captureGameDownloadStamp(gameId), stamp);
    };
    // The pointer to the backend is copied, not this object's state, and the source is kept alive
    // by the capture for as long as the step exists.
    steps.fetch = [source, remote, gameId] { return source->fetch(*remote, gameId); };
    steps.store = [this, source, gameId](const GameDownloadStamp &stamp, std::vector<T> fetched) {
        return storeGameRows<T>(source, gameId, stamp, std::move(fetched));
    };
    // Read once more after the stamp: the answer is the typed table as it is then.
    steps.readAfterMark = steps.readLocal;
    // onFresh also hears the local rows when a pending change stops the refresh, so a call doesn't
    // prove that the backend answered. It hears nothing when the refresh isn't due or ends without
    // an answer.
    steps.deliver = handOver(std::move(onFresh));
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// Store step for a game's rows: typed table, read back, mirror, in that order. An exception at any
// point leaves the key without a new stamp, because stamping comes after this step.
template <typename T>
QCoro::Task<Stored<std::vector<T>>> GameReads::storeGameRows(std::shared_ptr<const RowsSource<T>> source,
                                                             QString gameId, GameDownloadStamp stamp,
                                                             std::vector<T> fetched) {
    LocalDatabaseService &db = _core.localDb();
    auto replacing = source->replaceTyped(db, gameId, std::move(fetched), stamp);
    co_await replacing;
    // Reads the full typed list on purpose, not the source's answer. For a chat opened at its
    // newest part, the answer is only that part, and mirroring it would drop the older messages
    // from the mirror.
    auto readingBack = source->readTyped(db, gameId);
    std::vector<T> stored = co_await readingBack;
    auto mirroring = replaceGameScopedRowsForCurrentViewer(gameId, jsonRows(stored), source->mirrorTable);
    co_await mirroring;
    co_return stored;
}

namespace {

// Built on the first call and shared by later ones as a const object. Entries are the one kind
// here that switches on seeding from the mirror and switches off the pending check inside the
// refresh; the read itself still checks the queue.
std::shared_ptr<const GameReads::RowsSource<GameLog>> logsSource() {
    static const auto source = [] {
        auto s = std::make_shared<GameReads::RowsSource<GameLog>>();
        s->keyPrefix = QStringLiteral("logs:");
        s->mirrorTable = QStringLiteral("game_logs");
        s->pendingSet = &local_first_sets::gameLog();
        s->seedsTypedTable = true;
        s->checksPendingInRefresh = false;
        s->readTyped = [](LocalDatabaseService &db, QString gameId) { return db.logs().getGameLogs(gameId); };
        s->replaceTyped = [](LocalDatabaseService &db, QString gameId, std::vector<GameLog> logs,
                             std::optional<GameDownloadStamp> stamp) {
            return db.logs().replaceGameLogs(gameId, std::move(logs), stamp);
        };
        s->fetch = [](LocalFirstRemote &remote, QString gameId) { return remote.getGameLogs(gameId); };
        return std::shared_ptr<const GameReads::RowsSource<GameLog>>(s);
    }();
    return source;
}

// Turns the backend's QList into the vector that the fetch step must give. The reference is used
// across the wait, so the backend object has to outlive the call.
QCoro::Task<std::vector<GameTodo>> fetchTodos(LocalFirstRemote &remote, QString gameId) {
    auto fetching = remote.getGameTodos(gameId);
    const QList<GameTodo> todos = co_await fetching;
    co_return toVector(todos);
}

QCoro::Task<std::vector<GameChatMessage>> fetchChat(LocalFirstRemote &remote, QString gameId) {
    auto fetching = remote.getChatMessages(gameId);
    const QList<GameChatMessage> messages = co_await fetching;
    co_return toVector(messages);
}

// Sets neither of the two switches that logsSource sets, so to-dos follow the defaults of
// RowsSource.
std::shared_ptr<const GameReads::RowsSource<GameTodo>> todosSource() {
    static const auto source = [] {
        auto s = std::make_shared<GameReads::RowsSource<GameTodo>>();
        s->keyPrefix = QStringLiteral("todos:");
        s->mirrorTable = QStringLiteral("game_todos");
        s->pendingSet = &local_first_sets::todo();
        s->readTyped = [](LocalDatabaseService &db, QString gameId) { return db.tasks().getGameTodos(gameId); };
        s->replaceTyped = [](LocalDatabaseService &db, QString gameId, std::vector<GameTodo> todos,
                             std::optional<GameDownloadStamp> stamp) {
            return db.tasks().replaceGameTodos(gameId, std::move(todos), stamp);
        };
        s->fetch = &fetchTodos;
        return std::shared_ptr<const GameReads::RowsSource<GameTodo>>(s);
    }();
    return source;
}

// Describes the whole chat. A read that wants only a part copies this object and sets readShown on
// the copy.
std::shared_ptr<const GameReads::RowsSource<GameChatMessage>> chatSource() {
    static const auto source = [] {
        auto s = std::make_shared<GameReads::RowsSource<GameChatMessage>>();
        s->keyPrefix = QStringLiteral("chat:");
        s->mirrorTable = QStringLiteral("game_chat_messages");
        s->pendingSet = &local_first_sets::chat();
        s->readTyped = [](LocalDatabaseService &db, QString gameId) { return db.chat().getChatMessages(gameId); };
        s->replaceTyped = [](LocalDatabaseService &db, QString gameId, std::vector<GameChatMessage> messages,
                             std::optional<GameDownloadStamp> stamp) {
            return db.chat().replaceChatMessages(gameId, std::move(messages), stamp);
        };
        s->fetch = &fetchChat;
        return std::shared_ptr<const GameReads::RowsSource<GameChatMessage>>(s);
    }();
    return source;
}

} // namespace

QCoro::Task<std::vector<GameLog>> GameReads::getGameLogsLocalFirst(QString gameId, Millis minSyncInterval,
                                                                   OnFresh<std::vector<GameLog>> onFresh) {
    auto reading = readGameRows<GameLog>(logsSource(), gameId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<std::vector<GameTodo>> GameReads::getGameTodosLocalFirst(QString gameId,
                                                                     OnFresh<std::vector<GameTodo>> onFresh) {
    // The interval is fixed at 10 seconds here, where the other reads let the caller choose. A
    // confirmed list read again 3 seconds later comes from local rows without a new fetch.
    auto reading = readGameRows<GameTodo>(todosSource(), gameId, Millis(10000), std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<std::vector<GameChatMessage>>
GameReads::getGameChatMessagesLocalFirst(QString gameId, OnFresh<std::vector<GameChatMessage>> onFresh,
                                         Millis minSyncInterval, std::optional<ChatPlace> from) {
    std::shared_ptr<const RowsSource<GameChatMessage>> source = chatSource();
    if (from) {
        // The newest part of a long chat: its place came from the typed table, which has the rest.
        auto part = std::make_shared<RowsSource<GameChatMessage>>(*source);
        // Only the copy gets readShown; the object from chatSource serves other chat reads too.
        // Once it is set, readGameRows skips the queue and the mirror, so an empty part stays
        // empty.
        part->readShown = [from](LocalDatabaseService &db, QString gameId) {
            return db.chat().getChatMessagesFrom(gameId, from);
        };
        source = std::move(part);
    }
    auto reading = readGameRows<GameChatMessage>(std::move(source), gameId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

// Opens a chat with its newest messages, the place they start from and the total. It reads the
// typed table only and falls back to the full chat read when that gives nothing.
QCoro::Task<ChatOpening> GameReads::getGameChatOpeningLocalFirst(QString gameId, int count,
                                                                 OnFresh<std::vector<GameChatMessage>> onFresh,
                                                                 Millis minSyncInterval) {
    auto readable = _core.canReadGame(gameId);
    if (!co_await readable) {
        co_return ChatOpening{};
    }
    // A failed read gives an empty opening and so takes the same path as a chat with no typed
    // messages.
    auto reading = safely(_core.localDb().chat().readChatOpening(gameId, count), ChatOpening{});
    ChatOpening opening = co_await reading;
    if (opening.messages.empty()) {
        // Nothing typed: the mirror may hold the chat, and the refresh is due at once.
        auto whole = getGameChatMessagesLocalFirst(gameId, std::move(onFresh), minSyncInterval);
        opening.messages = co_await whole;
        // The fallback returns the whole chat, so there is no starting place, and the total is
        // simply the number of messages returned.
        opening.from.reset();
        opening.total = static_cast<qint64>(opening.messages.size());
        co_return opening;
    }
    // The typed rows answer; the refresh hands over the same part of the chat.
    std::shared_ptr<const RowsSource<GameChatMessage>> source = chatSource();
    // Without a starting place the plain source stays in use, and the refresh hands over the whole
    // chat.
    if (const std::optional<ChatPlace> from = opening.from) {
        auto part = std::make_shared<RowsSource<GameChatMessage>>(*source);
        part->readShown = [from](LocalDatabaseService &db, QString id) {
            return db.chat().getChatMessagesFrom(std::move(id), from);
        };
        source = std::move(part);
    }
    // Never forced, since there are messages to show by now; the interval alone decides whether
    // the backend is asked.
    _core.startRefresh(syncGameRows<GameChatMessage>(source, gameId, minSyncInterval, std::move(onFresh), false),
                       source->keyPrefix + QStringLiteral(" refresh"));
    co_return opening;
}

// ---- unit assignments ----

namespace {
QCoro::Task<std::vector<GameUnit>> fetchGameUnits(LocalFirstRemote *remote, QString gameId) {
    auto fetching = remote->getGameUnits(gameId);
    const QList<GameUnit> list = co_await fetching;
    co_return toVector(list);
}
} // namespace

// Follows the pattern of readGameRows, with two differences: the caller names the organisation,
// and requireConfirmedSnapshot can make the read wait for the backend instead of returning an
// unconfirmed empty list.
QCoro::Task<std::vector<GameUnit>> GameReads::getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                                                     Millis minSyncInterval,
                                                                     OnFresh<std::vector<GameUnit>> onFresh,
                                                                     bool requireConfirmedSnapshot) {
    auto readable = _core.canReadGame(gameId);
    if (!co_await readable) {
        co_return std::vector<GameUnit>();
    }
    LocalDatabaseService &db = _core.localDb();
    auto typedRead = safely(db.units().getGameUnits(gameId), std::vector<GameUnit>());
    const std::vector<GameUnit> typed = co_await typedRead;
    auto pendingCheck = safely(hasPendingGameMutation(gameId, &local_first_sets::gameUnit()), false);
    const bool pending = co_await pendingCheck;
    bool complete = false;
    std::vector<GameUnit> mirrored;
    const std::optional<QString> viewer = _core.viewerId();
    // The mirror only decides when the typed table has nothing to show.
    if (viewer && !pending && typed.empty()) {
        auto checking =
            safely(db.syncState().isEntityTableComplete(organizationId, QStringLiteral("game_units"), *viewer), false);
        complete = co_await checking;
        auto reading = safely(readMirroredGameUnits(gameId, organizationId, *viewer), std::vector<GameUnit>());
        mirrored = co_await reading;
    }
    // No units are copied into the typed table here; mirrored assignments are shown as they are
    // until a refresh fills it.
    std::vector<GameUnit> chosen = preferOperationalEntities(pending, complete, mirrored, typed);

    if (chosen.empty() && !_core.hasConfirmedCache(gameKey(QStringLiteral("gameUnits:"), gameId))) {
        if (requireConfirmedSnapshot) {
            // Awaited rather than started in the background, because the caller asked for more
            // than an unconfirmed empty list. onFresh is passed on too, so the caller gets the
            // rows both there and as the return value.
            auto refreshing = syncGameUnits(gameId, Millis(0), onFresh, organizationId, true);
            std::optional<std::vector<GameUnit>> fresh = co_await refreshing;
            // The refresh was forced, so an empty optional can't mean "not due": the backend gave
            // no answer or a step failed. An empty list, by contrast, is a valid result and is
            // returned.
            if (!fresh) {
                throw StateError(kSnapshotUnavailable);
            }
            co_return std::move(*fresh);
        }
        _core.startRefresh(syncGameUnits(gameId, Millis(0), onFresh, organizationId, true),
                           QStringLiteral("unit assignment refresh"));
        co_return chosen;
    }
    _core.startRefresh(syncGameUnits(gameId, minSyncInterval, onFresh, organizationId, false),
                       QStringLiteral("unit assignment refresh"));
    co_return chosen;
}

// Joins three mirrored tables of the organisation: the assignments of the game, the units they
// name and the layouts that give their positions. A failed read of any of them fails the whole
// join, which the caller takes as no mirrored rows.
QCoro::Task<std::vector<GameUnit>> GameReads::readMirroredGameUnits(QString gameId, QString organizationId,
                                                                    QString viewerId) {
    LocalDatabaseService &db = _core.localDb();
    auto readingAssignments =
        db.entityCache().readCachedEntities(organizationId, QStringLiteral("game_units"), viewerId);
    const std::vector<Json> assignments = co_await readingAssignments;
    auto readingUnits = db.entityCache().readCachedEntities(organizationId, QStringLiteral("units"), viewerId);
    const std::vector<Json> unitRows = co_await readingUnits;
    auto readingLayouts =
        db.entityCache().readCachedEntities(organizationId, QStringLiteral("game_unit_layouts"), viewerId);
    const std::vector<Json> layouts = co_await readingLayouts;

    QHash<QString, qint64> positions;
    for (const Json &layout : layouts) {
        const Json *position = json::find(layout, "position");
        const QString unitId = readTextOf(layout, "unit_id");
        // A layout counts only with a matching game, a unit and a numeric position. Reading it as
        // a double accepts 2 and 2.0 alike, and a fraction is cut off. If a unit has several
        // layouts, the last one read wins.
        if (readTextOf(layout, "game_id") == gameId && !unitId.isEmpty() && position && position->is_number()) {
            positions.insert(unitId, static_cast<qint64>(position->get<double>()));
        }
    }
    QHash<QString, Unit> units;
    for (const Json &row : unitRows) {
        units.insert(readTextOf(row, "id"), Unit::fromJson(row));
    }
    std::vector<GameUnit> gameUnits;
    for (const Json &row : assignments) {
        if (readTextOf(row, "game_id") != gameId) {
            continue;
        }
        GameUnit gameUnit = GameUnit::fromJson(row);
        // An assignment whose unit isn't mirrored is still listed, with whatever unit its own row
        // carried. The same goes for the position below when there is no layout.
        if (const auto unit = units.constFind(gameUnit.unitId); unit != units.constEnd()) {
            gameUnit.unit = *unit;
        }
        if (const auto position = positions.constFind(gameUnit.unitId); position != positions.constEnd()) {
            gameUnit.position = *position;
        }
        gameUnits.push_back(std::move(gameUnit));
    }
    // Unplaced assignments go after every placed one.
    const auto sortPosition = [](const GameUnit &g) { return g.position.value_or(999); };
    const auto unitName = [](const GameUnit &g) { return g.unit ? g.unit->name : QString(); };
    // Sorts by position, then by name. B at 2, A without a position and A at 2 come out as A at 2,
    // B at 2, A without a position. An assignment without a unit has an empty name and leads its
    // equals; full ties keep their stored order.
    std::stable_sort(gameUnits.begin(), gameUnits.end(), [&](const GameUnit &a, const GameUnit &b) {
        if (sortPosition(a) != sortPosition(b)) {
            return sortPosition(a) < sortPosition(b);
        }
        return unitName(a) < unitName(b);
    });
    co_return gameUnits;
}

// Refresh for unit assignments, with its own time limit and store step. Since errors are caught,
// the read that awaits it sees a failure as an empty optional.
QCoro::Task<std::optional<std::vector<GameUnit>>> GameReads::syncGameUnits(QString gameId, Millis interval,
                                                                           OnFresh<std::vector<GameUnit>> onFresh,
                                                                           QString organizationId, bool force) {
    LocalDatabaseService *db = &_core.localDb();
    LocalFirstRemote *remote = _core.remote();
    RefreshSteps<std::vector<GameUnit>, std::vector<GameUnit>, GameDownloadStamp> steps;
    // Must stay the same key that getGameUnitsLocalFirst checks; otherwise an empty list would
    // never count as confirmed and each read would force a fetch.
    steps.key = gameKey(QStringLiteral("gameUnits:"), gameId);
    steps.interval = interval;
    steps.force = force;
    steps.timeout = kGameUnitsRemoteLimit;
    steps.hasPending = [this, gameId](const GameDownloadStamp &) {
        return hasPendingGameMutation(gameId, &local_first_sets::gameUnit());
    };
    steps.readLocal = [db, gameId](const GameDownloadStamp &) { return db->units().getGameUnits(gameId); };
    steps.beforeFetch = [db, gameId](GameDownloadStamp &stamp) {
        return assignFrom(db->syncState().captureGameDownloadStamp(gameId), stamp);
    };
    steps.fetch = [remote, gameId] { return fetchGameUnits(remote, gameId); };
    // The account the refresh started under keeps the rows, whoever is signed in when they come.
    steps.store = [this, gameId, organizationId, user = _core.sessionUser()](const GameDownloadStamp &stamp,
                                                                             std::vector<GameUnit> fetched) {
        return storeGameUnits(gameId, organizationId, stamp, std::move(fetched), user);
    };
    // There is no readAfterMark here, so after a download onFresh gets the rows that
    // storeGameUnits read back.
    steps.deliver = handOver(std::move(onFresh));
    auto refreshing = _core.refresh(std::move(steps));
    co_return co_await refreshing;
}

// Replaces the typed assignments, then mirrors what the table holds afterwards. Without a user the
// mirror is skipped but the refresh is still stamped. Only game_units is written; the units and
// layouts that the mirrored read joins in are left as they were.
QCoro::Task<Stored<std::vector<GameUnit>>> GameReads::storeGameUnits(QString gameId, QString organizationId,
                                                                     GameDownloadStamp stamp,
                                                                     std::vector<GameUnit> fetched,
                                                                     std::optional<QString> user) {
    LocalDatabaseService &db = _core.localDb();
    auto replacing = db.units().replaceGameUnits(gameId, std::move(fetched), stamp);
    co_await replacing;
    auto reading = db.units().getGameUnits(gameId);
    std::vector<GameUnit> stored = co_await reading;
    if (user) {
        auto mirroring =
            replaceGameScopedEntityRows(gameId, organizationId, jsonRows(stored), QStringLiteral("game_units"), *user);
        co_await mirroring;
    }
    co_return stored;
}

// ---- cup tie ----

QCoro::Task<std::optional<TwoLegGameTieResult>> GameReads::getTwoLegGameTieLocalFirst(QString organizationId,
                                                                                      QString tieId) {
    // The session decides the source: without a user there is no mirror to read and the backend is
    // asked directly; with one, only the mirror is read and the backend is not asked.
    const std::optional<QString> user = _core.sessionUser();
    if (!user) {
        LocalFirstRemote *remote = _core.remote();
        std::function<QCoro::Task<std::optional<TwoLegGameTieResult>>()> fetch = [remote, tieId] {
            return remote->getTwoLegGameTie(tieId);
        };
        auto fetching = _core.remoteOrNull<std::optional<TwoLegGameTieResult>>(fetch);
        const std::optional<std::optional<TwoLegGameTieResult>> fetched = co_await fetching;
        // Two layers again: the outer is empty when the device is offline or the call is late or
        // fails, the inner when the backend returned no tie. The caller sees both as no tie.
        co_return fetched ? *fetched : std::nullopt;
    }
    LocalDatabaseService &db = _core.localDb();
    // A failure of this list read counts as no ties. The two reads of the legs further down aren't
    // wrapped, so their errors reach the caller.
    auto reading = safely(db.entityCache().readCachedEntities(organizationId, QStringLiteral("game_ties"), *user),
                          std::vector<Json>());
    const std::vector<Json> ties = co_await reading;
    const auto row =
        std::find_if(ties.begin(), ties.end(), [&](const Json &t) { return readTextOf(t, "id") == tieId; });
    if (row == ties.end()) {
        co_return std::nullopt;
    }
    const GameTie tie = GameTie::fromJson(*row);
    // A result always carries both games, so a tie with just one leg set gives none.
    if (!tie.firstLegId || !tie.secondLegId) {
        co_return std::nullopt;
    }
    auto readingFirst = db.entityCache().readCachedEntityForViewer(*tie.firstLegId, QStringLiteral("games"), *user);
    const std::optional<Json> first = co_await readingFirst;
    auto readingSecond = db.entityCache().readCachedEntityForViewer(*tie.secondLegId, QStringLiteral("games"), *user);
    const std::optional<Json> second = co_await readingSecond;
    // Both legs must be in the mirror under this user; one alone gives no result, even though the
    // tie itself was found.
    if (!first || !second) {
        co_return std::nullopt;
    }
    co_return TwoLegGameTieResult{tie, Game::fromJson(*first), Game::fromJson(*second)};
}

} // namespace quorvel::local_first
