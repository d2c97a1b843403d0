#pragma once

#include "models/organization.h"
#include "models/radio_partner_layout.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

class QBoxLayout;
class QStackedWidget;

namespace quorvel {

// The first step of a new game: a home game or an away game filled from the organisation's own
// club data and the layout of that side, or an empty editor. Reads once, local-first; writes
// nothing.
class GameCreateSelectionScreen : public QWidget {
    Q_OBJECT

public:
    GameCreateSelectionScreen(PlanningEnvironment &env, PlanningNavigation &navigation, QString organizationId,
                              QString seasonId, QWidget *parent = nullptr);

    bool loading() const { return _loading; }
    // What each entry hands the editor.
    GameEditorPrefill homePrefill() const;
    GameEditorPrefill awayPrefill() const;
    GameEditorPrefill manualPrefill() const;
    // The first layout of that type, newest first.
    std::optional<QString> layoutIdOfType(const QString &type) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> loadData();
    void rebuild();
    QWidget *quickCard(bool home);

    PlanningEnvironment &_env;
    PlanningNavigation &_navigation;
    QString _organizationId;
    QString _seasonId;
    bool _loading = true;
    std::optional<Organization> _organization;
    std::vector<RadioPartnerLayout> _layouts;
    QStackedWidget *_body = nullptr;
    QWidget *_content = nullptr;
    QBoxLayout *_cards = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
