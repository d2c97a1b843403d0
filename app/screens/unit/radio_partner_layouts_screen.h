/*
 * Declares the screen that lists an organisation's radio partner layouts and opens the wizard for
 * them. It draws from RadioPartnerLayoutsState, which in turn asks the screen, as its prompts
 * object, before a deletion.
 */
#pragma once

#include "models/radio_partner_layout.h"
#include "screens/unit/radio_partner_layouts_state.h"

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
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class UnitListPage;
class UnitsEnvironment;

// "Funkpartnerlayouts": list, mark, delete, and the wizard to create or edit one.
class RadioPartnerLayoutsScreen : public QWidget, private RadioPartnerLayoutsPrompts {
    Q_OBJECT

public:
    RadioPartnerLayoutsScreen(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                              QWidget *parent = nullptr);
    ~RadioPartnerLayoutsScreen() override;

    RadioPartnerLayoutsState &state() { return *_state; }

    void createNewLayout();
    void openEditor(const QString &layoutId);

private:
    // Private here, yet the state can call it through the RadioPartnerLayoutsPrompts reference it
    // was given.
    QCoro::Task<bool> confirmDeletion(RadioPartnerLayout layout) override;
    void rebuild();
    void rebuildList();
    QWidget *buildCard(const RadioPartnerLayout &layout, QWidget *parent);
    void openCardMenu(const QString &layoutId, QWidget *anchor);
    void openOptionsMenu(QWidget *anchor);

    UnitsEnvironment &_env;
    // A QObject child of this screen, so never deleted by hand.
    RadioPartnerLayoutsState *_state;
    std::unique_ptr<UnitListPage> _page;
    // This and the next two are set once in the constructor, before the first rebuild, and
    // refilled by rebuildList().
    QLabel *_count = nullptr;
    QProgressBar *_bar = nullptr;
    QPushButton *_add = nullptr;
    QString _shownSignature;
};

} // namespace quorvel
