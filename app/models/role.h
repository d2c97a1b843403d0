#pragma once

#include "models/permission.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// A named set of permissions of an organisation: a row of "roles" with the permissions it grants.
struct Role {
    QString id;
    QString organizationId;
    QString name;
    std::optional<QString> description;
    Timestamp createdAt;
    Timestamp updatedAt;
    QList<Permission> permissions;

    static Role fromJson(const Json &json);
    Json toJson() const;

    // Given fields replace the current ones; id, organisation, creation time and permissions stay.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> description = std::nullopt;
        std::optional<Timestamp> updatedAt = std::nullopt;
    };
    Role copyWith(const Changes &changes) const;

    bool operator==(const Role &) const = default;
};

// For which games a member's role applies: all games of the organisation or only selected ones.
struct MemberRoleGameScope {
    QString memberId;
    std::optional<QString> roleId;
    QString scopeMode;
    QStringList gameIds; // without duplicates, in the order first met
    bool selectedEnabled = false;
    bool supported = true;

    static MemberRoleGameScope fromJson(const Json &json);
    // The scope of a backend without game scopes: "all", no games, not supported.
    static MemberRoleGameScope legacyAll(const QString &memberId, const std::optional<QString> &roleId);

    bool allowsGame(const QString &gameId) const;

    bool operator==(const MemberRoleGameScope &) const = default;
};

} // namespace quorvel
