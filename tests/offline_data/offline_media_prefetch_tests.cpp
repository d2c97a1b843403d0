// The media prefetch over a local database in a temporary folder and fake caches: what each
// network class fetches, the free-storage reserve, revision checkpoints, an account change during
// a run, and the clean-up of revoked games' caches and of the checkpoints.
#include "offline_data_fakes.h"

#include "accounts/accounts_fakes.h"
#include "platform/preferences_store.h"
#include "services/accounts/desktop_account_neighbours.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/prefs_folder_test.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// The checkpoint helper below spells out "viewer-1_org-1", so these two values and that text have
// to change together.
const QString kViewer = QStringLiteral("viewer-1");
const QString kOrg = QStringLiteral("org-1");
// A 64-bit type, because the products below outgrow 32 bits: 4096 * kMiB is already 2^32.
constexpr qint64 kMiB = 1024 * 1024;

// Records each request as one line of text in order of arrival. Photos and audio share one
// download routine that can hang, fail or run a hook; the small images finish at once.
struct FakeTargets final : MediaPrefetchTargets {
    QStringList calls;
    bool hang = false;
    QStringList failing; // paths whose download fails
    QStringList missing; // paths whose cached file is gone
    // Runs while a download is under way, after it has been recorded and before it can finish, so
    // a test can change the session in the middle of a run.
    std::function<void(const QString &)> onDownload;
    std::vector<std::shared_ptr<Completion<void>>> waiting;
    int inFlight = 0;
    int maxInFlight = 0;

    // A test may end with downloads still held; this completes them so that none is left waiting
    // for a value.
    ~FakeTargets() override { release(); }
    void release() {
        // The list is moved out first. A download that resumes can let another one start and hang,
        // and that would otherwise add to the vector being walked.
        auto all = std::move(waiting);
        for (auto &state : all) {
            state->setValue();
        }
    }
    // The strings are taken by value because the coroutine can be suspended: a reference to the
    // caller's string might be gone when it resumes and compares the path.
    QCoro::Task<void> download(QString kind, QString path) {
        calls << kind + QLatin1Char(' ') + path;
        // Keeps the highest number of downloads seen at once, which can still be checked after
        // they have ended.
        maxInFlight = std::max(maxInFlight, ++inFlight);
        if (onDownload) {
            onDownload(path);
        }
        if (hang) {
            // Shared between this coroutine and the waiting list, so the state lives on whichever
            // side lets go first.
            auto state = std::make_shared<Completion<void>>();
            waiting.push_back(state);
            co_await Completion<void>::wait(state);
        }
        // Counted down before the throw, so a failed download does not stay in the number of
        // running ones.
        --inFlight;
        if (failing.contains(path)) {
            throw AppException(QStringLiteral("download failed"));
        }
    }
    QCoro::Task<void> refreshCachedImage(QString path) override { return download(QStringLiteral("photo"), path); }
    QCoro::Task<void> refreshCachedAudio(QString path) override { return download(QStringLiteral("audio"), path); }
    // Every file counts as cached unless a test lists it as gone, so by default it is the
    // checkpoint alone that decides about a new fetch.
    bool hasCachedImage(QString path) override { return !missing.contains(path); }
    bool hasCachedAudio(QString path) override { return !missing.contains(path); }
    QCoro::Task<void> prefetchPublishedLogos() override {
        calls << QStringLiteral("club logos");
        co_return;
    }
    QCoro::Task<void> loadOrganizationLogo(QString key, QString url) override {
        calls << QStringLiteral("org logo %1 %2").arg(key, url);
        co_return;
    }
    // No avatar is ever known as cached, so each run signs and stores it again and the call shows
    // up in the list.
    std::optional<QString> cachedAvatarSource(QString) override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> signedAvatarUrl(QString path) override {
        co_return QStringLiteral("https://signed/") + path;
    }
    QCoro::Task<void> cacheAvatar(QString member, QString url, QString source) override {
        calls << QStringLiteral("avatar %1 %2 %3").arg(member, url, source);
        co_return;
    }
    QCoro::Task<void> loadUnitIcon(QString url, QString viewer, QString org) override {
        calls << QStringLiteral("unit icon %1 %2 %3").arg(url, viewer, org);
        co_return;
    }
    // The small images are requested on wifi and cellular alike; leaving them out lets a test
    // compare just the photos and audio.
    QStringList bulk() const {
        QStringList out = calls.filter(QRegularExpression(QStringLiteral("^(photo|audio) ")));
        return out;
    }
};

// An empty value stands for a volume that cannot tell its free space. The device-wide figure is
// empty as well, so there is no second number to fall back on.
struct FakeDisk final : FreeDiskSpace {
    std::optional<double> mib;
    std::optional<double> freeMiB(const QString &) override { return mib; }
    std::optional<double> deviceFreeMiB() override { return std::nullopt; }
    // Converted before dividing, so the fraction survives. Dividing by a power of two is exact
    // here, and a single byte below a limit stays visible.
    void setBytes(qint64 bytes) { mib = static_cast<double>(bytes) / kMiB; }
};

class MediaPrefetchTest : public PrefsFolderTest {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the code below would go on to use preferences that may not exist.
        ASSERT_NO_FATAL_FAILURE(PrefsFolderTest::SetUp());
        prefs->setString(QStringLiteral("auth_user_id"), kViewer);
        LocalDatabaseService::Options options;
        options.folder = dir.filePath(QStringLiteral("db"));
        localDb = std::make_unique<LocalDatabaseService>(*prefs, options);
        session.user = kViewer;
        // Far above the reserve, so only the storage test ever runs into it.
        disk.setBytes(4096 * kMiB);
        // The row that makes g1 a cached game. Photos and audio are fetched only for games found
        // here.
        cache(QStringLiteral("games"), Json{{"id", "g1"}});
        // The blanks around the logo path are deliberate: the expected call has them trimmed.
        cache(QStringLiteral("organizations"), Json{{"id", "org-1"}, {"logo_url", " logos/o.png "}});
        cache(QStringLiteral("members"), Json{{"id", "m1"}, {"avatar_path", "m1/a.png"}, {"etag", "e1"}});
        cache(QStringLiteral("units"), Json{{"id", "u1"}, {"icon_url", "units/u1.png"}});
    }

    // The id is read before the row is moved away. It has to be a string in the row, since the
    // JSON library throws on another type here.
    void cache(const QString &table, Json row) {
        const QString id = QString::fromStdString(row["id"].get<std::string>());
        runTask(localDb->entityCache().cacheEntity(std::move(row), id, kOrg, table, kViewer));
    }
    // Builds a new service over the same database and preferences, so whatever one run remembers
    // for the next must have been stored there.
    std::unique_ptr<OfflineMediaPrefetchService> makeService() {
        OfflineMediaPrefetchService::Dependencies deps;
        deps.localDb = localDb.get();
        deps.targets = &targets;
        deps.preferences = prefs.get();
        deps.session = &session;
        deps.diskSpace = &disk;
        deps.cacheDirectory = dir.filePath(QStringLiteral("cache"));
        deps.clock = &clock;
        return std::make_unique<OfflineMediaPrefetchService>(deps);
    }
    MediaPrefetchStatus run(MediaPrefetchNetwork network = MediaPrefetchNetwork::wifi) {
        auto service = makeService();
        runTask(service->prefetch(network, kOrg, kViewer));
        return service->status();
    }
    // Viewer, organisation, kind and row id make up the key, for example
    // "media_prefetch_v2_viewer-1_org-1_photo_f1". The value kept under it is the revision last
    // fetched.
    QString checkpoint(const QString &kind, const QString &id) const {
        return QStringLiteral("media_prefetch_v2_viewer-1_org-1_") + kind + QLatin1Char('_') + id;
    }

    FakeClock clock;
    std::unique_ptr<LocalDatabaseService> localDb;
    FakeSession session;
    FakeTargets targets;
    FakeDisk disk;
};

// The cellular run ends as completed although it leaves the media out, and it must not mark them
// as done: the wifi run after it still fetches them.
TEST_F(MediaPrefetchTest, CellularWarmsOnlyTheSmallImagesAndWifiAddsMediaOfCachedGames) {
    cache(QStringLiteral("game_files"), Json{{"id", "f1"}, {"game_id", "g1"}, {"file_path", "g1/p.jpg"}});
    // A row without a path gives nothing to fetch and is passed over. The next one has a path, but
    // its game is not cached.
    cache(QStringLiteral("game_files"), Json{{"id", "f2"}, {"game_id", "g1"}});
    cache(QStringLiteral("game_files"), Json{{"id", "f3"}, {"game_id", "other"}, {"file_path", "other/p.jpg"}});
    cache(QStringLiteral("game_logs"), Json{{"id", "l1"}, {"game_id", "g1"}});
    cache(QStringLiteral("game_logs"), Json{{"id", "l2"}, {"game_id", "other"}});
    // An audio row names no game itself. Its log entry does: a1 leads through l1 to g1 and is
    // fetched, a2 leads through l2 to a game that is not cached.
    cache(QStringLiteral("game_log_audio"),
          Json{{"id", "a1"}, {"game_log_id", "l1"}, {"storage_path", "game_logs/g1/a.m4a"}});
    cache(QStringLiteral("game_log_audio"),
          Json{{"id", "a2"}, {"game_log_id", "l2"}, {"storage_path", "game_logs/o/a.m4a"}});

    EXPECT_EQ(run(MediaPrefetchNetwork::cellular), MediaPrefetchStatus::completed);
    EXPECT_EQ(targets.calls, (QStringList{QStringLiteral("club logos"), QStringLiteral("org logo org-1 logos/o.png"),
                                          QStringLiteral("avatar m1 https://signed/m1/a.png e1"),
                                          QStringLiteral("unit icon units/u1.png viewer-1 org-1")}));

    targets.calls.clear();
    EXPECT_EQ(run(MediaPrefetchNetwork::wifi), MediaPrefetchStatus::completed);
    EXPECT_EQ(targets.bulk(),
              (QStringList{QStringLiteral("photo g1/p.jpg"), QStringLiteral("audio game_logs/g1/a.m4a")}));
}

// 512 MiB must stay free after each item. The big photo takes 100 MiB and so needs 612 free; the
// small one is charged 8 MiB despite its 2048 bytes and needs 520.
TEST_F(MediaPrefetchTest, BulkMediaKeepTheReserveFreeWithEveryItemCheckedOnItsOwn) {
    cache(QStringLiteral("game_files"),
          Json{{"id", "big"}, {"game_id", "g1"}, {"file_path", "g1/big.jpg"}, {"file_size", 100 * kMiB}});
    // The size is given as text here and as a number above; rows may carry either.
    cache(QStringLiteral("game_files"),
          Json{{"id", "small"}, {"game_id", "g1"}, {"file_path", "g1/small.jpg"}, {"file_size", "2048"}});
    struct Case {
        std::optional<qint64> freeBytes;
        MediaPrefetchStatus status;
        QStringList downloads;
    };
    // One byte under 612 MiB holds back the big photo, yet the small one behind it is still
    // fetched, so a refused item does not end the run. The status reports the pause all the same.
    const Case cases[] = {
        {612 * kMiB, MediaPrefetchStatus::completed, {"photo g1/big.jpg", "photo g1/small.jpg"}},
        {612 * kMiB - 1, MediaPrefetchStatus::pausedLowStorage, {"photo g1/small.jpg"}},
        {520 * kMiB, MediaPrefetchStatus::pausedLowStorage, {"photo g1/small.jpg"}},
        {520 * kMiB - 1, MediaPrefetchStatus::pausedLowStorage, {}},
        {std::nullopt, MediaPrefetchStatus::pausedStorageUnknown, {}},
    };
    for (const Case &c : cases) {
        // Without this the photos fetched in an earlier case would be skipped as unchanged, and
        // the later cases would see no downloads.
        prefs->remove(checkpoint(QStringLiteral("photo"), QStringLiteral("big")));
        prefs->remove(checkpoint(QStringLiteral("photo"), QStringLiteral("small")));
        targets.calls.clear();
        disk.mib.reset();
        if (c.freeBytes) {
            disk.setBytes(*c.freeBytes);
        }
        // Prints -1 for the case of unknown free space, so a failure shows which row of the table
        // it belongs to.
        EXPECT_EQ(run(), c.status) << c.freeBytes.value_or(-1);
        EXPECT_EQ(targets.bulk(), c.downloads) << c.freeBytes.value_or(-1);
    }
}

// Three photos, two slots: the first two are held until the limit has been seen, then the third is
// let through and fails.
TEST_F(MediaPrefetchTest, CheckpointsSkipUnchangedRevisionsAndAtMostTwoRunAtOnce) {
    for (const char *id : {"f1", "f2", "f3"}) {
        cache(QStringLiteral("game_files"), Json{{"id", id},
                                                 {"game_id", "g1"},
                                                 {"file_path", std::string("g1/") + id},
                                                 {"content_hash", "h1"},
                                                 {"updated_at", "t1"}});
    }
    targets.failing << QStringLiteral("g1/f3");
    targets.hang = true;
    auto service = makeService();
    auto running = service->prefetch(MediaPrefetchNetwork::wifi, kOrg, kViewer);
    // Reading the rows and starting the downloads takes turns of the event loop, so the test waits
    // for the second one to appear.
    EXPECT_TRUE(pollUntil([&] { return targets.bulk().size() == 2; }));
    EXPECT_EQ(targets.maxInFlight, 2);
    // Switched off before the release, because the third download starts as soon as a slot is free
    // and would otherwise hang with nobody to let it go.
    targets.hang = false;
    targets.release();
    runTask(std::move(running));
    EXPECT_EQ(targets.bulk().size(), 3);
    // The hash is stored as the revision although the row has an update time too.
    EXPECT_EQ(prefs->getString(checkpoint(QStringLiteral("photo"), QStringLiteral("f1"))), QStringLiteral("h1"));
    // A failed download leaves no checkpoint, which is what makes the next run try it again.
    EXPECT_FALSE(prefs->contains(checkpoint(QStringLiteral("photo"), QStringLiteral("f3"))));

    // Unchanged files are skipped; a new hash (or, without one, a new etag) fetches again; the
    // failed one is tried again.
    cache(QStringLiteral("game_files"),
          Json{{"id", "f2"}, {"game_id", "g1"}, {"file_path", "g1/f2"}, {"content_hash", "h2"}});
    // The next run gets its own service, so f1 can be skipped only because of the checkpoint in
    // the preferences.
    targets.calls.clear();
    targets.failing.clear();
    run();
    QStringList again = targets.bulk();
    // Two downloads may run side by side, so the check does not rely on which was recorded first.
    again.sort();
    EXPECT_EQ(again, (QStringList{QStringLiteral("photo g1/f2"), QStringLiteral("photo g1/f3")}));
}

TEST_F(MediaPrefetchTest, ADownloadGivenUpAfterThreeMinutesKeepsNoCheckpoint) {
    cache(QStringLiteral("game_files"), Json{{"id", "f1"}, {"game_id", "g1"}, {"file_path", "g1/f1"}});
    targets.hang = true;
    LogCapture log;
    auto service = makeService();
    auto running = service->prefetch(MediaPrefetchNetwork::wifi, kOrg, kViewer);
    // The clock may move only after the download has begun; time that passes earlier would not
    // count towards its limit.
    EXPECT_TRUE(pollUntil([&] { return targets.bulk().size() == 1; }));
    // 179 seconds must change nothing, and the 180th ends the wait. The fake never completes the
    // download itself.
    clock.advance(std::chrono::seconds(179));
    EXPECT_FALSE(log.contains(QStringLiteral("deferred")));
    clock.advance(std::chrono::seconds(1));
    runTask(std::move(running));
    EXPECT_TRUE(log.contains(QStringLiteral("[OfflineMediaPrefetch] photo f1 deferred: ")));
    EXPECT_FALSE(prefs->contains(checkpoint(QStringLiteral("photo"), QStringLiteral("f1"))));
    // Giving up on one item is logged and does not spoil the run, which still ends as completed.
    EXPECT_EQ(service->status(), MediaPrefetchStatus::completed);
}

TEST_F(MediaPrefetchTest, AnAccountChangeDuringARunWritesNoCheckpointOfTheOldViewer) {
    for (const char *id : {"f1", "f2", "f3"}) {
        cache(QStringLiteral("game_files"),
              Json{{"id", id}, {"game_id", "g1"}, {"file_path", std::string("g1/") + id}});
    }
    // The account changes inside the first download, before it returns, so even this successful
    // file must not get a checkpoint.
    targets.onDownload = [this](const QString &) { session.user = QStringLiteral("viewer-2"); };
    run();
    // Three photos are due, yet only one is requested: the viewer is compared with the session
    // again before the next download starts.
    EXPECT_EQ(targets.bulk().size(), 1);
    // Looks at all stored keys by prefix, so a checkpoint written under the new viewer would be
    // caught as well.
    for (const QString &key : prefs->keys()) {
        EXPECT_FALSE(key.startsWith(QLatin1String("media_prefetch_v2_"))) << key.toStdString();
    }
    // A run for a viewer who is not signed in does nothing at all.
    targets.calls.clear();
    auto service = makeService();
    // The session still belongs to viewer-2. Not even the club logos are requested, and the new
    // service stays idle because the run is turned away before it begins.
    runTask(service->prefetch(MediaPrefetchNetwork::wifi, kOrg, kViewer));
    EXPECT_TRUE(targets.calls.isEmpty());
    EXPECT_EQ(service->status(), MediaPrefetchStatus::idle);
}

TEST_F(MediaPrefetchTest, RevokedGamesLoseTheirCachesAndCheckpointsGoForEveryViewer) {
    const QString cacheDir = dir.filePath(QStringLiteral("cache"));
    for (const char *folder :
         {"photo_cache/viewer-1/g1", "photo_cache/viewer-1/g2", "audio_cache/viewer-1/g2", "photo_cache/viewer-2/g2"}) {
        QDir().mkpath(cacheDir + QLatin1Char('/') + QLatin1String(folder));
    }
    auto service = makeService();
    // The list names the games the viewer may still see; the viewer's other game folders go, for
    // photos and audio alike.
    runTask(service->purgeRevokedGameCaches(kViewer, {QStringLiteral("g1")}));
    EXPECT_TRUE(QFileInfo::exists(cacheDir + QStringLiteral("/photo_cache/viewer-1/g1")));
    EXPECT_FALSE(QFileInfo::exists(cacheDir + QStringLiteral("/photo_cache/viewer-1/g2")));
    EXPECT_FALSE(QFileInfo::exists(cacheDir + QStringLiteral("/audio_cache/viewer-1/g2")));
    // An empty list means that no game is left, not that there is nothing to do, so the last
    // folder goes too. Other viewers keep theirs.
    runTask(service->purgeRevokedGameCaches(kViewer, {}));
    EXPECT_FALSE(QFileInfo::exists(cacheDir + QStringLiteral("/photo_cache/viewer-1/g1")));
    EXPECT_TRUE(QFileInfo::exists(cacheDir + QStringLiteral("/photo_cache/viewer-2/g2")));
    // A viewer id that names a parent folder stays inside its own key's folder.
    runTask(service->purgeRevokedGameCaches(QStringLiteral(".."), {}));
    EXPECT_TRUE(QFileInfo::exists(cacheDir + QStringLiteral("/photo_cache/viewer-2/g2")));

    prefs->setString(QStringLiteral("media_prefetch_v2_a_o_photo_1"), QStringLiteral("r"));
    prefs->setString(QStringLiteral("media_prefetch_v2_b_o_audio_2"), QStringLiteral("r"));
    prefs->setString(QStringLiteral("media_cache_game_files_x"), QStringLiteral("keep"));
    // Works on the key prefix alone, whatever the viewer or kind. The media_cache_ key has a
    // similar name but must survive.
    OfflineMediaPrefetchService::purgeCheckpoints(*prefs);
    EXPECT_EQ(prefs->keys().filter(QStringLiteral("media_prefetch_v2_")), QStringList{});
    EXPECT_TRUE(prefs->contains(QStringLiteral("media_cache_game_files_x")));
}

// A checkpoint stands for a file in the cache: once the media caches are wiped (at every sign-in,
// switch and sign-out) or a checkpointed file is gone (a revoked game's folder, granted again),
// unchanged photos and audio are fetched again.
TEST_F(MediaPrefetchTest, CheckpointsLastOnlyAsLongAsTheirFiles) {
    // The photo's revision comes from its hash and the audio's from its etag; neither changes in
    // this test, so a second fetch can only come from a lost checkpoint or file.
    cache(QStringLiteral("game_files"),
          Json{{"id", "f1"}, {"game_id", "g1"}, {"file_path", "g1/p.jpg"}, {"content_hash", "h1"}});
    cache(QStringLiteral("game_logs"), Json{{"id", "l1"}, {"game_id", "g1"}});
    cache(QStringLiteral("game_log_audio"),
          Json{{"id", "a1"}, {"game_log_id", "l1"}, {"storage_path", "game_logs/g1/a.m4a"}, {"etag", "e1"}});
    FakeAccountsBackend backend;
    // Works on the same preferences and cache folder as the prefetch, so wiping the media can take
    // the checkpoints along.
    DesktopAccountNeighbours neighbours(backend, *prefs, dir.filePath(QStringLiteral("cache")));
    const QString photo = QStringLiteral("photo g1/p.jpg");
    const QString audio = QStringLiteral("audio game_logs/g1/a.m4a");
    struct Case {
        const char *what;
        std::function<void()> between;
        QStringList fetchedAgain;
    };
    // The fake still reports both files as cached after the wipe, so that case passes only if the
    // checkpoints themselves were removed. The last two cases keep the checkpoint and lose one
    // file, and only that file may be fetched again.
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"media caches wiped", [&] { runTask(neighbours.clearAllCachedMedia()); }, {photo, audio}},
        {"photo file gone", [&] { targets.missing = {QStringLiteral("g1/p.jpg")}; }, {photo}},
        {"audio file gone", [&] { targets.missing = {QStringLiteral("game_logs/g1/a.m4a")}; }, {audio}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Brings both items to the fetched state, whatever the previous case left behind.
        run();
        targets.missing.clear();
        // Makes sure there is a checkpoint to begin with; without one a second fetch would prove
        // nothing.
        ASSERT_TRUE(prefs->contains(checkpoint(QStringLiteral("photo"), QStringLiteral("f1"))));
        // Drops the requests of the first run, so only those made after the step in between are
        // compared.
        targets.calls.clear();
        c.between();
        run();
        EXPECT_EQ(targets.bulk(), c.fetchedAgain);
    }
}

TEST(MediaPrefetchRules, SizesAndRevisionsOfRows) {
    using S = OfflineMediaPrefetchService;
    // Fractions are cut off, so 2048.9 gives 2048. Text must be a number as a whole: "2048 KB"
    // gives no value instead of 2048, and true is not read as 1.
    const std::pair<Json, std::optional<qint64>> sizes[] = {{Json(2048), 2048},     {Json(2048.9), 2048},
                                                            {Json("2048"), 2048},   {Json("2048 KB"), std::nullopt},
                                                            {Json(), std::nullopt}, {Json(true), std::nullopt}};
    for (const auto &[value, size] : sizes) {
        EXPECT_EQ(S::lenientInt(value), size) << value.dump();
    }
    // A numeric id is accepted, and file_size_bytes is used when file_size is absent. In the next
    // check file_size is present but unreadable; the size is then unknown and the second field is
    // not consulted.
    EXPECT_EQ(S::photoItem(Json{{"id", 1}, {"file_path", "p"}, {"file_size_bytes", 7}})->sizeBytes, 7);
    EXPECT_EQ(
        S::photoItem(Json{{"id", "1"}, {"file_path", "p"}, {"file_size", "x"}, {"file_size_bytes", 7}})->sizeBytes,
        std::nullopt);
    // Audio rows do not take their size from file_size, so it stays unknown here.
    EXPECT_EQ(S::audioItem(Json{{"id", "a"}, {"storage_path", "s"}, {"file_size", 7}})->sizeBytes, std::nullopt);
    // The etag goes before the update time, and the path is the last resort: a row with none of
    // these fields counts as changed only when its path changes.
    EXPECT_EQ(S::revisionOf(Json{{"etag", "e"}, {"updated_at", "u"}}, QStringLiteral("p")), QStringLiteral("e"));
    EXPECT_EQ(S::revisionOf(Json{{"updated_at", "u"}}, QStringLiteral("p")), QStringLiteral("u"));
    EXPECT_EQ(S::revisionOf(Json::object(), QStringLiteral("p")), QStringLiteral("p"));
    EXPECT_EQ(S::bytesFromMiB(520.0), 520 * kMiB);
    // A negative or infinite figure counts as unknown. Infinity in particular has no integer
    // value, and converting it directly would be undefined behaviour.
    EXPECT_EQ(S::bytesFromMiB(-1.0), std::nullopt);
    EXPECT_EQ(S::bytesFromMiB(std::numeric_limits<double>::infinity()), std::nullopt);
}

} // namespace
} // namespace quorvel::test
