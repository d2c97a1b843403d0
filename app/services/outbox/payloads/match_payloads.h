#pragma once

// Outbox payloads of a game's match state: its phases, score and reset, and the dashboard's
// dismissals of a game.

#include "services/outbox/payloads/payload_codec.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// setPreparation, resetToScheduled and revertToHalftime.
struct GameRef : Payload<GameRef> {
    QString gameId;

    static constexpr auto fields() { return std::tuple{required("gameId", &GameRef::gameId)}; }
};

// startFirstHalf, endFirstHalf, startSecondHalf and endFullTime; without a time the backend
// takes its own.
struct MatchPhase : Payload<MatchPhase> {
    QString gameId;
    std::optional<QString> timestamp;

    static constexpr auto fields() {
        return std::tuple{required("gameId", &MatchPhase::gameId), whenSet("timestamp", &MatchPhase::timestamp)};
    }
};

struct UpdateGameScore : Payload<UpdateGameScore> {
    QString gameId;
    std::optional<qint64> homeScore;
    std::optional<qint64> guestScore;

    static constexpr auto fields() {
        using S = UpdateGameScore;
        return std::tuple{required("gameId", &S::gameId), whenSet("homeScore", &S::homeScore),
                          whenSet("guestScore", &S::guestScore)};
    }
};

struct FullGameReset : Payload<FullGameReset> {
    QString mutationId;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = FullGameReset;
        return std::tuple{required("mutationId", &S::mutationId), required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// dismissGame and undismissGame.
struct Dismissal : Payload<Dismissal> {
    QString mutationId;
    QString organizationId;
    QString userIdentifier;
    QString gameId;

    static constexpr auto fields() {
        using S = Dismissal;
        return std::tuple{nullable("mutationId", &S::mutationId), required("organizationId", &S::organizationId),
                          required("userIdentifier", &S::userIdentifier), required("gameId", &S::gameId)};
    }
};

} // namespace quorvel::outbox::payloads
