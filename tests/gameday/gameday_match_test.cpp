// The match controls of the game day: the display and event clocks, the primary phase action with
// its cup rules and guards, the shoot-out sheet, and the goal queue, each against fake local
// writes that record what would be stored and queued.

#include "models/game_time_calculator.h"
#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "services/gameday/match_clock.h"
#include "services/gameday/match_rules.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_gameday_environment.h"
#include "fake_match_environment.h"
#include "game_state_fixture.h"

#include "../support/coro_test.h"
#include "gameday_environment_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Takes a game through its phases on a clock the test moves by hand and compares the status,
// messages and recorded payloads with literal expectations. The plain tests call the clock and
// naming functions directly on a game stamped by hand; the others open a screen state, press its
// primary action or queue goals, and then read what the fake match environment noted. That
// environment, the scripted dialogs and the fake clock outlive each reopened state within a test,
// so write lists, attempt counts and scripted answers carry over until the test changes them.
// Rights, ties and failures must therefore be in place before the step that is to meet them.
const Timestamp kT0 = Timestamp::parse(u"2026-01-01T12:00:00Z");

// Turns a count of seconds into an instant relative to kT0. Negative values lie before it, which
// lets a test open a game already in play without moving the fake clock.
Timestamp at(qint64 seconds) {
    return kT0.addSeconds(seconds);
}

// Each game built here has the same id and the same two team names. A test that needs a second,
// distinct game has to overwrite the id, and the short names BWN and KIC in the goal messages come
// from these names.
Game matchGame(const QString &status) {
    return clubGame(kGame, kOrg, QStringLiteral("Blau Weiss Neustadt"), QStringLiteral("Kickers"), status);
}

// Answers the questions of the match controls as the test says, and notes what was asked.
class ScriptedDialogs final : public GameDayMatchDialogs {
public:
    // Notes the question before answering, so a cancelled question is counted as well. The answer
    // stays the same for every question until the test changes confirmAnswer.
    QCoro::Task<bool> confirm(Confirm question) override {
        confirmations << question.message;
        co_return confirmAnswer;
    }
    // Keeps just the title; the body text is dropped, so tests can tell which notice appeared but
    // not its wording.
    QCoro::Task<void> info(QString title, QString) override {
        infos << title;
        co_return;
    }
    // Offers the scripted entries in order to the caller's own check. Entries after the first
    // accepted one are not tried, and if none passes the result is empty, as when the user closes
    // the sheet without a result.
    QCoro::Task<std::optional<std::pair<qint64, qint64>>> penaltyScores(QString, QString, qint64, qint64,
                                                                        PenaltyCheck accept) override {
        // The sheet stays open for refused entries; the first accepted one closes it.
        for (const auto &entry : penaltyEntries) {
            // The check runs here for the count and once more below for the decision, so it must
            // give the same answer both times for refusedEntries to agree with the outcome.
            refusedEntries += accept(entry.first, entry.second) ? 0 : 1;
            if (accept(entry.first, entry.second)) {
                co_return entry;
            }
        }
        co_return std::nullopt;
    }
    // Counts the call and answers false, so a test can see that the finish page was asked for
    // without anything following from a finished game.
    QCoro::Task<bool> finishGameday(Game, QString) override {
        ++finishes;
        co_return false;
    }

    // Yes by default, so a test that presses through several phases needs no setup for the
    // questions.
    bool confirmAnswer = true;
    QStringList confirmations, infos;
    // Pairs of home and guest penalty scores, tried from front to back.
    std::vector<std::pair<qint64, qint64>> penaltyEntries;
    int refusedEntries = 0, finishes = 0;
};

// ---- clocks ----

TEST(MatchClock, DisplayClockTable) {
    // One row per clock situation. The optional numbers are seconds after kT0 and become the
    // game's stamps; now is the moment the clock is read. The rows fill the members by position,
    // so a member added or moved here shifts the values of all rows.
    struct Case {
        const char *name;
        const char *status;
        std::optional<qint64> kickoff, firstHalfEnd, secondHalfStart, fullTime, extraStart, extraSecondStart, extraEnd;
        qint64 now;
        const char *shown;
    };
    // Marks a stamp as absent. It differs from 0, which is a real stamp at kT0.
    const std::optional<qint64> none;
    // The running phases add the time since their own start to a fixed base: 3785 - 3600 = 185
    // seconds after 45:00 gives 48:05, and 8007 - 8000 = 7 seconds after 105:00 gives 105:07.
    // Half-time and full time keep the added time, as 2832 seconds is 47:12 and 45:00 plus 6450 -
    // 3600 = 2850 seconds is 92:30. Where a needed stamp is missing, the clock falls back to the
    // base of the phase.
    const std::vector<Case> cases{
        {"half-time after 47:12", "halftime", 0, 2832, none, none, none, none, none, 4000, "47:12"},
        {"half-time without stamps", "halftime", none, none, none, none, none, none, none, 4000, "45:00"},
        {"second half after 3:05", "second_half", 0, 2700, 3600, none, none, none, none, 3785, "48:05"},
        {"second half without its start", "second_half", 0, 2700, none, none, none, none, none, 3785, "45:00"},
        {"kick-off in the future", "first_half", 60, none, none, none, none, none, none, 0, "00:00"},
        {"scheduled without stamps", "scheduled", none, none, none, none, none, none, none, 100, "00:00"},
        {"full time 47:30 after the restart", "fulltime", 0, 2700, 3600, 6450, none, none, none, 9000, "92:30"},
        {"full time after extra time", "fulltime", 0, 2700, 3600, 9000, 7000, 8000, 8900, 9500, "120:00"},
        {"full time without stamps", "fulltime", none, none, none, none, none, none, none, 9000, "90:00"},
        {"regular time ended", "regular_time_ended", 0, 2700, 3600, none, none, none, none, 9000, "90:00"},
        {"extra-time break", "extra_time_halftime", 0, 2700, 3600, none, 7000, none, none, 9000, "105:00"},
        {"second extra half 0:07 in", "extra_time_second_half", 0, 2700, 3600, none, 7000, 8000, none, 8007, "105:07"},
        {"extra time ended", "extra_time_ended", 0, 2700, 3600, none, 7000, 8000, 8900, 9500, "120:00"},
        {"penalty shoot-out", "penalty_shootout", 0, 2700, 3600, none, none, none, none, 9500, "120:00"},
    };
    for (const Case &c : cases) {
        Game game = matchGame(QString::fromLatin1(c.status));
        // Tests whether a value is present, not whether it is nonzero, so a kick-off at 0 still
        // yields a stamp.
        const auto stamp = [](std::optional<qint64> s) { return s ? std::optional<Timestamp>(at(*s)) : std::nullopt; };
        game.kickoffAt = stamp(c.kickoff);
        game.firstHalfEndAt = stamp(c.firstHalfEnd);
        game.secondHalfStartAt = stamp(c.secondHalfStart);
        game.fullTimeAt = stamp(c.fullTime);
        game.extraTimeFirstHalfStartAt = stamp(c.extraStart);
        game.extraTimeSecondHalfStartAt = stamp(c.extraSecondStart);
        game.extraTimeEndAt = stamp(c.extraEnd);
        // The row's name is printed on failure, since all rows share this one line.
        EXPECT_EQ(match::elapsedTextAt(game, at(c.now)), QString::fromLatin1(c.shown)) << c.name;
    }
}

// Separates the two clocks: the display clock has a text in every break, while the clock for event
// records has a value only while play runs.
TEST(MatchClock, EventClockOnlyDuringPlay) {
    Game game = matchGame(QStringLiteral("first_half"));
    game.kickoffAt = at(0);
    EXPECT_EQ(match::gameTimeSecondsAt(game, at(125)), 125);
    // Gives the break statuses a real first-half end. Without a value for the event clock there,
    // an event logged in a break would carry a minute that was not played.
    game.firstHalfEndAt = at(2800);
    for (const char *status : {"halftime", "regular_time_ended", "extra_time_halftime", "fulltime"}) {
        game.status = QString::fromLatin1(status);
        EXPECT_EQ(match::gameTimeSecondsAt(game, at(2900)), std::nullopt) << status;
        EXPECT_FALSE(match::elapsedTextAt(game, at(2900)).isEmpty()) << status;
    }
    // The shoot-out runs (goals count) but its records carry no match time.
    game.status = QStringLiteral("penalty_shootout");
    // Fills in the stamps up to the start of the shoot-out, so the missing match time below comes
    // from the status and not from missing stamps.
    game.secondHalfStartAt = at(3600);
    game.regularTimeEndAt = at(6300);
    game.penaltyShootoutStartAt = at(6400);
    EXPECT_TRUE(match::isRunningStatus(game.status));
    EXPECT_EQ(match::gameTimeSecondsAt(game, at(6500)), std::nullopt);
}

// A name of several words gives its initials and a single word its first three letters, in
// capitals; a shorter word is used whole. A stored short name wins after trimming, but a blank one
// counts as none. The double space in "Rot  Weiss" adds no empty initial.
TEST(MatchRules, ShortNamesAndScores) {
    EXPECT_EQ(match::abbr(QStringLiteral("Blau Weiss Neustadt"), std::nullopt), QStringLiteral("BWN"));
    EXPECT_EQ(match::abbr(QStringLiteral("Kickers"), std::nullopt), QStringLiteral("KIC"));
    EXPECT_EQ(match::abbr(QStringLiteral("ab"), std::nullopt), QStringLiteral("AB"));
    EXPECT_EQ(match::abbr(QStringLiteral("Kickers"), QStringLiteral("  SVK ")), QStringLiteral("SVK"));
    EXPECT_EQ(match::abbr(QStringLiteral("Rot  Weiss"), QStringLiteral(" ")), QStringLiteral("RW"));
    EXPECT_EQ(match::scoreText(2, 1), QStringLiteral("2:1"));
}

// ---- the screen's match controls ----

class GameDayMatchTest : public GameStateFixture<GameDayEnvironmentTest, GameDayScreenState> {
protected:
    // The language, the rights and the time are set here, before any state is built, so that
    // open() starts from a known situation. Tests that need other rights replace them before they
    // call open().
    void SetUp() override {
        // The provider is set through a static call and so outlasts a single test. Setting it
        // again each time keeps the German expectations valid after GoalEdges, which ends in
        // English.
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        openGameDayEnvironment();
        // A game-day lead: the match clock and the events, goals among them.
        env->permissions = {QStringLiteral("gameday_settings"), QStringLiteral("gameday_protocol_edit")};
        // The clock stands at kT0 until a test advances it, so at(-300) is five minutes ago when a
        // game is opened.
        env->fakeClock.setNow(kT0);
        matchEnv = std::make_unique<FakeMatchEnvironment>(env->fakeClock);
        // The environment gets a plain pointer; matchEnv keeps the ownership, so it has to stay
        // alive while a state may still use it.
        env->matchEnv = matchEnv.get();
    }

    // Builds a new state for the game, with the dialogs attached before the start, and lets the
    // loading settle. The returned reference belongs to the current state and dangles after
    // state.reset() or another open().
    GameDayGameState &open(Game game) {
        buildState(std::move(game), 2, false).game().setDialogs(&dialogs);
        state->start();
        settle();
        return state->game();
    }
    // Runs the primary action to its end, including its questions, and then drains the event loop
    // briefly so that follow-up work such as messages has arrived before the test looks.
    void press() {
        runTask(state->game().onPrimaryAction());
        drainEvents(5ms);
    }
    // Reads the status the screen holds now, which after a rollback differs from the one the step
    // aimed at. A missing status becomes an empty text, so a comparison fails instead of crashing.
    QString status() const { return state->current().status.value_or(QString()); }
    // Lists the keys as the payload iterates over them. Comparing the result with a vector checks
    // the names, their number and their order at once.
    std::vector<std::string> keysOf(const Json &payload) const {
        std::vector<std::string> keys;
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            keys.push_back(it.key());
        }
        return keys;
    }

    std::unique_ptr<FakeMatchEnvironment> matchEnv;
    ScriptedDialogs dialogs;
};

// Walks one game from scheduled to full time with five presses and afterwards compares all
// recorded writes in one loop. The clock moves only between presses, so each stamp and each match
// time can be worked out from the advances.
TEST_F(GameDayMatchTest, RegularMatchDayStepsWriteTheirMarkersAndPayloads) {
    open(matchGame(QStringLiteral("scheduled")));
    ASSERT_TRUE(state->rights().canControlGame);
    EXPECT_EQ(state->game().primaryActionConfirmationLabel(), QStringLiteral("Spieltag"));

    press();
    // value(0) gives an empty text if no question was asked, so a missing question shows up as a
    // failed comparison and not as an invalid access.
    EXPECT_EQ(dialogs.confirmations.value(0),
              QStringLiteral("\"Spieltag\" jetzt ausführen?\n\nDie aktuelle Uhrzeit wird dafür protokolliert."));
    env->fakeClock.advance(600s);
    press(); // kick-off at 12:10
    env->fakeClock.advance(2832s);
    press(); // half-time after 47:12
    env->fakeClock.advance(900s);
    press(); // second half
    env->fakeClock.advance(2850s);
    press(); // full time after 47:30
    EXPECT_EQ(status(), QStringLiteral("fulltime"));
    // The first half's 47:12 does not carry over: the second half starts at 45:00, and 2850
    // seconds of play give 92:30.
    EXPECT_EQ(state->game().elapsedTextAt(env->fakeClock.now()), QStringLiteral("92:30"));

    // The expectation for one press: the status the write must find, the one it sets, and the
    // match time on the marker. No value for clock means the payload must hold null there.
    struct Expected {
        const char *code, *expected, *target, *message;
        std::optional<qint64> clock;
    };
    // The second kick-off carries 2700 although the first half lasted 2832 seconds, because each
    // half counts from its nominal start. Full time then gives 2700 + 2850 = 5550.
    const std::vector<Expected> steps{
        {"gameday_started", "scheduled", "preparation", "Spieltag gestartet", std::nullopt},
        {"kickoff_first_half", "preparation", "first_half", "Anstoß 1. Halbzeit", 0},
        {"halftime", "first_half", "halftime", "Halbzeitpfiff", 2832},
        {"kickoff_second_half", "halftime", "second_half", "Anstoß 2. Halbzeit", 2700},
        {"fulltime", "second_half", "fulltime", "Abpfiff", 2700 + 2850},
    };
    // An assertion that stops the test, since the loop below indexes the writes by step.
    ASSERT_EQ(matchEnv->writes.size(), steps.size());
    // The full key list in payload order; a key added, dropped or moved in the phase write fails
    // the comparison.
    const std::vector<std::string> order{"mutationId",   "gameId",     "organizationId",  "expectedStatus",
                                         "targetStatus", "occurredAt", "gameTimeSeconds", "memberId",
                                         "eventCode",    "message"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const RecordedWrite &w = matchEnv->writes[i];
        const Json &p = w.payload;
        EXPECT_EQ(w.type, QStringLiteral("applyPhaseMutation"));
        EXPECT_EQ(keysOf(p), order) << steps[i].code;
        EXPECT_EQ(p["mutationId"].get<std::string>(), w.mutationId.toStdString());
        EXPECT_EQ(p["eventCode"], steps[i].code);
        EXPECT_EQ(p["expectedStatus"], steps[i].expected);
        EXPECT_EQ(p["targetStatus"], steps[i].target);
        EXPECT_EQ(p["message"], steps[i].message);
        EXPECT_EQ(p["memberId"], kMember.toStdString());
        EXPECT_EQ(w.viewerId, QStringLiteral("user-1"));
        // The recorded game is the one after the step, so it already has the target status, while
        // the payload's expectedStatus names the one before.
        EXPECT_EQ(w.game.status, QString::fromLatin1(steps[i].target));
        ASSERT_TRUE(w.entry);
        // The log entry has an id of its own, while the payload repeats the id of the mutation.
        EXPECT_NE(w.entry->id, w.mutationId);
        EXPECT_TRUE(w.entry->isTimeMarker);
        EXPECT_EQ(w.entry->eventCode, QString::fromLatin1(steps[i].code));
        EXPECT_EQ(w.entry->gameTimeSeconds, steps[i].clock) << steps[i].code;
        // The key is there in either case, as the key order above shows; without a match time its
        // value is null.
        EXPECT_EQ(p["gameTimeSeconds"].is_null(), !steps[i].clock.has_value());
        EXPECT_EQ(w.entry->gameTimeSource, GameTimeSource::automatic);
        // Entry and payload must carry the same instant, so the time of the step is taken once and
        // used for both.
        EXPECT_EQ(QString::fromStdString(p["occurredAt"].get<std::string>()), w.entry->occurredAt.toIso8601());
    }
    // Kick-off empties the later stamps; the outbox is asked to run after each online step.
    EXPECT_EQ(matchEnv->writes[1].game.kickoffAt, at(600));
    EXPECT_FALSE(matchEnv->writes[1].game.firstHalfEndAt);
    // At least one run for each of the five steps; more are allowed, so the test does not depend
    // on other triggers.
    EXPECT_GE(env->outboxRuns, 5);
    EXPECT_TRUE(snackTexts().isEmpty());

    // At full time the finish page would write the games row, which game control alone may not:
    // it is not opened, and the screen says why.
    press();
    EXPECT_EQ(dialogs.finishes, 0);
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("Keine Berechtigung für Spieldaten")});
    // With the game-data right too, full time opens the finish page and writes nothing.
    env->permissions << QStringLiteral("game_manage_data");
    // The screen works with the rights it has loaded, so the added right takes effect only after
    // this check.
    runTask(state->checkPermissions());
    press();
    EXPECT_EQ(dialogs.finishes, 1);
    // Still the five writes from before, so neither the refused press nor the opened finish page
    // stored anything.
    EXPECT_EQ(matchEnv->writes.size(), steps.size());
}

// Four presses in one state: the first is stored offline, the other three must leave the game in
// the first half for three different reasons. The attempt counter tells a write that failed from a
// step that stopped before writing.
TEST_F(GameDayMatchTest, OfflineStepIsSavedAndAFailedStepRollsBack) {
    open(matchGame(QStringLiteral("preparation")));
    env->online = false;
    // Lets the screen notice the lost connection before the press; the fake flag alone is only
    // what the check reads.
    runTask(state->checkConnectivity());
    press();
    EXPECT_EQ(status(), QStringLiteral("first_half"));
    ASSERT_EQ(matchEnv->writes.size(), 1u);
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("Offline: lokal gespeichert.")});

    // A refused write puts the game back as it was before the step.
    matchEnv->failingAttempts = {2};
    // Moves the time on, so a half-time stamp left behind by the failed step would be a minute
    // after kick-off and clearly not part of the earlier state.
    env->fakeClock.advance(60s);
    press();
    EXPECT_EQ(status(), QStringLiteral("first_half"));
    // The rollback has to cover the stamps as well as the status; a leftover half-time stamp would
    // stop the clock of a running half.
    EXPECT_FALSE(state->current().firstHalfEndAt);
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Aktion fehlgeschlagen"));

    // So does an expired offline-write lease, before anything is written.
    matchEnv->leaseExpired = true;
    press();
    EXPECT_EQ(status(), QStringLiteral("first_half"));
    // Still two, the stored kick-off and the refused half-time, so the expired lease ended this
    // step before a write was tried.
    EXPECT_EQ(matchEnv->attempts, 2);

    // Cancelled, nothing happens.
    matchEnv->leaseExpired = false;
    dialogs.confirmAnswer = false;
    press();
    EXPECT_EQ(status(), QStringLiteral("first_half"));
    EXPECT_EQ(matchEnv->attempts, 2);
}

// Without the right in the loaded set, a press asks the match environment afresh. A no is reported
// before any question is shown; a yes lets the same press go on.
TEST_F(GameDayMatchTest, WithoutTimeControlTheFreshCheckDecides) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open(matchGame(QStringLiteral("scheduled")));
    ASSERT_FALSE(state->rights().canControlGame);

    press();
    ASSERT_EQ(unauthorized->size(), 1);
    EXPECT_EQ(unauthorized->at(0).at(0).toString(), QStringLiteral("Keine Berechtigung für Spielzeit-Steuerung."));
    // The right is checked ahead of the question, so nobody confirms a step that is then refused.
    EXPECT_TRUE(dialogs.confirmations.isEmpty());

    // A failed load keeps the flag as it was; a granted fresh check sets it for later actions.
    matchEnv->permissionError = std::make_exception_ptr(std::runtime_error("offline"));
    // The error is caught inside the check and counts as no for this call; it does not reach the
    // caller.
    EXPECT_FALSE(runTask(state->game().hasGametimeControlPermissionNow()));
    matchEnv->permissionError = nullptr;
    matchEnv->permissions = {QStringLiteral("can_configure_gametime")};
    press();
    EXPECT_TRUE(state->rights().canControlGame);
    // Exactly one question in the whole test so far, from the press that was granted.
    EXPECT_EQ(dialogs.confirmations.size(), 1);
    EXPECT_EQ(status(), QStringLiteral("preparation"));

    // Without any member id the check answers no.
    env->prefs.remove(QStringLiteral("member_id"));
    state.reset();
    // The fresh check's own list still grants the right here, so the no below comes from the
    // missing member id.
    env->permissions = {};
    open(matchGame(QStringLiteral("scheduled")));
    EXPECT_FALSE(runTask(state->game().hasGametimeControlPermissionNow()));
}

// Starting a game day is blocked while another game of the organisation is in preparation or in
// play. Regular time ended and full time do not block. The opened game is in the list too and must
// not block itself.
TEST_F(GameDayMatchTest, OneActiveGamedayPerOrganisation) {
    struct Case {
        const char *other;
        bool blocked;
    };
    for (const Case &c : {Case{"halftime", true}, Case{"preparation", true}, Case{"regular_time_ended", false},
                          Case{"fulltime", false}}) {
        Game other = matchGame(QString::fromLatin1(c.other));
        // Without another id this game would pass for the opened one, as matchGame gives both the
        // same.
        other.id = QStringLiteral("other-game");
        matchEnv->organizationGames = {other, matchGame(QStringLiteral("scheduled"))};
        // The dialogs are shared by all rounds, so an earlier notice would otherwise be counted
        // again.
        dialogs.infos.clear();
        open(matchGame(QStringLiteral("scheduled")));
        press();
        EXPECT_EQ(dialogs.infos.size(), c.blocked ? 1 : 0) << c.other;
        if (c.blocked) {
            EXPECT_EQ(dialogs.infos.first(), QStringLiteral("Spieltag bereits aktiv"));
        }
        EXPECT_EQ(status(), c.blocked ? QStringLiteral("scheduled") : QStringLiteral("preparation")) << c.other;
        state.reset();
    }
    // A failed read lets the game day start.
    matchEnv->gamesError = std::make_exception_ptr(std::runtime_error("broken cache"));
    open(matchGame(QStringLiteral("scheduled")));
    press();
    EXPECT_EQ(status(), QStringLiteral("preparation"));
}

// Builds one leg of the same tie, with the score seen from that leg's own home side. As the teams
// swap sides, the home goals of one leg are added to the guest goals of the other.
Game leg(const QString &id, qint64 number, const QString &status, qint64 home, qint64 guest,
         const QString &mode = QStringLiteral("extra_time_then_penalties"), bool awayGoals = false) {
    Game game = matchGame(status);
    game.id = id;
    game.gameTieId = QStringLiteral("tie-1");
    game.legNumber = number;
    game.homeScore = home;
    game.guestScore = guest;
    game.tieBreakMode = mode;
    game.awayGoalsRule = awayGoals;
    return game;
}

// Puts both legs in as they are, without working out an aggregate, so the code under test has to
// add up the scores itself.
TwoLegGameTieResult tieOf(const Game &first, const Game &second) {
    TwoLegGameTieResult tie;
    tie.tie.id = QStringLiteral("tie-1");
    tie.firstLeg = first;
    tie.secondLeg = second;
    return tie;
}

// Decides at the end of a period whether the game is over or goes on. The table covers the end of
// regular time; the blocks after it follow a level tie into extra time, to the end of extra time
// and into direct penalties.
TEST_F(GameDayMatchTest, CupDecisionsAfterRegularAndExtraTime) {
    struct Case {
        const char *name;
        Game game;
        std::optional<Game> firstLeg;
        const char *target;
    };
    // A cup game without a second leg: it has a tie-break mode but no tie id or leg number, so its
    // own score decides.
    Game single = matchGame(QStringLiteral("second_half"));
    single.tieBreakMode = QStringLiteral("extra_time_then_penalties");
    single.homeScore = 1;
    single.guestScore = 1;
    Game singleDecided = single;
    singleDecided.homeScore = 2;
    // Finished legs come once as fulltime and once as gameday_finish; both count as over.
    const Game firstLegDone = leg(QStringLiteral("leg-1"), 1, QStringLiteral("fulltime"), 0, 1);
    const Game firstLegOneNil = leg(QStringLiteral("leg-1"), 1, QStringLiteral("gameday_finish"), 1, 0);
    // In the away-goal row the first leg ended 1:0 and the second stands at 2:1, so each side has
    // two goals. The side that won the first leg scored once away and the other not at all, which
    // settles the tie at full time. With 0:1 and 0:1 each side has one goal, scored away, and the
    // tie stays level.
    const std::vector<Case> cases{
        {"first leg at 0:0 ends at full time", leg(kGame, 1, QStringLiteral("second_half"), 0, 0), std::nullopt,
         "fulltime"},
        {"single cup game level", single, std::nullopt, "regular_time_ended"},
        {"single cup game decided", singleDecided, std::nullopt, "fulltime"},
        {"aggregate 1:1, one away goal each", leg(kGame, 2, QStringLiteral("second_half"), 0, 1), firstLegDone,
         "regular_time_ended"},
        {"aggregate 2:2, away goals decide",
         leg(kGame, 2, QStringLiteral("second_half"), 2, 1, QStringLiteral("extra_time_then_penalties"), true),
         firstLegOneNil, "fulltime"},
    };
    // The game opened, as the second leg after firstLeg if there is one, and its action pressed.
    const auto pressIn = [this](const Game &game, const std::optional<Game> &firstLeg) {
        // Cleared when there is no first leg, so the tie of an earlier case does not reach a
        // single game.
        matchEnv->tie = firstLeg ? std::optional(tieOf(*firstLeg, game)) : std::nullopt;
        open(game);
        press();
    };
    for (const Case &c : cases) {
        pressIn(c.game, c.firstLeg);
        EXPECT_EQ(status(), QString::fromLatin1(c.target)) << c.name;
        state.reset();
    }

    // The level second leg goes on into extra time, and the regular-time end carries 2700 + play.
    matchEnv->writes.clear();
    Game second = leg(kGame, 2, QStringLiteral("second_half"), 0, 1);
    // First half from -6000 to -3300, second from -2700 to now at 0: 2700 seconds are played since
    // the restart, and 2700 + 2700 gives the expected 5400.
    second.kickoffAt = at(-6000);
    second.firstHalfEndAt = at(-3300);
    second.secondHalfStartAt = at(-2700);
    pressIn(second, firstLegDone);
    ASSERT_EQ(status(), QStringLiteral("regular_time_ended"));
    EXPECT_EQ(matchEnv->writes.back().payload["eventCode"], "regular_time_end");
    EXPECT_EQ(matchEnv->writes.back().payload["message"], "Ende der regulären Spielzeit");
    EXPECT_EQ(matchEnv->writes.back().payload["gameTimeSeconds"], 5400);
    EXPECT_EQ(state->game().primaryActionConfirmationLabel(), QStringLiteral("Anpfiff 1. HZ (V)"));
    press();
    EXPECT_EQ(status(), QStringLiteral("extra_time_first_half"));
    // Extra time starts at the nominal 90:00, so its kick-off carries 5400 however long the second
    // half took.
    EXPECT_EQ(matchEnv->writes.back().payload["gameTimeSeconds"], 5400);
    state.reset();

    // At the end of extra time the away goals count no more: 2:1 after a 1:0 first leg is level.
    Game extra = leg(kGame, 2, QStringLiteral("extra_time_second_half"), 2, 1,
                     QStringLiteral("extra_time_then_penalties"), true);
    // The second half of extra time has run for 600 seconds, and counted from 105:00 that is 6300
    // + 600 = 6900.
    extra.kickoffAt = at(-9000);
    extra.firstHalfEndAt = at(-6300);
    extra.secondHalfStartAt = at(-5700);
    extra.regularTimeEndAt = at(-3000);
    extra.extraTimeFirstHalfStartAt = at(-2400);
    extra.extraTimeFirstHalfEndAt = at(-1500);
    extra.extraTimeSecondHalfStartAt = at(-600);
    pressIn(extra, firstLegOneNil);
    EXPECT_EQ(status(), QStringLiteral("extra_time_ended"));
    EXPECT_EQ(matchEnv->writes.back().payload["gameTimeSeconds"], 6900);
    state.reset();

    // Direct penalties go from the end of regular time straight to the shoot-out.
    Game direct = single;
    // Starts at the end of regular time with the score at 1:1, so the next step depends on the
    // tie-break mode alone.
    direct.status = QStringLiteral("regular_time_ended");
    direct.tieBreakMode = QStringLiteral("direct_penalties");
    open(direct);
    EXPECT_EQ(state->game().primaryActionConfirmationLabel(), QStringLiteral("Elfmeterschießen starten"));
    press();
    EXPECT_EQ(status(), QStringLiteral("penalty_shootout"));
    // The shoot-out has no match clock, so even the marker of its start carries null.
    EXPECT_TRUE(matchEnv->writes.back().payload["gameTimeSeconds"].is_null());
}

// A second leg depends on the state of the first, both at kick-off and at full time. Unlike the
// check for another active game day, which lets the step through when its read fails, an
// unreadable tie blocks the kick-off here.
TEST_F(GameDayMatchTest, TwoLegGuards) {
    // Kick-off of a second leg waits for a finished first leg.
    const Game second = leg(kGame, 2, QStringLiteral("preparation"), 0, 0);
    // The first leg is still in its second half, so the kick-off is refused.
    matchEnv->tie = tieOf(leg(QStringLiteral("leg-1"), 1, QStringLiteral("second_half"), 0, 0), second);
    open(second);
    press();
    EXPECT_EQ(status(), QStringLiteral("preparation"));
    EXPECT_EQ(snackTexts(),
              QStringList{QStringLiteral("Das Rückspiel kann erst nach dem beendeten Hinspiel angepfiffen werden.")});
    // The refusal comes before the write, so there is nothing to roll back.
    EXPECT_TRUE(matchEnv->writes.empty());
    state.reset();

    // A failed read gives a message of its own, so the user can tell an unknown state from an
    // unfinished first leg.
    matchEnv->tieError = std::make_exception_ptr(std::runtime_error("cache"));
    open(second);
    press();
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("Der Stand des Hinspiels konnte nicht sicher geprüft werden.")});
    state.reset();

    matchEnv->tieError = nullptr;
    // The same second leg, now after a finished first one: the kick-off goes through, which shows
    // that the two refusals came from the tie.
    matchEnv->tie = tieOf(leg(QStringLiteral("leg-1"), 1, QStringLiteral("gameday_finish"), 0, 0), second);
    open(second);
    press();
    EXPECT_EQ(status(), QStringLiteral("first_half"));
    state.reset();

    // Full time of a second leg whose first leg is not over fails the step with both messages.
    const Game running = leg(kGame, 2, QStringLiteral("second_half"), 1, 1);
    matchEnv->tie = tieOf(leg(QStringLiteral("leg-1"), 1, QStringLiteral("halftime"), 0, 0), running);
    open(running);
    press();
    EXPECT_EQ(status(), QStringLiteral("second_half"));
    // The reason comes first and the general failure after it; the order of the list is part of
    // the check.
    EXPECT_EQ(snackTexts(), (QStringList{QStringLiteral("Das Hinspiel muss zuerst beendet werden."),
                                         QStringLiteral("Aktion fehlgeschlagen")}));
    state.reset();

    // A tie that is not stored locally fails the step too.
    matchEnv->tie.reset();
    // Opened after the tie was removed: the aggregate cannot be worked out, so the game stays in
    // the second half with the general message only.
    open(running);
    press();
    EXPECT_EQ(status(), QStringLiteral("second_half"));
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("Aktion fehlgeschlagen")});
}

// The sheet takes a final score, but the goals are written one by one from the current score and
// the end of the shoot-out follows as a phase step. So 3:3 with 5:4 entered makes three penalty
// writes and one phase write.
TEST_F(GameDayMatchTest, ShootoutSheetRefusalsAndFinalScores) {
    Game shootout = matchGame(QStringLiteral("penalty_shootout"));
    shootout.tieBreakMode = QStringLiteral("direct_penalties");
    shootout.homePenaltyScore = 4;
    shootout.guestPenaltyScore = 4;
    // Level, below the current score, and beyond 99: the sheet keeps them and nothing is written.
    dialogs.penaltyEntries = {{4, 4}, {3, 5}, {120, 4}};
    open(shootout);
    press();
    // All three entries were refused, so the sheet returned nothing and the shoot-out goes on.
    EXPECT_EQ(dialogs.refusedEntries, 3);
    EXPECT_EQ(status(), QStringLiteral("penalty_shootout"));
    EXPECT_TRUE(matchEnv->writes.empty());
    state.reset();

    shootout.homePenaltyScore = 3;
    shootout.guestPenaltyScore = 3;
    // A valid final score: not level, and neither side is below its current three goals.
    dialogs.penaltyEntries = {{5, 4}};
    open(shootout);
    press();
    ASSERT_EQ(matchEnv->writes.size(), 4u);
    // The score each write expects to find. The home goals come first, 3:3 to 4:3 to 5:3, and the
    // guest goal then makes 5:4; each write builds on the one before it.
    const std::vector<std::pair<qint64, qint64>> expected{{3, 3}, {4, 3}, {5, 3}};
    EXPECT_EQ(matchEnv->penaltyExpectations, expected);
    for (int i = 0; i < 3; ++i) {
        const RecordedWrite &w = matchEnv->writes[i];
        EXPECT_EQ(w.type, QStringLiteral("updatePenaltyScore"));
        // Penalty goals leave no entry in the match log; only the end marker below does.
        EXPECT_FALSE(w.entry);
        EXPECT_EQ(keysOf(w.payload),
                  (std::vector<std::string>{"gameId", "expectedHomePenaltyScore", "expectedGuestPenaltyScore",
                                            "homePenaltyScore", "guestPenaltyScore", "teamSide", "occurredAt",
                                            "memberId", "mutationId", "organizationId"}));
        EXPECT_EQ(w.payload["mutationId"].get<std::string>(), w.mutationId.toStdString());
    }
    // The phase step comes last, when all goals are stored, so its message can name the final
    // score.
    const RecordedWrite &end = matchEnv->writes[3];
    EXPECT_EQ(end.payload["eventCode"], "penalty_shootout_end");
    EXPECT_EQ(end.payload["message"], "Elfmeterschießen beendet (5:4)");
    EXPECT_EQ(status(), QStringLiteral("fulltime"));
    EXPECT_TRUE(state->current().penaltyShootoutEndAt);
    EXPECT_EQ(state->current().homePenaltyScore, 5);
    state.reset();

    // A penalty goal failing midway: those before stay written, the screen goes back, the status stays.
    matchEnv->writes.clear();
    // The attempt count runs on across reopened games, so the failing one is given relative to it:
    // the first goal of this run is stored and the second fails.
    matchEnv->failingAttempts = {matchEnv->attempts + 2};
    open(shootout);
    press();
    EXPECT_EQ(matchEnv->writes.size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("penalty_shootout"));
    // Back to the score from before the sheet, although the goal to 4:3 was written.
    EXPECT_EQ(state->current().homePenaltyScore, 3);
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("Aktion fehlgeschlagen")});
}

// ---- goals ----

TEST_F(GameDayMatchTest, QuickGoalTapsRunInOrderAndAFailureDoesNotBlockTheNext) {
    Game game = matchGame(QStringLiteral("first_half"));
    game.kickoffAt = at(-300);
    open(game);
    // The delay holds the first write open on the fake clock, so the next two taps find it
    // unfinished and have to wait in the queue.
    matchEnv->writeDelay = 50ms;
    matchEnv->failingAttempts = {2};

    // Three taps before the first write ends.
    auto first = state->game().enqueueGoalMutation(1, true);
    // The same change again. It takes its starting score only when its turn comes, so a failure
    // before it does not leave it with a wrong expectation.
    auto second = state->game().enqueueGoalMutation(1, true);
    auto third = state->game().enqueueGoalMutation(1, true);
    EXPECT_EQ(state->current().homeScore, 1); // shown at once
    // Each round moves the clock by one write delay and lets the finished write hand over to the
    // next change. Three writes need at least three rounds; the others give the hand-overs room.
    for (int i = 0; i < 6; ++i) {
        env->fakeClock.advance(50ms);
        drainEvents(5ms);
    }
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));

    // Three attempts but two stored writes: the failed one is counted and the queue still went on
    // to the third.
    ASSERT_EQ(matchEnv->attempts, 3);
    ASSERT_EQ(matchEnv->writes.size(), 2u);
    // The failed second change was taken back; the third started from what was left (1:0).
    EXPECT_EQ(matchEnv->writes[0].payload["expectedHomeScore"], 0);
    EXPECT_EQ(matchEnv->writes[1].payload["expectedHomeScore"], 1);
    EXPECT_EQ(matchEnv->writes[1].payload["message"], "Tor Heim: BWN (Spielstand 2:0)");
    EXPECT_EQ(state->current().homeScore, 2);
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("Tor konnte nicht gespeichert werden.")});
}

// The taps are queued before any of the tasks is awaited. If all three read the score at the tap,
// each would expect 0; in the queue they expect 0, 1 and 2.
TEST_F(GameDayMatchTest, ThreeGoalsGiveRowsFromZeroOneAndTwo) {
    Game game = matchGame(QStringLiteral("second_half"));
    // The second half has run for 600 seconds, so each goal carries 2700 + 600 = 3300.
    game.kickoffAt = at(-4000);
    game.firstHalfEndAt = at(-1300);
    game.secondHalfStartAt = at(-600);
    open(game);
    auto a = state->game().enqueueGoalMutation(1, true);
    auto b = state->game().enqueueGoalMutation(1, true);
    auto c = state->game().enqueueGoalMutation(1, true);
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    ASSERT_EQ(matchEnv->writes.size(), 3u);
    const std::vector<std::string> order{"mutationId",         "gameId",   "organizationId", "expectedHomeScore",
                                         "expectedGuestScore", "teamSide", "delta",          "occurredAt",
                                         "gameTimeSeconds",    "memberId", "message"};
    for (int i = 0; i < 3; ++i) {
        const RecordedWrite &w = matchEnv->writes[i];
        EXPECT_EQ(keysOf(w.payload), order);
        // The expected score is the one before the goal, while entry, message and recorded game
        // show i + 1.
        EXPECT_EQ(w.payload["expectedHomeScore"], i);
        EXPECT_EQ(w.payload["expectedGuestScore"], 0);
        EXPECT_EQ(w.payload["gameTimeSeconds"], 3300);
        EXPECT_EQ(QString::fromStdString(w.payload["message"].get<std::string>()),
                  QStringLiteral("Tor Heim: BWN (Spielstand %1:0)").arg(i + 1));
        ASSERT_TRUE(w.entry);
        EXPECT_EQ(w.entry->eventCode, QStringLiteral("goal"));
        EXPECT_EQ(w.entry->teamSide, QStringLiteral("home"));
        EXPECT_FALSE(w.entry->isTimeMarker);
        EXPECT_EQ(w.entry->scoreHome, i + 1);
        EXPECT_EQ(w.game.homeScore, i + 1);
    }
}

// Goals and penalty goals change the score, which the backend takes only with the right to log
// events: game-time control alone is refused on the screen, with its message, and nothing is
// written or shown.
TEST_F(GameDayMatchTest, GameTimeControlAloneRecordsNoGoal) {
    // Leaves out gameday_protocol_edit, which SetUp grants, so game time may be controlled but no
    // events logged.
    env->permissions = {QStringLiteral("gameday_settings")};
    Game game = matchGame(QStringLiteral("first_half"));
    game.kickoffAt = at(-60);
    Game shootout = matchGame(QStringLiteral("penalty_shootout"));
    // Covers both kinds of goal, since the match score and the penalty score are written in
    // different ways but need the same right.
    for (const Game &g : {game, shootout}) {
        SCOPED_TRACE(g.status.value_or(QString()).toStdString());
        open(g);
        // Makes sure the game-time right is really held, so the refusal below comes from the
        // missing right to log goals.
        ASSERT_TRUE(state->rights().canControlGame);
        EXPECT_FALSE(state->rights().canLogGoals);
        runTask(state->game().enqueueGoalMutation(1, true));
        EXPECT_TRUE(matchEnv->writes.empty());
        EXPECT_EQ(state->current().homeScore, g.homeScore);
        EXPECT_EQ(state->current().homePenaltyScore, g.homePenaltyScore);
        ASSERT_EQ(unauthorized->size(), 1);
        EXPECT_EQ(unauthorized->at(0).at(0).toString(),
                  QStringLiteral("Keine Berechtigung, Ereignisse zu protokollieren."));
        state.reset();
    }
}

// Follows the goal changes at the limits of the score and outside normal play. The write count
// runs on through the reopened games, so each later check also shows which of the calls stored
// something.
TEST_F(GameDayMatchTest, GoalEdges) {
    Game game = matchGame(QStringLiteral("first_half"));
    game.kickoffAt = at(-60);
    // The top of the accepted range: one more goal would pass 99 and is dropped, while taking one
    // back to 98 is written.
    game.homeScore = 99;
    open(game);
    // 99 + 1 and an undo at 0 change nothing; a guest goal turns an empty home score into 0.
    runTask(state->game().enqueueGoalMutation(1, true));
    runTask(state->game().enqueueGoalMutation(-1, false));
    EXPECT_TRUE(matchEnv->writes.empty());
    runTask(state->game().enqueueGoalMutation(-1, true));
    ASSERT_EQ(matchEnv->writes.size(), 1u);
    EXPECT_EQ(matchEnv->writes[0].payload["message"], "Tor Heim korrigiert: BWN (Spielstand 98:0)");
    // A correction is logged as an entry with its own event code; the entry of the earlier goal is
    // not what this write changes.
    EXPECT_EQ(matchEnv->writes[0].entry->eventCode, QStringLiteral("goal_removed"));
    state.reset();

    // No home score at all, as opposed to 0. The guest goal must write 0:1, because the message
    // and the expected score need a number for both sides.
    game.homeScore.reset();
    open(game);
    runTask(state->game().enqueueGoalMutation(1, false));
    EXPECT_EQ(matchEnv->writes.back().game.homeScore, 0);
    EXPECT_EQ(matchEnv->writes.back().game.guestScore, 1);
    EXPECT_EQ(matchEnv->writes.back().payload["message"], "Tor Gast: KIC (Spielstand 0:1)");
    state.reset();

    // Not in play: nothing, without a message.
    open(matchGame(QStringLiteral("halftime")));
    runTask(state->game().enqueueGoalMutation(1, true));
    // The two writes so far are the correction and the guest goal; the tap at half-time added
    // none.
    EXPECT_EQ(matchEnv->writes.size(), 2u);
    EXPECT_TRUE(snackTexts().isEmpty());
    state.reset();

    // In the shoot-out a goal counts a penalty goal, without an entry and without the match score.
    Game shootout = matchGame(QStringLiteral("penalty_shootout"));
    // A nonzero match score, so a penalty goal counted there by mistake would turn 1:1 into 2:1
    // and be seen.
    shootout.homeScore = 1;
    shootout.guestScore = 1;
    open(shootout);
    runTask(state->game().enqueueGoalMutation(1, true));
    EXPECT_EQ(matchEnv->writes.back().type, QStringLiteral("updatePenaltyScore"));
    EXPECT_EQ(state->current().homePenaltyScore, 1);
    EXPECT_EQ(state->current().homeScore, 1);
    // An undo without penalty goals of that side does nothing.
    runTask(state->game().enqueueGoalMutation(-1, false));
    EXPECT_EQ(matchEnv->writes.size(), 3u);

    // English texts on an English device.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    // The game is opened anew after the switch, so the new state works in English from its start.
    state.reset();
    open(game);
    runTask(state->game().enqueueGoalMutation(1, false));
    // The game still has no home score, so this is the same 0:1 as before with only the language
    // changed. The stored message follows the device language at the time of the goal.
    EXPECT_EQ(matchEnv->writes.back().payload["message"], "Goal Away: KIC (Score 0:1)");
}

} // namespace
} // namespace quorvel::test
