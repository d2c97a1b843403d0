#pragma once

#include "models/radio_protocol.h"
#include "services/core/service_errors.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace supabase {
class RealtimeChannel;
class SupabaseClient;
} // namespace supabase

namespace quorvel {

// Refusals of the radio log, by code; the texts are the system's own.
namespace radio_protocol_errors {
inline const QString kAlreadyRecording = QStringLiteral("radio_protocol_already_recording");
inline const QString kMicrophonePermission = QStringLiteral("radio_protocol_microphone_permission");
inline const QString kSegmentNoLocalFile = QStringLiteral("radio_protocol_segment_no_local_file");
inline const QString kSegmentFileMissing = QStringLiteral("radio_protocol_segment_file_missing");
inline const QString kFinalizationRefused = QStringLiteral("radio_protocol_finalization_refused");
inline const QString kNoAccount = QStringLiteral("radio_protocol_no_account");
inline const QString kVoiceProfileFailed = QStringLiteral("radio_protocol_voice_profile_failed");
} // namespace radio_protocol_errors

// What the recording and its sync need of the backend.
class RadioProtocolRemote {
public:
    virtual ~RadioProtocolRemote() = default;
    virtual QCoro::Task<void> ensureSession(RadioProtocolSession session) = 0;
    virtual QCoro::Task<void> updateSession(QString sessionId, qint64 durationMs, Timestamp endedAt) = 0;
    virtual QCoro::Task<void> uploadSegment(RadioProtocolSegment segment) = 0;
    virtual QCoro::Task<void> requestFinalization(QString sessionId, bool force = false) = 0;
};

// The radio log's contract with the backend: five tables, two buckets, four server functions and
// a live channel per session. Stateless over the backend client; every failure reaches the
// caller as the client raised it, apart from the cases named below.
class RadioProtocolRepository final : public RadioProtocolRemote {
public:
    static inline const QString kAudioBucket = QStringLiteral("radio-protocol-audio");
    static inline const QString kEnrollmentBucket = QStringLiteral("radio-profile-enrollment");

    RadioProtocolRepository(supabase::SupabaseClient &client, Clock &clock);

    // Sessions.
    QCoro::Task<QList<RadioProtocolSession>> getSessions(QString organizationId);
    QCoro::Task<RadioProtocolSession> getSession(QString sessionId);
    QCoro::Task<void> ensureSession(RadioProtocolSession session) override;
    QCoro::Task<void> updateSession(QString sessionId, qint64 durationMs, Timestamp endedAt) override;
    QCoro::Task<void> requestFinalization(QString sessionId, bool force = false) override;
    // A session the backend no longer has counts as deleted.
    QCoro::Task<void> deleteSessionById(QString sessionId);
    QCoro::Task<void> deleteSession(RadioProtocolSession session);

    // Segments.
    QCoro::Task<void> uploadSegment(RadioProtocolSegment segment) override;
    QCoro::Task<RadioProtocolProcessingProgress> getProcessingProgress(QString sessionId);

    // Entries.
    QCoro::Task<QList<RadioProtocolEntry>> getEntries(QString sessionId);
    // The corrector is the session's member on the backend; memberId is only the client's copy.
    QCoro::Task<void> updateEntry(RadioProtocolEntry entry, QString editedText, QString speakerLabel, QString memberId,
                                  bool applyToWholeSpeaker);

    // Live changes of one session's entries, segments and row.
    supabase::RealtimeChannel *subscribeToSession(QString sessionId, std::function<void()> onChange);
    QCoro::Task<void> unsubscribe(supabase::RealtimeChannel *channel);

    // Radio names and voice profiles.
    QCoro::Task<QList<RadioProtocolAlias>> getAliases(QString organizationId);
    QCoro::Task<void> saveAlias(QString organizationId, QString memberId, std::optional<QString> aliasId,
                                QString canonicalLabel, QStringList aliases, QStringList phrasePatterns,
                                QString entityType, QString roleLabel, QString personLabel);
    QCoro::Task<void> deleteAlias(QString aliasId);
    QCoro::Task<QList<RadioProtocolVoiceProfile>> getVoiceProfiles(QString organizationId);
    QCoro::Task<void> deleteVoiceProfile(QString profileId);
    QCoro::Task<void> enrollVoiceProfile(std::optional<QString> aliasId, QString samplePath, QString memberId,
                                         QString organizationId, QString personLabel, QString profileId,
                                         QString roleLabel);

private:
    QString nowText() const;

    supabase::SupabaseClient &_client;
    Clock &_clock;
};

} // namespace quorvel
