/*
 * Keeps one protocol list in step with the game day's state. The state's changed signal runs
 * refresh(), which shows a notice, makes a list or updates the one there. The openers and the
 * route check are stored here too, so that a list made again gets the same ones. A game changed in
 * the list goes back through the device environment, not straight into the state.
 */
#include "screens/protocol/gameday_protocol_page.h"

#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "screens/protocol/game_logs_screen.h"
#include "services/gameday/gameday_environment.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

GameDayProtocolPage::GameDayProtocolPage(GameDayScreenState &state, GameDayEnvironment &device,
                                         std::function<bool()> routeIsCurrent, QWidget *parent)
    : QWidget(parent), _state(state), _device(device), _env(device.protocol()),
      _routeIsCurrent(std::move(routeIsCurrent)) {
    setObjectName(QStringLiteral("gameday_page_protocol"));
    _column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    _noRight = new QLabel(widgets::kitText("gamedayNoProtocolRight"), this);
    _noRight->setObjectName(QStringLiteral("gameday_page_protocol_text"));
    _noRight->setAlignment(Qt::AlignCenter);
    _noRight->setWordWrap(true);
    _column->addWidget(_noRight, 1);
    connect(&_state, &GameDayScreenState::changed, this, &GameDayProtocolPage::refresh);
    // Looks the list up when the signal arrives, because refresh() may have deleted or replaced it
    // since.
    connect(&_state.game(), &GameDayGameState::protocolReloadRequested, this, [this] {
        if (_list) {
            fireAndForget(_list->reload(), QStringLiteral("GameDay"), QStringLiteral("protocol reload"));
        }
    });
    // The state may have finished loading before the connection above, so the first pass can't
    // wait for a signal.
    refresh();
}

// Works before or after the list exists: the stored opener reaches lists made later, the call
// below the present one.
void GameDayProtocolPage::setAuditOpener(AuditOpener open) {
    _openAudit = std::move(open);
    if (_list) {
        _list->setAuditOpener(_openAudit);
    }
}

GameLogsScreen *GameDayProtocolPage::list() const {
    return _list.data();
}

void GameDayProtocolPage::setPageOpener(std::function<void(QWidget *page)> open) {
    _openPage = std::move(open);
    if (_list) {
        _list->setPageOpener(_openPage);
    }
}

void GameDayProtocolPage::refresh() {
    // Leaves the page as it is, so a list already made stays while the state loads again.
    if (_state.isLoading() || !_state.hasAccess() || !_env) {
        return;
    }
    const GameDayRights &rights = _state.rights();
    if (!rights.canViewProtocol) {
        // The QPointer turns null with the deletion, so the later checks of _list hold, and
        // deleting a null one does nothing.
        delete _list;
        _noRight->show();
        return;
    }
    const bool readOnly = !rights.canLogEvents;
    const std::array<bool, 3> control{rights.canControlGame, rights.canClearProtocol, rights.canCorrectScore};
    // For example, control going from {true, true, false} to {true, true, true} deletes the list,
    // and the branch below makes it with the new rights.
    if (_list && (readOnly != _listReadOnly || control != _listControl)) {
        // The list takes its rights when it is made.
        delete _list;
    }
    if (!_list) {
        GameLogsArguments arguments;
        arguments.game = _state.current();
        arguments.gameUnits = _state.gameUnits();
        arguments.readOnly = readOnly;
        arguments.canControlGame = rights.canControlGame;
        arguments.canClear = rights.canClearProtocol;
        arguments.canCorrectScore = rights.canCorrectScore;
        // The callback captures the device instead of this page, so it depends only on the device
        // being alive.
        GameDayEnvironment *device = &_device;
        // The game day takes the changed game from its local copy, fetched again where the
        // backend changed it.
        arguments.onGameUpdated = [device](const Game &game) {
            fireAndForget(device->refreshGame(game.id), QStringLiteral("GameDay"), QStringLiteral("game refresh"));
        };
        _list = new GameLogsScreen(*_env, std::move(arguments), this);
        _list->setAuditOpener(_openAudit);
        _list->setPageOpener(_openPage);
        _list->setRouteIsCurrent(_routeIsCurrent);
        _listReadOnly = readOnly;
        _listControl = control;
        _column->addWidget(_list, 1);
    } else {
        if (!(_list->state().game() == _state.current())) {
            _list->setGame(_state.current());
        }
        _list->state().setGameUnits(_state.gameUnits());
    }
    _noRight->hide();
}

} // namespace quorvel
