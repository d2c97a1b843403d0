#pragma once

#include "services/permissions/permission_policy.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string_view>

// Who may do what, decided once. Each row names an action (an outbox operation type by its stored
// text, a direct table write, a procedure, or a read scope) and the rights that allow it: role keys
// of the member's effective set, guest permission keys of the caller's guest access to the game,
// the club's owner, the system administrator, or any live member. The backend holds the same rows
// in quorvel.action_rights (its rules ask quorvel.may), written from this table by
// tools/rulebook_sql.py after every migration run; the backend suite fails when the two differ.
// Adding an action means one row here and the action's call in the rights matrix test.
namespace quorvel::rights {

enum class ActionKind { outbox, write, procedure, read };

// Besides the keys, who else holds an action.
enum Holders : unsigned {
    keysOnly = 0,
    everyMember = 1u << 0, // any live member of the club (within its game scope for a game)
    ownerOnly = 1u << 1,   // the owner only, and then only with one of the keys
    systemAdmin = 1u << 2, // the system administration
    selfOnly = 1u << 3,    // the caller's own rows (own messages, own entries) besides the keys
};

struct Rule {
    std::string_view action;
    ActionKind kind;
    // Space-separated; any one grants. Administrators hold every key but the owner's own ones.
    std::string_view roleKeys;
    std::string_view guestKeys;
    unsigned holders;
    // Writes ask the member's keys without those that only read (the backend's writing set).
    bool writes;
};

std::span<const Rule> rulebook();
const Rule *ruleFor(std::string_view action);
const Rule *ruleFor(const QString &action);

QStringList roleKeysOf(const Rule &rule);
QStringList guestKeysOf(const Rule &rule);
// The role keys of an action; empty for an unknown action (which no one may do).
QStringList roleKeysOf(const QString &action);

// The keys that only read: they grant no write, and nor do the keys they translate into.
const QSet<QString> &readingKeys();

// The one who asks: the server's effective key set of its member (expanded once, on the server),
// whether it is the owner or a system administrator, whether it is a member of the club at all,
// and the guest keys it holds in the game in question.
struct Subject {
    PermissionSet keys;
    bool member = false;
    bool owner = false;
    bool systemAdministrator = false;
    // Whether the game in question lies within the member's game scope ("all" or among the
    // selected games); a member's rights hold only there. True for actions of the club.
    bool inGameScope = true;
    QSet<QString> guestKeys;
    // Whether the row in question is the caller's own (its own message, its own member row, a task
    // given to it): the actions held by the row's owner allow it then.
    bool ownRow = false;
};

// The keys a write is decided by: the effective set without the reading keys and what only they
// added, as the backend's writing set has it.
PermissionSet writingKeys(const PermissionSet &effective);

// The same caller with its guest keys alone, as if it were no member of the club.
Subject guestPart(const Subject &subject);

// Whether the subject's roles hold every right of the club (its administrators).
bool holdsEveryRight(const Subject &subject);

// Whether the rulebook allows the subject the action; an unknown action is allowed to no one.
bool allows(const Rule &rule, const Subject &subject);
bool allows(const QString &action, const Subject &subject);

} // namespace quorvel::rights
