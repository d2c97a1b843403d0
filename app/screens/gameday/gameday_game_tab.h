#pragma once

#include "models/unit.h"
#include "screens/gameday/gameday_management_state.h"
#include "screens/gameday/gameday_match_dialogs.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel {

class GameDayScreenState;

namespace widgets {
class InteractiveUnitsCarousel;
class VisiblePeriodicBuilder;
} // namespace widgets

// The game page of the game day, the match controller: the primary phase button, the button of
// the game management, the match clock, the score and the radio partner grid with its chat and
// stadium tiles and, in its navigator bar, the goal buttons. It holds no state of its own and is redrawn from the
// screen's state.
class GameDayGameTab : public QWidget {
    Q_OBJECT

public:
    struct Openers {
        std::function<void()> openChat;
        // The entry overlay of a tapped unit.
        std::function<void(const GameUnit &unit)> openEntry;
        // The game's workspace ("game administration") and the finish page of the match day;
        // false when nothing opened.
        std::function<bool(const Game &game)> openWorkspace;
        std::function<bool(const Game &game)> openFinish;
        // The stadium page of the game.
        std::function<void(const Game &game)> openStadium;
        // The preference "use_unit_description": tiles show the units' descriptions.
        std::function<bool()> useUnitDescription;
    };

    GameDayGameTab(GameDayScreenState &state, Openers openers, QWidget *parent = nullptr);

    // The dialogs the match controls use, shown over this page's window.
    GameDayMatchDialogs &dialogs() { return *_dialogs; }
    // The game management: its dialog, the corrections and the check-in code.
    GameDayManagementState &management() { return *_management; }

    void refresh();
    // Unit information as the long press on a unit tile opens it.
    void showUnitInfoDialog(const GameUnit &unit);
    void openGamePositionCheckins();
    bool isOfflineModeActive() const;
    // Shows the display clock at the present moment (once a second while the page is seen).
    void tickClock();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopRow();
    QWidget *buildScoreRow();
    const GameUnit *gameUnitOf(const Unit &unit) const;

    GameDayScreenState &_state;
    Openers _openers;
    std::unique_ptr<GameDayMatchDialogs> _dialogs;
    std::unique_ptr<GameManagementDialogs> _managementDialogs;
    GameDayManagementState *_management = nullptr;
    QPushButton *_primary = nullptr;
    QToolButton *_settings = nullptr;
    QLabel *_clock = nullptr;
    widgets::VisiblePeriodicBuilder *_clockBuilder = nullptr;
    QLabel *_homeName = nullptr;
    QLabel *_guestName = nullptr;
    QLabel *_score = nullptr;
    QWidget *_tileHost = nullptr;
    widgets::InteractiveUnitsCarousel *_carousel = nullptr;
    int _builtRebuilds = -1;
};

} // namespace quorvel
