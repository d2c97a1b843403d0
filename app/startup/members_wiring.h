#pragma once

#include "services/organization/member_avatar_loader.h"
#include "startup/menu_screen_factory.h"

#include <memory>

namespace quorvel {

// The members screen of an organisation over the composition root: the organisation mirror,
// the member and role operations of the gateway (queued where they are when offline), the
// account server functions and the members' pictures. Writes keep to the session that was
// signed in when the screen opened.
MenuScreenFactory makeMembersScreen;

// Members' stored pictures: signed addresses of the bucket and a plain download.
std::unique_ptr<MemberAvatarSource> makeMemberAvatarSource(AppServices &services, BackendServices &backend);

} // namespace quorvel
