// The storage client against the real gateway: what the application's uploads, downloads,
// addresses and removals rely on.

#include "storage_fixture.h"
#include "support/raised_by.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace quorvel::test;
using supabase::BackendException;
using supabase::FileOptions;
using supabase::TransformOptions;

namespace {
// Puts the user's id in front as the first folder. The tests below rely on this: users can write
// under their own id in t_private, and are refused under someone else's.
QString path(const StorageTest::User &u, const char *rest) {
    return QString::fromStdString(u.id) + QLatin1Char('/') + QLatin1String(rest);
}
} // namespace

// Covers bytes from memory and files from disk, then reads both back over plain HTTP to see the
// headers that the client's download does not return.
TEST_F(StorageTest, UploadsAndDownloadsBytesAndFiles) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    const QString key = path(ann, "notes/first.txt");
    FileOptions options;
    options.contentType = QStringLiteral("text/plain");
    const auto stored = runTask(bucket.upload(key, "hello", options));
    EXPECT_EQ(stored.path, key);
    // fullPath has the bucket in front, path does not. Further calls on the bucket take the plain
    // key.
    EXPECT_EQ(stored.fullPath, QStringLiteral("t_private/") + key);
    EXPECT_FALSE(stored.id.isEmpty());
    EXPECT_EQ(runTask(bucket.download(key)), QByteArray("hello"));

    // The wire answer carries the stored content type and cache lifetime.
    auto http = as(ann);
    auto raw = http.send("GET", "/storage/v1/object/authenticated/t_private/" + key);
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.header("Content-Type"), "text/plain");
    EXPECT_EQ(raw.header("Cache-Control"), "max-age=3600");

    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("map.png"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image(20, 10, "PNG"));
    // Closing writes out what QFile still buffers. Without it the upload could read a file that is
    // short or empty.
    f.close();
    runTask(bucket.uploadFile(path(ann, "map.png"), source));
    const QString target = local.filePath(QStringLiteral("copy.png"));
    runTask(bucket.downloadToFile(path(ann, "map.png"), target));
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The picture is generated a second time for the comparison, which works only as long as
    // image() gives the same bytes for the same arguments.
    EXPECT_EQ(copy.readAll(), image(20, 10, "PNG"));
    raw = http.send("GET", "/storage/v1/object/t_private/" + path(ann, "map.png"));
    // No content type was passed to uploadFile(), so this one was worked out on the way.
    EXPECT_EQ(raw.header("Content-Type"), "image/png");
}

// Walks one key through its versions: "one" is stored, "two" is refused, "three" replaces it by
// upsert and "four" by update().
TEST_F(StorageTest, OverwritesOnlyWithUpsert) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    const QString key = path(ann, "a.bin");
    runTask(bucket.upload(key, "one"));

    // A second upload without upsert is the "409" Duplicate, in an HTTP 400 as the service sends it.
    const auto e = raisedBy<BackendException>(bucket.upload(key, "two"));
    ASSERT_TRUE(e) << "duplicate upload accepted";
    EXPECT_EQ(e->httpStatus(), 400);
    EXPECT_EQ(e->effectiveStatus(), 409);
    EXPECT_EQ(e->code(), QStringLiteral("Duplicate"));
    // The refused upload must leave the first content untouched.
    EXPECT_EQ(runTask(bucket.download(key)), QByteArray("one"));

    FileOptions upsert;
    upsert.upsert = true;
    runTask(bucket.upload(key, "three", upsert));
    EXPECT_EQ(runTask(bucket.download(key)), QByteArray("three"));
    runTask(bucket.update(key, "four"));
    EXPECT_EQ(runTask(bucket.download(key)), QByteArray("four"));
    // Replaced versions leave no file behind.
    EXPECT_EQ(storedFiles().size(), 1) << storedFiles().join(QLatin1Char(' ')).toStdString();

    // update() of a missing object is not found, not a silent create.
    EXPECT_EQ(storageStatusOf(bucket.update(path(ann, "missing.bin"), "x")), 404);
}

// The ways of being refused differ. Reading and signing someone else's object give 404, as if it
// did not exist, and writing gives 403. Removing and listing succeed with an empty result, so
// callers have to look at the result and not only for an error.
TEST_F(StorageTest, RowLevelRulesDecideWhoReadsWritesAndRemoves) {
    auto ann = signUp("ann");
    auto bob = signUp("bob");
    const QString key = path(ann, "private.txt");
    runTask(ann.client->storage().from(QStringLiteral("t_private")).upload(key, "ann's"));

    auto asBob = bob.client->storage().from(QStringLiteral("t_private"));
    EXPECT_EQ(storageStatusOf(asBob.download(key)), 404);
    // This tries a new key in Ann's folder. The upsert further down tries to replace an object she
    // already has, and both have to be refused.
    EXPECT_EQ(storageStatusOf(asBob.upload(path(ann, "planted.txt"), "bob's")), 403);
    FileOptions upsert;
    upsert.upsert = true;
    EXPECT_EQ(storageStatusOf(asBob.upload(key, "bob's", upsert)), 403);
    EXPECT_EQ(storageStatusOf(asBob.createSignedUrl(key, 60)), 404);
    // remove() returns the objects it removed, so an empty list means that nothing was deleted.
    EXPECT_TRUE(runTask(asBob.remove({key})).isEmpty());
    EXPECT_TRUE(runTask(asBob.list(QString::fromStdString(ann.id))).isEmpty());
    // Without a session (the API key as bearer) nothing is readable either.
    BackendHttp nobody(url, b.anonKey());
    EXPECT_EQ(nobody.send("GET", "/storage/v1/object/t_private/" + key).json()["statusCode"], "404");

    // The owner reads last, after Bob's upsert and removal, which shows that neither of them had
    // an effect.
    EXPECT_EQ(runTask(ann.client->storage().from(QStringLiteral("t_private")).download(key)), QByteArray("ann's"));
    EXPECT_EQ(storedFiles().size(), 1);
}

TEST_F(StorageTest, SignedAddressesAreGivenForExistingObjectsOnly) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    // The blank in the name makes the address depend on encoding: it must be escaped when signed
    // and still lead to the same object when fetched.
    const QString key = path(ann, "game_logs/clip 1.m4a");
    runTask(bucket.upload(key, "audio-bytes"));

    const QString address = runTask(bucket.createSignedUrl(key, 3600));
    ASSERT_TRUE(address.startsWith(url + QStringLiteral("/storage/v1/object/sign/t_private/")))
        << address.toStdString();
    // Fetched as a link would be: no key, no session.
    BackendHttp link{QString(), QByteArray()};
    auto r = link.send("GET", address);
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.body, "audio-bytes");

    // A missing object gets no address.
    const auto e = raisedBy<BackendException>(bucket.createSignedUrl(path(ann, "nothing.m4a"), 3600));
    ASSERT_TRUE(e) << "signed a missing object";
    EXPECT_EQ(e->effectiveStatus(), 404);
    EXPECT_EQ(e->code(), QStringLiteral("NoSuchKey"));

    // A missing object does not fail the batch. The results keep the order of the request, and
    // here each entry has either an address or an error.
    const auto many = runTask(bucket.createSignedUrls({key, path(ann, "nothing.m4a")}, 60));
    ASSERT_EQ(many.size(), 2);
    EXPECT_TRUE(many[0].error.isEmpty());
    EXPECT_EQ(link.send("GET", many[0].signedUrl).body, "audio-bytes");
    EXPECT_TRUE(many[1].signedUrl.isEmpty());
    EXPECT_FALSE(many[1].error.isEmpty());
}

// Each case spoils one thing about an otherwise usable address and expects the message for exactly
// that, so a refusal for the wrong reason fails the test too.
TEST_F(StorageTest, ExpiredOrAlteredSignedAddressesAreRefused) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    const QString key = path(ann, "doc.pdf");
    const QString other = path(ann, "other.pdf");
    runTask(bucket.upload(key, "pdf"));
    runTask(bucket.upload(other, "other"));
    const QString address = runTask(bucket.createSignedUrl(key, 3600));
    // Takes everything after "token=", which leaves the bare token to be altered or attached to
    // another object.
    const QString token = QUrl(address).query().section(QStringLiteral("token="), 1);
    const QString base = url + QStringLiteral("/storage/v1/object/sign/t_private/");
    const long long now = QDateTime::currentSecsSinceEpoch();
    // The claim names bucket and key, as in "t_private/<id>/doc.pdf". The tokens made here use the
    // right one, so only their time or their signature can be at fault.
    const std::string claimUrl = "t_private/" + key.toStdString();

    QString altered = token;
    // The last character of a base64url text may hold unused bits, so changing it could leave the
    // signature the same. The third from the end is used in full. An "A" becomes "B" and anything
    // else becomes "A", so the token always changes.
    altered[altered.size() - 3] = altered[altered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    struct Case {
        const char *what;
        QString address;
        const char *message;
    };
    // The token that ran out 10 seconds ago shows that no grace period of that length is given.
    // The session token is expected to fail on its missing address and not on its signature, so a
    // login can't be used as a signed link.
    const Case cases[] = {
        {"expired", base + key + "?token=" + b.signToken({{"url", claimUrl}, {"iat", now - 7200}, {"exp", now - 3600}}),
         "jwt expired"},
        {"expired a few seconds ago",
         base + key + "?token=" + b.signToken({{"url", claimUrl}, {"iat", now - 70}, {"exp", now - 10}}),
         "jwt expired"},
        {"altered signature", base + key + "?token=" + altered, "invalid signature"},
        {"signed with another secret",
         base + key + "?token=" +
             quorvel::gateway::signJwt({{"url", claimUrl}, {"iat", now}, {"exp", now + 60}},
                                       "another-secret-of-32-characters!!"),
         "invalid signature"},
        {"token of another object", base + other + "?token=" + token, "The url do not match the signature"},
        {"a session token", base + key + "?token=" + QString::fromStdString(ann.accessToken),
         "The url do not match the signature"},
        {"no token", base + key, "Missing token"},
    };
    // This client has no key and no session, so the token in the address alone decides.
    BackendHttp link{QString(), QByteArray()};
    for (const auto &c : cases) {
        auto r = link.send("GET", c.address);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_EQ(r.json()["message"], c.message) << c.what << ": " << r.body.toStdString();
        // A refusal must not carry the object's bytes, whatever its status says.
        EXPECT_NE(r.body, "pdf") << c.what;
    }
}

// An address signed for one second serves for that second (rounded up to the next whole one) and
// is refused a little over two seconds after it was signed, alone or in a batch.
TEST_F(StorageTest, AnAddressSignedForOneSecondExpiresAtItsSecond) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    const QString key = path(ann, "brief.m4a");
    runTask(bucket.upload(key, "brief"));
    const QString single = runTask(bucket.createSignedUrl(key, 1));
    const auto batch = runTask(bucket.createSignedUrls({key}, 1));
    // The wait of 2100 ms is the one second of lifetime, up to one more for rounding and 100 ms to
    // spare. Signed at 10.3, an address runs out at 12 and is tried again at 12.4 or later. Time
    // spent on the first fetches is taken off, and the lower limit of 0 keeps the wait from going
    // negative on a slow machine.
    QElapsedTimer signedAt;
    signedAt.start();
    ASSERT_EQ(batch.size(), 1);
    BackendHttp link{QString(), QByteArray()};
    // These fetches have to happen within the first second, so nothing slow should be put between
    // signing and this loop.
    for (const QString &address : {single, batch[0].signedUrl}) {
        EXPECT_EQ(link.send("GET", address).body, "brief") << address.toStdString();
    }
    // Both were signed before signedAt started.
    drainEvents(std::chrono::milliseconds(std::max<qint64>(0, 2100 - signedAt.elapsed())));
    for (const QString &address : {single, batch[0].signedUrl}) {
        auto r = link.send("GET", address);
        EXPECT_EQ(r.status, 400) << address.toStdString();
        EXPECT_EQ(r.json()["message"], "jwt expired") << r.body.toStdString();
    }
}

TEST_F(StorageTest, PublicBucketsServeAddressesWithoutAKey) {
    auto ann = signUp("ann");
    const QString key = path(ann, "crest.png");
    runTask(ann.client->storage().from(QStringLiteral("t_public")).upload(key, image(8, 8, "PNG")));
    // Both buckets get the same key, so the different outcomes below come from the bucket and not
    // from the name.
    runTask(ann.client->storage().from(QStringLiteral("t_private")).upload(key, "secret"));

    // The address is built without asking the server, which is why one can be had for the private
    // bucket as well. Whether it works is decided only when it is fetched.
    const QString address = ann.client->storage().from(QStringLiteral("t_public")).getPublicUrl(key);
    EXPECT_EQ(address, url + QStringLiteral("/storage/v1/object/public/t_public/") + key);
    BackendHttp link{QString(), QByteArray()};
    auto r = link.send("GET", address);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, image(8, 8, "PNG"));

    // The same form for a private bucket serves nothing.
    r = link.send("GET", ann.client->storage().from(QStringLiteral("t_private")).getPublicUrl(key));
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body, "secret");
}

TEST_F(StorageTest, RemovesManyPathsAndListsByPrefix) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    // Each file holds its own name as content, which gives known sizes: "maps/a.png" is 10 bytes,
    // as checked in the listing.
    for (const char *name : {"maps/a.png", "maps/b.png", "maps/away/c.png", "readme.txt"})
        runTask(bucket.upload(path(ann, name), name));

    // A listing goes one level deep and is sorted by name. The file in "away" therefore appears
    // only as a folder entry without an id, and readme.txt, which lies outside the prefix, does
    // not appear.
    auto entries = runTask(bucket.list(path(ann, "maps")));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].name, QStringLiteral("a.png"));
    EXPECT_TRUE(entries[0].id.has_value());
    EXPECT_EQ(entries[0].metadata["size"], 10);
    EXPECT_EQ(entries[1].name, QStringLiteral("away"));
    EXPECT_FALSE(entries[1].id.has_value()); // a folder
    EXPECT_EQ(entries[2].name, QStringLiteral("b.png"));

    supabase::SearchOptions search;
    // The search narrows the entries within the folder: of a.png, away and b.png only the last
    // matches.
    search.search = QStringLiteral("b.");
    EXPECT_EQ(runTask(bucket.list(path(ann, "maps"), search)).size(), 1);
    // Descending order gives b.png, away, a.png. Skipping one and taking one leaves "away", so
    // sorting has to come before paging.
    supabase::SearchOptions page;
    page.limit = 1;
    page.offset = 1;
    page.ascending = false;
    entries = runTask(bucket.list(path(ann, "maps"), page));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral("away"));

    const auto removed = runTask(
        bucket.remove({path(ann, "maps/a.png"), path(ann, "maps/away/c.png"), path(ann, "maps/never-there.png")}));
    // Three keys were asked for and two existed. The missing one is left out of the result and
    // raises no error.
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(storageStatusOf(bucket.download(path(ann, "maps/a.png"))), 404);
    EXPECT_EQ(storageStatusOf(bucket.createSignedUrl(path(ann, "maps/away/c.png"), 60)), 404);
    // Of the four files, b.png and readme.txt are left.
    EXPECT_EQ(storedFiles().size(), 2);
    // Removing the last file of a folder also removes the empty directory on disk.
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("t_private/") + path(ann, "maps/away"))).exists());
}

// Both pictures are 200x100, twice as wide as high, so each resize mode leads to a size that can
// be worked out by hand.
TEST_F(StorageTest, TransformsPngAndJpegImages) {
    auto ann = signUp("ann");
    auto bucket = ann.client->storage().from(QStringLiteral("t_private"));
    FileOptions png;
    png.contentType = QStringLiteral("image/png");
    FileOptions jpeg;
    jpeg.contentType = QStringLiteral("image/jpeg");
    runTask(bucket.upload(path(ann, "map.png"), image(200, 100, "PNG"), png));
    runTask(bucket.upload(path(ann, "photo.jpg"), image(200, 100, "JPEG"), jpeg));

    struct Case {
        std::optional<int> width;
        std::optional<int> height;
        const char *resize;
        QSize expected;
    };
    // In a 50x50 box, "contain" keeps the proportions and gives 50x25, while "cover" and "fill"
    // use the whole box. With one side given the other follows: width 50 gives height 25, and
    // height 20 gives width 40.
    const Case cases[] = {
        {50, 50, "cover", {50, 50}},      {50, 50, "contain", {50, 25}},    {50, 50, "fill", {50, 50}},
        {50, std::nullopt, "", {50, 25}}, {std::nullopt, 20, "", {40, 20}},
    };
    for (const char *name : {"map.png", "photo.jpg"}) {
        for (const auto &c : cases) {
            TransformOptions t;
            t.width = c.width;
            t.height = c.height;
            t.resize = QString::fromLatin1(c.resize);
            t.quality = 60;
            const QByteArray bytes = runTask(bucket.download(path(ann, name), t));
            const QImage out = QImage::fromData(bytes);
            EXPECT_EQ(out.size(), c.expected) << name << " " << c.resize;
            // The output keeps the format of the source: it starts with the PNG signature exactly
            // when the name ends in .png.
            EXPECT_EQ(bytes.startsWith("\x89PNG"), QByteArray(name).endsWith(".png")) << name;
        }
    }
    // cover crops the middle: a 100x100 cut of the red/green halves keeps both colours.
    TransformOptions cover;
    // No resize mode is set, so this also shows that cropping is the default. At full height 50
    // columns fall away on each side, so pixel 5 was column 55 in the red half and pixel 95 was
    // column 145 in the green half. The PNG is used because its colours survive exactly.
    cover.width = 100;
    cover.height = 100;
    const QImage cut = QImage::fromData(runTask(bucket.download(path(ann, "map.png"), cover)));
    EXPECT_EQ(qRed(cut.pixel(5, 50)), 200);
    EXPECT_EQ(qGreen(cut.pixel(95, 50)), QColor(Qt::darkGreen).green());

    // A signed address with a transform serves the transformed image.
    TransformOptions thumb;
    thumb.width = 20;
    // The transform is fixed when the address is signed. The plain fetch below passes no options
    // and still gets the photo at width 20, and so at height 10.
    const QString address = runTask(bucket.createSignedUrl(path(ann, "photo.jpg"), 60, thumb));
    EXPECT_TRUE(address.contains(QStringLiteral("/render/image/sign/"))) << address.toStdString();
    BackendHttp link{QString(), QByteArray()};
    EXPECT_EQ(QImage::fromData(link.send("GET", address).body).size(), QSize(20, 10));

    // Bad transform values and non-images are refused.
    TransformOptions tooWide;
    tooWide.width = 5000;
    EXPECT_EQ(storageStatusOf(bucket.download(path(ann, "map.png"), tooWide)), 400);
    // The same thumb options worked on the photo, so the refusal is due to the content and not to
    // the values.
    runTask(bucket.upload(path(ann, "text.txt"), "not an image"));
    EXPECT_EQ(storageStatusOf(bucket.download(path(ann, "text.txt"), thumb)), 400);
}
