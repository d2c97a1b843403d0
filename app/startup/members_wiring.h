#pragma once

#include "screens/home/app_menu_drawer.h"
#include "services/organization/member_avatar_loader.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The members screen of an organisation over the composition root: the organisation mirror,
// the member and role operations of the gateway (queued where they are when offline), the
// account server functions and the members' pictures. Writes keep to the session that was
// signed in when the screen opened.
QWidget *makeMembersScreen(AppServices &services, BackendServices &backend,
                           std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                           std::optional<QString> memberId);

// Members' stored pictures: signed addresses of the bucket and a plain download.
std::unique_ptr<MemberAvatarSource> makeMemberAvatarSource(AppServices &services, BackendServices &backend);

} // namespace quorvel
