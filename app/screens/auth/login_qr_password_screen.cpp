/*
 * Builds the password step of the QR sign-in and connects it to a state object that does the work.
 * Input goes to the state's save, checkStatus and logout coroutines, and the outcome comes back
 * through its signals. The changed signal leads to refresh, which derives labels, visibility and
 * enabled buttons from the state alone; done and signedOut leave the page.
 */
#include "screens/auth/login_qr_password_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {
const QColor kQrBrand(theme::AppColors::brand);
const QString kQrPasswordTag = QStringLiteral("LoginQrPassword");
} // namespace

// The state is built from _deps and not from deps, which has already been moved from, so _deps
// must be initialised before _state. The screen owns the state as its parent.
LoginQrPasswordScreen::LoginQrPasswordScreen(Dependencies deps, QWidget *parent)
    : QWidget(parent), _deps(std::move(deps)), _state(new LoginQrPasswordState(_deps.reset, _deps.auth, this)) {
    setObjectName(QStringLiteral("loginQrPasswordScreen"));
    // No back control: the step ends only through its own buttons.
    QVBoxLayout *outer = nullptr;
    QVBoxLayout *column = nullptr;
    // Hands back two layouts: column takes the rows of the form one after another, while outer
    // receives the finished card at the end.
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
        // The eye button is recognised by being checkable, so it must have been added before this
        // loop, and another checkable action on the first field would switch the repeat field too.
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

    // Shared by the button and by submitting the repeat field. Both texts are passed in either
    // mode, even while the repeat field is hidden.
    const auto saving = [this] {
        fireAndForget(_state->save(_password->text(), _repeat->text()), kQrPasswordTag, QStringLiteral("save"));
    };
    connect(_save, &QPushButton::clicked, this, saving);
    connect(_repeat, &widgets::LoginField::submitted, this, saving);
    connect(_switchMode, &QPushButton::clicked, _state, &LoginQrPasswordState::toggleMode);
    connect(_recheck, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->checkStatus(), kQrPasswordTag, QStringLiteral("status check")); });
    connect(_logout, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->logout(), kQrPasswordTag, QStringLiteral("sign-out")); });
    connect(_state, &LoginQrPasswordState::changed, this, &LoginQrPasswordScreen::refresh);
    // When the repeat field was not part of the check, its present error text stays untouched; an
    // empty text clears an error.
    connect(_state, &LoginQrPasswordState::fieldErrors, this,
            [this](const QString &password, const QString &repeat, bool repeatChecked) {
                _password->setError(password);
                if (repeatChecked) {
                    _repeat->setError(repeat);
                }
            });
    // The first field serves both modes under different labels, so what was typed for one mode
    // must not be carried over into the other.
    connect(_state, &LoginQrPasswordState::modeToggled, this, [this] {
        _password->setText(QString());
        _repeat->setText(QString());
        _password->setError(QString());
        _repeat->setError(QString());
    });
    connect(_state, &LoginQrPasswordState::done, this, &LoginQrPasswordScreen::finish);
    // Without a start screen to go to, the page stays where it is.
    connect(_state, &LoginQrPasswordState::signedOut, this, [this] {
        if (_deps.startScreen) {
            nav::replaceAll(this, _deps.startScreen(), false);
        }
    });
    // Several widgets were created with empty texts and get their first ones here, before the
    // state has emitted anything.
    refresh();
}

// Qt sends this event again whenever the page is shown anew, so the request goes through
// askStatusOnce and not straight to checkStatus.
void LoginQrPasswordScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _state->askStatusOnce();
}

// With a next screen the whole stack is replaced and completed is not emitted. Otherwise completed
// goes out first, so its listeners run before this page is popped.
void LoginQrPasswordScreen::finish() {
    if (_deps.next) {
        nav::replaceAll(this, _deps.next(), false);
        return;
    }
    emit completed();
    nav::popTop(this);
}

// Keeps no state of its own and can be called at any time after the widgets exist.
void LoginQrPasswordScreen::refresh() {
    const bool existing = _state->useExistingPassword();
    const bool checking = _state->isCheckingStatus();
    const bool saving = _state->isSaving();
    const std::optional<QString> &error = _state->errorText();
    _explanation->setText(widgets::kitText(existing ? "qrPasswordExplainExisting" : "qrPasswordExplainNew"));
    _checking->setVisible(checking);
    // The label is found by object name, which belongs to the name qrPassword given to the field
    // in the constructor; change the two together.
    _password->findChild<QLabel *>(QStringLiteral("qrPasswordLabel"))
        ->setText(widgets::kitText(existing ? "qrPasswordExistingLabel" : "qrPasswordNewLabel"));
    _repeat->setVisible(!existing);
    _error->setVisible(error.has_value());
    // An absent error also empties the label, so no old text is left behind it.
    _error->setText(error.value_or(QString()));
    // Saving blocks all four buttons, while a status check blocks only saving and switching the
    // mode. With checking true and saving false, the user can still ask again or sign out.
    const bool idle = !saving && !checking;
    widgets::setButtonBusy(_save, saving,
                           widgets::kitText(existing ? "qrPasswordConfirmExisting" : "qrPasswordSaveNew"));
    // Comes after setButtonBusy so that idle has the last word: during a status check the button
    // is disabled although it is not shown as busy.
    _save->setEnabled(idle);
    _switchMode->setText(widgets::kitText(existing ? "qrPasswordUseNew" : "qrPasswordUseExisting"));
    _switchMode->setEnabled(idle);
    _recheck->setEnabled(!saving);
    _logout->setEnabled(!saving);
}

} // namespace quorvel
