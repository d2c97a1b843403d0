#pragma once

#include "screens/auth/login_rules.h"
#include "screens/auth/saved_account_selection_screen.h"
#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The member's organisation for a sign-in: the system administrator's synthetic one, else the
// local mirror, the backend by UUID, by text id, the cached organisation, and finally a
// provisional one from the stored name and colours. Fails only without an organisation id.
QCoro::Task<Organization> resolveOrganizationForLogin(SignInContext ctx, Member member);
Organization systemAdminOrganization(const Timestamp &now);

// What the club sign-in asks of its page: the dialogs, the notices and where it goes on.
class ClubLoginPrompts {
public:
    virtual ~ClubLoginPrompts() = default;
    virtual QCoro::Task<bool> confirmDeleteSavedAccount(SavedAccount account) = 0;
    virtual void showError(const QString &message) = 0;
    virtual void showSuccess(const QString &message) = 0;
    // Puts a saved account's identifier and password (or only its identifier) into the form.
    virtual void fillCredentials(const QString &identifier, const QString &password) = 0;
    // Opens the saved-account cards over the page; closes them again.
    virtual void showSavedAccounts() = 0;
    virtual void closeSavedAccounts() = 0;
    // Where a notice of the optional set-up appears after the page was replaced.
    virtual QPointer<QWidget> laterNoticeHost() = 0;
    virtual void signedIn(SignInTarget target) = 0;
};

// The club sign-in: the credentials' check, the lockout after refused passwords and its tick, the
// saved accounts with their checks and logos, and what a sign-in stores for the next start.
class ClubLoginState : public QObject {
    Q_OBJECT

public:
    ClubLoginState(SignInContext ctx, ClubLoginPrompts &prompts, QObject *parent = nullptr);
    ~ClubLoginState() override;

    // Reads the stored lockout and the saved accounts.
    void start();

    // Checks the fields (fieldErrors tells the outcome), then signs in.
    QCoro::Task<void> signIn(QString identifier, QString password);
    QCoro::Task<void> loadSavedAccounts();
    // Reads the saved accounts again and opens their cards when there are any.
    QCoro::Task<void> openSavedAccounts();
    QCoro::Task<void> loginWithSavedAccount(SavedAccount account);
    // Asks first.
    QCoro::Task<void> deleteSavedAccount(SavedAccount account);
    // The cards' actions; they hold the state weakly, as the cards lie above the page.
    SavedAccountSelectionScreen::Actions savedAccountActions();

    void setSaveDetails(bool save);

    bool isLoading() const { return _isLoading; }
    bool loginCompleted() const { return _loginCompleted; }
    bool isLoadingSavedAccounts() const { return _isLoadingSavedAccounts; }
    // Whether this computer can keep a sign-in at all (a keychain answers).
    bool canSaveAccounts() const { return _saved.canSaveAccounts(); }
    bool saveDetails() const { return _saveDetails; }
    const LoginLockout &lockout() const { return _lockout; }
    const std::vector<SavedAccount> &savedAccounts() const { return _savedAccounts; }
    const std::map<QString, QString> &organizationLogos() const { return _logos; }
    const std::map<QString, SavedAccountValidationResult> &savedAccountStatuses() const { return _statuses; }
    const std::optional<QString> &busyAccountKey() const { return _busyKey; }

signals:
    void changed();
    // After every check of the fields: the texts under them, empty where a field is fine.
    void fieldErrors(QString identifierError, QString passwordError);

private:
    QCoro::Task<std::pair<Member, Organization>> loginWithSupabaseAuth(QString identifier, QString password);
    QCoro::Task<void> checkSavedAccountsAuth(std::vector<SavedAccount> accounts);
    QCoro::Task<void> loadOrganizationLogos(std::vector<SavedAccount> accounts);
    void applyCachedValidationStatuses(const std::vector<SavedAccount> &accounts);
    // Reads the saved accounts with their cached checks and logos; none once alive has ended.
    QCoro::Task<std::optional<std::vector<SavedAccount>>> takeSavedAccounts(LifetimeGuard::Token alive);
    void returnToManualLogin(const SavedAccount &account, SavedAccountValidationStatus status);
    void setBusyKey(std::optional<QString> key);
    void notify();
    void startLockoutTick();
    void onLockoutTick();
    void stopLockoutTick();
    // Shared: a running check keeps it alive after the page is gone.
    std::shared_ptr<SavedAccountValidationService> validation();

    SignInContext _ctx;
    ClubLoginPrompts &_prompts;
    SavedAccountsService _saved;
    std::shared_ptr<SavedAccountValidationService> _validation;
    LoginLockout _lockout;
    bool _saveDetails = true;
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
    LifetimeGuard _lifetime;
};

} // namespace quorvel
