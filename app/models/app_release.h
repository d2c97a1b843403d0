#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The store status of a release on one platform, a row of "app_release_platform_status".
struct AppReleasePlatformStatus {
    std::optional<QString> id;
    std::optional<QString> releaseId;
    QString platform;
    QString storeUrl;
    std::optional<QString> storeVersion;
    std::optional<qint64> storeBuildNumber;
    QString status = QStringLiteral("pending");
    std::optional<Timestamp> checkedAt;
    std::optional<Json> rawPayload;

    // The platforms a release has rows for, in the order they are written.
    static const QStringList &platformNames();

    static AppReleasePlatformStatus fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const AppReleasePlatformStatus &) const = default;
};

// A published release of the application, a row of "app_releases" with its platform rows.
struct AppRelease {
    QString id;
    QString version;
    std::optional<qint64> buildNumber;
    QString releaseChannel = QStringLiteral("production");
    QString whatsNewDe;
    QString whatsNewEn;
    bool isMandatory = false;
    std::optional<QString> minimumVersion;
    std::optional<qint64> minimumBuildNumber;
    bool isActive = true;
    std::optional<Timestamp> createdAt;
    QList<AppReleasePlatformStatus> platformStatuses;

    static AppRelease fromJson(const Json &json);

    // "1.4.9+9", or the version alone without a build number.
    QString displayVersion() const;
    // English for language codes starting with "en", German otherwise; the other language when
    // the chosen text is blank.
    QString whatsNewFor(const QString &languageCode) const;
    std::optional<AppReleasePlatformStatus> statusForPlatform(const QString &platform) const;
    // The row for an insert or update of "app_releases", stamped with the given time.
    Json toUpsertJson(const Timestamp &now) const;
    Json toUpsertJson() const { return toUpsertJson(Timestamp::nowUtc()); }

    bool operator==(const AppRelease &) const = default;
};

// The backend's update decision for the installed application ("get_app_update_policy").
struct AppUpdatePolicy {
    QString state = QStringLiteral("none"); // "current", "optional_update", "required_update"; else none
    std::optional<AppRelease> release;
    QString storeUrl;

    static AppUpdatePolicy fromJson(const Json &json);

    bool isCurrent() const { return state == QLatin1String("current"); }
    bool isUpdateAvailable() const {
        return state == QLatin1String("optional_update") || state == QLatin1String("required_update");
    }
    bool isMandatory() const { return state == QLatin1String("required_update"); }

    bool operator==(const AppUpdatePolicy &) const = default;
};

// Shared lenient readers of the system records.
namespace release_read {
// null stays null; integers as they are; other numbers truncated; else the trimmed text form as a
// decimal integer, null when it is not one.
std::optional<qint64> parseInt(const Json *value);
// True for the boolean true, the number 1 or a text form that is "true" in lower case.
bool parseBool(const Json *value);
} // namespace release_read

} // namespace quorvel
