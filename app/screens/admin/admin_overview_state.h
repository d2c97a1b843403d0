#pragma once

#include "screens/admin/admin_console.h"
#include "services/admin/admin_rows.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::admin {

// The console's headline counts: clubs, members, games, units.
class AdminOverviewState : public QObject {
    Q_OBJECT

public:
    explicit AdminOverviewState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent = nullptr);

    // Each count is stored as it arrives; a failure keeps the rest as it was.
    QCoro::Task<void> load();
    int organizations() const { return _counts[0]; }
    int members() const { return _counts[1]; }
    int games() const { return _counts[2]; }
    int units() const { return _counts[3]; }

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    int _counts[4] = {0, 0, 0, 0};
    LifetimeGuard _lifetime;
};

// The figures of the whole service and of one club chosen from the list of clubs.
class AdminStatisticsState : public QObject {
    Q_OBJECT

public:
    explicit AdminStatisticsState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent = nullptr);

    // The clubs, the service's figures and those of the chosen club (the first when none is).
    // Nothing is kept of a read that fails.
    QCoro::Task<void> load();
    // Chooses the club and reads its figures; the choice stays when the read fails.
    QCoro::Task<void> choose(QString organizationId);
    bool isChosen(const QString &organizationId) const { return _selected && *_selected == organizationId; }

    const std::vector<AdminOrganizationChoice> &choices() const { return _choices; }
    const std::optional<QString> &selected() const { return _selected; }
    const nlohmann::ordered_json &global() const { return _global; }
    const nlohmann::ordered_json &club() const { return _club; }
    // "-" without a selection or when the list has no name for it.
    QString selectedName() const;

private:
    QCoro::Task<nlohmann::ordered_json> clubFigures(std::optional<QString> organizationId);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    std::vector<AdminOrganizationChoice> _choices;
    std::optional<QString> _selected;
    nlohmann::ordered_json _global = nlohmann::ordered_json::object();
    nlohmann::ordered_json _club = nlohmann::ordered_json::object();
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
