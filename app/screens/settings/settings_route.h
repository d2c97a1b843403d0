#pragma once

#include "screens/home/app_menu_drawer.h"
#include "screens/settings/settings_state.h"

#include <optional>

namespace quorvel {

// The settings hub, opened by name: nav::openReplacing(from, SettingsRoute{drawer, arguments}).
// drawer (optional) is what its menu button and the screens it opens carry.
struct SettingsRoute {
    static constexpr const char *kRoute = "/settings/hub";
    std::optional<home::AppMenuDrawerContext> drawer;
    SettingsScreenArguments arguments;
};

} // namespace quorvel
