#pragma once

#include "models/unit.h"
#include "services/game_unified/game_unified_editing_rules.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

namespace quorvel {

class GameUnifiedScreenState;

// The sheets and pages the radio partner tab's actions open; the tab shows them, tests answer them.
class GameUnifiedUnitsPrompts {
public:
    virtual ~GameUnifiedUnitsPrompts() = default;
    // A picked unit's game-day contacts as responsible and phone, trimmed; none when the sheet
    // was closed.
    virtual QCoro::Task<std::optional<QStringList>> askContacts(QString unitName, QString responsible,
                                                                QString phone) = 0;
    // Whether the unsaved picks are saved before the positioning opens.
    virtual QCoro::Task<bool> confirmSaveFirst() = 0;
    // The positioning of the units; true when it stored a new arrangement.
    virtual QCoro::Task<bool> openPositioning(std::vector<GameUnit> units) = 0;
};

// The units taking part in one workspace's game: the game's assignment as last loaded, the
// organisation's units to pick from, the picks with their game-day contacts and the save of the
// assignment through the offline unit repository. Unsaved picks survive the periodic reloads.
class GameUnifiedUnitsState : public QObject {
    Q_OBJECT

public:
    explicit GameUnifiedUnitsState(GameUnifiedScreenState &state);

    // What the radio partner tab asks with; none: the actions that ask stop there. dropPrompts
    // forgets them only while they are still the given ones.
    void setPrompts(GameUnifiedUnitsPrompts *prompts) { _prompts = prompts; }
    void dropPrompts(const GameUnifiedUnitsPrompts *prompts);

    const std::vector<Unit> &availableUnits() const { return _availableUnits; }
    const std::vector<Unit> &filteredUnits() const { return _filteredUnits; }
    const QString &searchQuery() const { return _searchQuery; }
    const workspace_edit::UnitsSelection &selection() const { return _selection; }
    bool hasUnsavedChanges() const { return _hasUnsavedChanges; }
    bool availableLoaded() const { return _availableLoaded; }

    // The game's assignment; force: read past the 10 s interval and take it over even over
    // unsaved picks.
    QCoro::Task<void> loadUnits(bool force = false);
    QCoro::Task<void> loadUnitsAndRefresh(bool force = false);
    QCoro::Task<void> loadAvailableUnits();
    void filter(const QString &query);
    // The organisation's units and the picks, emptied when the management right goes.
    void clearLists();
    void toggle(const Unit &unit);
    void editContacts(const QString &unitId, const QString &responsible, const QString &phone);
    // Asks for a picked unit's contacts and takes them over.
    QCoro::Task<void> askUnitContacts(Unit unit);
    // The positioning of the units that have their unit, after saving unsaved picks when the member
    // agrees; a stored arrangement reads the units again.
    QCoro::Task<void> openPositioning();
    // A failed save keeps the picks and their unsaved state, so it can be repeated.
    QCoro::Task<bool> save();
    // The game units that have their unit, in the order of the assignment.
    std::vector<GameUnit> unitsWithUnit() const;
    // The game units by position (none counts as 999), then by name.
    std::vector<GameUnit> unitsByPosition() const;

signals:
    void changed();

private:
    // A load's result applies while the screen is open, the view right holds and no newer load began.
    bool stillOwns(int generation) const;
    void applyGameUnits(const std::vector<GameUnit> &units, bool force);
    void syncFromGameUnits();
    void markChanged();

    GameUnifiedScreenState &_state;
    GameUnifiedUnitsPrompts *_prompts = nullptr;
    std::vector<Unit> _availableUnits;
    std::vector<Unit> _filteredUnits;
    QString _searchQuery;
    workspace_edit::UnitsSelection _selection;
    bool _hasUnsavedChanges = false;
    bool _availableLoaded = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
