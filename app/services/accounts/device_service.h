#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/accounts_backend.h"
#include "utils/clock.h"

#include <optional>

namespace quorvel {

// This installation in the backend's device registry: a persistent device id, its "devices" row
// and one "device_sessions" row per organisation and member, of which the signed-in one is
// active. No operation fails; each answers none or false instead.
class DeviceService {
public:
    static inline const QString deviceIdKey = QStringLiteral("zudariv_device_id_persistent");

    DeviceService(AccountsBackend &backend, PreferencesStore &prefs, Clock &clock = Clock::system());

    QCoro::Task<QString> getDeviceId();
    QCoro::Task<QString> getDeviceName();
    QCoro::Task<QString> getDeviceType();
    QCoro::Task<std::optional<Json>> ensureDeviceExists(QString deviceId, QString deviceName, QString deviceType);
    QCoro::Task<bool> registerDeviceAtLogin(QString memberId, QString organizationUuid);
    QCoro::Task<bool> deactivateDeviceSessionForLogout(QString memberId, QString organizationUuid);

    // Local time as ISO-8601 text without a zone designator.
    QString localNow() const;

private:
    QCoro::Task<void> deactivateOtherSessions(QString deviceId, QString memberId, QString organizationUuid);
    QCoro::Task<std::optional<Json>> readDevice(QString deviceId);

    AccountsBackend &_backend;
    PreferencesStore &_prefs;
    Clock &_clock;
};

} // namespace quorvel
