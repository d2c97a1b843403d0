#pragma once

#include "models/game.h"
#include "models/game_chat_message.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/unit.h"
#include "utils/json_utils.h"

namespace quorvel {

// Records to rows of the local typed tables and back. A row is the record's JSON form (its keys
// are the table's columns) with flags as 1 or 0 and the few conversions noted here. Readers
// throw the record reader's error for a row they cannot read.
class LocalDbMapper {
public:
    // game_date holds the full date-time text; away_goals_rule 1 or 0.
    static Json gameToRow(const Game &game);
    // A game_date that parses (blanks around it allowed) is read as that date-time.
    static Game gameFromRow(const Json &row);
    static Json gameLogToRow(const GameLog &log);
    static GameLog gameLogFromRow(const Json &row);
    static Json gameTodoToRow(const GameTodo &todo);
    static GameTodo gameTodoFromRow(const Json &row);
    static Json chatMessageToRow(const GameChatMessage &message);
    static GameChatMessage chatMessageFromRow(const Json &row);
    // With the game unit's own unit copied into the unit_ columns when it carries one.
    static Json gameUnitToRow(const GameUnit &gameUnit);
    static GameUnit gameUnitFromRow(const Json &row);
    static Json unitToRow(const Unit &unit);
    static Unit unitFromRow(const Json &row);
    static Json memberToRow(const Member &member);
    static Member memberFromRow(const Json &row);
    // The organisation's password hash is never part of the row.
    static Json organizationToRow(const Organization &organization);
    static Organization organizationFromRow(const Json &row);
};

} // namespace quorvel
