/*
 * Holds the table of notification types and answers from it which icon, route, page and texts a
 * type has. Most questions go through kindOf, which picks a row by type and event; routes, pages
 * and links are derived from that row, with fallbacks for types the table does not know. The texts
 * come from the app's catalogue, with placeholders filled from the notification's text_params, or
 * else from the texts the notification carries. Nothing here changes state, so the functions can
 * be called in any order.
 */
#include "services/notifications/notification_kinds.h"

#include "generated_l10n/app_localizations.h"

#include <QRegularExpression>

namespace quorvel::notification_kinds {

namespace {

// The rows; tools/notification_kinds_sql.py reads this table, so keep one row a line.
// clang-format off
constexpr Kind kKinds[] = {
    {"goal_scored", "gameday_goal", "", "gameday", "gameId", "notificationGoalTitle", "notificationGoalBody", "sports_soccer", Page::game},
    {"chat_message", "gameday_chat", "", "gameday", "gameId", "notificationChatTitle", "notificationChatBody", "chat_bubble_outline", Page::chat},
    {"protocol_entry", "gameday_protocol_entry", "", "gameday", "gameId", "notificationProtocolEntryTitle", "notificationProtocolEntryBody", "description_outlined", Page::protocol},
    {"checkin", "gameday_checkin", "in", "gameday", "gameId", "notificationCheckinTitle", "notificationCheckinBody", "check_circle_outline", Page::game},
    {"checkin", "gameday_checkin", "out", "gameday", "gameId", "notificationCheckoutTitle", "notificationCheckinBody", "check_circle_outline", Page::game},
    {"gameday_finished", "gameday_finish", "", "gameday", "gameId", "notificationFinishTitle", "notificationFinishBody", "flag_outlined", Page::game},
    {"gameday_started", "org_notification", "gameday_started", "gameday", "gameId", "notificationStartedTitle", "notificationGameStateBody", "sports", Page::game},
    {"kickoff_first_half", "org_notification", "kickoff_first_half", "gameday", "gameId", "notificationFirstHalfTitle", "notificationGameStateBody", "sports", Page::game},
    {"halftime", "org_notification", "halftime", "gameday", "gameId", "notificationHalftimeTitle", "notificationGameStateBody", "sports", Page::game},
    {"kickoff_second_half", "org_notification", "kickoff_second_half", "gameday", "gameId", "notificationSecondHalfTitle", "notificationGameStateBody", "sports", Page::game},
    {"fulltime", "org_notification", "fulltime", "gameday", "gameId", "notificationFulltimeTitle", "notificationGameStateBody", "sports", Page::game},
    {"member_added", "member_event", "member_added", "settings", "", "notificationMemberAddedTitle", "notificationMemberBody", "person_add_outlined", Page::none},
    {"member_removed", "member_event", "member_removed", "settings", "", "notificationMemberRemovedTitle", "notificationMemberBody", "person_remove_outlined", Page::none},
    {"beta_event", "beta_event", "", "settings", "", "notificationBetaTitle", "notificationBetaBody", "notifications_outlined", Page::none},
    {"game_invitation", "game_invitation", "", "game_invitation", "invitationId gameId", "notificationInvitationTitle", "notificationInvitationBody", "how_to_reg_outlined", Page::none},
    {"admin_direct", "admin_direct", "", "link", "target_url", "", "", "notifications_outlined", Page::none},
    {"app_update", "admin_broadcast", "", "link", "target_url", "", "", "system_update", Page::none},
    {"todo_assigned", "gameday_todo_assignment", "", "gameday", "gameId", "notificationTodoTitle", "notificationTodoBody", "assignment_ind_outlined", Page::tasks},
    {"chat_message_received", "", "", "gameday", "gameId", "", "", "chat_bubble_outline", Page::chat},
    {"protocol_entry_created", "", "", "gameday", "gameId", "", "", "description_outlined", Page::protocol},
    {"position_checkin_changed", "", "", "gameday", "gameId", "", "", "check_circle_outline", Page::game},
};
// clang-format on

QString q(std::string_view text) {
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The span views the constant table itself, so it and pointers to its rows stay valid for the
// whole run.
std::span<const Kind> kinds() {
    return kKinds;
}

// A row matching both type and event wins; otherwise the first row of the type is used, which
// makes the order of rows with the same type matter. For "checkin", the event "out" finds the
// check-out row, while an unknown event gets the "in" row because it stands first. The result is
// null only when no row has the type.
const Kind *kindOf(const QString &type, const QString &event) {
    const Kind *first = nullptr;
    for (const Kind &kind : kKinds) {
        if (q(kind.type) != type) {
            continue;
        }
        if (q(kind.event) == event) {
            return &kind;
        }
        if (!first) {
            first = &kind;
        }
    }
    return first;
}

QString iconOf(const QString &type) {
    const Kind *kind = kindOf(type);
    // A type outside the table gets the general bell icon, so callers need no check of their own.
    return kind ? q(kind->icon) : QStringLiteral("notifications_outlined");
}

QString routeOf(const QString &type, const QString &gameId) {
    // An id of blanks counts as no game.
    const bool hasGame = !gameId.trimmed().isEmpty();
    const Kind *kind = kindOf(type);
    // A link is only ever the row's own route, never one guessed from its type: such a kind is
    // routed as any other without one.
    if (!kind || kind->route == "link") {
        // A type without a usable route still leads to its game when it names one; otherwise the
        // empty text tells the caller that there is no route.
        return hasGame ? QStringLiteral("gameday") : QString();
    }
    // The gameday screen cannot be opened without a game, so "goal_scored" with an empty id gives
    // no route. Routes such as "settings" and "game_invitation" pass without one.
    if (kind->route == "gameday" && !hasGame) {
        return {};
    }
    return q(kind->route);
}

Page pageOf(const QString &type) {
    const Kind *kind = kindOf(type);
    // Unknown types and rows with Page::none fall back to the game page, so callers never receive
    // Page::none. A "member_added" therefore answers false to the questions for chat, protocol and
    // tasks below.
    return kind && kind->page != Page::none ? kind->page : Page::game;
}

bool opensChat(const QString &type) {
    return pageOf(type) == Page::chat;
}

bool opensProtocol(const QString &type) {
    return pageOf(type) == Page::protocol;
}

bool opensTasks(const QString &type) {
    return pageOf(type) == Page::tasks;
}

bool opensLink(const QString &type) {
    const Kind *kind = kindOf(type);
    // True for the rows whose route is "link", such as "app_update"; an unknown type is never a
    // link.
    return kind && kind->route == "link";
}

// Replaces each {name} by the value of that name, or by nothing when the value is missing:
// "{unit}: {player}" with only unit "U15" becomes "U15: ". Names consist of lower-case letters and
// underscores, so "{gameId}" stays as it is written. Inserted values are not searched for
// placeholders again, because matching runs over the original text.
QString fill(const QString &text, const Json &values) {
    static const QRegularExpression name(QStringLiteral("\\{([a-z_]+)\\}"));
    QString out;
    qsizetype from = 0;
    for (auto it = name.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the previous placeholder and this one; from always points
        // just past the last one handled.
        out += text.mid(from, match.capturedStart() - from);
        out += json::lenientString(values, match.captured(1).toStdString()).value_or(QString());
        from = match.capturedEnd();
    }
    // The rest after the last placeholder, or the whole text when there was none.
    out += text.mid(from);
    return out;
}

LocalizedNotificationContent textsOf(const QString &type, const QString &title, const QString &body,
                                     const std::optional<QString> &subtitle, const Json &data,
                                     const QString &languageCode) {
    // The event chooses among rows of one type, for example between the check-in and the check-out
    // title.
    const QString event = json::lenientString(data, "event").value_or(QString());
    const Kind *kind = kindOf(type, event);
    const Json *values = json::find(data, "text_params");
    // A row written before its kind had catalogue texts keeps the texts it came with.
    if (!kind || kind->titleKey.empty() || !values || !values->is_object()) {
        // Also taken by types outside the table and by kinds without a title key, such as
        // "admin_direct", whose texts are written by hand for each notice or not in the table.
        return MemberNotification::resolveLocalizedContent(title, body, subtitle, data, languageCode);
    }
    // "en", "EN" and "en_US" all count as English; any other code, an empty one included, gets the
    // German catalogue.
    const bool english = languageCode.toLower().startsWith(QStringLiteral("en"));
    const AppLocalizations &texts =
        lookupAppLocalizations(AppLocale{english ? QStringLiteral("en") : QStringLiteral("de"), {}});
    LocalizedNotificationContent content;
    content.title = fill(texts.text(q(kind->titleKey)), *values);
    content.body = fill(texts.text(q(kind->bodyKey)), *values);
    // The table has no key for a subtitle, so the given one is passed through untranslated.
    content.subtitle = subtitle;
    return content;
}

LocalizedNotificationContent textsOf(const MemberNotification &notification, const QString &languageCode) {
    return textsOf(notification.notificationType, notification.title, notification.body, notification.subtitle,
                   notification.data, languageCode);
}

// The unit is read from the title first: "Goal | U15" gives "U15". The text after the first bar
// decides even when it is empty; text_params are asked only when the title has no bar.
QString unitNameOf(const MemberNotification &notification) {
    const qsizetype bar = notification.title.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        return notification.title.mid(bar + 1).trimmed();
    }
    const Json *values = json::find(notification.data, "text_params");
    return values ? json::lenientString(*values, "unit").value_or(QString()).trimmed() : QString();
}

} // namespace quorvel::notification_kinds
