// The workspace's editing tabs without pixels: the game data form's rules and save, the units
// tab's picks against reloads and failed saves, and the settings tab's corrections and lines.

#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_settings_state.h"
#include "screens/game_unified/game_unified_units_state.h"
#include "services/game_unified/game_unified_editing_rules.h"
#include "services/supabase/game_operations.h"
#include "widgets/kit_environment.h"

#include "fake_game_unified_environment.h"
#include "gameday/club_game.h"
#include "gameday/game_state_fixture.h"

#include "../support/coro_test.h"
#include "support/fake_environment_test.h"
#include "support/sample_records.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using namespace workspace_edit;

// The literals passed in end in Z, the ISO mark for UTC, so the moments don't depend on the time
// zone of the machine that runs the tests.
Timestamp isoMoment(const char *iso) {
    return Timestamp::parse(QString::fromLatin1(iso));
}

// Showing and saving follow different rules: showing is lenient and passes on text it can't read,
// while saving accepts a strict hours-and-minutes shape and pads the hour.
TEST(GameUnifiedEditingRules, KickoffTimesAreShownAndSavedAsHoursAndMinutes) {
    struct Shown {
        const char *stored;
        const char *field;
    };
    // Seconds are cut off, so 18:30:00 shows as 18:30, but a short hour is not padded here: 9:05
    // stays 9:05. Unreadable text such as abc reaches the field unchanged, so the member sees what
    // is stored.
    for (const Shown &c : {Shown{"18:30:00", "18:30"}, Shown{"9:05", "9:05"}, Shown{"", ""}, Shown{"abc", "abc"}}) {
        EXPECT_EQ(kickoffForField(QString::fromLatin1(c.stored)), QString::fromLatin1(c.field)) << c.stored;
    }
    // At most one of the two optionals is set in a case. Both empty, as for the empty input, means
    // the field is valid and there is no time to write.
    struct Saved {
        const char *typed;
        std::optional<QString> written;
        std::optional<KickoffProblem> problem;
    };
    // A time with the right shape but an impossible value is a range problem: 24:00 is past 23 and
    // 12:60 is past 59. A wrong shape is a format problem, and that includes the stored form
    // 18:30:00, so a stored time must go through kickoffForField before it can be saved again.
    const Saved cases[] = {
        {"7:30", QStringLiteral("07:30"), std::nullopt},
        {" 18:30 ", QStringLiteral("18:30"), std::nullopt},
        {"00:00", QStringLiteral("00:00"), std::nullopt},
        {"23:59", QStringLiteral("23:59"), std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"24:00", std::nullopt, KickoffProblem::range},
        {"12:60", std::nullopt, KickoffProblem::range},
        {"1230", std::nullopt, KickoffProblem::format},
        {"18:30:00", std::nullopt, KickoffProblem::format},
        {"7:5", std::nullopt, KickoffProblem::format},
    };
    for (const Saved &c : cases) {
        const auto result = kickoffForSave(QString::fromLatin1(c.typed));
        // The alternative is checked with ASSERT before std::get, because std::get throws on the
        // wrong alternative and would hide which typed text failed.
        if (c.problem) {
            ASSERT_TRUE(std::holds_alternative<KickoffProblem>(result)) << c.typed;
            EXPECT_EQ(std::get<KickoffProblem>(result), *c.problem) << c.typed;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::optional<QString>>(result)) << c.typed;
            EXPECT_EQ(std::get<std::optional<QString>>(result), c.written) << c.typed;
        }
    }
    // The provider is set through a static call and so outlives this test. The empty provider set
    // at the end keeps English from leaking into tests that run later in the same process.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    EXPECT_EQ(widgets::kitText(kickoffProblemKey(KickoffProblem::format)),
              QStringLiteral("Please enter time in HH:MM format"));
    // The expected text holds an en dash, which takes several bytes in UTF-8, hence fromUtf8.
    EXPECT_EQ(widgets::kitText(kickoffProblemKey(KickoffProblem::range)),
              QString::fromUtf8("Please enter a valid time (00:00–23:59)"));
    widgets::KitEnvironment::setLanguageProvider({});
}

// The game here has no kick-off time, location or score, so whatever turns up in the arguments
// must come from the three edits made to the form.
TEST(GameUnifiedEditingRules, TheFormWritesWhatItShowsAndInventsNothing) {
    Game game;
    game.homeTeam = QStringLiteral("Rot Weiss");
    game.guestTeam = QStringLiteral("Eintracht");
    game.securityCategory = GameSecurityCategory::red;
    GameDataForm form = formFromGame(game, QString());
    // No kick-off time stays none: a save does not write one the member never gave.
    EXPECT_TRUE(form.gameTime.isEmpty());
    // The test sets no side on the game, and the form still shows home.
    EXPECT_EQ(form.ownTeamSide, QStringLiteral("home"));
    form.totalSpectators = QStringLiteral("viele");
    form.homeScore = QStringLiteral("3");
    form.securityCategory.reset();
    // The second form is the baseline: a fresh form of the same game. Fields equal to it are left
    // out of the arguments, which is why the location stays unset.
    const GameUpdateArgs args = updateArgsFromForm(form, formFromGame(game, QString()), std::nullopt);
    EXPECT_FALSE(args.gameTime);
    // The spectators text differs from the baseline, but "viele" is not a number, so no value is
    // made up for it.
    EXPECT_FALSE(args.totalSpectators);
    EXPECT_EQ(args.homeScore, 3);
    EXPECT_FALSE(args.location);
    // Clearing the category is written: the flag goes with an empty category.
    EXPECT_TRUE(args.updateSecurityCategory);
    // An empty category alone looks the same as an untouched one. The flag tells the two apart, so
    // both have to be read together.
    EXPECT_FALSE(args.securityCategory);

    // A choice changed and changed back leaves nothing unsaved.
    const GameDataForm saved = formFromGame(game, QString());
    // The comparison is between the values of two forms, not a record of edits, so going from home
    // to away and back counts as unchanged.
    GameDataForm edited = saved;
    edited.ownTeamSide = QStringLiteral("away");
    EXPECT_TRUE(formChanged(edited, saved));
    edited.ownTeamSide = QStringLiteral("home");
    EXPECT_FALSE(formChanged(edited, saved));
    edited.securityCategory = GameSecurityCategory::green;
    EXPECT_TRUE(formChanged(edited, saved));
}

// Each check returns the key of its message, or a null pointer when the field is fine.
// EXPECT_STREQ compares the characters of the keys, since equal literals need not share an
// address.
TEST(GameUnifiedEditingRules, FieldChecksRefuseWithTheirMessages) {
    // Blanks count as no name, so two spaces are refused just like empty text would be.
    EXPECT_STREQ(teamNameError(QStringLiteral("  ")), "wsEditNameRequired");
    EXPECT_EQ(teamNameError(QStringLiteral("Lok")), nullptr);
    EXPECT_STREQ(abbreviationError(QString()), "wsEditRequired");
    // The limit is four characters: SVTBX has five and is refused, SVTB has four and passes.
    EXPECT_STREQ(abbreviationError(QStringLiteral("SVTBX")), "wsEditAbbreviationTooLong");
    EXPECT_EQ(abbreviationError(QStringLiteral("SVTB")), nullptr);
    EXPECT_STREQ(competitionError(std::nullopt), "wsEditCompetitionRequired");
    // Unlike the name and the abbreviation, the kick-off time may be left empty.
    EXPECT_EQ(kickoffFieldError(QString()), nullptr);
    EXPECT_STREQ(kickoffFieldError(QStringLiteral("25:00")), "wsEditTimeRange");
}

TEST(GameUnifiedEditingRules, TeamCandidatesLeaveOutTheTypedNameAndAreCapped) {
    QStringList names;
    // The number is padded to two digits, giving Club 00 to Club 19. With the two names added
    // below, the list holds 22 entries, more than either cap.
    for (int i = 0; i < 20; ++i) {
        names << QStringLiteral("Club %1").arg(i, 2, 10, QLatin1Char('0'));
    }
    names << QStringLiteral("alpha") << QStringLiteral("Beta");
    // With nothing typed the list stops at 8 of the 22 names. The order ignores case: alpha comes
    // first although it was added after the clubs and a plain character comparison would put
    // capital letters before it.
    EXPECT_EQ(teamNameCandidates(names, QString()).size(), 8);
    EXPECT_EQ(teamNameCandidates(names, QString()).first(), QStringLiteral("alpha"));
    // Typed text raises the cap to 12. CL matches the 20 clubs regardless of case, and 12 of them
    // are returned.
    EXPECT_EQ(teamNameCandidates(names, QStringLiteral("CL")).size(), 12);
    // A name that is already typed in full is no suggestion, so Beta yields nothing, while the
    // partial bet still offers it.
    EXPECT_EQ(teamNameCandidates(names, QStringLiteral("Beta")), QStringList());
    EXPECT_EQ(teamNameCandidates(names, QStringLiteral("bet")), QStringList{QStringLiteral("Beta")});
}

// An empty argument leaves the contact as clubUnit made it instead of storing an empty string, so
// a unit without a contact can be told from one with a blank contact.
Unit orgUnit(const QString &id, const QString &responsible = {}, const QString &phone = {}) {
    Unit u = clubUnit(id, QStringLiteral("Unit ") + id);
    if (!responsible.isEmpty()) {
        u.defaultResponsible = responsible;
    }
    if (!phone.isEmpty()) {
        u.phoneNumber = phone;
    }
    return u;
}

// One selection is carried through the whole test, so each step depends on the picks and the saved
// baseline left by the steps before it.
TEST(GameUnifiedUnitsSelection, PicksCompareBySetAndContacts) {
    UnitsSelection selection;
    const Unit a = orgUnit(QStringLiteral("a"), QStringLiteral("Anna"), QStringLiteral("0151"));
    const Unit b = orgUnit(QStringLiteral("b"));
    // A pick copies the unit's default contacts into the selection, where they can then be edited
    // for this game without touching the unit.
    selection.toggle(a);
    EXPECT_TRUE(selection.changed());
    EXPECT_EQ(selection.responsibles.value(QStringLiteral("a")), QStringLiteral("Anna"));
    selection.toggle(a);
    EXPECT_FALSE(selection.changed()) << "pick then unpick leaves nothing unsaved";

    selection.toggle(a);
    selection.toggle(b);
    // The current picks, a then b, become the baseline that changed() compares against from here
    // on.
    selection.markSaved();
    // The same picks in another order are no change.
    selection.toggle(a);
    // The first toggle removes a and leaves b, the second appends a at the end, so the order turns
    // from a, b into b, a. The comparison with the baseline ignores that order.
    selection.toggle(a);
    EXPECT_EQ(selection.selected, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(selection.changed());
    // Edits are dropped by an unpick: picking again restores the unit's own contacts.
    selection.edit(QStringLiteral("a"), QStringLiteral("Bert"), QString());
    // The same two units are still picked, so it is the edited contact alone that counts as a
    // change.
    EXPECT_TRUE(selection.changed());
    selection.toggle(a);
    selection.toggle(a);
    // The edit had emptied the number. The unpick forgot that, and the new pick took 0151 from the
    // unit again.
    EXPECT_EQ(selection.phones.value(QStringLiteral("a")), QStringLiteral("0151"));

    // An emptied phone number stays empty in the assignment, not the unit's own number.
    selection.edit(QStringLiteral("a"), QStringLiteral("Anna"), QString());
    // The entries follow the order of the picks, b then a, and not the order of the units passed
    // in. That is why a is looked up at index 1 below.
    const std::vector<Json> entries = unitAssignment(selection, {a, b});
    // The size is asserted first because indexing a vector past its end is undefined behaviour.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["unitId"], "a");
    EXPECT_EQ(entries[1]["phoneNumber"], "");
    EXPECT_EQ(entries[1]["responsible"], "Anna");
    // A picked unit that is not among the loaded ones fails the whole assignment.
    EXPECT_THROW(unitAssignment(selection, {b}), ArgumentError);
}

TEST(GameUnifiedSettingsLines, StatusTextsAndClockSuffixes) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    struct Status {
        const char *status;
        const char *text;
    };
    // Two different statuses may share one text, as finished and fulltime do. An unknown status
    // gets the same text as a missing one, so the page has something to show for any of these.
    for (const Status &c : {Status{"finished", "Spiel beendet"}, Status{"fulltime", "Spiel beendet"},
                            Status{"gameday_finish", "Spieltag abgeschlossen"},
                            Status{"extra_time_halftime", "Halbzeit Verlängerung"}, Status{"bogus", "Unbekannt"}}) {
        EXPECT_EQ(widgets::kitText(statusTextKey(QString::fromLatin1(c.status))), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(widgets::kitText(statusTextKey(std::nullopt)), QStringLiteral("Unbekannt"));

    Game game;
    // This moment is ten minutes after the kick-off set below. It is reused on purpose while the
    // game gains more timestamps.
    const Timestamp now = isoMoment("2026-05-01T15:10:00Z");
    EXPECT_EQ(clockLine(game, now).time, QStringLiteral("0:00"));
    EXPECT_STREQ(clockLine(game, now).suffix, "wsClockNotStarted");
    game.kickoffAt = isoMoment("2026-05-01T15:00:00Z");
    EXPECT_EQ(clockLine(game, now).time, QStringLiteral("10:00"));
    EXPECT_STREQ(clockLine(game, now).suffix, "wsClockFirstHalf");
    game.firstHalfEndAt = isoMoment("2026-05-01T15:47:00Z");
    // The clock stands still at half-time: at 15:55 it shows the 47 minutes from 15:00 to 15:47,
    // not 55.
    EXPECT_EQ(clockLine(game, isoMoment("2026-05-01T15:55:00Z")).time, QStringLiteral("47:00"));
    // The moment passed here, 15:10, lies before the end of the first half, yet the suffix is
    // half-time. The suffix depends on which timestamps are set, not on comparing them with the
    // current moment.
    EXPECT_STREQ(clockLine(game, now).suffix, "wsClockHalftime");
    game.secondHalfStartAt = isoMoment("2026-05-01T16:02:00Z");
    game.regularTimeEndAt = isoMoment("2026-05-01T16:50:00Z");
    game.extraTimeFirstHalfStartAt = isoMoment("2026-05-01T16:55:00Z");
    // Extra time before full time keeps the second half's suffix.
    const ClockLine extra = clockLine(game, isoMoment("2026-05-01T17:00:00Z"));
    // Extra time counts on from 90 minutes: it began at 16:55, so 17:00 is 90 plus 5. The halves
    // really lasted 47 and 48 minutes, and adding those up would give 100 instead.
    EXPECT_EQ(extra.time, QStringLiteral("95:00"));
    EXPECT_STREQ(extra.suffix, "wsClockSecondHalf");
    // The text starts with a space, so it can be put straight after the time.
    EXPECT_EQ(widgets::kitText(extra.suffix), QStringLiteral(" (2. HZ)"));
    // Full time takes precedence over the extra-time start that is still set on the game.
    game.fullTimeAt = isoMoment("2026-05-01T17:30:00Z");
    EXPECT_STREQ(clockLine(game, isoMoment("2026-05-01T18:00:00Z")).suffix, "wsClockFinished");
    widgets::KitEnvironment::setLanguageProvider({});
}

// The time is stored with seconds, unlike what the form shows, so the tests can tell an untouched
// time from one that was written back in the form's shape.
Game editedGame() {
    Game game = clubGame(kWsGame, kWsOrg, QStringLiteral("Rot Weiss"), QStringLiteral("Eintracht"));
    game.homeAbbreviation = QStringLiteral("RW");
    game.guestAbbreviation = QStringLiteral("EIN");
    game.gameDate = isoMoment("2026-05-01T00:00:00Z");
    game.gameTime = QStringLiteral("18:30:00");
    game.competitionId = QStringLiteral("liga");
    game.ownTeamSide = QStringLiteral("home");
    game.status = QStringLiteral("scheduled");
    return game;
}

// The assignment gets an id of its own, different from the unit's id, so code that mixes up the
// two finds no match. The contacts are stored as given, even when empty, and may differ from the
// unit's defaults.
GameUnit assigned(const Unit &u, const QString &responsible, const QString &phone) {
    GameUnit g;
    g.id = QStringLiteral("gu-") + u.id;
    g.gameId = kWsGame;
    g.unitId = u.id;
    g.responsible = responsible;
    g.phoneNumber = phone;
    g.unit = u;
    return g;
}

class GameUnifiedEditingTest
    : public GameStateFixture<FakeEnvironmentTest<FakeGameUnifiedEnvironment>, GameUnifiedScreenState> {
protected:
    // openEnvironment comes before the lines that use env. Tests that need other permissions or
    // data replace these values before they call open(), so that the state starts with them.
    void SetUp() override {
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
        openEnvironment(kWsMember, kWsOrg);
        // As the server answers the older keys: with the newer one they translate into.
        env->permissions = {QStringLiteral("can_see_game_data"),    QStringLiteral("can_edit_game_data"),
                            QStringLiteral("game_manage_data"),     QStringLiteral("game_manage_radio"),
                            QStringLiteral("game_manage_settings"), QStringLiteral("gameday_settings")};
        env->game = editedGame();
    }
    // The state starts from a fresh editedGame(), not from env->game, so changing env->game alone
    // does not alter the game the state is started with.
    GameUnifiedScreenState &open(int tab = kTabGame) { return startState(editedGame(), std::nullopt, tab); }
};

TEST_F(GameUnifiedEditingTest, TheFormFillsFromTheGameAndSavesTheNormalisedTime) {
    // The comment is kept apart from the game and has to be in place before the state starts,
    // since loading fills the form with it.
    env->storedComment = QStringLiteral("Ruhig");
    GameUnifiedGameDataState &part = open().gameData();
    EXPECT_EQ(part.form().gameTime, QStringLiteral("18:30"));
    EXPECT_EQ(part.form().gameDate, QStringLiteral("01.05.2026"));
    EXPECT_EQ(part.form().comment, QStringLiteral("Ruhig"));
    EXPECT_FALSE(part.hasChanges());

    part.edit([](GameDataForm &f) { f.gameTime = QStringLiteral("7:30"); });
    EXPECT_TRUE(part.hasChanges());
    part.edit([](GameDataForm &f) { f.comment = QStringLiteral("Viel los"); });
    runTask(part.save());
    settle();
    ASSERT_EQ(env->savedArgs.size(), 1u);
    // The typed 7:30 gets its leading zero on the way out, as kickoffForSave does it.
    EXPECT_EQ(env->savedArgs[0].gameTime, QStringLiteral("07:30"));
    EXPECT_FALSE(env->savedArgs[0].homeAbbreviation); // untouched, so not written back
    // The comment is written by a call of its own and does not travel in the game's arguments, so
    // both writes are checked.
    EXPECT_EQ(env->savedComments, QStringList{QStringLiteral("Viel los")});
    EXPECT_FALSE(part.hasChanges());
    EXPECT_FALSE(state->isSaving());
    // The local game takes over the written value, and with it the form's baseline moves, which is
    // why no changes are left.
    EXPECT_EQ(state->current().gameTime, QStringLiteral("07:30"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Game data saved")));
}

// There are two ways to fail: a field refused before anything is sent, and a write that throws. In
// the second, the edits must survive so that the member can try again.
TEST_F(GameUnifiedEditingTest, ARefusedFieldOrAFailedWriteKeepsTheEdits) {
    GameUnifiedGameDataState &part = open().gameData();
    part.edit([](GameDataForm &f) {
        f.gameTime = QStringLiteral("1230");
        f.homeAbbreviation = QStringLiteral("ROTWE");
    });
    runTask(part.save());
    EXPECT_TRUE(env->savedArgs.empty());
    // Both bad fields are reported from one save. The checks don't stop at the first error.
    EXPECT_EQ(part.fieldErrors().value(GameUnifiedGameDataState::Field::gameTime),
              QStringLiteral("wsOverviewTimeFormat"));
    EXPECT_EQ(part.fieldErrors().value(GameUnifiedGameDataState::Field::homeAbbreviation),
              QStringLiteral("wsEditAbbreviationTooLong"));

    part.edit([](GameDataForm &f) {
        f.gameTime = QStringLiteral("19:00");
        f.homeAbbreviation = QStringLiteral("RWE");
    });
    // The fake environment raises this error on the write, after the corrected fields have passed
    // their checks.
    env->saveError = std::make_exception_ptr(StateError(QStringLiteral("offline writes are not allowed")));
    runTask(part.save());
    settle();
    EXPECT_TRUE(part.hasChanges());
    EXPECT_EQ(part.form().homeAbbreviation, QStringLiteral("RWE"));
    // The saving flag has to fall after a failure as well, not just after a success.
    EXPECT_FALSE(state->isSaving());
    ASSERT_FALSE(snackTexts().isEmpty());
    // Just the beginning is compared, because the details of the error follow the colon.
    EXPECT_TRUE(snackTexts().last().startsWith(QStringLiteral("Failed to save game data: ")));
}

TEST_F(GameUnifiedEditingTest, AnEditedFormFollowsTheOtherDevicesAndWritesOnlyItsEdits) {
    GameUnifiedGameDataState &part = open().gameData();
    Game newer = editedGame();
    newer.location = QStringLiteral("Waldstadion");
    // This callback hands the state a newer game, as a change from another device would. With no
    // edits pending the form simply follows it.
    env->onGame(newer);
    EXPECT_EQ(part.form().location, QStringLiteral("Waldstadion"));
    part.edit([](GameDataForm &f) { f.referee = QStringLiteral("Meier"); });
    // A goal and a new place from another device while the referee is unsaved.
    newer.location = QStringLiteral("Sportpark");
    newer.homeScore = 1;
    // The merge works field by field: the location and the score take the new values, while the
    // edited referee keeps the member's text.
    env->onGame(newer);
    EXPECT_EQ(part.form().location, QStringLiteral("Sportpark"));
    EXPECT_EQ(part.form().homeScore, QStringLiteral("1"));
    EXPECT_EQ(part.form().referee, QStringLiteral("Meier"));
    EXPECT_TRUE(part.hasChanges());

    runTask(part.save());
    settle();
    // The save compares the form with the latest game received, not with the one it was opened on.
    // The score of 1 therefore counts as untouched, and sending it could undo a goal counted
    // elsewhere in the meantime.
    ASSERT_EQ(env->savedArgs.size(), 1u);
    const GameUpdateArgs &args = env->savedArgs[0];
    EXPECT_EQ(args.referee, QStringLiteral("Meier"));
    EXPECT_FALSE(args.homeScore);
    EXPECT_FALSE(args.guestScore);
    EXPECT_FALSE(args.location);
    EXPECT_FALSE(args.gameDate);
    EXPECT_FALSE(args.updateSecurityCategory);
    // The comment was not touched either: nothing is written for it.
    EXPECT_TRUE(env->savedComments.isEmpty());
    EXPECT_FALSE(part.hasChanges());
}

TEST_F(GameUnifiedEditingTest, AnEmptiedFieldIsClearedAndAnEmptiedScoreIsNoGoals) {
    Game full = editedGame();
    full.location = QStringLiteral("Arena");
    full.totalSpectators = 5000;
    full.referee = QStringLiteral("Meier");
    full.homeScore = 2;
    env->game = full;
    // The state is built by hand because open() would start from a game without these values. The
    // spy is attached before start() so that no message is missed.
    state = std::make_unique<GameUnifiedScreenState>(*env, full, std::nullopt, kTabGame);
    snacks = std::make_unique<QSignalSpy>(state.get(), &GameUnifiedScreenState::snack);
    state->start();
    settle();
    GameUnifiedGameDataState &part = state->gameData();
    part.edit([](GameDataForm &f) {
        f.location.clear();
        f.totalSpectators.clear();
        f.homeScore.clear();
        f.referee = QStringLiteral("Schulz");
    });
    runTask(part.save());
    settle();
    ASSERT_EQ(env->savedArgs.size(), 1u);
    const GameUpdateArgs &args = env->savedArgs[0];
    // An emptied text or spectator count has no value to send, so the field's name goes into a
    // separate list. Leaving it out altogether would read as untouched.
    EXPECT_EQ(args.clearedFields, (QStringList{QStringLiteral("location"), QStringLiteral("totalSpectators")}));
    // An emptied score is sent as the value 0 and is missing from the cleared list above.
    EXPECT_EQ(args.homeScore, 0);
    EXPECT_EQ(args.referee, QStringLiteral("Schulz"));
    // The repository starts from a game without the cleared values, so the local copy loses them.
    const Game &base = env->savedGames.at(0);
    EXPECT_FALSE(base.location);
    EXPECT_FALSE(base.totalSpectators);
    EXPECT_EQ(base.gameTime, QStringLiteral("18:30:00"));
    EXPECT_EQ(base.referee, QStringLiteral("Meier"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Game data saved")));
    EXPECT_TRUE(part.form().location.isEmpty());
    EXPECT_TRUE(part.form().totalSpectators.isEmpty());

    // Only the columns that may be empty are cleared on the backend.
    UpdateGameArgs sent;
    // Two names are added by hand: gameTime may be null and maps to its column, while homeTeam is
    // dropped from the result because a game needs a home team.
    sent.clearedFields = args.clearedFields + QStringList{QStringLiteral("gameTime"), QStringLiteral("homeTeam")};
    EXPECT_EQ(GameOperations::gameChangeMap(sent),
              (Json{{"location", nullptr}, {"total_spectators", nullptr}, {"game_time", nullptr}}));
}

TEST_F(GameUnifiedEditingTest, AWriteOfThisGameThatTheBackendRefusedIsSaidHere) {
    open();
    // Messages from starting up are removed, so the checks below see just what the refusals cause.
    snacks->clear();
    ASSERT_TRUE(env->refuse);
    // A refusal that names another game is ignored here. The next one carries this game's id and
    // produces exactly one message.
    env->refuse(RefusedWrite{QStringLiteral("updateGame"), QStringLiteral("another-game"), true});
    EXPECT_TRUE(snackTexts().isEmpty());
    env->refuse(RefusedWrite{QStringLiteral("updateGame"), kWsGame, false});
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("The server rejected a change. It is kept under Offline "
                                                       "activity, where you can decide what to do.")});
}

TEST_F(GameUnifiedEditingTest, UnsavedPicksSurviveTheFiveSecondReload) {
    const Unit a = orgUnit(QStringLiteral("a"), QStringLiteral("Anna"));
    const Unit b = orgUnit(QStringLiteral("b"), QStringLiteral("Ben"));
    env->orgUnits = {a, b};
    env->units = {assigned(a, QStringLiteral("Anna"), QString())};
    GameUnifiedUnitsState &units = open(kTabRadioPartners).units();
    // With no edits yet, the picks are taken from the game's assignment, so unit a is already
    // picked and counts as saved.
    EXPECT_EQ(units.selection().selected, QStringList{QStringLiteral("a")});
    EXPECT_FALSE(units.hasUnsavedChanges());

    units.toggle(b);
    EXPECT_TRUE(units.hasUnsavedChanges());
    // Another device changed the assignment: the shown units follow, the picks stay.
    env->units = {assigned(a, QStringLiteral("Andrea"), QString())};
    // The count is taken before the clock moves. Without it, the picks would also seem to survive
    // if no reload had happened at all.
    const int reads = env->unitReads;
    // Moving the fake clock by one sync period triggers the reload without real waiting, and
    // settle() lets the pending work finish.
    env->fakeClock.advance(GameUnifiedScreenState::kPeriodicSyncPeriod);
    settle();
    EXPECT_GT(env->unitReads, reads);
    EXPECT_EQ(state->gameUnits().front().responsible, QStringLiteral("Andrea"));
    EXPECT_EQ(units.selection().selected, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(units.hasUnsavedChanges());

    // After the save the picks follow the assignment as read back.
    env->units = {assigned(a, QStringLiteral("Anna"), QString()), assigned(b, QStringLiteral("Ben"), QString())};
    // The fake's list already holds both units at this point, because the save is followed by a
    // read and the picks are then compared with what it returns.
    EXPECT_TRUE(runTask(units.save()));
    settle();
    ASSERT_EQ(env->assignments.size(), 1u);
    EXPECT_EQ(env->assignments[0].size(), 2u);
    EXPECT_FALSE(units.hasUnsavedChanges());
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Radio partners saved")));
}

TEST_F(GameUnifiedEditingTest, APickedUnitMissingFromTheLoadedOnesFailsTheSaveAndKeepsThePicks) {
    const Unit a = orgUnit(QStringLiteral("a"));
    const Unit gone = orgUnit(QStringLiteral("gone"));
    env->orgUnits = {a};
    GameUnifiedUnitsState &units = open(kTabRadioPartners).units();
    units.toggle(a);
    // The selection accepts a unit that is not among the loaded ones. The mismatch shows up when
    // the assignment is built for the save.
    units.toggle(gone);
    // The error thrown for the missing unit does not reach the caller: the save answers false and
    // reports through a message. Nothing was sent, not even the valid unit a.
    EXPECT_FALSE(runTask(units.save()));
    settle();
    EXPECT_TRUE(env->assignments.empty());
    EXPECT_EQ(units.selection().selected, (QStringList{QStringLiteral("a"), QStringLiteral("gone")}));
    EXPECT_TRUE(units.hasUnsavedChanges());
    EXPECT_FALSE(state->isSaving());
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Failed to save radio partners")));
}

TEST_F(GameUnifiedEditingTest, ViewersSeeTheGameUnitsButNeverReadTheOrganisationsUnits) {
    env->permissions = {QStringLiteral("can_see_game_data")};
    // This guest right lets the member see the radio partners but not manage them, which the two
    // assertions below confirm before the reads are counted.
    env->guest = GuestPermissions{{QStringLiteral("radio_view"), true}};
    env->units = {assigned(orgUnit(QStringLiteral("a")), QString(), QString())};
    open(kTabRadioPartners);
    ASSERT_TRUE(state->rights().canViewRadioPartners);
    ASSERT_FALSE(state->rights().canManageRadio);
    runTask(state->loadUnitsAndRefresh(true));
    EXPECT_GT(env->unitReads, 0);
    EXPECT_EQ(state->gameUnits().size(), 1);
    // The organisation's list is needed just for picking units, so without the right to manage it
    // is not requested at all.
    EXPECT_EQ(env->orgUnitReads, 0);
}

TEST_F(GameUnifiedEditingTest, TheUnitsTakeTheBackendsLateAnswerAndTheirListsGoWithTheRights) {
    const Unit a = orgUnit(QStringLiteral("a"), QStringLiteral("Anna"));
    env->orgUnits = {a};
    env->units = {assigned(a, QStringLiteral("Anna"), QString())};
    GameUnifiedUnitsState &units = open(kTabRadioPartners).units();
    // The load has registered a callback for an answer that comes later than its first result. The
    // test plays the backend by calling it.
    ASSERT_TRUE(env->onFreshUnits);
    // The backend's answer arrives after the read: the shown units and the picks follow it.
    env->onFreshUnits({assigned(a, QStringLiteral("Andrea"), QStringLiteral("0171"))});
    ASSERT_EQ(state->gameUnits().size(), 1);
    EXPECT_EQ(state->gameUnits().front().responsible, QStringLiteral("Andrea"));
    EXPECT_EQ(units.selection().phones.value(QStringLiteral("a")), QStringLiteral("0171"));
    // An answer of a load that a newer one overtook applies nothing.
    const auto overtaken = env->onFreshUnits;
    runTask(state->loadUnitsAndRefresh(false));
    overtaken({});
    EXPECT_EQ(state->gameUnits().size(), 1);

    // Management goes, the view stays (any guest right shows the radio partners): the game's units
    // stay, the organisation's units and the picks go.
    env->permissions = {QStringLiteral("can_see_game_data")};
    env->guest = GuestPermissions{{QStringLiteral("chat"), true}};
    runTask(state->checkPermissions());
    ASSERT_TRUE(state->rights().canViewRadioPartners);
    ASSERT_FALSE(state->rights().canManageRadio);
    EXPECT_EQ(state->gameUnits().size(), 1);
    EXPECT_TRUE(units.availableUnits().empty());
    EXPECT_TRUE(units.selection().selected.isEmpty());
    // The saved baseline has to go together with the picks. Empty picks against an old baseline
    // would count as an unsaved change.
    EXPECT_TRUE(units.selection().savedSelected.isEmpty());

    // Management comes back: the units and the organisation's list are read again.
    const int orgReads = env->orgUnitReads;
    env->permissions = {QStringLiteral("can_see_game_data"), QStringLiteral("game_manage_radio")};
    runTask(state->checkPermissions());
    settle();
    EXPECT_GT(env->orgUnitReads, orgReads);
    EXPECT_EQ(units.availableUnits().size(), 1u);

    // The view goes: the game's units go too.
    env->permissions = {QStringLiteral("can_see_game_data")};
    // Without guest rights, seeing the game data is not enough to view the radio partners.
    env->guest.reset();
    runTask(state->checkPermissions());
    ASSERT_FALSE(state->rights().canViewRadioPartners);
    EXPECT_TRUE(state->gameUnits().isEmpty());
    EXPECT_TRUE(units.availableUnits().empty());
}

// The corrections' questions answered by the test.
class AnsweringDialogs final : public GameManagementDialogs {
public:
    QCoro::Task<bool> confirm(Confirm question) override {
        asked << question.title;
        co_return answer;
    }
    QCoro::Task<void> managementSheet(GameDayManagementState &) override { co_return; }
    QCoro::Task<std::optional<CustomTime>> customGameTime(bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<Timestamp>> gameEndMoment(Timestamp) override { co_return std::nullopt; }
    void openWorkspace(const Game &, const std::optional<QString> &) override {}
    QStringList asked;
    bool answer = true;
};

TEST_F(GameUnifiedEditingTest, ConcludingStoresTheStatusAndEndsTheLiveLocationOnly) {
    AnsweringDialogs dialogs;
    GameUnifiedSettingsState &settings = open(kTabSettings).settings();
    // The state holds a pointer to a local object of this test, and the state belongs to the
    // fixture, which lives longer. The pointer is therefore taken back on the last line, before
    // the dialogs are destroyed.
    settings.setDialogs(&dialogs);
    runTask(settings.concludeGameday());
    settle();
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("Conclude game day?")});
    // An update step lists the status and then the check-in code, so the empty end means the code
    // was left alone. Comparing the whole list also proves that no other correction ran and that
    // the status is stored before the live location ends.
    EXPECT_EQ(env->correctionsStore.steps,
              (QStringList{QStringLiteral("update:gameday_finish:"), QStringLiteral("live")}));
    EXPECT_EQ(state->current().status, QStringLiteral("gameday_finish"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Game day concluded")));

    runTask(settings.setGameToPreparation());
    EXPECT_EQ(dialogs.asked.last(), QStringLiteral("Set to pre-kickoff?"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Game time set to 0:00")));
    settings.setDialogs(nullptr);
}

TEST_F(GameUnifiedEditingTest, WithoutGameControlTheCorrectionsAskNothingAndStoreNothing) {
    env->permissions = {QStringLiteral("can_see_game_data")};
    env->guest = GuestPermissions{{QStringLiteral("settings_manage"), true}};
    AnsweringDialogs dialogs;
    GameUnifiedSettingsState &settings = open(kTabSettings).settings();
    settings.setDialogs(&dialogs);
    ASSERT_FALSE(state->rights().canControlGame);
    // The right is checked before the question, so the member is not asked to confirm something
    // that would then be refused. The two calls give two notices.
    runTask(settings.fullGameReset());
    runTask(settings.setGameToHalftime());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_TRUE(env->correctionsStore.steps.isEmpty());
    EXPECT_EQ(unauthorized->size(), 2);
    EXPECT_EQ(unauthorized->first().at(0).toString(), QStringLiteral("No permission for game control."));

    // A failing check is its own message, not the no-permission notice.
    env->permissionError = std::make_exception_ptr(StateError(QStringLiteral("offline")));
    runTask(settings.setGameToHalftime());
    // The count stays at 2: when the check itself fails, it is not known whether the right is
    // missing, so the member gets a different message.
    EXPECT_EQ(unauthorized->size(), 2);
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Could not check the permission for game status and game time")));
    settings.setDialogs(nullptr);
}

// The settings page offers what the backend takes: managing the settings moves no clock, and
// concluding and the check-in code change the games row, which needs the game-data right. A
// refusal is said, nothing is stored and the typed code stays.
TEST_F(GameUnifiedEditingTest, ASettingsManagerMovesNoClockAndTheGamesRowNeedsItsRight) {
    env->permissions = {QStringLiteral("game_manage_settings")};
    AnsweringDialogs dialogs;
    GameUnifiedSettingsState &settings = open(kTabSettings).settings();
    settings.setDialogs(&dialogs);
    EXPECT_TRUE(state->rights().canManageSettings);
    ASSERT_FALSE(state->rights().canControlGame);
    runTask(settings.setGameToHalftime());
    EXPECT_TRUE(env->correctionsStore.steps.isEmpty());
    ASSERT_EQ(unauthorized->size(), 1);
    EXPECT_EQ(unauthorized->first().at(0).toString(), QStringLiteral("No permission for game control."));
    settings.setDialogs(nullptr);
    // The first state is destroyed before the permissions change, so the second open() starts a
    // new one that reads the new rights.
    state.reset();

    env->permissions = {QStringLiteral("game_manage_settings"), QStringLiteral("gameday_settings")};
    GameUnifiedSettingsState &timed = open(kTabSettings).settings();
    timed.setDialogs(&dialogs);
    ASSERT_TRUE(state->rights().canControlGame);
    ASSERT_FALSE(state->rights().canEditGameData);
    runTask(timed.concludeGameday());
    timed.setCheckinCodeText(QStringLiteral("042"));
    runTask(timed.saveCheckinCode());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_TRUE(env->correctionsStore.steps.isEmpty());
    // Concluding and saving the code each add one message, hence two.
    EXPECT_EQ(snackTexts().count(QStringLiteral("No permission for game data")), 2);
    EXPECT_EQ(timed.checkinCodeText(), QStringLiteral("042"));
    EXPECT_NE(state->current().status, QStringLiteral("gameday_finish"));
    timed.setDialogs(nullptr);
}

// The code is handled as text. As a number, 042 would lose its zero and no longer have three
// digits.
TEST_F(GameUnifiedEditingTest, TheCheckinCodeIsSavedOnlyWithThreeDigits) {
    GameUnifiedSettingsState &settings = open(kTabSettings).settings();
    settings.setCheckinCodeText(QStringLiteral("12"));
    runTask(settings.saveCheckinCode());
    EXPECT_TRUE(env->correctionsStore.steps.isEmpty());
    settings.generateRandomCode();
    EXPECT_EQ(settings.checkinCodeText().size(), 3);
    settings.setCheckinCodeText(QStringLiteral("042"));
    runTask(settings.saveCheckinCode());
    // The single step covers both attempts: the two-digit 12 left nothing behind, and 042 was
    // stored with its zero and with no status before it.
    EXPECT_EQ(env->correctionsStore.steps, QStringList{QStringLiteral("update::042")});
    EXPECT_EQ(state->current().checkinCode, QStringLiteral("042"));
}

} // namespace
} // namespace quorvel::test
