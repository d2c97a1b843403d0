/*
 * Fetches map tiles, stitches them into one PNG and looks up a place through the geocoder.
 * exportTileArea gets its zoom and tile range from exportZoomFor and tileRangeForBounds, runs
 * downloadTileImage in groups and paints what arrives onto a white canvas. A failed tile is just
 * an empty result there, while geocode throws on a failed request. The network manager is passed
 * by reference and must outlive the tasks; the settings are copied into each of them.
 */
#include "platform/map_tiles/tile_source.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quorvel::maps {

namespace {

// A reply must not be deleted directly while its finished signal is being handled, which is where
// a waiting coroutine may resume; deleteLater postpones that to the event loop.
struct TileReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply) {
            reply->deleteLater();
        }
    }
};
using TileReplyPtr = std::unique_ptr<QNetworkReply, TileReplyDeleter>;

QNetworkRequest tileSourceRequest(const QUrl &url, const TileSourceSettings &settings,
                                  std::chrono::milliseconds limit) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, settings.userAgent);
    // Qt counts this limit as time without transferred bytes, so a slow but steady download can
    // take longer in total.
    request.setTransferTimeout(static_cast<int>(limit.count()));
    return request;
}

// A variable that is set but blank counts as unset and gives the fallback.
QString tileSourceVariable(const char *name, const QString &fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

// The values fill the struct by position. All four fields are QStrings, so reordering them in the
// header would swap values without a compile error.
TileSourceSettings TileSourceSettings::defaults() {
    return {
        QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}"),
        QStringLiteral("https://nominatim.openstreetmap.org"), QStringLiteral("Quorvel/1.0 (support@quorvel.app)"),
        QStringLiteral("© Esri, © OpenStreetMap")};
}

TileSourceSettings TileSourceSettings::fromEnvironment() {
    TileSourceSettings settings = defaults();
    settings.tileTemplate = tileSourceVariable(kTileTemplateVariable, settings.tileTemplate);
    settings.geocoderBase = tileSourceVariable(kGeocoderVariable, settings.geocoderBase);
    return settings;
}

QCoro::Task<std::optional<QImage>> downloadTileImage(QNetworkAccessManager &network, TileSourceSettings settings,
                                                     int column, int row, int zoom, std::chrono::milliseconds limit) {
    try {
        const QUrl url(tileAddress(settings.tileTemplate, zoom, column, row));
        TileReplyPtr reply(network.get(tileSourceRequest(url, settings, limit)));
        co_await qCoro(reply.get()).waitForFinished();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply can be free of network errors and still carry no tile, such as a 204, so the
        // status is checked as well. Without an HTTP answer the status reads as 0.
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            co_return std::nullopt;
        }
        const QByteArray body = reply->readAll();
        if (body.isEmpty()) {
            co_return std::nullopt;
        }
        QImage image = QImage::fromData(body);
        if (image.isNull()) {
            co_return std::nullopt;
        }
        co_return image;
    } catch (...) {
        // Exceptions become a missing tile too, so one bad download cannot abort an export that is
        // waiting for the others.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<TileExport>> exportTileArea(QNetworkAccessManager &network, TileSourceSettings settings,
                                                      double viewZoom, double east, double north, double south,
                                                      double west, std::chrono::milliseconds limit) {
    const int zoom = exportZoomFor(viewZoom, east, north, south, west);
    const TileRange range = tileRangeForBounds(zoom, east, north, south, west);
    const QRectF bounds = range.pixelBounds;
    if (bounds.width() < 1 || bounds.height() < 1) {
        co_return std::nullopt;
    }
    // Rounding up keeps a partly covered edge pixel: a width of 300.2 gives 301.
    QImage picture(static_cast<int>(std::ceil(bounds.width())), static_cast<int>(std::ceil(bounds.height())),
                   QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels; the fill also decides how missing tiles look.
    picture.fill(Qt::white);
    struct TileCoord {
        int column;
        int row;
    };
    std::vector<TileCoord> tiles;
    // Both ends of the range are included: columns 3 to 4 and rows 5 to 6 give four tiles, listed
    // column by column.
    for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
        for (int row = range.firstRow; row <= range.lastRow; ++row) {
            tiles.push_back({column, row});
        }
    }
    TileExport result;
    result.zoom = zoom;
    result.requested = static_cast<int>(tiles.size());
    {
        // The enclosing block ends the painter before the picture is saved below.
        QPainter painter(&picture);
        // Twenty tiles with a batch size of 8 run as 0 to 7, 8 to 15 and 16 to 19. A group starts
        // only when the one before it is done.
        for (size_t start = 0; start < tiles.size(); start += kTileBatchSize) {
            const size_t end = std::min(tiles.size(), start + kTileBatchSize);
            std::vector<QCoro::Task<std::optional<QImage>>> downloads;
            for (size_t i = start; i < end; ++i) {
                // A QCoro task starts running when it is called, so filling this vector already
                // starts the group's downloads.
                downloads.push_back(downloadTileImage(network, settings, tiles[i].column, tiles[i].row, zoom, limit));
            }
            // All of the group run at once; they are drawn in list order once every one is done.
            for (size_t i = start; i < end; ++i) {
                std::optional<QImage> tile = co_await std::move(downloads[i - start]);
                if (tile) {
                    // Moves the tile from map pixels to picture pixels. With a tile size of 256
                    // and a left bound of 700, column 3 lands at 768 - 700 = 68, while column 2
                    // lands at -188 and the painter clips its left part.
                    painter.drawImage(
                        QPointF(tiles[i].column * kTileSize - bounds.left(), tiles[i].row * kTileSize - bounds.top()),
                        *tile);
                    ++result.received;
                }
            }
        }
    }
    // A partly filled picture is still returned; the caller can compare received with requested.
    if (result.received == 0) {
        co_return std::nullopt;
    }
    QBuffer buffer(&result.png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<GeocodeAnswer> geocode(QNetworkAccessManager &network, TileSourceSettings settings, QString text,
                                   std::chrono::milliseconds limit) {
    // The text as one URI query component, blanks as "+".
    const QString encoded =
        QString::fromLatin1(QUrl::toPercentEncoding(text)).replace(QStringLiteral("%20"), QStringLiteral("+"));
    // A plus sign in the text is already "%2B" by now, so it cannot be mistaken for a blank: "a
    // b+c" is sent as "a+b%2Bc".
    const QUrl url(settings.geocoderBase + QStringLiteral("/search?format=json&limit=1&q=") + encoded);
    TileReplyPtr reply(network.get(tileSourceRequest(url, settings, limit)));
    co_await qCoro(reply.get()).waitForFinished();
    if (reply->error() != QNetworkReply::NoError) {
        throw std::runtime_error(reply->errorString().toStdString());
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error("geocoder answer is no JSON");
    }
    GeocodeAnswer answer;
    // Valid JSON that is not a list, or is an empty list, means nothing was found and is no error.
    if (!document.isArray() || document.array().isEmpty()) {
        co_return answer;
    }
    answer.found = true;
    const QJsonObject first = document.array().first().toObject();
    const auto number = [&first](const char *key) -> std::optional<double> {
        const QJsonValue value = first.value(QLatin1String(key));
        bool ok = false;
        const double parsed = value.isDouble() ? value.toDouble() : value.toString().toDouble(&ok);
        if (value.isDouble()) {
            ok = true;
        }
        if (!ok || !std::isfinite(parsed)) {
            return std::nullopt;
        }
        return parsed;
    };
    const std::optional<double> lat = number("lat");
    const std::optional<double> lon = number("lon");
    // With only one usable coordinate the position stays empty, although found is already true.
    if (lat && lon) {
        answer.position = GeoPosition{*lat, *lon};
    }
    co_return answer;
}

} // namespace quorvel::maps
