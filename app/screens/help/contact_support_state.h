#pragma once

#include "screens/help/contact_support_environment.h"
#include "screens/help/contact_support_rules.h"
#include "services/help/support_request.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// The support form's state: the fields, the prefill from the signed-in account and the send.
class ContactSupportState : public QObject {
    Q_OBJECT

public:
    ContactSupportState(std::shared_ptr<ContactSupportEnvironment> env, QString organizationId,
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

} // namespace quorvel
