#pragma once

#include "models/app_release.h"
#include "platform/preferences_store.h"
#include "utils/json_utils.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

// The running application's release, from the compiled-in version ("1.4.9" and build 9).
struct AppVersionIdentity {
    QString installedVersion;
    qint64 installedBuildNumber = 0;
};

// Orders two version texts: -1, 0 or 1 for a before, equal to or after b. "V2.0" reads as 2.0,
// "1..2" as 1.0.2, "1.4.9-beta+3" as 1.4.9 build 3; a missing segment counts as 0.
int compareAppVersions(const QString &a, const QString &b);

// Opens an address outside the application (browser, store). Only http and https addresses
// with a host are opened; anything else yields false without asking the system.
using ExternalUrlOpener = std::function<QCoro::Task<bool>(QUrl url)>;
QCoro::Task<bool> openAppStoreUrl(QString address, ExternalUrlOpener opener = {});
// The address openAppStoreUrl would open, or none.
std::optional<QUrl> appStoreUrlToOpen(const QString &address);

// The backend's update decision and the "what's new" flags of this installation.
class AppVersionGateService {
public:
    using RpcCall = std::function<QCoro::Task<Json>(QString name, Json params)>;

    static inline const QString platformName = QStringLiteral("windows");
    static inline const QString channelName = QStringLiteral("production");

    // The preferences keep the "what's new" flags; rpc defaults to the process-wide gateway.
    explicit AppVersionGateService(PreferencesStore &preferences, RpcCall rpc = {});

    // Update checks do not apply to the desktop build.
    bool isSupportedPlatform() const { return false; }
    QCoro::Task<AppVersionIdentity> installedIdentity() const;
    // Never fails: any failure is logged and gives none.
    QCoro::Task<std::optional<AppUpdatePolicy>> checkPolicy() const;

    static QString whatsNewShownKey(const AppUpdatePolicy &policy);
    QCoro::Task<bool> wasWhatsNewShown(AppUpdatePolicy policy) const;
    QCoro::Task<void> markWhatsNewShown(AppUpdatePolicy policy) const;

private:
    PreferencesStore &_preferences;
    RpcCall _rpc;
};

} // namespace quorvel
