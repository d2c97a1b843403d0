#include "screens/auth/club_login_screen.h"

#include "screens/auth/saved_account_selection_screen.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

ClubLoginScreen::ClubLoginScreen(SignInContext ctx, std::optional<QString> initialIdentifier, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _state(new ClubLoginState(ctx, *this, this)) {
    setObjectName(QStringLiteral("clubLoginScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    outer->addWidget(new widgets::AppHeaderBar(widgets::kitText("clubLoginTitle"), this));

    auto *form = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 16);
    auto *headerRow = new QHBoxLayout;
    auto *tile = new widgets::IconTile(QStringLiteral("person_outline"), QColor(theme::AppColors::brand), 0.12, form);
    headerRow->addWidget(tile, 0, Qt::AlignTop);
    headerRow->addWidget(
        widgets::roleLabel(widgets::kitText("clubLoginIntro"), "clubLoginIntro", QStringLiteral("clubLoginIntro")), 1);
    _qr = new QToolButton(form);
    _qr->setObjectName(QStringLiteral("clubLoginQrButton"));
    _qr->setToolTip(widgets::kitText("clubLoginQrTooltip"));
    _qr->setIcon(widgets::icon(QStringLiteral("shield"), QColor(theme::AppColors::brand), 26));
    _qr->setIconSize(QSize(26, 26));
    _qr->setAutoRaise(true);
    _qr->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(_qr, 0, Qt::AlignTop);
    column->addLayout(headerRow);

    _identifier = new widgets::LoginField(widgets::kitText("clubLoginIdentifierLabel"), false,
                                          QStringLiteral("clubLoginIdentifier"), form);
    column->addWidget(_identifier);
    _password = new widgets::LoginField(widgets::kitText("clubLoginPasswordLabel"), true,
                                        QStringLiteral("clubLoginPassword"), form);
    column->addWidget(_password);

    auto *hintRow = new QHBoxLayout;
    auto *info = new QLabel(form);
    info->setPixmap(widgets::iconPixmap(QStringLiteral("info_outline"), QColor(theme::AppColors::textBody), 18));
    hintRow->addWidget(info, 0, Qt::AlignTop);
    hintRow->addWidget(
        widgets::roleLabel(widgets::kitText("clubLoginHint"), "clubLoginHint", QStringLiteral("clubLoginHint")), 1);
    column->addLayout(hintRow);

    auto *saveRow = new QVBoxLayout;
    saveRow->setSpacing(2);
    _saveDetails = new QCheckBox(widgets::kitText("clubLoginSaveDetails"), form);
    _saveDetails->setObjectName(QStringLiteral("clubLoginSaveDetails"));
    _saveDetails->setChecked(true);
    saveRow->addWidget(_saveDetails);
    _saveDetailsSubtitle =
        widgets::roleLabel(widgets::kitText("clubLoginSaveDetailsSubtitle"), "clubLoginSaveDetailsSubtitle",
                           QStringLiteral("clubLoginSaveDetailsSubtitle"));
    saveRow->addWidget(_saveDetailsSubtitle);
    column->addLayout(saveRow);

    _savedButton = widgets::outlinedButton(QString(), QStringLiteral("clubLoginSavedAccounts"), form);
    _savedButton->setIcon(widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::brand), 18));
    _savedButton->hide();
    column->addWidget(_savedButton);

    _submit = widgets::primaryButton(widgets::kitText("clubLoginSubmit"), QColor(theme::AppColors::brand),
                                     QStringLiteral("clubLoginSubmit"), form);
    column->addWidget(_submit);
    _submitLabel = new QLabel(_submit);
    _submitLabel->setObjectName(QStringLiteral("clubLoginSubmitLabel"));
    _submitLabel->setAlignment(Qt::AlignCenter);
    _submitLabel->setWordWrap(true);
    _submitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _submit->installEventFilter(this);

    auto *links = new QHBoxLayout;
    _backToStart =
        widgets::textButton(widgets::kitText("clubLoginBackToStart"), QStringLiteral("clubLoginBackToStart"), form);
    _forgot = widgets::textButton(widgets::kitText("clubLoginForgotPassword"),
                                  QStringLiteral("clubLoginForgotPassword"), form);
    links->addWidget(_backToStart);
    links->addStretch(1);
    links->addWidget(_forgot);
    column->addLayout(links);

    outer->addWidget(new widgets::AppBackground(widgets::centredCard(form, 520, nullptr)), 1);

    if (initialIdentifier && !initialIdentifier->trimmed().isEmpty()) {
        _identifier->setText(initialIdentifier->trimmed());
    }
    connect(_password, &widgets::LoginField::submitted, this, &ClubLoginScreen::submit);
    connect(_submit, &QPushButton::clicked, this, &ClubLoginScreen::submit);
    connect(_qr, &QToolButton::clicked, this, &ClubLoginScreen::openQrLogin);
    connect(_savedButton, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->openSavedAccounts(), QStringLiteral("LOGIN"), QStringLiteral("saved accounts"));
    });
    connect(_backToStart, &QPushButton::clicked, this,
            [this] { nav::replaceAll(this, _ctx.screens.startScreen(false), true); });
    connect(_forgot, &QPushButton::clicked, this,
            [this] { nav::push(this, _ctx.screens.forgotPasswordScreen(), true); });
    connect(_saveDetails, &QCheckBox::toggled, _state, &ClubLoginState::setSaveDetails);
    connect(_state, &ClubLoginState::changed, this, [this] {
        publishToPicker();
        refresh();
    });
    connect(_state, &ClubLoginState::fieldErrors, this, [this](const QString &identifier, const QString &password) {
        _identifier->setError(identifier);
        _password->setError(password);
    });
    _state->start();
    refresh();
}

void ClubLoginScreen::submit() {
    fireAndForget(_state->signIn(_identifier->text(), _password->text()), QStringLiteral("LOGIN"),
                  QStringLiteral("sign-in"));
}

bool ClubLoginScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _submit && event->type() == QEvent::Resize) {
        _submitLabel->setGeometry(_submit->rect().adjusted(12, 4, -12, -4));
    }
    return QWidget::eventFilter(watched, event);
}

void ClubLoginScreen::refresh() {
    const bool loading = _state->isLoading();
    const bool blocked = loading || _state->loginCompleted();
    const LoginLockout &lockout = _state->lockout();
    const bool locked = lockout.isLockedOut();
    _identifier->setEnabled(!blocked);
    _password->setEnabled(!blocked);
    // Without a keychain nothing can be remembered: the box is off and says why.
    const bool canSave = _state->canSaveAccounts();
    {
        const QSignalBlocker quiet(_saveDetails);
        _saveDetails->setChecked(_state->saveDetails() && canSave);
    }
    _saveDetails->setEnabled(!blocked && canSave);
    _saveDetailsSubtitle->setText(canSave ? widgets::kitText("clubLoginSaveDetailsSubtitle")
                                          : widgets::kitText("secureStoreUnavailable"));
    _backToStart->setEnabled(!blocked);
    _forgot->setEnabled(!blocked);
    _qr->setEnabled(!loading);
    const std::size_t saved = _state->savedAccounts().size();
    _savedButton->setVisible(saved > 0);
    _savedButton->setEnabled(!_state->isLoadingSavedAccounts() && !blocked);
    _savedButton->setText(_state->isLoadingSavedAccounts() ? widgets::kitText("clubLoginSavedAccountsLoading")
                                                           : widgets::kitText("clubLoginSavedAccounts").arg(saved));
    _submit->setEnabled(!loading && !locked && !_state->loginCompleted());
    // The lockout message is long: it wraps inside the button instead of being cut off.
    const QString label = locked ? lockout.message() : widgets::kitText("clubLoginSubmit");
    _submitLabel->setText(loading ? QString() : label);
    _submitLabel->setGeometry(_submit->rect().adjusted(12, 4, -12, -4));
    widgets::setButtonBusy(_submit, loading, QString());
    _submit->setText(QString());
    _submit->setAccessibleName(label);
}

void ClubLoginScreen::publishToPicker() {
    if (_picker) {
        _picker->setAccounts(_state->savedAccounts());
        _picker->setOrganizationLogos(_state->organizationLogos());
        _picker->setValidationResults(_state->savedAccountStatuses());
        _picker->setBusyAccountKey(_state->busyAccountKey());
    }
}

void ClubLoginScreen::showSavedAccounts() {
    SavedAccountSelectionScreen::Actions actions = _state->savedAccountActions();
    auto holder = std::make_shared<QPointer<SavedAccountSelectionScreen>>();
    actions.onBottomAction = [holder] {
        if (*holder) {
            nav::popTop(*holder);
        }
    };
    auto *picker = new SavedAccountSelectionScreen(SavedAccountSelectionMode::loginPicker, actions, _ctx.branding);
    *holder = picker;
    _picker = picker;
    publishToPicker();
    refresh();
    nav::push(this, picker, true);
}

void ClubLoginScreen::closeSavedAccounts() {
    if (_picker) {
        nav::popTop(_picker);
    }
}

QCoro::Task<bool> ClubLoginScreen::confirmDeleteSavedAccount(SavedAccount account) {
    widgets::ConfirmOptions options;
    options.cancelLabel = widgets::kitText("savedAccountDeleteCancel");
    options.confirmLabel = widgets::kitText("savedAccountDeleteConfirm");
    options.destructive = true;
    return widgets::AppConfirmDialog::show(
        _picker ? static_cast<QWidget *>(_picker) : this, widgets::kitText("savedAccountDeleteTitle"),
        widgets::kitText("savedAccountDeleteMessage").arg(account.displayName(), account.organizationName), options);
}

void ClubLoginScreen::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void ClubLoginScreen::showSuccess(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void ClubLoginScreen::fillCredentials(const QString &identifier, const QString &password) {
    _identifier->setText(identifier);
    _password->setText(password);
}

QPointer<QWidget> ClubLoginScreen::laterNoticeHost() {
    return window();
}

void ClubLoginScreen::signedIn(SignInTarget target) {
    nav::replace(this, _ctx.screens.loginTransitionScreen(target), true);
}

void ClubLoginScreen::openQrLogin() {
    if (_state->isLoading() || _state->loginCompleted()) {
        return;
    }
    // The desktop has no scanner: the screen only says so and never answers a result, so the
    // QR sign-in ends here as cancelled.
    nav::push(this, _ctx.screens.loginQrScannerScreen(), true);
}

} // namespace quorvel
