#include "models/radio_protocol.h"

#include "models/game.h"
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

QString radioRequiredText(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value) {
        throw FormatException(QStringLiteral("%1 is missing").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    }
    return textForm(*value);
}

qint64 radioInt(const Json &json, std::string_view key, qint64 fallback = 0) {
    const Json *value = present(json, key);
    if (!value || !value->is_number()) {
        return fallback;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    return record_read::truncateNumber(value->get<double>()).value_or(fallback);
}

std::optional<double> radioOptReal(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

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

Timestamp radioRequiredTime(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value || !value->is_string()) {
        throw FormatException(
            QStringLiteral("%1 is missing or not a time").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    }
    return Timestamp::parse(QString::fromStdString(value->get<std::string>()));
}

std::optional<Timestamp> radioOptTime(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return Timestamp::tryParse(QString::fromStdString(value->get<std::string>()));
}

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

bool radioBlank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

Json radioTextOrNull(const std::optional<QString> &text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

void appendMissing(QStringList &target, const QStringList &more) {
    for (const QString &item : more) {
        if (!target.contains(item)) {
            target.append(item);
        }
    }
}

bool sameRadioSpeaker(const RadioProtocolEntry &previous, const RadioProtocolEntry &next) {
    if (!radioBlank(previous.speakerLabel) && !radioBlank(next.speakerLabel) &&
        previous.speakerLabel->trimmed().compare(next.speakerLabel->trimmed(), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return std::any_of(previous.speakerClusters.begin(), previous.speakerClusters.end(),
                       [&](const QString &cluster) { return next.speakerClusters.contains(cluster); });
}

RadioProtocolEntry mergeRadioEntries(const RadioProtocolEntry &p, const RadioProtocolEntry &n) {
    const bool nextStronger = n.identityConfidence.value_or(0.0) > p.identityConfidence.value_or(0.0);
    const RadioProtocolEntry &strong = nextStronger ? n : p;
    RadioProtocolEntry merged = p;
    merged.endOffsetMs = std::max(p.endOffsetMs, n.endOffsetMs);
    merged.rawText = radio_protocol_detail::joinRadioText(p.displayText(), n.displayText());
    merged.editedText.reset();
    merged.speakerCluster = strong.speakerCluster;
    merged.speakerLabel = strong.speakerLabel;
    merged.identityConfidence = strong.identityConfidence;
    merged.identitySource = strong.identitySource;
    merged.roleLabel = strong.roleLabel;
    merged.personLabel = strong.personLabel;
    merged.identityCandidates = strong.identityCandidates;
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
    merged.analysisState = (p.isFinal() || n.isFinal()) ? QStringLiteral("final") : QStringLiteral("provisional");
    merged.wordTimestamps = p.wordTimestamps;
    merged.wordTimestamps.insert(merged.wordTimestamps.end(), n.wordTimestamps.begin(), n.wordTimestamps.end());
    merged.identityEvidence = p.identityEvidence;
    for (const auto &[key, value] : n.identityEvidence.items()) {
        merged.identityEvidence[key] = value;
    }
    return merged;
}

} // namespace

RadioProtocolSession RadioProtocolSession::fromJson(const Json &json) {
    RadioProtocolSession s;
    s.id = radioRequiredText(json, "id");
    s.organizationId = radioRequiredText(json, "organization_id");
    s.gameId = radioOptText(json, "game_id");
    s.createdBy = radioRequiredText(json, "created_by");
    s.sessionType = radioText(json, "session_type", QStringLiteral("test"));
    s.title = radioText(json, "title");
    s.status = radioText(json, "status", QStringLiteral("recording"));
    s.startedAt = radioRequiredTime(json, "started_at");
    s.endedAt = radioOptTime(json, "ended_at");
    s.durationMs = radioInt(json, "duration_ms");
    s.language = radioText(json, "language", QStringLiteral("de"));
    s.legalConfirmationAt = radioRequiredTime(json, "legal_confirmation_at");
    s.analysisStatus = radioText(json, "analysis_status", QStringLiteral("live"));
    s.finalizationProgress = radioOptReal(json, "finalization_progress").value_or(0.0);
    s.finalizationRevision = radioInt(json, "finalization_revision");
    s.analysisModelVersion = radioOptText(json, "analysis_model_version");
    s.finalizationError = radioOptText(json, "finalization_error");
    const Json *optIn = present(json, "evaluation_opt_in");
    s.evaluationOptIn =
        optIn && ((optIn->is_boolean() && optIn->get<bool>()) || (optIn->is_number() && optIn->get<double>() == 1.0));
    return s;
}

Json RadioProtocolSession::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["organization_id"] = organizationId.toStdString();
    out["game_id"] = radioTextOrNull(gameId);
    out["created_by"] = createdBy.toStdString();
    out["session_type"] = sessionType.toStdString();
    out["title"] = title.toStdString();
    out["status"] = status.toStdString();
    out["started_at"] = startedAt.toUtc().toIso8601().toStdString();
    out["ended_at"] = endedAt ? Json(endedAt->toUtc().toIso8601().toStdString()) : Json(nullptr);
    out["duration_ms"] = durationMs;
    out["language"] = language.toStdString();
    out["legal_confirmation_at"] = legalConfirmationAt.toUtc().toIso8601().toStdString();
    out["analysis_status"] = analysisStatus.toStdString();
    out["finalization_progress"] = finalizationProgress;
    out["finalization_revision"] = finalizationRevision;
    out["evaluation_opt_in"] = evaluationOptIn;
    return out;
}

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
    RadioProtocolSegment s;
    s.id = radioRequiredText(json, "id");
    s.sessionId = radioRequiredText(json, "session_id");
    s.sequenceNo = radioInt(json, "sequence_no");
    s.startedOffsetMs = radioInt(json, "started_offset_ms");
    s.endedOffsetMs = radioInt(json, "ended_offset_ms");
    s.byteSize = radioInt(json, "byte_size");
    s.sha256 = radioText(json, "sha256");
    s.storagePath = radioText(json, "storage_path");
    s.mimeType = radioText(json, "mime_type", QStringLiteral("audio/mp4"));
    s.status = radioText(json, "status", QStringLiteral("pending"));
    s.localPath = radioOptText(json, "local_path");
    s.lastError = radioOptText(json, "last_error");
    return s;
}

Json RadioProtocolSegment::toServerJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["session_id"] = sessionId.toStdString();
    out["sequence_no"] = sequenceNo;
    out["started_offset_ms"] = startedOffsetMs;
    out["ended_offset_ms"] = endedOffsetMs;
    out["byte_size"] = byteSize;
    out["sha256"] = sha256.toStdString();
    out["storage_path"] = storagePath.toStdString();
    out["mime_type"] = mimeType.toStdString();
    return out;
}

RadioProtocolEntry RadioProtocolEntry::fromJson(const Json &json) {
    RadioProtocolEntry e;
    e.id = radioRequiredText(json, "id");
    e.sessionId = radioRequiredText(json, "session_id");
    e.segmentId = radioOptText(json, "segment_id");
    e.startOffsetMs = radioInt(json, "start_offset_ms");
    e.endOffsetMs = radioInt(json, "end_offset_ms");
    e.rawText = radioText(json, "raw_text");
    e.editedText = radioOptText(json, "edited_text");
    e.speakerCluster = radioText(json, "speaker_cluster", QStringLiteral("speaker_1"));
    e.speakerLabel = radioOptText(json, "speaker_label");
    e.speakerConfidence = radioOptReal(json, "speaker_confidence");
    e.identityConfidence = radioOptReal(json, "identity_confidence");
    e.identitySource = radioText(json, "identity_source", QStringLiteral("unknown"));
    e.needsReview = radioBool(json, "needs_review", true);
    e.turnId = radioText(json, "turn_id", e.id);
    e.revision = radioInt(json, "revision");
    e.analysisState = radioText(json, "analysis_state", QStringLiteral("provisional"));
    e.roleLabel = radioOptText(json, "role_label");
    e.personLabel = radioOptText(json, "person_label");
    e.wordTimestamps = radioMapList(json, "word_timestamps");
    e.identityCandidates = radioMapList(json, "identity_candidates");
    e.identityEvidence = record_read::objectOrEmpty(json, "identity_evidence");
    e.sourceEntryIds = {e.id};
    e.speakerClusters = {e.speakerCluster};
    return e;
}

QString RadioProtocolEntry::displayText() const {
    if (editedText && *editedText == kHiddenMarker) {
        return {};
    }
    if (!radioBlank(editedText)) {
        return editedText->trimmed();
    }
    return rawText.trimmed();
}

bool RadioProtocolEntry::isFinal() const {
    return analysisState == QLatin1String("final") || analysisState == QLatin1String("manual");
}

QString RadioProtocolEntry::displaySpeaker() const {
    QStringList parts;
    if (!radioBlank(roleLabel)) {
        parts.append(roleLabel->trimmed());
    }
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
    RadioProtocolAlias a;
    a.id = radioRequiredText(json, "id");
    a.canonicalLabel = radioText(json, "canonical_label");
    a.aliases = radioTextList(json, "aliases");
    a.phrasePatterns = radioTextList(json, "phrase_patterns");
    a.entityType = radioText(json, "entity_type", QStringLiteral("person"));
    a.roleLabel = radioOptText(json, "role_label");
    a.personLabel = radioOptText(json, "person_label");
    return a;
}

RadioProtocolVoiceProfile RadioProtocolVoiceProfile::fromJson(const Json &json) {
    RadioProtocolVoiceProfile p;
    p.id = radioRequiredText(json, "id");
    p.roleLabel = radioOptText(json, "role_label");
    p.personLabel = radioOptText(json, "person_label");
    p.status = radioText(json, "status", QStringLiteral("recording"));
    p.sampleSeconds = radioOptReal(json, "sample_seconds").value_or(0.0);
    p.qualityScore = radioOptReal(json, "quality_score");
    p.lastError = radioOptText(json, "last_error");
    return p;
}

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

bool RadioProtocolProcessingProgress::isReady() const {
    return complete > 0 && pending == 0 && processing == 0 && failed == 0;
}

QList<RadioProtocolEntry> coalesceRadioProtocolEntries(QList<RadioProtocolEntry> entries) {
    QList<RadioProtocolEntry> visible;
    for (RadioProtocolEntry &entry : entries) {
        if (!entry.displayText().isEmpty()) {
            visible.append(std::move(entry));
        }
    }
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
        const qint64 gap = next.startOffsetMs - previous.endOffsetMs;
        if (gap < -1200 || !sameRadioSpeaker(previous, next) || gap > 2600) {
            result.append(next);
        } else {
            result.last() = mergeRadioEntries(previous, next);
        }
    }
    return result;
}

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

QString joinRadioText(const QString &previous, const QString &next) {
    const QString trimmedNext = next.trimmed();
    if (previous.isEmpty()) {
        return trimmedNext;
    }
    if (trimmedNext.isEmpty()) {
        return previous;
    }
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

QString humanizedCluster(const QString &cluster) {
    static const QRegularExpression segmentSpeaker(QStringLiteral("^segment_(\\d+)_speaker_(\\d+)$"));
    static const QRegularExpression trailingDigits(QStringLiteral("(\\d+)$"));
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
