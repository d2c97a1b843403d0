#pragma once

#include "screens/game_unified/game_unified_protocol_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvel {

// The protocol tab's sheets and dialogs over the workspace screen: the actions sheet, the
// new-entry form, the time sheet of structured events, the delete question, the score dialogs
// and the entry editor, pushed as a page of its own.
class GameUnifiedProtocolDialogs final : public GameUnifiedProtocolPrompts {
public:
    // The entry editor goes on the navigator that holds host; without one it stays closed.
    explicit GameUnifiedProtocolDialogs(QWidget *host);

    QCoro::Task<std::optional<QString>> chooseAction(bool offerScoreCorrection) override;
    QCoro::Task<std::optional<GameUnifiedNewEntry>> askNewEntry(GameUnifiedNewEntryForm form) override;
    QCoro::Task<std::optional<QTime>> askEventTime(GameLog entry, QTime start) override;
    QCoro::Task<bool> confirmDelete() override;
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString homeTeam, QString guestTeam, int home,
                                                             int guest) override;
    QCoro::Task<std::optional<QStringList>> pickGoals(QString title, std::vector<GameLog> goals, int count) override;
    QCoro::Task<std::optional<QTime>> pickGoalTime(QString help, QTime start) override;
    QCoro::Task<void> openEditor(EditGameLogEnvironment &env, EditGameLogArguments arguments) override;
    void unauthorized(const QString &message) override;

private:
    QPointer<QWidget> _host;
};

} // namespace quorvel
