#pragma once

#include "models/game.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The names of the files the protocol export hands out: one game's PDF, an attachment inside it,
// a batch. German words; team names reduced to a safe set of characters; dates in local time.
class ProtocolExportFilename {
public:
    // "14.09.2024_FC_Musterstadt_1910_SV_Beispiel_e_V.pdf"; "ohne_Datum_…" without a date.
    static QString gamePdf(const Game &game);
    static QString directGamePdf(const Timestamp &date, const QString &homeTeam, const QString &guestTeam);
    // "…_Anlage_3.jpeg": the uploaded name's extension, else one from the file type.
    static QString gameAttachment(const QString &fileType, const Game &game, int number,
                                  const std::optional<QString> &uploadedName);
    // "Spielprotokolle_14.09.2024_18.05.zip".
    static QString batch(const QString &extension, const Timestamp &time);

    static QString _date(const Timestamp &date);
    static QString _two(int number);
    static QString _safePart(const QString &teamName);
    static QString _safeTeamPair(const QString &homeTeam, const QString &guestTeam);
    static QString _safeExtension(const std::optional<QString> &uploadedName, const QString &fileType);
    static QString _timestamp(const Timestamp &time);

private:
    static QString gameDatePart(const Game &game);
};

} // namespace quorvel
