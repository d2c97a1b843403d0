#pragma once

#include "platform/map_tiles/web_mercator.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QNetworkAccessManager;

namespace quorvel::maps {

// Where the satellite map takes its imagery and the search its places, and how the app names
// itself to those services. Read from the environment at start, else these defaults.
struct TileSourceSettings {
    QString tileTemplate; // with "{z}", "{x}" and "{y}"
    QString geocoderBase; // the search appends "/search?format=json&limit=1&q=…"
    QString userAgent;
    QString attribution;

    static constexpr const char *kTileTemplateVariable = "QUORVEL_MAP_TILE_URL";
    static constexpr const char *kGeocoderVariable = "QUORVEL_MAP_GEOCODER_URL";
    static TileSourceSettings defaults();
    static TileSourceSettings fromEnvironment();
};

inline constexpr std::chrono::milliseconds kTileDownloadLimit{8000};
inline constexpr std::chrono::milliseconds kGeocoderLimit{15000};
inline constexpr int kTileBatchSize = 8;

// One tile, or none on any status but 200, an empty or undecodable body or the time limit.
QCoro::Task<std::optional<QImage>> downloadTileImage(QNetworkAccessManager &network, TileSourceSettings settings,
                                                     int column, int row, int zoom,
                                                     std::chrono::milliseconds limit = kTileDownloadLimit);

struct TileExport {
    QByteArray png;
    int zoom = 0;
    int received = 0;
    int requested = 0;
};

// The framed area stitched from its tiles at the export zoom, eight downloads at a time, as PNG.
// None when the area is under one pixel or no tile at all arrived: an all-white picture is no map.
QCoro::Task<std::optional<TileExport>> exportTileArea(QNetworkAccessManager &network, TileSourceSettings settings,
                                                      double viewZoom, double east, double north, double south,
                                                      double west,
                                                      std::chrono::milliseconds limit = kTileDownloadLimit);

// The geocoder's first place for a text. found: the answer was a list with an element; its
// position only when that element's "lat" and "lon" read as numbers. Raises when the request
// fails, times out or its body is no JSON.
struct GeocodeAnswer {
    bool found = false;
    std::optional<GeoPosition> position;
};
QCoro::Task<GeocodeAnswer> geocode(QNetworkAccessManager &network, TileSourceSettings settings, QString text,
                                   std::chrono::milliseconds limit = kGeocoderLimit);

} // namespace quorvel::maps
