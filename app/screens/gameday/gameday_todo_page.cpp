#include "screens/gameday/gameday_todo_page.h"

#include "screens/activity/pull_to_refresh_area.h"
#include "screens/core/delete_question.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/gameday/game_screen_pages.h"
#include "screens/gameday/gameday_screen_state.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/game_todo_editor_sheet.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace todo_page {

QString todoText(const char *key) {
    return widgets::kitText(key);
}

QList<GameTodo> todosWithoutIds(const QList<GameTodo> &todos, const QSet<QString> &ids) {
    QList<GameTodo> kept;
    for (const GameTodo &todo : todos) {
        if (!ids.contains(todo.id)) {
            kept << todo;
        }
    }
    return kept;
}

// Whether the page, or a widget it sits in, was hidden on purpose, as the game day's pages that are
// not the current one are. A window not shown yet does not count.
bool todoPageHiddenOnItsScreen(const QWidget *page) {
    for (const QWidget *widget = page; widget; widget = widget->parentWidget()) {
        if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            return true;
        }
        if (widget->isWindow()) {
            break;
        }
    }
    return false;
}

std::optional<GameTodo> listedTodo(const QList<GameTodo> &todos, const QString &id) {
    for (const GameTodo &todo : todos) {
        if (todo.id == id) {
            return todo;
        }
    }
    return std::nullopt;
}

} // namespace todo_page

using namespace todo_page;

QToolButton *gameTodoIconButton(const QString &name, const QString &tooltip, QString icon, const QColor &color,
                                QWidget *parent) {
    QToolButton *button = gameIconButton(name, tooltip, widgets::icon(icon, color, 20), {20, 34}, parent);
    theme::AppTheme::setRole(button, "gamedayTodoIcon");
    return button;
}

QCheckBox *gameTodoDoneBox(const GameTodo &todo, const QString &name, bool enabled, QWidget *parent) {
    auto *box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(todo.text);
    box->setChecked(todo.done);
    box->setEnabled(enabled);
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

QFrame *buildGameTodoCard(const GameTodo &todo, const GameTodoActionState &actions,
                          const std::optional<GameTodoAssignee> &assignee, const GameTodoCardLook &look,
                          const GameTodoCardActions &handlers, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(look.namePrefix + todo.id);
    theme::AppTheme::setRole(card, look.cardRole);
    auto *row = widgets::newLayout<QHBoxLayout>(card, look.margins, 10);
    auto *box = gameTodoDoneBox(todo, look.namePrefix + QStringLiteral("done_") + todo.id, actions.canToggleDone, card);
    QObject::connect(box, &QCheckBox::clicked, box, handlers.toggleDone);
    row->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *label = workspace_kit::label(todo.text, look.namePrefix + QStringLiteral("text_") + todo.id, card);
    label->setProperty("done", todo.done);
    theme::AppTheme::setRole(label, look.textRole);
    texts->addWidget(label);
    if (GameTodoAssignmentBadges::hasBadges(todo)) {
        texts->addWidget(new GameTodoAssignmentBadges(todo, assignee, GameTodoEditorStrings::fromCatalogue(), card));
    }
    row->addLayout(texts, 1);
    if (actions.canEdit) {
        auto *edit = gameTodoIconButton(look.namePrefix + QStringLiteral("edit_") + todo.id, look.editTooltip,
                                        QStringLiteral("description"), QColor(theme::AppColors::textSecondary), card);
        QObject::connect(edit, &QToolButton::clicked, edit, handlers.edit);
        row->addWidget(edit, 0, Qt::AlignTop);
        if (look.editSpacing > 0) {
            row->addSpacing(look.editSpacing);
        }
    }
    if (actions.canDelete) {
        auto *remove = gameTodoIconButton(look.namePrefix + QStringLiteral("delete_") + todo.id, look.deleteTooltip,
                                          QStringLiteral("delete_outline"), QColor(theme::AppColors::danger), card);
        QObject::connect(remove, &QToolButton::clicked, remove, handlers.remove);
        row->addWidget(remove, 0, Qt::AlignTop);
    }
    return card;
}

GameDayTodoPage::GameDayTodoPage(GameDayScreenState &state, QWidget *parent)
    : QWidget(parent), _state(state), _part(state.todosPart()) {
    setObjectName(QStringLiteral("gameday_page_tasks"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {16, 12, 16, 0}, 10);

    _noPermission =
        workspace_kit::label(todoText("todoListNoPermission"), QStringLiteral("gameday_todo_no_permission"), this);
    _noPermission->setAlignment(Qt::AlignCenter);
    column->addWidget(_noPermission, 1);

    _content = new QWidget(this);
    auto *content = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 10);
    _readOnly = workspace_kit::label(todoText("todoListReadOnly"), QStringLiteral("gameday_todo_read_only"), _content);
    content->addWidget(_readOnly);

    auto *header = new QWidget(_content);
    auto *headerRow = widgets::newLayout<QHBoxLayout>(header, {0, 0, 0, 0});
    headerRow->addWidget(workspace_kit::label(todoText("todoListTitle"), QStringLiteral("gameday_todo_title"), header),
                         1);
    _menuButton = gameTodoIconButton(QStringLiteral("gameday_todo_menu"), todoText("todoListMenu"),
                                     QStringLiteral("more_vert"), QColor(theme::AppColors::textPrimary), header);
    connect(_menuButton, &QToolButton::clicked, this, &GameDayTodoPage::openMenu);
    headerRow->addWidget(_menuButton);
    content->addWidget(header);

    _loading = new QWidget(_content);
    auto *loadingColumn = new QVBoxLayout(_loading);
    auto *spinner = new widgets::BusySpinner(QColor(theme::AppColors::brand), 32, _loading);
    spinner->setObjectName(QStringLiteral("gameday_todo_loading"));
    spinner->setAccessibleName(todoText("todoListLoading"));
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(2);
    content->addWidget(_loading, 1);

    GameDayTodosPart *part = &_part;
    _listArea = new PullToRefreshArea([part] { return part->loadTodos(); }, _content);
    _listArea->setObjectName(QStringLiteral("gameday_todo_list_area"));
    _listArea->scrollArea()->setWidgetResizable(true);
    _listArea->scrollArea()->setFrameShape(QFrame::NoFrame);
    content->addWidget(_listArea, 1);
    column->addWidget(_content, 1);

    connect(&_part, &GameDayTodosPart::changed, this, &GameDayTodoPage::refresh);
    connect(&_state, &GameDayScreenState::changed, this, &GameDayTodoPage::refresh);
    refresh();
}

bool GameDayTodoPage::closed() const {
    return _part.isClosed();
}

void GameDayTodoPage::unauthorized(const QString &message) {
    widgets::UnauthorizedDialog::show(this, message);
}

bool GameDayTodoPage::permitted(bool allowed, const char *deniedKey) {
    if (!allowed) {
        unauthorized(todoText(deniedKey));
    }
    return allowed;
}

GameTodoEnvironment *GameDayTodoPage::permittedEnvironment(bool allowed, const char *deniedKey) {
    GameTodoEnvironment *env = _part.environment();
    if (closed() || !env || !permitted(allowed, deniedKey)) {
        return nullptr;
    }
    return env;
}

void GameDayTodoPage::reportFailure(const LifetimeGuard::Token &alive, const char *what, const char *errorKey,
                                    const std::function<void()> &undo) {
    GameDayTodosPart::reportWriteFailure(QStringLiteral("GameDay"), what, alive && !closed(), undo,
                                         [this, errorKey] { showError(todoText(errorKey)); });
}

widgets::ConfirmOptions GameDayTodoPage::deleteQuestion() {
    return destructiveDeleteOptions(todoText("todoDeleteConfirm"), todoText("todoDeleteCancel"));
}

void GameDayTodoPage::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void GameDayTodoPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_stale) {
        refresh();
    }
}

void GameDayTodoPage::refresh() {
    // Every change of the game (a goal, a tick of its phase) reaches this page; behind another page
    // the tiles wait until it is shown again.
    if (todo_page::todoPageHiddenOnItsScreen(this)) {
        _stale = true;
        return;
    }
    _stale = false;
    const GameDayRights &rights = _state.rights();
    const bool shown = rights.canViewTodos || _part.hasPersonalTodos();
    _noPermission->setVisible(!shown);
    _content->setVisible(shown);
    if (!shown) {
        return;
    }
    const QString member = _state.memberId().value_or(QString());
    const QList<GameTodo> &todos = _part.todos();
    const bool anyAssigned =
        std::any_of(todos.begin(), todos.end(), [&](const GameTodo &todo) { return todo.isAssignedTo(member); });
    _readOnly->setVisible(!rights.canCreateTodos && !rights.canEditTodos && !rights.canToggleTodos && !anyAssigned);
    const bool loading = _part.todosLoading();
    _loading->setVisible(loading);
    _listArea->setVisible(!loading);

    // Focus stays on the control with the same name after the list is rebuilt.
    QString focused;
    if (QWidget *focus = QApplication::focusWidget(); focus && _list && _list->isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("gameday_todo_list"));
    _listColumn = widgets::newLayout<QVBoxLayout>(_list, {0, 0, 0, 12}, 8);
    if (todos.isEmpty()) {
        _listColumn->addSpacing(32);
        auto *empty = workspace_kit::label(todoText("todoListEmpty"), QStringLiteral("gameday_todo_empty"), _list);
        empty->setAlignment(Qt::AlignCenter);
        _listColumn->addWidget(empty);
    } else {
        QList<GameTodo> open;
        QList<GameTodo> done;
        for (const GameTodo &todo : todos) {
            (todo.done ? done : open) << todo;
        }
        for (const GameTodo &todo : open) {
            _listColumn->addWidget(buildTodoTile(todo));
        }
        if (!open.isEmpty() && !done.isEmpty()) {
            _listColumn->addWidget(labelledGameRule(
                QStringLiteral("gameday_todo_completed_separator"), QStringLiteral("gameday_todo_completed_rule"),
                workspace_kit::label(todoText("todoListCompleted"), QStringLiteral("gameday_todo_completed_label")),
                QMargins(0, 8, 0, 4), _list));
        }
        for (const GameTodo &todo : done) {
            _listColumn->addWidget(buildTodoTile(todo));
        }
    }
    _listColumn->addStretch(1);
    _listArea->scrollArea()->setWidget(_list);
    if (!focused.isEmpty()) {
        if (auto *again = _list->findChild<QWidget *>(focused)) {
            again->setFocus();
        }
    }
}

QWidget *GameDayTodoPage::buildTodoTile(const GameTodo &todo) {
    std::optional<GameTodoAssignee> assignee;
    if (_state.rights().canAssignTodos && todo.assignedMemberId) {
        assignee = _part.assignee(*todo.assignedMemberId);
    }
    const GameTodoCardLook look{.namePrefix = QStringLiteral("gameday_todo_"),
                                .cardRole = "gamedayTodoCard",
                                .textRole = "gamedayTodoText",
                                .margins = QMargins(12, 8, 8, 8),
                                .editTooltip = todoText("todoEditTask"),
                                .deleteTooltip = todoText("todoDeleteTask")};
    const GameTodoCardActions handlers{
        .toggleDone =
            [this, todo] {
                fireAndForget(toggleTodoDone(todo), QStringLiteral("GameDay"), QStringLiteral("task toggle"));
            },
        .edit = [this, todo] { fireAndForget(editTodo(todo), QStringLiteral("GameDay"), QStringLiteral("task edit")); },
        .remove =
            [this, todo] {
                fireAndForget(deleteTodo(todo), QStringLiteral("GameDay"), QStringLiteral("task delete"));
            }};
    return buildGameTodoCard(todo, _part.todoActionState(todo), assignee, look, handlers, _list);
}

QStringList GameDayTodoPage::menuEntries() const {
    QStringList keys;
    const GameDayRights &rights = _state.rights();
    if (rights.canCreateTodos) {
        keys << QStringLiteral("add");
    }
    const QList<GameTodo> deletable = _part.deletableTodos(_part.todos());
    if (std::any_of(deletable.begin(), deletable.end(), [](const GameTodo &todo) { return todo.done; })) {
        keys << QStringLiteral("clear_done");
    }
    if (!deletable.isEmpty()) {
        keys << QStringLiteral("clear_all");
    }
    keys << QStringLiteral("refresh");
    return keys;
}

void GameDayTodoPage::runMenuEntry(const QString &key) {
    if (key == QLatin1String("add")) {
        fireAndForget(addTodo(), QStringLiteral("GameDay"), QStringLiteral("task add"));
    } else if (key == QLatin1String("clear_done")) {
        fireAndForget(clearCompletedTodos(), QStringLiteral("GameDay"), QStringLiteral("tasks clear completed"));
    } else if (key == QLatin1String("clear_all")) {
        fireAndForget(clearAllTodos(), QStringLiteral("GameDay"), QStringLiteral("tasks clear"));
    } else if (key == QLatin1String("refresh")) {
        fireAndForget(_part.loadTodos(), QStringLiteral("GameDay"), QStringLiteral("task load"));
    }
}

void GameDayTodoPage::openMenu() {
    const QColor dark(theme::AppColors::textPrimary);
    const QList<GameMenuEntry> entries{
        {"add", todoText("todoMenuAdd"), QStringLiteral("add"), dark},
        {"clear_done", todoText("todoMenuClearDone"), QStringLiteral("check_circle_outline"), dark},
        {"clear_all", todoText("todoMenuClearAll"), QStringLiteral("delete_outline"), QColor(theme::AppColors::danger)},
        {"refresh", todoText("todoMenuRefresh"), QStringLiteral("refresh"), dark},
    };
    const QStringList shown = menuEntries();
    QMenu *menu = gameMenu(this, _menu, QStringLiteral("gameday_todo_menu_popup"), entries, shown,
                           QStringLiteral("gameday_todo_"), [this](const QString &key) { runMenuEntry(key); });
    if (shown.contains(QStringLiteral("clear_all"))) {
        menu->setProperty("withClearAll", true);
    }
    popupUnder(menu, _menuButton);
}

QCoro::Task<void> GameDayTodoPage::addTodo() {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(_state.rights().canCreateTodos, "todoNoPermissionCreate");
    if (!env) {
        co_return;
    }
    QList<GameTodoAssignee> assignees;
    bool allowAssignment = false;
    if (_state.rights().canAssignTodos) {
        auto loading = guarded(alive, _part.loadTodoAssignees());
        const bool loaded = co_await loading;
        if (closed() || !_state.rights().canCreateTodos) {
            co_return;
        }
        if (loaded && _state.rights().canAssignTodos) {
            assignees = _part.assignees();
            allowAssignment = true;
        } else {
            widgets::CustomSnackBar::showInfo(
                this, todoText("todoAssigneesLoadFailed").arg(todoText("todoEditorAssignedTo")));
        }
    }
    _state.setDialogOpen(true);
    auto showing = guarded(alive, GameTodoEditorSheet::show(this, assignees, allowAssignment, _part.editorGuard(),
                                                            todoText("todoMenuAdd"), std::nullopt));
    const std::optional<GameTodoEditorResult> result = co_await showing;
    _state.setDialogOpen(false);
    if (!result || closed() || !_state.rights().canCreateTodos) {
        co_return;
    }
    // An assignment chosen while the right was withdrawn is not written.
    if (result->assignedMemberId && !_state.rights().canAssignTodos) {
        co_return;
    }
    const Game game = _state.current();
    try {
        auto creating =
            guarded(alive, env->createTodo(result->assignedMemberId, game.id, result->isPrivate,
                                           _state.memberId().value_or(QString()), game.organizationId, result->text));
        const GameTodo created = co_await creating;
        if (closed()) {
            co_return;
        }
        QList<GameTodo> next = _part.todos();
        next << created;
        GameDayTodosPart::sortTodosLocal(next);
        _part.setTodos(next);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(alive, "Task create failed", "todoCreateFailed");
    }
}

QCoro::Task<void> GameDayTodoPage::editTodo(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(_part.todoActionState(todo).canEdit, "todoNoPermissionEdit");
    if (!env) {
        co_return;
    }
    // The list's own copy is the newest the screen knows (its assignment revision above all).
    todo = listedTodo(_part.todos(), todo.id).value_or(todo);
    const bool allowAssignment = _state.rights().canAssignTodos && !_part.assignees().isEmpty();
    const QList<GameTodoAssignee> assignees = allowAssignment ? _part.assignees() : QList<GameTodoAssignee>{};
    _state.setDialogOpen(true);
    auto showing = guarded(alive, GameTodoEditorSheet::show(this, assignees, allowAssignment, _part.editorGuard(),
                                                            todoText("todoEditTask"), todo));
    std::optional<GameTodoEditorResult> result = co_await showing;
    _state.setDialogOpen(false);
    if (!result || closed()) {
        co_return;
    }
    // Without the assignee field the member could not change the assignment: it stays as it
    // was, so a text edit of a private task without assignee is not dropped.
    if (!allowAssignment) {
        result->assignedMemberId = todo.assignedMemberId;
        result->isPrivate = todo.isPrivate;
    }
    // A periodic snapshot read before the write must not put the old assignment back.
    const std::optional<TodoUpdateOptions> options =
        GameDayTodosPart::beginEditWrite(todo, *result, _state.rights().canAssignTodos, _part.snapshotGeneration());
    if (!options) {
        co_return;
    }
    const bool assignmentChanged = options->updateAssignment;
    const QList<GameTodo> kept = _part.todos();
    try {
        auto updating = guarded(alive, env->updateTodo(_state.current().organizationId, todo, *options));
        const GameTodo updated = co_await updating;
        if (closed()) {
            co_return;
        }
        if (assignmentChanged) {
            _part.snapshotGeneration().invalidate();
        }
        QList<GameTodo> next = _part.todos();
        GameDayTodosPart::replaceListed(next, updated);
        GameDayTodosPart::sortTodosLocal(next);
        _part.setTodos(next);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(alive, "Task update failed", "todoUpdateFailed", [&] {
            if (assignmentChanged) {
                _part.snapshotGeneration().invalidate();
            }
            _part.setTodos(kept);
        });
    }
}

QCoro::Task<void> GameDayTodoPage::toggleTodoDone(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = _part.environment();
    if (closed() || !env) {
        co_return;
    }
    if (!permitted(_part.todoActionState(todo).canToggleDone, "todoNoPermissionToggle")) {
        refresh();
        co_return;
    }
    const QList<GameTodo> kept = _part.todos();
    QList<GameTodo> next = kept;
    bool found = false;
    for (GameTodo &entry : next) {
        if (entry.id == todo.id) {
            GameTodoChanges changes;
            changes.done = !todo.done;
            changes.updatedAt = _part.clock().now().toUtc();
            entry = entry.copyWith(changes);
            found = true;
        }
    }
    if (found) {
        GameDayTodosPart::sortTodosLocal(next);
        _part.setTodos(next);
    }
    TodoUpdateOptions options;
    options.done = !todo.done;
    try {
        auto updating = env->updateTodo(_state.current().organizationId, todo, options);
        co_await updating;
    } catch (...) {
        reportFailure(alive, "Task toggle failed", "todoUpdateFailed", [&] { _part.setTodos(kept); });
    }
}

QCoro::Task<void> GameDayTodoPage::deleteTodo(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(_part.todoActionState(todo).canDelete, "todoNoPermissionDelete");
    if (!env) {
        co_return;
    }
    const widgets::ConfirmOptions options = deleteQuestion();
    auto asking =
        guarded(alive, widgets::AppConfirmDialog::show(this, todoText("todoDeleteTitle"),
                                                       todoText("todoDeleteMessage").arg(todo.text), options));
    const bool confirmed = co_await asking;
    if (!confirmed || closed()) {
        co_return;
    }
    // The rights or the task may have changed while the question was open.
    if (!_part.todoActionState(todo).canDelete) {
        co_return;
    }
    const QList<GameTodo> kept = _part.todos();
    _part.setTodos(todosWithoutIds(kept, {todo.id}));
    try {
        auto removing = env->deleteTodo(_state.current().organizationId, todo);
        co_await removing;
    } catch (...) {
        reportFailure(alive, "Task delete failed", "todoDeleteFailed", [&] { _part.setTodos(kept); });
    }
}

QCoro::Task<void> GameDayTodoPage::clearCompletedTodos() {
    auto clearing = clearTodos(true);
    co_await clearing;
}

QCoro::Task<void> GameDayTodoPage::clearAllTodos() {
    auto clearing = clearTodos(false);
    co_await clearing;
}

QCoro::Task<void> GameDayTodoPage::clearTodos(bool onlyDone) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(
        _state.rights().canEditTodos, onlyDone ? "todoNoPermissionClearDone" : "todoNoPermissionClearAll");
    if (!env) {
        co_return;
    }
    QSet<QString> counted;
    for (const GameTodo &todo : _part.deletableTodos(_part.todos())) {
        if (!onlyDone || todo.done) {
            counted.insert(todo.id);
        }
    }
    if (counted.isEmpty()) {
        co_return;
    }
    const widgets::ConfirmOptions options = deleteQuestion();
    const QString number = QString::number(counted.size());
    auto asking =
        guarded(alive, widgets::AppConfirmDialog::show(
                           this, onlyDone ? todoText("todoClearDoneTitle") : todoText("todoClearAllTitle"),
                           (onlyDone ? todoText("todoClearDoneMessage") : todoText("todoClearAllMessage")).arg(number),
                           options));
    const bool confirmed = co_await asking;
    if (!confirmed || closed()) {
        co_return;
    }
    QList<GameTodo> targets;
    for (const GameTodo &todo : _part.deletableTodos(_part.todos())) {
        if (counted.contains(todo.id) && (!onlyDone || todo.done)) {
            targets << todo;
        }
    }
    if (targets.isEmpty()) {
        co_return;
    }
    const QString organizationId = _state.current().organizationId;
    QSet<QString> deleted;
    for (const GameTodo &todo : targets) {
        try {
            auto removing = env->deleteTodo(organizationId, todo);
            co_await removing;
        } catch (...) {
            // The deletes before stay; the task watch brings the list in line.
            reportFailure(alive, "Task delete failed", "todoDeleteFailed");
            co_return;
        }
        if (!alive) {
            co_return;
        }
        deleted.insert(todo.id);
    }
    if (!closed()) {
        _part.setTodos(todosWithoutIds(_part.todos(), deleted));
    }
}

} // namespace quorvel
