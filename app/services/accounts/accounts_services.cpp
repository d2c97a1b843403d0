/*
 * Builds the accounts objects once, each on top of those made before it, and keeps them for the
 * lifetime of the container. Later services hold references or plain pointers into earlier ones,
 * so the construction order here must follow those dependencies.
 */
#include "services/accounts/accounts_services.h"

namespace quorvel {

AccountsServices::AccountsServices(Options options) : _options(std::move(options)) {
    // Without a clock in the options the system clock serves, and the same one goes to every
    // service here that takes a clock.
    Clock &clock = _options.clock ? *_options.clock : Clock::system();
    _backend = std::make_unique<SupabaseAccountsBackend>(_options.gateway);
    _neighbours =
        std::make_unique<DesktopAccountNeighbours>(*_backend, *_options.preferences, _options.cacheFolder,
                                                   _options.clearSavedAccent, _options.branding, _options.mediaPurges);
    _audit = std::make_unique<AuditLogService>(*_backend);
    // The pointers handed over here stay owned by this object or by whoever filled the options.
    AuthService::Dependencies deps;
    deps.backend = _backend.get();
    deps.preferences = _options.preferences;
    deps.session = _options.session;
    deps.secureStore = _options.secureStore;
    deps.audit = _audit.get();
    deps.neighbours = _neighbours.get();
    deps.clock = &clock;
    deps.systemAdminEmail = _options.systemAdminEmail;
    _auth = std::make_unique<AuthService>(deps);
    _devices = std::make_unique<DeviceService>(*_backend, *_options.preferences, clock);
    _ownAccountBackend = std::make_unique<SupabaseOwnAccountBackend>(_options.gateway);
    _passwordReset = std::make_unique<PasswordResetService>(*_backend, *_auth, *_options.preferences, clock);
    _passwordRecovery = std::make_unique<PasswordRecoveryService>(*_backend, *_ownAccountBackend);
    _registration = std::make_unique<RegistrationService>(*_backend, *_auth, _audit.get());
    _ownAccount = std::make_unique<OwnAccountService>(*_backend, *_ownAccountBackend, *_auth, _audit.get(), clock);
}

AccountsServices::~AccountsServices() = default;

} // namespace quorvel
