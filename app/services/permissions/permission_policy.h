#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

using PermissionSet = QSet<QString>;

// The keys "admin" and "org_admin" add to a set, in catalogue order ("org_admin" is not among them).
const QStringList &fullPermissionKeySet();
// Keys only the organisation owner holds, administrators included.
const QSet<QString> &ownerOnlyPermissionKeys();

// The effective set of the keys the backend lists: each trimmed key with its one-level
// translations between the older and newer keys, the basic-access pair, and the full set for
// administrators.
PermissionSet expandPermissions(const QStringList &keys);

// Number 1 within the club ("12-1") denotes the owner.
bool isOwnerMemberNumber(const std::optional<QString> &memberNumber);

// Whether the set grants key: nothing from an empty set, owner-only keys only to the owner, every
// other key to administrators.
bool isGrantedByPermissionPolicy(const PermissionSet &permissions, const QString &key, bool isOwner);

} // namespace quorvel
