/*
 * Builds the JSON payloads that queue competition and unit writes, and reads a unit's fields back
 * from a stored payload. Optional texts pass through one helper, so their keys are present even
 * without a value. Unit fields go through one table that both the writer and the reader walk,
 * which keeps their key names in agreement.
 */
#include "services/supabase/outbox_payloads_catalogue.h"

#include "services/sync/payload_fields.h"

#include <utility>

namespace quorvel::outbox_payloads {

namespace {
// None becomes JSON null, while an empty QString stays an empty string, so the two remain distinct
// in the payload.
Json text(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// A unit's fields in stored order; the writes and the replay walk this list.
constexpr std::pair<const char *, std::optional<QString> UnitFields::*> kUnitFields[] = {
    {"name", &UnitFields::name},
    {"icon", &UnitFields::icon},
    {"description", &UnitFields::description},
    {"abbreviation", &UnitFields::abbreviation},
    {"defaultResponsible", &UnitFields::defaultResponsible},
    {"phoneNumber", &UnitFields::phoneNumber},
    {"iconUrl", &UnitFields::iconUrl},
};
} // namespace

// A none field still gets its key: with only name set, the payload gains that name and six nulls.
// A key of the same name already in payload is overwritten.
void appendUnitFields(Json &payload, const UnitFields &fields) {
    for (const auto &[key, field] : kUnitFields) {
        payload[key] = text(fields.*field);
    }
}

UnitFields unitFieldsOf(const PayloadFields &payload) {
    UnitFields fields;
    for (const auto &[key, field] : kUnitFields) {
        fields.*field = payload.optText(key);
    }
    return fields;
}

Json createCompetition(const QString &competitionId, const QString &organizationId, const QString &name,
                       const Timestamp &createdAt, const QString &competitionType,
                       const std::optional<QString> &tieBreakMode, bool awayGoalsRule) {
    Json payload = Json::object();
    payload["competitionId"] = competitionId.toStdString();
    payload["organizationId"] = organizationId.toStdString();
    payload["name"] = name.toStdString();
    // Converted to UTC first, so the stored text does not depend on the zone of the caller's time.
    payload["createdAt"] = createdAt.toUtc().toIso8601().toStdString();
    payload["competitionType"] = competitionType.toStdString();
    payload["tieBreakMode"] = text(tieBreakMode);
    payload["awayGoalsRule"] = awayGoalsRule;
    return payload;
}

Json updateCompetition(const QString &competitionId, const QString &name, const std::optional<QString> &organizationId,
                       const std::optional<QString> &competitionType, const std::optional<QString> &tieBreakMode,
                       const std::optional<bool> &awayGoalsRule) {
    Json payload = Json::object();
    payload["competitionId"] = competitionId.toStdString();
    payload["name"] = name.toStdString();
    payload["organizationId"] = text(organizationId);
    payload["competitionType"] = text(competitionType);
    payload["tieBreakMode"] = text(tieBreakMode);
    // The test is on the optional, not on its value, so a set false is stored as false and only
    // none as null.
    payload["awayGoalsRule"] = awayGoalsRule ? Json(*awayGoalsRule) : Json(nullptr);
    return payload;
}

Json deleteCompetition(const QString &competitionId, const std::optional<QString> &organizationId) {
    Json payload = Json::object();
    payload["competitionId"] = competitionId.toStdString();
    payload["organizationId"] = text(organizationId);
    return payload;
}

Json createUnit(const QString &id, const QString &organizationId, const UnitFields &fields,
                const Timestamp &createdAt) {
    Json payload = Json::object();
    // The key is "id" here but "unitId" in the update and delete payloads, so a reader must use
    // the matching one.
    payload["id"] = id.toStdString();
    payload["organizationId"] = organizationId.toStdString();
    appendUnitFields(payload, fields);
    payload["createdAt"] = createdAt.toUtc().toIso8601().toStdString();
    return payload;
}

Json updateUnit(const QString &unitId, const UnitFields &fields, bool replaceAll) {
    Json payload = Json::object();
    payload["unitId"] = unitId.toStdString();
    appendUnitFields(payload, fields);
    // A none field is null in the payload, which alone does not say leave or clear, so the flag
    // travels with the fields.
    payload["replaceAll"] = replaceAll;
    return payload;
}

Json deleteUnit(const QString &unitId) {
    return Json{{"unitId", unitId.toStdString()}};
}

} // namespace quorvel::outbox_payloads
