#include "screens/planning/invite_code_editor_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/planning/guest_permission_groups.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kCodeEditorTag = QStringLiteral("[GameInviteCode]");

} // namespace

GameInviteCodeEditorScreen::GameInviteCodeEditorScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer,
                                                       Game game, std::optional<QString> memberId,
                                                       std::optional<GameInviteCode> code,
                                                       GuestPermissions initialPermissions, QWidget *parent)
    : QWidget(parent), _env(env), _game(std::move(game)), _memberId(std::move(memberId)), _code(std::move(code)),
      _selected(guest_permissions::initialPermissions(initialPermissions)), _isActive(_code ? _code->isActive : true) {
    setObjectName(QStringLiteral("inviteCodeEditorScreen"));
    const bool editing = _code.has_value();
    auto *outer = page_scaffold::pageColumn(this);
    outer->addWidget(guest_ui::headerBar(this, widgets::kitText(editing ? "guestEditCode" : "guestCreateCode"),
                                         QStringLiteral("inviteCodeEditorBack"), openDrawer, _game.organizationId,
                                         _memberId));
    QVBoxLayout *column = nullptr;
    QWidget *content = guest_ui::editorContent(QStringLiteral("inviteCodeEditorContent"), &column);
    if (editing) {
        auto *tinted = new QFrame(content);
        tinted->setObjectName(QStringLiteral("inviteCodeCard"));
        auto *row = widgets::newLayout<QHBoxLayout>(tinted, {18, 14, 12, 14});
        auto *codeText = new QLabel(_code->code, tinted);
        codeText->setObjectName(QStringLiteral("inviteCodeText"));
        codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(codeText, 1);
        auto *copy = new QToolButton(tinted);
        copy->setObjectName(QStringLiteral("inviteCodeCopy"));
        copy->setIcon(widgets::icon(QStringLiteral("description"), QColor(theme::AppColors::brand), 22));
        copy->setToolTip(widgets::kitText("guestCopy"));
        copy->setAccessibleName(widgets::kitText("guestCopy"));
        copy->setAutoRaise(true);
        const QString text = _code->code;
        connect(copy, &QToolButton::clicked, this,
                [this, text] { fireAndForget(copyCode(text), kCodeEditorTag, QStringLiteral("copy")); });
        row->addWidget(copy);
        column->addWidget(tinted);
    }
    widgets::SheetFieldOptions maxUses;
    maxUses.label = widgets::kitText("guestMaxUses");
    maxUses.initialValue = editing ? QString::number(_code->maxUses) : QStringLiteral("1");
    maxUses.keyboardType = widgets::SheetFieldOptions::Input::Number;
    _maxUsesCtrl = new widgets::AppSheetField(maxUses, content);
    _maxUsesCtrl->setObjectName(QStringLiteral("inviteCodeMaxUses"));
    guest_permissions::nameFieldInput(_maxUsesCtrl, maxUses.label);
    column->addWidget(_maxUsesCtrl);
    if (editing) {
        auto *activeRow = new QWidget(content);
        auto *row = widgets::newLayout<QHBoxLayout>(activeRow, {4, 0, 4, 0});
        auto *label = new QLabel(widgets::kitText("guestBadgeActive"), activeRow);
        office::setOfficeText(label, "ink-15-bold");
        row->addWidget(label, 1);
        auto *active = new guest_permissions::PermissionSwitch(activeRow);
        active->setObjectName(QStringLiteral("inviteCodeActive"));
        active->setAccessibleName(widgets::kitText("guestBadgeActive"));
        active->setChecked(_isActive);
        label->setBuddy(active);
        connect(active, &QCheckBox::toggled, this, [this](bool on) { _isActive = on; });
        row->addWidget(active);
        column->addWidget(activeRow);
    }
    guest_permissions::addPermissionSections(column, _selected, content);
    auto *save = new widgets::AppSheetPrimaryButton(
        widgets::kitText(editing ? "guestSaveChanges" : "guestCreateCode"),
        [this] { fireAndForget(this->save(), kCodeEditorTag, QStringLiteral("save")); }, false,
        QStringLiteral("check_circle_outline"), content);
    save->setObjectName(QStringLiteral("inviteCodeSave"));
    column->addWidget(save);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(guest_ui::centredScroll(content)), 1);
}

QCoro::Task<void> GameInviteCodeEditorScreen::copyCode(QString code) {
    QGuiApplication::clipboard()->setText(code);
    widgets::CustomSnackBar::showInfo(this, widgets::kitText("guestCodeCopied"));
    co_return;
}

QCoro::Task<void> GameInviteCodeEditorScreen::save() {
    const auto alive = _lifetime.token();
    bool ok = false;
    qint64 maxUses = _maxUsesCtrl->text().trimmed().toLongLong(&ok);
    if (!ok) {
        maxUses = 0;
    }
    if (maxUses <= 0) {
        widgets::CustomSnackBar::showError(this, widgets::kitText("guestMinOneRedemption"));
        co_return;
    }
    guest_permissions::clearRadioKeys(_selected);
    try {
        if (!_code) {
            auto creating = _env.codes().create(_game.id, maxUses, _selected);
            auto limited = withTimeLimit(std::move(creating), GameInviteCodesScreenState::kReadLimit, _env.clock(),
                                         kCodeEditorTag);
            co_await limited;
        } else {
            auto updating = _env.codes().update(_code->id, _isActive, maxUses, _selected);
            auto limited = withTimeLimit(std::move(updating), GameInviteCodesScreenState::kReadLimit, _env.clock(),
                                         kCodeEditorTag);
            co_await limited;
        }
    } catch (...) {
        guest_ui::reportEditorFailure(this, static_cast<bool>(alive),
                                      kCodeEditorTag + QStringLiteral(" Save failed for game %1: %2"), _game.id,
                                      "guestSaveFailed");
        co_return;
    }
    if (!alive) {
        co_return;
    }
    *_result = true;
    nav::popTop(this);
}

} // namespace quorvel
