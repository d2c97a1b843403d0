#pragma once

#include "models/unit.h"

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameUnifiedScreenState;
class GameUnifiedUnitsState;
class GameUnifiedUnitsPrompts;

namespace widgets {
class AppSheetPrimaryButton;
}

// The radio partner tab: for members who manage radio partners the organisation's units to pick
// for the game, each picked one with its game-day contacts, and the save bar while the picks
// differ from the saved ones; for members who may only view them the game's units.
class GameUnifiedUnitsTab : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // The unit positioning of the game; true when it saved a new arrangement.
        std::function<QCoro::Task<bool>(std::vector<GameUnit>)> openPositioning;
    };

    GameUnifiedUnitsTab(GameUnifiedScreenState &state, Actions actions, QWidget *parent = nullptr);
    ~GameUnifiedUnitsTab() override;

private:
    void buildEditable(QVBoxLayout *column);
    void buildReadOnly(QVBoxLayout *column);
    QWidget *buildRow(const Unit &unit);
    void refreshRows();

    GameUnifiedScreenState &_state;
    GameUnifiedUnitsState &_part;
    // The state may go first when the screen closes.
    QPointer<GameUnifiedUnitsState> _partAlive;
    std::unique_ptr<GameUnifiedUnitsPrompts> _prompts;
    QLineEdit *_search = nullptr;
    QToolButton *_clear = nullptr;
    QLabel *_count = nullptr;
    QToolButton *_positioning = nullptr;
    QWidget *_rows = nullptr;
    QVBoxLayout *_rowColumn = nullptr;
    QWidget *_saveBar = nullptr;
    widgets::AppSheetPrimaryButton *_save = nullptr;
    QString _shownRowsKey;
};

} // namespace quorvel
