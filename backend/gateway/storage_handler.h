#pragma once

// /storage/v1: buckets and objects. Object rows live in storage.objects, where row-level rules
// decide per request (under the caller's role and claims) who may read, write and remove which
// names; the bytes live in files under the configured storage folder. Errors come in the hosted
// service's shape: {"statusCode":"404","code":"NoSuchKey","error":"not_found","message":...},
// most of them with HTTP 400.

#include "config.h"
#include "http_types.h"
#include "jwt.h"
#include "pg.h"
#include "rest_handler.h"

#include <QString>

namespace quorvel::gateway {

class StorageHandler {
public:
    StorageHandler(PgConnection &db, const GatewayConfig &config) : _db(db), _config(config) {}
    // subpath: the part after /storage/v1/.
    HttpResponse handle(const HttpRequest &req, const std::string &subpath, const Caller &caller,
                        JwtFailure bearerFailure);

    // Routes that the hosted API gateway serves without an API key (addresses used in links and
    // image tags): GET/HEAD of public and signed objects and renders.
    static bool isOpenRoute(const QByteArray &method, const QString &subpath);

private:
    struct Bucket {
        std::string id;
        bool isPublic = false;
        std::optional<long long> fileSizeLimit;
        std::vector<std::string> allowedMimeTypes;
    };
    struct StoredObject {
        std::string id;
        std::string version;
        Json metadata;
    };

    HttpResponse route(const HttpRequest &req, const std::string &subpath, const Caller &caller);
    HttpResponse buckets(const HttpRequest &req, const std::vector<std::string> &parts, const Caller &caller);
    HttpResponse upload(const HttpRequest &req, const std::string &bucket, const std::string &key,
                        const Caller &caller);
    HttpResponse download(const HttpRequest &req, const std::string &bucket, const std::string &key,
                          const Caller *caller, const Json *transform, bool signedAccess = false);
    HttpResponse sign(const HttpRequest &req, const std::string &bucket, const std::string &key, const Caller &caller,
                      bool render);
    HttpResponse signMany(const HttpRequest &req, const std::string &bucket, const Caller &caller);
    HttpResponse fromSignedUrl(const HttpRequest &req, const std::string &bucket, const std::string &key, bool render);
    HttpResponse removeMany(const HttpRequest &req, const std::string &bucket, const Caller &caller);
    HttpResponse removeOne(const std::string &bucket, const std::string &key, const Caller &caller);
    HttpResponse list(const HttpRequest &req, const std::string &bucket, const Caller &caller);

    // Starts the request's transaction part: role and claims of the caller (or service_role for
    // the public and signed routes, which the hosted service also serves past row-level rules).
    void actAs(const Caller *caller);
    Bucket requireBucket(const std::string &id);
    std::optional<StoredObject> findObject(const std::string &bucket, const std::string &key);
    QString fileOf(const std::string &bucket, const std::string &key, const std::string &version) const;
    void removeFile(const std::string &bucket, const std::string &key, const std::string &version) const;

    PgConnection &_db;
    const GatewayConfig &_config;
};

} // namespace quorvel::gateway
