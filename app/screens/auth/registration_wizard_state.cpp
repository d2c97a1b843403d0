/*
 * Keeps what the first registration step produced and uses it to resend the code, create a club or
 * create a private account. started() has to run first; until then a resend returns false, the
 * club creation reports missing data and the private one returns without doing anything. Results
 * go out through the prompts interface, which changes the page or shows an error, and through a
 * signal after a resend. The wizard may close during a request, so each coroutine checks a guarded
 * pointer to this object before it uses members again after a wait.
 */
#include "screens/auth/registration_wizard_state.h"

#include "platform/preference_reads.h"
#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// Passed to withTimeLimit along with the club creation's request.
const QString kWizardStateTag = QStringLiteral("Registration");

QString wizardStateText(const char *key) {
    return widgets::kitText(key);
}

// The club as the registration created it: the wizard's data under the server's ids.
Organization registeredOrganization(const RegistrationOrganizationData &data, const Json &answer,
                                    const Timestamp &now) {
    // The names cross over here: the answer's "organizationId" becomes id, and its
    // "organizationNumber" becomes organizationId, the value shown to the user.
    Organization organization;
    organization.id = registration::answerText(answer, "organizationId");
    organization.organizationId = registration::answerText(answer, "organizationNumber");
    // The numeric form is set only if the whole text parses. "0042" stays "0042" in organizationId
    // and gives 42 in orgNumber, while "A-7" leaves orgNumber untouched.
    bool numeric = false;
    const qint64 number = organization.organizationId.toLongLong(&numeric);
    if (numeric) {
        organization.orgNumber = number;
    }
    // Runs after the parse on purpose: the internal id may stand in for a missing number, but it
    // never reaches orgNumber.
    if (organization.organizationId.isEmpty()) {
        organization.organizationId = organization.id;
    }
    organization.name = data.organizationName;
    organization.abbreviation = data.abbreviation;
    // Trimming removes the joining space when one of the names is empty: "Ada" and "" give "Ada".
    organization.responsiblePerson = (data.firstName + u' ' + data.lastName).trimmed();
    organization.primaryColor = data.primaryColor;
    organization.secondaryColor = data.secondaryColor;
    const QString email = registration::answerText(answer, "email");
    if (!email.isEmpty()) {
        organization.email = email;
    }
    // Taken from the app's clock, not from the answer. Both fields share one value, as the club
    // has just been created.
    organization.createdAt = now.toUtc();
    organization.updatedAt = organization.createdAt;
    return organization;
}

} // namespace

RegistrationWizardState::RegistrationWizardState(RegistrationContext context, RegistrationWizardPrompts &prompts,
                                                 QObject *parent)
    : QObject(parent), _ctx(context), _prompts(prompts) {}

// Replaces everything from an earlier run of step 1, so a new e-mail address never stays paired
// with an old request id. The password is kept because a resend and the private registration both
// send it again.
void RegistrationWizardState::started(QString email, QString password, QString requestId,
                                      RegistrationDeliveryDetails details) {
    _email = email;
    _password = password;
    _requestId = requestId;
    _delivery = details;
}

// Starts the request again with the stored credentials and the same phone and channel. Returns
// true only if a new request id was stored; a failure is logged and becomes false, so the caller
// has no exception to handle.
QCoro::Task<bool> RegistrationWizardState::resendRegistrationCode() {
    if (_email.isEmpty() || _password.isEmpty()) {
        co_return false;
    }
    QPointer<RegistrationWizardState> self(this);
    try {
        auto starting =
            _ctx.registration.startRegistrationRequest(_email, _password, _delivery.phone, _delivery.deliveryChannel);
        const RegistrationRequest answer = co_await starting;
        if (!self) {
            co_return false;
        }
        // The id arrives as JSON of either kind. A string is taken as it is, because dump() would
        // wrap it in quotes; a number such as 42 becomes "42".
        _requestId = answer.requestId.is_string() ? QString::fromStdString(answer.requestId.get<std::string>())
                                                  : QString::fromStdString(answer.requestId.dump());
        _delivery.maskedTarget = answer.maskedTarget;
        _delivery.resendAfterSeconds = answer.resendAfterSeconds;
        // Sent after all three values are stored, because the wizard's handler reads the id and
        // the waiting time back from this object while the signal is being delivered.
        emit requestRenewed();
        co_return true;
    } catch (...) {
        appLog(QStringLiteral("[REGISTRATION] resend failed: ") + errorText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<void> RegistrationWizardState::createOrganization(RegistrationOrganizationData data) {
    QPointer<RegistrationWizardState> self(this);
    appLog(QStringLiteral("[SCREEN] Starting organization data completion"));
    appLog(QStringLiteral("[SCREEN] Name: %1 %2, Org: %3").arg(data.firstName, data.lastName, data.organizationName));
    try {
        // Thrown inside the try block so that missing data takes the same path as a server
        // failure: logged, turned into text by creationErrorText and shown. No request has been
        // sent at this point.
        if (!_requestId || _requestId->isEmpty()) {
            throw AppException(wizardStateText("regDataMissing"), QString::fromLatin1(registration::kDataMissingCode));
        }
        FinalizeRegistrationInput input;
        input.requestId = *_requestId;
        input.firstName = data.firstName;
        input.lastName = data.lastName;
        input.organizationName = data.organizationName;
        input.abbreviation = data.abbreviation;
        input.primaryColor = data.primaryColor;
        input.secondaryColor = data.secondaryColor;
        // Turns the list of accepted columns into flags. A list holding only "terms_accepted_at"
        // sets terms to true and the other four to false. The literals have to match the column
        // names the last step delivers, as an unknown name simply counts as not accepted.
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
        // Gives the request 30 seconds and supplies the text for running over. The private
        // registration below awaits its request without such a limit.
        auto limited = withTimeLimit(std::move(finalizing), 30s, _ctx.signIn.clock, kWizardStateTag,
                                     wizardStateText("regTooLong"));
        const Json answer = co_await limited;
        // With the wizard gone the method ends here, before the session and the preferences are
        // written.
        if (!self) {
            co_return;
        }
        appLog(QStringLiteral("[SCREEN] Organization and member created successfully"));
        const QString organizationUuid = registration::answerText(answer, "organizationId");
        // The id is the one value the rest cannot do without, as the session and the club shown
        // are built on it. An answer without it is treated as a failure.
        if (organizationUuid.isEmpty()) {
            throw AppException(wizardStateText("regOrganizationNotFound"),
                               QString::fromLatin1(registration::kNoOrganizationCode));
        }
        // The new owner is not signed in, so the club's row is not readable from here yet: the
        // success page shows what was sent and what the server answered. The registration is done
        // once the server has answered, so nothing after this point may fail it.
        const Organization organization = registeredOrganization(data, answer, _ctx.signIn.clock.now());
        const QString memberNumber = registration::answerText(answer, "memberNumber");
        PreferencesStore &prefs = _ctx.signIn.preferences;
        // organizationId is the displayed number, or the internal id if there was no number;
        // organizationUuid is the internal id in both cases.
        _ctx.signIn.session().remember({.memberId = registration::answerText(answer, "memberId"),
                                        .organizationId = organization.organizationId,
                                        .organizationUuid = organizationUuid});
        // The member number is stored under both keys, so it also serves as the login identifier.
        prefs.setString(QStringLiteral("login_identifier"), memberNumber);
        prefs.setString(QStringLiteral("member_number"), memberNumber);
        const QString authUserId = registration::answerText(answer, "authUserId");
        if (!authUserId.isEmpty()) {
            prefs.setString(QStringLiteral("auth_user_id"), authUserId);
        }
        appLog(QStringLiteral("[SCREEN] Preferences saved"));
        appLog(QStringLiteral("[SCREEN] Navigating to success screen"));
        // Comes last because it replaces the wizard that owns this object.
        _prompts.openClubSuccess(organization, memberNumber);
    } catch (...) {
        // The failure is logged even if the wizard has closed; only the message on screen needs it
        // to be there.
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[SCREEN ERROR] Registration failed: ") + errorText(error));
        if (self) {
            _prompts.showError(registration::creationErrorText(error));
        }
    }
}

QCoro::Task<void> RegistrationWizardState::completeRegistration(QString firstName, QString lastName,
                                                                QStringList consentColumns) {
    _firstName = firstName;
    _lastName = lastName;
    _consentColumns = consentColumns;
    // Returns without a message if a registration is already running or a value is missing. The
    // check of _requestId also covers the dereference in the call below.
    if (_busy || _email.isEmpty() || _password.isEmpty() || !_requestId || _firstName.isEmpty() ||
        _lastName.isEmpty()) {
        co_return;
    }
    // Released only in the general failure branch. In the other outcomes the account exists, so a
    // second call must not register it again.
    _busy = true;
    QPointer<RegistrationWizardState> self(this);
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
    // The member is declared outside this block because the steps after it need it, and they run
    // only if the block ended without an exception.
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
        // A member without an id counts as a failure even though the call returned, since the
        // consent check, the saved account and the home screen all use the id.
        if (member->id.isEmpty()) {
            throw AppException(wizardStateText("regPrivateNoMember"), QString::fromLatin1(registration::kNoMemberCode));
        }
    } catch (const AccountCreatedNotSignedIn &) {
        // This handler has to stand before the general one, which would otherwise catch the
        // exception and invite a second attempt for an account that already exists.
        appLog(QStringLiteral("[REGISTRATION] private account created, sign-in failed: ") +
               errorText(std::current_exception()));
        if (self) {
            _prompts.openClubLogin(email, wizardStateText("regPrivateCreatedSignIn"));
        }
        co_return;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[REGISTRATION] private registration failed: ") + errorText(error));
        if (self) {
            // Cleared before the message appears, so the step can be sent again.
            _busy = false;
            _prompts.showError(registration::privateErrorText(error));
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
    // Open means accepted in the form but not found at the backend. With privacy and terms
    // accepted and only privacy recorded, the title of terms is listed; a consent that was not
    // ticked is not.
    QStringList open;
    for (const auto &consent : registration::consentSet()) {
        if (columns.contains(consent.acceptedAtColumn) && !recorded.contains(consent.acceptedAtColumn)) {
            open << consent.title;
        }
    }
    SavedAccount account;
    account.identifier = email;
    account.organizationName = wizardStateText("regPrivateOrganizationName");
    account.memberName = member->fullName();
    account.organizationId = member->organizationId;
    // Both organisation fields get the same id here, whereas the club flow keeps a number and an
    // internal id apart.
    account.organizationUuid = member->organizationId;
    account.memberId = member->id;
    account.accountType = member->accountType;
    account.lastUsed = ctx.signIn.clock.now().toLocal();
    // A local object in the coroutine's frame, so it lasts through both waits below even if the
    // wizard is destroyed meanwhile.
    SavedAccountsService saved = ctx.signIn.savedAccounts();
    try {
        // Saving comes before activating; if it throws, activation is skipped and the method goes
        // on to the home screen.
        auto saving = saved.saveAccount(account, password);
        co_await saving;
        auto activating = saved.activateAccount(account);
        co_await activating;
    } catch (...) {
        // Remembering the account is a convenience; without a keychain the window has said so.
        appLog(QStringLiteral("[REGISTRATION] account not remembered: ") + errorText(std::current_exception()));
    }
    // Checked only now, so that the account is remembered first. From here on the members are used
    // again.
    if (!self) {
        co_return;
    }
    PreferencesStore &prefs = _ctx.signIn.preferences;
    prefs.setString(QStringLiteral("member_name_") + member->id, member->fullName());
    SignInTarget target;
    target.organizationId = member->organizationId;
    // Read from the stored preferences and not taken from the e-mail typed in the wizard.
    target.loginIdentifier = preference::readString(prefs, QStringLiteral("login_identifier"));
    target.memberId = member->id;
    // Comes last because it replaces the wizard. The notice is empty when nothing is open;
    // otherwise it names the open consents, joined as in "A, B".
    _prompts.openHome(target, open.isEmpty()
                                  ? QString()
                                  : wizardStateText("regPrivateConsentsOpen").arg(open.join(QStringLiteral(", "))));
}

} // namespace quorvel
