#pragma once

#include <memory>

namespace quorvel {

class AppServices;
class BackendServices;

namespace admin {
class AdminSystemBackend;
}

// The console's maintenance, push, legal document and release screens over the backend's
// operation groups.
std::shared_ptr<admin::AdminSystemBackend> makeAdminSystemBackend(AppServices &services, BackendServices &backend);

} // namespace quorvel
