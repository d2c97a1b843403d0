/*
 * Carries the sign-in calls, function calls and device records to the backend, and translates
 * organisation references into uuids. The calls go through the gateway's client, its REST
 * interface or its transport, and failures reach the caller as exceptions. The free functions
 * compare a reference with the active organisation before any lookup, so a known organisation
 * needs no request.
 */
#include "services/accounts/auth_facade.h"

#include "platform/preferences_store.h"
#include "services/accounts/signed_in_member.h"
#include "utils/trimmed_text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace quorvel {

namespace {

bool isAnyUuid(const QString &text) {
    // The anchors demand the whole text, so surrounding spaces fail the match; callers trim first.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

SupabaseAuthFacadeService::SupabaseAuthFacadeService(SupabaseService &gateway,
                                                     MarkIntentionalSignOut markIntentionalSignOut, Clock *clock)
    : _gateway(gateway), _markIntentionalSignOut(std::move(markIntentionalSignOut)),
      _clock(clock ? *clock : Clock::system()) {}

QCoro::Task<void> SupabaseAuthFacadeService::signOutAuth() {
    // The mark is set before the sign-out starts, so it is already in place when the session ends.
    // Without a callback the sign-out simply goes ahead.
    if (_markIntentionalSignOut) {
        _markIntentionalSignOut();
    }
    // Local scope ends this session only; the user's sessions on other devices continue.
    auto signingOut = _gateway.client().auth().signOut(supabase::SignOutScope::Local);
    co_await signingOut;
}

QCoro::Task<supabase::AuthResponse> SupabaseAuthFacadeService::signInWithPasswordRaw(QString email, QString password) {
    auto signingIn = _gateway.client().auth().signInWithPassword({email, {}, password});
    supabase::Session session = co_await signingIn;
    supabase::AuthResponse response;
    response.user = session.user;
    response.session = session;
    co_return response;
}

QCoro::Task<void> SupabaseAuthFacadeService::updateCurrentUserPassword(QString password) {
    supabase::UserAttributes attributes;
    attributes.password = password;
    auto updating = _gateway.client().auth().updateUser(attributes);
    co_await updating;
}

QCoro::Task<EdgeFunctionResponse> SupabaseAuthFacadeService::invokeEdgeFunction(QString name, Json body,
                                                                                SessionScopePtr scope) {
    auto &client = _gateway.client();
    const auto session = client.auth().currentSession();
    // A signed-in user's token goes out when there is one; otherwise the anonymous key stands in,
    // so functions can also be called before sign-in.
    const QString bearer = session && !session->accessToken.isEmpty() ? session->accessToken : client.anonKey();
    supabase::HttpRequest request;
    request.method = "POST";
    QUrl url = client.url().adjusted(QUrl::StripTrailingSlash);
    url.setPath(url.path() + QStringLiteral("/functions/v1/") + QString::fromUtf8(QUrl::toPercentEncoding(name)));
    request.url = url;
    for (const auto &header : client.defaultHeaders()) {
        request.setHeader(header.first, header.second);
    }
    request.setHeader("apikey", client.anonKey().toUtf8());
    request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = QByteArray::fromStdString(body.dump());
    // Under a scope the request goes through the scoped transport, which refuses it after a switch.
    const auto http = _gateway.http(scope);
    auto sending = http->send(request);
    const supabase::HttpResponse response = co_await sending;
    // Only 200 to 299 pass; a 304, for example, takes the error path too.
    if (response.status < 200 || response.status >= 300) {
        supabase::throwErrorResponse(supabase::ErrorSource::Functions, response.status, response.headers,
                                     response.body);
    }
    EdgeFunctionResponse result;
    result.status = response.status;
    if (!response.body.isEmpty()) {
        // Parsing runs with exceptions off, so a plain-text answer such as "done" yields a
        // discarded value and is then kept as a JSON string instead of failing the call.
        result.data = Json::parse(response.body.toStdString(), nullptr, false);
        if (result.data.is_discarded()) {
            result.data = response.body.toStdString();
        }
    }
    co_return result;
}

QCoro::Task<void> SupabaseAuthFacadeService::upsertDeviceTokenTracking(QString deviceId, QString memberNumber) {
    // The clock counts microseconds and Qt takes milliseconds: 1700000000123456 becomes
    // 1700000000123.
    const qint64 millis = _clock.now().microsSinceEpoch() / 1000;
    const QString now =
        QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const Json row{{"device_id", deviceId}, {"member_number", memberNumber}, {"platform", "unknown"},
                   {"is_active", true},     {"last_login_at", now},          {"updated_at", now}};
    // The conflict columns make the pair the key: a repeated login updates its row, while another
    // member on the same device gets a separate one.
    auto query =
        _gateway.rest().from(QStringLiteral("device_tokens")).upsert(row, QStringLiteral("device_id,member_number"));
    auto running = query.execute();
    co_await running;
}

bool activeOrganizationCacheMatchesRequest(const std::optional<QString> &activeOrganizationId,
                                           const std::optional<QString> &activeOrganizationUuid,
                                           const QString &requested) {
    const QString reference = requested.trimmed();
    // Without this check a blank request would match a blank stored id.
    if (reference.isEmpty()) {
        return false;
    }
    // The reference may be the organisation's id or its uuid, compared exactly after trimming:
    // "17" matches a stored " 17 ", but not "017".
    if (activeOrganizationId && reference == activeOrganizationId->trimmed()) {
        return true;
    }
    return activeOrganizationUuid && reference == activeOrganizationUuid->trimmed();
}

bool routeMatchesActiveOrganization(const std::optional<QString> &activeOrganizationId,
                                    const std::optional<QString> &activeOrganizationUuid, const QString &route) {
    return activeOrganizationCacheMatchesRequest(activeOrganizationId, activeOrganizationUuid, route);
}

// Tries the cheapest source first: a uuid is returned as it is, then the active organisation
// answers, and only then does the lookup run. For "17" with "17" active and a valid uuid stored,
// no lookup happens.
QCoro::Task<std::optional<QString>>
resolveOrganizationUuidForRoute(std::optional<QString> activeOrganizationId,
                                std::optional<QString> activeOrganizationUuid,
                                std::function<QCoro::Task<std::optional<QString>>(QString)> lookup, QString route) {
    const QString reference = route.trimmed();
    if (reference.isEmpty()) {
        co_return std::nullopt;
    }
    if (isAnyUuid(reference)) {
        co_return reference;
    }
    const QString activeUuid = activeOrganizationUuid ? activeOrganizationUuid->trimmed() : QString();
    // A match alone isn't enough; if the stored uuid is missing or malformed, the lookup decides.
    if (activeOrganizationCacheMatchesRequest(activeOrganizationId, activeOrganizationUuid, reference) &&
        isAnyUuid(activeUuid)) {
        co_return activeUuid;
    }
    auto looking = lookup(reference);
    const std::optional<QString> found = co_await looking;
    // An answer that isn't a uuid counts as not found, so callers get a well-formed uuid or
    // nothing.
    if (found && isAnyUuid(found->trimmed())) {
        co_return found->trimmed();
    }
    co_return std::nullopt;
}

// Resolves from stored ids alone, without waiting on a request.
QString offlineOrganizationUuid(const SignedInMember &signedIn, const QString &organizationId) {
    const QString route = organizationId.trimmed();
    if (SupabaseService::looksLikeUuid(route)) {
        return route;
    }
    const std::optional<QString> uuid = signedIn.organizationUuidIfAny();
    if (uuid && routeMatchesActiveOrganization(signedIn.organizationIdIfAny(), uuid, route)) {
        return *uuid;
    }
    // An unknown reference comes back trimmed but unresolved, so the result may be a number or
    // empty and callers can't assume a uuid.
    return route;
}

} // namespace quorvel
