/*
 * Works out what the photo gallery lists from a game's files and its protocol entries. Photos are
 * grouped by entry id, that grouping decides which entries are kept, and a search then narrows the
 * kept entries by message, member name and unit name. The functions hold no state: they read their
 * arguments and return new values, so the result of one is handed to the next.
 */
#include "screens/media/game_photo_gallery_rules.h"

#include <algorithm>

namespace quorvel {

std::vector<GameFile> galleryFilesFromRows(const std::vector<Json> &rows) {
    std::vector<GameFile> files;
    files.reserve(rows.size());
    for (const Json &row : rows) {
        files.push_back(GameFile::fromJson(row));
    }
    return files;
}

PhotosByEntry groupPhotosByEntry(const std::vector<GameFile> &files) {
    PhotosByEntry grouped;
    for (const GameFile &file : files) {
        // A photo without an entry id, or with an empty one, has no card to appear on.
        if (file.fileType == QLatin1String("photo") && file.gameLogId && !file.gameLogId->isEmpty()) {
            grouped[*file.gameLogId].push_back(file);
        }
    }
    return grouped;
}

std::vector<GameLog> entriesWithPhotos(const std::vector<GameLog> &logs, const PhotosByEntry &photos) {
    std::vector<GameLog> entries;
    for (const GameLog &log : logs) {
        if (photos.contains(log.id)) {
            entries.push_back(log);
        }
    }
    // The swapped operands put the newest first; entries of the same time keep the order they were
    // handed in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const GameLog &a, const GameLog &b) { return b.occurredAt < a.occurredAt; });
    return entries;
}

QString galleryMemberName(const GameLog &entry, const QHash<QString, QString> &names) {
    if (!entry.memberId) {
        return QStringLiteral("-");
    }
    return names.value(*entry.memberId, QStringLiteral("-"));
}

QString galleryUnitName(const GameLog &entry, const std::vector<GameUnit> &units) {
    if (!entry.unitId) {
        return QStringLiteral("-");
    }
    for (const GameUnit &unit : units) {
        if (unit.unitId == *entry.unitId) {
            // The first match decides, even without a unit record; later units with the same id
            // are not tried.
            return unit.unit ? unit.unit->name : QStringLiteral("-");
        }
    }
    return QStringLiteral("-");
}

std::vector<GameLog> filterGalleryEntries(const std::vector<GameLog> &entries, const QString &search,
                                          const PhotoGalleryInputs &inputs) {
    if (search.isEmpty()) {
        return entries;
    }
    const QString needle = search.toLower();
    std::vector<GameLog> matching;
    for (const GameLog &entry : entries) {
        // A missing name is searched as its placeholder, so "-" also finds entries without a
        // member or unit name.
        if (entry.message.toLower().contains(needle) ||
            galleryMemberName(entry, inputs.memberNames).toLower().contains(needle) ||
            galleryUnitName(entry, inputs.units).toLower().contains(needle)) {
            matching.push_back(entry);
        }
    }
    return matching;
}

} // namespace quorvel
