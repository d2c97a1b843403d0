/*
 * Shows the tasks as a scrolling column of cards under a floating add button, or a message or
 * spinner in their place. Clicks start coroutines on the tasks state and do not change the widgets
 * themselves; the result comes back through the screen state's changed signal, which runs sync.
 * That compares a text key of what is shown with the last one and rebuilds the whole content only
 * when they differ. In the other direction, the tasks state opens the editor and the delete
 * question through the prompts object that the tab registers while it lives.
 */
#include "screens/game_unified/game_unified_tasks_tab.h"

#include "screens/core/delete_question.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/game_unified/game_unified_tasks_state.h"
#include "screens/gameday/gameday_todo_page.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/centred_row.h"
#include "widgets/floating_add_button.h"
#include "widgets/form_kit.h"
#include "widgets/game_todo_editor_sheet.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace wsk = workspace_kit;

namespace workspace_tasks_tab {

const QString kTasksTabTag = QStringLiteral("GameUnified");

// The task editor sheet and the delete question over the tab, which owns them.
class TasksTabPrompts final : public GameTodoPrompts {
public:
    explicit TasksTabPrompts(QWidget *tab) : _tab(tab) {}

    QCoro::Task<std::optional<GameTodoEditorResult>> editTodo(QList<GameTodoAssignee> assignees, bool allowAssignment,
                                                              std::shared_ptr<GameTodoEditorRouteGuard> guard,
                                                              QString title, std::optional<GameTodo> todo) override {
        return GameTodoEditorSheet::show(_tab, std::move(assignees), allowAssignment, std::move(guard),
                                         std::move(title), std::move(todo));
    }
    QCoro::Task<bool> confirmDelete(QString title, QString message) override {
        return widgets::AppConfirmDialog::show(
            _tab, title, message, destructiveDeleteOptions(wsk::tx("wsTasksDeleteConfirm"), wsk::tx("wsTasksCancel")));
    }

private:
    // Not owned. The tab owns this object, so the pointer is valid for as long as the prompts
    // exist.
    QWidget *_tab;
};

} // namespace workspace_tasks_tab

using namespace workspace_tasks_tab;

GameUnifiedTasksTab::GameUnifiedTasksTab(GameUnifiedScreenState &state, QWidget *parent)
    : QWidget(parent), _state(state), _tasks(&state.tasks()), _prompts(std::make_unique<TasksTabPrompts>(this)) {
    setObjectName(QStringLiteral("game-unified-tasks"));
    // A rebuilt tab takes over before the one it replaces goes.
    _state.tasks().setPrompts(_prompts.get());
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    _scroll = widgets::plainScrollArea(this);
    _scroll->setObjectName(QStringLiteral("game_unified_tasks_scroll"));
    column->addWidget(_scroll);
    // The button is a child of the tab and not of the scrolled content, so it stays in place while
    // the list moves and survives each rebuild.
    _add = widgets::floatingAddButton(this, QStringLiteral("game_unified_tasks_add"), wsk::tx("wsTasksNew"), 26);
    _add->setCursor(Qt::PointingHandCursor);
    _add->setFocusPolicy(Qt::StrongFocus);
    connect(_add, &QToolButton::clicked, this,
            [this] { fireAndForget(_state.tasks().addTodo(), kTasksTabTag, QStringLiteral("task add")); });
    connect(&_state, &GameUnifiedScreenState::changed, this, &GameUnifiedTasksTab::sync);
    // The signal reports only later changes, so the first content is built here.
    sync();
}

// The prompts are withdrawn before they are destroyed, so the tasks state keeps no dangling
// pointer. If a newer tab has already registered its own, dropPrompts leaves those alone.
GameUnifiedTasksTab::~GameUnifiedTasksTab() {
    if (_tasks) {
        _tasks->dropPrompts(_prompts.get());
    }
}

// Joins the rights, the loading flag, the member, the tasks and the assignee ids into one text. A
// member m1 who may only read and create, with loading finished, gives 11000000|m1| followed by
// the JSON of each task. The tasks are added in list order, so a new order alone also causes a
// rebuild. A further value that should refresh the tab has to be added here, or sync will return
// early.
QString GameUnifiedTasksTab::shownKey() const {
    const GameUnifiedRights &rights = _state.rights();
    QString key = QStringLiteral("%1%2%3%4%5%6%7%8|")
                      .arg(rights.canReadTodos)
                      .arg(rights.canCreateTodos)
                      .arg(rights.canEditTodos)
                      .arg(rights.canManageTodos)
                      .arg(rights.canAssignTodos)
                      .arg(rights.isOrganizationAdmin)
                      .arg(rights.hasAssignedTodo)
                      .arg(_state.todosLoading());
    key += _state.permissionMemberId().value_or(QString()) + QLatin1Char('|');
    for (const GameTodo &todo : _state.visibleTodos()) {
        key += QString::fromStdString(todo.toJson().dump());
    }
    for (const QString &id : _state.tasks().assignees().keys()) {
        key += id + QLatin1Char(',');
    }
    return key;
}

// Cheap to call on every change of the state: an equal key returns before any widget is touched,
// which also keeps the scroll position and the focus. The first call always builds, since the key
// is never empty.
void GameUnifiedTasksTab::sync() {
    const QString key = shownKey();
    if (key == _builtKey) {
        return;
    }
    _builtKey = key;
    const GameUnifiedRights &rights = _state.rights();
    // A member without any task right still sees the tab when a task is assigned to them.
    const bool shown = rights.anyTaskRight() || rights.hasAssignedTodo;
    _add->setVisible(shown && (rights.canCreateTodos || rights.canEditTodos));

    // The focus stays on the control of the same name after the list is rebuilt.
    QString focused;
    // Only a focus inside the old content is remembered; one on the add button or elsewhere is not
    // disturbed by the rebuild.
    if (QWidget *focus = QApplication::focusWidget();
        focus && _scroll->widget() && _scroll->widget()->isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("game_unified_tasks_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 0}, 8);
    const QList<GameTodo> &todos = _state.visibleTodos();
    // The order of the cases matters: a member without access sees the refusal and not a spinner,
    // and while loading the spinner takes the place of tasks already known.
    if (!shown) {
        column->addWidget(wsk::centredMessage(wsk::tx("wsTasksNoPermission"),
                                              QStringLiteral("game_unified_tasks_no_permission"), content),
                          1);
    } else if (_state.todosLoading()) {
        // The stretches of 1 above and 2 below put the spinner a third of the way down the free
        // space: of 300 spare pixels, 100 are above it and 200 below.
        column->addStretch(1);
        auto *spinner = new widgets::BusySpinner(wsk::kNavy, 36, content);
        spinner->setObjectName(QStringLiteral("game_unified_tasks_loading"));
        spinner->setAccessibleName(wsk::tx("wsTasksLoading"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addStretch(2);
    } else if (todos.isEmpty()) {
        column->addStretch(1);
        auto *icon = new QLabel(content);
        icon->setObjectName(QStringLiteral("game_unified_tasks_empty_icon"));
        icon->setPixmap(
            widgets::iconPixmap(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::textFaint), 64));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel *empty = wsk::label(wsk::tx("wsTasksEmpty"), QStringLiteral("game_unified_tasks_empty"), content);
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        column->addStretch(2);
    } else {
        auto *holder = new QWidget(content);
        // On wide screens the cards stop growing at 960 pixels, and the centred row shares out the
        // rest at both sides.
        holder->setMaximumWidth(960);
        holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *cards = widgets::newLayout<QVBoxLayout>(holder, {0, 0, 0, 0}, 8);
        for (const GameTodo &todo : todos) {
            cards->addWidget(buildCard(todo, holder));
        }
        column->addLayout(widgets::centredRow(holder));
        // Room under the last card so the floating button covers none.
        column->addSpacing(80);
        // Takes up the spare height, so that a few cards stay at the top instead of being spread
        // out.
        column->addStretch(1);
    }
    // The scroll area deletes its previous content here, and the focused control with it; that is
    // why its name was saved beforehand.
    _scroll->setWidget(content);
    if (!focused.isEmpty()) {
        // If the control no longer exists, for example because its task was deleted, no focus is
        // set.
        if (auto *again = content->findChild<QWidget *>(focused)) {
            again->setFocus();
        }
    }
    placeAddButton();
}

QWidget *GameUnifiedTasksTab::buildCard(const GameTodo &todo, QWidget *parent) {
    std::optional<GameTodoAssignee> assignee;
    // The assignee is looked up only for members who may assign. An id that is not among the
    // loaded assignees leaves the card without one.
    if (_state.rights().canAssignTodos && todo.assignedMemberId) {
        const auto &known = _state.tasks().assignees();
        if (known.contains(*todo.assignedMemberId)) {
            assignee = known.value(*todo.assignedMemberId);
        }
    }
    const GameTodoCardLook look{.namePrefix = QStringLiteral("game_unified_task_"),
                                .cardRole = "workspaceTaskCard",
                                .textRole = "workspaceTaskText",
                                .margins = QMargins(12, 10, 8, 10),
                                .editTooltip = wsk::tx("wsTasksEdit"),
                                .deleteTooltip = wsk::tx("wsTasksDeleteConfirm"),
                                .editSpacing = 8};
    // Each handler keeps its own copy of the task, because the list it came from can be replaced
    // while the card is on screen. The copy may be old by the time of the click, so the action
    // checks the rights again on the listed task.
    const GameTodoCardActions handlers{
        .toggleDone =
            [this, todo] {
                fireAndForget(_state.tasks().toggleTodoDone(todo), kTasksTabTag, QStringLiteral("task tick-off"));
            },
        .edit = [this,
                 todo] { fireAndForget(_state.tasks().editTodo(todo), kTasksTabTag, QStringLiteral("task edit")); },
        .remove =
            [this, todo] {
                fireAndForget(_state.tasks().deleteTodo(todo), kTasksTabTag, QStringLiteral("task delete"));
            }};
    return buildGameTodoCard(todo, _state.tasks().todoActionState(todo), assignee, look, handlers, parent);
}

void GameUnifiedTasksTab::placeAddButton() {
    widgets::keepAddButtonInCorner(_add, this);
}

// The column layout does not hold the add button, so it has to be placed again at every new size,
// after the base class has handled the event.
void GameUnifiedTasksTab::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

} // namespace quorvel
