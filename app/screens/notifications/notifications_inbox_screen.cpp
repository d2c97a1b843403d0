/*
 * Draws a member's notification list and redraws it from a state object that the screen owns. User
 * actions travel from the menu, the cards and the section toggle into NotificationsInboxState,
 * with the longer ones run as detached coroutines. Answers come back through two signals:
 * changed() makes rebuild() replace the whole column, and notice() becomes a snack bar. For the
 * two steps that need a window, confirming a deletion and opening a target, the state calls back
 * into the screen. The signals have to be connected before the state is started, because its first
 * load can report at once.
 */
#include "screens/notifications/notifications_inbox_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/main_window.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/core/qt_lifecycle.h"
#include "services/notifications/notification_kinds.h"
#include "services/notifications/notification_payload_rules.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/icon_label.h"
#include "widgets/kit_environment.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/unit_icon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

using namespace theme;
// Tag handed to fireAndForget() with each detached task of this screen, next to a short label for
// the action.
const QString kInboxTag = QStringLiteral("NotificationsInbox");

QString inboxText(const char *key) {
    return widgets::kitText(key);
}

// A card of the list: the whole card opens the notification (click, Enter or Space).
class InboxCard final : public QFrame {
public:
    // Strong focus lets both Tab and a click give the card the keyboard focus, without which
    // keyPressEvent() would not be reached. The callback is a plain std::function, so the class
    // needs no signal and no Q_OBJECT.
    InboxCard(std::function<void()> open, QWidget *parent) : QFrame(parent), _open(std::move(open)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        QFrame::mouseReleaseEvent(event);
        if (_open) {
            _open();
        }
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them as
        // different keys, so both are tested.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            if (_open) {
                _open();
            }
            // Returning without the base handler leaves the event accepted, so the parents do not
            // see a key the card has already used.
            return;
        }
        // The base handler ignores the key, which lets it travel up to the parents, for example an
        // arrow key meant for scrolling.
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> _open;
};

} // namespace

// ---- screen -------------------------------------------------------------------------------------

NotificationsInboxScreen::NotificationsInboxScreen(NotificationsInboxEnvironment &env, QString organizationId,
                                                   std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env), _organizationId(std::move(organizationId)),
      _state(new NotificationsInboxState(env, memberId, this, this)) {
    // Set before start(), because load() reads the units only when the organization id is not
    // empty.
    _state->setOrganizationId(_organizationId);
    setObjectName(QStringLiteral("notificationsInboxScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    widgets::AppHeaderBar *bar = page_scaffold::backHeaderBar(this, inboxText("inboxTitle"), inboxText("inboxBack"),
                                                              QStringLiteral("notificationsInboxBack"));
    // Kept in a member because showMenu() places the popup relative to this button.
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), inboxText("inboxMenu"),
                                              QStringLiteral("notificationsInboxMenu"), bar);
    connect(_menu, &QToolButton::clicked, this, [this] { showMenu(); });
    bar->addAction(_menu);
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("notificationsInboxBody"));
    // Together with the centred alignment below, this keeps the column readable in a wide window:
    // it stops growing at 960 pixels and stays in the middle.
    body->setMaximumWidth(960);
    _column = widgets::newLayout<QVBoxLayout>(body, {16, 16, 16, 24}, 8);
    scroll->setAlignment(Qt::AlignHCenter);
    scroll->setWidget(body);
    outer->addWidget(new widgets::AppBackground(scroll), 1);

    // A change carries no details, so the whole column is rebuilt each time instead of single
    // cards being patched.
    connect(_state, &NotificationsInboxState::changed, this, [this] { rebuild(); });
    connect(_state, &NotificationsInboxState::notice, this, &NotificationsInboxScreen::showNotice);
    // The desktop's refresh key in place of a pull; a return to the app reloads too.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // A refresh pressed while a load is running has no further effect, since load() returns at
    // once in that case.
    connect(refresh, &QShortcut::activated, this,
            [this] { fireAndForget(_state->load(), kInboxTag, QStringLiteral("refresh")); });
    // The cast gives null when the running application is a plain QCoreApplication; the screen
    // then works without the reload on return.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The last state sits behind a shared pointer because the lambda is not mutable, yet has
        // to remember the value between calls.
        auto last = std::make_shared<AppLifecycleState>(lifecycleFromQt(QGuiApplication::applicationState()));
        connect(app, &QGuiApplication::applicationStateChanged, this, [this, last](Qt::ApplicationState state) {
            const AppLifecycleState mapped = lifecycleFromQt(state);
            // Compared after mapping, so two different Qt states that map to the same lifecycle
            // state are passed on as one change and not as two.
            if (mapped != *last) {
                *last = mapped;
                _state->lifecycleChanged(mapped);
            }
        });
    }
    // Draws the state as it stands before anything is loaded, so the window is not blank while the
    // first load waits.
    rebuild();
    // Last on purpose: without a member id, load() emits changed() before start() returns, and the
    // connection above must already exist to catch it.
    _state->start();
}

// Shows the popup under the menu button and hands the choice to the state. The entries are enabled
// from the lists as they are when the menu opens: with 2 unread and 0 read notifications, marking
// all and deleting all are available while deleting the read ones is greyed out.
void NotificationsInboxScreen::showMenu() {
    const bool anyUnread = !_state->unread().empty();
    const bool anyRead = !_state->read().empty();
    QMenu menu(this);
    menu.setAccessibleName(inboxText("inboxMenu"));
    QAction *markAll = menu.addAction(widgets::icon(QStringLiteral("done_all"), QColor(AppColors::brand), 18),
                                      inboxText("inboxMarkAllRead"));
    // The data strings are the contract with runMenuAction(), which compares them literally and
    // ignores a value it does not know. Change them in both places.
    markAll->setData(QStringLiteral("mark_all_read"));
    markAll->setEnabled(anyUnread);
    QAction *deleteRead = menu.addAction(widgets::icon(QStringLiteral("auto_delete"), QColor(AppColors::brand), 18),
                                         inboxText("inboxDeleteRead"));
    deleteRead->setData(QStringLiteral("delete_read"));
    deleteRead->setEnabled(anyRead);
    QAction *deleteAll =
        menu.addAction(widgets::icon(QStringLiteral("delete_forever"), QColor(AppColors::destructive), 18),
                       inboxText("inboxDeleteAll"));
    deleteAll->setData(QStringLiteral("delete_all"));
    deleteAll->setEnabled(anyUnread || anyRead);
    // Opens at the button's lower left corner: for a button 40 pixels high, the local point (0,
    // 40) is turned into screen coordinates. exec() runs its own event loop and returns null when
    // the menu is closed without a choice.
    QAction *chosen = menu.exec(_menu->mapToGlobal(QPoint(0, _menu->height())));
    if (chosen) {
        fireAndForget(_state->runMenuAction(chosen->data().toString()), kInboxTag, QStringLiteral("menu"));
    }
}

// Called by the state before it deletes anything. The flag only picks the wording, for the read
// notifications or for all of them; the dialog's own task is returned directly, so the state
// awaits the user's answer.
QCoro::Task<bool> NotificationsInboxScreen::confirmDeletion(bool readOnly) {
    widgets::ConfirmOptions options;
    options.confirmLabel = inboxText("inboxDelete");
    options.cancelLabel = inboxText("inboxCancel");
    options.destructive = true;
    options.icon = QStringLiteral("delete_outline");
    return widgets::AppConfirmDialog::show(this, inboxText(readOnly ? "inboxDeleteReadTitle" : "inboxDeleteAllTitle"),
                                           inboxText(readOnly ? "inboxDeleteReadMessage" : "inboxDeleteAllMessage"),
                                           options);
}

// Called by the state once the notification counts as read. The screen adds itself as the widget
// and leaves the navigation to the environment.
QCoro::Task<void> NotificationsInboxScreen::openTarget(MemberNotification notification) {
    return _env.openTarget(this, std::move(notification));
}

// Turns the state's notice() signal into a snack bar. The text arrives already translated and
// filled in, so only the style is chosen here.
void NotificationsInboxScreen::showNotice(NotificationsInboxState::Notice kind, const QString &text) {
    switch (kind) {
    case NotificationsInboxState::Notice::info:
        widgets::CustomSnackBar::showInfo(this, text);
        return;
    case NotificationsInboxState::Notice::success:
        widgets::CustomSnackBar::showSuccess(this, text);
        return;
    case NotificationsInboxState::Notice::error:
        widgets::CustomSnackBar::showError(this, text);
        return;
    }
}

// Builds the title, the count and, for the read section, an arrow. The arrow is not updated in
// place: a click flips the flag in the state, changed() follows, and rebuild() creates a new
// header with the other arrow.
QWidget *NotificationsInboxScreen::sectionHeader(const QString &title, int count, bool readSection) {
    // The read section's whole header is its toggle.
    QWidget *row = nullptr;
    if (readSection) {
        auto *toggle = new QPushButton;
        toggle->setObjectName(QStringLiteral("notificationsInboxReadToggle"));
        // The button has no text of its own, as its words are labels laid out inside it, so a
        // screen reader needs this name.
        toggle->setAccessibleName(inboxText("inboxReadHeaderName").arg(count));
        toggle->setFocusPolicy(Qt::StrongFocus);
        toggle->setCursor(Qt::PointingHandCursor);
        AppTheme::setRole(toggle, "text");
        connect(toggle, &QPushButton::clicked, this, [this] { _state->toggleReadExpanded(); });
        row = toggle;
    } else {
        row = new QWidget;
    }
    auto *layout = widgets::newLayout<QHBoxLayout>(row, {4, 8, 4, 4});
    auto *label = new QLabel(title, row);
    office::setOfficeText(label, "inbox-section");
    layout->addWidget(label);
    auto *pill = new QLabel(QString::number(count), row);
    pill->setAlignment(Qt::AlignCenter);
    pill->setFixedHeight(18);
    // A minimum and not a fixed width, so that a count with several digits can widen the pill.
    pill->setMinimumWidth(24);
    office::setOfficeText(pill, "inbox-count");
    layout->addWidget(pill);
    layout->addStretch(1);
    if (readSection) {
        layout->addWidget(widgets::iconLabel(_state->readExpanded() ? QStringLiteral("keyboard_arrow_up")
                                                                    : QStringLiteral("keyboard_arrow_down"),
                                             QColor(AppColors::mutedText), 20, row));
    }
    return row;
}

// Builds one card from a snapshot of the notification. It is created without a parent and gets one
// when rebuild() adds it to the column. Read and unread cards differ in tint, text roles, the dot
// and the button for marking; nothing on a card changes later, as a new state means a new card.
QWidget *NotificationsInboxScreen::card(const MemberNotification &notification) {
    const QString language = widgets::KitEnvironment::languageCode();
    const bool unread = !notification.isRead;
    // The callback keeps its own copy of the notification, since the reference passed in points
    // into a list that is local to rebuild() and gone by the time of a click.
    auto *frame = new InboxCard(
        [state = _state, notification] {
            fireAndForget(state->openNotification(notification), kInboxTag, QStringLiteral("open"));
        },
        nullptr);
    // The id makes the name unique per notification, and rebuild() uses it to find the focused
    // card again: id 7 gives "notificationCard_7".
    frame->setObjectName(QStringLiteral("notificationCard_") + notification.id);
    const LocalizedNotificationContent content = notification_kinds::textsOf(notification, language);
    const QString title = content.title;
    // Worked out once against the environment's clock, so the text ages only when the list is
    // rebuilt.
    const QString time = notification_payload::timeAgo(notification.createdAt, _env.clock().now());
    // Both values go through one arg() call, which replaces the markers in a single pass; a title
    // that itself contains "%2" is therefore left intact. An unread card titled "Goal" passes
    // "Goal, " plus the unread word as the first value and the time as the second.
    frame->setAccessibleName(
        inboxText("inboxCardName")
            .arg(unread ? title + QStringLiteral(", ") + inboxText("inboxUnreadName") : title, time));
    frame->setAccessibleDescription(content.body);
    frame->setProperty("inboxCard", unread ? QStringLiteral("unread") : QStringLiteral("read"));
    auto *row = widgets::newLayout<QHBoxLayout>(frame, {12, 10, 12, 10}, 12);
    const QColor tint = unread ? QColor(AppColors::brand) : QColor(AppColors::mutedText);
    auto *tile = new QLabel(frame);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    office::setOfficeText(tile, unread ? "inbox-tile-unread" : "inbox-tile-read");
    // A protocol entry that names one of the club's units shows that unit's icon.
    if (const std::optional<Unit> unit = notification_payload::unitForNotification(notification, _state->units())) {
        // The icon is a widget and not a pixmap, so it goes into a small layout inside the tile,
        // which centres 20 pixels within 40.
        auto *unitIcon = widgets::UnitIconHelper::buildUnitIcon(*unit, 20, tint, tile);
        unitIcon->setObjectName(QStringLiteral("inboxUnitIcon"));
        auto *centre = widgets::newLayout<QHBoxLayout>(tile, {0, 0, 0, 0});
        centre->addWidget(unitIcon, 0, Qt::AlignCenter);
    } else {
        tile->setPixmap(widgets::iconPixmap(notification_kinds::iconOf(notification.notificationType), tint, 20));
    }
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    auto *titleLabel = new QLabel(frame);
    office::setOfficeText(titleLabel, unread ? "inbox-title-unread" : "inbox-title-read");
    // A QLabel does not shorten its text itself, so a title wider than 640 pixels is cut here with
    // an ellipsis. The accessible name above keeps the full title.
    titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, 640));
    titleRow->addWidget(titleLabel, 1);
    if (unread) {
        auto *dot = new QLabel(frame);
        dot->setFixedSize(8, 8);
        office::setOfficeText(dot, "inbox-dot");
        titleRow->addWidget(dot);
    }
    texts->addLayout(titleRow);
    const QString subtitle = content.subtitle.value_or(QString());
    // A missing subtitle and one made of blanks are treated alike, so neither leaves an empty line
    // on the card.
    if (!subtitle.trimmed().isEmpty()) {
        auto *sub = new QLabel(subtitle, frame);
        office::setOfficeText(sub, "inbox-subtitle");
        texts->addWidget(sub);
    }
    const QString bodyText = content.body;
    if (!bodyText.isEmpty()) {
        auto *body = new QLabel(bodyText, frame);
        body->setWordWrap(true);
        body->setMaximumHeight(body->fontMetrics().lineSpacing() * 2 + 4);
        office::setOfficeText(body, "inbox-body");
        texts->addWidget(body);
    }
    auto *bottom = new QHBoxLayout;
    auto *timeLabel = new QLabel(time, frame);
    office::setOfficeText(timeLabel, "inbox-time");
    bottom->addWidget(timeLabel);
    bottom->addStretch(1);
    if (unread) {
        // The button handles a left click on it itself and does not pass it to the card, so
        // marking as read does not also open the notification.
        auto *mark = new QPushButton(inboxText("inboxMarkRead"), frame);
        mark->setObjectName(QStringLiteral("notificationMarkRead_") + notification.id);
        mark->setAccessibleName(inboxText("inboxMarkRead"));
        mark->setIcon(widgets::icon(QStringLiteral("mark_email_read"), QColor(AppColors::brand), 16));
        mark->setCursor(Qt::PointingHandCursor);
        // A text button: the brand's words on the card, not a filled button over it.
        AppTheme::setRole(mark, "text");
        const QString id = notification.id;
        // The state is the context object, so Qt drops the connection if the state is destroyed
        // first. Only the id is captured, as marking needs nothing else.
        connect(mark, &QPushButton::clicked, _state, [state = _state, id] {
            fireAndForget(state->markReadFromCard(id), kInboxTag, QStringLiteral("mark read"));
        });
        bottom->addWidget(mark);
    }
    // The symbol is only a hint that there is a target. A card without it goes through
    // openNotification() in the same way when clicked.
    if (notification.targetRoute && !notification.targetRoute->isEmpty()) {
        bottom->addWidget(widgets::iconLabel(QStringLiteral("open_in_new"), tint, 16, frame));
    }
    texts->addLayout(bottom);
    row->addLayout(texts, 1);
    return frame;
}

// Throws away the column's content and builds it again from the state: either the progress bar
// alone, or an optional banner followed by the empty message or the sections. Since the widgets
// are replaced, the keyboard focus is carried over by object name and not by pointer.
void NotificationsInboxScreen::rebuild() {
    QWidget *focused = focusWidget();
    const QString focusName = focused ? focused->objectName() : QString();
    // The old widgets must outlive this call: a click on the read toggle emits changed() directly,
    // so this code can run inside the click handler of a button it is replacing.
    widgets::clearLayoutLater(_column);
    if (_state->loading()) {
        auto *progress = new QProgressBar;
        // A range from 0 to 0 makes Qt show a busy bar without a percentage, as the length of a
        // load is not known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(240);
        progress->setAccessibleName(inboxText("inboxTitle"));
        _column->addStretch(1);
        _column->addWidget(progress, 0, Qt::AlignHCenter);
        _column->addStretch(1);
        // While loading, neither the banner nor the lists are drawn, and the focus is left alone.
        return;
    }
    // The banner does not end the method: notifications received earlier are still listed below
    // it.
    if (_state->allCategoriesOff()) {
        auto *banner = new QFrame;
        banner->setObjectName(QStringLiteral("notificationsInboxDisabledBanner"));
        banner->setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QHBoxLayout(banner);
        layout->addWidget(widgets::iconLabel(QStringLiteral("notifications_off"), QColor(AppColors::brand), 28, banner),
                          0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(inboxText("inboxDisabledTitle"), banner);
        office::setOfficeText(title, "inbox-banner-title");
        texts->addWidget(title);
        auto *line = new QLabel(inboxText("inboxDisabledText"), banner);
        line->setWordWrap(true);
        texts->addWidget(line);
        layout->addLayout(texts, 1);
        auto *link = new QToolButton(banner);
        link->setObjectName(QStringLiteral("notificationsInboxOpenSettings"));
        link->setToolTip(inboxText("inboxOpenSettings"));
        link->setAccessibleName(inboxText("inboxOpenSettings"));
        link->setIcon(widgets::icon(QStringLiteral("open_in_new"), QColor(AppColors::brand), 22));
        link->setFocusPolicy(Qt::StrongFocus);
        link->setAutoRaise(true);
        connect(link, &QToolButton::clicked, this, [this] {
            // The callback may come long after this click, when the screen and its state are gone;
            // the QPointer is null by then and the reload is skipped. If they still exist, the
            // load recomputes whether the banner is needed.
            QPointer<NotificationsInboxState> state(_state);
            _env.openSettings(this, _organizationId, _state->memberId(), [state] {
                if (state) {
                    fireAndForget(state->load(), kInboxTag, QStringLiteral("reload after settings"));
                }
            });
        });
        layout->addWidget(link, 0, Qt::AlignTop);
        _column->addWidget(banner);
    }
    // Both calls return copies, so the loops below do not depend on the state's own list staying
    // unchanged.
    const std::vector<MemberNotification> unread = _state->unread();
    const std::vector<MemberNotification> read = _state->read();
    if (unread.empty() && read.empty()) {
        auto *empty = new QWidget;
        auto *layout = new QVBoxLayout(empty);
        layout->addStretch(1);
        layout->addWidget(
            widgets::iconLabel(QStringLiteral("notifications_off"), QColor(AppColors::mutedText), 64, empty), 0,
            Qt::AlignHCenter);
        auto *label = new QLabel(inboxText("inboxEmpty"), empty);
        label->setObjectName(QStringLiteral("notificationsInboxEmpty"));
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        _column->addWidget(empty, 1);
    } else {
        if (!unread.empty()) {
            _column->addWidget(sectionHeader(inboxText("inboxUnread"), static_cast<int>(unread.size()), false));
            for (const MemberNotification &n : unread) {
                _column->addWidget(card(n));
            }
        }
        if (!read.empty()) {
            _column->addSpacing(8);
            _column->addWidget(sectionHeader(inboxText("inboxRead"), static_cast<int>(read.size()), true));
            // A collapsed section keeps its header and count and leaves out only the cards.
            if (_state->readExpanded()) {
                for (const MemberNotification &n : read) {
                    _column->addWidget(card(n));
                }
            }
        }
        // Takes up the spare height, so that a few cards stay at the top instead of being spread
        // over the window.
        _column->addStretch(1);
    }
    if (!focusName.isEmpty()) {
        if (auto *again = findChild<QWidget *>(focusName)) {
            again->setFocus();
        }
    }
}

} // namespace quorvel
