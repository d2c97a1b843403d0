#pragma once

#include "models/game_chat_message.h"
#include "services/gameday/gameday_chat_state.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QVariantAnimation;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The chat's rows: one per message read, in order, with the member's own marked and the first
// unread one carrying the divider above it. A change of the messages touches only the rows that
// changed, so the list keeps its place and its measures.
class ChatMessagesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, OwnRole, NameRole, TimeRole, UnreadDividerRole };

    struct Row {
        GameChatMessage message;
        bool own = false;
        QString time;
        bool operator==(const Row &other) const {
            return own == other.own && time == other.time && message == other.message;
        }
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

    // Replaces the rows; the unchanged ones at the start and at the end stay as they are.
    void setRows(std::vector<Row> rows);
    // The row with the divider above it, or -1.
    void setUnreadRow(int row);
    int unreadRow() const { return _unread; }
    const Row *row(int index) const {
        return index >= 0 && index < int(_rows.size()) ? &_rows[size_t(index)] : nullptr;
    }
    int rowOf(const QString &id) const;
    // The text the divider's pill shows.
    void setUnreadLabel(QString label) { _unreadLabel = std::move(label); }
    const QString &unreadLabel() const { return _unreadLabel; }

private:
    std::vector<Row> _rows;
    int _unread = -1;
    QString _unreadLabel;
};

// Draws a message as its bubble: sender, text and time, right-aligned on the app's dark blue for
// the member's own messages, left on white for others; own messages carry a small menu button.
class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ChatBubbleDelegate(QObject *parent = nullptr);

    // "HH:mm" today, "Gestern HH:mm" / "Yesterday HH:mm" the calendar day before, else
    // "dd.MM.yyyy HH:mm"; all in local time.
    static QString formatTime(const Timestamp &createdAt, const QDateTime &now, const QString &yesterdayPrefix);
    // The longest line a bubble takes in a list of width.
    static int maxWidthFor(int listWidth) { return listWidth * 3 / 4; }
    static constexpr int kRevealMs = 300;
    static constexpr int kRevealRise = 20;
    static constexpr int kMenuSide = 28;

    // How far a message's bubble has come in (0..1); settled ones are at 1.
    void setRevealProgress(std::function<qreal(const QString &)> progress) { _progress = std::move(progress); }
    // Where a row of the list's width draws its bubble and its menu button (empty for others' messages).
    QRect bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect menuRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The current row's menu button shows the keyboard focus.
    void setFocusedRow(int row) { _focusedRow = row; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Block {
        std::shared_ptr<QTextLayout> layout;
        qreal height = 0;
    };
    // A row's texts laid out at one list width, kept until the row or the width changes.
    struct Measures {
        int listWidth = -1;
        ChatMessagesModel::Row row;
        bool divider = false;
        bool first = false;
        int bubbleWidth = 0;
        int bubbleHeight = 0;
        int height = 0;
        Block name;
        Block text;
        Block time;
    };
    const Measures &measure(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    Block layoutBlock(const QString &text, const QFont &font, qreal width, bool own) const;
    int dividerHeight() const;
    void paintDivider(QPainter *painter, const QRect &band, const QString &label) const;

    QFont _nameFont;
    QFont _textFont;
    QFont _timeFont;
    QFont _pillFont;
    QIcon _menuIcon;
    std::function<qreal(const QString &)> _progress;
    int _focusedRow = -1;
    mutable QHash<QString, Measures> _measures;
};

// The list of the chat's bubbles, one widget however long the chat.
class ChatMessageList : public QListView {
    Q_OBJECT

public:
    explicit ChatMessageList(QWidget *parent = nullptr);
    void setMenuHandler(std::function<void(int row, QPoint at)> open) { _openMenu = std::move(open); }
    ChatBubbleDelegate *bubbles() const { return _delegate; }
    // The rows' heights depend on the divider and the width: laid out again when they change.
    void relayout() { scheduleDelayedItemsLayout(); }
    // The rows placed at once, so that the list can be scrolled by a row's new place.
    void layoutNow() { executeDelayedItemsLayout(); }
    // Where the row's bubble is drawn, in the viewport; empty for a row out of range.
    QRect bubbleRect(int row) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void openMenuOf(const QModelIndex &index);

    ChatBubbleDelegate *_delegate = nullptr;
    std::function<void(int, QPoint)> _openMenu;
};

// The composer: the input (Enter sends, Shift+Enter breaks the line) and the round send button.
class GameDayChatComposerView : public QWidget {
    Q_OBJECT

public:
    explicit GameDayChatComposerView(std::function<void()> onSend, QWidget *parent = nullptr);

    // Lines the input may grow to in a window of height with the keyboard inset and top inset:
    // (height - keyboard - top - 56 - 130) / (24 * text scale), whole, within 1 to 4.
    static int maxLinesFor(int windowHeight, int keyboardInset = 0, int topInset = 0, double textScale = 1.0);

    QString text() const;
    void setText(const QString &text);
    void setSending(bool sending);
    void setMaxLines(int lines);
    int maxLines() const { return _maxLines; }
    QPlainTextEdit *input() const { return _input; }
    QToolButton *sendButton() const { return _send; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();

    std::function<void()> _onSend;
    QPlainTextEdit *_input = nullptr;
    QToolButton *_send = nullptr;
    int _maxLines = 4;
    bool _sending = false;
};

// The full-screen chat of one game.
class GameDayChatScreen : public QWidget {
    Q_OBJECT

public:
    GameDayChatScreen(GameDayEnvironment &device, GameChatEnvironment &chat, Game game,
                      std::function<void(QWidget *)> close, QWidget *parent = nullptr);
    ~GameDayChatScreen() override;

    GameDayChatState &state() { return *_state; }
    GameDayChatComposerView *composer() const { return _composer; }
    // Back arrow and system back: the leave step, then the page closes.
    void leave();
    ChatMessageList *list() const { return _list; }
    const ChatMessagesModel &rows() const { return *_rows; }
    // The menu of a message: edit and delete for the member's own, none for others'.
    std::unique_ptr<QMenu> messageMenu(const QString &messageId);
    // The messages whose bubbles are coming in right now.
    QStringList revealingIds() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void updateRows();
    // Near the top of the list, the next older page is read; the message on screen stays put.
    void showOlderAtTop(int value);
    void reveal(const QStringList &ids);
    void send();
    void scrollToBottomSoon();
    bool isNearBottom() const;
    void openMenu();
    QCoro::Task<void> askEdit(QString messageId);
    QCoro::Task<void> askDelete(QString messageId);
    QCoro::Task<void> askClear();

    GameDayEnvironment &_device;
    GameDayChatState *_state;
    std::function<void(QWidget *)> _close;
    QLabel *_title = nullptr;
    QLabel *_count = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_menu = nullptr;
    QStackedLayout *_body = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_empty = nullptr;
    ChatMessageList *_list = nullptr;
    ChatMessagesModel *_rows = nullptr;
    // The messages whose bubble came in already: a bubble drawn again (edited, paged back) stays still.
    QSet<QString> _revealed;
    QHash<QString, QVariantAnimation *> _revealing;
    bool _pinnedToBottom = false;
    GameDayChatComposerView *_composer = nullptr;
    QLabel *_noMember = nullptr;
    bool _left = false;
};

} // namespace quorvel
