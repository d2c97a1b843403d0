#pragma once

#include "services/accounts/auth_service.h"
#include "services/accounts/desktop_account_neighbours.h"
#include "services/accounts/device_service.h"
#include "services/accounts/own_account_backend.h"
#include "services/accounts/own_account_service.h"
#include "services/accounts/password_reset_service.h"
#include "services/accounts/registration_service.h"
#include "services/accounts/supabase_accounts_backend.h"
#include "services/audit/audit_log_service.h"
#include "services/branding/organization_branding_cache.h"

#include <memory>

namespace quorvel {

// The accounts subsystem's objects in dependency order: the backend adapters, the neighbours, the
// audit log, the authentication service, the device registry, and the password, registration and
// own-account operations over them.
class AccountsServices {
public:
    struct Options {
        SupabaseAccountsBackend::GatewayLookup gateway;
        PreferencesStore *preferences = nullptr;
        AccountSession *session = nullptr; // who is signed in, over the same preferences
        SecureStore *secureStore = nullptr;
        QString cacheFolder;
        QString systemAdminEmail;
        Clock *clock = nullptr;
        // Clears the club colour the theme shows and keeps; the theme owns both.
        std::function<void()> clearSavedAccent;
        // Forgets the logos of organisations without saved accounts; none leaves them.
        OrganizationBrandingCache *branding = nullptr;
        // The record of media cache purges that the caches check; none: the purge records nothing.
        MediaCachePurges *mediaPurges = nullptr;
    };

    explicit AccountsServices(Options options);
    ~AccountsServices();

    AccountsBackend &backend() { return *_backend; }
    AuthService &auth() { return *_auth; }
    AccountSession &session() { return *_options.session; }
    DesktopAccountNeighbours &neighbours() { return *_neighbours; }
    DeviceService &devices() { return *_devices; }
    AuditLogService &audit() { return *_audit; }
    SavedAccountsService savedAccounts() { return _auth->savedAccounts(); }
    OwnAccountBackend &ownAccountBackend() { return *_ownAccountBackend; }
    PasswordResetService &passwordReset() { return *_passwordReset; }
    PasswordRecoveryService &passwordRecovery() { return *_passwordRecovery; }
    RegistrationService &registration() { return *_registration; }
    OwnAccountService &ownAccount() { return *_ownAccount; }

private:
    Options _options;
    std::unique_ptr<SupabaseAccountsBackend> _backend;
    std::unique_ptr<DesktopAccountNeighbours> _neighbours;
    std::unique_ptr<AuditLogService> _audit;
    std::unique_ptr<AuthService> _auth;
    std::unique_ptr<DeviceService> _devices;
    std::unique_ptr<SupabaseOwnAccountBackend> _ownAccountBackend;
    std::unique_ptr<PasswordResetService> _passwordReset;
    std::unique_ptr<PasswordRecoveryService> _passwordRecovery;
    std::unique_ptr<RegistrationService> _registration;
    std::unique_ptr<OwnAccountService> _ownAccount;
};

} // namespace quorvel
