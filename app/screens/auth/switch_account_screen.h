#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/auth/switch_account_state.h"

#include <QWidget>

namespace quorvel {

class SavedAccountSelectionScreen;

// Moves a signed-in user to another saved account with its stored password, signs out to the
// start screen or forgets a saved account. What it shows is the saved-account view.
class SwitchAccountScreen : public QWidget, private SwitchAccountPrompts {
    Q_OBJECT

public:
    explicit SwitchAccountScreen(SignInContext ctx, QWidget *parent = nullptr);

    SwitchAccountState *state() const { return _state; }
    SavedAccountSelectionScreen *view() const { return _view; }

private:
    QCoro::Task<bool> confirmLeavingLiveLocation(LiveLocationExitGuard::Action action) override;
    QCoro::Task<bool> confirmDeleteSavedAccount(SavedAccount account) override;
    void showError(const QString &message) override;
    void showSuccess(const QString &message) override;
    void openClubLogin(QString identifier) override;
    void switched(SignInTarget target) override;
    void signedOut() override;
    void publish();

    SignInContext _ctx;
    SwitchAccountState *_state = nullptr;
    SavedAccountSelectionScreen *_view = nullptr;
};

} // namespace quorvel
