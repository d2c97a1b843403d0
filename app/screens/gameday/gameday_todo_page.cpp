/*
 * Draws the game day's task list and turns clicks into calls on the screen's task state. A card
 * builder makes one row from a task, its action state and a set of handlers; the page supplies
 * these and stacks the rows, open tasks first. A change signal from the task state or the screen
 * state leads to a full rebuild of the list, or only to a stale mark while the page is hidden,
 * which the show event then makes good. The page lends its dialogs to the task state for as long
 * as it exists and withdraws them in its destructor.
 */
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

// Whether the page, or a widget it sits in, was hidden on purpose, as the game day's pages that are
// not the current one are. A window not shown yet does not count.
bool todoPageHiddenOnItsScreen(const QWidget *page) {
    // Walks from the page up to its window and stops there, so a hidden parent window behind a
    // dialog has no say. isHidden() alone is not enough: it is also true for a widget that has not
    // been shown yet, and the explicit show/hide attribute tells the two cases apart.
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

// The page's questions and messages: the task editor sheet, the delete question, the no-permission
// notice and the snack bar, all over the page, which owns them.
class TodoPagePrompts final : public GameDayTodoPrompts {
public:
    // The pointer is borrowed. The page holds this object in a unique_ptr, so the prompts do not
    // outlive the widget they are shown over.
    explicit TodoPagePrompts(QWidget *page) : _page(page) {}

    // The guard is shared with the caller, so the caller can dismiss the sheet from outside while
    // this task is still waiting for the user.
    QCoro::Task<std::optional<GameTodoEditorResult>> editTodo(QList<GameTodoAssignee> assignees, bool allowAssignment,
                                                              std::shared_ptr<GameTodoEditorRouteGuard> guard,
                                                              QString title, std::optional<GameTodo> todo) override {
        return GameTodoEditorSheet::show(_page, std::move(assignees), allowAssignment, std::move(guard),
                                         std::move(title), std::move(todo));
    }
    QCoro::Task<bool> confirmDelete(QString title, QString message) override {
        return widgets::AppConfirmDialog::show(
            _page, title, message,
            destructiveDeleteOptions(todoText("todoDeleteConfirm"), todoText("todoDeleteCancel")));
    }
    void unauthorized(const QString &message) override { widgets::UnauthorizedDialog::show(_page, message); }
    void info(const QString &message) override { widgets::CustomSnackBar::showInfo(_page, message); }
    void error(const QString &message) override { widgets::CustomSnackBar::showError(_page, message); }

private:
    QWidget *_page;
};

} // namespace todo_page

using namespace todo_page;

QToolButton *gameTodoIconButton(const QString &name, const QString &tooltip, QString icon, const QColor &color,
                                QWidget *parent) {
    QToolButton *button = gameIconButton(name, tooltip, widgets::icon(icon, color, 20), {20, 34}, parent);
    theme::AppTheme::setRole(button, "gamedayTodoIcon");
    return button;
}

// The checked state is set before a caller connects anything, so filling in a finished task cannot
// look like a user's tick.
QCheckBox *gameTodoDoneBox(const GameTodo &todo, const QString &name, bool enabled, QWidget *parent) {
    auto *box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(todo.text);
    box->setChecked(todo.done);
    box->setEnabled(enabled);
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

// Builds one row from left to right: tick box, texts, then the permitted buttons. Object names are
// the prefix, a part name and the task id: with prefix "gameday_todo_" and id "7" the card is
// "gameday_todo_7" and its box "gameday_todo_done_7". The game day page finds the focused control
// again by these names after a rebuild, so they must stay the same for the same task.
QFrame *buildGameTodoCard(const GameTodo &todo, const GameTodoActionState &actions,
                          const std::optional<GameTodoAssignee> &assignee, const GameTodoCardLook &look,
                          const GameTodoCardActions &handlers, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(look.namePrefix + todo.id);
    theme::AppTheme::setRole(card, look.cardRole);
    auto *row = widgets::newLayout<QHBoxLayout>(card, look.margins, 10);
    auto *box = gameTodoDoneBox(todo, look.namePrefix + QStringLiteral("done_") + todo.id, actions.canToggleDone, card);
    // clicked is emitted for user action and not for setChecked(), so only a real tick reaches the
    // handler. The box is also the connection's context, which ends the connection together with
    // the card.
    QObject::connect(box, &QCheckBox::clicked, box, handlers.toggleDone);
    row->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *label = workspace_kit::label(todo.text, look.namePrefix + QStringLiteral("text_") + todo.id, card);
    // A dynamic property can be matched by a style sheet selector, which lets finished tasks be
    // styled differently without a second role.
    label->setProperty("done", todo.done);
    theme::AppTheme::setRole(label, look.textRole);
    texts->addWidget(label);
    // The texts column gets a badge row only when the task has something to show there, so plain
    // tasks stay one label high.
    if (GameTodoAssignmentBadges::hasBadges(todo)) {
        texts->addWidget(new GameTodoAssignmentBadges(todo, assignee, GameTodoEditorStrings::fromCatalogue(), card));
    }
    row->addLayout(texts, 1);
    // A button that is not permitted is left out rather than disabled, unlike the tick box, which
    // stays visible because it also shows whether the task is done.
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

// Builds the fixed frame once: the notice, the header, the spinner and the scroll area. Later
// changes swap only the list inside the scroll area and switch the visibility of the rest. The
// signals are connected last, when the widgets refresh() touches exist.
GameDayTodoPage::GameDayTodoPage(GameDayScreenState &state, QWidget *parent)
    : QWidget(parent), _state(state), _part(state.todosState()), _prompts(std::make_unique<TodoPagePrompts>(this)) {
    setObjectName(QStringLiteral("gameday_page_tasks"));
    _part.setPrompts(_prompts.get());
    // _part is a reference and cannot tell whether its object is gone; this QPointer turns null
    // when the task state is destroyed, and the destructor relies on that.
    _partAlive = &_part;
    auto *column = widgets::newLayout<QVBoxLayout>(this, {16, 12, 16, 0}, 10);

    _noPermission =
        workspace_kit::label(todoText("todoListNoPermission"), QStringLiteral("gameday_todo_no_permission"), this);
    _noPermission->setAlignment(Qt::AlignCenter);
    column->addWidget(_noPermission, 1);

    // Shares the column with the no-permission notice at the same stretch. refresh() shows exactly
    // one of the two, so whichever is visible gets the whole page.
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
    // Stretches of 1 above and 2 below put the spinner a third of the way down: with 300 pixels to
    // spare, 100 lie above it and 200 below.
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(2);
    content->addWidget(_loading, 1);

    GameDayTodosState *part = &_part;
    // A pull starts the same load as the menu's refresh entry, but its task goes to the pull area
    // instead of fireAndForget.
    _listArea = new PullToRefreshArea([part] { return part->loadTodos(); }, _content);
    _listArea->setObjectName(QStringLiteral("gameday_todo_list_area"));
    _listArea->scrollArea()->setWidgetResizable(true);
    _listArea->scrollArea()->setFrameShape(QFrame::NoFrame);
    content->addWidget(_listArea, 1);
    column->addWidget(_content, 1);

    connect(&_part, &GameDayTodosState::changed, this, &GameDayTodoPage::refresh);
    // Rights and the member id come from the screen state, and they decide what is shown even when
    // the task list itself stays the same.
    connect(&_state, &GameDayScreenState::changed, this, &GameDayTodoPage::refresh);
    refresh();
}

GameDayTodoPage::~GameDayTodoPage() {
    // Runs before the members are destroyed, so _prompts is still valid here. Without this step a
    // surviving task state would keep a pointer to deleted prompts.
    if (_partAlive) {
        _partAlive->dropPrompts(_prompts.get());
    }
}

void GameDayTodoPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Without a missed change the list built earlier is still current, and switching back to the
    // page costs no rebuild.
    if (_stale) {
        refresh();
    }
}

void GameDayTodoPage::refresh() {
    // Every change of the game (a goal, a tick of its phase) reaches this page; behind another page
    // the tiles wait until it is shown again.
    if (todo_page::todoPageHiddenOnItsScreen(this)) {
        // One flag covers any number of missed changes, because refresh() reads the current state
        // instead of replaying signals.
        _stale = true;
        return;
    }
    _stale = false;
    const GameDayRights &rights = _state.rights();
    // Personal tasks open the page even to a member without the view right.
    const bool shown = rights.canViewTodos || _part.hasPersonalTodos();
    _noPermission->setVisible(!shown);
    _content->setVisible(shown);
    // The old list stays in the hidden content area; the next refresh that may show tasks replaces
    // it.
    if (!shown) {
        return;
    }
    // With no member id this is an empty string, which is then what the tasks' assignments are
    // compared with.
    const QString member = _state.memberId().value_or(QString());
    const QList<GameTodo> &todos = _part.todos();
    const bool anyAssigned =
        std::any_of(todos.begin(), todos.end(), [&](const GameTodo &todo) { return todo.isAssignedTo(member); });
    // The read-only note needs all four conditions. A member without task rights but with one
    // assigned task does not see it, since that task may be theirs to act on.
    _readOnly->setVisible(!rights.canCreateTodos && !rights.canEditTodos && !rights.canToggleTodos && !anyAssigned);
    const bool loading = _part.todosLoading();
    _loading->setVisible(loading);
    _listArea->setVisible(!loading);

    // Focus stays on the control with the same name after the list is rebuilt.
    QString focused;
    // The name has to be read before the new list goes in, because the old controls are deleted
    // then. Focus outside the list, such as on the menu button, is not affected by the rebuild and
    // is left alone.
    if (QWidget *focus = QApplication::focusWidget(); focus && _list && _list->isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    // Created without a parent; the scroll area takes ownership in setWidget(). The tiles are
    // built with _list as their parent, so it must already point to the new widget before the
    // first tile is made.
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("gameday_todo_list"));
    _listColumn = widgets::newLayout<QVBoxLayout>(_list, {0, 0, 0, 12}, 8);
    if (todos.isEmpty()) {
        _listColumn->addSpacing(32);
        auto *empty = workspace_kit::label(todoText("todoListEmpty"), QStringLiteral("gameday_todo_empty"), _list);
        empty->setAlignment(Qt::AlignCenter);
        _listColumn->addWidget(empty);
    } else {
        // Splitting into two lists keeps the state's order within each group. Three open and two
        // done tasks give three tiles, the separator and two tiles; with five done tasks there is
        // no separator, as there is nothing to separate.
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
    // QScrollArea deletes the widget it held before, which frees the previous list with its tiles.
    // The layout has to be on the new widget before this call for the area to size it properly.
    _listArea->scrollArea()->setWidget(_list);
    if (!focused.isEmpty()) {
        // Nothing is found when the task has gone or its button is no longer permitted, and focus
        // is then not set. A task that was just ticked is found in its new group, since its name
        // does not depend on its place.
        if (auto *again = _list->findChild<QWidget *>(focused)) {
            again->setFocus();
        }
    }
}

QWidget *GameDayTodoPage::buildTodoTile(const GameTodo &todo) {
    std::optional<GameTodoAssignee> assignee;
    // The assignee is looked up only for members who may assign tasks; the result is also empty
    // when the id is not among the loaded assignees.
    if (_state.rights().canAssignTodos && todo.assignedMemberId) {
        assignee = _part.assignee(*todo.assignedMemberId);
    }
    const GameTodoCardLook look{.namePrefix = QStringLiteral("gameday_todo_"),
                                .cardRole = "gamedayTodoCard",
                                .textRole = "gamedayTodoText",
                                .margins = QMargins(12, 8, 8, 8),
                                .editTooltip = todoText("todoEditTask"),
                                .deleteTooltip = todoText("todoDeleteTask")};
    // The handlers capture the task by value, because they run long after the reference passed in
    // here may have ended with a newer list. What they hold is therefore the task as it was when
    // the tile was built.
    const GameTodoCardActions handlers{
        .toggleDone =
            [this, todo] {
                fireAndForget(_part.toggleTodoDone(todo), QStringLiteral("GameDay"), QStringLiteral("task toggle"));
            },
        .edit = [this,
                 todo] { fireAndForget(_part.editTodo(todo), QStringLiteral("GameDay"), QStringLiteral("task edit")); },
        .remove =
            [this, todo] {
                fireAndForget(_part.deleteTodo(todo), QStringLiteral("GameDay"), QStringLiteral("task delete"));
            }};
    return buildGameTodoCard(todo, _part.todoActionState(todo), assignee, look, handlers, _list);
}

// The keys are those of the entries in openMenu(), and a key without a branch here does nothing.
// The flag given to clearTodos() tells the two clear entries apart: true for completed tasks,
// false for the whole list.
void GameDayTodoPage::runMenuEntry(const QString &key) {
    if (key == QLatin1String("add")) {
        fireAndForget(_part.addTodo(), QStringLiteral("GameDay"), QStringLiteral("task add"));
    } else if (key == QLatin1String("clear_done")) {
        fireAndForget(_part.clearTodos(true), QStringLiteral("GameDay"), QStringLiteral("tasks clear completed"));
    } else if (key == QLatin1String("clear_all")) {
        fireAndForget(_part.clearTodos(false), QStringLiteral("GameDay"), QStringLiteral("tasks clear"));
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
    // The task state decides which of the four entries apply at this moment, so the menu is put
    // together again on each opening.
    const QStringList shown = _part.menuEntries();
    QMenu *menu = gameMenu(this, _menu, QStringLiteral("gameday_todo_menu_popup"), entries, shown,
                           QStringLiteral("gameday_todo_"), [this](const QString &key) { runMenuEntry(key); });
    if (shown.contains(QStringLiteral("clear_all"))) {
        menu->setProperty("withClearAll", true);
    }
    popupUnder(menu, _menuButton);
}

} // namespace quorvel
