#pragma once

#include "models/game_file.h"
#include "models/game_log.h"
#include "models/unit.h"

#include <QHash>
#include <QString>

#include <vector>

namespace quorvel {

// What the gallery shows of one game's cached files and handed-in entries.
struct PhotoGalleryInputs {
    QString gameId;
    QString organizationId;
    std::vector<GameLog> logs;
    std::vector<GameUnit> units;
    QHash<QString, QString> memberNames;
};

using PhotosByEntry = QHash<QString, std::vector<GameFile>>;

// Every row as a game file; one malformed row drops the whole list (raises).
std::vector<GameFile> galleryFilesFromRows(const std::vector<Json> &rows);
// The photos with an entry, grouped by it in the order received.
PhotosByEntry groupPhotosByEntry(const std::vector<GameFile> &files);
// The handed-in entries that have photos, newest first.
std::vector<GameLog> entriesWithPhotos(const std::vector<GameLog> &logs, const PhotosByEntry &photos);
// The handed-in name of the entry's member, "-" without one.
QString galleryMemberName(const GameLog &entry, const QHash<QString, QString> &names);
// The unit record's name of the first game unit of the entry's unit, "-" without one.
QString galleryUnitName(const GameLog &entry, const std::vector<GameUnit> &units);
// An empty text selects all; otherwise the lower-cased text, untrimmed, in the lower-cased
// message, member name or unit name.
std::vector<GameLog> filterGalleryEntries(const std::vector<GameLog> &entries, const QString &search,
                                          const PhotoGalleryInputs &inputs);

} // namespace quorvel
