#pragma once

#include "models/game.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

// Closes a match day: the final result, the spectator counts and a comment are checked, the
// member confirms, and the game is written offline with the status "gameday_finish". The openers
// decide who may; the screen checks no right. done(true) after a finish.
class GameFinishScreen : public QWidget {
    Q_OBJECT

public:
    GameFinishScreen(PlanningEnvironment &env, Game game, std::optional<QString> actorMemberId,
                     std::function<void(bool)> done, QWidget *parent = nullptr);

    QLineEdit *homeGoals() const { return _homeGoals; }
    QLineEdit *guestGoals() const { return _guestGoals; }
    QLineEdit *totalSpectators() const { return _total; }
    QLineEdit *guestSpectators() const { return _guests; }
    QPlainTextEdit *comment() const { return _comment; }
    QPushButton *finishButton() const { return _finish; }
    bool saving() const { return _saving; }
    QCoro::Task<void> finishGame();

private:
    QCoro::Task<void> loadStoredComment();
    void setSaving(bool saving);

    PlanningEnvironment &_env;
    Game _game;
    std::optional<QString> _actor;
    std::function<void(bool)> _done;
    QLineEdit *_homeGoals = nullptr;
    QLineEdit *_guestGoals = nullptr;
    QLineEdit *_total = nullptr;
    QLineEdit *_guests = nullptr;
    QPlainTextEdit *_comment = nullptr;
    QPushButton *_finish = nullptr;
    bool _saving = false;
    bool _commentTouched = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
