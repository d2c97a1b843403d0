#pragma once

#include "screens/auth/saved_account_selection_screen.h"
#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the account switch asks of its page: the questions, the notices and where it goes on.
class SwitchAccountPrompts {
public:
    virtual ~SwitchAccountPrompts() = default;
    // Whether the member may leave while the live location is shared (and it is stopped then).
    virtual QCoro::Task<bool> confirmLeavingLiveLocation(LiveLocationExitGuard::Action action) = 0;
    virtual QCoro::Task<bool> confirmDeleteSavedAccount(SavedAccount account) = 0;
    virtual void showError(const QString &message) = 0;
    virtual void showSuccess(const QString &message) = 0;
    // The club sign-in with the identifier filled in, in place of every page.
    virtual void openClubLogin(QString identifier) = 0;
    virtual void switched(SignInTarget target) = 0;
    virtual void signedOut() = 0;
};

// Moves a signed-in user to another saved account with its stored password, signs out or forgets
// a saved account; the saved accounts with their checks and logos.
class SwitchAccountState : public QObject {
    Q_OBJECT

public:
    SwitchAccountState(SignInContext ctx, SwitchAccountPrompts &prompts, QObject *parent = nullptr);

    QCoro::Task<void> loadAccounts();
    QCoro::Task<void> switchToAccount(SavedAccount account);
    QCoro::Task<void> signOut();
    // Asks first.
    QCoro::Task<void> deleteAccount(SavedAccount account);
    // The cards' actions, holding the state weakly.
    SavedAccountSelectionScreen::Actions accountActions();

    bool isLoading() const { return _isLoading; }
    const std::optional<SavedAccount> &currentAccount() const { return _currentAccount; }
    const std::vector<SavedAccount> &accounts() const { return _accounts; }
    const std::map<QString, QString> &organizationLogos() const { return _logos; }
    const std::map<QString, SavedAccountValidationResult> &validationResults() const { return _results; }
    const std::optional<QString> &switchingAccountKey() const { return _switchingAccountKey; }

signals:
    void changed();

private:
    QCoro::Task<void> checkSavedAccountsAuth();
    QCoro::Task<void> openManualLoginForAccount(SavedAccount account);
    // Shared: a running check keeps it alive after the page is gone.
    std::shared_ptr<SavedAccountValidationService> validation();

    SignInContext _ctx;
    SwitchAccountPrompts &_prompts;
    SavedAccountsService _saved;
    std::shared_ptr<SavedAccountValidationService> _validation;
    std::optional<SavedAccount> _currentAccount;
    std::vector<SavedAccount> _accounts;
    std::map<QString, QString> _logos;
    std::map<QString, SavedAccountValidationResult> _results;
    bool _isLoading = true;
    bool _isValidatingAccounts = false;
    bool _hasValidatedAccounts = false;
    std::optional<QString> _switchingAccountKey;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
