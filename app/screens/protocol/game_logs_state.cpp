#include "screens/protocol/game_logs_state.h"

#include "models/game_time_calculator.h"
#include "services/accounts/account_session.h"
#include "services/core/service_errors.h"
#include "services/media/game_media_parent.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel {

namespace game_logs_state {

using namespace std::chrono_literals;

constexpr auto kReadLimit = 2s;
constexpr auto kRefreshPeriod = 30s;
constexpr auto kTranscriptPeriod = 5s;
constexpr qint64 kTranscriptWatchSeconds = 120;
constexpr qint64 kCatchUpOverlap = 60;

QString gameLogsText(const char *key) {
    return widgets::kitText(key);
}

const QString kGameLogsTag = QStringLiteral("GameLogsScreen");

std::vector<GameLog> withoutId(const std::vector<GameLog> &entries, const QString &id) {
    std::vector<GameLog> rest;
    rest.reserve(entries.size());
    for (const GameLog &entry : entries) {
        if (entry.id != id) {
            rest.push_back(entry);
        }
    }
    return rest;
}

// The game's day (today when it has none) at the picked local time, in UTC.
Timestamp goalTime(const Game &game, QTime picked, const Timestamp &now) {
    const QDate day = game.gameDate ? game.gameDate->calendarDate() : now.toQDateTime().toLocalTime().date();
    return Timestamp::fromQDateTime(QDateTime(day, QTime(picked.hour(), picked.minute()), Qt::LocalTime)).toUtc();
}

} // namespace game_logs_state

using namespace game_logs_state;

GameLogsState::GameLogsState(ProtocolEnvironment &env, GameLogsArguments arguments, GameLogsPrompts &prompts,
                             QObject *parent)
    : QObject(parent), _env(env), _args(std::move(arguments)), _prompts(prompts) {}

GameLogsState::~GameLogsState() {
    close();
}

void GameLogsState::start() {
    fireAndForget(load(), kGameLogsTag, QStringLiteral("load"));
    const LifetimeGuard::Token alive = _lifetime.token();
    _watch = _env.watchGameLogs(_args.game.id, [this, alive] {
        if (!alive || _closed) {
            return;
        }
        // Decided once the live writes returned: a notice of theirs needs no read of the list.
        if (_liveWrites > 0) {
            ++_noticesDuringLiveWrites;
            return;
        }
        fireAndForget(presentLogs(), kGameLogsTag, QStringLiteral("present"));
    });
    // The waiting marks follow the outbox also when the entries themselves do not change.
    _outboxWatch = _env.watchOutbox([this, alive] {
        if (alive && !_closed) {
            fireAndForget(presentLogs(), kGameLogsTag, QStringLiteral("present after outbox change"));
        }
    });
    // An entry of this game that the backend refused for good is said here, where it was written.
    _refusedWrites = _env.watchRefusedWrites([this, alive](const RefusedWrite &refused) {
        if (alive && !_closed && refused.gameId == _args.game.id) {
            _prompts.error(widgets::kitText(refused.messageKey()));
        }
    });
    // Entries another device wrote show within moments: the feed's rows go into the local copy,
    // whose change stream presents them. A join, or a row that cannot be applied, reads the game
    // again; the periodic pass stays as the fallback.
    _liveChanges = _env.watchLiveLogChanges(_args.game.id, [this, alive](ProtocolEnvironment::LiveLogChanges live) {
        if (!alive || _closed) {
            return;
        }
        if (!live.changes.empty()) {
            fireAndForget(applyLiveChanges(std::move(live.changes)), kGameLogsTag, QStringLiteral("live rows"));
        } else {
            noteChangeTime(live.changes.newestChange);
        }
        if (!live.resync || !shouldRunPeriodicRefresh()) {
            return;
        }
        // A change during a refresh may have missed its read: one more follows.
        if (_refreshing) {
            _refreshAgain = true;
        } else {
            fireAndForget(refreshLogs(), kGameLogsTag, QStringLiteral("live refresh"));
        }
    });
    scheduleRefreshTick();
    fireAndForget(loadUnitCatalog(), kGameLogsTag, QStringLiteral("unit catalogue"));
    fireAndForget(loadCurrentUserThenDismissed(), kGameLogsTag, QStringLiteral("current user"));
    fireAndForget(loadMembers(), kGameLogsTag, QStringLiteral("members"));
    fireAndForget(loadReporterNames(), kGameLogsTag, QStringLiteral("reporter names"));
    fireAndForget(loadAuditAccess(), kGameLogsTag, QStringLiteral("audit access"));
}

void GameLogsState::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _watch.reset();
    _outboxWatch.reset();
    _refusedWrites.reset();
    _liveChanges.reset();
    _env.clock().cancelTimer(_refreshTimer);
    _env.clock().cancelTimer(_transcriptTimer);
    _refreshTimer = 0;
    _transcriptTimer = 0;
    _lifetime.invalidate();
}

void GameLogsState::emitChanged() {
    ++_contentRevision;
    if (!_closed) {
        emit changed();
    }
}

void GameLogsState::scheduleRefreshTick() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _refreshTimer = _env.clock().startTimer(kRefreshPeriod, [this, alive] {
        if (!alive || _closed) {
            return;
        }
        if (shouldRunPeriodicRefresh()) {
            fireAndForget(refreshLogs(), kGameLogsTag, QStringLiteral("periodic refresh"));
        }
        scheduleRefreshTick();
    });
}

QCoro::Task<void> GameLogsState::reload() {
    auto loading = load();
    co_await loading;
    auto units = loadUnitCatalog();
    co_await units;
}

void GameLogsState::setGame(const Game &game) {
    // A new score changes no card (they show the entries' times, sides and clubs): a goal tap
    // then builds none of them again.
    Game withScore = _args.game;
    withScore.homeScore = game.homeScore;
    withScore.guestScore = game.guestScore;
    withScore.homePenaltyScore = game.homePenaltyScore;
    withScore.guestPenaltyScore = game.guestPenaltyScore;
    const bool scoreOnly = withScore == game;
    _args.game = game;
    if (scoreOnly) {
        if (!_closed) {
            emit changed();
        }
        return;
    }
    forgetDisplay();
    emitChanged();
}

void GameLogsState::setGameUnits(const std::vector<GameUnit> &units) {
    const auto same = [](const GameUnit &a, const GameUnit &b) {
        return a.id == b.id && a.unitId == b.unitId && a.unit.has_value() == b.unit.has_value() &&
               (!a.unit || (a.unit->id == b.unit->id && a.unit->name == b.unit->name));
    };
    if (units.size() == _args.gameUnits.size() &&
        std::equal(units.begin(), units.end(), _args.gameUnits.begin(), same)) {
        return;
    }
    _args.gameUnits = units;
    forgetDisplay();
    emitChanged();
}

std::function<void()> GameLogsState::presentWhenFresh() {
    const LifetimeGuard::Token alive = _lifetime.token();
    return [this, alive] {
        if (alive && !_closed) {
            fireAndForget(presentLogs(), kGameLogsTag, QStringLiteral("present fresh"));
        }
    };
}

QCoro::Task<void> GameLogsState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_loadedOnce && _entries.empty()) {
        _loading = true;
        emitChanged();
    }
    try {
        std::function<void()> onFresh = presentWhenFresh();
        auto reading = _env.getGameLogsLocalFirst(_args.game.id, 10000ms, std::move(onFresh));
        auto limited = withTimeLimit(std::move(reading), kReadLimit, _env.clock(), kGameLogsTag);
        bool timedOut = false;
        try {
            co_await limited;
        } catch (const TimeoutException &) {
            timedOut = true;
        }
        if (!alive || _closed) {
            co_return;
        }
        if (timedOut) {
            _loading = false;
            _loadError = true;
            emitChanged();
            co_return;
        }
        auto presenting = presentLogs();
        co_await presenting;
    } catch (...) {
        appLog(QStringLiteral("[GameLogsScreen] Load failed: ") + errorText(std::current_exception()));
        if (alive && !_closed) {
            _loading = false;
            _loadError = true;
            emitChanged();
        }
    }
}

QCoro::Task<void> GameLogsState::presentLogs() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = ++_generation;
    auto merging = guarded(alive, mergeWithOffline());
    ++_presentationsRunning;
    Merged merged;
    try {
        merged = co_await merging;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        --_presentationsRunning;
        throw;
    }
    --_presentationsRunning;
    std::vector<GameLog> logs = std::move(merged.logs);
    if (_closed || generation != _generation) {
        co_return;
    }
    std::vector<GameLog> sorted = sortedNewestFirst(std::move(logs));
    const bool applied = applyLogsIfChanged(sorted);
    std::vector<QueuedOperation> operations = std::move(merged.operations);
    if (_loading || !_loadedOnce) {
        _loading = false;
        _loadError = false;
        _loadedOnce = true;
        emitChanged();
    } else if (_loadError) {
        _loadError = false;
        emitChanged();
    } else if (applied) {
        emitChanged();
    }
    fireAndForget(loadMediaCounts(std::move(sorted), std::move(operations)), kGameLogsTag,
                  QStringLiteral("media counts"));
}

QCoro::Task<GameLogsState::Merged> GameLogsState::mergeWithOffline() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto marking = guarded(alive, readMarks());
    std::vector<QueuedOperation> operations = co_await marking;
    auto local = _env.getLocalGameLogs(_args.game.id);
    std::vector<GameLog> logs = co_await local;
    // The media counts of this presentation use the same read of the queue.
    co_return Merged{std::move(logs), std::move(operations)};
}

QCoro::Task<void> GameLogsState::presentMarks() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto marking = guarded(alive, readMarks());
    std::vector<QueuedOperation> operations = co_await marking;
    if (_closed) {
        co_return;
    }
    if (std::exchange(_forceApply, false)) {
        forgetDisplay();
        emitChanged();
    }
    fireAndForget(loadMediaCounts(_entries, std::move(operations)), kGameLogsTag, QStringLiteral("media counts"));
}

QCoro::Task<std::vector<QueuedOperation>> GameLogsState::readMarks() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QSet<QString> pending;
    QSet<QString> refused = _refusedIds;
    std::vector<QueuedOperation> operations;
    try {
        // Only this game's queued operations, in one read.
        auto reading = guarded(alive, _env.gameOperations(_args.game.id));
        ProtocolEnvironment::GameOperations queued = co_await reading;
        pending = pendingGameLogIds(queued.pending, _args.game.id);
        refused = refusedGameLogs(queued.refused, _args.game.id).refused;
        operations = std::move(queued.pending);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The marks keep what could be read.
    }
    if (pending != _pendingIds || refused != _refusedIds) {
        _forceApply = true;
        _pendingIds = std::move(pending);
        _refusedIds = std::move(refused);
    }
    co_return operations;
}

bool GameLogsState::applyLogsIfChanged(std::vector<GameLog> sorted) {
    if (_closed) {
        return false;
    }
    const bool changedLogs = _forceApply || !GameLogSnapshotEquality::logs(_entries, sorted);
    _forceApply = false;
    if (!changedLogs) {
        return false;
    }
    _entries = std::move(sorted);
    forgetDisplay();
    return true;
}

void GameLogsState::showList(std::vector<GameLog> entries) {
    ++_generation;
    _entries = sortedNewestFirst(std::move(entries));
    forgetDisplay();
    emitChanged();
}

QCoro::Task<void> GameLogsState::runAlone(bool &running, QString failurePrefix,
                                          std::function<QCoro::Task<void>(LifetimeGuard::Token)> work) {
    if (running) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    running = true;
    try {
        auto working = work(alive);
        co_await working;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(failurePrefix + errorText(std::current_exception()));
    }
    if (alive) {
        running = false;
    }
}

QCoro::Task<void> GameLogsState::loadMediaCounts(std::vector<GameLog> sorted, std::vector<QueuedOperation> operations) {
    auto work = [this, sorted = std::move(sorted),
                 operations = std::move(operations)](LifetimeGuard::Token alive) -> QCoro::Task<void> {
        QStringList ids;
        for (const GameLog &entry : sorted) {
            if (isProtocolUuid(entry.id)) {
                ids << entry.id;
            }
        }
        auto counting = guarded(alive, _env.countMedia(_args.game.id, ids, _args.game.organizationId));
        ProtocolMediaCounts repository = co_await counting;
        _repositoryCounts = repository;
        fireAndForget(cacheGameFilesInBackground(), kGameLogsTag, QStringLiteral("media cache"));
        ProtocolQueuedMedia queued =
            addQueuedMedia(repository, operations, [this](const QString &path) { return _env.fileExists(path); });
        if (!_closed && (!GameLogSnapshotEquality::mediaCounts(_mediaCounts, queued.counts) ||
                         _localPhotoPaths != queued.localPhotoPaths)) {
            _mediaCounts = std::move(queued.counts);
            _localPhotoPaths = std::move(queued.localPhotoPaths);
            emitChanged();
        }
    };
    return runAlone(_countingMedia, QStringLiteral("[GameLogsScreen] Error loading media counts: "), std::move(work));
}

QCoro::Task<void> GameLogsState::cacheGameFilesInBackground() {
    auto work = [this](LifetimeGuard::Token alive) -> QCoro::Task<void> {
        auto reading = guarded(alive, _env.readGameFiles(_args.game.id, _args.game.organizationId));
        const std::vector<GameFile> files = co_await reading;
        ProtocolFirstPhotos first = firstProtocolPhotosByLog(files);
        if (!_closed && first != _firstPhotos) {
            _firstPhotos = std::move(first);
            emitChanged();
        }
        for (const GameFile &file : files) {
            if (file.fileType == QLatin1String("photo") && !file.id.isEmpty() && !file.filePath.isEmpty()) {
                _env.preCachePhoto(file.id, file.filePath);
            }
        }
        const ProtocolMediaCounts counts = _repositoryCounts;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value().audios <= 0 || !isProtocolUuid(it.key())) {
                continue;
            }
            try {
                auto audio = guarded(alive, _env.readGameLogAudio(it.key(), _args.game.organizationId));
                const std::vector<GameLogAudio> clips = co_await audio;
                for (const GameLogAudio &clip : clips) {
                    if (!clip.storagePath.isEmpty()) {
                        _env.preCacheAudio(clip.storagePath);
                    }
                }
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                // The next entry follows.
            }
        }
    };
    return runAlone(_caching, QStringLiteral("[GameLogsScreen] Background media cache failed: "), std::move(work));
}

bool GameLogsState::shouldRunPeriodicRefresh() const {
    if (_closed || _env.lifecycleState() != AppLifecycleState::resumed) {
        return false;
    }
    if (!_env.backendOnline() || _env.offlineModeOn()) {
        return false;
    }
    return !_routeIsCurrent || _routeIsCurrent();
}

QCoro::Task<void> GameLogsState::refreshLogs() {
    if (_refreshing) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _refreshing = true;
    // A change that arrives while a read runs asks for exactly one more read.
    do {
        _refreshAgain = false;
        try {
            if (_newestChange) {
                // What changed since the newest change seen, read again from a little before it:
                // a write that committed late may carry an earlier time.
                auto reading = guarded(
                    alive,
                    withTimeLimit(_env.readLogChangesSince(_args.game.id, _newestChange->addSeconds(-kCatchUpOverlap)),
                                  kReadLimit, _env.clock(), kGameLogsTag));
                GameLogChanges changes = co_await reading;
                if (!_closed) {
                    auto applying = applyLiveChanges(std::move(changes));
                    co_await applying;
                }
                continue;
            }
            std::function<void()> onFresh = presentWhenFresh();
            auto reading = _env.getGameLogsLocalFirst(_args.game.id, 0ms, std::move(onFresh));
            auto limited = guarded(alive, withTimeLimit(std::move(reading), kReadLimit, _env.clock(), kGameLogsTag));
            co_await limited;
            if (!_closed) {
                auto presenting = guarded(alive, presentLogs());
                co_await presenting;
            }
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // A refresh that fails keeps what is shown.
        }
    } while (!_closed && _refreshAgain);
    _refreshing = false;
}

QCoro::Task<void> GameLogsState::applyLiveChanges(GameLogChanges changes) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<Timestamp> newest = changes.newestChange;
    if (!changes.empty()) {
        ++_liveWrites;
        bool written = false;
        try {
            auto applying = guarded(alive, _env.applyLogChanges(_args.game.id, std::move(changes)));
            const GameLogChanges applied = co_await applying;
            // Shown at once from what was written, without reading the game's list again; the
            // copy's change notice that the write sent is this very change.
            written = true;
            --_liveWrites;
            if (showApplied(applied)) {
                ++_ownNotices;
            }
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            appLog(QStringLiteral("[GameLogsScreen] Live rows not applied: ") + errorText(std::current_exception()));
        }
        if (!written) {
            --_liveWrites;
        }
        if (_liveWrites == 0) {
            settleLiveNotices();
        }
        if (!written) {
            co_return; // the next read of the game covers them
        }
    }
    noteChangeTime(newest);
}

void GameLogsState::settleLiveNotices() {
    const int notices = std::exchange(_noticesDuringLiveWrites, 0);
    const int own = std::exchange(_ownNotices, 0);
    const bool dropped = std::exchange(_droppedPresentation, false);
    if (_closed) {
        return;
    }
    if (notices > own || dropped) {
        fireAndForget(presentLogs(), kGameLogsTag, QStringLiteral("present"));
    } else if (notices > 0) {
        fireAndForget(presentMarks(), kGameLogsTag, QStringLiteral("present marks"));
    }
}

bool GameLogsState::showApplied(const GameLogChanges &applied) {
    if (_closed || !_loadedOnce || applied.empty()) {
        return false;
    }
    QSet<QString> replaced(applied.removedIds.cbegin(), applied.removedIds.cend());
    for (const GameLog &entry : applied.upserts) {
        replaced.insert(entry.id);
    }
    // In place: the other entries keep their order, and each written one goes where the newest
    // first order puts it, after the entries of the same time (as a stable sort of the list with
    // the written ones at its end would).
    std::erase_if(_entries, [&replaced](const GameLog &entry) { return replaced.contains(entry.id); });
    const auto newer = [](const GameLog &a, const GameLog &b) {
        return a.occurredAt.microsSinceEpoch() > b.occurredAt.microsSinceEpoch();
    };
    for (const GameLog &entry : applied.upserts) {
        _entries.insert(std::upper_bound(_entries.begin(), _entries.end(), entry, newer), entry);
    }
    // A presentation that read the list before the write would show it without these: it is
    // dropped, and read again once the live writes returned.
    ++_generation;
    if (_presentationsRunning > 0) {
        _droppedPresentation = true;
    }
    // What the other cards show stays as worked out.
    for (const QString &id : replaced) {
        _display.remove(id);
    }
    _rowsChange = RowsChange{_contentRevision, _contentRevision + 1, replaced};
    emitChanged();
    return true;
}

void GameLogsState::noteChangeTime(const std::optional<Timestamp> &at) {
    if (at && (!_newestChange || _newestChange->microsSinceEpoch() < at->microsSinceEpoch())) {
        _newestChange = at;
    }
}

void GameLogsState::watchPendingTranscription() {
    if (_closed) {
        return;
    }
    _transcriptDeadline = _env.clock().now().addSeconds(kTranscriptWatchSeconds);
    if (!_transcriptWatching) {
        _transcriptWatching = true;
        armTranscriptTick();
    }
}

void GameLogsState::armTranscriptTick() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _transcriptTimer = _env.clock().startTimer(kTranscriptPeriod, [this, alive] {
        if (alive && !_closed) {
            _transcriptTimer = 0;
            fireAndForget(refreshWhileTranscriptPending(), kGameLogsTag, QStringLiteral("transcript watch"));
        }
    });
}

QCoro::Task<void> GameLogsState::refreshWhileTranscriptPending() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_closed || !_transcriptDeadline ||
        _env.clock().now().microsSinceEpoch() > _transcriptDeadline->microsSinceEpoch()) {
        _transcriptDeadline.reset();
        _transcriptWatching = false;
        co_return;
    }
    auto reading = guarded(alive, _env.gameOperations(_args.game.id));
    const ProtocolEnvironment::GameOperations operations = co_await reading;
    if (_closed) {
        co_return;
    }
    if (hasPendingGameLogTranscription(operations.pending, _args.game.id)) {
        armTranscriptTick();
    } else {
        _transcriptDeadline.reset();
        _transcriptWatching = false;
    }
    // Also after the last transcription left the outbox: its transcript is on the backend now.
    if (shouldRunPeriodicRefresh()) {
        auto refreshing = refreshLogs();
        co_await refreshing;
    }
}

template <typename T>
QCoro::Task<void> GameLogsState::showWhenRead(std::function<QCoro::Task<T>()> read, std::function<void(T)> show) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, read());
        T value = co_await reading;
        if (_closed) {
            co_return;
        }
        show(std::move(value));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Offline, refused or not known: what the list shows stays as it was.
    }
}

QCoro::Task<void> GameLogsState::loadUnitCatalog() {
    return showWhenRead<std::vector<Unit>>([this] { return _env.getUnitsLocalFirst(_args.game.organizationId); },
                                           [this](std::vector<Unit> units) {
                                               QHash<QString, Unit> catalog;
                                               for (const Unit &unit : units) {
                                                   catalog.insert(unit.id, unit);
                                               }
                                               _unitCatalog = std::move(catalog);
                                               forgetDisplay();
                                               emitChanged();
                                           });
}

QCoro::Task<void> GameLogsState::loadMembers() {
    return showWhenRead<std::vector<Member>>([this] { return _env.getMembersLocalFirst(_args.game.organizationId); },
                                             [this](std::vector<Member> members) {
                                                 QHash<QString, QString> names;
                                                 for (const Member &member : members) {
                                                     names.insert(member.id, member.firstName + QLatin1Char(' ') +
                                                                                 member.lastName);
                                                 }
                                                 _memberNames = std::move(names);
                                                 _members = std::move(members);
                                                 forgetDisplay();
                                                 emitChanged();
                                             });
}

QCoro::Task<void> GameLogsState::loadReporterNames() {
    return showWhenRead<QHash<QString, QString>>([this] { return _env.getGameReporterNames(_args.game.id); },
                                                 [this](QHash<QString, QString> names) {
                                                     _reporterNames = std::move(names);
                                                     forgetDisplay();
                                                     emitChanged();
                                                 });
}

QCoro::Task<void> GameLogsState::loadCurrentUserThenDismissed() {
    PreferencesStore &prefs = _env.preferences();
    const SignedInMember signedIn = _env.account().member();
    std::optional<QString> login = prefs.getString(QStringLiteral("login_identifier"));
    if (!login) {
        login = signedIn.storedOrganizationId();
    }
    _userIdentifier = login;
    _currentMemberId = signedIn.storedMemberId();
    emitChanged();
    if (!_userIdentifier) {
        co_return;
    }
    // Not known: the restore entry stays hidden.
    auto reading =
        showWhenRead<QStringList>([this] { return _env.dismissedGameIds(_args.game.organizationId, *_userIdentifier); },
                                  [this](QStringList dismissed) {
                                      _dismissed = dismissed.contains(_args.game.id);
                                      emitChanged();
                                  });
    co_await reading;
}

QCoro::Task<void> GameLogsState::loadAuditAccess() {
    // Offline or refused: no audit entry.
    return showWhenRead<bool>([this] { return _env.canViewGameAudit(_args.game.id); },
                              [this](bool access) {
                                  _auditAccess = access;
                                  emitChanged();
                              });
}

std::vector<GameLog> GameLogsState::filteredEntries() const {
    std::vector<GameLog> shown;
    for (const int place : filteredPlaces()) {
        shown.push_back(_entries[static_cast<std::size_t>(place)]);
    }
    return shown;
}

std::vector<int> GameLogsState::filteredPlaces() const {
    const QString normalized = normalizeProtocolSearchText(_query);
    std::vector<int> shown;
    shown.reserve(_entries.size());
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (normalized.isEmpty()) {
            shown.push_back(static_cast<int>(i));
            continue;
        }
        const GameLog &entry = _entries[i];
        const GameLogDisplay &d = display(entry);
        // Kept until the list, the game, the units or the members change, so that a keystroke
        // only compares.
        if (!d.searchText) {
            d.searchText = normalizeProtocolSearchText(
                protocolSearchText(entry.message, d.unitName, d.reporterName, d.clockTime, d.matchTime));
        }
        if (d.searchText->contains(normalized)) {
            shown.push_back(static_cast<int>(i));
        }
    }
    return shown;
}

const GameLogDisplay &GameLogsState::display(const GameLog &entry) const {
    const auto known = _display.constFind(entry.id);
    if (known != _display.cend()) {
        return known.value();
    }
    GameLogDisplay d;
    d.clockTime = protocolClockTime(entry.occurredAt);
    if (const std::optional<qint64> seconds = GameTimeCalculator::resolveForDisplay(_args.game, entry)) {
        d.matchTime = GameTimeCalculator::format(seconds);
    }
    if (const std::optional<Unit> unit = unitFor(entry.unitId)) {
        d.unitName = unit->name;
    }
    d.reporterName = memberName(entry.memberId);
    return _display.insert(entry.id, std::move(d)).value();
}

void GameLogsState::setQuery(const QString &query) {
    if (_closed || query == _query) {
        return;
    }
    _query = query;
    // What the cards show stays; only which of them do changes.
    if (!_closed) {
        emit changed();
    }
}

void GameLogsState::toggleExpanded(const QString &id) {
    if (!_expanded.remove(id)) {
        _expanded.insert(id);
    }
    emitChanged();
}

std::optional<Unit> GameLogsState::unitFor(const std::optional<QString> &unitId) const {
    if (!unitId) {
        return std::nullopt;
    }
    for (const GameUnit &gameUnit : _args.gameUnits) {
        if (gameUnit.unit && (gameUnit.unit->id == *unitId || gameUnit.unitId == *unitId)) {
            return gameUnit.unit;
        }
        if (!gameUnit.unit && gameUnit.unitId == *unitId && _unitCatalog.contains(*unitId)) {
            break;
        }
    }
    const auto found = _unitCatalog.constFind(*unitId);
    return found == _unitCatalog.cend() ? std::nullopt : std::optional<Unit>(found.value());
}

std::optional<QString> GameLogsState::memberName(const std::optional<QString> &memberId) const {
    if (!memberId) {
        return std::nullopt;
    }
    if (const auto found = _memberNames.constFind(*memberId); found != _memberNames.cend()) {
        return found.value();
    }
    const auto reported = _reporterNames.constFind(*memberId);
    return reported == _reporterNames.cend() ? std::nullopt : std::optional<QString>(reported.value());
}

bool GameLogsState::canModify(const GameLog &entry) const {
    return canModifyGameLog(entry, _args.readOnly, _args.canControlGame);
}

QStringList GameLogsState::menuValues() const {
    QStringList values;
    if (_dismissed) {
        values << QStringLiteral("restore");
    }
    values << QStringLiteral("reload");
    if (!_args.readOnly && _args.canControlGame && _args.canCorrectScore) {
        values << QStringLiteral("correct_score");
    }
    if (!_args.readOnly) {
        values << QStringLiteral("add");
        if (_args.canClear) {
            values << QStringLiteral("clear");
        }
    }
    if (_auditAccess) {
        values << QStringLiteral("audit");
    }
    return values;
}

void GameLogsState::selectMenu(const QString &value) {
    if (_closed) {
        return;
    }
    if (value == QLatin1String("reload")) {
        fireAndForget(load(), kGameLogsTag, QStringLiteral("reload"));
    } else if (value == QLatin1String("add") && !_args.readOnly) {
        emit addRequested();
    } else if (value == QLatin1String("correct_score") && !_args.readOnly && _args.canControlGame &&
               _args.canCorrectScore) {
        fireAndForget(correctScore(), kGameLogsTag, QStringLiteral("score correction"));
    } else if (value == QLatin1String("clear") && !_args.readOnly && _args.canClear) {
        fireAndForget(clearLogs(), kGameLogsTag, QStringLiteral("clear"));
    } else if (value == QLatin1String("restore")) {
        fireAndForget(undismissGame(), kGameLogsTag, QStringLiteral("restore"));
    } else if (value == QLatin1String("audit") && _auditAccess) {
        if (_openAudit) {
            _openAudit(_args.game, _args.onGameUpdated);
        }
    }
}

QCoro::Task<void> GameLogsState::deleteLog(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!canModify(entry)) {
        _prompts.info(gameLogsText("gameLogsNoPermission"));
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirm(gameLogsText("gameLogsDeleteTitle"),
                                                  gameLogsText("gameLogsDeleteMessage").arg(entry.message),
                                                  gameLogsText("gameLogsDelete")));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    const std::vector<GameLog> kept = _entries;
    if (!_closed) {
        showList(withoutId(kept, entry.id));
    }
    auto removal = [&]() -> QCoro::Task<void> {
        if (const std::optional<QString> operationId = localLogOperationId(entry.id)) {
            // Only a queued creation: dropping it and what refers to it sends nothing.
            auto removing = guarded(alive, _env.removeOperation(*operationId));
            co_await removing;
            auto cancelling = guarded(alive, cancelRelatedQueueOps(*operationId));
            co_await cancelling;
        } else if (entry.eventCode == QStringLiteral("goal")) {
            if (!_env.backendOnline()) {
                throw StateError(gameLogsText("gameLogsGoalsOnlyOnline"));
            }
            auto archiving = guarded(alive, _env.deleteLogOnline(entry.id));
            co_await archiving;
            auto local = guarded(alive, _env.deleteLocalLog(entry.id));
            co_await local;
            auto reading = guarded(alive, _env.getGame(_args.game.id));
            adoptGame(co_await reading);
            auto cancelling = guarded(alive, cancelRelatedQueueOps(entry.id));
            co_await cancelling;
        } else {
            auto removing = guarded(alive, _env.deleteLog(entry, _args.game.organizationId));
            co_await removing;
            auto cancelling = guarded(alive, cancelRelatedQueueOps(entry.id));
            co_await cancelling;
        }
    };
    auto reporting = reportChange(removal, "gameLogsSuccess", QStringLiteral("[GameLogsScreen] Delete failed: "),
                                  "gameLogsDeleteFailed", [&] { showList(kept); });
    co_await reporting;
}

void GameLogsState::adoptGame(const Game &game) {
    _args.game = game;
    forgetDisplay();
    if (_args.onGameUpdated) {
        _args.onGameUpdated(game);
    }
}

QCoro::Task<void> GameLogsState::reportChange(std::function<QCoro::Task<void>()> change, const char *successKey,
                                              QString failurePrefix, const char *failureKey,
                                              std::function<void()> undo) {
    try {
        auto changing = change();
        co_await changing;
        _prompts.success(gameLogsText(successKey));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(failurePrefix + errorText(std::current_exception()));
        if (undo) {
            undo();
        }
        _prompts.error(gameLogsText(failureKey));
    }
}

QCoro::Task<void> GameLogsState::cancelRelatedQueueOps(QString id) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _env.pendingOperations());
        const std::vector<QueuedOperation> operations = co_await reading;
        for (const QString &operationId : relatedQueueOperationIds(operations, id)) {
            auto removing = guarded(alive, _env.removeOperation(operationId));
            co_await removing;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Operations not removed yet stay queued.
    }
}

QCoro::Task<void> GameLogsState::clearLogs() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking =
        guarded(alive, _prompts.confirm(gameLogsText("gameLogsClearTitle"), gameLogsText("gameLogsClearMessage"),
                                        gameLogsText("gameLogsClearConfirm")));
    const bool confirmed = co_await asking;
    if (!confirmed || _closed) {
        co_return;
    }
    _loading = true;
    emitChanged();
    const std::vector<GameLog> confirmedList = _entries;
    auto clearAll = [&]() -> QCoro::Task<void> {
        for (const GameLog &entry : confirmedList) {
            auto cancelling = guarded(alive, cancelRelatedQueueOps(entry.id));
            co_await cancelling;
        }
        auto clearing = guarded(alive, _env.clearLogs(_args.game.id, _args.game.organizationId));
        co_await clearing;
    };
    auto reporting = reportChange(clearAll, "gameLogsSuccess", QStringLiteral("[GameLogsScreen] Clear failed: "),
                                  "gameLogsClearFailed");
    co_await reporting;
    _loading = false;
    emitChanged();
}

QCoro::Task<void> GameLogsState::undismissGame() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_userIdentifier) {
        co_return;
    }
    try {
        auto restoring = _env.undismissGame(_args.game.id, _args.game.organizationId, *_userIdentifier);
        co_await restoring;
        if (alive && !_closed) {
            _dismissed = false;
            emitChanged();
            _prompts.success(gameLogsText("gameLogsRestored"));
        }
    } catch (...) {
        if (alive && !_closed) {
            _prompts.error(gameLogsText("gameLogsRestoreFailed"));
        }
    }
}

QCoro::Task<void> GameLogsState::editLog(GameLog entry) {
    if (!canModify(entry)) {
        _prompts.info(gameLogsText("gameLogsNoPermission"));
        co_return;
    }
    if (entry.eventCode) {
        auto editing = editStructuredLog(entry);
        co_await editing;
        co_return;
    }
    if (_openEditor) {
        _openEditor(entry);
    }
}

QCoro::Task<void> GameLogsState::editStructuredLog(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QTime start = entry.occurredAt.toQDateTime().toLocalTime().time();
    auto picking = guarded(alive, _prompts.pickTime(QString(), QTime(start.hour(), start.minute())));
    const std::optional<QTime> picked = co_await picking;
    if (_closed || !picked) {
        co_return;
    }
    const QDateTime old = entry.occurredAt.toQDateTime().toLocalTime();
    const Timestamp moved =
        Timestamp::fromQDateTime(QDateTime(old.date(), QTime(picked->hour(), picked->minute()), Qt::LocalTime)).toUtc();
    try {
        if (entry.isGameTimeMarker()) {
            auto updating = guarded(alive, _env.updateStructuredEventTime(entry.id, moved));
            co_await updating;
        } else {
            auto updating = guarded(alive, _env.updateLogTime(entry, moved, _args.game.organizationId));
            co_await updating;
        }
        auto refreshing = guarded(alive, refreshLogs());
        co_await refreshing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _prompts.error(gameLogsText("gameLogsEditFailed").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<void> GameLogsState::showStructuredActions(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!canModify(entry)) {
        co_return;
    }
    auto asking = guarded(alive, _prompts.structuredAction(entry));
    const std::optional<QString> action = co_await asking;
    if (_closed || !action) {
        co_return;
    }
    if (*action == QLatin1String("edit")) {
        auto editing = editLog(entry);
        co_await editing;
    } else if (*action == QLatin1String("delete")) {
        auto deleting = deleteLog(entry);
        co_await deleting;
    }
}

QCoro::Task<bool> GameLogsState::addManual(std::optional<QString> unitId, std::optional<QString> memberId, QTime time,
                                           QString note) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QDate today = _env.clock().now().toQDateTime().toLocalTime().date();
    const Timestamp occurred =
        Timestamp::fromQDateTime(QDateTime(today, QTime(time.hour(), time.minute()), Qt::LocalTime)).toUtc();
    const QString trimmed = note.trimmed();
    const QString message = trimmed.isEmpty() ? QStringLiteral("Auto: ") + protocolClockTime(occurred) : trimmed;
    try {
        GameLog draft;
        draft.unitId = unitId;
        draft.memberId = memberId;
        draft.eventType = QStringLiteral("unit_log");
        draft.message = message;
        draft.occurredAt = occurred;
        auto creating = _env.createLog(draft, _args.game);
        const GameLog created = co_await creating;
        if (alive && !_closed) {
            std::vector<GameLog> next = _entries;
            next.push_back(created);
            showList(std::move(next));
        }
        co_return true;
    } catch (...) {
        appLog(QStringLiteral("[GameLogsScreen] Manual entry failed: ") + errorText(std::current_exception()));
        if (alive && !_closed) {
            _prompts.error(gameLogsText("gameLogsEntryFailed"));
        }
        co_return false;
    }
}

void GameLogsState::submitManual(std::optional<QString> unitId, std::optional<QString> memberId, QTime time,
                                 QString note) {
    fireAndForget(saveManual(std::move(unitId), std::move(memberId), time, std::move(note)), kGameLogsTag,
                  QStringLiteral("manual entry"));
}

QCoro::Task<void> GameLogsState::saveManual(std::optional<QString> unitId, std::optional<QString> memberId, QTime time,
                                            QString note) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto adding = guarded(alive, addManual(std::move(unitId), std::move(memberId), time, std::move(note)));
    const bool saved = co_await adding;
    emit manualEntryDone(saved);
}

void GameLogsState::readPhoto(QString key, QString fileId, QString filePath) {
    fireAndForget(loadPhoto(std::move(key), std::move(fileId), std::move(filePath)), kGameLogsTag,
                  QStringLiteral("thumbnail"));
}

QCoro::Task<void> GameLogsState::loadPhoto(QString key, QString fileId, QString filePath) {
    const LifetimeGuard::Token alive = _lifetime.token();
    QByteArray bytes;
    try {
        auto loading = guarded(alive, _env.photoBytes(fileId, filePath));
        bytes = co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Nobody signed in, or the download failed: the image sign stays.
        if (!alive) {
            co_return;
        }
        bytes.clear();
    }
    emit photoRead(key, bytes);
}

QCoro::Task<void> GameLogsState::correctScore() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const Game game = _args.game;
    const int home = static_cast<int>(game.homeScore.value_or(0));
    const int guest = static_cast<int>(game.guestScore.value_or(0));
    auto asking = guarded(alive, _prompts.askScore(game.homeTeam, game.guestTeam, home, guest));
    const std::optional<std::pair<int, int>> target = co_await asking;
    if (_closed || !target) {
        co_return;
    }
    const qint64 expectedHome = _args.game.homeScore.value_or(0);
    const qint64 expectedGuest = _args.game.guestScore.value_or(0);
    QStringList removeIds;
    const std::pair<QString, qint64> removals[] = {
        {QStringLiteral("home"), std::clamp<qint64>(expectedHome - target->first, 0, 999)},
        {QStringLiteral("guest"), std::clamp<qint64>(expectedGuest - target->second, 0, 999)}};
    for (const auto &[side, count] : removals) {
        if (count == 0) {
            continue;
        }
        std::vector<GameLog> goals;
        for (const GameLog &entry : _entries) {
            if (entry.eventCode == QStringLiteral("goal") && entry.teamSide == side) {
                goals.push_back(entry);
            }
        }
        if (static_cast<qint64>(goals.size()) < count) {
            _prompts.error(gameLogsText("scoreCorrectionMissingGoals"));
            co_return;
        }
        const QString title =
            (count == 1 ? gameLogsText("scoreCorrectionPickOne") : gameLogsText("scoreCorrectionPickMany")).arg(count);
        auto picking = guarded(alive, _prompts.pickGoals(title, goals, static_cast<int>(count)));
        const std::optional<QStringList> picked = co_await picking;
        if (_closed || !picked || picked->size() != count) {
            co_return;
        }
        removeIds << *picked;
    }
    std::vector<Json> additions;
    const std::pair<QString, qint64> adds[] = {{QStringLiteral("home"), target->first - expectedHome},
                                               {QStringLiteral("guest"), target->second - expectedGuest}};
    for (const auto &[side, count] : adds) {
        for (qint64 i = 0; i < count; ++i) {
            const QTime now = _env.clock().now().toQDateTime().toLocalTime().time();
            auto picking = guarded(
                alive, _prompts.pickTime(gameLogsText("scoreCorrectionTimeHelp"), QTime(now.hour(), now.minute())));
            const std::optional<QTime> picked = co_await picking;
            if (_closed || !picked) {
                co_return;
            }
            additions.push_back(
                Json{{"team_side", side.toStdString()},
                     {"occurred_at", goalTime(game, *picked, _env.clock().now()).toIso8601().toStdString()},
                     {"message", gameLogsText("scoreCorrectionAdded").toStdString()}});
        }
    }
    auto correction = [&]() -> QCoro::Task<void> {
        auto correcting = guarded(alive, _env.correctScore(additions, expectedGuest, expectedHome, game.id,
                                                           _currentMemberId.value_or(QString()), removeIds,
                                                           target->second, target->first));
        adoptGame(co_await correcting);
        auto refreshing = guarded(alive, refreshLogs());
        co_await refreshing;
    };
    // One text whatever the cause; the cause goes to the log.
    auto reporting =
        reportChange(correction, "scoreCorrectionDone", QStringLiteral("[GameLogsScreen] Score correction failed: "),
                     "scoreCorrectionChanged");
    co_await reporting;
}

} // namespace quorvel
