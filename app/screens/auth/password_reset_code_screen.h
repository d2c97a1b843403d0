#pragma once

#include "screens/auth/password_reset_code_state.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;

namespace quorvel {

// The screen of the reset by code. Opened by the sign-in screens; closes itself through
// closeRequested() (the navigator pops it) after the new password is set or on its back button.
class PasswordResetCodeScreen : public QWidget {
    Q_OBJECT

public:
    PasswordResetCodeScreen(PasswordResetService &reset, AuthService &auth, QWidget *parent = nullptr);
    PasswordResetCodeScreen(PasswordResetService &reset, AuthService &auth, Clock &clock, QWidget *parent = nullptr);
    ~PasswordResetCodeScreen() override;

    PasswordResetCodeScreenState &state() { return *_state; }

signals:
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateView();
    const AppLocalizations &texts() const;

    PasswordResetCodeScreenState *_state;
    QLabel *_title;
    QPushButton *_back;
    QLabel *_icon;
    QLabel *_heading;
    QLabel *_stepLine;
    QLabel *_stepTitle;
    QLabel *_sentText;
    QLabel *_identifierLabel;
    QLineEdit *_identifier;
    QLineEdit *_code;
    QLineEdit *_newPassword;
    QLineEdit *_confirmation;
    QPushButton *_main;
    QProgressBar *_mainBusy;
    QPushButton *_resend;
};

} // namespace quorvel
