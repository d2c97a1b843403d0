#pragma once

#include "models/stadium_location.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel::stadium {

class StadiumPositionsEnvironment;
class PositionInstructionActions;

// What the add form hands back: the checked values as they are stored.
struct NewPositionValues {
    QString name;
    std::optional<QString> shortName;
    QString description;
    QString color;
    QString positionTag;
};

// The add form's check: the error text of the first failed rule, or the stored values.
struct NewPositionCheck {
    std::optional<QString> error;
    NewPositionValues values;
};
NewPositionCheck checkNewPosition(const QString &name, const QString &shortName, const QString &description,
                                  const QColor &color, const QString &tag);

// The organisation's positions as the page shows them: the local copy's watch and the one-shot
// local-first loads replace the list, whichever arrives last.
class StadiumSettingsScreenState : public QObject {
    Q_OBJECT

public:
    StadiumSettingsScreenState(StadiumPositionsEnvironment &env, QString organizationId, QObject *parent = nullptr);
    ~StadiumSettingsScreenState() override;

    const QString &organizationId() const { return _organizationId; }
    const QList<StadiumLocation> &positions() const { return _positions; }
    bool loading() const { return _loading; }
    std::optional<StadiumLocation> positionById(const QString &id) const;

    void startWatching();
    QCoro::Task<void> loadLocations();
    // True when the position was created (then the list is loaded again).
    QCoro::Task<bool> createPosition(NewPositionValues values);
    // True when the position was in the list and its deletion was stored.
    QCoro::Task<bool> deletePosition(QString positionId);
    // The editor's saved position replaces the entry with its id; none with that id: nothing.
    void replaceEntry(const StadiumLocation &position);

signals:
    void changed();
    void failed(QString message);
    void succeeded(QString message);

private:
    StadiumPositionsEnvironment &_env;
    QString _organizationId;
    QList<StadiumLocation> _positions;
    bool _loading = true;
    std::shared_ptr<void> _watch;
    LifetimeGuard _lifetime;
};

// "Stadium": the organisation's positions, its stadium map and its web dashboard, in three tabs.
class StadiumSettingsScreen : public QWidget {
    Q_OBJECT

public:
    StadiumSettingsScreen(StadiumPositionsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                          QWidget *parent = nullptr);
    ~StadiumSettingsScreen() override;

    StadiumSettingsScreenState &state() { return *_state; }
    QStackedWidget *pages() const { return _pages; }
    QToolButton *tabButton(int index) const { return _tabs.value(index); }
    void selectTab(int index);
    // The card of a position, or null.
    QWidget *positionCard(const QString &positionId) const;

    // The card menu's actions, as choosing them runs them.
    QCoro::Task<void> addPosition();
    QCoro::Task<void> editPosition(QString positionId);
    // The position editor over this screen; the saved position (also taken into the list), or none.
    QCoro::Task<std::optional<StadiumLocation>> openPositionEditor(QString positionId);
    // The map tab's page: the home map's editor where the app offers one.
    QWidget *mapTab() const { return _mapEditor; }
    QCoro::Task<void> deletePosition(QString positionId);
    QCoro::Task<void> uploadInstruction(QString positionId);
    QCoro::Task<void> viewInstruction(QString positionId);
    QCoro::Task<void> deleteInstruction(QString positionId);
    // The QR dialog of a position; returns the dialog's overlay.
    QWidget *showQrCodeDialog(const QString &positionId);
    QString checkinLink(const QString &positionId) const;

private:
    QWidget *buildPositionsTab();
    QWidget *buildMapTab();
    QWidget *buildPositionCard(const StadiumLocation &position, QWidget *parent);
    void openCardMenu(const QString &positionId, QWidget *anchor);
    void rebuildList();

    StadiumPositionsEnvironment &_env;
    std::optional<QString> _memberId;
    StadiumSettingsScreenState *_state;
    PositionInstructionActions *_actions;
    QStackedWidget *_pages = nullptr;
    QWidget *_mapEditor = nullptr;
    QList<QToolButton *> _tabs;
    QStackedWidget *_listModes = nullptr;
    QWidget *_listHost = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
