#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/storage_adapters.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QUrl>
#include <QUuid>

namespace quorvel {

namespace {

const QUuid kUrlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
const QString kTable = QStringLiteral("game_log_audio");

std::optional<QString> audioStringField(const Json &row, const char *key) {
    if (!row.is_object() || !row.contains(key) || !row[key].is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(row[key].get<std::string>());
}

QString contentTypeFor(const QString &extension) {
    if (extension == QLatin1String("wav")) {
        return QStringLiteral("audio/wav");
    }
    if (extension == QLatin1String("ogg")) {
        return QStringLiteral("audio/ogg");
    }
    if (extension == QLatin1String("mp3")) {
        return QStringLiteral("audio/mpeg");
    }
    if (extension == QLatin1String("flac")) {
        return QStringLiteral("audio/flac");
    }
    if (extension == QLatin1String("webm")) {
        return QStringLiteral("audio/webm");
    }
    return QStringLiteral("audio/mp4");
}

QString quoted(const QString &text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

GameLogAudioOperations::GameLogAudioOperations(SupabaseService &gateway, std::shared_ptr<AudioObjectStorage> storage,
                                               Clock *clock)
    : _gateway(gateway), _storage(std::move(storage)), _clock(clock ? clock : &Clock::system()) {
    if (!_storage) {
        _storage = std::make_shared<SupabaseAudioObjectStorage>(gateway);
    }
}

QString GameLogAudioOperations::audioExtension(const QByteArray &audio) {
    if (audio.size() >= 12 && audio.startsWith("RIFF") && audio.mid(8, 4) == "WAVE") {
        return QStringLiteral("wav");
    }
    if (audio.size() >= 8 && audio.mid(4, 4) == "ftyp") {
        return QStringLiteral("m4a");
    }
    if (audio.startsWith("OggS")) {
        return QStringLiteral("ogg");
    }
    if (audio.startsWith("fLaC")) {
        return QStringLiteral("flac");
    }
    if (audio.startsWith("\x1a\x45\xdf\xa3")) {
        return QStringLiteral("webm");
    }
    if (audio.startsWith("ID3") ||
        (audio.size() >= 2 && quint8(audio[0]) == 0xff && (quint8(audio[1]) & 0xe0) == 0xe0)) {
        return QStringLiteral("mp3");
    }
    return QStringLiteral("m4a");
}

QString GameLogAudioOperations::audioObjectPath(const QString &gameId, const QString &logId, const QString &suffix,
                                                const QByteArray &audio) {
    return QStringLiteral("game_logs/") + gameId + QLatin1Char('/') + logId + QLatin1Char('_') + suffix +
           QLatin1Char('.') + audioExtension(audio);
}

QString GameLogAudioOperations::audioRowId(const QString &logId, const QString &storagePath) {
    const QString name = QStringLiteral("qorv-audio:") + logId + QLatin1Char(':') + storagePath;
    return QUuid::createUuidV5(kUrlNamespace, name).toString(QUuid::WithoutBraces);
}

bool GameLogAudioOperations::isPendingTranscript(const std::optional<QString> &transcript) {
    return !transcript || transcript->isEmpty() || *transcript == QLatin1String(pendingTranscript);
}

QCoro::Task<QString> GameLogAudioOperations::uploadGameLogAudio(QByteArray audio, QString gameId, QString logId,
                                                                std::optional<QString> uploadId,
                                                                SessionScopePtr scope) {
    const QString suffix =
        uploadId && !uploadId->isEmpty() ? *uploadId : QString::number(_clock->now().millisSinceEpoch());
    const QString path = audioObjectPath(gameId, logId, suffix, audio);
    appLog(QStringLiteral("[SupabaseService] Uploading audio via Supabase Storage..."));
    appLog(QStringLiteral("[SupabaseService] File path: ") + path);
    appLog(QStringLiteral("[SupabaseService] Audio data size: ") + QString::number(audio.size()) +
           QStringLiteral(" bytes"));
    const auto session = _gateway.client().auth().currentSession();
    if (!session) {
        appLog(QStringLiteral("[SupabaseService] Auth status: NOT AUTHENTICATED"));
    } else {
        appLog(QStringLiteral("[SupabaseService] Auth status: Authenticated (") +
               _gateway.currentAuthUserEmail().value_or(QString()) + QStringLiteral(")"));
        appLog(QStringLiteral("[SupabaseService] Access token length: ") +
               QString::number(session->accessToken.size()));
    }
    try {
        if (!_storage) {
            throw StateError(QStringLiteral("Audio storage is not available."));
        }
        // The stored object carries the type of the bytes it holds.
        const auto files = _storage->under(scope);
        auto uploading =
            files->upload(path, audio, QStringLiteral("3600"), true, contentTypeFor(audioExtension(audio)));
        co_await uploading;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Audio upload error: ") + errorText(std::current_exception()));
        throw;
    }
    appLog(QStringLiteral("[SupabaseService] Audio upload successful: ") + path);
    co_return path;
}

QCoro::Task<QString> GameLogAudioOperations::saveGameLogAudio(std::optional<double> durationSeconds,
                                                              qint64 fileSizeBytes, QString logId, QString storagePath,
                                                              SessionScopePtr scope) {
    appLog(QStringLiteral("[SupabaseService] Saving audio metadata..."));
    appLog(QStringLiteral("[SupabaseService] Game log ID: ") + logId);
    appLog(QStringLiteral("[SupabaseService] Storage path: ") + storagePath);
    try {
        auto saving = saveSteps(durationSeconds, fileSizeBytes, logId, storagePath, scope);
        QString id = co_await saving;
        appLog(QStringLiteral("[SupabaseService] Audio metadata saved successfully (id: ") + id + QStringLiteral(")"));
        co_return id;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Error saving audio metadata: ") + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<QString> GameLogAudioOperations::saveSteps(std::optional<double> durationSeconds, qint64 fileSizeBytes,
                                                       QString logId, QString storagePath, SessionScopePtr scope) {
    Json row = Json::object();
    row["id"] = audioRowId(logId, storagePath);
    row["game_log_id"] = logId;
    row["storage_path"] = storagePath;
    row["duration_seconds"] = durationSeconds;
    row["file_size_bytes"] = fileSizeBytes;
    row["transcript"] = nullptr;
    auto upsert = _gateway.rest(scope)
                      .from(kTable)
                      .upsert(row, QStringLiteral("game_log_id,storage_path"), true)
                      .select(QStringLiteral("id"));
    const auto upserted = co_await upsert.execute();
    std::optional<QString> id;
    if (upserted.data.is_array() && !upserted.data.empty()) {
        id = audioStringField(upserted.data[0], "id");
    } else {
        auto query = liveRows(_gateway.rest(scope), kTable, QStringLiteral("id"))
                         .eq(QStringLiteral("game_log_id"), logId)
                         .eq(QStringLiteral("storage_path"), storagePath)
                         .maybeSingle();
        const auto existing = co_await query.execute();
        id = audioStringField(existing.data, "id");
    }
    if (!id || id->isEmpty()) {
        throw StateError(QStringLiteral("Audio metadata was not confirmed by the server"));
    }
    co_return QString(*id);
}

QCoro::Task<void> GameLogAudioOperations::updateGameLogAudioTranscript(QString audioId, QString transcript,
                                                                       SessionScopePtr scope) {
    try {
        auto query = _gateway.rest(scope)
                         .from(kTable)
                         .update(Json{{"transcript", transcript}})
                         .eq(QStringLiteral("id"), audioId)
                         .select(QStringLiteral("id"))
                         .single();
        co_await query.execute();
        appLog(QStringLiteral("[SupabaseService] Transcript updated for audio: ") + audioId);
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Error updating transcript: ") + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<bool> GameLogAudioOperations::updateGameLogAudioTranscriptIfPending(QString audioId, QString transcript,
                                                                                SessionScopePtr scope) {
    const Json change = {{"transcript", transcript}};
    auto whileNull = _gateway.rest(scope)
                         .from(kTable)
                         .update(change)
                         .eq(QStringLiteral("id"), audioId)
                         .is(QStringLiteral("transcript"), nullptr)
                         .select(QStringLiteral("id"));
    const auto first = co_await whileNull.execute();
    if (first.data.is_array() && !first.data.empty()) {
        co_return true;
    }
    auto whileMarked = _gateway.rest(scope)
                           .from(kTable)
                           .update(change)
                           .eq(QStringLiteral("id"), audioId)
                           .in(QStringLiteral("transcript"), QStringList{QString(), QLatin1String(pendingTranscript)})
                           .select(QStringLiteral("id"));
    const auto second = co_await whileMarked.execute();
    if (second.data.is_array() && !second.data.empty()) {
        co_return true;
    }
    auto reading = liveRow(_gateway.rest(scope), kTable, QStringLiteral("transcript"), QStringLiteral("id"), audioId);
    const auto stored = co_await reading.execute();
    if (!stored.data.is_object()) {
        throw StateError(QStringLiteral("Audio metadata is no longer visible on the server"));
    }
    const std::optional<QString> current = audioStringField(stored.data, "transcript");
    if (!isPendingTranscript(current)) {
        co_return *current == transcript;
    }
    throw StateError(QStringLiteral("Pending audio transcript was not saved"));
}

std::function<QCoro::Task<bool>(QString, QString)>
GameLogAudioOperations::updateGameLogAudioTranscriptIfPendingFunction() {
    return [this](QString audioId, QString transcript) {
        return updateGameLogAudioTranscriptIfPending(audioId, transcript);
    };
}

QCoro::Task<void> GameLogAudioOperations::deleteGameLogAudio(QString audioId, SessionScopePtr scope) {
    try {
        auto deleting = deleteSteps(audioId, scope);
        co_await deleting;
        appLog(QStringLiteral("[SupabaseService] Audio deleted: ") + audioId);
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Error deleting audio: ") + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<void> GameLogAudioOperations::deleteSteps(QString audioId, SessionScopePtr scope) {
    auto reading =
        liveRow(_gateway.rest(scope), kTable, QStringLiteral("id, storage_path"), QStringLiteral("id"), audioId);
    const auto before = co_await reading.execute();
    const bool existed = before.data.is_object();
    const QString path = audioStringField(before.data, "storage_path").value_or(QString());
    if (existed && !path.isEmpty() && !_storage) {
        throw StateError(QStringLiteral("Audio storage is not available."));
    }
    // The row first, verified: the file of a row whose delete the row rules refused must stay.
    auto deleting = _gateway.rest(scope).from(kTable).delete_().eq(QStringLiteral("id"), audioId);
    co_await deleting.execute();
    if (existed) {
        auto again = liveRows(_gateway.rest(scope), kTable, QStringLiteral("id")).eq(QStringLiteral("id"), audioId);
        const auto after = co_await again.execute();
        if (!requireRowList(after.data, kTable).empty()) {
            throwMutationVerificationFailure(QStringLiteral("Delete game log audio"), audioId);
        }
    }
    if (existed && !path.isEmpty()) {
        const auto files = _storage->under(scope);
        auto removing = files->remove(QStringList{path});
        co_await removing;
    }
}

QStringList GameLogAudioOperations::audioPathCandidates(const QString &rawPath) {
    const QString text = rawPath.trimmed();
    QStringList candidates;
    auto add = [&candidates](const QString &candidate) {
        const QString trimmed = candidate.trimmed();
        if (!trimmed.isEmpty() && !candidates.contains(trimmed)) {
            candidates << trimmed;
        }
    };
    add(text);
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            const QString path = url.path(QUrl::FullyDecoded);
            static const QString publicPrefix = QStringLiteral("/storage/v1/object/public/audio/");
            static const QString signPrefix = QStringLiteral("/storage/v1/object/sign/audio/");
            if (path.startsWith(publicPrefix)) {
                add(path.mid(publicPrefix.size()));
            }
            if (path.startsWith(signPrefix)) {
                add(path.mid(signPrefix.size()));
            }
        }
    }
    if (text.startsWith(QLatin1Char('/'))) {
        add(text.mid(1));
    }
    if (text.startsWith(QLatin1String("audio/"))) {
        add(text.mid(6));
    }
    if (text.startsWith(QLatin1String("/audio/"))) {
        add(text.mid(7));
    }
    return candidates;
}

QCoro::Task<QString> GameLogAudioOperations::getAudioFileUrl(QString rawPath) {
    const QStringList candidates = audioPathCandidates(rawPath);
    if (candidates.isEmpty()) {
        throw AppException(QStringLiteral("Invalid storage path for audio URL: ") + quoted(rawPath));
    }
    if (!_storage) {
        throw StateError(QStringLiteral("Audio storage is not available."));
    }
    std::exception_ptr lastError;
    for (const QString &candidate : candidates) {
        try {
            auto signing = _storage->createSignedUrl(candidate, 3600);
            QString url = co_await signing;
            appLog(QStringLiteral("[SupabaseService] Signed audio URL generated for path: ") + candidate);
            co_return url;
        } catch (...) {
            lastError = std::current_exception();
            appLog(QStringLiteral("[SupabaseService] Signed URL failed for path ") + quoted(candidate) +
                   QStringLiteral(": ") + errorText(lastError));
        }
    }
    appLog(QStringLiteral("[SupabaseService] Error getting audio URL. rawPath=") + quoted(rawPath) +
           QStringLiteral(" candidates=[") + candidates.join(QStringLiteral(", ")) + QStringLiteral("] lastError=") +
           (lastError ? errorText(lastError) : QStringLiteral("null")));
    if (lastError) {
        std::rethrow_exception(lastError);
    }
    throw AppException(QStringLiteral("Failed to create signed URL for audio"));
}

} // namespace quorvel
