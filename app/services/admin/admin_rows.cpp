/*
 * Turns backend JSON into the console's typed records. Each record has one field table that pairs
 * a JSON key with a member and a small codec, and fromJson runs the table over the row. The codecs
 * decide how tolerant a field is: table rows are read leniently and shown as text, while the
 * answers of server calls are read strictly, so that a malformed answer counts as a refusal. A
 * table is built on first use and shared from then on.
 */
#include "services/admin/admin_rows.h"

#include "models/record_fields.h"

namespace quorvel {

namespace {

namespace rf = record_fields;

// The console shows what a row holds, whatever its kind: a number as its digits, a missing or
// null value as nothing.
struct ShownText {
    // Missing and empty become the same empty text here; fields that must tell them apart use
    // ShownOptText.
    static QString read(const Json &obj, std::string_view key) {
        return json::lenientString(obj, key).value_or(QString());
    }
    static Json write(const QString &value) { return value; }
};

// Keeps a missing value distinct from a text, which matters for scores: 0 is shown as "0", while
// null stays nullopt and means that no score is stored. Writing turns nullopt back into JSON null.
struct ShownOptText {
    static std::optional<QString> read(const Json &obj, std::string_view key) { return json::lenientString(obj, key); }
    static Json write(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(); }
};

// The name of the joined organisation ("organizations": {"name": …}).
struct JoinedName {
    static QString read(const Json &obj, std::string_view key) {
        const Json *joined = json::find(obj, key);
        // The join can be null or absent when there is no organisation, so the object check comes
        // before the name is looked up.
        return joined && joined->is_object() ? ShownText::read(*joined, "name") : QString();
    }
    // The double braces make an object, {"name": "…"}, the shape that read unpacks; a single pair
    // would make a two-element array.
    static Json write(const QString &value) { return Json{{"name", value.toStdString()}}; }
};

// Only the value true: a "success" of another kind ("true", 1) is no success.
struct IsTrue {
    static bool read(const Json &obj, std::string_view key) {
        const Json *value = json::find(obj, key);
        // Comparing as JSON values needs no type check: a string or a number is simply unequal to
        // true, where get<bool> would throw.
        return value && *value == Json(true);
    }
    static Json write(bool value) { return value; }
};

// A text only where the value is one; anything else reads as empty.
struct TextOnly {
    static QString read(const Json &obj, std::string_view key) {
        const Json *value = json::find(obj, key);
        // The check guards get<std::string>, which throws on other types. An error of 500
        // therefore reads as empty, where ShownText would show its digits.
        return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
    }
    static Json write(const QString &value) { return value; }
};

// A missing or unreadable number becomes 0, the same as the record's own default.
struct WholeNumber {
    static qint64 read(const Json &obj, std::string_view key) { return json::lenientInt(obj, key).value_or(0); }
    static Json write(qint64 value) { return value; }
};

// The return type is deduced from the field list, so this function must stand above the fromJson
// that uses it. The local static is initialised once, safely even if two threads arrive together.
// A new column needs a member, an entry here and a place in the select list of the reads; without
// the last, the field just stays empty. Only the scores are optional, since a game without a score
// differs from one at 0.
const auto &adminGameFields() {
    static const auto fields =
        rf::fieldTable<AdminGame>(rf::field("id", &AdminGame::id, ShownText{}),
                                  rf::field("organization_id", &AdminGame::organizationId, ShownText{}),
                                  rf::field("game_date", &AdminGame::gameDate, ShownText{}),
                                  rf::field("game_time", &AdminGame::gameTime, ShownText{}),
                                  rf::field("location", &AdminGame::location, ShownText{}),
                                  rf::field("home_team", &AdminGame::homeTeam, ShownText{}),
                                  rf::field("guest_team", &AdminGame::guestTeam, ShownText{}),
                                  rf::field("home_abbreviation", &AdminGame::homeAbbreviation, ShownText{}),
                                  rf::field("guest_abbreviation", &AdminGame::guestAbbreviation, ShownText{}),
                                  rf::field("status", &AdminGame::status, ShownText{}),
                                  rf::field("kickoff_at", &AdminGame::kickoffAt, ShownText{}),
                                  rf::field("first_half_end_at", &AdminGame::firstHalfEndAt, ShownText{}),
                                  rf::field("second_half_start_at", &AdminGame::secondHalfStartAt, ShownText{}),
                                  rf::field("full_time_at", &AdminGame::fullTimeAt, ShownText{}),
                                  rf::field("created_at", &AdminGame::createdAt, ShownText{}),
                                  rf::field("home_score", &AdminGame::homeScore, ShownOptText{}),
                                  rf::field("guest_score", &AdminGame::guestScore, ShownOptText{}),
                                  rf::field("organizations", &AdminGame::organizationName, JoinedName{}));
    return fields;
}

// The members overview selects "*", which brings no joined organisation, so organizationName is
// empty after this table has run and getAdminMembersOverview fills it in afterwards. The entry
// takes effect for rows that do carry the join.
const auto &adminMemberFields() {
    static const auto fields = rf::fieldTable<AdminMember>(
        rf::field("id", &AdminMember::id, ShownText{}),
        rf::field("organization_id", &AdminMember::organizationId, ShownText{}),
        rf::field("first_name", &AdminMember::firstName, ShownText{}),
        rf::field("last_name", &AdminMember::lastName, ShownText{}),
        rf::field("member_number", &AdminMember::memberNumber, ShownText{}),
        rf::field("email", &AdminMember::email, ShownText{}),
        rf::field("phone_e164", &AdminMember::phoneE164, ShownText{}),
        rf::field("phone_verified_at", &AdminMember::phoneVerifiedAt, ShownText{}),
        rf::field("account_type", &AdminMember::accountType, ShownText{}),
        rf::field("auth_user_id", &AdminMember::authUserId, ShownText{}),
        rf::field("description", &AdminMember::description, ShownOptText{}),
        rf::field("created_at", &AdminMember::createdAt, ShownText{}),
        rf::field("updated_at", &AdminMember::updatedAt, ShownText{}),
        rf::field("privacy_policy_accepted_at", &AdminMember::privacyPolicyAcceptedAt, ShownText{}),
        rf::field("license_agreement_accepted_at", &AdminMember::licenseAgreementAcceptedAt, ShownText{}),
        rf::field("organizations", &AdminMember::organizationName, JoinedName{}));
    return fields;
}

// These keys are exactly the columns that getOrganizationChoices selects; the two lists have to
// change together.
const auto &adminOrganizationChoiceFields() {
    static const auto fields = rf::fieldTable<AdminOrganizationChoice>(
        rf::field("id", &AdminOrganizationChoice::id, ShownText{}),
        rf::field("name", &AdminOrganizationChoice::name, ShownText{}),
        rf::field("organization_id", &AdminOrganizationChoice::organizationId, ShownText{}));
    return fields;
}

// Strict codecs throughout: {"success": "true"} is a refusal, and an error that is no text is
// dropped and not shown.
const auto &adminPushAnswerFields() {
    static const auto fields =
        rf::fieldTable<AdminPushAnswer>(rf::field("success", &AdminPushAnswer::success, IsTrue{}),
                                        rf::field("error", &AdminPushAnswer::error, TextOnly{}),
                                        rf::field("recipients", &AdminPushAnswer::recipients, WholeNumber{}));
    return fields;
}

const auto &adminMaintenanceAnswerFields() {
    static const auto fields =
        rf::fieldTable<AdminMaintenanceAnswer>(rf::field("success", &AdminMaintenanceAnswer::success, IsTrue{}),
                                               rf::field("message", &AdminMaintenanceAnswer::message, TextOnly{}));
    return fields;
}

} // namespace

// Serves both the games list and the single game read by AdminFiguresService, so a change here
// shows in both.
AdminGame AdminGame::fromJson(const Json &row) {
    return adminGameFields().read(row);
}

AdminMember AdminMember::fromJson(const Json &row) {
    return adminMemberFields().read(row);
}

AdminOrganizationChoice AdminOrganizationChoice::fromJson(const Json &row) {
    return adminOrganizationChoiceFields().read(row);
}

// An answer may be any JSON, such as null or a bare text. Whatever is not an object gives the
// default record, whose success is false, so the caller sees a refusal without an error code.
AdminPushAnswer AdminPushAnswer::fromJson(const Json &answer) {
    return answer.is_object() ? adminPushAnswerFields().read(answer) : AdminPushAnswer{};
}

// Treated like the push answer: a non-object is a refusal with an empty message.
AdminMaintenanceAnswer AdminMaintenanceAnswer::fromJson(const Json &answer) {
    return answer.is_object() ? adminMaintenanceAnswerFields().read(answer) : AdminMaintenanceAnswer{};
}

} // namespace quorvel
