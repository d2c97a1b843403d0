/*
 * Adapts the backend client's storage and functions APIs to the interfaces the operations classes
 * use. An adapter forwards its calls to the client it holds, and one built over a gateway also
 * remembers that gateway. under() asks the gateway for a client bound to the scope and wraps it in
 * a new adapter. That new adapter has no gateway, so asking it for a further scope throws, while a
 * null scope still hands back the adapter itself.
 */
#include "services/supabase/storage_adapters.h"

#include "services/core/service_errors.h"

namespace quorvel {

// what starts the message, so callers pass a capitalised subject such as "This object storage".
void throwScopeNotCarried(const char *what) {
    throw StateError(QStringLiteral("%1 cannot carry a session scope").arg(QLatin1String(what)));
}

// The returned pointer is borrowed in both cases. With given set, owned is left untouched;
// otherwise the pointer lives only as long as owned keeps the new adapter.
ObjectStorage *storageOrOwn(ObjectStorage *given, SupabaseService &gateway, std::unique_ptr<ObjectStorage> &owned) {
    if (given) {
        return given;
    }
    owned = std::make_unique<SupabaseObjectStorage>(gateway);
    return owned.get();
}

namespace {

// An adapter's view under scope: no scope is the adapter itself (the base's answer), and a scope
// is carried by the adapter made over the gateway's client for it.
template <typename Base, typename Make>
std::shared_ptr<Base> scopedAdapter(Base &adapter, SupabaseService *gateway, const SessionScopePtr &scope,
                                    const char *what, Make make) {
    // The qualified call bypasses virtual dispatch. A plain adapter.under(scope) would land in the
    // override that called this helper and recurse without end. For ObjectStorage the base answers
    // with a non-owning pointer, so the adapter must outlive it.
    if (!scope) {
        return adapter.Base::under(scope);
    }
    if (!gateway) {
        throwScopeNotCarried(what);
    }
    return make(*gateway);
}

} // namespace

SupabaseAudioObjectStorage::SupabaseAudioObjectStorage(supabase::StorageClient storage, QString bucket)
    : _storage(std::move(storage)), _bucket(std::move(bucket)) {}

// _gateway is kept as a plain pointer, so the gateway must outlive this adapter for under() to
// work.
SupabaseAudioObjectStorage::SupabaseAudioObjectStorage(SupabaseService &gateway, QString bucket)
    : _storage(gateway.storage()), _bucket(std::move(bucket)), _gateway(&gateway) {}

std::shared_ptr<AudioObjectStorage> SupabaseAudioObjectStorage::under(SessionScopePtr scope) {
    return scopedAdapter<AudioObjectStorage>(
        *this, _gateway, scope, "This audio storage", [&](SupabaseService &gateway) {
            // The lambda's gateway parameter hides nothing but the member's null case:
            // scopedAdapter has checked the pointer before calling. Capturing by reference is fine
            // because make runs before under() returns. The bucket is passed on, or the scoped
            // adapter would fall back to the default one.
            return std::make_shared<SupabaseAudioObjectStorage>(gateway.storage(scope), _bucket);
        });
}

QCoro::Task<void> SupabaseAudioObjectStorage::upload(QString path, QByteArray bytes, QString cacheControl, bool upsert,
                                                     QString contentType) {
    supabase::FileOptions options;
    options.cacheControl = cacheControl;
    options.upsert = upsert;
    options.contentType = contentType;
    // The parameters are taken by value, so they live in the coroutine frame and stay valid while
    // the upload is suspended. A failure is not caught here and reaches whoever awaits the task.
    const supabase::StorageFileApi files = _storage.from(_bucket);
    auto uploading = files.upload(path, bytes, options);
    co_await uploading;
}

QCoro::Task<QString> SupabaseAudioObjectStorage::createSignedUrl(QString path, int expiresIn) {
    const supabase::StorageFileApi files = _storage.from(_bucket);
    auto signing = files.createSignedUrl(path, expiresIn);
    QString address = co_await signing;
    co_return address;
}

QCoro::Task<void> SupabaseAudioObjectStorage::remove(QStringList paths) {
    const supabase::StorageFileApi files = _storage.from(_bucket);
    auto removing = files.remove(paths);
    co_await removing;
}

SupabaseObjectStorage::SupabaseObjectStorage(supabase::StorageClient storage) : _storage(std::move(storage)) {}

SupabaseObjectStorage::SupabaseObjectStorage(SupabaseService &gateway)
    : _storage(gateway.storage()), _gateway(&gateway) {}

std::shared_ptr<ObjectStorage> SupabaseObjectStorage::under(SessionScopePtr scope) {
    return scopedAdapter<ObjectStorage>(*this, _gateway, scope, "This object storage", [&](SupabaseService &gateway) {
        return std::make_shared<SupabaseObjectStorage>(gateway.storage(scope));
    });
}

QCoro::Task<void> SupabaseObjectStorage::upload(QString bucket, QString path, QByteArray bytes, UploadOptions options) {
    supabase::FileOptions fileOptions;
    // Fields are copied by name because the two option structs are separate types; an option added
    // to UploadOptions has no effect until it is copied here too.
    fileOptions.cacheControl = options.cacheControl;
    fileOptions.contentType = options.contentType;
    fileOptions.upsert = options.upsert;
    const supabase::StorageFileApi files = _storage.from(bucket);
    auto uploading = files.upload(path, bytes, fileOptions);
    co_await uploading;
}

QCoro::Task<QByteArray> SupabaseObjectStorage::download(QString bucket, QString path) {
    const supabase::StorageFileApi files = _storage.from(bucket);
    auto downloading = files.download(path);
    QByteArray bytes = co_await downloading;
    co_return bytes;
}

QCoro::Task<void> SupabaseObjectStorage::remove(QString bucket, QStringList paths) {
    const supabase::StorageFileApi files = _storage.from(bucket);
    auto removing = files.remove(paths);
    co_await removing;
}

QCoro::Task<QString> SupabaseObjectStorage::createSignedUrl(QString bucket, QString path, int expiresInSeconds) {
    const supabase::StorageFileApi files = _storage.from(bucket);
    auto signing = files.createSignedUrl(path, expiresInSeconds);
    QString address = co_await signing;
    co_return address;
}

QString SupabaseObjectStorage::getPublicUrl(QString bucket, QString path) {
    // Not a coroutine: the address comes back directly, with nothing to await.
    return _storage.from(bucket).getPublicUrl(path);
}

SupabaseServerFunctions::SupabaseServerFunctions(supabase::FunctionsClient functions)
    : _functions(std::move(functions)) {}

SupabaseServerFunctions::SupabaseServerFunctions(SupabaseService &gateway)
    : _functions(gateway.functions()), _gateway(&gateway) {}

std::shared_ptr<ServerFunctions> SupabaseServerFunctions::under(SessionScopePtr scope) {
    return scopedAdapter<ServerFunctions>(
        *this, _gateway, scope, "These server functions",
        [&](SupabaseService &gateway) { return std::make_shared<SupabaseServerFunctions>(gateway.functions(scope)); });
}

Json SupabaseServerFunctions::bodyData(const QByteArray &body) {
    // A body of only whitespace counts as empty too. The nullptr becomes a JSON null.
    if (body.trimmed().isEmpty()) {
        return nullptr;
    }
    // The last argument turns parse exceptions off, so malformed input gives a discarded value to
    // test for. For example, {"code":7} becomes an object and 404 a number, while Bad gateway
    // fails to parse and becomes a string.
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        // Decoding through QString replaces invalid UTF-8 bytes, so the resulting JSON string can
        // be serialised later without throwing.
        return Json(QString::fromUtf8(body).toStdString());
    }
    return parsed;
}

QCoro::Task<ServerFunctions::Response> SupabaseServerFunctions::invoke(QString name, Json body) {
    Response response;
    try {
        auto calling = _functions.invoke(name, body);
        supabase::FunctionResponse answer = co_await calling;
        response.status = answer.status;
        response.data = answer.data;
    } catch (const supabase::FunctionsRelayException &) {
        // The relay failed, not the function: no answer of the function to hand back.
        throw;
    } catch (const supabase::FunctionsHttpException &e) {
        // An HTTP failure turns into an ordinary response here: a 409 with body {"code":"taken"}
        // returns status 409 and that object as data. Callers must therefore check status, since a
        // normal return does not mean success. Exceptions of other types pass through to the
        // caller.
        response.status = e.status();
        response.data = bodyData(e.bodyBytes());
    }
    co_return response;
}

} // namespace quorvel
