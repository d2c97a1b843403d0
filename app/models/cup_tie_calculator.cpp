/*
 * Adds up the two legs of a cup tie by club rather than by home side, then applies the tie rules
 * in order: aggregate, away goals, extra time or penalties.
 */
#include "models/cup_tie_calculator.h"

#include "models/competition.h"

namespace quorvel {

QString CupTieResult::aggregate() const {
    return QStringLiteral("%1:%2").arg(firstClubAggregate).arg(secondClubAggregate);
}

CupTieResult CupTieCalculator::calculate(const Game &firstLeg, const Game &secondLeg, bool tieBreakStarted) {
    // A missing score counts as 0, so a leg without scores is treated as a goalless draw.
    const qint64 firstHome = firstLeg.homeScore.value_or(0);
    const qint64 firstGuest = firstLeg.guestScore.value_or(0);
    const qint64 secondHome = secondLeg.homeScore.value_or(0);
    const qint64 secondGuest = secondLeg.guestScore.value_or(0);

    CupTieResult result;
    // The clubs swap sides in the second leg: 2:1 and then 1:0 gives 2 + 0 against 1 + 1, a level
    // tie.
    result.firstClubAggregate = firstHome + secondGuest;
    result.secondClubAggregate = firstGuest + secondHome;

    if (result.firstClubAggregate != result.secondClubAggregate) {
        result.decision = result.firstClubAggregate > result.secondClubAggregate ? CupTieDecision::firstClub
                                                                                 : CupTieDecision::secondClub;
        return result;
    }
    // Away goals: the first club's are scored in the second leg, the second club's in the first.
    if (!tieBreakStarted && secondLeg.awayGoalsRule && firstGuest != secondGuest) {
        // After 2:1 and 1:0 the away goals are 1 against 0, so the second club goes through.
        result.decision = secondGuest > firstGuest ? CupTieDecision::firstClub : CupTieDecision::secondClub;
        return result;
    }
    // An unset mode does not equal direct penalties and so leads to extra time.
    result.decision = tieBreakStarted || secondLeg.tieBreakMode == kTieBreakDirectPenalties ? CupTieDecision::penalties
                                                                                            : CupTieDecision::extraTime;
    return result;
}

} // namespace quorvel
