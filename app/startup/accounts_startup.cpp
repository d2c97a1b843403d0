/*
 * Fills gaps in the start-up steps and hooks with lambdas over one process-wide accounts object.
 * The lambdas look that object up when they run, so filling them in does not build it. Steps
 * already set by the caller are kept.
 */
#include "startup/accounts_startup.h"

namespace quorvel {

AccountsServices &processAccounts() {
    static AccountsServices services(AccountsServices::processOptions());
    return services;
}

StartupSteps withAccountsStartupSteps(StartupSteps steps) {
    if (!steps.ensureStartupSessionRestored) {
        steps.ensureStartupSessionRestored = [] { return processAccounts().auth().ensureStartupSessionRestored(); };
    }
    DeviceRegistrationSteps &device = steps.device;
    // getDeviceId decides for all four device steps: when it is set, the other three are left as
    // they came, so a caller that replaces it supplies the whole group.
    if (!device.getDeviceId) {
        device.getDeviceId = [] { return processAccounts().devices().getDeviceId(); };
        device.getDeviceName = [] { return processAccounts().devices().getDeviceName(); };
        device.getDeviceType = [] { return processAccounts().devices().getDeviceType(); };
        device.ensureDeviceExists = [](QString id, QString name, QString type) -> QCoro::Task<bool> {
            auto ensuring = processAccounts().devices().ensureDeviceExists(id, name, type);
            const std::optional<Json> row = co_await ensuring;
            co_return row.has_value();
        };
    }
    return steps;
}

MyAppHooks withAccountsHooks(MyAppHooks hooks) {
    if (!hooks.consumeIntentionalSignOut) {
        hooks.consumeIntentionalSignOut = [] { return processAccounts().auth().consumeIntentionalSignOut(); };
    }
    return hooks;
}

} // namespace quorvel
