#include "services/media/game_file_service.h"

#include "services/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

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

QCoro::Task<Json> fileRowsOf(supabase::PostgrestQuery query) {
    auto executing = query.execute();
    const auto response = co_await executing;
    co_return requireRowList(response.data, QStringLiteral("game file rows"));
}

} // namespace

GameFileService::GameFileService(SupabaseService &gateway, Clock *clock)
    : _gateway(gateway), _clock(clock ? *clock : Clock::system()) {}

QString GameFileService::baseName(const QString &path) {
    const QStringList byBackslash = path.split(QLatin1Char('\\'));
    QString name = byBackslash.last().trimmed().isEmpty() ? path : byBackslash.last();
    while (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
        name.chop(1);
    }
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
    const QString objectPath = gameId + QLatin1Char('/') + key + QLatin1Char('_') + name;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError(QStringLiteral("Cannot read file ") + localPath);
    }
    const QByteArray bytes = file.readAll();

    supabase::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = keyed;
    auto bucket = _gateway.storage(scope).from(kBucket);
    auto uploading = bucket.upload(objectPath, bytes, options);
    co_await uploading;

    QString creator = trimmedOrEmpty(createdBy);
    if (creator.isEmpty()) {
        creator = trimmedOrEmpty(_gateway.currentAuthUserId());
    }
    appLog(QStringLiteral("🔵 [GAME_FILE_SERVICE] Created By: ") + creator);
    if (creator.isEmpty()) {
        throw StateError(QStringLiteral("User not authenticated - cannot upload file"));
    }

    Json row = Json::object();
    if (keyed) {
        row["id"] = fileText(*uploadId);
    }
    row["game_id"] = fileText(gameId);
    row["file_path"] = fileText(objectPath);
    row["file_type"] = fileText(fileType);
    row["file_size"] = bytes.size();
    row["original_filename"] = fileText(name);
    row["created_by"] = fileText(creator);
    if (const QString log = trimmedOrEmpty(gameLogId); !log.isEmpty()) {
        row["game_log_id"] = fileText(log);
    }
    auto table = _gateway.rest(scope).from(kTable);
    auto writing = fileRowsOf(keyed ? table.upsert(row, QStringLiteral("id")).select() : table.insert(row).select());
    const Json stored = co_await writing;
    if (stored.empty()) {
        throw StateError(QStringLiteral("Failed to create game file record"));
    }
    co_return stored[0];
}

QCoro::Task<void> GameFileService::deleteGameFile(QString fileId, QString filePath, SessionScopePtr scope) {
    auto visible = [this, fileId, scope] {
        return _gateway.rest(scope)
            .from(kTable)
            .select(QStringLiteral("id"))
            .eq(QStringLiteral("id"), fileId)
            .is(QStringLiteral("sync_deleted_at"), nullptr);
    };
    auto before = fileRowsOf(visible());
    const bool existed = !(co_await before).empty();

    auto bucket = _gateway.storage(scope).from(kBucket);
    auto removingObject = bucket.remove({filePath});
    co_await removingObject;
    auto removal = _gateway.rest(scope).from(kTable);
    removal.delete_().eq(QStringLiteral("id"), fileId);
    auto removingRow = removal.execute();
    co_await removingRow;

    if (existed) {
        auto after = fileRowsOf(visible());
        if (!(co_await after).empty()) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                             QStringLiteral("Game file could not be deleted"));
        }
    }
}

QCoro::Task<QByteArray> GameFileService::downloadFileBytes(QString filePath, SessionScopePtr scope) {
    auto bucket = _gateway.storage(scope).from(kBucket);
    auto downloading = bucket.download(filePath);
    co_return co_await downloading;
}

} // namespace quorvel
