/*
 * Translates dashboard shortcuts to and from their stored text and builds the preference key each
 * slot is stored under. A key needs a scope, an organisation and a member, and the dashboard and
 * the settings screen each work theirs out from different inputs. Both must arrive at the same
 * scope for a choice made in one to be found by the other. Nothing here reads or writes the
 * shortcut preferences themselves.
 */
#include "services/home/dashboard_shortcuts.h"

#include "services/accounts/signed_in_member.h"

namespace quorvel {

namespace {

// Keeps the member part of a key from being empty, so that a scope without a member still has a
// key of its own, ending in "_unknown".
QString memberPartOrUnknown(const QString &member) {
    return member.isEmpty() ? QStringLiteral("unknown") : member;
}

} // namespace

const std::array<DashboardShortcut, 8> &dashboardShortcutChoices() {
    static const std::array<DashboardShortcut, 8> choices{
        DashboardShortcut::none,
        DashboardShortcut::gamesCurrentSeason,
        DashboardShortcut::organizationSettings,
        DashboardShortcut::radioPartners,
        DashboardShortcut::stadiumSettings,
        DashboardShortcut::offlineMode,
        DashboardShortcut::notifications,
        DashboardShortcut::settings,
    };
    return choices;
}

QString dashboardShortcutStoredText(DashboardShortcut shortcut) {
    switch (shortcut) {
    case DashboardShortcut::none:
        return QStringLiteral("none");
    case DashboardShortcut::gamesCurrentSeason:
        return QStringLiteral("games_current_season");
    case DashboardShortcut::organizationSettings:
        return QStringLiteral("organization_settings");
    case DashboardShortcut::radioPartners:
        return QStringLiteral("radio_partners");
    case DashboardShortcut::stadiumSettings:
        return QStringLiteral("stadium_settings");
    case DashboardShortcut::offlineMode:
        return QStringLiteral("offline_mode");
    case DashboardShortcut::notifications:
        return QStringLiteral("notifications");
    case DashboardShortcut::settings:
        return QStringLiteral("settings");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return QStringLiteral("none");
}

DashboardShortcut dashboardShortcutFromStored(const std::optional<QString> &stored) {
    if (!stored) {
        return DashboardShortcut::none;
    }
    // Reads back by comparing with the text of each choice, so the two directions cannot drift
    // apart. A new enumerator must also join dashboardShortcutChoices, or its stored text reads
    // back as none.
    for (DashboardShortcut choice : dashboardShortcutChoices()) {
        if (dashboardShortcutStoredText(choice) == *stored) {
            return choice;
        }
    }
    return DashboardShortcut::none;
}

DashboardShortcut dashboardShortcutOnDashboard(const std::optional<QString> &stored) {
    const DashboardShortcut shortcut = dashboardShortcutFromStored(stored);
    return shortcut == DashboardShortcut::offlineMode ? DashboardShortcut::none : shortcut;
}

QString dashboardShortcutKey(int slot, const DashboardShortcutScope &scope) {
    // The two ids are filled in by one call, so a "%" and digit inside the first is not taken for
    // a placeholder. Slot 1, organisation "club" and member "m7" give
    // "dashboard_shortcut_slot_1_club_m7".
    return QStringLiteral("dashboard_shortcut_slot_%1_%2_%3").arg(slot).arg(scope.organizationId, scope.memberId);
}

DashboardShortcutScope homeShortcutScope(const SignedInMember &signedIn, const QString &screenOrganizationId,
                                         const QString &screenMemberId) {
    QString organization = signedIn.storedOrganizationUuid().value_or(QString());
    // Testing for empty text rather than for absence lets a stored but empty UUID fall through as
    // well.
    if (organization.isEmpty()) {
        organization = signedIn.storedOrganizationId().value_or(QString());
    }
    if (organization.isEmpty()) {
        organization = screenOrganizationId;
    }
    const QString member = screenMemberId.isEmpty() ? signedIn.storedMemberId().value_or(QString()) : screenMemberId;
    return {organization, memberPartOrUnknown(member)};
}

DashboardShortcutScope settingsShortcutScope(const SignedInMember &signedIn, const QString &organizationId,
                                             const std::optional<QString> &memberId) {
    const QString organization = organizationId.trimmed();
    QString member = memberId.value_or(QString());
    if (member.isEmpty()) {
        const QString storedText = signedIn.storedOrganizationId().value_or(QString()).trimmed();
        const QString storedUuid = signedIn.storedOrganizationUuid().value_or(QString()).trimmed();
        // The stored member belongs to the stored organisation, so it is borrowed only when this
        // one matches by text id or UUID. The emptiness test keeps a blank organisation from
        // matching a blank stored id.
        if (!organization.isEmpty() && (organization == storedText || organization == storedUuid)) {
            member = signedIn.storedMemberId().value_or(QString());
        }
    }
    return {organization, memberPartOrUnknown(member)};
}

} // namespace quorvel
