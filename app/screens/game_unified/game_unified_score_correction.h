#pragma once

#include "models/game.h"
#include "models/game_log.h"

#include <QList>
#include <QString>
#include <QTime>

#include <exception>
#include <vector>

namespace quorvel::workspace_score {

// "2 Tore von <team> auswählen", "1 Tor von <team> auswählen".
QString pickTitle(qint64 decrease, const QString &team);
// "Uhrzeit für fehlendes Tor <k> von <count>".
QString timeHelp(qint64 k, qint64 count);
// The side's goal entries ("home" or "guest"), newest occurred time first.
std::vector<GameLog> goalCandidates(const QList<GameLog> &logs, const QString &side);
// The game's day (today without one) at the picked local time, seconds 0, in UTC.
Timestamp goalMoment(const Game &game, QTime picked, const Timestamp &now);
// What a failed correction tells the member: a stored score changed in between has its own text;
// every other refusal says what it was.
QString failureText(std::exception_ptr error);

} // namespace quorvel::workspace_score
