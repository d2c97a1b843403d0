// The production object graph against the local backend: one signed-in administrator reaches
// every operation group through the root, and each group's write lands in PostgreSQL.

#include "app_graph_backend.h"
#include "backend_harness.h"
#include "domain_seed.h"

#include "services/connectivity/connectivity_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/shell_services.h"
#include "startup/sign_in_wiring.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "support/qt_text.h"
#include "support/solid_png.h"

#include "platform/preferences_store.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "screens/protocol/game_logs_state.h"
#include "screens/todo/my_tasks_screen_state.h"
#include "services/accounts/accounts_services.h"
#include "services/branding/organization_branding_cache.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/gameday/gameday_chat_state.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/permission_snapshot_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/offline_data/cache_service.h"
#include "services/offline_data/offline_data_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/permissions/effective_permission_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/stadium_map_cache_service.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/repositories/unit_catalogue_icon_cache.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/game_unified_wiring.h"
#include "startup/gameday_chat_wiring.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/my_tasks_wiring.h"
#include "startup/operation_groups.h"
#include "startup/protocol_wiring.h"
#include "widgets/kit_environment.h"
#include "widgets/organization_logo_image.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Gives false once the deadline has passed, so callers wrap it in an assertion. With a condition
// that is never true it serves as a plain wait, as in the refusal test at the end, which lets 50
// ms pass that way.
bool spinUntil(const std::function<bool()> &done, int deadlineMs = 20000) {
    return pollUntil(done, std::chrono::milliseconds(deadlineMs));
}

// Starts the whole application against the backend with one club, one administrator, one season,
// one game and one cup, and signs the administrator in. Several tests rely on these counts: one
// mirrored game or one mirrored member means exactly the seeded one.
class AppServicesBackendTest : public AppGraphBackendTest {
protected:
    // The rows are written before the application starts and signs in, so its first requests
    // already find them. The base class goes first, as the seeding builds on what it sets up.
    void SetUp() override {
        AppGraphBackendTest::SetUp();
        org = seed.organization("FC Root", "77");
        const auto adminRole = seed.role(org, "Admin", {"admin"});
        admin = seed.member(org, "77-1", {adminRole}, "Ada", "Admin");
        // Publishing legal versions is for the system administrator.
        b.sql("INSERT INTO quorvel.system_administrators (user_id) VALUES ($1) ON CONFLICT DO NOTHING", {admin.userId});
        season = seed.season(org, "2026/27");
        game = seed.game(org, season);
        // The cup is there for the two-leg tie. It is also the one competition that the cached
        // list holds before the first test adds a league.
        cup = one("INSERT INTO public.competitions (organization_id, name, competition_type, tie_break_mode) "
                  "VALUES ($1, 'Pokal', 'cup', 'direct_penalties') RETURNING id",
                  {org});
        // The current German version of the terms; the consent test accepts the terms in the same
        // language.
        b.sql("INSERT INTO public.legal_document_versions (document_key, language_code, title, version_number, "
              "is_current) VALUES ('terms', 'de', 'AGB', 1, true)");

        // A failed assertion in SetUp ends it at once and GoogleTest skips the test body, so no
        // test runs without a started application.
        ASSERT_TRUE(startOnline(testAppOptions(dir)));
        signInWithPassword(admin);
    }

    // The signed-in user, kept as the device's user as the sign-in screens keep it.
    QString keepViewerOnDevice() {
        // Needs a signed-in user, since the optional is read without a check. The same id then
        // names the owner of cached rows, which is why several tests pass the result on as the
        // viewer.
        const QString viewer = *services->backendServices().core().gateway().currentAuthUserId();
        services->preferences().setString(QStringLiteral("auth_user_id"), viewer);
        return viewer;
    }
    // Puts bytes at path in the images bucket, as a PNG.
    void uploadImage(const QString &path, const QByteArray &bytes) {
        ObjectStorage::UploadOptions upload;
        upload.contentType = QStringLiteral("image/png");
        runTask(services->backendServices().operations().objectStorage.upload(QStringLiteral("images"), path, bytes,
                                                                              upload));
    }

    std::string org, season, game, cup;
    SeededMember admin;
};

// Calls each group through the root and then reads the tables directly, so a result that exists
// only in the application does not pass. The sections run in order and build on each other: the
// audio belongs to the log made before it, and the pushes belong to the two entries.
TEST_F(AppServicesBackendTest, EveryOperationGroupWritesThroughTheRoot) {
    OperationGroups &ops = services->backendServices().operations();
    const QString organization = q(org);

    // Organisations, catalogue and roles; the catalogue and role writes patch the cached lists.
    outbox_org::OrganizationChanges changes;
    // Only the name is set; the other fields of the change stay as they are by default.
    changes.name = QStringLiteral("FC Root 1900");
    runTask(ops.organizations.updateOrganization(organization, changes));
    EXPECT_EQ(one("SELECT name FROM public.organizations WHERE id = $1", {org}), "FC Root 1900");

    // Reading first puts the list with the cup into the cache. Creating the league must then
    // extend that cached list, which gives the size of 2 checked below without another read.
    ASSERT_EQ(runTask(ops.cachedLists.getCompetitionsCached(organization)).size(), 1);
    const Competition league = runTask(ops.catalogue.createCompetition(organization, QStringLiteral("Liga"),
                                                                       QStringLiteral("league"), std::nullopt, false));
    EXPECT_EQ(count("SELECT count(*) FROM public.competitions WHERE id = $1", {league.id.toStdString()}), 1);
    const auto cachedCompetitions = services->cache().getData(SupabaseCacheService::competitionsKey(organization));
    ASSERT_TRUE(cachedCompetitions);
    EXPECT_EQ(cachedCompetitions->size(), 2u);

    // Taken from the backend instead of being written down, so the check holds for any number of
    // roles the club starts with.
    const int rolesBefore = runTask(ops.cachedLists.getRolesCached(organization)).size();
    const Role role = runTask(ops.roles.createRole(std::nullopt, QStringLiteral("Ordner"), organization, {}));
    EXPECT_EQ(count("SELECT count(*) FROM public.roles WHERE id = $1", {role.id.toStdString()}), 1);
    const auto cachedRoles = services->cache().getData(SupabaseCacheService::rolesKey(organization));
    ASSERT_TRUE(cachedRoles);
    EXPECT_EQ(static_cast<int>(cachedRoles->size()), rolesBefore + 1);

    // Games, their logs, audio and phases.
    CreateGameArgs gameArgs;
    // This call takes the club number "77", while most of the others here take the id of the
    // organisation's row.
    gameArgs.organizationId = QStringLiteral("77");
    gameArgs.seasonId = q(season);
    gameArgs.gameDate = Timestamp::parse(u"2026-09-12T15:30:00");
    gameArgs.homeTeam = QStringLiteral("FC Root");
    gameArgs.guestTeam = QStringLiteral("SV Gast");
    const Game created = runTask(ops.games.createGame(gameArgs));
    EXPECT_EQ(count("SELECT count(*) FROM public.games WHERE id = $1", {created.id.toStdString()}), 1);

    // Only the newly created game is started. The seeded one stays untouched, because the phase
    // change further down expects to find it as scheduled.
    runTask(ops.gamePhases.startFirstHalf(created.id, Timestamp::parse(u"2026-09-12T15:30:00Z")));
    EXPECT_EQ(one("SELECT status FROM public.games WHERE id = $1", {created.id.toStdString()}), "first_half");

    GameLog logArgs;
    logArgs.gameId = created.id;
    logArgs.eventType = QStringLiteral("game_event");
    logArgs.memberId = q(admin.memberId);
    logArgs.message = QStringLiteral("Anpfiff");
    logArgs.occurredAt = Timestamp::parse(u"2026-09-12T15:31:00Z");
    const GameLog log = runTask(ops.gameLogs.createGameLog(logArgs));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_logs WHERE id = $1", {log.id.toStdString()}), 1);
    // A situation report (not a match event) is announced to the club by the group's push.
    logArgs.eventType = QStringLiteral("unit_log");
    logArgs.message = QStringLiteral("Tor 3 offen");
    const GameLog report = runTask(ops.gameLogs.createGameLog(logArgs));
    // Both entries go through the same call, and the difference must come from their kind: the
    // report leads to one push, the match event to none.
    for (const GameLog &entry : {log, report}) {
        runTask(ops.gameLogs.notifyProtocolEntryCreated(entry, nullptr));
    }
    const auto pushesOf = [&](const char *kind, const QString &eventId) {
        return count("SELECT count(*) FROM quorvel.push_notifications WHERE kind = $1 AND event_id = $2",
                     {std::string(kind), eventId.toStdString()});
    };
    EXPECT_EQ(pushesOf("gameday_protocol_entry", report.id), 1);
    // Asks without a kind, so a push of another kind for the match event would be noticed too.
    EXPECT_EQ(count("SELECT count(*) FROM quorvel.push_notifications WHERE event_id = $1", {log.id.toStdString()}), 0);

    // The path names the game and the log entry. Nothing is uploaded to it here; the check is
    // about the row that ties the recording to the entry.
    const QString audioPath = QStringLiteral("game_logs/%1/%2_a.m4a").arg(created.id, log.id);
    runTask(ops.gameLogAudio.saveGameLogAudio(3.5, 512, log.id, audioPath));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_log_audio WHERE game_log_id = $1", {log.id.toStdString()}), 1);

    // Game-day procedures, tasks, ties and chat on the seeded game.
    GamedayMutationOperations::PhaseMutation kickoff;
    kickoff.mutationId = newId();
    kickoff.gameId = q(game);
    // Names the status the game must be in for the change to apply, and the target is the one it
    // should have afterwards.
    kickoff.expectedStatus = QStringLiteral("scheduled");
    kickoff.targetStatus = QStringLiteral("first_half");
    kickoff.occurredAt = Timestamp::parse(u"2026-09-12T15:30:00Z");
    kickoff.gameTimeSeconds = 0;
    kickoff.memberId = q(admin.memberId);
    kickoff.eventCode = QStringLiteral("kickoff_first_half");
    kickoff.message = QStringLiteral("Anpfiff");
    runTask(ops.gamedayMutations.applyPhaseMutation(kickoff));
    EXPECT_EQ(one("SELECT status FROM public.games WHERE id = $1", {game}), "first_half");

    // The check-in below refers to a place in the stadium, so that row has to exist first.
    const auto position = one("INSERT INTO public.stadium_locations (organization_id, name) VALUES ($1, 'Block A') "
                              "RETURNING id",
                              {org});
    b.sql("INSERT INTO public.position_checkins (game_id, position_id, checked_in, checked_in_at) "
          "VALUES ($1, $2, true, now())",
          {game, position});
    runTask(ops.gameTasks.resetPositionCheckinsForGame(q(game)));
    // The reset keeps the row and only takes back the flag. The cast makes PostgreSQL write the
    // boolean out as "false"; without it the text would be "f".
    EXPECT_EQ(one("SELECT checked_in::text FROM public.position_checkins WHERE game_id = $1", {game}), "false");

    // The two legs swap home and guest, and the second is a week after the first.
    const Json firstLeg{{"game_date", "2026-10-01"}, {"home_team", "FC Root"}, {"guest_team", "SV Pokal"}};
    const Json secondLeg{{"game_date", "2026-10-08"}, {"home_team", "SV Pokal"}, {"guest_team", "FC Root"}};
    const auto tie =
        runTask(ops.twoLegTies.createTwoLegGameTie(q(cup), firstLeg, secondLeg, QStringLiteral("77"), q(season)));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_ties WHERE id = $1", {tie.tie.id.toStdString()}), 1);

    // The caller chooses the id of the message. The push is found by the same id below, which
    // shows that the id went through unchanged.
    const QString chatId = newId();
    const GameChatMessage sent = runTask(ops.gameChat.sendChatMessage(q(game), chatId, q(admin.memberId),
                                                                      QStringLiteral("Ada"), QStringLiteral("Hallo")));
    EXPECT_EQ(count("SELECT count(*) FROM public.game_chat_messages WHERE game_id = $1", {game}), 1);
    runTask(ops.gameChat.notifyChatMessageCreated(sent, nullptr));
    EXPECT_EQ(pushesOf("gameday_chat", chatId), 1);

    // Legal documents and consents.
    runTask(ops.legalDocuments.uploadLegalDocumentVersion("%PDF-1", QStringLiteral("tom"), QStringLiteral("tom.pdf"),
                                                          QStringLiteral("de"), std::nullopt, QStringLiteral("TOM")));
    EXPECT_EQ(count("SELECT count(*) FROM public.legal_document_versions WHERE document_key = 'tom'"), 1);
    // Accepts the German terms, for which SetUp stored a current version.
    runTask(ops.legalConsents.acceptOrganizationLegalConsent(QStringLiteral("terms_accepted_at"), QStringLiteral("de"),
                                                             organization));
    EXPECT_EQ(count("SELECT count(*) FROM public.organization_legal_consent_log WHERE organization_id = $1", {org}), 1);

    // Logos, stadium positions and maps, and the system group.
    runTask(ops.organizationLogos.uploadOrganizationLogo(QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("logo.png"),
                                                         organization));
    // The logo is the first upload to this bucket in the test, so the count can be exact. Another
    // upload placed earlier in the test would have to be counted here.
    EXPECT_EQ(count("SELECT count(*) FROM storage.objects WHERE bucket_id = 'images'"), 1);

    const auto location = runTask(ops.stadiumPositions.createStadiumLocation(
        organization, std::nullopt, QStringLiteral("Nordtor"), std::nullopt, std::nullopt, QStringLiteral("#112233"),
        QStringLiteral("home"), std::nullopt, std::nullopt));
    EXPECT_EQ(count("SELECT count(*) FROM public.stadium_locations WHERE id = $1", {location.id.toStdString()}), 1);

    // Stores only the reference to the map; no picture lies at that path in this test.
    runTask(ops.stadiumMaps.saveStadiumMapUrl(QStringLiteral("stadium_maps/root/1.png"), organization));
    EXPECT_EQ(count("SELECT count(*) FROM public.stadium_maps WHERE organization_id = $1", {org}), 1);

    runTask(ops.system.logMemberPresence(q(game), q(admin.memberId), organization, QStringLiteral("session-1")));
    EXPECT_EQ(count("SELECT count(*) FROM public.member_gameday_presence WHERE game_id = $1", {game}), 1);
}

// Runs the real decision with only the club number and the member stored. The hand-over must come
// first, and the organisation fetched behind it must then arrive in the preferences.
TEST_F(AppServicesBackendTest, TheStartDecisionRefreshesTheCachedOrganisationThroughTheRoot) {
    PreferencesStore &prefs = services->preferences();
    // Holds the club number, while the cached organisation checked at the end carries the id of
    // its row, so the fetch has to find the club by its number.
    prefs.setString(QStringLiteral("organization_id"), QStringLiteral("77"));
    prefs.setString(QStringLiteral("member_id"), q(admin.memberId));
    ShellServices shell(*services, services->backendServices());
    // Stands in for the screen and only notes that it was asked to move on. It is declared before
    // the state, which refers to it, and so outlives it.
    struct Screen final : StartDecisionState::HandOver {
        bool handedOver = false;
        void replaceWithStartupWithOrg(StartupWithOrgArgs) override { handedOver = true; }
    } screen;
    StartDecisionState state(shell.startupTargets().decision, screen);
    runTask(state.continueToApp());
    EXPECT_TRUE(screen.handedOver);
    // The refresh is not part of the awaited task, so the test polls for its result.
    ASSERT_TRUE(spinUntil([&] { return prefs.getString(QStringLiteral("cached_organization")).has_value(); }));
    const Organization cached =
        Organization::fromJson(Json::parse(prefs.getString(QStringLiteral("cached_organization"))->toStdString()));
    EXPECT_EQ(cached.id, q(org));
    EXPECT_EQ(cached.name, QStringLiteral("FC Root"));
}

// One mirror run must leave the seeded game, the one member and a time of the last sync in the
// local database. The members are read as the viewer who started the run, since cached rows are
// kept per viewer.
TEST_F(AppServicesBackendTest, TheOrganisationMirrorCopiesThroughTheRoot) {
    const QString viewer = keepViewerOnDevice();
    runTask(services->backendServices().organizationMirror().mirrorOrganization(q(org), viewer));
    LocalDatabaseService &localDb = services->backendServices().core().localDatabase();
    EXPECT_EQ(runTask(localDb.games().getGamesByOrganization(q(org))).size(), 1u);
    EXPECT_EQ(runTask(localDb.entityCache().readCachedEntities(q(org), QStringLiteral("members"), viewer)).size(), 1u);
    EXPECT_TRUE(runTask(localDb.syncState().getLastSyncForOrg(q(org))));
}

} // namespace

namespace {

// Shows the two ways a read can start out with nothing stored: the organisation is waited for,
// while the game list answers empty at once and delivers the fetched games through its callback.
TEST_F(AppServicesBackendTest, TheLocalFirstReadsRefreshFromTheBackendThroughTheRoot) {
    using namespace std::chrono_literals;
    keepViewerOnDevice();
    PreferencesStore &prefs = services->preferences();
    prefs.setString(QStringLiteral("account_type"), QStringLiteral("club"));
    prefs.setString(QStringLiteral("member_id"), q(admin.memberId));
    prefs.setString(QStringLiteral("organization_uuid"), q(org));
    // The connection state settles some time after the start, and the reads below are meant to
    // reach the backend, so the test waits for it.
    ASSERT_TRUE(spinUntil(
        [&] { return services->backendServices().core().connectivity().state() == AppConnectivityState::online; }));
    LocalFirstReadService &reads = services->backendServices().localFirstReads();

    // Nothing is local yet: the organisation waits for the backend, the game list fetches behind.
    const auto organization = runTask(reads.getOrganizationLocalFirst(q(org), true, 30s, {}, q(org)));
    ASSERT_TRUE(organization);
    EXPECT_EQ(organization->name, QStringLiteral("FC Root"));
    // The optional tells a callback that has not come yet from one that brought an empty list.
    std::optional<std::vector<Game>> fresh;
    EXPECT_TRUE(
        runTask(reads.getOrganizationGamesLocalFirst(q(org), 30s, [&](const auto &games) { fresh = games; })).empty());
    // Waits for the end of the refresh as well as for the callback, so the read below meets a
    // finished local copy.
    ASSERT_TRUE(spinUntil([&] { return fresh.has_value() && reads.runningRefreshes() == 0; }));
    ASSERT_EQ(fresh->size(), 1u);
    EXPECT_EQ(fresh->front().id, q(game));
    // The next read answers from the mirror the refresh wrote.
    const auto local = runTask(reads.getOrganizationGamesLocalFirst(q(org)));
    ASSERT_EQ(local.size(), 1u);
    // A read of local data starts a refresh of its own. It is waited out so that it does not run
    // into the teardown.
    EXPECT_TRUE(spinUntil([&] { return reads.runningRefreshes() == 0; }));
}

} // namespace

TEST_F(AppServicesBackendTest, TheFullOfflineDownloadStoresTheOrganisationLogoThroughTheRoot) {
    keepViewerOnDevice();
    const QString path = QStringLiteral("org_icons/%1/logo.png").arg(q(org));
    uploadImage(path, "png-bytes");
    // The logo is stored as a full public address here, whereas the prefetch test further down
    // stores the bare path. The download has to cope with the full form.
    b.sql("UPDATE public.organizations SET logo_url = $1 WHERE id = $2",
          {(url + QStringLiteral("/storage/v1/object/public/images/") + path).toStdString(), org});

    OfflineDataService &offline = services->backendServices().offlineData();
    std::vector<OfflineDownloadProgress> progress;
    // The owner the callbacks are registered for. The list they fill is declared before it and so
    // lives longer.
    QObject screen;
    offline.setCallbacks(&screen, {}, [&](const OfflineDownloadProgress &p) { progress.push_back(p); });
    runTask(offline.downloadAllData(q(org), q(org)));

    // The logo is filed under "logo/" followed by the id of the organisation, and the same key
    // must find nothing once the data is cleared.
    const auto stored = offline.getLocalFilePath(q(org), QStringLiteral("logo/") + q(org));
    ASSERT_TRUE(stored);
    QFile file(*stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("png-bytes"));
    ASSERT_FALSE(progress.empty());
    // Fixes what the last report says. A change to what the full download counts as completed
    // changes this number as well.
    EXPECT_EQ(progress.back().completed, 9);
    EXPECT_EQ(runTask(services->backendServices().core().localDatabase().games().getGamesByOrganization(q(org))).size(),
              1u);
    runTask(offline.clearData(q(org)));
    EXPECT_FALSE(offline.getLocalFilePath(q(org), QStringLiteral("logo/") + q(org)));
    EXPECT_TRUE(services->backendServices().newMediaPrefetch() != nullptr);
}

// Follows three writes from the local repositories through the queue to PostgreSQL. The comment is
// written to a game that may not have been sent yet, so the worker has to send the writes in an
// order in which the game exists first.
TEST_F(AppServicesBackendTest, OfflineRepositoryWritesReachTheBackendThroughTheRootsWorker) {
    using namespace std::chrono_literals;
    keepViewerOnDevice();
    PreferencesStore &prefs = services->preferences();
    prefs.setString(QStringLiteral("member_id"), q(admin.memberId));
    prefs.setString(QStringLiteral("organization_uuid"), q(org));
    GameCreateArgs args;
    args.organizationId = q(org);
    args.seasonId = q(season);
    args.homeTeam = QStringLiteral("Heim");
    args.guestTeam = QStringLiteral("Gast");
    // Gives back the game with its final id: the same id finds the row in PostgreSQL after the
    // worker has run.
    const Game created = runTask(services->backendServices().offlineGames().create(args));
    // The spaces around the comment must be gone in the database, where the check expects "Ruhig".
    runTask(services->backendServices().offlineGames().updateGamedayComment(created, QStringLiteral("  Ruhig  ")));
    const Competition league = runTask(
        services->backendServices().offlineCatalog().createCompetition(false, "league", "Liga", q(org), std::nullopt));

    // Waits up to 60 seconds until the worker has nothing left to send. Looking at the tables
    // before that would race with it.
    ASSERT_TRUE(runTask(services->backendServices().syncWorker().drainUntilIdle(60s)));
    const std::string id = created.id.toStdString();
    EXPECT_EQ(one("SELECT home_team || ' ' || status FROM public.games WHERE id = $1", {id}), "Heim scheduled");
    EXPECT_EQ(one("SELECT gameday_comment FROM public.games WHERE id = $1", {id}), "Ruhig");
    EXPECT_EQ(one("SELECT name FROM public.competitions WHERE id = $1", {league.id.toStdString()}), "Liga");
    // Rules out a write that stayed behind in the queue although the rows above look right.
    EXPECT_EQ(runTask(services->backendServices().offlineQueue().pendingCount()), 0);
}

TEST_F(AppServicesBackendTest, StadiumMapsAndSavedLayoutsAreReadFromTheBackendThroughTheRoot) {
    const QString viewer = keepViewerOnDevice();
    const QString path = QStringLiteral("stadium_maps/%1/map.png").arg(q(org));
    uploadImage(path, "map-bytes");
    // Takes the id of the organisation as the id of the map too, and stores three calibration
    // points, which the snapshot must bring back in full.
    b.sql("INSERT INTO public.stadium_maps (id, organization_id, map_image_url, calibration) VALUES ($1, $1, $2, "
          "'[{\"nx\":0.1,\"ny\":0.1,\"lat\":52.5,\"lng\":13.4},{\"nx\":0.9,\"ny\":0.1,\"lat\":52.5,\"lng\":13.41},"
          "{\"nx\":0.1,\"ny\":0.9,\"lat\":52.49,\"lng\":13.4}]')",
          {org, path.toStdString()});

    // Nothing is mirrored yet: the map comes from the backend and its image from our storage.
    OfflineStadiumMapRepository &maps = services->backendServices().stadiumMapRepository();
    // The snapshot carries the path as stored; the picture itself is fetched by the separate call
    // that follows.
    const OfflineStadiumMapSnapshot snapshot = runTask(maps.readForEditor(false, std::nullopt, q(org)));
    EXPECT_EQ(snapshot.imagePath, path);
    EXPECT_EQ(snapshot.calibration.size(), 3);
    runTask(maps.refreshMapAsset(snapshot));
    // Reads the cached file directly, so the check covers the bytes on the device and not only the
    // report of the download.
    QFile image(services->backendServices().stadiumCache().mapFile(q(org)));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), QByteArray("map-bytes"));

    const std::string unit = one("INSERT INTO public.units (organization_id, name, icon) VALUES ($1, 'Block A', "
                                 "'shield') RETURNING id",
                                 {org});
    const std::string layout = one("INSERT INTO public.radio_partner_layouts (organization_id, name, layout_type) "
                                   "VALUES ($1, 'Heimspiel', 'home') RETURNING id",
                                   {org});
    // The position is a value no default would produce by chance, so finding 4 again in the cached
    // row shows that the real row was copied.
    b.sql("INSERT INTO public.radio_partner_layout_units (layout_id, unit_id, position) VALUES ($1, $2, 4)",
          {layout, unit});
    const std::vector<RadioPartnerLayout> layouts =
        runTask(services->backendServices().layoutCatalogue().readLayouts(q(org)));
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].name, QStringLiteral("Heimspiel"));
    // The units came with the refresh, so they are there offline too.
    const std::vector<Json> cachedUnits =
        runTask(services->backendServices().localDatabase().entityCache().readCachedEntities(
            q(org), QStringLiteral("radio_partner_layout_units"), viewer));
    ASSERT_EQ(cachedUnits.size(), 1u);
    EXPECT_EQ(cachedUnits[0]["position"], 4);
}

// Splits the two refreshes cleanly: the first one comes from the start, the second must come from
// the return to the foreground. A game added between them shows which refresh ran.
TEST_F(AppServicesBackendTest, AReturnToTheForegroundRefreshesTheLocalCopyThroughTheCoordinator) {
    // Named as a sign-in names it: the coordinator copies only into the signed-in account's file.
    keepViewerOnDevice();
    LocalDatabaseService &local = services->backendServices().core().localDatabase();
    OfflineSyncCoordinatorService &coordinator = services->backendServices().syncCoordinator();
    // Set before the start, so that the change to resumed further down is a real change of state.
    services->backendServices().core().setLifecycleState(AppLifecycleState::paused);
    runTask(coordinator.start()); // as start-up starts it
    ASSERT_TRUE(spinUntil([&] { return !runTask(local.games().getGamesByOrganization(q(org))).empty(); }));
    // The first refresh must be over before the new game is added. A run still going could pick it
    // up, and the test would pass without the return to the foreground doing anything.
    ASSERT_TRUE(spinUntil([&] { return !coordinator.isRefreshing(); }));

    const std::string later = seed.game(org, season, "SV Later");
    services->backendServices().core().setLifecycleState(AppLifecycleState::resumed);
    // Asks the local database again on each poll, because the new game appears there only when the
    // second refresh has written it.
    ASSERT_TRUE(spinUntil([&] {
        const auto games = runTask(local.games().getGamesByOrganization(q(org)));
        return std::any_of(games.begin(), games.end(), [&](const Game &g) { return g.id == q(later); });
    }));
    // Lets the refresh end before the fixture takes the application apart.
    EXPECT_TRUE(spinUntil([&] { return !coordinator.isRefreshing(); }));
}

namespace {

// A saved club account of organisation whose stored logo reference is logo.
SavedAccount savedWithLogo(AppServices &services, const QString &memberId, const QString &name,
                           const std::string &organization, const QString &logo) {
    // The member id also serves as the identifier, and the club's name field simply repeats the
    // member's name. What tells the accounts in the test apart is this id and the logo.
    SavedAccount account;
    account.identifier = memberId;
    account.memberName = name;
    account.memberNumber = QStringLiteral("77-9");
    account.organizationName = name;
    account.organizationId = q(organization);
    account.organizationUuid = q(organization);
    account.memberId = memberId;
    runTask(services.accounts().savedAccounts().saveAccount(account, QStringLiteral("pw")));
    // The logo reference lies outside the account, in a preference whose key ends with the member
    // id; for "m-logo" that is org_logo_member_m-logo.
    services.preferences().setString(QStringLiteral("org_logo_member_") + memberId, logo);
    return account;
}

// A single colour all over, so that one pixel is enough to recognise the picture wherever it is
// drawn.
QByteArray redPng() {
    return solidPng(Qt::red, QSize(64, 64));
}

} // namespace

// The media prefetch after a mirror run puts the organisation's logo into the logo cache.
TEST_F(AppServicesBackendTest, TheMediaPrefetchLoadsTheOrganisationLogoThroughTheRoot) {
    const QString viewer = keepViewerOnDevice();
    // Both places take the same argument, so folder and file bear the id of the organisation.
    const QString path = QStringLiteral("org_icons/%1/%1.png").arg(q(org));
    uploadImage(path, redPng());
    b.sql("UPDATE public.organizations SET logo_url = $1 WHERE id = $2", {path.toStdString(), org});
    // The mirror run goes first, because the prefetch works from what lies in the local copy, and
    // the new logo reference has to be there.
    runTask(services->backendServices().organizationMirror().mirrorOrganization(q(org), viewer));
    runTask(services->backendServices().newMediaPrefetch()->prefetch(MediaPrefetchNetwork::wifi, q(org), viewer));
    const std::optional<QImage> logo = services->organizationBranding().providerFor(q(org));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixelColor(3, 3), QColor(Qt::red));
}

// The media prefetch keeps an uploaded unit icon on the device, so the match day draws it offline
// though this device never showed it.
TEST_F(AppServicesBackendTest, TheMediaPrefetchKeepsUploadedUnitIconsForOfflineUse) {
    const QString viewer = keepViewerOnDevice();
    const QString path = QStringLiteral("units_icons/%1/unit_gate.png").arg(q(org));
    uploadImage(path, redPng());
    b.sql("INSERT INTO public.units (organization_id, name, icon, icon_url) VALUES ($1, 'Gate', 'security', $2)",
          {org, (url + QStringLiteral("/storage/v1/object/public/images/") + path).toStdString()});
    runTask(services->backendServices().organizationMirror().mirrorOrganization(q(org), viewer));
    UnitIconCache &icons = services->backendServices().unitIcons();
    // The key uses the bare path although the row holds a full address, so the cache has to reduce
    // such an address to its path to arrive at the same file.
    const QString file = icons.iconCacheFile(UnitIconCache::scopeKey(viewer, q(org), path));
    // Proves that the file comes from the prefetch below and was not already left by the mirror
    // run.
    ASSERT_FALSE(QFile::exists(file));
    // Uses the cellular network, while the logo test uses wifi: unit icons must be fetched on a
    // metered connection too.
    runTask(services->backendServices().newMediaPrefetch()->prefetch(MediaPrefetchNetwork::cellular, q(org), viewer));
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file must hold the uploaded bytes unchanged. Comparing with a second call works because
    // the same picture is encoded to the same bytes.
    EXPECT_EQ(kept.readAll(), redPng());
}

// The account switch's cards show their club's logo from our storage; a missing or broken logo
// keeps the initials.
TEST_F(AppServicesBackendTest, TheAccountSwitchShowsTheClubLogoFromOurStorageThroughTheRoot) {
    const QByteArray png = redPng();
    const QString logoPath = QStringLiteral("org_icons/%1/%1.png").arg(q(org));
    uploadImage(logoPath, png);
    const QString brokenPath = QStringLiteral("org_icons/%1/broken.png").arg(q(org));
    // Uploaded as a PNG by its declared type, but the bytes cannot be decoded. This covers a logo
    // that arrives and still cannot be shown.
    uploadImage(brokenPath, "not a picture");
    const std::string otherOrg = seed.organization("SV Ohne", "78");
    // No organisation is seeded under this id. The saved account alone has to be enough for a
    // card.
    const std::string thirdOrg = "6f1c2a7e-0000-4000-8000-0000000000cc";
    const SavedAccount withLogo =
        savedWithLogo(*services, QStringLiteral("m-logo"), QStringLiteral("Ada Admin"), org, logoPath);
    // The path points to a file that was never uploaded, so the request for it finds nothing.
    const SavedAccount missing = savedWithLogo(*services, QStringLiteral("m-missing"), QStringLiteral("Otto Ohne"),
                                               otherOrg, QStringLiteral("org_icons/%1/%1.png").arg(q(otherOrg)));
    const SavedAccount broken =
        savedWithLogo(*services, QStringLiteral("m-broken"), QStringLiteral("Bea Bruch"), thirdOrg, brokenPath);

    ShellServices shell(*services, services->backendServices());
    // The caller owns the screen, and the pointer is declared after the shell, so the screen goes
    // first.
    std::unique_ptr<QWidget> screen(shell.signIn().switchAccountScreen());
    screen->resize(1280, 720);
    screen->show();
    // Finds the card by the key of its account and skips hidden ones. Cards can be rebuilt at any
    // time, so the lookup is repeated for each use; a pointer kept across event handling could
    // refer to a deleted widget.
    const auto avatarOf = [&](const SavedAccount &account) -> widgets::OrganizationLogoImage * {
        const QString key = SavedAccountValidationService::accountKey(account);
        for (QWidget *card : screen->findChildren<QWidget *>()) {
            if (card->property("accountKey").toString() == key && card->isVisible()) {
                return card->findChild<widgets::OrganizationLogoImage *>();
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return avatarOf(withLogo) && avatarOf(withLogo)->showsLogo(); }));
    // Looks at what is really painted. The middle of the picture is compared, where a rounded edge
    // cannot disturb the colour.
    const QImage picture = avatarOf(withLogo)->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::red));
    // The id is looked up in upper case, so the logo cache must not distinguish the case of ids.
    EXPECT_TRUE(services->organizationBranding().providerFor(q(org).toUpper()));

    // By now the other two have had their answers as well.
    drainEvents(std::chrono::milliseconds(1500));
    for (const SavedAccount *account : {&missing, &broken}) {
        SCOPED_TRACE(account->memberName.toStdString());
        // A card may be rebuilt meanwhile (a loaded logo refreshes the list): wait for it.
        ASSERT_TRUE(spinUntil([&] { return avatarOf(*account) != nullptr; }));
        // Asked only after the wait above, because a logo that has not been answered yet would
        // also show the initials.
        EXPECT_FALSE(avatarOf(*account)->showsLogo());
        EXPECT_TRUE(avatarOf(*account)->fallback()->isVisible());
    }
    EXPECT_FALSE(services->organizationBranding().providerFor(q(otherOrg)));
}

namespace {

// The outcome of a coroutine that outlives the root that started it.
struct Outcome {
    // Shared between the test and the running coroutine, so the flag stays valid for whichever of
    // them ends last.
    bool done = false;
};

// Starts the task and lets the caller go on at once. The lambda captures nothing and takes its
// values as parameters, since those are moved into the coroutine's own frame; captures would
// vanish with the lambda object at the end of this statement.
std::shared_ptr<Outcome> launch(QCoro::Task<void> task) {
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<void> running, std::shared_ptr<Outcome> state) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
            // How it ended does not matter here, only that it did without touching freed objects.
        }
        // Reached after a normal end and after an exception alike. Only a task that never resumes
        // leaves the flag false.
        state->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// An exclusive lock on one table, held until release(): the gateway's statements on it wait, so
// the application's request stays in flight.
class TableLock {
public:
    // LOCK TABLE needs an open transaction, and the role set with LOCAL lasts as long as that
    // transaction. The lock uses a connection of its own, apart from the ones that are to wait for
    // it.
    TableLock(BackendHarness &b, const std::string &table) : _connection(b.gatewayConninfo()) {
        _connection.command("BEGIN");
        _connection.command("SET LOCAL ROLE service_role");
        // This mode conflicts with every other one, so even a plain SELECT waits. The table name
        // is put into the text because PostgreSQL takes no parameters in the place of identifiers.
        _connection.exec("LOCK TABLE public." + table + " IN ACCESS EXCLUSIVE MODE");
    }
    // Covers a test that ends early; without it the waiting statements would stay blocked for as
    // long as the connection lives.
    ~TableLock() { release(); }
    void release() {
        // Makes a second call harmless, as happens when the destructor follows an explicit
        // release.
        if (_connection.inTransaction()) {
            // Nothing was written, so a rollback is enough to give the lock back.
            _connection.command("ROLLBACK");
        }
    }

private:
    gateway::PgConnection _connection;
};

} // namespace

class QuitDuringRequestsTest : public AppServicesBackendTest {
protected:
    // Starts work with start() while table is locked, waits until the gateway's statement for it
    // waits for the lock, and quits the application then. Whatever the aborted requests resume
    // afterwards runs against freed objects unless it stops; the sanitizers report any access.
    void quitWhileWaitingOn(const std::string &table, const std::function<void()> &start) {
        keepViewerOnDevice();
        PreferencesStore &prefs = services->preferences();
        prefs.setString(QStringLiteral("member_id"), q(admin.memberId));
        prefs.setString(QStringLiteral("organization_uuid"), q(org));
        // Taken before the work starts, so that the first statement on the table already has to
        // wait.
        TableLock lock(b, table);
        start();
        // PostgreSQL itself reports the waiting statement. Quitting only then makes sure that the
        // request is in the middle of its work and neither unsent nor answered.
        ASSERT_TRUE(spinUntil([&] {
            return count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                         "wait_event_type = 'Lock'") > 0;
        }));
        // Destroys the whole object graph with the request still open. From here on, nothing in
        // the helper may use services.
        services.reset();
        // The database's answers to what the aborted requests did next arrive now.
        drainEvents(std::chrono::milliseconds(500));
        // The held statements can now finish, and their late answers meet an application that is
        // gone.
        lock.release();
        drainEvents(std::chrono::milliseconds(200));
    }
};

TEST_F(QuitDuringRequestsTest, QuittingDuringAMirrorRunEndsTheRun) {
    // Declared outside the helper, so the outcome can still be read after the application has been
    // destroyed.
    std::shared_ptr<Outcome> mirror;
    quitWhileWaitingOn("game_logs", [&] {
        const QString viewer = *services->backendServices().core().gateway().currentAuthUserId();
        mirror = launch(services->backendServices().organizationMirror().mirrorOrganization(q(org), viewer));
    });
    // The run must have ended, with a result or an exception. The first half guards against a
    // helper that gave up before it started the work.
    EXPECT_TRUE(mirror && mirror->done);
}

TEST_F(QuitDuringRequestsTest, QuittingDuringTheCoordinatorsRunEndsIt) {
    // Waiting for start() here works only because it returns without waiting for the refresh,
    // which hangs at the locked table. There is no outcome to check, so the test relies on the
    // sanitizers.
    quitWhileWaitingOn("game_logs", [&] { runTask(services->backendServices().syncCoordinator().start()); });
}

TEST_F(QuitDuringRequestsTest, QuittingWhileTheWorkerSendsEndsItsRun) {
    quitWhileWaitingOn("games", [&] {
        GameCreateArgs args;
        args.organizationId = q(org);
        args.seasonId = q(season);
        args.homeTeam = QStringLiteral("Heim");
        args.guestTeam = QStringLiteral("Gast");
        // Creating the game finishes although the games table is locked, since it is written on
        // the device first. Only the drain requested next sends it and runs into the lock.
        runTask(services->backendServices().offlineGames().create(args));
        services->backendServices().syncWorker().requestDrain();
    });
}

TEST_F(AppServicesBackendTest, TheSignedInMembersPermissionsComeFromTheBackendAndLeaveWithTheAccount) {
    // The permissions are meant to come from the backend, so the test first waits until it can be
    // reached.
    ASSERT_TRUE(spinUntil([&] { return services->backendServices().core().connectivity().backendReachable(); }));
    const auto otherOrg = seed.organization("SV Elsewhere", "78");
    // Holds the administrator role in another club, so a refusal further down cannot be explained
    // by lacking rights.
    const SeededMember stranger = seed.member(otherOrg, "78-2", {seed.role(otherOrg, "Admin", {"admin"})});
    AccountNeighbours &neighbours = services->accounts().neighbours();
    EffectivePermissionService &permissions = services->permissions();
    const QString member = q(admin.memberId);

    runTask(neighbours.initializePermissionsForMember(member, q(org), QStringLiteral("77-1"), true));
    EXPECT_TRUE(permissions.activeMemberId() == member);
    EXPECT_TRUE(runTask(permissions.hasPermission(member, QStringLiteral("settings_delete_club"))));
    EXPECT_TRUE(runTask(services->backendServices().operations().roles.memberHasPermission(member)));
    // Loading the permissions also confirms the lease for offline writes; clearing them at the end
    // has to take it back.
    EXPECT_TRUE(services->offlineWriteLease().lastConfirmedAt());
    EXPECT_EQ(count("SELECT count(*) FROM public.members WHERE id = $1", {admin.memberId}), 1);
    // The backend answers nothing about a member of another club, whatever rights that member has.
    EXPECT_FALSE(runTask(permissions.hasPermission(q(stranger.memberId), QStringLiteral("game_manage_data"))));

    // A role revoked mid-session is gone after the next refresh.
    b.sql("DELETE FROM public.member_roles WHERE member_id = $1", {admin.memberId});
    // The role was deleted behind the application's back, so it has to ask again before its own
    // answer can change.
    runTask(permissions.refreshActiveMember());
    EXPECT_FALSE(runTask(permissions.hasPermission(member, QStringLiteral("game_manage_data"))));
    // Asks the backend as well, to show that both sides agree after the refresh.
    EXPECT_FALSE(runTask(services->backendServices().operations().roles.memberHasPermission(member)));

    // Sign-out and the account switch clear the member, its stored snapshots and the lease.
    runTask(neighbours.clearAllPermissionCache());
    EXPECT_FALSE(permissions.activeMemberId());
    EXPECT_FALSE(services->offlineWriteLease().lastConfirmedAt());
    // Reads the stored snapshots without narrowing them down, so one left over under any of the
    // member's entries would be found.
    EXPECT_TRUE(runTask(services->backendServices().localDatabase().permissionSnapshots().readPermissionSnapshots(
                            member, std::nullopt, std::nullopt))
                    .empty());
}

namespace {

// What the protocol list says, and nothing it asks.
class NoticePrompts final : public GameLogsPrompts {
public:
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return false; }
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString, QString, int, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QStringList>> pickGoals(QString, std::vector<GameLog>, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QTime>> pickTime(QString, QTime) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> structuredAction(GameLog) override { co_return std::nullopt; }
    void success(const QString &) override {}
    void error(const QString &text) override { errors << text; }
    void info(const QString &) override {}
    void standin(const QString &) override {}
    QStringList errors;
};

} // namespace

// Every screen that writes a game's data says each kind of refusal of its writes in the
// catalogue's words: the root's environments over its sync worker, with the real screen states on
// top. A screen left unwired to the worker would let a refused write disappear without a word.
TEST_F(AppServicesBackendTest, EveryScreenSaysEachKindOfRefusalOfItsWrites) {
    BackendServices &root = services->backendServices();
    services->preferences().setString(QStringLiteral("member_id"), q(admin.memberId));
    services->preferences().setString(QStringLiteral("organization_uuid"), q(org));
    Game match;
    match.id = q(game);
    match.organizationId = q(org);
    match.homeTeam = QStringLiteral("FC Root");
    match.guestTeam = QStringLiteral("SV Gast");

    // The protocol and the workspace environments are built on this one, and so are two of the
    // states. It has to be declared before them to outlive them.
    AppGameDayEnvironment device(*services, root);
    AppProtocolEnvironment protocol(*services, root, device);
    AppGameChatEnvironment chatEnvironment(*services, root);
    AppGameUnifiedEnvironment workspaceEnvironment(*services, root, device);
    AppMyTasksEnvironment tasksEnvironment(*services, root);

    // One list for each screen, in the order the cases below use: 0 game day, 1 protocol, 2 chat,
    // 3 workspace, 4 tasks. Slot 1 has no signal behind it; the protocol list speaks through its
    // prompts, whose errors are copied over after each refusal.
    QStringList shown[5];
    GameDayScreenState gameDay(device, match, 0, false);
    QObject::connect(&gameDay, &GameDayScreenState::snack,
                     [&](GameDayScreenState::SnackKind, const QString &text) { shown[0] << text; });
    gameDay.start();
    NoticePrompts prompts;
    GameLogsArguments arguments;
    arguments.game = match;
    GameLogsState list(protocol, arguments, prompts);
    list.start();
    GameDayChatState chat(device, chatEnvironment, match);
    // The chat reports the key of a text and not the text itself, so it is looked up here to be
    // comparable with the others.
    QObject::connect(&chat, &GameDayChatState::errorShown, [&](const char *key) { shown[2] << widgets::kitText(key); });
    GameUnifiedScreenState workspace(workspaceEnvironment, match, q(admin.memberId), 0);
    QObject::connect(&workspace, &GameUnifiedScreenState::snack,
                     [&](GameUnifiedScreenState::SnackKind, const QString &text) { shown[3] << text; });
    workspace.start();
    MyTasksScreenState tasks(tasksEnvironment, q(org), q(admin.memberId));
    QObject::connect(&tasks, &MyTasksScreenState::error, [&](const QString &text) { shown[4] << text; });
    tasks.start();
    // Loading and any real sending must be finished before the first refusal, or their messages
    // could mix with the ones the test provokes.
    ASSERT_TRUE(spinUntil([&] { return workspace.dataInitialized(); }));
    ASSERT_TRUE(spinUntil([&] { return !root.syncWorker().isBusy(); }));

    using outbox::OperationType;
    struct Case {
        OperationType type;
        std::vector<int> screens; // that made such a write: game day, protocol, chat, workspace, tasks
    };
    // Lists which screens must speak up for each kind of write. A refused chat message, for
    // example, has to be told by the game day, the chat and the workspace.
    const Case cases[] = {
        {OperationType::applyGoalMutation, {0, 3}}, {OperationType::applyPhaseMutation, {0, 3}},
        {OperationType::createGameLog, {0, 1, 3}},  {OperationType::createGameChatMessage, {0, 2, 3}},
        {OperationType::upsertGameTodo, {0, 3, 4}}, {OperationType::updateGame, {0, 3}},
    };
    for (const Case &c : cases) {
        // Each of the six kinds is refused twice, once for want of the right and once for another
        // reason, which makes twelve refusals.
        for (const bool permission : {true, false}) {
            const RefusedWrite refused{outbox::typeText(c.type), q(game), permission};
            SCOPED_TRACE(refused.operationType.toStdString() + (permission ? " (right)" : " (other)"));
            for (QStringList &list : shown) {
                list.clear();
            }
            prompts.errors.clear();
            // Raises the worker's signal directly, so no write has to be refused by the backend.
            // What is tested is the way from the worker to the screens.
            emit root.syncWorker().writeRefused(refused);
            // The condition never holds, so this simply gives the event loop 50 ms to deliver the
            // message.
            spinUntil([] { return false; }, 50);
            shown[1] = prompts.errors;
            const QString expected = widgets::kitText(refused.messageKey());
            for (int screen : c.screens) {
                // Compares with a list of exactly one text: silence fails, and so does a screen
                // that is wired twice and says it twice. Screens that the case does not name are
                // not looked at.
                EXPECT_EQ(shown[screen], QStringList{expected}) << "screen " << screen;
            }
        }
    }
    // A refusal of another game's write is that game's screens' business.
    for (QStringList &list : shown) {
        list.clear();
    }
    prompts.errors.clear();
    // The new id belongs to none of the open screens, so those bound to a game must stay silent.
    emit root.syncWorker().writeRefused({outbox::typeText(OperationType::createGameLog), newId(), true});
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(prompts.errors.isEmpty());
    // The task list in slot 4 is left out: it is opened for an organisation and a member, not for
    // a game. The protocol list is covered by the prompts above.
    for (int screen : {0, 2, 3}) {
        EXPECT_TRUE(shown[screen].isEmpty()) << "screen " << screen;
    }
    // Closes the screens in the reverse order of their creation and then leaves them half a second
    // for work still under way, before they and the environments below them are destroyed.
    tasks.close();
    workspace.close();
    chat.close();
    list.close();
    gameDay.close();
    spinUntil([] { return false; }, 500);
}
