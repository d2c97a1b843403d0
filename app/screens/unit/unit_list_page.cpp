/*
 * Builds the common frame of list screens: a header bar above a stack of five pages for permission
 * check, refusal, loading, error and list. The constructor creates the pages once from a Config;
 * after that show() chooses one from a Status and calls the screen's fillList only when the list
 * is due. Screens put fixed content in with addAboveList() and empty the rows with clearList()
 * before filling them anew. Alongside are builders for message and empty pages, the delete
 * question, and RepeatingCheck, which calls back at a fixed period until it is destroyed.
 */
#include "screens/unit/unit_list_page.h"

#include "theme/app_colors.h"
#include "utils/clock.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor kUnitListPageNavy(theme::AppColors::brand);

// The values are used as indexes into _modes, so their order must match the addWidget() calls in
// the constructor: 0 is the first spinner, 1 the refusal, 2 the second spinner, 3 the error, 4 the
// list. A new page needs its place in both.
enum UnitListPageMode { unitListChecking, unitListDenied, unitListLoading, unitListError, unitListList };

QWidget *unitListSpinner(const QString &name, QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *bar = new QProgressBar(page);
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    bar->setTextVisible(false);
    bar->setAccessibleName(name);
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

} // namespace

// Only stores its arguments; nothing runs until start().
RepeatingCheck::RepeatingCheck(Clock &clock, std::chrono::milliseconds period, std::function<void()> tick)
    : _clock(clock), _period(period), _tick(std::move(tick)) {}

RepeatingCheck::~RepeatingCheck() {
    // 0 stands for "no timer pending".
    if (_timer) {
        _clock.cancelTimer(_timer);
    }
}

// The first tick comes after one full period, not at once. Call it once per object, as _timer
// holds a single id.
void RepeatingCheck::start() {
    schedule();
}

void RepeatingCheck::schedule() {
    // The clock's timer is cancelled with this object, so the callback never outlives it.
    _timer = _clock.startTimer(_period, [this] {
        // The timer has fired, so its id is dropped before schedule() stores the next one. The
        // next timer is set before _tick() runs, so the chain goes on even if _tick() throws, and
        // a destructor running during _tick() finds the new id to cancel.
        _timer = 0;
        schedule();
        _tick();
    });
}

// unitListEmpty() builds on this layout: it must stay a QVBoxLayout with a stretch as its last
// item. The stretches at both ends keep the content centred vertically.
QWidget *unitListMessage(QString icon, const QString &title, const QString &text, QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *glyph = new QLabel(page);
    glyph->setPixmap(widgets::icon(icon, QColor(theme::AppColors::textFaint), 56).pixmap(56, 56));
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    auto *heading = new QLabel(title, page);
    heading->setWordWrap(true);
    heading->setProperty("unitsText", QStringLiteral("messageTitle"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    // Without text no label is made, so the column has four items instead of five.
    if (!text.isEmpty()) {
        auto *body = new QLabel(text, page);
        body->setProperty("unitsText", QStringLiteral("messageText"));
        body->setAlignment(Qt::AlignCenter);
        body->setWordWrap(true);
        column->addWidget(body);
    }
    column->addStretch(1);
    return page;
}

QWidget *unitListEmpty(QString icon, const QString &title, const QString &text, const QString &objectName,
                       const QString &addLabel, const QString &addName, std::function<void()> onAdd, QWidget *parent) {
    QWidget *empty = unitListMessage(icon, title, text, parent);
    empty->setObjectName(objectName);
    auto *add = widgets::primaryButton(addLabel, kUnitListPageNavy, addName, empty);
    // The page is the connection's context, so the callback is disconnected when the page is
    // destroyed.
    QObject::connect(add, &QPushButton::clicked, empty, std::move(onAdd));
    // Inserting at count - 1 puts the button before the closing stretch, which keeps the group
    // centred. With a text the column is stretch, glyph, title, text, stretch: five items, so the
    // button goes to index 4.
    static_cast<QVBoxLayout *>(empty->layout())->insertWidget(empty->layout()->count() - 1, add, 0, Qt::AlignCenter);
    return empty;
}

// Not a coroutine itself: it hands on the dialog's task, and the caller awaits that for the
// answer.
QCoro::Task<bool> confirmUnitListDelete(QWidget *screen, const QString &title, const QString &message) {
    widgets::ConfirmOptions options;
    options.confirmLabel = widgets::kitText("unitsDelete");
    options.cancelLabel = widgets::kitText("unitsCancel");
    return widgets::AppConfirmDialog::show(screen, title, message, options);
}

UnitListPage::UnitListPage(QWidget *screen, Config config) {
    // The prefix keeps object names apart between screens: "units" gives "unitsOptions",
    // "unitsModes" and so on.
    const QString &prefix = config.namePrefix;
    const widgets::PageTop top = widgets::addPageTop(screen, config.title, widgets::kitText("unitsBack"),
                                                     prefix + QStringLiteral("Back"), config.onBack);
    QVBoxLayout *outer = top.column;
    widgets::AppHeaderBar *bar = top.bar;
    _options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), widgets::kitText("unitsOptions"),
                                                 prefix + QStringLiteral("Options"), bar);
    bar->addAction(_options);
    // The callback is copied into the lambda because config ends with the constructor. It receives
    // the button that was clicked.
    QObject::connect(_options, &QToolButton::clicked, screen,
                     [onOptions = config.onOptions, options = _options] { onOptions(options); });
    if (config.withDrawer) {
        _drawer = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("unitsMenu"),
                                                    prefix + QStringLiteral("Drawer"), bar);
        bar->addAction(_drawer);
        QObject::connect(_drawer, &QToolButton::clicked, screen, [onDrawer = config.onDrawer] { onDrawer(); });
    }

    // The pages must be added in the order of UnitListPageMode, as show() selects them by index.
    _modes = new QStackedWidget(screen);
    _modes->setObjectName(prefix + QStringLiteral("Modes"));
    _modes->addWidget(unitListSpinner(config.title, _modes));
    _modes->addWidget(unitListMessage(QStringLiteral("lock_outline"), widgets::kitText("unitsNoPermissionTitle"),
                                      config.deniedText, _modes));
    _modes->addWidget(unitListSpinner(config.title, _modes));

    auto *errorPage = new QWidget(_modes);
    auto *errorColumn = new QVBoxLayout(errorPage);
    errorColumn->addStretch(1);
    auto *errorGlyph = new QLabel(errorPage);
    errorGlyph->setPixmap(
        widgets::icon(QStringLiteral("error_outline"), QColor(theme::AppColors::danger), 56).pixmap(56));
    errorGlyph->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorGlyph);
    // Kept as a member because show() writes the message into it each time the error page is due.
    _errorText = new QLabel(errorPage);
    _errorText->setObjectName(prefix + QStringLiteral("ErrorText"));
    _errorText->setProperty("unitsText", QStringLiteral("errorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    errorColumn->addWidget(_errorText);
    auto *retry =
        widgets::outlinedButton(widgets::kitText("unitsReload"), prefix + QStringLiteral("ErrorReload"), errorPage);
    retry->setIcon(widgets::icon(QStringLiteral("refresh"), kUnitListPageNavy, 18));
    QObject::connect(retry, &QPushButton::clicked, screen, [onRetry = config.onRetry] { onRetry(); });
    errorColumn->addWidget(retry, 0, Qt::AlignCenter);
    errorColumn->addStretch(1);
    _modes->addWidget(errorPage);

    auto *scroll = widgets::plainScrollArea(_modes);
    // Made without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    _listPage = new QWidget;
    _listPage->setObjectName(prefix + QStringLiteral("ListPage"));
    _pageColumn = widgets::newLayout<QVBoxLayout>(_listPage, {16, 16, 16, 24}, 12);
    // The rows have a host of their own, so clearList() can empty _listColumn without touching
    // what addAboveList() placed in _pageColumn.
    _listHost = new QWidget(_listPage);
    _listColumn = widgets::appendListColumn(_pageColumn, _listHost, 10);
    scroll->setWidget(_listPage);
    _modes->addWidget(scroll);

    // The boundary goes around the stack, so it spans all five pages but not the header bar.
    // onRefresh can be moved because config is not needed after this.
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(config.organizationId, std::nullopt, config.areas,
                                                       std::move(config.onRefresh), _modes);
    outer->addWidget(new widgets::AppBackground(wrapped, screen), 1);
}

// Inserts directly before the rows, so content appears in the order of the calls: adding A and
// then B gives A, B, list.
void UnitListPage::addAboveList(QWidget *widget) {
    _pageColumn->insertWidget(_pageColumn->indexOf(_listHost), widget);
}

void UnitListPage::addAboveList(QLayout *layout) {
    _pageColumn->insertLayout(_pageColumn->indexOf(_listHost), layout);
}

// The first matching state wins: permission check, refusal, loading, error, list. With
// checkingPermission and loadError both set, the spinner shows and the error waits.
void UnitListPage::show(const Status &status, const std::function<void()> &fillList) {
    // The header buttons depend on permission alone, so they stay usable while the list loads or
    // after it failed.
    const bool permitted = !status.checkingPermission && status.mayManage;
    _options->setVisible(permitted);
    if (_drawer) {
        _drawer->setVisible(permitted);
    }
    if (status.checkingPermission) {
        _modes->setCurrentIndex(unitListChecking);
    } else if (!status.mayManage) {
        _modes->setCurrentIndex(unitListDenied);
    } else if (status.loading) {
        _modes->setCurrentIndex(unitListLoading);
    } else if (status.loadError) {
        _errorText->setText(widgets::kitText("unitsLoadFailedPrefix") + *status.loadError);
        _modes->setCurrentIndex(unitListError);
    } else {
        // The rows are filled before the switch, so the page does not appear with its old content.
        // In the other states fillList is not called and existing rows stay as they are.
        fillList();
        _modes->setCurrentIndex(unitListList);
    }
}

void UnitListPage::clearList() {
    // takeAt() returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = _listColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, since the call may come from a signal of a button
            // inside the row being removed. Hiding the row makes it vanish at once, although it
            // still exists for a moment.
            widget->deleteLater();
            widget->hide();
        }
        // takeAt() passes the item to the caller. Deleting a widget's item does not delete the
        // widget, which is why that is handled separately above.
        delete item;
    }
}

} // namespace quorvel
