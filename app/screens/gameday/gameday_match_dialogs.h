#pragma once

#include "models/game.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace quorvel {

// The questions and pages the match controls open over the game-day screen. The screen implements
// it with the shared dialogs and sheets; tests answer it themselves.
class GameDayMatchDialogs {
public:
    virtual ~GameDayMatchDialogs() = default;

    struct Confirm {
        QString title;
        QString message;
        QString confirmLabel;
        QString cancelLabel;
        bool destructive = false;
        bool undo = false; // the undo glyph; else the play glyph
    };
    // True only when confirmed.
    virtual QCoro::Task<bool> confirm(Confirm question) = 0;
    virtual QCoro::Task<void> info(QString title, QString message) = 0;
    // The final penalty scores of a shoot-out as home/guest, or none when the sheet was closed.
    // accept tells whether the entered pair may close the sheet.
    using PenaltyCheck = std::function<bool(qint64 home, qint64 guest)>;
    virtual QCoro::Task<std::optional<std::pair<qint64, qint64>>>
    penaltyScores(QString homeTeam, QString guestTeam, qint64 home, qint64 guest, PenaltyCheck accept) = 0;
    // Opens the page that concludes the game day; true when it concluded it.
    virtual QCoro::Task<bool> finishGameday(Game game, QString memberId) = 0;
};

} // namespace quorvel
