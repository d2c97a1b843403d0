// The full offline download over fake storage, transport and backend: which source each essential
// image comes from, what counts as downloaded, progress and its listeners, the media statistics
// and clearing an organisation without touching anything outside its folders.
#include "offline_data_fakes.h"

#include "services/offline_data/offline_paths.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// One organisation under its two ids. The text id names the folder of downloaded files, while the
// UUID goes to the mirror and names the logo file.
const QString kUuid = QStringLiteral("0b6f6a52-1b2c-4d5e-8f90-a1b2c3d4e5f6");
const QString kTextId = QStringLiteral("fc-demo");

// The service gets plain pointers to the fakes and the clock, so it is declared last: members are
// destroyed in reverse order, and the service goes before anything it points to.
class OfflineDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // folder that could not be created.
        ASSERT_TRUE(dir.isValid());
        http = std::make_shared<FakeHttp>();
        OfflineDataService::Dependencies deps;
        deps.backend = &backend;
        deps.local = &local;
        deps.storage = &storage;
        deps.http = http;
        // Both roots lie inside the temporary folder. The tests expect offline_data and
        // offline_images below "documents" and offline_media below "support".
        deps.folders =
            OfflineFolders{dir.filePath(QStringLiteral("documents")), dir.filePath(QStringLiteral("support"))};
        deps.clock = &clock;
        service = std::make_unique<OfflineDataService>(std::move(deps));
    }

    // Applies the same folderKey as the service's paths, so an id with special characters is
    // looked up where it really lands: "fc.demo" gives the folder "fc_demo".
    QString filesFolder(const QString &id = kTextId) const {
        return dir.filePath(QStringLiteral("documents/offline_data/") + offline_paths::folderKey(id) +
                            QStringLiteral("/files"));
    }
    // Returns void because the ASSERT macros need that. A failed open leaves only this helper, and
    // the calling test goes on with the failure recorded.
    static void writeFile(const QString &path, const QByteArray &bytes = "x") {
        // QFile creates no parent folders, so they have to exist before the open.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Answers "<missing>" when the file cannot be opened, so an absent file can be told from one
    // that was saved empty.
    QByteArray fileAt(const QString &localKey, const QString &id = kTextId) const {
        QFile file(filesFolder(id) + QLatin1Char('/') + localKey);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    FakeClock clock;
    FakeDownloadBackend backend;
    FakeLocalData local;
    FakeStorage storage;
    // Shared with the service, so a test can still add answers after SetUp has built it.
    std::shared_ptr<FakeHttp> http;
    std::unique_ptr<OfflineDataService> service;
};

// Five images arrive and two rows yield nothing. Each usable row is set up so that exactly one
// source can serve it: the stored object, a signed address, or the address in the row itself.
TEST_F(OfflineDataTest, EachImageComesFromStorageThenASignedAddressThenItsOwnAddress) {
    // A public storage address is taken apart into bucket and object path and percent-decoded:
    // ".../public/images/logos/a%20b.png" has to find the object "images/logos/a b.png".
    backend.logoUrl = QStringLiteral("https://x.example/storage/v1/object/public/images/logos/a%20b.png");
    storage.objects[QStringLiteral("images/logos/a b.png")] = "logo";
    // "u-signed" has no stored object and must fall through to signing; "u-plain" lies on a
    // foreign host. A row without an icon or without an id is skipped. The id "../.." must not
    // steer where its file is written.
    backend.rows[QStringLiteral("units")] = {
        Json{{"id", "u-signed"}, {"icon_url", "images/units/s.png"}},
        Json{{"id", "u-plain"}, {"icon_url", "https://cdn.other.example/u.png?sig=secret"}}, Json{{"id", "u-none"}},
        Json{{"icon_url", "units/orphan.png"}}, Json{{"id", "../.."}, {"icon_url", "units/escape.png"}}};
    // The leading slash must not matter: "/images/maps/m1.png" leads to the same object key as
    // "images/maps/m1.png".
    backend.rows[QStringLiteral("stadium_maps")] = {Json{{"id", "m1"}, {"map_image_url", "/images/maps/m1.png"}}};
    storage.signedUrls[QStringLiteral("images/units/s.png")] = QStringLiteral("https://x.example/signed/s.png?token=t");
    // Answers are looked up by the full address including the query, so this one is reached only
    // if the signed address is requested unchanged.
    http->answers[QStringLiteral("https://x.example/signed/s.png?token=t")] = FakeHttp::ok("signed");
    http->answers[QStringLiteral("https://cdn.other.example/u.png?sig=secret")] = FakeHttp::ok("plain");
    // The row says "units/escape.png" without a bucket, so finding this object shows that "images"
    // is put in front.
    storage.objects[QStringLiteral("images/units/escape.png")] = "kept inside";
    storage.objects[QStringLiteral("images/maps/m1.png")] = "map-1";
    std::vector<OfflineDownloadProgress> progress;
    QObject screen;
    service->setCallbacks(&screen, {}, [&](const OfflineDownloadProgress &p) { progress.push_back(p); });
    LogCapture log;

    runTask(service->downloadCompleteDatabaseDump(kTextId, kUuid));

    // The logo is filed under the UUID although the folder around it belongs to the text id.
    EXPECT_EQ(fileAt(QStringLiteral("logo/") + kUuid), "logo");
    EXPECT_EQ(fileAt(QStringLiteral("units/u-signed")), "signed");
    EXPECT_EQ(fileAt(QStringLiteral("units/u-plain")), "plain");
    // The five characters of "../.." each become an underscore, which leaves an ordinary file name
    // inside the units folder.
    EXPECT_EQ(fileAt(QStringLiteral("units/_____")), "kept inside");
    EXPECT_EQ(fileAt(QStringLiteral("stadium_maps/m1")), "map-1");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("documents/units"))));
    // Storage for every candidate before any signed address; the signature never reaches the log.
    EXPECT_EQ(
        storage.calls.filter(QStringLiteral("units/s.png")),
        (QStringList{QStringLiteral("storage images/units/s.png"), QStringLiteral("sign images/units/s.png 3600")}));
    // Two different queries are guarded here: "secret" comes from the address in the row,
    // "token=t" from the address that signing returned.
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
    EXPECT_FALSE(log.contains(QStringLiteral("token=t")));
    // The mirror has to run before any other backend call. The closing 0 is the optional third
    // argument left out; passing true makes it 1, as the failing mirror test shows.
    EXPECT_EQ(backend.calls.first(), QStringLiteral("mirror %1 viewer-1 0").arg(kUuid));
    EXPECT_TRUE(backend.calls.contains(QStringLiteral("organization fc-demo 0")));
    EXPECT_EQ(backend.calls.last(), QStringLiteral("club logos"));
    ASSERT_FALSE(progress.empty());
    // Sizes of "logo", "signed", "plain", "kept inside" and "map-1", 31 bytes together. The two
    // skipped rows add nothing, and the final report must have completed equal to total.
    const qint64 bytes = 4 + 6 + 5 + 11 + 5;
    EXPECT_EQ(progress.back().completed, bytes);
    EXPECT_EQ(progress.back().total, bytes);
    EXPECT_EQ(progress.back().message, QStringLiteral("Offline-Daten sind vollständig verfügbar."));
}

// Three ways to get no image: an error status, a good status without bytes, and no answer at all.
// None may leave a file behind, and none may make the whole download throw.
TEST_F(OfflineDataTest, NotFoundEmptyAndStalledAnswersAreNotCounted) {
    backend.rows[QStringLiteral("units")] = {Json{{"id", "u404"}, {"icon_url", "https://cdn.example/404.png"}},
                                             Json{{"id", "uempty"}, {"icon_url", "https://cdn.example/empty.png"}},
                                             Json{{"id", "ustall"}, {"icon_url", "https://cdn.example/stall.png"}}};
    // The error answer carries a body on purpose: the status decides, so the text "missing" must
    // not be saved as an image.
    http->answers[QStringLiteral("https://cdn.example/404.png")] = supabase::HttpResponse{404, {}, "missing"};
    http->answers[QStringLiteral("https://cdn.example/empty.png")] = FakeHttp::ok({});
    // This address never answers, so only the fake clock can end the wait.
    http->hanging << QStringLiteral("https://cdn.example/stall.png");
    std::vector<OfflineDownloadProgress> progress;
    QObject screen;
    service->setCallbacks(&screen, {}, [&](const OfflineDownloadProgress &p) { progress.push_back(p); });
    LogCapture log;

    // A QCoro task starts running when it is called, so the download is already under way while
    // the clock is moved; runTask later only waits for its end.
    auto download = service->downloadCompleteDatabaseDump(kTextId, kUuid);
    // The limit is 10 seconds, tested at its edge: 9999 ms must not trigger it, and one more
    // millisecond must.
    clock.advance(9999ms);
    EXPECT_FALSE(log.contains(QStringLiteral("Download timeout")));
    clock.advance(1ms);
    runTask(std::move(download));

    EXPECT_TRUE(service->getLocalFiles(kTextId).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to download: HTTP 404")));
    EXPECT_TRUE(log.contains(QStringLiteral("Empty response")));
    EXPECT_TRUE(log.contains(QStringLiteral("Download timeout")));
    // Without any bytes the final report is 0 of 0.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().completed, 0);
    EXPECT_EQ(progress.back().total, 0);
    // With a total of 0 the fraction must come out as 0 and not as the undefined 0/0, which would
    // reach a progress bar as NaN.
    EXPECT_DOUBLE_EQ(progress.back().fraction(), 0.0);
}

// Covers two early ends: without a user nothing starts at all, and a mirror that fails stops the
// download before its later steps.
TEST_F(OfflineDataTest, DownloadNeedsASignedInUserAndStopsAtAFailingMirror) {
    QStringList statuses;
    QObject screen;
    service->setCallbacks(&screen, [&](const QString &s) { statuses << s; }, {});
    backend.user.reset();
    // EXPECT_THROW checks only the type. The inner catch checks the message and must throw again,
    // or the outer check would see no exception.
    EXPECT_THROW(
        {
            try {
                runTask(service->downloadAllData(kTextId, kUuid));
            } catch (const AppException &e) {
                EXPECT_EQ(e.message(), QStringLiteral("Für den Offline-Download ist eine Anmeldung erforderlich."));
                throw;
            }
        },
        AppException);
    // The refusal comes before the first status and the first backend call, so a signed-out user
    // leaves no trace of a started download.
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(backend.calls.isEmpty());

    backend.user = QStringLiteral("viewer-1");
    backend.mirrorFails = true;
    // One finished table is reported before the failure, so the status line for its single record
    // still has to arrive.
    backend.mirrorReports = {OrganizationMirrorProgress{QStringLiteral("organizations"), 0, 43, 1, true}};
    EXPECT_THROW(runTask(service->downloadCompleteDatabaseDump(kUuid, kUuid, true)), AppException);
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Strukturierte Organisationsdaten werden gespiegelt..."),
                                     QStringLiteral("organizations: 1 Datensätze")}));
    // The mirror is the only call: neither the organisation nor the club logos are requested once
    // it has failed.
    EXPECT_EQ(backend.calls, (QStringList{QStringLiteral("mirror %1 viewer-1 1").arg(kUuid)}));
}

TEST_F(OfflineDataTest, ListenersHearTheDownloadOnlyWhileTheirScreenExists) {
    // Both reports concern table 0 of 43 and differ only in the last field. Once that is true the
    // table counts as finished, which gives 1 of 43.
    backend.mirrorReports = {OrganizationMirrorProgress{QStringLiteral("organizations"), 0, 43, 1, false},
                             OrganizationMirrorProgress{QStringLiteral("organizations"), 0, 43, 1, true}};
    std::vector<OfflineDownloadProgress> progress;
    // Held by pointer so that the test can destroy the screen between two downloads.
    auto screen = std::make_unique<QObject>();
    service->setCallbacks(screen.get(), {}, [&](const OfflineDownloadProgress &p) { progress.push_back(p); });
    runTask(service->downloadAllData(kTextId, kUuid));
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].completed, 0);
    EXPECT_EQ(progress[1].completed, 1);
    EXPECT_EQ(progress[1].total, 43);

    // Nobody removes the callbacks here. Destroying the object they were registered with must be
    // enough, since a real listener would by then refer to a dead screen.
    screen.reset();
    progress.clear();
    // The download itself must still run to its end; only the reports stop.
    runTask(service->downloadAllData(kTextId, kUuid));
    EXPECT_TRUE(progress.empty());
}

// Both organisation keys lead to the same folders here, so counting each key on its own would give
// two of everything and 22 bytes in place of 11.
TEST_F(OfflineDataTest, MediaCountOncePerPathByKindUnderBothOrganizationKeys) {
    // The slash becomes an underscore in the folder name, which is why the paths below say
    // "user_1".
    backend.user = QStringLiteral("user/1");
    // "fc.demo" and its UUID "fc_demo" share a folder key: the folder is reached twice.
    local.uuidByTextId[QStringLiteral("fc.demo")] = QStringLiteral("fc_demo");
    const QString images = dir.filePath(QStringLiteral("documents/offline_images/user_1/fc_demo"));
    const QString audio = dir.filePath(QStringLiteral("support/offline_media/user_1/fc_demo/audio"));
    // The kind follows the file extension without regard to case, not the folder: "clip.MOV" is a
    // video although it lies in the audio folder, and "note.txt" counts as other.
    writeFile(images + QStringLiteral("/photo.JPG"), "12345");
    writeFile(audio + QStringLiteral("/clip.MOV"), "123");
    writeFile(audio + QStringLiteral("/voice.m4a"), "1");
    writeFile(filesFolder(QStringLiteral("fc.demo")) + QStringLiteral("/units/note.txt"), "12");

    const OfflineMediaStats stats = runTask(service->getOfflineMediaStats(QStringLiteral("fc.demo")));
    EXPECT_EQ(stats.imageCount, 1);
    EXPECT_EQ(stats.videoCount, 1);
    EXPECT_EQ(stats.audioCount, 1);
    EXPECT_EQ(stats.otherCount, 1);
    // 5 bytes of photo, 3 of video, 1 of audio and 2 of text. The size query must agree with this
    // total.
    EXPECT_EQ(stats.totalBytes, 11);
    EXPECT_EQ(runTask(service->getOfflineDataSizeForOrganization(QStringLiteral("fc.demo"))), 11);
    // Takes a path relative to the organisation's files folder and returns the full path, or no
    // value when there is no such file.
    EXPECT_EQ(service->getLocalFilePath(QStringLiteral("fc.demo"), QStringLiteral("units/note.txt")),
              filesFolder(QStringLiteral("fc.demo")) + QStringLiteral("/units/note.txt"));
    EXPECT_EQ(service->getLocalFilePath(QStringLiteral("fc.demo"), QStringLiteral("units/missing")), std::nullopt);
    EXPECT_EQ(service->getLocalFilePath(QStringLiteral("fc.demo"), QStringLiteral("../../../support/offline_media/"
                                                                                  "user_1/fc_demo/audio/voice.m4a")),
              std::nullopt);
}

TEST_F(OfflineDataTest, ClearingRemovesTheOrganizationsFoldersUnderBothKeysAndNothingElse) {
    backend.user = QStringLiteral("viewer-1");
    local.uuidByTextId[kTextId] = kUuid;
    // Clearing the database fails on purpose: the error may only be logged, and the folders must
    // go all the same.
    local.clearFails = true;
    writeFile(filesFolder() + QStringLiteral("/logo/x"));
    // The folders to remove are spread over both roots and both ids, images under the UUID and
    // audio under the text id, so a clean-up that uses one key leaves something behind.
    const QString byUuid = dir.filePath(QStringLiteral("documents/offline_images/viewer-1/") + kUuid);
    const QString audioByText = dir.filePath(QStringLiteral("support/offline_media/viewer-1/fc-demo/audio"));
    // Same organisation, other viewer: clearing covers only the signed-in viewer's media.
    const QString otherViewer = dir.filePath(QStringLiteral("documents/offline_images/viewer-2/") + kUuid);
    const QString otherOrg = dir.filePath(QStringLiteral("documents/offline_data/fc-other/files"));
    writeFile(byUuid + QStringLiteral("/p.jpg"));
    writeFile(audioByText + QStringLiteral("/a.m4a"));
    writeFile(otherViewer + QStringLiteral("/p.jpg"));
    writeFile(otherOrg + QStringLiteral("/logo/y"));
    writeFile(dir.filePath(QStringLiteral("documents/keep.txt")));
    LogCapture log;

    runTask(service->clearData(kTextId));
    // The local database is asked once and gets both ids, the UUID having been looked up from the
    // text id.
    EXPECT_EQ(local.calls, (QStringList{QStringLiteral("clear fc-demo ") + kUuid}));
    EXPECT_TRUE(log.contains(QStringLiteral("[OfflineDataService] Error clearing local DB data: database locked")));
    EXPECT_TRUE(log.contains(QStringLiteral("[OfflineDataService] Deleted offline files for fc-demo")));
    EXPECT_FALSE(QFileInfo::exists(filesFolder()));
    EXPECT_FALSE(QFileInfo::exists(byUuid));
    EXPECT_FALSE(QFileInfo::exists(audioByText));
    EXPECT_TRUE(QFileInfo::exists(otherViewer + QStringLiteral("/p.jpg")));
    EXPECT_TRUE(QFileInfo::exists(otherOrg + QStringLiteral("/logo/y")));

    // Ids that would name a parent or the root itself clear only their own key's folder.
    for (const QString &id : {QStringLiteral(".."), QStringLiteral("../.."), QString(), QStringLiteral("/")}) {
        // Used as they are, ".." would turn offline_data/.. into the documents root, which holds
        // keep.txt, and an empty id would name offline_data itself, which holds fc-other.
        runTask(service->clearData(id));
    }
    EXPECT_TRUE(QFileInfo::exists(otherOrg + QStringLiteral("/logo/y")));
    EXPECT_TRUE(QFileInfo::exists(otherViewer + QStringLiteral("/p.jpg")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("documents/keep.txt"))));
}

} // namespace
} // namespace quorvel::test
