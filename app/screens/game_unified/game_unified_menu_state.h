#pragma once

#include "models/game_log.h"
#include "models/radio_partner_layout.h"
#include "utils/json_utils.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

class GameUnifiedScreenState;

// The entries the protocol export prints: the game's whole protocol, newest first, whatever the
// protocol tab's search shows, without the entries the backend refused to store.
QList<GameLog> exportEntries(const GameUnifiedScreenState &state);

// The questions of the workspace menu's actions; the screen shows them, tests answer them.
class GameUnifiedMenuPrompts {
public:
    virtual ~GameUnifiedMenuPrompts() = default;
    // The question before the protocol or the task list is cleared; true only when confirmed.
    virtual QCoro::Task<bool> confirmClear(QString title, QString message) = 0;
    // One of the saved layouts, in the order given; none when the picker was closed.
    virtual QCoro::Task<std::optional<RadioPartnerLayout>> pickLayout(QList<RadioPartnerLayout> layouts) = 0;
    // The question before a saved layout replaces the game's units.
    virtual QCoro::Task<bool> confirmLayout() = 0;
};

// The workspace menu's clearing of the protocol and of the task list, the protocol's PDF export
// with the settings the export screen returned, and the loading of a saved radio partner layout.
// Each asks where it must, writes through the offline repositories and reports in the state's
// snack bar; after each wait it checks that the screen's state is still there and open.
class GameUnifiedMenuState : public QObject {
    Q_OBJECT

public:
    explicit GameUnifiedMenuState(GameUnifiedScreenState &state);

    // None: the actions that ask stop there.
    void setPrompts(GameUnifiedMenuPrompts *prompts) { _prompts = prompts; }

    QCoro::Task<void> clearProtocol();
    QCoro::Task<void> clearTodos();
    QCoro::Task<void> exportProtocolPdf(Json settings);
    QCoro::Task<void> loadSavedLayout();

private:
    GameUnifiedScreenState &_state;
    GameUnifiedMenuPrompts *_prompts = nullptr;
};

} // namespace quorvel
