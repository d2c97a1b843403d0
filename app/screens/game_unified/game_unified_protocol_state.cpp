/*
 * Runs the protocol tab's actions: searching and expanding entries, adding, editing and deleting
 * them, and correcting the score. The game, rights, logs and names live in the screen state; this
 * object adds the search text, the expanded ids and the panel flag. An action typically checks the
 * rights, asks through _prompts, writes through writes() and then has the logs loaded again. The
 * screen can close during any of these waits, so the code tests open() before it goes on to a
 * notice or another question. Deleting a goal leads into the score correction, so that score and
 * goal entries change together.
 */
#include "screens/game_unified/game_unified_protocol_state.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "services/core/service_errors.h"
#include "services/local_db/local_database_writes.h"
#include "services/protocol/protocol_log_search.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/ignore_result.h"
#include "widgets/kit_environment.h"
#include "widgets/local_time_edit.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel {

namespace workspace_protocol {

// Editing rights come first, and a game-time marker needs control of the game as well: a member
// who can edit but not control may change an ordinary entry, not a marker.
bool canModifyProtocolLog(const GameUnifiedRights &rights, const GameLog &entry) {
    if (!rights.canEditProtocol) {
        return false;
    }
    if (entry.isGameTimeMarker()) {
        return rights.canControlGame;
    }
    return true;
}

// Offers one reporter at most, the given member, or none for a missing or blank id. The name comes
// from the names map, then from the stored name, then from a general label. The id is trimmed
// before use, so " m7 " is looked up and returned as "m7".
QHash<QString, QString> newEntryReporterOptions(const std::optional<QString> &storedName,
                                                const std::optional<QString> &memberId,
                                                const QHash<QString, QString> &names) {
    const QString member = memberId.value_or(QString()).trimmed();
    if (member.isEmpty()) {
        return {};
    }
    QString name = names.value(member).trimmed();
    if (name.isEmpty()) {
        name = storedName.value_or(QString()).trimmed();
    }
    return {{member, name.isEmpty() ? widgets::kitText("wsProtoCurrentMember") : name}};
}

// Reads date and time as local time, drops the seconds and converts to UTC: 14:05:30 in a zone two
// hours ahead becomes 12:05:00 UTC.
Timestamp localMomentUtc(QDate date, QTime time) {
    return Timestamp::fromQDateTime(QDateTime(date, QTime(time.hour(), time.minute()), Qt::LocalTime)).toUtc();
}

// An entry without a member and one whose member is not in the map both get the system label.
QString reporterName(const GameLog &entry, const QHash<QString, QString> &memberNames) {
    const auto found = entry.memberId ? memberNames.constFind(*entry.memberId) : memberNames.cend();
    return found == memberNames.cend() ? widgets::kitText("wsProtoSystem") : found.value();
}

// Takes the first game unit with this id. Its unit may itself be unset, so nullopt means no id, no
// match or a match without unit data.
std::optional<Unit> unitOf(const std::optional<QString> &unitId, const QList<GameUnit> &gameUnits) {
    if (!unitId) {
        return std::nullopt;
    }
    for (const GameUnit &gameUnit : gameUnits) {
        if (gameUnit.unitId == *unitId) {
            return gameUnit.unit;
        }
    }
    return std::nullopt;
}

} // namespace workspace_protocol

namespace {

const QString kProtocolPartTag = QStringLiteral("[GameUnified][protocol]");

QString protocolText(const char *key) {
    return widgets::kitText(key);
}

} // namespace

using namespace workspace_protocol;

GameUnifiedProtocolState::GameUnifiedProtocolState(GameUnifiedScreenState &state) : QObject(&state), _state(state) {}

// Tells whether the screen is still in use, not whether this object still exists; the lifetime
// token answers that. Since this reads _state, code that resumes from an unguarded wait tests the
// token first.
bool GameUnifiedProtocolState::open() const {
    return !_state.isClosed();
}

// Waits for a write and turns its failure into false, a log line and an error notice, so callers
// just stop on false. failureText builds the notice from the exception.
QCoro::Task<bool> GameUnifiedProtocolState::wrote(QCoro::Task<void> write, QString failedLine,
                                                  std::function<QString(std::exception_ptr)> failureText) {
    try {
        co_await write;
        co_return true;
    } catch (const CancelledException &) {
        // A cancelled wait is no failed write: it goes on to the caller without a log line or
        // notice.
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(failedLine + errorText(error));
        // The log line above is written in either case; the notice needs a screen that is still
        // open.
        if (open()) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error, failureText(error));
        }
    }
    co_return false;
}

// Throws instead of returning null, so callers can use the reference directly but must expect a
// StateError where the environment offers no writes.
GameUnifiedProtocolWrites &GameUnifiedProtocolState::writes() const {
    GameUnifiedProtocolWrites *writes = _state.env().protocolWrites();
    if (!writes) {
        throw StateError(QStringLiteral("The protocol cannot be changed here"), QStringLiteral("no_protocol_writes"));
    }
    return *writes;
}

// The text is kept as typed for display and in lower case for matching. Unchanged text returns
// early and spares a new filter run; a change of case alone still counts as a change.
void GameUnifiedProtocolState::setSearchText(const QString &text) {
    if (text == _searchText) {
        return;
    }
    _searchText = text;
    _searchQuery = text.toLower();
    _state.applyLogFilter();
}

void GameUnifiedProtocolState::resetSearch() {
    setSearchText(QString());
}

// Changes the panel's visibility flag alone; a search text stays in force while the panel is
// closed.
void GameUnifiedProtocolState::toggleFilterPanel() {
    _filterPanelOpen = !_filterPanelOpen;
    emit changed();
}

void GameUnifiedProtocolState::toggleExpanded(const QString &id) {
    // remove tells whether the id was in the set, so one lookup decides the direction: the first
    // call for an id expands it, the next one collapses it.
    if (!_expanded.remove(id)) {
        _expanded.insert(id);
    }
    emit changed();
}

// An empty query matches every entry. Otherwise the search gets the reporter's name as
// reporterName gives it, so the system label takes part too, and the unit's name when there is
// one.
bool GameUnifiedProtocolState::matchesSearch(const GameLog &entry) const {
    if (_searchQuery.isEmpty()) {
        return true;
    }
    std::optional<QString> unitName;
    if (const std::optional<Unit> unit = unitOf(entry.unitId, _state.gameUnits())) {
        unitName = unit->name;
    }
    return protocolLogMatchesSearch(_state.current(), entry, reporterName(entry, _state.memberNames()), _searchQuery,
                                    unitName);
}

bool GameUnifiedProtocolState::canModify(const GameLog &entry) const {
    return canModifyProtocolLog(_state.rights(), entry);
}

void GameUnifiedProtocolState::showNoGameTimePermission() {
    emit _state.snack(GameUnifiedScreenState::SnackKind::info, protocolText("wsProtoNoGameTime"));
}

QCoro::Task<void> GameUnifiedProtocolState::reload(bool showSnackbar) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = _state.loadLogs();
    co_await loading;
    // loadLogs is awaited without guarded, so the token has to be tested before open() touches the
    // screen state.
    if (alive && open() && showSnackbar) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, protocolText("wsProtoReloaded"));
    }
}

QCoro::Task<void> GameUnifiedProtocolState::showActions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_prompts) {
        co_return;
    }
    // This reference serves the offer only. The rights are read again once the sheet has closed,
    // because they may have changed while it was open.
    const GameUnifiedRights &rights = _state.rights();
    auto choosing = guarded(alive, _prompts->chooseAction(rights.canControlGame && rights.canCorrectScore));
    const std::optional<QString> choice = co_await choosing;
    if (!open() || !choice) {
        co_return;
    }
    if (*choice == QLatin1String("add")) {
        auto adding = addEntry();
        co_await adding;
    } else if (*choice == QLatin1String("score") && _state.rights().canControlGame && _state.rights().canCorrectScore) {
        auto correcting = correctScore();
        co_await correcting;
    }
}

// Prepares the choices, asks for the entry, checks the answer again and writes it. The checks are
// repeated because _prompts is an interface, and the form behind it need not enforce them.
QCoro::Task<void> GameUnifiedProtocolState::addEntry() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_prompts) {
        co_return;
    }
    if (!_state.rights().canEditProtocol) {
        _prompts->unauthorized(protocolText("wsProtoNoCreate"));
        co_return;
    }
    // The member and the game are those of this moment; the write uses them even when the screen
    // changes while the form is open.
    const std::optional<QString> memberId = _state.memberIdArgument();
    std::optional<QString> storedName;
    if (memberId && !memberId->trimmed().isEmpty()) {
        try {
            storedName = _state.env().preferences().getString(QStringLiteral("member_name_") + memberId->trimmed());
        } catch (...) {
            // An unreadable name leaves the fallback label.
        }
    }
    const QHash<QString, QString> reporters = newEntryReporterOptions(storedName, memberId, _state.memberNames());
    GameUnifiedNewEntryForm form;
    // A game unit whose unit data is not set has no name to show and is left out of the choices.
    for (const GameUnit &gameUnit : _state.gameUnits()) {
        if (gameUnit.unit) {
            form.units.push_back(*gameUnit.unit);
        }
    }
    for (auto it = reporters.cbegin(); it != reporters.cend(); ++it) {
        form.reporters.append({it.key(), it.value()});
    }
    // QHash iterates in no fixed order, so the list is sorted by name, following the user's
    // locale.
    std::sort(form.reporters.begin(), form.reporters.end(),
              [](const auto &a, const auto &b) { return QString::localeAwareCompare(a.second, b.second) < 0; });
    const QString trimmedMember = memberId.value_or(QString()).trimmed();
    // The trimmed id is also the key in reporters, so the form finds the matching row and
    // preselects it.
    if (!trimmedMember.isEmpty()) {
        form.reporter = trimmedMember;
    }
    // The clock is read once, so date, time and latest date agree even when midnight passes while
    // the form is prepared.
    const QDateTime now = _state.clock().now().toQDateTime().toLocalTime();
    form.date = now.date();
    form.time = QTime(now.time().hour(), now.time().minute());
    form.earliestDate = QDate(2020, 1, 1);
    // 86400 seconds are one day: on 1 May at 14:20 the latest date is 2 May.
    form.latestDate = now.addSecs(86400).date();
    auto asking = guarded(alive, _prompts->askNewEntry(form));
    const std::optional<GameUnifiedNewEntry> entry = co_await asking;
    if (!open() || !entry) {
        co_return;
    }
    const QString message = entry->description.trimmed();
    if (message.isEmpty()) {
        co_return;
    }
    if (entry->memberId && !reporters.contains(*entry->memberId)) {
        // Only the offered reporters reach the backend; another one would be refused there.
        appLog(kProtocolPartTag + QStringLiteral(" Create refused: the reporter was not offered"));
        emit _state.snack(GameUnifiedScreenState::SnackKind::error, protocolText("wsProtoCreateFailed"));
        co_return;
    }
    // A date outside the range moves to its nearer end: 31.12.2019 becomes 01.01.2020.
    const QDate date = std::clamp(entry->date, form.earliestDate, form.latestDate);
    const Game game = _state.current();
    // The entry is written also when the workspace closed meanwhile; only the notice ends with it.
    GameLog draft;
    draft.unitId = entry->unitId;
    draft.memberId = entry->memberId;
    // The unit decides the type. No eventCode is set, so editEntry later opens the full editor for
    // such an entry and not the time sheet.
    draft.eventType = entry->unitId ? QStringLiteral("unit_log") : QStringLiteral("game_event");
    draft.message = message;
    draft.occurredAt = localMomentUtc(date, entry->time);
    // wrote takes a task without a result, hence ignoreResult; the new entry reaches the list
    // through the reload below.
    auto creating = wrote(ignoreResult(guarded(alive, writes().createLog(draft, game))),
                          kProtocolPartTag + QStringLiteral(" Create failed: "),
                          [](std::exception_ptr) { return protocolText("wsProtoCreateFailed"); });
    if (!co_await creating) {
        co_return;
    }
    if (open()) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, protocolText("wsProtoCreated"));
        auto loading = _state.loadLogs();
        co_await loading;
    }
}

// Entries with an event code can change their time only; the others open in the full editor. The
// right is checked here for both ways, and editStructuredEvent does not check it again.
QCoro::Task<void> GameUnifiedProtocolState::editEntry(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!canModify(entry)) {
        showNoGameTimePermission();
        co_return;
    }
    if (entry.eventCode) {
        auto editing = editStructuredEvent(entry);
        co_await editing;
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    const Game game = _state.current();
    try {
        EditGameLogEnvironment *editor = writes().editor();
        if (!editor) {
            throw StateError(QStringLiteral("The entry editor is not available"), QStringLiteral("no_entry_editor"));
        }
        std::vector<Member> members;
        try {
            auto reading = _state.env().getMembersLocalFirst(game.organizationId);
            // A failed read is logged and leaves the list empty; the editor opens all the same.
            members = co_await reading;
        } catch (...) {
            appLog(QStringLiteral("[ERROR] Fehler beim Laden der Mitglieder: ") + errorText(std::current_exception()));
        }
        if (!alive || !open()) {
            co_return;
        }
        EditGameLogArguments arguments;
        arguments.entry = entry;
        for (const GameUnit &gameUnit : _state.gameUnits()) {
            if (gameUnit.unit) {
                arguments.units.push_back(*gameUnit.unit);
            }
        }
        arguments.members = std::move(members);
        arguments.currentMemberId = _state.memberIdArgument().value_or(QString());
        arguments.organizationId = game.organizationId;
        // The wait lasts until the editor is finished. It does not tell whether something was
        // saved, so the logs are reloaded in any case.
        auto editing = guarded(alive, _prompts->openEditor(*editor, std::move(arguments)));
        co_await editing;
        if (!open()) {
            co_return;
        }
        auto reloading = reload(false);
        co_await reloading;
    } catch (...) {
        appLog(kProtocolPartTag + QStringLiteral(" Edit failed: ") + errorText(std::current_exception()));
        // This catch also takes a cancelled wait, after which the object may be gone; the token
        // therefore comes before open().
        if (alive && open()) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error,
                              protocolText("wsProtoEditFailed").arg(errorText(std::current_exception())));
        }
    }
}

QCoro::Task<void> GameUnifiedProtocolState::editStructuredEvent(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_prompts) {
        co_return;
    }
    // The picker starts at the entry's local hour and minute; seconds are left out.
    const QTime local = entry.occurredAt.toQDateTime().toLocalTime().time();
    auto asking = guarded(alive, _prompts->askEventTime(entry, QTime(local.hour(), local.minute())));
    const std::optional<QTime> picked = co_await asking;
    if (!open() || !picked) {
        co_return;
    }
    const Timestamp occurredAt = widgets::replaceLocalTime(entry.occurredAt, picked->hour(), picked->minute());
    // A failed write shows nothing of its own: it reaches the caller's guard, which logs it.
    if (entry.isGameTimeMarker()) {
        // A game-time marker is addressed by its id alone, while the other events go through
        // updateLogTime with the whole entry and its organization.
        auto updating = writes().updateStructuredEventTime(entry.id, occurredAt);
        co_await updating;
    } else {
        auto updating = writes().updateLogTime(entry, occurredAt, _state.current().organizationId);
        co_await updating;
    }
    if (alive && open()) {
        auto reloading = reload(false);
        co_await reloading;
    }
}

QCoro::Task<void> GameUnifiedProtocolState::deleteEntry(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A goal leaves the protocol only with the score it counts for, and the score is corrected
    // only by a member who controls the game.
    if (entry.eventCode == QStringLiteral("goal")) {
        if (!_state.rights().canEditProtocol || !_state.rights().canControlGame || !_state.rights().canCorrectScore) {
            showNoGameTimePermission();
            co_return;
        }
        // The entry is not passed on: the member lowers the score in the sheet and then chooses
        // there which goals to remove.
        auto correcting = correctScore();
        co_await correcting;
        co_return;
    }
    if (!canModify(entry)) {
        showNoGameTimePermission();
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    auto asking = guarded(alive, _prompts->confirmDelete());
    const bool confirmed = co_await asking;
    if (!open() || !confirmed) {
        co_return;
    }
    const QString organizationId = _state.current().organizationId;
    // Unlike the create notice, this one includes the error's own text.
    auto removing = wrote(guarded(alive, writes().deleteLog(entry, organizationId)),
                          kProtocolPartTag + QStringLiteral(" Delete failed: "), [](std::exception_ptr error) {
                              return protocolText("wsProtoDeleteFailed").arg(errorText(error));
                          });
    if (!co_await removing) {
        co_return;
    }
    if (open()) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, protocolText("wsProtoDeleted"));
        auto reloading = reload(true);
        co_await reloading;
    }
}

namespace workspace_score {

QString pickTitle(qint64 decrease, const QString &team) {
    return widgets::kitText(decrease == 1 ? "wsScorePickOne" : "wsScorePickMany").arg(decrease).arg(team);
}

QString timeHelp(qint64 k, qint64 count) {
    return widgets::kitText("wsScoreTimeHelp").arg(k).arg(count);
}

// Newest goal first. The stable sort keeps goals with the same time in the order of the logs.
std::vector<GameLog> goalCandidates(const QList<GameLog> &logs, const QString &side) {
    std::vector<GameLog> goals;
    for (const GameLog &log : logs) {
        if (log.eventCode == QStringLiteral("goal") && log.teamSide == side) {
            goals.push_back(log);
        }
    }
    std::stable_sort(goals.begin(), goals.end(),
                     [](const GameLog &a, const GameLog &b) { return b.occurredAt < a.occurredAt; });
    return goals;
}

// The picked time belongs to the game's day, or to today when the game has no date. A goal entered
// on 4 May at 15:42 for a game of 3 May is thus stored as 3 May, 15:42 local time, in UTC.
Timestamp goalMoment(const Game &game, QTime picked, const Timestamp &now) {
    const QDate day = game.gameDate ? game.gameDate->calendarDate() : now.toQDateTime().toLocalTime().date();
    return Timestamp::fromQDateTime(QDateTime(day, QTime(picked.hour(), picked.minute()), Qt::LocalTime)).toUtc();
}

QString failureText(std::exception_ptr error) {
    try {
        // Rethrowing is the way to learn the exception's type. Only a StateError with the
        // changed-score code gets its own text; other errors leave the try block and reach the
        // general text below.
        std::rethrow_exception(error);
    } catch (const StateError &stale) {
        if (stale.code() == kGameScoreChangedCode) {
            return widgets::kitText("wsScoreChanged");
        }
    } catch (...) {
    }
    return widgets::kitText("wsScoreFailed").arg(errorText(error));
}

} // namespace workspace_score

namespace {

const QString kScoreCorrectionTag = QStringLiteral("[GameUnified][score]");

// One team's part of a correction: expected is the score before it, target the wanted one. A lower
// target means goals to remove, a higher one goals to add.
struct ScoreSide {
    QString side;
    QString team;
    qint64 expected = 0;
    qint64 target = 0;
};

} // namespace

// Collects everything before it writes: the target score, then the goals to remove, then a time
// for each goal to add. Backing out of any question ends the whole correction with nothing stored.
QCoro::Task<void> GameUnifiedProtocolState::correctScore() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_prompts) {
        co_return;
    }
    const Game shown = _state.current();
    auto asking = guarded(alive, _prompts->askScore(shown.homeTeam, shown.guestTeam, int(shown.homeScore.value_or(0)),
                                                    int(shown.guestScore.value_or(0))));
    const std::optional<std::pair<int, int>> target = co_await asking;
    if (!open() || !target) {
        co_return;
    }
    // The scores the member starts from are those of the sheet's closing; a stored score that
    // differs by the write refuses it.
    const Game game = _state.current();
    const std::optional<QString> memberId = _state.memberIdArgument();
    // Home has to stay first: the correction below reads sides[0] as home and sides[1] as guest.
    const ScoreSide sides[] = {
        {QStringLiteral("home"), game.homeTeam, game.homeScore.value_or(0), target->first},
        {QStringLiteral("guest"), game.guestTeam, game.guestScore.value_or(0), target->second},
    };
    QStringList removeIds;
    for (const ScoreSide &side : sides) {
        // From 3 to 1 this gives 2 goals to remove; from 1 to 3 the difference of -2 is clamped to
        // 0 and the side is skipped here.
        const qint64 decrease = std::clamp<qint64>(side.expected - side.target, 0, 999);
        if (decrease == 0) {
            continue;
        }
        const std::vector<GameLog> goals = workspace_score::goalCandidates(_state.allLogs(), side.side);
        // The score can be higher than the number of logged goals: with 3 goals to remove and 2
        // entries the correction stops, as the entries could not account for the new score.
        if (qint64(goals.size()) < decrease) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error, widgets::kitText("wsScoreMissing"));
            co_return;
        }
        auto picking =
            guarded(alive, _prompts->pickGoals(workspace_score::pickTitle(decrease, side.team), goals, int(decrease)));
        const std::optional<QStringList> picked = co_await picking;
        // The number must match exactly, or the removed entries would not fit the target score.
        if (!open() || !picked || picked->size() != decrease) {
            co_return;
        }
        removeIds << *picked;
    }
    std::vector<Json> additions;
    for (const ScoreSide &side : sides) {
        const qint64 increase = side.target - side.expected;
        // Going from 1 to 3 asks twice, as 1 of 2 and 2 of 2. A side that stays equal or goes down
        // has an increase of 0 or less and is not asked.
        for (qint64 k = 1; k <= increase; ++k) {
            if (!open()) {
                co_return;
            }
            const QTime now = _state.clock().now().toQDateTime().toLocalTime().time();
            auto picking = guarded(
                alive, _prompts->pickGoalTime(workspace_score::timeHelp(k, increase), QTime(now.hour(), now.minute())));
            const std::optional<QTime> picked = co_await picking;
            if (!open() || !picked) {
                co_return;
            }
            const Timestamp moment = workspace_score::goalMoment(game, *picked, _state.clock().now());
            additions.push_back(
                Json{{"team_side", side.side.toStdString()},
                     {"occurred_at", moment.toIso8601().toStdString()},
                     {"message", widgets::kitText("wsScoreAddedMessage").arg(side.team).toStdString()}});
        }
    }
    GameUnifiedScoreCorrection correction;
    correction.gameId = game.id;
    correction.targetHome = target->first;
    correction.targetGuest = target->second;
    correction.expectedHome = sides[0].expected;
    correction.expectedGuest = sides[1].expected;
    correction.memberId = memberId;
    correction.removeLogIds = removeIds;
    correction.additions = additions;
    Game corrected;
    // The lambda is kept in a named variable because its captures must outlive the coroutine it
    // starts, which fills corrected. With writes() called inside it, missing write access also
    // ends up in wrote() as a failure.
    auto correct = [&]() -> QCoro::Task<void> {
        auto correcting = guarded(alive, writes().correctScore(correction));
        corrected = co_await correcting;
    };
    auto writing =
        wrote(correct(), kScoreCorrectionTag + QStringLiteral(" Correction failed: "), workspace_score::failureText);
    if (!co_await writing) {
        co_return;
    }
    if (!open()) {
        co_return;
    }
    // The new score is applied before the reload, so it stands even when loading the logs fails.
    _state.applyGame(corrected);
    // The correction is stored and queued; a reload that fails after it does not undo that.
    try {
        auto reloading = guarded(alive, reload(false));
        co_await reloading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(kScoreCorrectionTag + QStringLiteral(" Reload after correction failed: ") +
               errorText(std::current_exception()));
    }
    // Reached after a failed reload too, since the correction itself has succeeded by then.
    if (open()) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, widgets::kitText("wsScoreDone"));
    }
}

} // namespace quorvel
