/*
 * Builds the page for choosing a new password, with five requirements marked as they are met, and
 * draws it from a ResetPasswordScreenState. Typing, eye buttons, submit and the way back all go to
 * the state. Its changed signal leads to updateView(), which sets the page anew, errorNotice
 * becomes a snack bar and passwordChanged opens a dialog, whose OK button calls
 * successAcknowledged(). The requirement rows are built and later filled by index, so their order
 * in the constructor and in updateView() must agree.
 */
#include "screens/auth/password_reset_link_screen.h"

#include "generated_l10n/app_localizations.h"
#include "screens/auth/account_page_parts.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/behaviour_components.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The fallback handed to textsOr(), German whatever language the kit reports.
const AppLocalizations &germanScreenTexts() {
    return lookupAppLocalizations(AppLocale{QStringLiteral("de"), {}});
}

// Vertical centring is added here, so callers pass just the horizontal part: Qt::AlignHCenter
// gives a label centred both ways. Wrapping lets a long translation grow downwards within the
// form's width.
QLabel *linkLabel(QWidget *parent, const char *name, Qt::Alignment alignment = Qt::AlignLeft) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(alignment | Qt::AlignVCenter);
    l->setWordWrap(true);
    return l;
}

// An eye, open (the text shows) or struck through.
QIcon eyeIcon(bool open) {
    // The icon tells the present state, not what a click would do: the open eye stands for text
    // that is readable now.
    return widgets::icon(open ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                         QColor(theme::AppColors::iconMuted), 24);
}

// An open requirement: an empty grey circle.
QPixmap emptyCircle(int size) {
    return widgets::iconPixmap(QStringLiteral("radio_button_unchecked"), QColor(theme::AppColors::iconDisabled), size);
}

// A password field with its lock icon and an eye button that focus traversal skips.
QWidget *passwordRow(QWidget *parent, QLineEdit **edit, QPushButton **eye, const char *name) {
    // The row is returned, the field and its eye come back through edit and eye, which are written
    // without a check and so must not be null. The eye's object name is the field's plus "Eye", as
    // in resetPasswordPasswordEye.
    auto *row = new QWidget(parent);
    auto *layout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
    *edit = new QLineEdit(row);
    (*edit)->setObjectName(QString::fromLatin1(name));
    (*edit)->setEchoMode(QLineEdit::Password);
    (*edit)->setMinimumHeight(44);
    (*edit)->addAction(widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::mutedText)),
                       QLineEdit::LeadingPosition);
    *eye = new QPushButton(row);
    (*eye)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Eye"));
    (*eye)->setFlat(true);
    (*eye)->setFocusPolicy(Qt::NoFocus);
    (*eye)->setFixedSize(40, 40);
    (*eye)->setCursor(Qt::PointingHandCursor);
    // The stretch gives the field the spare width, while the eye stays at its fixed 40 px.
    layout->addWidget(*edit, 1);
    layout->addWidget(*eye);
    return row;
}

} // namespace

ResetPasswordScreen::ResetPasswordScreen(ResetPasswordScreenState::Dependencies deps,
                                         std::optional<QString> recoveryUserId, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("resetPasswordScreen"));
    account_page::paintWhite(this);
    // Dependencies and user id move into the state, so the parameters must not be used after this
    // line. The state is a child of the page and is deleted with it.
    _state = new ResetPasswordScreenState(std::move(deps), std::move(recoveryUserId), this);

    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    _title = linkLabel(this, "resetPasswordBarTitle");
    outer->addWidget(_title);

    auto *scroll = widgets::plainScrollArea(this);
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {24, 16, 24, 24});
    auto *form = new QWidget(content);
    // The form is centred and does not fill the column, so these two limits keep its width between
    // 400 and 440 px.
    form->setMinimumWidth(400);
    form->setMaximumWidth(440);
    auto *f = new QVBoxLayout(form);
    f->setSpacing(10);
    _icon = linkLabel(form, "resetPasswordIcon", Qt::AlignHCenter);
    _icon->setPixmap(widgets::iconPixmap(QStringLiteral("lock_outline"), QColor(theme::AppColors::infoText), 64));
    _heading = linkLabel(form, "resetPasswordHeading", Qt::AlignHCenter);
    _subtitle = linkLabel(form, "resetPasswordSubtitle", Qt::AlignHCenter);
    // Icon and text share one box, so updateView() shows or hides the whole error with a single
    // call.
    _errorBox = new QWidget(form);
    _errorBox->setObjectName(QStringLiteral("resetPasswordErrorBox"));
    auto *errorLayout = new QHBoxLayout(_errorBox);
    _errorIcon = new QLabel(_errorBox);
    _errorIcon->setPixmap(
        widgets::iconPixmap(QStringLiteral("error_outline"), QColor(theme::AppColors::dangerStrong), 22));
    _errorLabel = linkLabel(_errorBox, "resetPasswordErrorText");
    // Aligned to the top, so the icon stays beside the first line when the message wraps.
    errorLayout->addWidget(_errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(_errorLabel, 1);
    _passwordLabel = linkLabel(form, "resetPasswordPasswordLabel");
    // passwordRow() sets both members, which the connections and updateView() use later. Only the
    // row goes into the form's layout; the field and the eye sit in the row's own.
    QWidget *passwordLine = passwordRow(form, &_password, &_passwordEye, "resetPasswordPassword");
    _passwordError = linkLabel(form, "resetPasswordPasswordError");
    _requirementsTitle = linkLabel(form, "resetPasswordRequirementsTitle");
    for (QWidget *w : std::initializer_list<QWidget *>{_icon, _heading, _subtitle, _errorBox, _passwordLabel,
                                                       passwordLine, _passwordError, _requirementsTitle}) {
        f->addWidget(w);
    }
    // Row i belongs to entry i of the arrays in updateView(): 0 length, 1 upper case, 2 lower
    // case, 3 digit, 4 special character. A row added, removed or moved here needs the same change
    // there.
    for (int i = 0; i < 5; ++i) {
        auto *row = new QWidget(form);
        auto *rowLayout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
        auto *icon = new QLabel(row);
        auto *text = linkLabel(row, "resetPasswordRequirement");
        text->setProperty("shellRole", QStringLiteral("resetPasswordRequirement"));
        // Replaces the name linkLabel() has just given: the five texts share one shellRole value
        // but have names of their own, ending in 0 to 4.
        text->setObjectName(QStringLiteral("resetPasswordRequirement%1").arg(i));
        rowLayout->addWidget(icon);
        rowLayout->addWidget(text, 1);
        // Just the last row, the special character, carries the note that it is optional.
        if (i == 4) {
            _optionalNote = linkLabel(row, "resetPasswordOptional");
            rowLayout->addWidget(_optionalNote);
        }
        // Appended in building order, because updateView() reaches icons and texts by index alone.
        _requirementIcons << icon;
        _requirementTexts << text;
        f->addWidget(row);
    }
    _confirmationLabel = linkLabel(form, "resetPasswordConfirmationLabel");
    QWidget *confirmationLine = passwordRow(form, &_confirmation, &_confirmationEye, "resetPasswordConfirmation");
    _confirmationError = linkLabel(form, "resetPasswordConfirmationError");
    const account_page::BusyButton submit = account_page::busyButton(form, QStringLiteral("resetPasswordSubmit"));
    _submit = submit.button;
    _submitBusy = submit.busy;
    _backToLogin = account_page::flatTextButton(form, QStringLiteral("resetPasswordBackToLogin"));
    // A second pass, so that the confirmation and the submit button come below the requirement
    // rows.
    for (QWidget *w :
         std::initializer_list<QWidget *>{_confirmationLabel, confirmationLine, _confirmationError, _submit}) {
        f->addWidget(w);
    }
    f->addWidget(_backToLogin, 0, Qt::AlignHCenter);
    column->addWidget(form, 0, Qt::AlignHCenter);
    // With a stretch only below it, the form stays at the top and spare height collects
    // underneath.
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(new widgets::KeyboardDismissRegion(scroll, this), 1);

    // These four connections reach the state directly; the page takes no part and is redrawn when
    // the state emits changed.
    connect(_password, &QLineEdit::textChanged, _state, &ResetPasswordScreenState::setNewPassword);
    connect(_confirmation, &QLineEdit::textChanged, _state, &ResetPasswordScreenState::setConfirmation);
    connect(_passwordEye, &QPushButton::clicked, _state, &ResetPasswordScreenState::toggleShowPassword);
    connect(_confirmationEye, &QPushButton::clicked, _state, &ResetPasswordScreenState::toggleShowConfirmation);
    // resetPassword() returns a task that a slot cannot await, so fireAndForget() takes it over,
    // with the names of the screen and the action.
    connect(_submit, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->resetPassword(), QStringLiteral("ResetPasswordScreen"), QStringLiteral("reset"));
    });
    connect(_backToLogin, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->returnToLogin(), QStringLiteral("ResetPasswordScreen"), QStringLiteral("back to login"));
    });
    connect(_state, &ResetPasswordScreenState::changed, this, &ResetPasswordScreen::updateView);
    connect(_state, &ResetPasswordScreenState::errorNotice, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // The dialog has a signal of its own: updateView() may run many times, but the dialog must
    // open once for a changed password.
    connect(_state, &ResetPasswordScreenState::passwordChanged, this, &ResetPasswordScreen::showSuccessDialog);
    // The labels are still empty here; this call fills them and hides the error lines that have
    // nothing to say.
    updateView();
}

// The state is still valid in this body, since Qt deletes the page's children only afterwards.
ResetPasswordScreen::~ResetPasswordScreen() {
    _state->dispose();
}

// Asked for anew on each call, so a change of language needs no stored texts to be replaced.
const AppLocalizations &ResetPasswordScreen::texts() const {
    return account_page::textsOr(this, germanScreenTexts());
}

void ResetPasswordScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (account_page::textsMayHaveChanged(event)) {
        updateView();
    }
}

// Escape and the back key are treated alike. accept() keeps the event from travelling on to the
// parent widget, which could act on it as well; other keys take the usual way through QWidget.
void ResetPasswordScreen::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        _state->back(); // the screen is never left by going back; it leads to the sign-in
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ResetPasswordScreen::showSuccessDialog() {
    const AppLocalizations &t = texts();
    auto *body = new QLabel(t.text(QStringLiteral("resetPasswordChangedText")));
    body->setWordWrap(true);
    auto *ok = widgets::AppPopup::makePrimaryButton(t.text(QStringLiteral("resetPasswordOk")));
    ok->setObjectName(QStringLiteral("resetPasswordDialogOk"));
    auto *dialog = new widgets::AppDialog(t.text(QStringLiteral("resetPasswordChangedTitle")),
                                          QStringLiteral("check_circle_outline"), QColor(theme::AppColors::successMark),
                                          body, {ok});
    // The overlay is given the window and not this page, so it may still be open when the page is
    // gone.
    auto *overlay = new widgets::DialogOverlay(window(), dialog, false);
    overlay->setObjectName(QStringLiteral("resetPasswordDialog"));
    // Turns null when the state is deleted with the page; a click on OK then just closes the
    // dialog.
    QPointer<ResetPasswordScreenState> state = _state;
    // With the overlay as context the connection ends when the overlay does. The dialog is closed
    // before the state goes on, so it does not cover what follows.
    connect(ok, &QPushButton::clicked, overlay, [overlay, state] {
        overlay->closeWith(QVariant());
        if (state) {
            fireAndForget(state->successAcknowledged(), QStringLiteral("ResetPasswordScreen"),
                          QStringLiteral("after the change"));
        }
    });
    overlay->open();
}

// Sets everything from the state and the current texts and remembers nothing itself, so it can run
// after each change, on new texts and at the end of the constructor.
void ResetPasswordScreen::updateView() {
    const AppLocalizations &t = texts();
    // Handed over on each update, so that the state's messages read below are asked for after it
    // has the page's current texts.
    _state->setTexts(&t);
    const bool busy = _state->busy();
    _title->setText(t.text(QStringLiteral("passwordResetTitle")));
    _heading->setText(t.text(QStringLiteral("resetPasswordHeading")));
    _subtitle->setText(t.text(QStringLiteral("resetPasswordSubtitle")));
    // Read once for both uses, so visibility and text cannot disagree. An empty text hides the box
    // together with its icon.
    const QString error = _state->errorBoxText();
    _errorBox->setVisible(!error.isEmpty());
    _errorLabel->setText(error);
    _passwordLabel->setText(t.text(QStringLiteral("passwordResetNewPassword")));
    _password->setPlaceholderText(t.text(QStringLiteral("resetPasswordMinLength")));
    // The echo mode changes only how the text is displayed; the typed password stays as it is.
    _password->setEchoMode(_state->showPassword() ? QLineEdit::Normal : QLineEdit::Password);
    // Locked while busy, so the text on screen cannot drift away from the one being worked on.
    _password->setEnabled(!busy);
    _passwordEye->setIcon(eyeIcon(_state->showPassword()));
    // The field sits in a row beside its eye, away from its label: named here, not by a buddy.
    _password->setAccessibleName(_passwordLabel->text());
    _passwordEye->setAccessibleName(widgets::kitText("kitShowPassword"));
    _passwordError->setText(_state->passwordFieldError());
    // A hidden label takes no room in the layout, so the form closes up when there is no error.
    _passwordError->setVisible(!_state->passwordFieldError().isEmpty());
    _requirementsTitle->setText(t.text(QStringLiteral("resetPasswordRequirements")));
    const PasswordRequirements &r = _state->requirements();
    // Same order as the keys below and the rows of the constructor. With only length and digit met
    // this is true, false, false, true, false, so rows 0 and 3 get the check mark.
    const bool met[] = {r.length, r.upper, r.lower, r.digit, r.special};
    static const char *const keys[] = {"resetPasswordMinLength", "resetPasswordUpper", "resetPasswordLower",
                                       "resetPasswordDigit", "resetPasswordSpecial"};
    for (int i = 0; i < 5; ++i) {
        const QColor colour = QColor(met[i] ? theme::AppColors::successMark : theme::AppColors::accentGrey);
        _requirementIcons[i]->setPixmap(met[i] ? widgets::iconPixmap(QStringLiteral("check_circle_outline"), colour, 18)
                                               : emptyCircle(18));
        _requirementTexts[i]->setText(t.text(QString::fromLatin1(keys[i])));
        // Only the icon is coloured here; the text carries its result as the property "fulfilled".
        theme::AppTheme::setStyleProperty(_requirementTexts[i], "fulfilled", met[i]);
    }
    _optionalNote->setText(t.text(QStringLiteral("resetPasswordOptional")));
    _confirmationLabel->setText(t.text(QStringLiteral("resetPasswordConfirmLabel")));
    _confirmation->setPlaceholderText(t.text(QStringLiteral("resetPasswordConfirmHint")));
    // Each field follows its own flag, so one can be readable while the other stays hidden.
    _confirmation->setEchoMode(_state->showConfirmation() ? QLineEdit::Normal : QLineEdit::Password);
    _confirmation->setEnabled(!busy);
    _confirmationEye->setIcon(eyeIcon(_state->showConfirmation()));
    _confirmation->setAccessibleName(_confirmationLabel->text());
    _confirmationEye->setAccessibleName(widgets::kitText("kitShowPassword"));
    _confirmationError->setText(_state->confirmationFieldError());
    _confirmationError->setVisible(!_state->confirmationFieldError().isEmpty());
    // The page adds no condition of its own; when the form may be sent is decided by the state
    // alone.
    _submit->setEnabled(_state->canSubmit());
    // done() ends the spinner even if busy is still set: with both true the button shows its text
    // again, while the fields and the way back stay locked.
    const bool spinning = busy && !_state->done();
    _submit->setText(spinning ? QString() : t.text(QStringLiteral("passwordResetTitle")));
    _submitBusy->setVisible(spinning);
    _backToLogin->setText(t.text(QStringLiteral("resetPasswordBackToLogin")));
    _backToLogin->setEnabled(!busy);
}

} // namespace quorvel
