/*
 * Runs registration, member creation and password changes through server functions and translates
 * their failures. Each operation builds a JSON body, awaits the call and treats a status other
 * than 200 as a refusal, thrown inside its own try block so that a single catch handles refusals
 * and failed calls alike. The registration steps are tied together by the request id that the
 * first one returns. Private sign-up builds on member creation and then signs in, while
 * notifications and audit entries start only after the server has reported success and are not
 * awaited.
 */
#include "services/accounts/registration_service.h"

#include "services/accounts/own_account_backend.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"

#include <supabase/errors.h>

#include <QRegularExpression>

namespace quorvel {

namespace {

const QString kTag = QStringLiteral("AuthService");

// Inside a try block the exception lands in the operation's own catch, which logs or translates it
// before throwing again. Thrown from a catch, it replaces the error being handled.
[[noreturn]] void failRegistration(const QString &message, const QString &code = {}) {
    throw AppException(message, code);
}

// A 2xx answer other than 200: the body's "error", else "Unknown error", with the body's code.
[[noreturn]] void failRefused(const Json &body) {
    failRegistration(bodyText(body, "error").value_or(QStringLiteral("Unknown error")),
                     bodyText(body, "code").value_or(QString()));
}

// The code the server gave its refusal: the body's "code" of a failed call or of a refused 2xx
// answer. None for transport failures and time-outs.
QString refusalCode(std::exception_ptr error) {
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null, since std::rethrow_exception has undefined behaviour then. A backend error from a
    // source other than Functions gives an empty code, so its code cannot be mistaken for a
    // registration refusal.
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        return e.source() == supabase::ErrorSource::Functions ? e.code() : QString();
    } catch (const AppException &e) {
        return e.code();
    } catch (...) {
    }
    return {};
}

// Keeps the key in the body with an explicit null when there is no value. An empty string is a
// value and stays a string.
Json jsonOrNull(const std::optional<QString> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// Gives the log the JSON type ("object", "string", "null") without the content.
QString bodyKind(const Json &body) {
    return QString::fromLatin1(body.type_name());
}

} // namespace

// The backend and the auth service are held by reference and must outlive this object. The audit
// log may be null, in which case no entries are written.
RegistrationService::RegistrationService(AccountsBackend &backend, AuthService &auth, AuditLog *audit)
    : _backend(backend), _auth(auth), _audit(audit) {}

QString RegistrationService::normalizeRegistrationErrorCode(std::exception_ptr error) {
    // By the server's code alone: its texts are for logs and may be in any language.
    const QString code = refusalCode(error);
    // A code already in REG_ form passes unchanged, even one the table lacks. This lets an error
    // go through the function twice: registerPrivateAccount may receive a code that is already
    // final.
    if (code.startsWith(QLatin1String("REG_"))) {
        return code;
    }
    // The comparison is exact and case-sensitive. Two server codes may share one result:
    // CODE_EXPIRED and VERIFICATION_EXPIRED both become REG_VERIFICATION_CODE_EXPIRED.
    static const std::pair<const char *, const char *> codes[] = {
        {"INVALID_CODE", "REG_INVALID_VERIFICATION_CODE"},
        {"CODE_EXPIRED", "REG_VERIFICATION_CODE_EXPIRED"},
        {"VERIFICATION_EXPIRED", "REG_VERIFICATION_CODE_EXPIRED"},
        {"TOO_MANY_ATTEMPTS", "REG_TOO_MANY_FAILED_ATTEMPTS"},
        {"REGISTRATION_NOT_FOUND", "REG_REQUEST_NOT_FOUND"},
        {"REGISTRATION_COMPLETED", "REG_ALREADY_COMPLETED"},
        {"EMAIL_NOT_VERIFIED", "REG_EMAIL_NOT_VERIFIED"},
        {"EMAIL_EXISTS", "REG_EMAIL_ALREADY_REGISTERED"},
        {"REGISTRATION_MISMATCH", "REG_REGISTRATION_MISMATCH"},
        {"RATE_LIMITED", "REG_RATE_LIMITED"},
        {"EMAIL_CHECK_UNAVAILABLE", "REG_EMAIL_CHECK_UNAVAILABLE"},
        {"SYSTEM_CONFIG_MISSING", "REG_SYSTEM_CONFIG_MISSING"},
        {"PASSWORD_TOO_SHORT", "REG_PASSWORD_TOO_SHORT"},
        {"INVALID_EMAIL", "REG_INVALID_EMAIL"},
    };
    for (const auto &[server, mapped] : codes) {
        if (code == QLatin1String(server)) {
            return QString::fromLatin1(mapped);
        }
    }
    // Reached by unlisted codes and by the empty code that refusalCode gives for time-outs and
    // transport failures.
    return QStringLiteral("REG_UNKNOWN_ERROR");
}

// Searches the error's text form for a label and takes what follows up to the next comma or
// closing brace. From "{error: Email exists, code: X}" it returns "Email exists". A message that
// itself contains a comma is cut there.
QString RegistrationService::extractEdgeFunctionErrorMessage(std::exception_ptr error) {
    const QString text = accountCallTextForm(error);
    // "error:" takes precedence over "message:". Only the first occurrence of each label is looked
    // at, and when nothing but blanks follows it the next label is tried.
    for (const char *label : {"error:", "message:"}) {
        const QRegularExpression pattern(QRegularExpression::escape(QLatin1String(label)) +
                                             QStringLiteral("\\s*([^,}]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = pattern.match(text);
        if (match.hasMatch() && !match.captured(1).trimmed().isEmpty()) {
            return match.captured(1).trimmed();
        }
    }
    return QStringLiteral("Member creation failed: ") + text;
}

// ---- registration ----

QCoro::Task<RegistrationRequest> RegistrationService::startRegistrationRequest(QString email, QString password,
                                                                               std::optional<QString> phone,
                                                                               QString channel) {
    appLog(QStringLiteral("[REGISTRATION] startRegistrationRequest channel=") + channel);
    try {
        Json body{{"email", email}, {"password", password}, {"verificationChannel", channel}};
        // Without a phone number the key is left out altogether, unlike createMember, which sends
        // null.
        if (phone) {
            body["phone"] = *phone;
        }
        auto calling = _backend.invokeFunction(QStringLiteral("start-registration"), body);
        const EdgeFunctionResponse response = co_await calling;
        appLog(QStringLiteral("[REGISTRATION] start-registration status=") + QString::number(response.status));
        const Json &answer = response.data;
        if (response.status != 200) {
            failRefused(answer);
        }
        RegistrationRequest request;
        // A 200 answer whose body is not an object still counts as started: the request keeps its
        // defaults, with a null requestId, "email" as the channel and a wait of 60 seconds.
        if (answer.is_object()) {
            // Id and expiry stay raw JSON, so whatever type the server uses is kept, and a missing
            // key becomes null.
            request.requestId = answer.value("requestId", Json(nullptr));
            request.expiresAt = answer.value("expiresAt", Json(nullptr));
            request.deliveryChannel = bodyText(answer, "deliveryChannel").value_or(QStringLiteral("email"));
            request.maskedTarget = bodyText(answer, "maskedTarget").value_or(QString());
            // The type is checked first because get<int>() throws on a string or null, and the
            // catch below would then report a started registration as failed. A fractional number
            // is truncated: 59.9 gives 59.
            if (answer.contains("resendAfterSeconds") && answer["resendAfterSeconds"].is_number()) {
                request.resendAfterSeconds = answer["resendAfterSeconds"].get<int>();
            }
        }
        co_return request;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[REGISTRATION] startRegistrationRequest error: ") + accountCallTextForm(error));
        const QString code = normalizeRegistrationErrorCode(error);
        // The code serves as message and as code, so a caller can read either one. The original
        // text is only in the log line above.
        failRegistration(code, code);
    }
}

// Success is simply returning without an exception; the answer's body is not read. Failures carry
// a REG_* code as both message and code, as in startRegistrationRequest.
QCoro::Task<void> RegistrationService::verifyRegistrationCode(QString code, QString requestId) {
    try {
        auto calling = _backend.invokeFunction(QStringLiteral("verify-registration-code"),
                                               Json{{"requestId", requestId}, {"code", code}});
        const EdgeFunctionResponse response = co_await calling;
        if (response.status != 200) {
            failRefused(response.data);
        }
    } catch (...) {
        const QString normalized = normalizeRegistrationErrorCode(std::current_exception());
        failRegistration(normalized, normalized);
    }
}

QCoro::Task<Json> RegistrationService::finalizeRegistration(FinalizeRegistrationInput input) {
    try {
        // Some keys differ from the field names: dataProcessingAgreement goes out as "acceptedDpa"
        // and technicalAndOrganisationalMeasures as "acceptedTom". createMember uses the same keys
        // for consents, so a renamed key has to change in both places.
        const Json body{{"requestId", input.requestId},
                        {"firstName", input.firstName},
                        {"lastName", input.lastName},
                        {"organizationName", input.organizationName},
                        {"abbreviation", input.abbreviation},
                        {"primaryColor", input.primaryColor},
                        {"secondaryColor", input.secondaryColor},
                        {"acceptedPrivacyPolicy", input.consents.privacyPolicy},
                        {"acceptedLicenseAgreement", input.consents.licenseAgreement},
                        {"acceptedDpa", input.consents.dataProcessingAgreement},
                        {"acceptedTerms", input.consents.terms},
                        {"acceptedTom", input.consents.technicalAndOrganisationalMeasures},
                        {"languageCode", input.languageCode}};
        auto calling = _backend.invokeFunction(QStringLiteral("finalize-registration"), body);
        const EdgeFunctionResponse response = co_await calling;
        appLog(QStringLiteral("[REGISTRATION] finalize-registration status=") + QString::number(response.status));
        if (response.status != 200) {
            failRefused(response.data);
        }
        // The body is handed on as received. Its fields are not checked here, so a caller must
        // expect missing ones.
        co_return response.data;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[REGISTRATION] finalizeRegistration error raw: ") + accountCallTextForm(error));
        // The server's own text never reaches the screen: it may be in another language.
        const QString code = normalizeRegistrationErrorCode(error);
        failRegistration(code, code);
    }
}

// Works in two steps, creating the account and then signing in with the same e-mail and password.
// The catch blocks keep the outcomes apart: a refused creation, an account that exists already,
// and a created account without a sign-in.
QCoro::Task<Member> RegistrationService::registerPrivateAccount(QString email, QString firstName, QString lastName,
                                                                QString password, QString registrationRequestId,
                                                                RegistrationConsents consents, QString languageCode) {
    CreateMemberInput input;
    input.email = email;
    input.firstName = firstName;
    input.lastName = lastName;
    input.organizationId = privateOrganizationId;
    input.password = password;
    // Besides going to the server, this value makes createMember skip the "member added"
    // notification. Phone and description stay unset and are sent as null.
    input.accountType = QStringLiteral("private");
    input.registrationRequestId = registrationRequestId;
    input.consents = consents;
    input.languageCode = languageCode;
    // Carries the outcome out of the catch block, because C++ does not allow co_await inside a
    // handler; the sign-in therefore has to follow after it.
    bool resuming = false;
    try {
        auto creating = createMember(input);
        co_await creating;
    } catch (...) {
        // createMember keeps the server's code on the exception it throws, next to a readable
        // message. A failed call with REGISTRATION_COMPLETED thus arrives here as
        // REG_ALREADY_COMPLETED, the one code that does not end the attempt.
        const QString code = normalizeRegistrationErrorCode(std::current_exception());
        if (code != QLatin1String("REG_ALREADY_COMPLETED")) {
            failRegistration(code, code);
        }
        // The account of this registration exists already (an earlier attempt created it and its
        // answer or a later step was lost): the attempt resumes with the sign-in instead of
        // failing for good.
        appLog(QStringLiteral("[REGISTRATION] private account exists for this request; resuming with the sign-in"));
        resuming = true;
    }
    std::optional<Member> member;
    try {
        auto signingIn = _auth.loginWithEmail(email, password);
        member = co_await signingIn;
    } catch (...) {
        if (resuming) {
            // Not the account's own password: the registration stays completed for someone else.
            failRegistration(QStringLiteral("REG_ALREADY_COMPLETED"), QStringLiteral("REG_ALREADY_COMPLETED"));
        }
        // A separate type, so that the caller can tell this from a refused creation: the account
        // now exists. Its message is the sign-in error's text and not a REG_* code.
        throw AccountCreatedNotSignedIn(accountCallTextForm(std::current_exception()));
    }
    // When resuming, a successful sign-in is not proof enough, as the same e-mail and password may
    // belong to a member of another organization. Only a member of the private organization is
    // accepted as the account of this registration.
    if (resuming && (!member || member->organizationId != privateOrganizationId)) {
        failRegistration(QStringLiteral("REG_ALREADY_COMPLETED"), QStringLiteral("REG_ALREADY_COMPLETED"));
    }
    co_return *member;
}

// ---- members ----

QCoro::Task<Json> RegistrationService::createMember(CreateMemberInput input) {
    // Lets the log state whether a value was given instead of the value itself. Text made up of
    // blanks counts as not given.
    const auto provided = [](const std::optional<QString> &value) {
        return value && !value->trimmed().isEmpty() ? QStringLiteral("true") : QStringLiteral("false");
    };
    appLog(QStringLiteral("[AuthService] createMember start - organizationId=") + input.organizationId +
           QStringLiteral(", firstName=") + input.firstName + QStringLiteral(", lastName=") + input.lastName +
           QStringLiteral(", emailProvided=") + provided(input.email) + QStringLiteral(", descriptionProvided=") +
           provided(input.description) + QStringLiteral(", passwordProvided=") +
           (input.password.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
    try {
        Json body{{"organizationId", input.organizationId},
                  {"firstName", input.firstName},
                  {"lastName", input.lastName},
                  {"email", jsonOrNull(input.email)},
                  {"phone", jsonOrNull(input.phone)},
                  {"description", jsonOrNull(input.description)},
                  {"password", input.password},
                  {"accountType", input.accountType},
                  {"registrationRequestId", jsonOrNull(input.registrationRequestId)}};
        // Members created without consents send neither the accepted* keys nor languageCode, so a
        // language set without consents has no effect.
        if (input.consents) {
            body["acceptedPrivacyPolicy"] = input.consents->privacyPolicy;
            body["acceptedLicenseAgreement"] = input.consents->licenseAgreement;
            body["acceptedDpa"] = input.consents->dataProcessingAgreement;
            body["acceptedTerms"] = input.consents->terms;
            body["acceptedTom"] = input.consents->technicalAndOrganisationalMeasures;
            body["languageCode"] = input.languageCode;
        }
        auto calling = _backend.invokeFunction(QStringLiteral("create-member"), body);
        const EdgeFunctionResponse response = co_await calling;
        const Json &answer = response.data;
        appLog(QStringLiteral("[AuthService] createMember response - status=") + QString::number(response.status) +
               QStringLiteral(", dataType=") + bodyKind(answer));
        if (response.status != 200) {
            // An object yields its "error" text. For a body of another type, such as a list or a
            // bare string, its JSON form takes that place.
            const QString error = answer.is_object()
                                      ? bodyText(answer, "error").value_or(QStringLiteral("Unknown error"))
                                      : QString::fromStdString(answer.dump());
            appLog(QStringLiteral("[AuthService] createMember non-200 response - error=") + error +
                   QStringLiteral(", raw=") + QString::fromStdString(answer.dump()));
            failRegistration(error);
        }
        appLog(QStringLiteral("[AuthService] createMember success payload received"));
        // A private account joins no club: there is nobody to tell, and nobody the notice could
        // be sent as (the new person is not signed in yet).
        if (input.accountType != u"private") {
            // The notification's arguments are taken by value, so its coroutine owns copies and
            // does not depend on input, which ends with this call. It does use the service's
            // members and may still be running after the return, so the service has to outlive it.
            fireAndForget(notifyMemberAdded(input.organizationId, input.firstName + u' ' + input.lastName), kTag,
                          QStringLiteral("member creation notification"));
        }
        if (_audit) {
            // A missing or non-string field gives an empty string instead of an exception. This
            // matters because the member exists by now, and a throw here would land in the catch
            // below and report the creation as failed. A numeric memberNumber is therefore
            // recorded as empty.
            const auto text = [&answer](const char *key) {
                return answer.is_object() && answer.contains(key) && answer[key].is_string()
                           ? QString::fromStdString(answer[key].get<std::string>())
                           : QString();
            };
            fireAndForget(
                _audit->logAction(QStringLiteral("member_created"), QStringLiteral("member"), text("memberId"),
                                  QStringLiteral("member"), input.organizationId, std::nullopt,
                                  Json{{"member_number", text("memberNumber")}, {"created_email", text("email")}}),
                QStringLiteral("AuditLogService"), QStringLiteral("logAction"));
        }
        co_return answer;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[AuthService] createMember failed: ") + accountCallTextForm(error));
        // Message and code travel separately: the message is readable text taken from the error,
        // while the code stays as the server gave it for registerPrivateAccount to translate.
        const QString message = extractEdgeFunctionErrorMessage(error);
        failRegistration(message, refusalCode(error));
    }
}

// Looks up the organization's name and then asks the server for the push. QCoro tasks start
// running at the call, so the acting member is read before createMember goes on.
QCoro::Task<void> RegistrationService::notifyMemberAdded(QString organizationId, QString memberName) {
    // The notice goes out as the member signed in when it was asked for, whatever a switch does
    // during the lookup.
    const QString actingMember = _auth.session().member().memberId();
    // The id stands in when no row is found. With a row, "name" is preferred, then
    // "organization_id", then the id again. This covers missing data only: if the lookup itself
    // throws, the catch below ends the function and no push is requested.
    QString organizationName = organizationId;
    try {
        auto reading = _backend.select(QStringLiteral("organizations"), QStringLiteral("name, organization_id"),
                                       {{QStringLiteral("id"), RowFilter::Op::eq, organizationId}}, 1);
        const Json rows = co_await reading;
        if (!rows.empty()) {
            organizationName =
                bodyText(rows.at(0), "name").value_or(bodyText(rows.at(0), "organization_id").value_or(organizationId));
        }
        // The push request itself never fails the caller.
        auto sending = _backend.invokeFunction(
            QStringLiteral("push-notifications"),
            Json{{"type", "member_event"},
                 {"organizationId", organizationId},
                 {"organizationName", organizationName},
                 {"eventType", "member_added"},
                 {"memberName", memberName},
                 {"triggeredByMemberId", actingMember.isEmpty() ? Json(nullptr) : Json(actingMember)}});
        co_await sending;
    } catch (...) {
        // Ends every failure here with a log line, including one of the lookup, since the member
        // has already been created.
        appLog(QStringLiteral("[AuthService] Failed to send member creation notification: ") +
               accountCallTextForm(std::current_exception()));
    }
}

// Needs two confirmations before it counts the password as changed, status 200 and a body with
// "success" set to true. Each failure leaves as one exception whose message starts with "Password
// update failed: " and whose code is empty, so callers have only the text to go by.
QCoro::Task<void> RegistrationService::updateMemberPassword(QString memberId, QString newPassword,
                                                            QString requesterMemberId,
                                                            QString requesterOrganizationId) {
    try {
        auto calling = _backend.invokeFunction(QStringLiteral("update-member-password"),
                                               Json{{"memberId", memberId},
                                                    {"newPassword", newPassword},
                                                    {"requesterMemberId", requesterMemberId},
                                                    {"requesterOrganizationId", requesterOrganizationId}});
        const EdgeFunctionResponse response = co_await calling;
        const Json &body = response.data;
        if (response.status != 200) {
            failRefused(body);
        }
        // The tests run from left to right, each guarding the next: contains and the type check
        // come before get<bool>(), which throws on a non-boolean. {"success": "true"} fails
        // because the value is a string.
        if (!body.is_object() || !body.contains("success") || !body["success"].is_boolean() ||
            !body["success"].get<bool>()) {
            failRegistration(bodyText(body, "error").value_or(QStringLiteral("Password update failed")));
        }
    } catch (...) {
        failRegistration(QStringLiteral("Password update failed: ") + accountCallTextForm(std::current_exception()));
    }
    // Reached only after a confirmed change, and outside the try block. The entry names the member
    // and the requester; its details object is empty, so the new password is not passed to the
    // audit log.
    if (_audit) {
        fireAndForget(_audit->logAction(QStringLiteral("member_password_updated"), QStringLiteral("member"), memberId,
                                        QStringLiteral("member"), requesterOrganizationId, requesterMemberId,
                                        Json::object()),
                      QStringLiteral("AuditLogService"), QStringLiteral("logAction"));
    }
}

} // namespace quorvel
