/*
 * Plays the app's side of the map screens in memory: reads are answered from fields a test fills,
 * and writes are noted in lists it reads back. A map save runs through an upload, which returns a
 * made-up storage path, and then a row write that can be refused on its own. The cached image,
 * points and address are one shared slot for every scope, filled by the cache calls and emptied by
 * a clear. Gates must be set before the call they are to hold.
 */
#pragma once

#include "screens/stadium/stadium_map_environment.h"
#include "support/opaque_image_bytes.h"
#include "utils/completion.h"

#include <QBuffer>
#include <QImage>

#include <memory>
#include <stdexcept>

namespace quorvel::test {

// The size matters as much as the colour: a test derives the expected aspect ratio from it, such
// as 4.0 for 400 by 100.
inline QByteArray mapTestPng(int width, int height, QColor colour = QColor(0x22, 0x88, 0x44)) {
    return opaqueImageBytes(colour, QSize(width, height), "PNG");
}

// Records what the map screens ask of the app; a write can be held open (gate) or made to fail.
class FakeMapEnvironment final : public stadium::StadiumMapEnvironment {
public:
    // gameId is empty for a home map and set for the map of an away game, which is how a test
    // tells the two uploads apart.
    struct Upload {
        QByteArray bytes;
        QString fileName;
        std::optional<QString> gameId;
    };
    // Home and away rows share this list, with gameId telling them apart. Removing a home map also
    // ends up here, as a row with an empty reference.
    struct RowWrite {
        QString reference;
        std::optional<QList<GeoCalibrationPoint>> calibration;
        std::optional<QString> mapSource;
        std::optional<QString> gameId;
    };

    std::vector<StadiumLocation> positions;
    OfflineStadiumMapSnapshot snapshot;
    // While unset, a reference resolves to itself. A test sets it to give the same image a
    // changing signed address.
    std::optional<QString> resolvedAddress;
    QByteArray downloadBytes = mapTestPng(160, 90);
    bool readFails = false;
    // These three are not kept apart by scope, so a second editor in the same test sees what the
    // first one cached.
    std::optional<QByteArray> cachedImage;
    std::optional<Json> cachedPoints;
    std::optional<QString> cachedUrl;

    QList<Upload> uploads;
    QList<RowWrite> rows;
    QStringList deletedMaps;
    QStringList deletedGameMaps;
    QList<std::tuple<QString, double, double>> savedCoordinates;
    QStringList deletedCoordinates;
    QStringList clearedScopes;
    QStringList downloads;
    QStringList closed;
    int pushes = 0;
    bool failRowWrite = false;
    bool failCoordinate = false;
    // A null gate lets the call pass. A test puts one in, starts the call, looks at the state in
    // between and then completes it.
    std::shared_ptr<Completion<void>> coordinateGate;
    std::shared_ptr<Completion<void>> uploadGate;
    std::shared_ptr<Completion<void>> downloadGate;
    // Unset means the user cancelled the file dialog.
    std::optional<PickedFile> picked;
    maps::TileSourceSettings tiles = maps::TileSourceSettings::defaults();
    stadium::CurrentPositionProvider position;

    // Each answer is a copy: a coroutine's return value may be moved from.
    QCoro::Task<std::vector<StadiumLocation>> readPositions(QString) override {
        std::vector<StadiumLocation> copy = positions;
        co_return copy;
    }
    QCoro::Task<std::optional<QByteArray>> cachedMapImage(QString) override {
        std::optional<QByteArray> copy = cachedImage;
        co_return copy;
    }
    std::optional<Json> cachedCoordinates(QString) override { return cachedPoints; }
    std::optional<QString> cachedMapUrl(QString) override { return cachedUrl; }
    void cacheCoordinates(QString, Json coordinates) override { cachedPoints = coordinates; }
    QCoro::Task<void> cacheMapImage(QString, QByteArray bytes, std::optional<QString>) override {
        cachedImage = bytes;
        co_return;
    }
    void cacheMapUrl(QString, QString url) override { cachedUrl = url; }
    // Empties the cache whatever the scope is; the scope is only noted so that a test can check
    // which one was asked for.
    QCoro::Task<void> clearCache(QString scope) override {
        clearedScopes << scope;
        cachedImage.reset();
        cachedPoints.reset();
        cachedUrl.reset();
        co_return;
    }
    // The exception is thrown inside the coroutine, so it reaches the code that awaits the read
    // and not the place that merely starts it.
    QCoro::Task<OfflineStadiumMapSnapshot> readForEditor(bool, std::optional<QString>, QString) override {
        if (readFails) {
            throw std::runtime_error("offline");
        }
        OfflineStadiumMapSnapshot copy = snapshot;
        co_return copy;
    }
    void refreshMapAsset(OfflineStadiumMapSnapshot) override {}
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference) override {
        std::optional<QString> copy = resolvedAddress ? resolvedAddress : reference;
        co_return copy;
    }
    // The address is noted before the gate, so a test can wait until a download has begun and act
    // while it hangs.
    QCoro::Task<QByteArray> downloadMapImage(QString address) override {
        downloads << address;
        if (downloadGate) {
            co_await Completion<void>::wait(downloadGate);
        }
        QByteArray copy = downloadBytes;
        co_return copy;
    }
    // The failure flag is looked at after the gate, so it can still be changed while the save is
    // held. A point enters the list only when the save succeeds.
    QCoro::Task<void> saveCoordinate(bool, QString, QString positionId, double x, double y,
                                     std::optional<QString>) override {
        if (coordinateGate) {
            co_await Completion<void>::wait(coordinateGate);
        }
        if (failCoordinate) {
            throw std::runtime_error("refused");
        }
        savedCoordinates.append({positionId, x, y});
    }
    QCoro::Task<void> deleteCoordinate(bool, QString, QString positionId, std::optional<QString>) override {
        deletedCoordinates << positionId;
        co_return;
    }
    // The upload counts only once the gate has opened. A single argument fills both places:
    // "org-1" gives "stadium_maps/org-1/org-1_1.png".
    QCoro::Task<QString> uploadStadiumMap(QByteArray bytes, QString fileName, QString organizationId) override {
        if (uploadGate) {
            co_await Completion<void>::wait(uploadGate);
        }
        uploads.append({bytes, fileName, std::nullopt});
        co_return QStringLiteral("stadium_maps/%1/%1_1.png").arg(organizationId);
    }
    // A refused row leaves the earlier upload in its list, which lets a test tell a failed row
    // write from a failed upload.
    QCoro::Task<void> saveStadiumMapUrl(QString reference, QString,
                                        std::optional<QList<GeoCalibrationPoint>> calibration,
                                        std::optional<QString> mapSource) override {
        if (failRowWrite) {
            throw std::runtime_error("row refused");
        }
        rows.append({reference, calibration, mapSource, std::nullopt});
        co_return;
    }
    QCoro::Task<void> deleteStadiumMap(QString reference) override {
        deletedMaps << reference;
        co_return;
    }
    // For "org-1" and "game-7" the path is "stadium_maps/org-1/away_games/game-7/game-7_1.png".
    QCoro::Task<QString> uploadGameStadiumMap(QByteArray bytes, QString fileName, QString gameId,
                                              QString organizationId) override {
        uploads.append({bytes, fileName, gameId});
        co_return QStringLiteral("stadium_maps/%1/away_games/%2/%2_1.png").arg(organizationId, gameId);
    }
    // Obeys the same refusal flag as the home row, and stores the game's id with the row.
    QCoro::Task<void> saveGameStadiumMap(QString gameId, QString imagePath, QString,
                                         QList<GeoCalibrationPoint> calibration,
                                         std::optional<QString> mapSource) override {
        if (failRowWrite) {
            throw std::runtime_error("row refused");
        }
        rows.append({imagePath, calibration, mapSource, gameId});
        co_return;
    }
    QCoro::Task<void> deleteGameStadiumMap(QString gameId) override {
        deletedGameMaps << gameId;
        co_return;
    }
    // The path has no "stadium_maps" in front, for example "org-1/away_games/game-7/b_1.pdf". The
    // upload itself is not recorded, so a test sees it only through the returned path.
    QCoro::Task<QString> uploadGameInstructionPdf(QByteArray, QString, QString gameId, QString organizationId,
                                                  QString positionId) override {
        co_return QStringLiteral("%1/away_games/%2/%3_1.pdf").arg(organizationId, gameId, positionId);
    }
    QCoro::Task<void> deleteGameInstructionPdf(QString, QString, QString) override { co_return; }
    QCoro::Task<QByteArray> downloadInstructionPdf(QString) override { co_return QByteArray("%PDF-1.4"); }
    QCoro::Task<void> previewPdf(QPointer<QWidget>, QByteArray, QString) override { co_return; }
    QCoro::Task<std::optional<PickedFile>> pickFile(QString, QStringList) override {
        std::optional<PickedFile> copy = picked;
        co_return copy;
    }
    maps::TileSourceSettings tileSource() override { return tiles; }
    QString tileCacheFolder() override { return {}; }
    stadium::CurrentPositionProvider currentPosition() override { return position; }
    // The answer to every question about the right to edit, for home and away maps alike.
    bool mayEdit = true;
    QCoro::Task<bool> mayEditMap(bool, std::optional<QString>) override {
        const bool copy = mayEdit;
        co_return copy;
    }
    QCoro::Task<std::optional<StadiumLocation>> editPosition(QPointer<QWidget>, StadiumLocation, QString) override {
        co_return std::nullopt;
    }
    // The page is neither shown nor taken over, only counted.
    void push(QWidget *, QWidget *) override { ++pushes; }
    // Notes the page's object name and leaves the page open.
    void close(QWidget *page) override { closed << page->objectName(); }
};

// The organisation is fixed to "org-1", matching the id used by the tests. The tag decides on
// which map the position appears: "home", "away" or "both".
inline StadiumLocation mapTestPosition(const QString &id, const QString &name, const QString &tag) {
    StadiumLocation position;
    position.id = id;
    position.organizationId = QStringLiteral("org-1");
    position.name = name;
    position.positionTag = tag;
    return position;
}

} // namespace quorvel::test
