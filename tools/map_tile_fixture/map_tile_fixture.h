#pragma once

#include <QHttpServer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

namespace quorvel::fixtures {

// Serves "/tiles/<z>/<x>/<y>" as generated 256 px PNG tiles (a colour per tile with its grid
// lines and numbers) and "/geocoder/search?q=…" as a geocoder's JSON list, on 127.0.0.1.
class MapTileFixture : public QObject {
    Q_OBJECT

public:
    // The answer to every search whose text contains "nowhere" is an empty list; to every other
    // the place below.
    static constexpr double kPlaceLat = 52.5145;
    static constexpr double kPlaceLng = 13.2395;

    explicit MapTileFixture(QObject *parent = nullptr);

    // Listens on a free port (or the given one); false when it could not.
    bool start(quint16 port = 0);
    quint16 port() const { return _port; }
    QString tileTemplate() const;
    QString geocoderBase() const;

    // Every tile request answers 404 while set.
    void setFailTiles(bool fail) { _failTiles = fail; }
    int tileRequests() const { return _tileRequests; }
    QStringList userAgents() const;
    QStringList searches() const;

    static QByteArray tilePng(int zoom, int column, int row);

private:
    QHttpServer _server;
    quint16 _port = 0;
    std::atomic<bool> _failTiles = false;
    std::atomic<int> _tileRequests = 0;
    mutable QMutex _mutex;
    QStringList _userAgents;
    QStringList _searches;
};

} // namespace quorvel::fixtures
