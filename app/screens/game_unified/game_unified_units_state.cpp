/*
 * Keeps the units picked for a game in step with the assignment on the backend. Loads feed two
 * lists, the game's assignment (held by the screen state) and the organisation's units (held
 * here), and syncFromGameUnits turns the assignment into the current picks as long as unsaved
 * picks don't forbid it. The member's edits go through _selection and markChanged, and save sends
 * them and reads the assignment back. Each load or prompt suspends, so the code after a co_await
 * checks again that the object, the screen and the rights still stand before it touches shared
 * state.
 */
#include "screens/game_unified/game_unified_units_state.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/game_polling_jobs.h"
#include "widgets/kit_environment.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace quorvel {

namespace wse = workspace_edit;

namespace workspace_units {

// Copies the matching units in their given order and leaves the source list whole, so a later,
// wider query can find the dropped ones again.
std::vector<Unit> narrowed(const std::vector<Unit> &units, const QString &query) {
    std::vector<Unit> found;
    std::copy_if(units.begin(), units.end(), std::back_inserter(found),
                 [&query](const Unit &unit) { return wse::unitMatches(unit, query); });
    return found;
}

// A failed load or save of the radio partners, in the handler of its failure: logged with the
// error, and said in the snack bar while the screen is open.
void unitsStepFailed(GameUnifiedScreenState &state, const LifetimeGuard::Token &alive, const char *step,
                     const char *messageKey) {
    // std::current_exception() is null outside a catch block, so this has to be called while the
    // exception is being handled.
    appLog(QStringLiteral("[GameUnified] ") + QLatin1String(step) + QStringLiteral(" failed: ") +
           errorText(std::current_exception()));
    // The token comes first: once it is dead the state reference may dangle, and isClosed() must
    // not be called on it.
    if (alive && !state.isClosed()) {
        emit state.snack(GameUnifiedScreenState::SnackKind::error, widgets::kitText(messageKey));
    }
}

} // namespace workspace_units

using namespace workspace_units;

// The screen state is the QObject parent and deletes this object at the latest with itself.
GameUnifiedUnitsState::GameUnifiedUnitsState(GameUnifiedScreenState &state) : QObject(&state), _state(state) {}

QCoro::Task<void> GameUnifiedUnitsState::loadUnits(bool force) {
    if (_state.isClosed() || !_state.rights().canViewRadioPartners) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Taken only after the rights check, so a refused call doesn't supersede a load that is still
    // running. stillOwns later compares this number with the screen state's.
    const int generation = _state.beginUnitsLoad();
    GameUnifiedEnvironment *env = &_state.env();
    const QString gameId = _state.current().id;
    const QString organizationId = _state.current().organizationId;
    // The backend's answer may come after the read's limit: it still counts while this load is
    // the newest one.
    QPointer<GameUnifiedUnitsState> self(this);
    // Holds a QPointer instead of this, because the callback can be called after this coroutine
    // has ended and the object is gone.
    std::function<void(const std::vector<GameUnit> &)> onFresh = [self, generation,
                                                                  force](const std::vector<GameUnit> &units) {
        if (self && self->stillOwns(generation)) {
            self->applyGameUnits(units, force);
        }
    };
    std::function<QCoro::Task<std::vector<GameUnit>>()> read = [env, gameId, organizationId, force, onFresh]() {
        return env->getGameUnitsLocalFirst(gameId, organizationId, force, onFresh);
    };
    auto reading =
        readGamePollingSnapshot<std::vector<GameUnit>>(std::move(read), kGamePollingReadLimit, _state.env().clock());
    const auto snapshot = co_await reading;
    // A failed, late or superseded read keeps what is shown.
    if (!alive || !stillOwns(generation) || !snapshot.succeeded || !snapshot.value) {
        co_return;
    }
    applyGameUnits(*snapshot.value, force);
}

bool GameUnifiedUnitsState::stillOwns(int generation) const {
    return !_state.isClosed() && _state.rights().canViewRadioPartners && generation == _state.unitsLoadGeneration();
}

// Can run twice for one load, from onFresh and from the snapshot. Without force a second identical
// list ends at the first return. With force an unchanged list still goes on, because the picks may
// differ from it and are to be reset.
void GameUnifiedUnitsState::applyGameUnits(const std::vector<GameUnit> &units, bool force) {
    const QList<GameUnit> next(units.begin(), units.end());
    const bool listChanged = next != _state.gameUnits();
    if (!listChanged && !force) {
        return;
    }
    if (listChanged) {
        // Stored before syncFromGameUnits runs, since that reads the assignment back from the
        // screen state.
        _state.setGameUnits(next);
        _state.update();
    }
    if (_state.rights().canManageRadio && (!_hasUnsavedChanges || force)) {
        syncFromGameUnits();
    }
}

void GameUnifiedUnitsState::syncFromGameUnits() {
    const std::vector<GameUnit> units(_state.gameUnits().begin(), _state.gameUnits().end());
    const wse::UnitsSelection next = wse::UnitsSelection::fromGameUnits(units);
    // Equal picks with the flag still set go on, so that the flag is cleared and announced; only
    // when neither would change is the signal spared.
    if (next.sameAs(_selection) && !_hasUnsavedChanges) {
        return;
    }
    _selection = next;
    _hasUnsavedChanges = false;
    emit changed();
}

// The assignment is loaded first because loadAvailableUnits afterwards derives the picks from
// _state.gameUnits(); in the other order it would work from the previous assignment.
QCoro::Task<void> GameUnifiedUnitsState::loadUnitsAndRefresh(bool force) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = guarded(alive, loadUnits(force));
    co_await loading;
    if (_state.isClosed() || !_state.rights().canManageRadio) {
        co_return;
    }
    auto reading = loadAvailableUnits();
    co_await reading;
}

QCoro::Task<void> GameUnifiedUnitsState::loadAvailableUnits() {
    if (_state.isClosed() || !_state.rights().canManageRadio) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _state.env().getUnitsLocalFirst(_state.current().organizationId));
        const std::vector<Unit> units = co_await reading;
        if (_state.isClosed() || !_state.rights().canManageRadio) {
            co_return;
        }
        // Uses the query as it is now, after the wait, so text typed during the load counts.
        const std::vector<Unit> shown = narrowed(units, _searchQuery);
        // The flag matters for an organisation without units: both lists compare equal to the
        // empty ones already held, and only !_availableLoaded lets the first result be announced.
        if (units != _availableUnits || shown != _filteredUnits || !_availableLoaded) {
            _availableUnits = units;
            _filteredUnits = shown;
            _availableLoaded = true;
            emit changed();
        }
        // Unsaved picks stay untouched. Otherwise the picks follow the assignment, and an empty
        // assignment empties them.
        if (!_hasUnsavedChanges) {
            if (!_state.gameUnits().isEmpty()) {
                syncFromGameUnits();
            } else if (!_selection.sameAs(wse::UnitsSelection{})) {
                _selection = wse::UnitsSelection{};
                emit changed();
            }
        }
    } catch (const CancelledException &) {
        // Cancellation is passed on to the awaiting caller; caught below it would be logged and
        // shown as a failed load.
        throw;
    } catch (...) {
        unitsStepFailed(_state, alive, "Loading the organisation's units", "wsUnitsLoadFailed");
    }
}

// The search query is kept, so units loaded later are narrowed by the same text. Replacing
// _selection also drops its saved values, which leaves nothing to compare as changed.
void GameUnifiedUnitsState::clearLists() {
    _availableUnits.clear();
    _filteredUnits.clear();
    _availableLoaded = false;
    _selection = wse::UnitsSelection{};
    _hasUnsavedChanges = false;
    emit changed();
}

// Narrows the full list held in memory, not the last result, so shortening the query brings units
// back without a new load.
void GameUnifiedUnitsState::filter(const QString &query) {
    _searchQuery = query;
    _filteredUnits = narrowed(_availableUnits, query);
    emit changed();
}

// Announces the new picks first; markChanged adds a second signal only if the unsaved state flips.
// The first pick after a save thus emits twice, a further one once.
void GameUnifiedUnitsState::toggle(const Unit &unit) {
    _selection.toggle(unit);
    emit changed();
    markChanged();
}

void GameUnifiedUnitsState::editContacts(const QString &unitId, const QString &responsible, const QString &phone) {
    _selection.edit(unitId, responsible, phone);
    emit changed();
    markChanged();
}

// Compares with the saved values instead of just setting the flag, so undoing an edit by hand can
// clear it again.
void GameUnifiedUnitsState::markChanged() {
    const bool now = _selection.changed();
    if (now != _hasUnsavedChanges && !_state.isClosed()) {
        _hasUnsavedChanges = now;
        emit changed();
    }
}

QCoro::Task<bool> GameUnifiedUnitsState::save() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_state.isClosed()) {
        co_return false;
    }
    _state.setSaving(true);
    // Runs on each way out, exceptions included. As it fires when the coroutine ends, the saving
    // state also covers the reload after a successful save.
    const auto clear = qScopeGuard([this, alive] {
        if (alive) {
            _state.setSaving(false);
        }
    });
    // A copy, because the member can go on picking during the request; the saved values below must
    // be those that were sent.
    const wse::UnitsSelection picked = _selection;
    try {
        std::vector<Json> entries = wse::unitAssignment(picked, _availableUnits);
        auto assigning = guarded(alive, _state.env().assignGameUnits(_state.current(), std::move(entries)));
        co_await assigning;
        // The assignment is stored by now, so the result is true even though the closed screen
        // gets no message.
        if (_state.isClosed()) {
            co_return true;
        }
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, widgets::kitText("wsUnitsSaved"));
        // What was stored counts as saved; picks made while saving stay unsaved.
        _selection.savedSelected = picked.selected;
        _selection.savedResponsibles = picked.responsibles;
        _selection.savedPhones = picked.phones;
        _hasUnsavedChanges = _selection.changed();
        emit changed();
        auto reloading = loadUnits(true);
        co_await reloading;
        co_return true;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        unitsStepFailed(_state, alive, "Saving the radio partners", "wsUnitsSaveFailed");
        co_return false;
    }
}

std::vector<GameUnit> GameUnifiedUnitsState::unitsWithUnit() const {
    std::vector<GameUnit> found;
    std::copy_if(_state.gameUnits().begin(), _state.gameUnits().end(), std::back_inserter(found),
                 [](const GameUnit &unit) { return unit.unit.has_value(); });
    return found;
}

// Positions 2, none, 1 come out as 1, 2, none. A real 999 ties with none and goes by name, where
// an entry without its unit has an empty name and comes first. Full ties keep the order of the
// assignment.
std::vector<GameUnit> GameUnifiedUnitsState::unitsByPosition() const {
    std::vector<GameUnit> ordered(_state.gameUnits().begin(), _state.gameUnits().end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const GameUnit &a, const GameUnit &b) {
        const qint64 pa = a.position.value_or(999);
        const qint64 pb = b.position.value_or(999);
        if (pa != pb) {
            return pa < pb;
        }
        return (a.unit ? a.unit->name : QString()) < (b.unit ? b.unit->name : QString());
    });
    return ordered;
}

void GameUnifiedUnitsState::dropPrompts(const GameUnifiedUnitsPrompts *prompts) {
    if (_prompts == prompts) {
        _prompts = nullptr;
    }
}

// Takes the unit by value, since the coroutine outlives the call that started it.
QCoro::Task<void> GameUnifiedUnitsState::askUnitContacts(Unit unit) {
    if (!_prompts) {
        co_return;
    }
    QPointer<GameUnifiedUnitsState> alive(this);
    // A phone stored in the picks wins even when it is empty, so a number the member cleared stays
    // cleared; the unit's own number is offered only if none was stored.
    const QString responsible = _selection.responsibles.value(unit.id);
    const QString phone =
        _selection.phones.contains(unit.id) ? _selection.phones.value(unit.id) : unit.phoneNumber.value_or(QString());
    auto asking = _prompts->askContacts(unit.name, responsible, phone);
    const std::optional<QStringList> answer = co_await asking;
    // The answer must hold exactly two entries, responsible and then phone; a closed sheet gives
    // none.
    if (!answer || answer->size() != 2 || !alive) {
        co_return;
    }
    editContacts(unit.id, answer->at(0), answer->at(1));
}

QCoro::Task<void> GameUnifiedUnitsState::openPositioning() {
    QPointer<GameUnifiedUnitsState> alive(this);
    const std::vector<GameUnit> units = unitsWithUnit();
    // Checked before the prompts, so the notice appears even when there is nobody to ask.
    if (units.empty()) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::info, widgets::kitText("wsUnitsNoneActive"));
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    if (_hasUnsavedChanges) {
        auto asking = _prompts->confirmSaveFirst();
        const bool confirmed = co_await asking;
        if (!confirmed || !alive) {
            co_return;
        }
        auto saving = save();
        co_await saving;
        // The tab may have gone during the save and dropped its prompts, so the pointer is checked
        // again.
        if (!alive || !_prompts) {
            co_return;
        }
    }
    auto opening = _prompts->openPositioning(units);
    const bool saved = co_await opening;
    if (saved && alive) {
        // Forced, so that the stored arrangement is read now and not held back by the read
        // interval.
        auto reloading = loadUnitsAndRefresh(true);
        co_await reloading;
    }
}

} // namespace quorvel
