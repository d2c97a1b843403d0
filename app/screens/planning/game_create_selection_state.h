#pragma once

#include "models/organization.h"
#include "models/radio_partner_layout.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

namespace quorvel {

// What the first step of a new game offers: a home or an away game filled from the
// organisation's own club data and the layout of that side, or an empty editor. Reads once,
// local-first; writes nothing.
class GameCreateSelectionState : public QObject {
    Q_OBJECT

public:
    GameCreateSelectionState(PlanningEnvironment &env, QString organizationId, QString seasonId,
                             QObject *parent = nullptr);

    QCoro::Task<void> load();

    bool loading() const { return _loading; }
    const std::optional<Organization> &organization() const { return _organization; }
    // What each entry hands the editor.
    GameEditorPrefill homePrefill() const;
    GameEditorPrefill awayPrefill() const;
    GameEditorPrefill manualPrefill() const;
    // The first layout of that type, newest first.
    std::optional<RadioPartnerLayout> layoutOfType(const QString &type) const;

signals:
    void changed();

private:
    PlanningEnvironment &_env;
    QString _organizationId;
    QString _seasonId;
    bool _loading = true;
    std::optional<Organization> _organization;
    std::vector<RadioPartnerLayout> _layouts;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
