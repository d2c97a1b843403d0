/*
 * Decides what the private games list shows and how, from its arguments alone. filteredGames drops
 * games by status and search and then orders the rest by dateTimeOf. An invitation's status goes
 * through shownStatus before statusLabelKey, since only the former takes expiry into account. The
 * remaining functions turn times, permissions and typed codes into what the screen displays or
 * accepts.
 */
#include "services/planning/private_games_rules.h"

#include "services/permissions/permission_keys.h"
#include "services/planning/game_invite_code_format.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel::private_games {

std::optional<QDateTime> dateTimeOf(const Game &game) {
    if (!game.gameDate) {
        return std::nullopt;
    }
    const QDate day = game.gameDate->calendarDate();
    static const QRegularExpression kLeadingTime(QStringLiteral("^(\\d{1,2}):(\\d{2})"));
    const QRegularExpressionMatch match = kLeadingTime.match(game.gameTime.value_or(QString()).trimmed());
    if (match.hasMatch()) {
        // The remainders keep the time valid and on the same day: "25:70" becomes 01:10, where
        // resolveGameDateTime in the planning rules would carry over into the next day.
        return QDateTime(day, QTime(match.captured(1).toInt() % 24, match.captured(2).toInt() % 60));
    }
    return QDateTime(day, QTime(0, 0));
}

QString formatGameTime(const std::optional<QString> &time) {
    const QString trimmed = time.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const QStringList fields = trimmed.split(QLatin1Char(':'));
    if (fields.size() < 2) {
        return trimmed;
    }
    // Only the first two fields are used, which drops seconds; neither is checked for being a
    // number.
    return fields[0].rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') +
           fields[1].rightJustified(2, QLatin1Char('0'));
}

std::vector<Game> filteredGames(const std::vector<Game> &games, const QString &filterKey, const QString &search) {
    const QString query = search.trimmed().toLower();
    std::vector<Game> out;
    for (const Game &game : games) {
        const bool finished = game.status == QLatin1String("gameday_finish");
        if ((filterKey == QLatin1String("upcoming") && finished) || (filterKey == QLatin1String("past") && !finished)) {
            continue;
        }
        // A game is dropped only when both team names and the location all fail to match; a
        // missing location counts as no match.
        if (!query.isEmpty() && !game.homeTeam.toLower().contains(query) && !game.guestTeam.toLower().contains(query) &&
            !(game.location && game.location->toLower().contains(query))) {
            continue;
        }
        out.push_back(game);
    }
    const bool soonestFirst = filterKey == QLatin1String("upcoming");
    std::stable_sort(out.begin(), out.end(), [soonestFirst](const Game &a, const Game &b) {
        const std::optional<QDateTime> x = dateTimeOf(a);
        const std::optional<QDateTime> y = dateTimeOf(b);
        if (!x || !y) {
            // Comes before the direction, so undated games stay last under every filter key.
            return x.has_value() && !y.has_value();
        }
        return soonestFirst ? *x < *y : *x > *y;
    });
    return out;
}

QString shownStatus(const GameMemberInvitation &invitation, const Timestamp &now) {
    // Expiry takes precedence over whatever status is stored.
    return invitation.isExpired(now) ? QStringLiteral("expired") : invitation.status;
}

const char *statusLabelKey(const QString &status) {
    if (status == QLatin1String("accepted")) {
        return "guestStatusAccepted";
    }
    if (status == QLatin1String("declined")) {
        return "guestStatusDeclined";
    }
    if (status == QLatin1String("revoked")) {
        return "guestStatusRevoked";
    }
    if (status == QLatin1String("expired")) {
        return "guestStatusExpired";
    }
    return "guestStatusPending";
}

QStringList grantedLabels(const GuestPermissions &permissions) {
    QStringList out;
    for (const rights::GuestKey &entry : rights::guestKeys()) {
        // A key absent from the permissions counts as not granted.
        if (permissions.value(entry.key, false)) {
            out << QString::fromLatin1(entry.label);
        }
    }
    return out;
}

bool acceptsTypedCode(const QString &typed) {
    // Both patterns test the compacted text, so length is judged after compacting, not as typed.
    // Seven characters fit neither pattern.
    const QString compact = AccessCodeUtils::compact(typed);
    static const QRegularExpression kSixDigits(QStringLiteral("^[0-9]{6}$"));
    static const QRegularExpression kEightCharacters(QStringLiteral("^[A-Za-z0-9]{8}$"));
    return kSixDigits.match(compact).hasMatch() || kEightCharacters.match(compact).hasMatch();
}

} // namespace quorvel::private_games
