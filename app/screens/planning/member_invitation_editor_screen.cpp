#include "screens/planning/member_invitation_editor_screen.h"

#include "models/member.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/planning/guest_permission_groups.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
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

GameMemberInvitationEditorScreen::GameMemberInvitationEditorScreen(GuestAccessEnvironment &env,
                                                                   GuestDrawerOpener openDrawer, Game game,
                                                                   std::optional<QString> memberId,
                                                                   GuestPermissions initialPermissions, QWidget *parent)
    : QWidget(parent), _env(env), _game(std::move(game)), _memberId(std::move(memberId)),
      _selected(guest_permissions::initialPermissions(initialPermissions)) {
    setObjectName(QStringLiteral("memberInvitationEditorScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    outer->addWidget(guest_ui::headerBar(this, widgets::kitText("guestInviteMember"),
                                         QStringLiteral("memberInvitationBack"), openDrawer, _game.organizationId,
                                         _memberId));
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
    identifier.onChanged = [this](const QString &text) { updatePreview(text); };
    _identifierCtrl = new widgets::AppSheetField(identifier, content);
    _identifierCtrl->setObjectName(QStringLiteral("memberInvitationIdentifier"));
    guest_permissions::nameFieldInput(_identifierCtrl, identifier.label);
    column->addWidget(_identifierCtrl);
    _previewBox = new QFrame(content);
    _previewBox->setObjectName(QStringLiteral("memberInvitationPreview"));
    auto *previewRow = widgets::newLayout<QHBoxLayout>(_previewBox, {14, 10, 14, 10});
    _previewLabel = new QLabel(_previewBox);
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
        widgets::kitText("guestInvite"), [this] { fireAndForget(send(), kMemberInviteTag, QStringLiteral("send")); },
        false, QStringLiteral("chevron_right"), content);
    invite->setObjectName(QStringLiteral("memberInvitationSend"));
    column->addWidget(invite);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(guest_ui::centredScroll(content)), 1);
}

void GameMemberInvitationEditorScreen::updatePreview(const QString &text) {
    const std::optional<QString> digits = Member::normalizePrivateMemberNumberSuffix(text);
    _memberNumberPreview =
        digits ? std::optional<QString>(Member::formatMemberNumber(QStringLiteral("999-") + *digits)) : std::nullopt;
    if (_memberNumberPreview) {
        _previewLabel->setText(widgets::kitText("guestPreview")
                                   .arg(QStringLiteral("<b>%1</b>").arg(_memberNumberPreview->toHtmlEscaped())));
    }
    _previewBox->setVisible(_memberNumberPreview.has_value());
}

QString GameMemberInvitationEditorScreen::gameName() const {
    return _game.homeTeam + QStringLiteral(" vs ") + _game.guestTeam;
}

QString GameMemberInvitationEditorScreen::confirmationMessage(const GameInviteTarget &target) const {
    QStringList labels;
    for (const QString &key : guest_permissions::gameGuestPermissionKeys()) {
        if (_selected.value(key, false)) {
            labels << guest_permissions::gameGuestPermissionLabel(key);
        }
    }
    const QString permissions =
        labels.isEmpty() ? widgets::kitText("guestNoPermissions") : labels.join(QStringLiteral(", "));
    return widgets::kitText("guestConfirmInvite")
        .arg(target.fullName(), target.displayMemberNumber(), gameName(), permissions);
}

QCoro::Task<bool> GameMemberInvitationEditorScreen::confirmMemberInvitation(GameInviteTarget target) {
    widgets::ConfirmOptions options;
    options.confirmLabel = widgets::kitText("guestInvite");
    options.cancelLabel = widgets::kitText("guestCancel");
    auto asking = widgets::AppConfirmDialog::show(this, widgets::kitText("guestSendInvitationTitle"),
                                                  confirmationMessage(target), options);
    co_return co_await asking;
}

QCoro::Task<void> GameMemberInvitationEditorScreen::send() {
    const auto alive = _lifetime.token();
    const QString identifier = _identifierCtrl->text().trimmed();
    if (identifier.isEmpty()) {
        widgets::CustomSnackBar::showError(this, widgets::kitText("guestEnterIdentifier"));
        co_return;
    }
    guest_permissions::clearRadioKeys(_selected);
    const auto limit = GameInviteCodesScreenState::kReadLimit;
    try {
        auto resolving = _env.invitations().resolveTarget(_game.id, identifier);
        auto resolvingLimited =
            guarded(alive, withTimeLimit(std::move(resolving), limit, _env.clock(), kMemberInviteTag));
        const GameInviteTarget target = co_await resolvingLimited;
        auto confirming = guarded(alive, confirmMemberInvitation(target));
        const bool confirmed = co_await confirming;
        if (!confirmed) {
            co_return;
        }
        const QString message = _messageCtrl->text().trimmed();
        auto sending = _env.invitations().sendInvitation(
            _game.id, gameName(), target.memberId, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
            _selected);
        auto sendingLimited = withTimeLimit(std::move(sending), limit, _env.clock(), kMemberInviteTag);
        co_await sendingLimited;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        guest_ui::reportEditorFailure(this, static_cast<bool>(alive),
                                      kMemberInviteTag + QStringLiteral(" Invitation failed for game %1: %2"), _game.id,
                                      "guestInviteFailed");
        co_return;
    }
    if (!alive) {
        co_return;
    }
    *_result = true;
    nav::popTop(this);
}

} // namespace quorvel
