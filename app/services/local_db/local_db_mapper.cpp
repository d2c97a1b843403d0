/*
 * Turns model records into flat JSON rows for local storage and rebuilds records from such rows.
 * Writers start from the record's own toJson and then overwrite, add or erase single keys; readers
 * put columns into the form the record's reader takes, or hand the row straight on. The methods
 * are static and keep no state, so they can be called in any order. A change to a key in a writer
 * needs the same change in the matching reader.
 */
#include "services/local_db/local_db_mapper.h"

namespace quorvel {

namespace {

Json flag(bool value) {
    return value ? 1 : 0;
}

// True only for a JSON true or the integer 1. A missing key, null, 0, 2, 1.0 or the text "1" gives
// false, and none of them throws.
bool storedFlag(const Json &row, const char *key) {
    auto it = row.find(key);
    return it != row.end() && ((it->is_boolean() && it->get<bool>()) || (it->is_number_integer() && *it == 1));
}

} // namespace

Json LocalDbMapper::gameToRow(const Game &game) {
    Json row = game.toJson();
    // Replaces whatever toJson put under this key, so it has to come after that call. A game
    // without a date gets an explicit null.
    row["game_date"] = game.gameDate ? Json(game.gameDate->toIso8601().toStdString()) : Json(nullptr);
    row["away_goals_rule"] = flag(game.awayGoalsRule);
    return row;
}

namespace {

// The stored day reads as it stands: absent, null, or a text with nothing to trim, as the app
// writes it. Its normalised form would parse to the same moment, so the copy of the row and the
// two extra conversions of its local time (a time-zone lookup each) are saved.
bool gameDateReadsAsStored(const Json &row) {
    const auto it = row.find("game_date");
    if (it == row.end() || it->is_null()) {
        return true;
    }
    // A number or other non-text value takes the longer path, where it is turned into text first.
    if (!it->is_string()) {
        return false;
    }
    const std::string &text = it->get_ref<const std::string &>();
    // The upper bound matters too: bytes from 0x80 up belong to multi-byte UTF-8 characters, which
    // may be Unicode spaces that trimmed() would remove. Such text, like " 2024-05-01", goes
    // through the full conversion.
    const auto plain = [](unsigned char c) { return c > ' ' && c < 0x7F; };
    return !text.empty() && plain(static_cast<unsigned char>(text.front())) &&
           plain(static_cast<unsigned char>(text.back()));
}

} // namespace

Game LocalDbMapper::gameFromRow(const Json &row) {
    // The stored flag reads as the record reads it (true or 1), so only the day can need a copy.
    if (gameDateReadsAsStored(row)) {
        return Game::fromJson(row);
    }
    Json copy = row;
    auto it = copy.find("game_date");
    if (it != copy.end() && !it->is_null()) {
        // dump() gives the JSON spelling of a non-text value, so the number 20240501 becomes the
        // text "20240501" before parsing.
        const QString text =
            (it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump()))
                .trimmed();
        if (!text.isEmpty()) {
            // When parsing fails the stored value stays in the copy unchanged, and Game::fromJson
            // decides what to do with it.
            if (const auto parsed = Timestamp::tryParse(text)) {
                *it = parsed->toIso8601().toStdString();
            }
        }
    }
    copy["away_goals_rule"] = storedFlag(row, "away_goals_rule");
    return Game::fromJson(copy);
}

Json LocalDbMapper::gameLogToRow(const GameLog &log) {
    Json row = log.toJson();
    row["is_time_marker"] = flag(log.isTimeMarker);
    return row;
}

// The marker flag is handed on as stored, 1 or 0, without passing through storedFlag.
GameLog LocalDbMapper::gameLogFromRow(const Json &row) {
    return GameLog::fromJson(row);
}

Json LocalDbMapper::gameTodoToRow(const GameTodo &todo) {
    Json row = todo.toJson();
    row["done"] = flag(todo.done);
    row["is_private"] = flag(todo.isPrivate);
    return row;
}

GameTodo LocalDbMapper::gameTodoFromRow(const Json &row) {
    Json copy = row;
    // Gives the reader a real boolean: 1 becomes true, and a row lacking the column reads as
    // false.
    copy["done"] = storedFlag(row, "done");
    copy["is_private"] = storedFlag(row, "is_private");
    return GameTodo::fromJson(copy);
}

Json LocalDbMapper::chatMessageToRow(const GameChatMessage &message) {
    return message.toJson();
}

GameChatMessage LocalDbMapper::chatMessageFromRow(const Json &row) {
    return GameChatMessage::fromJson(row);
}

Json LocalDbMapper::gameUnitToRow(const GameUnit &gameUnit) {
    Json row = gameUnit.toJson();
    // Without a unit no unit_ details are added here, which gameUnitFromRow takes as no unit to
    // rebuild. The prefix keeps the unit's values apart from the game unit's own, as with
    // unit_phone_number and phone_number.
    if (gameUnit.unit) {
        const Unit &unit = *gameUnit.unit;
        auto optional = [](const std::optional<QString> &value) {
            return value ? Json(value->toStdString()) : Json(nullptr);
        };
        row["unit_name"] = unit.name.toStdString();
        row["unit_icon"] = unit.icon.toStdString();
        row["unit_icon_url"] = optional(unit.iconUrl);
        row["unit_abbreviation"] = optional(unit.abbreviation);
        row["unit_description"] = optional(unit.description);
        row["unit_default_responsible"] = optional(unit.defaultResponsible);
        row["unit_phone_number"] = optional(unit.phoneNumber);
        row["unit_created_at"] = unit.createdAt.toIso8601().toStdString();
        row["unit_organization_id"] = unit.organizationId.toStdString();
    }
    return row;
}

GameUnit LocalDbMapper::gameUnitFromRow(const Json &row) {
    Json own = Json::object();
    // Only the game unit's own columns are passed on. The contains check must come first, because
    // operator[] on a const Json must not be used with a missing key.
    for (const char *key : {"id", "game_id", "unit_id", "responsible", "phone_number", "created_at", "position"}) {
        own[key] = row.contains(key) ? row[key] : Json(nullptr);
    }
    GameUnit gameUnit = GameUnit::fromJson(own);
    auto present = [&row](const char *key) { return row.contains(key) && !row[key].is_null(); };
    // The unit is rebuilt only when all five columns hold a value. If unit_name is null, say,
    // gameUnit.unit stays as GameUnit::fromJson left it. The other unit columns may be missing and
    // are then read as null.
    if (present("unit_id") && present("unit_name") && present("unit_icon") && present("unit_organization_id") &&
        present("unit_created_at")) {
        auto value = [&row](const char *key) { return row.contains(key) ? row[key] : Json(nullptr); };
        gameUnit.unit = Unit::fromJson(Json{{"id", row["unit_id"]},
                                            {"organization_id", row["unit_organization_id"]},
                                            {"name", row["unit_name"]},
                                            {"icon", row["unit_icon"]},
                                            {"icon_url", value("unit_icon_url")},
                                            {"abbreviation", value("unit_abbreviation")},
                                            {"description", value("unit_description")},
                                            {"default_responsible", value("unit_default_responsible")},
                                            {"phone_number", value("unit_phone_number")},
                                            {"created_at", row["unit_created_at"]}});
    }
    return gameUnit;
}

Json LocalDbMapper::unitToRow(const Unit &unit) {
    return unit.toJson();
}

Unit LocalDbMapper::unitFromRow(const Json &row) {
    return Unit::fromJson(row);
}

Json LocalDbMapper::memberToRow(const Member &member) {
    return member.toJson();
}

Member LocalDbMapper::memberFromRow(const Json &row) {
    return Member::fromJson(row);
}

Json LocalDbMapper::organizationToRow(const Organization &organization) {
    Json row = organization.toJson();
    // Erasing by key does nothing when the key is absent, so no check is needed.
    row.erase("password_hash");
    return row;
}

Organization LocalDbMapper::organizationFromRow(const Json &row) {
    return Organization::fromMap(row);
}

} // namespace quorvel
