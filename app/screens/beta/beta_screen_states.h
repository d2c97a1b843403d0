#pragma once

#include "services/beta/beta_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace quorvel::beta {

// What the beta screens work with besides the beta service.
class BetaScreenEnvironment {
public:
    virtual ~BetaScreenEnvironment() = default;
    virtual BetaService &service() = 0;
    // A stable connection: changes are refused without one.
    virtual bool allowsBulkTransfers() const = 0;
    // The club's UUID for the route's reference (text id or UUID), none when unknown.
    virtual QCoro::Task<std::optional<QString>> resolveOrganizationUuid(QString route) = 0;
    virtual Clock &clock() = 0;
    // Whether the screens' menu button has a drawer to open.
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
    virtual void openAppBackground(QWidget *from) = 0;
};

enum class BetaNoticeKind { success, error };

// A beta catalogue text in the active language.
QString betaText(const char *key);
// A failure as the screens show it: the connection's or the rules' own text, else the failure's.
QString betaErrorText(std::exception_ptr error);

// One switch row of the settings: a feature key and its state (none counts as off).
using BetaFeatureRow = BetaOrgFeature;

// Redeeming, requesting and switching for one club.
class BetaSettingsState : public QObject {
    Q_OBJECT

public:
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
    void changed();
    void notice(quorvel::beta::BetaNoticeKind kind, const QString &text);
    // A code was redeemed: the field empties.
    void codeAccepted();

private:
    bool requireStableConnection();

    std::shared_ptr<BetaScreenEnvironment> _env;
    QString _route;
    std::optional<QString> _memberId;
    std::optional<QString> _uuid;
    bool _loading = true;
    bool _redeeming = false;
    bool _requesting = false;
    QList<BetaFeatureRow> _features;
    std::optional<BetaCodeRequest> _request;
    LifetimeGuard _lifetime;
};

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
