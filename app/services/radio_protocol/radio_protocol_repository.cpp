/*
 * Reads and writes the radio log's tables, audio buckets and server functions through the Supabase
 * client. List reads pass a query to radioList, which turns the rows of the answer into model
 * objects, while writes build a Json row and await its answer through answerOf. Uploading a
 * segment and enrolling a voice run in steps, with the stored audio and the table row in place
 * before the server function is called. Most arguments come in by value because a coroutine can be
 * suspended long after its caller's own variables are gone.
 */
#include "services/radio_protocol/radio_protocol_repository.h"

#include "services/supabase/postgrest_answer.h"
#include "services/supabase/supabase_service.h"

#include <supabase/client.h>
#include <supabase/functions.h>
#include <supabase/realtime.h>
#include <supabase/storage.h>

#include <QFileInfo>

namespace quorvel {

namespace {

const QString kRadioSessions = QStringLiteral("radio_protocol_sessions");
const QString kRadioSegments = QStringLiteral("radio_protocol_segments");
const QString kRadioEntries = QStringLiteral("radio_protocol_entries");
const QString kRadioAliases = QStringLiteral("radio_protocol_aliases");
const QString kRadioProfiles = QStringLiteral("radio_protocol_voice_profiles");

// An answer that is no array, such as null or a single object, gives an empty vector, so callers
// can loop over the result without checking its shape.
std::vector<Json> radioRows(const Json &data) {
    std::vector<Json> rows;
    if (data.is_array()) {
        for (const Json &row : data) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Blank text becomes a JSON null, so the column is emptied instead of holding an empty string: "
// " gives null and " Nord 1 " gives "Nord 1".
Json radioTrimmedOrNull(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

// Blank items are dropped, while order and duplicates stay: {" a ", "", "a"} gives ["a", "a"].
// With nothing left the result is an empty array, not null, so an update with it clears the stored
// list.
Json radioTrimmedList(const QStringList &items) {
    Json out = Json::array();
    for (const QString &item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty()) {
            out.push_back(trimmed.toStdString());
        }
    }
    return out;
}

// An object that is there already: a repeated upload of the same segment.
bool isExistingObject(const supabase::BackendException &error) {
    // Any one of the three signs is enough, since the conflict may show in the status, in the code
    // or only in the text. The message is lowered first, so "Already Exists" matches too.
    return error.effectiveStatus() == 409 || error.code() == QLatin1String("409") ||
           error.message().toLower().contains(QLatin1String("already exists"));
}

// With upsert off, uploading to a path that is taken raises an error instead of replacing the
// audio. uploadSegment depends on that: it recognises the error through isExistingObject and goes
// on.
supabase::FileOptions radioAudioOptions(const QString &contentType) {
    supabase::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.contentType = contentType;
    options.upsert = false;
    return options;
}

// The name and body are parameters by value, so they live in this coroutine's frame until the call
// has finished. The client is only referenced and has to outlive the call.
QCoro::Task<supabase::FunctionResponse> radioInvoke(supabase::SupabaseClient &client, QString name, Json body) {
    auto calling = client.functions().invoke(name, body);
    co_return co_await calling;
}

// The rows of a list read, each read as a T, in the order of the answer.
template <typename T> QCoro::Task<QList<T>> radioList(supabase::PostgrestQuery query) {
    // T needs a static fromJson that takes one row. A failed read throws out of the co_await, so a
    // caller can tell it from an empty list.
    auto reading = answerOf(std::move(query));
    const Json data = co_await reading;
    QList<T> out;
    for (const Json &row : radioRows(data)) {
        out.append(T::fromJson(row));
    }
    co_return out;
}

// A speaker named by hand, with full confidence.
void radioNameSpeaker(Json &values, const QString &label) {
    values["speaker_label"] = label.toStdString();
    values["identity_confidence"] = 1;
    values["identity_source"] = "manual";
}

// Marks entry rows as corrected by hand: by whom and when, and no longer awaiting review.
void radioMarkCorrected(Json &values, const QString &memberId, const std::string &now) {
    values["analysis_state"] = "manual";
    values["needs_review"] = false;
    values["corrected_by"] = memberId.toStdString();
    values["corrected_at"] = now;
    values["updated_at"] = now;
}

} // namespace

// Both are kept as references, so the client and the clock must outlive the repository and every
// task it has started.
RadioProtocolRepository::RadioProtocolRepository(supabase::SupabaseClient &client, Clock &clock)
    : _client(client), _clock(clock) {}

// Converted to UTC before formatting, so the stored times do not depend on the time zone of the
// machine. The time comes from the clock passed in, not from the system directly.
QString RadioProtocolRepository::nowText() const {
    return _clock.now().toUtc().toIso8601();
}

QCoro::Task<QList<RadioProtocolSession>> RadioProtocolRepository::getSessions(QString organizationId) {
    auto query = _client.from(kRadioSessions).select().eq("organization_id", organizationId).order("started_at", false);
    auto listing = radioList<RadioProtocolSession>(query);
    co_return co_await listing;
}

// single() asks for exactly one row, so an unknown id is a failure here. ensureSession uses
// maybeSingle() instead because there a missing row is an expected answer.
QCoro::Task<RadioProtocolSession> RadioProtocolRepository::getSession(QString sessionId) {
    auto query = _client.from(kRadioSessions).select().eq("id", sessionId).single();
    auto reading = answerOf(query);
    const Json data = co_await reading;
    co_return RadioProtocolSession::fromJson(data);
}

// Makes the backend's row match the local session and can be repeated for the same id: the first
// call inserts the whole session, later calls find the row and update it. This lets the sync send
// a session again when it could not record the earlier success.
QCoro::Task<void> RadioProtocolRepository::ensureSession(RadioProtocolSession session) {
    auto lookup = _client.from(kRadioSessions).select(QStringLiteral("id")).eq("id", session.id).maybeSingle();
    auto looking = answerOf(lookup);
    const Json existing = co_await looking;
    if (existing.is_null()) {
        {
            auto write = _client.from(kRadioSessions).insert(session.toJson());
            auto writing = answerOf(write);
            co_await writing;
        }
        co_return;
    }
    // An existing row gets only its progress fields. Title, organization and the other columns
    // keep what the backend holds, so a repeated send does not undo a change made there.
    Json values = Json::object();
    values["status"] = session.status.toStdString();
    // A session without an end time writes an explicit null, which clears any end time stored
    // before.
    values["ended_at"] = session.endedAt ? Json(session.endedAt->toUtc().toIso8601().toStdString()) : Json(nullptr);
    values["duration_ms"] = session.durationMs;
    values["updated_at"] = nowText().toStdString();
    {
        auto write = _client.from(kRadioSessions).update(values).eq("id", session.id);
        auto writing = answerOf(write);
        co_await writing;
    }
}

// Writes the end of a session without looking whether its row exists. Unlike ensureSession it
// takes no status from the caller but sets "processing", and it needs a real end time.
QCoro::Task<void> RadioProtocolRepository::updateSession(QString sessionId, qint64 durationMs, Timestamp endedAt) {
    Json values = Json::object();
    values["status"] = "processing";
    values["ended_at"] = endedAt.toUtc().toIso8601().toStdString();
    values["duration_ms"] = durationMs;
    values["updated_at"] = nowText().toStdString();
    {
        auto write = _client.from(kRadioSessions).update(values).eq("id", sessionId);
        auto writing = answerOf(write);
        co_await writing;
    }
}

QCoro::Task<void> RadioProtocolRepository::requestFinalization(QString sessionId, bool force) {
    Json body = Json::object();
    body["sessionId"] = sessionId.toStdString();
    // The flag is sent only when set; without it the body holds just the session id.
    if (force) {
        body["force"] = true;
    }
    auto calling = radioInvoke(_client, QStringLiteral("finalize-radio-protocol"), body);
    const auto reply = co_await calling;
    // Any status outside 200 to 299 becomes a StateError with its own code, so the caller does not
    // take a refused request for a started analysis.
    if (reply.status < 200 || reply.status > 299) {
        throw StateError(QStringLiteral("Die Endanalyse konnte nicht gestartet werden."),
                         radio_protocol_errors::kFinalizationRefused);
    }
}

QCoro::Task<void> RadioProtocolRepository::deleteSessionById(QString sessionId) {
    Json body = Json::object();
    body["sessionId"] = sessionId.toStdString();
    try {
        auto calling = radioInvoke(_client, QStringLiteral("delete-radio-protocol"), body);
        co_await calling;
    } catch (const supabase::FunctionsHttpException &error) {
        // The third argument turns off parse exceptions: a body that is no JSON gives a discarded
        // value, for which is_object() is false. That test has to come before value(), which
        // throws on anything but an object.
        const Json answer = Json::parse(error.bodyBytes().toStdString(), nullptr, false);
        // Both the 404 and the NOT_FOUND in the body are required. A 404 with another body, for
        // instance from a function that is not deployed, says nothing about the session and is
        // thrown on.
        const bool gone = error.status() == 404 && answer.is_object() && answer.value("error", Json()) == "NOT_FOUND";
        if (!gone) {
            throw;
        }
    }
}

QCoro::Task<void> RadioProtocolRepository::deleteSession(RadioProtocolSession session) {
    auto deleting = deleteSessionById(session.id);
    co_await deleting;
}

// Takes a segment through three steps: store the audio, insert the row, ask for processing. Each
// step runs only after the one before it succeeded, so a call repeated after a failure picks up
// where the last one stopped. A segment whose row exists goes straight to the processing request.
QCoro::Task<void> RadioProtocolRepository::uploadSegment(RadioProtocolSegment segment) {
    // Both checks run before any request and throw codes of their own. The sync reads these codes
    // in isLostSegmentFile to set the segment aside instead of trying it again.
    if (!segment.localPath || segment.localPath->isEmpty()) {
        throw StateError(QStringLiteral("Segment has no local file"), radio_protocol_errors::kSegmentNoLocalFile);
    }
    if (!QFileInfo::exists(*segment.localPath)) {
        throw StateError(QStringLiteral("Segment file is missing"), radio_protocol_errors::kSegmentFileMissing);
    }
    auto lookup = _client.from(kRadioSegments).select(QStringLiteral("id, status")).eq("id", segment.id).maybeSingle();
    auto looking = answerOf(lookup);
    const Json existing = co_await looking;
    // The row is inserted only after the audio is stored, so a row that is found means the upload
    // is done and neither step is repeated.
    if (existing.is_null()) {
        try {
            auto bucket = _client.storage().from(kAudioBucket);
            const auto options = radioAudioOptions(segment.mimeType);
            auto uploading = bucket.uploadFile(segment.storagePath, *segment.localPath, options);
            co_await uploading;
        } catch (const supabase::BackendException &error) {
            // An earlier attempt may have stored the audio and then failed on the row. The object
            // is then already there, and the insert below still has to happen; every other error
            // ends the call before a row without audio can appear.
            if (!isExistingObject(error)) {
                throw;
            }
        }
        {
            auto write = _client.from(kRadioSegments).insert(segment.toServerJson());
            auto writing = answerOf(write);
            co_await writing;
        }
    }
    // Asked for on each call, also when the row was there before, because an earlier attempt may
    // have failed at just this request.
    Json body = Json::object();
    body["segmentId"] = segment.id.toStdString();
    auto calling = radioInvoke(_client, QStringLiteral("process-radio-protocol-segment"), body);
    co_await calling;
}

// Fetches only the status column of the session's segments and leaves the reckoning to fromRows; a
// session without segments passes it an empty vector.
QCoro::Task<RadioProtocolProcessingProgress> RadioProtocolRepository::getProcessingProgress(QString sessionId) {
    auto query = _client.from(kRadioSegments).select(QStringLiteral("status")).eq("session_id", sessionId);
    auto reading = answerOf(query);
    const Json data = co_await reading;
    co_return RadioProtocolProcessingProgress::fromRows(radioRows(data));
}

QCoro::Task<QList<RadioProtocolEntry>> RadioProtocolRepository::getEntries(QString sessionId) {
    auto query = _client.from(kRadioEntries).select().eq("session_id", sessionId).order("start_offset_ms", false);
    auto listing = radioList<RadioProtocolEntry>(query);
    // The rows go through coalesceRadioProtocolEntries, so an entry in the result may stand for
    // several rows. updateEntry relies on the sourceEntryIds and speakerClusters of such an entry
    // to reach all of them.
    QList<RadioProtocolEntry> entries = co_await listing;
    co_return coalesceRadioProtocolEntries(std::move(entries));
}

// Saves a correction in up to three writes: the text and speaker on the entry's own row, a hidden
// marker on the other rows of its group, and, if asked for, the speaker's name on all rows of the
// same clusters in the session. The first write is checked before the others start, so a refused
// correction does not hide or rename anything.
QCoro::Task<void> RadioProtocolRepository::updateEntry(RadioProtocolEntry entry, QString editedText,
                                                       QString speakerLabel, QString memberId,
                                                       bool applyToWholeSpeaker) {
    const std::string now = nowText().toStdString();
    // An entry that lists no source rows or clusters counts as a group of one, so the code below
    // needs no separate case for it.
    const QStringList groupIds = entry.sourceEntryIds.isEmpty() ? QStringList{entry.id} : entry.sourceEntryIds;
    const QStringList groupClusters =
        entry.speakerClusters.isEmpty() ? QStringList{entry.speakerCluster} : entry.speakerClusters;
    const QString label = speakerLabel.trimmed();
    const bool labelGiven = !label.isEmpty();

    // The entry's row is written even when the label is blank: that removes the name and
    // confidence and sets the source back to "unknown", while the text still counts as corrected
    // by hand.
    Json own = Json::object();
    own["edited_text"] = editedText.trimmed().toStdString();
    own["speaker_label"] = labelGiven ? Json(label.toStdString()) : Json(nullptr);
    own["identity_confidence"] = labelGiven ? Json(1) : Json(nullptr);
    own["identity_source"] = labelGiven ? "manual" : "unknown";
    radioMarkCorrected(own, memberId, now);
    {
        // A correction the row rules refused reaches no row: said so, not taken as saved.
        auto write = _client.from(kRadioEntries).update(own).eq("id", entry.id).select(QStringLiteral("id"));
        auto writing = answerOf(write);
        const Json corrected = co_await writing;
        if (!corrected.is_array() || corrected.empty()) {
            throwMutationVerificationFailure(QStringLiteral("Correct radio entry"), entry.id);
        }
    }

    // The edited text replaces that of the whole group, so the remaining rows must not show their
    // own text beside it. With source ids a, b, c and the entry's id a, row a carries the text and
    // b and c get the marker.
    QStringList others = groupIds;
    others.removeAll(entry.id);
    if (!others.isEmpty()) {
        Json hidden = Json::object();
        hidden["edited_text"] = RadioProtocolEntry::kHiddenMarker.toStdString();
        // A blank label leaves the speaker fields of the hidden rows as they were, unlike the
        // entry's own row, where they are cleared.
        if (labelGiven) {
            radioNameSpeaker(hidden, label);
        }
        radioMarkCorrected(hidden, memberId, now);
        {
            auto write = _client.from(kRadioEntries).update(hidden).in("id", others);
            auto writing = answerOf(write);
            co_await writing;
        }
    }

    // Needs a label, so a blank one cannot wipe the names of a whole cluster. No edited_text is
    // set here, so the rows keep their wording, and the hidden ones their marker.
    if (applyToWholeSpeaker && labelGiven) {
        Json speaker = Json::object();
        radioNameSpeaker(speaker, label);
        radioMarkCorrected(speaker, memberId, now);
        {
            auto write = _client.from(kRadioEntries)
                             .update(speaker)
                             .eq("session_id", entry.sessionId)
                             .in("speaker_cluster", groupClusters);
            auto writing = answerOf(write);
            co_await writing;
        }
    }
}

// Registers three listeners on one channel named after the session. They report only that
// something changed, not what, so the caller has to read the data again. The caller gives the
// returned channel back through unsubscribe.
supabase::RealtimeChannel *RadioProtocolRepository::subscribeToSession(QString sessionId,
                                                                       std::function<void()> onChange) {
    supabase::RealtimeChannel *channel = _client.realtime().channel(QStringLiteral("radio-protocol-") + sessionId);
    // The callback is copied into the lambda, so it may outlive the caller's own object; an empty
    // one is ignored. Whatever it captures must stay valid until the channel is removed.
    const auto call = [onChange](const supabase::RealtimeChange &) {
        if (onChange) {
            onChange();
        }
    };
    channel->onPostgresChanges({supabase::RealtimeEvent::All, QStringLiteral("public"), kRadioEntries,
                                QStringLiteral("session_id=eq.") + sessionId},
                               call);
    channel->onPostgresChanges({supabase::RealtimeEvent::All, QStringLiteral("public"), kRadioSegments,
                                QStringLiteral("session_id=eq.") + sessionId},
                               call);
    // The session's own row is matched by id, the other two tables by session_id. Only updates of
    // it are listened for, so its insertion or deletion triggers no call.
    channel->onPostgresChanges({supabase::RealtimeEvent::Update, QStringLiteral("public"), kRadioSessions,
                                QStringLiteral("id=eq.") + sessionId},
                               call);
    // Comes after the three registrations, so the channel joins with all of them known.
    channel->subscribe();
    return channel;
}

QCoro::Task<void> RadioProtocolRepository::unsubscribe(supabase::RealtimeChannel *channel) {
    auto removing = _client.realtime().removeChannel(channel);
    co_await removing;
}

QCoro::Task<QList<RadioProtocolAlias>> RadioProtocolRepository::getAliases(QString organizationId) {
    auto query =
        _client.from(kRadioAliases).select().eq("organization_id", organizationId).order("canonical_label", false);
    auto listing = radioList<RadioProtocolAlias>(query);
    co_return co_await listing;
}

// Without an aliasId a new row is inserted, with one that row is updated. An update sends every
// editable field, so a blank label or an empty list clears what was stored.
QCoro::Task<void> RadioProtocolRepository::saveAlias(QString organizationId, QString memberId,
                                                     std::optional<QString> aliasId, QString canonicalLabel,
                                                     QStringList aliases, QStringList phrasePatterns,
                                                     QString entityType, QString roleLabel, QString personLabel) {
    Json row = Json::object();
    row["organization_id"] = organizationId.toStdString();
    row["canonical_label"] = canonicalLabel.trimmed().toStdString();
    row["aliases"] = radioTrimmedList(aliases);
    row["phrase_patterns"] = radioTrimmedList(phrasePatterns);
    row["entity_type"] = entityType.toStdString();
    row["role_label"] = radioTrimmedOrNull(roleLabel);
    row["person_label"] = radioTrimmedOrNull(personLabel);
    // The creator is set on insertion only; an edit by another member leaves it as it is.
    if (!aliasId) {
        row["created_by"] = memberId.toStdString();
    }
    row["updated_at"] = nowText().toStdString();
    if (!aliasId) {
        {
            auto write = _client.from(kRadioAliases).insert(row);
            auto writing = answerOf(write);
            co_await writing;
        }
    } else {
        {
            auto write = _client.from(kRadioAliases).update(row).eq("id", *aliasId);
            auto writing = answerOf(write);
            co_await writing;
        }
    }
}

QCoro::Task<void> RadioProtocolRepository::deleteAlias(QString aliasId) {
    {
        auto write = _client.from(kRadioAliases).delete_().eq("id", aliasId);
        auto writing = answerOf(write);
        co_await writing;
    }
}

QCoro::Task<QList<RadioProtocolVoiceProfile>> RadioProtocolRepository::getVoiceProfiles(QString organizationId) {
    auto query = _client.from(kRadioProfiles).select().eq("organization_id", organizationId).order("updated_at", false);
    auto listing = radioList<RadioProtocolVoiceProfile>(query);
    co_return co_await listing;
}

QCoro::Task<void> RadioProtocolRepository::deleteVoiceProfile(QString profileId) {
    {
        auto write = _client.from(kRadioProfiles).delete_().eq("id", profileId);
        auto writing = answerOf(write);
        co_await writing;
    }
}

// Creates the profile row, uploads the sample and then asks the server function to process it. The
// caller chooses profileId, which names both the row and the file: organization "o1" and profile
// "p1" give "o1/p1.wav".
QCoro::Task<void> RadioProtocolRepository::enrollVoiceProfile(std::optional<QString> aliasId, QString samplePath,
                                                              QString memberId, QString organizationId,
                                                              QString personLabel, QString profileId,
                                                              QString roleLabel) {
    const QString storagePath = organizationId + QStringLiteral("/") + profileId + QStringLiteral(".wav");
    Json row = Json::object();
    row["id"] = profileId.toStdString();
    row["organization_id"] = organizationId.toStdString();
    row["alias_id"] = aliasId ? Json(aliasId->toStdString()) : Json(nullptr);
    row["role_label"] = radioTrimmedOrNull(roleLabel);
    row["person_label"] = radioTrimmedOrNull(personLabel);
    row["status"] = "recording";
    row["created_by"] = memberId.toStdString();
    {
        auto write = _client.from(kRadioProfiles).insert(row);
        auto writing = answerOf(write);
        co_await writing;
    }

    auto bucket = _client.storage().from(kEnrollmentBucket);
    // C++ allows no co_await inside a catch handler, so the failure is kept here and the removal,
    // which has to be awaited, runs after the handler.
    std::exception_ptr failure;
    try {
        const auto options = radioAudioOptions(QStringLiteral("audio/wav"));
        auto uploading = bucket.uploadFile(storagePath, samplePath, options);
        co_await uploading;
        Json body = Json::object();
        body["profileId"] = profileId.toStdString();
        body["storagePath"] = storagePath.toStdString();
        auto calling = radioInvoke(_client, QStringLiteral("enroll-radio-voice-profile"), body);
        const auto reply = co_await calling;
        if (reply.status < 200 || reply.status > 299) {
            throw StateError(QStringLiteral("Stimmprofil konnte nicht verarbeitet werden."),
                             radio_protocol_errors::kVoiceProfileFailed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The sample does not stay on the backend without its profile; the row stays "recording".
        try {
            auto removing = bucket.remove(QStringList{storagePath});
            // An error of the removal is swallowed so that the caller gets the failure that caused
            // it.
            co_await removing;
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
}

} // namespace quorvel
