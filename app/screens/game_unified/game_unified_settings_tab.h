#pragma once

#include "services/gameday/game_corrections.h"
#include "widgets/material_icons.h"

#include <QColor>
#include <QList>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameUnifiedScreenState;
class GameUnifiedSettingsState;

// A grid of square action buttons: four a row from 300 pixels on, else two; the gap 10 from 360
// on, else 6; the rows centred.
class SquareActionGrid : public QWidget {
public:
    explicit SquareActionGrid(QWidget *parent = nullptr) : QWidget(parent) {}
    void addButton(QAbstractButton *button) { _buttons << button; }
    static int perRow(int width) { return width >= 300 ? 4 : 2; }
    static int gap(int width) { return width >= 360 ? 10 : 6; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width()); }

private:
    void arrange(int width);
    QList<QAbstractButton *> _buttons;
};

// The settings tab below its segment selector: the current status and the match time, updated
// every second while shown; then the selected panel: the status and time corrections, the game's
// check-in code, or the invitation codes.
class GameUnifiedSettingsTab : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // The invitation codes of the game; ends when they close.
        std::function<QCoro::Task<void>()> openInviteCodes;
    };

    GameUnifiedSettingsTab(GameUnifiedScreenState &state, QWidget *selector, Actions actions,
                           QWidget *parent = nullptr);
    ~GameUnifiedSettingsTab() override;

    // The status and clock lines as they read now.
    QString statusLine() const;
    QString clockLine() const;
    QAbstractButton *actionButton(const QString &name) const;

private:
    QWidget *buildStatusCard();
    QWidget *buildCorrections();
    QWidget *buildCheckin();
    QWidget *buildInvitations();
    void showSegment();
    void refreshLines();
    void refreshCheckin();
    void refreshActions();

    GameUnifiedScreenState &_state;
    GameUnifiedSettingsState &_part;
    Actions _actions;
    QLabel *_status = nullptr;
    QLabel *_clock = nullptr;
    std::unique_ptr<class RepeatingTick> _tick;
    QWidget *_panels[3] = {nullptr, nullptr, nullptr};
    QLineEdit *_code = nullptr;
    QLabel *_codeError = nullptr;
    QPushButton *_codeSave = nullptr;
    QLabel *_currentCode = nullptr;
    QWidget *_currentCodeBox = nullptr;
    int _shownSegment = -1;
    struct ActionButton {
        QToolButton *button;
        QString icon;
        QColor accent;
        corrections::Action rule;
    };
    std::vector<ActionButton> _actionButtons;
};

} // namespace quorvel
