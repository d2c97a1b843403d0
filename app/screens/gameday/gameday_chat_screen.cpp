#include "screens/gameday/gameday_chat_screen.h"

#include "screens/auth/sign_in_widgets.h"
#include "screens/core/delete_question.h"
#include "screens/gameday/game_screen_pages.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/connectivity_banner.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/kit_icons.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace quorvel {

namespace chat_screen {

QString chatText(const char *key) {
    return widgets::kitText(key);
}

// The look comes from the application's sheet, by the label's name.
QLabel *chatLabel(const QString &text, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton *chatIconButton(const QString &name, const QString &tooltip, widgets::KitIcon icon, const QColor &color,
                            QWidget *parent) {
    return gameIconButton(name, tooltip, widgets::kitIconSet(icon, color, 22), {22, 40}, parent);
}

} // namespace chat_screen

using namespace chat_screen;

// --- Bubble --------------------------------------------------------------------------------------

QString ChatBubble::formatTime(const Timestamp &createdAt, const QDateTime &now, const QString &yesterdayPrefix) {
    const QDateTime local = createdAt.toQDateTime().toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today) {
        return time;
    }
    // The calendar day before, also across a change of summer time.
    if (local.date() == today.addDays(-1)) {
        return yesterdayPrefix + time;
    }
    return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

namespace {

// Draws the bubble at an opacity and a downward offset while it comes in; the space it slides
// through below belongs to its bounding rectangle, so nothing is cut off.
class BubbleRevealEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setProgress(qreal progress) {
        _progress = progress;
        updateBoundingRect();
        update();
    }
    QRectF boundingRectFor(const QRectF &rect) const override {
        return rect.adjusted(0, 0, 0, ChatBubble::kRevealRise * (1 - _progress));
    }

protected:
    void draw(QPainter *painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setOpacity(_progress);
        painter->drawPixmap(offset + QPointF(0, ChatBubble::kRevealRise * (1 - _progress)), pixmap);
        painter->restore();
    }

private:
    qreal _progress = 0;
};

} // namespace

void ChatBubble::reveal() {
    const int duration = widgets::KitEnvironment::duration(kRevealMs);
    if (duration <= 0 || _revealing) {
        return;
    }
    _revealing = true;
    auto *effect = new BubbleRevealEffect(this);
    setGraphicsEffect(effect);
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [effect](const QVariant &value) { effect->setProgress(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        // Settled, the bubble draws as any widget again.
        setGraphicsEffect(nullptr);
        _revealing = false;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

ChatBubble::ChatBubble(GameChatMessage message, bool own, std::function<void()> onDelete, std::function<void()> onEdit,
                       QWidget *parent)
    : QFrame(parent), _message(std::move(message)), _own(own) {
    setObjectName(QStringLiteral("gameday_chat_bubble_") + _message.id);
    auto *row = new QHBoxLayout(this);
    const bool menu = own && (onDelete || onEdit);
    row->setContentsMargins(own ? 12 : 16, 0, menu ? 4 : 12, 0);
    row->setSpacing(0);
    if (own) {
        row->addStretch(1);
    }
    _surface = new QWidget(this);
    _surface->setObjectName(QStringLiteral("gameday_chat_bubble_surface"));
    _surface->setAttribute(Qt::WA_StyledBackground);
    // The member's own bubbles are navy, the others white; the sheet styles both. The surface is not
    // polished yet, so the property needs no repolish: its first polish reads it.
    _surface->setProperty("own", own);
    auto *column = widgets::newLayout<QVBoxLayout>(_surface, {14, 10, 14, 10}, 4);
    const Qt::Alignment align = own ? Qt::AlignRight : Qt::AlignLeft;
    auto *name = chatLabel(_message.memberName, QStringLiteral("gameday_chat_bubble_name"), _surface);
    name->setAlignment(align);
    column->addWidget(name);
    auto *text = chatLabel(_message.message, QStringLiteral("gameday_chat_bubble_text"), _surface);
    text->setAlignment(align);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    _text = text;
    auto *time = chatLabel(formatTime(_message.createdAt, QDateTime::currentDateTime(), chatText("chatYesterday")),
                           QStringLiteral("gameday_chat_bubble_time"), _surface);
    time->setAlignment(align);
    column->addWidget(time);
    row->addWidget(_surface, 0, own ? Qt::AlignRight : Qt::AlignLeft);
    if (!own) {
        row->addStretch(1);
    }
    if (menu) {
        _menu = new QToolButton(this);
        _menu->setObjectName(QStringLiteral("gameday_chat_menu_") + _message.id);
        _menu->setToolTip(chatText("chatBubbleMenu"));
        _menu->setAccessibleName(chatText("chatBubbleMenu"));
        _menu->setIcon(widgets::icon(QStringLiteral("expand_more"), QColor(theme::AppColors::brand), 18));
        _menu->setFixedSize(28, 28);
        _menu->setFocusPolicy(Qt::StrongFocus);
        _menu->setCursor(Qt::PointingHandCursor);
        // Not polished yet, as the surface.
        _menu->setProperty("kitRole", QStringLiteral("gamedayChatBubbleMenu"));
        auto *popup = new QMenu(_menu);
        if (onEdit) {
            popup->addAction(QStringLiteral("✎  ") + chatText("chatBubbleEdit"), this, onEdit)
                ->setObjectName(QStringLiteral("edit"));
        }
        if (onDelete) {
            popup->addAction(QStringLiteral("🗑  ") + chatText("chatBubbleDelete"), this, onDelete)
                ->setObjectName(QStringLiteral("delete"));
        }
        _menu->setMenu(popup);
        _menu->setPopupMode(QToolButton::InstantPopup);
        // The 36 px kept free right of the bubble hold the button at its upper corner.
        row->addWidget(_menu, 0, Qt::AlignTop);
    }
}

void ChatBubble::setMaxBubbleWidth(int width) {
    const int maxWidth = std::max(120, width);
    _surface->setMaximumWidth(maxWidth);
    // A wrapping label's own size hint breaks short texts into narrow columns: the text takes its
    // widest line, up to the bubble's width less its margins.
    _text->ensurePolished();
    const int widest =
        _text->fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, _text->text()).width();
    _text->setMinimumWidth(std::min(widest + 2, maxWidth - 28));
}

// --- Composer ------------------------------------------------------------------------------------

int GameDayChatComposerView::maxLinesFor(int windowHeight, int keyboardInset, int topInset, double textScale) {
    const double lineHeight = 24.0 * (textScale > 0 ? textScale : 1.0);
    const double room = double(windowHeight - keyboardInset - topInset - 56 - 130);
    return std::clamp(int(room / lineHeight), 1, 4);
}

GameDayChatComposerView::GameDayChatComposerView(std::function<void()> onSend, QWidget *parent)
    : QWidget(parent), _onSend(std::move(onSend)) {
    setObjectName(QStringLiteral("gameday_chat_composer"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = widgets::newLayout<QHBoxLayout>(this, {12, 8, 12, 8}, 8);
    _input = new QPlainTextEdit(this);
    _input->setObjectName(QStringLiteral("gameday_chat_input"));
    _input->setPlaceholderText(chatText("chatInputHint"));
    _input->setAccessibleName(chatText("chatInputHint"));
    _input->setTabChangesFocus(true);
    _input->installEventFilter(this);
    connect(_input->document(), &QTextDocument::contentsChanged, this, &GameDayChatComposerView::fitHeight);
    row->addWidget(_input, 1);
    _send = new QToolButton(this);
    _send->setObjectName(QStringLiteral("gameday_chat_send"));
    _send->setToolTip(chatText("chatSend"));
    _send->setAccessibleName(chatText("chatSend"));
    _send->setIcon(widgets::icon(QStringLiteral("send"), Qt::white, 20));
    _send->setIconSize(QSize(20, 20));
    _send->setFixedSize(44, 44);
    _send->setFocusPolicy(Qt::StrongFocus);
    _send->setCursor(Qt::PointingHandCursor);
    connect(_send, &QToolButton::clicked, this, [this] {
        if (!_sending && _onSend) {
            _onSend();
        }
    });
    row->addWidget(_send, 0, Qt::AlignBottom);
    fitHeight();
}

bool GameDayChatComposerView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // One line: Enter sends; more lines: Shift+Enter breaks the line.
        if (enter && (_maxLines == 1 || !(key->modifiers() & Qt::ShiftModifier))) {
            if (!_sending && _onSend) {
                _onSend();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString GameDayChatComposerView::text() const {
    return _input->toPlainText();
}

void GameDayChatComposerView::setText(const QString &text) {
    _input->setPlainText(text);
    QTextCursor cursor = _input->textCursor();
    cursor.movePosition(QTextCursor::End);
    _input->setTextCursor(cursor);
}

void GameDayChatComposerView::setSending(bool sending) {
    _sending = sending;
    _send->setEnabled(!sending);
    // While the message goes out the button shows an ellipsis in place of the arrow.
    _send->setText(sending ? QStringLiteral("…") : QString());
    _send->setToolButtonStyle(sending ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}

void GameDayChatComposerView::setMaxLines(int lines) {
    _maxLines = std::clamp(lines, 1, 4);
    _input->setLineWrapMode(_maxLines == 1 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    fitHeight();
}

void GameDayChatComposerView::fitHeight() {
    const int lineHeight = _input->fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock block = _input->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    lines = std::clamp(lines, 1, _maxLines);
    _input->setFixedHeight(lines * lineHeight + 20);
}

// --- Screen --------------------------------------------------------------------------------------

GameDayChatScreen::GameDayChatScreen(GameDayEnvironment &device, GameChatEnvironment &chat, Game game,
                                     std::function<void(QWidget *)> close, QWidget *parent)
    : QWidget(parent), _device(device), _state(new GameDayChatState(device, chat, std::move(game), this)),
      _close(std::move(close)) {
    setObjectName(QStringLiteral("gameday_chat_screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    auto *header = new QWidget(this);
    auto *headerRow = widgets::styleBox<QHBoxLayout>(header, QStringLiteral("gameday_chat_header"), {8, 8, 8, 8}, 8);
    _back = chatIconButton(QStringLiteral("gameday_chat_back"), chatText("chatBack"), widgets::KitIcon::ArrowBack,
                           Qt::white, header);
    connect(_back, &QToolButton::clicked, this, &GameDayChatScreen::leave);
    headerRow->addWidget(_back);
    auto *titles = new QWidget(header);
    auto *titleColumn = widgets::newLayout<QVBoxLayout>(titles, {0, 0, 0, 0}, 0);
    _title = chatLabel(chatText("chatTitleLoading"), QStringLiteral("gameday_chat_title"), titles);
    _title->setWordWrap(false);
    titleColumn->addWidget(_title);
    _count = chatLabel(QString(), QStringLiteral("gameday_chat_count"), titles);
    titleColumn->addWidget(_count);
    headerRow->addWidget(titles, 1);
    _menu = chatIconButton(QStringLiteral("gameday_chat_more"), chatText("chatMenu"), widgets::KitIcon::MoreVertical,
                           Qt::white, header);
    connect(_menu, &QToolButton::clicked, this, &GameDayChatScreen::openMenu);
    headerRow->addWidget(_menu);
    column->addWidget(header);

    auto *bodyHost = new QWidget(this);
    _body = new QStackedLayout(bodyHost);
    _progress = new QWidget(bodyHost);
    auto *progressColumn = new QVBoxLayout(_progress);
    auto *spinner = new signin::BusySpinner(QColor(theme::AppColors::brand), 32, _progress);
    spinner->setObjectName(QStringLiteral("gameday_chat_loading"));
    spinner->setAccessibleName(chatText("chatLoading"));
    progressColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(_progress);
    _empty = new QWidget(bodyHost);
    auto *emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new QLabel(_empty);
    emptyIcon->setPixmap(widgets::kitIconPixmap(widgets::KitIcon::Document, QColor(theme::AppColors::textFaint), 64));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto *emptyText = chatLabel(chatText("chatEmpty"), QStringLiteral("gameday_chat_empty"), _empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    _body->addWidget(_empty);
    _scroll = widgets::plainScrollArea(bodyHost);
    _scroll->setObjectName(QStringLiteral("gameday_chat_list"));
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("gameday_chat_list_content"));
    _listColumn = widgets::newLayout<QVBoxLayout>(_list, {0, 12, 0, 12}, 12);
    _listColumn->addStretch(1);
    auto *pill =
        chatLabel(QStringLiteral("● ") + chatText("chatUnread"), QStringLiteral("gameday_chat_unread_pill"), nullptr);
    pill->setWordWrap(false);
    _divider = labelledGameRule(QStringLiteral("gameday_chat_unread_divider"),
                                QStringLiteral("gameday_chat_unread_rule"), pill, QMargins(16, 0, 16, 0), _list);
    _divider->hide();
    _scroll->setWidget(_list);
    _body->addWidget(_scroll);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        _pinnedToBottom = value >= _scroll->verticalScrollBar()->maximum() - 4;
        showOlderAtTop(value);
    });
    // Wrapped texts settle their heights after the first layout: a list scrolled to its newest message
    // stays there, and older bubbles joining above leave the shown message where it was.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (_keepFromBottom >= 0) {
            const int fromBottom = std::exchange(_keepFromBottom, -1);
            _scroll->verticalScrollBar()->setValue(std::max(0, maximum - fromBottom));
        } else if (_pinnedToBottom) {
            _scroll->verticalScrollBar()->setValue(maximum);
        }
    });
    column->addWidget(new GlobalStatusBannerRegion(bodyHost), 1);

    _noMember = chatLabel(chatText("chatNoMember"), QStringLiteral("gameday_chat_no_member"), this);
    _noMember->hide();
    column->addWidget(_noMember);
    _composer = new GameDayChatComposerView([this] { send(); }, this);
    column->addWidget(_composer);

    connect(_state, &GameDayChatState::changed, this, &GameDayChatScreen::refresh);
    connect(_state, &GameDayChatState::scrollToBottomRequested, this, &GameDayChatScreen::scrollToBottomSoon);
    connect(_state, &GameDayChatState::errorShown, this,
            [this](const char *key) { widgets::CustomSnackBar::showError(this, chatText(key)); });
    connect(_state, &GameDayChatState::successShown, this,
            [this](const char *key) { widgets::CustomSnackBar::showSuccess(this, chatText(key)); });
    connect(_state, &GameDayChatState::restoreText, this, [this](const QString &text) { _composer->setText(text); });
    _state->setNearBottom([this] { return isNearBottom(); });
    _state->setMayPoll([this] { return isVisible() && _device.lifecycleState() == AppLifecycleState::resumed; });
    refresh();
    QPointer<GameDayChatScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            fireAndForget(self->_state->start(), QStringLiteral("GamedayChat"), QStringLiteral("start"));
        }
    });
}

GameDayChatScreen::~GameDayChatScreen() {
    _state->close();
    if (!_left) {
        fireAndForget(_state->markAllOnLeave(), QStringLiteral("GamedayChat"), QStringLiteral("leave marks"));
    }
}

void GameDayChatScreen::leave() {
    if (!_left) {
        _left = true;
        fireAndForget(_state->markAllOnLeave(), QStringLiteral("GamedayChat"), QStringLiteral("leave marks"));
    }
    if (_close) {
        _close(this);
    }
}

void GameDayChatScreen::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GameDayChatScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _composer->setMaxLines(GameDayChatComposerView::maxLinesFor(height()));
    const int bubbleWidth = ChatBubble::maxWidthFor(_scroll->viewport()->width());
    for (ChatBubble *bubble : std::as_const(_bubbles)) {
        bubble->setMaxBubbleWidth(bubbleWidth);
    }
}

void GameDayChatScreen::refresh() {
    const bool loading = _state->loading();
    _title->setText(loading ? chatText("chatTitleLoading") : chatText("chatTitle"));
    const int count = int(_state->messages().size());
    const qint64 total = _state->messageCount();
    _count->setVisible(!loading && total > 0);
    _count->setText(total == 1 ? chatText("chatMessageCountOne") : chatText("chatMessageCountMany").arg(total));
    _menu->setVisible(!loading && _state->mayClear());
    _composer->setSending(_state->sending());
    _noMember->setVisible(!loading && !_state->mayWrite());
    if (loading || !_state->initialLoadDone()) {
        _body->setCurrentWidget(_progress);
    } else if (count == 0) {
        _body->setCurrentWidget(_empty);
    } else {
        _body->setCurrentWidget(_scroll);
    }
    rebuildList();
    if (_olderWanted && _shownFrom > 0) {
        _olderWanted = false;
        showOlderAtTop(_scroll->verticalScrollBar()->value());
    }
}

void GameDayChatScreen::rebuildList() {
    const GameDayChatState::Messages &messages = _state->messages();
    const int total = int(messages.size());
    // The newest page and the older pages the member has already scrolled to. The unread divider shows
    // once its page is there: the list opens at the bottom anyway.
    int from = std::max(0, total - kBubblePage);
    for (int i = 0; i < total && !_firstShownId.isEmpty(); ++i) {
        if (messages[size_t(i)].id == _firstShownId) {
            from = std::min(from, i);
            break;
        }
    }
    _shownFrom = from;
    _firstShownId = from < total ? messages[size_t(from)].id : QString();
    // A change that leaves the shown bubbles as they are (the count, the member's name, the clear
    // right) keeps the list's layout: taking every bubble out and back in laid the whole list out again.
    if (listShows(from, total)) {
        _divider->setVisible(_state->unreadIndex() >= from && _state->unreadIndex() < total);
        return;
    }
    QHash<QString, ChatBubble *> kept;
    const int bubbleWidth = ChatBubble::maxWidthFor(_scroll->viewport()->width());
    _list->setUpdatesEnabled(false);
    while (_listColumn->count() > 1) {
        delete _listColumn->takeAt(0);
    }
    for (int i = from; i < total; ++i) {
        const GameChatMessage &message = messages[size_t(i)];
        const bool own = message.memberId == _state->memberId();
        ChatBubble *bubble = _bubbles.take(message.id);
        if (bubble && (!(bubble->message() == message) || bubble->own() != own)) {
            delete bubble;
            bubble = nullptr;
        }
        if (!bubble) {
            std::function<void()> onDelete;
            std::function<void()> onEdit;
            if (own) {
                const QString id = message.id;
                onDelete = [this, id] {
                    fireAndForget(askDelete(id), QStringLiteral("GamedayChat"), QStringLiteral("delete"));
                };
                onEdit = [this, id] {
                    fireAndForget(askEdit(id), QStringLiteral("GamedayChat"), QStringLiteral("edit"));
                };
            }
            bubble = new ChatBubble(message, own, onDelete, onEdit, _list);
            bubble->setMaxBubbleWidth(bubbleWidth);
            if (!_revealed.contains(message.id)) {
                _revealed.insert(message.id);
                bubble->reveal();
            }
        }
        if (i == _state->unreadIndex()) {
            _listColumn->insertWidget(_listColumn->count() - 1, _divider);
        }
        _listColumn->insertWidget(_listColumn->count() - 1, bubble);
        kept.insert(message.id, bubble);
    }
    _divider->setVisible(_state->unreadIndex() >= from && _state->unreadIndex() < total);
    qDeleteAll(_bubbles);
    _bubbles = std::move(kept);
    _list->setUpdatesEnabled(true);
}

bool GameDayChatScreen::listShows(int from, int total) const {
    const GameDayChatState::Messages &messages = _state->messages();
    // Every item but the closing stretch, in order: the bubbles of from..total and the divider before
    // the first unread one.
    const int unread = _state->unreadIndex();
    const int expected = (total - from) + (unread >= from && unread < total ? 1 : 0);
    if (_listColumn->count() - 1 != expected || int(_bubbles.size()) != total - from) {
        return false;
    }
    int item = 0;
    for (int i = from; i < total; ++i) {
        if (i == unread && _listColumn->itemAt(item++)->widget() != _divider) {
            return false;
        }
        const GameChatMessage &message = messages[size_t(i)];
        ChatBubble *bubble = _bubbles.value(message.id);
        if (!bubble || _listColumn->itemAt(item++)->widget() != bubble || !(bubble->message() == message) ||
            bubble->own() != (message.memberId == _state->memberId())) {
            return false;
        }
    }
    return true;
}

void GameDayChatScreen::showOlderAtTop(int value) {
    if (value > 40 || _keepFromBottom >= 0) {
        return;
    }
    // The page before the oldest read one is asked for while a page of read ones is still above.
    if (_shownFrom <= kBubblePage && !_state->reachedStart()) {
        fireAndForget(_state->loadOlder(), QStringLiteral("GamedayChat"), QStringLiteral("older messages"));
    }
    if (_shownFrom <= 0) {
        _olderWanted = !_state->reachedStart();
        return;
    }
    const GameDayChatState::Messages &messages = _state->messages();
    const int from = std::max(0, std::min(_shownFrom, int(messages.size())) - kBubblePage);
    if (from >= int(messages.size())) {
        return;
    }
    const QScrollBar *bar = _scroll->verticalScrollBar();
    _keepFromBottom = bar->maximum() - bar->value();
    _firstShownId = messages[size_t(from)].id;
    rebuildList();
}

void GameDayChatScreen::send() {
    const QString text = _composer->text();
    if (text.trimmed().isEmpty() || _state->sending() || !_state->mayWrite()) {
        return;
    }
    _composer->setText(QString());
    fireAndForget(_state->sendMessage(text), QStringLiteral("GamedayChat"), QStringLiteral("send"));
}

bool GameDayChatScreen::isNearBottom() const {
    const QScrollBar *bar = _scroll->verticalScrollBar();
    return bar->maximum() - bar->value() <= 120;
}

void GameDayChatScreen::scrollToBottomSoon() {
    // The list may not be laid out yet: pinned, it follows its range to the bottom once it is.
    QTimer::singleShot(100, this, [this] {
        _pinnedToBottom = true;
        _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum());
    });
}

void GameDayChatScreen::openMenu() {
    if (!_state->mayClear()) {
        return;
    }
    QMenu menu(this);
    QAction *clear = menu.addAction(widgets::kitIconSet(widgets::KitIcon::Delete, QColor(theme::AppColors::danger), 18),
                                    chatText("chatClear"));
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QAction::triggered, this,
            [this] { fireAndForget(askClear(), QStringLiteral("GamedayChat"), QStringLiteral("clear")); });
    menu.exec(_menu->mapToGlobal(QPoint(0, _menu->height())));
}

QCoro::Task<void> GameDayChatScreen::askEdit(QString messageId) {
    QString current;
    for (const GameChatMessage &message : _state->messages()) {
        if (message.id == messageId) {
            current = message.message;
        }
    }
    QPointer<GameDayChatScreen> self(this);
    widgets::AppFormSheet::BodyBuilder body = [current](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        auto *label = new QLabel(chatText("chatEditField"), form);
        column->addWidget(label);
        auto *field = new QPlainTextEdit(form);
        field->setObjectName(QStringLiteral("gameday_chat_edit_input"));
        field->setAccessibleName(chatText("chatEditField"));
        field->setPlaceholderText(chatText("chatEditField"));
        field->setPlainText(current);
        field->setTabChangesFocus(true);
        field->setFixedHeight(4 * field->fontMetrics().lineSpacing() + 16);
        label->setBuddy(field);
        column->addWidget(field);
        QPointer<widgets::SheetOverlay> target(sheet);
        auto *save = new widgets::AppSheetPrimaryButton(
            chatText("chatEditSave"),
            [field, target] {
                const QString trimmed = field->toPlainText().trimmed();
                if (!trimmed.isEmpty() && target) {
                    target->closeWith(QVariant(trimmed));
                }
            },
            false, std::nullopt, form);
        save->setObjectName(QStringLiteral("gameday_chat_edit_save"));
        save->setAccessibleName(chatText("chatEditSave"));
        column->addWidget(save);
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return form;
    };
    auto asking =
        widgets::AppFormSheet::show<QString>(this, body, widgets::KitIcon::Document, chatText("chatEditTitle"));
    const std::optional<QString> result = co_await asking;
    if (!self || !result || result->trimmed().isEmpty()) {
        co_return;
    }
    auto editing = _state->editMessage(messageId, *result);
    co_await editing;
}

QCoro::Task<void> GameDayChatScreen::askDelete(QString messageId) {
    QPointer<GameDayChatScreen> self(this);
    widgets::ConfirmOptions options;
    options.confirmLabel = chatText("chatDeleteConfirm");
    options.cancelLabel = chatText("chatCancel");
    options.destructive = true;
    auto asking =
        widgets::AppConfirmDialog::show(this, chatText("chatDeleteTitle"), chatText("chatDeleteMessage"), options);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) {
        co_return;
    }
    auto deleting = _state->deleteMessage(messageId);
    co_await deleting;
}

QCoro::Task<void> GameDayChatScreen::askClear() {
    QPointer<GameDayChatScreen> self(this);
    const widgets::ConfirmOptions options =
        destructiveDeleteOptions(chatText("chatClearConfirm"), chatText("chatCancel"));
    auto asking =
        widgets::AppConfirmDialog::show(this, chatText("chatClearTitle"), chatText("chatClearMessage"), options);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) {
        co_return;
    }
    auto clearing = _state->clearChat();
    co_await clearing;
}

} // namespace quorvel
