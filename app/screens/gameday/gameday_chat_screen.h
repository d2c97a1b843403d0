#pragma once

#include "models/game_chat_message.h"
#include "services/gameday/gameday_chat_state.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// One message: sender, text and time, right-aligned on the app's dark blue for the member's own
// messages, left on white for others; own messages carry a small menu with edit and delete.
class ChatBubble : public QFrame {
    Q_OBJECT

public:
    ChatBubble(GameChatMessage message, bool own, std::function<void()> onDelete, std::function<void()> onEdit,
               QWidget *parent = nullptr);

    // "HH:mm" today, "Gestern HH:mm" / "Yesterday HH:mm" the calendar day before, else
    // "dd.MM.yyyy HH:mm"; all in local time.
    static QString formatTime(const Timestamp &createdAt, const QDateTime &now, const QString &yesterdayPrefix);

    const GameChatMessage &message() const { return _message; }
    bool own() const { return _own; }
    QToolButton *menuButton() const { return _menu; }
    // The longest line a bubble takes in a list of width.
    static int maxWidthFor(int listWidth) { return listWidth * 3 / 4; }
    void setMaxBubbleWidth(int width);
    // Fades the bubble in while it slides up from 20 px below, over 300 ms; at once without
    // animations.
    void reveal();
    bool revealing() const { return _revealing; }
    static constexpr int kRevealMs = 300;
    static constexpr int kRevealRise = 20;

private:
    GameChatMessage _message;
    bool _own;
    QWidget *_surface = nullptr;
    QLabel *_text = nullptr;
    QToolButton *_menu = nullptr;
    bool _revealing = false;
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
    // Bubbles built at once and joining per scroll to the top: more than the tallest window shows,
    // since building and laying out the bubbles is most of what opening the chat costs.
    static constexpr int kBubblePage = 24;
    int shownFrom() const { return _shownFrom; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void rebuildList();
    // Whether the list already holds exactly the bubbles of messages from..total, in order.
    bool listShows(int from, int total) const;
    // At the top of the list, the next older page of bubbles joins it; the message on screen stays put.
    void showOlderAtTop(int value);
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
    QScrollArea *_scroll = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QWidget *_divider = nullptr;
    QHash<QString, ChatBubble *> _bubbles;
    // The messages whose bubble came in already: a bubble made again (edited, paged back) stays still.
    QSet<QString> _revealed;
    // Only the newest page of bubbles is built when the chat opens (a widget per message made a chat of
    // thousands slow to open); older pages join as the member scrolls up. The oldest bubble shown:
    QString _firstShownId;
    int _shownFrom = 0;
    // The distance from the bottom to keep while older bubbles join above; -1: none pending.
    int _keepFromBottom = -1;
    // The member reached the top while the older messages were still being read.
    bool _olderWanted = false;
    bool _pinnedToBottom = false;
    GameDayChatComposerView *_composer = nullptr;
    QLabel *_noMember = nullptr;
    bool _left = false;
};

} // namespace quorvel
