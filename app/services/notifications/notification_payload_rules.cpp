/*
 * Reads notification payloads, which arrive with varying key spellings, and decides what they mean
 * for popups and clicks. fromRow and fromInboxCard bring database rows and inbox cards into the
 * common payload form, and the other functions read it through text and firstText, which treat a
 * missing value as empty. From there shouldSuppress compares a payload with the screen in view,
 * while resolveClick turns it into a target with a kind, a game and a page. Facts about a type
 * come from notification_kinds. Apart from RepeatGuard, which remembers the last signature, the
 * functions keep no state between calls.
 */
#include "services/notifications/notification_payload_rules.h"

#include "generated_l10n/app_localizations.h"
#include "models/notification.h"
#include "services/gameday/screen_presence_service.h"
#include "services/notifications/notification_kinds.h"

#include <array>

namespace quorvel::notification_payload {

namespace {

// Both spellings of each actor key are listed. The order has no effect, since a match on any of
// them is enough.
const std::array<std::string_view, 9> kPayloadActorKeys = {
    "actor_member_id",        "sender_member_id",    "created_by_member_id",
    "triggered_by_member_id", "actorMemberId",       "senderMemberId",
    "createdByMemberId",      "triggeredByMemberId", "member_id"};

// An object held as an object or as JSON text; anything else is an empty object.
Json paramsObject(const Json &payload) {
    const Json *value = json::find(payload, "target_params");
    if (!value) {
        return Json::object();
    }
    if (value->is_object()) {
        return *value;
    }
    // fromRow writes the parameters as JSON text and fromInboxCard as an object, so both forms
    // have to be read here.
    if (value->is_string() && !value->get<std::string>().empty()) {
        const std::optional<Json> decoded = json::tryParse(QByteArray::fromStdString(value->get<std::string>()));
        // Text that parses to something else, such as "[1]", is treated like missing parameters.
        if (decoded && decoded->is_object()) {
            return *decoded;
        }
    }
    return Json::object();
}

// Gives the trimmed value, or nullopt for a missing or blank one, so a caller can go on to its
// next source with value_or.
std::optional<QString> optionalText(const Json &value, std::string_view key) {
    const std::optional<QString> found = json::lenientString(value, key);
    return found && !found->trimmed().isEmpty() ? std::optional<QString>(found->trimmed()) : std::nullopt;
}

} // namespace

// The value is not trimmed here; callers that compare it or test it for emptiness trim it
// themselves.
QString text(const Json &payload, std::string_view key) {
    return json::lenientString(payload, key).value_or(QString());
}

// The order of the keys is their priority, and blank values are passed over: with notification_id
// " " and id "7" the result is "7".
QString firstText(const Json &payload, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const QString value = text(payload, key).trimmed();
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

Json fromRow(const Json &row, const QString &languageCode) {
    Json payload = Json::object();
    const Json *data = json::find(row, "data");
    if (data && data->is_object()) {
        // The row's data goes in first, so the row's own columns written below replace entries of
        // the same name.
        payload = *data;
    }
    const std::optional<QString> subtitle = json::lenientString(row, "subtitle");
    const QString kind = json::lenientString(row, "notification_type").value_or(QStringLiteral("general"));
    const LocalizedNotificationContent content =
        notification_kinds::textsOf(kind, text(row, "title"), text(row, "body"), subtitle,
                                    data && data->is_object() ? *data : Json::object(), languageCode);
    // The texts are already localized here. The underscore keeps them apart from keys of the data,
    // and popupSignature reads title and body back under these names.
    payload["_title"] = content.title.toStdString();
    payload["_body"] = content.body.toStdString();
    payload["_subtitle"] = content.subtitle.value_or(QString()).toStdString();
    payload["notification_id"] = text(row, "id").trimmed().toStdString();
    const std::optional<QString> type = json::lenientString(row, "notification_type");
    payload["notification_type"] = type.value_or(QStringLiteral("general")).toStdString();
    payload["target_route"] = text(row, "target_route").toStdString();
    const Json *params = json::find(row, "target_params");
    // Always written as text; a value in the row that is not an object becomes "{}".
    payload["target_params"] = params && params->is_object() ? params->dump() : std::string("{}");
    const Json *pushId = json::find(row, "onesignal_notification_id");
    // The key is always present, with null standing for a row without a push id.
    payload["onesignal_notification_id"] = pushId ? *pushId : Json(nullptr);
    return payload;
}

Json fromInboxCard(const MemberNotification &notification) {
    Json payload = Json::object();
    payload["notification_id"] = notification.id.toStdString();
    payload["target_route"] = notification.targetRoute.value_or(QString()).toStdString();
    payload["notification_type"] = notification.notificationType.toStdString();
    payload["target_params"] = notification.targetParams.is_object() ? notification.targetParams : Json::object();
    // An empty id is left out rather than written, so the key is present only when the card names
    // a game.
    if (notification.gameId && !notification.gameId->isEmpty()) {
        payload["gameId"] = notification.gameId->toStdString();
    }
    // resolveClick reads this key as its last source for the invitation to open.
    if (const Json *invitation = json::find(notification.data, "invitation_id")) {
        payload["invitation_id"] = *invitation;
    }
    return payload;
}

// Copies the game id from target_params to the top level in both spellings, replacing values
// already there, so that readers of either key see the same game. Without an id in the parameters
// the payload stays unchanged.
void addGameIds(Json &payload) {
    const std::optional<QString> game = optionalText(paramsObject(payload), "gameId");
    if (game) {
        payload["gameId"] = game->toStdString();
        payload["game_id"] = game->toStdString();
    }
}

bool isSelfTriggered(const Json &payload, const QString &memberId) {
    const QString member = memberId.trimmed();
    // An unknown member must stop here: an absent actor key also reads as empty and would match,
    // making each such notification look self-triggered.
    if (member.isEmpty()) {
        return false;
    }
    for (const std::string_view key : kPayloadActorKeys) {
        if (text(payload, key).trimmed() == member) {
            return true;
        }
    }
    return false;
}

bool isProtocolType(const QString &type) {
    return notification_kinds::opensProtocol(type);
}

bool isChatType(const QString &type) {
    return notification_kinds::opensChat(type);
}

// The top-level keys come before target_params here, whereas resolveClick asks the parameters
// first.
QString gameIdOf(const Json &payload) {
    const QString direct = firstText(payload, {"gameId", "game_id"});
    if (!direct.isEmpty()) {
        return direct;
    }
    return optionalText(paramsObject(payload), "gameId").value_or(QString());
}

// A push id identifies the notification by itself. Without one, route, type, game, title and body
// together stand for it, as in "semantic:gameday|goal_scored|7|Goal|1:0". The prefixes keep the
// two forms from ever being equal.
QString popupSignature(const Json &payload) {
    const QString pushId = text(payload, "onesignal_notification_id").trimmed();
    if (!pushId.isEmpty()) {
        return QStringLiteral("os:") + pushId;
    }
    const QStringList parts{text(payload, "target_route").trimmed(), firstText(payload, {"notification_type", "type"}),
                            firstText(payload, {"game_id", "gameId"}), text(payload, "_title").trimmed(),
                            text(payload, "_body").trimmed()};
    return QStringLiteral("semantic:") + parts.join(QLatin1Char('|'));
}

// Decides whether a popup is left out because the member caused the event or already has its
// content in view. The checks run from general to specific: own actions and the open inbox
// suppress regardless of type, after that the game and the visible tab count.
bool shouldSuppress(const Json &payload, const QString &cachedMemberId, const ScreenPresenceService &presence) {
    if (isSelfTriggered(payload, cachedMemberId)) {
        return true;
    }
    const QString screen = presence.screen().value_or(QString());
    if (screen == ScreenPresenceService::kNotificationsInbox) {
        return true;
    }
    const QString route = text(payload, "target_route").trimmed();
    const QString type = firstText(payload, {"notification_type", "type", "event_type"});
    const QString game = gameIdOf(payload);
    // Notices tied to no game, such as member changes, are shown on all screens but the inbox.
    if (route != QStringLiteral("gameday") && game.isEmpty()) {
        return false;
    }
    // The empty test is needed because a gameday route may come without an id, which must not
    // count as the game on screen.
    const bool sameGame = !game.isEmpty() && presence.gameId() == game;
    if (screen == ScreenPresenceService::kGamedayChat) {
        // In the chat a goal of the same game still pops up, and so does a chat message of another
        // game.
        return sameGame && isChatType(type);
    }
    if (screen == ScreenPresenceService::kGameday && sameGame && presence.gamedayTabIndex()) {
        const int tab = *presence.gamedayTabIndex();
        // The tab numbers match the pages resolveClick gives: 0 for the protocol, 1 for the tasks
        // and 2 for the rest. A protocol entry is thus suppressed on tab 0 but shown on tab 2 of
        // the same game.
        if (isProtocolType(type)) {
            return tab == 0;
        }
        if (notification_kinds::opensTasks(type)) {
            return tab == 1;
        }
        return tab == 2;
    }
    return false;
}

QString routeFromType(const QString &type, const QString &gameId) {
    return notification_kinds::routeOf(type, gameId);
}

// Joins push id, route, type and game into the text RepeatGuard compares. Empty parts keep their
// place: a goal in game 7 without a push id gives "|gameday|goal_scored|7".
QString routingSignature(const Json &payload) {
    const auto either = [&](std::string_view first, std::string_view second) {
        const Json *value = json::find(payload, first);
        // The first key wins as soon as it is present and not null, even when its text is empty;
        // this differs from firstText, which passes over blank values.
        return value && !value->is_null() ? text(payload, first) : text(payload, second);
    };
    return QStringList{text(payload, "onesignal_notification_id"), text(payload, "target_route"),
                       either("type", "notification_type"), either("game_id", "gameId")}
        .join(QLatin1Char('|'));
}

// Works in a fixed order: a web link first, then the route, which is guessed from the type only
// when the payload has none. Each way out sets the kind, and route and type are filled in as well
// so that the router can log them.
ClickTarget resolveClick(const Json &payload) {
    ClickTarget target;
    target.route = text(payload, "target_route").trimmed();
    target.type = firstText(payload, {"type", "event_type", "notification_type"});
    const Json params = paramsObject(payload);
    target.gameId = optionalText(params, "gameId").value_or(firstText(payload, {"gameId", "game_id"}));

    // A notice of an update or from the administrators may carry a web link, opened outside.
    const QString ownType = text(payload, "notification_type").trimmed();
    QString link = text(payload, "target_url").trimmed();
    if (link.isEmpty()) {
        link = text(params, "target_url").trimmed();
    }
    // A link counts only for kinds whose route is "link", judged by notification_type alone and
    // not by the other type keys.
    if (!link.isEmpty() && notification_kinds::opensLink(ownType)) {
        const QUrl url(link, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http")) &&
            !url.host().isEmpty()) {
            target.kind = ClickTarget::Kind::link;
            target.link = url;
            return target;
        }
    }
    if (target.route.isEmpty()) {
        target.route = routeFromType(target.type, target.gameId);
    }
    if (target.route == QStringLiteral("gameday")) {
        if (target.gameId.isEmpty()) {
            target.kind = ClickTarget::Kind::none;
            return target;
        }
        // Tested before the page is chosen, because the chat is a screen of its own and not one of
        // the numbered pages.
        if (isChatType(target.type)) {
            target.kind = ClickTarget::Kind::chat;
            return target;
        }
        target.kind = ClickTarget::Kind::gameDay;
        target.gameDayPage = isProtocolType(target.type) ? 0 : notification_kinds::opensTasks(target.type) ? 1 : 2;
        return target;
    }
    if (target.route == QStringLiteral("settings")) {
        target.kind = ClickTarget::Kind::settings;
    } else if (target.route == QStringLiteral("game_invitation")) {
        target.kind = ClickTarget::Kind::invitations;
        // The parameters come first, then the two top-level spellings. The id may stay empty, and
        // the target is still the invitations screen.
        target.invitationId = optionalText(params, "invitationId");
        if (!target.invitationId) {
            target.invitationId = optionalText(payload, "invitationId");
        }
        if (!target.invitationId) {
            target.invitationId = optionalText(payload, "invitation_id");
        }
    } else if (target.route == QStringLiteral("home")) {
        target.kind = ClickTarget::Kind::home;
    } else {
        // Reached by an empty route and by names not listed above, "link" without a usable address
        // among them.
        target.kind = ClickTarget::Kind::unhandled;
    }
    return target;
}

bool RepeatGuard::isRepeat(const QString &signature, qint64 nowMicros) {
    bool repeat = false;
    if (_signature && *_signature == signature) {
        const qint64 gap = nowMicros - _at;
        // An inclusive guard counts a gap equal to the window as a repeat, an exclusive one does
        // not: with a window of 2000000, a gap of exactly 2 s repeats only in the first case.
        repeat = _inclusive ? gap <= _window : gap < _window;
    }
    // Recorded for repeats too, so the gap runs from the latest call and not from the first. With
    // an exclusive 2 s window, calls at 0, 1.5 and 3 s make both the second and the third a
    // repeat. Only the last signature is kept, so A, B, A yields no repeat.
    _signature = signature;
    _at = nowMicros;
    return repeat;
}

QString timeAgo(const Timestamp &created, const Timestamp &now) {
    // Each step divides whole numbers and drops the remainder: 119 s is one minute, and 90000 s is
    // 25 hours and so one day.
    const qint64 seconds = created.microsTo(now) / 1000000;
    if (seconds < 60) {
        return activeText("inboxJustNow");
    }
    const qint64 minutes = seconds / 60;
    if (minutes < 60) {
        return activeText("inboxMinutesAgo").arg(minutes);
    }
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        return activeText("inboxHoursAgo").arg(hours);
    }
    const qint64 days = hours / 24;
    if (days < 7) {
        // One day has a text of its own, since singular and plural differ.
        return activeText(days == 1 ? "inboxOneDayAgo" : "inboxDaysAgo").arg(days);
    }
    // From seven days on the date is shown, with no leading zeros, as in "5.3.2024".
    const QDate day = created.toQDateTime().date();
    return QStringLiteral("%1.%2.%3").arg(day.day()).arg(day.month()).arg(day.year());
}

std::optional<Unit> unitForNotification(const MemberNotification &notification, const std::vector<Unit> &units) {
    // Units are looked up for protocol notifications only; other types give nullopt even when
    // their title names a unit.
    if (!notification_kinds::opensProtocol(notification.notificationType) || units.empty()) {
        return std::nullopt;
    }
    const QString named = notification_kinds::unitNameOf(notification);
    // An empty name has to stop here, or it would match a unit whose name or abbreviation is
    // blank.
    if (named.isEmpty()) {
        return std::nullopt;
    }
    const auto same = [&named](const QString &text) { return text.trimmed().compare(named, Qt::CaseInsensitive) == 0; };
    for (const Unit &unit : units) {
        // Name and abbreviation count equally, without regard to case or outer blanks, so "u15"
        // finds "U15". When several units fit, the first in the list is returned as a copy.
        if (same(unit.name) || (unit.abbreviation && same(*unit.abbreviation))) {
            return unit;
        }
    }
    return std::nullopt;
}

} // namespace quorvel::notification_payload
