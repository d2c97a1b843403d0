#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QWidget>

#include <optional>

namespace quorvel {

// The navigation drawer over host, destination's entry marked; a screen opened without a drawer
// (or gone) opens none.
inline void openDrawerOver(const std::optional<home::AppMenuDrawerContext> &drawer, QWidget *host,
                           QString organizationId, std::optional<QString> memberId,
                           home::AppMenuDestination destination) {
    if (!drawer || !host) {
        return;
    }
    home::DrawerInputs inputs{std::move(organizationId), std::move(memberId), destination};
    (new home::AppMenuDrawerOverlay(host, new home::AppMenuDrawer(*drawer, std::move(inputs))))->open();
}

} // namespace quorvel
