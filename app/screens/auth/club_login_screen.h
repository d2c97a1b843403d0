#pragma once

#include "screens/auth/login_rules.h"
#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel {

class SavedAccountSelectionScreen;
namespace widgets {
class LoginField;
}

// The member's organisation for a sign-in: the system administrator's synthetic one, else the
// local mirror, the backend by UUID, by text id, the cached organisation, and finally a
// provisional one from the stored name and colours. Fails only without an organisation id.
QCoro::Task<Organization> resolveOrganizationForLogin(SignInContext ctx, Member member);
Organization systemAdminOrganization(const Timestamp &now);

// The main door: sign-in by member number or e-mail with a password, the lockout after refused
// passwords, the saved-account shortcuts and the QR entry.
class ClubLoginScreen : public QWidget {
    Q_OBJECT

public:
    ClubLoginScreen(SignInContext ctx, std::optional<QString> initialIdentifier, QWidget *parent = nullptr);
    ~ClubLoginScreen() override;

    QCoro::Task<void> loginToOrganization();
    QCoro::Task<void> loadSavedAccounts();
    QCoro::Task<void> showSavedAccountsSheet();
    QCoro::Task<void> loginWithSavedAccount(SavedAccount account);
    QCoro::Task<void> deleteSavedAccount(SavedAccount account);
    QCoro::Task<void> openQrLogin();

    bool isLoading() const { return _isLoading; }
    bool loginCompleted() const { return _loginCompleted; }
    const LoginLockout &lockout() const { return _lockout; }
    const std::vector<SavedAccount> &savedAccounts() const { return _savedAccounts; }
    const std::map<QString, SavedAccountValidationResult> &savedAccountStatuses() const { return _statuses; }
    const std::optional<QString> &busyAccountKey() const { return _busyKey; }
    widgets::LoginField *identifierField() const { return _identifier; }
    widgets::LoginField *passwordField() const { return _password; }
    // What the main button says (the lockout message while locked).
    QString submitText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<std::pair<Member, Organization>> loginWithSupabaseAuth(QString identifier, QString password);
    QCoro::Task<void> checkSavedAccountsAuth(std::vector<SavedAccount> accounts);
    QCoro::Task<void> loadOrganizationLogos(std::vector<SavedAccount> accounts);
    void applyCachedValidationStatuses(const std::vector<SavedAccount> &accounts);
    // Reads the saved accounts into the shortcuts with their cached checks and logos; none once
    // alive has ended.
    QCoro::Task<std::optional<std::vector<SavedAccount>>> takeSavedAccounts(LifetimeGuard::Token alive);
    void returnToManualLogin(const SavedAccount &account, SavedAccountValidationStatus status);
    void setBusyKey(std::optional<QString> key);
    void publish();
    void startLockoutTick();
    void onLockoutTick();
    void stopLockoutTick();
    void refresh();
    bool validate();
    // Shared: a running check keeps it alive after the screen is gone.
    std::shared_ptr<SavedAccountValidationService> validation();

    SignInContext _ctx;
    SavedAccountsService _saved;
    std::shared_ptr<SavedAccountValidationService> _validation;
    LoginLockout _lockout;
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
    bool _isLoading = false;
    bool _loginCompleted = false;
    std::vector<SavedAccount> _savedAccounts;
    std::map<QString, QString> _logos;
    std::map<QString, SavedAccountValidationResult> _statuses;
    std::optional<QString> _busyKey;
    bool _isLoadingSavedAccounts = false;
    bool _isCheckingSavedAccounts = false;
    bool _savedAccountsChecked = false;
    Clock::TimerId _tick = 0;
    QPointer<SavedAccountSelectionScreen> _picker;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
