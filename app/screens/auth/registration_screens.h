#pragma once

#include "models/legal_document.h"
#include "models/organization.h"
#include "platform/secure_store.h"
#include "screens/auth/sign_in_context.h"
#include "services/accounts/registration_service.h"
#include "theme/app_colors.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

// What the registration screens reach besides the accounts services: the consents of a new
// private member, and the destinations of subsystems that live elsewhere (document preview,
// tutorial), which the composition root supplies.
class RegistrationNeighbours {
public:
    virtual ~RegistrationNeighbours() = default;
    // The consent columns that hold a time for memberId in the document language, or have no
    // version in it to accept.
    virtual QCoro::Task<QStringList> acceptedMemberConsentColumns(QString memberId, QString languageCode) = 0;
    // Shows the current version of a legal document over context; reports its own failure there.
    virtual void openLegalDocumentPreview(QWidget *context, QString documentKey, QString title) = 0;
    // The tutorial shown before the first sign-in; onFinish leads on to the sign-in.
    virtual QWidget *tutorialScreen(std::function<void(QWidget *tutorial)> onFinish) = 0;
};

struct RegistrationContext {
    SignInContext signIn;
    RegistrationService &registration;
    SecureStore &drafts;
    RegistrationNeighbours &neighbours;
};

// Where the code of a started registration went.
struct RegistrationDeliveryDetails {
    QString deliveryChannel = QStringLiteral("email");
    std::optional<QString> phone;
    QString maskedTarget;
    int resendAfterSeconds = 60;
};

using LegalConsentSet = std::vector<RegistrationLegalConsent>;

namespace registration {

// The server refuses shorter passwords when the registration starts; the form asks the same.
inline constexpr qsizetype kMinPasswordLength = 8;
// The most each typed value of the registration may hold.
inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPasswordLength = 128;
// The six digits with room for the blanks a pasted code brings along.
inline constexpr int kMaxCodeLength = 12;
inline constexpr int kMaxNameLength = 100;
inline constexpr int kMaxClubNameLength = 120;
inline constexpr int kMaxPhoneLength = 20;

// The five documents every new account accepts, titled in the active language, none accepted.
LegalConsentSet consentSet();
bool allAccepted(const LegalConsentSet &consents);
QStringList acceptedColumns(const LegalConsentSet &consents);

bool isValidEmail(const QString &text);
// "#" is optional (only the first one is dropped); exactly six hex digits.
std::optional<QColor> hexToColor(const QString &text);
QString colorToHex(const QColor &colour);
// The typed number in international form when it is valid for the country of the calling code
// (by the phone-number library), else none.
std::optional<QString> internationalPhone(const QString &callingCode, const QString &national);

// The wizard's own failures: no request to finish, an answer without the new club, an account
// without its member.
inline constexpr const char *kDataMissingCode = "REG_DATA_MISSING";
inline constexpr const char *kNoOrganizationCode = "REG_ORGANIZATION_MISSING";
inline constexpr const char *kNoMemberCode = "REG_MEMBER_MISSING";

// A field of an edge function's answer as text: a text as it is, any other value in its JSON form,
// empty when the field is missing or null.
QString answerText(const Json &answer, const char *key);

// The text a failed call shows on the email step, the code step and the club creation.
QString startErrorText(std::exception_ptr error);
QString codeErrorText(std::exception_ptr error);
QString creationErrorText(std::exception_ptr error);
// The text a refused private account shows: by its code, never the server's words.
QString privateErrorText(std::exception_ptr error);

} // namespace registration

// The numbered circles of the wizards' steps.
class RegistrationProgressIndicator : public QWidget {
public:
    RegistrationProgressIndicator(int currentStep, int totalSteps, QWidget *parent = nullptr);
    void setCurrentStep(int step);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _current;
    int _total;
};

// The consent check boxes with "Accept all". Holds no state of its own: every change delivers a
// complete new list to the owner, which rebuilds the block with it.
class RegistrationLegalConsentList : public QWidget {
    Q_OBJECT

public:
    RegistrationLegalConsentList(RegistrationNeighbours &neighbours, QWidget *parent = nullptr);
    void setConsents(LegalConsentSet consents, bool enabled);
    void acceptAll();
    void setAccepted(const QString &consentColumn, bool accepted);

signals:
    void changed(LegalConsentSet consents);

private:
    RegistrationNeighbours &_neighbours;
    LegalConsentSet _consents;
    bool _enabled = true;
    QVBoxLayout *_rows;
    QLabel *_acceptAllIcon;
    QPushButton *_acceptAll;
};

// What a registration step's state asks of its page: the notices over it.
class RegistrationStepPrompts {
public:
    virtual ~RegistrationStepPrompts() = default;
    virtual void showError(const QString &message) = 0;
    virtual void showSuccess(const QString &message) = 0;
};

class RegistrationEmailStepState;
class RegistrationCodeStepState;
class RegistrationOrganizationStepState;
class RegistrationPersonalStepState;
struct RegistrationEmailDraft;

// Step 1 of both wizards: e-mail, password and the code's channel of its state.
class RegistrationEmailStep : public QWidget, private RegistrationStepPrompts {
    Q_OBJECT

public:
    using Completed =
        std::function<void(QString email, QString password, QString requestId, RegistrationDeliveryDetails details)>;
    RegistrationEmailStep(RegistrationContext context, QString draftScope, Completed onCompleted,
                          QWidget *parent = nullptr);

    RegistrationEmailStepState *state() const { return _state; }

private:
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void takeDraft(const RegistrationEmailDraft &draft);
    void forwardPhone();
    void refresh();

    RegistrationEmailStepState *_state;
    QLabel *_intro;
    QLineEdit *_email;
    QPushButton *_channelEmail;
    QPushButton *_channelSms;
    QWidget *_phoneBox;
    QComboBox *_country;
    QLineEdit *_phone;
    QLineEdit *_password;
    QLineEdit *_confirmation;
    QLabel *_phoneError;
    QPushButton *_next;
};

// Step 2 of both wizards: the code the backend sent, a resend after the countdown and the way
// back to change the e-mail.
class RegistrationCodeVerificationStep : public QWidget, private RegistrationStepPrompts {
    Q_OBJECT

public:
    RegistrationCodeVerificationStep(RegistrationContext context, std::optional<QString> requestId,
                                     QString deliveryChannel, QString maskedTarget, int resendAfterSeconds,
                                     std::function<void()> onVerified, std::function<QCoro::Task<bool>()> onResend,
                                     std::function<void()> onChangeEmail, QWidget *parent = nullptr);

    RegistrationCodeStepState *state() const { return _state; }

private:
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void refresh();

    RegistrationCodeStepState *_state;
    std::function<void()> _onChangeEmail;
    QLineEdit *_code;
    QPushButton *_next;
    QPushButton *_resend;
    QPushButton *_changeEmail;
};

// The last step of the club registration: administrator, club, colours and consents.
struct RegistrationOrganizationData {
    QString firstName;
    QString lastName;
    QString organizationName;
    QString abbreviation;
    QString primaryColor;
    QString secondaryColor;
    QStringList acceptedConsentColumns;
};

class RegistrationOrganizationDataStep : public QWidget, private RegistrationStepPrompts {
    Q_OBJECT

public:
    using Submit = std::function<QCoro::Task<void>(RegistrationOrganizationData data)>;
    RegistrationOrganizationDataStep(RegistrationNeighbours &neighbours, Submit onSubmit, QWidget *parent = nullptr);

    RegistrationOrganizationStepState *state() const { return _state; }

private:
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void submit();
    QCoro::Task<void> selectColor(bool primary);
    void refresh();

    RegistrationOrganizationStepState *_state;
    QLineEdit *_firstName;
    QLineEdit *_lastName;
    QLineEdit *_clubName;
    QLineEdit *_abbreviation;
    QLineEdit *_primaryHex;
    QLineEdit *_secondaryHex;
    QPushButton *_primarySwatch;
    QPushButton *_secondarySwatch;
    RegistrationLegalConsentList *_consentList;
    QPushButton *_complete;
};

// The last step of the private registration: the person's names and consents.
class RegistrationPersonalDataStep : public QWidget, private RegistrationStepPrompts {
    Q_OBJECT

public:
    using Submit = std::function<QCoro::Task<void>(QString firstName, QString lastName, QStringList columns)>;
    RegistrationPersonalDataStep(RegistrationNeighbours &neighbours, Submit onSubmit, QWidget *parent = nullptr);

    RegistrationPersonalStepState *state() const { return _state; }

private:
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void refresh();

    RegistrationPersonalStepState *_state;
    QLineEdit *_firstName;
    QLineEdit *_lastName;
    RegistrationLegalConsentList *_consentList;
    QPushButton *_complete;
};

class RegistrationWizardState;

// What the registration wizard asks of its page: the notices and where it ends.
class RegistrationWizardPrompts {
public:
    virtual ~RegistrationWizardPrompts() = default;
    virtual void showError(const QString &message) = 0;
    // The club exists: its success page in place of the wizard.
    virtual void openClubSuccess(Organization organization, QString memberNumber) = 0;
    // The account exists but is not signed in: the club sign-in with the e-mail, saying so.
    virtual void openClubLogin(QString email, QString notice) = 0;
    // The new private member is signed in: home, with notice (empty for none).
    virtual void openHome(SignInTarget target, QString notice) = 0;
};

// The three-step wizard of both registrations. The club flow ends on the success page, the
// private flow signs the new member in and opens home.
class RegistrationWizard : public QWidget, private RegistrationWizardPrompts {
    Q_OBJECT

public:
    enum class Flow { club, privateAccount };
    RegistrationWizard(RegistrationContext context, Flow flow, QWidget *parent = nullptr);

private:
    void goBack();
    void showError(const QString &message) override;
    void openClubSuccess(Organization organization, QString memberNumber) override;
    void openClubLogin(QString email, QString notice) override;
    void openHome(SignInTarget target, QString notice) override;
    void showStep(int step);
    QWidget *buildStep();
    QString draftScope() const;

    RegistrationContext _ctx;
    Flow _flow;
    RegistrationWizardState *_state;
    int _step = 1;
    QLabel *_stepLine;
    RegistrationProgressIndicator *_progress;
    QVBoxLayout *_stepHost;
    QWidget *_stepWidget = nullptr;
};

class MultiStepRegistrationScreen : public RegistrationWizard {
public:
    explicit MultiStepRegistrationScreen(RegistrationContext context, QWidget *parent = nullptr)
        : RegistrationWizard(context, Flow::club, parent) {}
};

class PrivateAccountRegistrationScreen : public RegistrationWizard {
public:
    explicit PrivateAccountRegistrationScreen(RegistrationContext context, QWidget *parent = nullptr)
        : RegistrationWizard(context, Flow::privateAccount, parent) {}
};

// The new club's data and its administrator's member number, the login name of the club sign-in.
// (Not the e-mail confirmation wait of the account sign-up, which has a screen of its own.)
class ClubRegistrationSuccessScreen : public QWidget {
    Q_OBJECT

public:
    ClubRegistrationSuccessScreen(RegistrationContext context, Organization organization, QString memberNumber,
                                  QWidget *parent = nullptr);

private:
    void copyCredentials();

    RegistrationContext _ctx;
    Organization _organization;
    QString _memberNumber;
    QPushButton *_copy;
};

} // namespace quorvel
