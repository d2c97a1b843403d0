/*
 * Compares version texts, opens web addresses outside the application and asks the backend for its
 * update policy. Version texts are cut into numeric segments and a build number, so the comparison
 * is by number and not by letter. AppVersionGateService sends the installed version through a
 * replaceable call and turns the answer into a policy or none. The "what's new" flags live in the
 * preferences under a key derived from that policy's release, so reading and marking must be given
 * the same release.
 */
#include "services/maintenance/update_policy_service.h"

#include "services/settings/display_settings_service.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QDesktopServices>

namespace quorvel {

namespace {

// "V2" gives 2. Text without digits, empty text and a number too large for qint64 all give 0.
qint64 digitsOnly(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        }
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : 0;
}

struct ParsedVersion {
    QList<qint64> segments;
    qint64 build = 0;
};

// Splitting keeps empty parts, so there is a first part even for empty text, and "1..2" yields the
// segments 1, 0 and 2.
ParsedVersion parseVersion(const QString &text) {
    const QStringList parts = text.trimmed().split(u'+');
    ParsedVersion parsed;
    if (parts.size() >= 2) {
        parsed.build = digitsOnly(parts.last());
    }
    const QString core = parts.first();
    if (core.isEmpty()) {
        parsed.segments = {0};
        return parsed;
    }
    for (const QString &piece : core.split(u'.')) {
        parsed.segments.push_back(digitsOnly(piece));
    }
    return parsed;
}

int sign(qint64 a, qint64 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// "1.10" comes after "1.9" because 10 is greater than 9. The build decides only when all segments
// are equal: "2.0" against "2.0.0+1" compares build 0 with 1 and gives -1.
int compareAppVersions(const QString &a, const QString &b) {
    const ParsedVersion left = parseVersion(a);
    const ParsedVersion right = parseVersion(b);
    const qsizetype length = std::max(left.segments.size(), right.segments.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 l = i < left.segments.size() ? left.segments[i] : 0;
        const qint64 r = i < right.segments.size() ? right.segments[i] : 0;
        if (l != r) {
            return sign(l, r);
        }
    }
    return sign(left.build, right.build);
}

std::optional<QUrl> appStoreUrlToOpen(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Store and download addresses are web addresses; a file, script or custom-scheme address
    // from a backend row or a notification must not reach the system's opener.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<bool> openAppStoreUrl(QString address, ExternalUrlOpener opener) {
    const std::optional<QUrl> url = appStoreUrlToOpen(address);
    if (!url) {
        co_return false;
    }
    if (!opener) {
        co_return QDesktopServices::openUrl(*url);
    }
    QCoro::Task<bool> open = opener(*url);
    const bool opened = co_await open;
    co_return opened;
}

AppVersionGateService::AppVersionGateService(PreferencesStore &preferences, RpcCall rpc)
    : _preferences(preferences), _rpc(std::move(rpc)) {
    if (!_rpc) {
        // The gateway is looked up at each call, not at construction. The lambda captures nothing,
        // so its coroutine does not depend on the lambda object staying alive.
        _rpc = [](QString name, Json params) -> QCoro::Task<Json> {
            auto query = SupabaseService::instance().client().rpc(name, params);
            auto execution = query.execute();
            auto response = co_await execution;
            Json data = response.data;
            co_return data;
        };
    }
}

QCoro::Task<AppVersionIdentity> AppVersionGateService::installedIdentity() const {
    // "1.4.9+9" gives version "1.4.9" and build 9; without a "+" the build is 0.
    const QStringList parts = AppReleaseVersion::fullVersion.split(u'+');
    AppVersionIdentity identity;
    identity.installedVersion = parts.first();
    identity.installedBuildNumber = parts.size() > 1 ? parts.last().toLongLong() : 0;
    co_return identity;
}

QCoro::Task<std::optional<AppUpdatePolicy>> AppVersionGateService::checkPolicy() const {
    try {
        const AppVersionIdentity identity = co_await installedIdentity();
        Json params = Json::object();
        params["p_platform"] = platformName;
        params["p_channel"] = channelName;
        params["p_installed_version"] = identity.installedVersion;
        params["p_installed_build_number"] = identity.installedBuildNumber;
        QCoro::Task<Json> call = _rpc(QStringLiteral("get_app_update_policy"), params);
        Json answer = co_await call;
        // The policy may arrive as JSON text inside a JSON string and is then parsed a second
        // time. Text that holds no object is logged as a failure, whereas a direct answer that is
        // no object, such as null, quietly means no policy.
        if (answer.is_string()) {
            answer = Json::parse(answer.get<std::string>());
            if (!answer.is_object()) {
                throw FormatException(QStringLiteral("update policy is not a map"));
            }
        }
        if (!answer.is_object()) {
            co_return std::nullopt;
        }
        co_return AppUpdatePolicy::fromJson(answer);
    } catch (...) {
        appLog(QStringLiteral("[AppVersionGate] update policy unavailable: ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Version "1.4.9" with build 9 gives "whats_new_shown_production_1.4.9_9"; a missing build is
// written as 0. Policies without a release version share one "unknown" key, so marking one marks
// them all.
QString AppVersionGateService::whatsNewShownKey(const AppUpdatePolicy &policy) {
    const QString prefix = QStringLiteral("whats_new_shown_") + channelName + u'_';
    if (!policy.release || policy.release->version.trimmed().isEmpty()) {
        return prefix + QStringLiteral("unknown");
    }
    return prefix + policy.release->version.trimmed() + u'_' + QString::number(policy.release->buildNumber.value_or(0));
}

QCoro::Task<bool> AppVersionGateService::wasWhatsNewShown(AppUpdatePolicy policy) const {
    co_return _preferences.getBool(whatsNewShownKey(policy)).value_or(false);
}

QCoro::Task<void> AppVersionGateService::markWhatsNewShown(AppUpdatePolicy policy) const {
    // A refused write becomes an exception, so the caller learns that the flag was not kept.
    if (!_preferences.setBool(whatsNewShownKey(policy), true)) {
        throw AppException(QStringLiteral("preference %1 could not be stored").arg(whatsNewShownKey(policy)));
    }
    co_return;
}

} // namespace quorvel
