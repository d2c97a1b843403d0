/*
 * Builds the result text of a game.
 */
#include "models/game_result_formatter.h"

namespace quorvel {

QString GameResultFormatter::score(const Game &game) {
    QString text = QStringLiteral("%1:%2").arg(game.homeScore.value_or(0)).arg(game.guestScore.value_or(0));
    // A shootout still at 0:0 without an end time adds nothing; with one, "(0:0 i. E.)" appears.
    if (game.penaltyShootoutEndAt || game.homePenaltyScore >= 1 || game.guestPenaltyScore >= 1) {
        text += QStringLiteral(" (%1:%2 i. E.)").arg(game.homePenaltyScore).arg(game.guestPenaltyScore);
    }
    return text;
}

} // namespace quorvel
