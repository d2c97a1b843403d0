#include "models/game_log.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace quorvel::record_fields;
using quorvel::record_read::readRecord;

QString gameTimeSourceText(GameTimeSource source) {
    return source == GameTimeSource::automatic ? QStringLiteral("automatic") : QStringLiteral("legacy");
}

namespace {

// Anything but the text "automatic" is a time taken by hand, as rows from before the field were.
GameTimeSource readGameTimeSource(const Json &json, std::string_view key) {
    const Json *source = json::find(json, key);
    return source && source->is_string() && source->get<std::string>() == "automatic" ? GameTimeSource::automatic
                                                                                      : GameTimeSource::legacy;
}

const auto kGameLogFields = fieldTable<GameLog>(
    field("id", &GameLog::id), field("game_id", &GameLog::gameId), field("unit_id", &GameLog::unitId),
    field("member_id", &GameLog::memberId), field("event_type", &GameLog::eventType),
    field("message", &GameLog::message), field("created_at", &GameLog::createdAt),
    field("occurred_at", &GameLog::occurredAt), field("game_time_seconds", &GameLog::gameTimeSeconds),
    field("game_time_source", &GameLog::gameTimeSource,
          Custom{readGameTimeSource, [](GameTimeSource source) { return Json(gameTimeSourceText(source)); }}),
    field("audio_path", &GameLog::audioPath), field("is_time_marker", &GameLog::isTimeMarker, Flag{}),
    field("event_code", &GameLog::eventCode), field("team_side", &GameLog::teamSide),
    field("score_home", &GameLog::scoreHome), field("score_guest", &GameLog::scoreGuest),
    field("penalty_score_home", &GameLog::penaltyScoreHome), field("penalty_score_guest", &GameLog::penaltyScoreGuest));

} // namespace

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
    return markerTexts.contains(message.trimmed().toLower());
}

} // namespace quorvel
