#pragma once

#include "services/accounts/accounts_services.h"
#include "startup/startup_subsystems.h"

namespace quorvel {

// The start-up's calls into the accounts subsystem: the saved account's session and this
// device's row at the backend.
class AccountsStartup final : public SessionRestore, public DeviceRegistry {
public:
    explicit AccountsStartup(AccountsServices &accounts) : _accounts(accounts) {}

    QCoro::Task<bool> ensureStartupSessionRestored() override;

    QCoro::Task<QString> getDeviceId() override;
    QCoro::Task<QString> getDeviceName() override;
    QCoro::Task<QString> getDeviceType() override;
    QCoro::Task<bool> ensureDeviceExists(QString deviceId, QString deviceName, QString deviceType) override;

private:
    AccountsServices &_accounts;
};

} // namespace quorvel
