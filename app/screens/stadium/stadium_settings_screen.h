/*
 * Declares the screen widget that shows the positions, map and dashboard tabs and answers the
 * questions of its own state object. The prompts interface is a private base: the screen passes
 * itself to the state, and other code cannot use it as a prompts object. Outside code works
 * through the state, the tab selection and the QR dialog.
 */
#pragma once

#include "models/stadium_location.h"
#include "screens/stadium/stadium_settings_state.h"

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
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel::stadium {

class PositionInstructionPage;
class PositionInstructionState;

// "Stadium": the organisation's positions, its stadium map and its web dashboard, in three tabs.
class StadiumSettingsScreen : public QWidget, private StadiumSettingsPrompts {
    Q_OBJECT

public:
    StadiumSettingsScreen(StadiumPositionsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                          QWidget *parent = nullptr);
    // Defined in the source file because the unique_ptr below can delete PositionInstructionPage
    // only where that type is complete, and here it is just declared.
    ~StadiumSettingsScreen() override;

    StadiumSettingsState &state() { return *_state; }
    // Gives null for an index outside the list instead of failing.
    QToolButton *tabButton(int index) const { return _tabs.value(index); }
    void selectTab(int index);
    // The map tab's page: the home map's editor where the app offers one.
    QWidget *mapTab() const { return _mapEditor; }
    // The QR dialog of a position; returns the dialog's overlay.
    QWidget *showQrCodeDialog(const QString &positionId);

private:
    QCoro::Task<std::optional<NewPositionValues>> askNewPosition() override;
    OpenedEditor openPositionEditor(StadiumLocation position) override;
    QCoro::Task<bool> confirmDeletion() override;
    QCoro::Task<std::optional<QString>> uploadInstruction(StadiumLocation position) override;
    QCoro::Task<void> viewInstruction(StadiumLocation position) override;
    QCoro::Task<bool> removeInstruction(StadiumLocation position) override;

    QWidget *buildPositionsTab();
    QWidget *buildMapTab();
    QWidget *buildPositionCard(const StadiumLocation &position, QWidget *parent);
    void openCardMenu(const QString &positionId, QWidget *anchor);
    void rebuildList();

    // Not owned; it must live longer than the screen.
    StadiumPositionsEnvironment &_env;
    std::optional<QString> _memberId;
    StadiumSettingsState *_state;
    std::unique_ptr<PositionInstructionPage> _instructionPage;
    PositionInstructionState *_actions;
    QStackedWidget *_pages = nullptr;
    QWidget *_mapEditor = nullptr;
    QList<QToolButton *> _tabs;
    QStackedWidget *_listModes = nullptr;
    // rebuildList empties and refills this column, so its rows do not last beyond one change.
    QWidget *_listHost = nullptr;
    QVBoxLayout *_listColumn = nullptr;
};

} // namespace quorvel::stadium
