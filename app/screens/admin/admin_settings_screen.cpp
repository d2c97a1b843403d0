/*
 * Builds the settings page with a password form above a card of system facts, and links the form
 * to its state object. A click hands the three typed texts to submitPassword, and the answer comes
 * back through passwordChangeFinished to showPasswordResult. The change button is disabled from
 * the click until that answer, so each submission has to end in the signal for the form to be
 * usable again.
 */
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
    // The form section below receives the whole widgets; the inner fields are kept to read the
    // typed texts and to clear them.
    _current = current.field;
    _new = fresh.field;
    _confirm = confirm.field;
    _change = new QPushButton(AdminText::t("adminSettingsChangePassword"));
    _change->setObjectName(QStringLiteral("admin_settings_change"));
    _change->setMinimumHeight(50);
    connect(_change, &QPushButton::clicked, this, [this] {
        // Disabled before submitting, so that a result sent during the call itself still leaves
        // the button enabled at the end.
        _change->setEnabled(false);
        _state->submitPassword(_current->text(), _new->text(), _confirm->text());
    });
    connect(_state, &AdminSettingsState::passwordChangeFinished, this, &AdminSettingsScreen::showPasswordResult);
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
    // Runs opened once the event loop turns, after the constructor is done, and not at all if
    // _state is gone by then.
    QTimer::singleShot(0, _state, &AdminSettingsState::opened);
}

void AdminSettingsScreen::showPasswordResult(const AdminSettingsState::Result &result) {
    _change->setEnabled(true);
    // An empty message only gives the button back: nothing is shown and the fields keep their
    // text, even with success set.
    if (result.message.isEmpty()) {
        return;
    }
    if (result.success) {
        _current->clear();
        _new->clear();
        _confirm->clear();
        widgets::CustomSnackBar::showSuccess(this, result.message);
    } else {
        // The fields are not cleared here, so the typed passwords stay for another try.
        widgets::CustomSnackBar::showError(this, result.message);
    }
}

} // namespace quorvel::admin
