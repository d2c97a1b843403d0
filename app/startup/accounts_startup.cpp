#include "startup/accounts_startup.h"

namespace quorvel {

QCoro::Task<bool> AccountsStartup::ensureStartupSessionRestored() {
    return _accounts.auth().ensureStartupSessionRestored();
}

QCoro::Task<QString> AccountsStartup::getDeviceId() {
    return _accounts.devices().getDeviceId();
}

QCoro::Task<QString> AccountsStartup::getDeviceName() {
    return _accounts.devices().getDeviceName();
}

QCoro::Task<QString> AccountsStartup::getDeviceType() {
    return _accounts.devices().getDeviceType();
}

QCoro::Task<bool> AccountsStartup::ensureDeviceExists(QString deviceId, QString deviceName, QString deviceType) {
    auto ensuring = _accounts.devices().ensureDeviceExists(deviceId, deviceName, deviceType);
    const std::optional<Json> row = co_await ensuring;
    co_return row.has_value();
}

} // namespace quorvel
