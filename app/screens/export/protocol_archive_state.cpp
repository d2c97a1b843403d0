/*
 * Loads an organisation's seasons, competitions and games once the member's right to view is
 * confirmed, then answers which games are visible and selected and runs their PDF exports and
 * previews. Filters and selection are computed from the shared _games, _selectedSeasonId, _query
 * and _selected, while late callbacks can replace the lists after load() has finished. Work that
 * must stop with the state is awaited through guarded(); exports instead keep the environment held
 * and ask the lifetime token before touching a member. Changes to what is shown are followed by
 * changed(), so the fields have to be consistent before it is emitted.
 */
#include "screens/export/protocol_archive_state.h"

#include "services/export/protocol_export_filename.h"
#include "services/permissions/rulebook.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QWidget>

#include <algorithm>

namespace quorvel {

namespace {

// A game date counts as local midnight, a creation time keeps its hour. A game without a date
// created on 10 March at 09:30 therefore comes before one played on 10 March when sorted newest
// first.
QDateTime archiveNewestFirstKey(const Game &game) {
    if (game.gameDate) {
        return QDateTime(game.gameDate->calendarDate(), QTime(0, 0));
    }
    return game.createdAt.toQDateTime().toLocalTime();
}

QString archiveStateText(const char *key) {
    return widgets::kitText(key);
}

} // namespace

// Construction reads nothing: _loading starts out true and stays so until load() ends. The
// environment is kept by reference and is not owned.
ProtocolArchiveState::ProtocolArchiveState(ProtocolArchiveEnvironment &env, QString organizationId,
                                           std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)) {}

ProtocolArchiveState::~ProtocolArchiveState() = default;

// ---- rules ----

QString ProtocolArchiveState::currentSeasonLabel(const QDate &today) {
    // The season starts in July. January 2000 gives start 1999, and (1999 + 1) % 100 is 0, padded
    // to two digits: "1999/00".
    const int start = today.month() >= 7 ? today.year() : today.year() - 1;
    return QStringLiteral("%1/%2").arg(start, 4, 10, QLatin1Char('0')).arg((start + 1) % 100, 2, 10, QLatin1Char('0'));
}

// Three choices in order: the first season marked as the current one, then the season whose label
// fits today's date, then the first in the list. The result is none only for an empty list.
std::optional<QString> ProtocolArchiveState::initialSeasonId(const std::vector<GameSeason> &seasons,
                                                             const QDate &today) {
    if (seasons.empty()) {
        return std::nullopt;
    }
    for (const GameSeason &season : seasons) {
        if (season.isCurrentOverride) {
            return season.id;
        }
    }
    const QString label = currentSeasonLabel(today);
    for (const GameSeason &season : seasons) {
        if (season.season == label) {
            return season.id;
        }
    }
    return seasons.front().id;
}

// The keys are compared with b on the left, which turns the ascending order round. Equal keys give
// false both ways, as the sort requires, and stable_sort then keeps such games in their earlier
// order.
bool ProtocolArchiveState::compareGamesNewestFirst(const Game &a, const Game &b) {
    return archiveNewestFirstKey(b) < archiveNewestFirstKey(a);
}

// The date is the local one, so the season changes at local midnight on 1 July and not at midnight
// UTC.
QDate ProtocolArchiveState::today() const {
    return _env.clock().now().toQDateTime().toLocalTime().date();
}

// An absent or unknown id gives an empty name, which can never match a search in visibleGames().
QString ProtocolArchiveState::competitionName(const std::optional<QString> &competitionId) const {
    if (!competitionId) {
        return {};
    }
    for (const Competition &competition : _competitions) {
        if (competition.id == *competitionId) {
            return competition.name;
        }
    }
    return {};
}

// Filters a copy of _games on every call. Without a chosen season the games of all seasons pass.
std::vector<Game> ProtocolArchiveState::visibleGames() const {
    // Trimmed only here, _query keeps what was typed. A query of blanks becomes empty and filters
    // nothing.
    const QString query = _query.trimmed().toLower();
    std::vector<Game> visible;
    for (const Game &game : _games) {
        if (_selectedSeasonId && game.seasonId != *_selectedSeasonId) {
            continue;
        }
        // One hit is enough: home team, guest team, location or competition name. A game without a
        // location can still match through the other three.
        if (!query.isEmpty() && !game.homeTeam.toLower().contains(query) && !game.guestTeam.toLower().contains(query) &&
            !(game.location && game.location->toLower().contains(query)) &&
            !competitionName(game.competitionId).toLower().contains(query)) {
            continue;
        }
        visible.push_back(game);
    }
    std::stable_sort(visible.begin(), visible.end(), &ProtocolArchiveState::compareGamesNewestFirst);
    return visible;
}

bool ProtocolArchiveState::allVisibleSelected() const {
    const std::vector<Game> visible = visibleGames();
    // all_of is true for an empty range, so without the first test an empty list would count as
    // fully selected.
    return !visible.empty() &&
           std::all_of(visible.begin(), visible.end(), [this](const Game &g) { return _selected.contains(g.id); });
}

// A refresh replaces _games but leaves _selected alone, so the one selected id may have no game
// any more; the result is then none.
std::optional<Game> ProtocolArchiveState::singleSelectedGame() const {
    if (_selected.size() != 1) {
        return std::nullopt;
    }
    const QString id = *_selected.begin();
    for (const Game &game : _games) {
        if (game.id == id) {
            return game;
        }
    }
    return std::nullopt;
}

// ---- loading ----

QCoro::Task<void> ProtocolArchiveState::load() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    try {
        // The stored member id is a fallback for the rights check only; _memberId stays as it was
        // given.
        std::optional<QString> memberId = _memberId;
        if (!memberId || memberId->isEmpty()) {
            memberId = _env.storedMemberId();
        }
        // With no member at all there is nobody to check rights for: the load ends as not
        // viewable, without an error notice.
        if (!memberId || memberId->isEmpty()) {
            _mayView = false;
            _loading = false;
            emit changed();
            co_return;
        }
        // Both questions are put before the first answer is awaited, so they need not wait for
        // each other.
        auto viewing = guarded(alive, _env.mayDo(*memberId, QStringLiteral("read:protocol")));
        auto exportRight = guarded(alive, _env.mayDo(*memberId, QStringLiteral("read:protocol_pdf")));
        const bool mayView = co_await std::move(viewing);
        const bool mayExport = co_await std::move(exportRight);
        // Without the right to view, no seasons, competitions or games are requested.
        if (!mayView) {
            _mayView = false;
            _mayExport = mayExport;
            _loading = false;
            emit changed();
            co_return;
        }
        // The awaited result fills the first view; the callback takes newer seasons that arrive
        // separately. It may run after the state has gone, hence the token in its capture and the
        // test before any member is used.
        auto seasonsReading = guarded(
            alive, _env.getGameSeasonsLocalFirst(_organizationId, [this, alive](const std::vector<GameSeason> &fresh) {
                if (alive) {
                    fireAndForget(applyFreshSeasons(fresh), QStringLiteral("ProtocolArchive"),
                                  QStringLiteral("fresh seasons"));
                }
            }));
        auto competitionsReading =
            guarded(alive, _env.getCompetitionsLocalFirst(_organizationId,
                                                          [this, alive](const std::vector<Competition> &fresh) {
                                                              if (alive) {
                                                                  applyFreshCompetitions(fresh);
                                                              }
                                                          }));
        auto settingsReading = guarded(alive, _env.loadExportSettings());
        std::vector<GameSeason> seasons = co_await std::move(seasonsReading);
        std::vector<Competition> competitions = co_await std::move(competitionsReading);
        Json settings = co_await std::move(settingsReading);
        // The games are read per season, so this has to wait for the seasons. The list is passed
        // as a copy because it is still needed below.
        auto gamesReading = guarded(alive, loadGamesForSeasons(seasons));
        std::vector<Game> games = co_await std::move(gamesReading);
        // Members are filled only after the last await. If any reading fails, the lists, season
        // and selection from before stay untouched.
        _mayView = true;
        _mayExport = mayExport;
        // Has to come before the list is moved into _seasons, which would leave nothing to choose
        // from. A repeated load() also returns to this initial season.
        _selectedSeasonId = initialSeasonId(seasons, today());
        _seasons = std::move(seasons);
        _competitions = std::move(competitions);
        _games = std::move(games);
        _settings = std::move(settings);
        _selected.clear();
        _loading = false;
        emit changed();
    } catch (const CancelledException &) {
        // Caught ahead of the general handler so that a cancelled load touches no member and emits
        // no notice.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[ERROR] ProtocolArchiveState::load: ") + errorText(std::current_exception()));
        _loading = false;
        emit changed();
        emit notice(NoticeKind::error, archiveStateText("protocolArchiveLoadFailed"));
    }
}

// Takes the seasons by value: a coroutine's reference parameter could dangle after the first
// suspension. One failed reading fails the whole call, so callers never get a partial list.
QCoro::Task<std::vector<Game>> ProtocolArchiveState::loadGamesForSeasons(std::vector<GameSeason> seasons) {
    // Started together, awaited in order.
    std::vector<QCoro::Task<std::vector<Game>>> readings;
    readings.reserve(seasons.size());
    for (const GameSeason &season : seasons) {
        readings.push_back(_env.getSeasonGamesLocalFirst(season.id));
    }
    std::vector<Game> games;
    for (auto &reading : readings) {
        std::vector<Game> part = co_await std::move(reading);
        games.insert(games.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    // The parts were joined season by season; this puts the games of all seasons into one order.
    std::stable_sort(games.begin(), games.end(), &ProtocolArchiveState::compareGamesNewestFirst);
    co_return games;
}

// Fetches the games for the newer seasons first and replaces both lists together, so that no view
// sees new seasons with old games.
QCoro::Task<void> ProtocolArchiveState::applyFreshSeasons(std::vector<GameSeason> seasons) {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, loadGamesForSeasons(seasons));
    std::vector<Game> games = co_await std::move(reading);
    // Evaluated after the await, so a season the member picked while the games were loading is
    // respected. Only a season missing from the fresh list is replaced.
    const bool kept = _selectedSeasonId && std::any_of(seasons.begin(), seasons.end(), [this](const GameSeason &s) {
                          return s.id == *_selectedSeasonId;
                      });
    if (!kept) {
        _selectedSeasonId = initialSeasonId(seasons, today());
    }
    _seasons = std::move(seasons);
    _games = std::move(games);
    emit changed();
}

// Games refer to competitions by id and names are looked up on demand, so nothing else needs
// updating.
void ProtocolArchiveState::applyFreshCompetitions(std::vector<Competition> competitions) {
    _competitions = std::move(competitions);
    emit changed();
}

// ---- selection ----

void ProtocolArchiveState::toggleSelection(const QString &gameId, bool selected) {
    // Only a new id can be refused. At the limit, unticking still works and ticking an already
    // selected game passes without effect.
    if (selected && !_selected.contains(gameId) && _selected.size() >= kMaxSelection) {
        emit notice(NoticeKind::info, archiveStateText("protocolArchiveLimit"));
        emit changed(); // the ticked box goes back
        return;
    }
    if (selected) {
        _selected.insert(gameId);
    } else {
        _selected.remove(gameId);
    }
    emit changed();
}

// Works on the visible games only: games selected under an earlier search stay selected when the
// visible ones are cleared.
void ProtocolArchiveState::toggleAllVisible() {
    const std::vector<Game> visible = visibleGames();
    if (allVisibleSelected()) {
        for (const Game &game : visible) {
            _selected.remove(game.id);
        }
    } else {
        for (const Game &game : visible) {
            // The limit counts the whole selection, hidden games included. With a limit of 50 and
            // nothing selected, 60 visible games give the 50 newest.
            if (_selected.size() >= kMaxSelection) {
                break;
            }
            _selected.insert(game.id);
        }
        if (visible.size() > std::size_t(kMaxSelection)) {
            emit notice(NoticeKind::info, archiveStateText("protocolArchiveLimit"));
        }
    }
    emit changed();
}

void ProtocolArchiveState::clearSelection() {
    _selected.clear();
    emit changed();
}

// The search is emptied along with the selection, so the new season starts with its full list.
void ProtocolArchiveState::changeSeason(const std::optional<QString> &seasonId) {
    if (!seasonId) {
        return;
    }
    _selectedSeasonId = seasonId;
    _selected.clear();
    _query.clear();
    emit changed();
}

void ProtocolArchiveState::setQuery(const QString &query) {
    if (query == _query) {
        return;
    }
    _query = query;
    emit changed();
}

// Only sets a flag. The running batch reads it through the callback it was given, and each new
// batch resets it.
void ProtocolArchiveState::requestCancel() {
    _cancelRequested = true;
}

// ---- exports ----

QCoro::Task<void> ProtocolArchiveState::exportBatch(ProtocolBatchExportFormat format, QPointer<QWidget> from) {
    if (_selected.isEmpty() || !_mayExport) {
        co_return;
    }
    // Everything needed after the state has gone is taken into locals here: the token, a plain
    // pointer to the environment and the hold that keeps it usable.
    auto alive = _lifetime.token();
    ProtocolArchiveEnvironment *env = &_env;
    const std::shared_ptr<void> hold = env->hold();
    // Built by walking _games, since the id set has no order. An id whose game a refresh has
    // removed drops out.
    QList<Game> batch;
    for (const Game &game : _games) {
        if (_selected.contains(game.id)) {
            batch.push_back(game);
        }
    }
    std::stable_sort(batch.begin(), batch.end(), &ProtocolArchiveState::compareGamesNewestFirst);
    _exporting = true;
    _cancelRequested = false;
    _progress.reset();
    emit changed();

    ProtocolBatchExportRequest request;
    request.games = batch;
    request.memberId = _memberId;
    request.format = format;
    request.settings = _settings;
    // The export outlives a closed screen (the environment is held) and is still delivered; only
    // the state's own progress and messages end with it.
    try {
        // The order of the test matters: once the state has gone, alive is false, _cancelRequested
        // is not read and the answer is "not cancelled". Closing the screen therefore does not
        // stop the export.
        auto exporting = env->coordinator().exportBatch(
            std::move(request), [this, alive] { return alive && _cancelRequested; },
            [this, alive](const ProtocolBatchExportProgress &progress) {
                if (alive) {
                    _progress = progress;
                    emit progressChanged();
                }
            });
        ProtocolBatchExportResult result = co_await std::move(exporting);
        // Counted before the result is moved into the delivery; the notice needs both numbers
        // afterwards.
        const int exported = int(result.exportedGameIds.size());
        const int failed = int(result.failures.size());
        // The QPointer is none once the screen has closed.
        auto delivering = deliverExport(env, from, std::move(result));
        co_await std::move(delivering);
        if (alive) {
            emit notice(NoticeKind::success,
                        failed > 0 ? archiveStateText("protocolArchiveExportedWithFailures").arg(exported).arg(failed)
                                   : archiveStateText("protocolArchiveExported").arg(exported));
        }
    } catch (...) {
        reportExportFailure(this, alive, QStringLiteral("exportBatch"), std::current_exception());
    }
    // Reached after success and failure alike, so the state never stays marked as exporting.
    if (alive) {
        _exporting = false;
        _progress.reset();
        emit changed();
    }
}

// The file name decides the way out: "games.PDF" is lowered, ends in ".pdf" and goes to the PDF
// share; any other name is shared as a ZIP. Static, so that it cannot depend on a state that may
// be gone.
QCoro::Task<void> ProtocolArchiveState::deliverExport(ProtocolArchiveEnvironment *env, QPointer<QWidget> from,
                                                      ProtocolBatchExportResult result) {
    if (result.fileName.toLower().endsWith(QLatin1String(".pdf"))) {
        co_await deliverPdf(env, from, std::move(result.bytes), result.fileName);
        co_return;
    }
    auto sharing = env->shareFile(from, std::move(result.bytes), result.fileName, QStringLiteral("application/zip"));
    co_await std::move(sharing);
}

QCoro::Task<void> ProtocolArchiveState::deliverPdf(ProtocolArchiveEnvironment *env, QPointer<QWidget> from,
                                                   QByteArray bytes, QString fileName) {
    auto sharing = env->sharePdf(from, std::move(bytes), std::move(fileName));
    co_await std::move(sharing);
}

// The log gets the error's own text, the member a translated prefix followed by a friendly
// wording. Emits a signal, so the state must still exist.
void ProtocolArchiveState::showFailure(const char *prefixKey, const QString &operation, std::exception_ptr error) {
    appLog(QStringLiteral("[ERROR] ") + operation + QStringLiteral(": ") + errorText(error));
    emit notice(NoticeKind::error, archiveStateText(prefixKey) +
                                       widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
}

// Static because it may run after the state has gone: the state pointer is followed only when the
// token says it is alive.
void ProtocolArchiveState::reportExportFailure(ProtocolArchiveState *state, const LifetimeGuard::Token &alive,
                                               const QString &operation, std::exception_ptr error) {
    if (alive) {
        state->showFailure("protocolArchiveBatchFailed", operation, error);
    } else {
        appLog(QStringLiteral("[ERROR] ") + operation + QStringLiteral(": ") + errorText(error));
    }
}

// The caller must keep the returned hold until its work ends, and must reset _busyGameId itself.
std::shared_ptr<void> ProtocolArchiveState::startGameWork(const Game &game) {
    std::shared_ptr<void> hold = _env.hold();
    _busyGameId = game.id;
    emit changed();
    return hold;
}

QCoro::Task<void> ProtocolArchiveState::exportSelected(ProtocolArchivePrompts &prompts, QPointer<QWidget> from) {
    if (_selected.isEmpty() || !_mayExport) {
        co_return;
    }
    if (_selected.size() == 1) {
        // When the selected game is no longer known, nothing is exported and no format is asked
        // for.
        if (const std::optional<Game> game = singleSelectedGame()) {
            auto exporting = exportOneGame(*game, from);
            co_await exporting;
        }
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Guarded, unlike the export below: if the state goes while the question is open, no export
    // starts.
    auto choosing = guarded(alive, prompts.chooseBatchFormat(int(_selected.size())));
    const std::optional<ProtocolBatchExportFormat> format = co_await choosing;
    if (!format) {
        co_return;
    }
    // Not guarded: the export is handed over also when the screen closes meanwhile.
    auto exporting = exportBatch(*format, from);
    co_await exporting;
}

// The game is a copy held by the coroutine, so the file name can still be formed from it after the
// state and its lists have gone.
QCoro::Task<void> ProtocolArchiveState::exportOneGame(Game game, QPointer<QWidget> from) {
    if (!_mayExport) {
        co_return;
    }
    auto alive = _lifetime.token();
    ProtocolArchiveEnvironment *env = &_env;
    const std::shared_ptr<void> hold = startGameWork(game);
    try {
        // _settings and _memberId are read here, before the first suspension, while the state
        // certainly exists.
        auto building = env->coordinator().buildGamePdf(_settings, game, _memberId, true);
        QByteArray bytes = co_await std::move(building);
        auto delivering = deliverPdf(env, from, std::move(bytes), ProtocolExportFilename::gamePdf(game));
        co_await std::move(delivering);
        // Asked again after the delivery, because the state may have gone during either await.
        if (alive) {
            emit notice(NoticeKind::success, archiveStateText("protocolArchiveExported").arg(1));
        }
    } catch (...) {
        reportExportFailure(this, alive, QStringLiteral("exportOneGame"), std::current_exception());
    }
    if (alive) {
        _busyGameId.reset();
        emit changed();
    }
}

// Unlike the exports, both awaits are guarded, so the code after them uses members without asking
// the token.
QCoro::Task<void> ProtocolArchiveState::previewGamePdf(Game game, QPointer<QWidget> from) {
    auto alive = _lifetime.token();
    ProtocolArchiveEnvironment *env = &_env;
    const std::shared_ptr<void> hold = startGameWork(game);
    try {
        // A preview of a closed screen opens nothing.
        auto building = guarded(alive, env->coordinator().buildGamePdf(_settings, game, _memberId, false));
        QByteArray bytes = co_await std::move(building);
        // The share name follows the file-name rules, never the raw team names.
        auto previewing =
            guarded(alive, _env.previewPdf(from, std::move(bytes), ProtocolExportCoordinator::gameLabel(game),
                                           ProtocolExportFilename::gamePdf(game), _mayExport));
        co_await std::move(previewing);
    } catch (const CancelledException &) {
        // Leaves the coroutine at once: falling through to the reset below would touch a state
        // that may no longer exist.
        throw;
    } catch (...) {
        showFailure("protocolArchivePreviewFailed", QStringLiteral("previewGamePdf"), std::current_exception());
    }
    _busyGameId.reset();
    emit changed();
}

} // namespace quorvel
