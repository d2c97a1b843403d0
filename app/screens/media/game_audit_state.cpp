/*
 * Keeps the paged list of a game's audit entries and tells the screen about it through changed().
 * Loads go through loadPage, which sets _busy and _error; loadMore appends the page it gets, while
 * refreshRecentEntries merges it into the rows. A periodic probe asks for the newest entry and
 * raises _newChanges without touching the rows. Two things tell a resumed coroutine that its
 * answer is outdated: _generation, which moves on when another game is set, and the _lifetime
 * token, which close() ends.
 */
#include "screens/media/game_audit_state.h"

#include "screens/media/game_audit_rules.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"
#include "utils/time_limit.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QByteArray>
#include <QPixmap>
#include <QSize>

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds kAuditLoadLimit{10000};
constexpr std::chrono::milliseconds kAuditProbeLimit{8000};
constexpr std::chrono::milliseconds kAuditProbePeriod{30000};
const QString kAuditTag = QStringLiteral("GameAuditScreen");

QString auditErrorText(std::exception_ptr error) {
    return widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode());
}

} // namespace

GameAuditState::GameAuditState(GameAuditEnvironment &env, Game game, std::function<void(const Game &)> onGameUpdated,
                               GameAuditNotices &notices, QObject *parent)
    : QObject(parent), _env(env), _game(std::move(game)), _onGameUpdated(std::move(onGameUpdated)), _notices(notices) {
    connect(&_env, &GameAuditEnvironment::lifecycleChanged, this, &GameAuditState::onLifecycle);
}

GameAuditState::~GameAuditState() {
    close();
}

// Works once; later calls and calls after close() return. The first probe comes 30 seconds later,
// since scheduleProbe waits a period before it asks.
void GameAuditState::start() {
    if (_started || _closed) {
        return;
    }
    _started = true;
    fireAndForget(loadMore(), kAuditTag, QStringLiteral("first page"));
    scheduleProbe();
}

// Final, and repeatable because the destructor calls it too. Invalidating _lifetime tells
// coroutines still waiting not to touch this object when they resume.
void GameAuditState::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _env.clock().cancelTimer(_probeTimer);
    _probeTimer = 0;
    _lifetime.invalidate();
}

void GameAuditState::emitChanged() {
    if (!_closed) {
        emit changed();
    }
}

// Arms one timer whose callback arms the next, so _probeTimer holds the current id for close() to
// cancel. The callback tests the token before _closed, because reading a member needs a living
// object.
void GameAuditState::scheduleProbe() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _probeTimer = _env.clock().startTimer(kAuditProbePeriod, [this, alive] {
        if (!alive || _closed) {
            return;
        }
        fireAndForget(checkForNewEntries(), kAuditTag, QStringLiteral("probe"));
        scheduleProbe();
    });
}

void GameAuditState::onLifecycle(AppLifecycleState state) {
    _foreground = state == AppLifecycleState::resumed;
    if (_foreground && !_closed) {
        fireAndForget(checkForNewEntries(), kAuditTag, QStringLiteral("probe on resume"));
    }
}

// The same id just replaces the stored game, with no signal and no reload. For another id the
// generation moves on first, so loadPage drops an answer still on its way for the old game.
void GameAuditState::setGame(const Game &game) {
    if (game.id == _game.id) {
        _game = game;
        return;
    }
    _game = game;
    ++_generation;
    _rows.clear();
    // The stale load will not clear _busy, as its generation no longer matches; left set, the flag
    // would make the loadMore below return at once.
    _busy = false;
    _hasMore = true;
    _error.reset();
    _newChanges = false;
    emitChanged();
    fireAndForget(loadMore(), kAuditTag, QStringLiteral("first page of another game"));
}

// Returns the page without storing it. Success sends no closing changed(), because the caller
// still has to put the rows in and signals afterwards; a failure is signalled here, as callers
// return on an empty result.
QCoro::Task<std::optional<GameAuditPage>> GameAuditState::loadPage(int offset) {
    const int generation = _generation;
    const LifetimeGuard::Token alive = _lifetime.token();
    _busy = true;
    _error.reset();
    emitChanged();
    std::optional<GameAuditPage> page;
    try {
        auto listing = withTimeLimit<GameAuditPage>(_env.listGameAudit(_game.id, offset, kPageSize), kAuditLoadLimit,
                                                    _env.clock(), kAuditTag);
        GameAuditPage answer = co_await listing;
        // The token comes first, since _generation must not be read after destruction. A stale
        // answer leaves page empty and touches neither _error nor _busy, which now belong to the
        // newer state.
        if (alive && generation == _generation) {
            page = std::move(answer);
        }
    } catch (...) {
        if (alive && generation == _generation) {
            _error = auditErrorText(std::current_exception());
        }
    }
    if (alive && generation == _generation) {
        _busy = false;
        if (!page) {
            emitChanged();
        }
    }
    co_return page;
}

// A QCoro task runs at once up to its first suspension, so _busy is set before control returns to
// the caller and a second call meanwhile does nothing.
QCoro::Task<void> GameAuditState::loadMore() {
    if (_busy || !_hasMore || _closed) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = guarded(alive, loadPage(int(_rows.size())));
    std::optional<GameAuditPage> page = co_await loading;
    if (!page) {
        co_return;
    }
    for (GameAuditEntry &entry : page->entries) {
        _rows.push_back(std::move(entry));
    }
    // A full answer suggests more: 100 answered keeps paging open, 37 ends it.
    _hasMore = page->answered == kPageSize;
    emitChanged();
}

QCoro::Task<void> GameAuditState::refreshRecentEntries() {
    if (_busy || _closed) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = guarded(alive, loadPage(0));
    std::optional<GameAuditPage> page = co_await loading;
    if (!page) {
        co_return;
    }
    GameAuditMerge merge = mergeGameAuditRefresh(_rows, page->entries, kPageSize);
    _rows = std::move(merge.rows);
    _hasMore = merge.hasMore || page->answered >= kPageSize;
    _newChanges = false;
    emit scrolledToTop();
    emitChanged();
}

// An unset _routeIsCurrent counts as being on top. A running load holds the probe back too.
bool GameAuditState::canCheckForNewEntries() const {
    return !_closed && _foreground && _env.backendOnline() && !_env.offlineModeOn() && !_busy &&
           (!_routeIsCurrent || _routeIsCurrent());
}

QCoro::Task<void> GameAuditState::checkForNewEntries() {
    if (!canCheckForNewEntries()) {
        co_return;
    }
    const int generation = _generation;
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto probing = guarded(alive, withTimeLimit<GameAuditPage>(_env.listGameAudit(_game.id, 0, 1), kAuditProbeLimit,
                                                                   _env.clock(), kAuditTag));
        const GameAuditPage page = co_await probing;
        if (generation != _generation || page.answered == 0) {
            co_return;
        }
        const std::optional<QString> newest = page.entries.empty() ? std::nullopt : page.entries.front().id;
        // With "a7" as the top row, an answer of "a7" is unchanged and "a8" raises _newChanges. An
        // empty list or an answer without an id counts as changed as well.
        const bool unchanged = !_rows.empty() && newest && newest == _rows.front().id;
        if (!unchanged && !_newChanges) {
            _newChanges = true;
            emitChanged();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // A failed probe changes nothing; the next one asks again.
    }
}

// The rows are cleared after both the restore and the new read of the game have succeeded, so a
// failure of either leaves the list as it was. The emptied list then makes loadMore start at
// offset 0.
QCoro::Task<void> GameAuditState::restore(GameAuditEntry entry) {
    const std::optional<QString> logId = entry.rowKey;
    if (!logId || logId->isEmpty() || _closed) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto restoring = guarded(alive, _env.restoreGameLog(*logId));
        co_await restoring;
        auto reading = guarded(alive, _env.getGame(_game.id));
        const Game game = co_await reading;
        if (_onGameUpdated) {
            _onGameUpdated(game);
        }
        _rows.clear();
        _hasMore = true;
        _newChanges = false;
        emitChanged();
        auto loading = guarded(alive, loadMore());
        co_await loading;
        _notices.success(widgets::kitText("gameAuditRestored"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _notices.failure(widgets::kitText("gameAuditRestoreFailed"), std::current_exception());
    }
}

QCoro::Task<void> GameAuditState::playAudio(QString storagePath) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto signing = guarded(alive, _env.signedAudioUrl(storagePath));
        const QUrl url = co_await signing;
        _env.playAudio(url);
    } catch (...) {
        if (alive) {
            _notices.failure(widgets::kitText("gameAuditAudioUnavailable"), std::current_exception());
        }
    }
}

QCoro::Task<void> GameAuditState::loadThumbnail(QString filePath) {
    if (_thumbnailLoads.contains(filePath)) {
        co_return;
    }
    // Stays marked until the load ends, so a second call for the same path meanwhile returns.
    _thumbnailLoads.insert(filePath);
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto loading = guarded(alive, _env.photoBytes(filePath, true));
        const QByteArray bytes = co_await loading;
        QPixmap picture;
        if (!picture.loadFromData(bytes)) {
            _thumbnailFailed.insert(filePath);
        } else {
            // Scaled to cover a 160 x 160 square: an 800 x 400 photo becomes 320 x 160.
            _thumbnails.insert(
                filePath, picture.scaled(QSize(160, 160), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        }
    } catch (...) {
        if (!alive) {
            co_return;
        }
        _thumbnailFailed.insert(filePath);
    }
    _thumbnailLoads.remove(filePath);
    emit thumbnailsChanged();
}

QCoro::Task<void> GameAuditState::openPhoto(QString filePath) {
    const LifetimeGuard::Token alive = _lifetime.token();
    QPixmap picture;
    try {
        auto loading = guarded(alive, _env.photoBytes(filePath, false));
        const QByteArray bytes = co_await loading;
        if (!picture.loadFromData(bytes)) {
            throw FormatException(QStringLiteral("The photo could not be decoded"));
        }
    } catch (...) {
        if (alive) {
            _notices.failure(widgets::kitText("gameAuditPhotoUnavailable"), std::current_exception());
        }
        // Leaves before the signal below, which would otherwise carry a null picture.
        co_return;
    }
    emit photoOpened(picture);
}

} // namespace quorvel
