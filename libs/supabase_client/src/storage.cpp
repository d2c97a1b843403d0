/*
 * Client side of a storage service's HTTP interface: it turns calls on buckets and files into
 * requests and the answers into value types. The public methods are thin; each that talks to the
 * server starts a free coroutine in the unnamed namespace, which builds a URL with endpoint, goes
 * through send or sendJson, and reads the JSON reply. All of them share one context holding the
 * base URL, key, HTTP client, headers, timeout and token provider, filled in once by the
 * StorageClient constructor. The coroutines take the context and their arguments by value, because
 * they may still be suspended after the caller's objects are gone. A reply outside 2xx becomes an
 * exception in send, so the code after it handles only successful answers.
 */
#include "supabase/storage.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>

namespace supabase {

namespace {

using Context = std::shared_ptr<const detail::StorageContext>;

// Last resort in uploadBytes, used when the options name no content type and the caller passes no
// fallback type, as upload and update do.
const QByteArray defaultContentType = "text/plain;charset=UTF-8";

void addHeader(HeaderList &headers, const QByteArray &name, const QByteArray &value) {
    headers.append(qMakePair(name, value));
}

// Each segment percent-encoded on its own, so the path keeps its folders and nothing else.
QString encodePath(const QString &path) {
    QStringList parts;
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        // Encoding the whole path at once would turn the slashes into %2F. Done per segment, "a
        // b/c?d" becomes "a%20b/c%3Fd", so a question mark in a file name can't start a query.
        // Empty segments survive here; cleanPath is what drops them.
        parts << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    return parts.join(QLatin1Char('/'));
}

// Joins the base URL with a path that must start with a slash and, like the query, must already be
// percent-encoded. Trailing slashes of the base are dropped first, so a base ending in "v1/" plus
// "/bucket" gives "v1/bucket" with a single slash. An empty query adds no question mark.
QUrl endpoint(const Context &context, const QString &encodedPath, const QString &encodedQuery = {}) {
    QString base = context->storageUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QString text = base + encodedPath;
    if (!encodedQuery.isEmpty()) {
        text += QLatin1Char('?') + encodedQuery;
    }
    // The text is plain ASCII by now, so toLatin1 loses nothing. Strict mode parses it as it
    // stands instead of repairing it; text with a stray raw character would give an invalid QUrl.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

// Only the object path is cleaned, the bucket is just encoded. Bucket "pics" with path "/a//b
// c.png" gives "pics/a/b%20c.png", without a leading slash, so callers put a prefix ending in a
// slash before it.
QString objectPath(const QString &bucket, const QString &path) {
    return encodePath(bucket) + QLatin1Char('/') + encodePath(StorageFileApi::cleanPath(path));
}

// Writes only the options that are set: width 200 and quality 80 give "width=200&quality=80". The
// two free-text values are encoded here because endpoint expects an encoded query. With nothing
// set the result is empty.
QString transformQuery(const TransformOptions &t) {
    QStringList parts;
    if (t.width) {
        parts << QStringLiteral("width=%1").arg(*t.width);
    }
    if (t.height) {
        parts << QStringLiteral("height=%1").arg(*t.height);
    }
    if (!t.resize.isEmpty()) {
        parts << QStringLiteral("resize=") + QString::fromLatin1(QUrl::toPercentEncoding(t.resize));
    }
    if (!t.format.isEmpty()) {
        parts << QStringLiteral("format=") + QString::fromLatin1(QUrl::toPercentEncoding(t.format));
    }
    if (t.quality) {
        parts << QStringLiteral("quality=%1").arg(*t.quality);
    }
    return parts.join(QLatin1Char('&'));
}

// The same options as transformQuery, but for the body of a signing request: numbers stay JSON
// numbers, text needs no percent-encoding, and unset options are left out rather than sent as
// null.
Json transformJson(const TransformOptions &t) {
    Json j = Json::object();
    if (t.width) {
        j["width"] = *t.width;
    }
    if (t.height) {
        j["height"] = *t.height;
    }
    if (!t.resize.isEmpty()) {
        j["resize"] = toStd(t.resize);
    }
    if (!t.format.isEmpty()) {
        j["format"] = toStd(t.format);
    }
    if (t.quality) {
        j["quality"] = *t.quality;
    }
    return j;
}

// Asks the provider anew for each request, so a token renewed between two calls is picked up.
// Without a provider, or when it yields an empty token, the API key serves as the bearer.
QCoro::Task<QString> bearerOf(Context context) {
    QString bearer;
    if (context->accessToken) {
        // The copy lives in the coroutine frame, so the callable and whatever it captured stay
        // alive while its task is awaited.
        const auto provider = context->accessToken;
        auto token = provider();
        bearer = co_await token;
    }
    if (bearer.isEmpty()) {
        bearer = context->apiKey;
    }
    co_return bearer;
}

// Sends one request with the key and the caller's bearer; a non-2xx answer is thrown.
QCoro::Task<HttpResponse> send(Context context, QByteArray method, QUrl url, QByteArray body, HeaderList headers) {
    auto gettingBearer = bearerOf(context);
    const QString bearer = co_await gettingBearer;
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = context->timeout;
    // The order is shared headers, then key and bearer, then the headers of this one request. Keep
    // it when adding headers, since a later setHeader call may meet a name that is already set.
    for (const auto &header : context->headers) {
        request.setHeader(header.first, header.second);
    }
    request.setHeader("apikey", context->apiKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    for (const auto &header : headers) {
        request.setHeader(header.first, header.second);
    }
    request.body = std::move(body);
    const std::shared_ptr<HttpClient> http = context->http;
    auto sending = http->send(std::move(request));
    HttpResponse response = co_await sending;
    // Redirects and 304 count as failures too; 200 to 299 pass, including a 204 with no body.
    // Callers rely on this and don't look at the status again.
    if (response.status < 200 || response.status > 299) {
        throwErrorResponse(ErrorSource::Storage, response.status, response.headers, response.body);
    }
    co_return response;
}

// Sends JSON and returns the parsed answer. A null body means no payload and no Content-Type, as
// the GET calls want, whereas Json::object() is not null and goes out as "{}".
QCoro::Task<Json> sendJson(Context context, QByteArray method, QUrl url, Json body) {
    HeaderList headers;
    QByteArray payload;
    if (!body.is_null()) {
        addHeader(headers, "Content-Type", "application/json");
        payload = QByteArray::fromStdString(body.dump());
    }
    auto sending = send(context, method, url, payload, headers);
    const HttpResponse response = co_await sending;
    // The last argument turns off parse exceptions, so an empty or malformed body yields a
    // discarded value. It is changed to null here, which callers can test with is_array or
    // is_object like any other answer.
    Json parsed =
        Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
    if (parsed.is_discarded()) {
        parsed = nullptr;
    }
    co_return parsed;
}

// Base64 keeps quotes, line breaks and non-ASCII text out of the header value. For example,
// {"a":1} becomes "eyJhIjoxfQ==".
QString metadataHeader(const Json &metadata) {
    return QString::fromLatin1(QByteArray::fromStdString(metadata.dump()).toBase64());
}

// Shared by creating (POST) and replacing (PUT) an object; the method is the only difference
// between them. The content type comes from the options first, then from fallbackType, then from
// the default.
QCoro::Task<UploadResult> uploadBytes(Context context, QByteArray method, QString bucket, QString path, QByteArray data,
                                      FileOptions options, QString fallbackType) {
    const QString clean = StorageFileApi::cleanPath(path);
    HeaderList headers;
    QByteArray type = options.contentType.toUtf8();
    if (type.isEmpty()) {
        type = fallbackType.isEmpty() ? defaultContentType : fallbackType.toUtf8();
    }
    addHeader(headers, "Content-Type", type);
    addHeader(headers, "cache-control", "max-age=" + options.cacheControl.toUtf8());
    addHeader(headers, "x-upsert", options.upsert ? "true" : "false");
    if (options.metadata) {
        addHeader(headers, "x-metadata", metadataHeader(*options.metadata).toLatin1());
    }
    // objectPath cleans the path a second time, which changes nothing because a cleaned path has
    // no empty segments left. The clean form is kept separately, since the result reports it
    // unencoded.
    const QUrl url = endpoint(context, QStringLiteral("/object/") + objectPath(bucket, clean));
    auto sending = send(context, method, url, data, headers);
    const HttpResponse response = co_await sending;
    const Json body =
        Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
    UploadResult result;
    result.path = clean;
    // Both spellings of the id are accepted, "Id" first. The full path is likewise taken from the
    // answer when present, otherwise put together locally: bucket "pics" and path "a/b.png" give
    // "pics/a/b.png".
    result.id = jsonString(body, "Id", jsonString(body, "id"));
    result.fullPath = jsonString(body, "Key", bucket + QLatin1Char('/') + clean);
    co_return result;
}

// Reads the whole file into memory before anything is sent, so memory use grows with the file
// size. A file that can't be opened throws before any request is made.
QCoro::Task<UploadResult> uploadLocalFile(Context context, QByteArray method, QString bucket, QString path,
                                          QString localFile, FileOptions options) {
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SupabaseException(QStringLiteral("Cannot read %1: %2").arg(localFile, file.errorString()));
    }
    const QByteArray data = file.readAll();
    file.close();
    // MatchExtension goes by the file name alone and doesn't look at the content. An unknown
    // suffix yields application/octet-stream, so the text default of uploadBytes isn't reached
    // from here, and a type set in the options still wins.
    const QString type = QMimeDatabase().mimeTypeForFile(QFileInfo(localFile), QMimeDatabase::MatchExtension).name();
    auto uploading = uploadBytes(context, method, bucket, path, data, options, type);
    co_return co_await uploading;
}

// Plain downloads and transformed images live under different endpoints. The render path is used
// only when at least one transform option is set; the rest of the URL is built the same way.
QCoro::Task<QByteArray> downloadBytes(Context context, QString bucket, QString path, TransformOptions transform) {
    const QString target = objectPath(bucket, path);
    const QUrl url = transform.isEmpty() ? endpoint(context, QStringLiteral("/object/authenticated/") + target)
                                         : endpoint(context, QStringLiteral("/render/image/authenticated/") + target,
                                                    transformQuery(transform));
    auto sending = send(context, "GET", url, {}, {});
    const HttpResponse response = co_await sending;
    co_return response.body;
}

// The download finishes before the target is opened, so a failed request leaves the disk
// untouched.
QCoro::Task<void> downloadFile(Context context, QString bucket, QString path, QString localFile,
                               TransformOptions transform) {
    auto downloading = downloadBytes(context, bucket, path, transform);
    const QByteArray data = co_await downloading;
    QSaveFile file(localFile);
    // QSaveFile writes to a temporary file and replaces the target only in commit. The checks run
    // left to right and stop at the first failure, so after a short write commit isn't called and
    // an existing file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        throw SupabaseException(QStringLiteral("Cannot write %1: %2").arg(localFile, file.errorString()));
    }
}

// Puts the service's base in front of the signed path, which is taken as it is because encoding it
// again would alter its signature. The path must already carry a query, since the download name is
// appended with an ampersand: "/object/sign/b/f?token=t" gains "&download=x.pdf".
QString signedAddress(const Context &context, const QString &signedPath, const QString &downloadAs) {
    QString base = context->storageUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QString address = base + signedPath;
    // Null and empty differ: a null name adds no parameter, while an empty one that isn't null
    // adds "download=" with no value. Replacing isNull with isEmpty would merge the two cases.
    if (!downloadAs.isNull()) {
        address += QStringLiteral("&download=") + QString::fromLatin1(QUrl::toPercentEncoding(downloadAs));
    }
    return address;
}

QCoro::Task<QString> signOne(Context context, QString bucket, QString path, int expiresIn, TransformOptions transform,
                             QString downloadAs) {
    // The double braces make an object, not an array: a list of pairs that each start with a
    // string is read by the JSON library as keys and values, here {"expiresIn": 60} for 60.
    Json body = {{"expiresIn", expiresIn}};
    if (!transform.isEmpty()) {
        body["transform"] = transformJson(transform);
    }
    const QUrl url = endpoint(context, QStringLiteral("/object/sign/") + objectPath(bucket, path));
    auto sending = sendJson(context, "POST", url, body);
    const Json answer = co_await sending;
    const QString signedPath = jsonString(answer, "signedURL", jsonString(answer, "signedUrl"));
    if (signedPath.isEmpty()) {
        // A missing URL is an error although the request succeeded. The status is given as 200
        // because send has already thrown for anything outside 2xx and sendJson doesn't pass the
        // actual code on.
        throw BackendException(ErrorSource::Storage, 200, QString(), QStringLiteral("No signed URL in the answer"));
    }
    co_return signedAddress(context, signedPath, downloadAs);
}

// Signs many paths in one request. Failures are per entry: an entry without a signed URL is still
// returned, with its error text and no address, so callers must check each one. An answer that
// isn't an array gives an empty list.
QCoro::Task<QList<SignedUrl>> signMany(Context context, QString bucket, QStringList paths, int expiresIn) {
    Json list = Json::array();
    for (const QString &p : paths) {
        list.push_back(toStd(StorageFileApi::cleanPath(p)));
    }
    const QUrl url = endpoint(context, QStringLiteral("/object/sign/") + encodePath(bucket));
    auto sending = sendJson(context, "POST", url, Json{{"expiresIn", expiresIn}, {"paths", list}});
    const Json answer = co_await sending;
    QList<SignedUrl> out;
    if (answer.is_array()) {
        for (const Json &entry : answer) {
            SignedUrl s;
            s.path = jsonString(entry, "path");
            s.error = jsonString(entry, "error");
            const QString signedPath = jsonString(entry, "signedURL");
            if (!signedPath.isEmpty()) {
                s.signedUrl = signedAddress(context, signedPath, QString());
            }
            out << s;
        }
    }
    co_return out;
}

// Copies the known fields and keeps the complete entry in raw, so fields not mapped here stay
// reachable.
FileObject fileObjectOf(const Json &j) {
    FileObject f;
    f.raw = j;
    f.name = jsonString(j, "name");
    // The id is set only from a JSON string; for an entry with a null or absent id it keeps its
    // default. The contains check has to come before the lookup, because operator[] on a const
    // JSON object must not be given a missing key.
    if (j.is_object() && j.contains("id") && j["id"].is_string()) {
        f.id = fromStd(j["id"].get<std::string>());
    }
    f.bucketId = jsonString(j, "bucket_id");
    f.createdAt = jsonString(j, "created_at");
    f.updatedAt = jsonString(j, "updated_at");
    f.lastAccessedAt = jsonString(j, "last_accessed_at");
    f.metadata = j.is_object() && j.contains("metadata") ? j["metadata"] : Json(nullptr);
    return f;
}

QList<FileObject> fileObjectsOf(const Json &answer) {
    QList<FileObject> out;
    if (answer.is_array()) {
        for (const Json &entry : answer) {
            out << fileObjectOf(entry);
        }
    }
    return out;
}

// The paths travel in the body of a DELETE to the bucket itself, so one request covers the whole
// list. The returned objects are those the server names in its answer, not an echo of the paths
// asked for.
QCoro::Task<QList<FileObject>> removeMany(Context context, QString bucket, QStringList paths) {
    Json prefixes = Json::array();
    for (const QString &p : paths) {
        prefixes.push_back(toStd(StorageFileApi::cleanPath(p)));
    }
    const QUrl url = endpoint(context, QStringLiteral("/object/") + encodePath(bucket));
    auto sending = sendJson(context, "DELETE", url, Json{{"prefixes", prefixes}});
    const Json answer = co_await sending;
    co_return fileObjectsOf(answer);
}

QCoro::Task<QList<FileObject>> listObjects(Context context, QString bucket, QString prefix, SearchOptions options) {
    // The prefix is cleaned like an object path, so "/docs/" is sent as "docs". The inner braces
    // of sortBy form a nested object with column and order.
    Json body = {{"prefix", toStd(StorageFileApi::cleanPath(prefix))},
                 {"limit", options.limit},
                 {"offset", options.offset},
                 {"sortBy", {{"column", toStd(options.sortColumn)}, {"order", options.ascending ? "asc" : "desc"}}}};
    if (!options.search.isEmpty()) {
        body["search"] = toStd(options.search);
    }
    const QUrl url = endpoint(context, QStringLiteral("/object/list/") + encodePath(bucket));
    auto sending = sendJson(context, "POST", url, body);
    const Json answer = co_await sending;
    co_return fileObjectsOf(answer);
}

Bucket bucketOf(const Json &j) {
    Bucket b;
    b.id = jsonString(j, "id");
    b.name = jsonString(j, "name");
    // value throws when called on something other than an object, so the is_object test must stand
    // first. A missing "public" reads as false.
    b.isPublic = j.is_object() && j.value("public", false);
    // A null or absent limit leaves fileSizeLimit unset, which is different from a limit of 0.
    if (j.is_object() && j.contains("file_size_limit") && j["file_size_limit"].is_number()) {
        b.fileSizeLimit = j["file_size_limit"].get<qint64>();
    }
    if (j.is_object() && j.contains("allowed_mime_types") && j["allowed_mime_types"].is_array()) {
        for (const Json &t : j["allowed_mime_types"]) {
            if (t.is_string()) {
                b.allowedMimeTypes << fromStd(t.get<std::string>());
            }
        }
    }
    b.createdAt = jsonString(j, "created_at");
    b.updatedAt = jsonString(j, "updated_at");
    return b;
}

// Body for creating and updating a bucket; the id doubles as its name. An unset size limit and an
// empty type list are sent as explicit nulls, so an update that sets only isPublic still sends a
// value for both.
Json bucketBody(const QString &id, const BucketOptions &options) {
    Json body = {{"id", toStd(id)}, {"name", toStd(id)}, {"public", options.isPublic}};
    body["file_size_limit"] = options.fileSizeLimit ? Json(*options.fileSizeLimit) : Json(nullptr);
    if (options.allowedMimeTypes.isEmpty()) {
        body["allowed_mime_types"] = nullptr;
    } else {
        Json types = Json::array();
        for (const QString &t : options.allowedMimeTypes) {
            types.push_back(toStd(t));
        }
        body["allowed_mime_types"] = types;
    }
    return body;
}

// The nullptr body makes sendJson send a bare GET. An answer that isn't an array gives an empty
// list instead of an error.
QCoro::Task<QList<Bucket>> listAll(Context context) {
    auto sending = sendJson(context, "GET", endpoint(context, QStringLiteral("/bucket")), nullptr);
    const Json answer = co_await sending;
    QList<Bucket> out;
    if (answer.is_array()) {
        for (const Json &b : answer) {
            out << bucketOf(b);
        }
    }
    co_return out;
}

QCoro::Task<Bucket> getOne(Context context, QString id) {
    auto sending = sendJson(context, "GET", endpoint(context, QStringLiteral("/bucket/") + encodePath(id)), nullptr);
    const Json answer = co_await sending;
    co_return bucketOf(answer);
}

QCoro::Task<QString> createOne(Context context, QString id, BucketOptions options) {
    auto sending = sendJson(context, "POST", endpoint(context, QStringLiteral("/bucket")), bucketBody(id, options));
    const Json answer = co_await sending;
    // Returns the name from the answer and falls back to the requested id when there is none.
    co_return jsonString(answer, "name", id);
}

// For calls whose answer carries nothing to return. The await is still needed: it is what passes a
// failed request on to the caller as an exception.
QCoro::Task<void> bucketCall(Context context, QByteArray method, QString encodedPath, Json body) {
    auto sending = sendJson(context, method, endpoint(context, encodedPath), body);
    co_await sending;
}

} // namespace

// Drops leading, trailing and doubled slashes: "/a//b/" becomes "a/b" and "///" becomes an empty
// string. Applying it twice gives the same result, which uploadBytes relies on.
QString StorageFileApi::cleanPath(const QString &path) {
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

// Not a coroutine itself: the references are copied into the parameters of uploadBytes before this
// returns, so the caller's path, data and options needn't outlive the call. Adding co_await here
// would lose that. The other methods that take references work the same way.
QCoro::Task<UploadResult> StorageFileApi::upload(const QString &path, const QByteArray &data,
                                                 const FileOptions &options) const {
    return uploadBytes(_context, "POST", _bucket, path, data, options, QString());
}

QCoro::Task<UploadResult> StorageFileApi::uploadFile(const QString &path, const QString &localFile,
                                                     const FileOptions &options) const {
    return uploadLocalFile(_context, "POST", _bucket, path, localFile, options);
}

QCoro::Task<UploadResult> StorageFileApi::update(const QString &path, const QByteArray &data,
                                                 const FileOptions &options) const {
    return uploadBytes(_context, "PUT", _bucket, path, data, options, QString());
}

QCoro::Task<UploadResult> StorageFileApi::updateFile(const QString &path, const QString &localFile,
                                                     const FileOptions &options) const {
    return uploadLocalFile(_context, "PUT", _bucket, path, localFile, options);
}

QCoro::Task<QByteArray> StorageFileApi::download(const QString &path, const TransformOptions &transform) const {
    return downloadBytes(_context, _bucket, path, transform);
}

QCoro::Task<void> StorageFileApi::downloadToFile(const QString &path, const QString &localFile,
                                                 const TransformOptions &transform) const {
    return downloadFile(_context, _bucket, path, localFile, transform);
}

QCoro::Task<QString> StorageFileApi::createSignedUrl(const QString &path, int expiresIn,
                                                     const TransformOptions &transform,
                                                     const QString &downloadAs) const {
    return signOne(_context, _bucket, path, expiresIn, transform, downloadAs);
}

QCoro::Task<QList<SignedUrl>> StorageFileApi::createSignedUrls(const QStringList &paths, int expiresIn) const {
    return signMany(_context, _bucket, paths, expiresIn);
}

// Builds the address locally without a request, so it neither checks that the object exists nor
// that the bucket is public. Width 200 and download name "x.png" give the query
// "width=200&download=x.png"; with neither, the address has no query. As in signedAddress, a null
// name and an empty one differ.
QString StorageFileApi::getPublicUrl(const QString &path, const TransformOptions &transform,
                                     const QString &downloadAs) const {
    const QString target = objectPath(_bucket, path);
    QStringList query;
    if (!transform.isEmpty()) {
        query << transformQuery(transform);
    }
    if (!downloadAs.isNull()) {
        query << QStringLiteral("download=") + QString::fromLatin1(QUrl::toPercentEncoding(downloadAs));
    }
    const QString prefix =
        transform.isEmpty() ? QStringLiteral("/object/public/") : QStringLiteral("/render/image/public/");
    return endpoint(_context, prefix + target, query.join(QLatin1Char('&'))).toString(QUrl::FullyEncoded);
}

QCoro::Task<QList<FileObject>> StorageFileApi::remove(const QStringList &paths) const {
    return removeMany(_context, _bucket, paths);
}

QCoro::Task<QList<FileObject>> StorageFileApi::list(const QString &prefix, const SearchOptions &options) const {
    return listObjects(_context, _bucket, prefix, options);
}

// The only place that writes to the context; the coroutines receive it as a pointer to const.
// Without a client in the options a QtHttpClient is created.
StorageClient::StorageClient(StorageOptions options) : _context(std::make_shared<detail::StorageContext>()) {
    _context->storageUrl = std::move(options.storageUrl);
    _context->apiKey = std::move(options.apiKey);
    _context->http = options.http ? std::move(options.http) : std::make_shared<QtHttpClient>();
    _context->headers = std::move(options.headers);
    _context->timeout = options.timeout;
    _context->accessToken = std::move(options.accessToken);
}

// Makes no request and doesn't check the bucket. The returned object works on the same shared
// context as this client.
StorageFileApi StorageClient::from(const QString &bucket) const {
    return StorageFileApi(_context, bucket);
}

QCoro::Task<QList<Bucket>> StorageClient::listBuckets() const {
    return listAll(_context);
}

QCoro::Task<Bucket> StorageClient::getBucket(const QString &id) const {
    return getOne(_context, id);
}

QCoro::Task<QString> StorageClient::createBucket(const QString &id, const BucketOptions &options) const {
    return createOne(_context, id, options);
}

QCoro::Task<void> StorageClient::updateBucket(const QString &id, const BucketOptions &options) const {
    // Goes out with the full body from bucketBody, so options left unset are sent as nulls and not
    // skipped.
    return bucketCall(_context, "PUT", QStringLiteral("/bucket/") + encodePath(id), bucketBody(id, options));
}

QCoro::Task<void> StorageClient::emptyBucket(const QString &id) const {
    // Json::object() rather than nullptr, so the request carries "{}" and a JSON content type;
    // deleteBucket does the same.
    return bucketCall(_context, "POST", QStringLiteral("/bucket/") + encodePath(id) + QStringLiteral("/empty"),
                      Json::object());
}

QCoro::Task<void> StorageClient::deleteBucket(const QString &id) const {
    return bucketCall(_context, "DELETE", QStringLiteral("/bucket/") + encodePath(id), Json::object());
}

// Returns the base URL as configured, trailing slash included, because endpoint trims only its own
// copy.
QUrl StorageClient::storageUrl() const {
    return _context->storageUrl;
}

} // namespace supabase
