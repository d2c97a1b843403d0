#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// One of the organisation's security teams or posts (a radio partner): a row of "units".
struct Unit {
    QString id;
    QString organizationId;
    QString name;
    // Name of the built-in icon.
    QString icon;
    // Storage path of an uploaded icon, shown in place of the built-in one.
    std::optional<QString> iconUrl;
    std::optional<QString> description;
    std::optional<QString> abbreviation;
    std::optional<QString> defaultResponsible;
    std::optional<QString> phoneNumber;
    Timestamp createdAt;

    static Unit fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const Unit &other) const = default;
};

// Arguments of GameUnit::copyWith; a field left empty keeps the current value.
struct GameUnitChanges {
    std::optional<qint64> position{};
    std::optional<Unit> unit{};
};

// A unit deployed in one game: a row of "game_units", possibly with its unit embedded.
struct GameUnit {
    QString id;
    QString gameId;
    QString unitId;
    std::optional<QString> responsible;
    std::optional<QString> phoneNumber;
    Timestamp createdAt;
    // Slot on the radio partner pages.
    std::optional<qint64> position;
    // The embedded "units" row; read only, never written back.
    std::optional<Unit> unit;

    static GameUnit fromJson(const Json &json);
    // The seven own columns; never the embedded unit.
    Json toJson() const;
    GameUnit copyWith(const GameUnitChanges &changes) const;

    bool operator==(const GameUnit &other) const = default;
};

} // namespace quorvel
