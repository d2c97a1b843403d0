/*
 * Keeps an arrangement of units in slots, where a slot's index is its position and its value a
 * unit id or nothing, and hands it over when saved. The constructor fills the slots through
 * fillInitialSlots; swapSlots, removeAt and assign then change them, set the change flag and emit
 * slotsChanged. Unplaced units and free slots are worked out from the slots on demand, so they
 * need no upkeep. saveLayout does nothing before a first change, then takes one of two paths by
 * the game id: a callback for a template, an awaited store for a game.
 */
#include "screens/unit/unit_positioning_state.h"

#include "services/repositories/radio_partner_slots.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/timestamp.h"
#include "widgets/kit_environment.h"

#include <QDateTime>

#include <algorithm>
#include <exception>
#include <utility>

namespace quorvel {

namespace {

const QString kPositioningStateTag = QStringLiteral("[units][positioning]");

} // namespace

bool UnitPositioningState::isTemplateId(const QString &gameId) {
    return gameId.startsWith(QLatin1String("temp-")) || gameId.startsWith(QLatin1String("layout-"));
}

// _maxPages reads _args, not the parameter that was just moved from; this works because _args is
// declared, and so initialised, first. A maxPages of 0 or less becomes 1.
UnitPositioningState::UnitPositioningState(UnitPositioningArguments arguments, UnitPositioningActions actions,
                                           UnitPositioningPrompts &prompts, QObject *parent)
    : QObject(parent), _args(std::move(arguments)), _actions(std::move(actions)), _prompts(prompts),
      _maxPages(std::max(1, _args.maxPages)) {
    radio_slots::InitialArrangement arrangement = radio_slots::fillInitialSlots(_args.gameUnits, _maxPages);
    _slots = std::move(arrangement.slotList);
    _unitOrder = std::move(arrangement.unitOrder);
    _units = std::move(arrangement.units);
}

UnitPositioningState::~UnitPositioningState() {
    _lifetime.invalidate();
}

// _unitOrder and _units run in parallel, so an id's index in one finds its unit in the other. The
// pointer leads into _units and must not outlive it.
const Unit *UnitPositioningState::unitById(const QString &id) const {
    const qsizetype index = _unitOrder.indexOf(id);
    return index < 0 ? nullptr : &_units[index];
}

QStringList UnitPositioningState::remainingUnits() const {
    QStringList remaining;
    for (const QString &id : _unitOrder) {
        if (std::none_of(_slots.begin(), _slots.end(), [&](const auto &slot) { return slot == id; })) {
            remaining << id;
        }
    }
    return remaining;
}

int UnitPositioningState::freeLayoutSlots() const {
    int free = 0;
    for (std::size_t p = 0; p < _slots.size(); ++p) {
        // The condition adds 1 or 0. On one page of eight with 6 and 7 reserved, two placed units
        // leave 4.
        free += !_slots[p] && !radio_slots::isReserved(qint64(p));
    }
    return free;
}

QString UnitPositioningState::countsLine() const {
    return widgets::kitText("rpCounts").arg(_unitOrder.size()).arg(remainingUnits().size()).arg(freeLayoutSlots());
}

void UnitPositioningState::swapSlots(qint64 from, qint64 to) {
    if (from == to || radio_slots::isReserved(from) || radio_slots::isReserved(to) || from < 0 || to < 0 ||
        from >= qint64(_slots.size()) || to >= qint64(_slots.size())) {
        return;
    }
    // Moving is the same swap: when the target is empty, its empty value goes back to the source
    // slot.
    std::swap(_slots[std::size_t(from)], _slots[std::size_t(to)]);
    _hasChanges = true;
    emit slotsChanged();
}

void UnitPositioningState::removeAt(qint64 position) {
    if (position < 0 || position >= qint64(_slots.size())) {
        return;
    }
    _slots[std::size_t(position)].reset();
    _hasChanges = true;
    emit slotsChanged();
}

void UnitPositioningState::assign(qint64 position, const QString &unitId) {
    // remainingUnits holds known, unplaced ids, so this test refuses both an unknown unit and one
    // that already has a slot. A unit standing in the target slot is replaced and becomes
    // unplaced.
    if (position < 0 || position >= qint64(_slots.size()) || radio_slots::isReserved(position) ||
        !remainingUnits().contains(unitId)) {
        return;
    }
    _slots[std::size_t(position)] = unitId;
    _hasChanges = true;
    emit slotsChanged();
}

std::vector<GameUnit> UnitPositioningState::templateResult() const {
    std::vector<GameUnit> result;
    const Timestamp now = Timestamp::fromQDateTime(QDateTime::currentDateTime());
    for (std::size_t p = 0; p < _slots.size(); ++p) {
        if (!_slots[p] || !unitById(*_slots[p])) {
            continue;
        }
        GameUnit gameUnit;
        gameUnit.id = *_slots[p];
        gameUnit.gameId = _args.gameId;
        gameUnit.unitId = *_slots[p];
        // The slot index is kept, gaps included: units in slots 0 and 3 get positions 0 and 3.
        gameUnit.position = qint64(p);
        gameUnit.createdAt = now;
        gameUnit.unit = *unitById(*_slots[p]);
        result.push_back(std::move(gameUnit));
    }
    return result;
}

QCoro::Task<void> UnitPositioningState::saveLayout() {
    if (!_hasChanges || _isSaving) {
        co_return;
    }
    if (isTemplateId(_args.gameId)) {
        if (_actions.onTemplateResult) {
            _actions.onTemplateResult(templateResult());
        }
        _prompts.leave();
        co_return;
    }
    _isSaving = true;
    emit savingChanged();
    auto alive = _lifetime.token();
    bool saved = false;
    try {
        if (!_actions.save) {
            throw StateError(QStringLiteral("no layout store"));
        }
        auto saving = guarded(alive, _actions.save(_args.gameId, _slots));
        co_await saving;
        saved = true;
    } catch (const CancelledException &) {
        // Rethrown ahead of the general handler, so a cancelled save neither touches members nor
        // reports a failure.
        throw;
    } catch (...) {
        appLog(kPositioningStateTag + QStringLiteral(" save failed: ") + errorText(std::current_exception()));
    }
    // Cleared on success and failure alike. After a failure _hasChanges is still set, so saving
    // can be tried again.
    _isSaving = false;
    emit savingChanged();
    if (!saved) {
        _prompts.error(widgets::kitText("rpSaveFailed"));
        co_return;
    }
    _prompts.info(widgets::kitText("rpSaved"));
    if (_actions.onSaved) {
        _actions.onSaved();
    }
    _prompts.leave();
}

} // namespace quorvel
