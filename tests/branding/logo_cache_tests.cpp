// The organisation logo cache: what a download must be to be kept, one load per organisation and
// reference, the disk copy, and forgetting.

#include "branding/branding_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Each case gives one reference and one scripted answer. The count of requests tells a reference
// that is turned down before the network (0) from an answer that is turned down after it (1).
TEST(OrganizationLogoCache, KeepsOnlyADecodableLogoOfAtMost8MiBFromTheBackendsOwnStorage) {
    struct Case {
        const char *name;
        QString reference;
        int status;
        QByteArray body;
        bool refuse;
        int requests;
        bool kept;
    };
    // The same good picture is also served to the cases with a wrong host, port or path, so there
    // it is the address and not the content that keeps the logo out.
    const QByteArray png = pngOf(Qt::red);
    // The bare path goes through the resolver and is signed; the full address is used as it
    // stands. The body over the limit begins with a whole PNG, so its size must be the reason for
    // refusing it. The other port has the backend's host, so comparing hosts alone would not be
    // enough.
    const std::vector<Case> cases{
        {"signed storage path", kPath, 200, png, false, 1, true},
        {"public address of our storage", ownAddress(kPath), 200, png, false, 1, true},
        {"not found", kPath, 404, QByteArray("{\"statusCode\":\"404\"}"), false, 1, false},
        {"not modified", kPath, 304, {}, false, 1, false},
        {"empty body", kPath, 204, {}, false, 1, false},
        {"no image", kPath, 200, QByteArray("<html>hello</html>"), false, 1, false},
        {"over 8 MiB", kPath, 200, png + QByteArray(OrganizationBrandingCache::kMaxLogoBytes, '\0'), false, 1, false},
        {"refused connection", kPath, 200, png, true, 1, false},
        {"another host", QStringLiteral("https://logos.example.com/storage/v1/object/public/images/a.png"), 200, png,
         false, 0, false},
        {"another port", QStringLiteral("http://127.0.0.1:8080/storage/v1/object/public/images/a.png"), 200, png, false,
         0, false},
        {"outside storage", kLogoBackend.toString() + QStringLiteral("/rest/v1/members"), 200, png, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused reference is remembered by its cache, so the cases must not share one.
        LogoCacheWorld world;
        world.http->answerWith(c.status, c.body);
        world.http->refuse = c.refuse;
        QSignalSpy changed(world.cache.get(), &OrganizationBrandingCache::changed);
        runTask(world.cache->ensureLoaded(kOrg, c.reference));
        EXPECT_EQ(world.http->requests.size(), c.requests);
        EXPECT_EQ(world.cache->providerFor(kOrg).has_value(), c.kept);
        // The signal comes once for a kept logo and not at all otherwise.
        EXPECT_EQ(changed.size(), c.kept ? 1 : 0);
    }
}

TEST(OrganizationLogoCache, LoadsOncePerOrganisationAndReferenceWhateverTheCaseAndSignature) {
    LogoCacheWorld world;
    world.http->answerWith(200, pngOf(Qt::blue));
    // The answer is held back so that the second call arrives while the first download is still
    // open; otherwise it would find a finished logo and prove nothing about sharing.
    world.http->hang = true;
    // Two viewers at once share one download.
    bool firstDone = false;
    // The lambda is a coroutine that captures by reference, and its captures live in the lambda
    // object. It therefore needs a name and must outlive the task; called as a temporary, it would
    // resume with dangling captures.
    auto first = [&]() -> QCoro::Task<void> {
        // Spaces and capitals around the same key must lead to the same entry.
        const QString shouted = QStringLiteral("  ") + kOrg.toUpper() + QStringLiteral(" ");
        auto loading = world.cache->ensureLoaded(shouted, kPath);
        co_await loading;
        firstDone = true;
    };
    // A QCoro task starts running when it is called, so this one is already loading before the
    // second call is made.
    auto running = first();
    auto second = world.cache->ensureLoaded(kOrg, kPath);
    // The release must come before runTask, which would otherwise wait for an answer that is being
    // held back.
    world.http->release();
    runTask(std::move(second));
    ASSERT_TRUE(pollUntil([&] { return firstDone; }));
    EXPECT_EQ(world.http->requests.size(), 1);
    ASSERT_TRUE(world.cache->providerFor(kOrg.toUpper()).has_value());
    EXPECT_EQ(world.cache->providerFor(kOrg)->pixelColor(5, 5), QColor(Qt::blue));

    // Shown again, and with a freshly signed address of the same file: no download.
    runTask(world.cache->ensureLoaded(kOrg, kPath));
    // The full address with another token names the same file as the bare path, so it counts as
    // the reference already loaded.
    runTask(world.cache->ensureLoaded(kOrg, ownAddress(kPath) + QStringLiteral("?token=other")));
    EXPECT_EQ(world.http->requests.size(), 1);

    // Another reference of the organisation is fetched; the same bytes change nothing.
    QSignalSpy changed(world.cache.get(), &OrganizationBrandingCache::changed);
    runTask(world.cache->ensureLoaded(kOrg, QStringLiteral("org_icons/77/new.png")));
    EXPECT_EQ(world.http->requests.size(), 2);
    EXPECT_EQ(changed.size(), 0);

    // A blank key is no organisation.
    runTask(world.cache->ensureLoaded(QStringLiteral("  "), kPath));
    EXPECT_EQ(world.http->requests.size(), 2);
    EXPECT_FALSE(world.cache->providerFor(QString()).has_value());
}

// Three loads make two requests: the refused connection is asked again, and the 404 that follows
// settles the matter, so the third load sends nothing.
TEST(OrganizationLogoCache, AFailedDownloadIsTriedAgainButARefusedAnswerIsNot) {
    LogoCacheWorld world;
    world.http->refuse = true;
    runTask(world.cache->ensureLoaded(kOrg, kPath));
    world.http->refuse = false;
    world.http->answerWith(404, {});
    runTask(world.cache->ensureLoaded(kOrg, kPath));
    runTask(world.cache->ensureLoaded(kOrg, kPath));
    EXPECT_EQ(world.http->requests.size(), 2);
    EXPECT_FALSE(world.cache->providerFor(kOrg).has_value());
}

// The copy is a file in the branding folder plus an entry in the preferences; remove must clear
// both as well as the picture in memory.
TEST(OrganizationLogoCache, TheDiskCopyShowsWithoutNetworkUntilTheOrganisationIsForgotten) {
    LogoCacheWorld world;
    world.http->answerWith(200, pngOf(Qt::green));
    runTask(world.cache->ensureLoaded(kOrg, kPath));
    ASSERT_TRUE(world.cache->providerFor(kOrg));
    const QStringList files = QDir(world.dir.filePath(QStringLiteral("branding"))).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The file name and the entry carry no characters of the key; the entry keeps no signature.
    EXPECT_FALSE(files.first().contains(QStringLiteral("6f1c")));
    const QString entry = *world.prefs.getString(OrganizationBrandingStore::metadataKey(kOrg));
    EXPECT_TRUE(entry.contains(kPath)) << entry.toStdString();
    EXPECT_FALSE(entry.contains(QStringLiteral("token"))) << entry.toStdString();

    // The next start, offline, with no reference at all.
    auto restarted = world.makeCache(false);
    // This cache has an empty memory and no network, so the picture can come only from the disk
    // copy, found here under the key in capitals.
    runTask(restarted->ensureLoaded(kOrg.toUpper(), std::nullopt));
    ASSERT_TRUE(restarted->providerFor(kOrg));
    EXPECT_EQ(restarted->providerFor(kOrg)->pixelColor(1, 1), QColor(Qt::green));
    EXPECT_EQ(world.http->requests.size(), 1);

    QSignalSpy changed(restarted.get(), &OrganizationBrandingCache::changed);
    runTask(restarted->remove(QStringLiteral(" ") + kOrg));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(restarted->providerFor(kOrg));
    EXPECT_TRUE(QDir(world.dir.filePath(QStringLiteral("branding"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(world.prefs.contains(OrganizationBrandingStore::metadataKey(kOrg)));
}

TEST(OrganizationLogoCache, ANewLogoReplacesTheOldFile) {
    LogoCacheWorld world;
    world.http->answerWith(200, pngOf(Qt::red));
    runTask(world.cache->ensureLoaded(kOrg, kPath));
    world.http->answerWith(200, pngOf(Qt::yellow));
    runTask(world.cache->ensureLoaded(kOrg, QStringLiteral("org_icons/77/second.png")));
    EXPECT_EQ(world.cache->providerFor(kOrg)->pixelColor(1, 1), QColor(Qt::yellow));
    // One file is left although two logos were stored, so replacing a logo also deletes the file
    // before it.
    EXPECT_EQ(QDir(world.dir.filePath(QStringLiteral("branding"))).entryList(QDir::Files).size(), 1);
    // A store of its own over the same preferences reads what was written, without the memory of
    // the cache.
    const std::optional<StoredOrganizationLogo> stored = OrganizationBrandingStore(world.prefs).read(kOrg);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, pngOf(Qt::yellow));
}

// Local references are read straight from the disk; the empty list of requests at the end shows
// that none of them went to the network.
TEST(OrganizationLogoCache, ReadsALocalLogoFileButNoFolderOrNetworkShare) {
    LogoCacheWorld world;
    const QString file = world.dir.filePath(QStringLiteral("org_logo_m1.png"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pngOf(Qt::magenta));
    // Closing writes out the buffered bytes; before that the cache could read a partial file.
    out.close();
    // The three bad references use the same organisation as the good one after them, so a failed
    // reference must not stop a later, different one from loading.
    for (const QString &reference : {world.dir.path(), QStringLiteral("//fileserver/share/logo.png"),
                                     world.dir.filePath(QStringLiteral("missing.png"))}) {
        runTask(world.cache->ensureLoaded(kOrg, reference));
        EXPECT_FALSE(world.cache->providerFor(kOrg)) << reference.toStdString();
    }
    runTask(world.cache->ensureLoaded(kOrg, QUrl::fromLocalFile(file).toString()));
    ASSERT_TRUE(world.cache->providerFor(kOrg));
    EXPECT_EQ(world.cache->providerFor(kOrg)->pixelColor(1, 1), QColor(Qt::magenta));
    EXPECT_TRUE(world.http->requests.isEmpty());
}

TEST(OrganizationLogoCache, StartUpPreloadsTheStoredOrganisationWithTheMembersLogo) {
    LogoCacheWorld world;
    // Both ids are stored, and the logo must be found under the long one, kOrg. The reference is
    // stored under a key that ends in the member id, m1.
    world.prefs.setString(QStringLiteral("organization_id"), QStringLiteral("77"));
    world.prefs.setString(QStringLiteral("organization_uuid"), kOrg);
    world.prefs.setString(QStringLiteral("member_id"), QStringLiteral("m1"));
    world.prefs.setString(QStringLiteral("org_logo_member_m1"), kPath);
    world.http->answerWith(200, pngOf(Qt::red));
    runTask(world.cache->preloadLastUsed());
    ASSERT_EQ(world.http->requests.size(), 1);
    // path() leaves out the query, so the signing token does not disturb the comparison.
    EXPECT_TRUE(world.http->requests.first().path().endsWith(kPath));
    EXPECT_TRUE(world.cache->providerFor(kOrg));
}

} // namespace
