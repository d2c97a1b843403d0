/*
 * Reads a stored sync conflict from a local table row whose JSON columns hold their content as
 * text. Such a column is fetched as a string, parsed and checked for its outermost kind before the
 * record is returned, including columns that are only checked and then dropped.
 */
#include "models/offline_conflict.h"

#include "models/record_read.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_read;

namespace {

Json decodeColumn(const Json &row, std::string_view key, Json::value_t expected, const char *expectedName) {
    const QString text = requireString(row, key);
    Json decoded;
    try {
        decoded = parse(text.toUtf8());
    } catch (const FormatException &e) {
        // Rethrown to name the column, as the parser sees only the text. Both values go into one
        // arg() call, so a "%1" inside the parser's message is not substituted again.
        throw FormatException(
            QStringLiteral("column \"%1\": %2").arg(QString::fromUtf8(key.data(), qsizetype(key.size())), e.message()));
    }
    // Valid JSON is not enough: "[]" or "null" in "local_json" parses but is rejected here,
    // because an object is expected.
    if (decoded.type() != expected) {
        throw JsonTypeError(QStringLiteral("column \"%1\": expected a JSON %2, got %3")
                                .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), QLatin1String(expectedName),
                                     kindName(decoded)));
    }
    return decoded;
}

} // namespace

OfflineConflict OfflineConflict::fromRow(const Json &row) {
    return readRecord("OfflineConflict.fromRow", [&] {
        OfflineConflict c;
        c.id = requireString(row, "id");
        requireString(row, "viewer_id");
        requireString(row, "organization_id");
        requireString(row, "entity_type");
        c.entityId = requireString(row, "entity_id");
        c.mutationId = optString(row, "mutation_id");
        c.localPayload = decodeColumn(row, "local_json", Json::value_t::object, "object");
        decodeColumn(row, "server_json", Json::value_t::object, "object");
        decodeColumn(row, "field_keys_json", Json::value_t::array, "list");
        c.status = requireString(row, "status");
        requireTime(row, "created_at");
        return c;
    });
}

} // namespace quorvel
