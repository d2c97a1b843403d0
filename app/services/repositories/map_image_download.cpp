/*
 * Fetches an image over HTTP in a coroutine and returns the body, turning every other outcome into
 * an exception.
 */
#include "services/repositories/map_image_download.h"

#include "utils/errors.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace quorvel {

QCoro::Task<QByteArray> MapImageDownloader::download(QString address) {
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kTransferLimitMs);
    // The deleter uses deleteLater because a reply should not be deleted directly while its
    // signals may still be delivered.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(_network.get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await qCoro(reply.get()).waitForFinished();
    // Without an HTTP answer, as after a time-out, the attribute is empty and reads as 0, so it
    // throws too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        throw AppException(QStringLiteral("prefetch failed status=%1").arg(status), QStringLiteral("http_status"));
    }
    co_return reply->readAll();
}

} // namespace quorvel
