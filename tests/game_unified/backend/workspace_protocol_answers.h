#pragma once

// The workspace protocol in the window tests: its questions answered in advance, and an entry
// under a colleague's name, as the entry form wrote it before the reporter was fixed to the
// writer, which the backend must refuse.

#include "window_app.h"

#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "support/coro_test.h"

#include <QDateTime>

namespace quorvel::test {

// "add" as the action; a new entry with message under the reporter the form offers first, at
// entryTime or else the form's time; the delete confirmed when confirmsDelete. The tab, the menu,
// the search and the writes are the application's own.
class AnsweringProtocolPrompts final : public GameUnifiedProtocolPrompts {
public:
    QCoro::Task<std::optional<QString>> chooseAction(bool) override { co_return QStringLiteral("add"); }
    QCoro::Task<std::optional<GameUnifiedNewEntry>> askNewEntry(GameUnifiedNewEntryForm form) override {
        offered = form;
        ++asked;
        co_return GameUnifiedNewEntry{std::nullopt, form.reporter, form.date, entryTime.value_or(form.time), message};
    }
    QCoro::Task<std::optional<QTime>> askEventTime(GameLog, QTime) override { co_return std::nullopt; }
    QCoro::Task<bool> confirmDelete() override { co_return confirmsDelete; }
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString, QString, int, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QStringList>> pickGoals(QString, std::vector<GameLog>, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QTime>> pickGoalTime(QString, QTime) override { co_return std::nullopt; }
    QCoro::Task<void> openEditor(EditGameLogEnvironment &, EditGameLogArguments) override { co_return; }
    void unauthorized(const QString &) override {}

    QString message;
    std::optional<QTime> entryTime;
    bool confirmsDelete = true;
    GameUnifiedNewEntryForm offered;
    int asked = 0;
};

struct ColleagueEntry {
    QString colleague; // empty: the workspace knows no other member
    GameLog written;
};

// Written through the app's offline repository under the last member the workspace lists who is
// not own.
inline ColleagueEntry writeUnderColleaguesName(WindowApp &app, const GameUnifiedScreenState &state, const QString &own,
                                               const Game &game) {
    ColleagueEntry entry;
    for (auto it = state.memberNames().cbegin(); it != state.memberNames().cend(); ++it) {
        if (it.key() != own) {
            entry.colleague = it.key();
        }
    }
    if (entry.colleague.isEmpty()) {
        return entry;
    }
    OfflineGameLogRepository repository(app.services().backendServices().offlineWriteContext());
    GameLog foreign;
    foreign.eventType = QStringLiteral("game_event");
    foreign.memberId = entry.colleague;
    foreign.message = QStringLiteral("Eintrag unter fremdem Namen");
    foreign.occurredAt = Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc());
    entry.written = runTask(repository.create(foreign, game));
    return entry;
}

} // namespace quorvel::test
