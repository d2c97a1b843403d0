#pragma once

#include "models/beta_feature.h"
#include "screens/beta/beta_environment.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel::beta {

// The launcher's club and flags: the unlocked features the club has switched on.
class BetaFeaturesState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds resolveLimit{7000};

    BetaFeaturesState(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute, QObject *parent = nullptr);

    QCoro::Task<void> init();
    bool loading() const { return _loading; }
    const std::optional<QString> &organizationUuid() const { return _uuid; }
    // The catalogue's features in order, without the radio log, while their flag is on.
    QList<BetaFeature> listedFeatures() const;

signals:
    void changed();

private:
    std::shared_ptr<BetaScreenEnvironment> _env;
    QString _route;
    std::optional<QString> _uuid;
    bool _loading = true;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::beta
