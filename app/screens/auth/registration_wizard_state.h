#pragma once

#include "models/organization.h"
#include "screens/auth/registration_screens.h"
#include "screens/auth/sign_in_context.h"

#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// The data the three steps of a registration gather, the code's resend and the creation of the
// club or of the private account.
class RegistrationWizardState : public QObject {
    Q_OBJECT

public:
    RegistrationWizardState(RegistrationContext context, RegistrationWizardPrompts &prompts, QObject *parent = nullptr);

    const RegistrationDeliveryDetails &delivery() const { return _delivery; }
    const std::optional<QString> &requestId() const { return _requestId; }

    // The first step started a registration.
    void started(QString email, QString password, QString requestId, RegistrationDeliveryDetails details);
    QCoro::Task<bool> resendRegistrationCode();
    // The club creation once the last step is complete; never fails (it shows its failure).
    QCoro::Task<void> createOrganization(RegistrationOrganizationData data);
    QCoro::Task<void> completeRegistration(QString firstName, QString lastName, QStringList consentColumns);

signals:
    // A resend renewed the request: the code step takes its id and countdown.
    void requestRenewed();

private:
    RegistrationContext _ctx;
    RegistrationWizardPrompts &_prompts;
    QString _email;
    QString _password;
    std::optional<QString> _requestId;
    RegistrationDeliveryDetails _delivery;
    QString _firstName;
    QString _lastName;
    QStringList _consentColumns;
    bool _busy = false;
};

} // namespace quorvel
