#pragma once

#include "models/game.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace quorvel {

class GameDayEnvironment;
class GameDayScreenState;
class GameLogsScreen;
class ProtocolEnvironment;

// The game day's Protocol page: the game's protocol list, made once the member's rights are
// known and made again when they change, reloaded after the game page stored an entry. Without
// the right to read the protocol it says so.
class GameDayProtocolPage : public QWidget {
    Q_OBJECT

public:
    GameDayProtocolPage(GameDayScreenState &state, GameDayEnvironment &device, std::function<bool()> routeIsCurrent,
                        QWidget *parent = nullptr);

    GameLogsScreen *list() const;
    using AuditOpener = std::function<void(const Game &, std::function<void(const Game &)>)>;
    // How the list's menu opens the game's audit screen.
    void setAuditOpener(AuditOpener open);
    // Shows a page over the game day (the entry editor).
    void setPageOpener(std::function<void(QWidget *page)> open);

private:
    void refresh();

    GameDayScreenState &_state;
    GameDayEnvironment &_device;
    ProtocolEnvironment *_env;
    std::function<void(QWidget *)> _openPage;
    std::function<bool()> _routeIsCurrent;
    AuditOpener _openAudit;
    QVBoxLayout *_column = nullptr;
    QLabel *_noRight = nullptr;
    QPointer<GameLogsScreen> _list;
    bool _listReadOnly = false;
    // The list's control, clear and score correction rights when it was made.
    std::array<bool, 3> _listControl{};
};

} // namespace quorvel
