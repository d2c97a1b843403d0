/*
 * Keeps two copies of the form, the one being edited and the one last taken as stored, and derives
 * the unsaved flag by comparing them. Edits, newer games and a loaded comment change one or both
 * copies and then compare again. A save passes on what differs and then moves the saved copy
 * forward. The coroutines take a lifetime token before they wait and look afterwards whether the
 * screen was closed, before they touch the form or emit.
 */
#include "screens/game_unified/game_unified_game_data_state.h"

#include "screens/game_unified/game_unified_overview_cards.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QPointer>
#include <QScopeGuard>

namespace quorvel {

namespace wse = workspace_edit;

GameUnifiedGameDataState::GameUnifiedGameDataState(GameUnifiedScreenState &state) : QObject(&state), _state(state) {}

// formEdited() goes out on every edit while the screen is open, but changed() only when the
// unsaved flag flips.
void GameUnifiedGameDataState::edit(const std::function<void(wse::GameDataForm &)> &change) {
    change(_form);
    checkIfChanged();
    if (!_state.isClosed()) {
        emit formEdited();
    }
}

void GameUnifiedGameDataState::fillFromGame() {
    // The game does not carry the comment, which loadComment() reads separately, so the one in the
    // form is handed through.
    _form = wse::formFromGame(_state.current(), _form.comment);
    _saved = _form;
    _fieldErrors.clear();
    // The flag is set directly and not through setHasChanges(), so that changed() goes out once
    // even when the flag was false already.
    if (!_state.isClosed()) {
        _hasChanges = false;
        emit changed();
    }
}

void GameUnifiedGameDataState::gameChanged() {
    if (!_hasChanges) {
        fillFromGame();
        return;
    }
    // The member's edits stay; every other field follows the newer game, so a save neither
    // shows nor writes back what another device has changed meanwhile.
    _saved = wse::takeNewerGame(_form, _saved, _state.current());
    // The check emits only when the flag flips; the emit below announces the refreshed fields
    // without a flip too.
    checkIfChanged();
    if (!_state.isClosed()) {
        emit changed();
    }
}

void GameUnifiedGameDataState::checkIfChanged() {
    setHasChanges(wse::formChanged(_form, _saved));
}

void GameUnifiedGameDataState::setHasChanges(bool value) {
    // Typing rebuilds nothing until the answer flips.
    if (value != _hasChanges && !_state.isClosed()) {
        _hasChanges = value;
        emit changed();
    }
}

// Each rule returns a catalogue key, or null for a valid field, so an empty map means the form may
// be saved.
QMap<GameUnifiedGameDataState::Field, QString> GameUnifiedGameDataState::validate() const {
    QMap<Field, QString> errors;
    const auto check = [&errors](Field field, const char *key) {
        if (key) {
            errors.insert(field, QString::fromLatin1(key));
        }
    };
    check(Field::homeTeam, wse::teamNameError(_form.homeTeam));
    check(Field::homeAbbreviation, wse::abbreviationError(_form.homeAbbreviation));
    check(Field::guestTeam, wse::teamNameError(_form.guestTeam));
    check(Field::guestAbbreviation, wse::abbreviationError(_form.guestAbbreviation));
    // Without a picked date the rule gets an empty text, even if gameDate still holds one.
    check(Field::date, workspace_overview::gameInfoDateError(_form.selectedDate ? _form.gameDate : QString()));
    check(Field::gameTime, workspace_overview::gameInfoTimeError(_form.gameTime));
    check(Field::competition, wse::competitionError(_form.competitionId));
    return errors;
}

QCoro::Task<void> GameUnifiedGameDataState::save() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_state.isClosed()) {
        co_return;
    }
    // Replacing the whole map drops the refusals of the previous attempt.
    _fieldErrors = validate();
    if (!_fieldErrors.isEmpty()) {
        emit changed();
        co_return;
    }
    _state.setSaving(true);
    // Ends the saving state on every way out, exceptions included. The token comes first because
    // this object may be gone by the time the coroutine unwinds.
    const auto clear = qScopeGuard([this, alive] {
        if (alive) {
            _state.setSaving(false);
        }
    });
    // Copies, because the member can go on typing during the wait and applyGame() replaces the
    // current game: form is what gets sent, filled what it is compared with.
    const wse::GameDataForm form = _form;
    const wse::GameDataForm filled = _saved;
    const Game before = _state.current();
    GameUnifiedEnvironment *env = &_state.env();
    try {
        const auto kickoff = wse::kickoffForSave(form.gameTime);
        if (const wse::KickoffProblem *problem = std::get_if<wse::KickoffProblem>(&kickoff)) {
            // Thrown so that a refused kick-off time takes the same path as a failed save and ends
            // in the error snack.
            throw ArgumentError(widgets::kitText(wse::kickoffProblemKey(*problem)));
        }
        const bool sideChanged = form.ownTeamSide != before.ownTeamSide;
        const GameUpdateArgs args = wse::updateArgsFromForm(form, filled, std::get<std::optional<QString>>(kickoff));
        std::optional<GameUpdateArgs> gameData;
        if (wse::writesGameData(args)) {
            gameData = args;
        }
        // Stays unset when the comment is unchanged. A comment the member emptied differs from the
        // filled one and is passed on as an empty text.
        std::optional<QString> comment;
        if (form.comment != filled.comment) {
            comment = form.comment;
        }
        // The stored game is shown at once, also when the comment fails after it.
        std::function<void(const Game &)> shown = [this, alive](const Game &stored) {
            if (alive && !_state.isClosed()) {
                _state.applyGame(stored);
            }
        };
        auto saving = guarded(alive, env->saveGameData(wse::withClearedFields(before, args), std::move(gameData),
                                                       std::move(comment), shown));
        co_await saving;
        if (_state.isClosed()) {
            co_return;
        }
        // What was stored is the new saved state; edits typed while saving stay unsaved.
        _saved = wse::savedAfter(_saved, form, filled);
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, widgets::kitText("wsEditSaved"));
        // Compared with the live _form, not the copy sent, so typing done during the wait shows as
        // unsaved.
        _hasChanges = wse::formChanged(_form, _saved);
        emit changed();
        if (sideChanged) {
            appLog(QStringLiteral("[GameUnified] Own team side changed on save for game ") + before.id);
        }
        auto refreshing = _state.refreshGame();
        co_await refreshing;
    } catch (const CancelledException &) {
        // Cancellation is passed on without a log entry or a snack; the catch-all below would
        // otherwise report it as a failed save.
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[GameUnified] Saving game data failed: ") + errorText(error));
        if (alive && !_state.isClosed()) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error,
                              widgets::kitText("wsEditSaveFailed") +
                                  widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
        }
    }
}

QCoro::Task<void> GameUnifiedGameDataState::loadComment() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _state.env().readGamedayComment(_state.current()));
        const std::optional<QString> comment = co_await reading;
        if (_state.isClosed()) {
            co_return;
        }
        // No stored comment counts as an empty one.
        const QString text = comment.value_or(QString());
        // An unsaved comment the member is typing stays.
        if (_form.comment == _saved.comment) {
            _form.comment = text;
        }
        // Must follow the comparison above, which needs the old saved text. With "x" typed over a
        // saved "" and "y" read, the form keeps "x" and the saved copy becomes "y".
        _saved.comment = text;
        checkIfChanged();
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameUnified] Reading the game-day comment failed: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<void> GameUnifiedGameDataState::loadSuggestions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _state.env().getAllOrganizationGames(_state.current().organizationId));
        const std::vector<Game> games = co_await reading;
        if (_state.isClosed()) {
            co_return;
        }
        // Read after the wait, so team names typed while the games were loading count.
        const planning::FormTeams teams{_form.homeTeam.trimmed(), _form.homeAbbreviation.trimmed(),
                                        _form.guestTeam.trimmed(), _form.guestAbbreviation.trimmed()};
        _suggestions = planning::buildSuggestions(games, _state.env().clubDirectory(), teams);
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameUnified] Loading suggestions failed: ") + errorText(std::current_exception()));
        if (alive && !_state.isClosed()) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error, widgets::kitText("wsEditSuggestionsFailed"));
        }
    }
}

// Each name appears once, at the place of its first entry.
QStringList GameUnifiedGameDataState::teamNames() const {
    QStringList names;
    for (const planning::TeamSuggestion &team : _suggestions.teams) {
        if (!names.contains(team.team)) {
            names << team.team;
        }
    }
    return names;
}

// An unknown name gives an empty string, on which the tab leaves the abbreviation as it is.
QString GameUnifiedGameDataState::abbreviationFor(const QString &teamName) const {
    QString found;
    // For equal names the last one wins.
    for (const planning::TeamSuggestion &team : _suggestions.teams) {
        if (team.team == teamName) {
            found = team.abbreviation;
        }
    }
    return found;
}

} // namespace quorvel
