#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// A template of how an organisation's units are arranged on the radio partner pages,
// a row of "radio_partner_layouts".
struct RadioPartnerLayout {
    QString id;
    QString organizationId;
    QString name;
    Timestamp createdAt;
    std::optional<QString> layoutType; // "home", "away", "default" or none

    static RadioPartnerLayout fromJson(const Json &json);
    Json toJson() const;

    bool isHome() const { return layoutType == QStringLiteral("home"); }
    bool isAway() const { return layoutType == QStringLiteral("away"); }
    bool isDefault() const { return layoutType == QStringLiteral("default"); }

    bool operator==(const RadioPartnerLayout &) const = default;
};

// One unit placed in a slot of a template, a row of "radio_partner_layout_units".
struct RadioPartnerLayoutUnit {
    QString id;
    QString layoutId;
    QString unitId;
    std::optional<qint64> position; // slot, counted from 0
    Timestamp createdAt;

    // A joined "units" row must be a valid unit row; it is not kept.
    static RadioPartnerLayoutUnit fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const RadioPartnerLayoutUnit &) const = default;
};

} // namespace quorvel
