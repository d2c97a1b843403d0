/*
 * Manages stadium positions: rows in the "stadium_locations" table, the instruction PDF a row can
 * point to, and the check-ins made at the positions. Calls go through _gateway for the database
 * and _storage for files, and writes carry the caller's session scope to both. The PDF methods
 * touch both places, so their order matters: an upload stores the file before the row names it,
 * and a delete clears the row before the file goes. Audit entries are sent after the awaited work
 * has succeeded. Failures leave as a ContextError with the operation's sentence in front, except
 * in applyPositionCheckinMutation, which lets them through as they are.
 */
#include "services/supabase/stadium_position_operations.h"
#include "models/record_read.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/storage_adapters.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <map>

namespace quorvel {

namespace {

// JSON null becomes an empty string here, so labelCheckinLogs can treat a null id or name just
// like a missing one.
QString positionTextOf(const Json &value) {
    return value.is_null() ? QString() : record_read::textForm(value);
}

// An absent value becomes an explicit JSON null, not a missing key, so an update overwrites the
// stored text with null. A present but empty string is sent as "".
Json positionOptionalText(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// Tests presence, not truth: a latitude of 0.0 is sent as 0.0, and only an absent value becomes
// null.
Json positionOptionalNumber(const std::optional<double> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// The failure with the operation's sentence in front; its type and code stay reachable as the
// cause. A refused session scope passes unchanged, so the outbox sees it for what it is.
[[noreturn]] void rethrowWrapped(const QString &prefix, std::exception_ptr error) {
    // An exception_ptr can't be asked for its type, so the error is thrown again here just to sort
    // it by handler.
    try {
        std::rethrow_exception(error);
    } catch (const SessionMutationInterrupted &) {
        // A bare throw passes on the same exception, with no prefix and no ContextError around it.
        throw;
    } catch (...) {
    }
    // Reached for the other errors after the empty handler; the error parameter still owns the
    // exception, so it can serve as text and as cause.
    throw ContextError(prefix + errorText(error), error);
}

// Inside a catch block: logs the failure of operation, then passes it on wrapped.
[[noreturn]] void logAndRethrowWrapped(const char *operation, const QString &prefix) {
    // Must run while a handler is active: outside one, current_exception() gives a null pointer,
    // and rethrowing that is undefined. The log line is written before the error is sorted, so a
    // refused session scope is logged too, although it is then passed on unwrapped.
    const auto error = std::current_exception();
    appLog(QStringLiteral("[ERROR] %1: ").arg(QLatin1String(operation)) + errorText(error));
    rethrowWrapped(prefix, error);
}

} // namespace

namespace storage_paths {

// Takes what follows the last dot: "plan.v2.PDF" gives "PDF" and "plan." gives an empty string. A
// name with no dot is returned whole, so "pdf" gives "pdf".
QString fileExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

// The result is an entry of known or the fallback, so no other text from the file name gets into a
// storage path. Entries in known must be lower case, because the extension is trimmed and lowered
// before the lookup: "Plan.PDF" matches "pdf", while "plan.docx" yields the fallback.
QString safeExtension(const QString &fileName, const QStringList &known, const QString &fallback) {
    const QString extension = fileExtension(fileName).trimmed().toLower();
    return known.contains(extension) ? extension : fallback;
}

const QStringList &pdfExtensions() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QStringList list{QStringLiteral("pdf")};
    return list;
}

} // namespace storage_paths

// A null clock means the system clock; passing one in lets the caller fix the time that goes into
// PDF paths.
SupabaseStadiumPositionService::SupabaseStadiumPositionService(SupabaseService &gateway, ObjectStorage *storage,
                                                               Clock *clock)
    : _gateway(gateway), _storage(storage), _clock(clock ? *clock : Clock::system()) {
    // Done in the body, when all members have been constructed, because the call is also handed
    // _ownedStorage. The PDF methods still check _storage for null before using it.
    _storage = storageOrOwn(_storage, gateway, _ownedStorage);
}

// Parameters are taken by value here and in the other coroutines, so that they live in the
// coroutine frame while the call is suspended; a reference could outlast the caller's variable.
QCoro::Task<QList<StadiumLocation>> SupabaseStadiumPositionService::getStadiumLocations(QString organizationId) {
    try {
        appLog(QStringLiteral("[DEBUG] getStadiumLocations: organization=") + organizationId);
        auto query = liveRows(_gateway.rest(), QStringLiteral("stadium_locations"))
                         .eq(QStringLiteral("organization_id"), organizationId)
                         .order(QStringLiteral("created_at"), false);
        const auto response = co_await query.execute();
        QList<StadiumLocation> locations;
        // An answer that is not an array gives an empty list, not an error. If a row makes fromMap
        // throw, the whole call fails and no partial list is returned.
        if (response.data.is_array()) {
            for (const auto &row : response.data) {
                locations.append(StadiumLocation::fromMap(row));
            }
        }
        appLog(QStringLiteral("[DEBUG] getStadiumLocations: loaded %1 rows").arg(locations.size()));
        co_return locations;
    } catch (...) {
        // C++ forbids co_await inside a handler, so logging and wrapping have to stay synchronous.
        // The helper does not return, so no value is needed after it.
        logAndRethrowWrapped("getStadiumLocations", QStringLiteral("Failed to load stadium locations: "));
    }
}

QCoro::Task<StadiumLocation> SupabaseStadiumPositionService::createStadiumLocation(
    QString organizationId, std::optional<QString> positionId, QString name, std::optional<QString> description,
    std::optional<QString> shortName, QString color, QString positionTag, std::optional<double> latitude,
    std::optional<double> longitude, SessionScopePtr scope) {
    try {
        Json row = Json::object();
        // Without an id, or with an empty one, the key is left out of the payload instead of being
        // sent as "". The id used further down is therefore read from the stored row.
        if (positionId && !positionId->isEmpty()) {
            row["id"] = positionId->toStdString();
        }
        row["organization_id"] = organizationId.toStdString();
        row["name"] = name.toStdString();
        row["description"] = positionOptionalText(description);
        row["short_name"] = positionOptionalText(shortName);
        row["color"] = color.toStdString();
        row["position_tag"] = positionTag.toStdString();
        row["latitude"] = positionOptionalNumber(latitude);
        row["longitude"] = positionOptionalNumber(longitude);
        appLog(QStringLiteral("[DEBUG] createStadiumLocation: payload=") + json::dumpString(row));
        // "id" is the column the upsert is keyed on, so a repeated call with the same positionId
        // is aimed at the same row.
        auto upserting =
            upsertedRow(_gateway.rest(scope), QStringLiteral("stadium_locations"), row, QStringLiteral("id"));
        const Json stored = co_await upserting;
        appLog(QStringLiteral("[DEBUG] createStadiumLocation: response=") + json::dumpString(stored));
        auto location = StadiumLocation::fromMap(stored);
        // Not awaited, so the caller does not wait for the audit entry. A failed upsert has
        // already left for the handler and records nothing here.
        _gateway.logAuditAsync(QStringLiteral("stadium_location_created"), QStringLiteral("stadium"), location.id,
                               QStringLiteral("stadium_location"), organizationId);
        co_return location;
    } catch (...) {
        logAndRethrowWrapped("createStadiumLocation", QStringLiteral("Failed to create stadium location: "));
    }
}

// Absent arguments are not treated alike. A missing description, short name, latitude or longitude
// is sent as null and replaces the stored value, so callers must pass the current values to keep
// them; a missing positionTag leaves the stored tag as it is.
QCoro::Task<StadiumLocation> SupabaseStadiumPositionService::updateStadiumLocation(
    QString positionId, QString name, std::optional<QString> description, std::optional<QString> shortName,
    QString color, std::optional<QString> positionTag, std::optional<double> latitude, std::optional<double> longitude,
    SessionScopePtr scope) {
    try {
        Json change = Json::object();
        change["name"] = name.toStdString();
        change["description"] = positionOptionalText(description);
        change["short_name"] = positionOptionalText(shortName);
        change["color"] = color.toStdString();
        if (positionTag) {
            change["position_tag"] = positionTag->toStdString();
        }
        change["latitude"] = positionOptionalNumber(latitude);
        change["longitude"] = positionOptionalNumber(longitude);
        appLog(QStringLiteral("[DEBUG] updateStadiumLocation: id=") + positionId + QStringLiteral(" payload=") +
               json::dumpString(change));
        // The sync_deleted_at condition keeps the update off rows marked as deleted. single() asks
        // for exactly one row back, so an id that matches nothing ends in an error rather than in
        // a silent update of no rows.
        auto query = _gateway.rest(scope)
                         .from(QStringLiteral("stadium_locations"))
                         .update(change)
                         .eq(QStringLiteral("id"), positionId)
                         .is(QStringLiteral("sync_deleted_at"), nullptr)
                         .select()
                         .single();
        const auto response = co_await query.execute();
        appLog(QStringLiteral("[DEBUG] updateStadiumLocation: response=") + json::dumpString(response.data));
        auto location = StadiumLocation::fromMap(response.data);
        _gateway.logAuditAsync(QStringLiteral("stadium_location_updated"), QStringLiteral("stadium"), positionId,
                               QStringLiteral("stadium_location"));
        co_return location;
    } catch (...) {
        logAndRethrowWrapped("updateStadiumLocation", QStringLiteral("Failed to update stadium location: "));
    }
}

QCoro::Task<void> SupabaseStadiumPositionService::deleteStadiumLocation(QString positionId, SessionScopePtr scope) {
    try {
        appLog(QStringLiteral("[DEBUG] deleteStadiumLocation: id=") + positionId);
        // Only builds the request, which is not executed here but handed to verifiedDelete. Unlike
        // the update, it has no sync_deleted_at condition, so a row already marked as deleted
        // matches too.
        auto query = _gateway.rest(scope)
                         .from(QStringLiteral("stadium_locations"))
                         .delete_()
                         .eq(QStringLiteral("id"), positionId);
        auto deleting = _gateway.verifiedDelete(query, QStringLiteral("stadium_locations"), positionId,
                                                QStringLiteral("Delete stadium location"), scope);
        co_await deleting;
        _gateway.logAuditAsync(QStringLiteral("stadium_location_deleted"), QStringLiteral("stadium"), positionId,
                               QStringLiteral("stadium_location"));
    } catch (...) {
        logAndRethrowWrapped("deleteStadiumLocation", QStringLiteral("Failed to delete stadium location: "));
    }
}

// For organization "org1", position "p7", millis 1700000000000 and "Plan.PDF" the path is
// "org1/org1_p7_1700000000000.pdf". The list of known extensions and the fallback are both "pdf",
// so the path ends in ".pdf" whatever the file is called.
QString SupabaseStadiumPositionService::instructionPdfPath(const QString &organizationId, const QString &positionId,
                                                           qint64 millis, const QString &fileName) {
    return organizationId + QLatin1Char('/') + organizationId + QLatin1Char('_') + positionId + QLatin1Char('_') +
           QString::number(millis) + QLatin1Char('.') +
           storage_paths::safeExtension(fileName, storage_paths::pdfExtensions(), QStringLiteral("pdf"));
}

QCoro::Task<QString> SupabaseStadiumPositionService::uploadInstructionPdf(QByteArray bytes, QString fileName,
                                                                          QString positionId, QString organizationId,
                                                                          SessionScopePtr scope) {
    try {
        // Thrown inside the try, so the caller receives this as a ContextError with the upload
        // sentence in front, like other failures.
        if (!_storage) {
            throw StateError(QStringLiteral("Object storage is not available."));
        }
        // Whole-number division drops the microseconds: 1700000000123456 becomes 1700000000123.
        // The time in the name gives a later upload for the same position a path of its own.
        const QString path =
            instructionPdfPath(organizationId, positionId, _clock.now().microsSinceEpoch() / 1000, fileName);
        appLog(QStringLiteral("[DEBUG] uploadInstructionPdf: path=") + path);
        ObjectStorage::UploadOptions options;
        options.contentType = QStringLiteral("application/pdf");
        // An object already stored at this path makes the upload fail instead of being
        // overwritten.
        options.upsert = false;
        const auto files = _storage->under(scope);
        auto uploading = files->upload(instructionsBucket, path, bytes, options);
        co_await uploading;
        // Runs after the upload has finished. If the upload throws, this is skipped and the row
        // keeps the path it had before.
        auto updating = verifiedUpdateWhere(_gateway.rest(scope), QStringLiteral("stadium_locations"),
                                            Json{{"instruction_pdf_path", path.toStdString()}}, QStringLiteral("id"),
                                            positionId, QStringLiteral("Instruction PDF upload"));
        co_await updating;
        _gateway.logAuditAsync(QStringLiteral("instruction_pdf_uploaded"), QStringLiteral("pdf"), positionId,
                               QStringLiteral("stadium_location"), organizationId, std::nullopt,
                               Json{{"storage_path", path.toStdString()}});
        co_return path;
    } catch (...) {
        logAndRethrowWrapped("uploadInstructionPdf", QStringLiteral("Failed to upload instruction PDF: "));
    }
}

// The row is matched by positionId alone and storagePath is not compared with it, so the caller
// must pass the path that this row holds.
QCoro::Task<void> SupabaseStadiumPositionService::deleteInstructionPdf(QString positionId, QString storagePath,
                                                                       SessionScopePtr scope) {
    try {
        // Checked before the row is changed, so that without storage the row still names its file.
        if (!_storage) {
            throw StateError(QStringLiteral("Object storage is not available."));
        }
        appLog(QStringLiteral("[DEBUG] deleteInstructionPdf: path=") + storagePath);
        // The row first: a refused update keeps the file it still names.
        auto updating = verifiedUpdateWhere(_gateway.rest(scope), QStringLiteral("stadium_locations"),
                                            Json{{"instruction_pdf_path", nullptr}}, QStringLiteral("id"), positionId,
                                            QStringLiteral("Instruction PDF delete"));
        co_await updating;
        const auto files = _storage->under(scope);
        auto removing = files->remove(instructionsBucket, QStringList{storagePath});
        co_await removing;
        _gateway.logAuditAsync(QStringLiteral("instruction_pdf_deleted"), QStringLiteral("pdf"), positionId,
                               QStringLiteral("stadium_location"), std::nullopt, std::nullopt,
                               Json{{"storage_path", storagePath.toStdString()}});
    } catch (...) {
        logAndRethrowWrapped("deleteInstructionPdf", QStringLiteral("Failed to delete instruction PDF: "));
    }
}

// Takes no session scope and reads through _storage directly, whereas upload and delete first ask
// it for the storage under their scope.
QCoro::Task<QByteArray> SupabaseStadiumPositionService::downloadInstructionPdf(QString storagePath) {
    try {
        if (!_storage) {
            throw StateError(QStringLiteral("Object storage is not available."));
        }
        appLog(QStringLiteral("[DEBUG] downloadInstructionPdf: path=") + storagePath);
        auto downloading = _storage->download(instructionsBucket, storagePath);
        QByteArray bytes = co_await downloading;
        co_return bytes;
    } catch (...) {
        logAndRethrowWrapped("downloadInstructionPdf", QStringLiteral("Failed to download PDF: "));
    }
}

// Joins the two answers in memory and returns copies of the log rows, in their order, with
// "position_name" added. Either argument may be something other than an array: without locations
// the entries are labelled "-", and without logs the list is empty.
QList<Json> SupabaseStadiumPositionService::labelCheckinLogs(const Json &logRows, const Json &locationRows) {
    std::map<QString, QString> labels;
    if (locationRows.is_array()) {
        for (const auto &row : locationRows) {
            // A row that is no object, or has no usable id, ends up with an empty id and is
            // skipped. That also protects the unchecked contains() calls below.
            const QString id = row.is_object() && row.contains("id") ? positionTextOf(row["id"]) : QString();
            if (id.isEmpty()) {
                continue;
            }
            const QString name = row.contains("name") ? positionTextOf(row["name"]).trimmed() : QString();
            const QString shortName =
                row.contains("short_name") ? positionTextOf(row["short_name"]).trimmed() : QString();
            // The short name steps in when the name is blank after trimming: "  " with short name
            // "N1" gives "N1". If both are blank the label is stored as "", and the log then shows
            // "" and not "-". For a repeated id the later row wins.
            labels[id] = name.isEmpty() ? shortName : name;
        }
    }
    QList<Json> entries;
    if (logRows.is_array()) {
        for (const auto &row : logRows) {
            Json entry = row;
            // A missing or null position_id becomes an empty string, which is never a key in
            // labels, so such a log gets "-".
            const QString positionId = row.contains("position_id") ? positionTextOf(row["position_id"]) : QString();
            const auto found = labels.find(positionId);
            entry["position_name"] = (found == labels.end() ? QStringLiteral("-") : found->second).toStdString();
            entries.append(entry);
        }
    }
    return entries;
}

// Runs two requests one after the other, and a failure of either fails the call, so logs are not
// returned without their labels. Positions are loaded by organizationId, so it has to be the
// organization that owns the game's positions; a log whose position is not among them is labelled
// "-".
QCoro::Task<QList<Json>> SupabaseStadiumPositionService::getPositionCheckinLogsForGame(QString gameId,
                                                                                       QString organizationId) {
    try {
        auto logsQuery = _gateway.rest()
                             .from(QStringLiteral("position_checkin_logs"))
                             .select(QStringLiteral("id,position_id,checked_in,event_type,occurred_at,source,"
                                                    "actor_member_id,position_number"))
                             .eq(QStringLiteral("game_id"), gameId)
                             .is(QStringLiteral("sync_deleted_at"), nullptr)
                             .order(QStringLiteral("occurred_at"), true);
        const auto logs = co_await logsQuery.execute();
        auto locationsQuery =
            liveRows(_gateway.rest(), QStringLiteral("stadium_locations"), QStringLiteral("id,name,short_name"))
                .eq(QStringLiteral("organization_id"), organizationId);
        const auto locations = co_await locationsQuery.execute();
        co_return labelCheckinLogs(logs.data, locations.data);
    } catch (...) {
        // Wraps without logging, unlike the other handlers in this class, so a failure here shows
        // up in the log only if the caller writes it.
        rethrowWrapped(QStringLiteral("Failed to load check-in logs for game: "), std::current_exception());
    }
}

// The keys are the argument names of the database function, which PostgREST uses to find it, so
// they must change together with that function. Absent optional values are sent as null, which
// keeps the set of keys the same for each call.
Json SupabaseStadiumPositionService::checkinMutationParams(const CheckinMutation &m) {
    Json params = Json::object();
    params["p_mutation_id"] = m.mutationId.toStdString();
    params["p_game_id"] = m.gameId.toStdString();
    params["p_position_id"] = m.positionId.toStdString();
    params["p_checkin_id"] = m.checkinId.toStdString();
    params["p_log_id"] = m.logId.toStdString();
    params["p_checked_in"] = m.checkedIn;
    // Converted to UTC first, so the text does not depend on the device's time zone: 14:00 at
    // +02:00 is sent as 12:00 UTC.
    params["p_occurred_at"] = m.occurredAt.toUtc().toIso8601().toStdString();
    params["p_expected_revision"] = m.expectedRevision;
    params["p_actor_member_id"] = positionOptionalText(m.actorMemberId);
    params["p_position_number"] = positionOptionalText(m.positionNumber);
    params["p_source"] = m.source.toStdString();
    return params;
}

// There is no try block, so errors reach the caller with their own type and without a prefix. The
// mutation id and the expected revision come from the caller and are passed on unchanged.
QCoro::Task<Json> SupabaseStadiumPositionService::applyPositionCheckinMutation(CheckinMutation mutation,
                                                                               SessionScopePtr scope) {
    const Json params = checkinMutationParams(mutation);
    auto calling = _gateway.resilientRpc().call(QStringLiteral("apply_position_checkin_mutation"), params, scope);
    Json result = co_await calling;
    // An answer such as null or an array is raised as a type error, so callers can rely on getting
    // an object. The remote call has already been answered by then, so this error does not mean
    // that the mutation was not applied.
    if (!result.is_object()) {
        throw JsonTypeError(QStringLiteral("apply_position_checkin_mutation answered ") + json::kindName(result) +
                            QStringLiteral(", not a map"));
    }
    co_return result;
}

} // namespace quorvel
