#pragma once

// Object storage (/storage/v1), shaped like the service's official clients:
//
//   auto bucket = client.storage().from("images");
//   auto uploading = bucket.upload("org_icons/a.png", bytes, {.cacheControl = "3600", .upsert = true});
//   UploadResult stored = co_await uploading;
//   auto signing = bucket.createSignedUrl("org_icons/a.png", 3600);
//   QString address = co_await signing;
//
// Every call copies what it needs, so a StorageFileApi may be a temporary. Refusals are thrown as
// BackendException (source Storage; the real status is effectiveStatus(), storage answers most
// 4xx as HTTP 400), missing answers as TransportException / TimeoutException.

#include "supabase/errors.h"
#include "supabase/http_client.h"
#include "supabase/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {

struct FileOptions {
    // Seconds, sent as "max-age=N"; the download answers carry it as Cache-Control.
    QString cacheControl = QStringLiteral("3600");
    // Empty: the type of a local file by its name, else "text/plain;charset=UTF-8".
    QString contentType;
    // Overwrite an object at the same path instead of failing with "409" Duplicate.
    bool upsert = false;
    // Stored as the object's user metadata (x-metadata).
    std::optional<Json> metadata;
};

// Image transformation of the render path. Unset values keep the original.
struct TransformOptions {
    std::optional<int> width;
    std::optional<int> height;
    QString resize;             // "cover" (default), "contain" or "fill"
    std::optional<int> quality; // 20..100
    QString format;             // "origin" keeps the stored format
    bool isEmpty() const { return !width && !height && resize.isEmpty() && !quality && format.isEmpty(); }
};

struct SearchOptions {
    int limit = 100;
    int offset = 0;
    QString sortColumn = QStringLiteral("name"); // name, created_at, updated_at, last_accessed_at
    bool ascending = true;
    QString search; // part of the entry's name
};

struct UploadResult {
    QString id;       // the object's id
    QString path;     // the path inside the bucket
    QString fullPath; // bucket + "/" + path, as the service answers it (Key)
};

struct SignedUrl {
    QString path;
    QString signedUrl; // the full address; empty when error is set
    QString error;
};

// An entry of a listing or of a removal answer. Folders of a listing have no id.
struct FileObject {
    QString name;
    std::optional<QString> id;
    QString bucketId;
    QString createdAt;
    QString updatedAt;
    QString lastAccessedAt;
    Json metadata; // size, mimetype, cacheControl, eTag, lastModified ...; null for folders
    Json raw;      // the entry as it arrived
};

struct Bucket {
    QString id;
    QString name;
    bool isPublic = false;
    std::optional<qint64> fileSizeLimit;
    QStringList allowedMimeTypes;
    QString createdAt;
    QString updatedAt;
};

struct BucketOptions {
    bool isPublic = false;
    std::optional<qint64> fileSizeLimit; // bytes
    QStringList allowedMimeTypes;        // empty: every type; "image/*" forms allowed
};

namespace detail {
struct StorageContext {
    QUrl storageUrl; // ".../storage/v1"
    QString apiKey;
    std::shared_ptr<HttpClient> http;
    HeaderList headers;
    std::chrono::milliseconds timeout{0};
    std::function<QCoro::Task<QString>()> accessToken;
};
} // namespace detail

struct StorageOptions {
    QUrl storageUrl;
    QString apiKey;
    std::shared_ptr<HttpClient> http;
    HeaderList headers;
    std::chrono::milliseconds timeout{0};
    // The bearer of the current session; empty text or no provider sends the key as bearer.
    std::function<QCoro::Task<QString>()> accessToken;
};

// The objects of one bucket.
class StorageFileApi {
public:
    // POST: creates, or with upsert overwrites.
    QCoro::Task<UploadResult> upload(const QString &path, const QByteArray &data,
                                     const FileOptions &options = {}) const;
    QCoro::Task<UploadResult> uploadFile(const QString &path, const QString &localFile,
                                         const FileOptions &options = {}) const;
    // PUT: replaces an existing object.
    QCoro::Task<UploadResult> update(const QString &path, const QByteArray &data,
                                     const FileOptions &options = {}) const;
    QCoro::Task<UploadResult> updateFile(const QString &path, const QString &localFile,
                                         const FileOptions &options = {}) const;

    // With the caller's rights; a transform goes through the render path.
    QCoro::Task<QByteArray> download(const QString &path, const TransformOptions &transform = {}) const;
    // Writes atomically: the file appears complete or not at all.
    QCoro::Task<void> downloadToFile(const QString &path, const QString &localFile,
                                     const TransformOptions &transform = {}) const;

    // A full address valid for expiresIn seconds; fails for a missing or unreadable object.
    QCoro::Task<QString> createSignedUrl(const QString &path, int expiresIn, const TransformOptions &transform = {},
                                         const QString &downloadAs = {}) const;
    QCoro::Task<QList<SignedUrl>> createSignedUrls(const QStringList &paths, int expiresIn) const;
    // The address of an object in a public bucket (no request is made).
    QString getPublicUrl(const QString &path, const TransformOptions &transform = {},
                         const QString &downloadAs = {}) const;

    // The removed objects; paths that do not exist (or may not be removed) are skipped.
    QCoro::Task<QList<FileObject>> remove(const QStringList &paths) const;
    // The files and folders directly under prefix.
    QCoro::Task<QList<FileObject>> list(const QString &prefix = {}, const SearchOptions &options = {}) const;

    QString bucketId() const { return _bucket; }

    // "a//b/" -> "a/b": the form the service keys objects by.
    static QString cleanPath(const QString &path);

private:
    friend class StorageClient;
    StorageFileApi(std::shared_ptr<const detail::StorageContext> context, QString bucket)
        : _context(std::move(context)), _bucket(std::move(bucket)) {}

    std::shared_ptr<const detail::StorageContext> _context;
    QString _bucket;
};

class StorageClient {
public:
    explicit StorageClient(StorageOptions options);

    StorageFileApi from(const QString &bucket) const;

    // Bucket management: the service key's rights.
    QCoro::Task<QList<Bucket>> listBuckets() const;
    QCoro::Task<Bucket> getBucket(const QString &id) const;
    QCoro::Task<QString> createBucket(const QString &id, const BucketOptions &options = {}) const;
    QCoro::Task<void> updateBucket(const QString &id, const BucketOptions &options) const;
    QCoro::Task<void> emptyBucket(const QString &id) const;
    QCoro::Task<void> deleteBucket(const QString &id) const;

    QUrl storageUrl() const;

private:
    std::shared_ptr<detail::StorageContext> _context;
};

} // namespace supabase
