#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace quorvel {

// "Position QR code": the page behind the position scanner buttons. This desktop has no camera
// scanner, so the page says that scanning is not available and keeps the header and the
// navigation drawer at hand.
class PositionQrScannerScreen : public QWidget {
    Q_OBJECT

public:
    using OpenDrawer = std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)>;

    // Without openDrawer the page has no menu button.
    PositionQrScannerScreen(QString organizationId, QString memberId, OpenDrawer openDrawer, QWidget *parent = nullptr);

private:
    QString _organizationId;
    QString _memberId;
    OpenDrawer _openDrawer;
};

} // namespace quorvel
