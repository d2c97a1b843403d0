/*
 * Reads and writes log entries through the shared field table, with a reader and writer of its own
 * for the time source. It also decides whether an entry marks a match phase, asking the flag
 * first, then the event code, then the message text.
 */
#include "models/game_log.h"

namespace quorvel {

using quorvel::record_read::readRecord;

QString gameTimeSourceText(GameTimeSource source) {
    return source == GameTimeSource::automatic ? QStringLiteral("automatic") : QStringLiteral("legacy");
}

// Anything but the text "automatic" is a time taken by hand, as rows from before the field were.
GameTimeSource readGameTimeSource(const Json &json, std::string_view key) {
    // The type check has to come before get, which throws on a value that is not text. A missing
    // key or a wrong type therefore gives legacy.
    const Json *source = json::find(json, key);
    return source && source->is_string() && source->get<std::string>() == "automatic" ? GameTimeSource::automatic
                                                                                      : GameTimeSource::legacy;
}

Json writeGameTimeSource(GameTimeSource source) {
    return Json(gameTimeSourceText(source));
}

GameLog GameLog::fromJson(const Json &json) {
    return readRecord("GameLog.fromJson", [&] { return kGameLogFields.read(json); });
}

Json GameLog::toJson() const {
    return kGameLogFields.write(*this);
}

bool GameLog::isGameTimeMarker() const {
    if (isTimeMarker) {
        return true;
    }
    if (eventCode) {
        // A match anywhere in the code is enough here, while the phase ends below must match the
        // whole code.
        if (eventCode->contains(QLatin1String("kickoff"))) {
            return true;
        }
        static const QStringList phaseEnds{QStringLiteral("halftime"), QStringLiteral("regular_time_end"),
                                           QStringLiteral("extra_time_halftime"), QStringLiteral("extra_time_end"),
                                           QStringLiteral("fulltime")};
        if (phaseEnds.contains(*eventCode)) {
            return true;
        }
    }
    // Entries with an unrecognised event code get here too, as the block above returns only on a
    // match.
    if (eventType != QLatin1String("game_event") || !gameTimeSeconds) {
        return false;
    }
    // Entries written before event codes existed carry the phase only in their text.
    static const QStringList markerTexts{
        QStringLiteral("anstoß"),           QStringLiteral("anstoss"),          QStringLiteral("kickoff"),
        QStringLiteral("kickoff 1st half"), QStringLiteral("ende 1. halbzeit"), QStringLiteral("halbzeit"),
        QStringLiteral("halftime"),         QStringLiteral("halftime whistle"), QStringLiteral("beginn 2. halbzeit"),
        QStringLiteral("kickoff 2nd half"), QStringLiteral("abpfiff"),          QStringLiteral("spielende"),
        QStringLiteral("full time"),        QStringLiteral("game finished")};
    // The whole message must match: " Halbzeit " becomes "halbzeit" and counts, "Halbzeit 1:0"
    // does not. Texts added to the list must be in lower case, or they can never match.
    return markerTexts.contains(message.trimmed().toLower());
}

} // namespace quorvel
