#pragma once

#include "models/unit.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace quorvel {

class ScreenPresenceService;
struct MemberNotification;

// What a notification's payload says: who caused it, which game it concerns, whether the member
// already looks at it, where a click on it leads. A payload is the map one inbox row turns into
// for a popup and for a click (the row's data keys, then "_title", "_body", "_subtitle",
// "notification_id", "notification_type", "target_route", "target_params" as JSON text,
// "onesignal_notification_id").
namespace notification_payload {

// The popup payload of one inbox row, its texts in the given language; "gameId"/"game_id" are
// added later, by addGameIds, once the row is known to pop up.
Json fromRow(const Json &row, const QString &languageCode);
// Sets "gameId" and "game_id" to the target parameters' "gameId" when that is non-empty text.
void addGameIds(Json &payload);
// The click payload of an inbox card: the row's id, route, type and target parameters (an
// object), and its game and invitation when it names them.
Json fromInboxCard(const MemberNotification &notification);

// Text of a key as the readers take it (a number as its digits), or empty.
QString text(const Json &payload, std::string_view key);
// The first non-empty of the keys, trimmed.
QString firstText(const Json &payload, std::initializer_list<std::string_view> keys);

// The member caused it themselves (one of the actor/sender keys names them).
bool isSelfTriggered(const Json &payload, const QString &memberId);
bool isProtocolType(const QString &type);
bool isChatType(const QString &type);
// "gameId", else "game_id", else the target parameters' "gameId" (object or JSON text).
QString gameIdOf(const Json &payload);
// The popup's repeat signature: the push id, else route, type, game, title and body.
QString popupSignature(const Json &payload);
// The member already looks at what it concerns (the inbox, that game's chat, that game-day page),
// or caused it themselves.
bool shouldSuppress(const Json &payload, const QString &cachedMemberId, const ScreenPresenceService &presence);

// The route a type leads to when the payload names none.
QString routeFromType(const QString &type, const QString &gameId);
// The click's repeat signature (untrimmed, the push id first).
QString routingSignature(const Json &payload);

// Where a click leads.
struct ClickTarget {
    enum class Kind { none, gameDay, chat, settings, invitations, home, link, unhandled };
    Kind kind = Kind::none;
    QString route;
    QString type;
    QString gameId;
    int gameDayPage = 2; // 0 protocol, 1 tasks, 2 game
    std::optional<QString> invitationId;
    QUrl link;
};
// Only web links are opened outside the app, and only for the row's own update or direct notice
// type (not a "type" key its data carried).
ClickTarget resolveClick(const Json &payload);

// Equal candidates within the window count as repeats; every candidate moves the window on.
class RepeatGuard {
public:
    // inclusive: a gap of exactly the window still repeats (the popups), else only a shorter one.
    RepeatGuard(qint64 windowMicros, bool inclusive) : _window(windowMicros), _inclusive(inclusive) {}
    bool isRepeat(const QString &signature, qint64 nowMicros);
    void reset() { _signature.reset(); }

private:
    qint64 _window;
    bool _inclusive;
    std::optional<QString> _signature;
    qint64 _at = 0;
};

// The inbox's relative time of a creation time, in the language shown.
QString timeAgo(const Timestamp &created, const Timestamp &now);

// The unit a protocol entry's notification names (the text after the first "|" of its plain title,
// else the unit its texts name), equal (case aside) to a unit's trimmed name or abbreviation; the
// first such unit in list order. None for other kinds, an empty name or no match.
std::optional<Unit> unitForNotification(const MemberNotification &notification, const std::vector<Unit> &units);

} // namespace notification_payload
} // namespace quorvel
