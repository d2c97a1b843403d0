/*
 * Records in the backend which member is signed in on this device and in which club. Registration
 * takes the device id from the preferences, finds or creates the row in devices, turns off other
 * members' sessions of the same club, then updates or inserts its own row in device_sessions.
 * Logout turns that row off, finding it by the same stored id, so both depend on the id staying
 * stable. Registration and logout log their failures and answer false instead of throwing.
 */
#include "services/accounts/device_service.h"

#include "utils/app_log.h"

#include <QUuid>

namespace quorvel {

namespace {
// One row per device, club and member is the key used throughout. With neq in place of eq the same
// filters select everybody else on this device in this club.
RowFilters sessionFilters(const QString &deviceId, const QString &organizationUuid, const QString &memberId,
                          RowFilter::Op memberOp = RowFilter::Op::eq) {
    return {{QStringLiteral("device_id"), RowFilter::Op::eq, deviceId},
            {QStringLiteral("organization_id"), RowFilter::Op::eq, organizationUuid},
            {QStringLiteral("member_id"), memberOp, memberId}};
}
QString newDeviceId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

DeviceService::DeviceService(AccountsBackend &backend, PreferencesStore &prefs, Clock &clock)
    : _backend(backend), _prefs(prefs), _clock(clock) {}

QString DeviceService::localNow() const {
    return _clock.now().toLocal().toIso8601();
}

// Creates the id on first use and returns the stored one afterwards. While storing fails, each
// call yields a different id, so a session registered under one cannot be found again by a later
// call.
QCoro::Task<QString> DeviceService::getDeviceId() {
    try {
        const auto stored = _prefs.getString(deviceIdKey);
        if (stored && !stored->isEmpty()) {
            co_return *stored;
        }
        const QString id = newDeviceId();
        if (!_prefs.setString(deviceIdKey, id)) {
            _prefs.remove(deviceIdKey); // an id that did not reach the file must not live on in memory
            co_return id;
        }
        co_return id;
    } catch (...) {
        co_return newDeviceId();
    }
}

QCoro::Task<QString> DeviceService::getDeviceName() {
    co_return QStringLiteral("Unknown Device");
}

QCoro::Task<QString> DeviceService::getDeviceType() {
    co_return QStringLiteral("Windows");
}

// Lets backend errors through; ensureDeviceExists catches them, because it reacts differently
// before and after its insert.
QCoro::Task<std::optional<Json>> DeviceService::readDevice(QString deviceId) {
    auto reading = _backend.select(QStringLiteral("devices"), QStringLiteral("*"),
                                   {{QStringLiteral("device_id"), RowFilter::Op::eq, deviceId}}, 0);
    const Json rows = co_await reading;
    if (rows.empty()) {
        co_return std::nullopt;
    }
    co_return std::optional<Json>(rows.at(0));
}

QCoro::Task<std::optional<Json>> DeviceService::ensureDeviceExists(QString deviceId, QString deviceName,
                                                                   QString deviceType) {
    try {
        auto reading = readDevice(deviceId);
        const auto existing = co_await reading;
        // A known device is returned as it is; a changed name or type is not written back.
        if (existing) {
            co_return existing;
        }
    } catch (...) {
        // After a failed read it is unknown whether the row exists, so no insert is tried and
        // registration stops.
        co_return std::nullopt;
    }
    try {
        const QString created = localNow();
        Json row = Json::object();
        row["device_id"] = deviceId;
        row["device_name"] = deviceName;
        row["device_type"] = deviceType;
        row["created_at"] = created;
        row["updated_at"] = localNow();
        auto inserting = _backend.insert(QStringLiteral("devices"), row);
        co_await inserting;
        auto reading = readDevice(deviceId);
        const auto inserted = co_await reading;
        if (inserted) {
            co_return inserted;
        }
        co_return std::optional<Json>(
            Json{{"device_id", deviceId}, {"device_name", deviceName}, {"device_type", deviceType}});
    } catch (...) {
        // another registration may have inserted it first
    }
    // C++ does not allow co_await inside a catch handler, so the second look happens here, after
    // the handler has ended. If another registration won the race, its row is found and used;
    // otherwise the result is nullopt.
    try {
        auto reading = readDevice(deviceId);
        const auto again = co_await reading;
        co_return again;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Affects one club only: when member A signs in to club X, B's session for X on this device is
// turned off, while B's session for club Y stays active. A failure is logged and swallowed, so it
// does not stop the registration.
QCoro::Task<void> DeviceService::deactivateOtherSessions(QString deviceId, QString memberId, QString organizationUuid) {
    try {
        RowFilters active = sessionFilters(deviceId, organizationUuid, memberId, RowFilter::Op::neq);
        active.push_back({QStringLiteral("is_active"), RowFilter::Op::eq, true});
        auto reading = _backend.select(QStringLiteral("device_sessions"), QStringLiteral("id"), active, 0);
        const Json rows = co_await reading;
        // With no other active session the update is skipped, which leaves older inactive rows and
        // their updated_at untouched.
        if (rows.empty()) {
            co_return;
        }
        auto updating =
            _backend.update(QStringLiteral("device_sessions"), Json{{"is_active", false}, {"updated_at", localNow()}},
                            sessionFilters(deviceId, organizationUuid, memberId, RowFilter::Op::neq));
        co_await updating;
    } catch (...) {
        appLog(QStringLiteral("[DeviceService] deactivating other sessions failed: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<bool> DeviceService::registerDeviceAtLogin(QString memberId, QString organizationUuid) {
    try {
        auto idTask = getDeviceId();
        const QString deviceId = co_await idTask;
        auto nameTask = getDeviceName();
        const QString deviceName = co_await nameTask;
        auto typeTask = getDeviceType();
        const QString deviceType = co_await typeTask;
        auto ensuring = ensureDeviceExists(deviceId, deviceName, deviceType);
        const auto device = co_await ensuring;
        if (!device) {
            co_return false;
        }
        auto deactivating = deactivateOtherSessions(deviceId, memberId, organizationUuid);
        co_await deactivating;
        const RowFilters own = sessionFilters(deviceId, organizationUuid, memberId);
        auto reading = _backend.select(QStringLiteral("device_sessions"), QStringLiteral("id"), own, 0);
        const Json rows = co_await reading;
        const QString now = localNow();
        // A returning member reuses the existing row, so created_at keeps the first login and only
        // last_login_at moves on. This also reactivates a row that a logout turned off.
        if (!rows.empty()) {
            auto updating =
                _backend.update(QStringLiteral("device_sessions"),
                                Json{{"last_login_at", now}, {"is_active", true}, {"updated_at", now}}, own);
            co_await updating;
        } else {
            Json row = Json::object();
            row["device_id"] = deviceId;
            row["organization_id"] = organizationUuid;
            row["member_id"] = memberId;
            row["last_login_at"] = now;
            row["is_active"] = true;
            row["created_at"] = now;
            row["updated_at"] = now;
            auto inserting = _backend.insert(QStringLiteral("device_sessions"), row);
            co_await inserting;
            // The rows read here are not looked at, but an error in this read still makes
            // registration answer false, even though the insert has been done.
            auto readBack = _backend.select(QStringLiteral("device_sessions"), QStringLiteral("id"), own, 0);
            co_await readBack;
        }
        co_return true;
    } catch (...) {
        appLog(QStringLiteral("[DeviceService] registration failed: ") + errorText(std::current_exception()));
        co_return false;
    }
}

// Marks the session inactive rather than deleting it, so the next login finds the row again. True
// means the update raised no error, not that a row matched.
QCoro::Task<bool> DeviceService::deactivateDeviceSessionForLogout(QString memberId, QString organizationUuid) {
    try {
        auto idTask = getDeviceId();
        const QString deviceId = co_await idTask;
        auto updating =
            _backend.update(QStringLiteral("device_sessions"), Json{{"is_active", false}, {"updated_at", localNow()}},
                            sessionFilters(deviceId, organizationUuid, memberId));
        co_await updating;
        co_return true;
    } catch (...) {
        appLog(QStringLiteral("[DeviceService] deactivation failed: ") + errorText(std::current_exception()));
        co_return false;
    }
}

} // namespace quorvel
