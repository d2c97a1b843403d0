/*
 * Answers tile and place search requests on the loopback address with generated data. The
 * constructor registers both routes; start() then binds the port that tileTemplate() and
 * geocoderBase() put into their URLs, so those two are of use only after start() has returned
 * true. The handlers record what they were asked, and the recorded lists are shared with their
 * getters under one mutex, while the counter and the failure switch are atomics.
 */
#include "map_tile_fixture.h"

#include <QBuffer>
#include <QColor>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QPainter>
#include <QUrlQuery>

namespace quorvel::fixtures {

MapTileFixture::MapTileFixture(QObject *parent) : QObject(parent) {
    _server.route("/tiles/<arg>/<arg>/<arg>", [this](int zoom, int column, int row, const QHttpServerRequest &request) {
        // Counted before the failure switch is looked at, so a request answered with 404 counts
        // too.
        ++_tileRequests;
        {
            QMutexLocker lock(&_mutex);
            _userAgents.append(QString::fromUtf8(request.value("User-Agent")));
        }
        if (_failTiles) {
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        }
        return QHttpServerResponse("image/png", tilePng(zoom, column, row));
    });
    _server.route("/geocoder/search", [this](const QHttpServerRequest &request) {
        // A form-encoded blank arrives as "+".
        QString query = request.url().query(QUrl::FullyEncoded);
        // Done on the still encoded query, where a typed plus is "%2B" and stays untouched:
        // "a+b%2Bc" decodes to "a b+c".
        query.replace(QLatin1Char('+'), QStringLiteral("%20"));
        const QString text = QUrlQuery(query).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        {
            QMutexLocker lock(&_mutex);
            _searches.append(text);
            _userAgents.append(QString::fromUtf8(request.value("User-Agent")));
        }
        if (text.contains(QStringLiteral("nowhere"), Qt::CaseInsensitive)) {
            return QHttpServerResponse("application/json", QByteArray("[]"));
        }
        const QByteArray body = QStringLiteral(R"([{"lat":"%1","lon":"%2","display_name":"Stadion"}])")
                                    .arg(kPlaceLat, 0, 'f', 4)
                                    .arg(kPlaceLng, 0, 'f', 4)
                                    .toUtf8();
        return QHttpServerResponse("application/json", body);
    });
}

bool MapTileFixture::start(quint16 port) {
    // Port 0 lets the system pick a free one; listen returns the port really bound, or 0 on
    // failure.
    _port = _server.listen(QHostAddress::LocalHost, port);
    return _port != 0;
}

QString MapTileFixture::tileTemplate() const {
    // Only %1 is filled in here; {z}, {x} and {y} stay as placeholders for the map client.
    return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}").arg(_port);
}

QString MapTileFixture::geocoderBase() const {
    return QStringLiteral("http://127.0.0.1:%1/geocoder").arg(_port);
}

QStringList MapTileFixture::userAgents() const {
    // The copy is made while the lock is held, so a handler cannot append halfway through it.
    QMutexLocker lock(&_mutex);
    return _userAgents;
}

QStringList MapTileFixture::searches() const {
    QMutexLocker lock(&_mutex);
    return _searches;
}

QByteArray MapTileFixture::tilePng(int zoom, int column, int row) {
    QImage tile(256, 256, QImage::Format_RGB32);
    // A green field with lighter stripes, its shade changing from tile to tile.
    const int shade = (column * 37 + row * 53 + zoom * 11) % 60;
    // For coordinates from 0 up the shade is 0 to 59, which keeps each channel below 256. Tile
    // 1/1/0 gives 37 + 11 = 48 and so the colour (88, 158, 74).
    tile.fill(QColor(40 + shade, 110 + shade, 50 + shade / 2));
    QPainter painter(&tile);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    for (int line = 32; line < 256; line += 32) {
        painter.drawLine(line, 0, line, 255);
        painter.drawLine(0, line, 255, line);
    }
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2));
    painter.drawRect(0, 0, 255, 255);
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(zoom).arg(column).arg(row));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png;
}

} // namespace quorvel::fixtures
