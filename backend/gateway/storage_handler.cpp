/*
 * Serves the storage routes: object bytes live in files under the configured folder, while buckets
 * and object metadata live in the storage.buckets and storage.objects tables. handle() checks the
 * bearer and role except on open routes and turns ApiError and PgError into responses; route()
 * splits the path and picks the operation. An operation opens a transaction, calls actAs() so that
 * the database's own rules apply to the caller, and then runs its queries. Row and file are tied
 * by a version string: a new file is written before its row commits, and an old file is removed
 * after the commit. sign() and signMany() check the caller's access once, and fromSignedUrl()
 * later relies on the token instead of a caller.
 */
#include "storage_handler.h"

#include "caller_session.h"
#include "http_server.h"
#include "input_limits.h"
#include "multipart_form.h"

#include "storage_image.h"
#include "storage_paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <map>

namespace quorvel::gateway {

namespace {

// Uploads above this are refused even where a bucket sets no limit (the hosted default).
constexpr long long kGlobalFileSizeLimit = 50LL * 1024 * 1024;

// Gives the text of the "error" field in storageError()'s body. A code without its own wording is
// passed through unchanged, so "InvalidKey" appears as both code and error.
std::string errorName(const std::string &code) {
    if (code == "NoSuchKey" || code == "NoSuchBucket")
        return "not_found";
    if (code == "AccessDenied")
        return "Unauthorized";
    if (code == "EntityTooLarge")
        return "Payload too large";
    if (code == "InvalidMimeType")
        return "invalid_mime_type";
    return code;
}

// statusCode carries the real status; the HTTP status is 400 for most 4xx, as on the hosted service.
ApiError storageError(int status, const std::string &code, const std::string &message, int httpStatus = 0) {
    // Zero means the HTTP status is derived: 404 is sent as 400 with "404" in the body, while 416,
    // 429 and 5xx go out as they are. A caller that passes a status, such as the 403 for a bad
    // bearer, overrides this.
    if (httpStatus == 0)
        httpStatus = (status >= 400 && status < 500 && status != 416 && status != 429) ? 400 : status;
    Json body = {
        {"statusCode", std::to_string(status)}, {"code", code}, {"error", errorName(code)}, {"message", message}};
    return ApiError{HttpResponse::json(httpStatus, body)};
}

ApiError objectNotFound() {
    return storageError(404, "NoSuchKey", "Object not found");
}

ApiError invalidRequest(const std::string &message) {
    return storageError(400, "InvalidRequest", message);
}

// Maps SQLSTATE codes to storage errors: 42501 is insufficient privilege, 23505 a unique
// violation, 23503 a foreign key violation, and class 08 covers connection failures. Anything else
// is logged in full here and answered with a plain 500, so the database's own message does not
// reach the client.
ApiError fromPgError(const PgError &e) {
    if (e.sqlstate == "42501")
        return storageError(403, "AccessDenied", "new row violates row-level security policy");
    if (e.sqlstate == "23505")
        return storageError(409, "Duplicate", "The resource already exists");
    if (e.sqlstate == "23503")
        return storageError(409, "InvalidRequest", "The bucket you tried to delete is not empty");
    if (e.sqlstate.rfind("08", 0) == 0)
        return storageError(503, "DatabaseError", "database unavailable");
    qWarning("[storage] database error %s: %s", e.sqlstate.c_str(), e.message.c_str());
    return storageError(500, "InternalError", "Internal Server Error");
}

// Splits on every slash and keeps empty parts: "a//b" gives "a", "", "b", and "a/" gives "a", "".
// The <= in the loop condition is what yields the last empty part. Even an empty path gives one
// empty part, which is why route() can read parts[0] without a size check.
std::vector<std::string> splitPath(const std::string &path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        out.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Bucket and key from parts[from...]: the first part is the bucket, the rest the key.
void bucketAndKey(const std::vector<std::string> &parts, size_t from, std::string *bucket, std::string *key) {
    *bucket = from < parts.size() ? parts[from] : std::string();
    // The key is built by appending, so leftovers must go first. With parts object, public, b, x,
    // y and from = 2, the bucket is "b" and the key "x/y"; with no part after the bucket the key
    // stays empty, which route() uses to recognise requests for many objects.
    key->clear();
    for (size_t i = from + 1; i < parts.size(); ++i)
        *key += (i == from + 1 ? "" : "/") + parts[i];
}

void requireValidBucket(const std::string &bucket) {
    if (!isValidBucketId(bucket))
        throw storageError(400, "InvalidBucketName", "The bucket name is invalid");
}

void requireValidKey(const std::string &key) {
    if (!isValidObjectKey(key))
        throw storageError(400, "InvalidKey", "Invalid key: " + key);
}

// The callback supplies the error for a body that is refused, so such a failure has the same shape
// as the other storage errors. Its flag picks the message for JSON that is nested too deeply.
Json parseStorageJsonBody(const HttpRequest &req) {
    return clientJsonObject(req.body.toStdString(), [](bool tooDeep) {
        return invalidRequest(tooDeep ? kNestingMessage : "body must be a JSON object");
    });
}

// Returns the token's sub claim only when it parses as a UUID, and otherwise an empty string.
// upload() casts this value to uuid for the owner column, so any other text would make the
// statement fail; an empty result is stored as no owner.
std::string subOf(const Caller &caller) {
    if (caller.claims.is_object() && caller.claims.contains("sub") && caller.claims["sub"].is_string()) {
        const std::string sub = caller.claims["sub"].get<std::string>();
        if (!QUuid::fromString(QString::fromStdString(sub)).isNull())
            return sub;
    }
    return {};
}

// Reduces a content type to the part that is compared: "Text/HTML ; charset=utf-8" becomes
// "text/html". Without a semicolon find() returns npos and substr() keeps the whole text.
std::string mimeBase(const std::string &type) {
    std::string base = type.substr(0, type.find(';'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return base;
}

// Types a browser shows without running anything from the file.
bool rendersSafelyInline(const std::string &base) {
    // Images are listed one by one instead of being matched by an "image/" prefix, because
    // image/svg+xml shares that prefix and can carry script. A type that is not matched here is
    // sent by download() as an attachment.
    static const char *kInline[] = {"image/png", "image/jpeg",      "image/gif",  "image/webp",      "image/avif",
                                    "image/bmp", "application/pdf", "text/plain", "application/json"};
    if (base.rfind("audio/", 0) == 0 || base.rfind("video/", 0) == 0)
        return true;
    return std::any_of(std::begin(kInline), std::end(kInline), [&](const char *t) { return base == t; });
}

bool mimeAllowed(const std::string &type, const std::vector<std::string> &allowed) {
    // An empty list means no restriction. requireBucket() produces it both for a NULL column and
    // for an empty array.
    if (allowed.empty())
        return true;
    const std::string base = mimeBase(type);
    for (const std::string &a : allowed) {
        const std::string pattern = mimeBase(a);
        if (pattern == base)
            return true;
        if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0 &&
            base.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0)
            return true;
    }
    return false;
}

// PostgreSQL's text form of a text[] column ({a,"b c"}) into strings.
std::vector<std::string> parseTextArray(const std::optional<std::string> &value) {
    std::vector<std::string> out;
    // The shortest valid text is "{}", so anything shorter holds no list. SQL NULL arrives as an
    // empty optional and gives an empty list too.
    if (!value || value->size() < 2)
        return out;
    const std::string s = value->substr(1, value->size() - 2);
    std::string cur;
    bool quoted = false;
    // Records that the current element has begun even if it has no characters. It tells {""},
    // which is one empty string, from {}, which has no elements at all.
    bool any = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the element and a comma is ordinary text.
            if (c == '\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == '"')
                quoted = false;
            else
                cur += c;
        } else if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any || !cur.empty())
        out.push_back(cur);
    return out;
}

// The C locale keeps day and month names English whatever the server's locale is, as HTTP dates
// require. The time is converted to UTC first because GMT is written as fixed text.
QByteArray httpDate(const QDateTime &t) {
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// The value of the "url" claim. Signing stores it and fromSignedUrl() compares against it, so both
// sides must build it here; changing the form would invalidate addresses already handed out. It
// holds the plain key, not the percent-encoded one.
std::string signedKeyClaim(const std::string &bucket, const std::string &key) {
    return bucket + "/" + key;
}

// Encodes segment by segment so the slashes between them stay: bucket "b" with key "x/a b.png"
// gives "b/x/a%20b.png". Encoding the whole path at once would turn the slashes into %2F.
std::string encodedObjectPath(const std::string &bucket, const std::string &key) {
    QStringList parts;
    for (const QString &segment : QString::fromStdString(bucket + "/" + key).split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return parts.join(QLatin1Char('/')).toStdString();
}

// Writes the transform as a query string for the token, which fromSignedUrl() parses back. Keys
// outside this list and null values are dropped, and numbers are written as JSON text:
// {"width":200,"resize":"cover"} becomes "width=200&resize=cover".
std::string transformQueryOf(const Json &t) {
    std::string q;
    for (const char *k : {"width", "height", "resize", "quality", "format"}) {
        if (!t.contains(k) || t[k].is_null())
            continue;
        const std::string v = t[k].is_string() ? t[k].get<std::string>() : t[k].dump();
        q += (q.empty() ? "" : "&") + std::string(k) + "=" +
             QUrl::toPercentEncoding(QString::fromStdString(v)).toStdString();
    }
    return q;
}

// A signed address lasts from 1 s to about 31 years.
constexpr double kMaxSignedSeconds = 1e9;

// The type and range are checked before the cast, because converting a double that does not fit
// into an integer is undefined. Fractions are cut off, so 90.7 counts as 90 seconds.
long long signedExpiresIn(const Json &body) {
    if (!body.contains("expiresIn") || !body["expiresIn"].is_number() || !(body["expiresIn"].get<double>() >= 1) ||
        body["expiresIn"].get<double>() > kMaxSignedSeconds)
        throw invalidRequest("expiresIn must be a number of seconds from 1 to 1000000000");
    return static_cast<long long>(body["expiresIn"].get<double>());
}

struct SignedWindow {
    long long issuedAt = 0;
    long long expiresAt = 0;
};

// The claims hold whole seconds: the expiry is rounded up, so an address lasts at least what was
// asked for and less than a second more.
SignedWindow signedWindow(long long expiresIn) {
    // Adding 999 before the division rounds up. At 1000.250 s with expiresIn 60 this gives
    // (1000250 + 60000 + 999) / 1000 = 1061, while the exact end would be 1060.25; at exactly
    // 1000.000 s it gives 1060.
    const long long nowMs = QDateTime::currentMSecsSinceEpoch();
    return {nowMs / 1000, (nowMs + expiresIn * 1000 + 999) / 1000};
}

} // namespace

// Names the routes that handle() lets through without looking at the bearer or role; public
// buckets and signed tokens are checked later, in download() and fromSignedUrl(). The method test
// matters: POST on object/sign/ creates signed addresses and must still have an accepted caller.
bool StorageHandler::isOpenRoute(const QByteArray &method, const QString &subpath) {
    if (method != "GET" && method != "HEAD")
        return false;
    for (const char *prefix : {"object/public/", "object/sign/", "render/image/public/", "render/image/sign/"})
        if (subpath.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// Sets the database role and claims for the statements that follow, so it is called inside the
// open transaction before the first query. A null caller means service_role with empty claims: the
// database then does not judge the requester, and the code that passed null must do its own check,
// as download() does.
void StorageHandler::actAs(const Caller *caller) {
    const std::string role = caller ? caller->role : "service_role";
    const Json claims = caller ? caller->claims : Json::object();
    const std::string sub = caller ? subOf(*caller) : std::string();
    actAsCaller(_db, role, claims.dump(), sub, _config.statementTimeoutScale);
}

// Runs as whatever role actAs() set, so a bucket that role cannot see is reported like a missing
// one. A NULL file_size_limit leaves the optional empty, which upload() reads as the global limit.
StorageHandler::Bucket StorageHandler::requireBucket(const std::string &id) {
    PgResult r =
        _db.exec("SELECT id, public, file_size_limit, allowed_mime_types FROM storage.buckets WHERE id = $1", {id});
    if (r.rows() != 1)
        throw storageError(404, "NoSuchBucket", "Bucket not found");
    Bucket b;
    b.id = r.text(0, 0);
    b.isPublic = r.text(0, 1) == "t";
    if (!r.isNull(0, 2))
        b.fileSizeLimit = std::stoll(r.text(0, 2));
    b.allowedMimeTypes = parseTextArray(r.value(0, 3));
    return b;
}

// Returns nothing both for a missing object and for one the current role may not read, so callers
// cannot tell the two apart and answer "not found" for either.
std::optional<StorageHandler::StoredObject> StorageHandler::findObject(const std::string &bucket,
                                                                       const std::string &key) {
    PgResult r = _db.exec("SELECT id, version, coalesce(metadata, '{}'::jsonb) FROM storage.objects "
                          "WHERE bucket_id = $1 AND name = $2",
                          {bucket, key});
    if (r.rows() != 1)
        return std::nullopt;
    StoredObject o;
    o.id = r.text(0, 0);
    o.version = r.value(0, 1).value_or("");
    // With exceptions off, text that does not parse gives a discarded value instead of throwing;
    // download() then falls back to an empty object.
    o.metadata = Json::parse(r.text(0, 2), nullptr, false);
    return o;
}

// The version is part of the lookup, so an overwrite gets its own file beside the old one. Callers
// must check for an empty result, which means there is no usable path for this key.
QString StorageHandler::fileOf(const std::string &bucket, const std::string &key, const std::string &version) const {
    return objectFilePath(_config.storageDir, bucket, key, version);
}

// Deletes one version's file once its row no longer needs it, so callers run it after their
// commit, or in upload() after a failed one. An empty path is ignored, and whether the file was
// really deleted is not reported.
void StorageHandler::removeFile(const std::string &bucket, const std::string &key, const std::string &version) const {
    const QString file = fileOf(bucket, key, version);
    if (file.isEmpty())
        return;
    QFile::remove(file);
    // Drop folders that became empty, never the bucket's own folder.
    const QString bucketDir =
        QDir::cleanPath(QDir(_config.storageDir).absolutePath() + QLatin1Char('/') + QString::fromStdString(bucket));
    QDir dir = QFileInfo(file).dir();
    // Climbs from the file's folder: for key "a/b/c.png" it removes "b", then "a", as long as they
    // are empty. The slash after bucketDir makes the loop stop at the bucket's folder and keeps
    // "b1" from matching "b10". rmdir() refuses a folder that has gained an entry in the meantime,
    // which ends the climb.
    while (dir.absolutePath().startsWith(bucketDir + QLatin1Char('/')) && dir.isEmpty()) {
        const QString name = dir.dirName();
        if (!dir.cdUp() || !dir.rmdir(name))
            break;
    }
}

// The single place where thrown errors become responses, so the operations below can throw from
// any depth. A failed bearer is reported before the role is looked at, and both use a real HTTP
// 403 in place of the usual 400. Open routes skip both tests, so a stale bearer does not stop a
// public download.
HttpResponse StorageHandler::handle(const HttpRequest &req, const std::string &subpath, const Caller &caller,
                                    JwtFailure bearerFailure) {
    try {
        const QString sub = QString::fromStdString(subpath);
        if (!isOpenRoute(req.method, sub)) {
            if (bearerFailure != JwtFailure::None) {
                const char *msg = bearerFailure == JwtFailure::Expired        ? "jwt expired"
                                  : bearerFailure == JwtFailure::BadSignature ? "invalid signature"
                                                                              : "jwt malformed";
                throw storageError(403, "InvalidJWT", msg, 403);
            }
            if (caller.role != "anon" && caller.role != "authenticated" && caller.role != "service_role")
                throw storageError(403, "AccessDenied", "role is not allowed", 403);
        }
        if (_config.storageDir.isEmpty())
            throw storageError(500, "InternalError", "storage is not configured");
        return route(req, subpath, caller);
    } catch (const ApiError &e) {
        return e.response;
    } catch (const PgError &e) {
        return fromPgError(e).response;
    }
}

HttpResponse StorageHandler::route(const HttpRequest &req, const std::string &subpath, const Caller &caller) {
    const std::vector<std::string> parts = splitPath(subpath);
    const QByteArray &m = req.method;
    std::string bucket;
    std::string key;
    if (parts[0] == "bucket")
        return buckets(req, parts, caller);
    // An unknown third part, as in render/image/other/b/k, matches none of the cases and drops out
    // of this block to the "not found" answer below, since parts[0] is not "object".
    if (parts[0] == "render" && parts.size() >= 4 && parts[1] == "image" && (m == "GET" || m == "HEAD")) {
        bucketAndKey(parts, 3, &bucket, &key);
        requireValidBucket(bucket);
        requireValidKey(key);
        // The signed route takes its transform from the token, so it must branch off before the
        // query parameters are collected. For the other two the query itself is the transform.
        if (parts[2] == "sign")
            return fromSignedUrl(req, bucket, key, true);
        Json transform = Json::object();
        for (const auto &[k, v] : req.query)
            transform[k] = v;
        if (parts[2] == "public")
            return download(req, bucket, key, nullptr, &transform);
        if (parts[2] == "authenticated")
            return download(req, bucket, key, &caller, &transform);
    }
    if (parts[0] != "object" || parts.size() < 2)
        throw storageError(404, "NotFound", "Route " + m.toStdString() + ":/" + subpath + " not found", 404);

    // The second part is either a keyword or, in the short form object/<bucket>/<key>, the bucket
    // name. The keywords are tested first, together with their methods; whatever they do not claim
    // is read as the short form at the end.
    const std::string &kind = parts[1];
    if ((kind == "public" || kind == "authenticated" || kind == "sign") && (m == "GET" || m == "HEAD") &&
        parts.size() >= 3) {
        bucketAndKey(parts, 2, &bucket, &key);
        requireValidBucket(bucket);
        requireValidKey(key);
        if (kind == "public")
            return download(req, bucket, key, nullptr, nullptr);
        if (kind == "sign")
            return fromSignedUrl(req, bucket, key, false);
        return download(req, bucket, key, &caller, nullptr);
    }
    if (kind == "sign" && m == "POST" && parts.size() >= 3) {
        bucketAndKey(parts, 2, &bucket, &key);
        requireValidBucket(bucket);
        // No key after the bucket means the paths are in the body. This has to be decided before
        // the key check, as the address carries no key to check.
        if (key.empty())
            return signMany(req, bucket, caller);
        requireValidKey(key);
        return sign(req, bucket, key, caller, false);
    }
    if (kind == "list" && m == "POST" && parts.size() == 3) {
        requireValidBucket(parts[2]);
        return list(req, parts[2], caller);
    }
    bucketAndKey(parts, 1, &bucket, &key);
    requireValidBucket(bucket);
    // The same rule as for signing: a DELETE on the bare bucket takes its object names from the
    // body, so it is handled before the key is validated.
    if (key.empty() && m == "DELETE")
        return removeMany(req, bucket, caller);
    requireValidKey(key);
    if (m == "POST" || m == "PUT")
        return upload(req, bucket, key, caller);
    if (m == "GET" || m == "HEAD")
        return download(req, bucket, key, &caller, nullptr);
    if (m == "DELETE")
        return removeOne(bucket, key, caller);
    throw storageError(404, "NotFound", "Route " + m.toStdString() + ":/" + subpath + " not found", 404);
}

// Stores one object in three modes. A plain POST inserts and fails with "Duplicate" if the object
// exists, POST with x-upsert: true inserts or overwrites, and PUT overwrites and fails if there is
// nothing to replace. Headers, form and metadata are read before the transaction starts, so a
// malformed request costs no database work.
HttpResponse StorageHandler::upload(const HttpRequest &req, const std::string &bucket, const std::string &key,
                                    const Caller &caller) {
    const bool replace = req.method == "PUT";
    const bool upsert = !replace && req.header("x-upsert").trimmed().toLower() == "true";
    std::string contentType = req.header("Content-Type").toStdString();
    if (contentType.empty())
        contentType = "text/plain;charset=UTF-8";
    std::string cacheControl = req.header("cache-control").toStdString();
    if (cacheControl.empty())
        cacheControl = "no-cache";
    QByteArray metadataJson;
    if (req.hasHeader("x-metadata")) {
        const auto decoded = QByteArray::fromBase64Encoding(req.header("x-metadata"));
        if (!decoded)
            throw invalidRequest("x-metadata must be base64-encoded JSON object");
        metadataJson = decoded.decoded;
    }
    // A form upload stores its file part, never the form around it.
    QByteArray content;
    const QByteArray boundary = formBoundary(req.header("Content-Type"));
    if (boundary.isEmpty()) {
        content = req.body;
    } else {
        const auto form = parseForm(req.body, boundary);
        if (!form)
            throw invalidRequest("the multipart/form-data body cannot be read");
        const FormPart *file = nullptr;
        // The first part with a filename becomes the object. Form fields take precedence over the
        // headers read above: a cacheControl of "3600" starts with a digit and is stored as
        // "max-age=3600", while "no-store" is kept as it is.
        for (const auto &part : *form) {
            if (part.filename && !file)
                file = &part;
            else if (part.name == "cacheControl" && !part.data.isEmpty())
                cacheControl = (std::isdigit(static_cast<unsigned char>(part.data[0])) ? "max-age=" : "") +
                               part.data.toStdString();
            else if (part.name == "metadata")
                metadataJson = part.data;
        }
        if (!file)
            throw invalidRequest("the form holds no file part");
        // The request's own type is multipart/form-data at this point, so it must be replaced by
        // the type of the part, or by a neutral one when the part names none.
        contentType =
            file->contentType.isEmpty() ? std::string("application/octet-stream") : file->contentType.toStdString();
        content = file->data;
    }
    Json userMetadata = nullptr;
    if (!metadataJson.isNull()) {
        userMetadata = parseClientJson(metadataJson.toStdString());
        if (userMetadata.is_discarded() || !userMetadata.is_object())
            throw invalidRequest("x-metadata must be base64-encoded JSON object");
    }

    PgTransaction tx(_db);
    actAs(&caller);
    const Bucket b = requireBucket(bucket);
    const long long size = content.size();
    // A bucket can lower the limit but not raise it: 1 MiB gives 1048576, while 100 MiB or no
    // limit gives 52428800. A file of exactly the limit is accepted.
    const long long limit = std::min(b.fileSizeLimit.value_or(kGlobalFileSizeLimit), kGlobalFileSizeLimit);
    if (size > limit)
        throw storageError(413, "EntityTooLarge", "The object exceeded the maximum allowed size");
    if (!mimeAllowed(contentType, b.allowedMimeTypes))
        throw storageError(415, "InvalidMimeType", "mime type " + mimeBase(contentType) + " is not supported");

    // The previous version's file, read past the row-level rules and locked, so concurrent
    // overwrites of one object queue up and each removes exactly the file it replaced.
    std::string oldVersion;
    if (upsert || replace) {
        _db.exec("SELECT set_config('role', 'service_role', true)");
        PgResult old = _db.exec("SELECT version FROM storage.objects WHERE bucket_id = $1 AND name = $2 FOR UPDATE",
                                {bucket, key});
        if (old.rows() == 1)
            oldVersion = old.value(0, 0).value_or("");
        // Back to the caller before the write, so the row-level rules judge the change itself as
        // the caller's and not as service_role's.
        actAs(&caller);
    }

    // A fresh version for each upload gives a path of its own, so the old file stays intact and
    // readable under the old row until the commit switches the version.
    const std::string version = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const QString file = fileOf(bucket, key, version);
    if (file.isEmpty())
        throw storageError(400, "InvalidKey", "Invalid key: " + key);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw storageError(500, "InternalError", "cannot store the object");
    {
        // QSaveFile writes to a temporary file and renames it on commit(), so a partial write
        // never appears under the final name. The file has to be complete before the row that
        // points to it is committed.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
            throw storageError(500, "InternalError", "cannot store the object");
    }
    // The quotes belong to the stored value, because download() sends it unchanged as the ETag
    // header.
    const QString etag = QStringLiteral("\"%1\"").arg(
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // download() reads mimetype, cacheControl and eTag back from this object, so these key names
    // must match there.
    Json metadata = {{"eTag", etag.toStdString()},
                     {"size", size},
                     {"mimetype", contentType},
                     {"cacheControl", cacheControl},
                     {"lastModified", now.toString(Qt::ISODateWithMs).toStdString()},
                     {"contentLength", size},
                     {"httpStatusCode", 200}};
    const std::string owner = subOf(caller);
    // An absent parameter is sent as SQL NULL. An overwrite replaces the owner too, so one made by
    // a caller without a UUID sub clears it.
    const PgParam ownerParam = owner.empty() ? PgParam() : PgParam(owner);
    const PgParam userMetadataParam = userMetadata.is_null() ? PgParam() : PgParam(userMetadata.dump());
    std::string id;
    // All three statements share one parameter order, in which the owner is $6 although it stands
    // third in the INSERT column lists. Whatever is thrown in here, the new file is deleted again,
    // since no committed row refers to it.
    try {
        PgResult r;
        if (replace) {
            r = _db.exec("UPDATE storage.objects SET metadata = $3::jsonb, user_metadata = $4::jsonb, version = $5, "
                         "owner = $6::uuid, updated_at = now() WHERE bucket_id = $1 AND name = $2 RETURNING id",
                         {bucket, key, metadata.dump(), userMetadataParam, version, ownerParam});
            // No row means the object is missing or the caller's rules hide it. The throw passes
            // through the catch below, which removes the file just written.
            if (r.rows() != 1)
                throw objectNotFound();
        } else if (upsert) {
            r = _db.exec("INSERT INTO storage.objects (bucket_id, name, owner, metadata, user_metadata, version) "
                         "VALUES ($1, $2, $6::uuid, $3::jsonb, $4::jsonb, $5) ON CONFLICT (bucket_id, name) DO UPDATE "
                         "SET metadata = EXCLUDED.metadata, user_metadata = EXCLUDED.user_metadata, "
                         "version = EXCLUDED.version, owner = EXCLUDED.owner, updated_at = now() RETURNING id",
                         {bucket, key, metadata.dump(), userMetadataParam, version, ownerParam});
        } else {
            r = _db.exec("INSERT INTO storage.objects (bucket_id, name, owner, metadata, user_metadata, version) "
                         "VALUES ($1, $2, $6::uuid, $3::jsonb, $4::jsonb, $5) RETURNING id",
                         {bucket, key, metadata.dump(), userMetadataParam, version, ownerParam});
        }
        id = r.text(0, 0);
        // Inside the try on purpose: a commit that throws must also take the new file with it.
        tx.commit();
    } catch (...) {
        removeFile(bucket, key, version);
        throw;
    }
    // The old file goes after the commit. Removed any earlier, a failed commit would leave the old
    // row pointing at a file that is gone.
    if (!oldVersion.empty() && oldVersion != version)
        removeFile(bucket, key, oldVersion);
    return HttpResponse::json(200, Json{{"Id", id}, {"Key", bucket + "/" + key}});
}

// Sends an object, optionally as a transformed image. A null caller stands for the public or the
// signed route, and signedAccess tells those two apart; a null transform means the stored bytes as
// they are. Transform parameters are parsed before the database is touched, so a bad one is
// refused early.
HttpResponse StorageHandler::download(const HttpRequest &req, const std::string &bucket, const std::string &key,
                                      const Caller *caller, const Json *transform, bool signedAccess) {
    std::optional<ImageTransform> imageTransform;
    if (transform) {
        std::vector<std::pair<std::string, std::string>> params;
        for (auto it = transform->begin(); it != transform->end(); ++it)
            params.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
        std::string error;
        imageTransform = parseImageTransform(params, &error);
        if (!imageTransform)
            throw invalidRequest(error);
    }
    PgTransaction tx(_db, "BEGIN READ ONLY");
    actAs(caller);
    const Bucket b = requireBucket(bucket);
    // The public route serves only public buckets; the hosted service answers as for a missing one.
    if (!caller && !signedAccess && !b.isPublic)
        throw storageError(400, "InvalidRequest", "Bucket not found");
    const auto object = findObject(bucket, key);
    tx.commit();
    // The transaction is already closed here, as the file is read without the database. A row
    // whose file cannot be opened gets the same answer as a missing row.
    if (!object)
        throw objectNotFound();
    QFile file(fileOf(bucket, key, object->version));
    if (!file.open(QIODevice::ReadOnly))
        throw objectNotFound();
    QByteArray data = file.readAll();
    // Falls back to an empty object when the metadata is not a JSON object, so the value() calls
    // below give their defaults: application/octet-stream and no-cache.
    const Json &meta = object->metadata.is_object() ? object->metadata : Json::object();
    QByteArray contentType = QByteArray::fromStdString(meta.value("mimetype", std::string("application/octet-stream")));

    if (imageTransform) {
        TransformedImage t = transformImage(data, *imageTransform);
        if (t.bytes.isEmpty())
            throw invalidRequest("the object is not an image that can be transformed");
        data = std::move(t.bytes);
        contentType = t.contentType;
    }

    // The body stays empty until the end because a range request may still cut the data down. The
    // content type is already that of the transformed image if there is one.
    HttpResponse resp = HttpResponse::raw(200, QByteArray(), contentType);
    // Uploaded bytes are served as their stored type only; a browser must not guess HTML in them.
    resp.setHeader("X-Content-Type-Options", "nosniff");
    resp.setHeader("Cache-Control", QByteArray::fromStdString(meta.value("cacheControl", std::string("no-cache"))));
    // The stored ETag describes the original bytes and byte ranges refer to the stored file, so a
    // transformed image carries none of these headers. The modification time is read from the file
    // itself, not from the metadata.
    if (!imageTransform) {
        resp.setHeader("ETag", QByteArray::fromStdString(meta.value("eTag", std::string())));
        resp.setHeader("Last-Modified", httpDate(QFileInfo(file).lastModified()));
        resp.setHeader("Accept-Ranges", "bytes");
    }
    // Uploaded bytes are the uploader's: a browser never guesses a type from them, and types
    // it would render as a page (HTML, SVG, scripts …) download instead of opening on our origin.
    resp.setHeader("X-Content-Type-Options", "nosniff");
    // The download parameter forces an attachment: with a value it names the file, and empty it
    // uses the last segment of the key, "b.png" for "a/b.png". For a key without a slash, rfind()
    // gives npos, and npos + 1 wraps to 0, so the whole key is used.
    const auto name = req.queryValue("download");
    if (name || !rendersSafelyInline(mimeBase(contentType.toStdString()))) {
        // The name goes inside a quoted header value, so quotes, backslashes and control
        // characters such as line breaks are dropped; they would end the value or the header
        // early.
        std::string clean;
        for (char c : name && !name->empty() ? *name : key.substr(key.rfind('/') + 1))
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
                clean += c;
        resp.setHeader("Content-Disposition", QByteArray::fromStdString("attachment; filename=\"" + clean + "\""));
    }
    // One byte range (bytes=a-b, a-, -n), as the hosted service honours it.
    const QByteArray range = req.header("Range").trimmed();
    // With 1000 bytes, "bytes=0-99" gives 0 to 99, "bytes=900-" and "bytes=-100" both give 900 to
    // 999, and "bytes=0-5000" is cut to 0 to 999. A list of ranges has a comma, is skipped here
    // and gets the whole object with status 200.
    if (!imageTransform && range.startsWith("bytes=") && !range.contains(',')) {
        static const QRegularExpression re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
        const auto match = re.match(QString::fromLatin1(range));
        const long long total = data.size();
        // Stays -1 when the header does not match or both numbers are absent ("bytes=-"), so such
        // a range ends in the 416 below.
        long long first = -1;
        long long last = total - 1;
        if (match.hasMatch() && !(match.captured(1).isEmpty() && match.captured(2).isEmpty())) {
            if (match.captured(1).isEmpty()) {
                first = std::max(0LL, total - match.captured(2).toLongLong());
            } else {
                first = match.captured(1).toLongLong();
                if (!match.captured(2).isEmpty())
                    last = std::min(last, match.captured(2).toLongLong());
            }
        }
        // An empty object has total 0, so first >= total holds for whatever range is asked and the
        // answer is 416. The same goes for "bytes=-0", where first equals total.
        if (first < 0 || first >= total || last < first) {
            HttpResponse r = storageError(416, "InvalidRange", "Range Not Satisfiable").response;
            r.setHeader("Content-Range", "bytes */" + QByteArray::number(total));
            return r;
        }
        resp.status = 206;
        resp.setHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                                            QByteArray::number(total));
        // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes.
        data = data.mid(first, last - first + 1);
    }
    resp.body = std::move(data);
    return resp;
}

// Creates a signed address for one object. The transform is parsed here only to refuse a bad one
// now instead of when the address is opened. The caller's access is tested by looking the object
// up under the caller's role; the address then works for whoever holds it, so this lookup must not
// be dropped.
HttpResponse StorageHandler::sign(const HttpRequest &req, const std::string &bucket, const std::string &key,
                                  const Caller &caller, bool) {
    const Json body = parseStorageJsonBody(req);
    const long long expiresIn = signedExpiresIn(body);
    // Anything but an object counts as no transform, and an empty object does too, so both lead to
    // a plain address.
    Json transform = body.contains("transform") && body["transform"].is_object() ? body["transform"] : Json();
    if (transform.is_object() && !transform.empty()) {
        std::vector<std::pair<std::string, std::string>> params;
        for (auto it = transform.begin(); it != transform.end(); ++it)
            params.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
        std::string error;
        if (!parseImageTransform(params, &error))
            throw invalidRequest(error);
    }
    {
        PgTransaction tx(_db, "BEGIN READ ONLY");
        actAs(&caller);
        requireBucket(bucket);
        const auto object = findObject(bucket, key);
        tx.commit();
        // An address for a missing (or unreadable) object is refused, not handed out.
        if (!object)
            throw objectNotFound();
    }
    const SignedWindow window = signedWindow(expiresIn);
    Json claims = {{"url", signedKeyClaim(bucket, key)}, {"iat", window.issuedAt}, {"exp", window.expiresAt}};
    const bool render = transform.is_object() && !transform.empty();
    // This claim and the render path go together: fromSignedUrl() refuses a token that has one
    // without the other.
    if (render)
        claims["transformations"] = transformQueryOf(transform);
    const std::string token = signJwt(claims, _config.jwtSecret).toStdString();
    const std::string path = (render ? "/render/image/sign/" : "/object/sign/") + encodedObjectPath(bucket, key);
    return HttpResponse::json(200, Json{{"signedURL", path + "?token=" + token}});
}

// Signs up to 1000 paths at once. A path that fails gets an entry with an error and a null
// address, and the response as a whole is still 200. Entries keep the order of the request, and a
// path listed twice is answered twice.
HttpResponse StorageHandler::signMany(const HttpRequest &req, const std::string &bucket, const Caller &caller) {
    const Json body = parseStorageJsonBody(req);
    const long long expiresIn = signedExpiresIn(body);
    if (!body.contains("paths") || !body["paths"].is_array() || body["paths"].empty() || body["paths"].size() > 1000)
        throw invalidRequest("paths must be a list of 1 to 1000 object paths");
    std::vector<std::pair<std::string, bool>> found;
    {
        PgTransaction tx(_db, "BEGIN READ ONLY");
        actAs(&caller);
        requireBucket(bucket);
        for (const Json &p : body["paths"]) {
            const std::string key = p.is_string() ? p.get<std::string>() : p.dump();
            // The tests run from cheap to costly: a value that is not text, or not a valid key,
            // never reaches the query. A number such as 5 is echoed back as "5" with the error
            // entry.
            found.emplace_back(key, p.is_string() && isValidObjectKey(key) && findObject(bucket, key).has_value());
        }
        tx.commit();
    }
    // Computed once, so all addresses of one response expire at the same second.
    const SignedWindow window = signedWindow(expiresIn);
    Json out = Json::array();
    for (const auto &[key, ok] : found) {
        if (!ok) {
            out.push_back({{"error", "Either the object does not exist or you do not have access to it"},
                           {"path", key},
                           {"signedURL", nullptr}});
            continue;
        }
        const Json claims = {{"url", signedKeyClaim(bucket, key)}, {"iat", window.issuedAt}, {"exp", window.expiresAt}};
        const std::string token = signJwt(claims, _config.jwtSecret).toStdString();
        out.push_back({{"error", nullptr},
                       {"path", key},
                       {"signedURL", "/object/sign/" + encodedObjectPath(bucket, key) + "?token=" + token}});
    }
    return HttpResponse::json(200, out);
}

// Serves an object on the strength of a token. The signature and expiry are checked first, then
// that the token was made for exactly this bucket and key and for this kind of route. After that
// download() runs with a null caller and signedAccess set, which lets it read from a bucket that
// is not public.
HttpResponse StorageHandler::fromSignedUrl(const HttpRequest &req, const std::string &bucket, const std::string &key,
                                           bool render) {
    const auto token = req.queryValue("token");
    if (!token || token->empty())
        throw storageError(400, "InvalidSignature", "Missing token");
    // To the millisecond and without leeway: the expiry was rounded up to its second when signed.
    const JwtCheck check = verifyJwt(QByteArray::fromStdString(*token), _config.jwtSecret,
                                     double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 0);
    if (check.failure == JwtFailure::Expired)
        throw storageError(400, "InvalidJWT", "jwt expired");
    if (check.failure != JwtFailure::None)
        throw storageError(400, "InvalidJWT",
                           check.failure == JwtFailure::BadSignature ? "invalid signature" : "jwt malformed");
    // The token binds one object (and its transformation); other tokens signed with the same
    // secret, such as access tokens, carry no url and are refused here.
    if (!check.claims.contains("url") || !check.claims["url"].is_string() ||
        check.claims["url"].get<std::string>() != signedKeyClaim(bucket, key) || !check.claims.contains("exp"))
        throw storageError(400, "InvalidSignature", "The url do not match the signature");
    // The route and the token must agree: a token for a resized image cannot fetch the original
    // through object/sign, and a plain token cannot be used on the render route.
    const bool hasTransform = check.claims.contains("transformations") && check.claims["transformations"].is_string();
    if (render != hasTransform)
        throw storageError(400, "InvalidSignature", "The url do not match the signature");
    if (!render)
        return download(req, bucket, key, nullptr, nullptr, true);
    // The transform is rebuilt from the signed claim, so size parameters added to the address have
    // no effect on the image.
    Json transform = Json::object();
    for (const auto &[k, v] :
         parseQueryString(QByteArray::fromStdString(check.claims["transformations"].get<std::string>())))
        transform[k] = v;
    return download(req, bucket, key, nullptr, &transform, true);
}

// Deletes up to 1000 objects by name. The body field is called prefixes, but names are compared
// whole: "a" does not delete "a/b.png". Names that match nothing are left out of the answer
// without an error.
HttpResponse StorageHandler::removeMany(const HttpRequest &req, const std::string &bucket, const Caller &caller) {
    const Json body = parseStorageJsonBody(req);
    if (!body.contains("prefixes") || !body["prefixes"].is_array() || body["prefixes"].empty() ||
        body["prefixes"].size() > 1000)
        throw invalidRequest("prefixes must be a list of 1 to 1000 object paths");
    Json names = Json::array();
    for (const Json &p : body["prefixes"])
        if (p.is_string())
            names.push_back(p.get<std::string>());
    PgTransaction tx(_db);
    actAs(&caller);
    requireBucket(bucket);
    // The names travel as one JSON parameter, whatever their number. RETURNING lists the rows that
    // were really deleted, so a file whose row the caller may not delete is left alone.
    PgResult r = _db.exec(
        "DELETE FROM storage.objects WHERE bucket_id = $1 AND name IN (SELECT jsonb_array_elements_text($2::jsonb)) "
        "RETURNING json_build_object('bucket_id', bucket_id, 'name', name, 'id', id, 'owner', owner, "
        "'updated_at', updated_at, 'created_at', created_at, 'last_accessed_at', last_accessed_at, "
        "'metadata', metadata)::text, version",
        {bucket, names.dump()});
    // Committed before any file is touched: if the commit fails, the rows are still there and so
    // are their files.
    tx.commit();
    Json out = Json::array();
    for (int i = 0; i < r.rows(); ++i) {
        Json row = Json::parse(r.text(i, 0), nullptr, false);
        removeFile(bucket, row.value("name", std::string()), r.value(i, 1).value_or(""));
        out.push_back(std::move(row));
    }
    return HttpResponse::json(200, out);
}

HttpResponse StorageHandler::removeOne(const std::string &bucket, const std::string &key, const Caller &caller) {
    PgTransaction tx(_db);
    actAs(&caller);
    requireBucket(bucket);
    PgResult r =
        _db.exec("DELETE FROM storage.objects WHERE bucket_id = $1 AND name = $2 RETURNING version", {bucket, key});
    tx.commit();
    // No returned row means the object is missing or the caller may not delete it; nothing has
    // changed in that case, and no file is removed.
    if (r.rows() != 1)
        throw objectNotFound();
    removeFile(bucket, key, r.value(0, 0).value_or(""));
    return HttpResponse::json(200, Json{{"message", "Successfully deleted"}});
}

// Lists one folder level. The query fetches all rows below the folder, and grouping, search,
// sorting and paging happen here in memory, so limit bounds the answer and not the rows read.
HttpResponse StorageHandler::list(const HttpRequest &req, const std::string &bucket, const Caller &caller) {
    const Json body = parseStorageJsonBody(req);
    std::string prefix = body.contains("prefix") && body["prefix"].is_string() ? body["prefix"].get<std::string>() : "";
    // "/a/b/" and "a/b" both end up as folder "a/b/". The slash added at the end keeps prefix "a"
    // from matching "ab.png", and an empty prefix gives an empty folder, which matches the whole
    // bucket.
    while (!prefix.empty() && prefix.front() == '/')
        prefix.erase(prefix.begin());
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    const std::string folder = prefix.empty() ? "" : prefix + "/";
    const long long limit =
        body.contains("limit") && body["limit"].is_number_integer() ? body["limit"].get<long long>() : 100;
    const long long offset =
        body.contains("offset") && body["offset"].is_number_integer() ? body["offset"].get<long long>() : 0;
    if (limit < 0 || offset < 0)
        throw invalidRequest("limit and offset must not be negative");
    std::string column = "name";
    bool ascending = true;
    if (body.contains("sortBy") && !body["sortBy"].is_null()) {
        const Json &sort = body["sortBy"];
        if (!sort.is_object() || (sort.contains("column") && !sort["column"].is_string()) ||
            (sort.contains("order") && !sort["order"].is_string()))
            throw invalidRequest("sortBy must be an object with the text fields column and order");
        column = sort.value("column", std::string("name"));
        ascending = sort.value("order", std::string("asc")) != "desc";
    }
    // The column is used below as a key into const JSON entries, where reading an absent key is
    // undefined. These four exist in file and folder entries alike, so a new column must be added
    // to both first.
    if (column != "name" && column != "created_at" && column != "updated_at" && column != "last_accessed_at")
        throw invalidRequest("sortBy.column must be one of name, created_at, updated_at, last_accessed_at");
    const std::string search =
        body.contains("search") && body["search"].is_string() ? body["search"].get<std::string>() : "";

    PgTransaction tx(_db, "BEGIN READ ONLY");
    actAs(&caller);
    requireBucket(bucket);
    PgResult r = _db.exec("SELECT name, json_build_object('name', name, 'id', id, 'updated_at', updated_at, "
                          "'created_at', created_at, 'last_accessed_at', last_accessed_at, 'metadata', metadata)::text "
                          "FROM storage.objects WHERE bucket_id = $1 AND starts_with(name, $2)",
                          {bucket, folder});
    tx.commit();

    std::map<std::string, Json> entries; // child name -> entry; a folder keeps one entry
    for (int i = 0; i < r.rows(); ++i) {
        // With folder "a/", the name "a/x.png" leaves "x.png", a file, and "a/b/y.png" leaves
        // "b/y.png", which stands for the folder "b". An empty child, from a name equal to the
        // folder or a doubled slash, is skipped. The search is case-sensitive and looks at the
        // child name only.
        const std::string rest = r.text(i, 0).substr(folder.size());
        const size_t slash = rest.find('/');
        const std::string child = rest.substr(0, slash);
        if (child.empty() || (!search.empty() && child.find(search) == std::string::npos))
            continue;
        // try_emplace() keeps an entry that is already there, while a file assigns over it. If a
        // file and a folder share a name, the file's entry is therefore the one listed, in
        // whichever order the rows come.
        if (slash != std::string::npos) {
            entries.try_emplace(child, Json{{"name", child},
                                            {"id", nullptr},
                                            {"updated_at", nullptr},
                                            {"created_at", nullptr},
                                            {"last_accessed_at", nullptr},
                                            {"metadata", nullptr}});
        } else {
            Json row = Json::parse(r.text(i, 1), nullptr, false);
            row["name"] = child;
            entries[child] = std::move(row);
        }
    }
    std::vector<Json> sorted;
    for (auto &[_, e] : entries)
        sorted.push_back(std::move(e));
    // Dates are compared as text. Folders have null dates, which count as an empty string, so they
    // come first ascending and last descending. The map delivers entries in name order and the
    // sort is stable, so equal dates stay ordered by name.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Json &a, const Json &b) {
        auto keyOf = [&](const Json &e) {
            return e[column].is_string() ? e[column].get<std::string>() : std::string();
        };
        return ascending ? keyOf(a) < keyOf(b) : keyOf(a) > keyOf(b);
    });
    Json out = Json::array();
    // Offset 100 with limit 100 gives entries 100 to 199. An offset past the end gives an empty
    // list, not an error.
    for (long long i = offset; i < static_cast<long long>(sorted.size()) && i < offset + limit; ++i)
        out.push_back(sorted[size_t(i)]);
    return HttpResponse::json(200, out);
}

HttpResponse StorageHandler::buckets(const HttpRequest &req, const std::vector<std::string> &parts,
                                     const Caller &caller) {
    // Bucket management belongs to the service key alone; signed-in users only read and write objects.
    if (caller.role != "service_role")
        throw storageError(403, "AccessDenied", "new row violates row-level security policy");
    const QByteArray &m = req.method;
    auto bucketJson = [](const PgResult &r, int i) { return Json::parse(r.text(i, 0), nullptr, false); };
    const std::string select =
        "SELECT json_build_object('id', id, 'name', name, 'owner', owner, 'public', public, 'file_size_limit', "
        "file_size_limit, 'allowed_mime_types', allowed_mime_types, 'created_at', created_at, 'updated_at', "
        "updated_at)::text FROM storage.buckets";
    if (parts.size() == 1 && m == "GET") {
        PgTransaction tx(_db, "BEGIN READ ONLY");
        actAs(&caller);
        PgResult r = _db.exec(select + " ORDER BY id");
        tx.commit();
        Json out = Json::array();
        for (int i = 0; i < r.rows(); ++i)
            out.push_back(bucketJson(r, i));
        return HttpResponse::json(200, out);
    }
    // Checks the two optional bucket settings for both create and update. An output is left unset
    // when its field is absent or null; the MIME types are passed on as JSON text, which the SQL
    // unpacks into an array.
    auto options = [](const Json &body, std::optional<std::string> *limit, std::optional<std::string> *types) {
        if (body.contains("file_size_limit") && !body["file_size_limit"].is_null()) {
            if (!body["file_size_limit"].is_number_integer() || body["file_size_limit"].get<long long>() < 0)
                throw invalidRequest("file_size_limit must be a number of bytes");
            *limit = std::to_string(body["file_size_limit"].get<long long>());
        }
        if (body.contains("allowed_mime_types") && !body["allowed_mime_types"].is_null()) {
            if (!body["allowed_mime_types"].is_array())
                throw invalidRequest("allowed_mime_types must be a list");
            for (const Json &t : body["allowed_mime_types"])
                if (!t.is_string())
                    throw invalidRequest("allowed_mime_types must be a list of texts");
            *types = body["allowed_mime_types"].dump();
        }
    };
    if (parts.size() == 1 && m == "POST") {
        const Json body = parseStorageJsonBody(req);
        const std::string name = body.value("name", std::string());
        // The id falls back to the name, and in the INSERT below an empty name falls back to the
        // id, so giving either one is enough.
        const std::string id = body.contains("id") && body["id"].is_string() ? body["id"].get<std::string>() : name;
        requireValidBucket(id);
        std::optional<std::string> limit;
        std::optional<std::string> types;
        options(body, &limit, &types);
        PgTransaction tx(_db);
        actAs(&caller);
        _db.exec("INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types) VALUES ($1, $2, "
                 "$3::boolean, $4::bigint, ARRAY(SELECT jsonb_array_elements_text($5::jsonb)))",
                 {id, name.empty() ? id : name, body.value("public", false) ? "true" : "false", limit,
                  types ? *types : std::string("[]")});
        // The INSERT unpacks a JSON list and so stores an empty array when none was given; this
        // turns it into NULL, the form for "not set". Both statements share the transaction, so
        // the intermediate state is never visible outside.
        if (!types)
            _db.exec("UPDATE storage.buckets SET allowed_mime_types = NULL WHERE id = $1", {id});
        tx.commit();
        return HttpResponse::json(200, Json{{"name", id}});
    }
    if (parts.size() < 2)
        throw storageError(404, "NotFound", "Route not found", 404);
    const std::string id = parts[1];
    requireValidBucket(id);
    if (parts.size() == 2 && m == "GET") {
        PgTransaction tx(_db, "BEGIN READ ONLY");
        actAs(&caller);
        PgResult r = _db.exec(select + " WHERE id = $1", {id});
        tx.commit();
        if (r.rows() != 1)
            throw storageError(404, "NoSuchBucket", "Bucket not found");
        return HttpResponse::json(200, bucketJson(r, 0));
    }
    if (parts.size() == 2 && m == "PUT") {
        const Json body = parseStorageJsonBody(req);
        std::optional<std::string> limit;
        std::optional<std::string> types;
        options(body, &limit, &types);
        PgTransaction tx(_db);
        actAs(&caller);
        // Absent fields are treated differently: public keeps its value through coalesce, while a
        // missing size limit or type list is set to NULL and so removed. The CASE is needed
        // because ARRAY() over a NULL list would give an empty array, not NULL.
        PgResult r = _db.exec(
            "UPDATE storage.buckets SET public = coalesce($2::boolean, public), file_size_limit = $3::bigint, "
            "allowed_mime_types = CASE WHEN $4::jsonb IS NULL THEN NULL ELSE "
            "ARRAY(SELECT jsonb_array_elements_text($4::jsonb)) END, updated_at = now() WHERE id = $1 RETURNING id",
            {id,
             body.contains("public") && body["public"].is_boolean()
                 ? PgParam(body["public"].get<bool>() ? "true" : "false")
                 : PgParam(),
             limit, types});
        tx.commit();
        if (r.rows() != 1)
            throw storageError(404, "NoSuchBucket", "Bucket not found");
        return HttpResponse::json(200, Json{{"message", "Successfully updated"}});
    }
    const bool empty = parts.size() == 3 && parts[2] == "empty" && m == "POST";
    if (empty || (parts.size() == 2 && m == "DELETE")) {
        PgTransaction tx(_db);
        actAs(&caller);
        requireBucket(id);
        if (empty) {
            // Takes names and versions from the deleted rows, as they are needed afterwards to
            // find the files. The files follow once the commit has gone through.
            PgResult r = _db.exec("DELETE FROM storage.objects WHERE bucket_id = $1 RETURNING name, version", {id});
            tx.commit();
            for (int i = 0; i < r.rows(); ++i)
                removeFile(id, r.text(i, 0), r.value(i, 1).value_or(""));
            return HttpResponse::json(200, Json{{"message", "Successfully emptied"}});
        }
        PgResult n = _db.exec("SELECT count(*) FROM storage.objects WHERE bucket_id = $1", {id});
        // Checked ahead of the DELETE to give a clear refusal; fromPgError() words a foreign key
        // violation the same way.
        if (n.text(0, 0) != "0")
            throw storageError(409, "InvalidRequest", "The bucket you tried to delete is not empty");
        _db.exec("DELETE FROM storage.buckets WHERE id = $1", {id});
        tx.commit();
        // Runs after the commit and clears whatever is left in the bucket's folder. The path is
        // built from the id, and an empty id would name the storage root itself, so
        // requireValidBucket() must have run before this point.
        QDir(QDir(_config.storageDir).absolutePath() + QLatin1Char('/') + QString::fromStdString(id))
            .removeRecursively();
        return HttpResponse::json(200, Json{{"message", "Successfully deleted"}});
    }
    throw storageError(404, "NotFound", "Route not found", 404);
}

} // namespace quorvel::gateway
