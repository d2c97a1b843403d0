#pragma once

#include "services/accounts/activity_audit_log.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/desktop_account_neighbours.h"
#include "services/accounts/device_service.h"
#include "services/accounts/supabase_accounts_backend.h"

#include <memory>

namespace quorvel {

// The accounts subsystem's objects in dependency order: the backend adapter, the neighbours, the
// audit log, the authentication service and the device registry.
class AccountsServices {
public:
    struct Options {
        SupabaseAccountsBackend::GatewayLookup gateway;
        PreferencesStore *preferences = nullptr;
        SecureStore *secureStore = nullptr;
        QString cacheFolder;
        QString systemAdminEmail;
        Clock *clock = nullptr;
    };

    explicit AccountsServices(Options options);
    ~AccountsServices();

    // The options of this build: the process-wide gateway, preferences and keychain, the
    // application's cache folder and the deployment's system administrator address.
    static Options processOptions();

    AccountsBackend &backend() { return *_backend; }
    AuthService &auth() { return *_auth; }
    DeviceService &devices() { return *_devices; }
    SavedAccountsService savedAccounts() { return _auth->savedAccounts(); }

private:
    Options _options;
    std::unique_ptr<SupabaseAccountsBackend> _backend;
    std::unique_ptr<DesktopAccountNeighbours> _neighbours;
    std::unique_ptr<ActivityAuditLog> _audit;
    std::unique_ptr<AuthService> _auth;
    std::unique_ptr<DeviceService> _devices;
};

} // namespace quorvel
