#pragma once

#include "models/member.h"
#include "services/accounts/signed_in_member.h"
#include "services/help/support_request.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

namespace widgets {
class LoginField;
}

// What the support form reaches of the running application.
class ContactSupportEnvironment {
public:
    virtual ~ContactSupportEnvironment() = default;
    // Who is signed in, as the account session has it now.
    virtual SignedInMember signedIn() = 0;
    // The signed-in organisation's name as the sign-in stored it.
    virtual std::optional<QString> storedOrganizationName() = 0;
    // The e-mail address of the user signed in to the backend.
    virtual std::optional<QString> currentAuthUserEmail() = 0;
    virtual QCoro::Task<std::optional<Member>> localMember(QString memberId) = 0;
    // The member's row on the backend ("first_name", "last_name", "member_number",
    // "organization_id"); raises when the read fails.
    virtual QCoro::Task<std::optional<Json>> remoteMember(QString memberId) = 0;
    // Offline mode off and the connection online.
    virtual bool hasStableConnection() = 0;
    // Calls "send-contact-support-request"; completes with the answer's status, raises on a
    // transport failure or an error status.
    virtual QCoro::Task<int> sendSupportRequest(Json body) = 0;
    virtual QString appVersion() = 0;
    virtual Clock &clock() = 0;
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

// The messages of a failed form check, one per field (empty when the field passed).
struct ContactSupportFieldErrors {
    QString name;
    QString email;
    QString message;
    bool any() const { return !name.isEmpty() || !email.isEmpty() || !message.isEmpty(); }
};

// The form check: what each field would show.
ContactSupportFieldErrors validateContactSupportForm(const QString &name, const QString &email, const QString &message);

// The support form's state: the fields, the prefill from the signed-in account and the send.
class ContactSupportScreenState : public QObject {
    Q_OBJECT

public:
    ContactSupportScreenState(std::shared_ptr<ContactSupportEnvironment> env, QString organizationId,
                              std::optional<QString> memberId, QObject *parent = nullptr);

    // The limit of the backend's member read during the prefill.
    static constexpr std::chrono::milliseconds remoteMemberLimit{6000};

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    SupportRequestType requestType() const { return _type; }
    void setRequestType(SupportRequestType type) { _type = type; }
    const QString &name() const { return _name; }
    const QString &email() const { return _email; }
    const QString &message() const { return _message; }
    void setName(const QString &text) { _name = text; }
    void setEmail(const QString &text) { _email = text; }
    void setMessage(const QString &text) { _message = text; }
    const QString &organizationName() const { return _organizationName; }
    const QString &memberNumber() const { return _memberNumber; }
    bool submitting() const { return _submitting; }
    bool prefillFinished() const { return _prefillFinished; }

    // Fills the organisation, the signed-in address, and for a member of this organisation the
    // name and number. Never reports anything; what was filled in before a failure stays.
    QCoro::Task<void> prefill();
    // Checks the fields, then the connection, then sends. Every outcome is signalled.
    QCoro::Task<void> submit();

signals:
    // The prefill wrote a field (the widget copies the texts).
    void fieldsFilled();
    void changed();
    void validated(ContactSupportFieldErrors errors);
    void refused(QString message);
    void sent(QString message);

private:
    QCoro::Task<void> runPrefill();

    std::shared_ptr<ContactSupportEnvironment> _env;
    QString _organizationId;
    std::optional<QString> _memberId;
    SupportRequestType _type = SupportRequestType::contact;
    QString _name;
    QString _email;
    QString _message;
    QString _organizationName;
    QString _memberNumber;
    bool _submitting = false;
    bool _prefillFinished = false;
    LifetimeGuard _lifetime;
};

// "Contact & Support": a signed-in user writes to the service's operators from the app.
class ContactSupportScreen : public QWidget {
    Q_OBJECT

public:
    ContactSupportScreen(std::shared_ptr<ContactSupportEnvironment> env, QString organizationId,
                         std::optional<QString> memberId, QWidget *parent = nullptr);

    ContactSupportScreenState &state() { return *_state; }
    QComboBox *requestTypeField() const { return _type; }
    QLineEdit *organizationField() const { return _organization; }
    QLineEdit *nameField() const;
    QLineEdit *emailField() const;
    QPlainTextEdit *messageField() const { return _messageEdit; }
    QPushButton *sendButton() const { return _send; }

private:
    void refresh();
    void showErrors(const ContactSupportFieldErrors &errors);

    std::shared_ptr<ContactSupportEnvironment> _env;
    ContactSupportScreenState *_state;
    QComboBox *_type;
    QWidget *_organizationBlock;
    QLineEdit *_organization;
    widgets::LoginField *_name;
    widgets::LoginField *_email;
    QPlainTextEdit *_messageEdit;
    QLabel *_messageError;
    QPushButton *_send;
};

} // namespace quorvel
