/*
 * Builds the maintenance page and keeps it in step with AdminMaintenanceState. The buttons start
 * reload or submit on the state; its changed signal repaints progress, code status and the save
 * button, formRead copies the stored texts into the fields, and saveFinished reports the result.
 * The fields are thus overwritten after a read for the form or a successful save, not on each
 * repaint. The page is also the state's prompt: confirmSwitchOn is called back during submit. The
 * first read is queued from the constructor once the signals are connected.
 */
#include "screens/admin/admin_maintenance_tab.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/admin_system_pages.h"
#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

const QString kMaintenanceTabTag = QStringLiteral("AdminMaintenance");

// A masked entry for up to six digits. The validator also accepts shorter input, such as 12, since
// it must let the code grow while it is typed; that it has exactly six digits is checked by
// planMaintenanceSave.
QLineEdit *maintenanceCodeField(const QString &objectName, const QString &label) {
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(6);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    return field;
}

} // namespace

// The state gets a reference to the backend this page holds, the page as its prompts, and the page
// again as its parent, which deletes it. The private base converts to AdminMaintenancePrompts here
// only because this is code of the class itself.
AdminMaintenanceScreen::AdminMaintenanceScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminMaintenanceState(*_backend, this, this)) {
    setObjectName(QStringLiteral("admin_maintenance_screen"));
    QVBoxLayout *column = nullptr;
    // Fills the three pointers: showState shows either _progress or _content, and column is where
    // the sections below are added.
    QWidget *body = adminSystemBusyList(activeText("adminMaintenanceLoading"), &_progress, &_content, &column);

    auto *page = new AdminPage(activeText("adminMoreMaintenance"), true, body, nullptr, this);
    _refresh = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), activeText("adminMaintenanceRefresh"),
                                                 QStringLiteral("admin_maintenance_refresh"));
    page->addAction(_refresh);
    adminMountPage(this, page);

    // Status
    auto *switchRow = new QWidget;
    auto *switchLine = widgets::newLayout<QHBoxLayout>(switchRow, {0, 0, 0, 0});
    auto *switchTexts = new QVBoxLayout;
    auto *switchTitle = new QLabel(activeText("adminMaintenanceEnable"));
    switchTitle->setObjectName(QStringLiteral("admin_maintenance_switch_title"));
    switchTexts->addWidget(switchTitle);
    switchTexts->addWidget(adminSystemNote(activeText("adminMaintenanceEnableHint")));
    switchLine->addLayout(switchTexts, 1);
    _enabled = new widgets::SwitchToggle(QColor(theme::AppColors::brand));
    _enabled->setObjectName(QStringLiteral("admin_maintenance_enabled"));
    _enabled->setAccessibleName(activeText("adminMaintenanceEnable"));
    switchLine->addWidget(_enabled);

    _title = adminSystemLineField(QStringLiteral("admin_maintenance_title"), activeText("adminMaintenanceTitleLabel"),
                                  activeText("adminMaintenanceTitleHint"), 200);
    _message =
        adminSystemTextArea(QStringLiteral("admin_maintenance_message"), activeText("adminMaintenanceMessageLabel"),
                            activeText("adminMaintenanceMessageHint"), 4);
    column->addWidget(
        adminFormSection(activeText("adminMaintenanceStatus"),
                         {switchRow, adminSystemLabelled(activeText("adminMaintenanceTitleLabel"), _title),
                          adminSystemLabelled(activeText("adminMaintenanceMessageLabel"), _message)}));

    // Admin bypass
    auto *statusRow = new QWidget;
    auto *statusLine = widgets::newLayout<QHBoxLayout>(statusRow, {0, 0, 0, 0});
    _codeIcon = new QLabel;
    _codeStatus = new QLabel;
    _codeStatus->setObjectName(QStringLiteral("admin_maintenance_code_status"));
    _codeStatus->setWordWrap(true);
    statusLine->addWidget(_codeIcon);
    statusLine->addWidget(_codeStatus, 1);
    _newCode =
        maintenanceCodeField(QStringLiteral("admin_maintenance_new_code"), activeText("adminMaintenanceNewCode"));
    _repeatedCode =
        maintenanceCodeField(QStringLiteral("admin_maintenance_repeat_code"), activeText("adminMaintenanceRepeatCode"));
    _codeError = new QLabel;
    _codeError->setObjectName(QStringLiteral("admin_maintenance_code_error"));
    _codeError->setWordWrap(true);
    _codeError->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::AppColors::destructive).name()));
    _codeError->hide();
    column->addWidget(adminFormSection(activeText("adminMaintenanceBypass"),
                                       {adminCard(statusRow, 12),
                                        adminSystemLabelled(activeText("adminMaintenanceNewCode"), _newCode),
                                        adminSystemLabelled(activeText("adminMaintenanceRepeatCode"), _repeatedCode),
                                        _codeError, adminSystemNote(activeText("adminMaintenanceCodeNote"))}));
    // The code the form asked for is being typed: its question goes.
    for (QLineEdit *field : {_newCode, _repeatedCode}) {
        // textEdited comes only from the user's typing, not from setText or clear, so emptying the
        // fields in code does not fire it.
        connect(field, &QLineEdit::textEdited, _codeError, &QLabel::hide);
    }

    _save = new QPushButton(widgets::icon(QStringLiteral("save"), Qt::white, 20), activeText("adminMaintenanceSave"));
    _save->setObjectName(QStringLiteral("admin_maintenance_save"));
    _save->setMinimumHeight(50);
    column->addWidget(_save);
    column->addStretch(1);

    connect(_state, &AdminMaintenanceState::changed, this, [this] { showState(); });
    connect(_refresh, &QToolButton::clicked, this,
            [this] { fireAndForget(_state->reload(), kMaintenanceTabTag, QStringLiteral("refresh")); });
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->submit(input()), kMaintenanceTabTag, QStringLiteral("save")); });
    // Painted once by hand: the state's _loading starts true, so the page opens with the progress
    // shown before any signal has come.
    showState();
    connect(_state, &AdminMaintenanceState::formRead, this, [this] { fillForm(); });
    connect(_state, &AdminMaintenanceState::saveFinished, this, &AdminMaintenanceScreen::showSaveOutcome);
    // Waits for the event loop, so the read begins after the constructor is done. With _state as
    // context the call is dropped if the state is deleted first, and the lambda holds only that
    // pointer.
    QTimer::singleShot(
        0, _state, [state = _state] { fireAndForget(state->reload(), kMaintenanceTabTag, QStringLiteral("open")); });
}

// Hands the texts on as typed; planMaintenanceSave and save do the trimming.
MaintenanceInput AdminMaintenanceScreen::input() const {
    return MaintenanceInput{_enabled->isChecked(), _title->text(), _message->toPlainText(), _newCode->text(),
                            _repeatedCode->text()};
}

// Runs on each changed signal and reads all it shows from the state. A successful save passes
// through here several times: saving set, loading set and cleared by its inner load, saving
// cleared; the content is hidden while that load runs.
void AdminMaintenanceScreen::showState() {
    const bool loading = _state->loading();
    _progress->setVisible(loading);
    _content->setVisible(!loading);
    _refresh->setEnabled(!loading);
    const bool configured = _state->loaded().bypassCodeConfigured;
    _codeIcon->setPixmap(widgets::icon(configured ? QStringLiteral("check_circle") : QStringLiteral("warning"),
                                       QColor(configured ? theme::AppColors::successMark : theme::AppColors::warning),
                                       22)
                             .pixmap(22, 22));
    _codeStatus->setText(activeText(configured ? "adminMaintenanceCodeConfigured" : "adminMaintenanceCodeMissing"));
    const bool saving = _state->saving();
    _save->setEnabled(!saving);
    _save->setText(activeText(saving ? "adminMaintenanceSaving" : "adminMaintenanceSave"));
}

// Copies the switch and both texts only; the code fields are left alone here and are emptied by
// showSaveOutcome.
void AdminMaintenanceScreen::fillForm() {
    const AppMaintenanceState &stored = _state->loaded();
    _enabled->setChecked(stored.enabled);
    _title->setText(stored.title);
    _message->setPlainText(stored.message);
}

// Called by submit through the prompts when the plan needs a confirmation; a no ends the save with
// an empty message, so the page then shows nothing.
QCoro::Task<bool> AdminMaintenanceScreen::confirmSwitchOn() {
    widgets::ConfirmOptions options;
    options.destructive = false;
    options.confirmLabel = activeText("adminMaintenanceConfirmEnable");
    options.cancelLabel = activeText("adminMaintenanceConfirmCancel");
    return widgets::AppConfirmDialog::show(this, activeText("adminMaintenanceConfirmTitle"),
                                           activeText("adminMaintenanceConfirmMessage"), options);
}

void AdminMaintenanceScreen::showSaveOutcome(const AdminMaintenanceState::Outcome &outcome) {
    // Empty after a declined question or a second save while one runs: nothing is shown and the
    // form stays as typed.
    if (outcome.message.isEmpty()) {
        return;
    }
    if (outcome.codeRefused) {
        // Asked for where it is typed, with the focus on the field.
        _codeError->setText(outcome.message);
        _codeError->show();
        _codeError->setAccessibleName(outcome.message);
        _newCode->setFocus(Qt::OtherFocusReason);
        return;
    }
    // What was typed stays in the form, so the administrator can try again.
    if (!outcome.saved) {
        widgets::CustomSnackBar::showError(this, outcome.message);
        return;
    }
    _codeError->hide();
    // A code left here would count as a new one at the next save and be sent again.
    _newCode->clear();
    _repeatedCode->clear();
    fillForm();
    widgets::CustomSnackBar::showSuccess(this, outcome.message);
}

} // namespace quorvel::admin
