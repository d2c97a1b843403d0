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

#include <exception>
#include <memory>
#include <optional>

namespace quorvel::beta {

// The operators' console: codes, requests and redemptions, and what is done with them.
class BetaCodeAdminState : public QObject {
    Q_OBJECT

public:
    explicit BetaCodeAdminState(std::shared_ptr<BetaScreenEnvironment> env, QObject *parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<bool> saveCode(QString code, QString description, QString featureValue, std::optional<QString> id,
                               bool isActive, qint64 maxSeats, std::optional<Timestamp> validUntil);
    QCoro::Task<void> deleteCode(QString id);
    // An empty description takes the service's own. True once the request is decided.
    QCoro::Task<bool> approve(BetaCodeRequest request, QString description, QString featureValue);
    QCoro::Task<bool> reject(QString requestId, QString reason);
    QCoro::Task<QList<BetaOrganization>> organizations();
    QCoro::Task<bool> assign(QString code, QString organizationId);

    // The pages' ways in: each runs on its own and answers with its signal.
    void startSave(QString code, QString description, QString featureValue, std::optional<QString> id, bool isActive,
                   qint64 maxSeats, std::optional<Timestamp> validUntil);
    void startApprove(BetaCodeRequest request, QString description, QString featureValue);
    void startReject(QString requestId, QString reason);
    void startLoadingOrganizations();
    void startAssign(QString code, QString organizationId);
    void startDelete(QString id);

    bool loading() const { return _loading; }
    const std::optional<QString> &errorText() const { return _error; }
    const QList<BetaCode> &codes() const { return _codes; }
    const QList<BetaCodeRequest> &requests() const { return _requests; }
    const QList<BetaRedemption> &redemptions() const { return _redemptions; }
    BetaScreenEnvironment &environment() { return *_env; }

signals:
    void changed();
    void notice(quorvel::beta::BetaNoticeKind kind, const QString &text);
    void saveFinished(bool saved);
    // An approval or a rejection.
    void decisionFinished(bool decided);
    void assignFinished(bool assigned);
    void organizationsLoaded(const QList<quorvel::BetaOrganization> &organizations);
    // The clubs could not be listed; text names why.
    void organizationsFailed(const QString &text);

private:
    // The failure under its prefix; without one, the failure's own text.
    void fail(const char *prefixKey, std::exception_ptr error);
    // Runs work, names its outcome, and lists anew after a success (and after a failure when asked).
    QCoro::Task<bool> runAndReload(QCoro::Task<void> work, const char *successKey, const char *failureKey,
                                   bool reloadAfterFailure);

    std::shared_ptr<BetaScreenEnvironment> _env;
    bool _loading = true;
    std::optional<QString> _error;
    QList<BetaCode> _codes;
    QList<BetaCodeRequest> _requests;
    QList<BetaRedemption> _redemptions;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::beta
