#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "models/offline_conflict.h"
#include "models/unit.h"
#include "screens/protocol/edit_game_log_state.h"
#include "services/game_unified/game_unified_protocol_writes.h"
#include "services/game_unified/game_unified_rights.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTime>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

class GameUnifiedScreenState;

namespace workspace_protocol {

// Members with the protocol edit right may change every entry, except the phase markers, which
// also need game control.
bool canModifyProtocolLog(const GameUnifiedRights &rights, const GameLog &entry);
// The reporters a new entry may name: the signed-in member alone, by its name in names, else its
// stored name, else "Angemeldetes Mitglied"; nobody without a member. The backend stores a new
// entry only under the writer's own member or none, so another member offered here would be an
// entry that never arrives.
QHash<QString, QString> newEntryReporterOptions(const std::optional<QString> &storedName,
                                                const std::optional<QString> &memberId,
                                                const QHash<QString, QString> &names);
// The moment of a local date and time of day (seconds 0), in UTC.
Timestamp localMomentUtc(QDate date, QTime time);
// The reporter shown for an entry: its member's name, or "System".
QString reporterName(const GameLog &entry, const QHash<QString, QString> &memberNames);
// The unit of the game unit that names unitId, when that game unit has its unit.
std::optional<Unit> unitOf(const std::optional<QString> &unitId, const QList<GameUnit> &gameUnits);

} // namespace workspace_protocol

// The score correction of the protocol tab.
namespace workspace_score {

// "2 Tore von <team> auswählen", "1 Tor von <team> auswählen".
QString pickTitle(qint64 decrease, const QString &team);
// "Uhrzeit für fehlendes Tor <k> von <count>".
QString timeHelp(qint64 k, qint64 count);
// The side's goal entries ("home" or "guest"), newest occurred time first.
std::vector<GameLog> goalCandidates(const QList<GameLog> &logs, const QString &side);
// The game's day (today without one) at the picked local time, seconds 0, in UTC.
Timestamp goalMoment(const Game &game, QTime picked, const Timestamp &now);
// What a failed correction tells the member: a stored score changed in between has its own text;
// every other refusal says what it was.
QString failureText(std::exception_ptr error);

} // namespace workspace_score

// What the new-entry form starts with and offers.
struct GameUnifiedNewEntryForm {
    std::vector<Unit> units;
    // Member id and name, in display order.
    QList<std::pair<QString, QString>> reporters;
    std::optional<QString> reporter;
    QDate date;
    QTime time;
    QDate earliestDate;
    QDate latestDate;
};

// What the form was saved with; the description as typed.
struct GameUnifiedNewEntry {
    std::optional<QString> unitId;
    std::optional<QString> memberId;
    QDate date;
    QTime time;
    QString description;
};

// The sheets and dialogs of the protocol tab's actions; the screen shows them, tests answer them.
// Each completes with none when dismissed.
class GameUnifiedProtocolPrompts {
public:
    virtual ~GameUnifiedProtocolPrompts() = default;
    // "add" or "score".
    virtual QCoro::Task<std::optional<QString>> chooseAction(bool offerScoreCorrection) = 0;
    virtual QCoro::Task<std::optional<GameUnifiedNewEntry>> askNewEntry(GameUnifiedNewEntryForm form) = 0;
    virtual QCoro::Task<std::optional<QTime>> askEventTime(GameLog entry, QTime start) = 0;
    virtual QCoro::Task<bool> confirmDelete() = 0;
    virtual QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString homeTeam, QString guestTeam, int home,
                                                                     int guest) = 0;
    // Exactly count of the goals' ids.
    virtual QCoro::Task<std::optional<QStringList>> pickGoals(QString title, std::vector<GameLog> goals, int count) = 0;
    virtual QCoro::Task<std::optional<QTime>> pickGoalTime(QString help, QTime start) = 0;
    // Opens the full entry editor and completes once it has closed.
    virtual QCoro::Task<void> openEditor(EditGameLogEnvironment &env, EditGameLogArguments arguments) = 0;
    virtual void unauthorized(const QString &message) = 0;
};

// The protocol tab of one workspace: the search and its panel, the expanded entries, who may
// change an entry, and the actions on entries (new entry, edit, time edit, delete, score
// correction; the conflict choices are the state's). Every write goes through the offline protocol repository; after
// each wait an action first checks that the screen is still open.
class GameUnifiedProtocolState : public QObject {
    Q_OBJECT

public:
    explicit GameUnifiedProtocolState(GameUnifiedScreenState &state);

    void setPrompts(GameUnifiedProtocolPrompts *prompts) { _prompts = prompts; }

    const QString &searchText() const { return _searchText; }
    // Lower case.
    const QString &searchQuery() const { return _searchQuery; }
    bool filterPanelOpen() const { return _filterPanelOpen; }
    bool isExpanded(const QString &id) const { return _expanded.contains(id); }
    void setSearchText(const QString &text);
    void resetSearch();
    void toggleFilterPanel();
    void toggleExpanded(const QString &id);
    // Whether the entry passes the search (an empty one passes every entry).
    bool matchesSearch(const GameLog &entry) const;

    bool canModify(const GameLog &entry) const;

    // Awaits the state's protocol load; then, still open, "Protocol reloaded" when asked.
    QCoro::Task<void> reload(bool showSnackbar = true);
    QCoro::Task<void> showActions();
    QCoro::Task<void> addEntry();
    QCoro::Task<void> editEntry(GameLog entry);
    QCoro::Task<void> editStructuredEvent(GameLog entry);
    QCoro::Task<void> deleteEntry(GameLog entry);
    QCoro::Task<void> correctScore();

signals:
    void changed();

private:
    bool open() const;
    void showNoGameTimePermission();
    GameUnifiedProtocolWrites &writes() const;
    // Awaits a write the user asked for; when it fails, the cause goes to the log after failedLine and
    // the open workspace shows failureText's error. Answers whether the write went through.
    QCoro::Task<bool> wrote(QCoro::Task<void> write, QString failedLine,
                            std::function<QString(std::exception_ptr)> failureText);

    GameUnifiedScreenState &_state;
    GameUnifiedProtocolPrompts *_prompts = nullptr;
    QString _searchText;
    QString _searchQuery;
    bool _filterPanelOpen = false;
    QSet<QString> _expanded;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
