/*
 * Decides how members, roles and games are ordered, filtered and offered, and checks what is typed
 * about them, with no state beyond the arguments. The sorting functions work on their own copy and
 * return it. Role names are compared trimmed and in lower case throughout, so the order from
 * assignableRoles and the test in dividerBeforeThirdRole agree. Refusals come back as text keys,
 * which the caller translates.
 */
#include "screens/members/member_rules.h"

#include "services/roles/role_permission_catalog.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel::members {

namespace {

std::optional<qint64> wholeNumber(const QString &text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // Text that is not a number as a whole, such as "17-1", and values beyond 64 bits both give
    // none.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

QString lowerTrimmed(const QString &text) {
    return text.trimmed().toLower();
}

bool isClubAdministratorName(const QString &name) {
    const QString key = lowerTrimmed(name);
    return key == QLatin1String("vereinsadministrator") || key == QLatin1String("vereinsadmin");
}

int roleRank(const Role &role) {
    if (lowerTrimmed(role.name) == QLatin1String("standard")) {
        return 0;
    }
    return isClubAdministratorName(role.name) ? 1 : 2;
}

} // namespace

bool isFoundingAdmin(const Member &member) {
    const QStringList parts = member.memberNumber.split(QLatin1Char('-'));
    // "17-1" is a founder; "17-10", "17-1-1" and a plain "1" are not.
    return parts.size() == 2 && parts.at(1) == QLatin1String("1");
}

std::vector<Member> sortMembers(std::vector<Member> members) {
    std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) {
        const std::optional<qint64> left = wholeNumber(a.memberNumber);
        const std::optional<qint64> right = wholeNumber(b.memberNumber);
        if (left && right) {
            return *left < *right;
        }
        return a.memberNumber < b.memberNumber;
    });
    return members;
}

std::vector<Member> filterMembers(const std::vector<Member> &members, const QString &query) {
    const QString needle = lowerTrimmed(query);
    if (needle.isEmpty()) {
        return members;
    }
    std::vector<Member> out;
    for (const Member &member : members) {
        // Missing values count as empty text, which cannot contain the non-empty needle. Fields
        // are searched one by one, so a query cannot match across two of them.
        const QString fields[] = {member.memberNumber, member.fullName(), member.description.value_or(QString()),
                                  member.email.value_or(QString()), member.phoneE164.value_or(QString())};
        if (std::any_of(std::begin(fields), std::end(fields),
                        [&](const QString &field) { return field.toLower().contains(needle); })) {
            out.push_back(member);
        }
    }
    return out;
}

QList<MemberAction> memberMenuActions(const Member &member, bool mayManageRoles) {
    const bool founder = isFoundingAdmin(member);
    QList<MemberAction> actions;
    // A founder seen by a role manager gets edit, qr and password; another member seen without
    // that right gets edit, password and remove.
    if (mayManageRoles && !founder) {
        actions.append(MemberAction::roles);
    }
    actions.append(MemberAction::edit);
    if (mayManageRoles) {
        actions.append(MemberAction::qr);
    }
    actions.append(MemberAction::password);
    if (!founder) {
        actions.append(MemberAction::remove);
    }
    return actions;
}

bool isValidEmail(const QString &trimmedEmail) {
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(trimmedEmail).hasMatch();
}

std::optional<QString> chosenPasswordRefusal(const QString &password, const QString &confirmation) {
    if (password.isEmpty()) {
        return QStringLiteral("membersPasswordMissing");
    }
    if (confirmation.isEmpty()) {
        return QStringLiteral("membersConfirmationMissing");
    }
    // Length is tested before equality: "abc" confirmed as "abd" is reported as too short, not as
    // different.
    if (password.size() < 8) {
        return QStringLiteral("membersPasswordTooShort");
    }
    if (password != confirmation) {
        return QStringLiteral("membersPasswordsDiffer");
    }
    return std::nullopt;
}

QList<Role> assignableRoles(const QList<Role> &roles) {
    QList<Role> out;
    for (const Role &role : roles) {
        if (lowerTrimmed(role.name) != QLatin1String("administrator")) {
            out.append(role);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Role &a, const Role &b) {
        const int left = roleRank(a);
        const int right = roleRank(b);
        if (left != right) {
            return left < right;
        }
        // Names decide only within rank 2. Other ties compare as equal, and the stable sort keeps
        // their incoming order.
        return left == 2 && a.name.toLower() < b.name.toLower();
    });
    return out;
}

bool dividerBeforeThirdRole(const QList<Role> &sortedRoles) {
    // Expects the order assignableRoles gives. The size test ensures a third entry and makes at(0)
    // and at(1) valid.
    return sortedRoles.size() > 2 && lowerTrimmed(sortedRoles.at(0).name) == QLatin1String("standard") &&
           isClubAdministratorName(sortedRoles.at(1).name);
}

QString cleanedRoleDescription(const std::optional<QString> &description) {
    QString text = description.value_or(QString());
    text.remove(QStringLiteral("(nicht bearbeitbar)"));
    // Taking the marker out of "A (nicht bearbeitbar) B" leaves two blanks, which become one. It
    // is a single pass: four blanks become two.
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text.trimmed();
}

std::vector<Game> gamesNewestFirst(std::vector<Game> games) {
    std::stable_sort(games.begin(), games.end(), [](const Game &a, const Game &b) {
        const qint64 left = a.gameDate ? a.gameDate->microsSinceEpoch() : 0;
        const qint64 right = b.gameDate ? b.gameDate->microsSinceEpoch() : 0;
        return left > right;
    });
    return games;
}

bool roleChoiceChanged(const RoleChoice &initial, const RoleChoice &current) {
    if (initial.roleId != current.roleId || initial.scopeMode != current.scopeMode) {
        return true;
    }
    // In mode "all" the ticked games have no effect, so a difference there alone is no change.
    return current.scopeMode != QLatin1String("all") && initial.gameIds != current.gameIds;
}

bool selectedScopeAvailable(const MemberRoleGameScope &scope) {
    // A scope already set to "selected" keeps the choice available even where the other two flags
    // would not.
    return (scope.supported && scope.selectedEnabled) || scope.scopeMode == QLatin1String("selected");
}

QString loginCodeCountdown(std::chrono::milliseconds remaining) {
    // Part seconds are dropped: 299999 ms gives "4:59", 65000 ms "1:05", and a time already past
    // "0:00".
    const qint64 seconds = std::clamp<qint64>(remaining.count() / 1000, 0, 300);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString copiedMemberData(const QString &memberNumber, const QString &password) {
    return QStringLiteral("Mitgliedsnummer: ") + Member::formatMemberNumber(memberNumber) +
           QStringLiteral("\nPasswort: ") + password;
}

} // namespace quorvel::members
