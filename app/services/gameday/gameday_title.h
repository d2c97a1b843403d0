#pragma once

#include "models/game.h"
#include "services/gameday/game_status_span.h"

#include <QRegularExpression>
#include <QSet>

#include <QString>

namespace quorvel {

// A team's short form: its abbreviation when not blank, else the first letters of a name of
// several words, else the first three letters, upper-cased.
QString gamedayTeamShortForm(const QString &name, const std::optional<QString> &abbreviation);

// The header title: "RW 1 | 0 EIN" once the game is under way (missing scores count as 0, and
// " (4:3 i. E.)" in or after a shootout), "RW | EIN" before. Names and abbreviations missing
// from current are taken from opened, the game the screen was opened with.
QString gamedayHeaderTitle(const Game &current, const Game &opened);

// Whether the title stands on its own line above the icons: a narrow header or large text.
bool gamedayHeaderStacked(int screenWidth, double textScale);

// The page an opener asked for, clamped to Protocol (0) .. Game (2).
int clampGamedayPage(int initialPage);

// ---- definitions ----

inline QString gamedayTeamShortForm(const QString &name, const std::optional<QString> &abbreviation) {
    const QString abbr = abbreviation.value_or(QString()).trimmed();
    if (!abbr.isEmpty()) {
        return abbr;
    }
    const QStringList words = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() > 1) {
        QString initials;
        for (const QString &word : words) {
            initials += word.at(0);
        }
        return initials.toUpper();
    }
    return name.trimmed().left(3).toUpper();
}

namespace detail_gameday_title {
// The score shows from kick-off on, through the shootout and after the final whistle.
inline bool showsScore(const std::optional<QString> &status) {
    return gameStatusWithin(status, GameStatus::firstHalf, GameStatus::gamedayFinish);
}

inline std::optional<QString> nonEmpty(const std::optional<QString> &value) {
    return value && !value->isEmpty() ? value : std::nullopt;
}
} // namespace detail_gameday_title

inline QString gamedayHeaderTitle(const Game &current, const Game &opened) {
    const QString homeName = current.homeTeam.isEmpty() ? opened.homeTeam : current.homeTeam;
    const QString guestName = current.guestTeam.isEmpty() ? opened.guestTeam : current.guestTeam;
    const auto homeAbbr =
        detail_gameday_title::nonEmpty(current.homeAbbreviation) ? current.homeAbbreviation : opened.homeAbbreviation;
    const auto guestAbbr = detail_gameday_title::nonEmpty(current.guestAbbreviation) ? current.guestAbbreviation
                                                                                     : opened.guestAbbreviation;
    const QString home = gamedayTeamShortForm(homeName, homeAbbr);
    const QString guest = gamedayTeamShortForm(guestName, guestAbbr);
    if (!detail_gameday_title::showsScore(current.status)) {
        return home + QStringLiteral(" | ") + guest;
    }
    QString title = QStringLiteral("%1 %2 | %3 %4")
                        .arg(home)
                        .arg(current.homeScore.value_or(0))
                        .arg(current.guestScore.value_or(0))
                        .arg(guest);
    if (current.status == QLatin1String("penalty_shootout") || current.penaltyShootoutEndAt) {
        title += QStringLiteral(" (%1:%2 i. E.)").arg(current.homePenaltyScore).arg(current.guestPenaltyScore);
    }
    return title;
}

inline bool gamedayHeaderStacked(int screenWidth, double textScale) {
    return screenWidth - 32 < 328 || 22.0 * textScale > 28.0;
}

inline int clampGamedayPage(int initialPage) {
    return std::clamp(initialPage, 0, 2);
}

} // namespace quorvel
