// Game, game log, audio and phase operations against the local backend: the rows they write,
// the guards of the procedures, and what a member without the right can (not) change.
#include "backend_harness.h"
#include "domain_seed.h"
#include "games_fakes.h"
#include "signed_in_client.h"

#include "services/core/service_errors.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_phase_operations.h"
#include "support/coro_test.h"
#include "support/raised_by.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Returns the first column of the first row. No row, an empty row and an SQL NULL all give
// "<null>", so a check for "<null>" does not tell a missing row from an empty column.
std::string first(const test::SqlRows &rows) {
    return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string("<null>") : *rows[0][0];
}

// For work that goes on after the awaited call has returned. The result says whether the condition
// was met before the deadline, one minute by default, so callers must assert it.
bool spinUntil(const std::function<bool()> &done, int deadlineMs = 60000) {
    return pollUntil(done, std::chrono::milliseconds(deadlineMs));
}

// The code of a backend refusal thrown by task, or what was thrown instead.
template <typename T> QString refusalCode(QCoro::Task<T> task) {
    // The task is moved because it can run only once. The backend exception is caught first, since
    // the general handler would keep its text but lose its code.
    try {
        runTask(std::move(task));
    } catch (const supabase::BackendException &e) {
        return e.code();
    } catch (const std::exception &e) {
        return QStringLiteral("not a backend error: ") + QString::fromUtf8(e.what());
    }
    // Reached when the task finished normally; a test that expects a code then fails with this
    // text in its output.
    return QStringLiteral("no error");
}

// Like refusalCode(), but gives the text of whatever exception was thrown, for failures that a
// test tells apart by their message.
template <typename T> QString errorMessage(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// One signed-in application instance with the game operations over the real gateway.
struct Device {
    // Builds the chain from the bottom up: client, gateway, games, then the logs that use the
    // games, then the phases that use both. Each step takes a reference to earlier ones, so
    // neither the steps nor the members below can change places freely.
    explicit Device(const SeededMember &member) {
        auto &b = BackendHarness::instance();
        client = signedInClient(b, member);
        SupabaseService::Dependencies deps;
        // Only the client and the audit log are set. No offline queue is given, as these tests
        // look at what the backend itself accepts or refuses.
        deps.client = client.get();
        deps.auditLog = &audit;
        gateway = std::make_unique<SupabaseService>(deps);
        games = std::make_unique<GameOperations>(*gateway, [this](QString key) -> QCoro::Task<Organization> {
            // Clubs can be named by row id or by text code. A key shaped like a UUID is compared
            // with id, any other, such as "12", with organization_id.
            auto query =
                gateway->rest()
                    .from(QStringLiteral("organizations"))
                    .select(QStringLiteral("id, organization_id"))
                    .eq(SupabaseService::looksLikeUuid(key) ? QStringLiteral("id") : QStringLiteral("organization_id"),
                        key)
                    .single();
            // The query is a named local so that it stays alive while the coroutine is suspended
            // here.
            const auto response = co_await query.execute();
            Organization org;
            org.id = json::requireString(response.data, "id");
            org.organizationId = json::requireString(response.data, "organization_id");
            co_return org;
        });
        logs = std::make_unique<GameLogOperations>(*gateway, *games, &notifier);
        audio = std::make_unique<GameLogAudioOperations>(*gateway, storage);
        phases = std::make_unique<GamePhaseOperations>(*gateway, *games, *logs);
    }

    // Each device has its own audit log, notifier and storage, so what the editor causes never
    // shows up at the viewer.
    RecordingAuditLog audit;
    RecordingNotifier notifier;
    std::shared_ptr<FakeAudioStorage> storage = std::make_shared<FakeAudioStorage>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
    std::unique_ptr<GameOperations> games;
    std::unique_ptr<GameLogOperations> logs;
    std::unique_ptr<GameLogAudioOperations> audio;
    std::unique_ptr<GamePhaseOperations> phases;
};

// Log times are given as offsets from this moment, so the expected match time can be read from the
// offset: 600 seconds later is 600.
const Timestamp kKickoff = Timestamp::parse(u"2025-03-08T14:30:00Z");

// Seeds one club with a season, a game, a unit and two signed-in members: an editor who may manage
// the game and its protocol, and a viewer who may only read the protocol. Operations run through
// the devices, while the results are read back by SQL, so a test sees the stored rows and not what
// the client made of them.
class GamesBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs first because several tests count the rows of a whole table and need to start from
        // the seeded state alone.
        seed.reset();
        // "12" is the text code of the club, while org holds the id of its row.
        org = seed.organization("FC Example", "12");
        // The two roles carry the rights that the tests are about: the viewer has neither of the
        // editor's two, so its writes must fail.
        const auto editorRole = seed.role(org, "Einsatzleitung", {"game_manage_data", "gameday_protocol_edit"});
        const auto viewerRole = seed.role(org, "Ordner", {"gameday_protocol_view"});
        editorMember = seed.member(org, "12-1", {editorRole});
        viewerMember = seed.member(org, "12-2", {viewerRole});
        season = seed.season(org, "2024/25");
        game = seed.game(org, season);
        unit = first(
            b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'Nordkurve') RETURNING id", {org}));
        // The devices sign in on construction, so both members have to be seeded by now.
        editor = std::make_unique<Device>(editorMember);
        viewer = std::make_unique<Device>(viewerMember);
    }

    // A column name cannot be a bound parameter, so it becomes part of the statement; this also
    // allows an expression such as "sync_deleted_at IS NOT NULL". The cast to text lets numbers,
    // dates and truth values be compared as strings. Without an id, the seeded game is read.
    std::string gameColumn(const std::string &column, const std::string &id = {}) {
        return first(b.sql("SELECT " + column + "::text FROM public.games WHERE id = $1", {id.empty() ? game : id}));
    }
    // Reads by SQL, so entries that getGameLogs() leaves out because they are archived can still
    // be examined.
    std::string logColumn(const QString &logId, const std::string &column) {
        return first(b.sql("SELECT " + column + "::text FROM public.game_logs WHERE id = $1", {logId.toStdString()}));
    }
    // Sets the phase directly in the table, past GamePhaseOperations, so no recomputation of match
    // times is started from the client.
    void setKickoff(const Timestamp &at) {
        b.sql("UPDATE public.games SET kickoff_at = $2, status = 'first_half' WHERE id = $1",
              {game, at.toIso8601().toStdString()});
    }
    // A valid entry for the seeded unit, written by the editor under their own name. The id is
    // left empty, so the operation chooses one, and no match time is given; tests change only the
    // field they are about.
    GameLog logArgs(const Timestamp &at, const QString &message = QStringLiteral("Pyro im Block C")) {
        GameLog a;
        a.gameId = QString::fromStdString(game);
        a.eventType = QStringLiteral("unit_log");
        a.unitId = QString::fromStdString(unit);
        a.memberId = QString::fromStdString(editorMember.memberId);
        a.message = message;
        a.occurredAt = at;
        return a;
    }

    // Must stay above seed, which is initialised from it.
    BackendHarness &b = BackendHarness::instance();
    DomainSeed seed{b};
    std::string org, season, game, unit;
    SeededMember editorMember, viewerMember;
    std::unique_ptr<Device> editor, viewer;
};

} // namespace

TEST_F(GamesBackendTest, CreateGameResolvesTheClubAndARepeatedCreateIsDone) {
    CreateGameArgs args;
    // The id is fixed by the caller, which is what makes the repeated create below recognisable as
    // the same game.
    args.id = QStringLiteral("3d2c1b0a-9f8e-4d7c-8b6a-5f4e3d2c1b0a");
    args.organizationId = QStringLiteral("12"); // the text code
    args.seasonId = QString::fromStdString(season);
    args.gameDate = Timestamp::parse(u"2025-03-15T15:30:00");
    args.homeTeam = QStringLiteral("FC Example");
    args.guestTeam = QStringLiteral("SV Gast");
    args.securityCategory = GameSecurityCategory::red;
    const Game created = runTask(editor->games->createGame(args));
    EXPECT_EQ(created.id, *args.id);
    // The game holds the id of the club's row although "12" was passed, so the code was resolved
    // on the way.
    EXPECT_EQ(created.organizationId.toStdString(), org);
    // The column keeps only the day; the 15:30 of the argument is not part of it.
    EXPECT_EQ(gameColumn("game_date", created.id.toStdString()), "2025-03-15");
    EXPECT_EQ(gameColumn("security_category", created.id.toStdString()), "3");
    // The audit entry is written after the call returns, so the pending events are run first.
    drainEvents();
    ASSERT_EQ(editor->audit.entries.size(), 1u);
    EXPECT_EQ(editor->audit.entries[0].action, "game_created");
    EXPECT_EQ(editor->audit.entries[0].organizationId, QString::fromStdString(org));

    // The outbox resends a create whose answer was lost: it completes with the stored game.
    const Game again = runTask(editor->games->createGame(args));
    EXPECT_EQ(again.id, created.id);
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.games WHERE id = $1", {created.id.toStdString()})), "1");

    const auto all = runTask(editor->games->getAllOrganizationGames(QString::fromStdString(org)));
    // The seeded game and the one just created; the repeated create added none.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, created.id); // newest first
    const auto ofSeason = runTask(editor->games->getGames(QString::fromStdString(season)));
    EXPECT_EQ(ofSeason.size(), 2u);

    // A member without the right creates nothing.
    args.id = QStringLiteral("4e3d2c1b-0a9f-4e8d-9c7b-6a5f4e3d2c1b");
    EXPECT_EQ(refusalCode(viewer->games->createGame(args)), "42501");
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.games")), "2");
}

TEST_F(GamesBackendTest, UpdateGameWritesOnlyGivenColumnsAndIsVerified) {
    // Fills two columns that the update does not mention, so that an overwrite with null would be
    // noticed.
    b.sql("UPDATE public.games SET notes = 'Anreise per Bus', gameday_comment = 'Tor 3' WHERE id = $1", {game});
    UpdateGameArgs scores;
    scores.homeScore = 2;
    scores.guestScore = 1;
    runTask(editor->games->updateGame(QString::fromStdString(game), scores));
    EXPECT_EQ(gameColumn("home_score"), "2");
    EXPECT_EQ(gameColumn("notes"), "Anreise per Bus");
    EXPECT_EQ(gameColumn("gameday_comment"), "Tor 3");

    UpdateGameArgs clearComment;
    // Two blanks trim to nothing, and the flag below makes that a request to clear the column.
    clearComment.gamedayComment = QStringLiteral("  ");
    clearComment.updateGamedayComment = true;
    runTask(editor->games->updateGame(QString::fromStdString(game), clearComment));
    EXPECT_EQ(gameColumn("gameday_comment"), "<null>");

    // Filtered by the row-level rules: reported, not passed for saved, nothing changed.
    UpdateGameArgs sneaky;
    // Row-level security lets an update that matches no visible row finish without an error. The
    // operation therefore has to check the outcome itself and raise the refusal, with the code the
    // backend uses for missing rights.
    sneaky.homeScore = 9;
    const auto e =
        raisedBy<supabase::BackendException>(viewer->games->updateGame(QString::fromStdString(game), sneaky));
    ASSERT_TRUE(e) << "the filtered update passed";
    EXPECT_EQ(e->code(), "42501");
    EXPECT_EQ(e->message(), QStringLiteral("Update game was not applied completely"));
    EXPECT_EQ(gameColumn("home_score"), "2");
}

TEST_F(GamesBackendTest, DismissingTwiceKeepsOneRowAndUndismissRemovesIt) {
    const QString g = QString::fromStdString(game), o = QString::fromStdString(org);
    // Gives two numbers, all rows and those not marked as deleted: "1 0" is a single row that is
    // only a tombstone.
    const auto rows = [this] {
        return first(b.sql("SELECT count(*) || ' ' || count(*) FILTER (WHERE sync_deleted_at IS NULL) "
                           "FROM public.dashboard_dismissed_games"));
    };
    runTask(editor->games->dismissGameForUser(g, o, QStringLiteral("12-1")));
    runTask(editor->games->dismissGameForUser(g, o, QStringLiteral("12-1")));
    EXPECT_EQ(rows(), "1 1");
    // Kept to show at the end that the same row was revived and not replaced by a new one.
    const std::string id = first(b.sql("SELECT id::text FROM public.dashboard_dismissed_games"));
    // Undismissed: a tombstone for the devices' deltas.
    runTask(editor->games->undismissGameForUser(g, o, QStringLiteral("12-1")));
    EXPECT_EQ(rows(), "1 0");
    // Dismissed again: the tombstone comes back to life under its id.
    runTask(editor->games->dismissGameForUser(g, o, QStringLiteral("12-1")));
    EXPECT_EQ(rows(), "1 1");
    EXPECT_EQ(first(b.sql("SELECT id::text FROM public.dashboard_dismissed_games")), id);
}

TEST_F(GamesBackendTest, ADeletedGameLeavesTheDirectReadsAndTakesNoChange) {
    // Taken from the database's own clock, in microseconds and before the delete, so the delta
    // query below finds the deletion even if the clock of the test machine differs.
    const std::string before = first(b.sql("SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', "
                                           "'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')"));
    b.sql("DELETE FROM public.games WHERE id = $1", {game});
    // The row outlives the DELETE and is only marked, which is what the rest of the test builds
    // on.
    EXPECT_EQ(gameColumn("sync_deleted_at IS NOT NULL"), "true");

    EXPECT_TRUE(runTask(editor->games->getAllOrganizationGames(QString::fromStdString(org))).empty());
    EXPECT_TRUE(runTask(editor->games->getGames(QString::fromStdString(season))).empty());
    // The lists simply leave the game out, while the read of a single game has nothing to return
    // and throws.
    EXPECT_ANY_THROW(runTask(editor->games->getGame(QString::fromStdString(game))));
    UpdateGameArgs scores;
    scores.homeScore = 3;
    // The editor has the right to change games, so this refusal is due to the deletion alone.
    EXPECT_EQ(refusalCode(editor->games->updateGame(QString::fromStdString(game), scores)), "42501");
    EXPECT_EQ(gameColumn("home_score"), "0");
    // Rights over the game end with it.
    EXPECT_EQ(refusalCode(editor->logs->createGameLog(logArgs(kKickoff))), "42501");

    // The member's own delta still reads the tombstone.
    auto deltaQuery = editor->gateway->rest()
                          .from(QStringLiteral("games"))
                          .select(QStringLiteral("id,sync_deleted_at"))
                          .gt(QStringLiteral("sync_updated_at"), QString::fromStdString(before));
    // Exactly one row is expected: within this club, the deleted game is the only one changed
    // since the time taken above.
    const Json delta = runTask(deltaQuery.execute()).data;
    ASSERT_EQ(delta.size(), 1u) << delta.dump();
    EXPECT_FALSE(delta[0]["sync_deleted_at"].is_null());
}

TEST_F(GamesBackendTest, CreateGameLogStoresTheMatchTimeAndItsPushNamesTheEntry) {
    // The match time is counted from the kick-off, so it must be set before the entry is created.
    setKickoff(kKickoff);
    auto args = logArgs(kKickoff.addSeconds(600));
    // The value computed from the kick-off wins: 600 seconds are stored, not these 5.
    args.gameTimeSeconds = 5; // only a fallback
    const GameLog log = runTask(editor->logs->createGameLog(args));
    EXPECT_TRUE(SupabaseService::looksLikeUuid(log.id));
    EXPECT_EQ(log.gameTimeSeconds, 600);
    EXPECT_EQ(log.gameTimeSource, GameTimeSource::automatic);
    drainEvents();
    EXPECT_TRUE(editor->notifier.pushes.empty()) << "the write's sender sends its push";
    // Creating an entry sends no push by itself. Whoever sends the write calls this afterwards,
    // with the stored entry and the scope of the session.
    runTask(editor->logs->notifyProtocolEntryCreated(log, editor->gateway->scopeForCurrentSession()));
    ASSERT_EQ(editor->notifier.pushes.size(), 1u);
    const auto &push = editor->notifier.pushes[0];
    EXPECT_EQ(push.eventId, log.id);
    EXPECT_EQ(push.gameName, "FC Home vs SV Guest");
    EXPECT_EQ(push.organizationId.toStdString(), org);
    EXPECT_EQ(push.unitName, QStringLiteral("Nordkurve"));
    EXPECT_EQ(push.createdBy.toStdString(), editorMember.memberId);

    // A game event raises no push; an entry before kick-off has no match time, whatever was passed.
    auto event = logArgs(kKickoff.addSeconds(-60));
    event.id = QStringLiteral("5f4e3d2c-1b0a-4f9e-8d7c-6b5a4f3e2d1c");
    event.eventType = QStringLiteral("game_event");
    event.unitId.reset();
    event.gameTimeSeconds = 77;
    const GameLog early = runTask(editor->logs->createGameLog(event));
    EXPECT_EQ(early.id, event.id);
    EXPECT_FALSE(early.gameTimeSeconds.has_value());
    runTask(editor->logs->notifyProtocolEntryCreated(early, editor->gateway->scopeForCurrentSession()));
    // Still the one push from the unit entry: the call for the game event returned without
    // sending.
    EXPECT_EQ(editor->notifier.pushes.size(), 1u);

    const auto list = runTask(editor->logs->getGameLogs(QString::fromStdString(game)));
    ASSERT_EQ(list.size(), 2u);
    // The event was written second but happened eleven minutes earlier, so the order follows
    // occurredAt and not the time of writing.
    EXPECT_EQ(list[0].id, early.id); // in the order they happened
    // The viewer may read the protocol, so an existing entry is found; an unknown id gives false
    // and no exception.
    EXPECT_TRUE(runTask(viewer->logs->gameLogExists(log.id)));
    EXPECT_FALSE(runTask(viewer->logs->gameLogExists(QStringLiteral("6a5f4e3d-2c1b-4a0f-9e8d-7c6b5a4f3e2d"))));
}

TEST_F(GamesBackendTest, GameLogWritesAreRefusedWithoutTheRightOrUnderAnotherMember) {
    EXPECT_EQ(refusalCode(viewer->logs->createGameLog(logArgs(kKickoff))), "42501");
    // The editor may not write an entry in the viewer's name.
    auto impersonated = logArgs(kKickoff);
    // The editor holds the right to write, so only the foreign member id can be the reason for
    // this refusal.
    impersonated.memberId = QString::fromStdString(viewerMember.memberId);
    EXPECT_EQ(refusalCode(editor->logs->createGameLog(impersonated)), "42501");
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.game_logs")), "0");

    const GameLog log = runTask(editor->logs->createGameLog(logArgs(kKickoff)));
    UpdateGameLogArgs change;
    change.message = QStringLiteral("geändert");
    // An update that finds no row it may change is reported by this message, which is why the text
    // is compared here, while the delete and the description change below are checked by their
    // code.
    EXPECT_EQ(errorMessage(viewer->logs->updateGameLog(log.id, change)),
              QStringLiteral("GameLog with id ") + log.id + QStringLiteral(" not found or update failed"));
    EXPECT_EQ(refusalCode(viewer->logs->deleteGameLog(log.id)), "42501");
    EXPECT_EQ(refusalCode(viewer->logs->updateGameLogDescription(log.id, QStringLiteral("x"))), "42501");
    // The refused calls must leave no trace, neither a new text nor an archive time.
    EXPECT_EQ(logColumn(log.id, "message"), "Pyro im Block C");
    EXPECT_EQ(logColumn(log.id, "deleted_at"), "<null>");
}

TEST_F(GamesBackendTest, UpdateGameLogChangesOnlyWhatWasGiven) {
    setKickoff(kKickoff);
    const GameLog log = runTask(editor->logs->createGameLog(logArgs(kKickoff.addSeconds(120))));
    // 999 cannot come from a computation, which would give 120, so its survival shows that the
    // match time was not touched.
    b.sql("UPDATE public.game_logs SET game_time_seconds = 999 WHERE id = $1", {log.id.toStdString()});

    // The same moment written in another zone keeps the stored match time.
    UpdateGameLogArgs sameMoment;
    // Moments are compared, not their spelling: the local form of the same time counts as no
    // change.
    sameMoment.occurredAt = kKickoff.addSeconds(120).toLocal();
    sameMoment.message = QStringLiteral("Lage ruhig");
    GameLog updated = runTask(editor->logs->updateGameLog(log.id, sameMoment));
    EXPECT_EQ(updated.message, "Lage ruhig");
    EXPECT_EQ(updated.gameTimeSeconds, 999);

    UpdateGameLogArgs moved;
    moved.occurredAt = kKickoff.addSeconds(300);
    // The flag without a unit id means that the unit is to be removed; without the flag, an absent
    // unit would leave it as it is.
    moved.updateUnit = true; // no unit: the entry becomes a game event
    updated = runTask(editor->logs->updateGameLog(log.id, moved));
    EXPECT_EQ(updated.gameTimeSeconds, 300);
    EXPECT_FALSE(updated.unitId.has_value());
    EXPECT_EQ(updated.eventType, "game_event");
    drainEvents();
    ASSERT_FALSE(editor->audit.entries.empty());
    // The list also names the columns that changed as a consequence: a new time brings the match
    // time and its source with it, and a removed unit brings the event type.
    EXPECT_EQ(
        editor->audit.entries.back().context,
        (Json{{"updated_fields", {"occurred_at", "game_time_seconds", "game_time_source", "unit_id", "event_type"}}}));

    // A change without values writes nothing and returns the stored entry.
    EXPECT_EQ(runTask(editor->logs->updateGameLog(log.id, UpdateGameLogArgs{})).message, "Lage ruhig");
    const QString missing = QStringLiteral("7b6a5f4e-3d2c-4b1a-8f9e-8d7c6b5a4f3e");
    // An unknown id still fails when there is nothing to write, with a shorter text than that of a
    // failed update.
    EXPECT_EQ(errorMessage(editor->logs->updateGameLog(missing, UpdateGameLogArgs{})),
              QStringLiteral("GameLog with id ") + missing + QStringLiteral(" not found"));
}

TEST_F(GamesBackendTest, ArchiveRestoreAndClear) {
    const GameLog a = runTask(editor->logs->createGameLog(logArgs(kKickoff, QStringLiteral("a"))));
    const GameLog c = runTask(editor->logs->createGameLog(logArgs(kKickoff.addSeconds(1), QStringLiteral("c"))));
    runTask(editor->logs->deleteGameLog(a.id));
    const std::string archivedAt = logColumn(a.id, "deleted_at");
    EXPECT_NE(archivedAt, "<null>");
    // An archived entry leaves the list but keeps its row, which is what makes the restore below
    // possible.
    EXPECT_EQ(runTask(editor->logs->getGameLogs(QString::fromStdString(game))).size(), 1u);
    runTask(editor->logs->restoreGameLog(a.id));
    EXPECT_EQ(runTask(editor->logs->getGameLogs(QString::fromStdString(game))).size(), 2u);

    // Archived before the clear, so that the clear meets one open entry and one already archived.
    runTask(editor->logs->deleteGameLog(c.id));
    const std::string firstArchive = logColumn(c.id, "deleted_at");
    runTask(editor->logs->clearGameLogs(QString::fromStdString(game)));
    EXPECT_TRUE(runTask(editor->logs->getGameLogs(QString::fromStdString(game))).empty());
    EXPECT_EQ(logColumn(c.id, "deleted_at"), firstArchive); // not archived again
    drainEvents();
    int deletes = 0;
    // The comparison adds one for each matching audit entry.
    for (const auto &e : editor->audit.entries) {
        deletes += e.action == QLatin1String("game_log_deleted");
    }
    // One for deleting a, one for deleting c and one for a in the clear; c was archived already
    // and is not reported again.
    EXPECT_EQ(deletes, 3);
    runTask(editor->logs->clearGameLogs(QString::fromStdString(game))); // nothing left: does nothing
}

// A clear sent late archives the entries its author saw, not one written meanwhile elsewhere;
// ids unknown to the backend are skipped, and only a protocol editor may clear.
TEST_F(GamesBackendTest, AClearArchivesOnlyTheEntriesItNames) {
    const GameLog seen = runTask(editor->logs->createGameLog(logArgs(kKickoff, QStringLiteral("gesehen"))));
    const GameLog later = runTask(editor->logs->createGameLog(logArgs(kKickoff.addSeconds(5), QStringLiteral("neu"))));
    const QString gameId = QString::fromStdString(game);
    // One id of a stored entry, one well-formed id that no row has, and one that is not a UUID, as
    // an entry that exists only on a device might carry. The last two must not make the call fail.
    const QStringList named{seen.id, QStringLiteral("0d6f3c1e-8a7b-4c2d-9e1f-5a4b3c2d1e0f"), QStringLiteral("local-1")};
    // The viewer tries first, while the named entry is still open, so a clear that went through
    // would show in the next line.
    EXPECT_EQ(refusalCode(viewer->logs->clearGameLogs(gameId, nullptr, named)), "42501");
    EXPECT_EQ(logColumn(seen.id, "deleted_at"), "<null>");

    runTask(editor->logs->clearGameLogs(gameId, nullptr, named));
    EXPECT_NE(logColumn(seen.id, "deleted_at"), "<null>");
    EXPECT_EQ(logColumn(later.id, "deleted_at"), "<null>");
    const std::vector<GameLog> left = runTask(editor->logs->getGameLogs(gameId));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, later.id);
}

// An emptied field of the game data form clears its column; an absent value leaves its own.
TEST_F(GamesBackendTest, AClearedFieldIsEmptiedAndOthersStay) {
    // Four columns are filled but only three are named below; referee is there to show that the
    // rest stay.
    b.sql("UPDATE public.games SET location = 'Arena', total_spectators = 5000, referee = 'Meier', "
          "game_time = '18:30' WHERE id = $1",
          {game});
    UpdateGameArgs args;
    // The fields go by the names used in the payload, not by those of the columns: totalSpectators
    // empties total_spectators.
    args.clearedFields =
        QStringList{QStringLiteral("location"), QStringLiteral("totalSpectators"), QStringLiteral("gameTime")};
    runTask(editor->games->updateGame(QString::fromStdString(game), args));
    EXPECT_EQ(gameColumn("location"), "<null>");
    EXPECT_EQ(gameColumn("total_spectators"), "<null>");
    EXPECT_EQ(gameColumn("game_time"), "<null>");
    EXPECT_EQ(gameColumn("referee"), "Meier");
}

TEST_F(GamesBackendTest, DescriptionIsReplacedOnlyWhileUnchanged) {
    const GameLog log =
        runTask(editor->logs->createGameLog(logArgs(kKickoff, QStringLiteral("Transkription ausstehend"))));
    // The expected old text does not match the stored one, so the call answers false and writes
    // nothing; losing the comparison is not an error.
    EXPECT_FALSE(runTask(editor->logs->updateGameLogDescriptionIfUnchanged(log.id, QStringLiteral("anders"),
                                                                           QStringLiteral("Transkript"))));
    EXPECT_EQ(logColumn(log.id, "message"), "Transkription ausstehend");
    EXPECT_TRUE(runTask(editor->logs->updateGameLogDescriptionIfUnchanged(
        log.id, QStringLiteral("Transkription ausstehend"), QStringLiteral("Transkript"))));
    EXPECT_EQ(logColumn(log.id, "message"), "Transkript");
}

TEST_F(GamesBackendTest, PhaseWritesRecomputeAutomaticTimes) {
    const GameLog early = runTask(editor->logs->createGameLog(logArgs(kKickoff.addSeconds(90))));
    const GameLog legacy = runTask(editor->logs->createGameLog(logArgs(kKickoff.addSeconds(200))));
    // Marks the match time as not computed. From its moment it would be 200, so the 5 shows
    // whether a recomputation left it alone.
    b.sql("UPDATE public.game_logs SET game_time_source = 'legacy', game_time_seconds = 5 WHERE id = $1",
          {legacy.id.toStdString()});
    EXPECT_EQ(logColumn(early.id, "game_time_seconds"), "<null>"); // before kick-off

    runTask(editor->phases->startFirstHalf(QString::fromStdString(game), kKickoff));
    EXPECT_EQ(gameColumn("status"), "first_half");
    EXPECT_EQ(Timestamp::parse(QString::fromStdString(gameColumn("kickoff_at"))), kKickoff);
    // The recomputation goes on after startFirstHalf() has returned, so the result is waited for:
    // the entry happened 90 seconds after kick-off.
    ASSERT_TRUE(spinUntil([&] { return logColumn(early.id, "game_time_seconds") == "90"; }));
    // Checked after the automatic entry has changed, when the recomputation is known to have
    // reached the entries.
    EXPECT_EQ(logColumn(legacy.id, "game_time_seconds"), "5");

    // A member without the right changes nothing and starts no recomputation.
    const auto e = raisedBy<supabase::BackendException>(viewer->phases->endFirstHalf(QString::fromStdString(game)));
    ASSERT_TRUE(e) << "the filtered phase write passed";
    EXPECT_EQ(e->code(), "42501");
    EXPECT_EQ(e->message(), QStringLiteral("Update game was not applied completely"));
    EXPECT_EQ(gameColumn("status"), "first_half");

    runTask(editor->phases->resetToScheduled(QString::fromStdString(game)));
    EXPECT_EQ(gameColumn("status"), "scheduled");
    EXPECT_EQ(gameColumn("kickoff_at"), "<null>");
    // Without a kick-off there is no match time, so the automatic value goes back to null, again
    // some time after the call.
    ASSERT_TRUE(spinUntil([&] { return logColumn(early.id, "game_time_seconds") == "<null>"; }));
    EXPECT_EQ(logColumn(legacy.id, "game_time_seconds"), "5");

    runTask(editor->phases->markScheduled(QString::fromStdString(game)));
    // markScheduled() writes "preparation"; it is resetToScheduled() that writes "scheduled".
    EXPECT_EQ(gameColumn("status"), "preparation");
}

TEST_F(GamesBackendTest, CupTransitionIsGuardedAndAppliedOnce) {
    // The starting phase is set by SQL, so the test does not depend on the steps that lead to it.
    b.sql("UPDATE public.games SET status = 'regular_time_ended' WHERE id = $1", {game});
    CupPhaseTransition t;
    t.gameId = QString::fromStdString(game);
    // The guard: the transition applies only while the game still has this status.
    t.expectedStatus = QStringLiteral("regular_time_ended");
    t.targetStatus = QStringLiteral("extra_time_first_half");
    t.occurredAt = kKickoff.addSeconds(6000);
    t.eventCode = QStringLiteral("extra_time_start");
    t.message = QStringLiteral("Verlängerung");
    t.memberId = QString::fromStdString(editorMember.memberId);

    // Refusals first: nothing applied by any of them.
    auto other = t;
    // The editor has the right but names another member as the author, which is refused.
    other.memberId = QString::fromStdString(viewerMember.memberId);
    EXPECT_EQ(refusalCode(editor->phases->transitionCupGamePhase(other)), "42501");
    auto byViewer = t;
    // Without a member id there is no foreign name to object to, so the refusal has to come from
    // the viewer's missing right.
    byViewer.memberId.reset();
    EXPECT_EQ(refusalCode(viewer->phases->transitionCupGamePhase(byViewer)), "42501");
    auto stale = t;
    // Right and author are fine here; only the expected status is wrong. P0001 is PostgreSQL's
    // code for an exception raised inside a procedure, which sets this case apart from the missing
    // rights above.
    stale.expectedStatus = QStringLiteral("second_half");
    EXPECT_EQ(refusalCode(editor->phases->transitionCupGamePhase(stale)), "P0001");
    EXPECT_EQ(gameColumn("status"), "regular_time_ended");
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.game_logs")), "0");

    const Game moved = runTask(editor->phases->transitionCupGamePhase(t));
    EXPECT_EQ(moved.status, QStringLiteral("extra_time_first_half"));
    // The start time of the new phase is the given moment, not the time of the call.
    EXPECT_EQ(moved.extraTimeFirstHalfStartAt, t.occurredAt);
    // The same call also writes the protocol entry, marked as a time marker, so no separate
    // createGameLog() is needed.
    EXPECT_EQ(first(b.sql("SELECT event_code || '|' || message || '|' || is_time_marker::text FROM public.game_logs")),
              "extra_time_start|Verlängerung|true");
    // The same call again meets the guard and changes nothing.
    EXPECT_EQ(refusalCode(editor->phases->transitionCupGamePhase(t)), "P0001");
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.game_logs")), "1");
}

TEST_F(GamesBackendTest, AudioMetadataConvergesAndTranscriptIsSetOnce) {
    const GameLog log = runTask(editor->logs->createGameLog(logArgs(kKickoff)));
    const QString path = QStringLiteral("game_logs/") + QString::fromStdString(game) + QLatin1Char('/') + log.id +
                         QStringLiteral("_u1.m4a");
    const QString id = runTask(editor->audio->saveGameLogAudio(12.5, 2048, log.id, path));
    // The id can be worked out from entry and path without asking the backend, so a resent save
    // finds its earlier row.
    EXPECT_EQ(id, GameLogAudioOperations::audioRowId(log.id, path));
    runTask(editor->audio->updateGameLogAudioTranscript(id, QStringLiteral("Transkription ausstehend")));
    // Saved again (a resent upload): same id, the row and its transcript untouched.
    EXPECT_EQ(runTask(editor->audio->saveGameLogAudio(13.0, 4096, log.id, path)), id);
    EXPECT_EQ(first(b.sql("SELECT file_size_bytes::text || '|' || transcript FROM public.game_log_audio")),
              "2048|Transkription ausstehend");

    // Compare-and-set: the pending marker is replaced; then a different text loses, the same wins.
    EXPECT_TRUE(runTask(editor->audio->updateGameLogAudioTranscriptIfPending(id, QStringLiteral("Tor für Heim"))));
    EXPECT_FALSE(runTask(editor->audio->updateGameLogAudioTranscriptIfPending(id, QStringLiteral("Tor für Gast"))));
    EXPECT_TRUE(runTask(editor->audio->updateGameLogAudioTranscriptIfPending(id, QStringLiteral("Tor für Heim"))));
    EXPECT_EQ(first(b.sql("SELECT transcript FROM public.game_log_audio")), "Tor für Heim");
    // A null transcript takes the first step.
    b.sql("UPDATE public.game_log_audio SET transcript = NULL");
    EXPECT_TRUE(runTask(editor->audio->updateGameLogAudioTranscriptIfPending(id, QStringLiteral("neu"))));

    // A member without the right removes nothing.
    EXPECT_EQ(refusalCode(viewer->audio->deleteGameLogAudio(id)), "42501");
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.game_log_audio")), "1");
    runTask(editor->audio->deleteGameLogAudio(id));
    // The stored file goes together with the row, under the path that was saved with it.
    EXPECT_EQ(editor->storage->removed, QStringList{path});
    // The count leaves out tombstones, as a deleted row may remain in the table with its mark.
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.game_log_audio WHERE sync_deleted_at IS NULL")), "0");
    // A transcript that arrives after the delete throws; false would wrongly say that another text
    // had been stored first.
    EXPECT_EQ(errorMessage(editor->audio->updateGameLogAudioTranscriptIfPending(id, QStringLiteral("spät"))),
              QStringLiteral("Audio metadata is no longer visible on the server"));

    // A row without a file: only the row goes.
    const QString bare = runTask(editor->audio->saveGameLogAudio(std::nullopt, 0, log.id, QString()));
    // Emptied so that the removal from the first part does not count in the check below.
    editor->storage->removed.clear();
    runTask(editor->audio->deleteGameLogAudio(bare));
    EXPECT_TRUE(editor->storage->removed.isEmpty());
    EXPECT_EQ(first(b.sql("SELECT count(*) FROM public.game_log_audio WHERE sync_deleted_at IS NULL")), "0");
}
