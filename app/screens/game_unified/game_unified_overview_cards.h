#pragma once

#include "models/game.h"
#include "screens/game_unified/game_unified_widgets.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "services/game_unified/game_unified_editing_rules.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace quorvel::workspace_overview {

// The game's date as "dd.MM.yyyy"; empty without one.
QString gameDateText(const Game &game);

// The summary card's values: the form's date, kick-off and location when they hold text, else the
// stored game's; the teams and short names always from the stored game (a typed name shows once
// saved), a missing short name replaced by the club's name.
GameUnifiedSummaryCard::Inputs designOverview(const Game &current, const workspace_edit::GameDataForm &form,
                                              bool compact);

// The game info card's field checks: catalogue keys, nullptr when the text passes.
const char *gameInfoDateError(const QString &text);
// Empty, then H:MM or HH:MM, then the hour 0 to 23 and the minute 0 to 59.
const char *gameInfoTimeError(const QString &text);

// What the card about the tie's other leg says.
struct TwoLegTieCardTexts {
    Game linked;      // the other leg
    QString title;    // "Hinspiel" for the second leg, else "Rückspiel"
    QString game;     // teams, date, kick-off and location of the other leg
    QString aggregate; // "Gesamt 3:2", with the away-goals note when the rule applies
};
TwoLegTieCardTexts twoLegTieCardTexts(const Game &current, const TwoLegGameTieResult &tie);

// The card itself; openLinked (none: no button) opens the other leg's workspace.
QWidget *buildTwoLegTieCard(const TwoLegTieCardTexts &texts, std::function<void(const Game &)> openLinked,
                            QWidget *parent = nullptr);

} // namespace quorvel::workspace_overview
