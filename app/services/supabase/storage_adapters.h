#pragma once

#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/system_operations.h"

#include <supabase/functions.h>
#include <supabase/storage.h>

namespace quorvel {

// The audio operations' storage over one bucket of the backend client's storage API.
class SupabaseAudioObjectStorage final : public AudioObjectStorage {
public:
    explicit SupabaseAudioObjectStorage(supabase::StorageClient storage,
                                        QString bucket = QString::fromLatin1(GameLogAudioOperations::bucket));
    // Over the gateway's storage, so that work under a session scope carries it.
    explicit SupabaseAudioObjectStorage(SupabaseService &gateway,
                                        QString bucket = QString::fromLatin1(GameLogAudioOperations::bucket));

    QCoro::Task<void> upload(QString path, QByteArray bytes, QString cacheControl, bool upsert,
                             QString contentType) override;
    QCoro::Task<QString> createSignedUrl(QString path, int expiresIn) override;
    QCoro::Task<void> remove(QStringList paths) override;
    std::shared_ptr<AudioObjectStorage> under(SessionScopePtr scope) override;

private:
    supabase::StorageClient _storage;
    QString _bucket;
    SupabaseService *_gateway = nullptr;
};

// Object storage of any bucket over the backend client's storage API.
class SupabaseObjectStorage final : public ObjectStorage {
public:
    explicit SupabaseObjectStorage(supabase::StorageClient storage);
    // Over the gateway's storage, so that work under a session scope carries it.
    explicit SupabaseObjectStorage(SupabaseService &gateway);

    QCoro::Task<void> upload(QString bucket, QString path, QByteArray bytes, UploadOptions options) override;
    QCoro::Task<QByteArray> download(QString bucket, QString path) override;
    QCoro::Task<void> remove(QString bucket, QStringList paths) override;
    QCoro::Task<QString> createSignedUrl(QString bucket, QString path, int expiresInSeconds) override;
    QString getPublicUrl(QString bucket, QString path) override;
    std::shared_ptr<ObjectStorage> under(SessionScopePtr scope) override;

private:
    supabase::StorageClient _storage;
    SupabaseService *_gateway = nullptr;
};

// Server functions over the backend client's functions API. A function's non-2xx answer is
// returned with its status; a failing relay or a missing answer is thrown.
class SupabaseServerFunctions final : public ServerFunctions {
public:
    explicit SupabaseServerFunctions(supabase::FunctionsClient functions);
    // Over the gateway's server functions, so that work under a session scope carries it.
    explicit SupabaseServerFunctions(SupabaseService &gateway);

    QCoro::Task<Response> invoke(QString name, Json body) override;
    std::shared_ptr<ServerFunctions> under(SessionScopePtr scope) override;

    // The body as the functions client would read it: JSON when it parses, else the text; null
    // when empty.
    static Json bodyData(const QByteArray &body);

private:
    supabase::FunctionsClient _functions;
    SupabaseService *_gateway = nullptr;
};

// A scope given to a storage or functions adapter that has no gateway to build the scoped client
// from: refused, because the work would otherwise go out under whatever session is current.
[[noreturn]] void throwScopeNotCarried(const char *what);

// The object storage of an operations class: the one given (tests give fakes), else the backend
// client's own, which owned then keeps.
ObjectStorage *storageOrOwn(ObjectStorage *given, SupabaseService &gateway, std::unique_ptr<ObjectStorage> &owned);

} // namespace quorvel
