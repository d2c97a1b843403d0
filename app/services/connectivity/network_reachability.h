#pragma once

#include <QObject>

namespace quorvel {

// The operating system's view of whether any network is available.
class NetworkReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws when the platform cannot be asked.
    virtual bool isConnected() const = 0;

signals:
    void connectedChanged(bool connected);
};

// Over QNetworkInformation; a platform without a backend, or one that reports an unknown
// reachability, counts as connected so that the health checks decide.
class QtNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    explicit QtNetworkReachability(QObject *parent = nullptr);
    bool isConnected() const override;
};

} // namespace quorvel
