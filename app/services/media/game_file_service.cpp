/*
 * Uploads, deletes, downloads, signs, lists and picks the media files of a game, keeping a storage
 * object and its database row in step. An upload stores the object first and the row second, and
 * tries to remove the object again if the row does not come about. A deletion goes the other way,
 * row first and object last. Rows with sync_deleted_at set count as deleted in the reads here. A
 * session scope given to a call is passed to each storage and table request it makes.
 */
#include "services/media/game_file_service.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/image_format.h"

#include <supabase/errors.h>

#include <QFile>

namespace quorvel {

namespace {

std::string fileText(const QString &text) {
    return text.toStdString();
}

QString trimmedOrEmpty(const std::optional<QString> &value) {
    return value.value_or(QString()).trimmed();
}

// The query is taken by value, so the coroutine frame owns it while the request is pending.
QCoro::Task<Json> fileRowsOf(supabase::PostgrestQuery query) {
    auto executing = query.execute();
    const auto response = co_await executing;
    co_return requireRowList(response.data, QStringLiteral("game file rows"));
}

} // namespace

// The clock falls back to the system one, while the picker may stay null, which pickOneImage
// checks. Gateway, clock and picker are not owned and must outlive the service.
GameFileService::GameFileService(SupabaseService &gateway, Clock *clock, FilePicker *picker)
    : _gateway(gateway), _clock(clock ? *clock : Clock::system()), _picker(picker) {}

QString GameFileService::baseName(const QString &path) {
    const QStringList byBackslash = path.split(QLatin1Char('\\'));
    QString name = byBackslash.last().trimmed().isEmpty() ? path : byBackslash.last();
    while (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
        name.chop(1);
    }
    // Deals with slashes left inside the last part: "b/c.jpg" is cut at index 1 and gives "c.jpg".
    // Without a separator both searches give -1 and the name is returned whole.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? name : name.mid(cut + 1);
}

QCoro::Task<Json> GameFileService::uploadGameFileRecord(QString localPath, QString fileType, QString gameId,
                                                        std::optional<QString> gameLogId,
                                                        std::optional<QString> createdBy,
                                                        std::optional<QString> uploadId, SessionScopePtr scope) {
    const QString name = baseName(localPath);
    const bool keyed = uploadId.has_value();
    const QString key = keyed ? *uploadId : QString::number(_clock.nowMillis());
    // Game "g1", upload id "u7" and /tmp/a.jpg give "g1/u7_a.jpg". Without an upload id the
    // current milliseconds stand where "u7" does, so a later retry gets a path of its own.
    const QString objectPath = gameId + QLatin1Char('/') + key + QLatin1Char('_') + name;
    QString creator = trimmedOrEmpty(createdBy);
    // A blank creator counts as none and falls back to the signed-in user.
    if (creator.isEmpty()) {
        creator = trimmedOrEmpty(_gateway.currentAuthUserId());
    }
    appLog(QStringLiteral("🔵 [GAME_FILE_SERVICE] Created By: ") + creator);
    if (creator.isEmpty()) {
        throw StateError(QStringLiteral("User not authenticated - cannot upload file"));
    }
    // The whole file is read into memory before the first request, so a file that cannot be opened
    // leaves nothing on the backend.
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError(QStringLiteral("Cannot read file ") + localPath);
    }
    const QByteArray bytes = file.readAll();

    supabase::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    // Overwriting is allowed only with an upload id, where a repeat is meant to hit the same
    // object.
    options.upsert = keyed;
    // Served and listed as what the bytes are; the name may say otherwise.
    const std::optional<ImageFormat> format = imageFormatOf(bytes);
    if (format) {
        options.contentType = format->contentType;
    }
    auto bucket = _gateway.storage(scope).from(kBucket);
    auto uploading = bucket.upload(objectPath, bytes, options);
    co_await uploading;

    Json row = Json::object();
    // Lets the upsert below match the row of an earlier attempt. Otherwise the row is sent without
    // an id and inserted.
    if (keyed) {
        row["id"] = fileText(*uploadId);
    }
    row["game_id"] = fileText(gameId);
    row["file_path"] = fileText(objectPath);
    row["file_type"] = fileText(fileType);
    row["file_size"] = bytes.size();
    row["original_filename"] = fileText(name);
    // For bytes of no recognised format both the upload option and this column stay unset.
    if (format) {
        row["content_type"] = fileText(format->contentType);
    }
    row["created_by"] = fileText(creator);
    if (const QString log = trimmedOrEmpty(gameLogId); !log.isEmpty()) {
        row["game_log_id"] = fileText(log);
    }
    auto table = _gateway.rest(scope).from(kTable);
    Json stored;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here until the
    // clean-up has been awaited, and is then rethrown.
    std::exception_ptr refused;
    try {
        auto writing =
            fileRowsOf(keyed ? table.upsert(row, QStringLiteral("id")).select() : table.insert(row).select());
        stored = co_await writing;
    } catch (...) {
        refused = std::current_exception();
    }
    // An answer without rows counts as a failure too, since the return below needs a first
    // element.
    if (refused || stored.empty()) {
        // The object was stored for a row that did not come about. Without a row of its own it
        // would never be shown nor deleted; one that a row still names (an earlier attempt of the
        // same upload id) stays.
        auto cleaning = removeOrphanObject(keyed ? *uploadId : QString(), objectPath, scope);
        co_await cleaning;
        if (refused) {
            std::rethrow_exception(refused);
        }
        throw StateError(QStringLiteral("Failed to create game file record"));
    }
    co_return stored[0];
}

// Best effort: errors are logged and swallowed, so the upload's own failure is what reaches the
// caller. An empty row id skips the lookup. If the lookup itself fails, the removal is skipped as
// well and the object stays.
QCoro::Task<void> GameFileService::removeOrphanObject(QString rowId, QString objectPath, SessionScopePtr scope) {
    try {
        if (!rowId.isEmpty()) {
            auto reading = fileRowsOf(_gateway.rest(scope)
                                          .from(kTable)
                                          .select(QStringLiteral("id"))
                                          .eq(QStringLiteral("id"), rowId)
                                          .is(QStringLiteral("sync_deleted_at"), nullptr));
            if (!(co_await reading).empty()) {
                co_return;
            }
        }
        auto bucket = _gateway.storage(scope).from(kBucket);
        auto removing = bucket.remove({objectPath});
        co_await removing;
    } catch (...) {
        appLog(QStringLiteral("[GameFileService] orphaned object not removed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> GameFileService::deleteGameFile(QString fileId, QString filePath, SessionScopePtr scope) {
    // Builds a fresh query for each call, since the row is read once before and once after the
    // delete.
    auto visible = [this, fileId, scope] {
        return _gateway.rest(scope)
            .from(kTable)
            .select(QStringLiteral("id"))
            .eq(QStringLiteral("id"), fileId)
            .is(QStringLiteral("sync_deleted_at"), nullptr);
    };
    auto before = fileRowsOf(visible());
    const bool existed = !(co_await before).empty();

    auto removal = _gateway.rest(scope).from(kTable);
    removal.delete_().eq(QStringLiteral("id"), fileId);
    auto removingRow = removal.execute();
    co_await removingRow;
    // Under row-level security a delete can touch no row and still report success, so a second
    // read is needed to notice a refusal. A row that was not visible beforehand skips this check
    // and the call goes on to the object, which lets a repeated call finish an earlier deletion.
    if (existed) {
        auto after = fileRowsOf(visible());
        if (!(co_await after).empty()) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                             QStringLiteral("Game file could not be deleted"));
        }
    }
    auto bucket = _gateway.storage(scope).from(kBucket);
    auto removingObject = bucket.remove({filePath});
    co_await removingObject;
}

QCoro::Task<QByteArray> GameFileService::downloadFileBytes(QString filePath, SessionScopePtr scope) {
    auto bucket = _gateway.storage(scope).from(kBucket);
    auto downloading = bucket.download(filePath);
    co_return co_await downloading;
}

// The address expires after kSignedUrlSeconds, 3600 seconds or one hour, so it should not be kept
// for longer.
QCoro::Task<QString> GameFileService::getSignedUrl(QString filePath) {
    auto bucket = _gateway.storage().from(kBucket);
    auto signing = bucket.createSignedUrl(filePath, kSignedUrlSeconds);
    co_return co_await signing;
}

QCoro::Task<QString> GameFileService::getSignedThumbnailUrl(QString filePath) {
    try {
        supabase::TransformOptions transform;
        transform.width = kThumbnailSize;
        transform.height = kThumbnailSize;
        transform.resize = QStringLiteral("cover");
        auto bucket = _gateway.storage().from(kBucket);
        auto signing = bucket.createSignedUrl(filePath, kSignedUrlSeconds, transform);
        co_return co_await signing;
    } catch (...) {
        appLog(QStringLiteral("[GameFileService] thumbnail address failed, using the plain one: ") +
               errorText(std::current_exception()));
    }
    // Placed after the catch block because co_await is not allowed inside it. A failure of the
    // plain address is passed on to the caller.
    auto plain = getSignedUrl(filePath);
    co_return co_await plain;
}

// Keeps only rows with a game_log_id; the false given to order() asks for descending creation
// time.
QCoro::Task<std::vector<Json>> GameFileService::getFilesWithGameLogs(QString gameId) {
    auto query = _gateway.rest()
                     .from(kTable)
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("game_id"), gameId)
                     .not_(QStringLiteral("game_log_id"), QStringLiteral("is"), nullptr)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("created_at"), false);
    auto reading = fileRowsOf(std::move(query));
    const Json rows = co_await reading;
    co_return std::vector<Json>(rows.begin(), rows.end());
}

// A missing picker is an error, while a cancelled or empty choice gives none. If several files
// come back, the first is used.
QCoro::Task<std::optional<PickedFile>> GameFileService::pickOneImage() {
    if (!_picker) {
        throw FilePickerMissingPlatform(QStringLiteral("No image picker on this device"));
    }
    FilePickRequest request;
    request.kind = FileKind::Image;
    auto picking = _picker->pickFiles(request);
    const std::optional<FilePickerResult> picked = co_await picking;
    if (!picked || picked->files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return picked->files.first();
}

QCoro::Task<std::optional<PickedFile>> GameFileService::pickImageFromGallery() {
    return pickOneImage();
}

QCoro::Task<std::optional<PickedFile>> GameFileService::takePhotoWithCamera() {
    return pickOneImage();
}

} // namespace quorvel
