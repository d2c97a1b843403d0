/*
 * Converts inbox notifications and notification preferences between JSON and structs, and picks
 * the texts to show in a given language. One field table per type serves both reading and writing,
 * so an entry changed there affects both directions. After the table has run, a notification
 * without a game id gets one from its nested maps. The localized getters look into the data map
 * first and fall back to the plain title, body or subtitle of the record.
 */
#include "models/notification.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace record_fields;
using namespace record_read;

namespace {

// The game a notification without "game_id" refers to, from its target parameters or its data.
std::optional<QString> gameIdFrom(const Json &row) {
    // The order is the priority: "target_params" is searched before "data", and the first id that
    // is not blank wins. A blank id in the first map does not end the search; the second map is
    // still tried.
    for (const char *key : {"target_params", "data"}) {
        const Json *source = present(row, key);
        if (!source || !source->is_object()) {
            continue;
        }
        const Json *value = present(*source, "gameId");
        if (!value) {
            // The second spelling is tried only when "gameId" is not present. A "gameId" that is
            // present but blank is not replaced by "game_id" from the same map.
            value = present(*source, "game_id");
        }
        if (!value) {
            continue;
        }
        const QString gameId = textForm(*value).trimmed();
        if (!gameId.isEmpty()) {
            return gameId;
        }
    }
    return std::nullopt;
}

// Maps are kept as they come; anything else reads as an empty map.
struct ObjectOrEmpty {
    static Json read(const Json &obj, std::string_view key) { return objectOrEmpty(obj, key); }
    // Returns the map as held, so an empty one gives {} and not null.
    static Json write(const Json &value) { return value; }
};

// The fallback for the type is taken from a fresh object, which keeps "general" defined in the
// struct alone.
const auto kNotificationFields = fieldTable<MemberNotification>(
    field("id", &MemberNotification::id), field("organization_id", &MemberNotification::organizationId),
    field("member_id", &MemberNotification::memberId), field("title", &MemberNotification::title),
    field("body", &MemberNotification::body), field("subtitle", &MemberNotification::subtitle),
    field("notification_type", &MemberNotification::notificationType, TextOr{MemberNotification().notificationType}),
    field("target_route", &MemberNotification::targetRoute), field("game_id", &MemberNotification::gameId),
    field("target_params", &MemberNotification::targetParams, ObjectOrEmpty{}),
    field("onesignal_notification_id", &MemberNotification::onesignalNotificationId),
    field("is_read", &MemberNotification::isRead, BoolOr{false}),
    field("read_at", &MemberNotification::readAt, OptUtcTime{}),
    field("data", &MemberNotification::data, ObjectOrEmpty{}),
    field("created_at", &MemberNotification::createdAt, UtcTime{}),
    field("sent_at", &MemberNotification::sentAt, UtcTime{}));

// The single switches fall back to on and the overall off switch to false, so a row that lacks
// them leaves notifications enabled. These fallbacks repeat the struct's start values; change both
// together.
const auto kPreferenceFields = fieldTable<NotificationPreference>(
    field("id", &NotificationPreference::id), field("member_id", &NotificationPreference::memberId),
    field("gameday_start", &NotificationPreference::gamedayStart, BoolOr{true}),
    field("gameday_protocol_entry", &NotificationPreference::gamedayProtocolEntry, BoolOr{true}),
    field("gameday_chat_message", &NotificationPreference::gamedayChatMessage, BoolOr{true}),
    field("gameday_goal", &NotificationPreference::gamedayGoal, BoolOr{true}),
    field("gameday_checkin", &NotificationPreference::gamedayCheckin, BoolOr{true}),
    field("gameday_todo_assignment", &NotificationPreference::gamedayTodoAssignment, BoolOr{true}),
    field("gameday_access_assignment", &NotificationPreference::gamedayAccessAssignment, BoolOr{true}),
    field("settings_member_added", &NotificationPreference::settingsMemberAdded, BoolOr{true}),
    field("settings_member_removed", &NotificationPreference::settingsMemberRemoved, BoolOr{true}),
    field("all_notifications_disabled", &NotificationPreference::allNotificationsDisabled, BoolOr{false}),
    field("created_at", &NotificationPreference::createdAt), field("updated_at", &NotificationPreference::updatedAt));

} // namespace

MemberNotification MemberNotification::fromJson(const Json &json) {
    MemberNotification n = kNotificationFields.read(json);
    // An id from the row's own "game_id" takes precedence. A derived id is stored in the same
    // field, so later code, toJson() included, cannot tell the two apart.
    if (!n.gameId) {
        n.gameId = gameIdFrom(json);
    }
    return n;
}

Json MemberNotification::toJson() const {
    return kNotificationFields.write(*this);
}

// Sets the flag and the time together so that they cannot disagree. An earlier read time is
// replaced; this object stays as it is.
MemberNotification MemberNotification::copyWith(const Timestamp &readAt) const {
    MemberNotification copy = *this;
    copy.isRead = true;
    copy.readAt = readAt;
    return copy;
}

std::optional<QString> MemberNotification::localizedValueFromData(const Json &data, const QString &languageCode,
                                                                  const QString &field) {
    if (!data.is_object()) {
        return std::nullopt;
    }
    const auto content = data.find("localized_content");
    if (content == data.end() || !content->is_object()) {
        return std::nullopt;
    }
    // Entries are looked up by the lower-case language without its region: "de-AT" and "DE" both
    // become "de".
    QString code = languageCode.toLower();
    const qsizetype cut = code.indexOf(QLatin1Char('-'));
    if (cut >= 0) {
        code.truncate(cut);
    }
    auto entry = content->find(code.toStdString());
    // English stands in for a whole missing or null entry, not for a single missing text. With
    // "de" holding only a title and "en" holding title and body, asking for the body in "de" gives
    // nullopt, while asking in "fr" gives the English body.
    if (entry == content->end() || entry->is_null()) {
        entry = content->find("en");
    }
    // The end test has to come first, since an end iterator must not be dereferenced. The kind
    // test also stops an "en" entry that is null.
    if (entry == content->end() || !entry->is_object()) {
        return std::nullopt;
    }
    const auto value = entry->find(field.toStdString());
    if (value == entry->end() || value->is_null()) {
        return std::nullopt;
    }
    const QString text = textForm(*value).trimmed();
    // A blank text counts as none, so callers show the stored text and not an empty line.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Each text falls back on its own, so the result can combine a localized title with the plain
// body.
LocalizedNotificationContent MemberNotification::resolveLocalizedContent(const QString &title, const QString &body,
                                                                         const std::optional<QString> &subtitle,
                                                                         const Json &data,
                                                                         const QString &languageCode) {
    LocalizedNotificationContent content;
    content.title = localizedValueFromData(data, languageCode, QStringLiteral("title")).value_or(title);
    content.body = localizedValueFromData(data, languageCode, QStringLiteral("body")).value_or(body);
    const auto localizedSubtitle = localizedValueFromData(data, languageCode, QStringLiteral("subtitle"));
    // Stays optional, since value_or() would need a text even when neither source has a subtitle.
    content.subtitle = localizedSubtitle ? localizedSubtitle : subtitle;
    return content;
}

// Nothing is cached: each call searches data again, so a new language code takes effect at once.
QString MemberNotification::localizedTitle(const QString &languageCode) const {
    return localizedValueFromData(data, languageCode, QStringLiteral("title")).value_or(title);
}

QString MemberNotification::localizedBody(const QString &languageCode) const {
    return localizedValueFromData(data, languageCode, QStringLiteral("body")).value_or(body);
}

std::optional<QString> MemberNotification::localizedSubtitle(const QString &languageCode) const {
    const auto localized = localizedValueFromData(data, languageCode, QStringLiteral("subtitle"));
    return localized ? localized : subtitle;
}

NotificationPreference NotificationPreference::fromJson(const Json &json) {
    return kPreferenceFields.read(json);
}

Json NotificationPreference::toJson() const {
    return kPreferenceFields.write(*this);
}

} // namespace quorvel
