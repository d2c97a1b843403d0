// The per-account photo and audio caches: one download per key, the account guards, and the
// purges that a load in flight must not undo.

#include "media_fakes.h"

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"
#include "services/media/audio_cache_service.h"
#include "services/media/media_cache_privacy_service.h"
#include "services/media/photo_cache_service.h"
#include "support/coro_test.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace quorvel::test {
namespace {

// Paths relative to root, sorted because the iterator promises no order. Hidden files are
// included, so a leftover dot file would show up. Linked folders are not entered, and a root that
// does not exist gives an empty list.
QStringList filesUnder(const QString &root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(root).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

// Creates the parent folders first. ASSERT_TRUE needs a function returning void, and on failure it
// leaves just this helper, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs the task to its end and returns the message of a StateError, or "no failure" when it
// completes. Another exception type passes through and fails the test.
template <typename T> std::string failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const StateError &error) {
        return error.message().toStdString();
    }
    return "no failure";
}

class MediaCaches : public ::testing::Test {
protected:
    // The environments made here share one purges object, through which a purge by the privacy
    // service can reach loads of the photo and audio services. The reader looks up viewer.id at
    // each call, so a switch made during a load is seen.
    MediaCacheEnvironment environment() { return {root.path(), viewer.reader(), &purges}; }

    QTemporaryDir root;
    // Kept apart from root, so the preferences file does not appear in the lists of cached files.
    QTemporaryDir prefsDir;
    TestViewer viewer;
    MediaCachePurges purges;
    std::shared_ptr<GatedDownloads> downloads = std::make_shared<GatedDownloads>();
    const QString photo = QStringLiteral("game-1/f1_IMG.jpg");
    const QString audio = QStringLiteral("game_logs/game-1/log_up.m4a");
};

// Two requests made while the gate is closed have to join one download; a third after it is served
// from the file.
TEST_F(MediaCaches, ConcurrentReadsOfOnePhotoShareOneDownloadAndTheNextReadUsesTheDisk) {
    PhotoCacheService photos(downloads, environment());
    // Without the gate the first load could be finished before the second request, which would
    // then read the disk and prove nothing about sharing.
    downloads->hold();
    auto first = photos.getImageBytes(QStringLiteral("f1"), photo);
    auto second = photos.getImageBytes(QStringLiteral("f1"), photo);
    EXPECT_EQ(photos.pendingLoads(), 1);
    downloads->release();
    EXPECT_EQ(runTask(std::move(first)), downloads->bytes);
    EXPECT_EQ(runTask(std::move(second)), downloads->bytes);
    EXPECT_EQ(downloads->requested.size(), 1);
    EXPECT_EQ(photos.pendingLoads(), 0);

    EXPECT_EQ(runTask(photos.getImageBytes(QStringLiteral("f1"), photo)), downloads->bytes);
    EXPECT_EQ(downloads->requested.size(), 1) << "read from disk";
    EXPECT_EQ(filesUnder(root.path()),
              QStringList{QStringLiteral("photo_cache/user-a/game-1/") + PhotoCacheService::safeKey(photo)});

    // The recordings alike, one download for both requests.
    AudioCacheService recordings(downloads, environment());
    // release gave the old gate away, so a new one is needed for the recordings.
    downloads->hold();
    auto one = recordings.getAudioFile(audio);
    auto two = recordings.getAudioFile(audio);
    downloads->release();
    const QString file = runTask(std::move(one));
    EXPECT_EQ(runTask(std::move(two)), file);
    // One download for the photo and one for the recording.
    EXPECT_EQ(downloads->requested.size(), 2);
    // The folder is game-1, not game_logs: the leading game_logs part of the path is skipped when
    // the game is chosen.
    EXPECT_EQ(file, root.filePath(QStringLiteral("audio_cache/user-a/game-1/") + media_cache::safeKey(audio)));
    EXPECT_EQ(recordings.getCachedFile(audio), file);
}

// The account that asked has to be the one signed in when the bytes arrive; otherwise they could
// land in the wrong account's folder.
TEST_F(MediaCaches, AnAccountSwitchDuringADownloadFailsTheLoadAndWritesNoFile) {
    PhotoCacheService photos(downloads, environment());
    AudioCacheService recordings(downloads, environment());
    struct Case {
        const char *what;
        // A function rather than a ready task, because the load must not begin before the gate is
        // closed.
        std::function<QCoro::Task<void>()> load;
        const char *failure;
    };
    const Case cases[] = {
        {"photo load",
         [&]() -> QCoro::Task<void> {
             // Wrapped in a task without a result, so that loads and refreshes fit the same field.
             auto loading = photos.getImageBytes(QStringLiteral("f1"), photo);
             co_await loading;
         },
         "Active account changed during photo download"},
        {"photo refresh", [&] { return photos.refreshCachedImage(photo); },
         "Active account changed during photo refresh"},
        {"audio load",
         [&]() -> QCoro::Task<void> {
             auto loading = recordings.getAudioFile(audio);
             co_await loading;
         },
         "Active account changed during audio download"},
        {"audio refresh", [&] { return recordings.refreshCachedAudio(audio); },
         "Active account changed during audio refresh"},
    };
    for (const Case &c : cases) {
        // The round before left user-b signed in.
        viewer.id = QStringLiteral("user-a");
        downloads->hold();
        // The order matters: start as user-a, switch while the download waits, then let it finish.
        // Switching first would make this a plain load for user-b.
        auto loading = c.load();
        viewer.id = QStringLiteral("user-b");
        downloads->release();
        EXPECT_EQ(failureOf(std::move(loading)), c.failure) << c.what;
        EXPECT_EQ(filesUnder(root.path()), QStringList{}) << c.what;
    }
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("photo_cache/user-b"))).exists());

    // Nobody signed in: the request fails before any load starts; the warm-up only logs.
    viewer.id.reset();
    // Nothing is awaited here: the call itself throws, before there is a task.
    EXPECT_THROW(photos.getImageBytes(QStringLiteral("f1"), photo), StateError);
    EXPECT_THROW(recordings.getAudioFile(audio), StateError);
    runTask(photos.preCacheImage(QStringLiteral("f1"), photo));
    runTask(recordings.preCacheAudio(audio));
    // One download from each of the four cases; the four calls without an account add none.
    EXPECT_EQ(downloads->requested.size(), 4);
}

TEST_F(MediaCaches, APurgeDuringALoadLeavesNothingBehind) {
    PreferencesStore preferences(prefsDir.filePath(QStringLiteral("prefs.json")));
    MediaCachePrivacyService privacy(environment(), preferences);
    PhotoCacheService photos(downloads, environment());
    AudioCacheService recordings(downloads, environment());
    // Both the full purge and the purge of the game have to stop the loads below, which all belong
    // to game-1.
    const std::function<QCoro::Task<void>()> purges[] = {
        [&] { return privacy.clearAllCachedMedia(); },
        [&] { return privacy.clearCachedMediaForGame(QStringLiteral("game-1")); },
    };
    for (const auto &purge : purges) {
        downloads->hold();
        auto loadingPhoto = photos.getImageBytes(QStringLiteral("f1"), photo);
        auto refreshing = photos.refreshCachedImage(QStringLiteral("game-1/f2.jpg"));
        auto loadingAudio = recordings.getAudioFile(audio);
        // The purge completes while the three downloads still wait, so it does not wait for them.
        // Their bytes arrive after the folders are emptied, and writing them would bring the
        // purged files back.
        runTask(purge());
        downloads->release();
        EXPECT_EQ(failureOf(std::move(loadingPhoto)), "Photo cache cleared during photo download");
        EXPECT_EQ(failureOf(std::move(refreshing)), "Photo cache cleared during photo refresh");
        EXPECT_EQ(failureOf(std::move(loadingAudio)), "Audio cache cleared during audio download");
        EXPECT_EQ(filesUnder(root.path()), QStringList{});
    }

    // A purge of another game stops nothing.
    downloads->hold();
    auto loading = photos.getImageBytes(QStringLiteral("f1"), photo);
    // The waiting load belongs to game-1, so purging game-2 must let it finish and store its file.
    runTask(privacy.clearCachedMediaForGame(QStringLiteral("game-2")));
    downloads->release();
    EXPECT_EQ(runTask(std::move(loading)), downloads->bytes);
    EXPECT_TRUE(photos.isCached(photo));
}

TEST_F(MediaCaches, GameSegmentsNameTheFolders) {
    struct Segment {
        const char *path;
        const char *game; // none: refused
    };
    // After a leading game_logs the second part names the game; a path that is just game_logs is
    // its own game. Parts with dots and an empty first part are refused, since the name becomes a
    // folder and ".." would lead out of the cache.
    for (const Segment &s :
         {Segment{"game_logs/g-1/l_1.m4a", "g-1"}, Segment{"g_2/clip.m4a", "g_2"}, Segment{"game_logs", "game_logs"},
          Segment{"game_logs/../x.m4a", nullptr}, Segment{"g.1/clip.m4a", nullptr}, Segment{"/clip.m4a", nullptr}}) {
        if (s.game) {
            EXPECT_EQ(AudioCacheService::gameSegment(QString::fromUtf8(s.path)), QString::fromUtf8(s.game)) << s.path;
        } else {
            try {
                AudioCacheService::gameSegment(QString::fromUtf8(s.path));
                // Reached when no exception came, which would otherwise pass unnoticed.
                ADD_FAILURE() << s.path << " accepted";
            } catch (const ArgumentError &refused) {
                EXPECT_EQ(refused.message(), QStringLiteral("Invalid game audio path")) << s.path;
                EXPECT_EQ(refused.code(), QStringLiteral("storagePath"));
            }
        }
    }
    PhotoCacheService photos(downloads, environment());
    for (const char *path : {"g.1/x.png", "../x.png", "/x.png", "a b/x.png", ""}) {
        try {
            // The path is checked in the call itself, not when a task is awaited, so no task has
            // to be run to see the refusal.
            photos.getImageBytes(QStringLiteral("f"), QString::fromUtf8(path));
            ADD_FAILURE() << path << " accepted";
        } catch (const ArgumentError &refused) {
            EXPECT_EQ(refused.message(), QStringLiteral("Invalid game media path")) << path;
        }
    }
    EXPECT_TRUE(downloads->requested.isEmpty());
    // A path of other than ASCII characters is keyed by the low bytes of its UTF-16 units.
    EXPECT_EQ(
        media_cache::safeKey(QString(QChar(0x0100)) + QChar(0x00E9)),
        QString::fromLatin1(QCryptographicHash::hash(QByteArray("\x00\xE9", 2), QCryptographicHash::Sha256).toHex()));
}

TEST_F(MediaCaches, AGamesPurgeReachesEveryAccountAndNothingElse) {
    PreferencesStore preferences(prefsDir.filePath(QStringLiteral("prefs.json")));
    // game-1 appears under two accounts, in both caches and in two files lying directly in the
    // cache folders. The game-2 files and small_media_cache have to survive the purge of game-1.
    for (const char *file : {"photo_cache/user-a/game-1/k1", "photo_cache/user-b/game-1/k2",
                             "photo_cache/user-a/game-2/k3", "audio_cache/user-b/game-1/k4", "photo_cache/game-1_old",
                             "audio_cache/game_logs_game-1_old", "photo_cache/game-2_old", "small_media_cache/s"}) {
        writeFile(root.filePath(QString::fromUtf8(file)));
    }
    // A link inside the cache that points out of it: removed as a link, its target kept.
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep")));
    // One link stands where an account folder would be, the next where a game folder would be.
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath(QStringLiteral("photo_cache/user-c"))));
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath(QStringLiteral("photo_cache/user-a/game-3"))));
    for (const char *key : {"media_cache_game_files_game-1", "media_cache_game_files_game-2", "media_cache_audios_x",
                            "media_prefetch_v2_a", "unrelated"}) {
        preferences.setString(QString::fromUtf8(key), QStringLiteral("v"));
    }
    MediaCachePrivacyService privacy(environment(), preferences);

    for (const char *invalid : {"../game-1", "game.1", "", "game-1/x"}) {
        // An invalid id is ignored without an exception, as runTask would pass one on.
        runTask(privacy.clearCachedMediaForGame(QString::fromUtf8(invalid)));
    }
    EXPECT_EQ(preferences.keys().size(), 5) << "an invalid id removes nothing";

    runTask(privacy.clearCachedMediaForGame(QStringLiteral("game-1")));
    EXPECT_EQ(filesUnder(root.path()),
              (QStringList{"photo_cache/game-2_old", "photo_cache/user-a/game-2/k3", "small_media_cache/s"}));
    QStringList keys = preferences.keys();
    keys.sort();
    // Besides the game's own entry, the audio and prefetch entries go too, although their keys do
    // not name a game. The entry of game-2 stays.
    EXPECT_EQ(keys, (QStringList{"media_cache_game_files_game-2", "unrelated"}));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep"))));

    // Everything: the folders go, a link among them as a link; the target stays.
    QFile::remove(root.filePath(QStringLiteral("photo_cache/user-c")));
    // The real folder has to go before a link can take its name.
    QDir(root.filePath(QStringLiteral("photo_cache"))).removeRecursively();
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath(QStringLiteral("photo_cache"))));
    runTask(privacy.clearAllCachedMedia());
    EXPECT_EQ(filesUnder(root.path()), QStringList{});
    // Checked on its own because filesUnder does not list a link to a folder, so a link left
    // behind would not show above.
    EXPECT_FALSE(QFileInfo(root.filePath(QStringLiteral("photo_cache"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep"))));
    EXPECT_EQ(preferences.keys(), QStringList{QStringLiteral("unrelated")});
    // With no cache folders at all it only clears the preferences.
    runTask(privacy.clearAllCachedMedia());
}

TEST_F(MediaCaches, AnUploadedPhotoIsStoredForTheSignedInAccountAndARefreshOverwrites) {
    PhotoCacheService photos(downloads, environment());
    runTask(photos.cacheUploadedBytes(photo, QByteArrayLiteral("uploaded")));
    const QString file =
        root.filePath(QStringLiteral("photo_cache/user-a/game-1/") + PhotoCacheService::safeKey(photo));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArrayLiteral("uploaded"));
    // Closed before the refresh, so that the second open reads the file as it is then and not
    // through the old handle.
    stored.close();
    // The photo is already cached, yet a refresh has to download it and replace the uploaded
    // bytes.
    runTask(photos.refreshCachedImage(photo));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), downloads->bytes);
}

} // namespace
} // namespace quorvel::test
