#include "services/accounts/accounts_services.h"

#include "config/backend_build_config.h"

#include <QStandardPaths>

namespace quorvel {

AccountsServices::AccountsServices(Options options) : _options(std::move(options)) {
    Clock &clock = _options.clock ? *_options.clock : Clock::system();
    _backend = std::make_unique<SupabaseAccountsBackend>(_options.gateway);
    _neighbours = std::make_unique<DesktopAccountNeighbours>(*_backend, *_options.preferences, _options.cacheFolder);
    _audit = std::make_unique<ActivityAuditLog>(*_backend);
    AuthService::Dependencies deps;
    deps.backend = _backend.get();
    deps.preferences = _options.preferences;
    deps.secureStore = _options.secureStore;
    deps.audit = _audit.get();
    deps.neighbours = _neighbours.get();
    deps.clock = &clock;
    deps.systemAdminEmail = _options.systemAdminEmail;
    _auth = std::make_unique<AuthService>(deps);
    AuthService::setInstance(_auth.get());
    _devices = std::make_unique<DeviceService>(*_backend, *_options.preferences, clock);
}

AccountsServices::~AccountsServices() = default;

AccountsServices::Options AccountsServices::processOptions() {
    Options options;
    options.gateway = []() -> SupabaseService * {
        try {
            return &SupabaseService::instance();
        } catch (...) {
            return nullptr;
        }
    };
    options.preferences = &PreferencesStore::instance();
    options.secureStore = &SecureStore::instance();
    options.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    options.systemAdminEmail = QStringLiteral(QUORVEL_BUILD_SYSTEM_ADMIN_EMAIL);
    return options;
}

} // namespace quorvel
