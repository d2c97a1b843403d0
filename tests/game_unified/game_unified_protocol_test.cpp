// The workspace's protocol tab: who may change an entry, the search, the new entry's moment, the
// time edit of structured events, deleting, the conflict choices and the score correction, with
// scripted dialogs and a fake repository; then the tab and the score dialogs as a person sees
// them, in German and English. With $QUORVEL_RENDER_DIR set, the tab is saved at 1280x720 and
// 1920x1080.

#include "screens/game_unified/game_unified_protocol_dialogs.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_protocol_tab.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/media/game_photo_gallery_screen.h"
#include "screens/protocol/protocol_entry_view.h"
#include "screens/protocol/score_correction_dialogs.h"
#include "services/local_db/local_database_writes.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include "fake_game_unified_environment.h"
#include "gameday/club_game.h"
#include "workspace_environment_test.h"

#include "../protocol_media/fake_media_environments.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "support/fake_environment_test.h"
#include "support/local_zone.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "support/screen_look.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The repository's writes as the tab asked for them.
class FakeProtocolWrites final : public GameUnifiedProtocolWrites {
public:
    // Copies just the fields the tests look at. The id uses the vector's size before the push, so
    // the entries are called new-0, new-1 and so on.
    QCoro::Task<GameLog> createLog(GameLog draft, Game game) override {
        GameLog log;
        log.id = QStringLiteral("new-%1").arg(created.size());
        log.gameId = game.id;
        log.eventType = draft.eventType;
        log.memberId = draft.memberId;
        log.message = draft.message;
        log.occurredAt = draft.occurredAt;
        log.unitId = draft.unitId;
        created.push_back(log);
        co_return log;
    }
    // Notes the requested moment but returns the entry with its old time. A test must read the new
    // time from steps, not from the answer.
    QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString) override {
        steps << QStringLiteral("time:") + entry.id + QLatin1Char('@') + occurredAt.toIso8601();
        co_return entry;
    }
    // The prefix "phase:" sets this write apart from the "time:" of updateLogTime, so a test can
    // tell which of the two the tab chose. The returned log carries nothing but its id.
    QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) override {
        steps << QStringLiteral("phase:") + logId + QLatin1Char('@') + occurredAt.toIso8601();
        GameLog log;
        log.id = logId;
        co_return log;
    }
    QCoro::Task<void> deleteLog(GameLog entry, QString) override {
        steps << QStringLiteral("delete:") + entry.id;
        co_return;
    }
    // The request is noted before the error is thrown, so a refused correction still counts as one
    // attempt. On success the answer is the prepared game with the target scores put in.
    QCoro::Task<Game> correctScore(GameUnifiedScoreCorrection correction) override {
        corrections.push_back(correction);
        if (correctionError) {
            std::rethrow_exception(correctionError);
        }
        Game game = corrected;
        game.homeScore = correction.targetHome;
        game.guestScore = correction.targetGuest;
        co_return game;
    }

    std::vector<GameLog> created;
    // Time edits, phase moves and deletions share one list, which keeps their order across the
    // three kinds.
    QStringList steps;
    std::vector<GameUnifiedScoreCorrection> corrections;
    // A null pointer means success. The value stays in force for later calls until a test changes
    // it.
    std::exception_ptr correctionError;
    // The basis of the answer of correctScore. SetUp fills it with the same game the screen opens,
    // so that just the scores differ afterwards.
    Game corrected;
};

// Dialog answers given in advance; every question is noted.
class ScriptedPrompts final : public GameUnifiedProtocolPrompts {
public:
    // Records which choices were offered, then answers with the scripted one even if it was not
    // among them. That lets a test see whether the tab checks the right again.
    QCoro::Task<std::optional<QString>> chooseAction(bool offerScore) override {
        asked << (offerScore ? QStringLiteral("actions:add,score") : QStringLiteral("actions:add"));
        co_return std::optional<QString>(action);
    }
    // Keeps the form before answering, so a test can check the offered dates, units and reporters.
    // The scripted entry is returned as it stands, without the checks a real form would make.
    QCoro::Task<std::optional<GameUnifiedNewEntry>> askNewEntry(GameUnifiedNewEntryForm f) override {
        asked << QStringLiteral("new");
        form = f;
        co_return std::optional<GameUnifiedNewEntry>(newEntry);
    }
    // The proposed start time goes into the note, which shows whether the tab converted the UTC
    // moment to local time before asking.
    QCoro::Task<std::optional<QTime>> askEventTime(GameLog entry, QTime start) override {
        asked << QStringLiteral("event:") + entry.id + QLatin1Char('@') + start.toString(QStringLiteral("HH:mm"));
        co_return eventTime;
    }
    QCoro::Task<bool> confirmDelete() override {
        asked << QStringLiteral("confirm");
        co_return confirm;
    }
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString, QString, int home, int guest) override {
        asked << QStringLiteral("score:%1:%2").arg(home).arg(guest);
        co_return score;
    }
    // Notes the ids in the order offered and answers with the first of them, up to count. With
    // pickFirst off it answers as a cancelled dialog; the note is made either way.
    QCoro::Task<std::optional<QStringList>> pickGoals(QString title, std::vector<GameLog> goals, int count) override {
        QStringList ids;
        for (const GameLog &goal : goals) {
            ids << goal.id;
        }
        asked << QStringLiteral("goals:") + title + QLatin1Char(':') + ids.join(QLatin1Char(','));
        if (!pickFirst) {
            co_return std::nullopt;
        }
        co_return ids.mid(0, count);
    }
    // Each question uses up one scripted time. An empty list means the picker was dismissed, so a
    // test needs one time for each goal to be added.
    QCoro::Task<std::optional<QTime>> pickGoalTime(QString help, QTime) override {
        asked << QStringLiteral("time:") + help;
        if (goalTimes.isEmpty()) {
            co_return std::nullopt;
        }
        co_return goalTimes.takeFirst();
    }
    QCoro::Task<void> openEditor(EditGameLogEnvironment &, EditGameLogArguments arguments) override {
        asked << QStringLiteral("editor:") + arguments.entry.id;
        co_return;
    }
    void unauthorized(const QString &message) override { asked << QStringLiteral("unauthorized:") + message; }

    QStringList asked;
    std::optional<QString> action;
    std::optional<GameUnifiedNewEntry> newEntry;
    GameUnifiedNewEntryForm form;
    std::optional<QTime> eventTime;
    // Deletions are confirmed unless a test says otherwise.
    bool confirm = true;
    std::optional<std::pair<int, int>> score;
    bool pickFirst = true;
    QList<QTime> goalTimes;
};

// The score of 2:0 matches the two home goal entries of SetUp. The date matters too, since the
// score correction places the times it asks for on the game's day.
Game protocolGame() {
    Game game = clubGame(kWsGame, kWsOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"));
    game.gameDate = Timestamp::parse(u"2026-03-14T00:00:00Z");
    game.homeScore = 2;
    game.guestScore = 0;
    return game;
}

// Without a code the result is a plain entry, with one a structured event. createdAt equals
// occurredAt, so sorting by either gives the same order.
GameLog logAt(const char *id, const char *at, std::optional<QString> code = std::nullopt,
              std::optional<QString> side = std::nullopt) {
    GameLog log;
    log.id = QString::fromLatin1(id);
    log.gameId = kWsGame;
    log.message = QStringLiteral("Eintrag ") + log.id;
    log.occurredAt = Timestamp::parse(QString::fromLatin1(at));
    log.createdAt = log.occurredAt;
    log.eventCode = std::move(code);
    log.teamSide = std::move(side);
    log.eventType = QStringLiteral("game_event");
    return log;
}

// The local zone is Berlin's for these tests, so that local and UTC times differ.
struct BerlinTime : LocalZone {
    // On the March days used here Berlin is one hour ahead of UTC, so a missing or doubled
    // conversion shows up as a wrong hour.
    BerlinTime() : LocalZone("Europe/Berlin") {}
};

// SetUp prepares the environment but opens nothing, so a test can still change rights, entries or
// units. open() then builds the state from what it finds there.
class GameUnifiedProtocolTest : public WorkspaceEnvironmentTest {
protected:
    void SetUp() override {
        openWorkspaceScreenEnvironment();
        env->game = protocolGame();
        // The environment gets a bare pointer to the fixture's member; TearDown closes the
        // environment while that member still exists.
        env->protocolWritesFake = &writes;
        writes.corrected = protocolGame();
        // The entries are deliberately not in time order (13:10, 13:47, 13:20, 13:40), so the
        // newest-first list in the tests must come from sorting.
        env->logs = {logAt("plain", "2026-03-14T13:10:00Z"),
                     logAt("half", "2026-03-14T13:47:00Z", QStringLiteral("halftime")),
                     logAt("goal-1", "2026-03-14T13:20:00Z", QStringLiteral("goal"), QStringLiteral("home")),
                     logAt("goal-2", "2026-03-14T13:40:00Z", QStringLiteral("goal"), QStringLiteral("home"))};
        // Just "plain" gets a member. The other three have none and are found in the search as
        // "System".
        env->logs[0].memberId = kWsMember;
        Member member;
        member.id = kWsMember;
        member.firstName = QStringLiteral("Anna");
        member.lastName = QStringLiteral("Berg");
        env->members = {member};
    }
    // The order follows the references: widgets in the window use a state, and the state was built
    // on the environment, so each goes before what it depends on.
    void TearDown() override {
        window.reset();
        state.reset();
        closeEnvironment();
    }
    // The snack connection and the scripted prompts are in place before start(), so no early
    // message is missed and no question reaches a real dialog. Changes to the environment that
    // should count from the start must come before this call.
    GameUnifiedScreenState &open() {
        state = std::make_unique<GameUnifiedScreenState>(*env, protocolGame(), kWsMember, kTabProtocol);
        QObject::connect(state.get(), &GameUnifiedScreenState::snack, state.get(),
                         [this](GameUnifiedScreenState::SnackKind, const QString &text) { snacks << text; });
        state->protocol().setPrompts(&prompts);
        state->start();
        settle();
        return *state;
    }
    // Lets queued events and coroutine steps run for a short while, so that the first load is done
    // before a test looks at the state.
    void settle() { drainEvents(30ms); }
    // The ids as the list shows them, after search and sorting; the order is part of what the
    // tests compare.
    QStringList shownIds() const {
        QStringList ids;
        for (const GameLog &log : state->protocolEntriesShown()) {
            ids << log.id;
        }
        return ids;
    }
    // Searches all entries, also those hidden by the search text. An unknown id gives an empty
    // entry and no failure here.
    GameLog logById(const QString &id) const {
        for (const GameLog &log : state->allLogs()) {
            if (log.id == id) {
                return log;
            }
        }
        return {};
    }

    FakeProtocolWrites writes;
    ScriptedPrompts prompts;
    std::unique_ptr<GameUnifiedScreenState> state;
    std::unique_ptr<QWidget> window;
    QStringList snacks;
};

// Two conditions are tested together: the edit right is needed for each entry, and a phase marker
// needs game control on top of it. The read right has no influence.
TEST(GameUnifiedProtocolRules, WhoMayModifyAnEntry) {
    const GameLog plain = logAt("p", "2026-03-14T13:10:00Z");
    GameLog plainMarker = plain;
    // This entry has no event code, so the flag alone must be enough to make it a marker.
    plainMarker.isTimeMarker = true;
    const GameLog half = logAt("h", "2026-03-14T13:47:00Z", QStringLiteral("halftime"));
    const GameLog goal = logAt("g", "2026-03-14T13:20:00Z", QStringLiteral("goal"), QStringLiteral("home"));
    struct Case {
        bool read, edit, control;
        GameLog entry;
        bool expected;
    };
    const Case cases[] = {
        {true, false, true, plain, false},        // reading alone changes nothing
        {false, true, false, plain, true},        // every member with the edit right, whoever wrote it
        {false, true, false, goal, true},         // a goal is no phase marker
        {false, true, false, half, false},        // phase markers need game control
        {false, true, false, plainMarker, false}, // also a plain marker
        {false, true, true, half, true},
        {false, false, true, half, false}, // game control without the edit right is not enough
    };
    for (const Case &c : cases) {
        // The fields are set directly and not computed from role keys, which allows combinations
        // such as game control without the edit right.
        GameUnifiedRights rights;
        rights.canReadProtocol = c.read;
        rights.canEditProtocol = c.edit;
        rights.canControlGame = c.control;
        EXPECT_EQ(workspace_protocol::canModifyProtocolLog(rights, c.entry), c.expected)
            << c.entry.id.toStdString() << " read " << c.read << " edit " << c.edit << " control " << c.control;
    }
}

// The result holds at most one reporter. "m3" is in the name table but is expected in no row,
// because knowing a name is no reason to offer it.
TEST(GameUnifiedProtocolRules, ANewEntryOffersTheSignedInMemberAloneAsReporter) {
    const QHash<QString, QString> names{{QStringLiteral("m1"), QStringLiteral("Anna Berg")},
                                        {QStringLiteral("m3"), QStringLiteral("Carl Dorn")}};
    struct Case {
        std::optional<QString> storedName;
        std::optional<QString> member;
        QHash<QString, QString> expected;
    };
    // The name is looked up in the table first, then taken from the stored name, then from a fixed
    // text. " m1 " is trimmed and gets "Anna Berg" despite the stored "X"; m2 is not in the table
    // and gets "Max" from " Max ". A blank or absent member id gives an empty map.
    const Case cases[] = {
        {QStringLiteral("X"), QStringLiteral(" m1 "), {{QStringLiteral("m1"), QStringLiteral("Anna Berg")}}},
        {std::nullopt, QStringLiteral("m2"), {{QStringLiteral("m2"), QStringLiteral("Angemeldetes Mitglied")}}},
        {QStringLiteral(" Max "), QStringLiteral("m2"), {{QStringLiteral("m2"), QStringLiteral("Max")}}},
        {QStringLiteral("X"), QStringLiteral("  "), {}},
        {QStringLiteral("X"), std::nullopt, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(workspace_protocol::newEntryReporterOptions(c.storedName, c.member, names), c.expected)
            << c.member.value_or(QStringLiteral("none")).toStdString();
    }
}

TEST_F(GameUnifiedProtocolTest, TheSearchFiltersNewestFirstAndResets) {
    GameUnifiedScreenState &s = open();
    // Newest first: 13:47, 13:40, 13:20, 13:10.
    EXPECT_EQ(shownIds(), (QStringList{"half", "goal-2", "goal-1", "plain"}));
    // Upper case finds the same; entries without a known member are found as "System".
    s.protocol().setSearchText(QStringLiteral("ANNA"));
    EXPECT_EQ(shownIds(), QStringList{"plain"});
    s.protocol().setSearchText(QStringLiteral("system"));
    EXPECT_EQ(shownIds(), (QStringList{"half", "goal-2", "goal-1"}));
    s.protocol().setSearchText(QStringLiteral("nichts dergleichen"));
    EXPECT_TRUE(shownIds().isEmpty());
    // The search holds over entries that arrive through the change stream.
    env->onLogs({logAt("late", "2026-03-14T14:00:00Z")});
    // "late" has no member and a message without the search text, so it must stay hidden although
    // it has just arrived.
    EXPECT_TRUE(shownIds().isEmpty());
    s.protocol().resetSearch();
    // The stream delivers the whole list and not an addition: once the search is cleared, the four
    // earlier entries are gone and "late" is alone.
    EXPECT_EQ(shownIds(), QStringList{"late"});
    EXPECT_TRUE(s.protocol().searchQuery().isEmpty());
}

TEST_F(GameUnifiedProtocolTest, ANewEntryStoresItsLocalMomentInUtc) {
    // Declared before the state is opened, so that every conversion in this test already uses
    // Berlin time.
    const BerlinTime berlin;
    // 14 March 2026, 10:00 in Berlin.
    env->fakeClock.setNow(Timestamp::parse(u"2026-03-14T09:00:00Z"));
    GameUnit north;
    // The id of the game's unit row differs from the id of the unit itself. The written entry must
    // carry the latter, which the check for "unit-north" further down would reveal.
    north.id = QStringLiteral("gu-north");
    north.unitId = QStringLiteral("unit-north");
    // The optional must hold a value before its fields can be set through the arrow.
    north.unit = Unit{};
    north.unit->id = QStringLiteral("unit-north");
    north.unit->name = QStringLiteral("Ordner Nord");
    env->units = {north};
    GameUnifiedScreenState &s = open();
    // Has the units loaded before the form is asked for, since the form is expected to offer one.
    runTask(s.loadUnitsAndRefresh(true));

    // Yesterday at 23:30 local time is 22:30 UTC.
    prompts.newEntry = GameUnifiedNewEntry{std::nullopt, kWsMember, QDate(2026, 3, 13), QTime(23, 30),
                                           QStringLiteral("  Rauch im Block C  ")};
    runTask(s.protocol().addEntry());
    ASSERT_EQ(writes.created.size(), 1u);
    EXPECT_EQ(writes.created[0].occurredAt, Timestamp::parse(u"2026-03-13T22:30:00Z"));
    // The blanks around the typed description are removed before the write.
    EXPECT_EQ(writes.created[0].message, QStringLiteral("Rauch im Block C"));
    // The event type follows from the unit: none chosen gives "game_event", a chosen one gives
    // "unit_log" in the second entry below.
    EXPECT_EQ(writes.created[0].eventType, QStringLiteral("game_event"));
    EXPECT_EQ(writes.created[0].memberId, kWsMember);
    EXPECT_TRUE(snacks.contains(QStringLiteral("Protokolleintrag erstellt")));
    // The form offers from 2020 to tomorrow, starting now, with the member as reporter.
    EXPECT_EQ(prompts.form.earliestDate, QDate(2020, 1, 1));
    EXPECT_EQ(prompts.form.latestDate, QDate(2026, 3, 15));
    // The fake clock stands at 09:00 UTC, so the form must start at 10:00 local time. From the
    // same clock comes the latest date, 15 March, the day after.
    EXPECT_EQ(prompts.form.time, QTime(10, 0));
    EXPECT_EQ(prompts.form.reporter, kWsMember);
    ASSERT_EQ(prompts.form.units.size(), 1u);

    prompts.newEntry = GameUnifiedNewEntry{QStringLiteral("unit-north"), std::nullopt, QDate(2026, 3, 14), QTime(9, 5),
                                           QStringLiteral("Tor 3 offen")};
    runTask(s.protocol().addEntry());
    ASSERT_EQ(writes.created.size(), 2u);
    EXPECT_EQ(writes.created[1].eventType, QStringLiteral("unit_log"));
    EXPECT_EQ(writes.created[1].unitId, QStringLiteral("unit-north"));
    // An entry without a reporter stays without one; the signed-in member is not filled in behind
    // the user's back.
    EXPECT_FALSE(writes.created[1].memberId);

    // A description of blanks writes nothing.
    prompts.newEntry =
        GameUnifiedNewEntry{std::nullopt, std::nullopt, QDate(2026, 3, 14), QTime(9, 5), QStringLiteral("   ")};
    runTask(s.protocol().addEntry());
    // Still the two entries from before: the blank description was trimmed to nothing and stopped
    // ahead of the repository.
    EXPECT_EQ(writes.created.size(), 2u);
}

TEST_F(GameUnifiedProtocolTest, ANewEntryNamesNoColleagueAsReporter) {
    Member colleague;
    colleague.id = QStringLiteral("55555555-5555-4555-8555-555555555555");
    colleague.firstName = QStringLiteral("Carl");
    colleague.lastName = QStringLiteral("Dorn");
    env->members.push_back(colleague);
    GameUnifiedScreenState &s = open();
    // Makes sure the state knows the colleague's name. Otherwise the missing offer below could
    // simply come from an unknown member.
    ASSERT_TRUE(s.memberNames().contains(colleague.id));
    // The scripted prompt returns the colleague although the form did not offer that id, which no
    // choice in the offered list could produce. The tab has to compare the answer with its own
    // offer.
    prompts.newEntry = GameUnifiedNewEntry{std::nullopt, colleague.id, QDate(2026, 3, 14), QTime(9, 5),
                                           QStringLiteral("Rauch im Block C")};
    runTask(s.protocol().addEntry());
    ASSERT_EQ(prompts.form.reporters.size(), 1);
    EXPECT_EQ(prompts.form.reporters.front().first, kWsMember);
    EXPECT_EQ(prompts.form.reporter, kWsMember);
    // A reporter that was not offered is not written, and the form's screen says so.
    EXPECT_TRUE(writes.created.empty());
    EXPECT_TRUE(snacks.contains(QStringLiteral("Fehler beim Erstellen des Protokolleintrags")));
}

TEST_F(GameUnifiedProtocolTest, WithoutTheEditRightNoEntryIsAdded) {
    env->permissions = {QStringLiteral("can_read_protocol")};
    GameUnifiedScreenState &s = open();
    runTask(s.protocol().addEntry());
    // The whole list is compared, so this also shows that the form was not opened before the
    // refusal.
    EXPECT_EQ(prompts.asked,
              QStringList{QStringLiteral("unauthorized:Keine Berechtigung, Protokolleinträge zu erstellen")});
    EXPECT_TRUE(writes.created.empty());
}

TEST_F(GameUnifiedProtocolTest, TheActionsSheetOffersTheScoreCorrectionOnlyWithGameControl) {
    env->permissions = {QStringLiteral("can_edit_protocol")};
    GameUnifiedScreenState &s = open();
    ASSERT_FALSE(s.rights().canControlGame);
    // The script answers "score" although the sheet did not offer it. The note holds just the
    // sheet and no "score:2:0", so the choice alone does not start the correction.
    prompts.action = QStringLiteral("score");
    runTask(s.protocol().showActions());
    EXPECT_EQ(prompts.asked, QStringList{QStringLiteral("actions:add")});
}

TEST_F(GameUnifiedProtocolTest, TheTimeEditOfAMarkerMovesThePhaseAndOfAGoalOnlyTheEntry) {
    const BerlinTime berlin;
    GameUnifiedScreenState &s = open();
    // 13:47 UTC is 14:47 in Berlin; 14:50 there is 13:50 UTC.
    prompts.eventTime = QTime(14, 50);
    // The entry's kind picks the write: the halftime marker must go through
    // updateStructuredEventTime, the goal through updateLogTime. Swapping them would either leave
    // the phase where it was or move one for a goal.
    runTask(s.protocol().editEntry(logById(QStringLiteral("half"))));
    runTask(s.protocol().editEntry(logById(QStringLiteral("goal-1"))));
    EXPECT_EQ(prompts.asked, (QStringList{QStringLiteral("event:half@14:47"), QStringLiteral("event:goal-1@14:20")}));
    EXPECT_EQ(writes.steps, (QStringList{QStringLiteral("phase:half@2026-03-14T13:50:00.000Z"),
                                         QStringLiteral("time:goal-1@2026-03-14T13:50:00.000Z")}));
    // A time edit finishes without the reload message that a deletion shows.
    EXPECT_FALSE(snacks.contains(QStringLiteral("Protokoll neu geladen")));
    // A dismissed sheet writes nothing; a plain entry opens the full editor.
    prompts.eventTime.reset();
    runTask(s.protocol().editEntry(logById(QStringLiteral("half"))));
    // The count is unchanged after the dismissed sheet, so an empty answer ends the edit before a
    // write.
    EXPECT_EQ(writes.steps.size(), 2);
}

TEST_F(GameUnifiedProtocolTest, WithoutGameControlAMarkerIsNeitherEditedNorDeleted) {
    env->permissions = {QStringLiteral("can_edit_protocol")};
    GameUnifiedScreenState &s = open();
    prompts.eventTime = QTime(14, 50);
    runTask(s.protocol().editEntry(logById(QStringLiteral("half"))));
    runTask(s.protocol().deleteEntry(logById(QStringLiteral("half"))));
    // Deleting a goal would correct the score, which also needs game control.
    runTask(s.protocol().deleteEntry(logById(QStringLiteral("goal-1"))));
    // The refusal comes before the first dialog: neither the time sheet, the delete question nor
    // the score sheet was asked for.
    EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(writes.steps.isEmpty());
    // Three attempts, three messages with the same text. The goal counts here as well, although
    // its time could be edited without game control.
    EXPECT_EQ(snacks, QStringList(3, QStringLiteral("Keine Berechtigung für Spielzeit-Steuerung.")));
}

TEST_F(GameUnifiedProtocolTest, DeletingAPlainEntryAsksAndAGoalBecomesAScoreCorrection) {
    GameUnifiedScreenState &s = open();
    // The first round answers no, and the entry must survive it. The same entry is then deleted
    // with a yes.
    prompts.confirm = false;
    runTask(s.protocol().deleteEntry(logById(QStringLiteral("plain"))));
    EXPECT_TRUE(writes.steps.isEmpty());
    prompts.confirm = true;
    // Taken after opening, so the later comparison sees just the reads caused by the deletion.
    const int reads = env->logReads;
    runTask(s.protocol().deleteEntry(logById(QStringLiteral("plain"))));
    EXPECT_EQ(writes.steps, QStringList{QStringLiteral("delete:plain")});
    // Exactly two messages in this order, which also shows that the declined deletion before it
    // reported nothing.
    EXPECT_EQ(snacks, (QStringList{QStringLiteral("Eintrag gelöscht"), QStringLiteral("Protokoll neu geladen")}));
    EXPECT_GT(env->logReads, reads);

    prompts.asked.clear();
    runTask(s.protocol().deleteEntry(logById(QStringLiteral("goal-1"))));
    // No delete question appears for a goal. The score sheet opens at 2:0 instead, and as no score
    // is scripted it counts as dismissed, so the goal entry stays.
    EXPECT_EQ(prompts.asked, QStringList{QStringLiteral("score:2:0")});
    EXPECT_EQ(writes.steps, QStringList{QStringLiteral("delete:plain")});
}

// Resolving takes the conflict off the open list in each case. Just the choice "server" also reads
// the entries again, since there the shown entry may differ from what the backend holds.
TEST_F(GameUnifiedProtocolTest, OnlyTheServersVersionReloadsTheEntries) {
    OfflineConflict first;
    first.id = QStringLiteral("c1");
    OfflineConflict second;
    second.id = QStringLiteral("c2");
    OfflineConflict third;
    third.id = QStringLiteral("c3");
    env->conflicts = {first, second, third};
    GameUnifiedScreenState &s = open();
    ASSERT_EQ(s.openConflicts().size(), 3);
    // The count after opening is the baseline for both comparisons below.
    int reads = env->logReads;
    runTask(s.resolveConflict(first, QStringLiteral("local")));
    runTask(s.resolveConflict(second, QStringLiteral("manual")));
    EXPECT_EQ(env->logReads, reads);
    // Two conflicts are gone from the state although the fake's own list still holds all three, so
    // the removal did not come from reading that list again.
    ASSERT_EQ(s.openConflicts().size(), 1);
    EXPECT_EQ(s.openConflicts()[0].id, QStringLiteral("c3"));
    env->conflicts = {third};
    runTask(s.resolveConflict(third, QStringLiteral("server")));
    EXPECT_GT(env->logReads, reads);
    EXPECT_EQ(env->resolutions, (QStringList{"local", "manual", "server"}));
}

TEST_F(GameUnifiedProtocolTest, TheScoreCorrectionPicksRemovalsBeforeTimesAndWritesOnce) {
    const BerlinTime berlin;
    GameUnifiedScreenState &s = open();
    // Home 2 → 1 and guest 0 → 2: one home goal to remove, two guest goals to time.
    prompts.score = std::make_pair(1, 2);
    // Local times for the two missing guest goals, used up in this order.
    prompts.goalTimes = {QTime(15, 5), QTime(15, 40)};
    runTask(s.protocol().correctScore());
    // The fixed order is the score first, then the goals to remove, then one time per goal to add.
    // The goals are offered newest first, so goal-2 at 13:40 stands before goal-1 at 13:20.
    EXPECT_EQ(prompts.asked, (QStringList{QStringLiteral("score:2:0"),
                                          QStringLiteral("goals:1 Tor von FC Demo Quorvel auswählen:goal-2,goal-1"),
                                          QStringLiteral("time:Uhrzeit für fehlendes Tor 1 von 2"),
                                          QStringLiteral("time:Uhrzeit für fehlendes Tor 2 von 2")}));
    // Removals and additions travel in one request. Two separate writes could leave the score and
    // the entries disagreeing if the second one failed.
    ASSERT_EQ(writes.corrections.size(), 1u);
    const GameUnifiedScoreCorrection &c = writes.corrections[0];
    EXPECT_EQ(c.gameId, kWsGame);
    // The scores as they were when the dialog opened. The repository can compare them and refuse
    // if someone else changed the score meanwhile.
    EXPECT_EQ(std::make_pair(c.expectedHome, c.expectedGuest), std::make_pair(qint64(2), qint64(0)));
    EXPECT_EQ(std::make_pair(c.targetHome, c.targetGuest), std::make_pair(qint64(1), qint64(2)));
    // The scripted dialog takes the first goal offered, which is the newest one.
    EXPECT_EQ(c.removeLogIds, QStringList{QStringLiteral("goal-2")});
    EXPECT_EQ(c.memberId, kWsMember);
    ASSERT_EQ(c.additions.size(), 2u);
    // On the game's day, local time, in UTC.
    EXPECT_EQ(c.additions[0], (Json{{"team_side", "guest"},
                                    {"occurred_at", "2026-03-14T14:05:00.000Z"},
                                    {"message", "Tor SV Beispielstadt nachgetragen"}}));
    // 15:40 in Berlin is 14:40 UTC, as 15:05 became 14:05 in the first addition.
    EXPECT_EQ(c.additions[1]["occurred_at"], "2026-03-14T14:40:00.000Z");
    // The open state takes over the returned game straight away, without waiting for a new read.
    EXPECT_EQ(s.current().homeScore, 1);
    EXPECT_EQ(s.current().guestScore, 2);
    EXPECT_EQ(snacks.last(), QStringLiteral("Spielstand korrigiert."));
}

TEST_F(GameUnifiedProtocolTest, ScoreCorrectionsThatEndWithoutAWriteOrFail) {
    struct Case {
        const char *name;
        // std::nullopt stands for a dismissed score sheet.
        std::optional<std::pair<int, int>> score;
        bool pickGoals;
        QList<QTime> times;
        std::exception_ptr error;
        // Counts the calls to the repository, including those it refuses with an error.
        size_t writes;
        QString snack;
    };
    // Both errors have the same type. The code marks a score changed in the meantime, which gets a
    // message of its own; the other error has no such code, and its text is appended to the
    // general message.
    const auto stale = std::make_exception_ptr(StateError(QStringLiteral("Game score changed"), kGameScoreChangedCode));
    const auto offline = std::make_exception_ptr(StateError(QStringLiteral("Game is not available offline")));
    const Case cases[] = {
        {"unchanged scores still write", std::make_pair(2, 0), true, {}, nullptr, 1, "Spielstand korrigiert."},
        {"dismissed sheet", std::nullopt, true, {}, nullptr, 0, ""},
        {"more goals removed than entries",
         std::make_pair(0, 0),
         true,
         {},
         nullptr,
         0,
         "Für diese Verringerung fehlen eindeutig zugeordnete Tor-Einträge."},
        {"removal cancelled", std::make_pair(1, 0), false, {}, nullptr, 0, ""},
        {"time picker dismissed", std::make_pair(2, 1), true, {}, nullptr, 0, ""},
        {"stale expected score",
         std::make_pair(1, 0),
         true,
         {},
         stale,
         1,
         "Spielstand wurde zwischenzeitlich geändert. Bitte neu laden."},
        {"other refusal",
         std::make_pair(1, 0),
         true,
         {},
         offline,
         1,
         "Spielstand wurde nicht korrigiert: Game is not available offline"},
    };
    // Only one home goal entry is left, so lowering home by 2 lacks one.
    env->logs.pop_back();
    // The state is opened after the entry was removed, so it knows goal-1 but not goal-2 while the
    // score is still 2:0.
    GameUnifiedScreenState &s = open();
    // All rows share one state. The one correction that succeeds writes the unchanged 2:0 and the
    // failing ones leave it alone, so each row starts from the same score; a new row that changes
    // the score would shift those after it.
    for (const Case &c : cases) {
        // Notes and messages are emptied for each row because the checks below look at counts and
        // at the first message.
        writes.corrections.clear();
        snacks.clear();
        prompts.asked.clear();
        prompts.score = c.score;
        prompts.pickFirst = c.pickGoals;
        prompts.goalTimes = c.times;
        writes.correctionError = c.error;
        runTask(s.protocol().correctScore());
        EXPECT_EQ(writes.corrections.size(), c.writes) << c.name;
        // value(0) gives an empty string for an empty list, so "" in a row means that no message
        // was shown.
        EXPECT_EQ(snacks.value(0), c.snack) << c.name;
        if (c.error) {
            EXPECT_EQ(s.current().homeScore, 2) << c.name << ": the shown score stays";
        }
        // The one note is the score sheet. Going from 2 to 0 needs two goal entries and one is
        // left, which must be noticed before the user is asked to pick.
        if (QString::fromLatin1(c.name).startsWith(QLatin1String("more goals"))) {
            EXPECT_EQ(prompts.asked.size(), 1) << "no dialog before the shortage";
        }
    }
}

// Adds nothing to the fixture. It gives the dialog tests a suite name of their own, and they run
// on a plain host widget without calling open().
class ScoreDialogsTest : public GameUnifiedProtocolTest {};

TEST_F(ScoreDialogsTest, TheRemovalDialogAppliesOnlyAtTheExactCount) {
    QWidget host;
    host.resize(900, 700);
    host.show();
    const std::vector<GameLog> goals{logAt("g3", "2026-03-14T13:50:00Z"), logAt("g2", "2026-03-14T13:40:00Z"),
                                     logAt("g1", "2026-03-14T13:20:00Z")};
    // The outer optional is empty until the dialog has answered; an empty inner one would mean it
    // was cancelled.
    std::optional<std::optional<QStringList>> picked;
    std::exception_ptr error;
    bool done = false;
    // Starts the dialog's coroutine and returns while it is still waiting, so the test itself can
    // tick and click. Result, error and end mark are written into the locals above.
    detail::collect(score_dialogs::pickGoals(&host, QStringLiteral("2 Tore von FC Demo auswählen"), goals, 2), &picked,
                    &error, &done);
    drainEvents(50ms);
    auto *apply = host.findChild<QPushButton *>(QStringLiteral("score_correction_apply"));
    ASSERT_TRUE(apply);
    auto box = [&](const char *id) {
        return host.findChild<QCheckBox *>(QStringLiteral("score_correction_goal_") + QString::fromLatin1(id));
    };
    ASSERT_TRUE(box("g1") && box("g2") && box("g3"));
    // Nothing is ticked yet, and applying needs exactly two.
    EXPECT_FALSE(apply->isEnabled());
    box("g3")->click();
    EXPECT_FALSE(apply->isEnabled());
    box("g1")->click();
    EXPECT_TRUE(apply->isEnabled());
    // A third tick is ignored.
    box("g2")->click();
    EXPECT_FALSE(box("g2")->isChecked());
    EXPECT_TRUE(apply->isEnabled());
    // Unticking one goes back to one of two: the button locks again, and there is room for g2,
    // which was refused a moment ago.
    box("g3")->click();
    EXPECT_FALSE(apply->isEnabled());
    box("g2")->click();
    apply->click();
    // Waits longer than after opening, as the dialog has to close before its answer arrives.
    drainEvents(400ms);
    ASSERT_TRUE(done);
    ASSERT_TRUE(picked);
    // g1 was ticked before g2, and the answer has them in that order although the list offered g2
    // first.
    EXPECT_EQ(*picked, (QStringList{QStringLiteral("g1"), QStringLiteral("g2")}));
}

TEST_F(ScoreDialogsTest, TheScoreSheetStaysOpenOutsideZeroToNinetyNine) {
    QWidget host;
    host.resize(900, 700);
    host.show();
    std::optional<std::optional<std::pair<int, int>>> score;
    std::exception_ptr error;
    bool done = false;
    detail::collect(score_dialogs::askScore(&host, QStringLiteral("Spielstand korrigieren"), QStringLiteral("A"),
                                            QStringLiteral("B"), 2, 0),
                    &score, &error, &done);
    drainEvents(50ms);
    auto *home = host.findChild<QLineEdit *>(QStringLiteral("score_correction_home"));
    auto *guest = host.findChild<QLineEdit *>(QStringLiteral("score_correction_guest"));
    auto *next = host.findChild<QPushButton *>(QStringLiteral("score_correction_next"));
    ASSERT_TRUE(home && guest && next);
    // The sheet starts with the current score and not with empty fields.
    EXPECT_EQ(home->text(), QStringLiteral("2"));
    // One value just above the range, one below it and one that is no number; after each the sheet
    // must still be open.
    for (const char *typed : {"100", "-1", "zwei"}) {
        home->setText(QString::fromLatin1(typed));
        next->click();
        drainEvents(50ms);
        EXPECT_FALSE(done) << typed;
    }
    // Both ends of the range are valid input, so 99 and 0 are tried together.
    home->setText(QStringLiteral("99"));
    guest->setText(QStringLiteral("0"));
    next->click();
    drainEvents(400ms);
    ASSERT_TRUE(done);
    ASSERT_TRUE(score);
    EXPECT_EQ(*score, std::make_pair(99, 0));
}

// Runs the tab inside the complete screen. The screen brings its own state, reached through
// screen->state(), so the fixture's state stays null here unless a test calls open(), and
// shownIds() and logById() need that.
class ProtocolTabScreenTest : public GameUnifiedProtocolTest {
protected:
    GameUnifiedScreen &openScreen(QSize size = {1280, 720}) {
        // The window owns the screen, and a further call replaces both. Rights and entries have to
        // be set in the environment beforehand.
        screen = placeInWindow<GameUnifiedScreen>(window, size, *env, GameUnifiedScreen::Services{}, protocolGame(),
                                                  kWsMember, kTabProtocol);
        window->show();
        drainEvents(60ms);
        return *screen;
    }
    // In the page shown now: a page the last rebuild replaced may not be deleted yet.
    template <typename W> W *find(const QString &name) const {
        return screen->pages()->currentWidget()->findChild<W *>(name);
    }
    // A widget that does not exist counts as not shown, just like a hidden one. A mistyped name
    // would therefore pass an EXPECT_FALSE.
    bool shown(const char *name) const {
        auto *widget = find<QWidget>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(window.get());
    }
    // Does not own the screen; the pointer must not be used once the window has been reset.
    GameUnifiedScreen *screen = nullptr;
};

TEST_F(ProtocolTabScreenTest, TheTabFollowsTheRightsAndTheSearch) {
    // As the server answers the older key: with the newer one it translates into.
    env->permissions = {QStringLiteral("can_edit_protocol"), QStringLiteral("game_manage_protocol")};
    openScreen();
    ASSERT_EQ(screen->state().currentGlobalTabKey(), kTabProtocol);
    EXPECT_TRUE(shown("workspace_protocol_list"));
    EXPECT_TRUE(shown("workspace_protocol_add"));
    // Without a search text there is nothing to reset, so the button is hidden.
    EXPECT_FALSE(shown("workspace_protocol_reset"));
    EXPECT_EQ(find<QListView>(QStringLiteral("workspace_protocol_list"))->model()->rowCount(), 4);
    // The search field sits in a panel that has to be opened before it can be typed into.
    find<QPushButton>(QStringLiteral("workspace_protocol_filter_toggle"))->click();
    drainEvents(20ms);
    auto *search = find<QLineEdit>(QStringLiteral("workspace_protocol_search"));
    ASSERT_TRUE(search && search->isVisibleTo(window.get()));
    // Typed key by key, so the text takes the same path as a user's input and not a direct call to
    // setSearchText.
    QTest::keyClicks(search, QStringLiteral("Nichts"));
    drainEvents(20ms);
    EXPECT_TRUE(shown("workspace_protocol_empty"));
    EXPECT_TRUE(shown("workspace_protocol_reset"));
    // Clearing by hand is a reset.
    search->clear();
    drainEvents(20ms);
    EXPECT_FALSE(shown("workspace_protocol_reset"));
    // All four entries are back, although the reset button itself was not used.
    EXPECT_EQ(find<QListView>(QStringLiteral("workspace_protocol_list"))->model()->rowCount(), 4);
}

TEST_F(ProtocolTabScreenTest, APhotoEntryShowsItsFirstPhotoAndTheFilterPanelOpensByItsHeight) {
    env->storedCounts.insert(QStringLiteral("plain"), GameLogMediaCount{1, 0});
    // The later photo is listed first, so the expected f-first must come from comparing created_at
    // and not from the order of the rows.
    env->gameFiles = {Json{{"id", "f-late"},
                           {"game_log_id", "plain"},
                           {"file_path", "g/late.jpg"},
                           {"file_type", "photo"},
                           {"created_at", "2026-03-14T13:12:00Z"}},
                      Json{{"id", "f-first"},
                           {"game_log_id", "plain"},
                           {"file_path", "g/first.jpg"},
                           {"file_type", "photo"},
                           {"created_at", "2026-03-14T13:11:00Z"}}};
    // A single strong colour lets one pixel tell whether the photo was painted.
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(QColor(220, 0, 0));
    // The buffer writes the PNG straight into the environment's photoData, which the fake then has
    // ready before the screen opens.
    QBuffer buffer(&env->photoData);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    openScreen();
    // The first photo per entry is determined asynchronously, so the test polls for it and does
    // not rely on one fixed wait.
    ASSERT_TRUE(pollUntil([&] { return screen->state().firstPhotoByLog().contains(QStringLiteral("plain")); }));
    auto *list = find<QListView>(QStringLiteral("workspace_protocol_list"));
    auto *delegate = qobject_cast<ProtocolEntryDelegate *>(list->itemDelegate());
    auto *model = qobject_cast<ProtocolEntryModel *>(list->model());
    ASSERT_TRUE(delegate && model);
    const int row = model->rowOf(QStringLiteral("plain"));
    ASSERT_GE(row, 0);
    // The card asks for its earliest photo once; when it is there, the card shows it.
    list->viewport()->grab();
    ASSERT_TRUE(pollUntil([&] { return env->photoLoads == QStringList{QStringLiteral("f-first")}; }));
    // The row must lie inside the visible part of the list, otherwise the grabbed image would not
    // contain its thumbnail.
    list->scrollTo(model->index(row), QAbstractItemView::PositionAtTop);
    drainEvents(20ms);
    // Asks the delegate for the layout of the row's actual rectangle, so the test carries no
    // coordinates of its own.
    const QRect thumbnail = delegate->geometry(*model->rowAt(row), list->visualRect(model->index(row))).thumbnail;
    ASSERT_FALSE(thumbnail.isEmpty());
    const QImage painted = list->viewport()->grab().toImage();
    // The image is in device pixels while the thumbnail is in logical ones. At a ratio of 2, a
    // centre at (50, 30) lies at (100, 60) in the image.
    const QColor centre = painted.pixelColor(painted.devicePixelRatio() * thumbnail.center());
    // The limits leave some room around the source colour of 220 red and 0 green, since the photo
    // is scaled before it is painted.
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 60);
    list->viewport()->grab();
    EXPECT_EQ(env->photoLoads.size(), 1) << "loaded once";

    // With animations on, the search opens by its height and closes again.
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return true; });
    // The provider applies to the whole process. The guard takes it back even when an ASSERT
    // leaves the test early, so later tests do not run with animations.
    const auto restore = qScopeGuard([] { widgets::KitEnvironment::setAnimationsEnabledProvider({}); });
    auto *search = find<QLineEdit>(QStringLiteral("workspace_protocol_search"));
    QWidget *panel = search->parentWidget();
    find<QPushButton>(QStringLiteral("workspace_protocol_filter_toggle"))->click();
    drainEvents(20ms);
    EXPECT_TRUE(panel->isVisibleTo(window.get()));
    EXPECT_LT(panel->maximumHeight(), panel->sizeHint().height()) << "still opening";
    // QWIDGETSIZE_MAX is Qt's value for no limit. Once open, the panel must drop the cap used for
    // the animation, or it could not grow with its content.
    ASSERT_TRUE(pollUntil([&] { return panel->maximumHeight() == QWIDGETSIZE_MAX; }, 2s));
    find<QPushButton>(QStringLiteral("workspace_protocol_filter_toggle"))->click();
    // Closing is animated too, so the panel is hidden some time after the click and not at once.
    ASSERT_TRUE(pollUntil([&] { return !panel->isVisibleTo(window.get()); }, 2s));
}

TEST_F(ProtocolTabScreenTest, ARefusedEntrySaysOnItsCardThatItIsNotSaved) {
    // Builds an operation that ended as "dead". The entry's id is in the payload; the operation
    // has an id of its own, such as op-plain.
    const auto refusedLetter = [](const char *type, const char *id) {
        return Json{{"id", std::string("op-") + id},
                    {"type", type},
                    {"status", "dead"},
                    {"payload", Json{{"id", id}, {"gameId", kWsGame.toStdString()}}}};
    };
    env->deadLetters = {refusedLetter("createGameLog", "plain"), refusedLetter("uploadAudio", "goal-2")};
    // A second way of being refused: a conflict that names the entry in entityId and has the
    // status "permission_denied".
    OfflineConflict conflict;
    conflict.id = QStringLiteral("conflict-1");
    conflict.entityId = QStringLiteral("half");
    conflict.status = QStringLiteral("permission_denied");
    env->conflicts = {conflict};
    openScreen();
    const QString notSaved = QStringLiteral("Nicht gespeichert: vom Server abgelehnt");
    // Collects the ids of the marked cards in display order. It reads the accessible text, so the
    // notice must reach a screen reader as well.
    const auto marks = [&] {
        QStringList refused;
        QAbstractItemModel *model = find<QListView>(QStringLiteral("workspace_protocol_list"))->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->data(index, Qt::AccessibleTextRole).toString().contains(notSaved)) {
                refused << model->data(index, ProtocolEntryModel::IdRole).toString();
            }
        }
        return refused;
    };
    // A refused creation and a conflict mark their entries; a refused audio upload is no refusal of the entry.
    EXPECT_EQ(marks(), (QStringList{"half", "plain"}));
    // "half" is marked as refused but missing here: the conflict concerns an entry the backend may
    // already have, while the refused creation of "plain" means it was never stored.
    EXPECT_EQ(screen->state().neverStoredLogIds(), QSet<QString>{QStringLiteral("plain")});

    // A refusal that comes while the tab is open shows with the next refresh pass.
    env->deadLetters.push_back(refusedLetter("updateGameLog", "goal-1"));
    // Moves the fake clock by one full period, which sets off the periodic pass without real
    // waiting.
    env->fakeClock.advance(GameUnifiedScreenState::kPeriodicSyncPeriod);
    drainEvents(60ms);
    // goal-1 from 13:20 joins between half at 13:47 and plain at 13:10, in the order of the list.
    EXPECT_EQ(marks(), (QStringList{"half", "goal-1", "plain"}));
    EXPECT_EQ(screen->state().neverStoredLogIds(), QSet<QString>{QStringLiteral("plain")})
        << "a refused change leaves an entry the backend holds";
    const QString folder = renderFolder();
    // An empty folder means that no pictures were asked for; the checks above run regardless.
    if (!folder.isEmpty()) {
        window->grab().save(folder + QStringLiteral("/workspace_protocol_refused_de_1280x720.png"));
    }
}

TEST_F(ProtocolTabScreenTest, ThePhotosTabFetchesOnOpenOnReloadAndEachPassAndIgnoresTheProtocolSearch) {
    FakePhotoEnvironment photos;
    // The screen goes before the environment it was handed, however the test ends.
    const auto closing = qScopeGuard([this] { window.reset(); });
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    // Built by hand because openScreen() passes empty services, and the gallery needs the photo
    // environment. The window becomes the parent and so owns the screen.
    screen = new GameUnifiedScreen(*env, GameUnifiedScreen::Services{.photos = &photos}, protocolGame(), kWsMember,
                                   kTabProtocol, window.get());
    window->show();
    drainEvents(60ms);
    // The protocol tab's search leaves nothing; the gallery lists every entry.
    screen->state().protocol().setSearchText(QStringLiteral("Nichts"));
    drainEvents(20ms);
    EXPECT_TRUE(screen->state().protocolEntriesShown().isEmpty());
    screen->state().switchToTabKey(kTabPhotos);
    drainEvents(60ms);
    // Opening the tab alone must cause a fetch, before a single row has arrived.
    ASSERT_FALSE(photos.refreshed.isEmpty());
    // Delivers an empty list as the mirror's rows, so the gallery starts with no cards and the one
    // seen later can be told apart.
    photos.rowsSink({});
    drainEvents(20ms);
    auto *gallery = screen->findChild<GamePhotoGalleryScreen *>();
    ASSERT_TRUE(gallery);
    EXPECT_TRUE(gallery->cards().isEmpty());

    // The photo synced from another device comes with the next pass, without the mirror.
    photos.backendRows = std::vector<Json>{Json{{"id", "f1"},
                                                {"game_id", kWsGame.toStdString()},
                                                {"file_path", "g/f1.jpg"},
                                                {"file_type", "photo"},
                                                {"created_at", "2026-03-14T13:11:00Z"},
                                                {"game_log_id", "plain"}}};
    env->fakeClock.advance(GameUnifiedScreenState::kPeriodicSyncPeriod);
    drainEvents(60ms);
    // No further rows went through rowsSink, so this card comes from the fetched backend rows.
    ASSERT_EQ(gallery->cards().size(), 1);
    // The file f1 is shown under the entry named in its game_log_id, which works although the
    // protocol search still hides that entry.
    EXPECT_EQ(gallery->state().entries().front().id, QStringLiteral("plain"));
    const qsizetype fetched = photos.refreshed.size();
    screen->chooseMenuItem(QStringLiteral("reload"));
    drainEvents(20ms);
    // Exactly one more fetch per reload, measured from the count just before the click.
    EXPECT_EQ(photos.refreshed.size(), fetched + 1);
}

TEST_F(ProtocolTabScreenTest, WithoutAProtocolRightOnlyThePermissionTextShows) {
    // This right opens the workspace but not the protocol, so the screen would not list the tab at
    // all. The test therefore builds the tab directly on a state.
    env->permissions = {QStringLiteral("game_manage_settings")};
    GameUnifiedScreenState &s = open();
    ASSERT_TRUE(s.hasGameAccess());
    // Declared after the state was opened and destroyed at the end of the test, hence before
    // TearDown drops the state it refers to.
    GameUnifiedProtocolTab tab(s);
    tab.resize(800, 600);
    tab.show();
    drainEvents(20ms);
    auto *text = tab.findChild<QLabel *>(QStringLiteral("workspace_protocol_no_access"));
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Sie haben keine Berechtigung zum Zugriff auf Protokolle."));
    EXPECT_FALSE(tab.findChild<QWidget *>(QStringLiteral("workspace_protocol_add"))->isVisible());
    EXPECT_FALSE(tab.list()->isVisible());
}

TEST_F(ProtocolTabScreenTest, AccessibilityWalkAndRenders) {
    const QString folder = renderFolder();
    // Replaces the short message of "plain" with a longer one, so that the walk and the pictures
    // see wrapped text.
    env->logs[0].message = QStringLiteral("Pyrotechnik im Gästeblock, Ordner Nord informiert und vor Ort. Die "
                                          "Polizei ist verständigt, der Block wird beobachtet.");
    // A second entry long enough for its expand button, with a photo for its thumbnail.
    GameLog report = logAt("report", "2026-03-14T13:15:00Z");
    report.eventCode.reset();
    report.eventType = QStringLiteral("unit_log");
    // Eight copies of the sentence joined by blanks, long enough that the card has to cut the text
    // and offer its expand button.
    report.message = QStringList(8, QStringLiteral("Andrang am Eingang Süd, zusätzliche Ordner angefordert, Zugang 3 "
                                                   "geöffnet, die Schlange löst sich langsam auf."))
                         .join(QLatin1Char(' '));
    env->logs.push_back(report);
    env->storedCounts.insert(report.id, GameLogMediaCount{1, 0});
    env->gameFiles = {Json{{"id", "f-report"},
                           {"game_log_id", "report"},
                           {"file_path", "g/report.jpg"},
                           {"file_type", "photo"},
                           {"created_at", "2026-03-14T13:16:00Z"}}};
    QImage photo(60, 60, QImage::Format_RGB32);
    photo.fill(QColor(0x1D, 0x4E, 0xD8));
    QBuffer buffer(&env->photoData);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    // Faults from all passes are gathered and checked once at the end, so a fault in one language
    // or size does not hide those of the others.
    QStringList faults;
    const QStringList data{QStringLiteral("FC Demo Quorvel vs SV Beispielstadt")};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        // Two languages times two sizes make four passes, each with a newly built screen. The
        // language is set before the screen is created, so its texts are made in that language.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            openScreen(size);
            // Each new screen starts with the search closed, so it has to be opened again in every
            // pass.
            find<QPushButton>(QStringLiteral("workspace_protocol_filter_toggle"))->click();
            // The search opens by its height before it is looked at.
            drainEvents(std::chrono::milliseconds(GameUnifiedProtocolTab::kFilterPanelAnimationMs) + 100ms);
            lookAt(*window, AccessibilityWalk{language, data}, language, folder,
                   shotName(QStringLiteral("workspace_protocol"), language, size), faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ProtocolTabScreenTest, TheNewEntrySheetKeepsABlankDescriptionAndHandsBackTheRest) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        openScreen();
        GameUnifiedProtocolDialogs dialogs(screen);
        GameUnifiedNewEntryForm form;
        // One unit and one reporter are enough: the unit is chosen by hand below, while the
        // reporter is left as preset.
        form.units = {clubUnit(QStringLiteral("unit-north"), QStringLiteral("Ordner Nord"))};
        form.reporters = {{kWsMember, QStringLiteral("Anna Berg")}};
        form.reporter = kWsMember;
        form.date = QDate(2026, 3, 14);
        form.time = QTime(10, 0);
        form.earliestDate = QDate(2020, 1, 1);
        form.latestDate = QDate(2026, 3, 15);
        // The outer optional stays empty while the sheet is open; the inner one would be empty if
        // it had been dismissed.
        std::optional<std::optional<GameUnifiedNewEntry>> result;
        std::exception_ptr error;
        bool done = false;
        detail::collect(dialogs.askNewEntry(form), &result, &error, &done);
        drainEvents(400ms);
        // The sheet is walked while it is still open and unfilled. The names passed along are the
        // record texts it shows.
        for (const QString &fault :
             AccessibilityWalk{language, {QStringLiteral("Ordner Nord"), QStringLiteral("Anna Berg")}}.faults(
                 window.get())) {
            faults << language + QStringLiteral(": ") + fault;
        }
        if (!folder.isEmpty()) {
            window->grab().save(QStringLiteral("%1/workspace_protocol_new_entry_%2.png").arg(folder, language));
        }
        // Searched for from the window and not with find(), which looks into the current page
        // alone; the sheet is not part of that page.
        auto *date = window->findChild<QDateEdit *>(QStringLiteral("workspace_protocol_new_date"));
        auto *description = window->findChild<QPlainTextEdit *>(QStringLiteral("workspace_protocol_new_description"));
        auto *unit = window->findChild<QComboBox *>(QStringLiteral("workspace_protocol_new_unit"));
        auto *save = window->findChild<QPushButton *>(QStringLiteral("workspace_protocol_new_save"));
        ASSERT_TRUE(date && description && unit && save);
        // The date stays between 2020 and tomorrow.
        EXPECT_EQ(date->minimumDate(), QDate(2020, 1, 1));
        EXPECT_EQ(date->maximumDate(), QDate(2026, 3, 15));
        // Three blanks are not the same as an empty field, so the sheet has to trim before it
        // decides.
        description->setPlainText(QStringLiteral("   "));
        save->click();
        drainEvents(100ms);
        EXPECT_FALSE(done) << "a blank description keeps the form open";
        description->setPlainText(QStringLiteral("Rauch im Block C"));
        // Index 0 is the choice without a unit, so the single unit of the form is at index 1.
        unit->setCurrentIndex(1);
        date->setDate(QDate(2026, 3, 13));
        save->click();
        // Leaves time for the sheet to close before the answer is read.
        drainEvents(600ms);
        ASSERT_TRUE(done);
        ASSERT_TRUE(result && *result);
        EXPECT_EQ((*result)->unitId, QStringLiteral("unit-north"));
        // Reporter and time were not touched in the sheet, so both must come back as the form
        // preset them, while unit and date carry the changes made above.
        EXPECT_EQ((*result)->memberId, kWsMember);
        EXPECT_EQ((*result)->date, QDate(2026, 3, 13));
        EXPECT_EQ((*result)->time, QTime(10, 0));
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
