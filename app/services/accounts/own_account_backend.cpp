/*
 * Carries out phone sign-in, password updates, token sessions and profile-picture storage by
 * forwarding each call to the backend client. Every forwarding method goes through gateway(), so a
 * missing client ends in a StateError before a request starts. Backend errors pass through here
 * unchanged. The two free functions at the end serve the callers instead: one words a caught
 * error, the other reads a text out of an answer's body.
 */
#include "services/accounts/own_account_backend.h"

#include "services/accounts/auth_service.h"
#include "services/accounts/session_mutation_scope.h"
#include "services/core/service_errors.h"
#include "services/supabase/supabase_service.h"

namespace quorvel {

// An unset lookup function and a lookup that answers null end in the same StateError, so callers
// can use the reference without a check.
SupabaseService &SupabaseOwnAccountBackend::gateway() const {
    SupabaseService *service = _gateway ? _gateway() : nullptr;
    if (!service) {
        throw StateError(QStringLiteral("The backend client is not initialized."));
    }
    return *service;
}

QCoro::Task<supabase::Session> SupabaseOwnAccountBackend::signInWithPhone(QString phone, QString password) {
    auto signingIn = gateway().client().auth().signInWithPassword({{}, phone, password});
    supabase::Session session = co_await signingIn;
    co_return session;
}

QCoro::Task<Json> SupabaseOwnAccountBackend::updatePassword(QString password) {
    supabase::UserAttributes attributes;
    attributes.password = password;
    auto updating = gateway().client().auth().updateUser(attributes);
    Json user = co_await updating;
    co_return user;
}

QCoro::Task<std::optional<supabase::Session>>
SupabaseOwnAccountBackend::setSessionFromRefreshToken(QString refreshToken) {
    auto setting = gateway().client().auth().setSession(refreshToken);
    supabase::Session session = co_await setting;
    // An answer without an access token counts as no session, whatever else it carries.
    co_return session.accessToken.isEmpty() ? std::nullopt : std::optional<supabase::Session>(session);
}

QString SupabaseOwnAccountBackend::restOrigin() const {
    return SessionMutationScope::originOf(gateway().client().restUrl());
}

QCoro::Task<void> SupabaseOwnAccountBackend::uploadObject(QString bucket, QString path, QByteArray bytes,
                                                          QString contentType) {
    supabase::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.contentType = contentType;
    options.upsert = true;
    auto uploading = gateway().client().storage().from(bucket).upload(path, bytes, options);
    co_await uploading;
}

QCoro::Task<void> SupabaseOwnAccountBackend::removeObject(QString bucket, QString path) {
    auto removing = gateway().client().storage().from(bucket).remove({path});
    co_await removing;
}

QCoro::Task<QString> SupabaseOwnAccountBackend::signedUrl(QString bucket, QString path, int expiresInSeconds) {
    auto signing = gateway().client().storage().from(bucket).createSignedUrl(path, expiresInSeconds);
    QString url = co_await signing;
    co_return url;
}

namespace {
// Calls itself for nested maps. Texts lose their quotes only as map values: an array goes through
// dump() and keeps JSON form, so {"a": "b", "c": ["d"]} becomes {a: b, c: ["d"]}.
QString valueText(const Json &value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    if (value.is_object()) {
        QStringList pairs;
        for (const auto &[key, item] : value.items()) {
            pairs << QString::fromStdString(key) + QStringLiteral(": ") + valueText(item);
        }
        return u'{' + pairs.join(QStringLiteral(", ")) + u'}';
    }
    return QString::fromStdString(value.dump());
}
} // namespace

QString accountCallTextForm(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        // Only server-function errors get the status-and-details form. A null body has nothing to
        // show, so the exception's own message takes the place of the details.
        if (e.source() != supabase::ErrorSource::Functions) {
            return accountErrorTextForm(error);
        }
        const Json &body = e.body();
        return QStringLiteral("FunctionException(status: %1, details: %2)")
            .arg(e.httpStatus())
            .arg(body.is_null() ? e.message() : valueText(body));
    } catch (...) {
        return accountErrorTextForm(error);
    }
}

std::optional<QString> bodyText(const Json &body, const char *key) {
    // The object test comes first because the key lookups after it rely on a map. A number or
    // boolean at the key gives none, just like a missing key.
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(body[key].get<std::string>());
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace quorvel
