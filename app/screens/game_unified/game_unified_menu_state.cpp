/*
 * Runs the workspace menu's longer actions as coroutines: clearing the protocol or the tasks,
 * exporting the protocol as a PDF and applying a saved layout. Data comes from the screen state,
 * goes through its environment to be read, deleted, rendered or saved, and the outcome comes back
 * as a snack bar message. A wait may outlast the screen, so the actions hold the state through a
 * QPointer and test it before they touch the state or this object again. What they need across a
 * wait is copied beforehand.
 */
#include "screens/game_unified/game_unified_menu_state.h"

#include "platform/preference_reads.h"
#include "screens/auth/sign_in_context.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_tasks_state.h"
#include "services/accounts/account_session.h"
#include "services/export/protocol_export_filename.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

namespace workspace_clearing {

using Snack = GameUnifiedScreenState::SnackKind;

QString clearingText(const char *key) {
    return widgets::kitText(key);
}

// A failed step of the menu, in the handler of its failure: logged with the error, and said in
// the snack bar while the screen is open.
void clearingFailed(const QPointer<GameUnifiedScreenState> &state, const char *step, const char *messageKey) {
    // std::current_exception() only yields the error while it is being handled, so this has to be
    // called from inside a catch block. The log line is written even when the screen is gone; only
    // the snack bar needs a living, open state.
    appLog(QStringLiteral("[GameUnified] ") + QLatin1String(step) + QStringLiteral(" failed: ") +
           errorText(std::current_exception()));
    if (state && !state->isClosed()) {
        emit state->snack(Snack::error, clearingText(messageKey));
    }
}

} // namespace workspace_clearing

using namespace workspace_clearing;

// The state becomes the QObject parent, so this object is destroyed together with it. After a
// wait, _state and _prompts may therefore be read only once the QPointer to the state has proved
// non-null.
GameUnifiedMenuState::GameUnifiedMenuState(GameUnifiedScreenState &state) : QObject(&state), _state(state) {}

// The order is newest first, and the stable sort keeps entries of the same time in the order
// allLogs() gave them: 10:05 (a), 10:20, 10:05 (b) becomes 10:20, 10:05 (a), 10:05 (b).
QList<GameLog> exportEntries(const GameUnifiedScreenState &state) {
    // The signed protocol is the whole protocol: the tab's search narrows what the screen shows,
    // never the document. Entries the backend never stored are no part of it.
    const QSet<QString> &neverStored = state.neverStoredLogIds();
    QList<GameLog> entries;
    for (const GameLog &entry : state.allLogs()) {
        if (!neverStored.contains(entry.id)) {
            entries << entry;
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const GameLog &a, const GameLog &b) { return b.occurredAt < a.occurredAt; });
    return entries;
}

// Rights are checked before the question, so a member without them gets the notice and no dialog.
// Without prompts nobody can confirm, and nothing is cleared.
QCoro::Task<void> GameUnifiedMenuState::clearProtocol() {
    QPointer<GameUnifiedScreenState> state(&_state);
    if (state->isClosed()) {
        co_return;
    }
    if (!state->rights().canEditProtocol || !state->rights().canClearProtocol) {
        emit state->snack(Snack::info, clearingText("wsClearProtocolNoPermission"));
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    auto asking = _prompts->confirmClear(clearingText("wsClearProtocolTitle"), clearingText("wsClearProtocolMessage"));
    const bool confirmed = co_await asking;
    // The state is tested for null before isClosed() is called on it: the dialog may have outlived
    // the screen, or the screen may be closed while its state still exists.
    if (!confirmed || !state || state->isClosed()) {
        co_return;
    }
    // A copy, taken after the question, so the ids stay valid during the deletion whatever happens
    // to the state.
    const Game game = state->current();
    GameUnifiedEnvironment *env = &state->env();
    try {
        auto clearing = env->clearGameLogs(game.id, game.organizationId);
        co_await clearing;
    } catch (...) {
        clearingFailed(state, "Clearing the protocol", "wsClearProtocolFailed");
        co_return;
    }
    if (!state || state->isClosed()) {
        co_return;
    }
    // The full list follows through the local watch; the tab shows its empty state at once.
    state->clearVisibleLogs();
    emit state->snack(Snack::success, clearingText("wsClearProtocolDone"));
}

// Works in two passes around the question: the first counts the deletable tasks for the message,
// the second narrows that same set to what may still be deleted after the answer.
QCoro::Task<void> GameUnifiedMenuState::clearTodos() {
    QPointer<GameUnifiedScreenState> state(&_state);
    if (state->isClosed()) {
        co_return;
    }
    if (!state->rights().canEditTodos) {
        emit state->snack(Snack::info, clearingText("wsClearTodosNoPermission"));
        co_return;
    }
    GameTodoEnvironment *env = state->env().todoEnvironment();
    // Without a deletable task no question is asked and no message appears.
    const QList<GameTodo> counted = state->tasks().deletableTodos(state->visibleTodos());
    if (counted.isEmpty() || !env || !_prompts) {
        co_return;
    }
    auto asking = _prompts->confirmClear(clearingText("wsClearTodosTitle"),
                                         clearingText("wsClearTodosMessage").arg(counted.size()));
    const bool confirmed = co_await asking;
    if (!confirmed || !state || state->isClosed()) {
        co_return;
    }
    // Tasks that vanished or may no longer be deleted while the question was open drop out.
    QSet<QString> countedIds;
    for (const GameTodo &todo : counted) {
        countedIds.insert(todo.id);
    }
    QList<GameTodo> still;
    // Starting from the counted ids also leaves out tasks added while the question was open, so no
    // more are deleted than the number confirmed. With 5 counted, 1 vanished and 1 no longer
    // deletable, 3 remain for deletion, whatever was added meanwhile.
    for (const GameTodo &todo : state->visibleTodos()) {
        if (countedIds.contains(todo.id)) {
            still << todo;
        }
    }
    const QList<GameTodo> doomed = state->tasks().deletableTodos(still);
    if (doomed.isEmpty()) {
        co_return;
    }
    const QString organizationId = state->current().organizationId;
    QSet<QString> deleted;
    try {
        for (const GameTodo &todo : doomed) {
            // Tasks are deleted one after another, and an id is noted only after its deletion
            // succeeded. The first failure ends the loop and the action.
            auto deleting = env->deleteTodo(organizationId, todo);
            co_await deleting;
            deleted.insert(todo.id);
        }
    } catch (...) {
        clearingFailed(state, "Clearing the task list", "wsClearTodosFailed");
        co_return;
    }
    if (!state || state->isClosed()) {
        co_return;
    }
    // The list is read afresh because it may have changed during the deletions. Only the deleted
    // ids are taken out, so tasks that arrived meanwhile stay.
    QList<GameTodo> left = state->visibleTodos();
    left.removeIf([&](const GameTodo &todo) { return deleted.contains(todo.id); });
    state->setVisibleTodos(std::move(left));
    state->update();
    emit state->snack(Snack::success, clearingText("wsClearTodosDone"));
}

// The request is filled from the state before the first wait, so protocol, names and units belong
// to the same moment. Members and check-ins are added as they are read, then the document is
// rendered and saved.
QCoro::Task<void> GameUnifiedMenuState::exportProtocolPdf(Json settings) {
    QPointer<GameUnifiedScreenState> state(&_state);
    if (state->isClosed()) {
        co_return;
    }
    if (!state->rights().canExportProtocolPdf) {
        emit state->snack(Snack::info, clearingText("wsExportNoPermission"));
        co_return;
    }
    GameUnifiedEnvironment *env = &state->env();
    const Game game = state->current();
    ProtocolPdfRequest request;
    request.settings = std::move(settings);
    request.game = game;
    request.competition = state->competition();
    request.logs = exportEntries(*state);
    request.memberNames = state->memberNames();
    request.gameUnits = state->gameUnits();
    try {
        const QString storedMemberId = state->env().account().member().memberId();
        auto loadingMembers = env->getMembersLocalFirst(game.organizationId);
        const std::vector<Member> members = co_await loadingMembers;
        if (!state || state->isClosed()) {
            co_return;
        }
        std::vector<Json> checkins;
        // Check-ins have a try block of their own: when they can't be read, the failure is logged
        // and the export goes on with an empty list instead of ending in the outer handler.
        try {
            auto readingCheckins = env->readPositionCheckinLogs(game);
            checkins = co_await readingCheckins;
        } catch (...) {
            appLog(QStringLiteral("[GameUnified] Check-in entries unavailable for the export: ") +
                   errorText(std::current_exception()));
        }
        if (!state || state->isClosed()) {
            co_return;
        }
        request.checkins = QList<Json>(checkins.begin(), checkins.end());
        request.members = QList<Member>(members.begin(), members.end());
        // The exporter is the member of the list whose id matches the signed-in account. Without a
        // stored id, or without a match, the request's exporter is left as it was.
        if (!storedMemberId.isEmpty()) {
            for (const Member &member : members) {
                if (member.id == storedMemberId) {
                    request.exporter = member;
                }
            }
        }
        // The request is moved away here and must not be read afterwards; the file name below uses
        // the separate copy of the game.
        auto rendering = env->generateProtocolPdf(std::move(request));
        const std::shared_ptr<pdf::PdfDocument> document = co_await rendering;
        if (!state || state->isClosed()) {
            co_return;
        }
        // The file carries the game's calendar day, whatever zone its value was written in.
        const Timestamp day = game.gameDate
                                  ? Timestamp::fromQDateTime(QDateTime(game.gameDate->calendarDate(), QTime(0, 0)))
                                  : state->clock().now();
        // A game without a date gets the clock's current time for its file name.
        const QString fileName = ProtocolExportFilename::directGamePdf(day, game.homeTeam, game.guestTeam);
        auto saving = env->savePdf(fileName, document);
        co_await saving;
    } catch (...) {
        clearingFailed(state, "PDF export", "wsExportFailed");
    }
}

// Takes two answers, first which layout and then whether it may replace the units, and writes
// nothing before both are given.
QCoro::Task<void> GameUnifiedMenuState::loadSavedLayout() {
    QPointer<GameUnifiedScreenState> state(&_state);
    if (!_prompts) {
        co_return;
    }
    GameUnifiedEnvironment *env = &state->env();
    const Game game = state->current();
    std::vector<RadioPartnerLayout> read;
    try {
        auto reading = env->readLayouts(game.organizationId);
        read = co_await reading;
    } catch (...) {
        if (state) {
            emit state->snack(Snack::error, clearingText("workspaceLayoutReadFailed"));
        }
        co_return;
    }
    // The order of the tests matters: _prompts is a member of an object that dies with the state,
    // so it may be read only when the state is still there.
    if (!state || !_prompts) {
        co_return;
    }
    if (read.empty()) {
        emit state->snack(Snack::info, clearingText("workspaceLayoutNone"));
        co_return;
    }
    auto picking = _prompts->pickLayout(orderLayoutsForPicker(QList<RadioPartnerLayout>(read.begin(), read.end())));
    const std::optional<RadioPartnerLayout> chosen = co_await picking;
    if (!chosen || !state || !_prompts) {
        co_return;
    }
    auto asking = _prompts->confirmLayout();
    const bool confirmed = co_await asking;
    if (!confirmed || !state) {
        co_return;
    }
    bool failed = false;
    try {
        // The game is read from the state again, since two dialogs have passed since the copy
        // above was made.
        auto applying = env->applySavedLayout(state->current(), chosen->id);
        co_await applying;
        if (!state) {
            co_return;
        }
        emit state->snack(Snack::success, clearingText("workspaceLayoutLoaded"));
        // The units are loaded only after the layout was applied; earlier they would still be the
        // previous ones. An error here ends in the same handler as one from applying.
        auto reloading = state->loadUnitsAndRefresh(true);
        co_await reloading;
    } catch (...) {
        failed = true;
    }
    if (failed && state) {
        emit state->snack(Snack::error, clearingText("workspaceLayoutFailed"));
    }
}

} // namespace quorvel
