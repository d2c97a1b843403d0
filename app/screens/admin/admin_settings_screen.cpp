#include "screens/admin/admin_settings_screen.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/styled_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::admin {

AdminSettingsState::Check AdminSettingsState::check(const QString &newPassword, const QString &confirmation) {
    if (newPassword != confirmation) {
        return Check::mismatch;
    }
    if (newPassword.toUcs4().size() < minPasswordLength) {
        return Check::tooShort;
    }
    return Check::ok;
}

QCoro::Task<AdminSettingsState::Result> AdminSettingsState::changePassword(QString currentPassword, QString newPassword,
                                                                           QString confirmation) {
    switch (check(newPassword, confirmation)) {
    case Check::mismatch:
        co_return Result{false, AdminText::t("adminSettingsPasswordsDiffer")};
    case Check::tooShort:
        co_return Result{false, AdminText::t("adminSettingsPasswordTooShort")};
    case Check::ok:
        break;
    }
    if (_busy) {
        co_return Result{false, {}};
    }
    _busy = true;
    Result result;
    // A page closed while the current password is checked sets no new one: nobody would see
    // whether it was changed.
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        const QString email = _env.currentUserEmail().value_or(QString()).trimmed();
        if (email.isEmpty()) {
            throw AppException(AdminText::t("adminSettingsNoSession"), QStringLiteral("no_active_session"));
        }
        // A wrong current password fails here, and nothing is changed.
        auto verifying = guarded(alive, _env.verifyCurrentPassword(currentPassword));
        co_await verifying;
        auto setting = guarded(alive, _env.setNewPassword(newPassword));
        co_await setting;
        result = Result{true, AdminText::t("adminSettingsPasswordChanged")};
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        result =
            Result{false, activeText("adminSettingsPasswordFailed").arg(adminFailureText(std::current_exception()))};
    }
    _busy = false;
    co_return result;
}

AdminSettingsScreen::AdminSettingsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _state(new AdminSettingsState(*_env, this)) {
    setObjectName(QStringLiteral("admin_settings_screen"));
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    auto *page = new AdminPage(AdminText::t("adminSettingsTitle"), true, list, nullptr, this);
    adminMountPage(this, page);

    const AdminTextField current =
        adminTextField(AdminText::t("adminSettingsCurrentPassword"), QStringLiteral("admin_settings_current"), true);
    const AdminTextField fresh =
        adminTextField(AdminText::t("adminSettingsNewPassword"), QStringLiteral("admin_settings_new"), true);
    const AdminTextField confirm =
        adminTextField(AdminText::t("adminSettingsConfirmPassword"), QStringLiteral("admin_settings_confirm"), true);
    _current = current.field;
    _new = fresh.field;
    _confirm = confirm.field;
    _change = new QPushButton(AdminText::t("adminSettingsChangePassword"));
    _change->setObjectName(QStringLiteral("admin_settings_change"));
    _change->setMinimumHeight(50);
    connect(_change, &QPushButton::clicked, this, [this] {
        fireAndForget(changePassword(), QStringLiteral("AdminSettings"), QStringLiteral("password change"));
    });
    column->addWidget(adminFormSection(AdminText::t("adminSettingsChangePassword"),
                                       {current.widget, fresh.widget, confirm.widget, _change}));
    column->addWidget(adminSectionHeader(AdminText::t("adminSettingsSystemInfo")));
    auto *facts = new QWidget;
    auto *factsColumn = widgets::newLayout<QVBoxLayout>(facts, {0, 0, 0, 0});
    factsColumn->addWidget(adminKeyValueRow(AdminText::t("adminSettingsVersion"), _env->appVersion()));
    factsColumn->addWidget(adminKeyValueRow(AdminText::t("adminSettingsUser"), AdminText::t("adminSettingsUserValue")));
    factsColumn->addWidget(adminKeyValueRow(AdminText::t("adminSettingsRole"), AdminText::t("adminSettingsRoleValue")));
    column->addWidget(adminCard(facts));
    column->addStretch(1);
    QTimer::singleShot(0, this,
                       [this] { fireAndForget(opened(), QStringLiteral("AdminSettings"), QStringLiteral("open")); });
}

QCoro::Task<void> AdminSettingsScreen::opened() {
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    // Neither waits for the other, nor does the page wait for them.
    fireAndForget(env->resolveEnvironment(), QStringLiteral("AdminSettings"), QStringLiteral("environment"));
    fireAndForget(env->logPageView(QStringLiteral("admin_settings_screen")), QStringLiteral("AdminSettings"),
                  QStringLiteral("page view"));
    co_return;
}

QCoro::Task<void> AdminSettingsScreen::changePassword() {
    auto alive = _lifetime.token();
    _change->setEnabled(false);
    auto changing = guarded(alive, _state->changePassword(_current->text(), _new->text(), _confirm->text()));
    const AdminSettingsState::Result result = co_await changing;
    _change->setEnabled(true);
    if (result.message.isEmpty()) {
        co_return;
    }
    if (result.success) {
        _current->clear();
        _new->clear();
        _confirm->clear();
        widgets::CustomSnackBar::showSuccess(this, result.message);
    } else {
        widgets::CustomSnackBar::showError(this, result.message);
    }
}

} // namespace quorvel::admin
