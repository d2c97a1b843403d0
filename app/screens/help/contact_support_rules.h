#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// The messages of a failed form check, one per field (empty when the field passed).
struct ContactSupportFieldErrors {
    QString name;
    QString email;
    QString message;
    bool any() const { return !name.isEmpty() || !email.isEmpty() || !message.isEmpty(); }
};

// The form check: what each field would show.
ContactSupportFieldErrors validateContactSupportForm(const QString &name, const QString &email, const QString &message);
// The reason of a failed send in the catalogue's words, by the failure's type and status.
QString contactSupportSendFailureText(std::exception_ptr error);

} // namespace quorvel
