/*
 * Turns the arguments of a game's creation or change into queued payloads: createGameOf and
 * gameEditOf take the argument structs, and the code here then sets the id, goals, notes and
 * comment fields.
 */
#include "services/supabase/outbox_payloads_games.h"

namespace quorvel {

namespace {

std::optional<QString> isoText(const std::optional<Timestamp> &time) {
    return time ? std::optional<QString>(time->toIso8601()) : std::nullopt;
}

} // namespace

outbox::payloads::CreateGame createGamePayload(const CreateGameArgs &args, const QString &id, const Timestamp &createdAt) {
    // The match day is formatted as given, in local time, while createdAt is converted to UTC.
    outbox::payloads::CreateGame queued =
        outbox::payloads::createGameOf(args, isoText(args.gameDate), createdAt.toUtc().toIso8601());
    // args.id may be none, so the final id comes from the parameter.
    queued.id = id;
    return queued;
}

outbox::payloads::UpdateGame updateGamePayload(const QString &gameId, const UpdateGameArgs &args) {
    outbox::payloads::GameEdit edit = outbox::payloads::gameEditOf(args, isoText(args.gameDate));
    // Stored even when empty, as this write has always stored them.
    edit.homeGoals.emplace(args.homeGoals);
    edit.guestGoals.emplace(args.guestGoals);
    edit.notes.emplace(args.notes);
    outbox::payloads::UpdateGame queued;
    queued.gameId = gameId;
    queued.changes = std::move(edit);
    // Comment and flag are stored together, since a none comment alone does not say whether to
    // clear it.
    queued.gamedayComment = args.gamedayComment;
    queued.updateGamedayComment = args.updateGamedayComment;
    return queued;
}

} // namespace quorvel
