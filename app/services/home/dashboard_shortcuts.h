#pragma once

#include "platform/preferences_store.h"

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

class SignedInMember;

// What a dashboard shortcut opens. The settings screen offers one more choice, offlineMode,
// which the dashboard reads as no shortcut.
enum class DashboardShortcut {
    none,
    gamesCurrentSeason,
    organizationSettings,
    radioPartners,
    stadiumSettings,
    offlineMode,
    notifications,
    settings,
};

// The eight choices in the settings screen's order.
const std::array<DashboardShortcut, 8> &dashboardShortcutChoices();
// The stored text of a choice ("none", "games_current_season", ...).
QString dashboardShortcutStoredText(DashboardShortcut shortcut);
// The settings screen's reading: every stored text of the table, anything else none.
DashboardShortcut dashboardShortcutFromStored(const std::optional<QString> &stored);
// The dashboard's reading: as the settings screen's, except that offline mode shows nothing.
DashboardShortcut dashboardShortcutOnDashboard(const std::optional<QString> &stored);

// Whose shortcuts these are: an organisation and a member ("unknown" when none is known).
struct DashboardShortcutScope {
    QString organizationId;
    QString memberId;
};

// "dashboard_shortcut_slot_<slot>_<organisation>_<member>".
QString dashboardShortcutKey(int slot, const DashboardShortcutScope &scope);
// The dashboard's scope: the stored organisation UUID, else the stored text id, else the screen's
// organisation; the screen's member, else the stored member.
DashboardShortcutScope homeShortcutScope(const SignedInMember &signedIn, const QString &screenOrganizationId,
                                         const QString &screenMemberId);
// The settings screen's scope: its organisation as given; its member, else the stored member when
// the organisation is the active one.
DashboardShortcutScope settingsShortcutScope(const SignedInMember &signedIn, const QString &organizationId,
                                             const std::optional<QString> &memberId);

} // namespace quorvel
