#pragma once

#include "screens/unit/units_state.h"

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

class UnitListPage;
class UnitsEnvironment;

// "Funkpartner": search, create, edit and delete the organisation's units.
class UnitsScreen : public QWidget, private UnitsPrompts {
    Q_OBJECT

public:
    UnitsScreen(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                QWidget *parent = nullptr);
    ~UnitsScreen() override;

    UnitsState &state() { return *_state; }

    // Opens the editor for the unit, or for a new one; the list reloads after it saved.
    void openEditor(std::optional<Unit> unit = std::nullopt);
    void copyPhone(const QString &unitId);

signals:
    // The editor stored a new unit (the set-up tutorial goes on).
    void newUnitSaved();

private:
    QCoro::Task<bool> confirmDeletion(Unit unit) override;

    void rebuild();
    void rebuildList();
    void openOptionsMenu(QWidget *anchor);
    void openCardMenu(const QString &unitId, QWidget *anchor);
    QWidget *buildCard(const Unit &unit, QWidget *parent);

    UnitsEnvironment &_env;
    UnitsState *_state;
    std::unique_ptr<UnitListPage> _page;
    QLineEdit *_search = nullptr;
};

} // namespace quorvel
