#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// Which screens the user is looking at now, the last entry on top: the game day with its page,
// the game-day chat and the notification inbox. The in-app notifications and the game day's
// presence heartbeat read the top entry. Held in memory only; the composition root owns the one
// instance.
class ScreenPresenceService {
public:
    static inline const QString kGameday = QStringLiteral("gameday");
    static inline const QString kGamedayChat = QStringLiteral("gameday_chat");
    static inline const QString kNotificationsInbox = QStringLiteral("notifications_inbox");

    int enterGameday(const QString &gameId, int tabIndex);
    int enterGamedayChat(const QString &gameId);
    int enterNotificationsInbox();
    // Only a "gameday" entry with that token changes its page.
    void updateGamedayTab(int tabIndex, std::optional<int> token);
    // Removes every entry with token; none removes nothing.
    void leave(std::optional<int> token);

    std::optional<QString> screen() const;
    std::optional<QString> gameId() const;
    std::optional<int> gamedayTabIndex() const;
    int depth() const { return static_cast<int>(_stack.size()); }

private:
    struct Entry {
        int token = 0;
        QString screen;
        std::optional<QString> gameId;
        std::optional<int> gamedayTabIndex;
    };
    int push(QString screen, std::optional<QString> gameId, std::optional<int> tabIndex);

    QList<Entry> _stack;
    int _nextToken = 1;
};

// ---- definitions ----

inline int ScreenPresenceService::push(QString screen, std::optional<QString> gameId, std::optional<int> tabIndex) {
    const int token = _nextToken++;
    _stack.append(Entry{token, std::move(screen), std::move(gameId), tabIndex});
    return token;
}

inline int ScreenPresenceService::enterGameday(const QString &gameId, int tabIndex) {
    return push(kGameday, gameId, tabIndex);
}

inline int ScreenPresenceService::enterGamedayChat(const QString &gameId) {
    return push(kGamedayChat, gameId, std::nullopt);
}

inline int ScreenPresenceService::enterNotificationsInbox() {
    return push(kNotificationsInbox, std::nullopt, std::nullopt);
}

inline void ScreenPresenceService::updateGamedayTab(int tabIndex, std::optional<int> token) {
    if (!token) {
        return;
    }
    for (Entry &entry : _stack) {
        if (entry.token == *token) {
            if (entry.screen == kGameday) {
                entry.gamedayTabIndex = tabIndex;
            }
            return;
        }
    }
}

inline void ScreenPresenceService::leave(std::optional<int> token) {
    if (!token) {
        return;
    }
    _stack.removeIf([&](const Entry &entry) { return entry.token == *token; });
}

inline std::optional<QString> ScreenPresenceService::screen() const {
    return _stack.isEmpty() ? std::nullopt : std::optional<QString>(_stack.last().screen);
}

inline std::optional<QString> ScreenPresenceService::gameId() const {
    return _stack.isEmpty() ? std::nullopt : _stack.last().gameId;
}

inline std::optional<int> ScreenPresenceService::gamedayTabIndex() const {
    return _stack.isEmpty() ? std::nullopt : _stack.last().gamedayTabIndex;
}

} // namespace quorvel
