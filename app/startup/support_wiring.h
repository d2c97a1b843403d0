#pragma once

#include "startup/menu_screen_factory.h"

namespace quorvel {

// "Contact & Support" for the page it was opened from: organizationId is that page's organisation
// reference, memberId its member; drawer (optional) is what its menu button opens.
MenuScreenFactory makeContactSupportScreen;

} // namespace quorvel
