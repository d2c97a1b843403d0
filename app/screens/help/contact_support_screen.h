/*
 * A form widget over a separate state object: the Qt fields live here, while the texts to be sent,
 * the prefill and the send are kept in ContactSupportState. The accessors return the live widgets
 * and the live state, so a caller acts on the form itself and not on a copy.
 */
#pragma once

#include "screens/help/contact_support_environment.h"
#include "screens/help/contact_support_rules.h"
#include "screens/help/contact_support_state.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

namespace widgets {
class LoginField;
}

// "Contact & Support": a signed-in user writes to the service's operators from the app.
class ContactSupportScreen : public QWidget {
    Q_OBJECT

public:
    ContactSupportScreen(std::shared_ptr<ContactSupportEnvironment> env, QString organizationId,
                         std::optional<QString> memberId, QWidget *parent = nullptr);

    ContactSupportState &state() { return *_state; }
    QComboBox *requestTypeField() const { return _type; }
    QLineEdit *organizationField() const { return _organization; }
    QLineEdit *nameField() const;
    QLineEdit *emailField() const;
    QPlainTextEdit *messageField() const { return _messageEdit; }
    QPushButton *sendButton() const { return _send; }

private:
    void refresh();
    void showErrors(const ContactSupportFieldErrors &errors);

    // Shared ownership: the environment stays alive at least as long as this screen holds it.
    std::shared_ptr<ContactSupportEnvironment> _env;
    // A raw pointer, so this member frees nothing; state() dereferences it without a check and
    // needs it set.
    ContactSupportState *_state;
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
