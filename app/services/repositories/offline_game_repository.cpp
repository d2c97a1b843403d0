/*
 * Turns edits of a game into local writes plus a queued operation for the backend. An edit of a
 * known game first reads the cached row, because its revision becomes the base revision of the
 * payload; create starts from 0, and fullReset leaves the building of the new state to the store.
 * Game state and payload share one mutation id and go to a single store call, and the worker is
 * woken after that call has finished. Time setups take a longer path: phaseTimesFor derives the
 * phase boundaries from a status and a reference time, markersFor turns them into log entries, and
 * setTimeSetup stores the game, the markers and the payload together.
 */
#include "services/repositories/offline_game_repository.h"

#include "models/record_read.h"
#include "services/core/service_errors.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/game_payloads.h"
#include "services/outbox/payloads/match_payloads.h"

#include <array>

namespace quorvel {

namespace {

// Both lengths feed every estimated boundary: a kick-off derived from the second half's start lies
// 900 + 2700 = 3600 seconds before it. kHalfSeconds is also the match minute of the half-time
// markers and the lowest clock value a second half accepts, so changing it moves all of these.
constexpr qint64 kHalfSeconds = 2700;
constexpr qint64 kBreakSeconds = 900;
const QString kCachedGameTable = QStringLiteral("games");

// Converts to UTC before formatting, so cached rows and payloads carry the same text whatever zone
// the caller's time had. An empty time stays empty.
std::optional<QString> cachedIsoText(const std::optional<Timestamp> &time) {
    return time ? std::optional<QString>(time->toUtc().toIso8601()) : std::nullopt;
}

// The row form of cachedIsoText: an empty time becomes an explicit JSON null, which overwrites an
// older stamp under the same key instead of leaving it in place.
Json cachedIsoOrNull(const std::optional<Timestamp> &time) {
    const std::optional<QString> text = cachedIsoText(time);
    return text ? Json(*text) : Json(nullptr);
}

// "sync_revision" wins over "revision", even when that is larger.
qint64 cachedRevisionOf(const Json &row) {
    // A row with neither column counts as revision 0, the same base a game without a cached row
    // gets.
    return cachedInteger(row, "sync_revision").value_or(cachedInteger(row, "revision").value_or(0));
}

// The game fields that create and update share, as changes of a game and as payload keys in
// the backend's order (each argument as given, null when absent).
template <typename Args> GameChanges sharedChanges(const Args &a) {
    // Both argument structs fit because they name these members alike. A member that just one of
    // them has would not compile here, so update sets status and check-in code itself. The own
    // team side and the security category are also left to the callers, since create and update
    // treat an empty value differently.
    GameChanges c;
    c.gameDate = a.gameDate;
    c.gameTime = a.gameTime;
    c.location = a.location;
    c.totalSpectators = a.totalSpectators;
    c.guestSpectators = a.guestSpectators;
    c.homeTeam = a.homeTeam;
    c.homeAbbreviation = a.homeAbbreviation;
    c.guestTeam = a.guestTeam;
    c.guestAbbreviation = a.guestAbbreviation;
    c.referee = a.referee;
    c.assistant1 = a.assistant1;
    c.assistant2 = a.assistant2;
    c.fourthOfficial = a.fourthOfficial;
    c.competitionId = a.competitionId;
    c.homeScore = a.homeScore;
    c.guestScore = a.guestScore;
    return c;
}

// The phase boundaries a time setup records, with their protocol texts and match times.
struct PhaseTimes {
    std::optional<Timestamp> kickoff;
    std::optional<Timestamp> firstHalfEnd;
    std::optional<Timestamp> secondHalfStart;
    std::optional<Timestamp> fullTime;
};

// These two statuses have a running clock. For them setTimeSetup loads the recorded logs and
// markersFor keeps their markers; the other statuses are full setups that write new ones.
bool isClockCorrection(const QString &status) {
    return status == QLatin1String("first_half") || status == QLatin1String("second_half");
}

// Works backwards from the reference time to the boundaries the status implies; a boundary that
// has not been reached stays empty and is later stored as null. It throws ArgumentError for an
// unusable clock value or an unknown status, and since setTimeSetup calls it before writing, a
// refused setup changes nothing locally.
PhaseTimes phaseTimesFor(const QString &status, const std::optional<qint64> &currentSeconds, const Timestamp &at,
                         const Game &game) {
    PhaseTimes times;
    // Estimates the earlier boundaries from the start of the second half. With 15:15:00 the first
    // half ends at 15:00:00 and the kick-off is at 14:15:00.
    auto fromSecondHalfStart = [&times](const Timestamp &secondHalfStart) {
        times.secondHalfStart = secondHalfStart;
        times.firstHalfEnd = secondHalfStart.addSeconds(-kBreakSeconds);
        times.kickoff = times.firstHalfEnd->addSeconds(-kHalfSeconds);
    };
    // Before kick-off there are no boundaries, so the setup clears the four phase stamps and
    // yields no markers.
    if (status == QLatin1String("scheduled") || status == QLatin1String("preparation")) {
        return times;
    }
    if (status == QLatin1String("first_half")) {
        // Zero is allowed and puts the kick-off at the reference time itself. There is no upper
        // limit, so a first half in stoppage time, such as 2820 seconds for 47:00, is accepted.
        if (!currentSeconds || *currentSeconds < 0) {
            throw ArgumentError(QStringLiteral("Current first-half time is required"),
                                QStringLiteral("currentGameSeconds"));
        }
        times.kickoff = at.addSeconds(-*currentSeconds);
    } else if (status == QLatin1String("halftime")) {
        // A full setup ignores what the game has recorded: half-time at 15:00:00 puts the kick-off
        // at 14:15:00 even if another one was stored.
        times.kickoff = at.addSeconds(-kHalfSeconds);
        times.firstHalfEnd = at;
    } else if (status == QLatin1String("second_half")) {
        // Exactly 2700 is accepted and means the second half starts at the reference time. A lower
        // value would put its start in the future.
        if (!currentSeconds || *currentSeconds < kHalfSeconds) {
            throw ArgumentError(QStringLiteral("Second-half time must be at least 45:00"),
                                QStringLiteral("currentGameSeconds"));
        }
        // Correcting the running clock moves only the second half's start, the clock's anchor: a
        // kick-off and half-time that were recorded keep the times they happened at, even when the
        // corrected start lies before the whistle. Only what was never recorded is estimated.
        const Timestamp secondHalfStart = at.addSeconds(-(*currentSeconds - kHalfSeconds));
        // The recorded times are trusted only when they are in order: kick-off not after the
        // half-time whistle, and both before the reference time. Otherwise the branches below
        // estimate what does not fit.
        const std::optional<Timestamp> &ended = game.firstHalfEndAt;
        const std::optional<Timestamp> &kicked = game.kickoffAt;
        const bool kickedBefore = kicked && *kicked < at;
        if (kickedBefore && ended && *kicked <= *ended && *ended < at) {
            times.secondHalfStart = secondHalfStart;
            times.firstHalfEnd = ended;
            times.kickoff = kicked;
        } else if (kickedBefore) {
            // The half-time never whistled: placed a break before the corrected start, yet after
            // the recorded kick-off and before now, so the clock counts the second half from now.
            Timestamp end = secondHalfStart.addSeconds(-kBreakSeconds);
            // With a clock of 50:00 at 16:10:00 the second half starts at 16:05:00 and the
            // estimated end of the first half is 15:50:00. If the recorded kick-off was 15:55:00,
            // the end is raised to that time, so the first half never ends before it began. A
            // recorded end that is out of order is replaced here as well.
            if (end < *kicked) {
                end = *kicked;
            }
            if (!(end < at)) {
                end = at.addSeconds(-1);
            }
            times.secondHalfStart = secondHalfStart;
            times.firstHalfEnd = end;
            times.kickoff = kicked;
        } else {
            // Without a usable kick-off both earlier boundaries are estimated: 50:00 at 16:10:00
            // gives 16:05:00, 15:50:00 and 15:05:00.
            fromSecondHalfStart(secondHalfStart);
        }
    } else if (status == QLatin1String("fulltime")) {
        // Full time is taken as exactly 90:00 on the clock, so a reference time of 16:00:00 gives
        // a second half from 15:15:00 and a kick-off at 14:15:00.
        fromSecondHalfStart(at.addSeconds(-kHalfSeconds));
        times.fullTime = at;
    } else {
        throw ArgumentError(QStringLiteral("Unsupported time setup"), QStringLiteral("status"));
    }
    return times;
}

// Ties one member of PhaseTimes to the log entry that records it. The pointer to member lets
// markersFor walk the boundaries in a loop instead of repeating the code for each one.
struct MarkerSpec {
    std::optional<Timestamp> PhaseTimes::*at;
    const char *code;
    const char *message;
    qint64 matchSeconds;
};

// The order here is the order of the markers in the result and in the payload. Markers are
// recognised by their code, so a changed code would no longer match entries already recorded, and
// a correction would write a second marker beside the one it failed to find.
const std::array<MarkerSpec, 4> kMarkers{{
    {&PhaseTimes::kickoff, "kickoff_first_half", "Anstoß", 0},
    {&PhaseTimes::firstHalfEnd, "halftime", "Ende 1. Halbzeit", kHalfSeconds},
    {&PhaseTimes::secondHalfStart, "kickoff_second_half", "Beginn 2. Halbzeit", kHalfSeconds},
    {&PhaseTimes::fullTime, "fulltime", "Abpfiff", 2 * kHalfSeconds},
}};

// Both time stamps are the boundary's time, not the moment of writing, so a marker set up
// afterwards still carries the time of its whistle. The score comes from the given game;
// markersFor passes the updated one, so after a score reset new markers show 0:0.
GameLog newMarker(const MarkerSpec &spec, const Timestamp &at, const Game &game) {
    GameLog log;
    log.id = OfflineWriteContext::newId();
    log.gameId = game.id;
    log.eventType = QStringLiteral("game_event");
    log.message = QString::fromUtf8(spec.message);
    log.eventCode = QString::fromLatin1(spec.code);
    log.createdAt = at.toUtc();
    log.occurredAt = at.toUtc();
    log.gameTimeSeconds = spec.matchSeconds;
    log.gameTimeSource = GameTimeSource::automatic;
    log.isTimeMarker = true;
    log.scoreHome = game.homeScore;
    log.scoreGuest = game.guestScore;
    return log;
}

// The time markers the game has after the setup. A full setup writes them all anew. A correction
// of the running clock keeps every recorded marker of a boundary that stays, with the time and
// minute it happened at, also where the clock's anchor moved: the protocol says when the whistle
// blew, the game row says how the clock counts. A marker is written only where none was recorded.
std::vector<GameLog> markersFor(const PhaseTimes &times, const Game &updated, bool correction,
                                const std::vector<GameLog> &recorded) {
    std::vector<GameLog> logs;
    for (const MarkerSpec &spec : kMarkers) {
        const std::optional<Timestamp> &at = times.*(spec.at);
        if (!at) {
            continue;
        }
        // Every recorded marker with the code is kept, duplicates included, and the boundary's
        // calculated time is then not used. Outside a correction this stays empty, which leads to
        // a new marker below.
        std::vector<GameLog> standing;
        if (correction) {
            for (const GameLog &log : recorded) {
                if (log.isTimeMarker && log.eventCode == QLatin1String(spec.code)) {
                    standing.push_back(log);
                }
            }
        }
        if (!standing.empty()) {
            logs.insert(logs.end(), standing.begin(), standing.end());
        } else {
            logs.push_back(newMarker(spec, *at, updated));
        }
    }
    return logs;
}

} // namespace

// Loads the organisation's cached games for the current viewer and picks the row by id. The raw
// row is needed because it holds columns the Game model does not, such as the comment and the sync
// revision.
QCoro::Task<std::optional<Json>> OfflineGameRepository::cachedGameRow(Game game) {
    auto reading =
        _context.localDb->entityCache().readCachedEntities(game.organizationId, kCachedGameTable, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return firstCachedRow(rows, "id", game.id);
}

QCoro::Task<Game> OfflineGameRepository::create(GameCreateArgs args) {
    _context.ensureAllowed();
    const Timestamp now = _context.nowUtc();
    Game game;
    game.id = OfflineWriteContext::newId();
    game.organizationId = args.organizationId;
    game.seasonId = args.seasonId;
    game.createdAt = now;
    game.status = QStringLiteral("scheduled");
    // Empty arguments leave the defaults of the new game in place, and the own team side is
    // likewise set only when it was given.
    game = game.copyWith(sharedChanges(args));
    if (args.ownTeamSide) {
        game.ownTeamSide = *args.ownTeamSide;
    }
    game.securityCategory = args.securityCategory;
    game.radioPartnerLayoutId = args.radioPartnerLayoutId;

    const QString mutationId = OfflineWriteContext::newId();
    // Built from the arguments rather than from the game, so defaults the local game gained are
    // not passed on as the user's input. The id is made here and sent along, so the local game and
    // the queued creation name the same record.
    outbox::payloads::CreateGame created =
        outbox::payloads::createGameOf(args, cachedIsoText(args.gameDate), now.toIso8601());
    created.mutationId = mutationId;
    created.gameId = game.id;
    created.baseRevision = 0;
    auto writing = _context.localDb->games().applyLocalGameUpsert(0, game, mutationId, created, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return game;
}

QCoro::Task<Game> OfflineGameRepository::update(Game game, GameUpdateArgs args) {
    _context.ensureAllowed();
    auto reading = cachedGameRow(game);
    const std::optional<Json> cached = co_await reading;
    // A game that is not cached is written on base revision 0.
    const qint64 baseRevision = cached ? cachedRevisionOf(*cached) : 0;

    GameChanges changes = sharedChanges(args);
    changes.status = args.status;
    changes.checkinCode = args.checkinCode;
    changes.ownTeamSide = args.ownTeamSide;
    Game updated = game.copyWith(changes);
    // copyWith never clears, and the flag without a category must clear it.
    updated.securityCategory = args.updateSecurityCategory ? args.securityCategory : game.securityCategory;

    const QString mutationId = OfflineWriteContext::newId();
    // The arguments, not the merged game: a null leaves the backend column as it is.
    outbox::payloads::UpdateGame queued;
    queued.mutationId = mutationId;
    queued.gameId = game.id;
    queued.organizationId = game.organizationId;
    queued.changes = outbox::payloads::gameEditOf(args, cachedIsoText(args.gameDate));
    queued.gamedayComment = args.gamedayComment;
    queued.updateGamedayComment = args.updateGamedayComment;
    queued.baseRevision = baseRevision;
    Json overrides = Json::object();
    if (args.updateGamedayComment) {
        overrides["gameday_comment"] = args.gamedayComment ? Json(args.gamedayComment->trimmed()) : Json(nullptr);
    } else if (cached && cached->contains("gameday_comment")) {
        // The cached row is rebuilt from the game, which has no comment; keep the stored one,
        // else the next save of the comment field would clear it on the backend.
        overrides["gameday_comment"] = (*cached)["gameday_comment"];
    }
    auto writing = _context.localDb->games().applyLocalGameUpsert(baseRevision, updated, mutationId, queued,
                                                                  _context.viewerId(), overrides);
    co_await writing;
    _context.wakeWorker();
    co_return updated;
}

// Changes the raw cached row instead of rebuilding it from the game, so its other columns survive;
// the game's own JSON serves only when nothing is cached. A blank comment is stored as null. The
// payload leaves it empty too, and the update flag is what makes that a clearing rather than no
// change.
QCoro::Task<void> OfflineGameRepository::updateGamedayComment(Game game, QString comment) {
    const QString trimmed = comment.trimmed();
    const Json value = trimmed.isEmpty() ? Json(nullptr) : Json(trimmed);
    _context.ensureAllowed();
    auto reading = cachedGameRow(game);
    const std::optional<Json> cached = co_await reading;
    Json row = cached ? *cached : game.toJson();
    const qint64 baseRevision = cachedRevisionOf(row);
    row["gameday_comment"] = value;
    // The local row moves one ahead while the payload keeps the revision the edit started from: a
    // row at 4 becomes 5 and the payload says 4.
    row["sync_revision"] = baseRevision + 1;
    row["sync_updated_at"] = _context.nowUtc().toIso8601();
    const QString mutationId = OfflineWriteContext::newId();
    outbox::payloads::UpdateGame queued;
    queued.mutationId = mutationId;
    queued.gameId = game.id;
    queued.organizationId = game.organizationId;
    queued.gamedayComment = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    queued.updateGamedayComment = true;
    queued.baseRevision = baseRevision;
    auto writing = _context.localDb->catalogue().applyLocalEntityUpsert(
        row, game.id, mutationId, game.organizationId, queued, kCachedGameTable, _context.viewerId(), baseRevision);
    co_await writing;
    _context.wakeWorker();
}

QCoro::Task<std::optional<QString>> OfflineGameRepository::readGamedayComment(Game game) {
    auto reading = cachedGameRow(game);
    const std::optional<Json> cached = co_await reading;
    if (!cached) {
        co_return std::nullopt;
    }
    co_return record_read::lenientTrimmedText(*cached, "gameday_comment");
}

QCoro::Task<Game> OfflineGameRepository::setTimeSetup(Game game, QString status, GameTimeSetupArgs args) {
    _context.ensureAllowed();
    const QString mutationId = OfflineWriteContext::newId();
    auto reading = cachedGameRow(game);
    const std::optional<Json> cached = co_await reading;
    const qint64 baseRevision = cached ? cachedRevisionOf(*cached) : 0;
    // One reference time serves all boundaries, so they keep exact distances from each other.
    const Timestamp at = (args.occurredAt ? *args.occurredAt : _context.nowUtc()).toUtc();
    const PhaseTimes times = phaseTimesFor(status, args.currentGameSeconds, at, game);
    const bool correction = isClockCorrection(status);
    std::vector<GameLog> recorded;
    if (correction) {
        auto readingLogs = _context.localDb->logs().getGameLogs(game.id);
        recorded = co_await readingLogs;
    }

    // The change goes through JSON because copyWith cannot clear a field, and a setup has to empty
    // the stamps of phases that have not been reached.
    Json data = game.toJson();
    data["status"] = status;
    data["kickoff_at"] = cachedIsoOrNull(times.kickoff);
    data["first_half_end_at"] = cachedIsoOrNull(times.firstHalfEnd);
    data["second_half_start_at"] = cachedIsoOrNull(times.secondHalfStart);
    data["full_time_at"] = cachedIsoOrNull(times.fullTime);
    // A time set up from standard durations has no extra time or shoot-out behind it; stamps left
    // from a cup game would run the clock on from them.
    for (const char *later : {"regular_time_end_at", "extra_time_first_half_start_at", "extra_time_first_half_end_at",
                              "extra_time_second_half_start_at", "extra_time_end_at", "penalty_shootout_start_at",
                              "penalty_shootout_end_at"}) {
        data[later] = nullptr;
    }
    if (args.resetScores) {
        data["home_score"] = 0;
        data["guest_score"] = 0;
        data["home_penalty_score"] = 0;
        data["guest_penalty_score"] = 0;
    }
    const Game updated = Game::fromJson(data);
    // Needs the updated game, not the one passed in, so that new markers carry the scores left
    // after a reset.
    const std::vector<GameLog> markers = markersFor(times, updated, correction, recorded);
    Json markerJson = Json::array();
    for (const GameLog &marker : markers) {
        markerJson.push_back(marker.toJson());
    }
    outbox::payloads::GameTimeSetup setup;
    setup.mutationId = mutationId;
    setup.organizationId = game.organizationId;
    setup.gameId = game.id;
    setup.expectedRevision = baseRevision;
    // Taken from the game as it was handed in, before the new status was applied.
    setup.previousStatus = game.status;
    setup.status = status;
    setup.kickoffAt = cachedIsoText(times.kickoff);
    setup.firstHalfEndAt = cachedIsoText(times.firstHalfEnd);
    setup.secondHalfStartAt = cachedIsoText(times.secondHalfStart);
    setup.fullTimeAt = cachedIsoText(times.fullTime);
    setup.resetScores = args.resetScores;
    // The whole list goes along, markers kept by a correction with their ids as well as new ones.
    setup.markers = markerJson;
    setup.baseRevision = baseRevision;
    auto writing = _context.localDb->games().applyLocalGameTimeSetup(baseRevision, updated, markers, mutationId, setup,
                                                                     _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return updated;
}

QCoro::Task<Game> OfflineGameRepository::setCustomGameTime(Game game, bool secondHalf, qint64 minutes, qint64 seconds) {
    GameTimeSetupArgs args;
    // The clock counts on from the first half, so 50:00 in the second half is passed as 50 * 60 =
    // 3000 seconds, not as 300. A second-half time below 45:00 is refused by phaseTimesFor.
    args.currentGameSeconds = minutes * 60 + seconds;
    const QString status = secondHalf ? QStringLiteral("second_half") : QStringLiteral("first_half");
    auto setting = setTimeSetup(std::move(game), status, args);
    co_return co_await setting;
}

QCoro::Task<Game> OfflineGameRepository::fullReset(Game game) {
    const QString mutationId = OfflineWriteContext::newId();
    _context.ensureAllowed();
    // No payload is built here: the store gets the mutation id and returns the game as it stands
    // after the reset, which is what the caller receives.
    auto writing = _context.localDb->games().applyLocalFullGameReset(game, mutationId, _context.viewerId());
    Game reset = co_await writing;
    _context.wakeWorker();
    co_return reset;
}

} // namespace quorvel
