// Runs the loopback tile and geocoder service until stopped: map-tile-fixture [port]. Prints the
// two settings the app reads (see README, "Satellite map").
#include "map_tile_fixture.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    quorvel::fixtures::MapTileFixture fixture;
    const quint16 port = argc > 1 ? static_cast<quint16>(QString::fromLocal8Bit(argv[1]).toUInt()) : 0;
    if (!fixture.start(port)) {
        QTextStream(stderr) << "map-tile-fixture: could not listen\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "QUORVEL_MAP_TILE_URL=" << fixture.tileTemplate() << "\n";
    out << "QUORVEL_MAP_GEOCODER_URL=" << fixture.geocoderBase() << "\n";
    out.flush();
    return app.exec();
}
