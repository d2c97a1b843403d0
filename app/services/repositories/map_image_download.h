#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

// Downloads a stadium map's image from its display address (10 s at most); anything but status
// 200 raises AppException "http_status".
class MapImageDownloader {
public:
    static constexpr int kTransferLimitMs = 10000;

    QCoro::Task<QByteArray> download(QString address);

private:
    QNetworkAccessManager _network;
};

} // namespace quorvel
