/*
 * Converts releases, their platform rows and the update decision from backend JSON, and writes
 * releases and platform rows back. Each reader starts from a default-built value and passes that
 * value's own defaults as fallbacks. The readers are nested: a policy reads its release, which
 * reads its platform rows, so an exception in a row also ends the reading of the policy. Further
 * methods choose the notes for a language and the row for a platform.
 */
#include "models/app_release.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

namespace release_read {

std::optional<qint64> parseInt(const Json *value) {
    return lenientInteger(value);
}

bool parseBool(const Json *value) {
    if (!value || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // Only the exact value 1 is true, so 1.0 passes and 2 does not.
    if (value->is_number()) {
        return value->get<double>() == 1.0;
    }
    // Text is compared without regard to case: "TRUE" is true, but the string "1" is false
    // although the number 1 is true.
    return textForm(*value).toLower() == QLatin1String("true");
}

} // namespace release_read

namespace {

// Absent and blank stay different: a missing key gives no value, while a text of blanks gives an
// empty one.
std::optional<QString> optTrimmedText(const Json &json, std::string_view key) {
    const auto text = optText(json, key);
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

// The fallback replaces only an absent text. A status of blanks therefore becomes empty and not
// "pending".
QString trimmedTextOr(const Json &json, std::string_view key, const QString &fallback) {
    return optTrimmedText(json, key).value_or(fallback);
}

} // namespace

const QStringList &AppReleasePlatformStatus::platformNames() {
    static const QStringList names = {QStringLiteral("ios"),     QStringLiteral("android"), QStringLiteral("web"),
                                      QStringLiteral("windows"), QStringLiteral("macos"),   QStringLiteral("linux")};
    return names;
}

AppReleasePlatformStatus AppReleasePlatformStatus::fromJson(const Json &json) {
    AppReleasePlatformStatus status;
    status.id = optTextForm(json, "id");
    status.releaseId = optTextForm(json, "release_id");
    status.platform = trimmedTextOr(json, "platform", QString());
    status.storeUrl = trimmedTextOr(json, "store_url", QString());
    status.storeVersion = optTrimmedText(json, "store_version");
    status.storeBuildNumber = release_read::parseInt(json::find(json, "store_build_number"));
    status.status = trimmedTextOr(json, "status", status.status);
    status.checkedAt = lenientTime(json, "checked_at");
    // A payload of another kind, such as a list or a string, is dropped without an error and
    // rawPayload stays unset.
    if (const Json *payload = present(json, "raw_payload"); payload && payload->is_object()) {
        status.rawPayload = *payload;
    }
    return status;
}

// Unset ids leave no key in the object at all, whereas the other unset fields are written as an
// explicit null.
Json AppReleasePlatformStatus::toJson() const {
    Json json = Json::object();
    if (id) {
        json["id"] = *id;
    }
    if (releaseId) {
        json["release_id"] = *releaseId;
    }
    json["platform"] = platform;
    json["store_url"] = storeUrl;
    json["store_version"] = textOrNull(storeVersion);
    json["store_build_number"] = storeBuildNumber ? Json(*storeBuildNumber) : Json(nullptr);
    json["status"] = status;
    json["checked_at"] = utcTimeOrNull(checkedAt);
    json["raw_payload"] = rawPayload ? *rawPayload : Json(nullptr);
    return json;
}

AppRelease AppRelease::fromJson(const Json &json) {
    AppRelease release;
    release.id = optTextForm(json, "id").value_or(QString());
    release.version = trimmedTextOr(json, "version", QString());
    release.buildNumber = release_read::parseInt(json::find(json, "build_number"));
    release.releaseChannel = trimmedTextOr(json, "release_channel", release.releaseChannel);
    release.whatsNewDe = textOr(json, "whats_new_de", QString());
    release.whatsNewEn = textOr(json, "whats_new_en", QString());
    release.isMandatory = release_read::parseBool(json::find(json, "is_mandatory"));
    release.minimumVersion = optTrimmedText(json, "minimum_version");
    release.minimumBuildNumber = release_read::parseInt(json::find(json, "minimum_build_number"));
    // A missing is_active counts as active, while a missing is_mandatory counts as false. Once a
    // value is there, both follow parseBool, so 0 makes the release inactive.
    const Json *active = present(json, "is_active");
    release.isActive = !active || release_read::parseBool(active);
    release.createdAt = lenientTime(json, "created_at");
    // The rows may come under any of three names. The first name present decides, even if its
    // value is not a list, and rows under several names are not merged.
    for (const char *key : {"platform_statuses", "app_release_platform_status", "app_release_platform_statuses"}) {
        const Json *rows = present(json, key);
        if (!rows) {
            continue;
        }
        if (rows->is_array()) {
            for (const Json &row : *rows) {
                // A row that is not an object is refused instead of skipped; the error names the
                // key under which the list was found.
                if (!row.is_object()) {
                    throwWrongKind(key, "list of objects", row);
                }
                release.platformStatuses.push_back(AppReleasePlatformStatus::fromJson(row));
            }
        }
        break;
    }
    return release;
}

QString AppRelease::displayVersion() const {
    if (!buildNumber) {
        return version;
    }
    return version + QLatin1Char('+') + QString::number(*buildNumber);
}

QString AppRelease::whatsNewFor(const QString &languageCode) const {
    const bool english = languageCode.toLower().startsWith(QLatin1String("en"));
    const QString &chosen = english ? whatsNewEn : whatsNewDe;
    const QString &other = english ? whatsNewDe : whatsNewEn;
    // Blank is judged on the trimmed text, but the text is returned untrimmed. If both languages
    // are blank, the result is the other one as it stands.
    return chosen.trimmed().isEmpty() ? other : chosen;
}

// Case is ignored on both sides, so "iOS" finds a row stored as "ios". The first match is returned
// as a copy; changing it leaves the release untouched.
std::optional<AppReleasePlatformStatus> AppRelease::statusForPlatform(const QString &platform) const {
    const QString wanted = platform.toLower();
    for (const AppReleasePlatformStatus &status : platformStatuses) {
        if (status.platform.toLower() == wanted) {
            return status;
        }
    }
    return std::nullopt;
}

// The id, the creation time and the platform rows are not part of this object. Unset optionals are
// written as null instead of being left out, so an update can overwrite an earlier value.
Json AppRelease::toUpsertJson(const Timestamp &now) const {
    Json json = Json::object();
    json["version"] = version;
    json["build_number"] = buildNumber ? Json(*buildNumber) : Json(nullptr);
    json["release_channel"] = releaseChannel;
    json["whats_new_de"] = whatsNewDe;
    json["whats_new_en"] = whatsNewEn;
    json["is_mandatory"] = isMandatory;
    json["minimum_version"] = textOrNull(minimumVersion);
    json["minimum_build_number"] = minimumBuildNumber ? Json(*minimumBuildNumber) : Json(nullptr);
    json["is_active"] = isActive;
    // The stamp comes from the argument, converted to UTC; the release has no member for it and
    // fromJson does not read it.
    json["updated_at"] = now.toUtc().toIso8601();
    return json;
}

AppUpdatePolicy AppUpdatePolicy::fromJson(const Json &json) {
    AppUpdatePolicy policy;
    // An unknown state is kept as received. isCurrent, isUpdateAvailable and isMandatory then all
    // answer false, the same as for the default "none".
    policy.state = trimmedTextOr(json, "state", policy.state);
    if (const Json *release = present(json, "release"); release && release->is_object()) {
        policy.release = AppRelease::fromJson(*release);
    }
    policy.storeUrl = trimmedTextOr(json, "store_url", QString());
    // Carried by the answer but not kept; still they must be of their kind.
    for (const char *key : {"platform", "release_channel", "installed_version", "reason"}) {
        checkOptText(json, key);
    }
    return policy;
}

} // namespace quorvel
