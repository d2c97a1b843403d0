// The storage API on the wire: path checks, limits, error shapes and bucket management.

#include "storage_fixture.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

using namespace quorvel::test;

namespace {
// One request written byte for byte, so dot segments and encodings reach the server exactly as
// sent (QUrl would resolve "/../" before sending). Returns the status and the body.
std::pair<int, QByteArray> rawRequest(const QString &baseUrl, const QByteArray &method, const QByteArray &target,
                                      const QByteArray &token, const QByteArray &apikey) {
    const QUrl base(baseUrl);
    QTcpSocket socket;
    QByteArray answer;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    // The request asks for "Connection: close", so the server's disconnect is the normal end of
    // the wait. A socket error or the 10 second timer ends it too, so a silent server cannot hang
    // the test.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        // target goes into the request line untouched. The one-byte body matches "Content-Length:
        // 1" and is sent with GET as well as POST.
        socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: " + base.host().toLatin1() +
                     "\r\nConnection: close\r\napikey: " + apikey + "\r\nAuthorization: Bearer " + token +
                     "\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\nx");
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Connecting starts only after the handlers are in place, so none of the signals can be
    // missed.
    socket.connectToHost(base.host(), quint16(base.port()));
    loop.exec();
    answer += socket.readAll();
    // In "HTTP/1.1 400 Bad Request" the code starts at offset 9, so mid(9, 3) is "400". An empty
    // answer gives 0, which matches no expected status.
    const int status = answer.mid(9, 3).toInt();
    return {status, answer.mid(answer.indexOf("\r\n\r\n") + 4)};
}
} // namespace

// Sends 12 bad paths with both POST and GET, 24 requests in all. They carry a valid user token and
// API key, so a refusal has to come from the path and not from the sign-in.
TEST_F(StorageTest, TraversalAndMalformedNamesAreRefusedAndWriteNothing) {
    auto ann = signUp("ann");
    const QString own = QString::fromStdString(ann.id);
    struct Case {
        QString path;
        const char *code;
    };
    // The codes also pin down the order of decoding and splitting. "t_private%2F..%2F..%2Ftmp"
    // must answer InvalidKey, which fits a path decoded first and split at the first slash after
    // that: bucket t_private, key "../../tmp/escape.txt". Splitting first would make the whole
    // encoded part a bad bucket name. %23 decodes to '#', the mark that precedes the version in
    // stored file names.
    const Case cases[] = {
        {"/storage/v1/object/t_private/" + own + "/../../../escape.txt", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "/%2E%2E/%2E%2E/%2E%2E/escape.txt", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "/..%2F..%2Fescape.txt", "InvalidKey"},
        {"/storage/v1/object/t_private/%2Fetc%2Fpasswd", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "/a%5C..%5C..%5Cescape.txt", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "/nul%00.txt", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "/bell%07.txt", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "/x%23" + "8c5a3f0e-2b1d-4c7e-9a6f-0d1e2f3a4b5c", "InvalidKey"},
        {"/storage/v1/object/t_private/" + own + "//double.txt", "InvalidKey"},
        {"/storage/v1/object/%2E%2E/" + own + "/escape.txt", "InvalidBucketName"},
        {"/storage/v1/object/../" + own + "/escape.txt", "InvalidBucketName"},
        {"/storage/v1/object/t_private%2F..%2F..%2Ftmp/escape.txt", "InvalidKey"},
    };
    for (const auto &c : cases) {
        for (const QByteArray method : {"POST", "GET"}) {
            const auto [status, body] =
                rawRequest(url, method, c.path.toLatin1(), QByteArray::fromStdString(ann.accessToken), b.anonKey());
            EXPECT_EQ(status, 400) << method.constData() << " " << c.path.toStdString();
            // With exceptions switched off, a body that is not JSON gives a value that is no
            // object. The check below then records a failure and moves on to the next request,
            // because value() may only be called on an object.
            const auto j = BackendJson::parse(body.toStdString(), nullptr, false);
            if (!j.is_object()) {
                ADD_FAILURE() << c.path.toStdString() << " answered " << body.toStdString();
                continue;
            }
            EXPECT_EQ(j.value("statusCode", ""), "400") << c.path.toStdString() << " " << body.toStdString();
            EXPECT_EQ(j.value("code", ""), c.code) << c.path.toStdString() << " " << body.toStdString();
        }
    }
    EXPECT_TRUE(storedFiles().isEmpty()) << storedFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(b.sql("SELECT count(*) FROM storage.objects")[0][0], "0");
    // storedFiles looks only below the root, so a file that climbed one level up has to be looked
    // for separately.
    EXPECT_FALSE(QFile::exists(QDir(root.path()).absoluteFilePath(QStringLiteral("../escape.txt"))));
}

// Covers requests that are well formed but cannot be served. The HTTP status is 400 for the four
// table cases, while the body's statusCode, a string, tells 413, 415 and 404 apart.
TEST_F(StorageTest, BucketLimitsAndMissingThingsAnswerInTheServiceShape) {
    auto ann = signUp("ann");
    auto http = as(ann);
    const QString own = "/storage/v1/object/t_limited/" + QString::fromStdString(ann.id);
    struct Case {
        const char *what;
        QString method;
        QString path;
        QByteArray body;
        QByteArray contentType;
        const char *statusCode;
        const char *code;
    };
    const Case cases[] = {
        {"too large", "POST", own + "/big.txt", QByteArray(1025, 'x'), "text/plain", "413", "EntityTooLarge"},
        {"type not allowed", "POST", own + "/doc.pdf", "%PDF", "application/pdf", "415", "InvalidMimeType"},
        {"missing bucket", "POST", "/storage/v1/object/nope/x.txt", "x", "text/plain", "404", "NoSuchBucket"},
        {"missing object", "GET", own + "/none.txt", {}, {}, "404", "NoSuchKey"},
    };
    for (const auto &c : cases) {
        // A case without a content type, here the GET, sends no Content-Type header at all.
        auto r =
            http.send(c.method.toLatin1(), c.path, c.body,
                      c.contentType.isEmpty() ? QList<QPair<QByteArray, QByteArray>>{}
                                              : QList<QPair<QByteArray, QByteArray>>{{"Content-Type", c.contentType}});
        EXPECT_EQ(r.status, 400) << c.what;
        auto j = r.json();
        EXPECT_EQ(j["statusCode"], c.statusCode) << c.what << ": " << r.body.toStdString();
        EXPECT_EQ(j["code"], c.code) << c.what;
        EXPECT_TRUE(j["message"].is_string() && j.contains("error")) << c.what;
    }
    // Within the limits: 1024 bytes of an image type pass ("image/*").
    auto ok = http.send("POST", own + "/small.png", QByteArray(1024, 'x'), {{"Content-Type", "image/png"}});
    // The body is 1024 x's and no real PNG, yet it must pass, so the declared type counts and not
    // the content. Together with the 1025 byte case this fixes the limit at exactly 1024.
    EXPECT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(ok.json()["Key"], "t_limited/" + ann.id + "/small.png");

    // A bad session token is refused before anything else, as the service's JWT check does.
    BackendHttp expired(url, b.anonKey());
    const long long now = QDateTime::currentSecsSinceEpoch();
    // Signed by the harness for a real user, this token is wrong only in its exp, one hour in the
    // past.
    expired.setBearer(b.signToken({{"sub", ann.id}, {"role", "authenticated"}, {"exp", now - 3600}}));
    auto r = expired.send("GET", own + "/small.png");
    // Here the HTTP status itself is 403, unlike the table cases above, which answer 400 and put
    // the real code in the body.
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["message"], "jwt expired");
    // And requests without an API key stop at the key check.
    BackendHttp keyless(url, QByteArray());
    EXPECT_EQ(keyless.send("GET", own + "/small.png").status, 401);
}

// Takes one bucket through its whole life in order: create, read, update, fill, empty, delete.
// Each stage relies on the state left by the one before, so the steps cannot be swapped freely.
TEST_F(StorageTest, BucketsAreManagedWithTheServiceKeyOnly) {
    auto svc = serviceClient();
    auto &storage = svc->storage();
    supabase::BucketOptions options;
    options.isPublic = true;
    options.fileSizeLimit = 2048;
    options.allowedMimeTypes = {QStringLiteral("image/png")};
    EXPECT_EQ(runTask(storage.createBucket(QStringLiteral("crests"), options)), QStringLiteral("crests"));
    // The same call succeeded a line earlier, so 409 can only come from the id being taken.
    EXPECT_EQ(storageStatusOf(storage.createBucket(QStringLiteral("crests"), options)), 409);
    EXPECT_EQ(storageStatusOf(storage.createBucket(QStringLiteral("../up"), options)), 400);

    auto bucket = runTask(storage.getBucket(QStringLiteral("crests")));
    EXPECT_TRUE(bucket.isPublic);
    EXPECT_EQ(bucket.fileSizeLimit, 2048);
    EXPECT_EQ(bucket.allowedMimeTypes, QStringList{QStringLiteral("image/png")});
    QStringList ids;
    for (const auto &each : runTask(storage.listBuckets()))
        ids << each.id;
    EXPECT_TRUE(ids.contains(QStringLiteral("crests")) && ids.contains(QStringLiteral("audio")))
        << ids.join(',').toStdString();

    supabase::BucketOptions changed;
    changed.isPublic = false;
    // An update replaces the settings instead of merging them. changed leaves the size limit and
    // the types unset, so the earlier 2048 and image/png must be gone afterwards.
    runTask(storage.updateBucket(QStringLiteral("crests"), changed));
    bucket = runTask(storage.getBucket(QStringLiteral("crests")));
    EXPECT_FALSE(bucket.isPublic);
    EXPECT_FALSE(bucket.fileSizeLimit.has_value());
    EXPECT_TRUE(bucket.allowedMimeTypes.isEmpty());

    // This upload makes the bucket non-empty, which is what the 409 on deletion below depends on.
    runTask(storage.from(QStringLiteral("crests")).upload(QStringLiteral("a/b.png"), "png"));
    EXPECT_EQ(storageStatusOf(storage.deleteBucket(QStringLiteral("crests"))), 409);
    runTask(storage.emptyBucket(QStringLiteral("crests")));
    // Emptying has to remove the files on disk and not just their rows.
    EXPECT_TRUE(storedFiles().isEmpty());
    runTask(storage.deleteBucket(QStringLiteral("crests")));
    EXPECT_EQ(storageStatusOf(storage.getBucket(QStringLiteral("crests"))), 404);

    // Users and the anonymous key may not manage buckets.
    auto ann = signUp("ann");
    EXPECT_EQ(storageStatusOf(ann.client->storage().createBucket(QStringLiteral("mine"))), 403);
    EXPECT_EQ(storageStatusOf(ann.client->storage().listBuckets()), 403);
    // Asks the database directly, so a refusal that still left a row behind would show.
    EXPECT_EQ(b.sql("SELECT count(*) FROM storage.buckets WHERE id = 'mine'")[0][0], "0");
}
