/*
 * Builds the sign-in page and two simpler pages, one for a forgotten password and one in place of
 * a QR scanner, from the shared kit widgets. The sign-in page makes no decisions about
 * credentials: it passes the typed texts to its LoginState and reacts to the signals that come
 * back, by redrawing, showing field errors or changing page. Other pages come from the factories
 * in the sign-in context, called at the moment they are needed.
 */
#include "screens/auth/login_screen.h"

#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_background.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {
const QColor kLoginBrand(theme::AppColors::brand);

widgets::AppHeaderBar *barWithBack(const QString &title, QWidget *page) {
    return page_scaffold::backHeaderBar(page, title, widgets::kitText("standinBack"), QStringLiteral("pageBack"));
}
} // namespace

// Returns a page without a parent, so ownership passes to the caller. The label's object name is
// derived from the page's: "forgotPasswordScreen" gives "forgotPasswordScreenNotice".
QWidget *makeNoticePage(const QString &title, const QString &notice, const QString &objectName) {
    auto *page = new QWidget;
    page->setObjectName(objectName);
    auto *column = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0}, 0);
    column->addWidget(barWithBack(title, page));
    auto *body = new QWidget;
    auto *inner = widgets::newLayout<QVBoxLayout>(body, {28, 28, 28, 28});
    auto *label = widgets::roleLabel(notice, "signInNotice", objectName + QStringLiteral("Notice"));
    label->setAlignment(Qt::AlignCenter);
    label->setMaximumWidth(560);
    // Equal stretches above and below keep the label in the vertical middle.
    inner->addStretch(1);
    inner->addWidget(label, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    column->addWidget(new widgets::AppBackground(body), 1);
    return page;
}

// The state is a child of this widget, so Qt deletes it together with the page.
LoginScreen::LoginScreen(SignInContext ctx, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _state(new LoginState(ctx, this)) {
    setObjectName(QStringLiteral("loginScreen"));
    QVBoxLayout *outer = nullptr;
    QVBoxLayout *column = nullptr;
    // formPageTop() returns the form and fills in both layout pointers, which must be set before
    // the lines below use them: column takes the form's rows, outer the finished card.
    QWidget *form = widgets::formPageTop(this, widgets::kitText("emailLoginTitle"), QStringLiteral("person_outline"),
                                         kLoginBrand, 56, &outer, &column);
    auto *heading =
        widgets::roleLabel(widgets::kitText("emailLoginTitle"), "loginHeading", QStringLiteral("loginHeading"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    _identifier = new widgets::LoginField(widgets::kitText("emailLoginIdentifier"), false,
                                          QStringLiteral("loginIdentifier"), form);
    _identifier->setLeadingIcon(QStringLiteral("person_outline"));
    column->addWidget(_identifier);
    _password =
        new widgets::LoginField(widgets::kitText("emailLoginPassword"), true, QStringLiteral("loginPassword"), form);
    _password->setLeadingIcon(QStringLiteral("lock_outline"));
    _password->addVisibilityToggle();
    column->addWidget(_password);
    _error = widgets::roleLabel(QString(), "loginError", QStringLiteral("loginError"));
    _error->setAlignment(Qt::AlignCenter);
    // Hidden at first so that an empty line takes no room in the layout; refresh() decides from
    // then on.
    _error->hide();
    column->addWidget(_error);
    _submit =
        widgets::primaryButton(widgets::kitText("emailLoginSubmit"), kLoginBrand, QStringLiteral("loginSubmit"), form);
    column->addWidget(_submit);
    _forgot = widgets::textButton(widgets::kitText("emailLoginForgot"), QStringLiteral("loginForgot"), form);
    column->addWidget(_forgot, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    _back = widgets::textButton(widgets::kitText("emailLoginBack"), QStringLiteral("loginBack"), form);
    _create =
        widgets::textButton(widgets::kitText("emailLoginCreateAccount"), QStringLiteral("loginCreateAccount"), form);
    _create->setIcon(widgets::icon(QStringLiteral("add"), kLoginBrand, 16));
    row->addWidget(_back);
    row->addStretch(1);
    row->addWidget(_create);
    column->addLayout(row);
    // The form goes into the page last, wrapped in its card and background; the stretch of 1 gives
    // it the height left over.
    outer->addWidget(new widgets::AppBackground(widgets::centredCard(form, 480, nullptr)), 1);

    // Shared by both fields and the button, so each way of submitting reads the texts at that
    // moment. A slot cannot await the task, so it is started detached and its outcome arrives
    // through the state's signals.
    const auto start = [this] {
        fireAndForget(_state->signIn(_identifier->text(), _password->text()), QStringLiteral("LoginScreen"),
                      QStringLiteral("sign-in"));
    };
    connect(_identifier, &widgets::LoginField::submitted, this, start);
    connect(_password, &widgets::LoginField::submitted, this, start);
    connect(_submit, &QPushButton::clicked, this, start);
    // The target page is built on the click, not along with this page. This one is pushed, while
    // creating an account replaces the current page.
    connect(_forgot, &QPushButton::clicked, this,
            [this] { nav::push(this, _ctx.screens.forgotPasswordScreen(), true); });
    connect(_back, &QPushButton::clicked, this, [this] { nav::popTop(this); });
    connect(_create, &QPushButton::clicked, this,
            [this] { nav::replace(this, _ctx.screens.clubRegistrationScreen(), true); });
    connect(_state, &LoginState::changed, this, &LoginScreen::refresh);
    // Both fields are updated on each report, so a text from an earlier try is overwritten even
    // when just the other field is wrong.
    connect(_state, &LoginState::fieldErrors, this, [this](const QString &identifier, const QString &password) {
        _identifier->setError(identifier);
        _password->setError(password);
    });
    connect(_state, &LoginState::signedIn, this, [this] { nav::replace(this, _ctx.screens.rootScreen(), false); });
    // Brings the widgets in line with the state once by hand, since no changed signal has arrived
    // yet.
    refresh();
}

// Derives everything from the state and remembers nothing, so it can run at any time and in any
// order with other signals. The back button is left alone and stays usable while a sign-in runs.
void LoginScreen::refresh() {
    const bool loading = _state->isLoading();
    _submit->setEnabled(!loading);
    _submit->setText(loading ? widgets::kitText("emailLoginBusy") : widgets::kitText("emailLoginSubmit"));
    _forgot->setEnabled(!loading);
    _create->setEnabled(!loading);
    _error->setVisible(_state->errorMessage().has_value());
    // The text is set even when the label is hidden, which also drops an old message once the
    // state has none.
    _error->setText(_state->errorMessage().value_or(QString()));
}

// The factory may return null when there is no reset page to offer; the notice page then takes its
// place, so the caller gets a page either way.
QWidget *makeForgotPasswordScreen(SignInContext ctx) {
    QWidget *reset = ctx.screens.passwordResetCodeScreen();
    if (reset) {
        return reset;
    }
    return makeNoticePage(widgets::kitText("emailLoginForgot"), widgets::kitText("forgotPasswordUnavailable"),
                          QStringLiteral("forgotPasswordScreen"));
}

// Shows a notice under a back bar and opens no camera.
LoginQrScannerScreen::LoginQrScannerScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginQrScannerScreen"));
    // A plain child widget does not paint its palette's window colour unless this is set; without
    // it the white notice text could land on a light background.
    setAutoFillBackground(true);
    // palette() hands out a read-only reference, so the colour is changed in a copy and set back.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kLoginBrand);
    setPalette(palette);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    column->addWidget(barWithBack(widgets::kitText("qrScannerTitle"), this));
    auto *notice = widgets::styledLabel(widgets::kitText("qrScannerUnavailable"),
                                        QStringLiteral("color: white; font-size: 17px; padding: 28px;"),
                                        QStringLiteral("qrScannerNotice"));
    notice->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(notice);
    column->addStretch(1);
}

} // namespace quorvel
