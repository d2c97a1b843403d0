#pragma once

#include "screens/account/account_security_state.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class QComboBox;

namespace quorvel {

// "Mein Konto": the signed-in user's names and picture, contact data with its verified change,
// the password change and the sign-outs.
class AccountSecurityScreen : public QWidget, private AccountSecurityPrompts {
    Q_OBJECT

public:
    AccountSecurityScreen(OwnAccountContext context, QString organizationId, QString memberId,
                          QWidget *parent = nullptr);

    AccountSecurityState *state() const { return _state; }
    // The names typed differ from the stored ones.
    bool profileDirty() const;

private:
    QCoro::Task<bool> confirmSignOutEverywhere() override;
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void openStart() override;
    void showProfile();
    void refresh();
    QWidget *profileTab();
    QWidget *contactTab();
    QWidget *securityTab();

    OwnAccountContext _ctx;
    AccountSecurityState *_state;
    bool _applying = false;
    QTabWidget *_tabs;
    QLabel *_loadingLabel;
    QLabel *_avatar;
    QPushButton *_avatarButton;
    QLineEdit *_firstField;
    QLineEdit *_lastField;
    QLabel *_numberLabel;
    QPushButton *_save;
    QLabel *_emailValue;
    QLabel *_emailBadge;
    QPushButton *_emailChange;
    QLabel *_phoneValue;
    QLabel *_phoneBadge;
    QPushButton *_phoneChange;
};

// The password change in two steps: the current password, then the new one twice.
class PasswordChangeFlow : public QWidget {
    Q_OBJECT

public:
    explicit PasswordChangeFlow(OwnAccountService &own, QWidget *parent = nullptr);
    PasswordChangeState *state() const { return _state; }

signals:
    void finished(bool changed);

private:
    void refresh();

    PasswordChangeState *_state;
    int _shownStep = 0;
    QWidget *_stepBars;
    QLabel *_stepLine;
    QLabel *_title;
    QLineEdit *_current;
    QLineEdit *_new;
    QLineEdit *_repeat;
    QLabel *_hint;
    QPushButton *_action;
};

// The change of the own e-mail address or phone number, each contact proven by a code.
class ContactChangeFlow : public QWidget {
    Q_OBJECT

public:
    ContactChangeFlow(OwnAccountService &own, QString contactType, QWidget *parent = nullptr);
    ContactChangeState *state() const { return _state; }

signals:
    void finished(bool changed);

private:
    void refresh();

    ContactChangeState *_state;
    QWidget *_stepBars;
    QLabel *_stepLine;
    QLabel *_title;
    QLabel *_hint;
    QLineEdit *_code;
    QComboBox *_country;
    QLineEdit *_contact;
    QPushButton *_action;
};

} // namespace quorvel
