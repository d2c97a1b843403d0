#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

// Outbox operations of the catalogue writes. The outbox worker replays them by calling the same
// operations again, so the keys and their order are fixed here once.
namespace quorvel::outbox_payloads {

inline const QString kCreateCompetition = QStringLiteral("createCompetition");
inline const QString kUpdateCompetition = QStringLiteral("updateCompetition");
inline const QString kDeleteCompetition = QStringLiteral("deleteCompetition");
inline const QString kCreateUnit = QStringLiteral("createUnit");
inline const QString kUpdateUnit = QStringLiteral("updateUnit");
inline const QString kDeleteUnit = QStringLiteral("deleteUnit");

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
Json createUnit(const QString &id, const QString &organizationId, const UnitFields &fields, const Timestamp &createdAt);
Json updateUnit(const QString &unitId, const UnitFields &fields, bool replaceAll);
Json deleteUnit(const QString &unitId);

} // namespace quorvel::outbox_payloads
