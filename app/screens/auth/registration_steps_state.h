#pragma once

#include "screens/auth/registration_screens.h"
#include "theme/app_colors.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

namespace registration {

// The countries a number for the code by SMS may belong to, in the order the form offers them.
struct PhoneCountry {
    const char *iso;
    const char *callingCode;
};
const std::vector<PhoneCountry> &phoneCountries();

// The phone field's message: empty for a valid number.
QString phoneError(const QString &callingCode, const QString &typed);

} // namespace registration

// The first step's draft as the secure store had it: the phone as its country (an index into
// registration::phoneCountries()) and the national number, when the stored number names one.
struct RegistrationEmailDraft {
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<int> phoneCountry;
    QString nationalPhone;
};

// Step 1: the typed e-mail, password and the code's channel, kept as a draft in the secure store
// until a registration has started; then starts it.
class RegistrationEmailStepState : public QObject {
    Q_OBJECT

public:
    RegistrationEmailStepState(RegistrationContext context, QString draftScope, RegistrationStepPrompts &prompts,
                               RegistrationEmailStep::Completed onCompleted, QObject *parent = nullptr);

    // Reads the draft; draftRestored delivers it to the form.
    void start();
    void setEmail(const QString &email);
    void setPassword(const QString &password);
    void setConfirmation(const QString &confirmation);
    void setSms(bool sms);
    void setPhone(const QString &callingCode, const QString &national);
    // Shows the phone field's message for the number as typed.
    void checkPhone();
    QCoro::Task<void> startRegistration();

    bool privateFlow() const;
    bool sms() const { return _sms; }
    bool busy() const { return _busy; }
    const QString &phoneErrorText() const { return _phoneError; }

signals:
    void changed();
    // The form takes these values; the edits it makes of them save no draft.
    void draftRestored(RegistrationEmailDraft draft);

private:
    // The number as the draft keeps it: the calling code, then the national number without its
    // separators and leading zeros.
    QString phoneInInternationalForm() const;
    QCoro::Task<void> restoreDraft();
    void saveDraft();
    void clearDraft();
    void setBusy(bool busy);
    QString key(const char *field) const;

    RegistrationContext _ctx;
    QString _scope;
    RegistrationStepPrompts &_prompts;
    RegistrationEmailStep::Completed _onCompleted;
    QString _email;
    QString _password;
    QString _confirmation;
    bool _sms = false;
    QString _callingCode;
    QString _national;
    QString _phoneError;
    bool _busy = false;
    bool _restoring = false;
    LifetimeGuard _lifetime;
};

// Step 2: the code the backend sent, its resend after the countdown.
class RegistrationCodeStepState : public QObject {
    Q_OBJECT

public:
    RegistrationCodeStepState(RegistrationContext context, std::optional<QString> requestId, bool sms,
                              int resendAfterSeconds, RegistrationStepPrompts &prompts,
                              std::function<void()> onVerified, std::function<QCoro::Task<bool>()> onResend,
                              QObject *parent = nullptr);
    ~RegistrationCodeStepState() override;

    // Starts the first countdown to the resend.
    void start();
    QCoro::Task<void> verifyCode(QString code);
    QCoro::Task<void> resendCode();
    // The wizard's latest request after a resend.
    void setRequest(std::optional<QString> requestId, int resendAfterSeconds);

    int countdown() const { return _countdown; }
    bool verifying() const { return _verifying; }
    bool resending() const { return _resending; }

signals:
    void changed();

private:
    void startResendCooldown();
    void tick();

    RegistrationContext _ctx;
    std::optional<QString> _requestId;
    bool _sms;
    int _resendAfter;
    RegistrationStepPrompts &_prompts;
    std::function<void()> _onVerified;
    std::function<QCoro::Task<bool>()> _onResend;
    bool _verifying = false;
    bool _resending = false;
    int _countdown = 0;
    Clock::TimerId _timer = 0;
    LifetimeGuard _lifetime;
};

// The club's last step: the chosen colours and consents, checked before the club is created.
class RegistrationOrganizationStepState : public QObject {
    Q_OBJECT

public:
    RegistrationOrganizationStepState(RegistrationStepPrompts &prompts,
                                      RegistrationOrganizationDataStep::Submit onSubmit, QObject *parent = nullptr);

    void setConsents(LegalConsentSet consents);
    void setColour(bool primary, const QColor &colour);
    // Checks typed (its consent columns are the state's) and submits it.
    QCoro::Task<void> submitData(RegistrationOrganizationData typed);

    bool busy() const { return _busy; }
    const LegalConsentSet &consents() const { return _consents; }
    QColor primaryColour() const { return _primary; }
    QColor secondaryColour() const { return _secondary; }

signals:
    void changed();

private:
    RegistrationStepPrompts &_prompts;
    RegistrationOrganizationDataStep::Submit _onSubmit;
    bool _busy = false;
    LegalConsentSet _consents;
    QColor _primary{theme::AppColors::defaultPrimary};
    QColor _secondary{theme::AppColors::defaultSecondary};
    LifetimeGuard _lifetime;
};

// The private account's last step: the consents, checked with the names before the account is
// created.
class RegistrationPersonalStepState : public QObject {
    Q_OBJECT

public:
    RegistrationPersonalStepState(RegistrationStepPrompts &prompts, RegistrationPersonalDataStep::Submit onSubmit,
                                  QObject *parent = nullptr);

    void setConsents(LegalConsentSet consents);
    QCoro::Task<void> submitData(QString firstName, QString lastName);

    bool busy() const { return _busy; }
    const LegalConsentSet &consents() const { return _consents; }

signals:
    void changed();

private:
    RegistrationStepPrompts &_prompts;
    RegistrationPersonalDataStep::Submit _onSubmit;
    bool _busy = false;
    LegalConsentSet _consents;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
