#include "screens/auth/login_qr_password_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {
const QColor kQrBrand(theme::AppColors::brand);
const QString kQrPasswordTag = QStringLiteral("LoginQrPassword");
} // namespace

bool isAcceptableQrPassword(const QString &password) {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    for (const QChar c : password) {
        upper |= c >= u'A' && c <= u'Z';
        lower |= c >= u'a' && c <= u'z';
        digit |= c >= u'0' && c <= u'9';
    }
    return password.size() >= 8 && upper && lower && digit;
}

LoginQrPasswordScreen::LoginQrPasswordScreen(Dependencies deps, QWidget *parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("loginQrPasswordScreen"));
    // No back control: the step ends only through its own buttons.
    QVBoxLayout *outer = nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *form = widgets::formPageTop(this, widgets::kitText("qrPasswordTitle"), QStringLiteral("lock_outline"),
                                         kQrBrand, 48, &outer, &column);
    auto *heading = widgets::roleLabel(widgets::kitText("qrPasswordHeading"), "qrPasswordHeading",
                                       QStringLiteral("qrPasswordHeading"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    _explanation = widgets::roleLabel(QString(), "qrPasswordExplanation", QStringLiteral("qrPasswordExplanation"));
    _explanation->setAlignment(Qt::AlignCenter);
    column->addWidget(_explanation);
    _checking = new widgets::BusySpinner(kQrBrand, 28, form);
    column->addWidget(_checking, 0, Qt::AlignHCenter);
    _password = new widgets::LoginField(QString(), true, QStringLiteral("qrPassword"), form);
    _password->setLeadingIcon(QStringLiteral("lock_outline"));
    _password->addVisibilityToggle();
    column->addWidget(_password);
    _repeat = new widgets::LoginField(widgets::kitText("qrPasswordRepeatLabel"), true,
                                      QStringLiteral("qrPasswordRepeat"), form);
    _repeat->setLeadingIcon(QStringLiteral("shield"));
    column->addWidget(_repeat);
    // One eye button shows or hides both fields.
    for (QAction *action : _password->edit()->actions()) {
        if (action->isCheckable()) {
            connect(action, &QAction::toggled, this, [this](bool shown) {
                _repeat->edit()->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            });
        }
    }
    _error = widgets::roleLabel(QString(), "qrPasswordScreenError", QStringLiteral("qrPasswordScreenError"));
    _error->setAlignment(Qt::AlignCenter);
    column->addWidget(_error);
    _save = widgets::primaryButton(QString(), kQrBrand, QStringLiteral("qrPasswordSave"), form);
    _save->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), Qt::white, 18));
    column->addWidget(_save);
    _switchMode = widgets::textButton(QString(), QStringLiteral("qrPasswordSwitchMode"), form);
    column->addWidget(_switchMode, 0, Qt::AlignHCenter);
    _recheck = widgets::textButton(widgets::kitText("qrPasswordRecheck"), QStringLiteral("qrPasswordRecheck"), form);
    column->addWidget(_recheck, 0, Qt::AlignHCenter);
    _logout = widgets::textButton(widgets::kitText("qrPasswordLogout"), QStringLiteral("qrPasswordLogout"), form);
    column->addWidget(_logout, 0, Qt::AlignHCenter);
    outer->addWidget(new widgets::AppBackground(widgets::centredCard(form, 480, nullptr)), 1);

    const auto saving = [this] { fireAndForget(save(), kQrPasswordTag, QStringLiteral("save")); };
    connect(_save, &QPushButton::clicked, this, saving);
    connect(_repeat, &widgets::LoginField::submitted, this, saving);
    connect(_switchMode, &QPushButton::clicked, this, [this] { toggleMode(); });
    connect(_recheck, &QPushButton::clicked, this,
            [this] { fireAndForget(checkStatus(), kQrPasswordTag, QStringLiteral("status check")); });
    connect(_logout, &QPushButton::clicked, this,
            [this] { fireAndForget(logout(), kQrPasswordTag, QStringLiteral("sign-out")); });
    refresh();
}

void LoginQrPasswordScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!_statusAsked) {
        _statusAsked = true;
        // After the first frame, as the page should show before the check answers.
        QTimer::singleShot(0, this,
                           [this] { fireAndForget(checkStatus(), kQrPasswordTag, QStringLiteral("status check")); });
    }
}

QCoro::Task<void> LoginQrPasswordScreen::checkStatus() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _statusAsked = true;
    _isCheckingStatus = true;
    _errorText.reset();
    refresh();
    try {
        auto asking = guarded(alive, _deps.reset.qrPasswordChangeRequired());
        const bool required = co_await asking;
        if (!required) {
            finish();
            co_return;
        }
        _isCheckingStatus = false;
    } catch (...) {
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[LoginQrPassword] status check failed: ") +
               quorvel::errorText(std::current_exception()));
        _isCheckingStatus = false;
        _errorText = widgets::kitText("qrPasswordStatusFailed");
    }
    refresh();
}

bool LoginQrPasswordScreen::validate() {
    const QString password = _password->text();
    if (_useExistingPassword) {
        return _password->setError(password.isEmpty() ? widgets::kitText("qrPasswordEmpty") : QString());
    }
    const bool passwordOk =
        _password->setError(isAcceptableQrPassword(password) ? QString() : widgets::kitText("qrPasswordRule"));
    const bool repeatOk =
        _repeat->setError(_repeat->text() == password ? QString() : widgets::kitText("qrPasswordMismatch"));
    return passwordOk && repeatOk;
}

QCoro::Task<void> LoginQrPasswordScreen::save() {
    if (_isSaving || _isCheckingStatus || !validate()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const bool existing = _useExistingPassword;
    _isSaving = true;
    _errorText.reset();
    refresh();
    try {
        auto saving = existing ? _deps.reset.recoverQrPasswordChange(_password->text())
                               : _deps.reset.completeQrPasswordChange(_password->text());
        co_await saving;
        if (alive) {
            // Saving stays set: nothing can be pressed while the page goes.
            finish();
        }
        co_return;
    } catch (...) {
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[LoginQrPassword] save failed: ") + quorvel::errorText(std::current_exception()));
    }
    _isSaving = false;
    _errorText = widgets::kitText(existing ? "qrPasswordConfirmFailed" : "qrPasswordSaveFailed");
    refresh();
}

QCoro::Task<void> LoginQrPasswordScreen::logout() {
    if (_isSaving) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _isSaving = true;
    refresh();
    bool signedOut = false;
    try {
        auto signingOut = _deps.auth.logout();
        co_await signingOut;
        signedOut = true;
    } catch (...) {
        appLog(QStringLiteral("[LoginQrPassword] sign-out failed: ") + quorvel::errorText(std::current_exception()));
    }
    if (!signedOut) {
        try {
            auto discarding = _deps.auth.discardInvalidIdentitySession();
            co_await discarding;
        } catch (...) {
            appLog(QStringLiteral("[LoginQrPassword] discarding the session failed: ") +
                   quorvel::errorText(std::current_exception()));
        }
    }
    if (alive && _deps.startScreen) {
        nav::replaceAll(this, _deps.startScreen(), false);
    }
}

void LoginQrPasswordScreen::toggleMode() {
    if (_isSaving || _isCheckingStatus) {
        return;
    }
    _useExistingPassword = !_useExistingPassword;
    _password->setText(QString());
    _repeat->setText(QString());
    _password->setError(QString());
    _repeat->setError(QString());
    _errorText.reset();
    refresh();
}

void LoginQrPasswordScreen::finish() {
    if (_deps.next) {
        nav::replaceAll(this, _deps.next(), false);
        return;
    }
    emit completed();
    nav::popTop(this);
}

void LoginQrPasswordScreen::refresh() {
    const bool existing = _useExistingPassword;
    _explanation->setText(widgets::kitText(existing ? "qrPasswordExplainExisting" : "qrPasswordExplainNew"));
    _checking->setVisible(_isCheckingStatus);
    _password->findChild<QLabel *>(QStringLiteral("qrPasswordLabel"))
        ->setText(widgets::kitText(existing ? "qrPasswordExistingLabel" : "qrPasswordNewLabel"));
    _repeat->setVisible(!existing);
    _error->setVisible(_errorText.has_value());
    _error->setText(_errorText.value_or(QString()));
    const bool idle = !_isSaving && !_isCheckingStatus;
    widgets::setButtonBusy(_save, _isSaving,
                           widgets::kitText(existing ? "qrPasswordConfirmExisting" : "qrPasswordSaveNew"));
    _save->setEnabled(idle);
    _switchMode->setText(widgets::kitText(existing ? "qrPasswordUseNew" : "qrPasswordUseExisting"));
    _switchMode->setEnabled(idle);
    _recheck->setEnabled(!_isSaving);
    _logout->setEnabled(!_isSaving);
}

} // namespace quorvel
