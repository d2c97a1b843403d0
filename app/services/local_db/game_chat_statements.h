#pragma once

#include <QString>

namespace quorvel {

// The statements of a game's chat reads: the whole chat, the messages from a place on, the place
// of the newest page and the page before a place, each with its arguments in that order. Each
// walks the chat's index on (game, time, id) in its order, so no page sorts a game's messages.
QString chatWholeStatement();
QString chatFromPlaceStatement();
QString chatNewestPlaceStatement();
QString chatBeforePlaceStatement();
// A game's count of messages, kept with the rows (no walk of the chat).
QString chatCountStatement();

} // namespace quorvel
