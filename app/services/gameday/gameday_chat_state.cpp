/*
 * Runs one opened game chat: it resolves the member, reads the newest page, then keeps the list
 * current from a local watch, a live-change signal and a timer poll. Each list that is read
 * carries the place it was read from, and it is applied only while that place still equals _from,
 * so loadOlder can move the start without a late answer undoing it. The coroutines share the
 * object's fields and hold a lifetime token, which they test after an await before touching those
 * fields. User actions go through the chat environment and report back by signals. After close()
 * incoming lists are ignored.
 */
#include "services/gameday/gameday_chat_state.h"
#include "services/permissions/rulebook.h"

#include "services/accounts/account_session.h"
#include "services/outbox/outbox_operation_types.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

namespace quorvel {

GameDayChatState::GameDayChatState(GameDayEnvironment &device, GameChatEnvironment &chat, Game game, QObject *parent)
    : QObject(parent), _device(device), _chat(chat), _game(std::move(game)) {
    // The token is kept because the destructor hands it back to end this presence. close() alone
    // leaves the presence entered.
    _presenceToken = _device.presence().enterGamedayChat(_game.id);
    // A message of this chat that the backend refused for good is said here; its text stays in
    // the conflict under the offline activity.
    const QSet<QString> chatTypes = outbox::typeSetChanging(outbox::gameChatRows);
    // Refusals are announced for the whole device, so game id and operation type are both checked.
    // Without them this chat would show errors of other games or of other kinds of write.
    connect(&_device, &GameDayEnvironment::writeRefused, this, [this, chatTypes](const RefusedWrite &refused) {
        if (!_closed && refused.gameId == _game.id && chatTypes.contains(refused.operationType)) {
            emit errorShown(refused.messageKey());
        }
    });
}

// Closing first ends the watches and the timer, so none of them calls in while the members are
// being destroyed.
GameDayChatState::~GameDayChatState() {
    close();
    _device.presence().leave(_presenceToken);
}

// May run more than once, for instance by the owner and again by the destructor: the second pass
// finds empty pointers and a zero timer id. The flag is set first, so a callback arriving during
// the teardown already sees a closed chat.
void GameDayChatState::close() {
    _closed = true;
    _stream.reset();
    _liveChanges.reset();
    if (_pollTimer != 0) {
        _device.clock().cancelTimer(_pollTimer);
        _pollTimer = 0;
    }
}

bool GameDayChatState::hasStableConnection() const {
    return !_device.offlineModeOn() && _device.backendOnline() && !_device.authenticationRequired();
}

// Call it after the fields are consistent: changed() runs directly connected slots at once, and
// they read the state through the getters.
void GameDayChatState::redraw() {
    ++_redraws;
    emit changed();
}

// The order matters: the member first, then the first page, then the watch and the poll, which
// read from the place that page set. A load that fails is handled inside loadInitialMessages, so
// the watch and the poll still start; _from is then empty and they cover the whole chat.
QCoro::Task<void> GameDayChatState::start() {
    appLog(QStringLiteral("[GamedayChat] init start for game=") + _game.id);
    const LifetimeGuard::Token alive = _guard.token();
    try {
        const std::optional<QString> stored = _device.account().member().storedMemberId();
        if (!stored || stored->trimmed().isEmpty()) {
            appLog(QStringLiteral("[GamedayChat] member id missing in preferences"));
            // This value makes mayWrite() false, which blocks sending and read marks. The loading
            // flags are still settled, so the page shows an empty chat instead of waiting, and
            // neither watch nor poll is started.
            _memberId = QStringLiteral("unknown");
            _memberName.clear();
            _loading = false;
            _initialLoadDone = true;
            redraw();
            co_return;
        }
        const QString memberId = stored->trimmed();
        auto looking = _chat.localMemberName(memberId);
        const std::optional<QString> local = co_await looking;
        if (!alive || _closed) {
            co_return;
        }
        // Set before the two refreshes below start, because both drop their answer when the id
        // they were given no longer equals _memberId.
        _memberId = memberId;
        _memberName = local ? local->trimmed() : QString();
        _loading = false;
        redraw();
        // Neither refresh is awaited: the chat opens with the local name and without the clear
        // action, and a slow backend only delays those two details.
        fireAndForget(refreshMemberName(memberId), QStringLiteral("GamedayChat"), QStringLiteral("member name"));
        fireAndForget(refreshClearPermission(memberId), QStringLiteral("GamedayChat"), QStringLiteral("clear right"));
        // Only the newest page is read, with its place and the chat's count at once; a chat of
        // thousands would otherwise be read whole, twice.
        auto loading = loadInitialMessages();
        co_await loading;
        if (!alive || _closed) {
            co_return;
        }
        // From the page's place on; what arrived since the read comes with the watch's first list.
        startMessageStream();
        startPolling();
        // A message another member sends shows within moments; the poll stays as the fallback.
        _liveChanges =
            _device.watchLiveChanges(_game.id, {QStringLiteral("game_chat_messages")}, [self = QPointer(this)] {
                // The signal only triggers a fetch; the messages themselves arrive through the
                // fetch's callback. Offline the signal is passed over, and the watch and the poll
                // go on.
                if (self && !self->_closed && self->hasStableConnection()) {
                    fireAndForget(self->fetchFreshMessages(), QStringLiteral("GamedayChat"),
                                  QStringLiteral("live fetch"));
                }
            });
        if (hasStableConnection()) {
            try {
                auto marking = _chat.markAllMessagesAsRead(_game.id, _memberId);
                // A failure here is swallowed on its own, so it does not reach the outer handler
                // and count as a failed start.
                co_await marking;
            } catch (...) {
            }
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[GamedayChat] init error: ") + errorText(error));
        if (alive) {
            _loading = false;
            _initialLoadDone = true;
            redraw();
        }
    }
}

// Replaces the locally stored name with the backend's if that answers within kBackendReadLimit (3
// seconds). On a timeout, an error or a missing row the local name stays.
QCoro::Task<void> GameDayChatState::refreshMemberName(QString memberId) {
    if (!hasStableConnection()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _guard.token();
    try {
        auto reading = withTimeLimit<std::optional<Json>>(_chat.backendMember(memberId), kBackendReadLimit,
                                                          _device.clock(), QStringLiteral("GamedayChat"));
        const std::optional<Json> row = co_await reading;
        if (!alive || !row) {
            co_return;
        }
        // A missing or non-text field counts as empty. The outer trim then removes the joining
        // space, so a row with only a last name gives just that name, and a row with neither gives
        // an empty name that is ignored below.
        auto part = [&](const char *key) {
            const auto found = row->find(key);
            return found != row->end() && found->is_string()
                       ? QString::fromStdString(found->get<std::string>()).trimmed()
                       : QString();
        };
        const QString name = (part("first_name") + QLatin1Char(' ') + part("last_name")).trimmed();
        if (!name.isEmpty() && name != _memberName && memberId == _memberId) {
            _memberName = name;
            redraw();
        }
    } catch (...) {
        appLog(QStringLiteral("[GamedayChat] background member refresh skipped: ") +
               errorText(std::current_exception()));
    }
}

// A question that fails counts as a no, so clearing is offered only after a definite yes. It
// redraws only when the answer differs from the one held.
QCoro::Task<void> GameDayChatState::refreshClearPermission(QString memberId) {
    const LifetimeGuard::Token alive = _guard.token();
    bool allowed = false;
    try {
        auto asking = _chat.mayDo(memberId, QStringLiteral("clearGameChatMessages"));
        allowed = co_await asking;
    } catch (...) {
        allowed = false;
    }
    if (alive && memberId == _memberId && allowed != _mayClear) {
        _mayClear = allowed;
        redraw();
    }
}

// Called once after the first load and again whenever loadOlder moves _from. The old watch is
// ended first, so two never deliver side by side. If the new one cannot be created, _stream stays
// empty and the poll still brings messages.
void GameDayChatState::startMessageStream() {
    _stream.reset();
    appLog(QStringLiteral("[GamedayChat] starting stream subscription game=") + _game.id);
    QPointer<GameDayChatState> self(this);
    try {
        // The place is copied into the callback, not read from _from on delivery; otherwise the
        // comparison in deliverWatched would match every time and outdated lists would pass.
        _stream = _chat.watchMessagesFrom(_game.id, _from, [self, from = _from](const Messages &messages) {
            if (self) {
                self->deliverWatched(from, messages);
            }
        });
    } catch (...) {
        appLog(QStringLiteral("[GamedayChat] stream error: ") + errorText(std::current_exception()));
    }
}

// The timer fires once and each firing sets the next, so at most one is pending. A tick that may
// not poll still sets the next one, so polling resumes by itself when the page is current again.
void GameDayChatState::startPolling() {
    if (_pollTimer != 0) {
        _device.clock().cancelTimer(_pollTimer);
    }
    QPointer<GameDayChatState> self(this);
    _pollTimer = _device.clock().startTimer(kPollPeriod, [self] {
        if (!self || self->_closed) {
            return;
        }
        // This timer has fired, so its id is cleared first; startPolling would otherwise cancel an
        // id that is already spent.
        self->_pollTimer = 0;
        if (!self->_mayPoll || self->_mayPoll()) {
            fireAndForget(self->pollMessages(), QStringLiteral("GamedayChat"), QStringLiteral("poll"));
        }
        self->startPolling();
    });
}

// Ticks do not wait for the read they start. If a read takes longer than the 15 second period, the
// next tick returns here instead of starting a second one.
QCoro::Task<void> GameDayChatState::pollMessages() {
    if (_polling || _closed) {
        co_return;
    }
    _polling = true;
    const LifetimeGuard::Token alive = _guard.token();
    try {
        // Copied before the await, because loadOlder may move _from while the read is running;
        // deliver then recognises the list as outdated.
        const std::optional<ChatPlace> from = _from;
        auto reading = _chat.getMessagesLocalFirstFrom(_game.id, from, {});
        const Messages messages = co_await reading;
        if (alive) {
            deliver(from, messages);
        }
    } catch (...) {
        appLog(QStringLiteral("[GamedayChat] polling error: ") + errorText(std::current_exception()));
    }
    if (alive) {
        _polling = false;
    }
}

// Merges bursts: calls during a running fetch only set _fetchAgain. Five signals during one fetch
// therefore lead to one further fetch, not five. It starts after the last signal, so it covers
// what all of them announced.
QCoro::Task<void> GameDayChatState::fetchFreshMessages() {
    if (_fetching) {
        _fetchAgain = true;
        co_return;
    }
    _fetching = true;
    const LifetimeGuard::Token alive = _guard.token();
    QPointer<GameDayChatState> self(this);
    do {
        // Cleared before the read starts, so a signal that comes during the read is kept for the
        // next round.
        _fetchAgain = false;
        try {
            const std::optional<ChatPlace> from = _from;
            // Holds a QPointer and not this, since the background refresh may call back after the
            // page is gone.
            std::function<void(const Messages &)> onFresh = [self, from](const Messages &messages) {
                if (self && !self->_closed) {
                    self->deliver(from, messages);
                }
            };
            auto reading = _chat.getMessagesFreshFrom(_game.id, from, std::move(onFresh));
            co_await reading;
        } catch (...) {
            appLog(QStringLiteral("[GamedayChat] live fetch failed: ") + errorText(std::current_exception()));
        }
    } while (alive && !_closed && _fetchAgain);
    if (alive) {
        _fetching = false;
    }
}

// Opens the chat at its newest page. Errors end here and are not passed on; they still set
// _initialLoadDone, so the page stops waiting.
QCoro::Task<void> GameDayChatState::loadInitialMessages() {
    appLog(QStringLiteral("[GamedayChat] initial load start game=") + _game.id);
    const LifetimeGuard::Token alive = _guard.token();
    QPointer<GameDayChatState> self(this);
    // The refresh hands over the part of the chat the opening found, once it is known.
    auto place = std::make_shared<std::optional<ChatPlace>>();
    std::function<void(const Messages &)> onFresh = [self, place](const Messages &messages) {
        if (self) {
            self->deliver(*place, messages);
        }
    };
    try {
        auto reading = _chat.openChat(_game.id, kMessagePage, std::move(onFresh));
        const ChatOpening opening = co_await reading;
        appLog(QStringLiteral("[GamedayChat] initial load done messages=") + QString::number(opening.messages.size()));
        if (!alive || _closed) {
            co_return;
        }
        *place = opening.from;
        // Place and count are set before the list is applied, because applying it redraws and the
        // getters should then describe the same page.
        _from = opening.from;
        _total = opening.total;
        const Messages &messages = opening.messages;
        // As any delivered list: shown, and the others' messages marked read.
        applyIncomingMessages(messages);
        if (!messages.empty() && !_memberId.isEmpty()) {
            fireAndForget(refreshUnreadIndex(messages), QStringLiteral("GamedayChat"), QStringLiteral("unread index"));
        }
        emit scrollToBottomRequested();
    } catch (const TimeoutException &) {
        appLog(QStringLiteral("[GamedayChat] initial load timeout, continue with stream/polling"));
        // A list may have been applied meanwhile by the refresh callback, which already set the
        // flag; then no further redraw is needed.
        if (alive && !_initialLoadDone) {
            _initialLoadDone = true;
            redraw();
        }
    } catch (...) {
        appLog(QStringLiteral("[GamedayChat] initial load error: ") + errorText(std::current_exception()));
        if (alive && !_initialLoadDone) {
            _initialLoadDone = true;
            redraw();
        }
    }
}

GameDayChatState::Messages GameDayChatState::filterDeleted(const Messages &messages) const {
    Messages kept;
    kept.reserve(messages.size());
    for (const GameChatMessage &message : messages) {
        if (!_deletedIds.contains(message.id)) {
            kept.push_back(message);
        }
    }
    return kept;
}

// Compares position by position, so the same messages in another order count as different. This is
// what keeps the repeated lists of watch and poll from causing a redraw each time.
bool GameDayChatState::sameMessages(const Messages &a, const Messages &b) {
    if (&a == &b) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const GameChatMessage &x = a[i];
        const GameChatMessage &y = b[i];
        // Times compare as values: the same instant in the same kind (UTC or local).
        if (x.id != y.id || x.gameId != y.gameId || x.memberId != y.memberId || x.memberName != y.memberName ||
            x.message != y.message || !(x.createdAt == y.createdAt) || !(x.updatedAt == y.updatedAt)) {
            return false;
        }
    }
    return true;
}

// Example: a poll starts at place A, then loadOlder moves the list to the earlier place B. The
// poll's list begins at A and would cut the older page off again, so it is dropped.
void GameDayChatState::deliver(const std::optional<ChatPlace> &from, const Messages &messages) {
    if (from == _from) {
        handleIncomingMessages(messages);
    }
}

void GameDayChatState::deliverWatched(const std::optional<ChatPlace> &from, const Messages &messages) {
    if (_closed) {
        return;
    }
    if (from == _from) {
        applyIncomingMessages(messages);
    }
    // The watch reads again after every change of the chat, also one before the place the list
    // begins at (an older message stored late, or removed): the list stays as it was, the count
    // does not. A count taken just before such a change would otherwise stay.
    fireAndForget(refreshCount(), QStringLiteral("GamedayChat"), QStringLiteral("message count"));
}

// Counts again only if the list shown changed, unlike deliverWatched, which counts after each
// watched list.
void GameDayChatState::handleIncomingMessages(const Messages &messages) {
    if (applyIncomingMessages(messages)) {
        fireAndForget(refreshCount(), QStringLiteral("GamedayChat"), QStringLiteral("message count"));
    }
}

// Expects the complete list from _from on, not only additions: a message absent from it disappears
// from the page. Ids never seen before are picked out for the read marks and the scroll decision.
bool GameDayChatState::applyIncomingMessages(const Messages &messages) {
    if (_closed) {
        return false;
    }
    Messages fresh;
    for (const GameChatMessage &message : messages) {
        if (!_knownIds.contains(message.id)) {
            fresh.push_back(message);
        }
    }
    // Asked before the redraw, since new rows would move the end of the list away from where the
    // user stood. Without a callback the list counts as being at its end.
    const bool nearBottom = !_nearBottom || _nearBottom();
    bool ownNew = false;
    for (const GameChatMessage &message : fresh) {
        ownNew = ownNew || message.memberId == _memberId;
    }
    // Remembered before the marks are started, so the next delivery of the same list finds nothing
    // new and does not mark the messages again. Deleted messages are remembered too.
    for (const GameChatMessage &message : messages) {
        _knownIds.insert(message.id);
    }
    Messages visible = filterDeleted(messages);
    // The first list counts as a change even when it is empty and equals the empty _messages;
    // otherwise an empty chat would never leave its loading state.
    const bool changed = !_initialLoadDone || !sameMessages(_messages, visible);
    if (changed) {
        _messages = std::move(visible);
        _initialLoadDone = true;
        redraw();
    }
    if (!fresh.empty()) {
        appLog(QStringLiteral("[GamedayChat] incoming messages total=") + QString::number(messages.size()) +
               QStringLiteral(" new=") + QString::number(fresh.size()));
        if (!_memberId.isEmpty()) {
            fireAndForget(markNewMessagesAsRead(fresh), QStringLiteral("GamedayChat"), QStringLiteral("read marks"));
        }
    }
    // The member's own new message scrolls down even if they were reading further up; others'
    // messages do so only near the end.
    if (nearBottom || ownNew) {
        emit scrollToBottomRequested();
    }
    return changed;
}

QCoro::Task<void> GameDayChatState::markNewMessagesAsRead(Messages messages) {
    if (!hasStableConnection() || !mayWrite()) {
        co_return;
    }
    // The tasks are collected before any is awaited, as a QCoro task starts running when it is
    // created. The member's own messages need no mark.
    std::vector<QCoro::Task<void>> marks;
    for (const GameChatMessage &message : messages) {
        if (message.memberId != _memberId) {
            marks.push_back(_chat.markMessageAsRead(_memberId, message.id));
        }
    }
    // All at once; a failing mark is ignored.
    for (QCoro::Task<void> &mark : marks) {
        try {
            co_await mark;
        } catch (...) {
        }
    }
}

// Finds the first message the backend does not report as read and stores its position for the
// divider. If all are read, the id stays empty, the search is skipped and the index becomes -1.
QCoro::Task<void> GameDayChatState::refreshUnreadIndex(Messages messages) {
    if (!hasStableConnection() || !mayWrite()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _guard.token();
    QStringList ids;
    for (const GameChatMessage &message : messages) {
        ids << message.id;
    }
    try {
        auto reading = withTimeLimit<QStringList>(_chat.getReadStatusForMessages(_memberId, ids), kBackendReadLimit,
                                                  _device.clock(), QStringLiteral("GamedayChat"));
        const QStringList read = co_await reading;
        if (!alive || _closed) {
            co_return;
        }
        const QSet<QString> readIds(read.begin(), read.end());
        QString firstUnread;
        for (const GameChatMessage &message : messages) {
            if (!readIds.contains(message.id)) {
                firstUnread = message.id;
                break;
            }
        }
        // Its place in the list as it is now: older pages may have joined meanwhile.
        int index = -1;
        // Example: the third message of the opening page is unread, index 2. If 48 older messages
        // were put in front during the read, the search finds it at 50.
        for (int i = 0; i < int(_messages.size()) && !firstUnread.isEmpty(); ++i) {
            if (_messages[size_t(i)].id == firstUnread) {
                index = i;
                break;
            }
        }
        _unreadIndex = index;
        redraw();
    } catch (...) {
        appLog(QStringLiteral("[GamedayChat] unread refresh skipped: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> GameDayChatState::markAllOnLeave() {
    if (!hasStableConnection() || !mayWrite()) {
        co_return;
    }
    try {
        auto marking = _chat.markAllMessagesAsRead(_game.id, _memberId);
        co_await marking;
    } catch (...) {
    }
}

// Returns true once the message was created. The list is not changed here: the message appears
// with the next delivered list.
QCoro::Task<bool> GameDayChatState::sendMessage(QString text) {
    const QString trimmed = text.trimmed();
    // Without a member of this device a message would carry a made-up sender.
    if (trimmed.isEmpty() || _sending || !mayWrite()) {
        co_return false;
    }
    _sending = true;
    redraw();
    appLog(QStringLiteral("[GamedayChat] send start game=") + _game.id + QStringLiteral(" member=") + _memberId +
           QStringLiteral(" len=") + QString::number(trimmed.size()));
    const LifetimeGuard::Token alive = _guard.token();
    bool sent = false;
    try {
        auto creating = _chat.createMessage(_game.id, _memberId, _memberName, trimmed, _game.organizationId);
        const GameChatMessage created = co_await creating;
        appLog(QStringLiteral("[GamedayChat] send success id=") + created.id);
        sent = true;
        if (alive) {
            // Marks the id as known, so a later delivery does not treat it as new; the scroll is
            // therefore requested here. If the watch delivers it before this point,
            // applyIncomingMessages has already scrolled for it.
            _knownIds.insert(created.id);
            emit scrollToBottomRequested();
        }
    } catch (...) {
        appLog(QStringLiteral("[GamedayChat] send failed: ") + errorText(std::current_exception()));
        if (alive) {
            emit errorShown("chatSendFailed");
            // The composer gets the trimmed text back, without the blanks typed around it.
            emit restoreText(trimmed);
        }
    }
    if (alive) {
        _sending = false;
        redraw();
    }
    co_return sent;
}

// Gives a copy, so the caller can hold it across an await while _messages is replaced. An id not
// in the shown list gives nothing, and edit and delete then end silently.
std::optional<GameChatMessage> GameDayChatState::ownMessage(const QString &messageId, const QString &action) const {
    for (const GameChatMessage &message : _messages) {
        if (message.id == messageId) {
            // Only the member's own messages are changed from here, as the rulebook lets their sender.
            rights::Subject sender;
            // An empty member id owns nothing; without that test it would equal the empty sender
            // of a message that has none.
            sender.ownRow = !_memberId.isEmpty() && message.memberId == _memberId;
            return rights::allows(action, sender) ? std::optional<GameChatMessage>(message) : std::nullopt;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> GameDayChatState::editMessage(QString messageId, QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    const std::optional<GameChatMessage> own = ownMessage(messageId, QStringLiteral("updateGameChatMessage"));
    if (!own) {
        co_return;
    }
    const GameChatMessage message = *own;
    const LifetimeGuard::Token alive = _guard.token();
    try {
        auto updating = _chat.updateMessage(message, _game.organizationId, trimmed);
        co_await updating;
        if (!alive) {
            co_return;
        }
        // The shown row is changed at once, with this device's time as its update time. The next
        // delivered list replaces both with the stored values.
        Messages next = _messages;
        for (GameChatMessage &shown : next) {
            if (shown.id == messageId) {
                shown.message = trimmed;
                shown.updatedAt = _device.clock().now();
            }
        }
        _messages = std::move(next);
        redraw();
    } catch (...) {
        if (alive) {
            emit errorShown("chatUpdateFailed");
        }
    }
}

QCoro::Task<void> GameDayChatState::deleteMessage(QString messageId) {
    const std::optional<GameChatMessage> own = ownMessage(messageId, QStringLiteral("deleteGameChatMessage"));
    if (!own) {
        co_return;
    }
    const GameChatMessage message = *own;
    const LifetimeGuard::Token alive = _guard.token();
    try {
        auto removing = _chat.deleteMessage(message, _game.organizationId);
        co_await removing;
        if (!alive) {
            co_return;
        }
        // The id is remembered before filtering, and it also guards later: a list read before the
        // deletion may still contain the message, and filterDeleted keeps it out.
        _deletedIds.insert(messageId);
        _messages = filterDeleted(_messages);
        redraw();
    } catch (...) {
        if (alive) {
            emit errorShown("chatDeleteFailed");
        }
    }
}

QCoro::Task<void> GameDayChatState::clearChat() {
    if (!_mayClear) {
        co_return;
    }
    const LifetimeGuard::Token alive = _guard.token();
    try {
        auto clearing = _chat.clearMessages(_game.id, _game.organizationId);
        co_await clearing;
        if (!alive) {
            co_return;
        }
        // All state tied to message ids goes together. A leftover _unreadIndex would point into an
        // empty list.
        _messages.clear();
        _deletedIds.clear();
        _knownIds.clear();
        _unreadIndex = -1;
        redraw();
        emit successShown("chatCleared");
    } catch (...) {
        if (alive) {
            emit errorShown("chatClearFailed");
        }
    }
}

// Puts one page in front of the list. An empty _from means the chat's start is reached, or that
// the whole chat is being read, so there is nothing older to ask for.
QCoro::Task<void> GameDayChatState::loadOlder() {
    if (_loadingOlder || _closed || !_from || !_initialLoadDone) {
        co_return;
    }
    _loadingOlder = true;
    const LifetimeGuard::Token alive = _guard.token();
    const ChatPlace before = *_from;
    try {
        auto reading = _chat.olderMessages(_game.id, before, kMessagePage);
        const ChatPageBefore page = co_await reading;
        if (!alive) {
            co_return;
        }
        // Only this step moves the place, and one runs at a time.
        if (!_closed && _from == before) {
            QSet<QString> listed;
            for (const GameChatMessage &message : _messages) {
                listed.insert(message.id);
            }
            Messages joined;
            joined.reserve(page.messages.size() + _messages.size());
            for (const GameChatMessage &message : page.messages) {
                // Known ids keep the watch's next list, which now includes this page, from
                // treating old messages as new and marking them read one by one.
                _knownIds.insert(message.id);
                if (!_deletedIds.contains(message.id) && !listed.contains(message.id)) {
                    joined.push_back(message);
                }
            }
            // Counts only the rows really added. With 48 read and 2 of them deleted here, 46 are
            // added, and a divider at index 5 moves to 51, still on the same message.
            const int added = int(joined.size());
            joined.insert(joined.end(), _messages.begin(), _messages.end());
            _messages = std::move(joined);
            if (_unreadIndex >= 0) {
                _unreadIndex += added;
            }
            // Must be set before the watch restarts, as startMessageStream reads the place from
            // here.
            _from = page.from;
            // The watch reads from the new place on; a list still on its way from the old one is dropped.
            startMessageStream();
            redraw();
        }
    } catch (...) {
        // After a failure neither list nor place has changed, so the next call asks for the same
        // page again.
        appLog(QStringLiteral("[GamedayChat] older messages failed: ") + errorText(std::current_exception()));
        if (!alive) {
            co_return;
        }
    }
    _loadingOlder = false;
}

// Same merging as in fetchFreshMessages: requests during a running count lead to one more count,
// so the final number is taken after the last of them.
QCoro::Task<void> GameDayChatState::refreshCount() {
    if (_counting) {
        _countAgain = true;
        co_return;
    }
    _counting = true;
    const LifetimeGuard::Token alive = _guard.token();
    do {
        _countAgain = false;
        try {
            auto counting = _chat.countMessages(_game.id);
            const std::optional<qint64> total = co_await counting;
            if (!alive) {
                co_return;
            }
            // An empty total is stored as well; messageCount() then falls back to the number of
            // messages loaded.
            if (!_closed && total != _total) {
                _total = total;
                redraw();
            }
        } catch (...) {
            appLog(QStringLiteral("[GamedayChat] message count failed: ") + errorText(std::current_exception()));
            if (!alive) {
                co_return;
            }
        }
    } while (!_closed && _countAgain);
    _counting = false;
}

} // namespace quorvel
