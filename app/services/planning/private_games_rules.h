#pragma once

#include "models/game.h"
#include "models/invitation.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the private games screen decides without showing anything: which joined games a filter
// and search keep and in which order, the display of times, and the look of an invitation's status.
namespace quorvel::private_games {

inline const QStringList kFilterKeys = {QStringLiteral("upcoming"), QStringLiteral("past"), QStringLiteral("all")};

// The kick-off moment used for ordering: the local date at the leading H:MM of the time, midnight
// when the time does not start so, none without a date.
std::optional<QDateTime> dateTimeOf(const Game &game);
// "9:5" -> "09:05", "14:30:00" -> "14:30", blank -> "", a text without ":" unchanged.
QString formatGameTime(const std::optional<QString> &time);
// The games of a filter key whose teams or location contain the trimmed search in any case:
// upcoming soonest first, past and all latest first, undated games last.
std::vector<Game> filteredGames(const std::vector<Game> &games, const QString &filterKey, const QString &search);

// The status shown: "expired" when expired, else the stored one.
QString shownStatus(const GameMemberInvitation &invitation, const Timestamp &now);
// The catalogue key of a shown status's label ("pending" and any unknown value: pending).
const char *statusLabelKey(const QString &shownStatus);

// The labels of the granted guest keys, in the guest keys' display order (the same in both
// languages).
QStringList grantedLabels(const GuestPermissions &permissions);

// A typed code the redeem form accepts: compact form of six digits or of eight letters or digits.
bool acceptsTypedCode(const QString &typed);

} // namespace quorvel::private_games
