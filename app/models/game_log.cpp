#include "models/game_log.h"

#include "models/record_read.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_read;

QString gameTimeSourceText(GameTimeSource source) {
    return source == GameTimeSource::automatic ? QStringLiteral("automatic") : QStringLiteral("legacy");
}

GameLog GameLog::fromJson(const Json &json) {
    return readRecord("GameLog.fromJson", [&] {
        GameLog e;
        e.id = requireString(json, "id");
        e.gameId = requireString(json, "game_id");
        e.unitId = optString(json, "unit_id");
        e.memberId = optString(json, "member_id");
        e.eventType = requireString(json, "event_type");
        e.message = requireString(json, "message");
        e.createdAt = requireTime(json, "created_at");
        e.occurredAt = requireTime(json, "occurred_at");
        e.gameTimeSeconds = optInt(json, "game_time_seconds");
        const Json *source = find(json, "game_time_source");
        e.gameTimeSource = source && source->is_string() && source->get<std::string>() == "automatic"
                               ? GameTimeSource::automatic
                               : GameTimeSource::legacy;
        e.audioPath = optString(json, "audio_path");
        e.isTimeMarker = readFlag(json, "is_time_marker");
        e.eventCode = optString(json, "event_code");
        e.teamSide = optString(json, "team_side");
        e.scoreHome = optInt(json, "score_home");
        e.scoreGuest = optInt(json, "score_guest");
        e.penaltyScoreHome = optInt(json, "penalty_score_home");
        e.penaltyScoreGuest = optInt(json, "penalty_score_guest");
        return e;
    });
}

Json GameLog::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["game_id"] = gameId;
    j["unit_id"] = unitId;
    j["member_id"] = memberId;
    j["event_type"] = eventType;
    j["message"] = message;
    j["created_at"] = createdAt.toIso8601();
    j["occurred_at"] = occurredAt.toIso8601();
    j["game_time_seconds"] = gameTimeSeconds;
    j["game_time_source"] = gameTimeSourceText(gameTimeSource);
    j["audio_path"] = audioPath;
    j["is_time_marker"] = isTimeMarker;
    j["event_code"] = eventCode;
    j["team_side"] = teamSide;
    j["score_home"] = scoreHome;
    j["score_guest"] = scoreGuest;
    j["penalty_score_home"] = penaltyScoreHome;
    j["penalty_score_guest"] = penaltyScoreGuest;
    return j;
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
