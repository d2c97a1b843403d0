/*
 * Connects the account-switching state to its view and carries out what the state asks for. Data
 * flows one way: the state emits changed, and publish copies its values into the view. User
 * actions go from the view straight to the state through accountActions(), and the state comes
 * back through the prompt overrides for confirmations, messages and navigation.
 */
#include "screens/auth/switch_account_screen.h"

#include "screens/auth/saved_account_selection_screen.h"
#include "screens/core/navigation.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/behaviour_components.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

// The state gets this screen twice, as the prompts it calls back and as its QObject parent. It is
// created in the initialiser list because the body needs its actions to build the view.
SwitchAccountScreen::SwitchAccountScreen(SignInContext ctx, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _state(new SwitchAccountState(ctx, *this, this)) {
    setObjectName(QStringLiteral("switchAccountScreen"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    _view = new SavedAccountSelectionScreen(SavedAccountSelectionMode::switchAccount, _state->accountActions(),
                                            _ctx.branding, this);
    column->addWidget(_view);
    // The connection comes before the load, because a QCoro task starts running at the call and
    // may emit changed early. The publish in between shows the loading state at once.
    connect(_state, &SwitchAccountState::changed, this, &SwitchAccountScreen::publish);
    publish();
    fireAndForget(_state->loadAccounts(), QStringLiteral("SwitchAccount"), QStringLiteral("load"));
}

void SwitchAccountScreen::publish() {
    _view->setLoading(_state->isLoading());
    _view->setCurrentAccount(_state->currentAccount());
    _view->setAccounts(_state->accounts());
    _view->setOrganizationLogos(_state->organizationLogos());
    _view->setValidationResults(_state->validationResults());
    _view->setBusyAccountKey(_state->switchingAccountKey());
}

// liveLocation is used without a null test here; the state calls this only after it has checked
// that the pointer is set.
QCoro::Task<bool> SwitchAccountScreen::confirmLeavingLiveLocation(LiveLocationExitGuard::Action action) {
    return _ctx.liveLocation->confirmAndStopIfNeeded(this, action);
}

QCoro::Task<bool> SwitchAccountScreen::confirmDeleteSavedAccount(SavedAccount account) {
    widgets::ConfirmOptions options;
    options.cancelLabel = widgets::kitText("savedAccountDeleteCancel");
    options.confirmLabel = widgets::kitText("savedAccountDeleteConfirm");
    // The two-argument arg() fills both places in one pass, so a "%2" inside a display name is
    // left as it is.
    return widgets::AppConfirmDialog::show(
        this, widgets::kitText("savedAccountDeleteTitle"),
        widgets::kitText("savedAccountDeleteMessage").arg(account.displayName(), account.organizationName), options);
}

void SwitchAccountScreen::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void SwitchAccountScreen::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void SwitchAccountScreen::openClubLogin(QString identifier) {
    nav::replaceAll(this, _ctx.screens.clubLoginScreen(identifier), true);
}

// In the state this call is the last step of the switch, as openClubLogin and signedOut are of
// their paths, so nothing there relies on this screen once it has been replaced.
void SwitchAccountScreen::switched(SignInTarget target) {
    nav::replaceAll(this, _ctx.screens.loginTransitionScreen(target), true);
}

void SwitchAccountScreen::signedOut() {
    if (_ctx.animationsEnabled()) {
        // Navigation waits for the overlay's callback, which may come after this screen is gone.
        // The guarded pointer then makes it do nothing, and the copied context means the callback
        // does not read a member of the screen.
        QPointer<SwitchAccountScreen> self(this);
        SignInContext ctx = _ctx;
        auto *overlay = new widgets::LogoutAnimationOverlay(window(), [self, ctx] {
            if (self) {
                nav::replaceAll(self, ctx.screens.startScreen(true), false);
            }
        });
        overlay->show();
        overlay->raise();
    } else {
        nav::replaceAll(this, _ctx.screens.startScreen(true), false);
    }
}

} // namespace quorvel
