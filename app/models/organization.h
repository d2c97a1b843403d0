#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// A club that uses the system: a row of "organizations", its local copy or the cached organisation.
// The row's password hash is never read: a secret has no place in the client's copies.
struct Organization {
    QString id;
    QString organizationId;
    QString name;
    QString abbreviation;
    QString responsiblePerson;
    std::optional<QString> email;
    QString primaryColor = QStringLiteral("#001a4d");
    QString secondaryColor = QStringLiteral("#ffffff");
    std::optional<QString> logoUrl;
    std::optional<QString> stadiumName;
    std::optional<qint64> orgNumber;
    std::optional<QString> dashboardCode;
    Timestamp createdAt;
    Timestamp updatedAt;

    static Organization fromJson(const Json &json);
    // A row of the local table; the same rules as fromJson.
    static Organization fromMap(const Json &row);
    Json toJson() const;

    // Fields given here replace the current ones; id, organisation id, number and creation time stay.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> abbreviation = std::nullopt;
        std::optional<QString> responsiblePerson = std::nullopt;
        std::optional<QString> email = std::nullopt;
        std::optional<QString> primaryColor = std::nullopt;
        std::optional<QString> secondaryColor = std::nullopt;
        std::optional<QString> logoUrl = std::nullopt;
        std::optional<QString> stadiumName = std::nullopt;
        std::optional<QString> dashboardCode = std::nullopt;
        std::optional<Timestamp> updatedAt = std::nullopt;
    };
    Organization copyWith(const Changes &changes) const;

    bool operator==(const Organization &) const = default;
};

} // namespace quorvel
