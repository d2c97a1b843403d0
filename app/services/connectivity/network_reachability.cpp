/*
 * Reduces Qt's network information to connected or not, both on request and as a signal for each
 * reachability change.
 */
#include "services/connectivity/network_reachability.h"

#include <QNetworkInformation>

namespace quorvel {

namespace {
bool connectedFor(QNetworkInformation::Reachability reachability) {
    // Only a definite disconnection counts as no network; a merely local one passes.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}
} // namespace

QtNetworkReachability::QtNetworkReachability(QObject *parent) : NetworkReachability(parent) {
    // The instance is shared by the whole process, so a backend is loaded only if none is there
    // yet.
    if (!QNetworkInformation::instance()) {
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    if (auto *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    emit connectedChanged(connectedFor(reachability));
                });
    }
}

bool QtNetworkReachability::isConnected() const {
    auto *info = QNetworkInformation::instance();
    return info == nullptr || connectedFor(info->reachability());
}

} // namespace quorvel
