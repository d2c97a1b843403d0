#include "screens/auth/login_screen.h"

#include "screens/auth/sign_in_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_background.h"
#include "widgets/list_screen_kit.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace quorvel {

namespace {
const QColor kLoginBrand(theme::AppColors::brand);

widgets::AppHeaderBar *barWithBack(const QString &title, QWidget *page) {
    return page_scaffold::backHeaderBar(page, title, signin::text("standinBack"), QStringLiteral("pageBack"));
}
} // namespace

QWidget *makeNoticePage(const QString &title, const QString &notice, const QString &objectName) {
    auto *page = new QWidget;
    page->setObjectName(objectName);
    auto *column = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0}, 0);
    column->addWidget(barWithBack(title, page));
    auto *body = new QWidget;
    auto *inner = widgets::newLayout<QVBoxLayout>(body, {28, 28, 28, 28});
    auto *label = signin::roleLabel(notice, "signInNotice", objectName + QStringLiteral("Notice"));
    label->setAlignment(Qt::AlignCenter);
    label->setMaximumWidth(560);
    inner->addStretch(1);
    inner->addWidget(label, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    column->addWidget(new widgets::AppBackground(body), 1);
    return page;
}

LoginScreen::LoginScreen(SignInContext ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("loginScreen"));
    QVBoxLayout *outer = nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *form = signin::formPageTop(this, signin::text("emailLoginTitle"), widgets::KitIcon::Person, kLoginBrand,
                                        56, &outer, &column);
    auto *heading = signin::roleLabel(signin::text("emailLoginTitle"), "loginHeading", QStringLiteral("loginHeading"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    _identifier =
        new signin::LoginField(signin::text("emailLoginIdentifier"), false, QStringLiteral("loginIdentifier"), form);
    _identifier->setLeadingIcon(widgets::KitIcon::Person);
    column->addWidget(_identifier);
    _password = new signin::LoginField(signin::text("emailLoginPassword"), true, QStringLiteral("loginPassword"), form);
    _password->setLeadingIcon(widgets::KitIcon::Lock);
    _password->addVisibilityToggle();
    column->addWidget(_password);
    _error = signin::roleLabel(QString(), "loginError", QStringLiteral("loginError"));
    _error->setAlignment(Qt::AlignCenter);
    _error->hide();
    column->addWidget(_error);
    _submit = signin::primaryButton(signin::text("emailLoginSubmit"), kLoginBrand, QStringLiteral("loginSubmit"), form);
    column->addWidget(_submit);
    _forgot = signin::textButton(signin::text("emailLoginForgot"), QStringLiteral("loginForgot"), form);
    column->addWidget(_forgot, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    _back = signin::textButton(signin::text("emailLoginBack"), QStringLiteral("loginBack"), form);
    _create = signin::textButton(signin::text("emailLoginCreateAccount"), QStringLiteral("loginCreateAccount"), form);
    _create->setIcon(widgets::kitIconSet(widgets::KitIcon::Plus, kLoginBrand, 16));
    row->addWidget(_back);
    row->addStretch(1);
    row->addWidget(_create);
    column->addLayout(row);
    outer->addWidget(new widgets::AppBackground(signin::centredCard(form, 480, nullptr)), 1);

    const auto start = [this] {
        fireAndForget(handleLogin(), QStringLiteral("LoginScreen"), QStringLiteral("sign-in"));
    };
    connect(_identifier, &signin::LoginField::submitted, this, start);
    connect(_password, &signin::LoginField::submitted, this, start);
    connect(_submit, &QPushButton::clicked, this, start);
    connect(_forgot, &QPushButton::clicked, this,
            [this] { signin::push(this, _ctx.screens.forgotPasswordScreen(), true); });
    connect(_back, &QPushButton::clicked, this, [this] { signin::popTop(this); });
    connect(_create, &QPushButton::clicked, this,
            [this] { signin::replace(this, _ctx.screens.clubRegistrationScreen(), true); });
    refresh();
}

void LoginScreen::refresh() {
    _submit->setEnabled(!_isLoading);
    _submit->setText(_isLoading ? signin::text("emailLoginBusy") : signin::text("emailLoginSubmit"));
    _forgot->setEnabled(!_isLoading);
    _create->setEnabled(!_isLoading);
    _error->setVisible(_errorMessage.has_value());
    _error->setText(_errorMessage.value_or(QString()));
}

QCoro::Task<void> LoginScreen::handleLogin() {
    if (_isLoading) {
        co_return;
    }
    const bool identifierOk =
        _identifier->setError(_identifier->text().isEmpty() ? signin::text("clubLoginIdentifierRequired") : QString());
    const bool passwordOk =
        _password->setError(_password->text().isEmpty() ? signin::text("clubLoginPasswordRequired") : QString());
    if (!identifierOk || !passwordOk) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    _isLoading = true;
    _errorMessage.reset();
    refresh();
    const QString identifier = _identifier->text().trimmed();
    const QString password = _password->text();
    try {
        std::optional<Member> member;
        if (identifier.contains(QLatin1Char('@'))) {
            member = co_await ctx.auth.loginWithEmail(identifier, password);
        } else {
            member = co_await ctx.auth.loginWithMemberNumber(identifier, identifier, password);
        }
        if (alive && member) {
            // The desktop has no push provider, so there is no identity to register.
            co_await sleepFor(ctx.clock, 100ms);
            if (alive) {
                _isLoading = false;
                signin::replace(this, ctx.screens.rootScreen(), false);
                co_return;
            }
        }
    } catch (...) {
        if (alive) {
            _errorMessage = withoutExceptionPrefix(accountErrorTextForm(std::current_exception()));
        }
    }
    if (alive) {
        _isLoading = false;
        refresh();
    }
}

QWidget *makeForgotPasswordScreen(SignInContext ctx) {
    QWidget *reset = ctx.screens.passwordResetCodeScreen();
    if (reset) {
        return reset;
    }
    return makeNoticePage(signin::text("emailLoginForgot"), signin::text("forgotPasswordUnavailable"),
                          QStringLiteral("forgotPasswordScreen"));
}

LoginQrScannerScreen::LoginQrScannerScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginQrScannerScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kLoginBrand);
    setPalette(palette);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    column->addWidget(barWithBack(signin::text("qrScannerTitle"), this));
    auto *notice = signin::styledLabel(signin::text("qrScannerUnavailable"),
                                       QStringLiteral("color: white; font-size: 17px; padding: 28px;"),
                                       QStringLiteral("qrScannerNotice"));
    notice->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(notice);
    column->addStretch(1);
}

} // namespace quorvel
