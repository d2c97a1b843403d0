#pragma once

#include "screens/planning/game_finish_state.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

// Closes a match day: the final result, the spectator counts and a comment are checked, the
// member confirms, and the game is written offline with the status "gameday_finish". The openers
// decide who may; the screen checks no right. done(true) after a finish.
class GameFinishScreen : public QWidget, private GameFinishPrompts {
    Q_OBJECT

public:
    GameFinishScreen(PlanningEnvironment &env, Game game, std::optional<QString> actorMemberId,
                     std::function<void(bool)> done, QWidget *parent = nullptr);

    GameFinishState *state() const { return _state; }

private:
    QCoro::Task<bool> confirmFinish() override;
    void showSaving(bool saving);
    void finish();

    GameFinishState *_state = nullptr;
    std::function<void(bool)> _done;
    QLineEdit *_homeGoals = nullptr;
    QLineEdit *_guestGoals = nullptr;
    QLineEdit *_total = nullptr;
    QLineEdit *_guests = nullptr;
    QPlainTextEdit *_comment = nullptr;
    QPushButton *_finish = nullptr;
    bool _commentTouched = false;
};

} // namespace quorvel
