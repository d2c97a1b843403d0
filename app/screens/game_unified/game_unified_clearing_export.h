#pragma once

#include "models/game_log.h"
#include "utils/json_utils.h"

#include <QList>
#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace quorvel {

class GameUnifiedScreenState;

// The entries the protocol export prints: the game's whole protocol, newest first, whatever the
// protocol tab's search shows, without the entries the backend refused to store.
QList<GameLog> exportEntries(const GameUnifiedScreenState &state);

// The workspace menu's clearing of the protocol and of the task list, and the protocol's PDF
// export with the settings the export screen returned. Each asks where it must, writes through
// the offline repositories and reports in a snack bar; after each wait it checks that the screen
// is still there. host: what the questions open over.
class GameUnifiedClearingExport {
public:
    static QCoro::Task<void> clearProtocol(QPointer<GameUnifiedScreenState> state, QPointer<QWidget> host);
    static QCoro::Task<void> clearTodos(QPointer<GameUnifiedScreenState> state, QPointer<QWidget> host);
    static QCoro::Task<void> exportProtocolPdf(QPointer<GameUnifiedScreenState> state, Json settings);
};

} // namespace quorvel
