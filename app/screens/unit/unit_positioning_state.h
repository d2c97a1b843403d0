#pragma once

#include "models/unit.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

struct UnitPositioningArguments {
    // A game's id, or "temp-..." / "layout-..." for a layout template.
    QString gameId;
    std::vector<GameUnit> gameUnits;
    int maxPages = 4;
};

struct UnitPositioningActions {
    // Stores a game's slots (index = position); throws when it cannot.
    std::function<QCoro::Task<void>(QString gameId, std::vector<std::optional<QString>> slotList)> save;
    // Leaves the screen: after a game's save, with a template's result, or by the back arrow.
    std::function<void(QWidget *self)> close;
    std::function<void()> onSaved;
    std::function<void(std::vector<GameUnit>)> onTemplateResult;
};

// What the arrangement tells its page, and its way out after a save.
class UnitPositioningPrompts {
public:
    virtual ~UnitPositioningPrompts() = default;
    virtual void info(const QString &message) = 0;
    virtual void error(const QString &message) = 0;
    virtual void leave() = 0;
};

// A game's or a layout template's radio partners in their slots (index = position; 6 and 7 of
// every page are reserved): swapped, moved, removed and assigned from the unplaced units. A
// game's arrangement is stored by save; a template's is handed back.
class UnitPositioningState : public QObject {
    Q_OBJECT

public:
    UnitPositioningState(UnitPositioningArguments arguments, UnitPositioningActions actions,
                         UnitPositioningPrompts &prompts, QObject *parent = nullptr);
    ~UnitPositioningState() override;

    static bool isTemplateId(const QString &gameId);

    const std::vector<std::optional<QString>> &slotList() const { return _slots; }
    bool hasChanges() const { return _hasChanges; }
    bool isSaving() const { return _isSaving; }
    int maxPages() const { return _maxPages; }
    // The unit placed under id, or null.
    const Unit *unitById(const QString &id) const;
    // The units in no slot, in their first order.
    QStringList remainingUnits() const;
    int freeLayoutSlots() const;
    QString countsLine() const;

    void swapSlots(qint64 from, qint64 to);
    void removeAt(qint64 position);
    void assign(qint64 position, const QString &unitId);
    QCoro::Task<void> saveLayout();

signals:
    void slotsChanged();
    void savingChanged();

private:
    std::vector<GameUnit> templateResult() const;

    UnitPositioningArguments _args;
    UnitPositioningActions _actions;
    UnitPositioningPrompts &_prompts;
    int _maxPages = 1;
    std::vector<std::optional<QString>> _slots;
    QStringList _unitOrder;
    QList<Unit> _units;
    bool _hasChanges = false;
    bool _isSaving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
