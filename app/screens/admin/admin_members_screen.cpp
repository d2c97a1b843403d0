/*
 * Shows the administrator two searchable lists, club members and private accounts, and starts the
 * changes to one member. load has the state read its rows; render filters and sorts them into two
 * tabs of cards, and runs again on each change of the search text. A card's menu calls the state,
 * which is given this screen for the dialogs newEmail, newPhone and confirmDeletion; its notice
 * signal brings a message and rowsChanged a fresh load. Closing a member's details also loads
 * again. The details page itself only displays the record it was given.
 */
#include "screens/admin/admin_members_screen.h"

#include "screens/admin/admin_confirm_dialog.h"
#include "screens/admin/admin_formats.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/members/member_rules.h"
#include "services/accounts/phone_numbers.h"
#include "theme/app_colors.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::admin {

namespace {

const QString kAdminMembersTag = QStringLiteral("AdminMembersScreen");

// Orders by the displayed name without regard to case. Equal names give false both ways, as
// std::stable_sort requires, and then keep the order of the rows.
bool adminMembersNameLess(const AdminMember &a, const AdminMember &b) {
    return adminMemberDisplayName(a).toLower() < adminMemberDisplayName(b).toLower();
}

// Gives the phone with its verification word, or an empty text when only blanks are stored, which
// the card takes as no line. separatorKey names the catalogue text that joins the two.
QString adminMembersPhoneLine(const AdminMember &member, const char *separatorKey) {
    const QString phone = member.phoneE164.trimmed();
    if (phone.isEmpty()) {
        return {};
    }
    const bool verified = !member.phoneVerifiedAt.isEmpty();
    return AdminText::t(separatorKey)
        .arg(phone, AdminText::t(verified ? "adminMembersVerified" : "adminMembersNotVerified"));
}

// A private account gets the person icon, a club member the first letter of the first name in
// capitals: "anna" gives A, a blank name a question mark.
QWidget *adminMembersAvatar(const AdminMember &member, bool privateAccount) {
    auto *circle = new QLabel;
    circle->setFixedSize(40, 40);
    circle->setAlignment(Qt::AlignCenter);
    circle->setObjectName(QStringLiteral("admin_member_initials"));
    if (privateAccount) {
        circle->setPixmap(widgets::iconPixmap(QStringLiteral("person"), QColor(theme::AppColors::brand), 22));
    } else {
        const QString first = member.firstName.trimmed();
        circle->setText(first.isEmpty() ? QStringLiteral("?") : first.left(1).toUpper());
    }
    return circle;
}

// The phone entry of the phone dialog: a country and the national number.
struct AdminMembersPhoneEntry {
    QComboBox *country = nullptr;
    QLineEdit *number = nullptr;
};

// Adds the country list and the number field to column and returns both, prefilled from stored.
// The widgets belong to body; the returned struct only points at them.
AdminMembersPhoneEntry adminMembersPhoneEntry(QWidget *body, QVBoxLayout *column, const QString &stored) {
    AdminMembersPhoneEntry entry;
    auto *caption = new QLabel(AdminText::t("adminMembersPhone"), body);
    auto *row = new QHBoxLayout;
    entry.country = new QComboBox(body);
    entry.country->setObjectName(QStringLiteral("admin_members_phone_country"));
    entry.country->setAccessibleName(AdminText::t("adminMembersPhoneCountry"));
    // Each item carries its calling code as data, which the matching below and the save in
    // newPhone read back; the visible label may also show the country.
    for (const PhoneCountry &country : kPhoneCountries) {
        const QString code = QString::fromLatin1(country.callingCode);
        entry.country->addItem(country.iso[0] ? QStringLiteral("%1 %2").arg(QLatin1String(country.iso), code) : code,
                               code);
    }
    entry.number = new QLineEdit(body);
    entry.number->setObjectName(QStringLiteral("admin_members_phone"));
    entry.number->setAccessibleName(AdminText::t("adminMembersPhone"));
    entry.number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    caption->setBuddy(entry.number);
    row->addWidget(entry.country);
    row->addWidget(entry.number, 1);
    column->addWidget(caption);
    column->addLayout(row);
    // Germany when nothing usable is stored; a stored number keeps its country where it is offered.
    entry.country->setCurrentIndex(0);
    const QString number = stored.trimmed();
    // A stored value that fails this check is not shown: the first country stays selected and the
    // number field empty.
    if (!number.isEmpty() && validInternationalPhoneNumber(QStringLiteral("+"), number)) {
        int best = -1;
        for (int i = 0; i < entry.country->count(); ++i) {
            const QString code = entry.country->itemData(i).toString();
            // The longest matching code wins, so if +42 and +423 were both offered, a number
            // starting with +423 would take the second. The size test skips a bare plus sign,
            // which would match any number written with one.
            if (code.size() > 1 && number.startsWith(code) &&
                (best < 0 || code.size() > entry.country->itemData(best).toString().size())) {
                best = i;
            }
        }
        if (best >= 0) {
            entry.country->setCurrentIndex(best);
            // Only the rest goes into the field: with +49 matched, +4930123456 leaves 30123456.
            // The save passes the code and the rest on together.
            entry.number->setText(number.mid(entry.country->itemData(best).toString().size()));
        } else {
            // No offered code fits: the last entry is chosen and the field gets the whole number,
            // its prefix included.
            entry.country->setCurrentIndex(entry.country->count() - 1);
            entry.number->setText(number);
        }
    }
    return entry;
}

// The frame of the menu's edit dialogs: body above Cancel and Save, the buttons named from
// stem; Cancel closes with nothing, what Save closes with is the caller's.
struct AdminMembersEditDialog {
    widgets::DialogOverlay *overlay;
    QPushButton *save;
};

// Builds the dialog without opening it, so the caller can connect Save first. A stem of
// admin_member_email names the buttons admin_member_email_cancel and admin_member_email_save.
AdminMembersEditDialog adminMembersEditDialog(QWidget *host, const QString &title, QWidget *body, const QString &stem) {
    auto *cancel = new QPushButton(AdminText::t("adminKitCancel"));
    cancel->setObjectName(stem + QStringLiteral("_cancel"));
    auto *save = widgets::AppPopup::makePrimaryButton(AdminText::t("adminKitSave"));
    save->setObjectName(stem + QStringLiteral("_save"));
    auto *dialog = new widgets::AppDialog(title, std::nullopt, std::nullopt, body, {cancel, save});
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    // An invalid QVariant stands for no answer; an empty QString, by contrast, is an answer, which
    // newPhone uses to remove the number.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QVariant()); });
    return {overlay, save};
}

// Shows an edit dialog with the focus in focus; its text, none for Cancel.
QCoro::Task<std::optional<QString>> adminMembersAnswer(widgets::DialogOverlay *overlay, QWidget *focus) {
    // Opening comes before the focus, so that it cannot move the focus off the field afterwards.
    overlay->open();
    focus->setFocus();
    return AdminConfirmDialog::textAnswer(overlay);
}

} // namespace

// Keeps the rows that are not private and match the query, ordered by member number. The account
// test is the exact opposite of the one in adminPrivateAccounts, so a matching row lands in
// exactly one of the two lists. rows itself is left unsorted.
std::vector<AdminMember> adminClubMembers(const std::vector<AdminMember> &rows, const QString &query) {
    std::vector<AdminMember> shown;
    for (const AdminMember &row : rows) {
        if (!adminIsPrivateAccount(row) && adminMemberMatches(row, query)) {
            shown.push_back(row);
        }
    }
    std::stable_sort(shown.begin(), shown.end(), [](const AdminMember &a, const AdminMember &b) {
        // A three-way result: below zero puts a first, zero means equal numbers and leaves the
        // order to the name.
        const int byNumber = adminCompareMemberNumbers(a.memberNumber, b.memberNumber);
        return byNumber != 0 ? byNumber < 0 : adminMembersNameLess(a, b);
    });
    return shown;
}

// Ordered by name only; the member number plays no part here.
std::vector<AdminMember> adminPrivateAccounts(const std::vector<AdminMember> &rows, const QString &query) {
    std::vector<AdminMember> shown;
    for (const AdminMember &row : rows) {
        if (adminIsPrivateAccount(row) && adminMemberMatches(row, query)) {
            shown.push_back(row);
        }
    }
    std::stable_sort(shown.begin(), shown.end(), adminMembersNameLess);
    return shown;
}

// The state is built from the stored _env, since env has been moved from. It gets this screen
// twice: as the one it asks for dialogs and as its parent.
AdminMembersScreen::AdminMembersScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _state(new AdminMembersState(_env, *this, this)) {
    setObjectName(QStringLiteral("admin_members_screen"));
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {16, 16, 16, 0});
    _search = adminSearchField(QStringLiteral("admin_members_search"), AdminText::t("adminMembersSearch"), body);
    // Filters the rows already held; typing starts no new read.
    connect(_search, &QLineEdit::textChanged, this, [this] { render(); });
    _body = new AdminLoadingBody(QStringLiteral("admin_members_progress"), body);
    column->addWidget(_search);
    column->addWidget(_body, 1);
    auto *page = new AdminPage(AdminText::t("adminMembersTitle"), true, body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_members_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminMembersTag, reason); });
    connect(_state, &AdminMembersState::notice, this, &AdminMembersScreen::showNotice);
    // A change is not patched into the cards: the whole list is read again.
    connect(_state, &AdminMembersState::rowsChanged, this,
            [this] { fireAndForget(load(), kAdminMembersTag, QStringLiteral("after change")); });
}

// The read captures the state pointer rather than the screen and is guarded with the token that
// showRead passes in. A failure goes to the handler from adminReadFailure with its catalogue key.
QCoro::Task<void> AdminMembersScreen::load() {
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    adminReadFailure(this, "adminMembersLoadFailed"));
}

void AdminMembersScreen::showNotice(AdminMembersState::Notice kind, const QString &text) {
    if (kind == AdminMembersState::Notice::success) {
        widgets::CustomSnackBar::showSuccess(this, text);
    } else {
        widgets::CustomSnackBar::showError(this, text);
    }
}

// Builds both tabs from scratch on each call; the open tab is carried over in _tab, and the query
// comes from the search field, which lies outside the rebuilt part.
void AdminMembersScreen::render() {
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("admin_members_tabs"));
    tabs->setAccessibleName(AdminText::t("adminMembersTitle"));
    // Makes one tab: the count, the empty state if nothing matched, then a card for each member.
    // The count is shown for an empty list too, as 0.
    const auto tab = [this](const std::vector<AdminMember> &shown, const char *emptyKey, const QString &emptyIcon,
                            const QString &name) {
        QVBoxLayout *column = nullptr;
        QWidget *list = adminScrollList(&column);
        list->setObjectName(name);
        auto *count = new QLabel(QString::number(shown.size()) + AdminText::t("adminMembersResults"));
        count->setObjectName(QStringLiteral("admin_members_count"));
        column->addWidget(count);
        if (shown.empty()) {
            column->addWidget(adminEmptyState(emptyIcon, AdminText::t(emptyKey)));
        }
        for (const AdminMember &member : shown) {
            column->addWidget(card(member));
        }
        column->addStretch(1);
        return list;
    };
    const QString query = _search->text();
    tabs->addTab(tab(adminClubMembers(_state->rows(), query), "adminMembersNoClubUsers", QStringLiteral("people"),
                     QStringLiteral("admin_members_club_list")),
                 AdminText::t("adminMembersClubUsers"));
    tabs->addTab(tab(adminPrivateAccounts(_state->rows(), query), "adminMembersNoPrivate", QStringLiteral("person"),
                     QStringLiteral("admin_members_private_list")),
                 AdminText::t("adminMembersPrivateAccounts"));
    tabs->setCurrentIndex(_tab);
    // Connected only now: QTabWidget reports a change to index 0 when its first tab is added,
    // which would overwrite a remembered _tab of 1 before setCurrentIndex could use it.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { _tab = index; });
    _body->setContent(tabs);
}

// Builds one list card. A private account is shown with a badge, its e-mail and the date of its
// privacy consent, a club member with number and club; the phone line appears for both when a
// phone is stored.
QWidget *AdminMembersScreen::card(const AdminMember &member) {
    const bool privateAccount = adminIsPrivateAccount(member);
    AdminListCardSpec spec;
    spec.leading = adminMembersAvatar(member, privateAccount);
    spec.title = adminMemberDisplayName(member);
    spec.objectName = QStringLiteral("admin_member_card");
    if (privateAccount) {
        spec.badge = adminBadge(AdminText::t("adminMembersPrivateAccount"), AdminStatus::info);
        const QString &email = member.email;
        if (!email.isEmpty()) {
            spec.lines.push_back(email);
        }
    } else {
        spec.lines.push_back(AdminText::t("adminMembersNumberLine").arg(member.memberNumber));
        spec.lines.push_back(AdminText::t("adminMembersClubLine").arg(member.organizationName));
    }
    const QString phone = adminMembersPhoneLine(member, "adminMembersPhoneLine");
    if (!phone.isEmpty()) {
        spec.lines.push_back(phone);
    }
    if (privateAccount) {
        spec.lines.push_back(
            AdminText::t("adminMembersPrivacyLine").arg(adminFormatMemberDate(member.privacyPolicyAcceptedAt, true)));
    }
    auto *menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("admin_member_menu"));
    menuButton->setAccessibleName(AdminText::t("adminMembersActions"));
    menuButton->setToolTip(AdminText::t("adminMembersActions"));
    menuButton->setIcon(widgets::icon(QStringLiteral("more_vert"), QColor(theme::AppColors::textInkMuted), 22));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    // The button is the menu's parent because setMenu does not take ownership; the menu is deleted
    // with it.
    auto *menu = new QMenu(menuButton);
    const auto action = [&](const char *key, const QString &name, std::function<void()> run) {
        QAction *item = menu->addAction(AdminText::t(key));
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, std::move(run));
        return item;
    };
    // The handlers hold a copy of member, as the referenced row may be gone by the time the menu
    // is used, for example after a reload.
    action("adminMembersOpenDetails", QStringLiteral("admin_member_details"), [this, member] { openDetails(member); });
    action("adminMembersChangeEmail", QStringLiteral("admin_member_email"), [state = _state, member] {
        fireAndForget(state->editEmail(member), kAdminMembersTag, QStringLiteral("email"));
    });
    action("adminMembersPhone", QStringLiteral("admin_member_phone"), [state = _state, member] {
        fireAndForget(state->editPhone(member), kAdminMembersTag, QStringLiteral("phone"));
    });
    action("adminMembersSendReset", QStringLiteral("admin_member_reset"), [state = _state, member] {
        fireAndForget(state->sendPasswordReset(member), kAdminMembersTag, QStringLiteral("reset"));
    });
    menu->addSeparator();
    action("adminMembersDelete", QStringLiteral("admin_member_delete"), [state = _state, member] {
        fireAndForget(state->deleteMember(member), kAdminMembersTag, QStringLiteral("delete"));
    });
    menuButton->setMenu(menu);
    spec.trailing = menuButton;
    spec.onTap = [this, member] { openDetails(member); };
    return adminListCard(std::move(spec));
}

void AdminMembersScreen::openDetails(const AdminMember &member) {
    // The reload hangs on the deletion of this page rather than on a signal of its own, so it
    // follows whichever way the page is closed.
    auto *detail = new AdminMemberDetailScreen(member);
    QPointer<AdminMembersScreen> self(this);
    // Closing the details reloads the list.
    connect(detail, &QObject::destroyed, this, [self] {
        if (self) {
            fireAndForget(self->load(), kAdminMembersTag, QStringLiteral("after details"));
        }
    });
    adminPushPage(this, detail);
}

namespace {

// The longest address mail allows.
constexpr int kAdminEmailMaxLength = 254;

} // namespace

// Builds the dialog prefilled with the present address; the task ends with the typed text, or with
// none for Cancel. The Save handler decides whether the dialog may close.
QCoro::Task<std::optional<QString>> AdminMembersScreen::newEmail(AdminMember member) {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    const AdminTextField email =
        adminTextField(AdminText::t("adminOrgsEmail"), QStringLiteral("admin_member_email_field"));
    email.field->setText(member.email);
    email.field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    email.field->setMaxLength(kAdminEmailMaxLength);
    column->addWidget(email.widget);
    auto *error = new QLabel(AdminText::t("adminMembersEmailInvalid"), body);
    error->setObjectName(QStringLiteral("admin_member_email_error"));
    error->setWordWrap(true);
    error->hide();
    column->addWidget(error);
    const AdminMembersEditDialog dialog = adminMembersEditDialog(this, AdminText::t("adminMembersChangeEmail"), body,
                                                                 QStringLiteral("admin_member_email"));
    widgets::DialogOverlay *overlay = dialog.overlay;
    QLineEdit *field = email.field;
    // The address becomes the member's sign-in: only one that mail can reach is sent.
    connect(dialog.save, &QPushButton::clicked, overlay, [overlay, field, error] {
        const QString typed = field->text().trimmed();
        // An empty field skips the check and closes with an empty text, which the caller can tell
        // from Cancel. A malformed address shows the error and leaves the dialog open.
        if (!typed.isEmpty() && !members::isValidEmail(typed)) {
            error->show();
            return;
        }
        overlay->closeWith(typed);
    });
    return adminMembersAnswer(overlay, field);
}

// Works like newEmail, but with three outcomes: none for Cancel, an empty text to remove the
// number, otherwise the checked number in international form.
QCoro::Task<std::optional<QString>> AdminMembersScreen::newPhone(AdminMember member) {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    const AdminMembersPhoneEntry entry = adminMembersPhoneEntry(body, column, member.phoneE164);
    auto *help = new QLabel(AdminText::t("adminMembersPhoneHelp"), body);
    help->setWordWrap(true);
    help->setObjectName(QStringLiteral("admin_members_phone_help"));
    column->addWidget(help);
    auto *error = new QLabel(AdminText::t("adminMembersPhoneInvalid"), body);
    error->setObjectName(QStringLiteral("admin_members_phone_error"));
    error->setWordWrap(true);
    error->hide();
    column->addWidget(error);
    const AdminMembersEditDialog dialog =
        adminMembersEditDialog(this, AdminText::t("adminMembersPhone"), body, QStringLiteral("admin_member_phone"));
    widgets::DialogOverlay *overlay = dialog.overlay;
    // entry is captured by value: it holds just two pointers, and the local struct is gone by the
    // time Save is clicked.
    connect(dialog.save, &QPushButton::clicked, overlay, [overlay, entry, error] {
        const QString national = entry.number->text().trimmed();
        if (national.isEmpty()) {
            // An empty number removes the stored one.
            overlay->closeWith(QString());
            return;
        }
        // The chosen country's code and the typed number are checked together; the dialog closes
        // with the result of that check, not with the typed text.
        const std::optional<QString> international =
            validInternationalPhoneNumber(entry.country->currentData().toString(), national);
        if (!international) {
            error->show();
            return;
        }
        overlay->closeWith(*international);
    });
    return adminMembersAnswer(overlay, entry.number);
}

QCoro::Task<bool> AdminMembersScreen::confirmDeletion(AdminMember member) {
    AdminConfirmOptions options;
    options.confirmLabel = AdminText::t("adminKitDelete");
    return AdminConfirmDialog::show(this,
                                    AdminText::t("adminMembersDeleteQuestion").arg(adminMemberDisplayName(member)),
                                    AdminText::t("adminMembersDeleteTitle"), options);
}

// Fills the page from the record passed in and keeps no reference to it, so it shows the member as
// last read and does not follow later changes.
AdminMemberDetailScreen::AdminMemberDetailScreen(const AdminMember &member, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("admin_member_detail"));
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    const QString title = member.firstName + QLatin1Char(' ') + member.lastName;
    auto *page = new AdminPage(title, true, list, nullptr, this);
    adminMountPage(this, page);
    // Here only the account type decides: a club row in the pool still reads as a club user.
    const bool privateAccount = member.accountType == QLatin1String("private");
    // Blank text becomes a dash, so a value of two spaces shows as -; other values are returned as
    // they are, untrimmed.
    const auto orDash = [](const QString &value) { return value.trimmed().isEmpty() ? QStringLiteral("-") : value; };
    const QString phone = member.phoneE164.trimmed();
    const QString phoneShown =
        phone.isEmpty() ? QStringLiteral("-")
                        : AdminText::t("adminMembersPhoneDetail")
                              .arg(phone, AdminText::t(member.phoneVerifiedAt.isEmpty() ? "adminMembersNotVerified"
                                                                                        : "adminMembersVerified"));
    auto *facts = new QWidget;
    auto *rows = widgets::newLayout<QVBoxLayout>(facts, {0, 0, 0, 0});
    // A private account shows a dash even if its record holds a member number.
    rows->addWidget(adminKeyValueRow(AdminText::t("adminMembersNumber"),
                                     privateAccount ? QStringLiteral("-") : orDash(member.memberNumber)));
    if (privateAccount) {
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminMembersAccountType"), AdminText::t("adminMembersPrivateAccount")));
    } else {
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesOrganization"), orDash(member.organizationName)));
    }
    rows->addWidget(adminKeyValueRow(QStringLiteral("E-Mail"), orDash(member.email)));
    rows->addWidget(adminKeyValueRow(AdminText::t("adminMembersPhone"), phoneShown));
    rows->addWidget(adminKeyValueRow(QStringLiteral("Auth-ID"), orDash(member.authUserId)));
    // Only a missing description becomes a dash; one stored as empty text is shown empty.
    rows->addWidget(
        adminKeyValueRow(AdminText::t("adminMembersDescription"), member.description.value_or(QStringLiteral("-"))));
    rows->addWidget(
        adminKeyValueRow(AdminText::t("adminMembersCreated"), adminFormatMemberDate(member.createdAt, false)));
    column->addWidget(adminCard(facts));
    // The consents and the time of the last update are listed for private accounts only.
    if (privateAccount) {
        column->addWidget(adminSectionHeader(AdminText::t("adminMembersPrivateAccount")));
        auto *consents = new QWidget;
        auto *consentRows = widgets::newLayout<QVBoxLayout>(consents, {0, 0, 0, 0});
        const auto date = [](const QString &at) { return adminFormatMemberDate(at, false); };
        consentRows->addWidget(
            adminKeyValueRow(AdminText::t("adminMembersPrivacyAccepted"), date(member.privacyPolicyAcceptedAt)));
        consentRows->addWidget(
            adminKeyValueRow(AdminText::t("adminMembersLicenseAccepted"), date(member.licenseAgreementAcceptedAt)));
        consentRows->addWidget(adminKeyValueRow(AdminText::t("adminMembersUpdated"), date(member.updatedAt)));
        column->addWidget(adminCard(consents));
    }
    column->addStretch(1);
}

} // namespace quorvel::admin
