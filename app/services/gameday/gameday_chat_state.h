#pragma once

#include "models/game.h"
#include "services/gameday/game_chat_environment.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace quorvel {

// The state of one opening of a game's chat: the member, the messages as delivered by the local
// watch, the local-first read and the poll (all through one handler), the ids known and deleted
// here, the unread divider, and the send, edit, delete and clear actions. Read marks go to the
// backend only over a stable connection. The messages are those from a place in the chat on: the
// newest page's when the chat opens, moved back a page at a time as older ones are asked for.
class GameDayChatState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollPeriod{15000};
    static constexpr std::chrono::milliseconds kBackendReadLimit{3000};
    // Messages read when the chat opens and per older page: twice the bubbles a window shows, so
    // the first scroll up finds its bubbles at hand.
    static constexpr int kMessagePage = 48;
    using Messages = GameChatEnvironment::Messages;

    GameDayChatState(GameDayEnvironment &device, GameChatEnvironment &chat, Game game, QObject *parent = nullptr);
    ~GameDayChatState() override;

    // Resolves the member, then starts the watch, the poll and the first load.
    QCoro::Task<void> start();
    // The leave step: marks everything read over a stable connection.
    QCoro::Task<void> markAllOnLeave();
    // Ends the watch and the poll; later deliveries are ignored.
    void close();

    // The widget tells whether its list stands at (or near) its end, before a change.
    void setNearBottom(std::function<bool()> nearBottom) { _nearBottom = std::move(nearBottom); }
    // Whether the poll may run (the page is current and the application in front).
    void setMayPoll(std::function<bool()> mayPoll) { _mayPoll = std::move(mayPoll); }

    // The one place a delivered list is applied (watch, read, poll).
    void handleIncomingMessages(const Messages &messages);
    QCoro::Task<void> fetchFreshMessages();
    QCoro::Task<void> pollMessages();
    // False when nothing was sent (blank text, a send running, no member); restoreText then
    // carries the text to put back after a failure.
    QCoro::Task<bool> sendMessage(QString text);
    QCoro::Task<void> editMessage(QString messageId, QString text);
    QCoro::Task<void> deleteMessage(QString messageId);
    QCoro::Task<void> clearChat();
    // The page before the oldest message read joins the list; nothing while one is being read or
    // the list reaches back to the chat's first message.
    QCoro::Task<void> loadOlder();

    bool hasStableConnection() const;
    static bool sameMessages(const Messages &a, const Messages &b);

    const Game &game() const { return _game; }
    const QString &memberId() const { return _memberId; }
    const QString &memberName() const { return _memberName; }
    bool mayWrite() const { return !_memberId.isEmpty() && _memberId != QLatin1String("unknown"); }
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool mayClear() const { return _mayClear; }
    int unreadIndex() const { return _unreadIndex; }
    bool initialLoadDone() const { return _initialLoadDone; }
    const Messages &messages() const { return _messages; }
    // Whether messages() reaches back to the chat's first message.
    bool reachedStart() const { return !_from; }
    const std::optional<ChatPlace> &from() const { return _from; }
    // The number of messages of the whole chat, loaded or not.
    qint64 messageCount() const { return _total.value_or(static_cast<qint64>(_messages.size())); }
    const QSet<QString> &knownIds() const { return _knownIds; }
    const QSet<QString> &deletedIds() const { return _deletedIds; }
    int redraws() const { return _redraws; }

signals:
    void changed();
    void scrollToBottomRequested();
    // A catalogue key: an error or a success text of an action.
    void errorShown(const char *key);
    void successShown(const char *key);
    // A failed send hands its text back to the composer.
    void restoreText(const QString &text);

private:
    void redraw();
    // A list read from a place on; dropped when the list has moved to another place since.
    void deliver(const std::optional<ChatPlace> &from, const Messages &messages);
    // A list of the watch: as deliver, and the whole chat is counted again.
    void deliverWatched(const std::optional<ChatPlace> &from, const Messages &messages);
    // Applies a delivered list; true when the list shown changed.
    bool applyIncomingMessages(const Messages &messages);
    QCoro::Task<void> refreshCount();
    Messages filterDeleted(const Messages &messages) const;
    // The displayed message with that id when it is the member's own.
    // The message when it is the member's own and the rulebook lets its sender do the action.
    std::optional<GameChatMessage> ownMessage(const QString &messageId, const QString &action) const;
    void startMessageStream();
    void startPolling();
    QCoro::Task<void> loadInitialMessages();
    QCoro::Task<void> refreshMemberName(QString memberId);
    QCoro::Task<void> refreshClearPermission(QString memberId);
    QCoro::Task<void> refreshUnreadIndex(Messages messages);
    QCoro::Task<void> markNewMessagesAsRead(Messages messages);

    GameDayEnvironment &_device;
    GameChatEnvironment &_chat;
    Game _game;
    QString _memberId;
    QString _memberName;
    bool _loading = true;
    bool _sending = false;
    bool _mayClear = false;
    QSet<QString> _deletedIds;
    int _unreadIndex = -1;
    QSet<QString> _knownIds;
    Messages _messages;
    // Where the messages begin; none: the whole chat.
    std::optional<ChatPlace> _from;
    bool _loadingOlder = false;
    std::optional<qint64> _total;
    bool _counting = false;
    bool _countAgain = false;
    std::unique_ptr<GameDayWatch> _stream;
    std::unique_ptr<GameDayWatch> _liveChanges;
    bool _fetching = false;
    bool _fetchAgain = false; // a message arrived during a fetch: one more follows it
    Clock::TimerId _pollTimer = 0;
    bool _polling = false;
    bool _initialLoadDone = false;
    bool _closed = false;
    std::optional<int> _presenceToken;
    int _redraws = 0;
    std::function<bool()> _nearBottom;
    std::function<bool()> _mayPoll;
    LifetimeGuard _guard;
};

} // namespace quorvel
