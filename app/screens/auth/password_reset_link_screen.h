/*
 * Widget for choosing a new password and its confirmation, with an error box, password
 * requirements and a way back to the sign-in. It keeps the widgets and their updates here, while
 * the rules, the busy state and the password change live in ResetPasswordScreenState, reachable
 * through state().
 */
#pragma once

#include "screens/auth/password_reset_link_state.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;

namespace quorvel {

// The screen of "/auth/reset-password".
class ResetPasswordScreen : public QWidget {
    Q_OBJECT

public:
    // Without a recoveryUserId the state never reports a recovery session, so canSubmit() stays
    // false and the error box shows the missing-token notice until another error replaces it.
    ResetPasswordScreen(ResetPasswordScreenState::Dependencies deps, std::optional<QString> recoveryUserId,
                        QWidget *parent = nullptr);
    ~ResetPasswordScreen() override;
    ResetPasswordScreenState &state() { return *_state; }

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateView();
    void showSuccessDialog();
    const AppLocalizations &texts() const;

    ResetPasswordScreenState *_state;
    QLabel *_title;
    QLabel *_icon;
    QLabel *_heading;
    QLabel *_subtitle;
    QWidget *_errorBox;
    QLabel *_errorIcon;
    QLabel *_errorLabel;
    QLabel *_passwordLabel;
    QLineEdit *_password;
    QPushButton *_passwordEye;
    QLabel *_passwordError;
    QLabel *_requirementsTitle;
    QList<QLabel *> _requirementIcons;
    QList<QLabel *> _requirementTexts;
    QLabel *_optionalNote;
    QLabel *_confirmationLabel;
    QLineEdit *_confirmation;
    QPushButton *_confirmationEye;
    QLabel *_confirmationError;
    QPushButton *_submit;
    QProgressBar *_submitBusy;
    QPushButton *_backToLogin;
};

} // namespace quorvel
