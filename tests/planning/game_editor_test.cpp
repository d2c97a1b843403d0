// The game editor and its creation entry as a member meets them: the validators, the single game
// with the away-stadium question and a layout that cannot be applied, the two legs of a cup tie
// with their proposed return date and maps, the ordering check, the queued tie, the suggestions
// and the quick-create prefills. With $QUORVEL_RENDER_DIR set, both screens are saved at
// 1280x720 and 1920x1080 in both languages.

#include "screens/planning/game_create_selection_screen.h"
#include "screens/planning/game_editor_screen.h"
#include "services/accounts/saved_account.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include "planning_screen_fixture.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "../support/window_click.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The name is built from the id, so the id league gives Wettbewerb league. The text stays the same
// in either app language, and the render test lists it as data for that reason.
Competition competition(const char *id, const char *type) {
    Competition c;
    c.id = QString::fromLatin1(id);
    c.name = QStringLiteral("Wettbewerb %1").arg(QString::fromLatin1(id));
    c.competitionType = QString::fromLatin1(type);
    return c;
}

// The type is what the editor goes by when it proposes a layout; the name, for example Layout
// away-1, only has to be recognisable in the picker.
RadioPartnerLayout layout(const char *id, std::optional<QString> type) {
    RadioPartnerLayout l;
    l.id = QString::fromLatin1(id);
    l.name = QStringLiteral("Layout %1").arg(QString::fromLatin1(id));
    l.layoutType = std::move(type);
    return l;
}

// Gives each test a club with one league, one cup and four layouts. The tests act through the
// object names of the widgets and read the outcome from env, which logs the writes, and from
// navigation, which logs the page changes. Changes to env have to be made before openEditor if the
// first load is to see them.
class GameEditorTest : public PlanningScreenTest {
protected:
    void SetUp() override {
        PlanningScreenTest::SetUp();
        env.competitionList = {competition("league", "league"), competition("cup", "cup")};
        // The order is part of the tests: two away layouts with another between them show that the
        // first away one is proposed, and home in last place shows that the type decides and not
        // the position.
        env.layoutList = {layout("away-1", QStringLiteral("away")), layout("default", QStringLiteral("default")),
                          layout("away-2", QStringLiteral("away")), layout("home", QStringLiteral("home"))};
        Organization org;
        org.id = QStringLiteral("org-1");
        org.name = QStringLiteral("FC Demo Quorvel");
        org.abbreviation = QStringLiteral("FCD");
        org.stadiumName = QStringLiteral("Demo-Arena");
        env.org = org;
    }
    // Organisation and season in the prefill are always overwritten, so a test sets only the other
    // fields. The clock is fixed at 3 August 2026, 09:41, which makes the proposed game date the
    // same on whatever day the test runs.
    GameEditorScreen *openEditor(GameEditorPrefill prefill = {}, QSize size = {1280, 720}) {
        prefill.organizationId = QStringLiteral("org-1");
        prefill.seasonId = QStringLiteral("season-1");
        return open<GameEditorScreen>(size, env, navigation, std::move(prefill),
                                      QDateTime(QDate(2026, 8, 3), QTime(9, 41)));
    }
    void fillTeams(GameEditorScreen *editor) {
        // The blanks around the name are intended. A single game must store them as typed, while
        // the legs of a tie must be sent without them, so both tests rely on this value.
        editor->field("home")->setText(QStringLiteral(" FC Demo "));
        editor->field("homeAbbr")->setText(QStringLiteral("FCD"));
        editor->field("guest")->setText(QStringLiteral("SV Gast"));
        editor->field("guestAbbr")->setText(QStringLiteral("SVG"));
    }
    QString snack() const { return shown(); }
    // Through the save button, as the member saves; the fake's writes answer at once.
    void save(GameEditorScreen *editor) { editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"))->click(); }
};

TEST_F(GameEditorTest, WithoutLayoutsTheEditorLeadsToTheLayoutsScreen) {
    env.layoutList.clear();
    GameEditorScreen *editor = openEditor();
    auto *goTo = editor->findChild<QPushButton *>(QStringLiteral("gameEditorGoToLayouts"));
    ASSERT_NE(goTo, nullptr);
    goTo->click();
    EXPECT_EQ(navigation.opened, QStringList{QStringLiteral("layouts:org-1")});
}

// The picker ends with "Manage layouts...": it opens the layouts, keeps the choice and shows a
// layout made there once that screen closes. Choosing a layout reads its units; a failed read says
// so and keeps the choice.
TEST_F(GameEditorTest, TheLayoutPickerManagesLayoutsAndReadsTheChosenOne) {
    // German comes last on purpose or not, but the rest of the test depends on it: the language
    // stays set after the loop, and the failed read below is checked against its German text.
    for (const char *language : {"en", "de"}) {
        setLanguage(QString::fromLatin1(language));
        GameEditorPrefill prefill;
        prefill.layoutId = QStringLiteral("home");
        GameEditorScreen *editor = openEditor(prefill);
        auto *picker = editor->findChild<QComboBox *>(QStringLiteral("gameEditorLayout"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->itemText(picker->count() - 1),
                  QString::fromUtf8(language == std::string("en") ? "Manage layouts..." : "Layouts verwalten..."));
        // One entry without a layout at the top, the layouts, then the manage entry: with the four
        // layouts of the fixture that makes six.
        EXPECT_EQ(picker->count(), 1 + int(env.layoutList.size()) + 1);
    }
    navigation.opened.clear();
    GameEditorPrefill prefill;
    prefill.layoutId = QStringLiteral("home");
    GameEditorScreen *editor = openEditor(prefill);
    // This id is a command and not a layout. It must open the other page and must not become the
    // chosen layout, or it would be saved with the game.
    editor->chooseLayout(QStringLiteral("__manage__"));
    EXPECT_EQ(navigation.opened, QStringList{QStringLiteral("manage-layouts:org-1")});
    EXPECT_EQ(editor->firstLegLayoutId(), QStringLiteral("home"));
    // Added only after the editor has loaded, so the picker can show it only if the close callback
    // makes the editor read the layouts again.
    env.layoutList.push_back(layout("new", QStringLiteral("home")));
    ASSERT_TRUE(navigation.lastClosed);
    navigation.lastClosed();
    auto *picker = editor->findChild<QComboBox *>(QStringLiteral("gameEditorLayout"));
    EXPECT_TRUE(pollUntil(
        [&] {
            // The picker is looked up again on each try, because reloading may build a new one and
            // the pointer taken earlier would then no longer be valid.
            picker = editor->findChild<QComboBox *>(QStringLiteral("gameEditorLayout"));
            return picker && picker->findData(QStringLiteral("new")) >= 0;
        },
        5s));
    // The reload must not fall back to another entry: home was chosen before the visit and stays
    // chosen.
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("home"));

    editor->chooseLayout(QStringLiteral("away-2"));
    // Lets the reading of the units finish before its log is checked.
    drainEvents(50ms);
    EXPECT_EQ(env.readLayoutUnitsOf, QStringList{QStringLiteral("away-2")});
    EXPECT_EQ(editor->firstLegLayoutId(), QStringLiteral("away-2"));
    env.failLayoutUnits = true;
    editor->chooseLayout(QStringLiteral("default"));
    drainEvents(100ms);
    EXPECT_TRUE(snack().contains(QStringLiteral("Fehler beim Laden des Layouts"))) << snack().toStdString();
    EXPECT_EQ(editor->firstLegLayoutId(), QStringLiteral("default"));
    // An empty id stands for no layout and comes out as null. The log stays at two entries, away-2
    // and the failed default, since the environment logs an id before it throws.
    editor->chooseLayout(QString());
    EXPECT_EQ(editor->firstLegLayoutId(), std::nullopt);
    EXPECT_EQ(env.readLayoutUnitsOf.size(), 2) << "no template reads nothing";
}

TEST_F(GameEditorTest, FieldValidatorsBlockTheSave) {
    struct Case {
        const char *field;
        const char *value;
        const char *errorField;
        const char *message;
    };
    // Each row breaks one field of an otherwise valid form. 9:5 already fails on its shape, 24:00
    // has the right shape but an hour beyond 23, and FCDQX has five characters where four are
    // allowed.
    const Case cases[] = {
        {"kickoff", "9:5", "kickoff", "Format HH:MM"},
        {"kickoff", "24:00", "kickoff", "Invalid time"},
        {"home", "", "home", "Required"},
        {"guestAbbr", "", "guestAbbr", "Required"},
        {"homeAbbr", "FCDQX", "homeAbbr", "Abbreviation may be at most 4 characters"},
    };
    for (const Case &c : cases) {
        // A new editor for every row keeps the error and the text of the row before out of the
        // next check.
        GameEditorScreen *editor = openEditor();
        fillTeams(editor);
        editor->chooseCompetition(QStringLiteral("league"));
        editor->field(c.field)->setText(QString::fromLatin1(c.value));
        save(editor);
        EXPECT_EQ(editor->fieldError(c.errorField), QString::fromLatin1(c.message)) << c.field << c.value;
        EXPECT_TRUE(env.created.empty());
    }
    // A prefilled abbreviation of five characters shows its counter beyond the limit.
    GameEditorPrefill prefill;
    prefill.homeAbbreviation = QStringLiteral("ABCDE");
    EXPECT_EQ(openEditor(prefill)->abbreviationCounter(true), QStringLiteral("5/4"));
    // An empty kick-off stops before the validators, with its own message.
    GameEditorScreen *editor = openEditor();
    fillTeams(editor);
    // Two blanks count as empty here. The message appears in the snack bar and the field itself
    // carries no error.
    editor->field("kickoff")->setText(QStringLiteral("  "));
    save(editor);
    EXPECT_TRUE(snack().contains(QStringLiteral("Please enter a time")));
    EXPECT_EQ(editor->fieldError("kickoff"), QString());
    EXPECT_TRUE(env.created.empty());
}

TEST_F(GameEditorTest, ASingleAwayGameAsksForTheAwayStadiumAndKeepsTextsAsTyped) {
    // Runs once for each answer to the question about the away stadium. Yes leads to tab 6 of the
    // new game and no to tab 4; the stored game is checked the same way for both.
    for (const bool now : {true, false}) {
        navigation.opened.clear();
        // Also resets the numbering of the environment, so the game of the second round is new-1
        // again, as the last check expects.
        env.created.clear();
        GameEditorPrefill prefill;
        prefill.ownTeamSide = QStringLiteral("away");
        prefill.layoutId = QStringLiteral("away-1");
        GameEditorScreen *editor = openEditor(prefill);
        fillTeams(editor);
        // The kick-off is tidied, unlike the team names: the blanks go and the hour gets its
        // second digit, so the stored time is 07:45.
        editor->field("kickoff")->setText(QStringLiteral(" 7:45 "));
        // Text that is not a number does not block the save; the game is stored without a
        // spectator count.
        editor->field("total")->setText(QStringLiteral("abc"));
        editor->chooseCompetition(QStringLiteral("league"));
        // Choosing 3 and then 0 shows that 0 takes back an earlier choice: the game is stored with
        // no category instead of the number 0.
        editor->chooseSecurityCategory(3);
        editor->chooseSecurityCategory(0);
        editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"))->click();
        // The save is not complete until the question is answered, so the checks on the new game
        // and on the page change have to follow this line.
        answer(now);
        ASSERT_EQ(env.created.size(), 1u);
        const GameCreateArgs &args = env.created.front();
        EXPECT_EQ(args.gameTime, QStringLiteral("07:45"));
        EXPECT_EQ(args.homeTeam, QStringLiteral(" FC Demo "));
        EXPECT_FALSE(args.totalSpectators.has_value());
        EXPECT_FALSE(args.securityCategory.has_value());
        EXPECT_EQ(args.competitionId, QStringLiteral("league"));
        EXPECT_EQ(args.ownTeamSide, QStringLiteral("away"));
        EXPECT_EQ(args.gameDate, Timestamp::fromCalendarDate(QDate(2026, 8, 3)));
        // The log of applied layouts is not cleared between the rounds, hence the look at the last
        // entry only.
        EXPECT_EQ(env.appliedLayouts.last(), QStringLiteral("away-1"));
        EXPECT_EQ(navigation.opened, QStringList{QStringLiteral("leave:new-1:%1").arg(now ? 6 : 4)});
    }
}

TEST_F(GameEditorTest, ALayoutThatCannotBeAppliedStillOpensTheNewGame) {
    env.failLayout = true;
    // With no competitions to choose from, the save goes through without one. As soon as the list
    // has entries the editor insists on a choice, which another test covers.
    env.competitionList.clear();
    GameEditorPrefill prefill;
    prefill.layoutId = QStringLiteral("home");
    GameEditorScreen *editor = openEditor(prefill);
    fillTeams(editor);
    editor->pickDate(QDate(2026, 9, 12));
    save(editor);
    ASSERT_EQ(env.created.size(), 1u);
    EXPECT_FALSE(env.created.front().competitionId.has_value());
    EXPECT_EQ(env.created.front().gameDate, Timestamp::fromCalendarDate(QDate(2026, 9, 12)));
    EXPECT_TRUE(snack().contains(QStringLiteral("Warning: layout could not be applied")));
    // The game already exists when its layout fails, so the editor has to lead to it; staying open
    // would invite a second save of the same game. No stadium question comes up, as the own side
    // is home.
    EXPECT_EQ(navigation.opened, QStringList{QStringLiteral("leave:new-1:4")});
}

TEST_F(GameEditorTest, ACupTieProposesItsSecondLegAndSendsBothMaps) {
    GameEditorScreen *editor = openEditor();
    fillTeams(editor);
    editor->pickDate(QDate(2026, 8, 10));
    editor->field("kickoff")->setText(QStringLiteral("15:30"));
    editor->field("location")->setText(QStringLiteral("Waldstadion"));
    editor->chooseCompetition(QStringLiteral("cup"));
    ASSERT_TRUE(editor->twoLegSection()->isVisibleTo(window.get()));
    // Entered before the tie is switched on, and equal to the location above. Only in this order
    // does the switch find a stadium that it has to clear.
    editor->field("returnStadium")->setText(QStringLiteral("Waldstadion"));
    editor->setTwoLegs(true);
    drainEvents(40ms);
    // The proposal lies seven days after the first leg: 10 August gives 17 August.
    EXPECT_EQ(editor->returnDate(), QDateTime(QDate(2026, 8, 17), QTime(0, 0)));
    // Own side home: the second leg is away, the stadium equal to the location is cleared and
    // the first away layout in loaded order is proposed.
    EXPECT_EQ(editor->field("returnStadium")->text(), QString());
    EXPECT_EQ(editor->returnLegLayoutId(), QStringLiteral("away-1"));
    // The first save is meant to fail on the cleared stadium, and it must do so before either leg
    // is sent.
    save(editor);
    EXPECT_EQ(editor->fieldError("returnStadium"), QStringLiteral("Please enter the stadium for the second leg."));
    EXPECT_TRUE(env.ties.empty());

    editor->field("returnStadium")->setText(QStringLiteral(" Gaststadion "));
    editor->field("returnKickoff")->setText(QStringLiteral("9:05"));
    save(editor);
    ASSERT_EQ(env.ties.size(), 1u);
    const auto &tie = env.ties.front();
    EXPECT_EQ(tie.competitionId, QStringLiteral("cup"));
    EXPECT_EQ(tie.seasonId, QStringLiteral("season-1"));
    // The legs travel as JSON with plain calendar dates, whereas a single game carries a
    // timestamp. The blanks around the home name are gone here.
    EXPECT_EQ(tie.first["game_date"], "2026-08-10");
    EXPECT_EQ(tie.first["home_team"], "FC Demo");
    // The second leg turns the sides round: SV Gast is at home, FC Demo is the guest and the own
    // side becomes away. The kick-off 9:05 is sent as 09:05, the stadium loses its blanks and an
    // unset category is an empty string. The expected text is parsed and dumped as well, so its
    // line breaks and spacing do not count.
    EXPECT_EQ(tie.second.dump(), Json::parse(R"({"game_date":"2026-08-17","game_time":"09:05","location":"Gaststadion",
                  "home_team":"SV Gast","home_abbreviation":"SVG","guest_team":"FC Demo","guest_abbreviation":"FCD",
                  "own_team_side":"away","security_category":"","radio_partner_layout_id":"away-1"})")
                                     .dump());
    // Of the two new games the editor opens the first leg.
    EXPECT_EQ(navigation.opened, QStringList{QStringLiteral("leave:leg-1:4")});
    EXPECT_TRUE(env.created.empty());
}

TEST_F(GameEditorTest, TheSecondLegHeadingFollowsTheTeamsTypedAfterTheTieWasChosen) {
    GameEditorScreen *editor = openEditor();
    editor->chooseCompetition(QStringLiteral("cup"));
    editor->setTwoLegs(true);
    // Typed only now, after the section has been opened, so the heading has to follow the fields
    // and cannot be written once. It shows the names as typed, blanks included.
    fillTeams(editor);
    const auto *heading = editor->findChild<QLabel *>(QStringLiteral("gameEditorSecondLegHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Second leg: SV Gast –  FC Demo "));
}

TEST_F(GameEditorTest, TheSecondLegMustComeAfterTheFirstAndAQueuedTieClosesWithoutAWorkspace) {
    struct Case {
        const char *returnKickoff;
        QString outcome;
        QString expectedNavigation;
        const char *shown;
    };
    // Both legs are on the same day with the first at 15:30, so the return kick-off decides. The
    // same minute is refused, and one minute later is enough. The other two rows pass that check
    // and differ in the reply: a queued tie closes the editor without a game, a refused one leaves
    // it open with the error.
    const Case cases[] = {
        {"15:30", QString(), QString(), "Error saving: The second leg must take place after the first leg."},
        {"15:31", QStringLiteral("queued"), QStringLiteral("leave:-:0"),
         "Both legs will sync as soon as the connection is restored."},
        {"15:31", QStringLiteral("refused"), QString(), "Error saving: tie refused"},
    };
    for (const Case &c : cases) {
        navigation.opened.clear();
        env.ties.clear();
        env.tieOutcome = c.outcome;
        GameEditorPrefill prefill;
        prefill.ownTeamSide = QStringLiteral("away");
        GameEditorScreen *editor = openEditor(prefill);
        fillTeams(editor);
        editor->pickDate(QDate(2026, 8, 10));
        editor->field("kickoff")->setText(QStringLiteral("15:30"));
        editor->chooseCompetition(QStringLiteral("cup"));
        editor->setTwoLegs(true);
        drainEvents(40ms);
        // Own side away: the second leg is at home, in the organisation's stadium.
        EXPECT_EQ(editor->field("returnStadium")->text(), QStringLiteral("Demo-Arena"));
        EXPECT_EQ(editor->returnLegLayoutId(), QStringLiteral("home"));
        // Replaces the proposed date a week later. Without this step both kick-off times would
        // count as later and the first row could not fail.
        editor->pickReturnDate(QDate(2026, 8, 10));
        editor->field("returnKickoff")->setText(QString::fromLatin1(c.returnKickoff));
        save(editor);
        EXPECT_TRUE(snack().contains(QString::fromUtf8(c.shown))) << c.returnKickoff << snack().toStdString();
        EXPECT_EQ(navigation.opened,
                  c.expectedNavigation.isEmpty() ? QStringList{} : QStringList{c.expectedNavigation});
        // Holds for all three outcomes: a save that ended in an error must release the editor too,
        // or the member could not try again.
        EXPECT_EQ(editor->state()->saving(), false);
        // A tie never asks the away-stadium question.
        EXPECT_FALSE(window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept")));
    }
}

TEST_F(GameEditorTest, LeavingTheCupOrChoosingTheEditEntryHidesTheTieOrAsksForACompetition) {
    GameEditorScreen *editor = openEditor();
    fillTeams(editor);
    editor->chooseCompetition(QStringLiteral("cup"));
    editor->setTwoLegs(true);
    editor->chooseCompetition(QStringLiteral("league"));
    EXPECT_FALSE(editor->twoLegs());
    EXPECT_FALSE(editor->twoLegSection()->isVisibleTo(window.get()));
    // Going back to the cup offers the tie again but does not bring back the earlier choice; the
    // member has to switch it on anew.
    editor->chooseCompetition(QStringLiteral("cup"));
    EXPECT_FALSE(editor->twoLegs());
    // Nothing chosen, or the edit entry left in the picker, is refused.
    editor->chooseCompetition(QString());
    save(editor);
    EXPECT_EQ(editor->fieldError("competition"), QStringLiteral("Please choose a competition"));
    auto *picker = editor->findChild<QComboBox *>(QStringLiteral("gameEditorCompetition"));
    ASSERT_TRUE(picker);
    // Sets the index on the picker itself, past chooseCompetition, to leave it standing on its
    // last entry, which edits the list and is no competition.
    picker->setCurrentIndex(picker->count() - 1);
    save(editor);
    EXPECT_EQ(editor->fieldError("competition"), QStringLiteral("Please choose a competition"));
    EXPECT_TRUE(env.created.empty());
}

// The club's first download may not have stored its competitions when the editor opens: the
// backend's list fills the picker once it arrives.
TEST_F(GameEditorTest, CompetitionsArrivingAfterAnEmptyLocalCopyFillThePicker) {
    // The list in the environment stays empty to the end of the test, so whatever the picker shows
    // later can only have come through the callback.
    env.competitionList.clear();
    GameEditorScreen *editor = openEditor();
    EXPECT_TRUE(editor->findChild<QWidget *>(QStringLiteral("gameEditorNoCompetitions")));
    EXPECT_FALSE(editor->findChild<QComboBox *>(QStringLiteral("gameEditorCompetition")));
    // Checked before the call, because calling an empty std::function throws and would end the
    // test with a less helpful message.
    ASSERT_TRUE(env.competitionsFresh);
    env.competitionsFresh({competition("league", "league"), competition("cup", "cup")});
    auto *picker = editor->findChild<QComboBox *>(QStringLiteral("gameEditorCompetition"));
    ASSERT_TRUE(picker);
    EXPECT_GE(picker->findData(QStringLiteral("cup")), 0);
    EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("gameEditorNoCompetitions")));
    // The choice has to work on the delivered list as well, not just be visible in the picker.
    editor->chooseCompetition(QStringLiteral("cup"));
    EXPECT_TRUE(editor->selectedCompetition().has_value());
}

TEST_F(GameEditorTest, SuggestionsComeFromTheGamesAndTheDirectoryOrReportTheirFailure) {
    Game old;
    // The same club as in the directory, but with blanks around it, in lower case and without the
    // umlaut. Both must merge into one entry in the directory's spelling, which leaves two teams
    // and not three.
    old.homeTeam = QStringLiteral(" fc bayern munchen ");
    old.guestTeam = QStringLiteral("SV Neu");
    old.guestAbbreviation = QStringLiteral("SVN");
    old.location = QStringLiteral("Waldstadion");
    env.games = {old};
    env.directory = {{QStringLiteral("FC Bayern München"), QStringLiteral("FCB"), std::nullopt}};
    GameEditorScreen *editor = openEditor();
    ASSERT_EQ(editor->state()->suggestions().teams.size(), 2u);
    EXPECT_EQ(editor->state()->suggestions().teams[0].team, QStringLiteral("FC Bayern München"));
    EXPECT_EQ(editor->state()->suggestions().locations, QStringList{QStringLiteral("Waldstadion")});
    // Typing a known club in any case fills its abbreviation.
    editor->field("guest")->setFocus();
    // Key events make a line edit report an edit by the user, which setText does not do, so the
    // text is typed here.
    QTest::keyClicks(editor->field("guest"), QStringLiteral("sv neu"));
    EXPECT_EQ(editor->field("guestAbbr")->text(), QStringLiteral("SVN"));

    // The directory still holds its club, so the empty list below shows that a failed read of the
    // games leaves no suggestions at all, not just fewer.
    env.failSuggestions = true;
    GameEditorScreen *offline = openEditor();
    EXPECT_TRUE(offline->state()->suggestions().teams.empty());
    EXPECT_TRUE(snack().contains(QStringLiteral("Error loading suggestions")));
}

// Nothing typed is lost: Escape with a suggestion list open closes the list, not the editor; a
// filled form asks before it goes; a press beside an open list reaches the field pressed.
TEST_F(GameEditorTest, SuggestionListsNeitherCloseTheFormNorSwallowTheNextPress) {
    Game old;
    old.homeTeam = QStringLiteral("SV Neu");
    old.location = QStringLiteral("Waldstadion");
    env.games = {old};
    GameEditorScreen *editor = openEditor();
    window->activateWindow();
    // Looks for the question afresh on every call and gives null while none is open, so the same
    // check serves before and after it appears.
    auto escapeQuestion = [this] { return window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept")); };

    QLineEdit *location = editor->field("location");
    location->setFocus();
    QTest::keyClicks(location, QStringLiteral("Wal"));
    QAbstractItemView *list = location->completer()->popup();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Long enough for a question to open. Checked at once, its absence would prove nothing.
    drainEvents(300ms);
    EXPECT_FALSE(escapeQuestion()) << "the list's Escape is not the page's";

    // A press on another field while the list is open: the list goes, the field takes the press.
    QLineEdit *kickoff = editor->field("kickoff");
    // Escape has normally closed the list, and one more letter brings it back: Wald is still the
    // start of Waldstadion.
    if (!list->isVisible()) {
        QTest::keyClicks(location, QStringLiteral("d"));
    }
    ASSERT_TRUE(list->isVisible());
    const QString typedLocation = location->text();
    // While a popup is open Qt hands the mouse press to the popup, in its coordinates. The middle
    // of the kick-off field is therefore converted by way of the screen, and the check below makes
    // sure that it lies outside the list.
    const QPoint beside = list->mapFromGlobal(kickoff->mapToGlobal(kickoff->rect().center()));
    ASSERT_FALSE(list->rect().contains(beside));
    QTest::mousePress(list, Qt::LeftButton, {}, beside);
    // The release goes to the field itself, since the press should have closed the list by then.
    QTest::mouseRelease(kickoff, Qt::LeftButton, {}, kickoff->rect().center());
    drainEvents(50ms);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(kickoff->hasFocus());
    kickoff->selectAll();
    // Typed into whatever has the focus and not into the field directly, so the text arrives in
    // the kick-off only if the press really moved the focus there.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15:30"));
    EXPECT_EQ(kickoff->text(), QStringLiteral("15:30"));
    EXPECT_EQ(location->text(), typedLocation);

    // Escape on the filled form asks; keeping on editing keeps every text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents(300ms);
    ASSERT_TRUE(escapeQuestion());
    // Declines to leave, so the editor must still be in the window with its texts.
    answer(false);
    EXPECT_EQ(location->text(), typedLocation);
    EXPECT_TRUE(window->isAncestorOf(editor));

    // An untouched form goes at once.
    GameEditorScreen *untouched = openEditor();
    untouched->field("guest")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents(300ms);
    EXPECT_FALSE(escapeQuestion());
}

TEST_F(GameEditorTest, TheCreationEntryPrefillsHomeAndAwayFromTheOrganisation) {
    // The creation entry is another screen than openEditor builds, so the window is set up by
    // hand. The window is the parent and deletes the screen with itself.
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto *entry = new GameCreateSelectionScreen(env, navigation, QStringLiteral("org-1"), QStringLiteral("season-1"),
                                                window.get());
    entry->resize(1280, 720);
    window->show();
    drainEvents(60ms);
    ASSERT_FALSE(entry->state()->loading());
    const GameEditorPrefill home = entry->state()->homePrefill();
    EXPECT_EQ(home.homeTeam, QStringLiteral("FC Demo Quorvel"));
    EXPECT_EQ(home.location, QStringLiteral("Demo-Arena"));
    EXPECT_EQ(home.layoutId, QStringLiteral("home"));
    // For an away game the club fills the guest side. Home team and location stay null, because
    // they belong to an opponent not yet known, and the layout is the first away one in loaded
    // order.
    const GameEditorPrefill away = entry->state()->awayPrefill();
    EXPECT_EQ(away.guestAbbreviation, QStringLiteral("FCD"));
    EXPECT_FALSE(away.homeTeam.has_value());
    EXPECT_FALSE(away.location.has_value());
    EXPECT_EQ(away.layoutId, QStringLiteral("away-1"));
    EXPECT_EQ(away.ownTeamSide, QStringLiteral("away"));
    auto *awayCard = entry->findChild<QWidget *>(QStringLiteral("gameCreateAwayCard"));
    ASSERT_TRUE(awayCard);
    widgets::pressPressable(awayCard);
    // The manual button leads to the editor with the own side at home.
    entry->findChild<QPushButton *>(QStringLiteral("gameCreateManual"))->click();
    EXPECT_EQ(navigation.opened, (QStringList{QStringLiteral("editor:away"), QStringLiteral("editor:home")}));
    // The cards open the editor by a mouse click too, on their title or anywhere else on them.
    navigation.opened.clear();
    auto *homeCard = entry->findChild<QWidget *>(QStringLiteral("gameCreateHomeCard"));
    ASSERT_TRUE(homeCard);
    clickThroughWindow(homeCard);
    QLabel *awayTitle = nullptr;
    // The title is searched by its text in the app's current language, so the click lands on the
    // label and shows that the label does not keep it from the card.
    for (QLabel *label : awayCard->findChildren<QLabel *>()) {
        if (label->text() == widgets::kitText("planningAwayGameTitle")) {
            awayTitle = label;
        }
    }
    ASSERT_TRUE(awayTitle);
    clickThroughWindow(awayTitle);
    // A right click must do nothing. If it did open the editor, the list below would have a third
    // entry.
    clickThroughWindow(awayCard, Qt::RightButton);
    EXPECT_EQ(navigation.opened, (QStringList{QStringLiteral("editor:home"), QStringLiteral("editor:away")}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(homeCard)->role(), QAccessible::Button);
    // The last editor came from the click on the away title, so its home team has to be open.
    EXPECT_FALSE(navigation.editors.back().homeTeam.has_value());
    // An organisation that cannot be read leaves the cards without club data, the layouts too.
    env.failOrganization = true;
    // A second screen in the same window, created after the flag is set, because the data is read
    // when the screen is built.
    auto *bare = new GameCreateSelectionScreen(env, navigation, QStringLiteral("org-1"), QStringLiteral("season-1"),
                                               window.get());
    drainEvents(60ms);
    EXPECT_FALSE(bare->state()->homePrefill().homeTeam.has_value());
    EXPECT_FALSE(bare->state()->homePrefill().layoutId.has_value());
}

// The open date picker hides the form under it: its day grid reads the same whatever the form
// shows beneath (nothing of the form's text shows through), in both languages.
TEST_F(GameEditorTest, TheDatePickerCoversTheFormUnderIt) {
    for (const char *language : {"de", "en"}) {
        SCOPED_TRACE(language);
        setLanguage(QString::fromLatin1(language));
        GameEditorScreen *editor = openEditor();
        fillTeams(editor);
        // The first action of the date field opens the calendar, as a click on its icon would.
        editor->field("date")->actions().at(0)->trigger();
        drainEvents(600ms); // the dialog fully open
        auto *calendar = window->findChild<QCalendarWidget *>(QStringLiteral("gameEditorCalendar"));
        ASSERT_TRUE(calendar);
        // The name Qt itself gives the grid of days inside a QCalendarWidget; the month button
        // further down is found by such a name as well.
        auto *days = calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_TRUE(days);
        // The picture is taken of the whole window, so the grid's place is converted to window
        // coordinates before it is cut out.
        const QRect grid(days->mapTo(window.get(), QPoint(0, 0)), days->size());
        const QImage shown = window->grab().toImage();
        const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!folder.isEmpty()) {
            shown.save(QDir(folder).filePath(QStringLiteral("game_editor_date_picker_%1.png").arg(language)));
        }
        const QImage overForm = shown.copy(grid);
        // With the form hidden, only the background is left under the dialog. The two cuttings are
        // compared pixel by pixel, so even a slightly translucent grid would show as a difference.
        editor->hide();
        drainEvents(60ms);
        const QImage overNothing = window->grab().toImage().copy(grid);
        EXPECT_EQ(overForm, overNothing) << "the form shows through the day grid";
    }
}

// The calendar and the private accounts' shared organisation speak the app's language.
TEST_F(GameEditorTest, TheCalendarAndThePrivateAccountsReadInTheAppsLanguage) {
    const struct {
        const char *language;
        const char *month;
        const char *privateAccounts;
    } cases[] = {{"de", "Dezember", "Private Konten"}, {"en", "December", "Private accounts"}};
    QStringList faults;
    for (const auto &c : cases) {
        setLanguage(QString::fromLatin1(c.language));
        GameEditorScreen *editor = openEditor();
        editor->field("date")->actions().at(0)->trigger();
        drainEvents(60ms);
        auto *calendar = window->findChild<QCalendarWidget *>(QStringLiteral("gameEditorCalendar"));
        ASSERT_TRUE(calendar) << c.language;
        // December is asked for because its name differs between the two languages; August, the
        // month on show, is spelled the same in both and would prove nothing.
        EXPECT_EQ(calendar->locale().monthName(12), QString::fromUtf8(c.month));
        drainEvents(400ms); // the dialog fully open
        walkAndRender(QString::fromLatin1(c.language), QStringLiteral("game_editor_calendar"),
                      {calendar->locale().standaloneMonthName(calendar->monthShown())}, faults);
        // The month header stands on the brand colour and must read light on it.
        auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_TRUE(month);
        // Lightness runs from 0 to 255, so a value above 200 is near white.
        EXPECT_GT(month->palette().color(QPalette::ButtonText).lightness(), 200) << c.language;
        // A single click chooses the day, and "Close" keeps it.
        auto *days = calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_TRUE(days);
        QModelIndex twentieth;
        // Row 0 holds the names of the weekdays and is passed over. The days that the grid borrows
        // from the neighbouring months come from the end of one and the start of the other, so no
        // second 20 from them can be hit.
        for (int row = 0; row < days->model()->rowCount() && !twentieth.isValid(); ++row) {
            for (int column = 0; column < days->model()->columnCount(); ++column) {
                const QModelIndex cell = days->model()->index(row, column);
                if (row > 0 && cell.data().toString() == QStringLiteral("20")) {
                    twentieth = cell;
                    break;
                }
            }
        }
        ASSERT_TRUE(twentieth.isValid());
        // An item view takes its mouse events on the viewport, and visualRect answers in the
        // viewport's coordinates.
        QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(twentieth).center());
        // The button is found by its translated text, and only a visible one is pressed.
        for (auto *button : window->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->text() == widgets::kitText("kitClose")) {
                button->click();
            }
        }
        drainEvents(400ms);
        EXPECT_FALSE(window->findChild<QCalendarWidget *>(QStringLiteral("gameEditorCalendar")));
        // The date keeps the form day, month, year with dots in English too; only the names follow
        // the language.
        EXPECT_EQ(editor->field("date")->text(), QStringLiteral("20.08.2026")) << c.language;

        // The stored name is the German one in both rounds. For this id the screen must show its
        // own translated text, so the English round expects Private accounts in spite of the name.
        env.org->id = kPrivateOrganizationUuid;
        env.org->name = QStringLiteral("Private Konten");
        // Replacing the window deletes the editor with it; the editor pointer must not be used
        // after this line.
        window = std::make_unique<QWidget>();
        auto *entry = new GameCreateSelectionScreen(env, navigation, QStringLiteral("org-1"),
                                                    QStringLiteral("season-1"), window.get());
        window->show();
        drainEvents(60ms);
        EXPECT_EQ(entry->state()->homePrefill().homeTeam, QString::fromUtf8(c.privateAccounts));
        // Puts the club's usual id back, so the editor of the next language does not open on the
        // private organisation.
        env.org->id = QStringLiteral("org-1");
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(GameEditorTest, AccessibilityWalkAndRenders) {
    // Faults of every language, size and screen are gathered and reported together at the end, so
    // the first one does not hide the others.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            GameEditorScreen *editor = openEditor({}, size);
            fillTeams(editor);
            editor->chooseCompetition(QStringLiteral("cup"));
            // Switches the tie on so that the walk covers the fields of the second leg as well,
            // the longest form of the page.
            editor->setTwoLegs(true);
            drainEvents(60ms);
            // Texts that come from the fixture and not from the app's translations, and so stay
            // the same in both languages.
            const QStringList data{QStringLiteral("Wettbewerb league"), QStringLiteral("Wettbewerb cup"),
                                   QStringLiteral("Layout home"), QStringLiteral("Layout away-1")};
            walkAndRender(language, QStringLiteral("game_editor"), data, faults);
            window = std::make_unique<QWidget>();
            window->resize(size);
            auto *entry = new GameCreateSelectionScreen(env, navigation, QStringLiteral("org-1"),
                                                        QStringLiteral("season-1"), window.get());
            entry->resize(size);
            window->show();
            // Waits longer than the other tests do, so that the screen has settled before it is
            // walked and its picture is taken.
            drainEvents(700ms);
            const QStringList entryData{QStringLiteral("FC Demo Quorvel"), QStringLiteral("Demo-Arena")};
            walkAndRender(language, QStringLiteral("game_create"), entryData, faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
