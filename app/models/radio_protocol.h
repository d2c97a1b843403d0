#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

struct Game;

// One recording of radio traffic, as the backend's sessions table and the device's own store
// hold it.
struct RadioProtocolSession {
    QString id;
    QString organizationId;
    std::optional<QString> gameId;
    QString createdBy;
    QString sessionType = QStringLiteral("test");
    QString title;
    QString status = QStringLiteral("recording");
    Timestamp startedAt;
    std::optional<Timestamp> endedAt;
    qint64 durationMs = 0;
    QString language = QStringLiteral("de");
    Timestamp legalConfirmationAt;
    QString analysisStatus = QStringLiteral("live");
    double finalizationProgress = 0.0;
    qint64 finalizationRevision = 0;
    std::optional<QString> analysisModelVersion;
    std::optional<QString> finalizationError;
    bool evaluationOptIn = false;

    // Throws FormatException when started_at or legal_confirmation_at is missing or malformed.
    static RadioProtocolSession fromJson(const Json &json);
    // The sixteen keys the backend takes, times in UTC.
    Json toJson() const;
    RadioProtocolSession copyWith(QString newStatus, std::optional<Timestamp> newEndedAt = std::nullopt,
                                  std::optional<qint64> newDurationMs = std::nullopt) const;
};

// One closed audio file of a session, about 20 seconds long.
struct RadioProtocolSegment {
    QString id;
    QString sessionId;
    qint64 sequenceNo = 0;
    qint64 startedOffsetMs = 0;
    qint64 endedOffsetMs = 0;
    qint64 byteSize = 0;
    QString sha256;
    QString storagePath;
    QString mimeType = QStringLiteral("audio/mp4");
    QString status = QStringLiteral("pending");
    std::optional<QString> localPath;
    std::optional<QString> lastError;

    static RadioProtocolSegment fromJson(const Json &json);
    // The nine keys of the backend's row; the upload state stays on the device.
    Json toServerJson() const;
};

// One transcribed utterance, or the merge of several that follow each other closely.
struct RadioProtocolEntry {
    // The edited text that hides an entry whose text another entry of its group took over.
    static inline const QString kHiddenMarker = QString(QChar(0x2063));

    QString id;
    QString sessionId;
    std::optional<QString> segmentId;
    qint64 startOffsetMs = 0;
    qint64 endOffsetMs = 0;
    QString rawText;
    std::optional<QString> editedText;
    QString speakerCluster = QStringLiteral("speaker_1");
    std::optional<QString> speakerLabel;
    std::optional<double> speakerConfidence;
    std::optional<double> identityConfidence;
    QString identitySource = QStringLiteral("unknown");
    bool needsReview = true;
    QString turnId;
    qint64 revision = 0;
    QString analysisState = QStringLiteral("provisional");
    std::optional<QString> roleLabel;
    std::optional<QString> personLabel;
    std::vector<Json> wordTimestamps;
    std::vector<Json> identityCandidates;
    Json identityEvidence = Json::object();
    // The backend rows this entry stands for, and their speaker clusters.
    QStringList sourceEntryIds;
    QStringList speakerClusters;

    static RadioProtocolEntry fromJson(const Json &json);
    QString displayText() const;
    bool isFinal() const;
    QString displaySpeaker() const;
};

// A radio name of the organisation that speaker recognition uses.
struct RadioProtocolAlias {
    QString id;
    QString canonicalLabel;
    QStringList aliases;
    QStringList phrasePatterns;
    QString entityType = QStringLiteral("person");
    std::optional<QString> roleLabel;
    std::optional<QString> personLabel;

    static RadioProtocolAlias fromJson(const Json &json);
};

// An enrolled voice sample for speaker identification.
struct RadioProtocolVoiceProfile {
    QString id;
    std::optional<QString> roleLabel;
    std::optional<QString> personLabel;
    QString status = QStringLiteral("recording");
    double sampleSeconds = 0.0;
    std::optional<double> qualityScore;
    std::optional<QString> lastError;

    static RadioProtocolVoiceProfile fromJson(const Json &json);
    QString displayLabel() const;
};

// The backend's segment rows of one session counted by their processing state.
struct RadioProtocolProcessingProgress {
    int complete = 0;
    int failed = 0;
    int processing = 0;
    int pending = 0;

    static RadioProtocolProcessingProgress fromRows(const std::vector<Json> &rows);
    bool isReady() const;
};

// The display list of a session's entries: close fragments of one speaker joined into one.
QList<RadioProtocolEntry> coalesceRadioProtocolEntries(QList<RadioProtocolEntry> entries);

// Whether the game counts as a running match day for the radio protocol.
bool isRadioProtocolActiveGame(const Game &game);

namespace radio_protocol_detail {
// Two transcribed texts joined without a repeated fragment or a space before punctuation.
QString joinRadioText(const QString &previous, const QString &next);
// "segment_3_speaker_2" → "Sprecher 3.2".
QString humanizedCluster(const QString &cluster);
} // namespace radio_protocol_detail

} // namespace quorvel
