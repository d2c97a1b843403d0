#pragma once

#include "models/game.h"

#include <QString>

namespace quorvel {

enum class CupTieDecision {
    firstClub,  // the first club goes through
    secondClub, // the second club goes through
    extraTime,  // extra time is to be played
    penalties,  // a penalty shootout decides
};

// The first club is the home team of the first leg; the second club its guest.
struct CupTieResult {
    qint64 firstClubAggregate = 0;
    qint64 secondClubAggregate = 0;
    CupTieDecision decision = CupTieDecision::extraTime;

    // "first:second".
    QString aggregate() const;

    bool operator==(const CupTieResult &other) const = default;
};

class CupTieCalculator {
public:
    // tieBreakStarted: false when regular time of the second leg ends, true once extra time
    // was played (a level tie then goes to penalties). The second leg's own tie-break mode and
    // away goals rule apply.
    static CupTieResult calculate(const Game &firstLeg, const Game &secondLeg, bool tieBreakStarted);
};

} // namespace quorvel
