/*
 * Builds the form for an invite code and passes its input to GameInviteCodeEditorState, which does
 * the checking and writing. Whether the state holds a code decides between editing and creating.
 * The switches write into _selected and _isActive as they are flipped, while the number of uses is
 * read from its field when saving. The state answers by signal: failed shows the message and
 * leaves the form as it is, saved records the result and closes the screen.
 */
#include "screens/planning/invite_code_editor_screen.h"

#include "screens/core/navigation.h"
#include "screens/planning/guest_permission_groups.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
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

// _state is declared before _selected and _isActive and so is initialised first. The later code
// reads game, member and code back from _state, because the parameters have been moved from by
// then. The starting permissions come from the caller even when a code is edited.
GameInviteCodeEditorScreen::GameInviteCodeEditorScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer,
                                                       Game game, std::optional<QString> memberId,
                                                       std::optional<GameInviteCode> code,
                                                       GuestPermissions initialPermissions, QWidget *parent)
    : QWidget(parent),
      _state(new GameInviteCodeEditorState(env, std::move(game), std::move(memberId), std::move(code), this)),
      _selected(guest_permissions::initialPermissions(initialPermissions)),
      _isActive(_state->code() ? _state->code()->isActive : true) {
    setObjectName(QStringLiteral("inviteCodeEditorScreen"));
    const std::optional<GameInviteCode> &existing = _state->code();
    const bool editing = existing.has_value();
    auto *outer = page_scaffold::pageColumn(this);
    outer->addWidget(guest_ui::headerBar(this, widgets::kitText(editing ? "guestEditCode" : "guestCreateCode"),
                                         QStringLiteral("inviteCodeEditorBack"), openDrawer,
                                         _state->game().organizationId, _state->memberId()));
    QVBoxLayout *column = nullptr;
    QWidget *content = guest_ui::editorContent(QStringLiteral("inviteCodeEditorContent"), &column);
    if (editing) {
        auto *tinted = new QFrame(content);
        tinted->setObjectName(QStringLiteral("inviteCodeCard"));
        auto *row = widgets::newLayout<QHBoxLayout>(tinted, {18, 14, 12, 14});
        auto *codeText = new QLabel(existing->code, tinted);
        codeText->setObjectName(QStringLiteral("inviteCodeText"));
        codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(codeText, 1);
        auto *copy = new QToolButton(tinted);
        copy->setObjectName(QStringLiteral("inviteCodeCopy"));
        copy->setIcon(widgets::icon(QStringLiteral("description"), QColor(theme::AppColors::brand), 22));
        copy->setToolTip(widgets::kitText("guestCopy"));
        copy->setAccessibleName(widgets::kitText("guestCopy"));
        copy->setAutoRaise(true);
        const QString text = existing->code;
        connect(copy, &QToolButton::clicked, this, [this, text] { copyCode(text); });
        row->addWidget(copy);
        column->addWidget(tinted);
    }
    widgets::SheetFieldOptions maxUses;
    maxUses.label = widgets::kitText("guestMaxUses");
    // A new code starts at 1, the smallest number of uses the state accepts on saving.
    maxUses.initialValue = editing ? QString::number(existing->maxUses) : QStringLiteral("1");
    maxUses.keyboardType = widgets::SheetFieldOptions::Input::Number;
    _maxUsesCtrl = new widgets::AppSheetField(maxUses, content);
    _maxUsesCtrl->setObjectName(QStringLiteral("inviteCodeMaxUses"));
    guest_permissions::nameFieldInput(_maxUsesCtrl, maxUses.label);
    column->addWidget(_maxUsesCtrl);
    // Only an existing code gets the active switch. For a new one _isActive keeps its start value
    // of true, and the state does not pass it on when creating.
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
    // The tiles keep a pointer to _selected, so it has to be a member; a local map would be gone
    // at the first toggle.
    guest_permissions::addPermissionSections(column, _selected, content);
    // this-> is needed in the lambda: the local variable save is already in scope there and hides
    // the method of the same name.
    auto *save = new widgets::AppSheetPrimaryButton(
        widgets::kitText(editing ? "guestSaveChanges" : "guestCreateCode"), [this] { this->save(); }, false,
        QStringLiteral("check_circle_outline"), content);
    save->setObjectName(QStringLiteral("inviteCodeSave"));
    column->addWidget(save);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(guest_ui::centredScroll(content)), 1);
    connect(_state, &GameInviteCodeEditorState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // The result is set before the screen is popped, so it already reads true when the screen
    // closes. It is shared, so an opener that took result() can still read it after the screen is
    // gone.
    connect(_state, &GameInviteCodeEditorState::saved, this, [this] {
        *_result = true;
        nav::popTop(this);
    });
}

void GameInviteCodeEditorScreen::copyCode(const QString &code) {
    QGuiApplication::clipboard()->setText(code);
    widgets::CustomSnackBar::showInfo(this, widgets::kitText("guestCodeCopied"));
}

// The state's save takes its arguments by value, so it works on the input as it stood at the
// click; a switch flipped while the write is running does not change what is written.
void GameInviteCodeEditorScreen::save() {
    fireAndForget(_state->save(_maxUsesCtrl->text(), _isActive, _selected), kCodeEditorTag, QStringLiteral("save"));
}

} // namespace quorvel
