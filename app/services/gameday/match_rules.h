#pragma once

#include "models/game.h"
#include "utils/timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::match {

// What the primary phase button shows for a status: its label, glyph and the name of the step
// the confirmation quotes (catalogue keys).
struct PrimaryAction {
    const char *labelKey;
    const char *icon; // the glyph's name in the icon font
    const char *confirmationKey;
    bool enabled = true;
};

PrimaryAction primaryActionFor(const Game &game);

// The statuses in which another game of the organisation counts as an active game day.
bool blocksOtherGameday(const std::optional<QString> &status);

// The copy of game with the status target and the phase stamps of a step after the second half
// of a cup game set to moment; all others kept.
Game cupPhaseLocally(const Game &game, const QString &expectedStatus, const Timestamp &moment,
                     const QString &targetStatus);

// The game with the named JSON fields emptied (copyWith never clears).
Game withCleared(const Game &game, std::initializer_list<const char *> keys);

// The short name of a team: the trimmed abbreviation, else the initials of a name of several
// words, else its first three characters, upper-cased.
QString abbr(const QString &teamName, const std::optional<QString> &abbreviation);
// "2:1", home first.
QString scoreText(qint64 home, qint64 guest);

// Scores stay within 0 to 99.
inline constexpr qint64 kMaxScore = 99;
qint64 clampScore(qint64 score);

} // namespace quorvel::match
