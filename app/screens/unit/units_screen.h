#pragma once

#include "models/unit.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class RepeatingCheck;
class UnitListPage;
class UnitsEnvironment;

// Whether a unit shows for the search text: the text in lower case, as typed (not trimmed), inside
// the name, the short text, the responsible person or the phone number. The abbreviation is not
// searched. An empty text shows every unit.
bool unitMatchesSearch(const Unit &unit, const QString &search);
// By name in lower case, code unit by code unit.
void sortUnitsByName(std::vector<Unit> &units);

// The organisation's units as the units screen shows them, behind the 5 s rights check.
class UnitsScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr int kPermissionPollMs = 5000;

    UnitsScreenState(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                     QObject *parent = nullptr);
    ~UnitsScreenState() override;

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    const std::vector<Unit> &units() const { return _units; }
    const std::vector<Unit> &shownUnits() const { return _shown; }
    const QString &searchText() const { return _search; }
    bool loading() const { return _loading; }
    bool hasPermission() const { return _hasPermission; }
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

signals:
    void changed();
    // The right was withdrawn while the screen was open.
    void permissionLost();
    void failed(QString message);
    void succeeded(QString message);

private:
    void applyFilter();

    UnitsEnvironment &_env;
    QString _organizationId;
    std::optional<QString> _memberId;
    std::vector<Unit> _units;
    std::vector<Unit> _shown;
    QString _search;
    bool _loading = true;
    bool _hasPermission = false;
    bool _checkingPermission = true;
    std::optional<QString> _loadError;
    std::shared_ptr<void> _watch;
    std::unique_ptr<RepeatingCheck> _poll;
    LifetimeGuard _lifetime;
};

// "Funkpartner": search, create, edit and delete the organisation's units.
class UnitsScreen : public QWidget {
    Q_OBJECT

public:
    UnitsScreen(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                QWidget *parent = nullptr);
    ~UnitsScreen() override;

    UnitsScreenState &state() { return *_state; }
    QLineEdit *searchField() const { return _search; }
    QWidget *unitCard(const QString &unitId) const;
    QStackedWidget *modes() const;

    // Opens the editor for the unit, or for a new one; the list reloads after it saved.
    void openEditor(std::optional<Unit> unit = std::nullopt);
    QCoro::Task<void> confirmAndDelete(QString unitId);
    void copyPhone(const QString &unitId);

signals:
    // The editor stored a new unit (the set-up tutorial goes on).
    void newUnitSaved();

private:
    void rebuild();
    void rebuildList();
    void openOptionsMenu(QWidget *anchor);
    void openCardMenu(const QString &unitId, QWidget *anchor);
    QWidget *buildCard(const Unit &unit, QWidget *parent);

    UnitsEnvironment &_env;
    UnitsScreenState *_state;
    std::unique_ptr<UnitListPage> _page;
    QLineEdit *_search = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
