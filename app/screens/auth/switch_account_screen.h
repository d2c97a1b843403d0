#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <map>
#include <memory>

namespace quorvel {

class SavedAccountSelectionScreen;

// Moves a signed-in user to another saved account with its stored password, signs out to the
// start screen or forgets a saved account. What it shows is the saved-account view.
class SwitchAccountScreen : public QWidget {
    Q_OBJECT

public:
    explicit SwitchAccountScreen(SignInContext ctx, QWidget *parent = nullptr);

    QCoro::Task<void> loadAccounts();
    QCoro::Task<void> switchToAccount(SavedAccount account);
    QCoro::Task<void> handleManualLogout();
    QCoro::Task<void> deleteAccount(SavedAccount account);

    std::optional<QString> switchingAccountKey() const { return _switchingAccountKey; }
    SavedAccountSelectionScreen *view() const { return _view; }

private:
    QCoro::Task<void> checkSavedAccountsAuth();
    QCoro::Task<void> openManualLoginForAccount(SavedAccount account);
    void publish();
    // Shared: a running check keeps it alive after the screen is gone.
    std::shared_ptr<SavedAccountValidationService> validation();

    SignInContext _ctx;
    SavedAccountsService _saved;
    std::shared_ptr<SavedAccountValidationService> _validation;
    SavedAccountSelectionScreen *_view = nullptr;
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
