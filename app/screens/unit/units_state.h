#pragma once

#include "models/unit.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class RepeatingCheck;
class UnitsEnvironment;

// Whether a unit shows for the search text: the text in lower case, as typed (not trimmed), inside
// the name, the short text, the responsible person or the phone number. The abbreviation is not
// searched. An empty text shows every unit.
bool unitMatchesSearch(const Unit &unit, const QString &search);
// By name in lower case, code unit by code unit.
void sortUnitsByName(std::vector<Unit> &units);

// The questions the units screen asks the member.
class UnitsPrompts {
public:
    virtual ~UnitsPrompts() = default;
    virtual QCoro::Task<bool> confirmDeletion(Unit unit) = 0;
};

// The organisation's units as the units screen shows them, behind the 5 s rights check.
class UnitsState : public QObject {
    Q_OBJECT

public:
    static constexpr int kPermissionPollMs = 5000;

    UnitsState(UnitsEnvironment &env, UnitsPrompts &prompts, QString organizationId, std::optional<QString> memberId,
               QObject *parent = nullptr);
    ~UnitsState() override;

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    const std::vector<Unit> &units() const { return _units; }
    const std::vector<Unit> &shownUnits() const { return _shown; }
    const QString &searchText() const { return _search; }
    bool loading() const { return _loading; }
    bool mayManage() const { return _mayManage; }
    bool checkingPermission() const { return _checkingPermission; }
    const std::optional<QString> &loadError() const { return _loadError; }
    std::optional<Unit> unitById(const QString &id) const;

    // Starts the watch, the periodic rights check and the first check.
    void start();
    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> loadUnits(bool forceRemote = false);
    void filterUnits(const QString &search);
    // True when the deletion was stored (the watch then drops the card).
    QCoro::Task<bool> deleteUnit(Unit unit);
    // Asks first.
    QCoro::Task<void> confirmAndDelete(QString unitId);

signals:
    void changed();
    // The right was withdrawn while the screen was open.
    void permissionLost();
    void failed(QString message);
    void succeeded(QString message);

private:
    void applyFilter();

    UnitsEnvironment &_env;
    UnitsPrompts &_prompts;
    QString _organizationId;
    std::optional<QString> _memberId;
    std::vector<Unit> _units;
    std::vector<Unit> _shown;
    QString _search;
    bool _loading = true;
    bool _mayManage = false;
    bool _checkingPermission = true;
    std::optional<QString> _loadError;
    std::shared_ptr<void> _watch;
    std::unique_ptr<RepeatingCheck> _poll;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
