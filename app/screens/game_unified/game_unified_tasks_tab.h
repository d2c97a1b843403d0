#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameTodoPrompts;
class GameUnifiedScreenState;
class GameUnifiedTasksState;
struct GameTodo;

// The Tasks tab of the workspace: without a task right or a task of one's own a notice; while the
// first load runs a spinner; else one card per task (tick box, text with its assignment badges,
// edit and delete by the task's rights) or the empty notice, and the add button floating at the
// bottom right for members who may create or edit tasks.
class GameUnifiedTasksTab : public QWidget {
    Q_OBJECT

public:
    explicit GameUnifiedTasksTab(GameUnifiedScreenState &state, QWidget *parent = nullptr);
    ~GameUnifiedTasksTab() override;

    QToolButton *addButton() const { return _add; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    QString shownKey() const;
    QWidget *buildCard(const GameTodo &todo, QWidget *parent);
    void placeAddButton();

    GameUnifiedScreenState &_state;
    // The state may go first when the screen closes.
    QPointer<GameUnifiedTasksState> _tasks;
    std::unique_ptr<GameTodoPrompts> _prompts;
    QScrollArea *_scroll = nullptr;
    QToolButton *_add = nullptr;
    QString _builtKey;
};

} // namespace quorvel
