/*
 * Drives a three-step registration for either a club or a private account, and shows the page that
 * closes a finished club registration. The wizard owns the current step number and swaps one step
 * widget for the next. The steps report back through callbacks, which store data in the shared
 * state object or start its requests. That state object answers through the wizard's own methods,
 * which show an error or replace the wizard with the next page. Step 1 has to fill the state
 * before step 2 is built, because step 2 reads its request id and delivery details from there.
 */
#include "screens/auth/registration_screens.h"
#include "screens/auth/registration_steps_state.h"
#include "screens/auth/registration_wizard_state.h"

#include "platform/preference_reads.h"
#include "screens/auth/account_page_parts.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "services/accounts/signed_in_member.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// Upper limit in pixels for the form column, shared by the wizard and the success page through
// centredForm.
constexpr int kFormWidth = 560;

QString wizardText(const char *key) {
    return widgets::kitText(key);
}

// The navy band at the top of both wizards: back, title, step line.
class WizardHeader final : public QWidget {
public:
    // Only the height is fixed; the width comes from the page's column, so the band spans the
    // window.
    explicit WizardHeader(QWidget *parent) : QWidget(parent) { setFixedHeight(96); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // The gradient is rebuilt from the current rect on each paint, so it still runs from
        // corner to corner after a resize.
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(theme::AppColors::brand));
        gradient.setColorAt(1, QColor(theme::AppColors::gradientEnd));
        p.fillRect(rect(), gradient);
    }
};

// A page that scrolls with its content centred and at most kFormWidth wide.
QVBoxLayout *centredForm(QScrollArea *scroll) {
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it and everything in it.
    auto *content = new QWidget;
    auto *outer = widgets::newLayout<QHBoxLayout>(content, {24, 20, 24, 32});
    auto *form = new QWidget(content);
    form->setMaximumWidth(kFormWidth);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The form has the only non-zero stretch, so it grows first; once it reaches its maximum, the
    // two stretches share the rest. With 952 px inside the margins the form takes 560 and about
    // 196 stay free on either side.
    outer->addStretch(0);
    outer->addWidget(form, 1);
    outer->addStretch(0);
    auto *layout = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 14);
    scroll->setWidget(content);
    // Lets the content follow the viewport's width. Without it the content would keep its own size
    // and the centring above would have no spare width to divide.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return layout;
}

} // namespace

// ---- RegistrationWizard ----

RegistrationWizard::RegistrationWizard(RegistrationContext context, Flow flow, QWidget *parent)
    : QWidget(parent), _ctx(context), _flow(flow), _state(new RegistrationWizardState(context, *this, this)) {
    // Both flows run through this one class. The flow decides the object name, the title, the
    // draft scope and which last step is built; the rest is common to them.
    setObjectName(flow == Flow::club ? QStringLiteral("multiStepRegistrationScreen")
                                     : QStringLiteral("privateAccountRegistrationScreen"));
    account_page::paintWhite(this);
    QVBoxLayout *outer = page_scaffold::pageColumn(this);

    auto *header = new WizardHeader(this);
    auto *row = widgets::newLayout<QHBoxLayout>(header, {20, 12, 20, 12});
    auto *back = new QPushButton(header);
    back->setObjectName(QStringLiteral("registrationBack"));
    back->setToolTip(wizardText("regBack"));
    widgets::pressOnEscape(back);
    back->setIcon(widgets::icon(QStringLiteral("arrow_back"), Qt::white, 22));
    back->setFixedSize(44, 44);
    back->setCursor(Qt::PointingHandCursor);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(flow == Flow::club ? wizardText("regClubTitle") : wizardText("regPrivateTitle"), header);
    title->setObjectName(QStringLiteral("registrationTitle"));
    theme::AppTheme::setRole(title, "headerTitle");
    title->setAlignment(Qt::AlignCenter);
    _stepLine = new QLabel(header);
    _stepLine->setObjectName(QStringLiteral("registrationStepLine"));
    _stepLine->setAlignment(Qt::AlignCenter);
    titles->addWidget(title);
    titles->addWidget(_stepLine);
    row->addWidget(back);
    row->addLayout(titles, 1);
    // As wide as the back button on the other side, so the titles are centred on the whole band
    // and not just on the space beside the button.
    row->addSpacing(44);
    outer->addWidget(header);

    // Only the form scrolls. The header was added to the outer column before it and stays in
    // place.
    auto *scroll = new QScrollArea(this);
    QVBoxLayout *form = centredForm(scroll);
    _progress = new RegistrationProgressIndicator(1, 3, this);
    form->addWidget(_progress);
    // An empty slot that showStep fills. The stretch after it takes the spare height, so a short
    // step stays at the top.
    _stepHost = new QVBoxLayout;
    form->addLayout(_stepHost);
    form->addStretch();
    outer->addWidget(scroll, 1);

    connect(back, &QPushButton::clicked, this, &RegistrationWizard::goBack);
    // A resend can finish after the user has moved to another step. The cast then gives null and
    // nothing is updated; a code step built later reads the renewed values from the state itself.
    connect(_state, &RegistrationWizardState::requestRenewed, this, [this] {
        if (auto *code = qobject_cast<RegistrationCodeVerificationStep *>(_stepWidget)) {
            code->state()->setRequest(_state->requestId(), _state->delivery().resendAfterSeconds);
        }
    });
    // Comes last because showStep uses the step line, the progress indicator and the step slot
    // created above.
    showStep(1);
}

// Handed to the e-mail step, so that the club and the private flow each pass a scope of their own.
QString RegistrationWizard::draftScope() const {
    return _flow == Flow::club ? QStringLiteral("organization") : QStringLiteral("private-account");
}

// From step 1 the wizard is replaced by the start screen; from a later step the previous one is
// built anew. The return matters: showStep(0) would land in the default branch of buildStep and
// show the last step.
void RegistrationWizard::goBack() {
    if (_step == 1) {
        appLog(QStringLiteral("[NAVIGATION] Going back to StartScreen from registration"));
        nav::replace(this, _ctx.signIn.screens.startScreen(false), true);
        return;
    }
    appLog(QStringLiteral("[NAVIGATION] Going back from step %1 to %2").arg(_step).arg(_step - 1));
    showStep(_step - 1);
}

// The one place where the step changes, keeping the number, the step line, the indicator and the
// widget in agreement. The total of 3 also stands in the indicator's constructor and in the switch
// of buildStep, so a further step means changing all three.
void RegistrationWizard::showStep(int step) {
    _step = step;
    _stepLine->setText(wizardText("regStepOf").arg(step).arg(3));
    _progress->setCurrentStep(step);
    // The call often comes from a callback of the very step being replaced, so deleting it at once
    // would destroy an object whose code is still running. deleteLater waits for the event loop,
    // and hiding it first keeps the old step from showing beside the new one until then.
    if (_stepWidget) {
        _stepWidget->hide();
        _stepWidget->deleteLater();
    }
    _stepWidget = buildStep();
    _stepHost->addWidget(_stepWidget);
}

// Builds the widget for _step without showing it or adding it to the layout; showStep does that.
// Callbacks that change the page check the guarded pointer first, while those that return a task
// go straight to the state.
QWidget *RegistrationWizard::buildStep() {
    RegistrationWizardState *state = _state;
    QPointer<RegistrationWizard> self(this);
    // The steps are the wizard's children, so the state outlives every call they make.
    switch (_step) {
    case 1:
        return new RegistrationEmailStep(
            _ctx, draftScope(),
            [self, state](QString email, QString password, QString requestId, RegistrationDeliveryDetails details) {
                if (!self) {
                    return;
                }
                // The order is needed: showStep(2) builds the code step at once, and that step
                // takes the request id, channel, target and waiting time that started() has just
                // stored.
                state->started(email, password, requestId, details);
                self->showStep(2);
            });
    case 2: {
        // Read when the step is built. Coming back from step 3 therefore gives a new code step
        // with the latest request id and the full stored waiting time.
        const RegistrationDeliveryDetails &delivery = _state->delivery();
        return new RegistrationCodeVerificationStep(
            _ctx, _state->requestId(), delivery.deliveryChannel, delivery.maskedTarget, delivery.resendAfterSeconds,
            [self] {
                if (self) {
                    self->showStep(3);
                }
            },
            [state] { return state->resendRegistrationCode(); },
            [self] {
                if (self) {
                    self->showStep(1);
                }
            });
    }
    // Reached for step 3. The callbacks are plain functions that only hand on the state's task, so
    // their captures need not live until it ends; the coroutine keeps its own copies of the
    // arguments.
    default:
        if (_flow == Flow::club) {
            return new RegistrationOrganizationDataStep(_ctx.neighbours, [state](RegistrationOrganizationData data) {
                return state->createOrganization(data);
            });
        }
        return new RegistrationPersonalDataStep(_ctx.neighbours,
                                                [state](QString first, QString last, QStringList columns) {
                                                    return state->completeRegistration(first, last, columns);
                                                });
    }
}

// Called by the state when a creation fails. The wizard stays on its last step, so what was typed
// there is still in place.
void RegistrationWizard::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

// The success page gets the club and member number as values and loads nothing itself. It is
// created without a parent and handed over to the navigation.
void RegistrationWizard::openClubSuccess(Organization organization, QString memberNumber) {
    nav::replace(this, new ClubRegistrationSuccessScreen(_ctx, organization, memberNumber), true);
}

// Used when a private account was created but could not be signed in. The e-mail is passed on to
// the login page, and the notice is attached to that page because the wizard is being replaced.
void RegistrationWizard::openClubLogin(QString email, QString notice) {
    QWidget *login = _ctx.signIn.screens.clubLoginScreen(email);
    nav::replace(this, login, true);
    widgets::CustomSnackBar::showInfo(login, notice);
}

void RegistrationWizard::openHome(SignInTarget target, QString notice) {
    QWidget *home = _ctx.signIn.screens.homeScreen(target);
    nav::replace(this, home, false);
    // An empty notice means that no consent was left open, so the home screen appears without a
    // message.
    if (!notice.isEmpty()) {
        widgets::CustomSnackBar::showInfo(home, notice);
    }
}

// ---- ClubRegistrationSuccessScreen ----

ClubRegistrationSuccessScreen::ClubRegistrationSuccessScreen(RegistrationContext context, Organization organization,
                                                             QString memberNumber, QWidget *parent)
    : QWidget(parent), _ctx(context), _organization(std::move(organization)), _memberNumber(std::move(memberNumber)) {
    setObjectName(QStringLiteral("registrationSuccessScreen"));
    // The e-mail wait shares the name; only this page has the gradient.
    setProperty("shellRole", QStringLiteral("registrationDone"));
    // A plain widget paints its style sheet's background only with this; without it the window's
    // brand colour showed through, navy under the navy title.
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    auto *scroll = new QScrollArea(this);
    // Badge, texts, cards and buttons are created with this page as parent; adding them to the
    // form's layout moves them under the form widget.
    QVBoxLayout *form = centredForm(scroll);
    outer->addWidget(scroll);

    auto *badge = new QLabel(this);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(
        widgets::iconPixmap(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::successNotice), 72));
    badge->setObjectName(QStringLiteral("registrationSuccessBadge"));
    // Leaves a margin of 12 px around the 72 px icon, as (96 - 72) / 2 = 12.
    badge->setFixedSize(96, 96);
    form->addWidget(badge, 0, Qt::AlignHCenter);
    auto *title = new QLabel(wizardText("regSuccessTitle"), this);
    title->setObjectName(QStringLiteral("registrationSuccessTitle"));
    title->setAlignment(Qt::AlignCenter);
    theme::AppTheme::setRole(title, "displayMedium");
    form->addWidget(title);
    auto *text = new QLabel(wizardText("regSuccessText"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    theme::AppTheme::setRole(text, "bodyLarge");
    form->addWidget(text);

    // Builds a titled card and returns its frame and layout for the caller to fill. A caller that
    // wants a control beside the heading passes a pointer to receive the heading's row; others
    // pass nullptr. The label takes the row's stretch, so whatever is added ends up at the right
    // edge.
    const auto card = [this](const QString &heading, QHBoxLayout **headingRow) {
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("registrationCard"));
        auto *layout = widgets::newLayout<QVBoxLayout>(frame, {18, 14, 18, 16}, 10);
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(heading, frame);
        theme::AppTheme::setRole(label, "titleLarge");
        row->addWidget(label, 1);
        layout->addLayout(row);
        if (headingRow) {
            *headingRow = row;
        }
        return std::pair{frame, layout};
    };
    // Adds one icon, name and value row to a card. The object name goes to the value label, and
    // the icon's square gets the same name with a suffix: "successClubId" also yields
    // "successClubIdTile". Style rules that use either name depend on these strings.
    const auto detailRow = [](QWidget *parent, QVBoxLayout *into, const QString &name, const QString &value,
                              QColor tint, QString icon, const char *objectName) {
        auto *row = new QHBoxLayout;
        auto *square = new QLabel(parent);
        square->setFixedSize(36, 36);
        square->setAlignment(Qt::AlignCenter);
        square->setPixmap(widgets::iconPixmap(icon, tint, 20));
        // The sheet tints each row's square as its icon.
        square->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Tile"));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *label = new QLabel(name, parent);
        theme::AppTheme::setRole(label, "infoLabel");
        auto *shown = new QLabel(value, parent);
        shown->setObjectName(QString::fromLatin1(objectName));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        theme::AppTheme::setRole(shown, "infoValue");
        texts->addWidget(label);
        texts->addWidget(shown);
        row->addWidget(square);
        row->addLayout(texts, 1);
        into->addLayout(row);
    };

    auto [details, detailsLayout] = card(wizardText("regClubDetails"), nullptr);
    detailRow(details, detailsLayout, wizardText("regClubName"), _organization.name,
              QColor(theme::AppColors::accentIndigo), QStringLiteral("shield"), "successClubName");
    detailRow(details, detailsLayout, wizardText("regAbbreviation"), _organization.abbreviation,
              QColor(theme::AppColors::accentViolet), QStringLiteral("info_outline"), "successAbbreviation");
    // Shows the club's number, or its internal id if the server's answer held no number;
    // registeredOrganization makes that choice.
    detailRow(details, detailsLayout, wizardText("regClubId"), _organization.organizationId,
              QColor(theme::AppColors::noticeText), QStringLiteral("folder_open"), "successClubId");
    // The e-mail is optional and stays unset when the server returned none. Both checks are
    // needed, one before dereferencing and one to avoid a row with an empty value.
    if (_organization.email && !_organization.email->isEmpty()) {
        detailRow(details, detailsLayout, wizardText("regEmailRow"), *_organization.email,
                  QColor(theme::AppColors::accentTeal), QStringLiteral("check_circle_outline"), "successEmail");
    }
    form->addWidget(details);

    // Filled in by card(), which receives its address; the copy button below is added through it.
    QHBoxLayout *accessHeading = nullptr;
    auto [access, accessLayout] = card(wizardText("regAdminAccess"), &accessHeading);
    // Kept as a member because copyCredentials changes its icon later.
    _copy = new QPushButton(access);
    _copy->setObjectName(QStringLiteral("registrationCopy"));
    _copy->setToolTip(wizardText("regCopyTooltip"));
    _copy->setAccessibleName(wizardText("regCopyTooltip"));
    _copy->setIcon(widgets::icon(QStringLiteral("folder_open"), QColor(theme::AppColors::accentIndigo), 22));
    _copy->setFixedSize(40, 40);
    accessHeading->addWidget(_copy);
    auto *numberLabel = new QLabel(wizardText("regMemberNumber"), access);
    theme::AppTheme::setRole(numberLabel, "infoLabel");
    accessLayout->addWidget(numberLabel);
    auto *number = new QLabel(_memberNumber, access);
    number->setObjectName(QStringLiteral("successMemberNumber"));
    number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accessLayout->addWidget(number);
    auto *hint = new QLabel(wizardText("regSuccessHint"), access);
    hint->setWordWrap(true);
    hint->setObjectName(QStringLiteral("registrationSuccessHint"));
    accessLayout->addWidget(hint);
    form->addWidget(access);

    auto *tutorial = new QPushButton(wizardText("regViewTutorial"), this);
    tutorial->setObjectName(QStringLiteral("registrationViewTutorial"));
    tutorial->setMinimumHeight(48);
    theme::AppTheme::setRole(tutorial, "outlined");
    auto *login = new QPushButton(wizardText("regGoToLogin"), this);
    login->setObjectName(QStringLiteral("registrationGoToLogin"));
    login->setMinimumHeight(48);
    form->addWidget(tutorial);
    form->addWidget(login);
    form->addStretch();

    connect(_copy, &QPushButton::clicked, this, &ClubRegistrationSuccessScreen::copyCredentials);
    // The page to leave is a parameter because two pages use this: the login button passes this
    // page, while the tutorial receives the function and names the page itself. No e-mail is
    // handed to the login page here, unlike in openClubLogin.
    const auto toLogin = [this](QWidget *from) {
        nav::replace(from, _ctx.signIn.screens.clubLoginScreen(std::nullopt), true);
    };
    connect(login, &QPushButton::clicked, this, [this, toLogin] { toLogin(this); });
    connect(tutorial, &QPushButton::clicked, this,
            [this, toLogin] { nav::push(this, _ctx.neighbours.tutorialScreen(toLogin), true); });
    // The fade covers the scroll area and not the page, so the page's own background is there from
    // the start.
    if (_ctx.signIn.animationsEnabled()) {
        nav::fadeIn(scroll, 800);
    }
}

void ClubRegistrationSuccessScreen::copyCredentials() {
    // Both values go into one arg call, which fills the placeholders in a single pass. With
    // chained calls, a "%1" or "%2" inside the first value could be taken for a placeholder. Only
    // the member number and the club's name are copied.
    QGuiApplication::clipboard()->setText(wizardText("regCopyText").arg(_memberNumber, _organization.name));
    // The check mark stays for as long as the page is shown, since nothing sets the first icon
    // again; a further click copies again.
    _copy->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::successNotice), 22));
    widgets::CustomSnackBar::showSuccess(this, wizardText("regCopied"));
}

} // namespace quorvel
