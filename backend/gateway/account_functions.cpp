/*
 * Registers the gateway's account, notification, support and radio log functions under the names
 * clients call. Nearly all come from procedureFunction(): checkedBody() reduces the request to the
 * declared fields, the result goes to one database procedure as a single JSON parameter, and
 * answerOf() turns the procedure's JSON into the function's answer. The checks made on that path
 * cover kind and size only, not whether a field is required or what its value means. Fetching the
 * account contact skips the body check, and transcription answers without touching the database.
 */
#include "account_functions.h"

#include <initializer_list>
#include <variant>
#include <vector>

namespace quorvel::gateway {

namespace {

enum class Kind { text, flag, number, map };

// A field the function reads: its kind and, for texts, the largest size in bytes.
struct Field {
    // Only the pointer is kept, and the field lists live as long as the registered functions, so
    // the name has to be a string literal or something that lasts as long.
    const char *name;
    Kind kind = Kind::text;
    // A map applies the limit to each of its string values; flags and numbers ignore it. Through
    // the defaults, an entry such as {"email"} declares a text of up to 320 bytes.
    std::size_t limit = 320;
};

// The limits count bytes of UTF-8, not characters: a name of 100 two-byte letters already fills
// the 200 of kName.
constexpr std::size_t kPassword = 1024;
constexpr std::size_t kCode = 16;
constexpr std::size_t kName = 200;
constexpr std::size_t kDescription = 2000;
// A support message: what the form takes (4,000 characters) in UTF-8 at up to three bytes each.
constexpr std::size_t kSupportMessage = 12000;

// The answer names the field but does not repeat its value, so a refused password is not echoed
// back.
FunctionResult invalidBody(const std::string &field) {
    return FunctionResult::json(400, Json{{"success", false}, {"error", "Invalid request: " + field}});
}

// The body reduced to the declared fields, or the refusal of the first field that is not of its
// kind or too long. Absent and null fields are left out. A NUL is refused: the database would cut
// the text there (or refuse the whole JSON value).
std::variant<Json, FunctionResult> checkedBody(const FunctionCall &call, const std::vector<Field> &fields) {
    // A null body counts as an object without fields and goes on as {}; an array, a text or a
    // number is refused.
    if (!call.body.is_null() && !call.body.is_object())
        return invalidBody("JSON object expected");
    Json checked = Json::object();
    // The loop runs over the declared fields, not over the body, so undeclared keys are dropped
    // without an error and never reach the procedure. A declared field that is missing is no error
    // here either; the procedure sees it as absent.
    for (const Field &field : fields) {
        // The test for the key has to come before the lookup: on a const object, operator[] of the
        // JSON library requires that the key exists.
        if (!call.body.is_object() || !call.body.contains(field.name) || call.body[field.name].is_null())
            continue;
        const Json &value = call.body[field.name];
        if (field.kind == Kind::flag) {
            // Nothing is converted: "true" and 1 are both refused as a flag.
            if (!value.is_boolean())
                return invalidBody(field.name);
        } else if (field.kind == Kind::number) {
            // Whole numbers and fractions both pass, so 2 and 2.5 are accepted while "2" is not.
            if (!value.is_number())
                return invalidBody(field.name);
        } else if (field.kind == Kind::map) {
            // A flat map of short scalars: nothing nests, nothing grows without bound.
            if (!value.is_object() || value.size() > 16)
                return invalidBody(field.name);
            for (const auto &[key, item] : value.items()) {
                // Numbers, booleans and nulls pass as they are. With a limit of 200, the keys and
                // texts of a map come to at most 16 * (64 + 200) = 4224 bytes. get_ref() throws on
                // another type, so is_string() has to be asked first.
                if (key.size() > 64 || item.is_structured() ||
                    (item.is_string() && (item.get_ref<const std::string &>().size() > field.limit ||
                                          item.get_ref<const std::string &>().find('\0') != std::string::npos)))
                    return invalidBody(field.name);
            }
        } else {
            if (!value.is_string())
                return invalidBody(field.name);
            const std::string &text = value.get_ref<const std::string &>();
            // The limit itself is still allowed: with kCode a text of 16 bytes passes and one of
            // 17 is refused.
            if (text.size() > field.limit || text.find('\0') != std::string::npos)
                return invalidBody(field.name);
        }
        // Copied as received, without trimming or changing case; any such clean-up is left to the
        // procedure.
        checked[field.name] = value;
    }
    return checked;
}

// The procedure's {"status", "body", "keep"} as the function's answer.
FunctionResult answerOf(const PgResult &result) {
    // With exceptions switched off, text that is not JSON comes back as a discarded value, which
    // the next test turns into a 500 answer instead of an exception.
    Json answer = Json::parse(result.text(0, 0), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("status") || !answer["status"].is_number())
        return FunctionResult::json(500, Json{{"success", false}, {"error", "Unexpected answer"}});
    // Only the status is required. {"status": 429} alone gives a 429 with the body {} and
    // keepWrites false.
    FunctionResult out = FunctionResult::json(answer["status"].get<int>(), answer.value("body", Json::object()));
    out.keepWrites = answer.value("keep", false);
    return out;
}

// A function over one procedure with the fields it reads.
ServerFunction procedureFunction(std::string procedure, std::initializer_list<Field> fields, bool withAddress = false) {
    // The array behind an initializer_list ends with the call that passed it, so the fields are
    // copied into a vector which the returned function then owns.
    std::vector<Field> declared(fields);
    return [procedure = std::move(procedure), declared, withAddress](const FunctionCall &call) {
        auto checked = checkedBody(call, declared);
        // A refusal returns before any SQL runs.
        if (auto *refusal = std::get_if<FunctionResult>(&checked))
            return *refusal;
        // A procedure's name cannot be a bound parameter, so it is joined into the statement; it
        // must stay a literal from the registrations below and never come from a request. The
        // caller's data travels only as $1 and $2. The cast to text gives answerOf() a string to
        // parse.
        const std::string statement =
            "SELECT quorvel." + procedure + (withAddress ? "($1::jsonb, $2)::text" : "($1::jsonb)::text");
        PgParams params{std::get<Json>(checked).dump()};
        // The order of the parameters has to match the statement: the body is $1, the address $2.
        // A procedure registered with this switch therefore needs a second argument.
        if (withAddress)
            params.push_back(call.remoteAddress);
        return answerOf(call.sql(statement, params));
    };
}

// Takes no input from the call: whatever the body holds is neither checked nor passed on.
FunctionResult accountContact(const FunctionCall &call) {
    return answerOf(call.sql("SELECT quorvel.account_get_contact()::text", {}));
}

} // namespace

// Each entry ties a public name to a procedure and to the keys it may receive. When a procedure
// starts to read a new key, the key has to be declared here as well, or checkedBody() drops it and
// the procedure finds it absent.
void addAccountFunctions(FunctionRegistry &registry) {
    // The final true passes the caller's remote address along as the second argument;
    // start-registration does the same.
    registry.add("start-password-reset", procedureFunction("account_start_password_reset", {{"identifier"}}, true));
    registry.add("verify-password-reset-code",
                 procedureFunction("account_verify_password_reset_code", {{"requestId"}, {"code", Kind::text, kCode}}));
    // Passwords carry their own limit, since the default of 320 bytes would refuse longer ones.
    registry.add("complete-password-reset", procedureFunction("account_complete_password_reset",
                                                              {{"requestId"}, {"newPassword", Kind::text, kPassword}}));
    // One function serves several actions, told apart by the "action" text. Which values exist,
    // and which of the other fields go with them, is not checked here.
    registry.add("login-qr-code", procedureFunction("account_login_qr_code", {{"action"},
                                                                              {"password", Kind::text, kPassword},
                                                                              {"memberId"},
                                                                              {"requiresPasswordChange", Kind::flag}}));
    registry.add("start-registration",
                 procedureFunction("account_start_registration",
                                   {{"email"}, {"password", Kind::text, kPassword}, {"verificationChannel"}, {"phone"}},
                                   true));
    registry.add("verify-registration-code",
                 procedureFunction("account_verify_registration_code", {{"requestId"}, {"code", Kind::text, kCode}}));
    // A consent flag that was not sent arrives as absent and not as false, so the procedure has to
    // handle both. A consent sent as the text "true" is refused with 400 before the procedure
    // runs.
    registry.add("finalize-registration",
                 procedureFunction("account_finalize_registration", {{"requestId"},
                                                                     {"firstName", Kind::text, kName},
                                                                     {"lastName", Kind::text, kName},
                                                                     {"organizationName", Kind::text, kName},
                                                                     {"abbreviation", Kind::text, kName},
                                                                     {"primaryColor"},
                                                                     {"secondaryColor"},
                                                                     {"acceptedPrivacyPolicy", Kind::flag},
                                                                     {"acceptedLicenseAgreement", Kind::flag},
                                                                     {"acceptedDpa", Kind::flag},
                                                                     {"acceptedTerms", Kind::flag},
                                                                     {"acceptedTom", Kind::flag},
                                                                     {"languageCode"}}));
    // Declares the same five consent flags as finalize-registration; a new consent that both
    // should accept has to be added to both lists.
    registry.add("create-member", procedureFunction("account_create_member", {{"organizationId"},
                                                                              {"firstName", Kind::text, kName},
                                                                              {"lastName", Kind::text, kName},
                                                                              {"email"},
                                                                              {"phone"},
                                                                              {"description", Kind::text, kDescription},
                                                                              {"password", Kind::text, kPassword},
                                                                              {"accountType"},
                                                                              {"registrationRequestId"},
                                                                              {"acceptedPrivacyPolicy", Kind::flag},
                                                                              {"acceptedLicenseAgreement", Kind::flag},
                                                                              {"acceptedDpa", Kind::flag},
                                                                              {"acceptedTerms", Kind::flag},
                                                                              {"acceptedTom", Kind::flag},
                                                                              {"languageCode"}}));
    registry.add("update-member-password",
                 procedureFunction("account_update_member_password", {{"memberId"},
                                                                      {"newPassword", Kind::text, kPassword},
                                                                      {"requesterMemberId"},
                                                                      {"requesterOrganizationId"}}));
    registry.add("get-account-contact", accountContact);
    registry.add("start-contact-change", procedureFunction("account_start_contact_change",
                                                           {{"action"}, {"contactType"}, {"requestId"}, {"contact"}}));
    // The code has the same 16-byte limit as in the password reset and the registration, while
    // "phase" is an ordinary text of up to 320 bytes.
    registry.add("verify-contact-change", procedureFunction("account_verify_contact_change",
                                                            {{"requestId"}, {"phase"}, {"code", Kind::text, kCode}}));
    // The list is the union of what different notifications carry. No field is required at this
    // point, so a call sends only those that suit its type. The strings inside "data" may take 200
    // bytes each, and the two scores must be JSON numbers, not texts.
    registry.add("push-notifications",
                 procedureFunction("account_push_notification", {{"type"},
                                                                 {"organizationId"},
                                                                 {"organizationName", Kind::text, kName},
                                                                 {"eventType"},
                                                                 {"memberName", Kind::text, kName},
                                                                 {"triggeredByMemberId"},
                                                                 {"gameId"},
                                                                 {"gameName", Kind::text, kName},
                                                                 {"team"},
                                                                 {"homeScore", Kind::number},
                                                                 {"guestScore", Kind::number},
                                                                 {"actorMemberId"},
                                                                 {"eventId"},
                                                                 {"title", Kind::text, kName},
                                                                 {"subtitle", Kind::text, kName},
                                                                 {"message", Kind::text, kDescription},
                                                                 {"body", Kind::text, kName},
                                                                 {"data", Kind::map, kName},
                                                                 {"positionName", Kind::text, kName},
                                                                 {"checkedIn", Kind::flag},
                                                                 {"positionNumber"},
                                                                 {"source"},
                                                                 {"invitationId"},
                                                                 {"invitedMemberId"},
                                                                 {"memberId"},
                                                                 {"platform", Kind::text, kCode}}));
    // The release's store-status check: a local stand-in, the stores are not reached from here.
    registry.add("sync-store-release-status",
                 procedureFunction("admin_sync_store_release_status", {{"releaseId", Kind::text, 64}}));
    // The message has the largest limit of the texts declared here. The member number and the app
    // version get 4 * 16 = 64 bytes each.
    registry.add("send-contact-support-request",
                 procedureFunction("account_send_contact_support_request", {{"requestType", Kind::text, kCode},
                                                                            {"organizationId", Kind::text, kName},
                                                                            {"organizationName", Kind::text, kName},
                                                                            {"contactName", Kind::text, kName},
                                                                            {"contactEmail"},
                                                                            {"memberNumber", Kind::text, kCode * 4},
                                                                            {"message", Kind::text, kSupportMessage},
                                                                            {"appVersion", Kind::text, kCode * 4},
                                                                            {"platform", Kind::text, kCode}}));
    // The radio log's server functions: deterministic stand-ins over the tables (no speech service
    // runs beside the local backend); the caller's rights are checked inside, from the session.
    registry.add("process-radio-protocol-segment",
                 procedureFunction("radio_process_segment", {{"segmentId", Kind::text, 64}}));
    // An absent "force" is not turned into false; the procedure receives the object without that
    // key.
    registry.add("finalize-radio-protocol",
                 procedureFunction("radio_finalize", {{"sessionId", Kind::text, 64}, {"force", Kind::flag}}));
    registry.add("delete-radio-protocol", procedureFunction("radio_delete", {{"sessionId", Kind::text, 64}}));
    // Only the profile's id and a storage path of up to 200 bytes are passed on; other content in
    // the body is dropped as undeclared.
    registry.add("enroll-radio-voice-profile",
                 procedureFunction("radio_enroll", {{"profileId", Kind::text, 64}, {"storagePath", Kind::text, 200}}));
    // No speech service runs beside the local backend: the call and its answer shapes stay those
    // of the hosted function, and the client's transcription retry is what runs.
    registry.add("transcribe-audio", [](const FunctionCall &call) {
        // The sign-in test comes first, so an anonymous call gets 401 and not 503. A call with the
        // role service_role passes without a user id.
        if (call.userId.empty() && call.role != "service_role")
            return FunctionResult::json(401, Json{{"error", "Not signed in"}});
        // The body is not read, so every caller who gets this far receives the same 503, whatever
        // was sent.
        return FunctionResult::json(503, Json{{"error", "transcription is not available on the local backend"}});
    });
}

} // namespace quorvel::gateway
