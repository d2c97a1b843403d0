/*
 * Reads a game's change history through the database function "list_game_audit" and turns its rows
 * into typed entries. listGameAudit sends the paging values and hands the answer to pageOf, which
 * rejects a non-list and passes the object rows to fromJson. There a field table pairs each column
 * with a small reader type that decides how missing, null or oddly typed values come out. The
 * reader types also carry the opposite direction, building JSON from a value.
 */
#include "services/media/game_audit_reads.h"

#include "models/record_fields.h"
#include "services/supabase/supabase_service.h"
#include "utils/errors.h"

#include <supabase/client.h>

namespace quorvel {

namespace {

namespace rf = record_fields;

// Own names: this file is compiled together with others.
namespace audit_fields {

// Text as stored; another kind in its printed form; missing or null: empty.
struct PrintedText {
    // Strings are taken as they are, without quotes; a stored number 7 reads as "7".
    static QString read(const Json &obj, std::string_view key) {
        const Json *value = json::find(obj, key);
        if (!value || value->is_null()) {
            return QString();
        }
        return value->is_string() ? QString::fromStdString(value->get<std::string>()) : json::dumpString(*value);
    }
    static Json write(const QString &value) { return value; }
};

// Keeps absence apart from empty text: missing or null gives none, while a stored "" gives an
// empty string.
struct OptPrintedText {
    static std::optional<QString> read(const Json &obj, std::string_view key) {
        const Json *value = json::find(obj, key);
        if (!value || value->is_null()) {
            return std::nullopt;
        }
        return PrintedText::read(obj, key);
    }
    static Json write(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(); }
};

struct LenientText {
    static std::optional<QString> read(const Json &obj, std::string_view key) { return json::lenientString(obj, key); }
    static Json write(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(); }
};

// Reads like LenientText, but puts an empty string in place of none, for members that are not
// optional.
struct ShownText {
    static QString read(const Json &obj, std::string_view key) {
        return json::lenientString(obj, key).value_or(QString());
    }
    static Json write(const QString &value) { return value; }
};

// The value as stored, null when missing.
struct Stored {
    // Returns a copy, so the entry does not depend on how long the row lives.
    static Json read(const Json &obj, std::string_view key) {
        const Json *value = json::find(obj, key);
        return value ? *value : Json();
    }
    static Json write(const Json &value) { return value; }
};

struct IsTrue {
    static bool read(const Json &obj, std::string_view key) {
        const Json *value = json::find(obj, key);
        // Compared as JSON values, so the text "true", null and a missing key give false.
        return value && *value == Json(true);
    }
    static Json write(bool value) { return value; }
};

// Appends in stored order and keeps duplicates; a missing or non-list value leaves the target
// untouched. Elements that are not objects are skipped, so one odd element does not cost the
// others.
void collectPaths(const Json *list, const char *key, QStringList &into) {
    if (!list || !list->is_array()) {
        return;
    }
    for (const Json &element : *list) {
        if (!element.is_object()) {
            continue;
        }
        const QString path = json::lenientString(element, key).value_or(QString());
        if (!path.isEmpty()) {
            into << path;
        }
    }
}

// {"files": [{"file_path"}], "audio": [{"storage_path"}]} of the row, else of its old_data; a
// value that is not a map names nothing, elements without a path are skipped.
struct AttachmentPaths {
    static GameAuditAttachments read(const Json &obj, std::string_view key) {
        GameAuditAttachments result;
        const Json *attachments = json::find(obj, key);
        // Only a missing or null value falls back to old_data. An empty object counts as present
        // and gives no paths, even if old_data names some.
        if (!attachments || attachments->is_null()) {
            const Json *before = json::find(obj, "old_data");
            attachments = before && before->is_object() ? json::find(*before, key) : nullptr;
        }
        if (!attachments || !attachments->is_object()) {
            return result;
        }
        collectPaths(json::find(*attachments, "files"), "file_path", result.photoPaths);
        collectPaths(json::find(*attachments, "audio"), "storage_path", result.audioPaths);
        return result;
    }
    // Writes the shape that read() accepts, with both lists present even when empty: a single
    // photo "a.jpg" gives one "files" element with that "file_path" and an empty "audio" list.
    static Json write(const GameAuditAttachments &value) {
        Json files = Json::array();
        for (const QString &path : value.photoPaths) {
            files.push_back(Json{{"file_path", path.toStdString()}});
        }
        Json audio = Json::array();
        for (const QString &path : value.audioPaths) {
            audio.push_back(Json{{"storage_path", path.toStdString()}});
        }
        return Json{{"files", files}, {"audio", audio}};
    }
};

// Built once on first use and shared by later calls. A new column needs its key, its member and a
// reader whose value type fits that member.
const auto &gameAuditFields() {
    static const auto fields =
        rf::fieldTable<GameAuditEntry>(rf::field("id", &GameAuditEntry::id, OptPrintedText{}),
                                       rf::field("table_name", &GameAuditEntry::tableName, PrintedText{}),
                                       rf::field("operation", &GameAuditEntry::operation, PrintedText{}),
                                       rf::field("row_pk", &GameAuditEntry::rowKey, LenientText{}),
                                       rf::field("created_at", &GameAuditEntry::createdAt, ShownText{}),
                                       rf::field("old_data", &GameAuditEntry::oldData, Stored{}),
                                       rf::field("new_data", &GameAuditEntry::newData, Stored{}),
                                       rf::field("restorable", &GameAuditEntry::restorableFlag, IsTrue{}),
                                       rf::field("attachments", &GameAuditEntry::attachments, AttachmentPaths{}));
    return fields;
}

} // namespace audit_fields

} // namespace

// Expects an object; pageOf filters out other kinds of row before calling it.
GameAuditEntry GameAuditEntry::fromJson(const Json &row) {
    return audit_fields::gameAuditFields().read(row);
}

GameAuditPage GameAuditReads::pageOf(const Json &rows) {
    if (!rows.is_array()) {
        throw FormatException(QStringLiteral("list_game_audit answered something other than a list"));
    }
    GameAuditPage page;
    // Taken before filtering: 50 rows of which one is null give 49 entries but answered stays 50.
    // A caller moving to the next page therefore adds answered to its offset, not the number of
    // entries.
    page.answered = int(rows.size());
    for (const Json &row : rows) {
        if (row.is_object()) {
            page.entries.push_back(GameAuditEntry::fromJson(row));
        }
    }
    return page;
}

// Offset and limit are sent as given. Errors from the request and the FormatException of pageOf
// both reach whoever awaits the task.
QCoro::Task<GameAuditPage> GameAuditReads::listGameAudit(QString gameId, int offset, int limit) {
    const Json params{{"p_game_id", gameId.toStdString()}, {"p_offset", offset}, {"p_limit", limit}};
    auto query = _gateway.client().rpc(QStringLiteral("list_game_audit"), params);
    auto execution = query.execute();
    const auto response = co_await execution;
    co_return pageOf(response.data);
}

} // namespace quorvel
