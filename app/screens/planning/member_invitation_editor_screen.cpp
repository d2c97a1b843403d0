/*
 * Builds the form for inviting an existing account and leaves the sending to
 * GameMemberInvitationEditorState. Typing in the identifier field refreshes the number preview,
 * and the permission switches write into _selected. On send the state looks up the account and
 * calls back into confirmInvitation through MemberInvitationPrompts, so the screen supplies the
 * dialog while the state decides when to ask. The signals failed and sent then show an error or
 * close the screen.
 */
#include "screens/planning/member_invitation_editor_screen.h"

#include "screens/core/navigation.h"
#include "screens/planning/guest_permission_groups.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kMemberInviteTag = QStringLiteral("[GameMemberInvitation]");

} // namespace

// The state receives *this as its prompts while the screen is still under construction. That works
// because its constructor just stores the reference; it must not call confirmInvitation there. As
// a child of the screen, the state is deleted along with it.
GameMemberInvitationEditorScreen::GameMemberInvitationEditorScreen(GuestAccessEnvironment &env,
                                                                   GuestDrawerOpener openDrawer, Game game,
                                                                   std::optional<QString> memberId,
                                                                   GuestPermissions initialPermissions, QWidget *parent)
    : QWidget(parent),
      _state(new GameMemberInvitationEditorState(env, *this, std::move(game), std::move(memberId), this)),
      _selected(guest_permissions::initialPermissions(initialPermissions)) {
    setObjectName(QStringLiteral("memberInvitationEditorScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    outer->addWidget(guest_ui::headerBar(this, widgets::kitText("guestInviteMember"),
                                         QStringLiteral("memberInvitationBack"), openDrawer,
                                         _state->game().organizationId, _state->memberId()));
    QVBoxLayout *column = nullptr;
    QWidget *content = guest_ui::editorContent(QStringLiteral("memberInvitationContent"), &column);
    auto *intro = new QLabel(widgets::kitText("guestInviteIntro"), content);
    intro->setWordWrap(true);
    office::setOfficeText(intro, "slate-14");
    column->addWidget(intro);
    widgets::SheetFieldOptions identifier;
    identifier.label = widgets::kitText("guestIdentifier");
    identifier.hint = widgets::kitText("guestIdentifierHint");
    identifier.keyboardType = widgets::SheetFieldOptions::Input::Email;
    identifier.autofocus = true;
    // updatePreview uses _previewLabel and _previewBox, which are created further down, so the
    // field's text must not change before they exist.
    identifier.onChanged = [this](const QString &text) { updatePreview(text); };
    _identifierCtrl = new widgets::AppSheetField(identifier, content);
    _identifierCtrl->setObjectName(QStringLiteral("memberInvitationIdentifier"));
    guest_permissions::nameFieldInput(_identifierCtrl, identifier.label);
    column->addWidget(_identifierCtrl);
    _previewBox = new QFrame(content);
    _previewBox->setObjectName(QStringLiteral("memberInvitationPreview"));
    auto *previewRow = widgets::newLayout<QHBoxLayout>(_previewBox, {14, 10, 14, 10});
    _previewLabel = new QLabel(_previewBox);
    // Rich text is needed for the bold tags that updatePreview puts around the number.
    _previewLabel->setTextFormat(Qt::RichText);
    office::setOfficeText(_previewLabel, "ink-14");
    previewRow->addWidget(_previewLabel, 1);
    _previewBox->hide();
    column->addWidget(_previewBox);
    widgets::SheetFieldOptions message;
    message.label = widgets::kitText("guestMessage");
    message.maxLines = 2;
    _messageCtrl = new widgets::AppSheetField(message, content);
    _messageCtrl->setObjectName(QStringLiteral("memberInvitationMessage"));
    guest_permissions::nameFieldInput(_messageCtrl, message.label);
    column->addWidget(_messageCtrl);
    guest_permissions::addPermissionSections(column, _selected, content);
    auto *invite = new widgets::AppSheetPrimaryButton(
        widgets::kitText("guestInvite"), [this] { send(); }, false, QStringLiteral("chevron_right"), content);
    invite->setObjectName(QStringLiteral("memberInvitationSend"));
    column->addWidget(invite);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(guest_ui::centredScroll(content)), 1);
    connect(_state, &GameMemberInvitationEditorState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // The result is set before the pop, so it already reads true when the screen closes.
    connect(_state, &GameMemberInvitationEditorState::sent, this, [this] {
        *_result = true;
        nav::popTop(this);
    });
}

// The state takes the two texts and the permissions by value, so edits made during the lookup or
// the confirmation do not reach this invitation.
void GameMemberInvitationEditorScreen::send() {
    fireAndForget(_state->send(_identifierCtrl->text(), _messageCtrl->text(), _selected), kMemberInviteTag,
                  QStringLiteral("send"));
}

// The number is HTML-escaped because the label renders rich text, then wrapped in bold and put
// into the translated sentence. If the typed text yields no number, the label keeps its former
// content and the box around it is hidden.
void GameMemberInvitationEditorScreen::updatePreview(const QString &text) {
    const std::optional<QString> preview = privateMemberNumberPreview(text);
    if (preview) {
        _previewLabel->setText(
            widgets::kitText("guestPreview").arg(QStringLiteral("<b>%1</b>").arg(preview->toHtmlEscaped())));
    }
    _previewBox->setVisible(preview.has_value());
}

// The dialog's task is returned as it is and awaited by the state's send. An answer of false ends
// that send without a signal, so the form stays open with its input.
QCoro::Task<bool> GameMemberInvitationEditorScreen::confirmInvitation(QString message) {
    widgets::ConfirmOptions options;
    options.confirmLabel = widgets::kitText("guestInvite");
    options.cancelLabel = widgets::kitText("guestCancel");
    return widgets::AppConfirmDialog::show(this, widgets::kitText("guestSendInvitationTitle"), message, options);
}

} // namespace quorvel
