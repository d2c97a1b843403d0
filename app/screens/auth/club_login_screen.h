/*
 * Puts the sign-in page on screen and answers its logic object. The widget privately implements
 * ClubLoginPrompts, so the ClubLoginState can ask for messages, filled fields, the saved-account
 * picker and the final hand-over without knowing any widget. User input goes the other way, from
 * the page into the state.
 */
#pragma once

#include "screens/auth/club_login_state.h"
#include "screens/auth/sign_in_context.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel {

class SavedAccountSelectionScreen;
namespace widgets {
class LoginField;
}

// The main door: sign-in by member number or e-mail with a password, the lockout after refused
// passwords, the saved-account shortcuts and the QR entry.
class ClubLoginScreen : public QWidget, private ClubLoginPrompts {
    Q_OBJECT

public:
    ClubLoginScreen(SignInContext ctx, std::optional<QString> initialIdentifier, QWidget *parent = nullptr);

    ClubLoginState *state() const { return _state; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<bool> confirmDeleteSavedAccount(SavedAccount account) override;
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void fillCredentials(const QString &identifier, const QString &password) override;
    void showSavedAccounts() override;
    void closeSavedAccounts() override;
    QPointer<QWidget> laterNoticeHost() override;
    void signedIn(SignInTarget target) override;

    void submit();
    void openQrLogin();
    void refresh();
    void publishToPicker();

    SignInContext _ctx;
    // Plain pointer, null until it is set; state() hands it out without giving up ownership.
    ClubLoginState *_state = nullptr;
    widgets::LoginField *_identifier = nullptr;
    widgets::LoginField *_password = nullptr;
    QCheckBox *_saveDetails = nullptr;
    QLabel *_saveDetailsSubtitle = nullptr;
    QPushButton *_savedButton = nullptr;
    QPushButton *_submit = nullptr;
    QLabel *_submitLabel = nullptr;
    QPushButton *_backToStart = nullptr;
    QPushButton *_forgot = nullptr;
    QToolButton *_qr = nullptr;
    // QPointer turns null by itself once the picker is destroyed, so test it before use instead of
    // keeping a raw pointer to a closed picker.
    QPointer<SavedAccountSelectionScreen> _picker;
};

} // namespace quorvel
