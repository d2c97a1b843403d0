#pragma once

#include "screens/home/app_menu_drawer.h"
#include "screens/settings/legal_document_state.h"

#include <QString>

#include <optional>

// The pages the settings hub, the club menu and the dashboard open, by name:
// nav::open(from, UnitsSettingsRoute{{drawer, organizationId, memberId}}).
namespace quorvel {

// What every such page takes: drawer (optional) is what its menu button opens, organizationId and
// memberId are the page's organisation reference and member.
struct MenuPageArguments {
    std::optional<home::AppMenuDrawerContext> drawer;
    QString organizationId;
    std::optional<QString> memberId;
};

struct DashboardShortcutsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/dashboard-shortcuts";
};

// Builds no page without a drawer, which the roles need.
struct RoleManagementRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/roles";
};

struct MembersRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/members";
};

// The competitions with the hub's drawer (CompetitionsRoute carries the home frame's).
struct CompetitionSettingsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/competitions";
};

struct ClubDataRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/club-data";
};

// organizationUuid: the organisation's id in the local copy.
struct OfflineModeRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/offline-mode";
    QString organizationUuid;
};

// The radio partners with the hub's drawer (UnitsRoute opens them without one).
struct UnitsSettingsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/radio-partners";
};

struct RadioPartnerLayoutsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/radio-partner-layouts";
};

struct ClubBrandNoticesRoute {
    static constexpr const char *kRoute = "/settings/brand-notices";
};

struct NotificationSettingsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/notifications";
};

struct DisplaySettingsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/display";
};

struct AppHelpRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/help";
};

struct TutorialsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/tutorials";
};

// The set-up tutorial's last page.
struct SetupTutorialCompletionRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/setup-tutorial-done";
};

struct BetaSettingsRoute : MenuPageArguments {
    static constexpr const char *kRoute = "/settings/beta";
};

struct AppBackgroundRoute {
    static constexpr const char *kRoute = "/settings/app-background";
};

// A legal document; the page emits closed when the reader leaves it.
struct LegalDocumentRoute {
    static constexpr const char *kRoute = "/settings/legal-document";
    LegalDocumentArguments arguments;
};

} // namespace quorvel
