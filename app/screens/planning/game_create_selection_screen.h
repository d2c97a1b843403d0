#pragma once

#include "screens/planning/game_create_selection_state.h"

#include <QWidget>

class QBoxLayout;
class QStackedWidget;

namespace quorvel {

// The first step of a new game: a home game or an away game filled from the organisation's own
// club data and the layout of that side, or an empty editor. Reads once, local-first; writes
// nothing.
class GameCreateSelectionScreen : public QWidget {
    Q_OBJECT

public:
    GameCreateSelectionScreen(PlanningEnvironment &env, PlanningNavigation &navigation, QString organizationId,
                              QString seasonId, QWidget *parent = nullptr);

    GameCreateSelectionState *state() const { return _state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *quickCard(bool home);

    PlanningNavigation &_navigation;
    GameCreateSelectionState *_state = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_content = nullptr;
    QBoxLayout *_cards = nullptr;
};

} // namespace quorvel
