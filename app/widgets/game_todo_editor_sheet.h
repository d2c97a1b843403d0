#pragma once

#include "models/game_todo.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include "utils/shared_task.h"
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace quorvel {

namespace widgets {
class SheetOverlay;
class AppSheetField;
} // namespace widgets

// What the task editor gives back when it is saved.
struct GameTodoEditorResult {
    QString text; // trimmed, never empty
    std::optional<QString> assignedMemberId;
    bool isPrivate = false; // never without an assignee
};

// The editor's and the badges' texts in the current language.
struct GameTodoEditorStrings {
    QString description;
    QString assignedTo;
    QString searchPerson;
    QString unassigned;
    QString privateTitle;
    QString privateSubtitle;
    QString guest;
    QString noMatch;
    QString save;
    // The person chip of a task whose assignee this device cannot name.
    QString assignedBadge;

    static GameTodoEditorStrings fromCatalogue();
};

// One screen's task editor: at most one is open at a time, and the screen can close it when the
// task under it vanishes or what it offers changed. Each opening gets a token, so the late
// attach or finish of an earlier sheet changes nothing.
class GameTodoEditorRouteGuard {
public:
    // A new token, or none while an editor is open.
    std::optional<int> begin(std::optional<QString> todoId);
    // Records the open sheet; a close asked for before this closes it right after.
    void attach(widgets::SheetOverlay *route, int token);
    void finish(int token);
    // Closes the open editor (it then yields no result).
    void dismiss();

    bool isOpen() const { return _activeToken.has_value(); }
    // The task the open editor edits; none for a new task or when no editor is open.
    std::optional<QString> editedTodoId() const { return _todoId; }
    bool dismissRequested() const { return _dismissRequested; }
    bool hasRoute() const { return !_route.isNull(); }

private:
    QPointer<widgets::SheetOverlay> _route;
    bool _dismissRequested = false;
    std::optional<QString> _todoId;
    int _counter = 0;
    std::optional<int> _activeToken;
    // Shared with the deferred close, which must find the guard gone safely.
    std::shared_ptr<GameTodoEditorRouteGuard *> _self = std::make_shared<GameTodoEditorRouteGuard *>(this);

public:
    GameTodoEditorRouteGuard() = default;
    GameTodoEditorRouteGuard(const GameTodoEditorRouteGuard &) = delete;
    GameTodoEditorRouteGuard &operator=(const GameTodoEditorRouteGuard &) = delete;
    ~GameTodoEditorRouteGuard() { *_self = nullptr; }
};

// Single flight of assignee loads: callers during a load share its result.
class GameTodoAssigneeRefreshGate {
public:
    QCoro::Task<bool> run(std::function<QCoro::Task<bool>()> job);
    bool isRunning() const { return _state->running.has_value(); }

private:
    struct State {
        std::optional<SharedTask<bool>> running;
        int generation = 0;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// The person search of the editor: a field with a clear button and the matching assignees under
// it. Reports each choice, and none when the choice is dropped.
class GameTodoAssigneeField : public QWidget {
    Q_OBJECT

public:
    GameTodoAssigneeField(const GameTodoEditorStrings &strings, QList<GameTodoAssignee> assignees,
                          std::optional<GameTodoAssignee> selected, bool hasSelectedId,
                          std::function<void(std::optional<GameTodoAssignee>)> onChanged, QWidget *parent = nullptr);

    QLineEdit *edit() const { return _controller; }
    QListWidget *suggestions() const { return _suggestions; }
    QLabel *noMatch() const { return _noMatch; }
    // The assignees that match the field's text, in their given order.
    QList<GameTodoAssignee> matches() const;
    void choose(const GameTodoAssignee &assignee);
    void clear();

    static QString initials(const GameTodoAssignee &assignee);
    // A suggestion as a row of its own: the initials in a circle, the name over its second line.
    static QWidget *suggestionRow(const QString &initials, const QString &name, const QString &second);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edited(const QString &text);
    void refreshSuggestions();

    GameTodoEditorStrings _strings;
    QList<GameTodoAssignee> _assignees;
    std::optional<GameTodoAssignee> _selected;
    bool _hasUnresolvedInitialAssignment = false;
    bool _settingText = false;
    std::function<void(std::optional<GameTodoAssignee>)> _onChanged;
    QLineEdit *_controller = nullptr;
    QToolButton *_clear = nullptr;
    QListWidget *_suggestions = nullptr;
    QLabel *_noMatch = nullptr;
};

// The editor's form: the text, the assignee and the private flag, and the save button.
class GameTodoEditorForm : public QWidget {
    Q_OBJECT

public:
    GameTodoEditorForm(const GameTodoEditorStrings &strings, QList<GameTodoAssignee> assignees,
                       std::optional<GameTodo> initialTodo, bool allowAssignment,
                       std::function<void(GameTodoEditorResult)> onSubmit, QWidget *parent = nullptr);

    widgets::AppSheetField *textField() const { return _text; }
    GameTodoAssigneeField *assigneeField() const { return _assigneeField; }
    QCheckBox *privateBox() const { return _private; }
    void submit();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void assigneeChanged(std::optional<GameTodoAssignee> assignee);
    void refreshPrivate();

    std::function<void(GameTodoEditorResult)> _onSubmit;
    std::optional<GameTodoAssignee> _selectedAssignee;
    std::optional<QString> _selectedAssigneeId;
    bool _isPrivate = false;
    widgets::AppSheetField *_text = nullptr;
    GameTodoAssigneeField *_assigneeField = nullptr;
    QCheckBox *_private = nullptr;
};

class GameTodoEditorSheet {
public:
    // Opens the editor over host; none when it is closed without saving, closed by the guard,
    // or at once when the guard has another editor open.
    static QCoro::Task<std::optional<GameTodoEditorResult>> show(QWidget *host, QList<GameTodoAssignee> assignees,
                                                                 bool allowAssignment,
                                                                 std::shared_ptr<GameTodoEditorRouteGuard> guard,
                                                                 QString title, std::optional<GameTodo> initialTodo);
};

// The chips under a task's text: who it is assigned to, and whether it is private.
class GameTodoAssignmentBadges : public QWidget {
public:
    GameTodoAssignmentBadges(const GameTodo &todo, const std::optional<GameTodoAssignee> &assignee,
                             const GameTodoEditorStrings &strings, QWidget *parent = nullptr);
    // Whether there is anything to show.
    static bool hasBadges(const GameTodo &todo);
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::GameTodoEditorResult)
