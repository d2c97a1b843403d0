/*
 * Declares the state behind the beta page: the page reads it through the getters, changes it only
 * through the coroutines and learns of updates by signal. init() has to come first, because the
 * other coroutines do nothing useful until it has found the organization id.
 */
#pragma once

#include "screens/beta/beta_environment.h"
#include "services/beta/beta_service.h"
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

// One switch row of the settings: a feature key and its state (none counts as off).
using BetaFeatureRow = BetaOrgFeature;

// Redeeming, requesting and switching for one club.
class BetaSettingsState : public QObject {
    Q_OBJECT

public:
    // Time limits in milliseconds, 7 seconds for finding the organization and 6 seconds for each
    // single read.
    static constexpr std::chrono::milliseconds resolveLimit{7000};
    static constexpr std::chrono::milliseconds readLimit{6000};

    BetaSettingsState(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                      std::optional<QString> memberId, QObject *parent = nullptr);

    QCoro::Task<void> init();
    QCoro::Task<void> load();
    QCoro::Task<void> redeem(QString codeField);
    QCoro::Task<void> requestCode();
    QCoro::Task<void> toggle(QString featureKey, bool enabled);

    const std::optional<QString> &organizationUuid() const { return _uuid; }
    const QString &organizationRoute() const { return _route; }
    const std::optional<QString> &memberId() const { return _memberId; }
    bool loading() const { return _loading; }
    bool redeeming() const { return _redeeming; }
    bool requesting() const { return _requesting; }
    const QList<BetaFeatureRow> &features() const { return _features; }
    const std::optional<BetaCodeRequest> &request() const { return _request; }

signals:
    // Carries no detail; a listener reads all getters again.
    void changed();
    void notice(quorvel::beta::BetaNoticeKind kind, const QString &text);
    // A code was redeemed: the field empties.
    void codeAccepted();

private:
    bool requireStableConnection();

    std::shared_ptr<BetaScreenEnvironment> _env;
    QString _route;
    std::optional<QString> _memberId;
    // Empty until init() has resolved the route, and it stays empty if that fails.
    std::optional<QString> _uuid;
    // Starts as true so that the page opens with its spinner and not with an empty list.
    bool _loading = true;
    bool _redeeming = false;
    bool _requesting = false;
    QList<BetaFeatureRow> _features;
    std::optional<BetaCodeRequest> _request;
    // Declared last and therefore destroyed first, while the other members still exist.
    LifetimeGuard _lifetime;
};

} // namespace quorvel::beta
