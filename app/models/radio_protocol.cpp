/*
 * Reads the radio protocol's sessions, audio segments, transcript entries, aliases and voice
 * profiles from JSON, and writes sessions and segments back. Small rule types wrap the reading
 * helpers, and the field tables bind them to keys and members; a record whose keys are not all
 * sent back is split over two tables. Entries read this way are then joined into speaker turns by
 * coalesceRadioProtocolEntries, which relies on the source ids and speaker clusters that
 * RadioProtocolEntry::fromJson fills in. Display texts and speaker names are worked out on demand
 * from the stored fields.
 */
#include "models/radio_protocol.h"

#include "models/game.h"
#include "models/record_fields.h"
#include "models/record_read.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

using record_read::present;
using record_read::textForm;

// Texts are read in their text form: the backend may send a number where a text is expected.
QString radioText(const Json &json, std::string_view key, const QString &fallback = {}) {
    const Json *value = present(json, key);
    return value ? textForm(*value) : fallback;
}

std::optional<QString> radioOptText(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

// For keys without which a row is useless, such as ids: the exception ends the reading of the
// whole record, where the other text helpers would go on with a default.
QString radioRequiredText(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value) {
        // The size is passed along because a string_view need not end in a null character.
        throw FormatException(QStringLiteral("%1 is missing").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    }
    return textForm(*value);
}

// A number sent as text, such as "12", gives the fallback, as does a real number that
// truncateNumber turns down.
qint64 radioInt(const Json &json, std::string_view key, qint64 fallback = 0) {
    const Json *value = present(json, key);
    if (!value || !value->is_number()) {
        return fallback;
    }
    // Integers are taken directly because a detour through double would lose digits above 2^53.
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    return record_read::truncateNumber(value->get<double>()).value_or(fallback);
}

// None stays apart from 0.0, so an unknown confidence is not mistaken for a very low one.
std::optional<double> radioOptReal(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

// Only a JSON boolean counts. A 0 or 1 gives the fallback, so a needs_review of 0 still reads as
// true; RadioOptIn below follows a different rule.
bool radioBool(const Json &json, std::string_view key, bool fallback) {
    const Json *value = present(json, key);
    if (!value) {
        return fallback;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    return fallback;
}

// Unlike the text helpers, this does not accept a number: a time has to arrive as a string.
Timestamp radioRequiredTime(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value || !value->is_string()) {
        throw FormatException(
            QStringLiteral("%1 is missing or not a time").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    }
    return Timestamp::parse(QString::fromStdString(value->get<std::string>()));
}

// An absent value or one of another type gives none, so an odd end time does not cost the whole
// session.
std::optional<Timestamp> radioOptTime(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return Timestamp::tryParse(QString::fromStdString(value->get<std::string>()));
}

// Items that are not objects are dropped without notice, so the result can be shorter than the
// array: one object, a 5 and a null give a list of one. A value that is no array gives an empty
// list.
std::vector<Json> radioMapList(const Json &json, std::string_view key) {
    std::vector<Json> out;
    const Json *value = present(json, key);
    if (value && value->is_array()) {
        for (const Json &item : *value) {
            if (item.is_object()) {
                out.push_back(item);
            }
        }
    }
    return out;
}

// Here every item is kept and turned into text, unlike in radioMapList, so the result is as long
// as the array.
QStringList radioTextList(const Json &json, std::string_view key) {
    QStringList out;
    const Json *value = present(json, key);
    if (value && value->is_array()) {
        for (const Json &item : *value) {
            out.append(textForm(item));
        }
    }
    return out;
}

// None, an empty text and bare white space all count as blank, which lets the display functions
// below move on to their next choice.
bool radioBlank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

// None is written as an explicit null, so the key stays in the output.
Json radioTextOrNull(const std::optional<QString> &text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Converting to UTC first means that the same instant is written the same way whatever offset it
// was read with.
Json radioUtcTime(const Timestamp &time) {
    return time.toUtc().toIso8601().toStdString();
}

// The rules of the radio protocol's rows for record_fields tables: lenient reads (see above);
// texts are written as they are, times in UTC.
struct RadioRequiredText {
    static QString read(const Json &json, std::string_view key) { return radioRequiredText(json, key); }
    static Json write(const QString &value) { return value.toStdString(); }
};

struct RadioOptText {
    static std::optional<QString> read(const Json &json, std::string_view key) { return radioOptText(json, key); }
    static Json write(const std::optional<QString> &value) { return radioTextOrNull(value); }
};

// The fallback belongs to the table entry, which is why read is not static here. It becomes an
// ordinary value once read: a session without a status reads as "recording" and is written back as
// "recording".
struct RadioText {
    QString fallback;
    QString read(const Json &json, std::string_view key) const { return radioText(json, key, fallback); }
    static Json write(const QString &value) { return value.toStdString(); }
};

struct RadioInt {
    static qint64 read(const Json &json, std::string_view key) { return radioInt(json, key); }
    static Json write(qint64 value) { return value; }
};

// There is no write, because the tables that use this rule, those of entries and voice profiles,
// are only read here. A table has to be given rules with a write before its write can be used.
struct RadioOptReal {
    static std::optional<double> read(const Json &json, std::string_view key) { return radioOptReal(json, key); }
};

// A missing number becomes 0.0 and is written as 0.0, so after a round trip it can't be told from
// a real zero.
struct RadioRealOrZero {
    static double read(const Json &json, std::string_view key) { return radioOptReal(json, key).value_or(0.0); }
    static Json write(double value) { return value; }
};

struct RadioBool {
    bool fallback = false;
    bool read(const Json &json, std::string_view key) const { return radioBool(json, key, fallback); }
};

struct RadioRequiredTime {
    static Timestamp read(const Json &json, std::string_view key) { return radioRequiredTime(json, key); }
    static Json write(const Timestamp &value) { return radioUtcTime(value); }
};

struct RadioOptTime {
    static std::optional<Timestamp> read(const Json &json, std::string_view key) { return radioOptTime(json, key); }
    static Json write(const std::optional<Timestamp> &value) { return value ? radioUtcTime(*value) : Json(nullptr); }
};

struct RadioMapList {
    static std::vector<Json> read(const Json &json, std::string_view key) { return radioMapList(json, key); }
};

struct RadioTextList {
    static QStringList read(const Json &json, std::string_view key) { return radioTextList(json, key); }
};

// A stored true or 1 opts in; anything else does not.
struct RadioOptIn {
    static bool read(const Json &json, std::string_view key) {
        const Json *optIn = present(json, key);
        return optIn &&
               ((optIn->is_boolean() && optIn->get<bool>()) || (optIn->is_number() && optIn->get<double>() == 1.0));
    }
    static Json write(bool value) { return value; }
};

using record_fields::field;
using record_fields::fieldTable;

// The keys the backend takes, in its order; the two analysis results after them are only read.
const auto kSessionFields = fieldTable<RadioProtocolSession>(
    field("id", &RadioProtocolSession::id, RadioRequiredText{}),
    field("organization_id", &RadioProtocolSession::organizationId, RadioRequiredText{}),
    field("game_id", &RadioProtocolSession::gameId, RadioOptText{}),
    field("created_by", &RadioProtocolSession::createdBy, RadioRequiredText{}),
    field("session_type", &RadioProtocolSession::sessionType, RadioText{QStringLiteral("test")}),
    field("title", &RadioProtocolSession::title, RadioText{}),
    field("status", &RadioProtocolSession::status, RadioText{QStringLiteral("recording")}),
    field("started_at", &RadioProtocolSession::startedAt, RadioRequiredTime{}),
    field("ended_at", &RadioProtocolSession::endedAt, RadioOptTime{}),
    field("duration_ms", &RadioProtocolSession::durationMs, RadioInt{}),
    field("language", &RadioProtocolSession::language, RadioText{QStringLiteral("de")}),
    field("legal_confirmation_at", &RadioProtocolSession::legalConfirmationAt, RadioRequiredTime{}),
    field("analysis_status", &RadioProtocolSession::analysisStatus, RadioText{QStringLiteral("live")}),
    field("finalization_progress", &RadioProtocolSession::finalizationProgress, RadioRealOrZero{}),
    field("finalization_revision", &RadioProtocolSession::finalizationRevision, RadioInt{}));

// Kept apart because toJson writes only kSessionFields. evaluation_opt_in is the exception: it is
// read here, and toJson adds it by hand. Moving one of the other keys to kSessionFields would
// start sending it to the backend.
const auto kSessionAnalysisFields = fieldTable<RadioProtocolSession>(
    field("analysis_model_version", &RadioProtocolSession::analysisModelVersion, RadioOptText{}),
    field("finalization_error", &RadioProtocolSession::finalizationError, RadioOptText{}),
    field("evaluation_opt_in", &RadioProtocolSession::evaluationOptIn, RadioOptIn{}));

// The keys the server stores; the upload state after them is the device's own.
const auto kSegmentFields = fieldTable<RadioProtocolSegment>(
    field("id", &RadioProtocolSegment::id, RadioRequiredText{}),
    field("session_id", &RadioProtocolSegment::sessionId, RadioRequiredText{}),
    field("sequence_no", &RadioProtocolSegment::sequenceNo, RadioInt{}),
    field("started_offset_ms", &RadioProtocolSegment::startedOffsetMs, RadioInt{}),
    field("ended_offset_ms", &RadioProtocolSegment::endedOffsetMs, RadioInt{}),
    field("byte_size", &RadioProtocolSegment::byteSize, RadioInt{}),
    field("sha256", &RadioProtocolSegment::sha256, RadioText{}),
    field("storage_path", &RadioProtocolSegment::storagePath, RadioText{}),
    field("mime_type", &RadioProtocolSegment::mimeType, RadioText{QStringLiteral("audio/mp4")}));

// Read by fromJson but left out by toServerJson. A row without a status, as one from the server
// may be, reads as "pending".
const auto kSegmentUploadFields = fieldTable<RadioProtocolSegment>(
    field("status", &RadioProtocolSegment::status, RadioText{QStringLiteral("pending")}),
    field("local_path", &RadioProtocolSegment::localPath, RadioOptText{}),
    field("last_error", &RadioProtocolSegment::lastError, RadioOptText{}));

// Read only: entries are written through their own operations.
const auto kEntryFields = fieldTable<RadioProtocolEntry>(
    field("id", &RadioProtocolEntry::id, RadioRequiredText{}),
    field("session_id", &RadioProtocolEntry::sessionId, RadioRequiredText{}),
    field("segment_id", &RadioProtocolEntry::segmentId, RadioOptText{}),
    field("start_offset_ms", &RadioProtocolEntry::startOffsetMs, RadioInt{}),
    field("end_offset_ms", &RadioProtocolEntry::endOffsetMs, RadioInt{}),
    field("raw_text", &RadioProtocolEntry::rawText, RadioText{}),
    field("edited_text", &RadioProtocolEntry::editedText, RadioOptText{}),
    field("speaker_cluster", &RadioProtocolEntry::speakerCluster, RadioText{QStringLiteral("speaker_1")}),
    field("speaker_label", &RadioProtocolEntry::speakerLabel, RadioOptText{}),
    field("speaker_confidence", &RadioProtocolEntry::speakerConfidence, RadioOptReal{}),
    field("identity_confidence", &RadioProtocolEntry::identityConfidence, RadioOptReal{}),
    field("identity_source", &RadioProtocolEntry::identitySource, RadioText{QStringLiteral("unknown")}),
    field("needs_review", &RadioProtocolEntry::needsReview, RadioBool{true}),
    field("revision", &RadioProtocolEntry::revision, RadioInt{}),
    field("analysis_state", &RadioProtocolEntry::analysisState, RadioText{QStringLiteral("provisional")}),
    field("role_label", &RadioProtocolEntry::roleLabel, RadioOptText{}),
    field("person_label", &RadioProtocolEntry::personLabel, RadioOptText{}),
    field("word_timestamps", &RadioProtocolEntry::wordTimestamps, RadioMapList{}),
    field("identity_candidates", &RadioProtocolEntry::identityCandidates, RadioMapList{}));

// Only the id is required; an alias without lists is read with empty ones.
const auto kAliasFields = fieldTable<RadioProtocolAlias>(
    field("id", &RadioProtocolAlias::id, RadioRequiredText{}),
    field("canonical_label", &RadioProtocolAlias::canonicalLabel, RadioText{}),
    field("aliases", &RadioProtocolAlias::aliases, RadioTextList{}),
    field("phrase_patterns", &RadioProtocolAlias::phrasePatterns, RadioTextList{}),
    field("entity_type", &RadioProtocolAlias::entityType, RadioText{QStringLiteral("person")}),
    field("role_label", &RadioProtocolAlias::roleLabel, RadioOptText{}),
    field("person_label", &RadioProtocolAlias::personLabel, RadioOptText{}));

// Missing measurements differ: sample_seconds becomes 0, while quality_score stays none, so "not
// rated" remains visible.
const auto kVoiceProfileFields = fieldTable<RadioProtocolVoiceProfile>(
    field("id", &RadioProtocolVoiceProfile::id, RadioRequiredText{}),
    field("role_label", &RadioProtocolVoiceProfile::roleLabel, RadioOptText{}),
    field("person_label", &RadioProtocolVoiceProfile::personLabel, RadioOptText{}),
    field("status", &RadioProtocolVoiceProfile::status, RadioText{QStringLiteral("recording")}),
    field("sample_seconds", &RadioProtocolVoiceProfile::sampleSeconds, RadioRealOrZero{}),
    field("quality_score", &RadioProtocolVoiceProfile::qualityScore, RadioOptReal{}),
    field("last_error", &RadioProtocolVoiceProfile::lastError, RadioOptText{}));

// Keeps the order and the first occurrence. Since the target is searched as it grows, repeats
// within more are dropped too, but repeats already in target stay; mergeRadioEntries removes those
// beforehand.
void appendMissing(QStringList &target, const QStringList &more) {
    for (const QString &item : more) {
        if (!target.contains(item)) {
            target.append(item);
        }
    }
}

// Two entries match by label, ignoring case and outer spaces, or by one shared cluster; different
// labels alone do not rule a match out. A merged entry holds the clusters of all its parts, so if
// A and B were joined by label, a following entry of cluster B matches even without a label.
bool sameRadioSpeaker(const RadioProtocolEntry &previous, const RadioProtocolEntry &next) {
    if (!radioBlank(previous.speakerLabel) && !radioBlank(next.speakerLabel) &&
        previous.speakerLabel->trimmed().compare(next.speakerLabel->trimmed(), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return std::any_of(previous.speakerClusters.begin(), previous.speakerClusters.end(),
                       [&](const QString &cluster) { return next.speakerClusters.contains(cluster); });
}

// Joins two neighbouring entries into one turn. The result starts as a copy of the earlier entry,
// so its id, turn id, segment and start offset stay; p must therefore be the one that starts
// first.
RadioProtocolEntry mergeRadioEntries(const RadioProtocolEntry &p, const RadioProtocolEntry &n) {
    // A missing confidence counts as 0, and a tie keeps the earlier entry's identity: 0.9 against
    // 0.9 stays with p.
    const bool nextStronger = n.identityConfidence.value_or(0.0) > p.identityConfidence.value_or(0.0);
    const RadioProtocolEntry &strong = nextStronger ? n : p;
    RadioProtocolEntry merged = p;
    // The later entry may end inside the earlier one: 0 to 5000 joined with 4000 to 4500 must
    // still end at 5000.
    merged.endOffsetMs = std::max(p.endOffsetMs, n.endOffsetMs);
    merged.rawText = radio_protocol_detail::joinRadioText(p.displayText(), n.displayText());
    // The joined raw text already contains both edits. An edit copied from p would take precedence
    // in displayText and hide the text that came from n.
    merged.editedText.reset();
    // All identity fields come from the same side, so that a role, a person and a confidence from
    // different guesses are never mixed.
    merged.speakerCluster = strong.speakerCluster;
    merged.speakerLabel = strong.speakerLabel;
    merged.identityConfidence = strong.identityConfidence;
    merged.identitySource = strong.identitySource;
    merged.roleLabel = strong.roleLabel;
    merged.personLabel = strong.personLabel;
    merged.identityCandidates = strong.identityCandidates;
    // The joined turn is only as certain as its weaker part: 0.8 and 0.6 give 0.6. If one side has
    // no value, the other's is used.
    if (p.speakerConfidence && n.speakerConfidence) {
        merged.speakerConfidence = std::min(*p.speakerConfidence, *n.speakerConfidence);
    } else {
        merged.speakerConfidence = p.speakerConfidence ? p.speakerConfidence : n.speakerConfidence;
    }
    merged.needsReview = p.needsReview || n.needsReview;
    merged.sourceEntryIds = p.sourceEntryIds;
    merged.sourceEntryIds.removeDuplicates();
    appendMissing(merged.sourceEntryIds, n.sourceEntryIds);
    merged.speakerClusters = p.speakerClusters;
    merged.speakerClusters.removeDuplicates();
    appendMissing(merged.speakerClusters, n.speakerClusters);
    merged.revision = std::max(p.revision, n.revision);
    // One final part makes the whole turn final, and a "manual" state becomes "final" here.
    merged.analysisState = (p.isFinal() || n.isFinal()) ? QStringLiteral("final") : QStringLiteral("provisional");
    merged.wordTimestamps = p.wordTimestamps;
    merged.wordTimestamps.insert(merged.wordTimestamps.end(), n.wordTimestamps.begin(), n.wordTimestamps.end());
    merged.identityEvidence = p.identityEvidence;
    // Where both sides have evidence under the same key, the later entry's value replaces the
    // earlier one.
    for (const auto &[key, value] : n.identityEvidence.items()) {
        merged.identityEvidence[key] = value;
    }
    return merged;
}

} // namespace

// The second table fills further members of the record the first one made, so the required keys
// are checked before the analysis results are read.
RadioProtocolSession RadioProtocolSession::fromJson(const Json &json) {
    RadioProtocolSession s = kSessionFields.read(json);
    kSessionAnalysisFields.readInto(json, s);
    return s;
}

Json RadioProtocolSession::toJson() const {
    Json out = kSessionFields.write(*this);
    out["evaluation_opt_in"] = evaluationOptIn;
    return out;
}

// The status is always replaced, while none for the end or the duration keeps the current value;
// an end time once set can't be cleared this way.
RadioProtocolSession RadioProtocolSession::copyWith(QString newStatus, std::optional<Timestamp> newEndedAt,
                                                    std::optional<qint64> newDurationMs) const {
    RadioProtocolSession copy = *this;
    copy.status = std::move(newStatus);
    if (newEndedAt) {
        copy.endedAt = newEndedAt;
    }
    if (newDurationMs) {
        copy.durationMs = *newDurationMs;
    }
    return copy;
}

RadioProtocolSegment RadioProtocolSegment::fromJson(const Json &json) {
    RadioProtocolSegment s = kSegmentFields.read(json);
    kSegmentUploadFields.readInto(json, s);
    return s;
}

Json RadioProtocolSegment::toServerJson() const {
    return kSegmentFields.write(*this);
}

RadioProtocolEntry RadioProtocolEntry::fromJson(const Json &json) {
    RadioProtocolEntry e = kEntryFields.read(json);
    // Without a turn of its own, an entry is its own turn.
    e.turnId = radioText(json, "turn_id", e.id);
    e.identityEvidence = record_read::objectOrEmpty(json, "identity_evidence");
    // Each entry starts out as its own only source and cluster. Merging adds to these lists, and
    // sameRadioSpeaker needs the clusters to match entries that have no label.
    e.sourceEntryIds = {e.id};
    e.speakerClusters = {e.speakerCluster};
    return e;
}

// The marker is tested before the edit is used, otherwise it would be shown as text. The empty
// result for a hidden entry is what makes coalesceRadioProtocolEntries leave it out. A blank edit
// falls back to the raw text.
QString RadioProtocolEntry::displayText() const {
    if (editedText && *editedText == kHiddenMarker) {
        return {};
    }
    if (!radioBlank(editedText)) {
        return editedText->trimmed();
    }
    return rawText.trimmed();
}

// A "manual" entry counts as final, just like one marked "final".
bool RadioProtocolEntry::isFinal() const {
    return analysisState == QLatin1String("final") || analysisState == QLatin1String("manual");
}

// Prefers role and person, then the speaker label, then a name made from the cluster. An entry
// with none of the labels and the cluster "speaker_1" shows as "Unbekannt · Sprecher 1".
QString RadioProtocolEntry::displaySpeaker() const {
    QStringList parts;
    if (!radioBlank(roleLabel)) {
        parts.append(roleLabel->trimmed());
    }
    // If role and person are the same text, it is shown once.
    if (!radioBlank(personLabel) && !parts.contains(personLabel->trimmed())) {
        parts.append(personLabel->trimmed());
    }
    if (!parts.isEmpty()) {
        return parts.join(QStringLiteral(" \u00B7 "));
    }
    if (!radioBlank(speakerLabel)) {
        return speakerLabel->trimmed();
    }
    return QStringLiteral("Unbekannt \u00B7 ") + radio_protocol_detail::humanizedCluster(speakerCluster);
}

RadioProtocolAlias RadioProtocolAlias::fromJson(const Json &json) {
    return kAliasFields.read(json);
}

RadioProtocolVoiceProfile RadioProtocolVoiceProfile::fromJson(const Json &json) {
    return kVoiceProfileFields.read(json);
}

// With neither role nor person the result is empty; there is no substitute name as for entries.
// The parts keep their outer spaces.
QString RadioProtocolVoiceProfile::displayLabel() const {
    QStringList parts;
    if (!radioBlank(roleLabel)) {
        parts.append(*roleLabel);
    }
    if (!radioBlank(personLabel) && !parts.contains(*personLabel)) {
        parts.append(*personLabel);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Each row adds to exactly one counter. A missing or unknown status counts as pending, so a state
// this client does not know keeps isReady false.
RadioProtocolProcessingProgress RadioProtocolProcessingProgress::fromRows(const std::vector<Json> &rows) {
    RadioProtocolProcessingProgress progress;
    for (const Json &row : rows) {
        const QString status = radioText(row, "status");
        if (status == QLatin1String("complete")) {
            ++progress.complete;
        } else if (status == QLatin1String("failed")) {
            ++progress.failed;
        } else if (status == QLatin1String("processing")) {
            ++progress.processing;
        } else {
            ++progress.pending;
        }
    }
    return progress;
}

// At least one completed row is required, so an empty list is not ready. A single failure also
// blocks it: three complete and one failed give false.
bool RadioProtocolProcessingProgress::isReady() const {
    return complete > 0 && pending == 0 && processing == 0 && failed == 0;
}

// Makes one pass over the entries in time order and compares each with the last turn built so far.
// The list is taken by value, so the entries can be moved out of it.
QList<RadioProtocolEntry> coalesceRadioProtocolEntries(QList<RadioProtocolEntry> entries) {
    QList<RadioProtocolEntry> visible;
    for (RadioProtocolEntry &entry : entries) {
        // Hidden and empty entries go first. Left in, they would stand between two entries of one
        // speaker and could keep them from being joined.
        if (!entry.displayText().isEmpty()) {
            visible.append(std::move(entry));
        }
    }
    // The pass below depends on this order, since it looks only at the last turn. The stable sort
    // keeps entries with the same start in the order they came in.
    std::stable_sort(visible.begin(), visible.end(), [](const RadioProtocolEntry &a, const RadioProtocolEntry &b) {
        return a.startOffsetMs < b.startOffsetMs;
    });
    QList<RadioProtocolEntry> result;
    for (const RadioProtocolEntry &next : visible) {
        if (result.isEmpty()) {
            result.append(next);
            continue;
        }
        const RadioProtocolEntry &previous = result.last();
        // A negative gap is an overlap. With a turn ending at 5000, the same speaker's entry joins
        // it when it starts from 3800 to 7600, both included; at 3799 or 7601 it begins a new
        // turn.
        const qint64 gap = next.startOffsetMs - previous.endOffsetMs;
        if (gap < -1200 || !sameRadioSpeaker(previous, next) || gap > 2600) {
            result.append(next);
        } else {
            // The joined turn is what the next entry is compared with, so a long run of entries
            // can grow into one turn. The merge returns a complete new entry before the one that
            // previous refers to is overwritten.
            result.last() = mergeRadioEntries(previous, next);
        }
    }
    return result;
}

// Breaks and the time before kick-off count as active as well. A game without a status, or with
// one not listed here, does not.
bool isRadioProtocolActiveGame(const Game &game) {
    static const QSet<QString> active = {
        QStringLiteral("preparation"),
        QStringLiteral("first_half"),
        QStringLiteral("halftime"),
        QStringLiteral("second_half"),
        QStringLiteral("regular_time_ended"),
        QStringLiteral("extra_time_first_half"),
        QStringLiteral("extra_time_halftime"),
        QStringLiteral("extra_time_second_half"),
        QStringLiteral("penalty_shootout"),
    };
    return game.status && active.contains(*game.status);
}

namespace radio_protocol_detail {

// Appends next to previous with a single space and tidies the punctuation at the seam. If either
// side is empty, the other is returned without this tidying.
QString joinRadioText(const QString &previous, const QString &next) {
    const QString trimmedNext = next.trimmed();
    if (previous.isEmpty()) {
        return trimmedNext;
    }
    if (trimmedNext.isEmpty()) {
        return previous;
    }
    // Overlapping recordings can repeat the last words: "Tor für uns" followed by "für uns" stays
    // "Tor für uns".
    if (previous.endsWith(trimmedNext, Qt::CaseInsensitive)) {
        return previous;
    }
    static const QRegularExpression spaceBeforePunctuation(QStringLiteral("\\s+([,.;:!?])"));
    static const QRegularExpression repeatedQuestion(QStringLiteral("\\?{2,}"));
    static const QRegularExpression repeatedSpace(QStringLiteral("\\s{2,}"));
    QString joined = previous + QLatin1Char(' ') + trimmedNext;
    joined.replace(spaceBeforePunctuation, QStringLiteral("\\1"));
    joined.replace(repeatedQuestion, QStringLiteral("?"));
    joined.replace(repeatedSpace, QStringLiteral(" "));
    return joined.trimmed();
}

// Gives "Sprecher 3.2" for "segment_3_speaker_2", "Sprecher 1" for "speaker_1", and the whole
// cluster name after "Sprecher" when it does not end in digits.
QString humanizedCluster(const QString &cluster) {
    static const QRegularExpression segmentSpeaker(QStringLiteral("^segment_(\\d+)_speaker_(\\d+)$"));
    static const QRegularExpression trailingDigits(QStringLiteral("(\\d+)$"));
    // The full form is tried first, because the trailing digits match it too and would give
    // speaker 2 of every segment the same name.
    const auto full = segmentSpeaker.match(cluster);
    if (full.hasMatch()) {
        return QStringLiteral("Sprecher %1.%2").arg(full.captured(1), full.captured(2));
    }
    const auto tail = trailingDigits.match(cluster);
    if (tail.hasMatch()) {
        return QStringLiteral("Sprecher ") + tail.captured(1);
    }
    return QStringLiteral("Sprecher ") + cluster;
}

} // namespace radio_protocol_detail

} // namespace quorvel
