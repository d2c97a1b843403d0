#pragma once

#include "models/game.h"
#include "models/member.h"
#include "models/role.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace quorvel::members {

// The member menu's entries, in the order the menu lists them.
enum class MemberAction { roles, edit, qr, password, remove };

// The first member of a club: "<club>-1", exactly two parts split at "-" with the second "1".
// Its role cannot be changed and it cannot be deleted.
bool isFoundingAdmin(const Member &member);

// Ascending by member number: two whole decimal numbers by value, anything else by text.
std::vector<Member> sortMembers(std::vector<Member> members);

// The members whose stored number, full name, description, e-mail or phone contains the trimmed,
// lower-cased query; all of them for an empty query. The order is kept.
std::vector<Member> filterMembers(const std::vector<Member> &members, const QString &query);

// What the member menu offers for member, given whether the acting member may manage roles.
QList<MemberAction> memberMenuActions(const Member &member, bool mayManageRoles);

// The pattern e-mail addresses must match: no blanks, one "@", a dot with text on both sides after it.
bool isValidEmail(const QString &trimmedEmail);

// Why a chosen password and its confirmation (both trimmed) cannot be used, as a catalogue key; none
// when they can.
std::optional<QString> chosenPasswordRefusal(const QString &password, const QString &confirmation);

// The organisation's roles a member can be given: no "administrator", "standard" first, then the
// club administrator, the rest by lower-cased name.
QList<Role> assignableRoles(const QList<Role> &roles);
// A divider goes before the third entry when the first two are exactly "standard" and the club
// administrator.
bool dividerBeforeThirdRole(const QList<Role> &sortedRoles);
// The role's description without "(nicht bearbeitbar)", double blanks folded once, trimmed.
QString cleanedRoleDescription(const std::optional<QString> &description);
// Games by game date, newest first; a game without a date counts as 1 January 1970.
std::vector<Game> gamesNewestFirst(std::vector<Game> games);

// The role dialog's choice against what it started with.
struct RoleChoice {
    std::optional<QString> roleId;
    QString scopeMode = QStringLiteral("all");
    QSet<QString> gameIds;
};
// Whether saving would change anything: another role, another mode, or other games while the mode
// is not "all".
bool roleChoiceChanged(const RoleChoice &initial, const RoleChoice &current);
// Whether "selected games only" may be chosen for scope.
bool selectedScopeAvailable(const MemberRoleGameScope &scope);

// The login code's countdown: whole seconds clamped to 0..300 as "m:ss".
QString loginCodeCountdown(std::chrono::milliseconds remaining);

// The text of the member number and password that the result dialog copies (German in every language).
QString copiedMemberData(const QString &memberNumber, const QString &password);

} // namespace quorvel::members
