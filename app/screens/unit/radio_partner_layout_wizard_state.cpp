/*
 * Holds the data and rules behind a stepwise form that creates or edits a layout, and writes the
 * result through the environment's coroutines. load() fills the units, the existing layouts and,
 * for an edit, the stored selection with a baseline to compare against. User input then changes
 * the name, selection and positions, with changed() telling the view to read the state again.
 * nextStep() checks the current step before moving on, and on the last one runs saveLayout(),
 * which works out final slots before it writes. A lifetime token ties each coroutine and the unit
 * watch to this object.
 */
#include "screens/unit/radio_partner_layout_wizard_state.h"

#include "screens/unit/radio_partner_layouts_state.h"
#include "screens/unit/units_environment.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"

#include <algorithm>

namespace quorvel {

namespace {

// The text of a failed save: the backend's own limits by their codes, else the general error.
const char *wizardSaveFailureKey(std::exception_ptr error) {
    // Rethrowing is how the type behind an exception_ptr is recovered. Anything that is not an
    // AppException, or has another code, falls through to the general key. The result is a text
    // key, not the text, because saveLayout() also branches on it.
    try {
        std::rethrow_exception(rootCause(error));
    } catch (const AppException &e) {
        if (e.code() == RadioPartnerLayoutService::kLimitCode) {
            return "layoutsMaximum";
        }
        if (e.code() == RadioPartnerLayoutService::kNameTakenCode) {
            return "wizardNameTaken";
        }
    } catch (...) {
    }
    return "layoutsError";
}

} // namespace

radio_slots::UnitPositions wizardSavePositions(const QStringList &selected, const QHash<QString, qint64> &positions) {
    // First pass: find the slot after the highest one taken. Gaps below it are not filled. With A,
    // B, C selected and only B placed at 5, next starts at 6; A passes over 6 and 7 and gets 8, B
    // keeps 5, C gets 9.
    qint64 next = 0;
    bool any = false;
    for (const QString &id : selected) {
        if (positions.contains(id)) {
            next = any ? std::max(next, positions.value(id) + 1) : positions.value(id) + 1;
            any = true;
        }
    }
    radio_slots::UnitPositions out;
    for (const QString &id : selected) {
        if (positions.contains(id)) {
            out.append({id, positions.value(id)});
            continue;
        }
        // A loop, not a single test, because the reserved slots lie side by side.
        while (radio_slots::isReserved(next)) {
            ++next;
        }
        out.append({id, next});
        ++next;
    }
    return out;
}

// An edit counts as loading from construction on, so its fields are not shown as ready before
// load() has filled them.
RadioPartnerLayoutWizardState::RadioPartnerLayoutWizardState(UnitsEnvironment &env, QString organizationId,
                                                             std::optional<RadioPartnerLayout> layout, QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _layout(std::move(layout)),
      _isLoading(_layout.has_value()) {}

RadioPartnerLayoutWizardState::~RadioPartnerLayoutWizardState() {
    // Invalidated before the members go, so that the unit watch callback, which tests its token
    // first, does not touch a destroyed object.
    _lifetime.invalidate();
}

bool RadioPartnerLayoutWizardState::blockedByLimit() const {
    // A layout this wizard already created may be in the list that saveLayout() reads again.
    // Without the _created test, a retry could be blocked by its own layout.
    return !isEdit() && !_created && int(_existingLayouts.size()) >= kMaxRadioPartnerLayouts;
}

bool RadioPartnerLayoutWizardState::hasUnsavedChanges() const {
    // A new layout has no baseline, so anything entered counts as a change; a name of blanks alone
    // does not.
    if (!isEdit()) {
        return !_layoutName.trimmed().isEmpty() || !_selectedUnitIds.isEmpty() || !_unitPositions.isEmpty();
    }
    if (_layoutName != _baselineName || _selectedUnitIds.size() != _baselineUnitIds.size() ||
        _unitPositions.size() != _baselinePositions.size()) {
        return true;
    }
    // The sizes are equal here, so finding each id in the baseline is enough to show the same set.
    // Order is not compared: A, B against a baseline of B, A is no change by itself.
    for (const QString &id : _selectedUnitIds) {
        if (!_baselineUnitIds.contains(id)) {
            return true;
        }
    }
    for (auto it = _unitPositions.begin(); it != _unitPositions.end(); ++it) {
        if (!_baselinePositions.contains(it.key()) || _baselinePositions.value(it.key()) != it.value()) {
            return true;
        }
    }
    return false;
}

bool RadioPartnerLayoutWizardState::isLayoutNameExists(const QString &name) const {
    // Names are compared without regard to case, so "Alpha" clashes with "ALPHA". Surrounding
    // blanks do count.
    const QString lowered = name.toLower();
    for (const RadioPartnerLayout &layout : _existingLayouts) {
        if (_layout && layout.id == _layout->id) {
            continue;
        }
        // The layout this wizard already created counts as its own.
        if (_created && layout.id == _created->id) {
            continue;
        }
        if (layout.name.toLower() == lowered) {
            return true;
        }
    }
    return false;
}

bool RadioPartnerLayoutWizardState::canContinue() const {
    // Mirrors the checks in nextStep(), which also reports the reason; the two must be changed
    // together. Positioning is optional and so never holds the user back.
    switch (_currentStep) {
    case nameStep:
        return !_layoutName.isEmpty() && !isLayoutNameExists(_layoutName);
    case unitsStep:
        return !_selectedUnitIds.isEmpty();
    default:
        return true;
    }
}

QString RadioPartnerLayoutWizardState::positioningId() const {
    return _layout ? QStringLiteral("layout-") + _layout->id : QStringLiteral("temp-layout");
}

QCoro::Task<void> RadioPartnerLayoutWizardState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _isLoading = true;
    // Set before the first changed(), so the name is already there while the reads run.
    if (_layout) {
        _layoutName = _layout->name;
    }
    emit changed();
    try {
        // QCoro tasks start when they are called, so the reads overlap instead of waiting for one
        // another. The awaits below only collect the results.
        auto units = guarded(alive, _env.readUnitsLocalFirst(_organizationId, false));
        auto layouts = guarded(alive, _env.readLayouts(_organizationId));
        std::optional<QCoro::Task<std::vector<RadioPartnerLayoutUnit>>> layoutUnits;
        if (_layout) {
            layoutUnits.emplace(guarded(alive, _env.readLayoutUnits(_layout->id, _organizationId)));
        }
        std::vector<Unit> readUnits = co_await units;
        std::vector<RadioPartnerLayout> readLayouts = co_await layouts;
        std::vector<RadioPartnerLayoutUnit> readLayoutUnits;
        if (layoutUnits) {
            readLayoutUnits = co_await *layoutUnits;
        }
        const auto byName = [](const Unit &a, const Unit &b) { return a.name < b.name; };
        _availableUnits = std::move(readUnits);
        std::stable_sort(_availableUnits.begin(), _availableUnits.end(), byName);
        // The _unitsWatch test keeps a repeated load() from registering a second watch.
        if (_availableUnits.empty() && !_unitsWatch) {
            // Opened during the first copy: the club's units land in the local table later, and no
            // notice of the backend announces them. Nothing can have been chosen from an empty list.
            _unitsWatch = _env.watchUnits(_organizationId, [this, alive, byName](std::vector<Unit> arrived) {
                // Only the first non-empty delivery is taken; once the list has units, later ones
                // are ignored. byName is captured by copy because the callback can run after
                // load() has returned.
                if (!alive || arrived.empty() || !_availableUnits.empty()) {
                    return;
                }
                std::stable_sort(arrived.begin(), arrived.end(), byName);
                _availableUnits = std::move(arrived);
                emit changed();
            });
        }
        _existingLayouts = std::move(readLayouts);
        if (_layout) {
            // Placed units come first by slot, those without one follow in the order they were
            // read: 9, none, 2 becomes 2, 9, none.
            std::stable_sort(readLayoutUnits.begin(), readLayoutUnits.end(),
                             [](const RadioPartnerLayoutUnit &a, const RadioPartnerLayoutUnit &b) {
                                 if (a.position.has_value() != b.position.has_value()) {
                                     return a.position.has_value();
                                 }
                                 return a.position.value_or(0) < b.position.value_or(0);
                             });
            _selectedUnitIds.clear();
            _unitPositions.clear();
            for (const RadioPartnerLayoutUnit &entry : readLayoutUnits) {
                // A unit listed twice is selected once, while insert() below replaces its earlier
                // position with the later one.
                if (!_selectedUnitIds.contains(entry.unitId)) {
                    _selectedUnitIds.append(entry.unitId);
                }
                if (entry.position) {
                    _unitPositions.insert(entry.unitId, *entry.position);
                }
            }
            // Taken only after the selection is filled, so hasUnsavedChanges() starts out false
            // for an edit.
            _baselineName = _layoutName;
            _baselineUnitIds = _selectedUnitIds;
            _baselinePositions = _unitPositions;
        }
        _isLoading = false;
        emit changed();
    } catch (const CancelledException &) {
        // Cancellation must pass by the general handler, which writes members and emits signals.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[RadioPartnerLayoutWizard] load failed: ") + errorText(std::current_exception()));
        _isLoading = false;
        emit changed();
        emit failed(widgets::kitText("layoutsError"));
    }
}

void RadioPartnerLayoutWizardState::setLayoutName(const QString &name) {
    _layoutName = name;
    emit changed();
}

void RadioPartnerLayoutWizardState::toggleUnit(const QString &unitId) {
    if (_selectedUnitIds.contains(unitId)) {
        _selectedUnitIds.removeAll(unitId);
        // The position goes with the unit, so choosing it again puts it at the end of the
        // selection without a slot.
        _unitPositions.remove(unitId);
    } else if (_selectedUnitIds.size() < kMaxLayoutUnits) {
        _selectedUnitIds.append(unitId);
    } else {
        emit info(widgets::kitText("wizardUnitsMaximum").arg(kMaxLayoutUnits));
        return;
    }
    emit changed();
}

QCoro::Task<bool> RadioPartnerLayoutWizardState::nextStep() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_currentStep == nameStep) {
        if (_layoutName.isEmpty()) {
            emit info(widgets::kitText("wizardNameMissing"));
            // False means only that nothing was saved. Moving to the next step returns false as
            // well, so callers cannot read it as a refusal.
            co_return false;
        }
        if (isLayoutNameExists(_layoutName)) {
            emit info(widgets::kitText("wizardNameTaken"));
            co_return false;
        }
    } else if (_currentStep == unitsStep && _selectedUnitIds.isEmpty()) {
        emit info(widgets::kitText("wizardUnitsMissing"));
        co_return false;
    }
    if (_currentStep == confirmStep) {
        auto saving = guarded(alive, saveLayout());
        const bool stored = co_await saving;
        if (stored) {
            emit saved();
        }
        co_return stored;
    }
    ++_currentStep;
    emit changed();
    co_return false;
}

void RadioPartnerLayoutWizardState::previousStep() {
    if (_currentStep > nameStep) {
        --_currentStep;
        emit changed();
    }
}

std::vector<GameUnit> RadioPartnerLayoutWizardState::positioningEntries() const {
    std::vector<GameUnit> entries;
    const Timestamp now = _env.clock().now();
    qint64 index = 0;
    for (const QString &id : _selectedUnitIds) {
        // Linear search by id; the selection holds only ids, while the entry needs the full unit.
        const auto unit = std::find_if(_availableUnits.begin(), _availableUnits.end(),
                                       [&id](const Unit &candidate) { return candidate.id == id; });
        // A partner whose unit is gone has no tile to place; it keeps its count in the selection.
        if (unit == _availableUnits.end()) {
            ++index;
            continue;
        }
        GameUnit entry;
        entry.id = id;
        entry.unitId = id;
        entry.gameId = positioningId();
        entry.createdAt = now;
        // A partner without a slot is proposed its index in the selection. If the first of two
        // unplaced partners is gone, the second still gets 1, not 0. Nothing is stored until
        // applyPositioning() takes the entries back.
        entry.position = _unitPositions.contains(id) ? _unitPositions.value(id) : index;
        entry.unit = *unit;
        entries.push_back(entry);
        ++index;
    }
    return entries;
}

void RadioPartnerLayoutWizardState::applyPositioning(const std::vector<GameUnit> &entries) {
    // The entries replace all earlier positions, so a unit handed back without one loses its slot.
    _unitPositions.clear();
    QStringList order;
    for (const GameUnit &entry : entries) {
        if (entry.position) {
            _unitPositions.insert(entry.unitId, *entry.position);
        }
        order.append(entry.unitId);
    }
    // An edit also takes over the order and membership of the entries, so an id not handed back
    // leaves the selection. A new layout keeps the order in which units were chosen.
    if (isEdit()) {
        _selectedUnitIds = order;
    }
    emit changed();
}

QCoro::Task<bool> RadioPartnerLayoutWizardState::saveLayout() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Only a new layout is held to having a name and units at this point.
    if (!isEdit() && (_layoutName.isEmpty() || _selectedUnitIds.isEmpty())) {
        co_return false;
    }
    _isLoading = true;
    _isSaving = true;
    emit changed();
    // C++ does not allow co_await inside a catch handler, so the handler only records the key, and
    // the second read of the layouts happens after it.
    const char *failureKey = nullptr;
    try {
        // Worked out into a local list: a failed save leaves _unitPositions as the user set it.
        const radio_slots::UnitPositions positions = wizardSavePositions(_selectedUnitIds, _unitPositions);
        // The slot rules are checked before anything is written.
        radio_slots::validateUnitPositions(positions, kLayoutWizardPages);
        QString layoutId;
        if (_layout) {
            layoutId = _layout->id;
            auto renaming = guarded(alive, _env.updateLayoutName(layoutId, _layoutName));
            co_await renaming;
        } else if (_created) {
            layoutId = _created->id;
            // On a retry the layout exists already and is renamed only if the name has changed
            // since. The new name is recorded after the call succeeds, so a failed rename is tried
            // again.
            if (_created->name != _layoutName) {
                auto renaming = guarded(alive, _env.updateLayoutName(layoutId, _layoutName));
                co_await renaming;
                _created->name = _layoutName;
            }
        } else {
            auto creating = guarded(alive, _env.createLayout(_organizationId, _layoutName));
            // Stored before the positions are sent: if that next call fails, the retry finds
            // _created and does not create a second layout.
            _created = co_await creating;
            layoutId = _created->id;
        }
        auto placing = guarded(alive, _env.updateUnitPositions(layoutId, positions));
        co_await placing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[RadioPartnerLayoutWizard] save failed: ") + errorText(std::current_exception()));
        failureKey = wizardSaveFailureKey(std::current_exception());
    }
    if (failureKey) {
        // With the fresh list, isLayoutNameExists() can recognise the clash, and the name step
        // refuses it. If this read fails too, it is only logged and the user still sees the
        // original failure.
        if (qstrcmp(failureKey, "wizardNameTaken") == 0) {
            // Another device took the name: the name step learns of it, what was entered stays.
            try {
                auto reading = guarded(alive, _env.readLayouts(_organizationId));
                _existingLayouts = co_await reading;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                appLog(QStringLiteral("[RadioPartnerLayoutWizard] layouts after a taken name: ") +
                       errorText(std::current_exception()));
            }
        }
        _isLoading = false;
        _isSaving = false;
        emit changed();
        emit failed(widgets::kitText(failureKey));
        co_return false;
    }
    // _isLoading stays true after a successful save; nextStep() follows with saved().
    _isSaving = false;
    emit info(widgets::kitText(isEdit() ? "wizardUpdated" : "wizardCreated"));
    co_return true;
}

} // namespace quorvel
