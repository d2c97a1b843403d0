#include "screens/auth/registration_screens.h"

#include "platform/preference_reads.h"
#include "screens/auth/account_page_parts.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "services/accounts/account_session.h"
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

const QString kWizardTag = QStringLiteral("Registration");
constexpr int kFormWidth = 560;

QString wizardText(const char *key) {
    return widgets::kitText(key);
}

// The club as the registration created it: the wizard's data under the server's ids.
Organization registeredOrganization(const RegistrationOrganizationData &data, const Json &answer,
                                    const Timestamp &now) {
    Organization organization;
    organization.id = registration::answerText(answer, "organizationId");
    organization.organizationId = registration::answerText(answer, "organizationNumber");
    bool numeric = false;
    const qint64 number = organization.organizationId.toLongLong(&numeric);
    if (numeric) {
        organization.orgNumber = number;
    }
    if (organization.organizationId.isEmpty()) {
        organization.organizationId = organization.id;
    }
    organization.name = data.organizationName;
    organization.abbreviation = data.abbreviation;
    organization.responsiblePerson = (data.firstName + u' ' + data.lastName).trimmed();
    organization.primaryColor = data.primaryColor;
    organization.secondaryColor = data.secondaryColor;
    const QString email = registration::answerText(answer, "email");
    if (!email.isEmpty()) {
        organization.email = email;
    }
    organization.createdAt = now.toUtc();
    organization.updatedAt = organization.createdAt;
    return organization;
}

// The navy band at the top of both wizards: back, title, step line.
class WizardHeader final : public QWidget {
public:
    explicit WizardHeader(QWidget *parent) : QWidget(parent) { setFixedHeight(96); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(theme::AppColors::brand));
        gradient.setColorAt(1, QColor(theme::AppColors::gradientEnd));
        p.fillRect(rect(), gradient);
    }
};

// A page that scrolls with its content centred and at most kFormWidth wide.
QVBoxLayout *centredForm(QScrollArea *scroll) {
    auto *content = new QWidget;
    auto *outer = widgets::newLayout<QHBoxLayout>(content, {24, 20, 24, 32});
    auto *form = new QWidget(content);
    form->setMaximumWidth(kFormWidth);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(0);
    outer->addWidget(form, 1);
    outer->addStretch(0);
    auto *layout = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 14);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return layout;
}

} // namespace

// ---- RegistrationWizard ----

RegistrationWizard::RegistrationWizard(RegistrationContext context, Flow flow, QWidget *parent)
    : QWidget(parent), _ctx(context), _flow(flow) {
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
    row->addSpacing(44);
    outer->addWidget(header);

    auto *scroll = new QScrollArea(this);
    QVBoxLayout *form = centredForm(scroll);
    _progress = new RegistrationProgressIndicator(1, 3, this);
    form->addWidget(_progress);
    _stepHost = new QVBoxLayout;
    form->addLayout(_stepHost);
    form->addStretch();
    outer->addWidget(scroll, 1);

    connect(back, &QPushButton::clicked, this, &RegistrationWizard::goBack);
    showStep(1);
}

QString RegistrationWizard::draftScope() const {
    return _flow == Flow::club ? QStringLiteral("organization") : QStringLiteral("private-account");
}

void RegistrationWizard::goBack() {
    if (_step == 1) {
        appLog(QStringLiteral("[NAVIGATION] Going back to StartScreen from registration"));
        nav::replace(this, _ctx.signIn.screens.startScreen(false), true);
        return;
    }
    appLog(QStringLiteral("[NAVIGATION] Going back from step %1 to %2").arg(_step).arg(_step - 1));
    showStep(_step - 1);
}

void RegistrationWizard::showStep(int step) {
    _step = step;
    _stepLine->setText(wizardText("regStepOf").arg(step).arg(3));
    _progress->setCurrentStep(step);
    if (_stepWidget) {
        _stepWidget->hide();
        _stepWidget->deleteLater();
    }
    _stepWidget = buildStep();
    _stepHost->addWidget(_stepWidget);
}

QWidget *RegistrationWizard::buildStep() {
    QPointer<RegistrationWizard> self(this);
    switch (_step) {
    case 1:
        return new RegistrationEmailStep(
            _ctx, draftScope(),
            [self](QString email, QString password, QString requestId, RegistrationDeliveryDetails details) {
                if (!self) {
                    return;
                }
                self->_email = email;
                self->_password = password;
                self->_requestId = requestId;
                self->_delivery = details;
                self->showStep(2);
            });
    case 2:
        return new RegistrationCodeVerificationStep(
            _ctx, _requestId, _delivery.deliveryChannel, _delivery.maskedTarget, _delivery.resendAfterSeconds,
            [self] {
                if (self) {
                    self->showStep(3);
                }
            },
            [self]() -> QCoro::Task<bool> {
                if (!self) {
                    co_return false;
                }
                auto resending = self->resendRegistrationCode();
                co_return co_await resending;
            },
            [self] {
                if (self) {
                    self->showStep(1);
                }
            });
    default:
        if (_flow == Flow::club) {
            return new RegistrationOrganizationDataStep(_ctx.neighbours,
                                                        [self](RegistrationOrganizationData data) -> QCoro::Task<void> {
                                                            if (!self) {
                                                                co_return;
                                                            }
                                                            self->_organization = data;
                                                            auto creating = self->createOrganization();
                                                            co_await creating;
                                                        });
        }
        return new RegistrationPersonalDataStep(
            _ctx.neighbours, [self](QString first, QString last, QStringList columns) -> QCoro::Task<void> {
                if (!self) {
                    co_return;
                }
                self->_firstName = first;
                self->_lastName = last;
                self->_consentColumns = columns;
                auto completing = self->completeRegistration();
                co_await completing;
            });
    }
}

QCoro::Task<bool> RegistrationWizard::resendRegistrationCode() {
    if (_email.isEmpty() || _password.isEmpty()) {
        co_return false;
    }
    QPointer<RegistrationWizard> self(this);
    try {
        auto starting =
            _ctx.registration.startRegistrationRequest(_email, _password, _delivery.phone, _delivery.deliveryChannel);
        const RegistrationRequest answer = co_await starting;
        if (!self) {
            co_return false;
        }
        _requestId = answer.requestId.is_string() ? QString::fromStdString(answer.requestId.get<std::string>())
                                                  : QString::fromStdString(answer.requestId.dump());
        _delivery.maskedTarget = answer.maskedTarget;
        _delivery.resendAfterSeconds = answer.resendAfterSeconds;
        if (auto *code = qobject_cast<RegistrationCodeVerificationStep *>(_stepWidget)) {
            code->setRequest(_requestId, _delivery.resendAfterSeconds);
        }
        co_return true;
    } catch (...) {
        appLog(QStringLiteral("[REGISTRATION] resend failed: ") + errorText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<void> RegistrationWizard::createOrganization() {
    QPointer<RegistrationWizard> self(this);
    const RegistrationOrganizationData data = _organization;
    appLog(QStringLiteral("[SCREEN] Starting organization data completion"));
    appLog(QStringLiteral("[SCREEN] Name: %1 %2, Org: %3").arg(data.firstName, data.lastName, data.organizationName));
    try {
        if (!_requestId || _requestId->isEmpty()) {
            throw AppException(wizardText("regDataMissing"), QString::fromLatin1(registration::kDataMissingCode));
        }
        FinalizeRegistrationInput input;
        input.requestId = *_requestId;
        input.firstName = data.firstName;
        input.lastName = data.lastName;
        input.organizationName = data.organizationName;
        input.abbreviation = data.abbreviation;
        input.primaryColor = data.primaryColor;
        input.secondaryColor = data.secondaryColor;
        const auto has = [&](const char *column) {
            return data.acceptedConsentColumns.contains(QLatin1String(column));
        };
        input.consents.privacyPolicy = has("privacy_policy_accepted_at");
        input.consents.licenseAgreement = has("license_agreement_accepted_at");
        input.consents.dataProcessingAgreement = has("dpa_accepted_at");
        input.consents.terms = has("terms_accepted_at");
        input.consents.technicalAndOrganisationalMeasures = has("tom_accepted_at");
        input.languageCode = widgets::KitEnvironment::isEnglish() ? QStringLiteral("en") : QStringLiteral("de");
        appLog(QStringLiteral("[SCREEN] Calling finalizeRegistration..."));
        auto finalizing = _ctx.registration.finalizeRegistration(input);
        auto limited =
            withTimeLimit(std::move(finalizing), 30s, _ctx.signIn.clock, kWizardTag, wizardText("regTooLong"));
        const Json answer = co_await limited;
        if (!self) {
            co_return;
        }
        appLog(QStringLiteral("[SCREEN] Organization and member created successfully"));
        const QString organizationUuid = registration::answerText(answer, "organizationId");
        if (organizationUuid.isEmpty()) {
            throw AppException(wizardText("regOrganizationNotFound"),
                               QString::fromLatin1(registration::kNoOrganizationCode));
        }
        // The new owner is not signed in, so the club's row is not readable from here yet: the
        // success page shows what was sent and what the server answered. The registration is done
        // once the server has answered, so nothing after this point may fail it.
        const Organization organization = registeredOrganization(data, answer, _ctx.signIn.clock.now());
        const QString memberNumber = registration::answerText(answer, "memberNumber");
        PreferencesStore &prefs = _ctx.signIn.preferences;
        _ctx.signIn.session().remember({.memberId = registration::answerText(answer, "memberId"),
                                        .organizationId = organization.organizationId,
                                        .organizationUuid = organizationUuid});
        prefs.setString(QStringLiteral("login_identifier"), memberNumber);
        prefs.setString(QStringLiteral("member_number"), memberNumber);
        const QString authUserId = registration::answerText(answer, "authUserId");
        if (!authUserId.isEmpty()) {
            prefs.setString(QStringLiteral("auth_user_id"), authUserId);
        }
        appLog(QStringLiteral("[SCREEN] Preferences saved"));
        appLog(QStringLiteral("[SCREEN] Navigating to success screen"));
        nav::replace(this, new ClubRegistrationSuccessScreen(_ctx, organization, memberNumber), true);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[SCREEN ERROR] Registration failed: ") + errorText(error));
        if (self) {
            widgets::CustomSnackBar::showError(this, registration::creationErrorText(error));
        }
    }
}

QCoro::Task<void> RegistrationWizard::completeRegistration() {
    if (_busy || _email.isEmpty() || _password.isEmpty() || !_requestId || _firstName.isEmpty() ||
        _lastName.isEmpty()) {
        co_return;
    }
    _busy = true;
    QPointer<RegistrationWizard> self(this);
    // The wizard may close while the account is created (Escape during a slow answer); the account
    // is still remembered then, from these copies and never from the closed wizard.
    const RegistrationContext ctx = _ctx;
    const QStringList columns = _consentColumns;
    const QString language = widgets::KitEnvironment::isEnglish() ? QStringLiteral("en") : QStringLiteral("de");
    const QString email = _email;
    const QString password = _password;
    // One outcome: either no account exists afterwards (the failure is shown and the step can be
    // sent again), or the account exists and the wizard ends, saying what is still open.
    std::optional<Member> member;
    try {
        const auto has = [&columns](const char *column) { return columns.contains(QLatin1String(column)); };
        RegistrationConsents consents;
        consents.privacyPolicy = has("privacy_policy_accepted_at");
        consents.licenseAgreement = has("license_agreement_accepted_at");
        consents.dataProcessingAgreement = has("dpa_accepted_at");
        consents.terms = has("terms_accepted_at");
        consents.technicalAndOrganisationalMeasures = has("tom_accepted_at");
        auto registering = ctx.registration.registerPrivateAccount(email, _firstName, _lastName, password, *_requestId,
                                                                   consents, language);
        member = co_await registering;
        if (member->id.isEmpty()) {
            throw AppException(wizardText("regPrivateNoMember"), QString::fromLatin1(registration::kNoMemberCode));
        }
    } catch (const AccountCreatedNotSignedIn &) {
        appLog(QStringLiteral("[REGISTRATION] private account created, sign-in failed: ") +
               errorText(std::current_exception()));
        if (self) {
            QWidget *login = ctx.signIn.screens.clubLoginScreen(email);
            nav::replace(this, login, true);
            widgets::CustomSnackBar::showInfo(login, wizardText("regPrivateCreatedSignIn"));
        }
        co_return;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[REGISTRATION] private registration failed: ") + errorText(error));
        if (self) {
            _busy = false;
            widgets::CustomSnackBar::showError(this, registration::privateErrorText(error));
        }
        co_return;
    }

    // The account exists and is signed in from here on, its consents stored with it; what the
    // backend does not hold afterwards is reported as open.
    QStringList recorded;
    try {
        auto reading = ctx.neighbours.acceptedMemberConsentColumns(member->id, language);
        recorded = co_await reading;
    } catch (...) {
        appLog(QStringLiteral("[REGISTRATION] consents could not be read back: ") +
               errorText(std::current_exception()));
    }
    QStringList open;
    for (const auto &consent : registration::consentSet()) {
        if (columns.contains(consent.acceptedAtColumn) && !recorded.contains(consent.acceptedAtColumn)) {
            open << consent.title;
        }
    }
    SavedAccount account;
    account.identifier = email;
    account.organizationName = wizardText("regPrivateOrganizationName");
    account.memberName = member->fullName();
    account.organizationId = member->organizationId;
    account.organizationUuid = member->organizationId;
    account.memberId = member->id;
    account.accountType = member->accountType;
    account.lastUsed = ctx.signIn.clock.now().toLocal();
    SavedAccountsService saved = ctx.signIn.savedAccounts();
    try {
        auto saving = saved.saveAccount(account, password);
        co_await saving;
        auto activating = saved.activateAccount(account);
        co_await activating;
    } catch (...) {
        // Remembering the account is a convenience; without a keychain the window has said so.
        appLog(QStringLiteral("[REGISTRATION] account not remembered: ") + errorText(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    PreferencesStore &prefs = _ctx.signIn.preferences;
    prefs.setString(QStringLiteral("member_name_") + member->id, member->fullName());
    SignInTarget target;
    target.organizationId = member->organizationId;
    target.loginIdentifier = preference::readString(prefs, QStringLiteral("login_identifier"));
    target.memberId = member->id;
    QWidget *home = _ctx.signIn.screens.homeScreen(target);
    nav::replace(this, home, false);
    if (!open.isEmpty()) {
        widgets::CustomSnackBar::showInfo(home,
                                          wizardText("regPrivateConsentsOpen").arg(open.join(QStringLiteral(", "))));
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
    QVBoxLayout *form = centredForm(scroll);
    outer->addWidget(scroll);

    auto *badge = new QLabel(this);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(
        widgets::iconPixmap(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::successNotice), 72));
    badge->setObjectName(QStringLiteral("registrationSuccessBadge"));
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
    detailRow(details, detailsLayout, wizardText("regClubId"), _organization.organizationId,
              QColor(theme::AppColors::noticeText), QStringLiteral("folder_open"), "successClubId");
    if (_organization.email && !_organization.email->isEmpty()) {
        detailRow(details, detailsLayout, wizardText("regEmailRow"), *_organization.email,
                  QColor(theme::AppColors::accentTeal), QStringLiteral("check_circle_outline"), "successEmail");
    }
    form->addWidget(details);

    QHBoxLayout *accessHeading = nullptr;
    auto [access, accessLayout] = card(wizardText("regAdminAccess"), &accessHeading);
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
    const auto toLogin = [this](QWidget *from) {
        nav::replace(from, _ctx.signIn.screens.clubLoginScreen(std::nullopt), true);
    };
    connect(login, &QPushButton::clicked, this, [this, toLogin] { toLogin(this); });
    connect(tutorial, &QPushButton::clicked, this,
            [this, toLogin] { nav::push(this, _ctx.neighbours.tutorialScreen(toLogin), true); });
    if (_ctx.signIn.animationsEnabled()) {
        nav::fadeIn(scroll, 800);
    }
}

void ClubRegistrationSuccessScreen::copyCredentials() {
    QGuiApplication::clipboard()->setText(wizardText("regCopyText").arg(_memberNumber, _organization.name));
    _copied = true;
    _copy->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::successNotice), 22));
    widgets::CustomSnackBar::showSuccess(this, wizardText("regCopied"));
}

} // namespace quorvel
