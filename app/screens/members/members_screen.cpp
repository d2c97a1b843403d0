/*
 * Draws the members list and shows the sheets and dialogs for working on a member. The screen
 * gives itself to MembersState as its prompts: taps go to the state, and the form methods show a
 * sheet and await its result. Sheets check their input, then pass it to a write method of the
 * state with a SheetForm, through which the state shows progress and closes the sheet. The state's
 * changed signal makes rebuild replace the cards. Because sheet, state and screen can end at
 * different times, the longer-lived handlers hold them through QPointer. LoginQrCodeDialogBody
 * shows a login code with its countdown.
 */
#include "screens/members/members_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/accounts/phone_numbers.h"
#include "services/supabase/organization_member_operations.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/member_avatar.h"
#include "widgets/qr_code_view.h"
#include "widgets/styled_box.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel::members {

namespace {

const QColor kNavy(theme::AppColors::brand);
const QColor kMuted(theme::AppColors::textMuted);
const QColor kRed(theme::AppColors::errorNotice);
const QString kMembersTag = QStringLiteral("[MembersScreen]");

QString tr_(const char *key) {
    return widgets::kitText(key);
}

QLabel *label(const QString &text, const char *look, const QString &objectName = {}) {
    return office::officeLabel(text, look, objectName);
}

// The phone input of the member forms: a country and the national number.
class PhoneInput : public QWidget {
public:
    // stored is the member's whole number in international form, or none for a new member. The
    // widget shows it split into a calling code and the rest, and international joins the two
    // again through the validator.
    explicit PhoneInput(const std::optional<QString> &stored, QWidget *parent = nullptr) : QWidget(parent) {
        auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 4);
        column->addWidget(label(tr_("membersPhone"), "ink-bold"));
        auto *row = new QHBoxLayout;
        _country = new QComboBox(this);
        _country->setObjectName(QStringLiteral("members_phone_country"));
        _country->setAccessibleName(tr_("membersPhoneCountry"));
        for (const PhoneCountry &country : kPhoneCountries) {
            // The code is kept as the item's data as well as in its text, because international
            // and prefill read it from there. An entry with an empty iso shows the code alone.
            const QString code = QString::fromLatin1(country.callingCode);
            _country->addItem(country.iso[0] ? QStringLiteral("%1 %2").arg(QLatin1String(country.iso), code) : code,
                              code);
        }
        _number = new QLineEdit(this);
        _number->setObjectName(QStringLiteral("members_phone"));
        _number->setAccessibleName(tr_("membersPhone"));
        _number->addAction(widgets::icon(QStringLiteral("phone"), kMuted, 18), QLineEdit::LeadingPosition);
        _number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        row->addWidget(_country);
        row->addWidget(_number, 1);
        column->addLayout(row);
        column->addWidget(label(tr_("membersPhoneHelp"), "muted-12"));
        _error = label(QString(), "error-12", QStringLiteral("members_phone_error"));
        _error->hide();
        column->addWidget(_error);
        // Runs before the two connections below, so filling in the stored number does not run
        // check; the error line stays hidden until something is changed.
        prefill(stored);
        connect(_number, &QLineEdit::textChanged, this, [this] { check(); });
        connect(_country, &QComboBox::currentIndexChanged, this, [this] { check(); });
    }

    QLineEdit *numberField() const { return _number; }
    bool entered() const { return !_number->text().trimmed().isEmpty(); }
    // The international form, none when empty or not valid.
    std::optional<QString> international() const {
        // None stands for both an empty and an invalid number. Callers that must tell the two
        // apart ask entered first, as the forms do when they build their data.
        return validInternationalPhoneNumber(_country->currentData().toString(), _number->text().trimmed());
    }
    // The phone is optional, so an empty field counts as valid.
    bool valid() const { return !entered() || international().has_value(); }

private:
    // Splits a stored number into a list entry and the remaining digits. A number that does not
    // validate is not shown: the field stays empty with the first country chosen.
    void prefill(const std::optional<QString> &stored) {
        const QString number = stored.value_or(QString()).trimmed();
        _country->setCurrentIndex(0);
        if (number.isEmpty() || !validInternationalPhoneNumber(QStringLiteral("+"), number)) {
            return;
        }
        int best = -1;
        for (int i = 0; i < _country->count(); ++i) {
            const QString code = _country->itemData(i).toString();
            // The longest matching code wins: were both "+1" and "+1242" listed, a number
            // beginning "+1242" would go to the second. The size test leaves out a bare "+", which
            // would match every international number.
            if (code.size() > 1 && number.startsWith(code) &&
                (best < 0 || code.size() > _country->itemData(best).toString().size())) {
                best = i;
            }
        }
        if (best >= 0) {
            _country->setCurrentIndex(best);
            _number->setText(number.mid(_country->itemData(best).toString().size()));
        } else {
            // No listed code fits, so the whole number goes into the field under the last entry.
            // The country list therefore has to end with an entry that suits a complete number.
            _country->setCurrentIndex(_country->count() - 1);
            _number->setText(number);
        }
    }
    // Runs on a change of country too, since the same digits may be valid under one calling code
    // and not under another.
    void check() {
        _error->setText(tr_("membersPhoneInvalid"));
        _error->setVisible(!valid());
    }

    QComboBox *_country;
    QLineEdit *_number;
    QLabel *_error;
};

// Gives the field and its inner line edit separate object names, the second with "_edit" added:
// "members_edit_first" contains "members_edit_first_edit". A change to the prefix changes both.
widgets::AppSheetField *sheetField(const QString &labelText, const QString &objectName,
                                   widgets::SheetFieldOptions::Input input = widgets::SheetFieldOptions::Input::Text,
                                   bool obscure = false, const std::optional<QString> &initial = std::nullopt) {
    widgets::SheetFieldOptions options;
    options.label = labelText;
    options.keyboardType = input;
    options.obscureText = obscure;
    options.initialValue = initial;
    auto *field = new widgets::AppSheetField(options);
    field->setObjectName(objectName);
    if (field->lineEdit()) {
        field->lineEdit()->setObjectName(objectName + QStringLiteral("_edit"));
        field->lineEdit()->setAccessibleName(labelText);
    }
    return field;
}

// The body of one of the screen's sheets and dialogs: a column without margins, its rows spacing apart.
QWidget *memberSheetBody(QVBoxLayout **column, int spacing) {
    // Created without a parent: the caller hands it to a sheet or dialog. The column is returned
    // through the pointer so that the caller can add its rows.
    auto *body = new QWidget;
    *column = new QVBoxLayout(body);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(spacing);
    return body;
}

// The password part of a member's form: "generate" ticked, and the typed pair (named prefix +
// "_password" and prefix + "_confirm") hidden until it is unticked.
struct MemberPasswordFields {
    QCheckBox *generate = nullptr;
    QWidget *passwords = nullptr;
    QVBoxLayout *passwordColumn = nullptr;
    widgets::AppSheetField *password = nullptr;
    widgets::AppSheetField *confirm = nullptr;
};

// Creates the widgets but does not finish the layout. The caller adds generate and passwords to
// its own column and hides passwords, because the box is ticked from the start and its toggled
// signal has not yet fired for the form.
MemberPasswordFields memberPasswordFields(QWidget *body, const QString &generateText, const QString &passwordLabel,
                                          const QString &prefix) {
    MemberPasswordFields fields;
    fields.generate = new QCheckBox(generateText, body);
    fields.generate->setObjectName(prefix + QStringLiteral("_generate"));
    fields.generate->setChecked(true);
    fields.passwords = new QWidget(body);
    fields.passwordColumn = widgets::newLayout<QVBoxLayout>(fields.passwords, {0, 0, 0, 0});
    fields.password =
        sheetField(passwordLabel, prefix + QStringLiteral("_password"), widgets::SheetFieldOptions::Input::Text, true);
    fields.confirm = sheetField(tr_("membersConfirmPassword"), prefix + QStringLiteral("_confirm"),
                                widgets::SheetFieldOptions::Input::Text, true);
    fields.passwordColumn->addWidget(fields.password);
    fields.passwordColumn->addWidget(fields.confirm);
    return fields;
}

QLabel *inlineError(const QString &objectName) {
    auto *error = label(QString(), "error-13", objectName);
    error->hide();
    return error;
}

// Takes a text key, not a finished text; none empties the label and hides it, so it takes up no
// room. The UTF-8 copy of the key lives until the statement ends, long enough for the pointer
// passed to tr_.
void setInlineError(QLabel *error, const std::optional<QString> &key) {
    error->setText(key ? tr_(key->toUtf8().constData()) : QString());
    error->setVisible(key.has_value());
}

// Any change of the password choice takes the shown error away; unticking "generate" shows the
// typed pair.
void clearErrorOnPasswordChange(QWidget *body, const MemberPasswordFields &fields, QLabel *error) {
    // The body is the context of all three connections, so they end with it. That is what allows
    // the handlers to hold plain pointers to widgets inside the form.
    QWidget *passwords = fields.passwords;
    QObject::connect(fields.generate, &QCheckBox::toggled, body, [passwords, error](bool on) {
        passwords->setVisible(!on);
        setInlineError(error, std::nullopt);
    });
    QObject::connect(fields.password->lineEdit(), &QLineEdit::textChanged, body,
                     [error] { setInlineError(error, std::nullopt); });
    QObject::connect(fields.confirm->lineEdit(), &QLineEdit::textChanged, body,
                     [error] { setInlineError(error, std::nullopt); });
}

// How an action of the member menu shows: its text (and hint line), icon and object name.
struct MemberMenuEntry {
    // hintKey may be null, for an entry without a second line. name is the ending of the button's
    // object name after "member_menu_".
    MemberAction action;
    const char *textKey;
    const char *hintKey;
    const char *icon;
    const char *name;
};

// Rows are found by action and not by position, so their order here does not set the order of the
// menu; that comes from the list given to chooseAction. A new action needs a row here.
const MemberMenuEntry kMemberMenuEntries[] = {
    {MemberAction::roles, "membersAssignRole", nullptr, "admin_panel_settings", "roles"},
    {MemberAction::edit, "membersEdit", nullptr, "edit", "edit"},
    {MemberAction::qr, "membersShowQr", "membersShowQrHint", "qr_code", "qr"},
    {MemberAction::password, "membersResetPassword", nullptr, "lock_reset", "password"},
    {MemberAction::remove, "membersDelete", nullptr, "delete", "delete"},
};

const MemberMenuEntry &memberMenuEntry(MemberAction action) {
    for (const MemberMenuEntry &entry : kMemberMenuEntries) {
        if (entry.action == action) {
            return entry;
        }
    }
    // Each of the five actions has a row, so the loop returns before this point. The line gives
    // the function a valid reference to return on every path.
    return kMemberMenuEntries[std::size(kMemberMenuEntries) - 1];
}

// An open sheet of the screen as the state's write sees it; busy: how the sheet shows it.
class SheetForm final : public MemberForm {
public:
    // The write may finish after the user has closed the sheet. The sheet is therefore held
    // weakly, and each method does nothing once it is gone. The same test protects busy, whose
    // plain pointers lead to widgets inside that sheet.
    SheetForm(widgets::SheetOverlay *sheet, std::function<void(bool)> busy) : _sheet(sheet), _busy(std::move(busy)) {}

    void setBusy(bool busy) override {
        if (_sheet) {
            _busy(busy);
        }
    }
    void error(const QString &text) override {
        if (_sheet) {
            widgets::CustomSnackBar::showError(_sheet, text);
        }
    }
    void close() override {
        if (_sheet) {
            // The true becomes the result of the sheet the form method awaits: it is how editForm
            // and roleForm learn that the write went through and was not merely dismissed.
            _sheet->closeWith(true);
        }
    }

private:
    QPointer<widgets::SheetOverlay> _sheet;
    std::function<void(bool)> _busy;
};

MemberFormPtr sheetForm(widgets::SheetOverlay *sheet, widgets::AppSheetPrimaryButton *button) {
    // For sheets where only the main button shows that a write is running. roleForm builds its
    // SheetForm itself because it also locks other controls.
    return std::make_shared<SheetForm>(sheet, [button](bool busy) { button->setBusy(busy); });
}

} // namespace

// The state becomes a child of the screen and lives as long as it does. drawer is optional:
// without it the menu button stays hidden and openDrawer returns at once.
MembersScreen::MembersScreen(MembersDirectory &directory, std::optional<home::AppMenuDrawerContext> drawer,
                             QString organizationId, std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _state(new MembersState(directory, std::move(organizationId), std::move(memberId), this)),
      _drawerContext(std::move(drawer)) {
    setObjectName(QStringLiteral("membersScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar =
        page_scaffold::backHeaderBar(this, tr_("membersTitle"), tr_("membersBack"), QStringLiteral("members_back"));
    _add =
        widgets::AppHeaderBar::makeButton(QStringLiteral("add"), tr_("membersNew"), QStringLiteral("members_add"), bar);
    _add->setIcon(widgets::icon(QStringLiteral("person_add"), Qt::white, 24));
    bar->addAction(_add);
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), tr_("membersMenu"),
                                              QStringLiteral("members_menu"), bar);
    _menu->setVisible(_drawerContext.has_value());
    bar->addAction(_menu);
    outer->addWidget(bar);

    const page_scaffold::SpinnerScrollBody parts =
        page_scaffold::openSpinnerScrollBody(QStringLiteral("members"), kNavy, 10);
    QWidget *body = parts.body;
    _spinner = parts.spinner;
    _content = parts.content;
    auto *searchCard = page_scaffold::glassCard(QStringLiteral("members_search_card"));
    auto *searchLine = widgets::newLayout<QHBoxLayout>(searchCard, {8, 4, 8, 4});
    _search = page_scaffold::searchField(searchCard, QStringLiteral("members_search"), tr_("membersSearchHint"),
                                         tr_("membersSearchName"), kMuted);
    searchLine->addWidget(_search);
    parts.column->addWidget(searchCard);
    _list = page_scaffold::closeSpinnerScrollBody(parts);

    // A local copy of the pointer, so the two refresh handlers capture the state alone and not the
    // screen.
    MembersState *state = _state;
    auto *refreshing = GlobalDataRefreshBoundary::wrap(
        state->organizationId(), std::nullopt, {DataRefreshArea::members, DataRefreshArea::permissions},
        [state] { return state->reloadAll(); }, body, false, [state] { return state->load(false); });
    outer->addWidget(new widgets::AppBackground(refreshing), 1);

    _permissionTimer = new QTimer(this);
    _permissionTimer->setInterval(permissionPeriod);
    connect(_permissionTimer, &QTimer::timeout, this, [this] {
        // Only while the screen is on top.
        if (isVisible()) {
            fireAndForget(_state->refreshPermissionsInBackground(), kMembersTag, QStringLiteral("permission refresh"));
        }
    });
    _permissionTimer->start();
    connect(_search, &QLineEdit::textChanged, _state, &MembersState::setQuery);
    connect(_add, &QToolButton::clicked, this,
            [this] { fireAndForget(_state->addMember(), kMembersTag, QStringLiteral("add")); });
    connect(_menu, &QToolButton::clicked, this, [this] { openDrawer(); });
    connect(_state, &MembersState::changed, this, [this] { rebuild(); });
    // Start comes last. By then the prompts are set and changed is connected, so nothing the load
    // reports is missed, and the rebuild before it has already drawn the state's first condition.
    _state->setPrompts(this);
    rebuild();
    _state->start();
}

MembersScreen::~MembersScreen() {
    // The state is a child object and is deleted only after this body has run, in the base class.
    // It is told to close here, while the screen it uses for its prompts is still whole.
    _state->close();
}

void MembersScreen::error(const QString &text) {
    widgets::CustomSnackBar::showError(this, text);
}

void MembersScreen::success(const QString &text) {
    widgets::CustomSnackBar::showSuccess(this, text);
}

// Builds the list from scratch on each change instead of updating single cards, so a card never
// has to follow its member. Nothing that must survive a change may be kept in a card.
void MembersScreen::rebuild() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    // Hides the widget two levels above the content, so this line depends on how
    // openSpinnerScrollBody nests its parts. Changing that nesting would hide the wrong widget.
    _content->parentWidget()->parentWidget()->setVisible(!loading);
    // The cards go even while loading, before the early return, so no card of the earlier list
    // stays behind the spinner.
    page_scaffold::discardItems(_list);
    if (loading) {
        return;
    }
    for (const Member &member : _state->shownMembers()) {
        _list->addWidget(buildMemberCard(member));
    }
    // An empty list has two causes, told apart by the query: without one the club has no members
    // to show and the line suggests creating the first; with one the search found nothing. The add
    // button is offered in both cases.
    if (_state->shownMembers().empty()) {
        auto *card = page_scaffold::glassCard(QStringLiteral("members_empty"));
        auto *column = widgets::newLayout<QVBoxLayout>(card, {20, 24, 20, 24}, 8);
        auto *icon = new QLabel(card);
        icon->setPixmap(widgets::iconPixmap(QStringLiteral("people"), kMuted, 40));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        auto *title = label(tr_("membersNone"), "ink-16-bold");
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *line = label(_state->query().isEmpty() ? tr_("membersCreateFirst") : tr_("membersNoneForSearch"),
                           "muted-14", QStringLiteral("members_empty_line"));
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
        auto *add = widgets::outlinedButton(tr_("membersAdd"), QStringLiteral("members_empty_add"), card);
        add->setIcon(widgets::icon(QStringLiteral("add"), kNavy, 18));
        connect(add, &QPushButton::clicked, this,
                [this] { fireAndForget(_state->addMember(), kMembersTag, QStringLiteral("add from empty list")); });
        column->addWidget(add, 0, Qt::AlignCenter);
        _list->addWidget(card);
    }
}

// Builds one card whose button and whole surface open the same menu. Object names end in the
// member's id, so they stay distinct from card to card.
QWidget *MembersScreen::buildMemberCard(const Member &member) {
    MembersDirectory &directory = _state->directory();
    auto *card = page_scaffold::glassCard(QStringLiteral("member_card_") + member.id);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 10, 8, 10}, 12);
    row->addWidget(new widgets::MemberAvatar(member, 20, directory.preferences(), directory.avatars(), card), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(member.fullName(), "ink-15-bold"));
    texts->addWidget(label(tr_("membersNumberPrefix") + member.displayMemberNumber(), "body-13"));
    // Adds a single line, shortened to 520 pixels with the full text as its tooltip. The look is
    // set first because the shortening is measured with the label's own font. It captures by
    // reference and is used only within this method.
    const auto oneLine = [&](const QString &text) {
        auto *line = new QLabel(card);
        office::setOfficeText(line, "muted-13");
        line->setText(line->fontMetrics().elidedText(text, Qt::ElideRight, 520));
        line->setToolTip(text);
        texts->addWidget(line);
    };
    // Only an address with something in it gets a line; one made of blanks is treated like a
    // missing one.
    if (member.email && !member.email->trimmed().isEmpty()) {
        oneLine(tr_("membersEmailPrefix") + member.email->trimmed());
    }
    if (member.description && !member.description->isEmpty()) {
        oneLine(*member.description);
    }
    row->addLayout(texts, 1);
    auto *more = new QToolButton(card);
    more->setObjectName(QStringLiteral("member_actions_") + member.id);
    more->setIcon(widgets::icon(QStringLiteral("more_vert"), kNavy, 22));
    more->setToolTip(tr_("membersActions"));
    more->setAccessibleName(tr_("membersActions") + QStringLiteral(" ") + member.fullName());
    more->setAutoRaise(true);
    more->setCursor(Qt::PointingHandCursor);
    row->addWidget(more, 0, Qt::AlignVCenter);
    // Holds a copy of the member, not a reference: the state's list can be replaced while the card
    // is still there to be tapped.
    const auto open = [this, member] {
        fireAndForget(_state->showMemberMenu(member), kMembersTag, QStringLiteral("member menu"));
    };
    connect(more, &QToolButton::clicked, this, open);
    widgets::makePressable(card, member.fullName(), open);
    return card;
}

void MembersScreen::openDrawer() {
    // A second tap while the drawer is open does nothing. One that is already closing does not
    // count, so a quick reopening gets a new drawer.
    if (!_drawerContext || (_drawer && !_drawer->isClosing())) {
        return;
    }
    home::DrawerInputs inputs{_state->organizationId(), _state->memberId(), home::AppMenuDestination::none};
    _drawer = new home::AppMenuDrawerOverlay(this, new home::AppMenuDrawer(*_drawerContext, std::move(inputs)));
    _drawer->open();
}

// Member and list are taken by value because the coroutine goes on after the caller's arguments
// may be gone. The entries appear in the order of actions.
QCoro::Task<std::optional<MemberAction>> MembersScreen::chooseAction(Member member, QList<MemberAction> actions) {
    auto choosing = widgets::AppFormSheet::show<int>(
        this,
        [actions](widgets::SheetOverlay *sheet) -> QWidget * {
            QVBoxLayout *column = nullptr;
            QWidget *body = memberSheetBody(&column, 4);
            for (MemberAction action : actions) {
                const MemberMenuEntry &shown = memberMenuEntry(action);
                const QString text = tr_(shown.textKey);
                const QString second = shown.hintKey ? tr_(shown.hintKey) : QString();
                const QString icon = QString::fromLatin1(shown.icon);
                // Deleting is set apart twice, by the red icon and by the "destructive" value of
                // the property below; the other entries share one look.
                const QColor colour = action == MemberAction::remove ? kRed : kNavy;
                const QString name = QString::fromLatin1(shown.name);
                auto *entry = new QPushButton(body);
                entry->setObjectName(QStringLiteral("member_menu_") + name);
                // The hint is a second line of the same button. The accessible name below leaves
                // it out, so the action is announced by its own text.
                entry->setText(second.isEmpty() ? text : text + QStringLiteral("\n") + second);
                entry->setAccessibleName(text);
                entry->setIcon(widgets::icon(icon, colour, 22));
                entry->setIconSize(QSize(22, 22));
                entry->setCursor(Qt::PointingHandCursor);
                entry->setProperty("membersMenuEntry", action == MemberAction::remove ? QStringLiteral("destructive")
                                                                                      : QStringLiteral("plain"));
                // The sheet closes with the action's number, which the end of this method turns
                // back into the enum. Both conversions rely on the number coming from MemberAction
                // itself.
                const int index = static_cast<int>(action);
                QObject::connect(entry, &QPushButton::clicked, sheet, [sheet, index] { sheet->closeWith(index); });
                column->addWidget(entry);
            }
            return body;
        },
        QStringLiteral("person_outline"), member.fullName());
    // None when the sheet was closed without a choice, which is passed on as none and not as some
    // default action.
    const std::optional<int> chosen = co_await choosing;
    co_return chosen ? std::optional<MemberAction>(static_cast<MemberAction>(*chosen)) : std::nullopt;
}

// Shows the form for a new member and returns when the sheet closes. The result is not used, since
// the submit handler starts the write and the state reports its outcome through the sheet's form.
QCoro::Task<void> MembersScreen::createForm() {
    // The sheet's handlers can run after the state is gone, so they test this pointer before using
    // it.
    QPointer<MembersState> state(_state);
    auto showing = widgets::AppFormSheet::show<bool>(
        this,
        [state](widgets::SheetOverlay *sheet) -> QWidget * {
            QVBoxLayout *column = nullptr;
            QWidget *body = memberSheetBody(&column, 10);
            auto *first = sheetField(tr_("membersFirstNameRequired"), QStringLiteral("members_create_first"));
            auto *last = sheetField(tr_("membersLastNameRequired"), QStringLiteral("members_create_last"));
            auto *email = sheetField(tr_("membersEmail"), QStringLiteral("members_create_email"),
                                     widgets::SheetFieldOptions::Input::Email);
            auto *phone = new PhoneInput(std::nullopt, body);
            auto *description = sheetField(tr_("membersDescription"), QStringLiteral("members_create_description"));
            const MemberPasswordFields fields = memberPasswordFields(
                body, tr_("membersGeneratePassword"), tr_("membersPassword"), QStringLiteral("members_create"));
            QCheckBox *generate = fields.generate;
            QWidget *passwords = fields.passwords;
            widgets::AppSheetField *password = fields.password;
            widgets::AppSheetField *confirm = fields.confirm;
            auto *error = inlineError(QStringLiteral("members_create_error"));
            // The error line sits inside the typed pair's box, so ticking "generate" hides it
            // along with the fields it speaks of.
            fields.passwordColumn->addWidget(error);
            passwords->hide();
            auto *create = new widgets::AppSheetPrimaryButton(tr_("membersCreate"), {});
            create->setObjectName(QStringLiteral("members_create_submit"));
            for (QWidget *w :
                 {static_cast<QWidget *>(first), static_cast<QWidget *>(last), static_cast<QWidget *>(email),
                  static_cast<QWidget *>(phone), static_cast<QWidget *>(description), static_cast<QWidget *>(generate),
                  passwords, static_cast<QWidget *>(create)}) {
                column->addWidget(w);
            }
            // refresh needs submit, which is written only further down. The shared holder lets
            // refresh capture it while still empty; it must be filled before refresh first runs at
            // the end of this builder.
            auto submit = std::make_shared<std::function<void()>>();
            const auto refresh = [first, last, create, submit] {
                // Without both names the button is given an empty function instead of submit.
                // Blanks alone do not count as a name.
                const bool ready = !first->text().trimmed().isEmpty() && !last->text().trimmed().isEmpty();
                create->setOnPressed(ready ? *submit : std::function<void()>());
            };
            *submit = [=]() {
                const QString firstName = first->text().trimmed();
                const QString lastName = last->text().trimmed();
                if (firstName.isEmpty() || lastName.isEmpty()) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersEnterName"));
                    return;
                }
                // The checks go in the order name, phone, mail, password. The first that fails
                // shows its message and returns, so nothing is sent and the sheet stays open with
                // the input kept.
                if (!phone->valid()) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersPhoneInvalid"));
                    return;
                }
                const QString mail = email->text().trimmed();
                // A new member may go without a mail address, so only a typed one is checked.
                // editForm, in contrast, requires one.
                if (!mail.isEmpty() && !isValidEmail(mail)) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersInvalidEmail"));
                    return;
                }
                // Starts with a generated password and replaces it only when the box is unticked.
                // Text left in the hidden fields from an earlier try is thereby ignored.
                QString chosen = SupabaseOrganizationMemberService::generateRandomPassword();
                if (!generate->isChecked()) {
                    const QString typed = password->text().trimmed();
                    const std::optional<QString> refusal = chosenPasswordRefusal(typed, confirm->text().trimmed());
                    // Only the length refusal is shown under the fields; a missing or differing
                    // entry goes to the snack bar. The comparison uses the key
                    // chosenPasswordRefusal returns, so the two must be changed together.
                    if (refusal == std::optional<QString>(QStringLiteral("membersPasswordTooShort"))) {
                        setInlineError(error, refusal);
                        return;
                    }
                    if (refusal) {
                        widgets::CustomSnackBar::showError(sheet, tr_(refusal->toUtf8().constData()));
                        return;
                    }
                    chosen = typed;
                }
                if (!state) {
                    return;
                }
                // Logs whether a mail address was given and not the address; the password is left
                // out as well. Keep it so when adding to this line.
                appLog(kMembersTag + QStringLiteral(" create tapped org=") + state->organizationId() +
                       QStringLiteral(" email=") + (mail.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")) +
                       QStringLiteral(" generate=") +
                       (generate->isChecked() ? QStringLiteral("yes") : QStringLiteral("no")));
                // The values are matched to the members of NewMember by position: mail, first
                // name, last name, password, phone, description. Empty optional ones are passed as
                // none rather than as empty text.
                NewMember member{mail.isEmpty() ? std::nullopt : std::optional<QString>(mail),
                                 firstName,
                                 lastName,
                                 chosen,
                                 phone->entered() ? phone->international() : std::nullopt,
                                 description->text().trimmed().isEmpty()
                                     ? std::nullopt
                                     : std::optional<QString>(description->text().trimmed())};
                // Returns at once, with the sheet still open. The state works through the form
                // from here on: it can set the button busy, show an error or close the sheet.
                fireAndForget(state->createMember(std::move(member), sheetForm(sheet, create)), kMembersTag,
                              QStringLiteral("create member"));
            };
            QObject::connect(first->lineEdit(), &QLineEdit::textChanged, body, refresh);
            QObject::connect(last->lineEdit(), &QLineEdit::textChanged, body, refresh);
            clearErrorOnPasswordChange(body, fields, error);
            // Sets the starting condition by hand, as no textChanged has fired yet: both names are
            // empty, so the button begins without an action.
            refresh();
            return body;
        },
        QStringLiteral("person_outline"), tr_("membersCreateTitle"));
    co_await showing;
}

// True only when the sheet was closed with true, which the form's close does. Dismissing it gives
// false.
QCoro::Task<bool> MembersScreen::editForm(Member member) {
    QPointer<MembersState> state(_state);
    auto showing = widgets::AppFormSheet::show<bool>(
        this,
        [member, state](widgets::SheetOverlay *sheet) -> QWidget * {
            QVBoxLayout *column = nullptr;
            QWidget *body = memberSheetBody(&column, 10);
            auto *first = sheetField(tr_("membersFirstName"), QStringLiteral("members_edit_first"),
                                     widgets::SheetFieldOptions::Input::Text, false, member.firstName);
            auto *last = sheetField(tr_("membersLastName"), QStringLiteral("members_edit_last"),
                                    widgets::SheetFieldOptions::Input::Text, false, member.lastName);
            auto *email = sheetField(tr_("membersEmail"), QStringLiteral("members_edit_email"),
                                     widgets::SheetFieldOptions::Input::Email, false, member.email.value_or(QString()));
            auto *phone = new PhoneInput(member.phoneE164, body);
            auto *description =
                sheetField(tr_("membersDescription"), QStringLiteral("members_edit_description"),
                           widgets::SheetFieldOptions::Input::Text, false, member.description.value_or(QString()));
            auto *save = new widgets::AppSheetPrimaryButton(tr_("membersSave"), {});
            save->setObjectName(QStringLiteral("members_edit_save"));
            for (QWidget *w :
                 {static_cast<QWidget *>(first), static_cast<QWidget *>(last), static_cast<QWidget *>(email),
                  static_cast<QWidget *>(phone), static_cast<QWidget *>(description), static_cast<QWidget *>(save)}) {
                column->addWidget(w);
            }
            save->setOnPressed([=] {
                // The button keeps its action during a write, so a second press is turned away
                // here while the first is still running.
                if (save->isBusy() || !state) {
                    return;
                }
                if (!phone->valid()) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersPhoneInvalid"));
                    return;
                }
                // The number was found valid above, so none now means that the field is empty, not
                // that its content was refused.
                const std::optional<QString> newPhone = phone->entered() ? phone->international() : std::nullopt;
                const QString mail = email->text().trimmed();
                if (mail.isEmpty()) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersEmailRequired"));
                    return;
                }
                if (!isValidEmail(mail)) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersInvalidEmail"));
                    return;
                }
                // Matched by position. The fifth value says whether the phone differs from the
                // stored one: an untouched number gives false, clearing a stored one gives true,
                // and none before and after gives false. It lets the write tell a cleared phone
                // from one left alone.
                MemberEdit edit{first->text().trimmed(),      last->text().trimmed(),       mail, newPhone,
                                newPhone != member.phoneE164, description->text().trimmed()};
                fireAndForget(state->saveMember(member, std::move(edit), sheetForm(sheet, save)), kMembersTag,
                              QStringLiteral("edit member"));
            });
            return body;
        },
        QStringLiteral("person_outline"), tr_("membersEditTitle"));
    const std::optional<bool> saved = co_await showing;
    co_return saved.value_or(false);
}

QCoro::Task<bool> MembersScreen::confirmDelete(Member member) {
    widgets::ConfirmOptions options;
    options.confirmLabel = tr_("membersDelete");
    options.cancelLabel = tr_("membersCancel");
    // The dialog's own task is returned as it is, so this method needs no co_await. The member's
    // name is filled into the question, so the user sees who would be deleted.
    return widgets::AppConfirmDialog::show(this, tr_("membersDeleteTitle"),
                                           tr_("membersDeleteQuestion").arg(member.fullName()), options);
}

// Works like the password part of createForm, but its button has an action from the start: with
// "generate" ticked there is nothing the user must fill in first.
QCoro::Task<void> MembersScreen::resetForm(Member member) {
    QPointer<MembersState> state(_state);
    auto showing = widgets::AppFormSheet::show<bool>(
        this,
        [member, state](widgets::SheetOverlay *sheet) -> QWidget * {
            QVBoxLayout *column = nullptr;
            QWidget *body = memberSheetBody(&column, 10);
            const MemberPasswordFields fields = memberPasswordFields(
                body, tr_("membersGenerateAutomatically"), tr_("membersNewPassword"), QStringLiteral("members_reset"));
            QCheckBox *generate = fields.generate;
            QWidget *passwords = fields.passwords;
            widgets::AppSheetField *password = fields.password;
            widgets::AppSheetField *confirm = fields.confirm;
            passwords->hide();
            auto *error = inlineError(QStringLiteral("members_reset_error"));
            auto *reset = new widgets::AppSheetPrimaryButton(tr_("membersReset"), {});
            reset->setObjectName(QStringLiteral("members_reset_submit"));
            column->addWidget(generate);
            column->addWidget(passwords);
            // The error gets its own row outside the typed pair's box. Ticking "generate" still
            // takes it away, since clearErrorOnPasswordChange empties it on each toggle.
            column->addWidget(error);
            column->addWidget(reset);
            clearErrorOnPasswordChange(body, fields, error);
            reset->setOnPressed([=] {
                if (!state) {
                    return;
                }
                QString chosen = SupabaseOrganizationMemberService::generateRandomPassword();
                if (!generate->isChecked()) {
                    const QString typed = password->text().trimmed();
                    const std::optional<QString> refusal = chosenPasswordRefusal(typed, confirm->text().trimmed());
                    // Every refusal is shown in the form here, not just the one for length as when
                    // creating a member.
                    if (refusal) {
                        setInlineError(error, refusal);
                        return;
                    }
                    chosen = typed;
                }
                // Records how the password was chosen but not the password itself.
                appLog(QStringLiteral(">>> [Members] reset password member=") + member.id + QStringLiteral(" number=") +
                       member.memberNumber + QStringLiteral(" generate=") +
                       (generate->isChecked() ? QStringLiteral("yes") : QStringLiteral("no")));
                fireAndForget(state->resetPassword(member, chosen, sheetForm(sheet, reset)), kMembersTag,
                              QStringLiteral("reset password"));
            });
            return body;
        },
        QStringLiteral("lock_outline"), tr_("membersResetTitle"));
    co_await showing;
}

// Shows the member number and the password, with the mail address if there is one. The content is
// built without a parent and given to the dialog through the options.
QCoro::Task<void> MembersScreen::showPasswordResult(QString memberNumber, QString password, QString title,
                                                    std::optional<QString> email) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("members_result"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 8);
    const char *box = "ink-box";
    column->addWidget(label(tr_("membersResultNumber") + Member::formatMemberNumber(memberNumber), box,
                            QStringLiteral("members_result_number")));
    if (email && !email->trimmed().isEmpty()) {
        column->addWidget(
            label(tr_("membersEmailPrefix") + email->trimmed(), box, QStringLiteral("members_result_email")));
    }
    column->addWidget(label(tr_("membersResultPassword"), "ink-bold"));
    auto *shown = label(password, "members-password", QStringLiteral("members_result_password"));
    // Lets the user select the password by mouse or keyboard, beside the button that copies number
    // and password together.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(shown);
    auto *copy = widgets::textButton(tr_("membersCopy"), QStringLiteral("members_result_copy"), content);
    copy->setIcon(widgets::icon(QStringLiteral("content_copy"), kNavy, 18));
    QPointer<MembersScreen> self(this);
    // The handler holds its own copies of number and password, as this method returns before the
    // button can be pressed. The connection ends with content; the screen is tested separately
    // because it is only needed for the notice, and copying works without it.
    connect(copy, &QPushButton::clicked, content, [self, memberNumber, password] {
        QGuiApplication::clipboard()->setText(copiedMemberData(memberNumber, password));
        if (self) {
            widgets::CustomSnackBar::showSuccess(self, tr_("membersCopied"));
        }
    });
    column->addWidget(copy, 0, Qt::AlignRight);
    widgets::InfoOptions options;
    options.icon = QStringLiteral("lock_outline");
    options.content = content;
    options.closeLabel = tr_("membersOk");
    return widgets::AppInfoDialog::show(this, title, options);
}

QCoro::Task<void> MembersScreen::roleProtected() {
    widgets::InfoOptions options;
    options.icon = QStringLiteral("lock_outline");
    options.message = tr_("membersProtectedMessage");
    options.closeLabel = tr_("membersOk");
    return widgets::AppInfoDialog::show(this, tr_("membersProtectedTitle"), options);
}

// Lets the user pick one role and the games it covers. Gives the choice only when the sheet was
// closed with true after a save; dismissing it or saving without a change gives none.
QCoro::Task<std::optional<RoleChoice>> MembersScreen::roleForm(RoleFormInputs inputs) {
    // Shared between the sheet's handlers, which write current and saving, and the coroutine,
    // which reads current after the sheet has closed. initial stays as it was, for the comparison
    // on saving.
    struct Choice {
        RoleChoice initial;
        RoleChoice current;
        bool saving = false;
    };
    auto choice = std::make_shared<Choice>();
    choice->initial = inputs.initial;
    choice->current = inputs.initial;
    const bool selectable = selectedScopeAvailable(inputs.scope);
    const bool supported = inputs.scope.supported;
    const QList<Role> roles = inputs.roles;
    const std::vector<Game> games = inputs.games;
    const QString memberId = inputs.member.id;
    QPointer<MembersState> state(_state);
    auto showing = widgets::AppFormSheet::show<bool>(
        this,
        [=](widgets::SheetOverlay *sheet) -> QWidget * {
            QVBoxLayout *column = nullptr;
            QWidget *body = memberSheetBody(&column, 8);
            // Without roles the sheet holds this line alone and no save button, so it can only be
            // dismissed and the result is none.
            if (roles.isEmpty()) {
                auto *none = label(tr_("membersNoRoles"), "body-14", QStringLiteral("members_roles_none"));
                none->setAlignment(Qt::AlignCenter);
                column->addWidget(none);
                return body;
            }
            column->addWidget(label(tr_("membersOneRole"), "slate-box"));
            // Radio buttons with the same parent exclude one another by default. Roles and game
            // access both sit in body, so without a group for each, choosing an access mode would
            // untick the role.
            auto *roleGroup = new QButtonGroup(body);
            const bool divider = dividerBeforeThirdRole(roles);
            for (int i = 0; i < roles.size(); ++i) {
                const Role &role = roles.at(i);
                if (divider && i == 2) {
                    auto *line = new QFrame(body);
                    line->setFixedHeight(1);
                    line->setObjectName(QStringLiteral("members_roles_divider"));
                    column->addWidget(line);
                }
                const QString description = cleanedRoleDescription(role.description);
                auto *radio = new QRadioButton(
                    description.isEmpty() ? role.name : role.name + QStringLiteral("\n") + description, body);
                radio->setObjectName(QStringLiteral("member_role_") + role.id);
                radio->setAccessibleName(role.name);
                // Ticked before the connection below, so showing the current role does not write
                // to the choice. A member without a role starts with none ticked, and saving then
                // asks for one.
                radio->setChecked(choice->current.roleId == std::optional<QString>(role.id));
                roleGroup->addButton(radio);
                QObject::connect(radio, &QRadioButton::toggled, body, [choice, id = role.id](bool on) {
                    if (on) {
                        choice->current.roleId = id;
                    }
                });
                column->addWidget(radio);
            }
            column->addWidget(label(tr_("membersGameAccess"), "ink-15-bold"));
            auto *scopeGroup = new QButtonGroup(body);
            auto *all = new QRadioButton(tr_("membersAllGames"), body);
            all->setObjectName(QStringLiteral("member_game_scope_all"));
            all->setAccessibleName(tr_("membersAllGames"));
            // When the mode cannot be chosen the button stays visible but disabled, with a second
            // line giving the reason, instead of being left out.
            auto *selected = new QRadioButton(selectable ? tr_("membersSelectedGames")
                                                         : tr_("membersSelectedGames") + QStringLiteral("\n") +
                                                               tr_("membersSelectedNeedsUpdate"),
                                              body);
            selected->setObjectName(QStringLiteral("member_game_scope_selected"));
            selected->setAccessibleName(tr_("membersSelectedGames"));
            selected->setEnabled(selectable);
            scopeGroup->addButton(all);
            scopeGroup->addButton(selected);
            all->setChecked(choice->current.scopeMode == QLatin1String("all"));
            selected->setChecked(choice->current.scopeMode == QLatin1String("selected"));
            column->addWidget(all);
            column->addWidget(selected);
            auto *gamesBox = new QWidget(body);
            auto *gamesColumn = widgets::newLayout<QVBoxLayout>(gamesBox, {24, 0, 0, 0});
            gamesColumn->addWidget(label(tr_("membersNoGamesSelectedHint"), "muted-13"));
            if (games.empty()) {
                gamesColumn->addWidget(
                    label(tr_("membersClubHasNoGames"), "muted-13", QStringLiteral("members_roles_no_games")));
            }
            // Collects the boxes so that setSaving can lock them. It has to be filled before
            // setSaving is written, because that lambda takes a copy of the list.
            QList<QCheckBox *> boxes;
            const QLocale locale(widgets::KitEnvironment::languageCode());
            for (const Game &game : games) {
                QString text = game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam;
                if (game.gameDate) {
                    text += QStringLiteral("\n") +
                            locale.toString(game.gameDate->toQDateTime().toLocalTime().date(), QLocale::ShortFormat);
                }
                auto *box = new QCheckBox(text, gamesBox);
                box->setObjectName(QStringLiteral("member_game_scope_") + game.id);
                box->setAccessibleName(game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam);
                box->setChecked(choice->current.gameIds.contains(game.id));
                // Ticks are kept when the mode goes back to "all", so returning to "selected"
                // finds them as they were. roleChoiceChanged ignores them while the mode is "all".
                QObject::connect(box, &QCheckBox::toggled, body, [choice, id = game.id](bool on) {
                    if (on) {
                        choice->current.gameIds.insert(id);
                    } else {
                        choice->current.gameIds.remove(id);
                    }
                });
                boxes.append(box);
                gamesColumn->addWidget(box);
            }
            gamesBox->setVisible(choice->current.scopeMode == QLatin1String("selected"));
            column->addWidget(gamesBox);
            // One connection covers both directions: the group is exclusive, so choosing "all"
            // unticks this button and brings the handler here with false. It is made after the
            // first ticking, so opening the sheet leaves the mode as given.
            QObject::connect(selected, &QRadioButton::toggled, body, [choice, gamesBox](bool on) {
                choice->current.scopeMode = on ? QStringLiteral("selected") : QStringLiteral("all");
                gamesBox->setVisible(on);
            });
            auto *save = new widgets::AppSheetPrimaryButton(tr_("membersSave"), {});
            save->setObjectName(QStringLiteral("members_roles_save"));
            column->addWidget(save);
            // Records the running write and shows it. On release the "selected" button comes back
            // only if it could be chosen in the first place, which is why selectable is part of
            // the test.
            const auto setSaving = [=](bool saving) {
                choice->saving = saving;
                save->setBusy(saving);
                all->setEnabled(!saving);
                selected->setEnabled(selectable && !saving);
                for (QCheckBox *box : boxes) {
                    box->setEnabled(!saving);
                }
            };
            save->setOnPressed([=] {
                // A press during a running write is dropped, as is one after the state has gone.
                if (choice->saving || !state) {
                    return;
                }
                if (!choice->current.roleId) {
                    widgets::CustomSnackBar::showError(sheet, tr_("membersSetRoleFailed"));
                    return;
                }
                // Nothing to write: the sheet closes with false, and the caller gets none just as
                // if it had been dismissed. Ticking a game and unticking it again ends here too.
                if (!roleChoiceChanged(choice->initial, choice->current)) {
                    sheet->closeWith(false);
                    return;
                }
                // Builds the form with setSaving in place of the plain button handler, so access
                // buttons and game boxes are locked together with the save button.
                fireAndForget(state->saveRole(memberId, supported, choice->current,
                                              std::make_shared<SheetForm>(sheet, setSaving)),
                              kMembersTag, QStringLiteral("save role"));
            });
            return body;
        },
        QStringLiteral("shield"), tr_("membersRoleFor").arg(inputs.member.fullName()));
    const std::optional<bool> saved = co_await showing;
    // Read after the sheet has closed, from the shared holder; the widgets the choice was made
    // with are not needed any more.
    co_return saved.value_or(false) ? std::optional<RoleChoice>(choice->current) : std::nullopt;
}

// The result says two things: none means the user did not want a code, and a value means yes, with
// the value telling whether a password must be set. False is therefore an answer and not a
// refusal.
QCoro::Task<std::optional<bool>> MembersScreen::loginCodeQuestion(Member member) {
    // Shared with the box's handler, so the answer can still be read once the dialog and the box
    // in it are gone. It starts as false, like the unticked box.
    auto requirePassword = std::make_shared<bool>(false);
    QVBoxLayout *column = nullptr;
    QWidget *body = memberSheetBody(&column, 10);
    column->addWidget(label(tr_("membersQrExplain"), "muted-14"));
    // The box's own text does not wrap: the hint goes below it, wrapped to the dialog's width.
    auto *require = new QCheckBox(tr_("membersQrRequirePassword"), body);
    require->setObjectName(QStringLiteral("members_qr_require_password"));
    require->setAccessibleName(tr_("membersQrRequirePassword"));
    // The hint is a label of its own below, so it is also attached to the box as a description for
    // screen readers.
    require->setAccessibleDescription(tr_("membersQrRequirePasswordHint"));
    connect(require, &QCheckBox::toggled, body, [requirePassword](bool on) { *requirePassword = on; });
    column->addWidget(require);
    auto *requireHint =
        label(tr_("membersQrRequirePasswordHint"), "muted-13", QStringLiteral("members_qr_require_password_hint"));
    requireHint->setWordWrap(true);
    requireHint->setContentsMargins(26, 0, 0, 0);
    column->addWidget(requireHint);
    auto *cancel = widgets::textButton(tr_("membersQrCancel"), QStringLiteral("members_qr_cancel"));
    auto *create = widgets::AppPopup::makePrimaryButton(tr_("membersQrCreate"));
    create->setObjectName(QStringLiteral("members_qr_create"));
    create->setIcon(widgets::icon(QStringLiteral("qr_code"), Qt::white, 18));
    auto *dialog = new widgets::AppDialog(tr_("membersQrTitle").arg(member.fullName()), QStringLiteral("share"),
                                          std::nullopt, body, {cancel, create});
    auto *overlay = new widgets::DialogOverlay(this, dialog, true);
    connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(false); });
    connect(create, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(true); });
    overlay->open();
    auto confirming = widgets::awaitOverlay(overlay->completion());
    const QVariant confirmed = co_await confirming;
    // Cancel closes with false. Closing without a value leaves an empty QVariant, which toBool
    // turns into false too, so both end as none.
    co_return confirmed.toBool() ? std::optional<bool>(*requirePassword) : std::nullopt;
}

// Returns when the dialog is closed. An expired code does not close it: the body only changes its
// look, and the user ends the dialog.
QCoro::Task<void> MembersScreen::showLoginCode(Member member, MemberLoginCode code, bool requiresPasswordChange) {
    // The directory's clock is passed in, so the countdown follows the time source the rest of the
    // screen's data uses and not the system clock directly.
    auto *codeBody = new LoginQrCodeDialogBody(code.payload, code.expiresAt.toQDateTime(), requiresPasswordChange,
                                               _state->directory().clock());
    auto *close = widgets::AppPopup::makePrimaryButton(tr_("membersQrClose"));
    close->setObjectName(QStringLiteral("members_qr_close"));
    auto *codeDialog = new widgets::AppDialog(tr_("membersQrLoginFor").arg(member.fullName()), QStringLiteral("shield"),
                                              std::nullopt, codeBody, {close});
    auto *codeOverlay = new widgets::DialogOverlay(this, codeDialog, false);
    connect(close, &QPushButton::clicked, codeOverlay, [codeOverlay] { codeOverlay->closeWith(true); });
    codeOverlay->open();
    auto waiting = widgets::awaitOverlay(codeOverlay->completion());
    co_await waiting;
}

LoginQrCodeDialogBody::LoginQrCodeDialogBody(QString payload, QDateTime expiresAt, bool requiresPasswordChange,
                                             Clock &clock, QWidget *parent)
    : QWidget(parent), _expiresAt(std::move(expiresAt)), _clock(clock) {
    setObjectName(QStringLiteral("members_qr_body"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 10);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("members_qr_frame"));
    auto *frameColumn = widgets::newLayout<QVBoxLayout>(frame, {10, 10, 10, 10});
    auto *code = new widgets::QrCodeView(frame);
    code->setObjectName(QStringLiteral("members_qr_code"));
    code->setAccessibleName(tr_("membersQrImage"));
    code->setEdge(230);
    code->setText(payload);
    frameColumn->addWidget(code);
    // Points to the frame and not to the code inside it, so tick fades the code together with its
    // border.
    _code = frame;
    column->addWidget(frame, 0, Qt::AlignCenter);
    _status = label(QString(), "navy-15-heavy", QStringLiteral("members_qr_status"));
    _status->setAlignment(Qt::AlignCenter);
    column->addWidget(_status);
    if (requiresPasswordChange) {
        auto *hint = label(tr_("membersQrPasswordFollows"), "muted-13", QStringLiteral("members_qr_password_hint"));
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
    }
    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, [this] { tick(); });
    _timer->start();
    // Called once by hand because the timer first fires after a second; until then the status line
    // would be empty.
    tick();
}

std::chrono::milliseconds LoginQrCodeDialogBody::remaining() const {
    // The clock counts in microseconds, the expiry in milliseconds, hence the division. The
    // difference is worked out afresh each time, so late or missed ticks do not add up, and it
    // turns negative after the expiry.
    const qint64 now = _clock.now().microsSinceEpoch() / 1000;
    return std::chrono::milliseconds(_expiresAt.toMSecsSinceEpoch() - now);
}

QString LoginQrCodeDialogBody::statusText() const {
    // An expired code gets its own text. Otherwise a code with 65 seconds left shows "1:05" within
    // the sentence.
    return expired() ? tr_("membersQrExpired") : tr_("membersQrValid").arg(loginCodeCountdown(remaining()));
}

// Sets text, colour and opacity from the current time on each tick, with no memory of the last
// one. The timer runs on after the expiry, so the look follows the clock even if that is set back.
void LoginQrCodeDialogBody::tick() {
    const bool gone = expired();
    _status->setText(statusText());
    office::setOfficeText(_status, gone ? "error-15-heavy" : "navy-15-heavy");
    // The effect is created on the first tick and found again on later ones. The frame owns it
    // once it is set, so it is not deleted here.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(_code->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(_code);
        _code->setGraphicsEffect(effect);
    }
    // An expired code is dimmed rather than removed, so the dialog keeps its size.
    effect->setOpacity(gone ? 0.22 : 1.0);
}

} // namespace quorvel::members
