#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {
class PayloadFields;
}

// Outbox operations of the catalogue writes. The outbox worker replays them by calling the same
// operations again, so the keys and their order are fixed here once.
namespace quorvel::outbox_payloads {

inline const QString kCreateCompetition = outbox::typeText(OperationType::createCompetition);
inline const QString kUpdateCompetition = outbox::typeText(OperationType::updateCompetition);
inline const QString kDeleteCompetition = outbox::typeText(OperationType::deleteCompetition);
inline const QString kCreateUnit = outbox::typeText(OperationType::createUnit);
inline const QString kUpdateUnit = outbox::typeText(OperationType::updateUnit);
inline const QString kDeleteUnit = outbox::typeText(OperationType::deleteUnit);

Json createCompetition(const QString &competitionId, const QString &organizationId, const QString &name,
                       const Timestamp &createdAt, const QString &competitionType,
                       const std::optional<QString> &tieBreakMode, bool awayGoalsRule);
Json updateCompetition(const QString &competitionId, const QString &name, const std::optional<QString> &organizationId,
                       const std::optional<QString> &competitionType, const std::optional<QString> &tieBreakMode,
                       const std::optional<bool> &awayGoalsRule);
Json deleteCompetition(const QString &competitionId, const std::optional<QString> &organizationId);

struct UnitFields {
    std::optional<QString> name;
    std::optional<QString> icon;
    std::optional<QString> description;
    std::optional<QString> abbreviation;
    std::optional<QString> defaultResponsible;
    std::optional<QString> phoneNumber;
    std::optional<QString> iconUrl;
};
// Writes the unit's fields, in stored order, after what payload holds.
void appendUnitFields(Json &payload, const UnitFields &fields);
// The unit's fields a stored payload holds, for the replay.
UnitFields unitFieldsOf(const PayloadFields &payload);
Json createUnit(const QString &id, const QString &organizationId, const UnitFields &fields, const Timestamp &createdAt);
Json updateUnit(const QString &unitId, const UnitFields &fields, bool replaceAll);
Json deleteUnit(const QString &unitId);

} // namespace quorvel::outbox_payloads
