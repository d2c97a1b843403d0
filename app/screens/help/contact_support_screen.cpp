/*
 * Builds the support form and keeps it in step with a ContactSupportState, which holds the entered
 * values and runs the prefill and the submit. Edits go from the widgets to the state through its
 * setters, and the state answers by signals that fill fields, redraw, mark errors, show notices or
 * close the page. The constructor makes the state first, then the widgets, then the connections,
 * and starts the prefill last, so that its signals find their receivers in place.
 */
#include "screens/help/contact_support_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "services/help/support_request.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kTag = QStringLiteral("ContactSupport");
const QColor kNavy(theme::AppColors::brand);

// A label's look is one of the sheet's QLabel[supportText="…"] rules.
QLabel *supportLabel(const QString &text, const char *look, const QString &objectName = {}) {
    return widgets::lookLabel(text, "supportText", look, nullptr, objectName);
}

QLabel *sectionTitle(const QString &text) {
    return supportLabel(text, "section");
}

} // namespace

ContactSupportScreen::ContactSupportScreen(std::shared_ptr<ContactSupportEnvironment> env, QString organizationId,
                                           std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("contactSupportScreen"));
    // env is copied, not moved, in the initialiser list because it is handed on here. The state
    // has to exist before the connections and refresh() below, which use it.
    _state = new ContactSupportState(env, organizationId, memberId, this);
    QVBoxLayout *outer = page_scaffold::pageColumn(this);

    widgets::AppHeaderBar *bar = page_scaffold::backHeaderBar(
        this, widgets::kitText("supportTitle"), widgets::kitText("supportBack"), QStringLiteral("contactSupportBack"));
    if (_env->offersDrawer()) {
        // The ids are read from the state when the button is clicked, not captured now, so the
        // drawer opens with what the state holds at that moment.
        page_scaffold::addDrawerButton(
            this, bar, widgets::kitText("supportMenu"), QStringLiteral("contactSupportMenu"),
            [this] { _env->openDrawer(this, _state->organizationId(), _state->memberId()); });
    }
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contactSupportContent"));
    auto *centre = widgets::newLayout<QHBoxLayout>(content, {16, 16, 16, widgets::kNoticeClearance});
    auto *form = new QWidget(content);
    // The form takes the window's width up to 760 pixels and then stops growing, which keeps the
    // fields from stretching across a wide window.
    form->setMaximumWidth(760);
    auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 12);
    centre->addWidget(form, 1, Qt::AlignTop);
    scroll->setWidget(content);
    outer->addWidget(new widgets::AppBackground(scroll, this), 1);

    // The introduction card.
    auto *intro = new QFrame(form);
    intro->setObjectName(QStringLiteral("contactSupportIntro"));
    auto *introRow = widgets::newLayout<QHBoxLayout>(intro, {16, 16, 16, 16}, 14);
    auto *icon = new QLabel(intro);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("support_agent"), kNavy, 36));
    icon->setFixedSize(40, 40);
    introRow->addWidget(icon, 0, Qt::AlignTop);
    // The two labels are made without a parent; they become children of the card when addLayout()
    // below joins this layout to the card's row.
    auto *introTexts = new QVBoxLayout;
    introTexts->setSpacing(4);
    introTexts->addWidget(
        supportLabel(widgets::kitText("supportIntroTitle"), "introTitle", QStringLiteral("contactSupportIntroTitle")));
    introTexts->addWidget(
        supportLabel(widgets::kitText("supportIntroText"), "introText", QStringLiteral("contactSupportIntroText")));
    introRow->addLayout(introTexts, 1);
    column->addWidget(intro);

    // The request type.
    column->addWidget(sectionTitle(widgets::kitText("supportRequestTypeSection")));
    _type = new QComboBox(form);
    _type->setObjectName(QStringLiteral("contactSupportType"));
    // The order of the two items matters: the currentIndexChanged handler below goes by position,
    // 0 for contact and 1 for support, and does not read the item data.
    _type->addItem(widgets::kitText("supportTypeContact"), QStringLiteral("contact"));
    _type->addItem(widgets::kitText("supportTypeSupport"), QStringLiteral("support"));
    _type->setAccessibleName(widgets::kitText("supportRequestTypeSection"));
    _type->setToolTip(widgets::kitText("supportRequestTypeSection"));
    _type->setMinimumHeight(46);
    column->addWidget(_type);

    // The contact details.
    column->addWidget(sectionTitle(widgets::kitText("supportContactSection")));
    // The label and the field share one container so that refresh() can show or hide them
    // together. The field is read-only and its text comes from the state; nothing is read back
    // from it.
    _organizationBlock = new QWidget(form);
    auto *organizationColumn = widgets::newLayout<QVBoxLayout>(_organizationBlock, {0, 0, 0, 0}, 6);
    auto *organizationLabel = new QLabel(widgets::kitText("supportOrganizationLabel"), _organizationBlock);
    organizationLabel->setProperty("supportText", QStringLiteral("fieldLabel"));
    _organization = new QLineEdit(_organizationBlock);
    _organization->setObjectName(QStringLiteral("contactSupportOrganization"));
    _organization->setReadOnly(true);
    _organization->setPlaceholderText(widgets::kitText("supportOrganizationLabel"));
    _organization->setAccessibleName(widgets::kitText("supportOrganizationLabel"));
    _organization->setMinimumHeight(46);
    organizationLabel->setBuddy(_organization);
    organizationColumn->addWidget(organizationLabel);
    organizationColumn->addWidget(_organization);
    // Hidden until refresh() finds an organisation name, so no empty field shows while there is
    // none.
    _organizationBlock->hide();
    column->addWidget(_organizationBlock);

    _name = new widgets::LoginField(widgets::kitText("supportNameLabel"), false, QStringLiteral("contactSupportName"),
                                    form);
    _name->edit()->setPlaceholderText(widgets::kitText("supportNameHint"));
    _name->edit()->setAccessibleName(widgets::kitText("supportNameLabel"));
    // The line edit enforces this limit itself, for typed and pasted text alike. QPlainTextEdit
    // has no such setting, which is why the message is cut in its textChanged handler.
    _name->edit()->setMaxLength(kSupportNameMaxLength);
    column->addWidget(_name);
    _email = new widgets::LoginField(widgets::kitText("supportEmailLabel"), false,
                                     QStringLiteral("contactSupportEmail"), form);
    _email->edit()->setPlaceholderText(widgets::kitText("supportEmailHint"));
    _email->edit()->setAccessibleName(widgets::kitText("supportEmailLabel"));
    _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _email->edit()->setMaxLength(kSupportEmailMaxLength);
    column->addWidget(_email);
    // Every field of the form wears the same navy outline, thicker when focused: the sheet's
    // #contactSupportScreen rules, in place of the sign-in field's own look.
    for (QLineEdit *edit : {_name->edit(), _email->edit()}) {
        edit->setStyleSheet(QString());
    }

    auto *messageLabel = new QLabel(widgets::kitText("supportMessageLabel"), form);
    messageLabel->setObjectName(QStringLiteral("contactSupportMessageLabel"));
    messageLabel->setProperty("supportText", QStringLiteral("fieldLabel"));
    column->addWidget(messageLabel);
    _messageEdit = new QPlainTextEdit(form);
    _messageEdit->setObjectName(QStringLiteral("contactSupportMessage"));
    _messageEdit->setPlaceholderText(widgets::kitText("supportMessageHint"));
    _messageEdit->setAccessibleName(widgets::kitText("supportMessageLabel"));
    // Tab leaves the message for the send button, as in every other field.
    _messageEdit->setTabChangesFocus(true);
    // The height follows the font: five to ten text lines plus 24 pixels. With a line spacing of
    // 18 that is 114 to 204 pixels, beyond which the text scrolls.
    const int line = _messageEdit->fontMetrics().lineSpacing();
    _messageEdit->setMinimumHeight(line * 5 + 24);
    _messageEdit->setMaximumHeight(line * 10 + 24);
    messageLabel->setBuddy(_messageEdit);
    column->addWidget(_messageEdit);
    _messageError = new QLabel(form);
    _messageError->setObjectName(QStringLiteral("contactSupportMessageError"));
    _messageError->setWordWrap(true);
    _messageError->hide();
    column->addWidget(_messageError);

    _send = widgets::primaryButton(widgets::kitText("supportSend"), kNavy, QStringLiteral("contactSupportSend"), form);
    _send->setIcon(widgets::icon(QStringLiteral("send"), Qt::white, 20));
    column->addSpacing(4);
    column->addWidget(_send);
    column->addStretch(1);

    // Adding the first item already made index 0 current before this connection, so the handler
    // runs for later changes only. An index other than 1 is taken as contact.
    connect(_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        _state->setRequestType(index == 1 ? SupportRequestType::support : SupportRequestType::contact);
    });
    connect(_name->edit(), &QLineEdit::textChanged, this, [this](const QString &text) { _state->setName(text); });
    connect(_email->edit(), &QLineEdit::textChanged, this, [this](const QString &text) { _state->setEmail(text); });
    connect(_messageEdit, &QPlainTextEdit::textChanged, this, [this] {
        // The backend takes a bounded message; the field keeps what fits.
        QString text = _messageEdit->toPlainText();
        if (text.size() > kSupportMessageMaxLength) {
            text.truncate(kSupportMessageMaxLength);
            // setPlainText() would emit textChanged again and re-enter this handler, so the
            // editor's signals are blocked until the cut text is in. The text is cut at its end:
            // five characters too many lose the last five, wherever the new ones were typed.
            const QSignalBlocker blocker(_messageEdit);
            _messageEdit->setPlainText(text);
            // setPlainText() puts the cursor at the start, so it is moved back to the end for
            // typing to go on there.
            _messageEdit->moveCursor(QTextCursor::End);
        }
        // Runs after the cut, so the state receives the same text that the field keeps.
        _state->setMessage(text);
    });
    // The click handler does not use a result of submit(); the outcome reaches the page through
    // the validated, refused, sent and changed signals connected below.
    connect(_send, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->submit(), kTag, QStringLiteral("send")); });
    // Goes through click() instead of calling submit() directly: a disabled button ignores
    // click(), so submitting from a field during a running send does not start a second one.
    connect(_name, &widgets::LoginField::submitted, _send, &QPushButton::click);
    connect(_email, &widgets::LoginField::submitted, _send, &QPushButton::click);
    // A field that already shows the state's value is left alone, because setting the text again
    // could move the cursor of someone typing there.
    connect(_state, &ContactSupportState::fieldsFilled, this, [this] {
        if (_name->text() != _state->name()) {
            _name->setText(_state->name());
        }
        if (_email->text() != _state->email()) {
            _email->setText(_state->email());
        }
    });
    connect(_state, &ContactSupportState::changed, this, [this] { refresh(); });
    connect(_state, &ContactSupportState::validated, this,
            [this](const ContactSupportFieldErrors &errors) { showErrors(errors); });
    connect(_state, &ContactSupportState::refused, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // The message is raised while this page still stands, since the page is its host; closing
    // comes second.
    connect(_state, &ContactSupportState::sent, this, [this](const QString &message) {
        widgets::CustomSnackBar::showSuccess(this, message);
        // This form's own page closes, whatever was opened over it meanwhile.
        nav::closeRoute(this);
    });
    // Brings the widgets in line with the state's initial values before the prefill starts; later
    // updates come through the changed signal.
    refresh();
    fireAndForget(_state->prefill(), kTag, QStringLiteral("prefill"));
}

QLineEdit *ContactSupportScreen::nameField() const {
    return _name->edit();
}

QLineEdit *ContactSupportScreen::emailField() const {
    return _email->edit();
}

// Derives the organisation block and the send button entirely from the state, so it can run on
// each changed signal, however often, with the same result.
void ContactSupportScreen::refresh() {
    const QString organization = _state->organizationName();
    _organization->setText(organization);
    _organizationBlock->setVisible(!organization.isEmpty());
    const bool busy = _state->submitting();
    // Disabling the button during a send is also what stops the fields' submitted signals, which
    // act through its click().
    _send->setEnabled(!busy);
    _send->setText(busy ? widgets::kitText("supportSending") : widgets::kitText("supportSend"));
    _send->setIcon(busy ? QIcon() : widgets::icon(QStringLiteral("send"), Qt::white, 20));
    // The spinner has no meta object of its own, so it is found by name.
    QWidget *spinner = _send->findChild<QWidget *>(QStringLiteral("contactSupportSpinner"), Qt::FindDirectChildrenOnly);
    // The spinner is made only when the button has none, so repeated refreshes during one send do
    // not stack several.
    if (busy && !spinner) {
        spinner = new widgets::BusySpinner(Qt::white, 18, _send);
        spinner->setObjectName(QStringLiteral("contactSupportSpinner"));
        // Centred on the button's height at this moment: a button 46 high and a spinner 18 high
        // give a top of 14.
        spinner->move(16, (_send->height() - spinner->height()) / 2);
        // A child added to a widget that is already visible stays hidden until it is shown
        // explicitly.
        spinner->show();
    } else if (!busy && spinner) {
        // Hidden at once because deleteLater() waits for the event loop, and the spinner would
        // otherwise stay over the restored send icon until then.
        spinner->hide();
        spinner->deleteLater();
    }
}

// Applies all three entries, empty ones included, so the message error of an earlier attempt
// disappears once the message passes. Focus goes to the first failing field in form order: with
// name fine but e-mail and message wrong, the e-mail field gets it. With no errors the focus stays
// where it was.
void ContactSupportScreen::showErrors(const ContactSupportFieldErrors &errors) {
    _name->setError(errors.name);
    _email->setError(errors.email);
    _messageError->setText(errors.message);
    _messageError->setVisible(!errors.message.isEmpty());
    if (!errors.name.isEmpty()) {
        _name->edit()->setFocus();
    } else if (!errors.email.isEmpty()) {
        _email->edit()->setFocus();
    } else if (!errors.message.isEmpty()) {
        _messageEdit->setFocus();
    }
}

} // namespace quorvel
