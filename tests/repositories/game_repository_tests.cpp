// The offline game repository: what it queues for the backend (the arguments, not the merged
// game), the phase times of a time setup, the match-day comment, and the lease before any write.
#include "repository_fixture.h"

#include "models/game_time_calculator.h"

#include "services/core/service_errors.h"
#include "services/export/protocol_pdf_service.h"
#include "services/game_unified/game_unified_editing_rules.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_repository.h"
#include "services/supabase/game_operations.h"

#include "../support/local_zone.h"

namespace quorvel::test {
namespace {

// The writes' results are not needed here; a task parameter keeps temporaries out of co_await.
template <typename T> QCoro::Task<void> ignoring(QCoro::Task<T> task) {
    // Awaiting drops the value but lets an exception through, so the lease test can keep writes of
    // different result types in one list of Task<void> and still see each refusal.
    co_await task;
}

// Supplies the game that the tests pass in as the caller's copy. game() stores nothing: a test
// that needs a cached or stored row writes it first, and one that doesn't starts with an empty
// games table.
class GameRepositoryTest : public RepositoryTest {
protected:
    Game game() {
        Game g = homeAgainstGuest();
        g.seasonId = "s";
        g.createdAt = kRepositoryNow.addSeconds(-86400);
        // The running status, the 2:1 score and the yellow category are all different from a new
        // game's values, so a reset or an unwanted change shows up in the results.
        g.status = QStringLiteral("first_half");
        g.homeScore = 2;
        g.guestScore = 1;
        g.location = QStringLiteral("Arena");
        g.securityCategory = GameSecurityCategory::yellow;
        return g;
    }
    Json lastPayload() { return payloadOf(outbox().back()); }
    OfflineGameRepository repository{context};

    void SetUp() override {
        RepositoryTest::SetUp();
        // The member was built with the fixture, before SetUp put the database, user, lease, wake
        // and clock into the context. It is built again here from the filled context.
        repository = OfflineGameRepository(context);
    }
};

TEST_F(GameRepositoryTest, ANewGameIsScheduledAndQueuesEveryArgumentInOrder) {
    const Game created = runTask(repository.create({.organizationId = "o",
                                                    .seasonId = "s",
                                                    .homeTeam = "Home",
                                                    .guestTeam = "Guest",
                                                    .securityCategory = GameSecurityCategory::red}));
    EXPECT_EQ(created.status, "scheduled");
    EXPECT_EQ(created.createdAt, kRepositoryNow);
    EXPECT_EQ(created.homePenaltyScore, 0);
    // The side was not given: the created game falls back to home, while the payload checked below
    // carries null, the argument as the caller left it.
    EXPECT_EQ(created.ownTeamSide, "home");
    EXPECT_EQ(runTask(service->games().getGameById(created.id)), created);

    const SqlRows queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["operation_type"], "createGame");
    const Json payload = payloadOf(queued[0]);
    EXPECT_EQ(payload["mutationId"], queued[0]["id"]);
    // The keys are compared by position, so one that is added, dropped or moved breaks the match.
    // This relies on Json iterating in insertion order, not alphabetically.
    std::vector<std::string> keys;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        keys.push_back(it.key());
    }
    const std::vector<std::string> expected{
        "mutationId",       "gameId",           "organizationId",    "seasonId",        "gameDate",
        "gameTime",         "location",         "totalSpectators",   "guestSpectators", "homeTeam",
        "homeAbbreviation", "guestTeam",        "guestAbbreviation", "referee",         "assistant1",
        "assistant2",       "fourthOfficial",   "competitionId",     "homeScore",       "guestScore",
        "ownTeamSide",      "securityCategory", "createdAt",         "baseRevision"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(payload["gameDate"].is_null());
    EXPECT_TRUE(payload["ownTeamSide"].is_null());
    EXPECT_EQ(payload["securityCategory"], 3);
    EXPECT_EQ(payload["createdAt"], "2026-03-01T15:10:00.000Z");
    // A game that the backend has not seen yet has no earlier revision to build on, so the base is
    // 0.
    EXPECT_EQ(payload["baseRevision"], 0);
    EXPECT_EQ(wake.count, 1);
}

TEST_F(GameRepositoryTest, AnUpdateQueuesOnlyItsArgumentsAndTheCategoryCountsOnlyWithItsFlag) {
    // The cached row carries two revisions and a comment that the Game passed to update() does not
    // hold. The test can thus see which revision is taken as the base and whether rebuilding the
    // row loses what the model lacks.
    Json row = game().toJson();
    row["sync_revision"] = 4;
    row["revision"] = 9;
    row["gameday_comment"] = "Ordner am Block C";
    cache("games", row);

    const Game code = runTask(repository.update(game(), {.checkinCode = QStringLiteral("1234")}));
    Game expected = game();
    expected.checkinCode = QStringLiteral("1234");
    EXPECT_EQ(code, expected);
    Json payload = lastPayload();
    EXPECT_EQ(payload["baseRevision"], 4); // sync_revision wins over a larger revision
    EXPECT_EQ(payload["checkinCode"], "1234");
    // The game has a location, teams, a status and a score, but none of them was an argument of
    // this update, so they must not leak into the payload.
    for (const char *key :
         {"gameDate", "location", "homeTeam", "status", "homeScore", "securityCategory", "gamedayComment"}) {
        EXPECT_TRUE(payload[key].is_null()) << key;
    }
    // A null category or comment could mean "not given" or "clear it". The two flags carry that
    // difference: false here, with null values, means leave both alone.
    EXPECT_EQ(payload["updateSecurityCategory"], false);
    EXPECT_EQ(payload["updateGamedayComment"], false);
    // The cached row is rebuilt from the game; the comment must survive it.
    EXPECT_EQ(runTask(repository.readGamedayComment(game())), "Ordner am Block C");

    // With the flag set and no value, the same null now clears the category.
    const Game cleared = runTask(repository.update(game(), {.updateSecurityCategory = true}));
    EXPECT_EQ(cleared.securityCategory, std::nullopt);
    payload = lastPayload();
    EXPECT_TRUE(payload["securityCategory"].is_null());
    EXPECT_EQ(payload["updateSecurityCategory"], true);
    // The first update was based on revision 4 and moved the cached row to 5, so the second one
    // builds on 5 though the caller passes the same game again.
    EXPECT_EQ(payload["baseRevision"], 5);

    // A value without its flag has no effect on the local game, which stays yellow. The payload
    // still reports the argument, 3 for red, next to a false flag.
    const Game kept = runTask(repository.update(game(), {.securityCategory = GameSecurityCategory::red}));
    EXPECT_EQ(kept.securityCategory, GameSecurityCategory::yellow);
    EXPECT_EQ(lastPayload()["securityCategory"], 3);
    EXPECT_EQ(lastPayload()["updateSecurityCategory"], false);

    // The queue gets the comment exactly as given, blanks included, while the cached row holds the
    // trimmed text.
    runTask(repository.update(game(), {.gamedayComment = QStringLiteral("  neu  "), .updateGamedayComment = true}));
    EXPECT_EQ(lastPayload()["gamedayComment"], "  neu  ");
    EXPECT_EQ(cached("games")[0]["gameday_comment"], "neu");
    // One wake for each of the four updates; reading the comment in between requests none.
    EXPECT_EQ(wake.count, 4);
}

// A picked day reaches the backend's date column, the local copy and the form as that day in
// every zone: west of UTC, at UTC and east of it, where local midnight is the day before in UTC.
TEST_F(GameRepositoryTest, APickedGameDayStaysThatDayInEveryZone) {
    const QDate day(2026, 5, 1);
    // Honolulu is ten hours behind UTC and Tongatapu thirteen ahead. Midnight of 1 May in
    // Tongatapu is 11:00 on 30 April in UTC, so turning the local time into a UTC date there would
    // lose a day.
    for (const char *zone : {"Pacific/Honolulu", "UTC", "Pacific/Tongatapu"}) {
        const LocalZone pinned(zone);
        Game stored = game();
        // The stored day is the one before the picked day, so the edit is a real change and a slip
        // by one day back would give the old date again.
        stored.gameDate = Timestamp::parse(u"2026-04-30"); // as a downloaded row gives it
        const workspace_edit::GameDataForm saved = workspace_edit::formFromGame(stored, QString());
        // The date and its text are changed together on a copy; saved stays as the form was before
        // the edit, and updateArgsFromForm receives both.
        workspace_edit::GameDataForm picked = saved;
        picked.selectedDate = day;
        picked.gameDate = day.toString(QStringLiteral("dd.MM.yyyy"));

        runTask(repository.update(stored, workspace_edit::updateArgsFromForm(picked, saved, std::nullopt)));
        // The queued text is parsed and mapped again as an update would be, so the check is on the
        // value for the date column and not on the form the payload happens to use.
        UpdateGameArgs sent;
        sent.gameDate = Timestamp::parse(QString::fromStdString(lastPayload()["gameDate"].get<std::string>()));
        EXPECT_EQ(GameOperations::gameChangeMap(sent)["game_date"], "2026-05-01") << zone;
        const std::optional<Game> local = runTask(service->games().getGameById(stored.id));
        ASSERT_TRUE(local) << zone;
        // Reading the local copy back through the form closes the circle: the text shown must
        // again be the picked day in the pinned zone.
        EXPECT_EQ(workspace_edit::formFromGame(*local, QString()).gameDate, QStringLiteral("01.05.2026")) << zone;
        EXPECT_EQ(local->gameDate->calendarDate(), day) << zone;

        // A new game's day takes the same road.
        runTask(repository.create({.organizationId = "o",
                                   .seasonId = "s",
                                   .gameDate = Timestamp::fromCalendarDate(day),
                                   .homeTeam = "Home",
                                   .guestTeam = "Guest"}));
        sent.gameDate = Timestamp::parse(QString::fromStdString(lastPayload()["gameDate"].get<std::string>()));
        EXPECT_EQ(GameOperations::gameChangeMap(sent)["game_date"], "2026-05-01") << zone;
    }
}

TEST_F(GameRepositoryTest, TheTimeSetupPlacesEveryPhaseFromTheReferenceTime) {
    const Timestamp t = Timestamp::parse(u"2026-03-01T16:00:00Z");
    // Each half is 2700 s and the break between them 900 s. For second_half at 3000 the half began
    // 3000 - 2700 = 300 s before t, the first half ended at 300 + 900 = 1200 and the kick-off was
    // at 1200 + 2700 = 3900. At fulltime the same steps from 0 give 2700, 3600 and 6300.
    const struct {
        const char *status;
        std::optional<qint64> seconds;
        std::optional<qint64> kickoff, firstHalfEnd, secondHalfStart, fullTime; // seconds before t
        // The game clock of each marker: 0 for the kick-off, 2700 for both the end of the first
        // half and the start of the second, 5400 for the end. A phase not yet reached has no
        // marker.
        std::vector<qint64> markerSeconds;
    } cases[] = {
        {"preparation", {}, {}, {}, {}, {}, {}},
        {"first_half", 750, 750, {}, {}, {}, {0}},
        {"first_half", 0, 0, {}, {}, {}, {0}},
        {"halftime", {}, 2700, 0, {}, {}, {0, 2700}},
        {"second_half", 2700, 3600, 900, 0, {}, {0, 2700, 2700}},
        {"second_half", 3000, 3900, 1200, 300, {}, {0, 2700, 2700}},
        {"fulltime", {}, 6300, 3600, 2700, 0, {0, 2700, 2700, 5400}},
    };
    // Turns "seconds before t" into a point in time and keeps a missing phase missing, so the
    // table can say that a phase must be unset.
    auto at = [&t](std::optional<qint64> before) {
        return before ? std::optional<Timestamp>(t.addSeconds(-*before)) : std::nullopt;
    };
    for (const auto &c : cases) {
        const Game updated =
            runTask(repository.setTimeSetup(game(), c.status, {.currentGameSeconds = c.seconds, .occurredAt = t}));
        const std::string name = std::string(c.status) + " " + std::to_string(c.seconds.value_or(-1));
        EXPECT_EQ(updated.status, c.status) << name;
        EXPECT_EQ(updated.kickoffAt, at(c.kickoff)) << name;
        EXPECT_EQ(updated.firstHalfEndAt, at(c.firstHalfEnd)) << name;
        EXPECT_EQ(updated.secondHalfStartAt, at(c.secondHalfStart)) << name;
        EXPECT_EQ(updated.fullTimeAt, at(c.fullTime)) << name;
        // The score stays unless resetScores is set, as it is in the reset further down.
        EXPECT_EQ(updated.homeScore, 2) << name;
        const Json payload = lastPayload();
        // The previous status comes from the game passed in, which is in its first half in every
        // case, whatever the case before wrote.
        EXPECT_EQ(payload["previousStatus"], "first_half") << name;
        EXPECT_EQ(payload["kickoffAt"], updated.kickoffAt ? Json(updated.kickoffAt->toIso8601()) : Json()) << name;
        std::vector<qint64> seconds;
        for (const Json &marker : payload["markers"]) {
            seconds.push_back(marker["game_time_seconds"].get<qint64>());
            EXPECT_EQ(marker["is_time_marker"], true);
        }
        EXPECT_EQ(seconds, c.markerSeconds) << name;
        // The cases share one database, so this count also shows that a new setup replaces the
        // markers of the one before: after halftime's two, second_half leaves three and not five.
        EXPECT_EQ(runTask(service->logs().getGameLogs("G")).size(), c.markerSeconds.size()) << name;
    }

    // Going back to scheduled drops the phase times and the markers, and resetScores takes the 2:1
    // to 0:0.
    const Game reset = runTask(repository.setTimeSetup(game(), "scheduled", {.occurredAt = t, .resetScores = true}));
    EXPECT_EQ(reset.kickoffAt, std::nullopt);
    EXPECT_EQ(reset.homeScore, 0);
    EXPECT_EQ(reset.guestScore, 0);
    EXPECT_TRUE(lastPayload()["markers"].empty());
    EXPECT_TRUE(runTask(service->logs().getGameLogs("G")).empty());

    // False selects the first half. 12:30 is 12 * 60 + 30 = 750 s, counted back from the context's
    // clock because no reference time is passed, and the write is queued as an ordinary time
    // setup.
    const Game custom = runTask(repository.setCustomGameTime(game(), false, 12, 30));
    EXPECT_EQ(custom.kickoffAt, kRepositoryNow.addSeconds(-750));
    EXPECT_EQ(outbox().back()["operation_type"], "setGameTimeSetup");
}

TEST_F(GameRepositoryTest, CorrectingTheRunningClockKeepsTheRecordedPast) {
    // The game day as played: started 27 min ago, kick-off a little later, the half-time whistle
    // and the second half's kick-off a few minutes ago, each with its marker, and two reports
    // with the minutes the clock showed. The clock is then set to 67:30, far ahead of the real
    // second half: the corrected start lies before the recorded half-time whistle.
    const Timestamp now = kRepositoryNow;
    Game playing = game();
    // The recorded first half lasted just 1575 - 567 = 1008 s of real time, yet its whistle marker
    // below carries 2700. Minutes worked out again from the times would therefore not match the
    // recorded ones.
    playing.status = QStringLiteral("second_half");
    playing.kickoffAt = now.addSeconds(-1575);
    playing.firstHalfEndAt = now.addSeconds(-567);
    playing.secondHalfStartAt = now.addSeconds(-213);
    auto marker = [](const char *id, const char *code, const char *message, const Timestamp &at,
                     std::optional<qint64> minute) {
        GameLog log;
        log.id = QString::fromLatin1(id);
        log.gameId = "G";
        log.eventType = "game_event";
        log.message = QString::fromUtf8(message);
        log.eventCode = QString::fromLatin1(code);
        log.createdAt = at;
        log.occurredAt = at;
        log.gameTimeSeconds = minute;
        log.isTimeMarker = true;
        return log;
    };
    // The minute is worked out from playing as it stands before the correction, so it is the
    // minute the clock showed when the report was written.
    auto report = [&playing](const char *id, const char *message, const Timestamp &at) {
        GameLog log;
        log.id = QString::fromLatin1(id);
        log.gameId = "G";
        log.eventType = "unit_log";
        log.message = QString::fromUtf8(message);
        log.createdAt = at;
        log.occurredAt = at;
        log.gameTimeSeconds = GameTimeCalculator::calculate(playing, at);
        return log;
    };
    const std::vector<GameLog> played{
        marker("D", "gameday_started", "Game day started", now.addSeconds(-1610), std::nullopt),
        marker("K", "kickoff_first_half", "Kickoff 1st half", *playing.kickoffAt, 0),
        report("E1", "Pyro Block C", now.addSeconds(-1200)),
        marker("H", "halftime", "Halftime whistle", *playing.firstHalfEndAt, 2700),
        marker("S", "kickoff_second_half", "Kickoff 2nd half", *playing.secondHalfStartAt, 2700),
        report("E2", "Gate 4 closed", now.addSeconds(-100)),
    };
    runTask(service->logs().replaceGameLogs("G", played));
    // What a reader sees for each entry before the correction, kept by id for the comparison
    // afterwards.
    std::map<QString, std::optional<qint64>> minutesBefore;
    for (const GameLog &log : played) {
        minutesBefore[log.id] = GameTimeCalculator::resolveForDisplay(playing, log);
    }
    // E1 lies 1575 - 1200 = 375 s after the kick-off. E2 lies 213 - 100 = 113 s after the second
    // half's start, so 2700 + 113 = 2813.
    ASSERT_EQ(minutesBefore["E1"], 375);
    ASSERT_EQ(minutesBefore["E2"], 2813);

    // True selects the second half, and 67:30 is 4050 s.
    const Game corrected = runTask(repository.setCustomGameTime(playing, true, 67, 30));
    EXPECT_EQ(corrected.status, "second_half");
    EXPECT_EQ(corrected.kickoffAt, playing.kickoffAt);
    EXPECT_EQ(corrected.firstHalfEndAt, playing.firstHalfEndAt);
    // The second half has run 4050 - 2700 = 1350 s on the new clock, so its start moves back from
    // 213 to 1350 s before now. It now precedes the first half's end at 567 s, and neither that
    // end nor the kick-off is moved to make room.
    EXPECT_EQ(corrected.secondHalfStartAt, now.addSeconds(-(4050 - 2700)));
    EXPECT_EQ(GameTimeCalculator::calculate(corrected, now), 4050);
    // The clock has to go on running from the corrected value: a minute later it shows 4050 + 60.
    EXPECT_EQ(GameTimeCalculator::calculate(corrected, now.addSeconds(60)), 4110);

    // Every entry keeps when it happened and the minute it had; the markers included.
    const std::vector<GameLog> after = runTask(service->logs().getGameLogs("G"));
    ASSERT_EQ(after.size(), played.size());
    for (const GameLog &was : played) {
        SCOPED_TRACE(was.id.toStdString());
        // Matched by id, since the order in which the store returns the entries is not part of
        // this check.
        const auto it = std::find_if(after.begin(), after.end(), [&was](const GameLog &l) { return l.id == was.id; });
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->message, was.message);
        EXPECT_TRUE(it->occurredAt.isAtSameMomentAs(was.occurredAt));
        // Resolved against the corrected game, the stored minute must win. Worked out from the new
        // start, E2 would jump from 2813 to 2700 + 1350 - 100 = 3950.
        EXPECT_EQ(GameTimeCalculator::resolveForDisplay(corrected, *it), minutesBefore[was.id]);
    }
    const Json payload = lastPayload();
    EXPECT_EQ(payload["kickoffAt"], Json(playing.kickoffAt->toIso8601()));
    EXPECT_EQ(payload["firstHalfEndAt"], Json(playing.firstHalfEndAt->toIso8601()));
    // The kick-off, half-time and second-half markers are sent; the game-day start D is not a
    // phase of the clock and is not among them.
    ASSERT_EQ(payload["markers"].size(), 3u);
    EXPECT_EQ(payload["markers"][2]["id"], "S");
    // The marker keeps the recorded moment even though the game's secondHalfStartAt has moved, so
    // the two differ after a correction.
    EXPECT_EQ(payload["markers"][2]["occurred_at"], Json(playing.secondHalfStartAt->toIso8601()));

    // The protocol document lists them in the order they happened, with their minutes.
    const LocalZone berlin("Europe/Berlin");
    ProtocolExportSettings settings = ProtocolExportSettings::resolve(Json::object());
    // Without the reporter and radio partner, a row is just the time, the minute and the message,
    // as the expected strings show.
    settings.showReporter = false;
    settings.showRadioPartner = false;
    const QList<QStringList> rows = ProtocolPdfService::_buildLogRows(
        corrected, QList<GameLog>(after.begin(), after.end()), {}, {}, {}, settings, {});
    std::vector<std::string> printed;
    // Row 0 is skipped, so the comparison starts with the first log entry. D has no minute and
    // prints a dash.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        printed.push_back(rows[i].join(QLatin1Char('|')).toStdString());
    }
    EXPECT_EQ(printed, (std::vector<std::string>{"15:43|-|Game day started", "15:43|00:00|Kickoff 1st half",
                                                 "15:50|06:15|Pyro Block C", "16:00|45:00|Halftime whistle",
                                                 "16:06|45:00|Kickoff 2nd half", "16:08|46:53|Gate 4 closed"}));

    // A first half that was never ended: its half-time is estimated, the kick-off stays.
    Game firstHalf = game();
    firstHalf.id = "G2";
    firstHalf.kickoffAt = now.addSeconds(-600);
    const Game late = runTask(repository.setCustomGameTime(firstHalf, true, 50, 0));
    // 50:00 is 3000 s, which puts the start 3000 - 2700 = 300 s before now.
    EXPECT_EQ(late.secondHalfStartAt, now.addSeconds(-300));
    // The recorded kick-off stays; the half-time that never whistled lies between it and now.
    EXPECT_EQ(late.kickoffAt, now.addSeconds(-600));
    // The usual 900 s break would put the half-time 300 + 900 = 1200 s before now, ahead of the
    // recorded kick-off at 600. It is held at the kick-off instead, so the phases stay in order.
    EXPECT_EQ(late.firstHalfEndAt, now.addSeconds(-600));
    EXPECT_EQ(GameTimeCalculator::calculate(late, now), 3000);
    std::vector<std::string> written;
    // Kept in a variable because, before C++23, a range-for over a member of the temporary payload
    // would walk an object already destroyed.
    const Json estimated = lastPayload();
    for (const Json &m : estimated["markers"]) {
        written.push_back(m["message"].get<std::string>());
    }
    // G2 had no recorded markers, so all three are written anew with the default messages, unlike
    // those of G, which kept their ids and texts.
    EXPECT_EQ(written, (std::vector<std::string>{"Anstoß", "Ende 1. Halbzeit", "Beginn 2. Halbzeit"}));
}

TEST_F(GameRepositoryTest, AnImpossibleTimeSetupIsRefusedBeforeAnythingIsWritten) {
    // The lower bounds are exact: 2699 s is one short of 45:00 and refused, while the placement
    // test accepts 2700 there and 0 for the first half. A missing time is refused like one out of
    // range.
    const struct {
        const char *status;
        std::optional<qint64> seconds;
        const char *message;
    } cases[] = {
        {"first_half", {}, "Current first-half time is required"},
        {"first_half", -1, "Current first-half time is required"},
        {"second_half", 2699, "Second-half time must be at least 45:00"},
        {"second_half", {}, "Second-half time must be at least 45:00"},
        {"penalty_shootout", {}, "Unsupported time setup"},
    };
    for (const auto &c : cases) {
        try {
            runTask(repository.setTimeSetup(game(), c.status, {.currentGameSeconds = c.seconds}));
            ADD_FAILURE() << c.status;
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // Checked once after all cases, so one refused setup that had queued something would show
    // here.
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(wake.count, 0);
}

TEST_F(GameRepositoryTest, TheCommentIsTrimmedAndBlanksClearIt) {
    // No row was cached before, so this write creates one, starting from base revision 0; the next
    // comment then builds on 1.
    runTask(repository.updateGamedayComment(game(), "   "));
    EXPECT_TRUE(cached("games")[0]["gameday_comment"].is_null());
    EXPECT_TRUE(lastPayload()["gamedayComment"].is_null());
    EXPECT_EQ(lastPayload()["baseRevision"], 0);
    EXPECT_EQ(runTask(repository.readGamedayComment(game())), std::nullopt);

    runTask(repository.updateGamedayComment(game(), "  Alles ruhig "));
    EXPECT_EQ(runTask(repository.readGamedayComment(game())), "Alles ruhig");
    EXPECT_EQ(lastPayload()["baseRevision"], 1);
    EXPECT_EQ(lastPayload()["updateGamedayComment"], true);
    EXPECT_EQ(outbox().back()["operation_type"], "updateGame");
    EXPECT_EQ(runTask(service->games().getGameById("G")), std::nullopt); // only the cached row changes
    EXPECT_EQ(wake.count, 2);
}

TEST_F(GameRepositoryTest, AnExpiredLeaseRefusesEveryOfflineWriteExceptUndoingADismissal) {
    expireLease();
    OfflineCatalogRepository catalog(context);
    OfflineStadiumRepository stadium(context);
    OfflinePositionCheckinRepository checkins(context);
    StadiumLocation location;
    location.id = "P";
    location.organizationId = "o";
    // Each write sits in a lambda, so it starts inside the helper's try block and not while the
    // list is being built. The helper runs them one after another, and a write that goes through
    // is reported by its name.
    const NamedWrites writes{
        {"create", [&] { return ignoring(repository.create({.organizationId = "o"})); }},
        {"update", [&] { return ignoring(repository.update(game(), {})); }},
        {"time", [&] { return ignoring(repository.setTimeSetup(game(), "preparation")); }},
        {"reset", [&] { return ignoring(repository.fullReset(game())); }},
        {"comment", [&] { return repository.updateGamedayComment(game(), "x"); }},
        {"competition", [&] { return ignoring(catalog.createCompetition(false, "league", "L", "o", {})); }},
        {"season", [&] { return catalog.setCurrentSeason("o", {}, GameSeason{}); }},
        {"location", [&] { return ignoring(stadium.create("#fff", {}, "A", "o", "both", {})); }},
        {"toggle", [&] { return ignoring(checkins.toggle("M", game(), location)); }},
        {"clear", [&] { return checkins.clearLogs(game()); }},
    };
    expectEachRefusedByTheLease(writes);
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(wake.count, 0);

    // The lease is still expired here. Without a further argument setDismissed lifts the
    // dismissal, and that goes to the outbox and wakes the sender.
    runTask(OfflineDismissedGameRepository(context).setDismissed("G", "o", "user@club"));
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0]["operation_type"], "undismissGame");
    EXPECT_EQ(wake.count, 1);
}

TEST_F(GameRepositoryTest, AFullResetReturnsTheScheduledGameAndQueuesIt) {
    Game running = game();
    running.kickoffAt = kRepositoryNow.addSeconds(-600);
    // The running game is stored first, so the reset works on a game that the local database
    // already knows with its kick-off and score.
    runTask(service->games().upsertGames({running}));
    const Game reset = runTask(repository.fullReset(running));
    EXPECT_EQ(reset.status, "scheduled");
    EXPECT_EQ(reset.kickoffAt, std::nullopt);
    EXPECT_EQ(reset.homeScore, 0);
    EXPECT_EQ(outbox().back()["operation_type"], "fullGameReset");
    EXPECT_EQ(wake.count, 1);
}

} // namespace
} // namespace quorvel::test
