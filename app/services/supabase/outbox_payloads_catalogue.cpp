#include "services/supabase/outbox_payloads_catalogue.h"

namespace quorvel::outbox_payloads {

namespace {
Json text(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}
} // namespace

Json createCompetition(const QString &competitionId, const QString &organizationId, const QString &name,
                       const Timestamp &createdAt, const QString &competitionType,
                       const std::optional<QString> &tieBreakMode, bool awayGoalsRule) {
    Json payload = Json::object();
    payload["competitionId"] = competitionId.toStdString();
    payload["organizationId"] = organizationId.toStdString();
    payload["name"] = name.toStdString();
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
    payload["id"] = id.toStdString();
    payload["organizationId"] = organizationId.toStdString();
    payload["name"] = text(fields.name);
    payload["icon"] = text(fields.icon);
    payload["description"] = text(fields.description);
    payload["abbreviation"] = text(fields.abbreviation);
    payload["defaultResponsible"] = text(fields.defaultResponsible);
    payload["phoneNumber"] = text(fields.phoneNumber);
    payload["iconUrl"] = text(fields.iconUrl);
    payload["createdAt"] = createdAt.toUtc().toIso8601().toStdString();
    return payload;
}

Json updateUnit(const QString &unitId, const UnitFields &fields, bool replaceAll) {
    Json payload = Json::object();
    payload["unitId"] = unitId.toStdString();
    payload["name"] = text(fields.name);
    payload["icon"] = text(fields.icon);
    payload["description"] = text(fields.description);
    payload["abbreviation"] = text(fields.abbreviation);
    payload["defaultResponsible"] = text(fields.defaultResponsible);
    payload["phoneNumber"] = text(fields.phoneNumber);
    payload["iconUrl"] = text(fields.iconUrl);
    payload["replaceAll"] = replaceAll;
    return payload;
}

Json deleteUnit(const QString &unitId) {
    return Json{{"unitId", unitId.toStdString()}};
}

} // namespace quorvel::outbox_payloads
