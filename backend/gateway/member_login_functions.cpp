/*
 * Answers the two sign-in calls: it checks the request body, hands the credentials to a database
 * procedure and turns that procedure's JSON answer into an HTTP result. Both handlers take the
 * same path. optionalText reads each field into a query parameter, the first bad field ends the
 * call with a 400 before the database is asked, and loginAnswerOf picks the status. Nothing is
 * kept between calls, and the password is not compared here but passed on as a bound parameter.
 */
#include "member_login_functions.h"

namespace quorvel::gateway {

namespace {

// Both limits count bytes, so a UTF-8 text with umlauts reaches them with fewer characters.
constexpr std::size_t kMaxIdentifier = 320;
constexpr std::size_t kMaxPassword = 1024;

// A text field of at most limit bytes: none when absent or null; false when present with another
// type or longer.
bool optionalText(const Json &body, const char *key, std::size_t limit, PgParam *out) {
    // The key has to be ruled in before the lookup, because a const JSON object may only be
    // indexed with a key it holds.
    if (!body.contains(key) || body[key].is_null()) {
        *out = std::nullopt;
        return true;
    }
    if (!body[key].is_string())
        return false;
    const std::string value = body[key].get<std::string>();
    if (value.size() > limit)
        return false;
    *out = value;
    return true;
}

FunctionResult invalidLoginBody(const char *what) {
    return FunctionResult::json(400, Json{{"success", false}, {"error", std::string("Ungültige Anfrage: ") + what}});
}

// An anonymous call sends NULL and not an empty text, since both statements cast this parameter to
// uuid and that cast fails on an empty text.
PgParam requesterOf(const FunctionCall &call) {
    return call.userId.empty() ? PgParam() : PgParam(call.userId);
}

// The procedure's JSON answer; a lock becomes 429 with the wait in seconds.
FunctionResult loginAnswerOf(const PgResult &result) {
    // Parsed without exceptions. An SQL NULL reads as empty text, which is no JSON, so it ends in
    // the same 500 as an answer that is not an object.
    Json answer = Json::parse(result.text(0, 0), nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return FunctionResult::json(500, Json{{"success", false}, {"error", "Unerwartete Antwort"}});
    if (answer.value("locked", false)) {
        const int wait = answer.value("retryAfterSeconds", 0);
        return FunctionResult::json(
            429, Json{{"success", false},
                      {"error", "Zu viele fehlgeschlagene Anmeldeversuche. Bitte später erneut versuchen."},
                      {"retryAfterSeconds", wait}});
    }
    // Every other object goes out unchanged with status 200, so the client has to read the outcome
    // from the body.
    return FunctionResult::json(200, answer);
}

// {memberNumber, organizationId?, password}
FunctionResult verifyMember(const FunctionCall &call) {
    if (!call.body.is_object())
        return invalidLoginBody("JSON-Objekt erwartet");
    PgParam number, organization, password;
    // The second test is what makes the field required: optionalText accepts an absent one and
    // leaves the parameter empty. An empty text counts as present and goes on to the database.
    if (!optionalText(call.body, "memberNumber", kMaxIdentifier, &number) || !number)
        return invalidLoginBody("memberNumber");
    if (!optionalText(call.body, "organizationId", kMaxIdentifier, &organization))
        return invalidLoginBody("organizationId");
    if (!optionalText(call.body, "password", kMaxPassword, &password) || !password)
        return invalidLoginBody("password");
    PgResult result = call.sql("SELECT quorvel.verify_member_credentials($1, $2, $3, $4, $5::uuid)::text",
                               {number, organization, password, call.remoteAddress, requesterOf(call)});
    return loginAnswerOf(result);
}

// {email, password, expectedMemberId?, expectedOrganizationId?, expectedMemberNumber?, expectedAccountType?}
FunctionResult loginMember(const FunctionCall &call) {
    if (!call.body.is_object())
        return invalidLoginBody("JSON-Objekt erwartet");
    PgParam email, password, memberId, organization, memberNumber, accountType;
    if (!optionalText(call.body, "email", kMaxIdentifier, &email) || !email)
        return invalidLoginBody("email");
    if (!optionalText(call.body, "password", kMaxPassword, &password) || !password)
        return invalidLoginBody("password");
    if (!optionalText(call.body, "expectedMemberId", kMaxIdentifier, &memberId) ||
        !optionalText(call.body, "expectedOrganizationId", kMaxIdentifier, &organization) ||
        !optionalText(call.body, "expectedMemberNumber", kMaxIdentifier, &memberNumber) ||
        !optionalText(call.body, "expectedAccountType", kMaxIdentifier, &accountType))
        return invalidLoginBody("expected*");
    PgResult result = call.sql(
        "SELECT quorvel.login_member_credentials($1, $2, $3, $4, $5, $6, $7, $8::uuid)::text",
        {email, password, memberId, organization, memberNumber, accountType, call.remoteAddress, requesterOf(call)});
    return loginAnswerOf(result);
}

} // namespace

void addMemberLoginFunctions(FunctionRegistry &registry) {
    registry.add("verify-member", verifyMember);
    registry.add("login-member", loginMember);
}

} // namespace quorvel::gateway
