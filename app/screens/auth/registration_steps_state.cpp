/*
 * Holds the logic behind the registration forms: e-mail and password, then the code, then the
 * closing data of either an organization or a private account. A step checks what was typed, shows
 * a refusal through the prompts it was given, and otherwise awaits the registration service or a
 * callback passed to its constructor. The steps don't call one another; results leave through
 * those callbacks, and the changed signal tells a form to read the getters again. Flags turn away
 * a second call while one is running, and a lifetime token taken before suspending tells the
 * resumed coroutine whether its step still exists.
 */
#include "screens/auth/registration_steps_state.h"

#include "models/record_read.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QRegularExpression>

#include <exception>
#include <initializer_list>
#include <utility>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

const QString kStepsLogTag = QStringLiteral("Registration");

QString stepText(const char *key) {
    return widgets::kitText(key);
}

// A JSON null becomes a null QString, which the code step refuses just like an empty id; other
// values go through their text form.
QString requestIdText(const Json &value) {
    return value.is_null() ? QString() : record_read::textForm(value);
}

} // namespace

namespace registration {

// Built once on first use, so the reference stays valid for callers. The first entry also supplies
// the calling code a new e-mail step starts with. The draft stores the number and not an index, so
// reordering the list does not change how a saved draft is read.
const std::vector<PhoneCountry> &phoneCountries() {
    static const std::vector<PhoneCountry> countries = {
        {"DE", "+49"}, {"AT", "+43"}, {"CH", "+41"},  {"NL", "+31"}, {"BE", "+32"}, {"LU", "+352"}, {"FR", "+33"},
        {"PL", "+48"}, {"DK", "+45"}, {"CZ", "+420"}, {"IT", "+39"}, {"ES", "+34"}, {"GB", "+44"},  {"US", "+1"}};
    return countries;
}

// Input of spaces alone counts as empty and gets the message for a missing number, not the one for
// an invalid number.
QString phoneError(const QString &callingCode, const QString &typed) {
    if (typed.trimmed().isEmpty()) {
        return stepText("regPhoneEmpty");
    }
    if (!internationalPhone(callingCode, typed)) {
        return stepText("regPhoneInvalid");
    }
    return {};
}

} // namespace registration

// ---- RegistrationEmailStepState ----

RegistrationEmailStepState::RegistrationEmailStepState(RegistrationContext context, QString draftScope,
                                                       RegistrationStepPrompts &prompts,
                                                       RegistrationEmailStep::Completed onCompleted, QObject *parent)
    : QObject(parent), _ctx(context), _scope(std::move(draftScope)), _prompts(prompts),
      _onCompleted(std::move(onCompleted)),
      _callingCode(QString::fromLatin1(registration::phoneCountries().front().callingCode)) {}

// Returns without waiting for the store. Connect to draftRestored before calling this, since the
// restored values are announced only once.
void RegistrationEmailStepState::start() {
    fireAndForget(restoreDraft(), kStepsLogTag, QStringLiteral("restore draft"));
}

// The scope does double duty: it selects the flow here and is part of the store keys, so changing
// its text affects both.
bool RegistrationEmailStepState::privateFlow() const {
    return _scope == QLatin1String("private-account");
}

// For the scope "private-account" and the field "email" this gives
// "qorv.registration.private-account.email". Saving, restoring and clearing all build their keys
// here, so they address the same entries.
QString RegistrationEmailStepState::key(const char *field) const {
    return QStringLiteral("qorv.registration.%1.%2").arg(_scope, QLatin1String(field));
}

// An unchanged value starts no write. No changed signal follows either, as the text came from the
// form itself.
void RegistrationEmailStepState::setEmail(const QString &email) {
    if (email != _email) {
        _email = email;
        saveDraft();
    }
}

void RegistrationEmailStepState::setPassword(const QString &password) {
    if (password != _password) {
        _password = password;
        saveDraft();
    }
}

// Kept in memory only: the confirmation is not part of the draft and has to be typed again after a
// restore.
void RegistrationEmailStepState::setConfirmation(const QString &confirmation) {
    _confirmation = confirmation;
}

void RegistrationEmailStepState::setSms(bool sms) {
    if (sms != _sms) {
        _sms = sms;
        emit changed();
    }
}

void RegistrationEmailStepState::setPhone(const QString &callingCode, const QString &national) {
    if (callingCode != _callingCode || national != _national) {
        _callingCode = callingCode;
        _national = national;
        saveDraft();
    }
}

// Does nothing while a draft is being restored, so filling the form raises no message. Otherwise
// it stores the text, empty for a valid number, and signals even if the text is the same as
// before.
void RegistrationEmailStepState::checkPhone() {
    if (_restoring) {
        return;
    }
    _phoneError = registration::phoneError(_callingCode, _national);
    emit changed();
}

QString RegistrationEmailStepState::phoneInInternationalForm() const {
    QString national = _national;
    // Separators go first, so that a zero behind a bracket becomes a leading one. With "+49", the
    // input "(0151) 23-45" turns into "01512345", then "1512345", and the result is "+491512345".
    national.remove(QRegularExpression(QStringLiteral("[\\s\\-/().]")));
    while (national.startsWith(u'0')) {
        national.remove(0, 1);
    }
    return _callingCode + national;
}

// Reads the three values one after another, splits the phone number into country and national
// part, then updates the members and hands the draft to the form. If a read throws, the error is
// logged, draftRestored is not emitted and the form keeps its contents.
QCoro::Task<void> RegistrationEmailStepState::restoreDraft() {
    const LifetimeGuard::Token alive = _lifetime.token();
    SecureStore &store = _ctx.drafts;
    RegistrationEmailDraft draft;
    std::optional<QString> phone;
    try {
        auto readingEmail = store.read(key("email"));
        draft.email = co_await readingEmail;
        auto readingPassword = store.read(key("password"));
        draft.password = co_await readingPassword;
        auto readingPhone = store.read(key("phone"));
        phone = co_await readingPhone;
    } catch (...) {
        appLog(QStringLiteral("[REGISTRATION] draft not readable: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!alive) {
        co_return;
    }
    // A stored "+4915123" matches "+49" at index 0 and leaves "15123" as the national number;
    // "+35226123" matches "+352" and leaves "26123". With no matching code, phoneCountry stays
    // unset and the current country and number are kept.
    if (phone && phone->startsWith(u'+')) {
        // The longest calling code that starts the number names the country.
        const std::vector<registration::PhoneCountry> &countries = registration::phoneCountries();
        qsizetype bestLength = 0;
        for (std::size_t i = 0; i < countries.size(); ++i) {
            const QString code = QString::fromLatin1(countries[i].callingCode);
            if (phone->startsWith(code) && code.size() > bestLength) {
                bestLength = code.size();
                draft.phoneCountry = static_cast<int>(i);
            }
        }
        if (draft.phoneCountry) {
            draft.nationalPhone = phone->mid(bestLength);
        }
    }
    // The form reacts to draftRestored by calling the setters, and this flag keeps saveDraft and
    // checkPhone quiet meanwhile. There is no co_await before it is reset, so edits by the user
    // can't fall into that span.
    _restoring = true;
    if (draft.email) {
        _email = *draft.email;
    }
    if (draft.password) {
        _password = *draft.password;
    }
    if (draft.phoneCountry) {
        _callingCode = QString::fromLatin1(registration::phoneCountries()[*draft.phoneCountry].callingCode);
        _national = draft.nationalPhone;
    }
    emit draftRestored(draft);
    _restoring = false;
}

void RegistrationEmailStepState::saveDraft() {
    if (_restoring) {
        return;
    }
    SecureStore &store = _ctx.drafts;
    // The lambda captures nothing and takes its texts by value: parameters are copied into the
    // coroutine frame, whereas captures would vanish with the lambda when saveDraft returns. The
    // store is passed by reference and must outlive the writes.
    const auto writing = [](SecureStore &s, QString emailKey, QString email, QString passwordKey, QString password,
                            QString phoneKey, QString phone) -> QCoro::Task<void> {
        co_await s.write(emailKey, email);
        co_await s.write(passwordKey, password);
        co_await s.write(phoneKey, phone);
    };
    fireAndForget(
        writing(store, key("email"), _email, key("password"), _password, key("phone"), phoneInInternationalForm()),
        kStepsLogTag, QStringLiteral("save draft"));
}

void RegistrationEmailStepState::clearDraft() {
    // As in saveDraft, the keys travel as a by-value parameter, so the list lives in the coroutine
    // frame until the last removal.
    const auto clearing = [](SecureStore &s, QStringList keys) -> QCoro::Task<void> {
        for (const QString &k : keys) {
            co_await s.remove(k);
        }
    };
    fireAndForget(clearing(_ctx.drafts, {key("email"), key("password"), key("phone")}), kStepsLogTag,
                  QStringLiteral("clear draft"));
}

void RegistrationEmailStepState::setBusy(bool busy) {
    _busy = busy;
    emit changed();
}

QCoro::Task<void> RegistrationEmailStepState::startRegistration() {
    if (_busy) {
        co_return;
    }
    appLog(QStringLiteral("[REGISTRATION] _startRegistration() CALLED"));
    // These copies are what gets checked, sent and finally passed to the callback, so edits made
    // during the request can't mix into it. The e-mail is trimmed; the password is taken exactly
    // as typed.
    const QString email = _email.trimmed();
    const QString password = _password;
    const QString confirmation = _confirmation;
    const bool sms = _sms;
    // With SMS off the phone stays unset, so a half-typed number neither blocks the registration
    // nor is sent.
    const std::optional<QString> phone = sms ? registration::internationalPhone(_callingCode, _national) : std::nullopt;
    // The first failed check wins. The key found here serves both the log line and the lookup of
    // the displayed text.
    const char *refusal = nullptr;
    if (email.isEmpty()) {
        refusal = "regEmailRequired";
    } else if (!registration::isValidEmail(email)) {
        refusal = "regEmailInvalid";
    } else if (password.isEmpty()) {
        refusal = "regPasswordRequired";
    } else if (password.toUcs4().size() < registration::kMinPasswordLength) {
        // The length is counted in Unicode code points, not UTF-16 units, so a character outside
        // the basic plane, such as an emoji, counts as one and not two.
        refusal = "regPasswordTooShort";
    } else if (confirmation.isEmpty()) {
        refusal = "regConfirmRequired";
    } else if (password != confirmation) {
        refusal = "regPasswordsMismatch";
    } else if (sms && !phone) {
        refusal = "regPhoneInvalid";
        checkPhone();
    }
    if (refusal) {
        appLog(QStringLiteral("[REGISTRATION] VALIDATION FAILED: ") + QLatin1String(refusal));
        _prompts.showError(stepText(refusal));
        co_return;
    }
    // Only the failure path below resets this. After a success the step stays busy, and a further
    // call returns at once.
    setBusy(true);
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        appLog(QStringLiteral("[REGISTRATION] Calling authService.startRegistrationRequest()"));
        auto starting = _ctx.registration.startRegistrationRequest(
            email, password, phone, sms ? QStringLiteral("sms") : QStringLiteral("email"));
        const RegistrationRequest answer = co_await starting;
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[REGISTRATION] Code queued; moving to next step..."));
        // The message follows the channel named in the answer, which may differ from the one
        // requested.
        _prompts.showSuccess(answer.deliveryChannel == u"sms" ? stepText("regCodeSentSms") : stepText("regCodeSent"));
        RegistrationDeliveryDetails details{answer.deliveryChannel, phone, answer.maskedTarget,
                                            answer.resendAfterSeconds};
        // The callback may lead to this object's destruction, which would destroy _onCompleted
        // while it runs; the local copy prevents that. For the same reason clearDraft, which needs
        // members, comes before the call.
        const RegistrationEmailStep::Completed completed = _onCompleted;
        clearDraft();
        completed(email, password, requestIdText(answer.requestId), details);
    } catch (...) {
        // The error is logged even if the step is gone; the prompt and the busy flag are touched
        // only while it still exists.
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[REGISTRATION] CRITICAL ERROR IN _startRegistration(): ") + errorText(error));
        if (alive) {
            _prompts.showError(registration::startErrorText(error));
            setBusy(false);
        }
    }
}

// ---- RegistrationCodeStepState ----

RegistrationCodeStepState::RegistrationCodeStepState(RegistrationContext context, std::optional<QString> requestId,
                                                     bool sms, int resendAfterSeconds, RegistrationStepPrompts &prompts,
                                                     std::function<void()> onVerified,
                                                     std::function<QCoro::Task<bool>()> onResend, QObject *parent)
    : QObject(parent), _ctx(context), _requestId(std::move(requestId)), _sms(sms), _resendAfter(resendAfterSeconds),
      _prompts(prompts), _onVerified(std::move(onVerified)), _onResend(std::move(onResend)) {}

// The timer's callback captures this, so a pending timer must not outlive the object. An id of 0
// means that no timer is pending.
RegistrationCodeStepState::~RegistrationCodeStepState() {
    if (_timer) {
        _ctx.signIn.clock.cancelTimer(std::exchange(_timer, 0));
    }
}

void RegistrationCodeStepState::start() {
    startResendCooldown();
}

// Starts no countdown itself. When called before the resend task completes, the new wait already
// applies to the cooldown that resendCode starts afterwards.
void RegistrationCodeStepState::setRequest(std::optional<QString> requestId, int resendAfterSeconds) {
    _requestId = std::move(requestId);
    _resendAfter = resendAfterSeconds;
}

// Cancels a pending timer first, so that two chains of ticks can't count down together. A wait of
// 0 starts no timer and leaves the resend available immediately.
void RegistrationCodeStepState::startResendCooldown() {
    if (_timer) {
        _ctx.signIn.clock.cancelTimer(std::exchange(_timer, 0));
    }
    _countdown = _resendAfter;
    emit changed();
    if (_countdown > 0) {
        _timer = _ctx.signIn.clock.startTimer(1s, [this] { tick(); });
    }
}

// Each timer is treated as firing once, so its id is cleared first and a new one is started while
// time remains. A wait of 3 shows 2, 1 and 0 after one, two and three seconds.
void RegistrationCodeStepState::tick() {
    _timer = 0;
    if (_countdown > 1) {
        --_countdown;
        _timer = _ctx.signIn.clock.startTimer(1s, [this] { tick(); });
    } else {
        _countdown = 0;
    }
    emit changed();
}

QCoro::Task<void> RegistrationCodeStepState::verifyCode(QString code) {
    if (_verifying) {
        co_return;
    }
    if (!_requestId || _requestId->isEmpty()) {
        _prompts.showError(stepText("regRequestMissing"));
        co_return;
    }
    code = code.trimmed();
    if (code.isEmpty()) {
        _prompts.showError(stepText("regEnterCode"));
        co_return;
    }
    // Reset only when verification fails, so after a success neither a second verification nor a
    // resend can start.
    _verifying = true;
    emit changed();
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto verifying = _ctx.registration.verifyRegistrationCode(code, *_requestId);
        co_await verifying;
        if (alive) {
            // Copied for the same reason as the completion callback of the e-mail step: the call
            // may end this object's life.
            const auto verified = _onVerified;
            verified();
        }
    } catch (...) {
        if (alive) {
            _prompts.showError(registration::codeErrorText(std::current_exception()));
            _verifying = false;
            emit changed();
        }
    }
}

// Refused while the countdown runs, a code is being verified or another resend is under way. An
// exception from the callback is treated like an answer of false.
QCoro::Task<void> RegistrationCodeStepState::resendCode() {
    if (_countdown != 0 || _verifying || _resending) {
        co_return;
    }
    _resending = true;
    emit changed();
    const LifetimeGuard::Token alive = _lifetime.token();
    bool sent = false;
    try {
        // The local copy keeps the callable and its captures alive while its coroutine is
        // suspended, even if this step is destroyed in the meantime.
        const auto resend = _onResend;
        auto resending = resend();
        sent = co_await resending;
    } catch (...) {
        sent = false;
    }
    if (!alive) {
        co_return;
    }
    _resending = false;
    if (sent) {
        _prompts.showSuccess(_sms ? stepText("regCodeSentSms") : stepText("regCodeSent"));
        // Emits changed itself, which also publishes the cleared _resending flag. The failure
        // branch has to signal on its own; its countdown stays at 0, so another try is possible
        // right away.
        startResendCooldown();
    } else {
        _prompts.showError(stepText("regResendFailed"));
        emit changed();
    }
}

// ---- RegistrationOrganizationStepState ----

RegistrationOrganizationStepState::RegistrationOrganizationStepState(RegistrationStepPrompts &prompts,
                                                                     RegistrationOrganizationDataStep::Submit onSubmit,
                                                                     QObject *parent)
    : QObject(parent), _prompts(prompts), _onSubmit(std::move(onSubmit)), _consents(registration::consentSet()) {}

void RegistrationOrganizationStepState::setConsents(LegalConsentSet consents) {
    _consents = std::move(consents);
    emit changed();
}

// The colours held here are for the form to read back; submitData checks the hex texts in its
// argument instead.
void RegistrationOrganizationStepState::setColour(bool primary, const QColor &colour) {
    (primary ? _primary : _secondary) = colour;
    emit changed();
}

QCoro::Task<void> RegistrationOrganizationStepState::submitData(RegistrationOrganizationData data) {
    if (_busy) {
        co_return;
    }
    // Overwrites whatever the caller put there, so the submitted columns come from the consents
    // held in this state.
    data.acceptedConsentColumns = registration::acceptedColumns(_consents);
    QString refusal;
    if (data.firstName.isEmpty()) {
        refusal = stepText("regFirstNameRequired");
    } else if (data.lastName.isEmpty()) {
        refusal = stepText("regLastNameRequired");
    } else if (data.organizationName.isEmpty()) {
        refusal = stepText("regClubNameRequired");
    } else if (data.abbreviation.isEmpty()) {
        refusal = stepText("regAbbreviationRequired");
    } else if (data.abbreviation.size() > 10) {
        // Ten UTF-16 units pass, eleven are refused.
        refusal = stepText("regAbbreviationTooLong");
    } else if (!registration::hexToColor(data.primaryColor)) {
        // The message text holds a placeholder that receives the name of the colour field, so both
        // colours share one message.
        refusal = stepText("regInvalidHex").arg(stepText("regPrimaryColor"));
    } else if (!registration::hexToColor(data.secondaryColor)) {
        refusal = stepText("regInvalidHex").arg(stepText("regSecondaryColor"));
    } else if (!registration::allAccepted(_consents)) {
        refusal = stepText("regAcceptAllRequired");
    }
    if (!refusal.isEmpty()) {
        _prompts.showError(refusal);
        co_return;
    }
    // Unlike in the first two steps, the flag is cleared after success as well as failure,
    // provided the object still exists. Errors are shown here and not passed on to the caller.
    _busy = true;
    emit changed();
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        const RegistrationOrganizationDataStep::Submit submit = _onSubmit;
        auto submitting = submit(data);
        co_await submitting;
    } catch (...) {
        if (alive) {
            _prompts.showError(stepText("regErrorPrefix").arg(errorText(std::current_exception())));
        }
    }
    if (alive) {
        _busy = false;
        emit changed();
    }
}

// ---- RegistrationPersonalStepState ----

RegistrationPersonalStepState::RegistrationPersonalStepState(RegistrationStepPrompts &prompts,
                                                             RegistrationPersonalDataStep::Submit onSubmit,
                                                             QObject *parent)
    : QObject(parent), _prompts(prompts), _onSubmit(std::move(onSubmit)), _consents(registration::consentSet()) {}

void RegistrationPersonalStepState::setConsents(LegalConsentSet consents) {
    _consents = std::move(consents);
    emit changed();
}

// Names are trimmed before the check, so one made of spaces counts as missing, and the trimmed
// forms are submitted. Refusals are shown here, but an error from the awaited submission is
// rethrown without a prompt, leaving the caller to handle it.
QCoro::Task<void> RegistrationPersonalStepState::submitData(QString firstName, QString lastName) {
    if (_busy) {
        co_return;
    }
    const QString first = firstName.trimmed();
    const QString last = lastName.trimmed();
    const char *refusal = first.isEmpty()                         ? "regFirstNameRequired"
                          : last.isEmpty()                        ? "regLastNameRequired"
                          : !registration::allAccepted(_consents) ? "regAcceptAllRequired"
                                                                  : nullptr;
    if (refusal) {
        _prompts.showError(stepText(refusal));
        co_return;
    }
    _busy = true;
    emit changed();
    const LifetimeGuard::Token alive = _lifetime.token();
    const RegistrationPersonalDataStep::Submit submit = _onSubmit;
    auto submitting = submit(first, last, registration::acceptedColumns(_consents));
    try {
        co_await submitting;
    } catch (...) {
        // The flag is cleared before rethrowing so that the form can be submitted again; the
        // rethrow happens even if the step no longer exists.
        if (alive) {
            _busy = false;
            emit changed();
        }
        throw;
    }
    if (alive) {
        _busy = false;
        emit changed();
    }
}

} // namespace quorvel
