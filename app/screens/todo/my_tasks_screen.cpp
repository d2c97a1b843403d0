/*
 * Shows a member's tasks as cards in two tabs, one for open and one for done tasks. The state
 * object holds the data: its changed signal makes the screen rebuild both lists completely, and a
 * click on a check box only passes the task's id to the state. Tab index 0 stands for open and 1
 * for done throughout. The constructor connects the signals and draws once before it starts the
 * state, and the destructor closes the state again.
 */
#include "screens/todo/my_tasks_screen.h"

#include "screens/activity/pull_to_refresh_area.h"
#include "screens/auth/sign_in_context.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/flow_layout.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace my_tasks_view {

const QColor kMyTasksBlue(theme::AppColors::brand);

QString myTasksText(const char *key) {
    return widgets::kitText(key);
}

QWidget *myTaskChip(QString icon, const QString &text, const QString &name, QWidget *parent) {
    auto *chip = new QWidget(parent);
    chip->setObjectName(name);
    // A plain QWidget does not paint a style sheet background unless this attribute is set.
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setProperty("myTaskChip", true);
    auto *row = widgets::newLayout<QHBoxLayout>(chip, {8, 2, 8, 2}, 4);
    auto *glyph = new QLabel(chip);
    glyph->setPixmap(widgets::iconPixmap(icon, kMyTasksBlue, 13));
    row->addWidget(glyph);
    auto *label = new QLabel(text, chip);
    office::setOfficeText(label, "navy-12");
    row->addWidget(label);
    return chip;
}

// Pads day and month to two digits: 5 March 2024 becomes "05.03.2024".
QString myTaskDate(const QDate &date) {
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

} // namespace my_tasks_view

using namespace my_tasks_view;

MyTasksScreen::MyTasksScreen(MyTasksEnvironment &env, std::optional<home::AppMenuDrawerContext> drawer,
                             QString organizationId, QString memberId, QWidget *parent)
    : QWidget(parent), _drawerContext(drawer), _organizationId(organizationId),
      _state(new MyTasksScreenState(env, std::move(organizationId), std::move(memberId), this)) {
    setObjectName(QStringLiteral("myTasksScreen"));
    auto *column = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, myTasksText("myTasksTitle"), myTasksText("kitBack"),
                                             QStringLiteral("my_tasks_back"));
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), myTasksText("myTasksMenu"),
                                              QStringLiteral("my_tasks_menu"), bar);
    bar->addAction(_menu);
    connect(_menu, &QToolButton::clicked, this, [this] { openDrawer(); });
    _tabs = new QTabBar(bar);
    _tabs->setObjectName(QStringLiteral("my_tasks_tabs"));
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    // Both tabs start without a text, because the label contains the number of tasks and is set in
    // refresh().
    _tabs->addTab(QString());
    _tabs->addTab(QString());
    bar->setTabBar(_tabs);
    column->addWidget(bar);

    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("my_tasks_pages"));
    MyTasksScreenState *state = _state;
    // The tabs, the stacked pages and _lists are filled in the same order, and refreshTab() relies
    // on that to find the list by its tab index.
    for (int tab = 0; tab < 2; ++tab) {
        auto *list = new PullToRefreshArea([state] { return state->load(false); });
        list->setObjectName(tab == 0 ? QStringLiteral("my_tasks_open_list") : QStringLiteral("my_tasks_done_list"));
        list->scrollArea()->setWidgetResizable(true);
        list->scrollArea()->setFrameShape(QFrame::NoFrame);
        _lists << list;
        _pages->addWidget(list);
    }
    column->addWidget(new widgets::AppBackground(_pages), 1);
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    connect(_state, &MyTasksScreenState::changed, this, &MyTasksScreen::refresh);
    connect(_state, &MyTasksScreenState::error, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // Draws what the state holds before it is started, so the tabs have their labels and content
    // from the beginning.
    refresh();
    _state->start();
}

MyTasksScreen::~MyTasksScreen() {
    // Runs while the screen's own members still exist. The state is a child object and is deleted
    // only afterwards, by the base class destructor.
    _state->close();
}

// Returns the open drawer instead of stacking a second one on it; a drawer that is already closing
// is replaced by a new one. The result is null when the screen was created without a drawer
// context.
home::AppMenuDrawerOverlay *MyTasksScreen::openDrawer() {
    if (_drawer && !_drawer->isClosing()) {
        return _drawer;
    }
    if (!_drawerContext) {
        return nullptr;
    }
    home::DrawerInputs inputs{_organizationId, _state->memberId(), home::AppMenuDestination::myTasks};
    auto *drawer = new home::AppMenuDrawer(*_drawerContext, std::move(inputs));
    _drawer = new home::AppMenuDrawerOverlay(this, drawer);
    _drawer->open();
    return _drawer;
}

void MyTasksScreen::refresh() {
    _tabs->setTabText(0, myTasksText("myTasksOpenTab").arg(_state->rowsDone(false).size()));
    _tabs->setTabText(1, myTasksText("myTasksDoneTab").arg(_state->rowsDone(true).size()));
    refreshTab(0);
    refreshTab(1);
}

// Builds the tab's content anew and swaps it in as a whole. The old widgets are lost, so keyboard
// focus is carried over by object name, which works because the names of the check boxes contain
// the task id.
void MyTasksScreen::refreshTab(int tab) {
    const bool done = tab == 1;
    const QList<MyTask> rows = _state->rowsDone(done);
    QScrollArea *scroll = _lists[tab]->scrollArea();
    QString focused;
    // Has to be read before the swap below deletes the old content. Only focus inside this tab's
    // content counts, so rebuilding one tab does not pull focus away from the other or from the
    // header.
    if (QWidget *focus = QApplication::focusWidget();
        focus && scroll->widget() && scroll->widget()->isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    auto *content = new QWidget;
    content->setObjectName(done ? QStringLiteral("my_tasks_done_content") : QStringLiteral("my_tasks_open_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 16}, 10);
    // The spinner appears only while there is nothing to show; during a reload the existing rows
    // stay visible.
    if (rows.isEmpty() && _state->isLoading()) {
        // One share of stretch above and two below place the spinner a third of the way down: of
        // 600 free pixels, 200 lie above it.
        column->addStretch(1);
        auto *spinner = new widgets::BusySpinner(kMyTasksBlue, 32, content);
        spinner->setObjectName(QStringLiteral("my_tasks_loading"));
        spinner->setAccessibleName(myTasksText("myTasksLoading"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addStretch(2);
    } else if (rows.isEmpty()) {
        // A fifth of the window's height below the top.
        column->addSpacing(std::max(0, window()->height() / 5));
        auto *icon = new QLabel(content);
        icon->setPixmap(
            widgets::iconPixmap(done ? QStringLiteral("check_circle_outline") : QStringLiteral("folder_open"),
                                QColor(theme::AppColors::textFaint), 64));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        auto *text = new QLabel(done ? myTasksText("myTasksDoneEmpty") : myTasksText("myTasksOpenEmpty"), content);
        text->setObjectName(QStringLiteral("my_tasks_empty"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        office::setOfficeText(text, "slate-16-bold");
        column->addWidget(text);
        column->addStretch(1);
    } else {
        for (const MyTask &row : rows) {
            column->addWidget(buildCard(row));
        }
        // Takes up the remaining height, so that a few cards stay at the top instead of spreading
        // out.
        column->addStretch(1);
    }
    // The scroll area takes ownership of the new content and deletes the previous one.
    scroll->setWidget(content);
    if (!focused.isEmpty()) {
        // A task that has moved to the other tab is not found here, and its focus is then not
        // restored.
        if (auto *again = content->findChild<QWidget *>(focused)) {
            again->setFocus();
        }
    }
}

QWidget *MyTasksScreen::buildCard(const MyTask &row) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("my_task_") + row.todo.id);
    card->setProperty("myTaskCard", true);
    card->setMaximumWidth(960);
    auto *line = widgets::newLayout<QHBoxLayout>(card, {10, 10, 14, 10}, 10);
    auto *box = new QCheckBox(card);
    box->setObjectName(QStringLiteral("my_task_done_") + row.todo.id);
    // The box has no text of its own, so a screen reader needs the task's text as its name.
    box->setAccessibleName(row.todo.text);
    box->setChecked(row.todo.done);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setProperty("myTaskDone", true);
    // Copied because row refers to a list that is gone once refreshTab() returns, while the click
    // comes later.
    const QString id = row.todo.id;
    // Unlike toggled, clicked is not emitted by setChecked(), so showing a stored done flag does
    // not start a write.
    connect(box, &QCheckBox::clicked, this,
            [this, id] { fireAndForget(_state->toggle(id), QStringLiteral("MyTasks"), QStringLiteral("toggle")); });
    line->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *label = new QLabel(row.todo.text, card);
    label->setObjectName(QStringLiteral("my_task_text_") + row.todo.id);
    label->setWordWrap(true);
    office::setOfficeText(label, row.todo.done ? "muted-15-bold-struck" : "ink-15-bold");
    texts->addWidget(label);
    auto *chips = new QWidget(card);
    auto *flow = new widgets::FlowLayout(chips, 6, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(myTaskChip(QStringLiteral("sports_soccer"), row.gameLabel, QStringLiteral("my_task_game"), chips));
    if (row.gameDate) {
        flow->addWidget(myTaskChip(QStringLiteral("calendar_today"), myTaskDate(*row.gameDate),
                                   QStringLiteral("my_task_date"), chips));
    }
    if (row.todo.isPrivate) {
        flow->addWidget(myTaskChip(QStringLiteral("lock_outline"), myTasksText("myTasksPrivate"),
                                   QStringLiteral("my_task_private"), chips));
    }
    texts->addWidget(chips);
    line->addLayout(texts, 1);
    return card;
}

} // namespace quorvel
